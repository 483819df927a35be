/*
 * Takes a board through its adjustment check tab by tab, while procedure_ does the measuring and
 * holds the results. Showing the bench tab posts a message that starts the search on both links;
 * each Next then commits the page to the procedure and picks the following tab or an ending. On
 * the supply-current tab the panel calls StartState and FinishState, between which a timer may
 * keep the serial line or the EEPROM busy. Failures travel as exceptions to the page-error methods
 * or to ShowFailure, which ask again, end in a report through Finish, or leave the operator on the
 * tab.
 */
#include "bench/frames/wizard/nor30_prov_frame.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "bench/devices/nork_base.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/frames/wizard/nor30_prov_table.h"
#include "bench/frames/wizard/supply_current_panel.h"
#include "bench/modules/gix.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka30.h"
#include "bench/shell/edit_routines.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/wait_form.h"
#include "platform/qt/dialog_service.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace brenmo::zeb {

namespace {

const QString kTime = QStringLiteral("Time");
const QString kRS232 = QStringLiteral("RS232");
const QString kEEPROM = QStringLiteral("EEPROM");
// The device model's status kind whose read keeps the RS-232 line busy (the serial number).
constexpr std::uint8_t kSerialStatus = 8;

// The faulty-key bits of the interface tab's check boxes.
struct TKeyBox {
    const char* name;
    // Each key has a bit of its own, so several faults fit in one byte: ESC and LEFT together give
    // 1 | 8 = 9.
    std::uint8_t bit;
};
constexpr TKeyBox kKeyBoxes[] = {{"cbESC", 1}, {"cbUP", 2}, {"cbENTER", 4}, {"cbRIGHT", 32}, {"cbLEFT", 8}, {"cbDOWN", 16}};

} // namespace

