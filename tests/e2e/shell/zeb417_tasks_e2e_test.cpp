// Every target task from Zeb417's main window, over the program's own data module and frame
// factory: the operator chooses a task in the combo (or the settings dialog) and finds its
// frame in the frame area, and its node in the tree brings it back after another node.

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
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
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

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

} // namespace
