/*
 * Takes one measuring board through flashing, reference resistors, the automatic check and fault
 * finding, and lends the procedure its window, status line and log. Showing a tab posts
 * WM_OPENPORT; WMOpenPort opens the bench link (1) or the devices link (8), and WMGetDN then
 * searches the addresses that fCurrDev_ selects. WMAuto either runs the check or, when
 * diagnoseRequest_ is set, turns to fault finding. There a timer sends status reads, and the
 * answers come back through OnDeviceAnswer to be noted in reads_ and then drawn beside the bench's
 * own values.
 */
#include "bench/frames/wizard/nor22_primary_prov_frame.h"

#include "bench/core/last_err.h"
#include "bench/core/text_routines.h"
#include "bench/devices/nork_base.h"
#include "bench/devices/stend20m.h"
#include "bench/frames/calibrate_p_frame.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/frames/wizard/nor22_primary_prov_table.h"
#include "bench/frames/wizard/reference_range_labels.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka22_primary.h"
#include "bench/shell/edit_routines.h"
#include "bench/shell/mbm_frame.h"
#include "platform/qt/dialog_service.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace brenmo::zeb {

namespace {

const QString kStopCaption = QStringLiteral("Стоп");
const QString kNextCaption = QStringLiteral("Далее >");
// The device type of the 022 measuring board: selects its model in the procedure.
constexpr std::uint8_t kBoard22Type = 4;
// The board's status kinds the fault-finding tab reads, and the procedure's Diagnoze kinds.
constexpr std::array<std::uint8_t, 3> kPollKinds{4, 5, 6};
// Indexed by group, unlike kPollKinds, which is only walked through. Its order R, I, F must stay
// that of TDiagnozeGroup, of the name tables below and of the readings array in ShowDiagnoze.
constexpr std::array<std::uint8_t, 3> kDiagnozeKinds{4, 6, 5}; // resistance, current, frequency
// reads_ is addressed with this wizard's group and channel numbers, so its table must have the
// same groups and at least as many columns as there are channels.
static_assert(TNOR22PrimaryProvFrame::kGroups == TDiagnoseReads::kGroups &&
              TNOR22PrimaryProvFrame::kChannels <= TDiagnoseReads::kColumns);

// The fault-finding group a status read of KIND (one of kPollKinds) fills.
TNOR22PrimaryProvFrame::TDiagnozeGroup GroupOfKind(std::uint8_t kind)
{
    // Everything that is neither temperature nor flow counts as current; a fourth poll kind would
    // need a case of its own here.
    switch (kind) {
    case mkTemperature: return TNOR22PrimaryProvFrame::dgR;
    case mkFlow: return TNOR22PrimaryProvFrame::dgF;
    default: return TNOR22PrimaryProvFrame::dgI;
    }
}
// The pause between polling rounds; TimerTimer skips a tick while the previous round still has
// answers outstanding.
constexpr int kTimerMs = 2000;
// A reading is green within 5 % of the bench's value (current: of the 20 mA span).
constexpr double kTolerance = 0.05;

// These suffixes end up in the object names that BuildDiagnozeTab gives the widgets, such as gbR,
// lblZEBR1, lblNORR1 and btnDiagnozeR.
const char* const kGroupNames[3] = {"R", "I", "F"};
const char* const kGroupCaptions[3] = {" Сопротивление  (Ом) ", " Ток (мА)  ", " Частота  (Гц) "};
// The order must match the setters array in HandReferencesToProcedure, which pairs edit and setter
// by index.
const char* const kReferenceEdits[4] = {"editOporRes9", "editOporRes22", "editOporRes10", "editOporRes23"};

} // namespace

