// The main window over the data module (server clients faked): start-up from the ini file,
// the tree and the frame area, the settings dialog, the report menu and the one-second poll.

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"
#include "bench/shell/about_dlg.h"
#include "bench/shell/frame_wrappers.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/parametrs_dlg.h"
#include "bench/shell/placeholder_frames.h"
#include "bench/shell/report_opener.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/fake_com_clients.h"
#include "tests/bench/support/test_app.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace brenmo;
using namespace brenmo::zeb;
using namespace testing_support;

namespace {

// Tests that drive the main form by calling its handlers and setting its widgets directly, then
// compare what the form shows with the manager's state, the ini text and the recorded boxes. A
// manager is built first and the form on top of it, so a restart or tear-down has to drop the form
// before the manager. Settings come from the fixture's sandbox folder, and message boxes are
// collected by its guard. A modal dialog is answered by a ScopedModalScript, which has to be in
// place before the call that opens the dialog.
const TVersionInfo kInfo{"Бренмо ЗЕБ 417", "Бренмо", "2.0.1", "", "support@example.org"};

// A module page whose status read is answered only when the test says so.
class CountingPage : public TModulePage {
public:
    CountingPage() : TModulePage(mkFrequency) {}
    void SetAddress(int) override {}
    void BindDrivers(int, TModBusManager*) override {}
    void Activate(int) override {}
    // Ends the outstanding read, after which the next tick may start another.
    void answer() { StatusAnswered(); }
    // Counts reads started, whether or not they were answered.
    int reads = 0;

protected:
    // True reports a read under way. Nothing answers it by itself, so it stays outstanding until
    // answer() or ResetStatusPoll().
    bool StartStatusRead() override
    {
        ++reads;
        return true;
    }
};

class ShellMainForm : public ::testing::Test {
protected:
    void start()
    {
        // No frame factory is passed. TaskStaysWhileTheWizardsCheckRuns relies on the manager
        // making placeholder wizards in that case.
        manager = std::make_unique<TManager>(nullptr, TLinkClients{factory(), factory(), {}});
        form = std::make_unique<TMainForm>(*manager, kInfo);
    }
    MBComClientFactory factory()
    {
        // Each call makes a new client, but they all share one recording. The lambda holds the
        // fixture's pointer, so the manager that keeps it must not outlive the fixture.
        return [this] { return std::make_unique<FakeMBComClient>(rec); };
    }
    ~ShellMainForm() override
    {
        // The form goes before the manager it was built on, and both go while the sandbox, the
        // guard and the recording still exist.
        form.reset();
        manager.reset();
    }

