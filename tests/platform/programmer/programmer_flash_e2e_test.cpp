// The fake programmer flashes a simulated device: after a success answer the simulator's
// device carries the name text the project asked for, so later runs can tell a flashed board.

#include "platform/programmer/programmer_events.h"
#include "platform/programmer/programmer_hand_off.h"
#include "sim/testing/sim_process.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class AnswerCounter : public QObject {
public:
    int succeeded = 0;
    int other = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == brenmo::ProgrammerAnswerEvent::eventType()) {
            static_cast<brenmo::ProgrammerAnswerEvent*>(e)->flashSucceeded() ? ++succeeded : ++other;
            return true;
        }
        if (e->type() == brenmo::ProgrammerEndedEvent::eventType()) {
            ++other;
            return true;
        }
        return QObject::event(e);
    }
};

TEST(ProgrammerFlash, SuccessAnswerFollowsTheSimulatedFlash)
{
    static int argc = 1;
    static char name[] = "programmer_flash_e2e_tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    brenmo::test::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    brenmo::test::TempDir files;
    const fs::path control = files.path() / "control";
    brenmo::sim::testing::SimProcess sim("line nor rtu 19200 8N1\ndevice 2 name=\"NORK-022 v1.0\"\n  holding 0 = 0\n",
                                         {"--control", control.string()});
    const fs::path project = files.path() / "board.prj";
    std::ofstream(project) << "behaviour=success\ncontrol=" << control.string()
                           << "\ndevice=nor:2\nname=NORK-022 v2.0 \"новая\"\n";

    AnswerCounter receiver;
    brenmo::ProgrammerHandOff handOff(&receiver);
    handOff.start(QString::fromUtf8(BRENMO_BINARY_DIR "/tests/peers/fake-programmer"),
                  QString::fromStdString(project.string()));
    QDeadlineTimer deadline(brenmo::testing::kEventWaitMs);
    while ((receiver.succeeded + receiver.other == 0 || handOff.processId() != 0) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(receiver.succeeded, 1);
    EXPECT_EQ(receiver.other, 0);
    EXPECT_EQ(sim.command("devices"), "ok nor:2 \"NORK-022 v2.0 \\\"новая\\\"\"");
}

} // namespace
