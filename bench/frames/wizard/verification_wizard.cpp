/*
 * Runs a verification wizard whose tabs, edits, memos, texts and rules come from a TWizardSpec.
 * Next commits the current tab and moves on, and moving to a tab runs its OnShow, which may start
 * work by posting wizard messages. Those messages, the link frames' signals and the programmer's
 * events come back on the event loop, where event() dispatches the messages and shows whatever
 * their handlers throw. Waiting steps pump the queue, so stepsRunning_, ownSearch_ and the pending
 * search numbers tell apart what belongs to a running step. stage_ remembers how far connecting
 * got, and errorFlag_ makes the closing box report a failure.
 */
#include "bench/frames/wizard/verification_wizard.h"

#include "bench/core/bench_ini.h"
#include "bench/core/device_types.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/frames/wizard/masked_edit.h"
#include "bench/procedures/base_work.h"
#include "bench/shell/edit_routines.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/report_opener.h"
#include "bench/shell/report_presenter.h"
#include "bench/shell/search_device_dlg.h"
#include "platform/programmer/programmer_events.h"
#include "platform/qt/dialog_service.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace brenmo::zeb {

namespace {

Q_LOGGING_CATEGORY(lcWizard, "brenmo.wizard")

const QString kNextCaption = QStringLiteral("Далее >");
// These names are compared with the spec's tab names in CommitPage, PageError and OnShow, so a tab
// gets its special handling only when its spec entry is spelled exactly like this.
const QString kSerialTab = QStringLiteral("tsZN");
const QString kBenchTab = QStringLiteral("tsZEB");
const QString kAutoTab = QStringLiteral("tsAuto");
const QString kReferenceTab = QStringLiteral("tsOporRes");

// Joins the two parts into one key for settings_: "MainWnd" and "DebugMode" give
// "MainWnd/DebugMode". ReadSettings and Setting must both build their keys here, or a lookup would
// miss.
QString SettingKey(const QString& section, const QString& key)
{
    return section + QLatin1Char('/') + key;
}

// Counts a step of the wizard's while it runs (its waits pump the event queue meanwhile).
class TStepScope {
public:
    // A counter and not a flag, because a message handled while another step waits nests inside
    // it: 0, 1, 2, back to 1, then 0. A flag would be cleared by the inner step while the outer
    // one still runs.
    explicit TStepScope(int& depth) : depth_(depth) { ++depth_; }
    ~TStepScope() { --depth_; }
    // A copy would lower the counter a second time on destruction.
    TStepScope(const TStepScope&) = delete;
    TStepScope& operator=(const TStepScope&) = delete;

private:
    int& depth_;
};

} // namespace

TVerificationWizard::TVerificationWizard(TWizardSpec spec, QWidget* parent)
    : TWizardFrame(parent), spec_(std::move(spec)), reportPresenter_(std::make_unique<TReportPresenter>())
{
    // The widgets must exist before ReadSettings, which writes the stored workplace and name into
    // them.
    BuildLayout();
    ReadSettings();
    // A written report reaches the main window's report menu.
    connect(reportPresenter_.get(), &TReportPresenter::Report, this, [this](const QString& path) { AnnounceReport(path); });
    // Only the first tab is shown; its OnShow runs when the wizard first appears.
    for (int i = 0; i < pgMain->count(); ++i)
        pgMain->setTabVisible(i, false);
    if (pgMain->count() > 0) {
        pgMain->setTabVisible(0, true);
        pgMain->setCurrentIndex(0);
    }
    editPlaceNumber->installEventFilter(this);
    // The source of a key route may be an edit of a tab, one of the two fields below or the Next
    // button; a name that matches no widget is passed over. Installing the filter again on the
    // workplace edit does no harm, since Qt keeps one entry per filter object.
    for (const auto& key : spec_.enterKeys) {
        if (QWidget* edit = EnterKeyControl(key.from))
            edit->installEventFilter(this);
    }
}

TVerificationWizard::~TVerificationWizard()
{
    // An exception that left the destructor would terminate the program, so a failed write only
    // ends in the log. The two values go back under the keys ReadSettings takes them from.
    try {
        TBenchIni ini;
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("PN"), editPlaceNumber->text());
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("Pov"), editPoveritel->text());
    } catch (const std::exception& e) {
        // Nobody is left to show a box to while the program closes.
        qCWarning(lcWizard) << e.what();
    }
}