TNOR22PrimaryProvFrame::TNOR22PrimaryProvFrame(QWidget* parent)
    : TVerificationWizard(NOR22PrimaryProvSpec(), parent),
      frameT_(std::make_unique<TNORCalibrateTFrame>()),
      frameP_(std::make_unique<TNORCalibratePFrame>()),
      procedure_(std::make_unique<TProverka22Primary>())
{
    frameT_->SetDeviceID(1);
    frameP_->SetDeviceID(1);
    // The wizard checks one kind of board only: its model is there before any search.
    procedure_->SetVersion(kBoard22Type);
    procedure_->SetBootLoaderFace(this);
    procedure_->SetWindowHandle(this);
    procedure_->FOnMessage = [this](const QString& text) { ShowStatus(text); };
    procedure_->FOnLog = [this](const QString& text) { AddLogLine(text); };
    HookReports(*procedure_, [this](int code) { Finished(code); });
    procedure_->FOnStatisticsError = [this](const QString& text) { ShowStatisticsError(text); };
    // The answer is noted before the redraw, because ShowDiagnoze fills in only those board cells
    // that reads_ already counts as arrived. The hook stays set on all tabs, so answers come
    // through here outside fault finding too.
    procedure_->OnDeviceAnswer = [this](std::uint8_t kind) {
        ReadingArrived(kind);
        ShowDiagnoze();
    };

    timer_ = new QTimer(this);
    timer_->setInterval(kTimerMs);
    connect(timer_, &QTimer::timeout, this, &TNOR22PrimaryProvFrame::TimerTimer);
    connect(btnDiagnoz, &QPushButton::clicked, this, &TNOR22PrimaryProvFrame::btnDiagnozClick);
    BuildReferenceRangeLabels(ReferencePage());
    BuildDiagnozeTab();
    lblStatus->hide();
    connect(pgMain, &QTabWidget::currentChanged, this, &TNOR22PrimaryProvFrame::TabChanged);
    // Qt's currentChanged tells only the new index, so the tab being left has to be remembered;
    // TabChanged compares with this value.
    shownTab_ = ActiveTab();
}

TNOR22PrimaryProvFrame::~TNOR22PrimaryProvFrame()
{
    // A tick after the reset below would go through a null procedure_.
    timer_->stop();
    // Tearing the tabs down must not run the fault-finding tab's hide on a procedure gone.
    disconnect(pgMain, nullptr, this, nullptr);
    // The procedure goes first: its report thread may still reach the wizard's events.
    procedure_.reset();
}

// ---- the form's own parts

QWidget* TNOR22PrimaryProvFrame::ReferencePage() const
{
    return pgMain->widget(Spec().TabIndex(QStringLiteral("tsOporRes")));
}

QLabel* TNOR22PrimaryProvFrame::RangeLabel(const QString& name) const
{
    return ReferenceRangeLabel(ReferencePage(), name);
}

// Adds one box per group to the page: row 0 holds the channel numbers, row 1 the bench's values,
// row 2 the board's, and the button that steps to the next point stands to the right of both value
// rows. The labels are also kept by group and channel, so that a redraw need not look them up by
// name.
void TNOR22PrimaryProvFrame::BuildDiagnozeTab()
{
    QWidget* page = pgMain->widget(Spec().TabIndex(QStringLiteral("tsDiagnoz")));
    // The cast is unchecked and holds only while the page's layout is a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    for (int g = 0; g < kGroups; ++g) {
        const QString kind = QString::fromLatin1(kGroupNames[g]);
        auto* box = new QGroupBox(QString::fromUtf8(kGroupCaptions[g]), page);
        box->setObjectName(QStringLiteral("gb") + kind);
        auto* grid = new QGridLayout(box);
        grid->addWidget(new QLabel(QStringLiteral("канал"), box), 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("ЗЕБ"), box), 1, 0);
        grid->addWidget(new QLabel(QStringLiteral("Плата"), box), 2, 0);
        for (int ch = 0; ch < kChannels; ++ch) {
            grid->addWidget(new QLabel(QString::number(ch + 1), box), 0, ch + 1);
            auto* bench = new QLabel(box);
            bench->setObjectName(QStringLiteral("lblZEB%1%2").arg(kind).arg(ch + 1));
            auto* board = new QLabel(box);
            board->setObjectName(QStringLiteral("lblNOR%1%2").arg(kind).arg(ch + 1));
            grid->addWidget(bench, 1, ch + 1);
            grid->addWidget(board, 2, ch + 1);
            benchLabels_[g][ch] = bench;
            boardLabels_[g][ch] = board;
        }
        auto* change = new QPushButton(QStringLiteral("Изменить"), box);
        change->setObjectName(QStringLiteral("btnDiagnoze") + kind);
        // g is captured by value: the button outlives the loop and must keep the group it was made
        // for.
        connect(change, &QPushButton::clicked, this, [this, g] { btnDiagnozeClick(TDiagnozeGroup(g)); });
        grid->addWidget(change, 1, kChannels + 1, 2, 1);
        layout->addWidget(box);
    }
    layout->addStretch(1);
}

// ---- tabs

void TNOR22PrimaryProvFrame::TabChanged(int index)
{
    // Leaving the fault-finding tab, by whatever navigation, switches its outputs off.
    const int diagnoz = Spec().TabIndex(QStringLiteral("tsDiagnoz"));
    // The second test keeps the outputs and the polling going when the change ends on the same
    // tab.
    if (shownTab_ == diagnoz && index != diagnoz)
        tsDiagnozHide();
    shownTab_ = index;
}

