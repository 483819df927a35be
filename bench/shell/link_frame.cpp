#include "bench/shell/link_frame.h"

#include "bench/comm/link_log.h"
#include "bench/comm/serial_port_list.h"
#include "bench/core/last_err.h"
#include "bench/shell/modal_dialogs.h"
#include "platform/qt/dialog_service.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace brenmo::zeb {

namespace {

QTreeWidget* newList(QWidget* parent, const QStringList& captions)
{
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setHeaderLabels(captions);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    list->header()->setStretchLastSection(true);
    // One line of text a row: the view need not measure each row, which a log of a shift's
    // exchanges (a row per answer) would make it do for every row added.
    list->setUniformRowHeights(true);
    return list;
}

QStringList rowOf(const QTreeWidgetItem* item, int columns)
{
    QStringList row;
    for (int c = 0; c < columns; ++c)
        row.append(item->text(c));
    return row;
}

} // namespace

TLinkFrame::TLinkFrame(const QStringList& logCaptions, const QString& logExtension, QWidget* parent)
    : QWidget(parent), logExtension_(logExtension)
{
    gbConnection = new QGroupBox(QStringLiteral(" Соединение "), this);
    cbComPort = new QComboBox(gbConnection);
    cbComPort->setEditable(true); // any device path may be typed
    cbComPort->setInsertPolicy(QComboBox::NoInsert);
    cbComPort->addItems(SerialPortChoices());
    cbComPort->setMinimumContentsLength(12);
    cbComSpeed = new QComboBox(gbConnection);
    cbComSpeed->addItems(SerialSpeedChoices());
    btnConnect = new QPushButton(QStringLiteral("Открыть"), gbConnection);
    lvZEB = newList(gbConnection, {QStringLiteral("Название"), QStringLiteral("Адрес"), QStringLiteral("Статус")});
    btnAdd = new QPushButton(QStringLiteral("Добавить"), gbConnection);
    btnDelete = new QPushButton(QStringLiteral("Удалить"), gbConnection);
    btnEdit = new QPushButton(QStringLiteral("Изменить"), gbConnection);
    btnSearch = new QPushButton(QStringLiteral("Поиск"), gbConnection);
    btnAdd->hide();
    btnDelete->hide();

    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("Порт: "), gbConnection));
    line->addWidget(cbComPort, 1);
    line->addWidget(new QLabel(QStringLiteral("Скорость:"), gbConnection));
    line->addWidget(cbComSpeed);
    line->addWidget(btnConnect);
    auto* deviceButtons = new QHBoxLayout;
    deviceButtons->addStretch();
    for (QPushButton* b : {btnAdd, btnDelete, btnEdit, btnSearch})
        deviceButtons->addWidget(b);
    auto* connection = new QVBoxLayout(gbConnection);
    connection->addLayout(line);
    connection->addWidget(lvZEB);
    connection->addLayout(deviceButtons);

    gbLog = new QGroupBox(QStringLiteral(" Журнал "), this);
    lvLog = newList(gbLog, logCaptions);
    btnClear = new QPushButton(QStringLiteral("Очистить"), gbLog);
    btnSaveAs = new QPushButton(QStringLiteral("Сохранить как..."), gbLog);
    auto* logButtons = new QHBoxLayout;
    logButtons->addStretch();
    logButtons->addWidget(btnClear);
    logButtons->addWidget(btnSaveAs);
    auto* log = new QVBoxLayout(gbLog);
    log->addWidget(lvLog);
    log->addLayout(logButtons);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(gbConnection);
    split->addWidget(gbLog);
    split->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    ShowLinkState(false);
    connect(btnConnect, &QPushButton::clicked, this, [this] { Guarded([this] { btnConnectClick(); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { Guarded([this] { btnEditClick(); }); });
    connect(btnSearch, &QPushButton::clicked, this, [this] { Guarded([this] { btnSearchClick(); }); });
    connect(btnClear, &QPushButton::clicked, this, &TLinkFrame::ClearLog);
    connect(btnSaveAs, &QPushButton::clicked, this, &TLinkFrame::SaveLogAs);
}

TLinkFrame::~TLinkFrame() = default;

void TLinkFrame::Guarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
    }
}

QString TLinkFrame::PortText() const
{
    return cbComPort->currentText().trimmed();
}

void TLinkFrame::SetPortText(const QString& port)
{
    int index = cbComPort->findText(port, Qt::MatchFixedString);
    if (index < 0) {
        cbComPort->addItem(port);
        index = cbComPort->count() - 1;
    }
    cbComPort->setCurrentIndex(index);
}

int TLinkFrame::SpeedValue() const
{
    return cbComSpeed->currentText().toInt();
}

