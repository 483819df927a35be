// The data module, the link frames and the dialogs on recording fakes of the server's clients:
// the test plays the server's answers.

#include "bench/comm/bitbus_manager.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/shell/bbm_frame.h"
#include "bench/shell/device_dlg.h"
#include "bench/shell/frame_bin.h"
#include "bench/shell/frame_wrappers.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/placeholder_frames.h"
#include "bench/shell/search_device_dlg.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/fake_com_clients.h"
#include "tests/bench/support/test_app.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace brenmo;
using namespace brenmo::zeb;
using namespace testing_support;

namespace {

// Names the tests put into the fakes' answers. The manager tells the kind of an answering module
// or device from this text: a 64.11.03 name ends up among the mkFrequency pages, a 64.45.02 name
// among the mkResistance ones. Titles it announces are built from them, so changing a text here
// changes the expected strings below.
const char* kGIX = "ГИХ 64.11.03";
const char* kGKX = "ГКХ 64.12.01";
const char* kGRX = "ГРХ-2 64.45.02";
const char* kNORK30 = "НОРК-03x 63.01.01.07";

// One fake Modbus line. The client belongs to whoever calls the factory, so the raw pointer is
// null until the factory has run and dangles once that owner is gone; the recording is shared and
// outlives it. The factory's lambda keeps this, so a Link must stay where it is while a manager
// may still call it.
struct Link {
    std::shared_ptr<Recording> rec = std::make_shared<Recording>();
    FakeMBComClient* client = nullptr;
    MBComClientFactory factory()
    {
        return [this] {
            auto c = std::make_unique<FakeMBComClient>(rec);
            client = c.get();
            return c;
        };
    }
    // The server's answer to a name request of ADDRESS: NAME, or silence when null.
    void name(int address, const char* text)
    {
        // The last argument is the outcome: 0 comes with a text, 1 with an empty Variant, which
        // the frame logs as a device that does not answer. A silence is therefore an answer too,
        // and it counts towards the end of a search.
        if (text)
            client->events_.exchange(0, address, 17, Variant::str(text), 0);
        else
            client->events_.exchange(0, address, 17, Variant(), 1);
    }
};

// Each test gets its own ini, scripted message boxes, two fake Modbus lines and a manager on them.
// Two recorders turn the manager's signals into strings, so that the order of announcements can be
// compared as a whole.
class ShellManager : public ::testing::Test {
protected:
    ShellManager()
    {
        // Address, name and whether a frame came along. A search that clears the tree sends
        // address 0, no name and no frame, which prints as "0  null" with two spaces; the page of
        // a module at 1 prints as "1 ГИХ (1) frame". The connection belongs to this manager: a
        // test that builds another one records nothing from it.
        QObject::connect(manager.get(), &TManager::OnAddModule, [this](int a, const QString& n, QWidget* f) {
            modules.push_back(fmt::format("{} {} {}", a, n.toStdString(), f ? "frame" : "null"));
        });
        QObject::connect(manager.get(), &TManager::OnAddDevice, [this](int a, const QString& n, QWidget* f) {
            devicesSeen.push_back(fmt::format("{} {} {}", a, n.toStdString(), f ? "frame" : "null"));
        });
    }

    // The port name is never opened for real, as the client is a fake. A failed ASSERT here leaves
    // this helper and not the test that called it.
    void open(TMBMFrame* frame)
    {
        frame->SetPortText("/dev/pts/99");
        frame->OpenConnection(false);
        ASSERT_TRUE(frame->Connected());
    }
    // Fills the dialog's result directly, which bypasses its parsing and checks. Both links use
    // this one dialog, so the list has to be set before each search. Search throws EZebError for
    // an empty list or a closed line.
    void search(TMBMFrame* frame, const QStringList& addresses)
    {
        manager->SearchDeviceDlg()->AdrList = addresses;
        frame->Search();
    }

    // Order matters from here on: the manager stores its settings when it is destroyed and its
    // factories point into the two links, so the sandbox and the links are declared before it and
    // go after it.
    IniSandbox box;
    WaitGuard guard; // scripted message boxes
    Link bench, devices;
    std::unique_ptr<TManager> manager = std::make_unique<TManager>(
        nullptr, TLinkClients{bench.factory(), devices.factory(), {}});
    std::vector<std::string> modules, devicesSeen;
};

// Pumps (outside any wait, as the main loop does) until the frame is freed.
bool processUntilFreed(const QPointer<QWidget>& frame)
{
    // A plain event loop instead of WaitUntil, because the bin holds its frames for as long as a
    // wait runs; under WaitUntil the frame would never go.
    QEventLoop loop;
    QTimer poll, limit;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!frame)
            loop.quit();
    });
    // Gives up after 5 seconds, so a frame that is never freed makes the function return false
    // instead of hanging the test. The QPointer turns null by itself when the widget is destroyed.
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(10);
    limit.start(5000);
    loop.exec();
    return !frame;
}