    // Declared first so that the settings folder is redirected before anything else is made, and
    // restored only after all the other members are gone.
    IniSandbox box;
    WaitGuard guard;
    std::shared_ptr<Recording> rec = std::make_shared<Recording>();
    std::unique_ptr<TManager> manager;
    std::unique_ptr<TMainForm> form;
};

TEST_F(ShellMainForm, FreshStartAndDamagedSettings)
{
    start();
    EXPECT_EQ(form->pos(), QPoint(100, 50));
    EXPECT_EQ(form->size(), QSize(800, 600));
    EXPECT_EQ(form->BenchNode()->text(0), "ЗЕБ");
    EXPECT_EQ(form->FamilyNode()->text(0), "НОРК-03x");
    EXPECT_EQ(form->CurrentFrame(), manager->FrameZEB());
    EXPECT_FALSE(form->statusBar()->isVisibleTo(form.get()));
    // Restarts the program within one test. Without this reset, start() would replace the manager
    // while the old form still stood on it.
    form.reset();
    manager.reset();

    // Both values are bad: the tasks run from 0 to 12, so 13 is one past the last, and x is no
    // number.
    box.write("[Settings]\ntg=13\nnor=x\n");
    start(); // the data module refuses the task, the start goes on with family 0
    EXPECT_EQ(form->cbTargetGoal->currentIndex(), -1);
    ASSERT_EQ(guard.dialogs.boxes().size(), 1u);
    EXPECT_EQ(guard.dialogs.boxes()[0].text, "TManager.SetTargetGoal Value = ?");
    EXPECT_EQ(form->FamilyNode()->text(0), "НОРК-03x");
    EXPECT_EQ(form->CurrentFrame(), manager->FrameZEB());
    form.reset();
    manager.reset();

    box.write("[Settings]\ntg=12\n");
    start(); // the wizard tasks are the operator's as well
    EXPECT_EQ(form->cbTargetGoal->currentIndex(), 12);
    EXPECT_EQ(manager->TargetGoal(), 12);
    EXPECT_EQ(form->CurrentFrame(), manager->WizardFrame(12));
    form.reset();
    manager.reset();

    // Family 1 is read from nor: it shows up both as device ID 1 and as the other name on the
    // family node.
    box.write("[Settings]\ntg=2\nnor=1\n");
    start();
    EXPECT_EQ(form->cbTargetGoal->currentIndex(), 2);
    EXPECT_EQ(manager->TargetGoal(), 2);
    EXPECT_EQ(manager->DeviceID(), 1);
    EXPECT_EQ(form->FamilyNode()->text(0), "НОРК-02x");
}

TEST_F(ShellMainForm, FamilyNodeWithTargetZeroLeavesTheFrameAreaEmpty)
{
    start();
    form->SelectNode(form->FamilyNode());
    EXPECT_EQ(form->CurrentFrame(), nullptr);
    // The family node is still selected, so the change of task alone must fill the empty frame
    // area.
    form->cbTargetGoal->setCurrentIndex(1);
    form->cbTargetGoalChange();
    EXPECT_EQ(form->CurrentFrame(), manager->FrameNOR());
    form->SelectNode(form->BenchNode());
    EXPECT_EQ(form->CurrentFrame(), manager->FrameZEB());
}

TEST_F(ShellMainForm, SettingsDialogOkWritesAndCancelDoesNot)
{
    start();
    TParametrsDlg* dlg = form->ParametrsDlg;
    {
        // The braces end this script before the next one is installed. The click goes through the
        // dialog's own button, and d.result() hands that outcome back to the code that opened the
        // dialog.
        ScopedModalScript cancel([&](QDialog& d) {
            EXPECT_EQ(&d, dlg);
            EXPECT_TRUE(dlg->cbNORType->isEnabled());
            dlg->cbNORType->setCurrentIndex(1);
            dlg->CancelBtn->click();
            return d.result();
        });
        form->ToolsParametrsExecute();
    }
    EXPECT_FALSE(box.ini().ValueExists("Settings", "nor"));
    EXPECT_FALSE(box.ini().ValueExists("Settings", "tg"));
    EXPECT_EQ(form->FamilyNode()->text(0), "НОРК-03x");

    // A device node under the family node goes when the devices' line is closed.
    form->AddDeviceNode(0, "НОРК-03x", new TPlaceholderWorkspace);
    // The form does not free a device's frame when its node goes, so the test owns it. The same
    // workspace is put back into the tree further down.
    std::unique_ptr<QWidget> workspace(form->NodeFrame(form->FamilyNode()->child(0)));
    {
        ScopedModalScript ok([&](QDialog& d) {
            EXPECT_EQ(dlg->editPlaceNumber->text(), "1");
            // The cancelled run left index 1 in this same dialog object, so 0 here shows that
            // opening the dialog loads the settings again.
            EXPECT_EQ(dlg->cbNORType->currentIndex(), 0) << "loaded from the ini file";
            dlg->cbNORType->setCurrentIndex(1);
            dlg->cbTargetGoal->setCurrentIndex(3);
            dlg->editPlaceNumber->setText("7");
            dlg->OKBtn->click();
            return d.result();
        });
        form->ToolsParametrsExecute();
    }
    // Read afresh after the dialog has closed. The fallback -1 is no valid family or task, so it
    // cannot pass for a written value.
    const TBenchIni ini = box.ini();
    EXPECT_EQ(ini.ReadInteger("Settings", "nor", -1), 1);
    EXPECT_EQ(ini.ReadInteger("Settings", "tg", -1), 3);
    EXPECT_EQ(ini.ReadString("Settings", "PlaceNumber", ""), "7");
    EXPECT_EQ(form->FamilyNode()->text(0), "НОРК-02x");
    EXPECT_EQ(form->FamilyNode()->childCount(), 0);
    EXPECT_EQ(form->cbTargetGoal->currentIndex(), 3);
    EXPECT_EQ(manager->TargetGoal(), 3);
    EXPECT_EQ(manager->DeviceID(), 1);

    // With the devices' line open the family is fixed and the device stays.
    manager->MBMFrameNOR()->OpenConnection(false);
    // The rest depends on an open line: with it closed, the family box would be enabled and OK
    // would remove the device node, as above.
    ASSERT_TRUE(manager->NORManager()->Connected());
    form->AddDeviceNode(0, "НОРК-03x", workspace.get());
    {
        ScopedModalScript ok([&](QDialog& d) {
            EXPECT_FALSE(dlg->cbNORType->isEnabled());
            dlg->OKBtn->click();
            return d.result();
        });
        form->ToolsParametrsExecute();
    }
    EXPECT_EQ(form->FamilyNode()->childCount(), 1);
    // OK writes the keys even when nothing changed.
    box.write("");
    {
        ScopedModalScript ok([&](QDialog& d) {
            dlg->OKBtn->click();
            return d.result();
        });
        form->ToolsParametrsExecute();
    }
    // The file was emptied just before, so a key found now can only come from this OK.
    EXPECT_TRUE(box.ini().ValueExists("Settings", "PlaceNumber"));
    // An empty name with a null frame removes the device node. It is needed here because the
    // workspace is freed at the end of the test body, before the fixture destroys the form.
    form->AddDeviceNode(0, QString(), nullptr);
}

// Chooses TARGET in the main window's combo, as the operator does.
void chooseTask(TMainForm& form, int target)
{
    // Setting the index from code is only half of the operator's choice; the handler then acts on
    // the index it finds, and may put the old one back if the task is refused.
    form.cbTargetGoal->setCurrentIndex(target);
    form.cbTargetGoalChange();
}

TEST_F(ShellMainForm, WizardTasksShowTheirWizardsAndTheirNodeBringsThemBack)
{
    start();
    // Indexes 0 to 12; the loop below takes the wizards, 5 to 12.
    ASSERT_EQ(form->cbTargetGoal->count(), 13);
    EXPECT_EQ(form->cbTargetGoal->itemText(3), "Поверка прибора");
    EXPECT_EQ(form->WizardNode(), nullptr);
    for (int target = 5; target <= 12; ++target) {
        SCOPED_TRACE(target);
        chooseTask(*form, target);
        EXPECT_EQ(manager->TargetGoal(), target) << "the data module prepares what the combo shows";
        TWizardFrame* wizard = manager->WizardFrame(target);
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(form->CurrentFrame(), wizard);
        ASSERT_NE(form->WizardNode(), nullptr);
        EXPECT_EQ(form->WizardNode()->text(0), form->cbTargetGoal->itemText(target));
        // Going away and back shows that the node brings up the same wizard object, not a new one.
        form->SelectNode(form->BenchNode());
        EXPECT_EQ(form->CurrentFrame(), manager->FrameZEB());
        form->SelectNode(form->WizardNode());
        EXPECT_EQ(form->CurrentFrame(), wizard);
    }
    // The three are the bench, the family and the wizard node, after eight wizard tasks in a row.
    EXPECT_EQ(form->tv->topLevelItemCount(), 3) << "one wizard node, whatever the task";

    chooseTask(*form, 1); // back to a workspace task: the wizard goes from view and tree
    EXPECT_EQ(manager->TargetGoal(), 1);
    EXPECT_EQ(form->WizardNode(), nullptr);
    EXPECT_EQ(form->CurrentFrame(), manager->FrameZEB());

    TParametrsDlg* dlg = form->ParametrsDlg;
    ScopedModalScript ok([&](QDialog& d) {
        dlg->cbTargetGoal->setCurrentIndex(7);
        dlg->OKBtn->click();
        return d.result();
    });
    form->ToolsParametrsExecute();
    EXPECT_EQ(form->cbTargetGoal->currentIndex(), 7);
    EXPECT_EQ(form->CurrentFrame(), manager->WizardFrame(7));
    EXPECT_EQ(box.ini().ReadInteger("Settings", "tg", -1), 7);
}

// A factory whose LUM wizard cannot be made, as when its statistics database does not open.
class NoLumFactory : public TPlaceholderFrameFactory {
public:
    TWizardFrame* MakeWizard(int targetGoal) override
    {
        // Only task 7 fails; the others still get their placeholder, so that a working wizard can
        // be in view first.
        if (targetGoal == 7)
            LastErr.Raise("TProverkaLUM: statisticsLUM.sqlite");
        return TPlaceholderFrameFactory::MakeWizard(targetGoal);
    }
};

TEST_F(ShellMainForm, AWizardThatCannotBeMadeIsShownAsAnErrorAndLeavesNoOtherWizardInView)
{
    // Built by hand because start() passes no factory.
    manager = std::make_unique<TManager>(std::make_shared<NoLumFactory>(), TLinkClients{factory(), factory(), {}});
    form = std::make_unique<TMainForm>(*manager, kInfo);
    // Puts a wizard in view and in the tree, so that the failure below has something to clear
    // away.
    chooseTask(*form, 5);
    ASSERT_NE(form->WizardNode(), nullptr);
    form->cbTargetGoal->setCurrentIndex(7);
    EXPECT_THROW(form->cbTargetGoalChange(), EZebError); // the combo's handler shows it in a box
    EXPECT_EQ(form->WizardNode(), nullptr);
    EXPECT_EQ(form->CurrentFrame(), manager->FrameZEB());
}

TEST_F(ShellMainForm, TaskStaysWhileTheWizardsCheckRuns)
{
    start();
    chooseTask(*form, 6);
    auto* wizard = static_cast<TPlaceholderWizard*>(manager->WizardFrame(6));
    wizard->running = true;
    chooseTask(*form, 8);
    // chooseTask had set the combo to 8, so 6 means the handler put it back when it refused.
    EXPECT_EQ(form->cbTargetGoal->currentIndex(), 6);
    EXPECT_EQ(manager->TargetGoal(), 6);
    EXPECT_EQ(form->CurrentFrame(), wizard);
    ASSERT_EQ(guard.dialogs.boxes().size(), 1u);
    EXPECT_TRUE(guard.dialogs.boxes()[0].text.startsWith("Идет проверка"));

    TParametrsDlg* dlg = form->ParametrsDlg;
    {
        ScopedModalScript ok([&](QDialog& d) {
            dlg->cbTargetGoal->setCurrentIndex(2);
            dlg->OKBtn->click();
            return d.result();
        });
        form->ToolsParametrsExecute();
    }
    EXPECT_EQ(manager->TargetGoal(), 6) << "the settings dialog is refused alike";
    EXPECT_EQ(guard.dialogs.boxes().size(), 2u);

    wizard->running = false;
    chooseTask(*form, 8);
    EXPECT_EQ(manager->TargetGoal(), 8);
}

TEST_F(ShellMainForm, WizardAnnouncedAsTheDeviceStaysInViewWhenTheNextSearchStarts)
{
    start();
    chooseTask(*form, 5);
    TWizardFrame* wizard = manager->WizardFrame(5);
    // Here one frame plays two parts: the task's wizard and the announced device's frame.
    form->AddDeviceNode(0, "НОРК-022 (измеритель)", wizard);
    ASSERT_EQ(form->FamilyNode()->childCount(), 1);
    form->AddDeviceNode(0, QString(), nullptr); // the wizard's next device search
    EXPECT_EQ(form->FamilyNode()->childCount(), 0);
    // Removing a device node empties the frame area when it shows a plain workspace, but a wizard
    // belongs to the chosen task and has to stay.
    EXPECT_EQ(form->CurrentFrame(), wizard);
}

TEST_F(ShellMainForm, DeviceFrameIsForgottenBeforeItGoes)
{
    start();
    auto* workspace = new TPlaceholderWorkspace;
    // Set before the node is added, because the workspace is told its task at that moment: 2 here,
    // 2 in targetGoal below.
    form->cbTargetGoal->setCurrentIndex(2);
    form->AddDeviceNode(0, "НОРК-03x", workspace);
    EXPECT_EQ(form->DeviceFrame(), workspace);
    EXPECT_EQ(workspace->targetGoal, 2);
    form->SelectNode(form->FamilyNode()->child(0));
    EXPECT_EQ(form->CurrentFrame(), workspace);
    EXPECT_EQ(workspace->parentWidget() != nullptr, true);
    form->AddDeviceNode(0, QString(), nullptr);
    EXPECT_EQ(form->CurrentFrame(), nullptr);
    EXPECT_EQ(form->DeviceFrame(), nullptr);
    EXPECT_EQ(workspace->parentWidget(), nullptr) << "taken out of the window before it is freed";
    // With no parent left, the workspace is the test's to free; a Qt parent still holding it would
    // delete it along with the window.
    delete workspace;
}

TEST_F(ShellMainForm, ReportMenuHoldsEachFileOnce)
{
    start();
    auto* workspace = new TPlaceholderWorkspace;
    form->AddDeviceNode(0, "НОРК-03x", workspace);
    // The form hooked this handler up when the node was added. The first path arrives twice, once
    // by each route, and the second once: three calls, two menu entries.
    workspace->reportHandler("/tmp/report1.xlsx");
    form->AddReport("/tmp/report1.xlsx");
    form->AddReport("/tmp/report2.xlsx");
    ASSERT_EQ(form->pmReport->actions().size(), 2);
    EXPECT_EQ(form->pmReport->actions()[0]->text(), "/tmp/report1.xlsx");
    form->AddDeviceNode(0, QString(), nullptr);
    delete workspace;
}

// The report menu (also the tool bar's button) hands its file to the desktop; a file nothing
// can open is named in a box.
TEST_F(ShellMainForm, AReportNothingCanOpenIsNamedInABox)
{
    start();
    const QString report = QStringLiteral("/tmp/Отчеты/505.xls");
    form->AddReport(report);
    ASSERT_EQ(form->tbtnOpenReport->menu(), form->pmReport);
    QStringList opened;
    // Stands in for the desktop and reports the failure within the call, so the box is already
    // recorded when trigger() returns.
    ScopedReportLauncher desktop([&](const QString& file, std::function<void(const QString&)> failed) {
        opened << file;
        failed(QStringLiteral("нет программы для .xls"));
    });
    form->pmReport->actions()[0]->trigger();
    EXPECT_EQ(opened, QStringList{report});
    ASSERT_EQ(guard.dialogs.boxes().size(), 1u);
    EXPECT_EQ(guard.dialogs.boxes()[0].text, ReportNotOpenedText(report, "нет программы для .xls"));
    EXPECT_EQ(guard.dialogs.boxes()[0].caption, "Ошибка");
}

TEST_F(ShellMainForm, StatusPollWaitsForTheAnswer)
{
    start();
    auto* page = new CountingPage;
    form->AddModuleNode(1, "ГИХ (1)", page);
    // The page has to be in view for the ticks to poll it. The ticks are called by hand, so no
    // real seconds pass.
    form->SelectNode(form->BenchNode()->child(0));
    form->TimerTick();
    form->TimerTick();
    EXPECT_EQ(page->reads, 1) << "the second tick finds the first read unanswered";
    page->answer();
    form->TimerTick();
    EXPECT_EQ(page->reads, 2);
    page->ResetStatusPoll(); // the line closed: the read is given up
    form->TimerTick();
    EXPECT_EQ(page->reads, 3);
    // Takes the page out of the tree before the test deletes it, so the form is not left with a
    // dangling pointer.
    form->AddModuleNode(0, QString(), nullptr);
    delete page;
}

TEST_F(ShellMainForm, AboutBoxShowsTheBuildsVersion)
{
    TAboutDlg about(kInfo);
    EXPECT_EQ(about.windowTitle(), "О программе");
    EXPECT_EQ(about.VersionL->text(), "Версия: 2.0.1");
    EXPECT_EQ(about.CompanyNameL->text(), "Разработка фирмы \"Бренмо\"");
    EXPECT_EQ(about.CommentL->text(), "Комментарии: ");
    EXPECT_TRUE(about.SiteL->text().contains("support@example.org"));
    start();
    EXPECT_EQ(form->windowTitle(), " Бренмо ЗЕБ 417  2.0.1");
    // The checks inside the script run only if the dialog opens; the count proves that it did, and
    // just once.
    int shown = 0;
    ScopedModalScript script([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "О программе");
        ++shown;
        return int(QDialog::Accepted);
    });
    form->HelpAboutExecute();
    EXPECT_EQ(shown, 1);
}

} // namespace
