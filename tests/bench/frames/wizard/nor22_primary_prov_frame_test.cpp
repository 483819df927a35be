// The 022 measuring board's wizard offscreen, on recording fakes of the server's clients: the
// reference tab and its skip, the flashing tab's Retry, the fault-finding tab's points, its poll
// of a silent board, and leaving it.

#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "bench/devices/nork_base.h"
#include "bench/frames/wizard/nor22_primary_prov_frame.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka22_primary.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/search_device_dlg.h"
#include "tests/bench/frames/wizard/wizard_fixture.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/fake_com_clients.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace {

using brenmo::DialogService;
using brenmo::Variant;
using namespace brenmo::zeb;

using wizard_testing::waitFor;
using Recorded = wizard_testing::Recorded<TNOR22PrimaryProvFrame>;

// The wizard in a main window, both links on fakes that open at once, the procedure's modules
// and models bound.
struct Fixture {
    testing_support::IniSandbox ini;
    testing_support::WaitGuard guard;
    std::shared_ptr<testing_support::Recording> rec = std::make_shared<testing_support::Recording>();
    testing_support::FakeMBComClient* devicesClient = nullptr;
    std::unique_ptr<TMBMFrame> bench = makeLink("ModBusZEB", nullptr);
    std::unique_ptr<TMBMFrame> devices = makeLink("ModBusNOR", &devicesClient);
    TSearchDeviceDlg searchDialog;
    std::unique_ptr<QMainWindow> main = std::make_unique<QMainWindow>();
    Recorded* wizard = nullptr;

