// Every target task from Zeb417's main window, over the program's own data module and frame
// factory: the operator chooses a task in the combo (or the settings dialog) and finds its
// frame in the frame area, and its node in the tree brings it back after another node.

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

} // namespace