void TVerificationWizard::BuildLayout()
{
    auto* layout = new QVBoxLayout(this);
    pgMain = new QTabWidget(this);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    layout->addWidget(pgMain, 1);
    // Tabs are added in the spec's order, so a page's index in pgMain is also its index in
    // spec_.tabs. ActiveTabName and TabShown rely on that.
    for (const auto& tab : spec_.tabs)
        BuildTab(tab);

    gbMain = new QGroupBox(this);
    gbMain->setObjectName(QStringLiteral("gbMain"));
    // Two rows, fields above buttons: in one row they would need more than the main window's
    // frame area gives at its default size and squeeze the fields. A wizard may add rows.
    auto* rows = new QVBoxLayout(gbMain);
    auto* fields = new QHBoxLayout;
    auto* buttons = new QHBoxLayout;
    rows->addLayout(fields);
    rows->addLayout(buttons);
    Label2 = new QLabel(QStringLiteral("рабочее место"), gbMain);
    editPlaceNumber = new QLineEdit(QStringLiteral("1"), gbMain);
    editPlaceNumber->setObjectName(QStringLiteral("editPlaceNumber"));
    Label3 = new QLabel(QStringLiteral("Ф.И.О"), gbMain);
    editPoveritel = new QLineEdit(QStringLiteral("Test"), gbMain);
    editPoveritel->setObjectName(QStringLiteral("editPoveritel"));
    btnOpen = new QPushButton(QStringLiteral("Открыть отчет"), gbMain);
    btnDiagnoz = new QPushButton(QStringLiteral("Диагностика"), gbMain);
    // Stays hidden unless ReadSettings finds the diagnostics switch on for a measuring board.
    btnDiagnoz->setVisible(false);
    btnBack = new QPushButton(QStringLiteral("< Назад"), gbMain);
    btnNext = new QPushButton(kNextCaption, gbMain);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    // Room for a workplace number and a verifier's name as the operators type them.
    editPlaceNumber->setFixedWidth(editPlaceNumber->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    editPoveritel->setMinimumWidth(editPoveritel->fontMetrics().horizontalAdvance(QStringLiteral("Иванов И.И.")) + 16);
    for (QWidget* w : std::initializer_list<QWidget*>{Label2, editPlaceNumber, Label3, editPoveritel})
        fields->addWidget(w);
    fields->addStretch(1);
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnDiagnoz);
    buttons->addStretch(1);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    layout->addWidget(gbMain);

    // The click counts as a running step until btnNextClick returns, so CheckRunning answers true
    // during the waits inside it.
    connect(btnNext, &QPushButton::clicked, this, [this] {
        const TStepScope step(stepsRunning_);
        btnNextClick();
    });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
}

// Builds one page from its spec entry and files each edit, check box and memo under its name,
// which is how the rest of the wizard finds them. The page is the Qt parent of these widgets and
// deletes them, so the maps hold plain pointers.
void TVerificationWizard::BuildTab(const TWizardTab& tab)
{
    auto* page = new QWidget(pgMain);
    page->setObjectName(tab.name);
    auto* layout = new QVBoxLayout(page);
    for (const auto& e : tab.edits) {
        layout->addWidget(new QLabel(e.label, page));
        auto* edit = new QLineEdit(e.text, page);
        edit->setObjectName(e.name);
        if (!e.mask.isEmpty())
            SetMaskedText(edit, e.mask, e.text);
        layout->addWidget(edit);
        edits_.insert(e.name, edit);
        if (e.referenceKeys) {
            // Membership in this set is what lets HandleReferenceKey replace a typed digit; the
            // filter alone would only see the key.
            referenceEdits_.insert(edit);
            edit->installEventFilter(this);
        }
    }
    for (const auto& b : tab.checkBoxes) {
        auto* box = new QCheckBox(b.text, page);
        box->setObjectName(b.name);
        box->setChecked(b.checked);
        layout->addWidget(box);
        checkBoxes_.insert(b.name, box);
    }
    // The status label and the bar are created only on the tab the spec names for progress. A
    // wizard without such a tab has neither, which is why shared code such as ShowStatus and
    // StepFinished tests both pointers.
    if (tab.name == spec_.progressTab) {
        lblStatus = new QLabel(QStringLiteral("готов"), page);
        gg = new QProgressBar(page);
        gg->setValue(0);
        layout->addWidget(lblStatus);
        layout->addWidget(gg);
    }
    if (!tab.memo.isEmpty()) {
        auto* memo = new QPlainTextEdit(page);
        memo->setObjectName(tab.memo);
        memo->setReadOnly(true);
        // Appended line by line, so later log lines and hints follow the instructions in the same
        // memo.
        for (const auto& line : tab.instructions)
            memo->appendPlainText(line);
        layout->addWidget(memo, 1);
        memos_.insert(tab.memo, memo);
        if (tab.name == spec_.progressTab)
            memAuto = memo;
    }
    pgMain->addTab(page, tab.caption);
}

void TVerificationWizard::ReadSettings()
{
    const TBenchIni ini;
    editPlaceNumber->setText(ini.ReadString(QStringLiteral("Proverka"), QStringLiteral("PN"), {}));
    editPoveritel->setText(ini.ReadString(QStringLiteral("Proverka"), QStringLiteral("Pov"), {}));
    // The listed values are read once, here. Setting answers from this copy, so a change made to
    // the ini afterwards is not seen by a wizard that is already built.
    for (const auto& key : spec_.iniKeys)
        settings_.insert(SettingKey(key.section, key.key), ini.ReadString(key.section, key.key, key.defaultValue));
    // Only a measuring board reads these two switches; any value other than 0 turns them on, and a
    // missing key counts as 0.
    if (spec_.measuringBoard) {
        const QString section = QStringLiteral("MainWnd");
        debugMode_ = ini.ReadInteger(section, QStringLiteral("DebugMode"), 0) != 0;
        btnDiagnoz->setVisible(ini.ReadInteger(section, QStringLiteral("Diagnoze"), 0) != 0);
    }
}

// Knows only the pairs listed in the spec's iniKeys; any other pair gives an empty string, not an
// error.
QString TVerificationWizard::Setting(const QString& section, const QString& key) const
{
    return settings_.value(SettingKey(section, key));
}

