#include "bench/shell/bbm_frame.h"

#include "bench/comm/bitbus_manager.h"
#include "bench/comm/link_settings.h"
#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/shell/search_device_dlg.h"
#include "platform/qt/dialog_service.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <utility>

namespace brenmo::zeb {

namespace {

const QString kLinkType = QStringLiteral("LinkType");
const QString kBefore = QStringLiteral("Before");
const QString kRetries = QStringLiteral("Retries");
const QString kBetween = QStringLiteral("Between");
const QString kBetweens = QStringLiteral("Betweens");
const QString kSearch = QStringLiteral("search");

TBitBusManager* newManager(QObject* owner, BBComClientFactory clients)
{
    return clients ? new TBitBusManager(owner, std::move(clients)) : new TBitBusManager(owner);
}

// The manager reports a failed name request by its result text in place of the name.
bool isResultText(const QString& name)
{
    for (int code = 1; code <= 4; ++code)
        if (name == BBResultText(code))
            return true;
    return false;
}

} // namespace

TBBMFrame::TBBMFrame(QWidget* parent, BBComClientFactory clients)
    : TLinkFrame({QStringLiteral("Время"), QStringLiteral("Запрос"), QStringLiteral("Состояние"),
                  QStringLiteral("Описание")},
                 QStringLiteral("bbm"), parent),
      manager_(newManager(this, std::move(clients)))
{
    setObjectName(QStringLiteral("BBMFrame"));
    cbComPort->setCurrentIndex(1);   // COM2
    cbComSpeed->setCurrentIndex(0);  // 19200
    manager_->SetBefore(1000);
    manager_->SetRetries(10);
    manager_->SetBetween(0);
    manager_->SetBetweens(0);
    connect(manager_, &TBitBusManager::OnChangeConnected, this, &TBBMFrame::BBMOnChangeConnected);
    connect(manager_, &TBitBusManager::OnExchange, this, [this](int, int result, const QString&) {
        BBMOnExchange(result);
    });
    connect(manager_, &TBitBusManager::OnTransact, this, [this](int) { BBMOnTransact(); });
    connect(manager_, &TBitBusManager::OnGetDeviceName, this, &TBBMFrame::BBMOnGetDeviceName);
    connect(manager_, &TBitBusManager::OnGetZavodNumber, this, &TBBMFrame::OnGetZavodNumber);
}

TBBMFrame::~TBBMFrame()
{
    try {
        TBenchIni ini;
        WriteLinkPort(ini, section_, PortText(), SpeedValue());
        writeLineSettings();
    } catch (...) {
        DebugOutFmt("TBBMFrame: settings of [{}] not stored: {}", section_.toStdString(),
                    CurrentExceptionText().value_or("unknown error"));
    }
    manager_->disconnect(this);
    delete manager_;
}

bool TBBMFrame::Connected() const
{
    return manager_->Connected();
}

void TBBMFrame::writeLineSettings()
{
    TBenchIni ini;
    ini.WriteInteger(section_, kLinkType, manager_->LinkType());
    ini.WriteInteger(section_, kBefore, manager_->Before());
    ini.WriteInteger(section_, kRetries, manager_->Retries());
    ini.WriteInteger(section_, kBetween, manager_->Between());
    ini.WriteInteger(section_, kBetweens, manager_->Betweens());
}

void TBBMFrame::btnConnectClick()
{
    if (manager_->Connected())
        close();
    else
        open();
}

void TBBMFrame::open()
{
    manager_->SetComPort(PortText());
    manager_->SetComSpeed(SpeedValue());
    manager_->SetLinkType(linkType_);
    // What the data module set up stands until the section says otherwise.
    const TBenchIni ini;
    manager_->SetBefore(ini.ReadInteger(section_, kBefore, manager_->Before()));
    manager_->SetRetries(ini.ReadInteger(section_, kRetries, manager_->Retries()));
    manager_->SetBetween(ini.ReadInteger(section_, kBetween, manager_->Between()));
    manager_->SetBetweens(ini.ReadInteger(section_, kBetweens, manager_->Betweens()));
    manager_->SetConnected(true);
    opening_ = true;
}

void TBBMFrame::close()
{
    opening_ = false;
    ShowLinkState(false);
    writeLineSettings();
    manager_->DisconnectEndingWaits(); // only the operator's button closes this line
}

void TBBMFrame::btnSearchClick()
{
    if (searchDlg_) {
        TBenchIni ini;
        const QString numbers = ini.ReadString(section_, kSearch, QStringLiteral("1,2,3"));
        searchDlg_->SetSection(section_);
        searchDlg_->editNumbers->setText(numbers);
        ini.WriteString(section_, kSearch, numbers);
    }
    Search();
}

void TBBMFrame::Search()
{
    // The line carries one device; its name request goes to the current BitBus address.
    const QStringList list{QStringLiteral("1")};
    if (searchDlg_)
        searchDlg_->AdrList = list;
    BeginSearch({QStringLiteral("0")}); // the manager names its one answer "0"
    emit OnNewSearch();
    try {
        manager_->GetDeviceName(list);
        manager_->GetZavodNumber(list);
    } catch (...) {
        LineClosed();
        throw;
    }
}

void TBBMFrame::BBMOnChangeConnected(bool connected)
{
    ShowLinkState(connected);
    if (!connected)
        LineClosed();
    // Only the report that answers our open request: a line lost later is not a failed open.
    if (std::exchange(opening_, false) && !connected)
        ReportOpenFailure(manager_->ComPort(), manager_->ConnectError(), false);
}

void TBBMFrame::BBMOnExchange(int result)
{
    AddLogRow(manager_->Log(), false);
    if (result != 0)
        dialogs().beep(DialogService::Sound::Error);
}

void TBBMFrame::BBMOnTransact()
{
    AddLogRow(manager_->TransLog(), false);
    AddEmptyLogRow();
}

void TBBMFrame::BBMOnGetDeviceName(const QString& addr, const QString& name)
{
    const bool answered = !isResultText(name);
    AddLogRow({QStringLiteral("$4F"), answered ? BBResultText(0) : name, answered ? name : QString()}, false);
    TakeNameAnswer(addr, name, answered);
}

} // namespace brenmo::zeb