void TNOR22PrimaryProvFrame::OnShow(const QString& tab)
{
    if (tab == QLatin1String("tsZEB")) {
        PostWizardMessage(this, WM_OPENPORT, 1);
        // With 8 here WMGetDN would search nothing on the devices link; this tab uses the bench
        // link, whose address list does not depend on fCurrDev_.
        fCurrDev_ = 8;
        btnBack->setEnabled(false);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsOporRes")) {
        ShowReferenceRange(ReferencePage(), procedure_->Rmin(), procedure_->Rmax());
        // Gives PageErrorOnTab an edit to clear even before HandReferencesToProcedure has walked
        // through them.
        currentEdit_ = Edit(QStringLiteral("editOporRes9"));
        currentEdit_->setFocus();
        btnDiagnoz->setEnabled(false);
    } else if (tab == QLatin1String("tsBL")) {
        btnDiagnoz->setEnabled(false);
        Memo(QStringLiteral("memBL"))->clear();
        // 7 makes WMGetDN search the control board's address (search2), since flashing goes
        // through that board; the tsNOR tab sets 1 for the board under test (search1).
        fCurrDev_ = 7;
        PostWizardMessage(this, WM_OPENPORT, 8);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsNOR")) {
        btnDiagnoz->setEnabled(false);
        Memo(QStringLiteral("memNOR"))->clear();
        fCurrDev_ = 1;
        PostWizardMessage(this, WM_OPENPORT, 8);
        btnNext->setFocus();
    } else if (tab == QLatin1String("tsAuto")) {
        btnDiagnoz->setEnabled(false);
        memAuto->clear();
    } else if (tab == QLatin1String("tsDiagnoz")) {
        reads_.Forget();
        timer_->start();
        // From 0 the click handler called next steps each group to point 1, so that every visit
        // starts with the same outputs.
        points_.fill(0);
        for (int g = 0; g < kGroups; ++g)
            btnDiagnozeClick(TDiagnozeGroup(g));
        // WMAuto turns the caption into "Стоп" before it moves here, so it has to be put back.
        btnNext->setText(kNextCaption);
        btnBack->setEnabled(false);
        btnDiagnoz->setEnabled(false);
        // The request is now served; left set, it would make the next WMAuto skip the check and
        // come back to this tab.
        diagnoseRequest_ = false;
    } else {
        TVerificationWizard::OnShow(tab);
    }
}

// Undoes what showing the tab started. Polling stops first, so that no tick sends new reads while
// the outputs are switched off and the port is asked to close.
void TNOR22PrimaryProvFrame::tsDiagnozHide()
{
    timer_->stop();
    reads_.Forget();
    procedure_->OutputsOff();
    RequestClosePort();
    btnDiagnoz->setEnabled(true);
}

void TNOR22PrimaryProvFrame::PageErrorOnTab(const QString& tab)
{
    if (tab == QLatin1String("tsOporRes")) {
        ClearAndFocus(currentEdit_);
        // A mistyped value only clears its edit for another try, but a reference resistance out of
        // range ends the work on this board with a report.
        if (procedure_->AnyOporResOutOfRange())
            FinishWithReport();
    } else if (tab == QLatin1String("tsBL")) {
        // stage_ tells a flashing that could not be started (1) from one that ran and failed (2).
        FlashingFailure(stage_);
    } else if (tab == QLatin1String("tsAuto")) {
        FinishWithReport();
    }
}

// ---- links and searches

int TNOR22PrimaryProvFrame::AddressSetting(const QString& key) const
{
    // toInt gives 0 for text that is not a single number: " 12 " yields 12, but a list such as "3,
    // 5" yields 0. The keys read here must therefore hold one address each, although WMGetDN
    // passes the same settings on as a search list.
    return Setting(QStringLiteral("ModBusNOR"), key).trimmed().toInt();
}

void TNOR22PrimaryProvFrame::WMOpenPort(int lParam)
{
    if (lParam != 1 && lParam != 8)
        return;
    Memo(QStringLiteral("memZEB"))->clear();
    OpenLinkThenSearch(lParam == 1 ? BenchLink() : DevicesLink(), lParam);
}