void TVerificationWizard::SetDeviceName(const QString& name)
{
    // Name and type are both stored before the procedure gets the name, so a call back into the
    // wizard from there finds them in agreement.
    deviceName_ = name;
    deviceType_ = DeviceTypeFromVersion(name);
    HandDeviceNameToProcedure(name);
}

// Three things keep a check running: a step of the wizard's own, an operation the programmer has
// not finished, and a report still being built. A missing programmer simply counts as idle.
bool TVerificationWizard::CheckRunning() const
{
    const TFirmwareProgrammer* programmer = FirmwareProgrammer();
    return stepsRunning_ > 0 || (programmer && programmer->Pending()) || reportPresenter_->Building();
}

// Replaces the whole list with this one address; addresses from an earlier search or setting are
// dropped. The two methods below do the same for their lists.
void TVerificationWizard::SetGIXAddress(int address)
{
    gix_.Clear();
    gix_.Add(address);
}

void TVerificationWizard::SetGKXAddress(int address)
{
    gkx_.Clear();
    gkx_.Add(address);
}

void TVerificationWizard::SetGRXAddress(int address)
{
    grx_.Clear();
    grx_.Add(address);
}

// Stores both frames before connecting, since the slots tell the bench from the devices by
// comparing pointers. A null frame is skipped. Call it once per pair of frames: connections to
// lambdas are not merged, so a second call would deliver each signal twice.
void TVerificationWizard::SetLinkFrames(TMBMFrame* bench, TMBMFrame* devices)
{
    benchLink_ = bench;
    devicesLink_ = devices;
    for (TMBMFrame* link : {bench, devices}) {
        if (!link)
            continue;
        connect(link, &TMBMFrame::OnChangeConnected, this, [this, link](bool) { LinkReported(link); });
        connect(link, &TLinkFrame::OnGetDeviceName, this,
                [this, link](const QString& addr, const QString& name, bool answered) {
                    NameAnswered(link, addr, name, answered);
                });
        connect(link, &TLinkFrame::OnSearchDone, this, [this, link] { SearchDone(link); });
    }
}

void TVerificationWizard::LinkReported(const TMBMFrame* link)
{
    // A reference, so that resetting it below changes the member of the link that reported. -1
    // means that no search waits for this link.
    int& getDN = link == benchLink_ ? getDNAfterBenchReport_ : getDNAfterDevicesReport_;
    (link == benchLink_ ? benchReports_ : devicesReports_).Note();
    // The report has been noted above even when no search waits, because OpenLink and CloseLink
    // wait on the same notes.
    if (getDN < 0)
        return;
    // Posted rather than called, so the link frame finishes its own signal before a search starts
    // on it. The reset that follows makes the request good for one report: a later reconnection
    // starts nothing.
    PostWizardMessage(this, WM_GETDN, getDN);
    getDN = -1;
}

// Starts the search without waiting. An open link gets its message at once; a closed one leaves
// lParam in the member that LinkReported reads, and the message follows the link's next report.
void TVerificationWizard::OpenLinkThenSearch(TMBMFrame* link, int lParam)
{
    if (link->Connected()) {
        PostWizardMessage(this, WM_GETDN, lParam);
        return;
    }
    int& getDN = link == benchLink_ ? getDNAfterBenchReport_ : getDNAfterDevicesReport_;
    // Set before the request, because a report emitted from inside OpenConnection would otherwise
    // still find -1 and the search would never start.
    getDN = lParam;
    try {
        link->OpenConnection(true);
    } catch (...) {
        // No report follows a request that failed: a later opening by the operator must not
        // start the search.
        getDN = -1;
        throw;
    }
}

// Fills in the link's own search dialog without showing it here: numbers mode, the given list,
// then its OK handler, whose refusal of the list ends the step with an exception. The section is
// set first so that the dialog works on this link's settings.
void TVerificationWizard::SearchLine(TMBMFrame* link, const QString& list)
{
    TSearchDeviceDlg* dialog = link->SearchDialog();
    if (!dialog)
        LastErr.RaiseFmt("{}.SearchLine - no search dialog", spec_.className.toStdString());
    dialog->SetSection(link->Section());
    dialog->rbNumbers->setChecked(true);
    dialog->editNumbers->setText(list);
    if (!dialog->OKBtnClick())
        LastErr.Raise("");
    // Old answers go before the search starts, so answered_ holds those of the latest search of
    // the wizard's own.
    answered_.clear();
    // Marks the search as the wizard's own before it starts, since answers may arrive while Search
    // still runs. If Search throws, the mark is taken back, or SearchLineAndWait's condition and
    // the two slots would go on treating a dead search as active.
    ownSearch_ = link;
    try {
        link->Search();
    } catch (...) {
        ownSearch_ = nullptr;
        throw;
    }
}

void TVerificationWizard::SearchLineAndWait(TMBMFrame* link, const QString& list)
{
    SearchLine(link, list);
    // SearchDone clears ownSearch_, and that ends the wait. If SearchLine throws, this line is
    // never reached, so there is no wait for a search that did not start.
    WaitUntil([this] { return ownSearch_ == nullptr; });
}

void TVerificationWizard::NameAnswered(const TMBMFrame* link, const QString& addr, const QString& name,
                                       bool answered)
{
    // Answers from the other link, or from a search the operator started on his own, are left out,
    // and so are addresses that stayed silent.
    if (link != ownSearch_ || !answered)
        return;
    bool ok = false;
    const int address = addr.trimmed().toInt(&ok);
    // An address that is not a plain decimal number, such as "1A", is dropped without an error.
    if (ok)
        answered_.insert(address, name);
}