QEvent::Type TWizardLogEvent::Type()
{
    // Registered once and kept: registering on each call would give a new number, and event()
    // would not recognise events built earlier.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

TNOR30ProvFrame::TNOR30ProvFrame(QWidget* parent, std::function<std::unique_ptr<sheet::Spreadsheet>()> spreadsheets)
    : TVerificationWizard(Nor30ProvSpec(), parent),
      frameT_(std::make_unique<TNORCalibrateTFrame>()),
      procedure_(std::make_unique<TProverka30>(spreadsheets ? std::move(spreadsheets) : TBaseWork::OfficeSpreadsheet()))
{
    frameT_->SetDeviceID(0);
    frameT_->OnStep = [this](const QString& text) { ShowStatus(text); };
    frameT_->OnStop = [this](std::uint8_t code) { StepFinished(code); };
    procedure_->FOnMessage = [this](const QString& text) { ShowStatus(text); };
    procedure_->FOnLog = [this](const QString& text) { AddLogLine(text); };
    HookReports(*procedure_, [this](int code) { StepFinished(code); });
    procedure_->SetCalibrateTFrame(frameT_.get());
    // The wait form is shared, and the wizard takes it as a child. Handing its own flags back
    // keeps it a window; a plain setParent would clear them and embed it in the wizard.
    WaitForm()->setParent(this, WaitForm()->windowFlags());

    // The serial tab: the quartz frequency is "327" followed by the masked digits.
    QWidget* serialPage = pgMain->widget(Spec().TabIndex(QStringLiteral("tsZN")));
    auto* lblQuarzFreq = new QLabel(QStringLiteral("327"), serialPage);
    lblQuarzFreq->setObjectName(QStringLiteral("lblQuarzFreq"));
    // The label stands in front of the edit, on its row.
    auto* serialLayout = static_cast<QVBoxLayout*>(serialPage->layout());
    QLineEdit* quartz = Edit(QStringLiteral("meditQuartzFreq"));
    const int quartzRow = serialLayout->indexOf(quartz);
    serialLayout->removeWidget(quartz);
    auto* quartzLine = new QHBoxLayout;
    quartzLine->addWidget(lblQuarzFreq);
    quartzLine->addWidget(quartz, 1);
    serialLayout->insertLayout(quartzRow, quartzLine);

    BuildInterfaceTab();
    connect(bbtnContrastErr, &QPushButton::clicked, this, [this] { bbtnContrastErrClick(); });
    connect(bbtnModeError, &QPushButton::clicked, this, [this] { bbtnModeErrorClick(); });

    QWidget* currentPage = pgMain->widget(Spec().TabIndex(QStringLiteral("tsCurrent")));
    currentPanel_ = new TSupplyCurrentPanel(*this, currentPage);
    currentPanel_->focusNext = [this] { btnNext->setFocus(); };
    currentPage->layout()->addWidget(currentPanel_);

    cbIsCal = new QCheckBox(kNor30CalibrateBox, gbMain);
    cbIsCal->setObjectName(QStringLiteral("cbIsCal"));
    gbMain->layout()->addWidget(cbIsCal); // a row of its own below the buttons
    connect(cbIsCal, &QCheckBox::clicked, this, [this](bool on) { procedure_->SetIsCalibrate(on ? 1 : 0); });

    lblStatus->setText({});
    lblStatus->hide();
    Timer = new QTimer(this);
    Timer->setInterval(500);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    rs232Interval_ = Setting(kTime, kRS232).trimmed().toInt();
    eepromInterval_ = Setting(kTime, kEEPROM).trimmed().toInt();
    if (QLineEdit* zn = Edit(QStringLiteral("editZN")))
        zn->installEventFilter(this);
}

void TNOR30ProvFrame::BuildInterfaceTab()
{
    // Below the instructions, in the order they name them: the display's button, the keys that do
    // not work, the mode's button.
    QWidget* page = pgMain->widget(Spec().TabIndex(QStringLiteral("tsInterface")));
    bbtnContrastErr = new QPushButton(QStringLiteral("Нет изображения"), page);
    ggBtn = new QGroupBox(QStringLiteral(" Не работают кнопки "), page);
    ggBtn->setObjectName(QStringLiteral("ggBtn"));
    // Two rows of three: the six in one row would not fit the main window at its default size.
    auto* keys = new QGridLayout(ggBtn);
    int at = 0;
    for (const TKeyBox& key : kKeyBoxes) {
        // RIGHT, at 3, lands in row 3 / 3 = 1, column 3 % 3 = 0; DOWN, at 5, in row 1, column 2.
        keys->addWidget(CheckBox(QString::fromLatin1(key.name)), at / 3, at % 3);
        ++at;
    }
    keys->setColumnStretch(3, 1);
    bbtnModeError = new QPushButton(QStringLiteral("Ошибка установки режима"), page);
    for (QWidget* control : std::initializer_list<QWidget*>{bbtnContrastErr, ggBtn, bbtnModeError})
        page->layout()->addWidget(control);
}

TNOR30ProvFrame::~TNOR30ProvFrame()
{
    Timer->stop();
    // Must come before procedure_ goes: the device is reached through it, and the hooked handler
    // captures this wizard.
    UnhookStatusRead();
    TBenchIni ini;
    ini.WriteInteger(kTime, kRS232, rs232Interval_);
    ini.WriteInteger(kTime, kEEPROM, eepromInterval_);
    // The procedure holds a plain pointer to the calibration frame, so it has to be gone first.
    procedure_.reset();
    frameT_.reset();
    // Qt deletes children with their parent, so the shared form is let go here. If another window
    // has taken it since, it is left alone.
    if (WaitForm()->parent() == this)
        WaitForm()->setParent(nullptr, WaitForm()->windowFlags());
}

// ---- tabs

void TNOR30ProvFrame::OnShow(const QString& tab)
{
    if (tab == QLatin1String("tsZEB")) {
        // A Retry searches again: the modules of the last search must not be counted twice.
        GRX().Clear();
        GIX().Clear();
        // Both flags fall before the new search, because PageErrorOnBenchTab reads them to tell
        // which side failed.
        benchFound_ = false;
        deviceFound_ = false;
        PostWizardMessage(this, WM_CONNECT, 1);
        btnBack->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsZN")) {
        TVerificationWizard::OnShow(tab);
    } else if (tab == QLatin1String("tsInterface")) {
        for (const TKeyBox& key : kKeyBoxes)
            CheckBox(QString::fromLatin1(key.name))->setChecked(false);
    } else if (tab == QLatin1String("tsCurrent")) {
        // Log lines go to the current memo, so it must be the panel's before the first state
        // begins.
        currentMemo_ = currentPanel_->memCur;
        currentPanel_->Begin();
    } else if (tab == QLatin1String("tsCalibrate")) {
        memAuto->setPlainText(QStringLiteral("Подсоедините ЗЕБ и RS-232.\nУстановите перемычку J2.\n"
                                             "Нажмите кнопку \"Далее>\""));
        gg->setValue(0);
        lblStatus->setText({});
        // Arms one calibration run: btnNextClick posts it only while this is set, and Calibrate
        // clears it at once.
        ready_ = true;
    }
}

// ---- the bench tab

void TNOR30ProvFrame::WMConnect(int lParam)
{
    // OnShow posts 1 for the search, btnNextClick posts 7 for the calibration. Calibrate catches
    // the failures of its own run; those of the search go to PageError.
    if (lParam == 1) {
        try {
            ConnectBench();
        } catch (...) {
            PageError();
        }
    } else if (lParam == 7) {
        Calibrate();
    }
}

// Searches for the bench first and the board second and raises at the first step that fails, so
// the flags show how far it came. This method enables Next and Back again only when both have
// answered.
void TNOR30ProvFrame::ConnectBench()
{
    btnNext->setEnabled(false);
    btnBack->setEnabled(false);
    QPlainTextEdit* memZEB = Memo(QStringLiteral("memZEB"));
    memZEB->clear();
    if (!BenchLink()->Connected())
        OpenLink(BenchLink());
    if (!BenchLink()->Connected())
        LastErr.Raise(QStringLiteral("%1 %2 - занят").arg(BenchLink()->PortText()).arg(BenchLink()->SpeedValue()));
    if (!DevicesLink()->Connected())
        OpenLink(DevicesLink());
    SearchLineAndWait(BenchLink(), Setting(QStringLiteral("ModBusZEB"), QStringLiteral("search")));
    SetZEBManager(BenchLink()->ModBusManager());
    benchFound_ = AnyAnswered();
    stage_ = kNor30BenchStage;
    if (!benchFound_)
        LastErr.Raise("");
    SearchLineAndWait(DevicesLink(), Setting(QStringLiteral("ModBusNOR"), QStringLiteral("search")));
    SetDeviceManager(DevicesLink()->ModBusManager());
    // The setting must hold a single address: toInt turns "1" into 1, but a list such as "1, 2"
    // into 0.
    deviceFound_ = Answered(Setting(QStringLiteral("ModBusNOR"), QStringLiteral("search")).trimmed().toInt());
    stage_ = kNor30DeviceStage;
    if (!deviceFound_)
        LastErr.Raise("");
    memZEB->appendPlainText(QStringLiteral("Заполните поля \"рабочее место\" и \"Ф.И.О.\"."));
    memZEB->appendPlainText(QStringLiteral("Нажмите кнопку \"Далее>\""));
    btnNext->setEnabled(true);
    btnBack->setEnabled(true);
    btnNext->setFocus();
}

// Picks its question by how far ConnectBench came. Retry shows the tab again, which clears the
// flags and searches anew; a failure after both were found asks nothing here.
void TNOR30ProvFrame::PageErrorOnBenchTab()
{
    DialogService& dlg = dialogs();
    const auto ask = [&](int stage) {
        return dlg.messageBox(this, BenchText(stage), QCoreApplication::applicationName(), DialogService::Icon::Error,
                              DialogService::Abort | DialogService::Retry);
    };
    if (!benchFound_) {
        if (ask(kNor30BenchStage) == DialogService::Retry) {
            RerunOnShow();
        } else {
            // The close is queued, so this handler and its callers return before the window goes.
            QMetaObject::invokeMethod(window(), &QWidget::close, Qt::QueuedConnection);
        }
        // A board behind a bench that is not there was never asked: its box would be a second
        // question about the same failure.
        return;
    }
    if (!deviceFound_) {
        if (ask(kNor30DeviceStage) == DialogService::Retry) {
            RerunOnShow();
        } else {
            procedure_->SetRS232Check(1);
            Finish(true);
        }
    }
}

// ---- Next

void TNOR30ProvFrame::btnNextClick()
{
    const QString tab = ActiveTabName();
    btnNext->setEnabled(false);
    btnBack->setEnabled(false);
    failureShown_ = false;
    try {
        CommitPage();
        btnNext->setEnabled(true);
        btnBack->setEnabled(true);
        btnNext->setFocus();
        // The check has already ended with its report on the serial tab.
        if (failureShown_)
            return;
        // Of the table's five tabs tsCurrent has index 3: 3 + 1 is below 5, so a ticked box leads
        // on to tsCalibrate. There 4 + 1 reaches 5, and once ready_ is down Next ends the check
        // instead of starting a second run.
        const bool lastTab = ActiveTab() + 1 >= pgMain->count();
        if (tab == QLatin1String("tsCurrent") && !cbIsCal->isChecked())
            FinishWithoutCalibration();
        else if (tab == QLatin1String("tsCalibrate") && ready_)
            PostWizardMessage(this, WM_CONNECT, 7);
        else if (lastTab)
            FinishWithoutCalibration();
        else
            MoveToTab(ActiveTab() + 1);
    } catch (...) {
        PageError();
    }
}

void TNOR30ProvFrame::CommitPage()
{
    TVerificationWizard::CommitPage();
    const QString tab = ActiveTabName();
    if (tab == QLatin1String("tsZN")) {
        const QString serial = Edit(QStringLiteral("editZN"))->text();
        procedure_->SetZavodNumber(serial);
        window()->setWindowTitle(serial);
        procedure_->SetPoveritel(editPoveritel->text());
        procedure_->SetWorkPlace(editPlaceNumber->text());
        procedure_->SetOporRes(Edit(QStringLiteral("editOporRes"))->text());
        procedure_->SetQuartzFreq(findChild<QLabel*>(QStringLiteral("lblQuarzFreq"))->text() +
                                  Edit(QStringLiteral("meditQuartzFreq"))->text());
        QString modeText;
        procedure_->CheckModeChange(1, modeText);
    } else if (tab == QLatin1String("tsInterface")) {
        CommitInterface();
    } else if (tab == QLatin1String("tsCurrent")) {
        // FinishState has already handed over each reading as its state ended. Doing it again from
        // the edits makes the text standing there at Next the one that counts.
        procedure_->SetCurrentAct(currentPanel_->Edit(TSupplyCurrentState::Active)->text());
        procedure_->SetCurrentAD(currentPanel_->Edit(TSupplyCurrentState::AD)->text());
        procedure_->SetCurrentRS232(currentPanel_->Edit(TSupplyCurrentState::RS232)->text());
        procedure_->SetCurrentEEPROM(currentPanel_->Edit(TSupplyCurrentState::EEPROM)->text());
        procedure_->SetCurrentIdle(currentPanel_->Edit(TSupplyCurrentState::Idle)->text());
        procedure_->SetCurrentModem(currentPanel_->Edit(TSupplyCurrentState::Modem)->text());
    }
}

void TNOR30ProvFrame::CommitInterface()
{
    procedure_->SetContrastError(0);
    procedure_->SetModeError(0);
    for (const TKeyBox& key : kKeyBoxes) {
        if (CheckBox(QString::fromLatin1(key.name))->isChecked())
            procedure_->SetFaultyKeys(std::uint8_t(procedure_->FaultyKeys() | key.bit));
    }
    // One faulty key is enough to fail the board. The raise comes before the writes below, so such
    // a board gets no time, serial or resistance written.
    procedure_->SetKeyboardError(procedure_->FaultyKeys() != 0 ? 1 : 0);
    if (procedure_->KeyboardError() != 0)
        LastErr.Raise("");
    procedure_->SetRS232Check(0);
    WaitForm()->SetText(QStringLiteral("Подождите"));
    WaitForm()->show();
    try {
        procedure_->SetDeviceTimeAndSerial();
        procedure_->WriteQuartzAndOporRes();
    } catch (...) {
        procedure_->SetRS232Check(1);
        // ShowFailure has already ended the check, so the method returns normally; letting the
        // exception out as well would make PageErrorOnTab end it a second time.
        ShowFailure();
        return;
    }
    WaitForm()->hide();
}

// Decides which failed commits are final. On the serial and current tabs only the procedure's
// flags end the check, and other errors leave the operator there to correct the entry; on the
// interface tab each failure ends it.
void TNOR30ProvFrame::PageErrorOnTab(const QString& tab)
{
    if (tab == QLatin1String("tsZN")) {
        // One report however many of the serial tab's values are out of range.
        if (procedure_->OporResOutOfRange() || procedure_->QuartzOutOfRange() || procedure_->ModeError() != 0)
            Finish(true);
    } else if (tab == QLatin1String("tsInterface")) {
        Finish(true);
    } else if (tab == QLatin1String("tsCurrent")) {
        if (procedure_->CurrentOutOfRange())
            Finish(true);
    }
}

void TNOR30ProvFrame::bbtnContrastErrClick()
{
    procedure_->SetContrastError(1);
    Finish(true);
}

void TNOR30ProvFrame::bbtnModeErrorClick()
{
    procedure_->SetContrastError(0);
    procedure_->SetModeError(1);
    Finish(true);
}

// ---- the end of the check

void TNOR30ProvFrame::FinishWithoutCalibration()
{
    MoveToTab(QStringLiteral("tsZN"));
    gg->setValue(0);
    procedure_->StartReport();
}

void TNOR30ProvFrame::Calibrate()
{
    // Lowered first, so that only a new showing of the tab can arm another run.
    ready_ = false;
    currentMemo_ = memAuto;
    memAuto->clear();
    gg->setValue(0);
    btnNext->setEnabled(false);
    btnBack->setEnabled(false);
    try {
        procedure_->SetIsCalibrate(cbIsCal->isChecked() ? 1 : 0);
        procedure_->RunCheck();
    } catch (...) {
        // A failed calibration ends the check like any other failure, and the buttons come back.
        btnNext->setEnabled(true);
        btnBack->setEnabled(true);
        ShowFailure();
        return;
    }
    btnNext->setEnabled(true);
    btnBack->setEnabled(true);
    btnNext->setFocus();
    Finish(false);
}

// The common ending after a failure or a calibration run. On an error, polling stops and the error
// text is dropped before the report starts, so no tick sends requests meanwhile.
void TNOR30ProvFrame::Finish(bool error)
{
    if (error) {
        StopPolling();
        LastErr.Clear();
        errorFlag_ = true;
    }
    procedure_->StartReport();
    MoveToTab(QStringLiteral("tsZN"));
    gbMain->setEnabled(false);
    gg->setValue(0);
}

// Serves the interface commit, the calibration, the timer and, through ISupplyCurrentActions, the
// panel. The wait form goes first so that it does not stand over the error box.
void TNOR30ProvFrame::ShowFailure()
{
    WaitForm()->hide();
    LastErr.ShowError(QStringLiteral("Ошибка"), true);
    // A later silent error must not show this text again.
    LastErr.Clear();
    failureShown_ = true;
    Finish(true);
}

// ---- the supply current

void TNOR30ProvFrame::StartState(TSupplyCurrentState state)
{
    using S = TSupplyCurrentState;
    // Brings the board into the state whose current is measured. RS232 and EEPROM need steady
    // traffic, so they also start the timer, in modes 1 and 2; Modem needs no action here.
    switch (state) {
    case S::Active:
        procedure_->SetActiveInputMode();
        procedure_->StartPulseInputCheck();
        break;
    case S::RS232: StartPolling(1, rs232Interval_); break;
    case S::AD: procedure_->StartTemperatureCheck(); break;
    case S::EEPROM:
        procedure_->CheckEEPROM();
        StartPolling(2, eepromInterval_);
        break;
    case S::Idle: procedure_->PrepareForStorage(); break;
    case S::Modem: break;
    }
}

void TNOR30ProvFrame::FinishState(TSupplyCurrentState state, const std::string& value)
{
    using S = TSupplyCurrentState;
    const QString text = QString::fromStdString(value);
    switch (state) {
    case S::Active:
        // The pulses are evaluated while the inputs are still in active mode; the switch to
        // passive comes after.
        procedure_->AnalyzePulseInputs();
        procedure_->SetPassiveInputMode();
        procedure_->PrepareForStorage();
        procedure_->SetCurrentAct(text);
        break;
    case S::RS232:
        // Polling ends first, so that no tick adds a request after the others are dropped.
        StopPolling();
        // The board's manager's FreeAllTasks, with the procedure told that the requests it
        // sent unawaited will not be answered.
        procedure_->DropBoardRequests();
        procedure_->SetCurrentRS232(text);
        break;
    case S::AD:
        procedure_->AnalyzeTemperature();
        procedure_->SetCurrentAD(text);
        break;
    case S::EEPROM:
        StopPolling();
        procedure_->SetCurrentEEPROM(text);
        break;
    case S::Idle: procedure_->SetCurrentIdle(text); break;
    case S::Modem: procedure_->SetCurrentModem(text); break;
    }
}

// The mode says what a tick does: 1 reads the serial number, 2 carries on the EEPROM load, 0 is
// idle. A read left unanswered by an earlier state is forgotten, since it would block the ticks of
// this one.
void TNOR30ProvFrame::StartPolling(int mode, int interval)
{
    timerMode_ = mode;
    pollOutstanding_ = false;
    Timer->setInterval(interval);
    Timer->start();
}

// May be called when nothing is polling, as Finish does: mode 0 skips the end of the load, and
// UnhookStatusRead returns at once.
void TNOR30ProvFrame::StopPolling()
{
    Timer->stop();
    // The archive reads still waiting are dropped with their waits: their answers never come.
    if (timerMode_ == 2)
        procedure_->EndEEPROMLoad();
    UnhookStatusRead();
    timerMode_ = 0;
    pollOutstanding_ = false;
}

void TNOR30ProvFrame::UnhookStatusRead()
{
    if (!statusReadHooked_)
        return;
    if (TNORKBase* device = procedure_->Device())
        device->OnStatusRead = savedStatusRead_;
    savedStatusRead_ = nullptr;
    statusReadHooked_ = false;
}

void TNOR30ProvFrame::TimerTimer()
{
    // A tick runs only when the last one's work has been answered: a silent board must not
    // collect a queue of requests, and no tick nests inside another's wait.
    if (tickBusy_ || pollOutstanding_)
        return;
    tickBusy_ = true;
    try {
        if (timerMode_ == 1)
            PollSerial();
        else if (timerMode_ == 2)
            procedure_->RunEEPROMLoad();
    } catch (...) {
        // Lowered on this way out too; left up, it would make each later tick return at once.
        tickBusy_ = false;
        ShowFailure();
        return;
    }
    tickBusy_ = false;
}

void TNOR30ProvFrame::PollSerial()
{
    TNORKBase* device = procedure_->Device();
    if (!device)
        return;
    // Hooked once per polling run: a second hook would save this wizard's own handler as the
    // previous one, and it would then call itself without end.
    if (!statusReadHooked_) {
        // The procedure's answer gates keep their handler; the wizard only learns that the read
        // it sent has ended, answered or not.
        savedStatusRead_ = device->OnStatusRead;
        device->OnStatusRead = [this](std::uint8_t kind) {
            if (kind == kSerialStatus)
                pollOutstanding_ = false;
            if (savedStatusRead_)
                savedStatusRead_(kind);
        };
        statusReadHooked_ = true;
    }
    // True when the read was sent, so further ticks wait for its end; on false the next tick tries
    // again. The hook must already be in place to hear that end.
    pollOutstanding_ = device->ReadStatus(kSerialStatus, -1);
}

// ---- keys and messages

bool TNOR30ProvFrame::eventFilter(QObject* watched, QEvent* e)
{
    // A key press in the serial edit drops the results, so that they are not reported under
    // another board's number. The event itself still goes on to the base.
    if (e->type() == QEvent::KeyPress && watched == Edit(QStringLiteral("editZN")))
        procedure_->ResetResults();
    return TVerificationWizard::eventFilter(watched, e);
}

bool TNOR30ProvFrame::event(QEvent* e)
{
    if (e->type() == TWizardLogEvent::Type()) {
        const auto* log = static_cast<TWizardLogEvent*>(e);
        AddLogLine(QStringLiteral(" %1 - %2").arg(log->Number()).arg(log->Text()));
        return true;
    }
    return TVerificationWizard::event(e);
}

// ---- binding

void TNOR30ProvFrame::HandDeviceNameToProcedure(const QString& name)
{
    procedure_->SetVersion(name);
}

// Two resistance modules are required: with one, the message's %d becomes 1 and nothing is bound.
// The GIX is optional, and if several answered, the first in the list is taken.
void TNOR30ProvFrame::BindModuleAddresses(const TIntegerList& gix, const TIntegerList&, const TIntegerList& grx)
{
    if (grx.Count() < 2)
        LastErr.Raise(QString(kNor30NotEnoughGrx).replace(QStringLiteral("%d"), QString::number(grx.Count())));
    BindUnit(procedure_->GRX(), BenchManager(), grx.Get(0));
    BindUnit(procedure_->SecondGRX(), BenchManager(), grx.Get(1));
    if (gix.Count() > 0)
        BindUnit(procedure_->GIX(), BenchManager(), gix.Get(0));
}

bool TNOR30ProvFrame::HasDeviceModel() const
{
    return procedure_->Device() != nullptr;
}

void TNOR30ProvFrame::BindDeviceModels()
{
    // Device() is dereferenced without a test, so HasDeviceModel must have returned true before.
    BindUnit(*procedure_->Device(), DeviceManager(), DeviceAddress());
}

QString TNOR30ProvFrame::ReportFolder() const
{
    return QString::fromStdString(procedure_->ReportDir().string());
}

} // namespace brenmo::zeb