    Fixture()
    {
        testing_support::ensureApp();
        bench->SetPortText("COM7");
        devices->SetPortText("COM4");
        bench->SetSearchDialog(&searchDialog);
        devices->SetSearchDialog(&searchDialog);
        wizard = new Recorded;
        wizard->SetLinkFrames(bench.get(), devices.get());
        main->setCentralWidget(wizard);
        wizard->SetZEBManager(bench->ModBusManager());
        wizard->SetDeviceManager(devices->ModBusManager());
        for (int a : {1, 2})
            wizard->AddGIXAddress(a);
        for (int a : {3, 4})
            wizard->AddGKXAddress(a);
        for (int a : {5, 6, 7})
            wizard->AddGRXAddress(a);
        LastErr.Clear();
        wizard->BindDevices();
    }
    ~Fixture()
    {
        main.reset(); // the wizard before the links it watches
        devices.reset();
        bench.reset();
    }
    std::unique_ptr<TMBMFrame> makeLink(const char* section, testing_support::FakeMBComClient** client)
    {
        return wizard_testing::makeFakeLink(rec, section, client);
    }
    // The fault-finding tab drives the bench and reads the board: both links open.
    void openLinks()
    {
        bench->OpenConnection(false);
        devices->OpenConnection(false);
        ASSERT_TRUE(waitFor([&] { return bench->Connected() && devices->Connected(); }));
    }
    std::size_t calls(const char* prefix) const
    {
        return std::count_if(rec->calls.begin(), rec->calls.end(),
                             [prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    }
    std::vector<std::string> boxTexts() const { return wizard_testing::boxTexts(guard); }
};

TEST(NOR22PrimaryProvFrame, TheFrameFactoryGivesItForTargetTask5)
{
    testing_support::IniSandbox ini;
    testing_support::ensureApp();
    TZebFrameFactory factory;
    std::unique_ptr<TWizardFrame> wizard(factory.MakeWizard(5));
    EXPECT_NE(dynamic_cast<TNOR22PrimaryProvFrame*>(wizard.get()), nullptr);
}

TEST(NOR22PrimaryProvFrame, BindingPutsTheBoardAndTheControlBoardAtTheirSearchAddresses)
{
    Fixture f;
    TProverka22Primary& procedure = f.wizard->Procedure();
    EXPECT_EQ(procedure.Device()->MBAddress(), 129);
    EXPECT_EQ(procedure.Device()->MBManager(), f.devices->ModBusManager());
    EXPECT_EQ(procedure.GRX(3).MBAddress(), 7);
    EXPECT_EQ(procedure.GKX(2).MBAddress(), 4);
}

struct ReferenceCase {
    const char* name;
    bool skipFlashing;
    const char* r23;
    const char* tabAfter;
    bool gbMainEnabled;
};

// Next on the reference tab hands the four resistors to the procedure: with the flashing skipped
// (the default) it goes straight to the board's tab, else to the flashing tab; a resistor out of
// range ends the check with a report of what was entered, on the serial tab until its dialog.
TEST(NOR22PrimaryProvFrame, TheReferenceTabGoesOnOrEndsWithAReport)
{
    const ReferenceCase cases[] = {
        {"flashing skipped", true, "501", "tsNOR", true},
        {"flashing wanted", false, "499", "tsBL", true},
        {"R23 out of range", true, "510", "tsZN", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.wizard->CheckBox("cbSkipProgrammingPrim")->setChecked(c.skipFlashing);
        f.wizard->MoveToTab("tsOporRes");
        EXPECT_EQ(f.wizard->RangeLabel("lblR9min")->text(), "499 (Ом)");
        EXPECT_EQ(f.wizard->RangeLabel("lblR23max")->text(), "501 (Ом)");
        for (const char* name : {"editOporRes9", "editOporRes22", "editOporRes10"})
            f.wizard->Edit(name)->setText("500");
        f.wizard->Edit("editOporRes23")->setText(c.r23);
        f.wizard->btnNextClick();
        EXPECT_EQ(f.wizard->ActiveTabName(), c.tabAfter);
        EXPECT_EQ(f.wizard->gbMain->isEnabled(), c.gbMainEnabled);
        if (!c.gbMainEnabled) {
            EXPECT_TRUE(f.wizard->Edit("editOporRes23")->text().isEmpty());
            EXPECT_TRUE(f.wizard->Procedure().AnyOporResOutOfRange());
        }
    }
}

// The flashing tab searches the bench control board; when it stays silent the programmer is not
// started, and Retry repeats that tab's search only.
TEST(NOR22PrimaryProvFrame, AFlashingTabWithoutTheControlBoardSaysSoAndRetriesItsSearch)
{
    Fixture f;
    f.guard.dialogs.answerNext(DialogService::Retry);
    f.guard.dialogs.answerNext(DialogService::Abort);
    f.wizard->MoveToTab("tsBL");
    ASSERT_TRUE(waitFor([&] { return f.calls("GetDeviceName") == 1; }));
    EXPECT_EQ(f.wizard->CurrDev(), 7);
    f.devicesClient->events_.exchange(0, 1, 17, Variant(), 1);
    ASSERT_TRUE(waitFor([&] { return f.calls("GetDeviceName") == 2; })) << f.boxTexts().size();
    f.devicesClient->events_.exchange(0, 1, 17, Variant(), 1);
    ASSERT_TRUE(waitFor([&] { return f.boxTexts().size() == 2; }));
    const std::vector<std::string> expected(2, "Не удалось установить связь со стендом.");
    EXPECT_EQ(f.boxTexts(), expected);
    EXPECT_EQ(f.wizard->shown, (QStringList{"tsBL", "tsBL"}));
    EXPECT_EQ(f.wizard->Procedure().Programmer(), nullptr);
    EXPECT_FALSE(f.guard.fired());
}

// Each group's "Изменить" steps through the points 1..6 and starts again at 1; the tab starts
// every group at point 1 with Back and "Диагностика" disabled.
TEST(NOR22PrimaryProvFrame, ChangeCyclesEachGroupsPoints)
{
    Fixture f;
    f.openLinks();
    f.wizard->MoveToTab("tsDiagnoz");
    using G = TNOR22PrimaryProvFrame::TDiagnozeGroup;
    for (G g : {G::dgR, G::dgI, G::dgF})
        EXPECT_EQ(f.wizard->DiagnozePoint(g), 1);
    EXPECT_FALSE(f.wizard->btnBack->isEnabled());
    EXPECT_FALSE(f.wizard->btnDiagnoz->isEnabled());
    EXPECT_EQ(f.wizard->btnNext->text(), "Далее >");
    EXPECT_TRUE(f.wizard->Timer()->isActive());
    std::vector<int> points;
    for (int i = 0; i < 6; ++i) {
        f.wizard->btnDiagnozeIClick();
        points.push_back(f.wizard->DiagnozePoint(G::dgI));
    }
    EXPECT_EQ(points, (std::vector<int>{2, 3, 4, 5, 6, 1}));
    EXPECT_EQ(f.wizard->DiagnozePoint(G::dgR), 1);
}

// A silent board gets no new round of reads while the last one is unanswered; leaving the tab
// stops the poll and gives "Диагностика" back.
TEST(NOR22PrimaryProvFrame, TheFaultFindingPollWaitsForTheLastRound)
{
    Fixture f;
    f.openLinks();
    f.wizard->MoveToTab("tsDiagnoz");
    f.wizard->Timer()->stop(); // the test ticks it
    f.rec->calls.clear();
    f.wizard->TimerTimer();
    const std::size_t firstRound = f.rec->calls.size();
    EXPECT_GT(firstRound, 0u);
    EXPECT_TRUE(f.wizard->PollPending());
    f.wizard->TimerTimer();
    f.wizard->TimerTimer();
    EXPECT_EQ(f.rec->calls.size(), firstRound);

    f.wizard->btnNextClick();
    EXPECT_NE(f.wizard->ActiveTabName(), "tsDiagnoz");
    EXPECT_FALSE(f.wizard->Timer()->isActive());
    EXPECT_TRUE(f.wizard->btnDiagnoz->isEnabled());
}

} // namespace

namespace {

// "Диагностика" connects the board on its tab; the end of that search opens the fault-finding
// tab instead of starting the check.
TEST(NOR22PrimaryProvFrame, DiagnoseConnectsTheBoardAndOpensTheFaultFindingTab)
{
    Fixture f;
    f.bench->OpenConnection(false);
    ASSERT_TRUE(waitFor([&] { return f.bench->Connected(); }));
    f.wizard->btnDiagnozClick();
    EXPECT_EQ(f.wizard->ActiveTabName(), "tsNOR");
    ASSERT_TRUE(waitFor([&] { return f.calls("GetDeviceName") == 1; }));
    EXPECT_EQ(f.wizard->CurrDev(), 1);
    f.devicesClient->events_.exchange(0, 129, 17, Variant::str("НОРК-022 76.20.01"), 0);
    ASSERT_TRUE(waitFor([&] { return f.wizard->ActiveTabName() == "tsDiagnoz"; }));
    EXPECT_TRUE(f.wizard->Timer()->isActive());
    EXPECT_EQ(f.wizard->btnNext->text(), "Далее >");
    EXPECT_TRUE(f.boxTexts().empty());
    EXPECT_FALSE(f.guard.fired());
}

} // namespace