void TVerificationWizard::SearchDone(const TMBMFrame* link)
{
    if (link != ownSearch_)
        return;
    // Cleared first: it releases SearchLineAndWait, and the follow-up step may then start a search
    // of its own without this one being in the way.
    ownSearch_ = nullptr;
    if (link == devicesLink_)
        DeviceSearchEnded();
}

// Posts the step the spec assigns to the current fCurrDev_; a value without an entry posts
// nothing, and the search then has no follow-up here.
void TVerificationWizard::DeviceSearchEnded()
{
    const auto it = spec_.stepAfterDeviceSearch.find(fCurrDev_);
    if (it != spec_.stepAfterDeviceSearch.end())
        PostWizardMessage(this, it->second.message, it->second.lParam);
}

// Turns a programmer event into the wizard message that continues the flashing step. An event
// without an outcome is dropped, and the text of an ended operation is logged before the next step
// can add lines of its own.
void TVerificationWizard::ProgrammerOutcome(QEvent* e)
{
    QString endedText;
    const TFlashOutcome outcome = TakeProgrammerOutcome(e, &endedText);
    if (outcome == TFlashOutcome::None)
        return;
    if (outcome == TFlashOutcome::Ended)
        AddLogLine(endedText);
    const QString tab = ActiveTabName();
    // The first fitting route wins and an empty tab name fits every tab, so a general route has to
    // stand after the specific ones in the spec.
    for (const auto& route : spec_.programmerAnswer) {
        if (route.tab.isEmpty() || route.tab == tab) {
            PostWizardMessage(this, route.message, 2);
            return;
        }
    }
}

void TVerificationWizard::btnOpenClick()
{
    const QString file = ChooseOpenFile(this, ReportFolder(), QStringLiteral("Все файлы Microsoft Excel (*.xls)"));
    if (!file.isEmpty())
        OpenReport(this, file);
}

void TVerificationWizard::BindDevices()
{
    // BindModules: the old generation accepts a bench with more modules than it needs (the
    // new generation checked the exact counts when it connected).
    if (spec_.modules.kind == TModuleCountRule::Kind::AtLeast)
        RequireModuleCounts();
    // Sorting makes the binding independent of the order in which the modules answered the search.
    gix_.Sort();
    gkx_.Sort();
    grx_.Sort();
    BindModuleAddresses(gix_, gkx_, grx_);
    // FRequestQIDNOR
    if (!HasDeviceModel()) {
        if (spec_.requestQidNorError.isEmpty())
            LastErr.Raise("");
        LastErr.Raise(QString(spec_.requestQidNorError).replace(QStringLiteral("%s"), spec_.className));
    }
    BindDeviceModels();
}

// Raises when the three counts break the spec's rule. BindDevices uses it for the "at least" kind
// only, while SearchBenchModules calls it for every kind right after the search.
void TVerificationWizard::RequireModuleCounts() const
{
    if (!spec_.modules.Accepts(gix_.Count(), gkx_.Count(), grx_.Count()))
        LastErr.Raise("");
}

void TVerificationWizard::SearchBenchModules(const QString& list)
{
    SearchLineAndWait(BenchLink(), list);
    SetZEBManager(BenchLink()->ModBusManager());
    // Set before the counts are checked, so that a wrong number of modules is explained with the
    // bench text of stage 1.
    stage_ = 1;
    RequireModuleCounts();
    if (QPlainTextEdit* memo = Memo(QStringLiteral("memZEB"))) {
        memo->appendPlainText(QStringLiteral("Заполните поля \"рабочее место\" и \"Ф.И.О.\"."));
        memo->appendPlainText(QStringLiteral("Нажмите кнопку \"Далее>\""));
    }
}

void TVerificationWizard::SearchDevicesLink(const QString& list)
{
    // Stage 4 is the one for which BenchText names the devices' port instead of the bench's, so a
    // devices' link that stays closed is reported with the right port.
    EnsureLinkOpen(DevicesLink(), 4);
    SearchLineAndWait(DevicesLink(), list);
    SetDeviceManager(DevicesLink()->ModBusManager());
    // Reached only when the search has ended and the manager is handed over; a failure after this
    // point is no longer explained as a port that did not open.
    stage_ = 6;
}

void TVerificationWizard::ShowAutomaticTab()
{
    // On this tab Next serves as the stop button: a click reaches CommitPage, which stops the
    // procedure. The label and bar are used untested, so the spec must name a progress tab.
    btnNext->setText(QStringLiteral("Стоп"));
    lblStatus->setText(QStringLiteral("готов"));
    gg->setValue(0);
    // Posted, so OnShow returns and the tab can be painted before the procedure starts.
    PostWizardMessage(this, WM_AUTO, 0);
}

// Runs the bench part for 1 and the device part for 2; other values do nothing. Failures go to
// PageError, which stops the procedure and offers a retry, instead of reaching the plain message
// box in event().
void TVerificationWizard::RunConnectStep(int lParam, const std::function<void()>& bench,
                                         const std::function<void()>& device)
{
    try {
        if (lParam == 1)
            bench();
        else if (lParam == 2)
            device();
    } catch (...) {
        PageError();
    }
}

void TVerificationWizard::RequestClosePort()
{
    // 8 is the one value WMClosePort accepts; it raises on any other.
    PostWizardMessage(this, WM_CLOSEPORT, 8);
}