// Five addresses are asked and two stay silent. The start of the search announces the clearing at
// once; the pages wait for the fifth answer, since what can be built depends on the whole set of
// modules found.
TEST_F(ShellManager, BenchSearchBuildsPagesOfAnsweringModulesOnly)
{
    open(manager->MBMFrameZEB());
    search(manager->MBMFrameZEB(), {"1", "3", "4", "5", "9"});
    EXPECT_EQ(modules, std::vector<std::string>{"0  null"});
    EXPECT_TRUE(manager->BenchSearch());
    bench.name(1, kGIX);
    bench.name(3, nullptr); // silent: no module of kind 8
    bench.name(4, kGRX);
    bench.name(5, kGKX);
    EXPECT_EQ(modules.size(), 1u) << "pages come once the last answer is in";
    bench.name(9, nullptr);
    EXPECT_EQ(modules, (std::vector<std::string>{"0  null", "1 ГИХ (1) frame", "4 ГРХ-2 (4) frame", "5 ГКХ (5) frame"}));
    EXPECT_EQ(manager->FoundModules().Count(), 3);
    EXPECT_FALSE(manager->BenchSearch());
    EXPECT_EQ(manager->ModulePages(mkResistance).size(), 1u);
    auto* page = dynamic_cast<TPlaceholderModulePage*>(manager->ModulePages(mkFrequency).front());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->address, 1);
    EXPECT_EQ(page->bench, manager->ZEBManager());

    // The frame lists the devices that answered and logs every answer.
    const auto rows = manager->MBMFrameZEB()->DeviceRows();
    // Silent addresses get no row, so 1, 4 and 5 fill rows 0 to 2 and row 1 is address 4. The log
    // has a row per answer, five in all, and its row 1 is the silent address 3. The first log
    // column is cut off before comparing.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], QStringList({"", "4", QString::fromUtf8(kGRX)}));
    EXPECT_EQ(manager->MBMFrameZEB()->LogRows().size(), 5u);
    EXPECT_EQ(manager->MBMFrameZEB()->LogRows()[1].mid(1), QStringList({"3", "0", "Прибор не отвечает", ""}));

    // The next bench search clears the tree first, then frees the pages once no wait runs.
    QPointer<QWidget> old = page;
    // The page leaves the tree at once but is still alive when Search returns: it is handed over
    // for later disposal and goes when the main loop turns.
    search(manager->MBMFrameZEB(), {"1"});
    EXPECT_EQ(modules.back(), "0  null");
    EXPECT_TRUE(old);
    EXPECT_TRUE(processUntilFreed(old));
}

