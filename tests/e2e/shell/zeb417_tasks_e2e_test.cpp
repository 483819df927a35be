// Every target task from Zeb417's main window, over the program's own data module and frame
// factory: the operator chooses a task in the combo (or the settings dialog) and finds its
// frame in the frame area, and its node in the tree brings it back after another node.

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/frames/nor_frame.h"
#include "bench/frames/wizard/verification_wizard.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/frame_wrappers.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/parametrs_dlg.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "bench_run_settings.h"
#include "task_benches.h"
#include "zeb_operator.h"
#include "zeb_world.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace brenmo;
using namespace brenmo::zeb;
using brenmo::test::childTexts;
using brenmo::test::openLink;
using brenmo::test::searchLink;

namespace {

// The modules a ZT workspace needs, and a ZT module on the devices' line.
const char* kZtBench = R"(
line zeb rtu 9600
device 1 gix
device 2 grx
line nor rtu 19200
device 3 zt
)";

const TVersionInfo kInfo{"Бренмо ЗЕБ 417", "Бренмо", "1.2.3", "", "support@example.org"};

class ZebTasks : public ::testing::Test {
protected:
    ZebTasks() : world(kZtBench)
    {
        auto factory = std::make_shared<TZebFrameFactory>();
        manager = std::make_unique<TManager>(factory);
        factory->SetManager(manager.get());
        form = std::make_unique<TMainForm>(*manager, kInfo);
    }
    ~ZebTasks() override
    {
        form.reset();
        manager.reset();
    }

    void chooseTask(int target)
    {
        form->cbTargetGoal->setCurrentIndex(target);
        form->cbTargetGoalChange();
    }
    // The node's frame is shown again after the bench link's frame was.
    void expectNodeBringsBack(QTreeWidgetItem* node, QWidget* frame)
    {
        form->SelectNode(form->BenchNode());
        EXPECT_EQ(form->CurrentFrame(), manager->FrameZEB());
        form->SelectNode(node);
        EXPECT_EQ(form->CurrentFrame(), frame);
    }

    testing_support::WaitGuard guard; // a hanging wait fails the test; message boxes scripted
    test::ZebWorld world;
    std::unique_ptr<TManager> manager;
    std::unique_ptr<TMainForm> form;
};

TEST_F(ZebTasks, EachWizardTaskShowsItsWizardAtItsFirstTab)
{
    for (int target = 5; target <= 12; ++target) {
        SCOPED_TRACE(target);
        chooseTask(target);
        auto* wizard = dynamic_cast<TVerificationWizard*>(manager->WizardFrame(target));
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(form->CurrentFrame(), wizard);
        EXPECT_TRUE(wizard->isVisibleTo(form.get()));
        EXPECT_EQ(wizard->pgMain->currentIndex(), 0);
        EXPECT_EQ(form->WizardNode()->text(0), form->cbTargetGoal->itemText(target));
        expectNodeBringsBack(form->WizardNode(), wizard);
    }

    // The settings dialog's choice takes the same way.
    ScopedModalScript ok([&](QDialog& d) {
        form->ParametrsDlg->cbTargetGoal->setCurrentIndex(9);
        form->ParametrsDlg->OKBtn->click();
        return d.result();
    });
    form->ToolsParametrsExecute();
    EXPECT_EQ(manager->TargetGoal(), 9);
    EXPECT_EQ(form->CurrentFrame(), manager->WizardFrame(9));
    EXPECT_TRUE(guard.dialogs.boxes().empty());
}

TEST_F(ZebTasks, ZtFoundUnderTaskFourIsShownInItsWorkspace)
{
    chooseTask(4);
    openLink(manager->MBMFrameZEB(), world.port("zeb"), 9600, guard.dialogs);
    searchLink(manager->MBMFrameZEB(), "1-2");
    openLink(manager->MBMFrameNOR(), world.port("nor"), 19200, guard.dialogs);
    searchLink(manager->MBMFrameNOR(), "3");
    ASSERT_FALSE(guard.fired());
    ASSERT_EQ(childTexts(form->FamilyNode()), QStringList({"ЗТ модуль"}));
    auto* workspace = dynamic_cast<TNORFrame*>(form->DeviceFrame());
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->VersionID(), 12);
    EXPECT_EQ(workspace->TargetGoal(), 4);
    form->SelectNode(form->FamilyNode()->child(0));
    EXPECT_EQ(form->CurrentFrame(), workspace);
    expectNodeBringsBack(form->FamilyNode()->child(0), workspace);
    EXPECT_TRUE(guard.dialogs.boxes().empty());
}