void TVerificationWizard::RequestConnect()
{
    PostWizardMessage(this, WM_CONNECT, 6);
}

// ---- navigation

int TVerificationWizard::ActiveTab() const
{
    return pgMain->currentIndex();
}

QString TVerificationWizard::ActiveTabName() const
{
    const int index = ActiveTab();
    return index >= 0 && index < int(spec_.tabs.size()) ? spec_.tabs[index].name : QString();
}

void TVerificationWizard::MoveToTab(int index)
{
    if (index < 0 || index >= pgMain->count())
        return;
    const int shown = ActiveTab();
    // The new tab is made visible before the old one is hidden, so the current tab is never a
    // hidden one. Moving from 2 to 3 shows 3, selects it, then hides 2; moving to the tab already
    // shown hides nothing but still runs its OnShow.
    pgMain->setTabVisible(index, true);
    pgMain->setCurrentIndex(index);
    if (shown != index && shown >= 0)
        pgMain->setTabVisible(shown, false);
    TabShown(index);
}

void TVerificationWizard::MoveToTab(const QString& name)
{
    MoveToTab(spec_.TabIndex(name));
}

void TVerificationWizard::TabShown(int index)
{
    // Set before OnShow, so lines logged from there land in the new tab's memo and not in the one
    // just left.
    currentMemo_ = Memo(spec_.tabs[index].memo);
    OnShow(spec_.tabs[index].name);
}

void TVerificationWizard::showEvent(QShowEvent* e)
{
    TWizardFrame::showEvent(e);
    // The first appearance of the wizard is the move to its first tab.
    if (!shownOnce_ && pgMain->count() > 0) {
        // Set before the tab's OnShow runs, so another show event during its waits or boxes cannot
        // start it a second time.
        shownOnce_ = true;
        RerunOnShow();
    }
}

void TVerificationWizard::OnShow(const QString& tab)
{
    if (tab == kSerialTab) {
        btnNext->setText(kNextCaption);
        btnBack->setEnabled(true);
        ClearAndFocus(Edit(QStringLiteral("editZN")));
    }
}

// Shared by the first appearance and by Retry in AbortRetry. It catches for itself, because
// neither a Qt event handler nor a box's caller expects an exception from here.
void TVerificationWizard::RerunOnShow()
{
    try {
        TabShown(ActiveTab());
    } catch (...) {
        ShowUncaught();
    }
}

void TVerificationWizard::btnNextClick()
{
    // Both buttons are off while the page is committed, since a wait inside may pump events and
    // let a second click in. Success turns them on again below, failure does so in PageError.
    btnNext->setEnabled(false);
    btnBack->setEnabled(false);
    try {
        CommitPage();
        btnNext->setEnabled(true);
        btnBack->setEnabled(true);
        btnNext->setFocus();
        // Asked only after the commit, so a step that keeps its tab has still handed its data
        // over.
        if (StaysOnTab())
            return;
        const int target = SkipTarget();
        if (target >= 0) {
            // The moves lie inside the try as well: the new tab is already current when its OnShow
            // throws, so PageError deals with the tab that failed and not with the one left
            // behind.
            MoveToTab(target);
        } else if (ActiveTab() + 1 < pgMain->count()) {
            MoveToTab(ActiveTab() + 1);
        } else {
            // The next device starts at its serial number, the bench stays connected.
            MoveToTab(1);
            if (gg)
                gg->setValue(0);
        }
    } catch (...) {
        PageError();
    }
}

void TVerificationWizard::btnBackClick()
{
    btnNext->setEnabled(true);
    btnBack->setEnabled(true);
    if (ActiveTab() > 0)
        MoveToTab(ActiveTab() - 1);
}

// Finds the first rule of the active tab whose boxes are all ticked and returns its target, or -1
// for the normal next tab. A rule without a tab name applies everywhere, one without boxes applies
// unconditionally, and a name with no check box counts as not ticked. With two boxes and one
// ticked, the rule is passed over.
int TVerificationWizard::SkipTarget()
{
    const QString active = ActiveTabName();
    for (const auto& rule : spec_.skipRules) {
        if (!rule.onTab.isEmpty() && rule.onTab != active)
            continue;
        bool all = true;
        for (const auto& name : rule.boxes) {
            const QCheckBox* box = CheckBox(name);
            all = all && box && box->isChecked();
        }
        if (!all)
            continue;
        // Clearing the boxes makes the skip count once, so the next pass through this tab takes
        // the normal way. No null test is needed here, since every box was found in the loop
        // above.
        if (rule.uncheck) {
            for (const auto& name : rule.boxes)
                CheckBox(name)->setChecked(false);
        }
        return spec_.TabIndex(rule.target);
    }
    return -1;
}

void TVerificationWizard::GoToSerialPage()
{
    MoveToTab(kSerialTab);
    if (gg)
        gg->setValue(0);
    btnNext->setText(kNextCaption);
}

bool TVerificationWizard::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(e);
        const int key = keyEvent->key();
        // Enter comes first, and a handled key is swallowed here, so the edit does not act on it
        // as well.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && HandleEnter(watched))
            return true;
        if (HandleReferenceKey(watched, keyEvent->text()))
            return true;
    }
    return TWizardFrame::eventFilter(watched, e);
}