// An answer has to be credited to the newest search, and the end of an older one must not rebuild
// or clear anything.
TEST_F(ShellManager, LatestSearchOwnsTheListWhileAnEarlierOneIsStillRetried)
{
    // A search over 1-9 whose addresses 5-9 are silent is still being retried when a second
    // search of 1, 2, 3 starts; the server answers the newer requests before the old retries.
    open(manager->MBMFrameZEB());
    search(manager->MBMFrameZEB(), {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    bench.name(1, kGIX);
    bench.name(2, kGRX);
    bench.name(3, kGKX);
    bench.name(4, nullptr);
    // At this point the first search still misses 5 to 9. The second one clears the tree again,
    // hence two "0  null" entries, and needs just its own three answers to finish.
    search(manager->MBMFrameZEB(), {"1", "2", "3"});
    bench.name(1, kGIX);
    bench.name(2, kGRX);
    bench.name(3, kGKX);
    EXPECT_FALSE(manager->BenchSearch()) << "the latest search has all its answers";
    EXPECT_EQ(manager->MBMFrameZEB()->DeviceRows().size(), 3u);
    EXPECT_EQ(modules, (std::vector<std::string>{"0  null", "0  null", "1 ГИХ (1) frame", "2 ГРХ-2 (2) frame",
                                                 "3 ГКХ (3) frame"}));
    // These five answers complete the older search. Were they counted for the list, the rows would
    // change or a second set of pages would be announced; rows stay at 3 and announcements at 5.
    for (int address = 5; address <= 9; ++address)
        bench.name(address, nullptr); // the first search's late silences
    EXPECT_EQ(manager->MBMFrameZEB()->DeviceRows().size(), 3u) << "nothing is lost when the older search ends";
    EXPECT_EQ(manager->FoundModules().Count(), 3);
    EXPECT_EQ(modules.size(), 5u);
}

TEST(ShellFrameBin, NeverFreesUnderARunningWait)
{
    WaitGuard guard;
    TFrameBin bin;
    // No parent, so the bin alone is responsible for deleting it.
    QPointer<QWidget> frame = new QWidget;
    bool aliveAfterTheWait = false;
    bool freedInside = false;
    // Runs once the wait below pumps events, so the frame is handed in while that wait is already
    // running.
    after(0, [&] { bin.Dispose(frame); });
    // A wait that lasts a few turns of the bin's retry after the frame was handed in.
    bool done = false;
    after(300, [&] { done = true; });
    // The condition is evaluated during the wait, which makes it the place to notice a frame freed
    // too early. The flag keeps its value once set.
    WaitUntil([&] {
        freedInside = freedInside || frame.isNull();
        return done;
    });
    aliveAfterTheWait = !frame.isNull();
    EXPECT_FALSE(freedInside);
    EXPECT_TRUE(aliveAfterTheWait);
    // With the wait over, the bin's next retry may delete the frame, and it then holds nothing.
    EXPECT_TRUE(processUntilFreed(frame));
    EXPECT_EQ(bin.Held(), 0);
}

TEST_F(ShellManager, TargetZeroDeviceSearchEndsAndAnnouncesNothing)
{
    open(manager->MBMFrameNOR());
    bool ended = false;
    // Search and answers are played from inside the wait, so it is the search's end that releases
    // it. The second address is silent, which shows that a silence finishes a search as well as a
    // name does.
    after(0, [&] {
        search(manager->MBMFrameNOR(), {"1", "2"});
        devices.name(1, kNORK30);
        devices.name(2, nullptr);
        ended = true;
    });
    WaitForAnswer(wfSearch); // the search's end lowers it
    EXPECT_TRUE(ended);
    EXPECT_FALSE(guard.fired());
    // No target goal was set, so the recognised device at address 1 leads to no workspace: the
    // clearing at the start is all that is announced, and no message box appears.
    EXPECT_EQ(devicesSeen, std::vector<std::string>{"0  null"});
    EXPECT_FALSE(manager->DeviceSearch());
    EXPECT_TRUE(guard.dialogs.boxes().empty());
}

// A workspace is prepared when the device is of the chosen family and the bench modules that
// family needs have been found. Here the same device is refused under family 1 and accepted under
// family 0.
TEST_F(ShellManager, DeviceFrameNeedsTheModulesOfItsFamily)
{
    manager->SetTargetGoal(1);
    manager->SetDeviceID(1);
    open(manager->MBMFrameZEB());
    search(manager->MBMFrameZEB(), {"1", "2"});
    bench.name(1, kGIX);
    bench.name(2, kGRX);
    open(manager->MBMFrameNOR());
    search(manager->MBMFrameNOR(), {"7"});
    devices.name(7, kNORK30);
    EXPECT_EQ(devicesSeen, std::vector<std::string>{"0  null"}) << "family 1 needs a current module";

    // The bench is not searched again: the modules found earlier still count for the new family.
    // Two device searches give two clearings, followed by the one workspace.
    manager->SetDeviceID(0);
    search(manager->MBMFrameNOR(), {"7", "8"});
    devices.name(7, kNORK30);
    devices.name(8, nullptr); // a silent address is no 03x device
    EXPECT_EQ(devicesSeen, (std::vector<std::string>{"0  null", "0  null", "0 НОРК-03x frame"}));
    auto* workspace = dynamic_cast<TPlaceholderWorkspace*>(manager->DeviceFrame());
    ASSERT_TRUE(workspace);
    // The announcement carries 0 as address, so the real one, 7, is checked on the workspace. Its
    // gix and grx lists hold the addresses of the bench modules by kind, 1 and 2.
    EXPECT_EQ(workspace->deviceAddress, 7);
    EXPECT_EQ(workspace->deviceName, QString::fromUtf8(kNORK30));
    EXPECT_EQ(workspace->gix, std::vector<int>{1});
    EXPECT_EQ(workspace->grx, std::vector<int>{2});
    EXPECT_TRUE(workspace->bound);
    EXPECT_EQ(workspace->deviceManager, manager->NORManager());
    EXPECT_EQ(workspace->benchManager, manager->ZEBManager());
}

// The second search overwrites the shared dialog's address list while the first is still running,
// so each link has to keep its own count. The bench search still waits for two answers after the
// device link has had its one.
TEST_F(ShellManager, SearchesOfTwoLinksKeepTheirOwnCounts)
{
    open(manager->MBMFrameZEB());
    open(manager->MBMFrameNOR());
    search(manager->MBMFrameZEB(), {"1", "2"});
    search(manager->MBMFrameNOR(), {"5"});
    devices.name(5, kNORK30);
    EXPECT_TRUE(manager->BenchSearch()) << "the device answer does not count for the bench search";
    bench.name(1, kGIX);
    bench.name(2, kGRX);
    EXPECT_FALSE(manager->BenchSearch());
    EXPECT_EQ(modules.size(), 3u);
}

TEST_F(ShellManager, ClosingTheLineEndsItsSearch)
{
    open(manager->MBMFrameZEB());
    search(manager->MBMFrameZEB(), {"1", "2"});
    bench.name(1, kGIX);
    // Address 2 never answers, so closing the line has to end the search. What was found by then
    // is kept: module 1 gets its page.
    manager->MBMFrameZEB()->CloseConnection();
    EXPECT_FALSE(manager->BenchSearch());
    EXPECT_EQ(modules, (std::vector<std::string>{"0  null", "1 ГИХ (1) frame"}));
}

// A wizard is made once for its goal and returned again when the goal is set anew; an unknown goal
// is refused with an exception.
TEST_F(ShellManager, TargetGoals)
{
    manager->SetTargetGoal(7);
    TWizardFrame* wizard = manager->WizardFrame(7);
    ASSERT_TRUE(wizard);
    manager->SetTargetGoal(7);
    EXPECT_EQ(manager->WizardFrame(7), wizard);
    try {
        manager->SetTargetGoal(13);
        FAIL();
    } catch (const EZebError& e) {
        EXPECT_STREQ(e.what(), "TManager.SetTargetGoal Value = ?");
    }
    // The new value is taken before it is rejected, so after the exception the goal reads 13 and a
    // valid one must be set before going on.
    EXPECT_EQ(manager->TargetGoal(), 13);

    // Target 7 takes one module of each kind from a bench search, and the device by name.
    manager->SetTargetGoal(7);
    open(manager->MBMFrameZEB());
    search(manager->MBMFrameZEB(), {"1", "2", "3"});
    bench.name(1, kGIX);
    bench.name(2, kGKX);
    bench.name(3, kGRX);
    // The pointer from the first call is still good after the detour through 13. Modules are
    // sorted by name, not by address order: 1 goes to gix, 2 to gkx, 3 to grx.
    auto* lum = dynamic_cast<TPlaceholderWizard*>(wizard);
    EXPECT_EQ(std::tuple(lum->gix, lum->gkx, lum->grx), std::tuple(1, 2, 3));
    EXPECT_TRUE(modules.empty()) << "a wizard's search neither takes module pages nor makes any";
}

// The operator's frames of tasks 1 to 4 outlive the searches a wizard makes, so that they are
// found again when the operator comes back to their task.
TEST_F(ShellManager, AWizardsSearchesLeaveTheModulePagesAndTheWorkspace)
{
    // Task 2 first gets its pages and its workspace; their pointers are kept so that the wizard's
    // searches can be shown to leave the very same objects in place.
    manager->SetTargetGoal(2);
    open(manager->MBMFrameZEB());
    search(manager->MBMFrameZEB(), {"1", "2"});
    bench.name(1, kGIX);
    bench.name(2, kGRX);
    open(manager->MBMFrameNOR());
    search(manager->MBMFrameNOR(), {"7"});
    devices.name(7, kNORK30);
    TDeviceWorkspace* workspace = manager->DeviceFrame();
    ASSERT_TRUE(workspace);
    TModulePage* page = manager->ModulePages(mkFrequency).front();
    // Emptied so that what follows holds the wizard's announcements alone.
    modules.clear();
    devicesSeen.clear();

    manager->SetTargetGoal(6);
    auto* wizard = dynamic_cast<TPlaceholderWizard*>(manager->WizardFrame(6));
    ASSERT_TRUE(wizard);
    // Two modules of one kind answer, unlike in the first search. The wizard's grxList takes both,
    // 2 and 3, while the module pages stay as task 2 left them, with one mkResistance page.
    search(manager->MBMFrameZEB(), {"1", "2", "3"});
    bench.name(1, kGIX);
    bench.name(2, kGRX);
    bench.name(3, kGRX);
    EXPECT_TRUE(modules.empty());
    EXPECT_EQ(manager->ModulePages(mkFrequency), std::vector<TModulePage*>{page});
    EXPECT_EQ(manager->ModulePages(mkResistance).size(), 1u);
    EXPECT_EQ(wizard->gix, 1);
    EXPECT_EQ(wizard->grxList, (std::vector<int>{2, 3}));
    search(manager->MBMFrameNOR(), {"7"});
    devices.name(7, kNORK30);
    // No "0  null" comes first, because a wizard's device search does not clear the workspace.
    // DeviceFrame still returns the old one, and the wizard holds the device itself.
    EXPECT_EQ(devicesSeen, std::vector<std::string>{"0 НОРК-03x frame"});
    EXPECT_EQ(manager->DeviceFrame(), workspace);
    EXPECT_EQ(wizard->deviceAddress, 7);
    EXPECT_TRUE(wizard->bound);

    // Back at a workspace's task, a search takes the pages and the workspace as before.
    manager->SetTargetGoal(2);
    search(manager->MBMFrameZEB(), {"1", "2"});
    bench.name(1, kGIX);
    bench.name(2, kGRX);
    EXPECT_EQ(modules, (std::vector<std::string>{"0  null", "1 ГИХ (1) frame", "2 ГРХ-2 (2) frame"}));
    search(manager->MBMFrameNOR(), {"7"});
    // The workspace is given up when the search starts, not when the device answers, so
    // DeviceFrame is null in between and callers have to expect that.
    EXPECT_EQ(devicesSeen.back(), "0  null");
    EXPECT_EQ(manager->DeviceFrame(), nullptr);
    devices.name(7, kNORK30);
    EXPECT_NE(manager->DeviceFrame(), nullptr);
}

TEST_F(ShellManager, EmptyOrClosedSearchIsRefused)
{
    // The empty list is tested before the line: the line is closed here as well, yet the error
    // recorded is the one about the list. The next call has an address and fails on the closed
    // line.
    EXPECT_THROW(search(manager->MBMFrameZEB(), {}), EZebError);
    EXPECT_EQ(LastErr.Text(), "TMBMFrame.Search - empty AdrList");
    EXPECT_THROW(search(manager->MBMFrameZEB(), {"1"}), EZebError); // line closed
    EXPECT_FALSE(manager->BenchSearch()) << "a search that asked nothing has ended";
}

TEST_F(ShellManager, LinkSettingsRoundTripThroughTheIni)
{
    // Has to go before the file is written, otherwise its destructor would overwrite the settings
    // under test.
    manager.reset(); // it stores its own settings when it goes
    box.write("[ModBusZEB]\nComPort=/dev/ttyUSB3\nComSpeed=19200\nMode=1\nParity=0\nRetries=3\n"
              "AnswerDelay=700\nInterByte=15\n[BitBusNOR]\nComPort=1\nSpeed=2\n");
    manager = std::make_unique<TManager>(nullptr, TLinkClients{bench.factory(), devices.factory(), {}});
    TMBMFrame* zeb = manager->MBMFrameZEB();
    EXPECT_EQ(zeb->PortText(), "/dev/ttyUSB3");
    EXPECT_EQ(zeb->SpeedValue(), 19200);
    // ComPort=1 in the BitBusNOR section is an index counted from zero and so reads as COM2, and
    // Speed=2 gives 4800. They are stored back as the text COM2 and, under the key ComSpeed, as
    // 4800. The ModBusNOR section is absent, so its frame shows defaults.
    EXPECT_EQ(manager->BBMFrameNOR()->PortText(), "COM2");
    EXPECT_EQ(manager->BBMFrameNOR()->SpeedValue(), 4800);
    EXPECT_EQ(manager->MBMFrameNOR()->PortText(), "COM2");
    EXPECT_EQ(manager->MBMFrameNOR()->SpeedValue(), 19200);
    zeb->OpenConnection(true);
    // The recording is shared by both managers and was not cleared. The first entry belongs to
    // this opening because the earlier manager opened no line.
    EXPECT_EQ(bench.rec->calls.front(), "ComPort /dev/ttyUSB3");
    EXPECT_NE(std::find(bench.rec->calls.begin(), bench.rec->calls.end(), "Mode 1"), bench.rec->calls.end());
    manager.reset(); // the frames store their settings
    const TBenchIni ini = box.ini();
    EXPECT_EQ(ini.ReadInteger("ModBusZEB", "Mode", -1), 1);
    EXPECT_EQ(ini.ReadInteger("ModBusZEB", "AnswerDelay", -1), 700);
    EXPECT_EQ(ini.ReadInteger("ModBusZEB", "InterByte", -1), 15);
    EXPECT_EQ(ini.ReadString("ModBusZEB", "ComPort", ""), "/dev/ttyUSB3");
    // A line never opened keeps what the file said.
    EXPECT_EQ(ini.ReadInteger("ModBusNOR", "InterByte", -1), 20);
    EXPECT_EQ(ini.ReadString("BitBusNOR", "ComPort", ""), "COM2");
    EXPECT_EQ(ini.ReadInteger("BitBusNOR", "ComSpeed", -1), 4800);
    EXPECT_EQ(ini.ReadInteger("BitBusNOR", "Retries", -1), 1);
    EXPECT_EQ(ini.ReadInteger("BitBusNOR", "Between", -1), 70);
}

// The dialog is never shown: its fields are set and the OK handler is called directly, returning
// whether the input was accepted.
TEST_F(ShellManager, SearchDialogChecksItsAddresses)
{
    TSearchDeviceDlg& dlg = *manager->SearchDeviceDlg();
    dlg.SetSection("ModBusZEB");
    dlg.LoadNumbers();
    EXPECT_EQ(dlg.editNumbers->text(), "1,2,3");
    // The range is expanded, 3-5 becoming 3, 4, 5, so five addresses result. The ini keeps the
    // text as typed, not the expanded list.
    dlg.editNumbers->setText("1, 3-5, 9");
    EXPECT_TRUE(dlg.OKBtnClick());
    EXPECT_EQ(dlg.AdrList, QStringList({"1", "3", "4", "5", "9"}));
    EXPECT_EQ(box.ini().ReadString("ModBusZEB", "search", ""), "1, 3-5, 9");

    // One bad entry refuses the whole line, and the message quotes it so that the user can find
    // it.
    dlg.editNumbers->setText("1, 0, 5");
    EXPECT_FALSE(dlg.OKBtnClick());
    ASSERT_EQ(guard.dialogs.boxes().size(), 1u);
    EXPECT_TRUE(guard.dialogs.boxes()[0].text.contains("\"0\""));

    // In range mode the text field no longer counts. 5 to 3 is refused and AdrList is left empty,
    // so no addresses remain that a search could pick up.
    dlg.rbRange->setChecked(true);
    dlg.seFrom->setValue(5);
    dlg.seTo->setValue(3);
    EXPECT_FALSE(dlg.OKBtnClick());
    EXPECT_TRUE(dlg.AdrList.isEmpty());
    EXPECT_EQ(guard.dialogs.boxes().back().text, "Начальный адрес не может быть больше конечного!");
    EXPECT_EQ(guard.dialogs.boxes().back().icon, DialogService::Icon::Error);
    EXPECT_EQ(guard.dialogs.sounds().back(), DialogService::Sound::Information);
    EXPECT_EQ(dlg.seTo->maximum(), 247);
    // The spin box clamps by itself, so an address above 247 cannot be entered and needs no
    // message.
    dlg.seTo->setValue(300);
    EXPECT_EQ(dlg.seTo->value(), 247);
}

TEST_F(ShellManager, AddressChangeIsCheckedAndConfirmed)
{
    TMBMFrame* zeb = manager->MBMFrameZEB();
    open(zeb);
    search(zeb, {"1", "2"});
    bench.name(1, kGIX);
    bench.name(2, kGRX);
    // The edit button works on the selected row; row 0 is the device at address 1.
    zeb->lvZEB->setCurrentItem(zeb->lvZEB->topLevelItem(0));
    int shown = 0;
    // Stands in for the user and closes the modal dialog at once, as the click would otherwise not
    // return. The dialog object stays with the frame and keeps the old address, so its handlers
    // can be called afterwards.
    ScopedModalScript script([&](QDialog&) {
        ++shown;
        return int(QDialog::Rejected);
    });
    zeb->btnEdit->click();
    EXPECT_EQ(shown, 1);
    TDeviceDlg& dlg = *zeb->DeviceDlg();
    EXPECT_EQ(dlg.OldAddress(), 1);

    // 0 and 248 lie just outside the range 1 to 247, x is no number, and 2 is valid but taken by
    // the other device in the list.
    struct Case {
        const char* text;
        const char* error;
    } refused[] = {{"0", "Новый адрес прибора - целое число от 1 до 247."},
                   {"248", "Новый адрес прибора - целое число от 1 до 247."},
                   {"x", "Новый адрес прибора - целое число от 1 до 247."},
                   {"2", "Адрес 2 уже задействован."}};
    for (const Case& c : refused) {
        // Both records are emptied per case, so the one box and the absence of client calls can be
        // put down to this text alone.
        guard.dialogs.clear();
        bench.rec->calls.clear();
        dlg.editAddress->setText(c.text);
        dlg.btnSetClick();
        ASSERT_EQ(guard.dialogs.boxes().size(), 1u) << c.text;
        EXPECT_EQ(guard.dialogs.boxes()[0].text, QString::fromUtf8(c.error));
        EXPECT_TRUE(bench.rec->calls.empty());
    }
    guard.dialogs.clear();
    dlg.editAddress->setText("17");
    // Declining the question must leave the device untouched: nothing is sent to the client.
    guard.dialogs.answerNext(DialogService::No);
    dlg.btnSetClick();
    EXPECT_TRUE(bench.rec->calls.empty());
    guard.dialogs.answerNext(DialogService::Yes);
    dlg.btnSetClick();
    EXPECT_EQ(guard.dialogs.boxes().back().text, "Изменить адрес прибора 1 на 17?");
    // The write goes to the old address, 1, as the device still listens there; the new one, 17, is
    // the value written.
    EXPECT_EQ(bench.rec->calls, (std::vector<std::string>{"DeviceAddres 1", "WriteHoldRegs 0 0 0 17:17"}));
}

TEST_F(ShellManager, BitBusSearchAsksNameAndSerialNumber)
{
    auto bbRec = std::make_shared<Recording>();
    FakeBBComClient* bb = nullptr;
    // The fixture passes no BitBus factory, so this test needs its own manager. The fixture's
    // recorders are not connected to it; results are read from the frame and the manager instead.
    manager = std::make_unique<TManager>(nullptr, TLinkClients{bench.factory(), devices.factory(), [&] {
                                             auto c = std::make_unique<FakeBBComClient>(bbRec);
                                             bb = c.get();
                                             return c;
                                         }});
    manager->SetTargetGoal(2);
    TBBMFrame* frame = manager->BBMFrameNOR();
    frame->btnConnect->click();
    ASSERT_TRUE(bb);
    // The caption follows the server's report and not the click: a refused opening brings it back
    // to "Открыть", so the next click opens instead of closing. It changes to "Закрыть" when the
    // server confirms.
    bb->events_.changeConnected(false); // the server could not open the line
    EXPECT_EQ(frame->btnConnect->text(), "Открыть");
    bbRec->calls.clear();
    frame->btnConnect->click(); // one click opens again
    EXPECT_EQ(bbRec->calls.back(), "Connected true");
    bb->events_.changeConnected(true);
    EXPECT_EQ(frame->btnConnect->text(), "Закрыть");
    bbRec->calls.clear();
    frame->btnSearch->click();
    // One request goes out without an address. Its first byte, 79, is 4 * 16 + 15, the $4F shown
    // in the log row below.
    EXPECT_EQ(bbRec->calls.front(), "Exchange 0 0 bytes:79,0");
    EXPECT_EQ(box.ini().ReadString("BitBusNOR", "search", ""), "1,2,3");
    // A failed answer ends the search without a device.
    bb->events_.exchange(0, Variant(), 2);
    EXPECT_FALSE(manager->DeviceSearch());
    EXPECT_TRUE(frame->DeviceRows().empty());
    EXPECT_EQ(frame->LogRows().back().mid(1), QStringList({"$4F", "Ошибка связи", ""}));
}

} // namespace

// The title announced is the workspace's own, not the answered text, and its address is 0 as for
// other devices; the address that answered, 3, is found on the workspace.
TEST_F(ShellManager, ZtFoundUnderTaskFourGetsTheZtWorkspace)
{
    manager->SetTargetGoal(4);
    open(manager->MBMFrameZEB());
    search(manager->MBMFrameZEB(), {"1", "2"});
    bench.name(1, kGIX);
    bench.name(2, kGRX);
    open(manager->MBMFrameNOR());
    search(manager->MBMFrameNOR(), {"3"});
    devices.name(3, "Модуль ЗТ ZT.01");
    EXPECT_EQ(devicesSeen, (std::vector<std::string>{"0  null", "0 ЗТ модуль frame"}));
    auto* workspace = dynamic_cast<TPlaceholderWorkspace*>(manager->DeviceFrame());
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->deviceType, 12);
    EXPECT_TRUE(workspace->customized);
    EXPECT_EQ(workspace->deviceAddress, 3);
}

