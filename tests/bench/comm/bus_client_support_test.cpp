#include "bench/comm/bus_client_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using brenmo::zeb::FreeOnNextTurn;

// A client with an event queued for one of its objects after the call that frees it: freeing it
// takes the event queue's lock, which the application holds while it drops the queued calls.
struct QueuedClient {
    explicit QueuedClient(bool& freed) : freed(freed) {}
    ~QueuedClient() { freed = true; }

    bool& freed;
    QObject object;
};

// Frees a queued client and ends the application without another turn; exits 0 when the
// client was kept for its turn and then freed by the application's end.
[[noreturn]] void EndTheApplicationBeforeTheTurn()
{
    int argc = 1;
    char name[] = "free-on-next-turn";
    char* argv[] = {name, nullptr};
    auto* app = new QCoreApplication(argc, argv);
    bool freed = false;
    auto client = std::make_unique<QueuedClient>(freed);
    QObject* object = &client->object;
    FreeOnNextTurn(client);
    QCoreApplication::postEvent(object, new QEvent(QEvent::User));
    const bool keptForTheTurn = !freed && !client;
    delete app;
    std::_Exit(keptForTheTurn && freed ? 0 : 3);
}

// A program may end right after a manager let its client go (a picture program, a test): the
// client is freed when the application goes, and the program ends instead of hanging.
TEST(FreeOnNextTurnDeathTest, AClientWhoseTurnNeverComesIsFreedWhenTheApplicationGoes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: no application yet
    EXPECT_EXIT(EndTheApplicationBeforeTheTurn(), testing::ExitedWithCode(0), "");
}

} // namespace
