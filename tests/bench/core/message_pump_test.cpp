// Waits on the message pump: answers, stop requests, nesting, shutting down, and that no
// exception crosses Qt's dispatch.

#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/shell/closing_watch.h"
#include "tests/bench/support/test_app.h"

#include <QCoreApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brenmo::zeb;
using testing_support::after;
using testing_support::WaitGuard;

namespace {

// Runs a wait and returns the error text it raised, or "" when it ended normally.
std::string waitOutcome(TWaitKind kind, const void* source = nullptr)
{
    try {
        WaitForAnswer(kind, source);
    } catch (const EZebError& e) {
        return e.what();
    }
    return {};
}

class Counter : public QObject {
public:
    int received = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            ++received;
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

TEST(WaitForAnswer, EndsWhenAHandlerLowersTheFlag)
{
    WaitGuard guard;
    bool lowered = false;
    after(20, [&] { lowered = true; LowerWaitFlag(wfDevice); });
    EXPECT_EQ(waitOutcome(wfDevice), "");
    EXPECT_TRUE(lowered);
    EXPECT_FALSE(WaitFlagRaised(wfDevice));
    EXPECT_FALSE(guard.fired());

    // Lowered by the first event the pump delivers.
    QMetaObject::invokeMethod(qApp, [] { LowerWaitFlag(wfManager); }, Qt::QueuedConnection);
    EXPECT_EQ(waitOutcome(wfManager), "");
}

TEST(WaitForAnswer, OperatorKindReturnsAtOnceAndRaisesNoFlag)
{
    WaitGuard guard;
    WaitForAnswer(wfOperator);
    for (int k = 0; k < kWaitKindCount; ++k)
        EXPECT_FALSE(WaitFlagRaised(TWaitKind(k))) << k;
    EXPECT_EQ(PumpDepth(), 0);
}

TEST(WaitForAnswer, ALoweringBeforeTheWaitDoesNotEndIt)
{
    WaitGuard guard;
    LowerWaitFlag(wfGRX); // nobody waits: dropped
    bool answered = false;
    after(20, [&] { answered = true; LowerWaitFlag(wfGRX); });
    EXPECT_EQ(waitOutcome(wfGRX), "");
    EXPECT_TRUE(answered);
}

TEST(WaitForAnswer, WaitsOnlyForItsOwnSource)
{
    WaitGuard guard;
    int procedure = 0;
    int page = 0;
    std::vector<std::string> seen;
    after(10, [&] { seen.push_back("page"); LowerWaitFlag(wfGIX, &page); });
    after(20, [&] { seen.push_back("shared"); LowerWaitFlag(wfGIX); });
    after(30, [&] { seen.push_back("procedure"); LowerWaitFlag(wfGIX, &procedure); });
    EXPECT_EQ(waitOutcome(wfGIX, &procedure), "");
    EXPECT_EQ(seen, (std::vector<std::string>{"page", "shared", "procedure"}));
}

TEST(FailWaitFlag, EndsTheWaitWithTheErrorAndOnlyThatWait)
{
    WaitGuard guard;
    int page = 0;
    after(10, [&] { FailWaitFlag(wfGIX, &page, "ГИХ - отказ"); });
    EXPECT_EQ(waitOutcome(wfGIX, &page), "ГИХ - отказ");
    EXPECT_EQ(LastErr.Text(), "ГИХ - отказ");
    EXPECT_FALSE(WaitFlagRaised(wfGIX, &page));

    // A failure nobody waits for is dropped; the next wait ends normally on its own answer.
    FailWaitFlag(wfGIX, &page, "поздно");
    after(10, [&] { LowerWaitFlag(wfGIX, &page); });
    EXPECT_EQ(waitOutcome(wfGIX, &page), "");
}

TEST(FailWaitFlag, NestedWaitsEachGetTheirOwnOutcome)
{
    WaitGuard guard;
    std::string inner = "not run";
    after(10, [&] {
        // The outer wait's answer fails while the inner wait runs; the inner one succeeds.
        after(10, [] { FailWaitFlag(wfGRX, nullptr, "внешний отказ"); });
        after(30, [] { LowerWaitFlag(wfGRX); });
        inner = waitOutcome(wfGRX);
    });
    EXPECT_EQ(waitOutcome(wfGRX), "внешний отказ");
    EXPECT_EQ(inner, "");
}

TEST(UserAbort, StopRaisesOutOfTheWaitEvenWithoutFurtherEvents)
{
    WaitGuard guard;
    // The handler requests the stop and nothing else happens afterwards.
    after(20, [] { UserAbort = true; });
    EXPECT_EQ(waitOutcome(wfDevice), kUserAbortText);
    EXPECT_EQ(LastErr.Text(), kUserAbortText);
    EXPECT_FALSE(guard.fired());
    // Consumed once the wait has unwound; the given-up wait leaves no raised flag.
    EXPECT_FALSE(UserAbort);
    EXPECT_FALSE(WaitFlagRaised(wfDevice));

    // The next wait is not aborted by the old request, and the late answer of the
    // aborted wait is dropped instead of ending it.
    LowerWaitFlag(wfDevice);
    bool answered = false;
    after(20, [&] { answered = true; LowerWaitFlag(wfDevice); });
    EXPECT_EQ(waitOutcome(wfDevice), "");
    EXPECT_TRUE(answered);
}

TEST(UserAbort, RequestMadeWhileNoWaitRunsDoesNotAbortTheNextWait)
{
    WaitGuard guard;
    UserAbort = true;
    after(20, [] { LowerWaitFlag(wfGKX); });
    EXPECT_EQ(waitOutcome(wfGKX), "");
}

TEST(UserAbort, EventsPostedAroundTheStopAreStillDelivered)
{
    WaitGuard guard;
    Counter counter;
    after(20, [&] {
        UserAbort = true;
        QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    });
    EXPECT_EQ(waitOutcome(wfDevice), kUserAbortText);
    QCoreApplication::sendPostedEvents(&counter);
    EXPECT_EQ(counter.received, 2);
}

TEST(NestedWaits, InnerWaitOfAnotherKindEndsFirst)
{
    WaitGuard guard;
    std::vector<std::string> order;
    after(10, [&] {
        after(10, [] { LowerWaitFlag(wfGIX); });
        WaitForAnswer(wfGIX);
        order.push_back("inner");
        after(10, [] { LowerWaitFlag(wfDevice); });
    });
    EXPECT_EQ(waitOutcome(wfDevice), "");
    order.push_back("outer");
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
}

TEST(NestedWaits, SameKindAnswersGoToTheOldestWaitFirst)
{
    WaitGuard guard;
    int answers = 0;
    int answersWhenInnerEnded = -1;
    after(10, [&] {
        // The outer wait's answer arrives while the inner wait runs, then the inner's.
        after(10, [&] { ++answers; LowerWaitFlag(wfDevice); });
        after(30, [&] { ++answers; LowerWaitFlag(wfDevice); });
        WaitForAnswer(wfDevice);
        answersWhenInnerEnded = answers;
    });
    EXPECT_EQ(waitOutcome(wfDevice), "");
    EXPECT_EQ(answersWhenInnerEnded, 2);
    EXPECT_FALSE(WaitFlagRaised(wfDevice));
}

TEST(NestedWaits, AStopEndsEveryWaitOnTheStackAndIsThenCleared)
{
    WaitGuard guard;
    std::string inner;
    after(10, [&] {
        after(10, [] { UserAbort = true; });
        inner = waitOutcome(wfGRX); // the operator's handler catches its own error
    });
    EXPECT_EQ(waitOutcome(wfDevice), kUserAbortText);
    EXPECT_EQ(inner, kUserAbortText);
    EXPECT_FALSE(UserAbort);
    EXPECT_FALSE(WaitFlagRaised(wfDevice));
    EXPECT_FALSE(WaitFlagRaised(wfGRX));
}

TEST(WaitUntil, PumpsUntilTheCallersOwnFlagIsLowered)
{
    WaitGuard guard;
    bool countdownRunning = true;
    after(20, [&] { countdownRunning = false; });
    WaitUntil([&] { return !countdownRunning; });
    EXPECT_FALSE(countdownRunning);
}

TEST(ExceptionsInHandlers, AreShownAndNeverCrossQtOrEndTheWait)
{
    WaitGuard guard;
    after(10, [] { throw EZebError("Сбой обработчика"); });
    after(30, [] { LowerWaitFlag(wfDevice); });
    EXPECT_EQ(waitOutcome(wfDevice), "");
    ASSERT_EQ(guard.dialogs.boxes().size(), 1u);
    EXPECT_EQ(guard.dialogs.boxes()[0].text, QString("Сбой обработчика"));
    EXPECT_EQ(guard.dialogs.boxes()[0].icon, brenmo::DialogService::Icon::Error);
}

TEST(ShuttingDown, QuittingDuringAWaitAbortsIt)
{
    WaitGuard guard;
    WatchApplicationClosing();
    std::string outcome = "not run";
    QTimer::singleShot(0, qApp, [&] {
        after(20, [] { QCoreApplication::quit(); });
        outcome = waitOutcome(wfConnect);
    });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(outcome, kUserAbortText);
    EXPECT_TRUE(ApplicationClosing);
}

class RefusingWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

TEST(ShuttingDown, ClosingTheMainWindowDuringAWaitAbortsIt)
{
    WaitGuard guard;
    {
        // A close the window refuses changes nothing.
        RefusingWindow window;
        window.show();
        WatchApplicationClosing(&window);
        after(10, [&] { window.close(); });
        after(30, [] { LowerWaitFlag(wfSearch); });
        EXPECT_EQ(waitOutcome(wfSearch), "");
        EXPECT_FALSE(ApplicationClosing);
    }
    QWidget window;
    window.show();
    WatchApplicationClosing(&window);
    after(10, [&] { window.close(); });
    EXPECT_EQ(waitOutcome(wfSearch), kUserAbortText);
    EXPECT_FALSE(guard.fired());
    // Every later wait ends at once.
    EXPECT_EQ(waitOutcome(wfDevice), kUserAbortText);
}