// A ZT module answering after the device of the task prepares nothing but under its own task 4,
// where the ZT's workspace is the last one prepared.
TEST_F(ShellManager, ZtIsPreparedUnderItsOwnTaskOnly)
{
    struct Case {
        int targetGoal;
        std::vector<std::string> announced;
        int deviceAddress; // of the frame announced
    } const cases[] = {
        {2, {"0  null", "0 НОРК-03x frame"}, 1},
        {6, {"0 НОРК-03x frame"}, 1},
        {4, {"0  null", "0 ЗТ модуль frame"}, 3},
    };
    // The bench is searched once for all cases. Device searches do not touch the modules found, so
    // they serve each goal in turn.
    open(manager->MBMFrameZEB());
    search(manager->MBMFrameZEB(), {"5", "6"});
    bench.name(5, kGIX);
    bench.name(6, kGRX);
    open(manager->MBMFrameNOR());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.targetGoal);
        // Cleared before the goal is set, so an announcement made by the switch itself would also
        // fail the comparison.
        devicesSeen.clear();
        manager->SetTargetGoal(c.targetGoal);
        search(manager->MBMFrameNOR(), {"1", "3"});
        devices.name(1, kNORK30);
        devices.name(3, "Модуль ЗТ ZT.01");
        EXPECT_EQ(devicesSeen, c.announced);
        // WizardFrame returns null for goals served by a workspace, here 2 and 4, and the address
        // is then read from the device frame. Under goal 4 that is 3, the ZT, although 1 answered
        // first.
        if (TWizardFrame* wizard = manager->WizardFrame(c.targetGoal))
            EXPECT_EQ(dynamic_cast<TPlaceholderWizard*>(wizard)->deviceAddress, c.deviceAddress);
        else
            EXPECT_EQ(dynamic_cast<TPlaceholderWorkspace*>(manager->DeviceFrame())->deviceAddress, c.deviceAddress);
    }

    // Alone on the line under task 2, it gets no workspace.
    devicesSeen.clear();
    // The workspace of the last case is still there when this search starts. Its clearing takes it
    // away, and as the ZT brings no new one, DeviceFrame ends up null.
    manager->SetTargetGoal(2);
    search(manager->MBMFrameNOR(), {"3"});
    devices.name(3, "Модуль ЗТ ZT.01");
    EXPECT_EQ(devicesSeen, std::vector<std::string>{"0  null"});
    EXPECT_EQ(manager->DeviceFrame(), nullptr);
}

