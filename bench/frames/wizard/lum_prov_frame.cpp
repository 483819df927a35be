/*
 * Leads the operator through the check of a LUM device, tab by tab. OnShow prepares a tab and
 * posts a message for longer work such as opening a port, flashing or the automatic check; the WM
 * handlers carry it out. CommitPage hands the page's entries to the procedure, and StaysOnTab
 * holds the tabs that take several presses of Next. These methods share subStep_, which says what
 * the next press or message means, and currentMemo_, the memo in use. Handlers catch their own
 * failures and offer a retry or end the check with a report, except the automatic check, which
 * lets them pass to its caller.
 */
#include "bench/frames/wizard/lum_prov_frame.h"

#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "bench/devices/nork_base.h"
#include "bench/frames/calibrate_p_frame.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/frames/wizard/lum_prov_table.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka_lum.h"
#include "bench/shell/edit_routines.h"
#include "bench/shell/mbm_frame.h"
#include "platform/qt/dialog_service.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

namespace brenmo::zeb {

namespace {

const QString kSection = QStringLiteral("Proverka");
const QString kNextCaption = QStringLiteral("Далее >");
const QString kPressNext = QStringLiteral("Нажмите кнопку \"Далее>\"");
// The quartz is entered as its last digits; the first three are always these.
const QString kQuartzPrefix = QStringLiteral("327");

// ModeFirst to ModeLast must stay consecutive: CommitModeStep counts 1, 2, 3 through them, and the
// middle step has no name of its own. Idle means that no step is under way.
enum SubStep { Idle = 0, ModeFirst = 1, ModeLast = 3, Reset = 4, EEPROMInit = 5, EEPROMRestarted = 6 };

// Searches by object name, not by caption or position, so pages may be reordered freely. Gives
// null when no page has the name.
QWidget* TabPage(QTabWidget* tabs, const QString& name)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->objectName() == name)
            return tabs->widget(i);
    }
    return nullptr;
}

} // namespace

// The default for the constructor's factory parameter; a caller may pass another factory to run
// the wizard over a different procedure object.
TLUMProvFrame::ProcedureFactory TLUMProvFrame::DefaultProcedure()
{
    return [] { return std::make_unique<TProverkaLUM>(); };
}

// The setting is read twice because the base class is built before pribor_ exists and needs the
// value for its spec.
TLUMProvFrame::TLUMProvFrame(QWidget* parent, ProcedureFactory makeProcedure)
    : TVerificationWizard(LumProvSpec(LumWholeDeviceSetting()), parent), pribor_(LumWholeDeviceSetting())
{
    BuildControls();
    CreateProverka(makeProcedure);
}

TLUMProvFrame::~TLUMProvFrame()
{
    // The report thread must not outlive the widgets it reports to.
    proverka_.reset();
    // An exception that left the destructor would end the program, so a failed write of the
    // settings is swallowed.
    try {
        TBenchIni ini;
        ini.WriteInteger(kSection, QStringLiteral("Pribor"), pribor_ ? 1 : 0);
        ini.WriteString(kSection, QStringLiteral("OporRes"), Edit(QStringLiteral("editOporRes"))->text());
    } catch (...) {
        // Nobody is left to show a box to while the program closes.
    }
}