// Each wizard task on the bench scripts/run plays for it, with the settings the run writes: the
// wizard's own bench step finds its bench, and the devices' link as the run set it up (its port,
// and the list the wizard searches its device with) reaches the device the task checks, named by
// a part of its firmware text; no port is typed.
struct TaskBench {
    int target;
    const char* device;
};

class ZebTaskOnItsRunBench : public ::testing::TestWithParam<TaskBench> {
protected:
    testing_support::WaitGuard guard;
};

TEST_P(ZebTaskOnItsRunBench, TheWizardsDeviceIsOnTheDevicesLink)
{
    const TaskBench& c = GetParam();
    const std::string bench = test::kTaskBenches.at(c.target);
    test::ZebWorld world(test::ReadSimBench(bench));
    test::WriteBenchRunSettings(bench, world);
    auto factory = std::make_shared<TZebFrameFactory>();
    auto manager = std::make_unique<TManager>(factory);
    factory->SetManager(manager.get());
    auto form = std::make_unique<TMainForm>(*manager, kInfo);
    form->show();
    form->cbTargetGoal->setCurrentIndex(c.target);
    form->cbTargetGoalChange();
    const auto* wizard = dynamic_cast<TVerificationWizard*>(manager->WizardFrame(c.target));
    ASSERT_NE(wizard, nullptr);
    const TMBMFrame* benchLink = manager->MBMFrameZEB();
    WaitUntil([&] {
        const bool searched = benchLink->Connected() && !benchLink->DeviceRows().empty() && !benchLink->SearchRunning();
        return !guard.dialogs.boxes().empty() || (searched && !wizard->CheckRunning());
    });
    ASSERT_FALSE(guard.fired());
    EXPECT_TRUE(guard.dialogs.boxes().empty()) << guard.dialogs.boxes().front().text.toStdString();

    // The devices' link as the wizard opens it, searched with the wizard's list of its device.
    TMBMFrame* devices = manager->MBMFrameNOR();
    if (!devices->Connected()) {
        devices->OpenConnection(true);
        WaitUntil([&] { return devices->Connected(); });
    }
    const TBenchIni ini;
    QString list = ini.ReadString("ModBusNOR", "search1", {});
    if (list.isEmpty())
        list = ini.ReadString("ModBusNOR", "search", {});
    searchLink(devices, list.toUtf8().constData());
    ASSERT_FALSE(guard.fired());
    QStringList names;
    for (const QStringList& row : devices->DeviceRows())
        names << row.last();
    EXPECT_TRUE(names.join(" | ").contains(QString::fromUtf8(c.device))) << names.join(" | ").toStdString();
    form.reset();
    manager.reset();
}

INSTANTIATE_TEST_SUITE_P(Tasks, ZebTaskOnItsRunBench,
                         ::testing::Values(TaskBench{5, "76.20"}, TaskBench{6, "63.01"}, TaskBench{7, "82.01"},
                                           TaskBench{8, "76.40"}, TaskBench{9, "76.31"}, TaskBench{10, "76.30"},
                                           TaskBench{11, "76.21"}, TaskBench{12, "ПХ-2 76.11"}),
                         [](const ::testing::TestParamInfo<TaskBench>& info) {
                             return "Task" + std::to_string(info.param.target);
                         });

// The default bench as scripts/run plays it, with its settings: the operator has found the 03x
// under task 2 (the seven modules below "ЗЕБ", the workspace below "НОРК-03x") and goes on to
// the wizards' tasks, whose first steps search the bench (and some the devices) themselves.
class ZebTasksAfterWorkspace : public ::testing::Test {
protected:
    static constexpr int kScale = 200;
    // A search, a wizard's step or a stopped run takes seconds.
    static constexpr int kStepWaitMs = brenmo::testing::kEventWaitMs;