// The LUM has no name in the device list: only the LUM wizard's own search hands it over,
// bound, under the device's answer.
TEST_F(ShellManager, OnlyTheLumWizardIsHandedTheLumItsSearchFinds)
{
    // What the data module announces of the search: under a workspace's task its start clears
    // the device nodes; a wizard's task leaves the workspace's.
    struct Case {
        int targetGoal;
        std::vector<std::string> announced;
    } const cases[] = {{8, {}}, {1, {"0  null"}}, {7, {"0 ЛУМ 82.01.05 frame"}}};
    // The bench line stays closed throughout: the wizard is bound to its device without any module
    // having been found.
    open(manager->MBMFrameNOR());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.targetGoal);
        devicesSeen.clear();
        manager->SetTargetGoal(c.targetGoal);
        search(manager->MBMFrameNOR(), {"4"});
        devices.name(4, "ЛУМ 82.01.05");
        EXPECT_EQ(devicesSeen, c.announced);
        // Goals 8 and 1 have no LUM to look at; for them the list of announcements is the whole
        // check.
        if (c.targetGoal != 7)
            continue;
        auto* lum = dynamic_cast<TPlaceholderWizard*>(manager->WizardFrame(7));
        ASSERT_TRUE(lum);
        EXPECT_EQ(lum->deviceAddress, 4);
        EXPECT_EQ(lum->deviceName, "ЛУМ 82.01.05");
        EXPECT_EQ(lum->deviceManager, manager->NORManager());
        EXPECT_EQ(lum->benchManager, manager->ZEBManager());
        EXPECT_TRUE(lum->bound);
    }
}
