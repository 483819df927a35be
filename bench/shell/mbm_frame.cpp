/*
 * Joins one Modbus manager to the controls of a link frame: opens and closes the line, runs
 * address searches and logs the manager's traffic. Requests go down to the manager, and its
 * signals come back through the MBMOn handlers, which update the log and the line state and raise
 * the frame's own signals for the data module. Line settings live under the ini section, so
 * SetSection has to come before the line is opened.
 */
#include "bench/shell/mbm_frame.h"

#include "bench/comm/link_settings.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/shell/device_dlg.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/search_device_dlg.h"
#include "platform/qt/dialog_service.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

namespace brenmo::zeb {

namespace {

const QString kMode = QStringLiteral("Mode");
const QString kParity = QStringLiteral("Parity");
const QString kRetries = QStringLiteral("Retries");
const QString kAnswerDelay = QStringLiteral("AnswerDelay");
const QString kInterByte = QStringLiteral("InterByte");

// An empty factory must not be passed on: the manager's one-argument constructor then chooses its
// own client.
TModBusManager* newManager(QObject* owner, MBComClientFactory clients)
{
    return clients ? new TModBusManager(owner, std::move(clients)) : new TModBusManager(owner);
}

// The addresses of a search list as the manager names them in its answers (" 05" is "5").
// An entry that is no number stays as it is: the manager refuses the list before asking.
QStringList AnswerAddresses(const QStringList& list)
{
    QStringList addresses;
    for (const QString& entry : list) {
        bool ok = false;
        const int address = entry.trimmed().toInt(&ok);
        addresses << (ok ? QString::number(address) : entry.trimmed());
    }
    return addresses;
}

} // namespace

TMBMFrame::TMBMFrame(QWidget* parent, MBComClientFactory clients)
    : TLinkFrame({QStringLiteral("Время"), QStringLiteral("Адрес"), QStringLiteral("Регистр"),
                  QStringLiteral("Состояние"), QStringLiteral("Описание")},
                 QStringLiteral("mbm"), parent),
      manager_(newManager(this, std::move(clients))), deviceDlg_(new TDeviceDlg(this))
{
    // The port, speed and link type set here are starting values; TManager replaces them through
    // setUpLink.
    setObjectName(QStringLiteral("MBMFrame"));
    linkType_ = 1;
    cbComPort->setCurrentIndex(0);                                 // COM1
    cbComSpeed->setCurrentIndex(cbComSpeed->findText(QStringLiteral("4800")));
    deviceDlg_->SetManager(manager_);
    connect(manager_, &TModBusManager::OnChangeConnected, this, &TMBMFrame::MBMOnChangeConnected);
    connect(manager_, &TModBusManager::OnExchange, this, [this](int qid, int result, const QString&) {
        MBMOnExchange(qid, result);
    });
    connect(manager_, &TModBusManager::OnTransact, this, [this](int) { MBMOnTransact(); });
    connect(manager_, &TModBusManager::OnGetDeviceName, this, &TMBMFrame::MBMOnGetDeviceName);
    connect(manager_, &TModBusManager::OnSetAddress, this, [this](int qid, int result, const QString&) {
        MBMOnSetAddress(qid, result);
    });
}

TMBMFrame::~TMBMFrame()
{
    // Makes CloseConnection store the settings and return before it asks the manager to
    // disconnect; deleting the manager closes the line instead.
    destroying_ = true;
    try {
        // An exception leaving a destructor would end the program, so a failed write of the
        // settings is only logged.
        CloseConnection();
    } catch (...) {
        DebugOutFmt("TMBMFrame: settings of [{}] not stored: {}", section_.toStdString(),
                    CurrentExceptionText().value_or("unknown error"));
    }
    // Cut off first, so that signals sent while the line closes no longer reach a frame that is
    // being destroyed. The dialog goes before the manager it points to.
    manager_->disconnect(this);
    delete deviceDlg_;
    delete manager_; // releases the server object, which closes the line
}

void TMBMFrame::SetSection(const QString& section)
{
    // The base class goes first, because loadLineSettings reads from section_.
    TLinkFrame::SetSection(section);
    loadLineSettings();
}

// Puts the stored values, or the defaults given here, into the manager, replacing what it held. It
// runs on SetSection and again on each opening, so edits made to the ini file in between take
// effect with the next connection.
void TMBMFrame::loadLineSettings()
{
    const TBenchIni ini;
    manager_->SetMode(ini.ReadInteger(section_, kMode, 0));
    manager_->SetParity(ini.ReadInteger(section_, kParity, 2));
    manager_->SetRetries(ini.ReadInteger(section_, kRetries, 10));
    manager_->SetAnswerDelay(ini.ReadInteger(section_, kAnswerDelay, 2000));
    manager_->SetInterByte(ini.ReadInteger(section_, kInterByte, 20));
}

bool TMBMFrame::Connected() const
{
    return manager_->Connected();
}

// With FROMINI the port and speed come from the ini file and the controls are ignored; otherwise
// the controls decide. All parameters have to be in the manager before SetConnected(true), which
// opens the line with them.
void TMBMFrame::OpenConnection(bool fromIni)
{
    if (fromIni) {
        const TBenchIni ini;
        manager_->SetComPort(ReadLinkPort(ini, section_, QStringLiteral("com1")));
        manager_->SetComSpeed(ReadLinkSpeed(ini, section_, 9600));
    } else {
        manager_->SetComPort(PortText());
        manager_->SetComSpeed(SpeedValue());
    }
    manager_->SetLinkType(linkType_);
    loadLineSettings();
    manager_->SetConnected(true);
    // The server opens the line inside the call and has reported the state by now.
    if (!manager_->Connected())
        ReportOpenFailure(manager_->ComPort(), manager_->ConnectError(), true);
}

void TMBMFrame::CloseConnection(bool byOperator)
{
    // The display changes at once, without waiting for the manager's signal, which does not come
    // at all during destruction.
    ShowLinkState(false);
    TBenchIni ini;
    ini.WriteInteger(section_, kMode, manager_->Mode());
    ini.WriteInteger(section_, kParity, manager_->Parity());
    ini.WriteInteger(section_, kAnswerDelay, manager_->AnswerDelay());
    ini.WriteInteger(section_, kRetries, manager_->Retries());
    ini.WriteInteger(section_, kInterByte, manager_->InterByte());
    // Stores the port and speed the manager was last given, not what the controls show now.
    WriteLinkPort(ini, section_, manager_->ComPort(), manager_->ComSpeed());
    if (destroying_)
        return;
    if (byOperator)
        manager_->DisconnectEndingWaits();
    else
        manager_->SetConnected(false);
}

void TMBMFrame::btnConnectClick()
{
    if (manager_->Connected())
        CloseConnection(true);
    else
        OpenConnection(false);
}

void TMBMFrame::btnEditClick()
{
    QTreeWidgetItem* item = lvZEB->currentItem();
    if (!item)
        return;
    // The dialog needs the addresses already in use along with the old one, so both are refreshed
    // each time it opens. MBMOnSetAddress tells it when the change has succeeded.
    deviceDlg_->SetOldAddress(item->text(1).toInt());
    deviceDlg_->SetUsedAddresses(DeviceAddresses());
    ShowModal(*deviceDlg_);
}

void TMBMFrame::btnSearchClick()
{
    if (!searchDlg_)
        return;
    searchDlg_->SetSection(section_);
    if (ShowModal(*searchDlg_) == QDialog::Accepted)
        Search();
}

void TMBMFrame::Search()
{
    const QStringList list = searchDlg_ ? searchDlg_->AdrList : QStringList();
    // Raised before BeginSearch and OnNewSearch, so a refused search leaves the earlier results in
    // place.
    if (list.isEmpty())
        LastErr.Raise("TMBMFrame.Search - empty AdrList");
    // The search is registered here and announced to the data module before the first request goes
    // out; an answer arriving earlier would be dropped, since TManager ignores answers outside a
    // search.
    BeginSearch(AnswerAddresses(list));
    emit OnNewSearch();
    try {
        manager_->GetDeviceName(list);
    } catch (...) {
        LineClosed(); // nothing was asked, so no answer will end the search
        throw;
    }
}

void TMBMFrame::MBMOnChangeConnected(bool connected)
{
    DebugOut("TMBMFrame.MBMOnChangeConnected");
    // Lowered for both outcomes, so a wait for the connection also ends when the line failed to
    // open or has closed.
    LowerWaitFlag(wfConnect);
    if (connected)
        ShowOpenedPort(manager_->ComPort(), manager_->ComSpeed());
    ShowLinkState(connected);
    // A closed line brings no more answers, so a search still running is ended here, before other
    // objects hear of the change.
    if (!connected)
        LineClosed();
    emit OnChangeConnected(connected);
}

void TMBMFrame::MBMOnExchange(int, int result)
{
    AddLogRow(manager_->Log(), true);
    if (result != 0)
        dialogs().beep(DialogService::Sound::Error);
}

// Logged like any exchange, with the beep on failure; only result 0 lets the dialog take the new
// address as set.
void TMBMFrame::MBMOnSetAddress(int qid, int result)
{
    MBMOnExchange(qid, result);
    if (result == 0)
        deviceDlg_->AddressChanged();
}

void TMBMFrame::MBMOnTransact()
{
    AddLogRow(manager_->TransLog(), true);
    AddEmptyLogRow();
}

void TMBMFrame::MBMOnGetDeviceName(const QString& addr, const QString& name)
{
    // The signal carries no result, so success is read from the manager first, before logging and
    // the search handlers run.
    const bool answered = manager_->LastResult() == 0;
    // Silent addresses are the normal outcome of a search: logged, without a beep.
    AddLogRow(manager_->Log(), true);
    // Silent addresses are passed on too, so the search can count them and reach its end.
    TakeNameAnswer(addr, name, answered);
}

} // namespace brenmo::zeb
