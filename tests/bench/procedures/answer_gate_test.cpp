// Only the answer to an awaited request ends its wait.

#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/procedures/answer_gate.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

#include <QTimer>

using namespace brenmo::zeb;

namespace {

class AnswerGateTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::ensureApp(); }

    // Posts FN to the event queue, after everything posted before.
    static void post(std::function<void()> fn) { QTimer::singleShot(0, std::move(fn)); }

    std::string awaitError()
    {
        try {
            gate.Await();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    int source = 0;
    TAnswerGate gate{wfGIX, &source};
    testing_support::WaitGuard guard;
};

} // namespace

TEST_F(AnswerGateTest, AnswersToUnawaitedRequestsDoNotEndALaterWait)
{
    // Four outputs switched off without a wait, then a request that is awaited.
    for (int i = 0; i < 4; ++i)
        gate.SentUnawaited();
    bool ownAnswered = false;
    post([&] {
        for (int i = 0; i < 4; ++i)
            gate.Answered();
        post([&] {
            ownAnswered = true;
            gate.Answered();
        });
    });
    gate.Await();
    EXPECT_TRUE(ownAnswered);
    EXPECT_FALSE(guard.fired());
    EXPECT_EQ(gate.Pending(), 0);

    // A failed unawaited request is no failure of the awaited one.
    gate.SentUnawaited();
    post([&] {
        gate.Failed(QStringLiteral("ГИХ - не удалось остановить"));
        post([&] { gate.Answered(); });
    });
    EXPECT_EQ(awaitError(), "");
}

TEST_F(AnswerGateTest, TheAnswerOfAnAbortedWaitBelongsToNobody)
{
    post([] { UserAbort = true; });
    EXPECT_EQ(awaitError(), kUserAbortText);
    EXPECT_EQ(gate.Pending(), 1);

    // The late answer of the aborted request comes first, then the new request's own.
    bool ownAnswered = false;
    post([&] {
        gate.Answered();
        post([&] {
            ownAnswered = true;
            gate.Answered();
        });
    });
    EXPECT_EQ(awaitError(), "");
    EXPECT_TRUE(ownAnswered);
}

TEST_F(AnswerGateTest, AFailedAnswerFailsItsOwnWait)
{
    post([&] { gate.Failed(QStringLiteral("ГКХ - нет ответа")); });
    EXPECT_EQ(awaitError(), "ГКХ - нет ответа");
    EXPECT_EQ(gate.Pending(), 0);
}

// Requests cancelled on the line raise no answer event: once the gate is told, the answer to
// the next awaited request ends its wait.
TEST_F(AnswerGateTest, CancelledUnawaitedRequestsDoNotSwallowTheNextAnswer)
{
    gate.SentUnawaited();
    gate.SentUnawaited();
    gate.UnawaitedCancelled();
    EXPECT_EQ(gate.Pending(), 0);
    post([&] { gate.Answered(); });
    EXPECT_EQ(awaitError(), "");
    EXPECT_FALSE(guard.fired());
    EXPECT_EQ(gate.Pending(), 0);
}