QWidget* TVerificationWizard::EnterKeyControl(const QString& name) const
{
    // Edits of the tabs come before the three fixed controls, so a tab's edit with the same name
    // would win.
    if (QLineEdit* edit = Edit(name))
        return edit;
    for (QWidget* w : {static_cast<QWidget*>(editPlaceNumber), static_cast<QWidget*>(editPoveritel),
                       static_cast<QWidget*>(btnNext)}) {
        if (w->objectName() == name)
            return w;
    }
    return nullptr;
}

bool TVerificationWizard::HandleEnter(QObject* edit)
{
    for (const auto& key : spec_.enterKeys) {
        if (EnterKeyControl(key.from) != edit)
            continue;
        // A route whose target names no control means "go on": Enter then acts like the Next
        // button. With a target it only moves the focus.
        if (QWidget* to = EnterKeyControl(key.to))
            to->setFocus();
        else
            btnNextClick();
        return true;
    }
    // The workplace edit acts like Next as well, unless a route above has already claimed its
    // Enter.
    if (edit == editPlaceNumber) {
        btnNextClick();
        return true;
    }
    return false;
}

// One digit stands for a whole nominal value: typing 4 replaces the edit's text with "504", and 9
// with "499". Digits outside the table, such as 2, and keys that type nothing go to the edit as
// usual.
bool TVerificationWizard::HandleReferenceKey(QObject* watched, const QString& typed)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || !referenceEdits_.contains(edit) || typed.size() != 1)
        return false;
    static const QMap<QChar, QString> nominal = {
        {u'9', QStringLiteral("499")}, {u'0', QStringLiteral("500")}, {u'1', QStringLiteral("501")},
        {u'4', QStringLiteral("504")}, {u'5', QStringLiteral("505")}, {u'6', QStringLiteral("506")},
    };
    const auto it = nominal.find(typed.front());
    if (it == nominal.end())
        return false;
    edit->setText(it.value());
    return true;
}

// ---- committing and failures

void TVerificationWizard::CommitPage()
{
    // Each commit starts with a clean slate; without this an error on the previous board would
    // make the next one end as failed.
    errorFlag_ = false;
    const QString tab = ActiveTabName();
    if (tab == kSerialTab) {
        // Handed over before the title changes, so a serial number the procedure rejects by
        // throwing does not appear there.
        HandSerialToProcedure();
        if (spec_.measuringBoard)
            window()->setWindowTitle(Edit(QStringLiteral("editZN"))->text());
    } else if (tab == kAutoTab) {
        StopProcedure();
    } else if (tab == kReferenceTab) {
        HandReferencesToProcedure();
    }
}

void TVerificationWizard::PageError()
{
    LastErr.ShowError(QStringLiteral("Ошибка"), true);
    LastErr.Clear();
    // The procedure is stopped before the operator is asked about a retry, so a repeated step does
    // not meet one that still runs.
    StopProcedure();
    btnNext->setEnabled(true);
    btnBack->setEnabled(true);
    // Stays set until the next CommitPage, so a finish box shown before that reports a failure.
    errorFlag_ = true;
    const QString tab = ActiveTabName();
    if (tab == kBenchTab) {
        PageErrorOnBenchTab();
    } else if (tab == kSerialTab) {
        ClearAndFocus(Edit(QStringLiteral("editZN")));
        PageErrorOnTab(tab);
    } else {
        PageErrorOnTab(tab);
    }
}

// stage_ holds the last stage reached, and BenchText turns it into the matching question.
void TVerificationWizard::PageErrorOnBenchTab()
{
    AbortRetry(BenchText(stage_));
}

void TVerificationWizard::AbortRetry(const QString& text, bool retryStep)
{
    const auto answer = dialogs().messageBox(this, text, QCoreApplication::applicationName(),
                                             DialogService::Icon::Error,
                                             DialogService::Abort | DialogService::Retry);
    // Retry repeats the tab's OnShow only if retryStep is set; otherwise it just closes the box
    // and leaves the operator on the tab. Any other answer closes the main window.
    if (answer == DialogService::Retry) {
        if (retryStep)
            RerunOnShow();
    } else {
        // Posted, so the handler that asked finishes before the program closes.
        QMetaObject::invokeMethod(window(), &QWidget::close, Qt::QueuedConnection);
    }
}

void TVerificationWizard::LinkFailure(const TMBMFrame* link)
{
    AbortRetry(QStringLiteral("Не удалось открыть ") + (link ? link->PortText() : QString()));
}

namespace {

// The result points into the spec passed in and lives as long as that does; null means the tab has
// no flashing entry.
const TWizardFlashing* FlashingOf(const TWizardSpec& spec, const QString& tab)
{
    for (const auto& f : spec.flashing) {
        if (f.tab == tab)
            return &f;
    }
    return nullptr;
}

} // namespace

void TVerificationWizard::ShowFlashingDone()
{
    // A tab without a flashing entry still gets the hint to press Next, just without an
    // instruction of its own.
    if (currentMemo_) {
        if (const TWizardFlashing* f = FlashingOf(spec_, ActiveTabName()))
            currentMemo_->appendPlainText(f->instruction);
        currentMemo_->appendPlainText(QStringLiteral("Нажмите кнопку \"Далее>\""));
    }
    btnNext->setEnabled(true);
    btnBack->setEnabled(true);
    btnNext->setFocus();
}

