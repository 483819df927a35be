/*
 * Takes a measuring board through bench connection, flashing, the automatic check and fault
 * finding. Showing a tab posts a message whose handler does the work in one go, waiting for each
 * search to end, and a normal return leads to the next tab. Failures are raised, and stage_ or
 * currentEdit_, set beforehand, tells the error handling what went wrong. On the fault-finding tab
 * a timer sends rounds of reads, reads_ matches the answers to their channels, and each answer
 * redraws the panel. Leaving that tab switches the outputs off and closes the link, so a later
 * visit has to connect the board again.
 */
#include "bench/frames/wizard/nor24_primary_prov_frame.h"

#include "bench/core/last_err.h"
#include "bench/devices/nork_base.h"
#include "bench/devices/prog.h"
#include "bench/devices/stend20m.h"
#include "bench/frames/wizard/nor24_primary_prov_table.h"
#include "bench/frames/wizard/reference_range_labels.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka24_primary.h"
#include "bench/shell/edit_routines.h"
#include "bench/shell/mbm_frame.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cmath>

namespace brenmo::zeb {

namespace {

const QString kDiagnozTab = QStringLiteral("tsDiagnoz");
const QString kZEB = QStringLiteral("ModBusZEB");
const QString kNOR = QStringLiteral("ModBusNOR");
const QString kModuleList = QStringLiteral("search1");
const QString kSecondList = QStringLiteral("search2");
// The measuring board's device type.
constexpr std::uint8_t kBoardType = 10;
// The board's inputs beyond its six channels: frequency only.
constexpr int kFirstExtraInput = 7;
constexpr int kInputs = TProverka24Results::kPulseInputs;
constexpr int kChannels = TBoardCheckBench::kChannels;
// Input numbers up to kInputs are used as columns of reads_, so its tables must have room for the
// extra frequency inputs as well as the six channels.
static_assert(kInputs <= TDiagnoseReads::kColumns);

// The fault-finding group a status read of KIND fills.
TBoardDiagnosePanel::Kind GroupOfKind(std::uint8_t kind)
{
    // Temperature is shown as resistance and flow as frequency. The default takes the pressure
    // reads, which are shown as current, and would take an unlisted kind too.
    switch (kind) {
    case mkTemperature: return TBoardDiagnosePanel::Kind::Resistance;
    case mkFlow: return TBoardDiagnosePanel::Kind::Frequency;
    default: return TBoardDiagnosePanel::Kind::Current;
    }
}

} // namespace

TNOR24PrimaryProvFrame::TNOR24PrimaryProvFrame(QWidget* parent)
    : TVerificationWizard(NOR24PrimaryProvSpec(), parent), procedure_(std::make_unique<TProverka24Primary>())
{
    procedure_->SetVersion(kBoardType);
    // The callbacks hold a bare pointer to the frame, so the procedure must not outlive it.
    procedure_->FOnMessage = [this](const QString& text) { ShowStatus(text); };
    procedure_->FOnLog = [this](const QString& text) { AddLogLine(text); };
    HookReports(*procedure_, [this](int code) { Finished(code); });
    procedure_->OnDeviceAnswer = [this](std::uint8_t kind) { DeviceAnswered(kind); };
    lblStatus->hide();
    BuildReferenceRangeLabels(ReferencePage());

    QWidget* page = pgMain->widget(Spec().TabIndex(kDiagnozTab));
    diagnose_ = new TBoardDiagnosePanel(kInputs, page);
    page->layout()->addWidget(diagnose_);
    diagnose_->OnChange = [this](TBoardDiagnosePanel::Kind kind) { DiagnoseChange(kind); };
    timer_ = new QTimer(this);
    timer_->setInterval(kDiagnosePollMs);
    connect(timer_, &QTimer::timeout, this, &TNOR24PrimaryProvFrame::TimerTimer);
    connect(pgMain, &QTabWidget::currentChanged, this, [this](int index) {
        // Leaving the fault-finding tab, whichever way.
        if (shownTab_ == Spec().TabIndex(kDiagnozTab) && index != shownTab_)
            DiagnozLeft();
        // Updated last: until here shownTab_ still holds the tab being left, which is what the
        // test above needs.
        shownTab_ = index;
    });
    connect(btnDiagnoz, &QPushButton::clicked, this, &TNOR24PrimaryProvFrame::btnDiagnozClick);
}

TNOR24PrimaryProvFrame::~TNOR24PrimaryProvFrame()
{
    // The timer goes first because its handler dereferences procedure_, which is gone after the
    // next line.
    timer_->stop();
    procedure_.reset();
}

// ---- tabs

QWidget* TNOR24PrimaryProvFrame::ReferencePage() const
{
    return pgMain->widget(Spec().TabIndex(QStringLiteral("tsOporRes")));
}

void TNOR24PrimaryProvFrame::OnShow(const QString& tab)
{
    if (tab == QLatin1String("tsZEB")) {
        // The lists start empty, so modules found by an earlier search do not mix with those of
        // the search requested below.
        GIX().Clear();
        GKX().Clear();
        GRX().Clear();
        ClearMemo(QStringLiteral("memZEB"));
        PostWizardMessage(this, WM_CONNECT, 1);
        btnBack->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsOporRes")) {
        ShowReferenceRange(ReferencePage(), procedure_->Rmin(), procedure_->Rmax());
        btnDiagnoz->setEnabled(false);
        if (QLineEdit* first = Edit(QStringLiteral("editOporRes9")))
            first->setFocus();
    } else if (tab == QLatin1String("tsPrg")) {
        btnDiagnoz->setEnabled(false);
        ClearMemo(QStringLiteral("memPrg"));
        PostWizardMessage(this, WM_PRG, 1);
        btnBack->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsNOR")) {
        btnDiagnoz->setEnabled(false);
        ClearMemo(QStringLiteral("memNOR"));
        PostWizardMessage(this, WM_CONNECT, 2);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsAuto")) {
        btnDiagnoz->setEnabled(false);
        memAuto->clear();
        btnNext->setText(QStringLiteral("Стоп"));
        lblStatus->setText(QStringLiteral("готов"));
        gg->setValue(0);
        // The check starts from the tab itself, so every way of showing this tab begins a new run.
        PostWizardMessage(this, WM_AUTO, 0);
    } else if (tab == kDiagnozTab) {
        DiagnozShown();
    } else {
        TVerificationWizard::OnShow(tab);
    }
}

void TNOR24PrimaryProvFrame::PageErrorOnTab(const QString& tab)
{
    if (tab == QLatin1String("tsOporRes")) {
        // currentEdit_ is the field HandReferencesToProcedure was handing over when it failed. An
        // out-of-range resistance ends the board with a report, while any other error only leaves
        // the field empty for a new entry.
        ClearAndFocus(currentEdit_);
        if (procedure_->AnyOporResOutOfRange())
            FinishWithReport();
    } else if (tab == QLatin1String("tsPrg")) {
        FlashingFailure(stage_);
    } else if (tab == QLatin1String("tsNOR")) {
        AbortRetry(Spec().deviceTabFailure.at(tab));
    } else if (tab == QLatin1String("tsAuto")) {
        FinishWithReport();
    }
}

void TNOR24PrimaryProvFrame::ClearMemo(const QString& name)
{
    if (QPlainTextEdit* memo = Memo(name))
        memo->clear();
}

void TNOR24PrimaryProvFrame::btnDiagnozClick()
{
    // Goes by way of the connection tab because the devices' link may be closed, as it is after
    // leaving the fault-finding tab. Showing tsNOR opens it and searches for the board again.
    MoveToTab(QStringLiteral("tsNOR"));
}

// ---- connecting

void TNOR24PrimaryProvFrame::WMConnect(int lParam)
{
    RunConnectStep(lParam, [this] { ConnectBench(); }, [this] { ConnectBoard(); });
}

int TNOR24PrimaryProvFrame::ListAddress(const QString& section, const QString& key) const
{
    // Only the first entry counts: a list of "3, 4,5" gives 3. An empty list, or a first entry
    // that is no number, gives 0.
    return Setting(section, key).section(QLatin1Char(','), 0, 0).trimmed().toInt();
}

bool TNOR24PrimaryProvFrame::SearchFinds(TMBMFrame* link, const QString& section, const QString& key)
{
    // The whole list is searched, but only an answer from its first address counts as found. The
    // wait matters, because Answered is asked straight after it.
    SearchLineAndWait(link, Setting(section, key));
    return Answered(ListAddress(section, key));
}

void TNOR24PrimaryProvFrame::ConnectBench()
{
    // Both buttons stay off while the searches run. They come on again at the end of this method,
    // which a raise on the way skips.
    btnNext->setEnabled(false);
    btnBack->setEnabled(false);
    ClearMemo(QStringLiteral("memZEB"));
    EnsureLinkOpen(BenchLink(), 5);
    EnsureLinkOpen(DevicesLink(), 4);
    // The programmer unit first: without it no board can be flashed, whatever else is there.
    const bool programmer = SearchFinds(BenchLink(), kZEB, kSecondList);
    // stage_ is set just ahead of each test that can raise, so it names what is missing: 2 the
    // programmer unit, 1 the bench modules, 3 the control board.
    stage_ = 2;
    if (!programmer)
        LastErr.Raise("");
    SearchLineAndWait(BenchLink(), Setting(kZEB, kModuleList));
    SetZEBManager(BenchLink()->ModBusManager());
    stage_ = 1;
    RequireModuleCounts();
    const bool controlBoard = SearchFinds(DevicesLink(), kNOR, kSecondList);
    SetDeviceManager(DevicesLink()->ModBusManager());
    stage_ = 3;
    if (!controlBoard)
        LastErr.Raise("");
    if (QPlainTextEdit* memo = Memo(QStringLiteral("memZEB"))) {
        memo->appendPlainText(QStringLiteral("Заполните поля \"рабочее место\" и \"Ф.И.О.\"."));
        memo->appendPlainText(QStringLiteral("Нажмите кнопку \"Далее>\""));
    }
    // Binding comes last because it needs both managers set and the module addresses that the
    // searches have collected.
    BindDevices();
    btnNext->setEnabled(true);
    btnBack->setEnabled(true);
    btnNext->setFocus();
}

void TNOR24PrimaryProvFrame::ConnectBoard()
{
    ClearMemo(QStringLiteral("memNOR"));
    // A board that passed has its link closed: the next board's search opens it again.
    EnsureLinkOpen(DevicesLink(), 4);
    const bool board = SearchFinds(DevicesLink(), kNOR, kModuleList);
    SetDeviceManager(DevicesLink()->ModBusManager());
    // Set before the test, so that a board that stays silent is reported as stage 6. Next is
    // pressed only for a board that answered.
    stage_ = 6;
    if (!board)
        LastErr.Raise("");
    btnNextClick();
}

// ---- flashing

void TNOR24PrimaryProvFrame::WMPrg(int lParam)
{
    if (lParam != 1)
        return;
    try {
        for (TMBMFrame* link : {BenchLink(), DevicesLink()}) {
            if (link)
                link->ClearLog();
        }
        stage_ = 1;
        btnNext->setEnabled(false);
        btnBack->setEnabled(false);
        currentMemo_ = Memo(QStringLiteral("memPrg"));
        // There is no second message to take the programmer's answer: a normal return counts as
        // success and moves on at once, and a failure arrives as an exception.
        procedure_->ProgramController();
        btnNext->setEnabled(true);
        btnBack->setEnabled(true);
        btnNextClick();
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
        LastErr.Clear();
        errorFlag_ = true;
        // The raise skipped the lines that turn the buttons back on, so it is done here as well,
        // before the failure is put to the user.
        btnNext->setEnabled(true);
        btnBack->setEnabled(true);
        // The unit was found on the bench tab: what failed is the programming itself.
        FlashingFailure(2);
    }
}

// ---- the automatic check

void TNOR24PrimaryProvFrame::WMAuto(int)
{
    // A failure of the check is not caught here: no report, the wizard stays on its tab with
    // "Стоп", which moves on to the fault-finding tab.
    currentMemo_ = memAuto;
    memAuto->clear();
    gg->setValue(0);
    btnNext->setText(QStringLiteral("Стоп"));
    btnNext->setEnabled(true);
    procedure_->RunCheck();
    btnBack->setEnabled(true);
    btnNext->setFocus();
    GoToSerialPage();
}

void TNOR24PrimaryProvFrame::FinishWithReport()
{
    // The report is started before the move to the serial tab, because handing over the next
    // serial number clears the results it is made from.
    procedure_->StartReport();
    btnNext->setText(QStringLiteral("Далее >"));
    MoveToTab(QStringLiteral("tsZN"));
    gbMain->setEnabled(false);
    gg->setValue(0);
}

void TNOR24PrimaryProvFrame::Finished(int code)
{
    // The dialog for the code comes first. Then only code 9 together with a set fault flag opens
    // the fault-finding tab; with another code, or a board without a fault, the tab is not changed
    // here.
    StepFinished(code);
    // Moved to directly, not by Next: Next would clear the error flag of this board.
    if (code == 9 && procedure_->FaultFlag())
        MoveToTab(kDiagnozTab);
}

// A reference resistance out of range is enough to fail the board, so one that ended on the
// reference tab, before anything was measured, counts as failed too.
bool TNOR24PrimaryProvFrame::CheckFailed() const
{
    // Every result the report marks: pulse inputs, clock and supply protection included.
    return !procedure_->BoardFit() || procedure_->AnyOporResOutOfRange();
}

// ---- the procedure's inputs and bindings

void TNOR24PrimaryProvFrame::HandDeviceNameToProcedure(const QString& name)
{
    // The board's own firmware text, as its search read it, is the report's version; the
    // bench control board answers the searches of this link too, and is no board to check.
    if (DeviceType() == kBoardType)
        procedure_->SetVersion(name);
}

void TNOR24PrimaryProvFrame::HandSerialToProcedure()
{
    // A new board: a report it ends with before its check holds nothing of the previous one.
    procedure_->ClearResults();
    procedure_->SetZavodNumber(Edit(QStringLiteral("editZN"))->text());
    procedure_->SetPoveritel(editPoveritel->text());
    procedure_->SetWorkPlace(editPlaceNumber->text());
}

void TNOR24PrimaryProvFrame::HandReferencesToProcedure()
{
    // Pairs each field with the setter that takes its text, in the order they are handed over. A
    // setter that raises ends the loop: with a bad R10, R9 and R22 are already set and R23 is not
    // reached.
    const std::pair<const char*, void (TBoardCheckBench::*)(const QString&)> resistors[] = {
        {"editOporRes9", &TBoardCheckBench::SetOporRes9},
        {"editOporRes22", &TBoardCheckBench::SetOporRes22},
        {"editOporRes10", &TBoardCheckBench::SetOporRes10},
        {"editOporRes23", &TBoardCheckBench::SetOporRes23},
    };
    for (const auto& [name, set] : resistors) {
        // The edit whose value fails is the one cleared and focused.
        currentEdit_ = Edit(QString::fromLatin1(name));
        (procedure_.get()->*set)(currentEdit_->text());
    }
}

void TNOR24PrimaryProvFrame::StopProcedure()
{
    procedure_->Stop();
}

void TNOR24PrimaryProvFrame::BindModuleAddresses(const TIntegerList& gix, const TIntegerList& gkx,
                                                 const TIntegerList& grx)
{
    TModBusManager* bench = BenchManager();
    // Units are numbered from 1 and list entries from 0, so with addresses 3 and 4 in gix, GIX(1)
    // gets 3 and GIX(2) gets 4. A list that is too short leaves its remaining units as they were,
    // and surplus addresses are not used.
    for (int n = 1; n <= 2; ++n) {
        if (n <= gix.Count())
            BindUnit(procedure_->GIX(n), bench, gix.Get(n - 1));
        if (n <= gkx.Count())
            BindUnit(procedure_->GKX(n), bench, gkx.Get(n - 1));
    }
    for (int n = 1; n <= 3 && n <= grx.Count(); ++n)
        BindUnit(procedure_->GRX(n), bench, grx.Get(n - 1));
    // The programmer has a search list of its own, so its address comes from that setting and not
    // from the module lists.
    BindUnit(procedure_->Prog(), bench, ListAddress(kZEB, kSecondList));
}

bool TNOR24PrimaryProvFrame::HasDeviceModel() const
{
    return procedure_->Device() != nullptr;
}

void TNOR24PrimaryProvFrame::BindDeviceModels()
{
    // Device() is dereferenced without a test, so HasDeviceModel must have been true before this
    // is called. The board and the control board share one line and differ only by address: the
    // board's is from search1, the control board's from search2.
    BindUnit(*procedure_->Device(), DeviceManager(), ListAddress(kNOR, kModuleList));
    BindUnit(procedure_->Stend(), DeviceManager(), ListAddress(kNOR, kSecondList));
}

QString TNOR24PrimaryProvFrame::ReportFolder() const
{
    return QString::fromStdString(procedure_->ReportDir().string());
}

// ---- fault finding

void TNOR24PrimaryProvFrame::DiagnozShown()
{
    // Reads left over from an earlier visit are dropped, so they neither block the first poll nor
    // pass for fresh readings.
    reads_.Forget();
    timer_->start();
    // Must come before the loop: DiagnoseChange advances its group by one point, so after the
    // reset each visit starts from the same points, and all three outputs are set at once.
    diagnose_->ResetPoints();
    for (auto kind : {TBoardDiagnosePanel::Kind::Resistance, TBoardDiagnosePanel::Kind::Current,
                      TBoardDiagnosePanel::Kind::Frequency})
        DiagnoseChange(kind);
    btnNext->setText(QStringLiteral("Далее >"));
    btnBack->setEnabled(false);
    btnDiagnoz->setEnabled(false);
}

void TNOR24PrimaryProvFrame::DiagnozLeft()
{
    // Polling stops before anything is switched off, so no new reads go out to a link that is
    // about to close.
    timer_->stop();
    reads_.Forget();
    try {
        procedure_->OutputsOff();
    } catch (...) {
        // The error is shown and then dropped, so that outputs which could not be switched off do
        // not keep the link from being closed below.
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
        LastErr.Clear();
    }
    RequestClosePort();
    btnDiagnoz->setEnabled(true);
}

// Serves both the panel's change request and the first showing of the tab. The group moves on to
// its next point even if the bench then fails to set it; the error is only shown.
void TNOR24PrimaryProvFrame::DiagnoseChange(TBoardDiagnosePanel::Kind kind)
{
    using Kind = TBoardDiagnosePanel::Kind;
    const int point = diagnose_->NextPoint(kind);
    // Called before the output changes: from here on the group's old readings no longer count as
    // arrived, so none of them is shown against the new point.
    reads_.PointChanged(int(kind));
    // Diagnoze numbers the groups its own way, 4 resistance, 6 current and 5 frequency, while
    // reads_ is indexed by the panel's Kind. The two must not be mixed.
    const std::uint8_t value = kind == Kind::Resistance ? 4 : kind == Kind::Current ? 6 : 5;
    try {
        procedure_->Diagnoze(value, point);
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
        LastErr.Clear();
    }
}

void TNOR24PrimaryProvFrame::TimerTimer()
{
    // A silent board would otherwise pile up a round of reads every tick.
    if (reads_.Pending())
        return;
    TNORKBase* board = procedure_->Device();
    if (!board)
        return;
    auto read = [&](std::uint8_t kind, int column) {
        const TBoardDiagnosePanel::Kind group = GroupOfKind(kind);
        // Only a read that ReadStatus accepted is recorded; one that was never sent would get no
        // answer and hold up the following polls.
        if (board->ReadStatus(kind, column))
            reads_.Sent(int(group), column);
    };
    // One round is three reads for each of the six channels, 18 in all, plus one flow read for
    // each extra input. An answer tells only its kind, so the reads must be recorded in the order
    // they are sent for each answer to find its channel.
    for (int ch = 1; ch <= kChannels; ++ch) {
        for (std::uint8_t kind : {mkTemperature, mkFlow, mkPressure})
            read(kind, ch);
    }
    for (int input = kFirstExtraInput; input <= kInputs; ++input)
        read(mkFlow, input);
}

void TNOR24PrimaryProvFrame::DeviceAnswered(std::uint8_t kind)
{
    // Every read ends with its event, answered or not; one that never did is passed over by the
    // next answer of its kind.
    const TNORKBase* board = procedure_->Device();
    // A failed read is passed on too, marked as such, because it has to leave the queue or the
    // next answer would be taken for the wrong channel. A missing board counts as a failure.
    reads_.Answered(int(GroupOfKind(kind)), board && board->LastTransactionResult() == 0);
    // An answer that comes while another tab is open is still booked above, but nothing is drawn.
    if (ActiveTabName() == kDiagnozTab)
        ShowDiagnoze();
}

void TNOR24PrimaryProvFrame::ShowDiagnoze()
{
    using Kind = TBoardDiagnosePanel::Kind;
    TNORKBase* board = procedure_->Device();
    if (!board)
        return;
    try {
        // A column not read yet at its group's point has no value of its own to show.
        auto reading = [&](Kind kind, int column, auto get) {
            // The test is made for each group and column: after a new resistance point, the
            // board's resistances are NaN until they are read again, while currents and
            // frequencies keep their values.
            return reads_.Arrived(int(kind), column) ? (board->*get)(column)
                                                                                 : std::nan("");
        };
        QVector<double> benchR, boardR, benchI, boardI, benchF, boardF;
        for (int ch = 1; ch <= kChannels; ++ch) {
            // Tells which bench modules and outputs feed this channel. Channels count from 1 and
            // the table from 0, so channel 1 uses kWiring[0].
            const TChannelSources& s = TBoardCheckBench::kWiring[ch - 1];
            benchR << procedure_->GRX(s.grx).GetResistor(s.grxChannel);
            boardR << reading(Kind::Resistance, ch, &TNORKBase::GetR);
            benchI << procedure_->GKX(s.gkx).GetCurrent(s.gkxChannel);
            boardI << reading(Kind::Current, ch, &TNORKBase::GetCurrent);
            benchF << procedure_->GIX(s.gix).GetFrequency(s.gixOutput);
            boardF << reading(Kind::Frequency, ch, &TNORKBase::GetFreq);
        }
        for (int input = kFirstExtraInput; input <= kInputs; ++input) {
            // The extra inputs are all fed by the second GIX, and input 7 takes the first entry of
            // kExtraInputOutputs. The two frequency lists therefore end up longer than the six
            // values of the other groups.
            benchF << procedure_->GIX(2).GetFrequency(TBoardCheckBench::kExtraInputOutputs[input - kFirstExtraInput]);
            boardF << reading(Kind::Frequency, input, &TNORKBase::GetFreq);
        }
        // Shown only after all six lists are complete, so an exception while collecting them
        // leaves no group half updated.
        diagnose_->ShowValues(Kind::Resistance, benchR, boardR);
        diagnose_->ShowValues(Kind::Current, benchI, boardI);
        diagnose_->ShowValues(Kind::Frequency, benchF, boardF);
    } catch (...) {
        // A value the model cannot give leaves the labels as they were.
    }
}

} // namespace brenmo::zeb
