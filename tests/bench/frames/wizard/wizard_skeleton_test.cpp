/*
 * Drives the table-built wizard offscreen: navigation, errors, link steps, device searches, module
 * checks, reports and finish dialogs. A TWizardSpec supplies tabs, rules and texts; TestWizard
 * records the calls the base makes and lets a test put its own code into a commit or message
 * handler. Steps are started by clicks, direct calls or posted messages, and the test then pumps
 * events until the effect shows. LinkedWizard adds two link frames whose fake clients the test
 * answers by hand. Dialog answers are queued before the step that asks for them, and LastErr is
 * shared by the whole program, so it is cleared between uses.
 */
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/frames/wizard/link_reports.h"
#include "bench/frames/wizard/nor22_primary_prov_table.h"
#include "bench/frames/wizard/nor22_prov_table.h"
#include "bench/frames/wizard/nor24_primary_prov_table.h"
#include "bench/frames/wizard/nor24_prov_table.h"
#include "bench/frames/wizard/verification_wizard.h"
#include "bench/procedures/base_work.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/report_opener.h"
#include "bench/shell/search_device_dlg.h"
#include "bench/shell/wait_form.h"
#include "tests/bench/support/fake_com_clients.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/test_app.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using brenmo::DialogService;
using brenmo::Variant;
using namespace brenmo::zeb;

// Pumps until PRED holds, within the generous limit of every event wait.
using testing_support::waitFor;

// A wizard of seven tabs with two skip boxes, like the device wizards: the flashing of each
// module can be skipped.
TWizardSpec testSpec()
{
    // Small enough to trace by hand, yet it has two flashing tabs, two serial edits and two skip
    // boxes, so rules that overlap or belong to another tab can be told apart.
    TWizardSpec spec;
    spec.className = QStringLiteral("TTestProvFrame");
    spec.tabs = {
        {"tsZEB", "Установка соединения с ЗЕБ-416", "memZEB", {}, {}, {}},
        {"tsZN", "Ввод серийного номера", "memZN", {"Введите серийный номер прибора"},
         {{"editZN", "Серийный номер прибора", "1"}, {"editZN2", "Серийный номер первичника", "1"}},
         {{"cbSkipProgrammingSec", "Пропустить прошивку модуля ВП", false},
          {"cbSkipProgrammingPrim", "Пропустить прошивку модуля ПП", false}}},
        {"tsBL", "Прошивка модуля ВП", "memBL", {}, {}, {}},
        {"tsNOR", "Установка связи с модулем ВП", "memNOR", {}, {}, {}},
        {"tsBL2", "Прошивка модуля ПП", "memBL2", {}, {}, {}},
        {"tsNOR2", "Установка связи с модулем ВП", "memNOR2", {}, {}, {}},
        {"tsAuto", "Автоматическая проверка", "memAuto", {}, {}, {}},
    };
    spec.iniKeys = {{"ModBusNOR", "search", "1"}};
    // With both boxes ticked on tsZN, the first two rules both fit; the navigation test expects
    // tsNOR2, the target of the first. Keep the two-box rule ahead of the one-box rule. The
    // skipping cases also expect the boxes of the rule that acted to be cleared.
    spec.skipRules = {
        {"tsZN", {"cbSkipProgrammingSec", "cbSkipProgrammingPrim"}, "tsNOR2", true},
        {"tsZN", {"cbSkipProgrammingSec"}, "tsNOR", true},
        {"tsNOR", {"cbSkipProgrammingPrim"}, "tsNOR2", true},
    };
    // Enter in editZN moves to editZN2; the empty target of editZN2 stands for pressing Next. An
    // edit without an entry, such as editPlaceNumber, presses Next too.
    spec.enterKeys = {{"editZN", "editZN2"}, {"editZN2", ""}};
    // The numbers are the required GIX, GKX and GRX modules, in that order: two, two and three.
    // Tests change only the kind and keep the numbers.
    spec.modules = {TModuleCountRule::Kind::AtLeast, 2, 2, 3};
    // Keyed by the stage the bench step had reached; a stage without an entry falls back to the
    // first text. The texts of stages 4 and 5 take a port name and a speed, as in "COM7 19200 -
    // занят".
    spec.benchTexts = {{1, "Модуль ЗЕБ не найден или не подключен."},
                       {2, "Программатор не найден или не подключен."},
                       {3, "Не удалось установить связь со стендом."},
                       {4, "%s %d - занят"},
                       {5, "%s %d - занят"}};
    // For each flashing tab: the instruction shown after success, then the failure texts by stage.
    // The text of stage 3 ends in a space because the port's name is added to it, giving "Не
    // удалось открыть COM4".
    spec.flashing = {
        {"tsBL", "Дождитесь окончания инициализации прибора",
         {{1, "Не удалось установить связь с модулем ВП."},
          {2, "Не удалось запрограммировать модуль ВП."},
          {3, "Не удалось открыть "}}},
        {"tsBL2", "Выведите прибор из транзитного режима.",
         {{2, "Не удалось запрограммировать модуль ПП."}}},
    };
    // The first text of a pair is used without the error flag, the second with it. An empty text
    // means no box, so code 6 is silent unless something went wrong.
    spec.finishByCode = {{9, {"Проверка успешно закончена", "Проверка прервана из-за ошибок"}},
                         {6, {"", "Проверка прервана из-за ошибок"}}};
    // The placeholder takes className, so the error starts with "TTestProvFrame".
    spec.requestQidNorError = QStringLiteral("%s.FRequestQIDNOR NOR = nil");
    return spec;
}

// Records the OnShow of every tab and the commits; the test decides what a commit or a
// message handler does.
class TestWizard : public TVerificationWizard {
public:
    explicit TestWizard(TWizardSpec spec = testSpec(), QWidget* parent = nullptr)
        : TVerificationWizard(std::move(spec), parent)
    {
    }

    // Holds repeated shows as well, in order. Tests clear it after their setup, because moving to
    // the starting tab is recorded too.
    QStringList shown;
    std::function<void()> onCommit;
    std::function<void(int)> onOpenPort;
    std::function<void(int)> onConnect;
    // What HasDeviceModel answers; false makes BindDevices fail with the spec's requestQidNorError
    // text.
    bool hasModel = true;
    std::vector<int> boundGix;
    int stops = 0;
    // The old generation's messages that reached their handlers: (message, lParam).
    std::vector<std::pair<int, int>> messages;
    QString reportFolder;