// Starts the search on an opened link: 1 means the bench link, and any other value the devices
// link with the list chosen by fCurrDev_.
void TNOR22PrimaryProvFrame::WMGetDN(int lParam)
{
    TMBMFrame* link = lParam == 1 ? BenchLink() : DevicesLink();
    QString list;
    if (lParam == 1) {
        list = Setting(QStringLiteral("ModBusZEB"), QStringLiteral("search"));
    } else {
        switch (fCurrDev_) {
        case 1: list = Setting(QStringLiteral("ModBusNOR"), QStringLiteral("search1")); break;
        case 7: list = Setting(QStringLiteral("ModBusNOR"), QStringLiteral("search2")); break;
        case 8: return;
        // This stands outside the try below, so an unexpected fCurrDev_ goes to the caller and not
        // through LinkFailure.
        default: LastErr.Raise(QStringLiteral("TNOR20mProvFrame.WMGetDN - FCurrDev"));
        }
    }
    try {
        // A closed link takes the same path as a search that raises: the catch shows the error,
        // sets errorFlag_ and calls LinkFailure.
        if (!link->Connected())
            LastErr.Raise("");
        if (lParam == 1) {
            SearchLine(link, list);
            // The search's answers fill the lists anew once it has ended.
            GIX().Clear();
            GKX().Clear();
            GRX().Clear();
        } else {
            SetDeviceAddress(0);
            SearchLine(link, list);
        }
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
        LastErr.Clear();
        errorFlag_ = true;
        LinkFailure(link);
    }
}

// ---- flashing

void TNOR22PrimaryProvFrame::ClearLinkLogs()
{
    // Either link may be null, hence the test.
    for (TMBMFrame* link : {BenchLink(), DevicesLink()}) {
        if (link)
            link->ClearLog();
    }
}

// Runs in two steps: 1 prepares the links and starts the programmer, 2 comes with its answer and
// judges the result. A failure in either goes to PageError.
void TNOR22PrimaryProvFrame::WMProgram(int lParam)
{
    try {
        if (lParam == 1) {
            ClearLinkLogs();
            // Set before the control board is asked, so that a failure from here on is reported as
            // one of this stage and not of an earlier flashing.
            stage_ = 1;
            // The programmer reaches the board through the control board's transit mode.
            if (!Answered(AddressSetting(QStringLiteral("search2"))))
                LastErr.Raise("");
            // The data module binds the models only when it announces a board under test, which
            // this search of the control board never is: without this the first board's flash
            // has no control board to ask for the transit mode, nor a board whose link it waits
            // to see closed.
            SetDeviceManager(DevicesLink()->ModBusManager());
            BindDeviceModels();
            procedure_->ProgramFirmware();
        } else if (lParam == 2) {
            stage_ = 2;
            if (procedure_->ProgrammingFailed())
                LastErr.Raise("");
            ShowFlashingDone();
        }
    } catch (...) {
        PageError();
    }
}

TFlashOutcome TNOR22PrimaryProvFrame::TakeProgrammerOutcome(QEvent* e, QString* endedText)
{
    // Without a programmer there is no outcome to take, and the event is answered with None.
    TFirmwareProgrammer* programmer = procedure_->Programmer();
    return programmer ? programmer->TakeOutcome(e, endedText) : TFlashOutcome::None;
}

const TFirmwareProgrammer* TNOR22PrimaryProvFrame::FirmwareProgrammer() const
{
    // procedure_ is null once the destructor has reset it, so a call during teardown gets nullptr.
    return procedure_ ? procedure_->Programmer() : nullptr;
}

// ---- the automatic check

void TNOR22PrimaryProvFrame::WMAuto(int)
{
    currentMemo_ = memAuto;
    memAuto->clear();
    gg->setValue(0);
    btnNext->setText(kStopCaption);
    btnNext->setEnabled(true);
    // This is where a request made by btnDiagnozClick ends: the wizard goes to fault finding and
    // the check is not run. The flag is cleared when that tab is shown.
    if (diagnoseRequest_) {
        MoveToTab(QStringLiteral("tsDiagnoz"));
        return;
    }
    btnNextClick();
    // A failure of the check is not caught here: the skeleton's box shows it, and the wizard
    // stays on tsAuto with "Стоп", which stops the procedure and moves on to tsDiagnoz.
    procedure_->RunCheck();
    // The serial is kept apart because HandSerialToProcedure overwrites the procedure's own with
    // that of the next board.
    reportSerial_ = procedure_->ZavodNumber();
    btnBack->setEnabled(true);
    btnNext->setFocus();
    GoToSerialPage();
}