    ZebTasksAfterWorkspace()
        : world(test::ReadSimBench("default.bench"), {"BRENMO_TIME_SCALE=" + std::to_string(kScale)})
    {
        testing_support::ensureApp();
        SetProcedureTimeScale(kScale);
        test::WriteBenchRunSettings("default.bench", world);
        TBenchIni settings;
        settings.WriteInteger(QStringLiteral("Settings"), QStringLiteral("tg"), 2);
        test::WriteLinkRetries(settings);
        auto factory = std::make_shared<TZebFrameFactory>();
        manager = std::make_unique<TManager>(factory);
        factory->SetManager(manager.get());
        form = std::make_unique<TMainForm>(*manager, kInfo);
        form->show(); // a wizard's first step runs when it is first shown
        QObject::connect(manager->MBMFrameZEB(), &TLinkFrame::OnNewSearch, [this] { ++benchSearches; });
    }
    ~ZebTasksAfterWorkspace() override
    {
        form.reset();
        manager.reset();
        UserAbort = false;
        SetProcedureTimeScale(1);
    }


    // Task 2's workspace of the 03x, selected in the tree.
    TNORFrame* findTheDevice()
    {
        if (!test::OpenAndSearch(manager->MBMFrameZEB(), kStepWaitMs) ||
            !test::OpenAndSearch(manager->MBMFrameNOR(), kStepWaitMs) || form->FamilyNode()->childCount() != 1)
            return nullptr;
        form->SelectNode(form->FamilyNode()->child(0));
        return dynamic_cast<TNORFrame*>(form->DeviceFrame());
    }

    void chooseTask(int target)
    {
        form->cbTargetGoal->setCurrentIndex(target);
        emit form->cbTargetGoal->activated(target);
    }

    // The step the wizard of TARGET runs when it first shows has searched the bench and ended,
    // or a box came up. Qt's own loop runs meanwhile, as the program's does.
    bool waitForBenchStep(int target, int searchesBefore)
    {
        const TWizardFrame* wizard = manager->WizardFrame(target);
        const bool neverFired = false;
        return test::PumpEventsUntil(
            [&] {
                const bool searched = benchSearches > searchesBefore && !manager->BenchSearch() && !manager->DeviceSearch();
                return !dialogs.boxes().empty() || (searched && !wizard->CheckRunning());
            },
            neverFired, kStepWaitMs);
    }

    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto& box : dialogs.boxes())
            texts << box.text;
        return texts;
    }

    ScriptedDialogService dialogs;
    ScopedDialogService dialogScope{dialogs};
    test::ZebWorld world;
    std::unique_ptr<TManager> manager;
    std::unique_ptr<TMainForm> form;
    int benchSearches = 0;
};

