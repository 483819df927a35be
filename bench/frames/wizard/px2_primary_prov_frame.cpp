/*
 * Takes a board from bench search through reference resistances and flashing to an automatic
 * check, with procedure_ doing the work and keeping the results. Showing a tab posts a message,
 * and its handler runs the step; the flashing and board steps press Next themselves when they
 * succeed, so the operator acts only where values are entered or something fails. A failing step
 * raises, and the page-error method for its tab asks, clears an edit or ends with a report.
 * stage_, currentEdit_ and referenceOutOfRange_ tell that method what went wrong.
 */
#include "bench/frames/wizard/px2_primary_prov_frame.h"

#include "bench/core/last_err.h"
#include "bench/devices/nork_base.h"
#include "bench/devices/prog.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/frames/wizard/px2_primary_prov_table.h"
#include "bench/modules/gix.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka_px2_primary.h"
#include "bench/shell/edit_routines.h"
#include "bench/shell/mbm_frame.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstring>

namespace brenmo::zeb {

namespace {

// The key "search1" occurs in both sections with different meanings: under the bench it lists the
// modules, under the devices it is the board's address.
const QString kBench = QStringLiteral("ModBusZEB");
const QString kDevices = QStringLiteral("ModBusNOR");
const QString kModulesList = QStringLiteral("search1");
const QString kProgrammerList = QStringLiteral("search2");
const QString kBoardList = QStringLiteral("search1");
const QString kFlashFailed = QStringLiteral("Не удалось запрограммировать модуль ПП.");

// The reference edits in the order they are handed over and Enter walks them.
const char* const kReferenceEdits[] = {"editOporRes9", "editOporRes22", "editOporRes10", "editOporRes23"};

} // namespace

TPX2PrimaryProvFrame::ProcedureFactory TPX2PrimaryProvFrame::DefaultProcedure()
{
    return [] { return std::make_unique<TProverkaPX2Primary>(); };
}

// The factory is called right here, so it must yield a procedure: the body uses the result without
// a test.
TPX2PrimaryProvFrame::TPX2PrimaryProvFrame(QWidget* parent, ProcedureFactory makeProcedure)
    : TVerificationWizard(Px2PrimaryProvSpec(), parent),
      frameT_(std::make_unique<TNORCalibrateTFrame>()),
      procedure_(makeProcedure())
{
    frameT_->SetDeviceID(1);
    frameT_->OnStep = [this](const QString& text) { ShowStatus(text); };
    frameT_->OnStop = [this](std::uint8_t code) { StepFinished(code); };
    procedure_->FOnMessage = [this](const QString& text) { ShowStatus(text); };
    procedure_->FOnLog = [this](const QString& text) { AddLogLine(text); };
    HookReports(*procedure_, [this](int code) { StepFinished(code); });
    procedure_->OnDeviceAnswer = [](std::uint8_t) {};
    procedure_->SetCalibrateTFrame(frameT_.get());
    procedure_->SetBootLoaderFace(this);
    procedure_->SetWindowHandle(this);
    lblStatus->hide();
    AddLimitLabels();
    // A shortcut to the board search that bypasses Next and its commit. OnShow disables the button
    // on tabs other than tsZEB and tsZN.
    connect(btnDiagnoz, &QPushButton::clicked, this, [this] { MoveToTab(QStringLiteral("tsNOR")); });
}

TPX2PrimaryProvFrame::~TPX2PrimaryProvFrame()
{
    // The procedure holds plain pointers to the calibration frame and to this wizard, so it goes
    // while both still exist.
    procedure_.reset();
}

void TPX2PrimaryProvFrame::AddLimitLabels()
{
    // These texts only stand until the tab is shown; OnShow then puts in the procedure's own Rmin
    // and Rmax.
    const QString initialLow = QString(kPx2ReferenceLimit).replace(QStringLiteral("%d"), QStringLiteral("499"));
    const QString initialHigh = QString(kPx2ReferenceLimit).replace(QStringLiteral("%d"), QStringLiteral("501"));
    for (const char* name : kReferenceEdits) {
        QLineEdit* edit = Edit(QString::fromLatin1(name));
        auto* layout = qobject_cast<QBoxLayout*>(edit->parentWidget()->layout());
        // Cuts off the 11 letters of the prefix: "editOporRes22" leaves "22", which names the
        // labels lblR22min and lblR22max.
        const QString resistor = QString::fromLatin1(name).mid(int(std::strlen("editOporRes"))); // "9", "22", ...
        auto* minimum = new QLabel(initialLow, edit->parentWidget());
        minimum->setObjectName(QStringLiteral("lblR%1min").arg(resistor));
        auto* maximum = new QLabel(initialHigh, edit->parentWidget());
        maximum->setObjectName(QStringLiteral("lblR%1max").arg(resistor));
        // One line, the edit between its limits: a line each would not fit the main window.
        const int at = layout->indexOf(edit);
        layout->removeWidget(edit);
        auto* line = new QHBoxLayout;
        line->addWidget(minimum);
        line->addWidget(edit, 1);
        line->addWidget(maximum);
        layout->insertLayout(at, line);
        limitLabels_.push_back({minimum, maximum});
    }
}

int TPX2PrimaryProvFrame::SettingNumber(const QString& section, const QString& key) const
{
    // Text that is not one plain number gives 0, so a key read through this must hold a single
    // address, not a list.
    return Setting(section, key).trimmed().toInt();
}

// ---- tabs

void TPX2PrimaryProvFrame::OnShow(const QString& tab)
{
    if (tab != QLatin1String("tsZEB") && tab != QLatin1String("tsZN"))
        btnDiagnoz->setEnabled(false);
    if (tab == QLatin1String("tsZEB")) {
        GIX().Clear();
        GKX().Clear();
        GRX().Clear();
        CurrentMemo()->clear();
        PostWizardMessage(this, WM_CONNECT, 1);
        btnBack->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsOporRes")) {
        const QString low = QString(kPx2ReferenceLimit).replace(QStringLiteral("%d"), QString::number(procedure_->Rmin()));
        const QString high = QString(kPx2ReferenceLimit).replace(QStringLiteral("%d"), QString::number(procedure_->Rmax()));
        for (const auto& [minimum, maximum] : limitLabels_) {
            minimum->setText(low);
            maximum->setText(high);
        }
        Edit(QStringLiteral("editOporRes9"))->setFocus();
    } else if (tab == QLatin1String("tsPrg")) {
        CurrentMemo()->clear();
        PostWizardMessage(this, WM_PRG, 1);
        btnBack->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsNOR")) {
        CurrentMemo()->clear();
        PostWizardMessage(this, WM_CONNECT, 2);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsAuto")) {
        CurrentMemo()->clear();
        ShowAutomaticTab();
    } else {
        TVerificationWizard::OnShow(tab);
    }
}

void TPX2PrimaryProvFrame::PageErrorOnTab(const QString& tab)
{
    if (tab == QLatin1String("tsOporRes")) {
        // If an entry was no number, this is the very edit that failed, ready to be typed again.
        // An out-of-range value is a result of the check, so it ends with a report.
        ClearAndFocus(currentEdit_);
        if (referenceOutOfRange_)
            FinishWithReport();
    } else if (tab == QLatin1String("tsPrg")) {
        FlashingFailure(stage_);
    } else if (tab == QLatin1String("tsNOR")) {
        AbortRetry(kPx2PrimaryNoBoard);
    } else if (tab == QLatin1String("tsAuto")) {
        FinishWithReport();
    }
}

// ---- the bench and the board

void TPX2PrimaryProvFrame::WMConnect(int lParam)
{
    // OnShow posts 1 for the bench and 2 for the board.
    RunConnectStep(lParam, [this] { ConnectBench(); }, [this] { ConnectBoard(); });
}

void TPX2PrimaryProvFrame::ConnectBench()
{
    btnNext->setEnabled(false);
    btnBack->setEnabled(false);
    ClearMemo(QStringLiteral("memZEB"));
    EnsureLinkOpen(BenchLink(), 5);
    EnsureLinkOpen(DevicesLink(), 4);
    // The programmer unit first: without it no board can be flashed, whatever modules answer.
    SearchLineAndWait(BenchLink(), Setting(kBench, kProgrammerList));
    stage_ = 2;
    if (!Answered(SettingNumber(kBench, kProgrammerList)))
        LastErr.Raise("");
    SearchBenchModules(Setting(kBench, kModulesList));
    // Sorting before binding makes the assignment depend on the addresses, not on the order in
    // which the modules answered.
    GIX().Sort();
    GRX().Sort();
    BindModuleAddresses(GIX(), GKX(), GRX());
    btnNext->setEnabled(true);
    btnBack->setEnabled(true);
    btnNext->setFocus();
}

void TPX2PrimaryProvFrame::ConnectBoard()
{
    ClearMemo(QStringLiteral("memNOR"));
    SearchDevicesLink(Setting(kDevices, kBoardList));
    if (!Answered(SettingNumber(kDevices, kBoardList)))
        LastErr.Raise("");
    // BindDeviceModels dereferences the device, so a missing model has to stop the step here.
    if (!HasDeviceModel())
        LastErr.Raise("");
    BindDeviceModels();
    btnNextClick();
}

void TPX2PrimaryProvFrame::BindModuleAddresses(const TIntegerList& gix, const TIntegerList&, const TIntegerList& grx)
{
    TModBusManager* bench = BenchManager();
    if (gix.Count() > 0)
        BindUnit(procedure_->GIX(), bench, gix.Get(0));
    // Addresses are dealt out in list order. With two of them GRX and GRX2 are bound and GRX3
    // keeps its binding; a fourth would be ignored. No count is enforced here.
    TGRX* modules[] = {&procedure_->GRX(), &procedure_->GRX2(), &procedure_->GRX3()};
    for (int i = 0; i < 3 && i < grx.Count(); ++i)
        BindUnit(*modules[i], bench, grx.Get(i));
    BindUnit(procedure_->Programmer(), bench, SettingNumber(kBench, kProgrammerList));
}

bool TPX2PrimaryProvFrame::HasDeviceModel() const
{
    return procedure_->Device() != nullptr;
}

void TPX2PrimaryProvFrame::BindDeviceModels()
{
    BindUnit(*procedure_->Device(), DeviceManager(), SettingNumber(kDevices, kBoardList));
}

// ---- flashing through the programmer unit

void TPX2PrimaryProvFrame::WMPrg(int)
{
    try {
        FlashBoard();
    } catch (...) {
        // The unit's status text says nothing the operator can act on; the box says what failed.
        LastErr.Clear();
        errorFlag_ = true;
        // FlashBoard may have stopped with both buttons off, so they come back before the question
        // is asked.
        btnNext->setEnabled(true);
        btnBack->setEnabled(true);
        AbortRetry(kFlashFailed);
    }
}

void TPX2PrimaryProvFrame::FlashBoard()
{
    ClearLinkLogs();
    stage_ = 1;
    btnNext->setEnabled(false);
    btnBack->setEnabled(false);
    currentMemo_ = Memo(QStringLiteral("memPrg"));
    // A failure leaves as an exception to WMPrg, so the step moves on to the next tab only after
    // the programming has returned.
    procedure_->ProgramController();
    btnNext->setEnabled(true);
    btnBack->setEnabled(true);
    btnNextClick();
}

// ---- committing

// The firmware text of the device that answered the search: the report names it, and the
// calibration knows the board's registers by it.
void TPX2PrimaryProvFrame::HandDeviceNameToProcedure(const QString& name)
{
    procedure_->SetVersion(name);
}

void TPX2PrimaryProvFrame::HandSerialToProcedure()
{
    // A new board: a report it ends with before its check holds nothing of the previous one.
    procedure_->ClearResults();
    HandSerialTo(*procedure_);
}

void TPX2PrimaryProvFrame::HandReferencesToProcedure()
{
    referenceOutOfRange_ = false;
    using Setter = bool (TProverkaPX2Primary::*)(const QString&);
    // Runs parallel to kReferenceEdits: both must keep the order 9, 22, 10, 23, or a value would
    // go to the wrong resistor.
    const Setter setters[] = {&TProverkaPX2Primary::SetOporRes9, &TProverkaPX2Primary::SetOporRes22,
                              &TProverkaPX2Primary::SetOporRes10, &TProverkaPX2Primary::SetOporRes23};
    for (int i = 0; i < 4; ++i) {
        // The setter stands on the left of the ||, so it runs even when an earlier value was out
        // of range; the other way round, the remaining resistors would not be handed over.
        currentEdit_ = Edit(QString::fromLatin1(kReferenceEdits[i]));
        // A text that is no number raises here, before the later resistors are handed over.
        referenceOutOfRange_ = (procedure_.get()->*setters[i])(currentEdit_->text()) || referenceOutOfRange_;
    }
    if (referenceOutOfRange_) {
        QString text = kPx2ReferenceRangeError;
        // Each pass fills the first %d still left, so the text needs two of them: with limits 499
        // and 501 the first becomes 499 and the second 501. Replacing all at once would print the
        // lower limit twice.
        for (int limit : {procedure_->Rmin(), procedure_->Rmax()})
            text.replace(text.indexOf(QLatin1String("%d")), 2, QString::number(limit));
        LastErr.Raise(text);
    }
}

void TPX2PrimaryProvFrame::StopProcedure()
{
    procedure_->Stop();
}

bool TPX2PrimaryProvFrame::CheckFailed() const
{
    return procedure_->Results().failed;
}

QString TPX2PrimaryProvFrame::ReportFolder() const
{
    return QString::fromStdString(procedure_->ReportDir().string());
}

// ---- the automatic check

void TPX2PrimaryProvFrame::WMAuto(int)
{
    memAuto->clear();
    gg->setValue(0);
    // Next stays enabled during the run because it serves as the stop button.
    btnNext->setEnabled(true);
    btnNext->setText(QStringLiteral("Стоп"));
    // A failure is shown by the message's catch boundary; the wizard stays here, where "Стоп"
    // stops the procedure and returns to the serial tab.
    procedure_->RunCheck();
    // Reached only when RunCheck returns without raising; then the wizard goes back to the serial
    // page by itself.
    btnBack->setEnabled(true);
    btnNext->setFocus();
    GoToSerialPage();
}

void TPX2PrimaryProvFrame::FinishWithReport()
{
    // The ending for a check that failed: the report is started first, then the serial page is
    // shown, and the button group is locked last.
    procedure_->StartReport();
    GoToSerialPage();
    gbMain->setEnabled(false);
}

} // namespace brenmo::zeb