void TLUMProvFrame::BuildControls()
{
    // Restores the value that the destructor saved, so the reference resistance carries over from
    // one run to the next.
    Edit(QStringLiteral("editOporRes"))->setText(Setting(kSection, QStringLiteral("OporRes")));
    CheckBox(QStringLiteral("cbSkipProgramming"))->setVisible(false);
    if (lblStatus)
        lblStatus->setVisible(false);

    QLineEdit* quartz = Edit(QStringLiteral("meditQuartzFreq"));
    // The cast gives null for a layout that is not a box layout, and the page then simply has no
    // prefix label. Inserting at the field's own index puts the label directly before it.
    if (auto* box = qobject_cast<QBoxLayout*>(quartz->parentWidget()->layout())) {
        auto* lblQuarzFreq = new QLabel(kQuartzPrefix, quartz->parentWidget());
        lblQuarzFreq->setObjectName(QStringLiteral("lblQuarzFreq"));
        box->insertWidget(box->indexOf(quartz), lblQuarzFreq);
    }

    // The page is passed as parent first, because the button reaches the layout it is added to
    // through that parent.
    bbtnContrastErr = new QPushButton(QStringLiteral("Нет изображения"), TabPage(pgMain, QStringLiteral("tsContrast")));
    bbtnContrastErr->setObjectName(QStringLiteral("bbtnContrastErr"));
    bbtnContrastErr->parentWidget()->layout()->addWidget(bbtnContrastErr);
    connect(bbtnContrastErr, &QPushButton::clicked, this, [this] { bbtnContrastErrClick(); });

    BitBtn2 = new QPushButton(QStringLiteral("Отсутствует реакция на нажатие кнопок"),
                              TabPage(pgMain, QStringLiteral("tsButtons")));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->parentWidget()->layout()->addWidget(BitBtn2);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void TLUMProvFrame::CreateProverka(const ProcedureFactory& makeProcedure)
{
    // The old procedure goes first: it holds plain pointers to the frames replaced on the next
    // lines.
    proverka_.reset();
    calibrateT_ = std::make_unique<TNORCalibrateTFrame>();
    calibrateP_ = std::make_unique<TNORCalibratePFrame>();
    // The casts bring both frames to their common base, so one loop can set up either kind.
    for (TNORCalibrateFrame* frame : {static_cast<TNORCalibrateFrame*>(calibrateT_.get()),
                                      static_cast<TNORCalibrateFrame*>(calibrateP_.get())}) {
        frame->SetDeviceID(2);
        frame->OnStep = [this](const QString& text) { ShowStatus(text); };
        // A frame's stop and the procedure's finish code, hooked below, end in the same
        // StepFinished.
        frame->OnStop = [this](std::uint8_t code) { StepFinished(code); };
    }
    proverka_ = makeProcedure();
    proverka_->SetPribor(pribor_);
    // Only lends the frames: the wizard stays their owner and must keep them alive as long as the
    // procedure.
    proverka_->SetCalibrateTFrame(calibrateT_.get());
    proverka_->SetCalibratePFrame(calibrateP_.get());
    proverka_->FOnMessage = [this](const QString& text) { ShowStatus(text); };
    proverka_->FOnLog = [this](const QString& text) { AddLogLine(text); };
    HookReports(*proverka_, [this](int code) { StepFinished(code); });
    proverka_->SetBootLoaderFace(this);
    proverka_->SetWindowHandle(this);
}

// ---- the procedure's side of the skeleton

void TLUMProvFrame::HandDeviceNameToProcedure(const QString& name)
{
    proverka_->SetVersion(name);
}

void TLUMProvFrame::HandSerialToProcedure()
{
    proverka_->SetZavodNumber(Edit(QStringLiteral("editZN"))->text());
    proverka_->SetPoveritel(editPoveritel->text());
    proverka_->SetWorkPlace(editPlaceNumber->text());
}

void TLUMProvFrame::HandReferencesToProcedure()
{
    proverka_->SetOporRes(Edit(QStringLiteral("editOporRes"))->text());
}

void TLUMProvFrame::StopProcedure()
{
    // "Стоп" on the automatic tab: the check must end, not run on behind the serial tab.
    proverka_->Stop();
}

void TLUMProvFrame::BindModuleAddresses(const TIntegerList& gix, const TIntegerList& gkx, const TIntegerList& grx)
{
    // One module of each kind is bound, to the first address of its list; further addresses are
    // ignored.
    const auto bind = [this](TModuleDriver& module, int address) { BindUnit(module, BenchManager(), address); };
    bind(proverka_->GRX(), grx.Get(0));
    bind(proverka_->GKX(), gkx.Get(0));
    // The frequency module is optional: without one the procedure's driver keeps address 0.
    bind(proverka_->GIX(), gix.Count() > 0 ? gix.Get(0) : 0);
}

bool TLUMProvFrame::HasDeviceModel() const
{
    return proverka_->Device() != nullptr;
}

void TLUMProvFrame::BindDeviceModels()
{
    // HasDeviceModel must be true before this is called, since the pointer is not tested here.
    BindUnit(*proverka_->Device(), DeviceManager(), DeviceAddress());
}

TFlashOutcome TLUMProvFrame::TakeProgrammerOutcome(QEvent* e, QString* endedText)
{
    // There may be no programmer, and then no event can be an answer of its own.
    TFirmwareProgrammer* programmer = proverka_->Programmer();
    if (!programmer)
        return TFlashOutcome::None;
    const TFlashOutcome outcome = programmer->TakeOutcome(e, endedText);
    // The procedure learns the result only when the event really was a programmer's answer; None
    // leaves its earlier mark as it is.
    if (outcome != TFlashOutcome::None)
        proverka_->SetProgrammingFailed(programmer->ProgrammingFailed());
    return outcome;
}

const TFirmwareProgrammer* TLUMProvFrame::FirmwareProgrammer() const
{
    return proverka_ ? proverka_->Programmer() : nullptr;
}

// ---- tabs

void TLUMProvFrame::OnShow(const QString& tab)
{
    if (tab == QStringLiteral("tsZEB")) {
        // The port is opened from a posted message, not from here, so the tab change can finish
        // first. The 1 selects the bench line, the 8 used by tsGetDN the device line.
        PostWizardMessage(this, WM_OPENPORT, 1);
        btnBack->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QStringLiteral("tsBL")) {
        // Moves the running output to this tab's memo before flashing is requested, so that its
        // messages do not land in the memo of an earlier tab.
        currentMemo_ = Memo(QStringLiteral("memBL"));
        currentMemo_->clear();
        PostWizardMessage(this, WM_PROGRAM, 1);
        btnNext->setFocus();
    } else if (tab == QStringLiteral("tsOporRes")) {
        Edit(QStringLiteral("editOporRes"))->setFocus();
    } else if (tab == QStringLiteral("tsQuartzFreq")) {
        Edit(QStringLiteral("meditQuartzFreq"))->setFocus();
    } else if (tab == QStringLiteral("tsCurrent")) {
        ClearAndFocus(Edit(QStringLiteral("editCurr")));
    } else if (tab == QStringLiteral("tsGetDN")) {
        Memo(QStringLiteral("memNOR"))->clear();
        btnNext->setFocus();
        PostWizardMessage(this, WM_OPENPORT, 8);
    } else if (tab == QStringLiteral("tsMode")) {
        // From here StaysOnTab keeps the tab through three presses of Next, one for each jumper
        // setting.
        subStep_ = ModeFirst;
        Memo(QStringLiteral("memMode"))->setPlainText(QStringLiteral("1. Снимите перемычки J2, J3. Нажмите кнопку \"Далее>\""));
    } else if (tab == QStringLiteral("tsReset") || tab == QStringLiteral("tsEEPROM")) {
        // Both tabs post the same message, so the step has to be set before posting: WMDoStep
        // chooses its work by subStep_ alone.
        subStep_ = tab == QStringLiteral("tsReset") ? Reset : EEPROMInit;
        currentMemo_->clear();
        MoveProgressTo(tab);
        PostWizardMessage(this, WM_DOSTEP, 0);
    } else if (tab == QStringLiteral("tsAuto")) {
        currentMemo_->clear();
        MoveProgressTo(tab);
        PostWizardMessage(this, WM_AUTO, 0);
    } else {
        // A tab without a branch of its own gets the base wizard's handling.
        TVerificationWizard::OnShow(tab);
    }
}

void TLUMProvFrame::MoveProgressTo(const QString& tab)
{
    // One progress bar serves several tabs: adding it to the page's layout also makes the page its
    // parent. Nothing is moved when it is already there or when the page is not found.
    if (QWidget* page = TabPage(pgMain, tab); page && gg->parentWidget() != page)
        page->layout()->addWidget(gg);
    gg->setValue(0);
    gg->setVisible(true);
}

// ---- Next

void TLUMProvFrame::CommitPage()
{
    TVerificationWizard::CommitPage();
    const QString tab = ActiveTabName();
    if (tab == QStringLiteral("tsQuartzFreq")) {
        // The field holds only the last digits: "327" and "68,00" make "32768,00".
        proverka_->SetQuartzFreq(kQuartzPrefix + Edit(QStringLiteral("meditQuartzFreq"))->text());
    } else if (tab == QStringLiteral("tsButtons")) {
        // Pressing Next on this tab means that the picture and the buttons work; the two fault
        // buttons pass 1 instead.
        proverka_->SetContrastButtonsError(0);
    } else if (tab == QStringLiteral("tsCurrent")) {
        // The earlier mark is reset before the new value is handed over, so a corrected entry does
        // not inherit the previous attempt's error.
        proverka_->SetCurrentError(0);
        proverka_->SetCurrent(Edit(QStringLiteral("editCurr"))->text());
    } else if (tab == QStringLiteral("tsMode")) {
        proverka_->SetRS232Check(0);
        CommitModeStep();
    } else if (tab == QStringLiteral("tsEEPROM") && subStep_ == EEPROMRestarted) {
        // The operator has restarted the device: its counters after the restart.
        QString result;
        // The second half of the EEPROM check: WMDoStep made the call with 0 before the restart.
        // If this one throws, subStep_ is not set to Idle and the tab is still held.
        proverka_->CheckEEPROMCounters(1, result);
        subStep_ = Idle;
    }
}

void TLUMProvFrame::CommitModeStep()
{
    QPlainTextEdit* memo = Memo(QStringLiteral("memMode"));
    const int step = subStep_;
    // Outside the three jumper steps there is nothing to check, and a value left by another tab
    // must not reach CheckModeChange.
    if (step < ModeFirst || step > ModeLast)
        return;
    QString result;
    // Steps 1, 2, 3 become 0, 1, 2. Step 1 checks with 0 and adds instruction 2; step 3 checks
    // with 2 and adds only its result.
    proverka_->CheckModeChange(step - ModeFirst, result);
    memo->appendPlainText(result);
    if (step == 1)
        memo->appendPlainText(QStringLiteral("2. Установите перемычку J2. Нажмите кнопку \"Далее>\""));
    else if (step == 2)
        memo->appendPlainText(QStringLiteral("3. Снимите перемычку J2, установите перемычку J3.\r Нажмите кнопку \"Далее>\""));
    // Idle after the third step is what lets StaysOnTab release the tab.
    subStep_ = step == ModeLast ? Idle : step + 1;
}

bool TLUMProvFrame::StaysOnTab() const
{
    const QString tab = ActiveTabName();
    // The tab name is needed as well as the step: subStep_ still holds Reset when tsReset is done,
    // and without the name test that tab could not be left.
    return (tab == QStringLiteral("tsMode") || tab == QStringLiteral("tsEEPROM")) && subStep_ != Idle;
}

void TLUMProvFrame::PageErrorOnTab(const QString& tab)
{
    if (tab == QStringLiteral("tsQuartzFreq")) {
        ClearAndFocus(Edit(QStringLiteral("meditQuartzFreq")));
        // Only a value out of range ends the check. After another error the field is empty and
        // focused, and the operator can enter the value again.
        if (proverka_->Results().quartzOutOfRange)
            FinishWithReport();
    } else if (tab == QStringLiteral("tsCurrent")) {
        ClearAndFocus(Edit(QStringLiteral("editCurr")));
        if (proverka_->Results().currentOutOfRange)
            FinishWithReport();
    } else if (tab == QStringLiteral("tsMode")) {
        // There is no entry to correct on this tab, so a failure ends the check at once.
        FinishWithReport();
    }
}

void TLUMProvFrame::FinishWithReport()
{
    // Ends the check early: the report is started first, then the wizard returns to tsZN with
    // Next's caption restored, the main group disabled and the progress at zero.
    proverka_->StartReport();
    btnNext->setText(kNextCaption);
    MoveToTab(QStringLiteral("tsZN"));
    gbMain->setEnabled(false);
    gg->setValue(0);
}

void TLUMProvFrame::bbtnContrastErrClick()
{
    try {
        proverka_->SetContrastButtonsError(1);
        // Raised before the report, so the early end counts as a failure and not as an ordinary
        // return to tsZN.
        errorFlag_ = true;
        FinishWithReport();
    } catch (...) {
        PageError();
    }
}

void TLUMProvFrame::BitBtn2Click()
{
    // A missing picture and dead buttons set the same mark, so the procedure is not told which of
    // the two was reported.
    bbtnContrastErrClick();
}

// ---- messages

void TLUMProvFrame::WMOpenPort(int lParam)
{
    // 8 means the device line and 1 the bench line. Other values also pick the bench here but are
    // refused inside the try, so that they too end in LinkFailure.
    TMBMFrame* link = lParam == 8 ? DevicesLink() : BenchLink();
    try {
        if (lParam != 1 && lParam != 8)
            LastErr.RaiseFmt("{}.WMOpenPort: lParam = {}", Spec().className.toStdString(), lParam);
        Memo(lParam == 8 ? QStringLiteral("memNOR") : QStringLiteral("memZEB"))->clear();
        if (!link)
            LastErr.Raise("");
        // lParam goes along so that the search that follows knows which line was opened.
        OpenLinkThenSearch(link, lParam);
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
        LastErr.Clear();
        LinkFailure(link);
    }
}

void TLUMProvFrame::WMGetDN(int lParam)
{
    TMBMFrame* link = lParam == 8 ? DevicesLink() : BenchLink();
    try {
        if (lParam != 1 && lParam != 8)
            LastErr.RaiseFmt("{}.WMGetDN: lParam = {}", Spec().className.toStdString(), lParam);
        // The connection is tested again because this step runs as a message of its own, and the
        // line may have closed since it was opened.
        if (!link || !link->Connected())
            LastErr.Raise("");
        if (lParam == 1) {
            // The frequency module stays as it was: the check can do without one.
            GRX().Clear();
            // Addresses from an earlier search are dropped, so that a module no longer on the line
            // is not bound again.
            GKX().Clear();
            SearchLine(link, Setting(QStringLiteral("ModBusZEB"), QStringLiteral("search")));
        } else {
            // The old address goes before the search starts; otherwise the previous device's
            // address could stand for one that never answered.
            SetDeviceAddress(0);
            SearchLine(link, Setting(QStringLiteral("ModBusNOR"), QStringLiteral("search")));
        }
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
        LastErr.Clear();
        // The Retry repeats this tab's step: a device search failed on tsGetDN reads the
        // device again and never starts the flashing the operator skipped.
        LinkFailure(link);
    }
}

void TLUMProvFrame::WMProgram(int lParam)
{
    try {
        // 1 starts the flashing and 2 handles its end; other values are treated as an error.
        if (lParam == 1) {
            for (TMBMFrame* link : {BenchLink(), DevicesLink()}) {
                if (link)
                    link->ClearLog();
            }
            proverka_->ProgramFirmware();
        } else if (lParam == 2) {
            // Set before the failure test on purpose: when that test raises, the catch below sees
            // stage 2 and shows the flashing box.
            stage_ = 2;
            // Without a programmer nothing can have failed, and the step goes on as after a
            // success.
            if (proverka_->Programmer() && proverka_->Programmer()->ProgrammingFailed())
                LastErr.Raise("");
            currentMemo_ = Memo(QStringLiteral("memBL"));
            currentMemo_->appendPlainText(QStringLiteral("Дождитесь окончания инициализации прибора"));
            currentMemo_->appendPlainText(kPressNext);
            // Back and Next are released only on this path, after the flashing has ended without
            // failure.
            btnNext->setEnabled(true);
            btnBack->setEnabled(true);
            btnNext->setFocus();
        } else {
            LastErr.Raise("");
        }
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
        LastErr.Clear();
        // A programmer that could not be started sends no answer: the operator must get the
        // flashing box now, whatever stage an earlier answer left behind.
        if (lParam == 1 || stage_ == 2)
            FlashingFailureBox();
    }
}

void TLUMProvFrame::FlashingFailureBox()
{
    const auto answer = dialogs().messageBox(this, QStringLiteral("Не удалось запрограммировать прибор."),
                                             QCoreApplication::applicationName(), DialogService::Icon::Error,
                                             DialogService::Abort | DialogService::Retry);
    // Any answer except Retry closes the window, including a box that is dismissed.
    if (answer == DialogService::Retry) {
        // The flashing step again, even when the answer came while another tab was shown.
        OnShow(QStringLiteral("tsBL"));
    } else {
        // Queued, so the window closes only after the handler now running has returned.
        QMetaObject::invokeMethod(window(), &QWidget::close, Qt::QueuedConnection);
    }
}

void TLUMProvFrame::WMDoStep(int)
{
    // Keeps the operator from pressing Next a second time while the step talks to the device.
    btnNext->setEnabled(false);
    try {
        if (subStep_ == Reset) {
            QString result;
            proverka_->ResetCounters(result);
            Memo(QStringLiteral("memReset"))->appendPlainText(result);
            // The reset needs nothing from the operator, so the wizard presses Next itself. The
            // direct call works although the button is disabled.
            btnNextClick();
        } else if (subStep_ == EEPROMInit) {
            QString result;
            // The first half of the check, before the restart. CommitPage makes the call with 1
            // once the operator has restarted the device and pressed Next.
            proverka_->CheckEEPROMCounters(0, result);
            QPlainTextEdit* memo = Memo(QStringLiteral("memEEPROM"));
            memo->appendPlainText(QStringLiteral("Нажмите кнопку SK1 (рестарт)"));
            memo->appendPlainText(QStringLiteral("Дождитесь появления изображения на дисплее"));
            memo->appendPlainText(kPressNext);
            // Reached only if the first check did not throw, so CommitPage cannot run the second
            // half without the first.
            subStep_ = EEPROMRestarted;
        }
    } catch (...) {
        PageError();
    }
    // Outside the try, so Next can be used again after a failure too.
    btnNext->setEnabled(true);
    btnNext->setFocus();
}

void TLUMProvFrame::WMAuto(int)
{
    currentMemo_ = memAuto;
    memAuto->clear();
    gg->setValue(0);
    btnBack->setEnabled(false);
    btnNext->setEnabled(true);
    // During the check the same button serves as the stop, so it stays enabled while Back is
    // locked.
    btnNext->setText(QStringLiteral("Стоп"));
    // A failure of the check goes to the message's catch boundary: its box, and the wizard
    // stays on this tab.
    proverka_->RunCheck();
    // Reached only when RunCheck returns normally: the port is closed, Back is released and the
    // wizard goes to the serial page, ready for the next device.
    RequestClosePort();
    btnBack->setEnabled(true);
    btnNext->setFocus();
    GoToSerialPage();
}

} // namespace brenmo::zeb