void TVerificationWizard::FlashingFailure(int stage)
{
    const TWizardFlashing* f = FlashingOf(spec_, ActiveTabName());
    // Stages the spec gives no text for are ignored without a box.
    if (!f || !f->failureByStage.contains(stage))
        return;
    QString text = f->failureByStage.at(stage);
    // Only a text equal to this opening, trailing space included, gets the port appended; a longer
    // text has to carry its own placeholders.
    if (text == QStringLiteral("Не удалось открыть "))
        text += devicesLink_ ? devicesLink_->PortText() : QString();
    // A busy devices' port is named with its speed, as on the bench tab.
    text.replace(QStringLiteral("%s %d"),
                 devicesLink_ ? devicesLink_->PortText() + QLatin1Char(' ') + QString::number(devicesLink_->SpeedValue())
                              : QString());
    // For the stages listed in retryOnlyCloses, Retry merely closes the box and the step is not
    // run again.
    AbortRetry(text, !f->retryOnlyCloses.contains(stage));
}

QString TVerificationWizard::BenchText(int stage) const
{
    // A stage without a text of its own borrows the text of stage 1; if that is missing too, the
    // result is empty.
    auto it = spec_.benchTexts.find(stage);
    if (it == spec_.benchTexts.end())
        it = spec_.benchTexts.find(1);
    if (it == spec_.benchTexts.end())
        return {};
    QString text = it->second;
    // Speed and port are filled in only when the text asks for a port. "%s %d" becomes the port's
    // text followed by its speed, or blanks when there is no link.
    if (text.contains(QStringLiteral("%s"))) {
        const TMBMFrame* link = stage == 4 ? devicesLink_ : benchLink_;
        text.replace(QStringLiteral("%d"), link ? QString::number(link->SpeedValue()) : QString());
        text.replace(QStringLiteral("%s"), link ? link->PortText() : QString());
    }
    return text;
}

// ---- messages

bool TVerificationWizard::event(QEvent* e)
{
    // The programmer's events are handled apart from the wizard's messages because they carry an
    // outcome, not a message number; ProgrammerOutcome posts the message that follows from it.
    if (e->type() == brenmo::ProgrammerAnswerEvent::eventType() ||
        e->type() == brenmo::ProgrammerEndedEvent::eventType()) {
        const TStepScope step(stepsRunning_);
        try {
            ProgrammerOutcome(e);
        } catch (...) {
            ShowUncaught();
        }
        return true;
    }
    if (e->type() != TWizardMessageEvent::Type())
        return TWizardFrame::event(e);
    const auto* message = static_cast<TWizardMessageEvent*>(e);
    // Held until the handler returns, so a handler that waits and pumps the queue keeps
    // CheckRunning true throughout.
    const TStepScope step(stepsRunning_);
    // The catch boundary of every message: what a handler lets through is shown like any error
    // of a window message, the rest of the handler is skipped and the wizard stays on its tab.
    try {
        Dispatch(message->Message(), message->LParam());
    } catch (...) {
        ShowUncaught();
    }
    return true;
}

void TVerificationWizard::Dispatch(int message, int lParam)
{
    switch (message) {
    case WM_CONNECT: WMConnect(lParam); break;
    case WM_OPENPORT: WMOpenPort(lParam); break;
    case WM_CLOSEPORT: WMClosePort(lParam); break;
    case WM_GETDN: WMGetDN(lParam); break;
    case WM_PROGRAM: WMProgram(lParam); break;
    case WM_AUTO: WMAuto(lParam); break;
    case WM_DOSTEP: WMDoStep(lParam); break;
    case WM_PROGRAM2: WMProgram2(lParam); break;
    case WM_PRG: WMPrg(lParam); break;
    default: break;
    }
}

// Reads the exception being handled, so it has to be called from a catch block. An exception with
// an empty text ends its step without a box.
void TVerificationWizard::ShowUncaught()
{
    const QString text = QString::fromStdString(CurrentExceptionText().value_or(std::string()));
    if (text.isEmpty())
        return;
    dialogs().messageBox(this, text, QCoreApplication::applicationName(), DialogService::Icon::Error,
                         DialogService::Ok);
}

void TVerificationWizard::WMClosePort(int lParam)
{
    if (lParam != 8)
        LastErr.RaiseFmt("{}.WMClosePort: lParam = {}", spec_.className.toStdString(), lParam);
    // A link that is already closed reports nothing, yet the procedure that asked waits for the
    // report: end that wait at once.
    if (!devicesLink_ || !devicesLink_->Connected()) {
        LowerWaitFlag(wfConnect);
        return;
    }
    // Does not wait: the link's report arrives later through its signal. CloseLink is the variant
    // that waits.
    devicesLink_->CloseConnection();
}

// Opens the link and returns once it has reported, whichever way the attempt went, so the caller
// must test Connected() itself, as EnsureLinkOpen does.
void TVerificationWizard::OpenLink(TMBMFrame* link)
{
    TLinkReports& reports = link == benchLink_ ? benchReports_ : devicesReports_;
    reports.RequestAndWait([link] { link->OpenConnection(true); });
}

void TVerificationWizard::EnsureLinkOpen(TMBMFrame* link, int stage)
{
    if (!link->Connected())
        OpenLink(link);
    // Set after the attempt but before the test, so a link that stayed closed is explained with
    // the text of this stage. An already open link passes straight through and only moves the
    // stage on.
    stage_ = stage;
    if (!link->Connected())
        LastErr.Raise("");
}