TEST_F(ZebTasksAfterWorkspace, WizardTasksLeaveTheWorkspaceAndTheBenchNodesAsTheyWere)
{
    TNORFrame* workspace = findTheDevice();
    ASSERT_NE(workspace, nullptr);
    const QStringList modules = childTexts(form->BenchNode());
    ASSERT_EQ(modules.size(), 7);
    ASSERT_TRUE(dialogs.boxes().empty()) << boxTexts().join('\n').toStdString();

    // Each wizard's bench step finds the modules its rule asks for. A wizard reads its lists
    // when it is made, and the search dialog keeps the last list it searched: each task's lists
    // are written before it is chosen. The 024 board's counts two of each kind and three
    // resistance modules exactly, those of its programmer unit's search too; the PX2 wizards one
    // generator and three resistance modules.
    const std::map<int, std::vector<std::pair<const char*, const char*>>> benchLists = {
        {9, {{"search1", "1, 3-7"}, {"search2", "2"}}},
        {11, {{"search1", "1, 3, 4, 7"}}},
        {12, {{"search", "1, 3, 4, 7"}}}};
    for (int target = 5; target <= 12; ++target) {
        SCOPED_TRACE(target);
        {
            TBenchIni settings;
            settings.WriteString(QStringLiteral("ModBusZEB"), QStringLiteral("search"), QStringLiteral("1-7"));
            if (benchLists.count(target))
                for (const auto& [key, list] : benchLists.at(target))
                    settings.WriteString(QStringLiteral("ModBusZEB"), QString::fromLatin1(key), QString::fromLatin1(list));
        }
        const int searchesBefore = benchSearches;
        chooseTask(target);
        EXPECT_EQ(form->CurrentFrame(), manager->WizardFrame(target));
        ASSERT_TRUE(waitForBenchStep(target, searchesBefore)) << "the wizard's first step did not end";
        EXPECT_TRUE(dialogs.boxes().empty()) << boxTexts().join('\n').toStdString();
        dialogs.clear();
        EXPECT_EQ(childTexts(form->BenchNode()), modules);
        EXPECT_EQ(manager->DeviceFrame(), workspace);
        EXPECT_EQ(workspace->TargetGoal(), 2);
    }

    chooseTask(2);
    EXPECT_TRUE(dialogs.boxes().empty()) << boxTexts().join('\n').toStdString();
    EXPECT_EQ(form->WizardNode(), nullptr);
    EXPECT_EQ(childTexts(form->BenchNode()), modules);
    ASSERT_EQ(childTexts(form->FamilyNode()), QStringList({"НОРК-03x"}));
    EXPECT_EQ(form->NodeFrame(form->FamilyNode()->child(0)), workspace);
    EXPECT_EQ(form->DeviceFrame(), workspace);
    EXPECT_EQ(form->CurrentFrame(), workspace) << "the workspace the operator had in view";
    EXPECT_EQ(workspace->TargetGoal(), 2);
    EXPECT_TRUE(workspace->btnStart->isEnabled());
}

TEST_F(ZebTasksAfterWorkspace, TaskStaysWhileTheWorkspaceVerifies)
{
    TNORFrame* workspace = findTheDevice();
    ASSERT_NE(workspace, nullptr);
    workspace->pgMain->setCurrentWidget(workspace->tsW);
    ASSERT_TRUE(workspace->btnStart->isEnabled());

    // In the middle of the run the operator tries the combo and the settings dialog, then
    // stops the run.
    int triedAt = -1;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!workspace->Running() || workspace->pb->value() < 1)
            return;
        poll.stop();
        chooseTask(3);
        ScopedModalScript ok([&](QDialog& d) {
            form->ParametrsDlg->cbTargetGoal->setCurrentIndex(6);
            form->ParametrsDlg->OKBtn->click();
            return d.result();
        });
        form->ToolsParametrsExecute();
        triedAt = workspace->pb->value();
        workspace->btnStart->click();
    });
    poll.start();
    bool fired = false;
    QTimer watchdog;
    test::ArmRunWatchdog(watchdog, fired, kStepWaitMs);
    workspace->btnStart->click(); // returns when the run has ended
    watchdog.stop();
    ASSERT_FALSE(fired) << "the run hung";
    ASSERT_GE(triedAt, 1) << "the run ended before the operator tried";

    const QString refused = QStringLiteral(
        "Идет проверка. Дождитесь ее окончания или остановите ее, затем смените целевую задачу.");
    EXPECT_EQ(boxTexts().count(refused), 2) << boxTexts().join('\n').toStdString();
    EXPECT_EQ(manager->TargetGoal(), 2);
    EXPECT_EQ(form->cbTargetGoal->currentIndex(), 2);
    EXPECT_EQ(form->WizardNode(), nullptr);
    EXPECT_EQ(workspace->TargetGoal(), 2);

    // Once the run (and a report of it) has ended, the task changes.
    const bool neverFired = false;
    ASSERT_TRUE(test::PumpEventsUntil([&] { return !workspace->CheckRunning(); }, neverFired, kStepWaitMs));
    dialogs.clear();
    chooseTask(3);
    EXPECT_EQ(manager->TargetGoal(), 3);
    EXPECT_EQ(workspace->TargetGoal(), 3);
    EXPECT_TRUE(dialogs.boxes().empty()) << boxTexts().join('\n').toStdString();
}

} // namespace