// Ends a board whose check could not be completed: the report is started with what the procedure
// holds so far, and the wizard returns to the serial tab.
void TNOR22PrimaryProvFrame::FinishWithReport()
{
    reportSerial_ = procedure_->ZavodNumber();
    procedure_->StartReport();
    GoToSerialPage();
    // The serial tab waits for the report's finish dialog.
    gbMain->setEnabled(false);
}

void TNOR22PrimaryProvFrame::Finished(int code)
{
    // The common handling runs first, so that for a finished check with faultFlag set the move to
    // fault finding is the last one and decides the tab.
    StepFinished(code);
    if (code == 9 && procedure_->Results().faultFlag)
        MoveToTab(QStringLiteral("tsDiagnoz"));
}

void TNOR22PrimaryProvFrame::ShowStatisticsError(const QString& text)
{
    // The report is written, but the board's rows are not in the statistics: the operator must
    // know before the next board.
    DialogService& dlg = dialogs();
    dlg.beep(DialogService::Sound::Error);
    dlg.messageBox(this, text, QStringLiteral("ExportStatistics"), DialogService::Icon::Error, DialogService::Ok);
}

bool TNOR22PrimaryProvFrame::CheckFailed() const
{
    return !procedure_->Results().boardVerdict;
}

void TNOR22PrimaryProvFrame::StopProcedure()
{
    procedure_->Stop();
}

// ---- the procedure's inputs and bindings

void TNOR22PrimaryProvFrame::HandDeviceNameToProcedure(const QString& name)
{
    // The board's own firmware text, as its search read it, is the report's version; the
    // bench control board answers the searches of this link too, and is no board to check.
    if (DeviceType() == kBoard22Type)
        procedure_->SetVersion(name);
}

void TNOR22PrimaryProvFrame::HandSerialToProcedure()
{
    // Results are cleared before the new serial is set, so that measurements of the previous board
    // are not reported under it.
    procedure_->ClearResults();
    procedure_->SetZavodNumber(Edit(QStringLiteral("editZN"))->text());
    procedure_->SetPoveritel(editPoveritel->text());
    procedure_->SetWorkPlace(editPlaceNumber->text());
}

void TNOR22PrimaryProvFrame::HandReferencesToProcedure()
{
    using Setter = void (TBoardCheckBench::*)(const QString&);
    const Setter setters[4] = {&TBoardCheckBench::SetOporRes9, &TBoardCheckBench::SetOporRes22,
                               &TBoardCheckBench::SetOporRes10, &TBoardCheckBench::SetOporRes23};
    // The edits are handed over one by one, and a setter that raises ends the loop: if
    // editOporRes10 is refused, 9 and 22 have been handed over, 23 has not, and currentEdit_
    // points at editOporRes10.
    for (int i = 0; i < 4; ++i) {
        // The edit whose value fails is the one the error clears.
        currentEdit_ = Edit(QString::fromLatin1(kReferenceEdits[i]));
        (procedure_.get()->*setters[i])(currentEdit_->text());
    }
}

void TNOR22PrimaryProvFrame::BindModuleAddresses(const TIntegerList& gix, const TIntegerList& gkx,
                                                 const TIntegerList& grx)
{
    // The procedure numbers its modules from 1 and the address lists count from 0. The check needs
    // two GIX, two GKX and three GRX, taken in list order.
    TModBusManager* bench = BenchManager();
    for (int i = 0; i < 2; ++i) {
        BindUnit(procedure_->GIX(i + 1), bench, gix.Get(i));
        BindUnit(procedure_->GKX(i + 1), bench, gkx.Get(i));
    }
    for (int i = 0; i < 3; ++i)
        BindUnit(procedure_->GRX(i + 1), bench, grx.Get(i));
}

bool TNOR22PrimaryProvFrame::HasDeviceModel() const
{
    return procedure_->Device() != nullptr;
}

void TNOR22PrimaryProvFrame::BindDeviceModels()
{
    // Both models take their addresses from the settings, not from the search, and the link from
    // DeviceManager(), which must be set beforehand as WMProgram does. Device() must not be null
    // here.
    BindUnit(*procedure_->Device(), DeviceManager(), AddressSetting(QStringLiteral("search1")));
    BindUnit(procedure_->Stend(), DeviceManager(), AddressSetting(QStringLiteral("search2")));
}

QString TNOR22PrimaryProvFrame::ReportFolder() const
{
    return QString::fromStdString(procedure_->ReportDir().string());
}

// ---- fault finding