void TVerificationWizard::ClearMemo(const QString& name)
{
    if (QPlainTextEdit* memo = Memo(name))
        memo->clear();
}

void TVerificationWizard::ClearLinkLogs()
{
    for (TMBMFrame* link : {BenchLink(), DevicesLink()}) {
        if (link)
            link->ClearLog();
    }
}

// Takes the texts as typed, in the order serial number, name, workplace. The spec must define an
// editZN edit, whose text is read directly.
TVerificationWizard::TSerialEntry TVerificationWizard::SerialEntry() const
{
    return {Edit(QStringLiteral("editZN"))->text(), editPoveritel->text(), editPlaceNumber->text()};
}

void TVerificationWizard::CloseLink(TMBMFrame* link)
{
    // A closed link reports nothing: there would be no end to the wait.
    if (!link->Connected())
        return;
    TLinkReports& reports = link == benchLink_ ? benchReports_ : devicesReports_;
    reports.RequestAndWait([link] { link->CloseConnection(); });
}

// ---- procedure events

void TVerificationWizard::ShowStatus(const QString& text)
{
    if (gg) {
        // A full bar starts again from 0 before it steps, so every status moves it.
        if (gg->value() >= gg->maximum())
            gg->setValue(0);
        gg->setValue(gg->value() + 1);
    }
    if (lblStatus)
        lblStatus->setText(text);
}

void TVerificationWizard::AddLogLine(const QString& text)
{
    if (currentMemo_)
        currentMemo_->appendPlainText(text);
}

void TVerificationWizard::StepFinished(int code)
{
    // With onlyFinalCodeFillsBar set, code 9 alone completes the bar and the status; other codes
    // leave them where the last ShowStatus put them. Without it, every code completes them.
    if (!spec_.onlyFinalCodeFillsBar || code == 9) {
        if (gg)
            gg->setValue(gg->maximum());
        if (lblStatus)
            lblStatus->setText(QStringLiteral("готов"));
    }
    // Called before the fields are released below, so the operator cannot enter the next board
    // until it has returned.
    ShowFinishBox(code);
    // Whatever the code, the operator may go on with the next board.
    gbMain->setEnabled(true);
    if (QLineEdit* zn = Edit(QStringLiteral("editZN")))
        zn->setEnabled(true);
}

void TVerificationWizard::ShowFinishBox(int code)
{
    // A code without an entry ends here: no box, and no FinishExtras either.
    const auto it = spec_.finishByCode.find(code);
    if (it == spec_.finishByCode.end())
        return;
    // Either source is enough for a failure: an error the wizard noted itself, or the verdict of
    // CheckFailed.
    const bool failed = errorFlag_ || CheckFailed();
    QString text = failed ? it->second.failure : it->second.success;
    text.replace(QStringLiteral("%s"), FinishedSerial());
    // Runs before the test for an empty text, so a code that shows no box still gets its extras.
    FinishExtras(code, failed);
    if (text.isEmpty())
        return;
    DialogService& dlg = dialogs();
    // Three ways to tell the result: a failure gets the error sound and box unless the spec wants
    // it as a plain message, a passed measuring board gets an information box, and the rest gets
    // the plain message.
    if (failed && !it->second.failureAsMessage) {
        dlg.beep(DialogService::Sound::Error);
        dlg.messageBox(this, text, QStringLiteral("Ошибка"), DialogService::Icon::Error, DialogService::Ok);
    } else if (spec_.measuringBoard && !failed) {
        // Asked for before the box opens, so closing the port does not depend on when the operator
        // answers.
        RequestClosePort();
        dlg.beep(DialogService::Sound::Plain);
        dlg.messageBox(this, text, QCoreApplication::applicationName(), DialogService::Icon::Information,
                       DialogService::Ok);
    } else {
        dlg.beep(DialogService::Sound::Plain);
        dlg.showMessage(text);
    }
}

// ---- the newer procedures' reports

void TVerificationWizard::HookReports(TBaseWork& procedure, std::function<void(int)> finished)
{
    // Both callbacks hold this wizard's pointer, so the procedure must not call them once the
    // wizard is gone.
    procedure.FOnReportStarted = [this] { reportPresenter_->ReportStarted(); };
    // The report is dealt with before finished gets the code, so a finish box shown from there
    // already sees the errorFlag_ that a failed report sets.
    procedure.FOnState = [this, finished = std::move(finished)](const TProcedureState& state) {
        ReportEnded(state);
        finished(state.code);
    };
}

// A state that carries no report leaves errorFlag_ as it was, and a written one does not clear an
// earlier error.
void TVerificationWizard::ReportEnded(const TProcedureState& state)
{
    // The operator must not take a report that was not written for one that was: the check
    // ends as failed, after the report's own error.
    if (state.report && !ShowReportOutcome(*state.report))
        errorFlag_ = true;
}

bool TVerificationWizard::ShowReportOutcome(const TReportOutcome& outcome)
{
    // A written report passes its path to the presenter, a failed one its error; the return value
    // tells ReportEnded which it was.
    if (outcome.written)
        reportPresenter_->ReportWritten(QString::fromStdString(outcome.path.string()));
    else
        reportPresenter_->ReportFailed(outcome.error);
    return outcome.written;
}

TWaitForm* TVerificationWizard::ReportWaitWindow() const
{
    return reportPresenter_->WaitWindow();
}

} // namespace brenmo::zeb