void TLinkFrame::SetSpeedValue(int speed)
{
    const QString text = QString::number(speed);
    int index = cbComSpeed->findText(text);
    if (index < 0) {
        cbComSpeed->addItem(text);
        index = cbComSpeed->count() - 1;
    }
    cbComSpeed->setCurrentIndex(index);
}

void TLinkFrame::AppendConnectionCaption(const QString& text)
{
    gbConnection->setTitle(gbConnection->title() + text);
}

void TLinkFrame::ShowLinkState(bool open)
{
    btnConnect->setText(open ? QStringLiteral("Закрыть") : QStringLiteral("Открыть"));
    cbComPort->setEnabled(!open);
    cbComSpeed->setEnabled(!open);
    for (QPushButton* b : {btnEdit, btnSearch, btnAdd, btnDelete})
        b->setEnabled(open);
}

void TLinkFrame::AddLogRow(const QStringList& columns, bool focus)
{
    QStringList row{QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))};
    row.append(columns);
    auto* item = new QTreeWidgetItem(lvLog, row);
    item->setSelected(true);
    if (focus) {
        lvLog->setCurrentItem(item);
        lvLog->scrollToItem(item);
    }
}

void TLinkFrame::AddEmptyLogRow()
{
    new QTreeWidgetItem(lvLog);
}

void TLinkFrame::ShowOpenedPort(const QString& port, int speed)
{
    if (PortText().compare(port, Qt::CaseInsensitive) == 0 && SpeedValue() == speed)
        return;
    QStringList columns(lvLog->columnCount() - 1);
    columns.first() = QStringLiteral("%1 %2").arg(PortText()).arg(SpeedValue());
    columns[columns.size() - 2] = QStringLiteral("Порт не применен");
    columns.last() = QStringLiteral("Линия открыта по настройкам: %1 %2").arg(port).arg(speed);
    AddLogRow(columns, true);
    SetPortText(port);
    SetSpeedValue(speed);
}

void TLinkFrame::ReportOpenFailure(const QString& port, const QString& reason, bool focus)
{
    // The port where the answers name their address or request, the outcome in the state
    // column and the reason in the description, whatever the frame's columns.
    QStringList columns(lvLog->columnCount() - 1);
    columns.first() = port;
    columns[columns.size() - 2] = QStringLiteral("Не удалось открыть порт");
    columns.last() = reason;
    AddLogRow(columns, focus);
    dialogs().beep(DialogService::Sound::Error);
}

QStringList TLinkFrame::LogCaptions() const
{
    QStringList captions;
    for (int c = 0; c < lvLog->columnCount(); ++c)
        captions.append(lvLog->headerItem()->text(c));
    return captions;
}

std::vector<QStringList> TLinkFrame::LogRows() const
{
    std::vector<QStringList> rows;
    for (int i = 0; i < lvLog->topLevelItemCount(); ++i)
        rows.push_back(rowOf(lvLog->topLevelItem(i), lvLog->columnCount()));
    return rows;
}

std::vector<QStringList> TLinkFrame::DeviceRows() const
{
    std::vector<QStringList> rows;
    for (int i = 0; i < lvZEB->topLevelItemCount(); ++i)
        rows.push_back(rowOf(lvZEB->topLevelItem(i), lvZEB->columnCount()));
    return rows;
}

QList<int> TLinkFrame::DeviceAddresses() const
{
    QList<int> addresses;
    for (const QStringList& row : DeviceRows()) {
        bool ok = false;
        const int a = row.value(1).toInt(&ok);
        if (ok)
            addresses.append(a);
    }
    return addresses;
}

void TLinkFrame::ClearLog()
{
    lvLog->clear();
}

void TLinkFrame::SaveLogAs()
{
    const QString path = ChooseSaveFile(this, logExtension_);
    if (path.isEmpty())
        return;
    btnSaveAs->setEnabled(false);
    Guarded([&] { SaveLinkLog(path, LogCaptions(), LogRows()); });
    btnSaveAs->setEnabled(true);
}

void TLinkFrame::BeginSearch(const QStringList& addresses)
{
    lvZEB->clear();
    search_.Start(addresses);
}

void TLinkFrame::TakeNameAnswer(const QString& addr, const QString& name, bool answered)
{
    const TSearchLedger::Answer answer = search_.Take(addr, answered);
    if (answer == TSearchLedger::Answer::Stale)
        return; // an answer to an earlier search, whose list is gone
    if (answered)
        new QTreeWidgetItem(lvZEB, {QString(), addr, name});
    emit OnGetDeviceName(addr, name, answered);
    if (answer == TSearchLedger::Answer::Last)
        emit OnSearchDone();
}

void TLinkFrame::LineClosed()
{
    if (search_.Abandon())
        emit OnSearchDone();
}

} // namespace brenmo::zeb