    // These setters put the wizard in the middle of a procedure without running the steps that
    // would normally lead there.
    void setStage(int stage) { stage_ = stage; }
    void setErrorFlag(bool flag) { errorFlag_ = flag; }
    void setCurrDev(int value) { fCurrDev_ = value; }
    using TVerificationWizard::Answered;
    using TVerificationWizard::AnsweredName;
    using TVerificationWizard::OpenLinkThenSearch;
    using TVerificationWizard::SearchLine;
    using TVerificationWizard::SearchLineAndWait;
    using TVerificationWizard::CloseLink;
    using TVerificationWizard::DevicesLink;
    using TVerificationWizard::EnsureLinkOpen;
    using TVerificationWizard::FlashingFailure;
    using TVerificationWizard::ShowFlashingDone;
    using TVerificationWizard::PageError;
    using TVerificationWizard::LinkFailure;
    using TVerificationWizard::OpenLink;
    using TVerificationWizard::RequireModuleCounts;
    using TVerificationWizard::HookReports;

protected:
    void OnShow(const QString& tab) override
    {
        // Recorded before the base runs its step, so the show counts even if that step throws.
        shown << tab;
        TVerificationWizard::OnShow(tab);
    }
    // Counts instead of stopping anything, as there is no procedure behind this wizard.
    void StopProcedure() override { ++stops; }
    void CommitPage() override
    {
        // The base commits first, so an error raised in onCommit travels the same way out as one
        // from the page's own commit.
        TVerificationWizard::CommitPage();
        if (onCommit)
            onCommit();
    }
    void WMOpenPort(int lParam) override
    {
        // Without a function set the message is dropped; the base handler is not called, so a test
        // sees only what it scripted.
        if (onOpenPort)
            onOpenPort(lParam);
    }
    void WMConnect(int lParam) override
    {
        if (onConnect)
            onConnect(lParam);
    }
    bool HasDeviceModel() const override { return hasModel; }
    QString ReportFolder() const override { return reportFolder; }
    // This handler and the four after it only record, so a posted step is observed without
    // starting the next one.
    void WMGetDN(int lParam) override { messages.emplace_back(WM_GETDN, lParam); }
    void WMProgram(int lParam) override { messages.emplace_back(WM_PROGRAM, lParam); }
    void WMProgram2(int lParam) override { messages.emplace_back(WM_PROGRAM2, lParam); }
    void WMAuto(int lParam) override { messages.emplace_back(WM_AUTO, lParam); }
    void WMDoStep(int lParam) override { messages.emplace_back(WM_DOSTEP, lParam); }
    void BindModuleAddresses(const TIntegerList& gix, const TIntegerList&, const TIntegerList&) override
    {
        // Cleared first, so a second binding replaces the list instead of extending it. Only the
        // GIX addresses are kept; the other two lists are ignored.
        boundGix.clear();
        for (int i = 0; i < gix.Count(); ++i)
            boundGix.push_back(gix.Get(i));
    }
};

// The wizard in a main window of its own, shown offscreen, like the program shows it.
struct WizardFixture {
    // Declared first and so destroyed last: the wizard reads the settings when it is made and
    // writes the workplace and verifier back when it goes, and both must hit the sandbox.
    testing_support::IniSandbox ini;
    testing_support::WaitGuard guard;
    std::unique_ptr<QMainWindow> main = std::make_unique<QMainWindow>();
    // Owned by the main window once it is the central widget; the pointer is only for the tests'
    // use.
    TestWizard* wizard;

    explicit WizardFixture(TWizardSpec spec = testSpec()) : wizard(new TestWizard(std::move(spec)))
    {
        main->setCentralWidget(wizard);
        // The first appearance runs the OnShow of tsZEB, so shown already holds one entry when a
        // test body begins.
        main->show();
        // The last error outlives a test; without this an earlier failure could leak into the next
        // one.
        LastErr.Clear();
    }