void TNOR22PrimaryProvFrame::btnDiagnozClick()
{
    // The way to fault finding leads through tsNOR, whose showing opens the devices link and
    // searches for the board; the flag then makes WMAuto turn off to tsDiagnoz.
    diagnoseRequest_ = true;
    fCurrDev_ = 1;
    MoveToTab(QStringLiteral("tsNOR"));
}

// Moves a group to its next point and sets the bench's outputs for it. Both rows are blanked
// first, because the values on show belong to the old point.
void TNOR22PrimaryProvFrame::btnDiagnozeClick(TDiagnozeGroup group)
{
    for (int ch = 0; ch < kChannels; ++ch) {
        benchLabels_[group][ch]->clear();
        boardLabels_[group][ch]->clear();
        boardLabels_[group][ch]->setStyleSheet(QString());
    }
    reads_.PointChanged(group);
    // Points run from 1 to kChannels and wrap: 0 gives 1, 1 gives 2, and kChannels gives 1 again.
    points_[group] = points_[group] % kChannels + 1;
    procedure_->Diagnoze(kDiagnozeKinds[group], points_[group]);
}

void TNOR22PrimaryProvFrame::TimerTimer()
{
    // A new round waits until the last one is answered, so reads do not pile up on a slow link.
    if (reads_.Pending())
        return;
    TNORKBase* board = procedure_->Device();
    if (!board)
        return;
    for (std::uint8_t kind : kPollKinds) {
        const TDiagnozeGroup group = GroupOfKind(kind);
        for (int ch = 1; ch <= kChannels; ++ch) {
            // Only reads the board model accepted are counted as sent; counting a refused one
            // would leave the round waiting for an answer that never comes.
            if (board->ReadStatus(kind, ch))
                reads_.Sent(group, ch);
        }
    }
}

void TNOR22PrimaryProvFrame::ReadingArrived(std::uint8_t kind)
{
    const TNORKBase* board = procedure_->Device();
    // Failed transactions are passed on too, with false, so that reads_ hears of every answer and
    // not only of good ones.
    reads_.Answered(GroupOfKind(kind), board && board->LastTransactionResult() == 0);
}

void TNOR22PrimaryProvFrame::ShowDiagnoze()
{
    // Answers also arrive while other tabs are active, and late ones after this tab is left; they
    // must not touch the labels.
    if (ActiveTabName() != QLatin1String("tsDiagnoz"))
        return;
    TNORKBase& board = *procedure_->Device();
    std::array<std::array<double, kChannels>, kGroups> bench{};
    // The wiring table says which module, and which channel of it, feeds each board channel, so
    // bench and board values in one column belong to the same input.
    const auto& wiring = TBoardCheckBench::kWiring;
    for (int ch = 0; ch < kChannels; ++ch) {
        bench[dgR][ch] = procedure_->GRX(wiring[ch].grx).GetResistor(wiring[ch].grxChannel);
        bench[dgI][ch] = procedure_->GKX(wiring[ch].gkx).GetCurrent(wiring[ch].gkxChannel);
        bench[dgF][ch] = procedure_->GIX(wiring[ch].gix).GetFrequency(wiring[ch].gixOutput);
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        const double readings[kGroups] = {board.GetR(ch + 1), board.GetCurrent(ch + 1), board.GetFreq(ch + 1)};
        for (int g = 0; g < kGroups; ++g) {
            benchLabels_[g][ch]->setText(FloatToStrFixed(bench[g][ch], 2));
            // The bench's value is shown at once, but the board's cell stays blank until its read
            // is answered; otherwise a value from before the point changed could pass for a new
            // one.
            if (!reads_.Arrived(g, ch + 1))
                continue;
            boardLabels_[g][ch]->setText(FloatToStrFixed(readings[g], 2));
            // Current is compared over the 20 mA span, so a bench value of 0 can still be judged:
            // 10.5 mA against 10 gives 0.025 and is green, 11.2 gives 0.06 and is red. Resistance
            // and frequency are compared by ratio: 104 against 100 gives 0.04, green, and 106
            // gives 0.06, red.
            const double deviation = g == dgI ? std::abs(readings[g] - bench[g][ch]) / 20.0
                                              : std::abs(readings[g] / bench[g][ch] - 1.0);
            // A zero bench value gives no finite deviation: the reading cannot be judged green.
            const bool good = std::isfinite(deviation) && deviation < kTolerance;
            boardLabels_[g][ch]->setStyleSheet(good ? QStringLiteral("color: green") : QStringLiteral("color: red"));
        }
    }
}

} // namespace brenmo::zeb