    int visibleTabs() const
    {
        int n = 0;
        for (int i = 0; i < wizard->pgMain->count(); ++i)
            n += wizard->pgMain->isTabVisible(i) ? 1 : 0;
        return n;
    }
    QCheckBox* box(const char* name) const { return wizard->CheckBox(QString::fromLatin1(name)); }
    void pressEnter(QWidget* target) const
    {
        // Sent straight to the widget and handled before sendEvent returns, so the edit needs no
        // keyboard focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    }
};

TEST(WizardSkeleton, FirstAppearanceShowsOnlyTheFirstTabAndRunsItsOnShow)
{
    WizardFixture f;
    EXPECT_EQ(f.wizard->ActiveTabName(), "tsZEB");
    EXPECT_EQ(f.visibleTabs(), 1);
    EXPECT_EQ(f.wizard->shown, QStringList{"tsZEB"});
    // Shown again (the main window switching frames): no second run of the bench step.
    f.wizard->hide();
    f.wizard->show();
    EXPECT_EQ(f.wizard->shown, QStringList{"tsZEB"});
}

struct NavigationCase {
    const char* name;
    const char* from;
    bool sec;
    bool prim;
    bool next; // false: Back
    const char* to;
    // False only where Back has nowhere to go: the tab stays and its step must not run again.
    bool onShowRuns;
    bool secAfter;
    bool primAfter;
};

TEST(WizardSkeleton, NextAndBackFollowTheTabOrderAndTheSkipRules)
{
    // In "primary box acts on the first device tab", only the primary box is ticked on tsZN, where
    // no rule has that box alone, so Next goes plainly to tsBL and the box stays ticked for the
    // later rule on tsNOR.
    const NavigationCase cases[] = {
        {"plain next", "tsZN", false, false, true, "tsBL", true, false, false},
        {"both boxes skip both flashings", "tsZN", true, true, true, "tsNOR2", true, false, false},
        {"secondary box skips its flashing", "tsZN", true, false, true, "tsNOR", true, false, false},
        {"primary box acts on the first device tab", "tsZN", false, true, true, "tsBL", true, false, true},
        {"primary box skips the second flashing", "tsNOR", false, true, true, "tsNOR2", true, false, false},
        {"rule of another tab does not apply", "tsBL", true, false, true, "tsNOR", true, true, false},
        {"last tab goes to the serial tab", "tsAuto", false, false, true, "tsZN", true, false, false},
        {"back", "tsNOR", false, false, false, "tsBL", true, false, false},
        {"back on the first tab does nothing", "tsZEB", false, false, false, "tsZEB", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WizardFixture f;
        // Moved before the boxes are set, so the start does not depend on the skip rules, and the
        // show it records is cleared below.
        f.wizard->MoveToTab(QString::fromLatin1(c.from));
        f.box("cbSkipProgrammingSec")->setChecked(c.sec);
        f.box("cbSkipProgrammingPrim")->setChecked(c.prim);
        // A value other than zero, so the reset on leaving tsAuto can be seen; the other cases
        // make no claim about the bar.
        f.wizard->gg->setValue(5);
        f.wizard->shown.clear();

        if (c.next)
            f.wizard->btnNextClick();
        else
            f.wizard->btnBackClick();

        EXPECT_EQ(f.wizard->ActiveTabName(), c.to);
        EXPECT_EQ(f.visibleTabs(), 1);
        EXPECT_EQ(f.wizard->shown, c.onShowRuns ? QStringList{c.to} : QStringList{});
        EXPECT_EQ(f.box("cbSkipProgrammingSec")->isChecked(), c.secAfter);
        EXPECT_EQ(f.box("cbSkipProgrammingPrim")->isChecked(), c.primAfter);
        EXPECT_TRUE(f.wizard->btnNext->isEnabled());
        EXPECT_TRUE(f.wizard->btnBack->isEnabled());
        if (QString::fromLatin1(c.from) == "tsAuto") {
            EXPECT_EQ(f.wizard->gg->value(), 0);
        }
        EXPECT_TRUE(f.guard.dialogs.boxes().empty());
    }
}

TEST(WizardSkeleton, NextDuringTheAutomaticCheckStopsTheProcedure)
{
    WizardFixture f;
    f.wizard->MoveToTab("tsAuto");
    // The caption is this test's only sign of a running check. With it, Next stops the procedure
    // once and goes to the serial tab, whose show restores the usual caption.
    f.wizard->btnNext->setText("Стоп");
    f.wizard->btnNextClick();
    EXPECT_EQ(f.wizard->stops, 1);
    EXPECT_EQ(f.wizard->ActiveTabName(), "tsZN");
    EXPECT_EQ(f.wizard->btnNext->text(), "Далее >");
}

TEST(WizardSkeleton, SerialTabShowClearsTheSerialAndRestoresNext)
{
    WizardFixture f;
    // Each piece of state is first set to the opposite of what the show must leave, so the checks
    // cannot pass on defaults.
    f.wizard->Edit("editZN")->setText("123");
    f.wizard->btnNext->setText("Стоп");
    f.wizard->btnBack->setEnabled(false);
    f.wizard->MoveToTab("tsZN");
    EXPECT_EQ(f.wizard->Edit("editZN")->text(), "");
    EXPECT_EQ(f.wizard->btnNext->text(), "Далее >");
    EXPECT_TRUE(f.wizard->btnBack->isEnabled());
}

struct EnterCase {
    const char* edit;
    const char* tabAfter;
};

TEST(WizardSkeleton, EnterPressesNextOrMovesToTheNextEdit)
{
    const EnterCase cases[] = {
        {"editPlaceNumber", "tsBL"},
        {"editZN", "tsZN"}, // moves on to editZN2 only
        {"editZN2", "tsBL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        WizardFixture f;
        f.wizard->MoveToTab("tsZN");
        // Looked up by object name, since editPlaceNumber belongs to the frame and is not among
        // the edits listed in the spec.
        auto* edit = f.wizard->findChild<QLineEdit*>(QString::fromLatin1(c.edit));
        ASSERT_NE(edit, nullptr);
        f.pressEnter(edit);
        EXPECT_EQ(f.wizard->ActiveTabName(), c.tabAfter);
    }
}

// An error on the bench tab ends in its Abort/Retry box with the text of the stage reached.
struct BenchFailure {
    WizardFixture f;
    int commits = 0;

    explicit BenchFailure(int stage)
    {
        // The stage picks the text of the Abort/Retry box from benchTexts.
        f.wizard->setStage(stage);
        f.wizard->onCommit = [this] {
            ++commits;
            // An empty text makes the error silent: the step still fails, but no "Ошибка" box
            // comes before the Abort/Retry one.
            LastErr.Raise("");
        };
        // Drops the show recorded by the fixture's first appearance, so what remains afterwards
        // comes from Retry.
        f.wizard->shown.clear();
    }
};

TEST(WizardSkeleton, AbortOnTheBenchTabClosesTheMainWindow)
{
    BenchFailure b(2);
    // Queued before the click, because the box is answered inside btnNextClick.
    b.f.guard.dialogs.answerNext(DialogService::Abort);
    b.f.wizard->btnNextClick();

    ASSERT_EQ(b.f.guard.dialogs.boxes().size(), 1u); // a silent error: no "Ошибка" box
    const auto& box = b.f.guard.dialogs.boxes()[0];
    EXPECT_EQ(box.text, "Программатор не найден или не подключен.");
    EXPECT_EQ(box.buttons, unsigned(DialogService::Abort | DialogService::Retry));
    EXPECT_EQ(box.icon, DialogService::Icon::Error);
    EXPECT_TRUE(b.f.wizard->ErrorFlag());
    EXPECT_EQ(b.f.wizard->ActiveTabName(), "tsZEB");
    EXPECT_TRUE(b.f.wizard->shown.isEmpty());
    // Waited for rather than checked at once, so a close that comes through the event loop counts
    // as well.
    EXPECT_TRUE(waitFor([&] { return !b.f.main->isVisible(); }));
}

TEST(WizardSkeleton, RetryRerunsOnlyTheTabsOnShow)
{
    BenchFailure b(7); // a stage without a text of its own shows the first one
    // Answers are used in the order of the boxes. This error has a text, so the "Ошибка" box takes
    // Ok and the Abort/Retry box takes Retry.
    b.f.guard.dialogs.answerNext(DialogService::Ok); // the "Ошибка" box
    b.f.guard.dialogs.answerNext(DialogService::Retry);
    b.f.wizard->onCommit = [&b] {
        ++b.commits;
        LastErr.Raise("Нет связи");
    };
    b.f.wizard->btnNextClick();

    ASSERT_EQ(b.f.guard.dialogs.boxes().size(), 2u);
    EXPECT_EQ(b.f.guard.dialogs.boxes()[0].text, "Нет связи");
    EXPECT_EQ(b.f.guard.dialogs.boxes()[0].caption, "Ошибка");
    EXPECT_EQ(b.f.guard.dialogs.boxes()[1].text, "Модуль ЗЕБ не найден или не подключен.");
    EXPECT_EQ(b.f.wizard->shown, QStringList{"tsZEB"});
    // One commit although the tab's OnShow ran again: Retry repeats the bench step, not the page's
    // commit that failed.
    EXPECT_EQ(b.commits, 1);
    EXPECT_EQ(b.f.wizard->ActiveTabName(), "tsZEB");
    EXPECT_TRUE(LastErr.Text().empty());
    // Nothing closes the window.
    QCoreApplication::processEvents();
    EXPECT_TRUE(b.f.main->isVisible());
}

TEST(WizardSkeleton, AnErrorOnTheSerialTabClearsTheSerial)
{
    WizardFixture f;
    f.wizard->MoveToTab("tsZN");
    f.wizard->Edit("editZN")->setText("77");
    f.wizard->onCommit = [] { LastErr.Raise("Неверный номер"); };
    f.wizard->btnNextClick();
    // The error keeps the operator on the tab with an empty field, so the refused number cannot go
    // forward by a second press of Next.
    EXPECT_EQ(f.wizard->ActiveTabName(), "tsZN");
    EXPECT_EQ(f.wizard->Edit("editZN")->text(), "");
    ASSERT_EQ(f.guard.dialogs.boxes().size(), 1u);
    EXPECT_EQ(f.guard.dialogs.boxes()[0].text, "Неверный номер");
}

TEST(WizardSkeleton, MessageHandlersRunFromTheQueueAndAFailureIsShownOnce)
{
    WizardFixture f;
    // The failure box of a message handler is captioned with the application's name, not with
    // "Ошибка" as after a click on Next.
    QCoreApplication::setApplicationName("Zeb417");
    std::vector<int> handled;
    bool restRan = false;
    f.wizard->onOpenPort = [&](int lParam) {
        handled.push_back(lParam);
        if (lParam == 8) {
            LastErr.Raise("Порт занят");
            // Not reached: Raise leaves the handler by an exception, which the message dispatch
            // turns into the box.
            restRan = true;
        }
    };
    PostWizardMessage(f.wizard, WM_OPENPORT, 1);
    EXPECT_TRUE(handled.empty()); // posted, not run in the call
    PostWizardMessage(f.wizard, WM_OPENPORT, 8);
    ASSERT_TRUE(waitFor([&] { return handled.size() == 2; }));
    // One more pass over the queue, so a second box for the same failure would have had its chance
    // to appear before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, (std::vector<int>{1, 8}));
    EXPECT_FALSE(restRan);
    ASSERT_EQ(f.guard.dialogs.boxes().size(), 1u);
    EXPECT_EQ(f.guard.dialogs.boxes()[0].text, "Порт занят");
    EXPECT_EQ(f.guard.dialogs.boxes()[0].caption, "Zeb417");
    EXPECT_EQ(f.wizard->ActiveTabName(), "tsZEB");
}

TEST(WizardSkeleton, ClosePortOfAClosedLinkEndsTheWaitForItsReport)
{
    WizardFixture f;
    // No link frames are set here, so no link can report its closing. The wizard itself has to end
    // the wait, or the next line would last until the guard ends it.
    f.wizard->RequestClosePort();
    WaitForAnswer(wfConnect); // the procedure's wait after its request
    EXPECT_FALSE(f.guard.fired());
    EXPECT_TRUE(f.guard.dialogs.boxes().empty());
}

TEST(WizardSkeleton, ClosePortRefusesAnyOtherLParam)
{
    WizardFixture f;
    // An unexpected lParam is reported with the class name from the spec and the number received;
    // it is not ignored.
    PostWizardMessage(f.wizard, WM_CLOSEPORT, 3);
    ASSERT_TRUE(waitFor([&] { return !f.guard.dialogs.boxes().empty(); }));
    EXPECT_EQ(f.guard.dialogs.boxes()[0].text, "TTestProvFrame.WMClosePort: lParam = 3");
}

// Both link frames on recording fakes of the server's clients, which open at once: the
// frame reports the new state inside OpenConnection and CloseConnection.
struct LinkedWizard : WizardFixture {
    // Shared by both clients: openResult set here decides the opening on either line.
    std::shared_ptr<testing_support::Recording> rec = std::make_shared<testing_support::Recording>();
    testing_support::FakeMBComClient* benchClient = nullptr;
    testing_support::FakeMBComClient* devicesClient = nullptr;
    // The recording and the client pointers are declared above the links on purpose. Members are
    // initialized in order, so a factory called while the link is being built finds them ready,
    // and no later initializer resets a pointer it has filled.
    std::unique_ptr<TMBMFrame> bench = makeLink("ModBusZEB", &benchClient);
    std::unique_ptr<TMBMFrame> devices = makeLink("ModBusNOR", &devicesClient);
    TSearchDeviceDlg searchDialog;

    explicit LinkedWizard(TWizardSpec spec = testSpec()) : WizardFixture(std::move(spec))
    {
        // The base fixture has already shown the window, so the first OnShow ran without links;
        // steps that a test starts afterwards find them.
        wizard->SetLinkFrames(bench.get(), devices.get());
        bench->SetSearchDialog(&searchDialog);
        devices->SetSearchDialog(&searchDialog);
    }
    ~LinkedWizard()
    {
        // Deleting the wizard also takes it out of the main window, so the window will not delete
        // it again. The links go next, by hand, while searchDialog still exists; left to the
        // member order, the dialog would be destroyed before them.
        delete wizard; // before the links it watches
        devices.reset();
        bench.reset();
    }
    std::unique_ptr<TMBMFrame> makeLink(const char* section, testing_support::FakeMBComClient** client)
    {
        auto link = std::make_unique<TMBMFrame>(nullptr, [this, client] {
            // The link owns the fake; the pointer stored for the test is only borrowed and must
            // not be used after the link is gone.
            auto made = std::make_unique<testing_support::FakeMBComClient>(rec);
            *client = made.get();
            return made;
        });
        link->SetSection(QString::fromLatin1(section));
        return link;
    }
};

TEST(WizardSkeleton, AStepWaitsForTheLinkItOpensAlthoughTheLinkReportsInsideTheCall)
{
    LinkedWizard f;
    bool done = false;
    f.wizard->onConnect = [&](int) {
        // The report comes while the link is still being opened. A wait begun only after that
        // would miss it and hang, so done shows that OpenLink takes early reports into account.
        f.wizard->OpenLink(f.wizard->DevicesLink());
        done = true;
    };
    PostWizardMessage(f.wizard, WM_CONNECT, 1);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(f.guard.fired());
    EXPECT_TRUE(f.devices->Connected());
    // Opening one line must leave the other alone.
    EXPECT_FALSE(f.bench->Connected());

    // The procedure asks for the devices' link to be closed and waits for the report.
    f.wizard->RequestClosePort();
    WaitForAnswer(wfConnect);
    EXPECT_FALSE(f.guard.fired());
    EXPECT_FALSE(f.devices->Connected());
}

struct BusyCase {
    int stage;
    bool devices;
    const char* text;
};

// A port the server cannot open ends the connect step with the bench text of its stage.
TEST(WizardSkeleton, ALinkThatStaysClosedFailsTheConnectStepAtItsStage)
{
    const BusyCase cases[] = {
        {5, false, "COM7 19200 - занят"},
        {4, true, "COM3 9600 - занят"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        LinkedWizard f;
        f.wizard->MoveToTab("tsZEB"); // spec with the stage texts of a new wizard
        // The fakes now refuse to open, so the link stays closed and EnsureLinkOpen has to fail.
        f.rec->openResult = false;
        f.bench->SetPortText("COM7");
        f.bench->SetSpeedValue(19200);
        f.devices->SetPortText("COM3");
        f.devices->SetSpeedValue(9600);
        // Retry runs the tab's OnShow again, and that show is the sign the test waits for below.
        f.guard.dialogs.answerNext(DialogService::Retry);
        f.wizard->onConnect = [&](int) {
            try {
                f.wizard->EnsureLinkOpen(c.devices ? f.devices.get() : f.bench.get(), c.stage);
            } catch (...) {
                // Called from inside the catch block, while the exception is still the current
                // one, the way a failing step ends its page.
                f.wizard->PageError();
            }
        };
        f.wizard->shown.clear();
        PostWizardMessage(f.wizard, WM_CONNECT, 1);
        ASSERT_TRUE(waitFor([&] { return !f.wizard->shown.isEmpty(); }));
        EXPECT_FALSE(f.guard.fired());
        ASSERT_FALSE(f.guard.dialogs.boxes().empty());
        // Only the last box is compared, since an error box may come before it. Stage 5 with COM7
        // at 19200 fills "%s %d - занят" to "COM7 19200 - занят"; stage 4 names the devices' port
        // instead.
        EXPECT_EQ(f.guard.dialogs.boxes().back().text, c.text);
        EXPECT_EQ(f.wizard->shown, QStringList{"tsZEB"});
    }
}

struct FlashingCase {
    const char* tab;
    int stage;
    const char* text;
    // A plain function pointer, so the table can name a real device's spec; cases that leave it
    // out use testSpec.
    TWizardSpec (*spec)() = testSpec;
};

TEST(WizardSkeleton, FlashingFailuresNameTheModuleOfTheTabAndRetryIt)
{
    // The same stage 2 names a different module on tsBL and tsBL2, and stage 3 ends with the port
    // of the devices' link. The last case takes its text for a busy port from the 024 device's
    // table, as testSpec has no stage 4 for flashing.
    const FlashingCase cases[] = {
        {"tsBL", 1, "Не удалось установить связь с модулем ВП."},
        {"tsBL", 2, "Не удалось запрограммировать модуль ВП."},
        {"tsBL", 3, "Не удалось открыть COM4"},
        {"tsBL2", 2, "Не удалось запрограммировать модуль ПП."},
        {"tsBL", 4, "COM4 9600 - занят", NOR24ProvSpec}, // the devices' port is busy
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " " + std::to_string(c.stage));
        LinkedWizard f(c.spec());
        f.devices->SetPortText("COM4");
        f.devices->SetSpeedValue(9600);
        f.wizard->MoveToTab(QString::fromLatin1(c.tab));
        f.wizard->shown.clear();
        f.guard.dialogs.answerNext(DialogService::Retry);
        // Called directly, so no flash runs; the failure text, its box and the Retry happen within
        // this call.
        f.wizard->FlashingFailure(c.stage);
        ASSERT_EQ(f.guard.dialogs.boxes().size(), 1u);
        EXPECT_EQ(f.guard.dialogs.boxes()[0].text, c.text);
        EXPECT_EQ(f.wizard->shown, QStringList{c.tab});
    }
}

TEST(WizardSkeleton, AFlashedModuleTellsTheOperatorWhatToDoNext)
{
    WizardFixture f;
    f.wizard->MoveToTab("tsBL2");
    // Both buttons start disabled, so the checks below show that the end of flashing gives them
    // back.
    f.wizard->btnNext->setEnabled(false);
    f.wizard->btnBack->setEnabled(false);
    f.wizard->ShowFlashingDone();
    // The first line is the instruction of this tab in spec.flashing, the second a hint common to
    // the tabs.
    EXPECT_EQ(f.wizard->Memo("memBL2")->toPlainText(),
              "Выведите прибор из транзитного режима.\nНажмите кнопку \"Далее>\"");
    EXPECT_TRUE(f.wizard->btnNext->isEnabled());
    EXPECT_TRUE(f.wizard->btnBack->isEnabled());
}

TEST(WizardSkeleton, StepsCloseLinksOpenOrNot)
{
    LinkedWizard f;
    f.wizard->OpenLink(f.bench.get());
    ASSERT_TRUE(f.bench->Connected());
    f.wizard->CloseLink(f.bench.get());   // reports inside the call
    f.wizard->CloseLink(f.bench.get());   // closed already: reports nothing
    f.wizard->CloseLink(f.devices.get()); // never opened
    // The last two closings bring no report. A step that waited for one regardless would hang
    // until the guard fired.
    EXPECT_FALSE(f.guard.fired());
    EXPECT_FALSE(f.bench->Connected());
}

TEST(WizardSkeleton, RetryAfterALinkFailureRepeatsTheStepOfThatTab)
{
    LinkedWizard f;
    f.devices->SetPortText("/dev/ttyUSB1");
    f.wizard->MoveToTab("tsNOR");
    f.wizard->shown.clear();
    f.guard.dialogs.answerNext(DialogService::Retry);
    f.wizard->LinkFailure(f.wizard->DevicesLink());
    ASSERT_EQ(f.guard.dialogs.boxes().size(), 1u);
    // The message names the port exactly as the link frame shows it, here a Linux device path.
    EXPECT_EQ(f.guard.dialogs.boxes()[0].text, "Не удалось открыть /dev/ttyUSB1");
    EXPECT_EQ(f.wizard->shown, QStringList{"tsNOR"});
    EXPECT_EQ(f.wizard->ActiveTabName(), "tsNOR");
}

// The server's answer to a name request of ADDRESS: the name, or silence.
void answerName(testing_support::FakeMBComClient* client, int address, const char* name)
{
    // The last argument tells the two apart: 0 goes with a name, 1 with an empty value for an
    // address that stayed silent.
    if (name)
        client->events_.exchange(0, address, 17, Variant::str(name), 0);
    else
        client->events_.exchange(0, address, 17, Variant(), 1);
}

TEST(WizardSkeleton, ItsOwnSearchRecordsWhichAddressesAnswered)
{
    LinkedWizard f;
    f.wizard->OpenLink(f.devices.get());
    f.wizard->OpenLink(f.bench.get());
    // The uneven spaces are deliberate: the list must be read the same with or without them.
    f.wizard->SearchLine(f.devices.get(), "129, 1,5");
    answerName(f.devicesClient, 129, "24.01.00.07");
    answerName(f.devicesClient, 1, nullptr);
    answerName(f.benchClient, 5, "GIX"); // another line's answer
    EXPECT_TRUE(f.wizard->Answered(129));
    EXPECT_EQ(f.wizard->AnsweredName(129), "24.01.00.07");
    EXPECT_FALSE(f.wizard->Answered(1));
    // Address 5 did answer, but on the bench line. The wizard keeps only answers from the line it
    // is searching, so 5 counts only after the devices' client answers.
    EXPECT_FALSE(f.wizard->Answered(5));
    answerName(f.devicesClient, 5, "76.30.01.00");
    EXPECT_TRUE(f.wizard->Answered(5));

    // A search the operator starts from the link frame (over the same list) is not the wizard's.
    f.devices->Search();
    answerName(f.devicesClient, 1, "76.30.01.00");
    answerName(f.devicesClient, 129, nullptr);
    answerName(f.devicesClient, 5, nullptr);
    EXPECT_FALSE(f.wizard->Answered(1));
    // Still true although 129 was silent this time: the operator's search neither adds to the
    // wizard's record nor removes from it.
    EXPECT_TRUE(f.wizard->Answered(129));
    EXPECT_FALSE(f.devices->SearchRunning());

    // A new search of its own starts from nothing; the wait ends with the search.
    f.wizard->onConnect = [&](int) { f.wizard->SearchLineAndWait(f.devices.get(), "129, 1"); };
    PostWizardMessage(f.wizard, WM_CONNECT, 2);
    // The answers come from the event loop while SearchLineAndWait is already waiting. Answering
    // beforehand would find no search of the wizard's to belong to.
    testing_support::after(10, [&] {
        answerName(f.devicesClient, 1, "76.30.01.00");
        answerName(f.devicesClient, 129, nullptr);
    });
    ASSERT_TRUE(waitFor([&] { return f.wizard->Answered(1); }));
    QCoreApplication::processEvents();
    // It answered in the first search, so false here proves that the new search dropped the old
    // record.
    EXPECT_FALSE(f.wizard->Answered(129));
    EXPECT_FALSE(f.guard.fired());
}

struct SearchEndCase {
    const char* name;
    TWizardSpec (*spec)();
    int currDev;
    bool devicesLine;
    // What must reach the handlers, as message and lParam; empty where the end of the search
    // starts no step.
    std::vector<std::pair<int, int>> posted;
};

TEST(WizardSkeleton, TheEndOfItsOwnDeviceSearchPostsTheStepOfFCurrDev)
{
    using Posted = std::vector<std::pair<int, int>>;
    // The step depends on both the spec and the device number: 1 posts WM_DOSTEP 0 for the 022
    // device, WM_AUTO 0 for the 022 board and nothing for the 024 device. A search on the bench
    // line posts nothing even with a number that would act on the devices' line.
    const SearchEndCase cases[] = {
        {"022 device: converter found", NOR22ProvSpec, 2, true, Posted{{WM_DOSTEP, 0}}},
        {"022 device: board behind it", NOR22ProvSpec, 3, true, Posted{{WM_DOSTEP, 0}}},
        {"022 device: converter again", NOR22ProvSpec, 1, true, Posted{{WM_DOSTEP, 0}}},
        {"022 device: done", NOR22ProvSpec, 0, true, Posted{}},
        {"022 board: control board before flashing", NOR22PrimaryProvSpec, 7, true, Posted{{WM_PROGRAM, 1}}},
        {"022 board: board found", NOR22PrimaryProvSpec, 1, true, Posted{{WM_AUTO, 0}}},
        {"022 board: bench tab", NOR22PrimaryProvSpec, 8, true, Posted{}},
        {"022 board: the bench line's search", NOR22PrimaryProvSpec, 1, false, Posted{}},
        {"024 device waits for its searches itself", NOR24ProvSpec, 1, true, Posted{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedWizard f(c.spec());
        TMBMFrame* link = c.devicesLine ? f.devices.get() : f.bench.get();
        f.wizard->OpenLink(link);
        f.wizard->setCurrDev(c.currDev);
        // A single address, so the one answer below also ends the search.
        f.wizard->SearchLine(link, "1");
        answerName(c.devicesLine ? f.devicesClient : f.benchClient, 1, "76.30.01.00");
        EXPECT_TRUE(f.wizard->messages.empty()); // posted, not run inside the answer
        // Two passes, so that a message posted while the first one runs is handled as well.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(f.wizard->messages, c.posted);
    }
}

struct OpenPortCase {
    const char* name;
    bool devicesLine;
    int lParam;
    // Whether the port opens. When it does not, the search message is still posted, and the
    // failure is left to the search step.
    bool opens;
    // The link is open before the request, so no opening report can be counted on to trigger the
    // search.
    bool openBefore = false;
};

TEST(WizardSkeleton, TheLinksReportAfterItsOpeningPostsTheSearchWithTheSameLParam)
{
    const OpenPortCase cases[] = {
        {"bench line", false, 1, true},
        {"devices' line", true, 8, true},
        {"a line that stays closed fails in the search", true, 8, false},
        {"an open line is searched at once", true, 8, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedWizard f;
        f.rec->openResult = c.opens;
        TMBMFrame* link = c.devicesLine ? f.devices.get() : f.bench.get();
        if (c.openBefore)
            f.wizard->OpenLink(link);
        f.wizard->OpenLinkThenSearch(link, c.lParam);
        ASSERT_TRUE(waitFor([&] { return !f.wizard->messages.empty(); }));
        EXPECT_EQ(link->Connected(), c.opens);
        // Later reports of the line are no request of the wizard's.
        f.wizard->CloseLink(link);
        // The request is used up by the first report. Closing and reopening the line must not post
        // a second WM_GETDN, so the record below holds exactly one message with the lParam given.
        f.wizard->OpenLink(link);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.wizard->messages, (std::vector<std::pair<int, int>>{{WM_GETDN, c.lParam}}));
    }
}

TEST(WizardSkeleton, OpenReportOpensTheChosenFileInItsProgram)
{
    struct Case {
        const char* chosen; // "": cancelled
        const char* opened;
        bool nothingOpensIt;
    };
    const Case cases[] = {{"/tmp/Отчеты/2026/12/Плата 505.xls", "/tmp/Отчеты/2026/12/Плата 505.xls", false},
                          {"", nullptr, false},
                          // The desktop has no program for it: the operator is told which file.
                          {"/tmp/Отчеты/2026/12/Плата 506.xls", "/tmp/Отчеты/2026/12/Плата 506.xls", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        WizardFixture f;
        f.wizard->reportFolder = "/tmp/Отчеты";
        QString askedFolder, askedFilter;
        // Stands in for the file dialog: it notes the folder and filter it was asked with and
        // returns the case's choice, an empty string for a cancelled dialog.
        ScopedModalScript script({}, {}, [&](const QString& folder, const QString& filter) {
            askedFolder = folder;
            askedFilter = filter;
            return QString::fromUtf8(c.chosen);
        });
        QStringList opened;
        ScopedReportLauncher desktop([&](const QString& file, std::function<void(const QString&)> failed) {
            opened << file;
            // The launcher reports a missing program through the callback; here it does so at
            // once, inside the click.
            if (c.nothingOpensIt)
                failed(QStringLiteral("нет программы"));
        });
        f.wizard->btnOpen->click();
        EXPECT_EQ(askedFolder, "/tmp/Отчеты");
        EXPECT_EQ(askedFilter, "Все файлы Microsoft Excel (*.xls)");
        // A cancelled choice must not reach the desktop, not even as an empty file name.
        if (c.opened) {
            EXPECT_EQ(opened, QStringList{QString::fromUtf8(c.opened)});
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
        if (c.nothingOpensIt) {
            ASSERT_EQ(f.guard.dialogs.boxes().size(), 1u);
            EXPECT_EQ(f.guard.dialogs.boxes()[0].text, ReportNotOpenedText(QString::fromUtf8(c.opened), "нет программы"));
            EXPECT_TRUE(f.guard.dialogs.boxes()[0].text.contains(QString::fromUtf8(c.opened)));
        } else {
            EXPECT_TRUE(f.guard.dialogs.boxes().empty());
        }
    }
}

TEST(LinkReports, TheWaitEndsOnAReportDuringOrAfterTheRequest)
{
    testing_support::WaitGuard guard;
    TLinkReports reports;
    // The link reports inside the call, before any wait could begin.
    reports.RequestAndWait([&] { reports.Note(); });
    // The report was noted before the waiting could start. If it were not counted, the wait would
    // last until the guard fired.
    EXPECT_FALSE(guard.fired());
    // The link reports later, from the event loop.
    reports.RequestAndWait([&] { testing_support::after(10, [&] { reports.Note(); }); });
    EXPECT_FALSE(guard.fired());
    // One per request: reports are counted, so a wait can tell a new report from those before it.
    EXPECT_EQ(reports.Count(), 2);
}

struct BindCase {
    const char* name;
    TModuleCountRule::Kind kind;
    // Given out of order on purpose, because binding is expected to sort the addresses.
    std::vector<int> gix;
    bool hasModel;
    const char* error; // nullptr: binds
};

TEST(WizardSkeleton, BindDevicesChecksTheModulesAndTheDeviceModel)
{
    using K = TModuleCountRule::Kind;
    // Under the exact rule three GIX modules against a required two still bind, since BindDevices
    // does not apply that rule; RequireModuleCounts does. One module under AtLeast fails with an
    // empty text, the form of a silent error.
    const BindCase cases[] = {
        {"three frequency modules pass at least two", K::AtLeast, {12, 10, 11}, true, nullptr},
        {"one frequency module is too few", K::AtLeast, {10}, true, ""},
        {"the exact rule is the connect step's", K::Exactly, {12, 10, 11}, true, nullptr},
        {"no device model", K::AtLeast, {11, 10}, false, "TTestProvFrame.FRequestQIDNOR NOR = nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::IniSandbox ini;
        testing_support::ensureApp();
        TWizardSpec spec = testSpec();
        spec.modules.kind = c.kind;
        TestWizard w(spec);
        w.hasModel = c.hasModel;
        for (int a : c.gix)
            w.AddGIXAddress(a);
        // Two GKX and three GRX addresses meet the spec in every case, so only the GIX count and
        // the device model decide the result.
        for (int a : {20, 21})
            w.AddGKXAddress(a);
        for (int a : {32, 30, 31})
            w.AddGRXAddress(a);
        LastErr.Clear();
        if (!c.error) {
            EXPECT_NO_THROW(w.BindDevices());
            std::vector<int> sorted = c.gix;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(w.boundGix, sorted);
            continue;
        }
        try {
            w.BindDevices();
            // Records the failure without throwing, so the handler below cannot mistake it for the
            // expected error.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(WizardSkeleton, TheExactModuleRuleRefusesAnExtraModule)
{
    testing_support::IniSandbox ini;
    testing_support::ensureApp();
    TWizardSpec spec = testSpec();
    spec.modules.kind = TModuleCountRule::Kind::Exactly;
    TestWizard w(spec);
    // Three GIX modules where exactly two are required; the GKX and GRX counts fit, so the extra
    // module alone causes the refusal.
    for (int a : {1, 2, 3})
        w.AddGIXAddress(a);
    for (int a : {4, 5})
        w.AddGKXAddress(a);
    for (int a : {6, 7, 8})
        w.AddGRXAddress(a);
    EXPECT_THROW(w.RequireModuleCounts(), std::exception);
}

struct FinishCase {
    const char* name;
    int code;
    bool errorFlag;
    const char* text; // nullptr: no box
    DialogService::Sound sound;
};

TEST(WizardSkeleton, FinishDialogByCodeAndErrorFlag)
{
    using S = DialogService::Sound;
    // Code 6 has an empty text for success and so shows no box without the error flag. Code 3 is
    // not in the table and shows none even with the flag set. The sound follows the flag.
    const FinishCase cases[] = {
        {"done", 9, false, "Проверка успешно закончена", S::Plain},
        {"done with errors", 9, true, "Проверка прервана из-за ошибок", S::Error},
        {"partial code without error", 6, false, nullptr, S::Plain},
        {"partial code with error", 6, true, "Проверка прервана из-за ошибок", S::Error},
        {"unknown code", 3, true, nullptr, S::Plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WizardFixture f;
        f.wizard->setErrorFlag(c.errorFlag);
        // Disabled as during a check, so the checks below prove that StepFinished enables the
        // controls again.
        f.wizard->gbMain->setEnabled(false);
        f.wizard->Edit("editZN")->setEnabled(false);
        f.wizard->StepFinished(c.code);
        EXPECT_EQ(f.wizard->gg->value(), f.wizard->gg->maximum());
        EXPECT_EQ(f.wizard->lblStatus->text(), "готов");
        // Whatever the code, with a box or without, the operator can go on.
        EXPECT_TRUE(f.wizard->gbMain->isEnabled());
        EXPECT_TRUE(f.wizard->Edit("editZN")->isEnabled());
        if (!c.text) {
            EXPECT_TRUE(f.guard.dialogs.boxes().empty());
            continue;
        }
        ASSERT_EQ(f.guard.dialogs.boxes().size(), 1u);
        EXPECT_EQ(f.guard.dialogs.boxes()[0].text, c.text);
        EXPECT_EQ(f.guard.dialogs.sounds(), std::vector<S>{c.sound});
    }
}

// A status at the bar's end starts it again and still moves it.
TEST(WizardSkeleton, EveryStatusStepsTheProgressBarWhichWrapsFirst)
{
    WizardFixture f;
    QProgressBar* gg = f.wizard->gg;
    // One step short of the end: the first status fills the bar. The second finds it full, starts
    // it again from zero and still moves it, which gives 1.
    gg->setValue(gg->maximum() - 1);
    f.wizard->ShowStatus("a");
    EXPECT_EQ(gg->value(), gg->maximum());
    EXPECT_EQ(f.wizard->lblStatus->text(), "a");
    f.wizard->ShowStatus("b");
    EXPECT_EQ(gg->value(), 1);
}

// A newer procedure that stands only for its report events.
class ReportEventsWork : public TBaseWork {
public:
    // The spreadsheet factory may return null because this class overrides ExportReport and opens
    // no document.
    ReportEventsWork() : TBaseWork([]() -> std::unique_ptr<brenmo::sheet::Spreadsheet> { return nullptr; }) {}
    // Called here while this class's override still exists; by the time the base destructor runs,
    // it is gone.
    ~ReportEventsWork() override { EndReports(); }
    void Started() { FOnReportStarted(); }
    // Ends with code 9, which has both a success and an error text in testSpec, so the outcome
    // alone decides which one appears.
    void Ended(TReportOutcome outcome) { FOnState(TProcedureState{9, std::move(outcome)}); }

protected:
    std::filesystem::path ExportReport(TReportSession&, const TBaseReportData&) override { return {}; }
};

// The report's end decides the finish dialog: a report that failed is shown with its error, and
// a check that passed is then never announced as a success.
TEST(WizardSkeleton, AFailedReportIsShownAndTheCheckEndsAsFailed)
{
    using S = DialogService::Sound;
    struct Case {
        const char* name;
        bool written;
        std::vector<std::string> boxes;
        std::vector<S> sounds;
    };
    // A failed report gives two boxes in this order: its own error, then the finish text for a
    // failed check. The error flag must therefore be set before the callback reaches StepFinished.
    const Case cases[] = {
        {"written", true, {"Проверка успешно закончена"}, {S::Plain}},
        {"failed", false, {"Шаблон не найден: protocol.xlt", "Проверка прервана из-за ошибок"}, {S::Error, S::Error}},
    };
    QTemporaryDir programDir;
    ::setenv("BRENMO_PROGRAM_DIR", programDir.path().toLocal8Bit().constData(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardFixture f;
        ReportEventsWork work;
        QStringList announced;
        f.wizard->SetReportHandler([&](const QString& path) { announced << path; });
        std::vector<int> finished;
        // The wizard handles the report's outcome first and then passes the code on; finishing the
        // step is left to this callback.
        f.wizard->HookReports(work, [&](int code) {
            finished.push_back(code);
            f.wizard->StepFinished(code);
        });
        work.Started();
        // The wait window is up between the two events and must be gone again whether or not the
        // report was written.
        EXPECT_TRUE(f.wizard->ReportWaitWindow()->isVisible());
        EXPECT_EQ(f.wizard->ReportWaitWindow()->windowTitle(), "Формирование отчета");
        f.wizard->gbMain->setEnabled(false);
        TReportOutcome outcome;
        outcome.written = c.written;
        // Filled in for the failed case as well, so the empty announcement below comes from
        // written being false and not from a missing path.
        outcome.path = programDir.path().toStdString() + "/1.xls";
        if (!c.written)
            outcome.error = QStringLiteral("Шаблон не найден: protocol.xlt");
        work.Ended(outcome);
        EXPECT_EQ(finished, std::vector<int>{9});
        EXPECT_FALSE(f.wizard->ReportWaitWindow()->isVisible());
        std::vector<std::string> texts;
        for (const auto& box : f.guard.dialogs.boxes())
            texts.push_back(box.text.toStdString());
        EXPECT_EQ(texts, c.boxes);
        EXPECT_EQ(f.guard.dialogs.sounds(), c.sounds);
        if (!c.written)
            EXPECT_EQ(f.guard.dialogs.boxes()[0].caption, "Ошибка");
        EXPECT_TRUE(f.wizard->gbMain->isEnabled());
        EXPECT_EQ(announced, c.written ? QStringList{programDir.path() + "/1.xls"} : QStringList{})
            << "only a written report goes to the report menu";
    }
    ::unsetenv("BRENMO_PROGRAM_DIR");
}

// A wizard whose procedure made its report for the serial 505.
class FinishingWizard : public TestWizard {
public:
    using TestWizard::TestWizard;

protected:
    // The table texts with a place for a serial take it from here, not from an edit on the tab.
    QString FinishedSerial() const override { return QStringLiteral("505"); }
};

struct TableFinishCase {
    TWizardSpec (*spec)();
    int code;
    bool errorFlag;
    const char* text;
    const char* caption; // nullptr: the program's name
    DialogService::Icon icon;
};

TEST(WizardSkeleton, TheTablesFinishTextsNameTheReportsSerial)
{
    using I = DialogService::Icon;
    // The 022 board's texts carry the serial and a carriage return between their two parts; the
    // 024 texts have neither. With the error flag the caption is "Ошибка", without it the
    // application's name.
    const TableFinishCase cases[] = {
        {NOR22PrimaryProvSpec, 9, false, "Проверка платы 505\rуспешно закончена", nullptr, I::Information},
        {NOR22PrimaryProvSpec, 9, true, "Проверка платы 505\rзакончена с ошибками", "Ошибка", I::Error},
        {NOR24PrimaryProvSpec, 9, true, "Проверка закончена с ошибками", "Ошибка", I::Error},
        {NOR24ProvSpec, 0, true, "Проверка прервана пользователем", "Ошибка", I::Error},
    };
    QCoreApplication::setApplicationName("Zeb417");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        testing_support::IniSandbox ini;
        testing_support::WaitGuard guard;
        testing_support::ensureApp();
        // Needs no main window, as finishing a step only shows a box.
        FinishingWizard w(c.spec());
        w.setErrorFlag(c.errorFlag);
        w.StepFinished(c.code);
        ASSERT_EQ(guard.dialogs.boxes().size(), 1u);
        const auto& box = guard.dialogs.boxes()[0];
        EXPECT_EQ(box.text, QString::fromUtf8(c.text));
        EXPECT_EQ(box.caption, c.caption ? QString::fromUtf8(c.caption) : QStringLiteral("Zeb417"));
        EXPECT_EQ(box.icon, c.icon);
    }
}

TEST(WizardSkeleton, WorkplaceAndVerifierComeFromAndGoBackToTheIniFile)
{
    testing_support::IniSandbox ini;
    ini.write("[Proverka]\nPN=4\nPov=Иванов\n[ModBusNOR]\nsearch=129\n");
    testing_support::ensureApp();
    {
        // The inner scope destroys the wizard before the file is read again, because the values
        // are written back as it goes.
        TestWizard w;
        EXPECT_EQ(w.editPlaceNumber->text(), "4");
        EXPECT_EQ(w.editPoveritel->text(), "Иванов");
        EXPECT_EQ(w.Setting("ModBusNOR", "search"), "129");
        w.editPlaceNumber->setText("5");
    }
    EXPECT_EQ(ini.ini().ReadString("Proverka", "PN", {}), "5");
    // Left untouched in the wizard, so the Cyrillic name must survive being read and written back
    // unchanged.
    EXPECT_EQ(ini.ini().ReadString("Proverka", "Pov", {}), "Иванов");
}

} // namespace
