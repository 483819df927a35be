// The transport and master workers: queue order, cancellation, orphaned tasks, hand-back.

#include <gtest/gtest.h>

#include "tests/server/core/core_fixture.h"
#include "tests/server/core/support/log_capture.h"
#include "tests/support/test_waits.h"

namespace brenmo::srv::testing {
namespace {

using Bytes = std::vector<uint8_t>;

TEST_F(CoreTest, AnswersRunBeforeOneShotBeforePeriodicRequests)
{
    const int32_t tid = factory->CreateTransport(LineProps("L1"));
    auto master = NewMaster(tid, answers);
    auto transport = factory->GetTransport(tid);

    master->Hold();
    master->AddTask(FakeTaskArray(1, {0x01}));
    ASSERT_TRUE(master->WaitHeld()); // the worker holds request 1 as the head of its queue

    master->AddTask(FakeTaskArray(2, {0x02}, 60000)); // periodic
    for (int32_t qid : {3, 4}) {                      // two answers handed back
        TBaseTransportTask* tt = nullptr;
        {
            std::lock_guard lock(transport->Mutex());
            tt = transport->CreateTask();
        }
        tt->MasterID = master->GetID();
        tt->QID = qid;
        std::lock_guard lock(master->Mutex());
        master->TransportAnswer(tt);
    }
    master->AddTask(FakeTaskArray(5, {0x05})); // one-shot after the periodic one
    master->Release();

    ASSERT_TRUE(answers.WaitCount(3));
    // The answers counted may be those handed back, so wait until the worker has also taken the
    // queued requests: five steps that are not answers of the requests sent.
    std::vector<std::pair<int32_t, int32_t>> order;
    for (;;) {
        order.clear();
        const auto steps = master->Steps();
        for (const auto& step : steps) {
            if (step.OrderKey == okAnswer && step.QID != 3 && step.QID != 4)
                continue; // the answers of the requests sent come back at times of their own
            order.emplace_back(step.QID, step.OrderKey);
        }
        if (order.size() >= 5)
            break;
        ASSERT_TRUE(master->WaitSteps(steps.size() + 1)) << "the worker took too few steps";
    }
    const std::vector<std::pair<int32_t, int32_t>> expected{
        {1, okOneShot}, {3, okAnswer}, {4, okAnswer}, {5, okOneShot}, {2, okPeriodic}};
    EXPECT_EQ(order, expected);
}

TEST_F(CoreTest, TaskCancelledOnTheTransportSendsNothingAndRaisesNoResult)
{
    Event gate(Event::Reset::Manual);
    behaviour.gate = &gate;
    const int32_t tid = factory->CreateTransport(LineProps("L1"));
    auto master = NewMaster(tid, answers);
    auto fake = Fake(tid);

    master->AddTask(FakeTaskArray(1, {0x11}));
    ASSERT_TRUE(fake->WaitSent(1)); // request 1 is on the line, the transport waits
    master->AddTask(FakeTaskArray(2, {0x22}));
    ASSERT_TRUE(master->WaitSteps(2)); // request 2 waits on the transport's queue
    master->FreeTask(2);
    master->AddTask(FakeTaskArray(3, {0x33}));
    ASSERT_TRUE(master->WaitSteps(3));
    gate.set();

    ASSERT_TRUE(answers.WaitCount(2));
    const auto got = answers.Answers();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(AnswerQID(got[0]), 1);
    EXPECT_EQ(AnswerQID(got[1]), 3); // answered after 2 was handed back: 2 raised nothing
    EXPECT_EQ(fake->SentRequests(), (std::vector<Bytes>{{0x11}, {0x33}}));
}

TEST_F(CoreTest, OrphanedTaskOnASharedTransportIsFreedWhileOthersRun)
{
    Event gate(Event::Reset::Manual);
    behaviour.gate = &gate;
    const int32_t tid = factory->CreateTransport(LineProps("L1"));
    ASSERT_EQ(factory->CreateTransport(LineProps("L1")), tid);
    auto master1 = NewMaster(tid, answers);
    auto master2 = NewMaster(tid, answers2);
    auto fake = Fake(tid);

    master1->AddTask(FakeTaskArray(1, {0x11}));
    ASSERT_TRUE(fake->WaitSent(1));
    master1->AddTask(FakeTaskArray(2, {0x12}));
    ASSERT_TRUE(master1->WaitSteps(2));
    master2->AddTask(FakeTaskArray(7, {0x27}));
    ASSERT_TRUE(master2->WaitSteps(1));

    const int32_t mid1 = master1->GetID();
    master1.reset();
    factory->FreeMaster(mid1);
    ASSERT_TRUE(factory->WaitIdle(brenmo::testing::kEventWait));
    EXPECT_EQ(factory->GetMaster(mid1), nullptr);
    gate.set();

    ASSERT_TRUE(answers2.WaitCount(1));
    EXPECT_EQ(AnswerQID(answers2.Answers()[0]), 7);
    EXPECT_TRUE(answers.Answers().empty());
    EXPECT_EQ(fake->SentRequests(), (std::vector<Bytes>{{0x11}, {0x27}}));
}

TEST_F(CoreTest, ExchangesAreLoggedOutAndIn)
{
    TLogCapture log;
    const int32_t tid = factory->CreateTransport(LineProps("L1"));
    auto master = NewMaster(tid, answers);
    auto fake = Fake(tid);
    fake->ScriptAnswer(Bytes{0xAB, 0x0C});
    fake->ScriptAnswer(std::nullopt); // the second request gets no answer

    master->AddTask(FakeTaskArray(1, {0x01, 0x03}));
    master->AddTask(FakeTaskArray(2, {0xFF}));
    master->AddTask(FakeTaskArray(3, {0x00, 0x06}, 0, false)); // a broadcast
    ASSERT_TRUE(answers.WaitCount(3));
    const auto got = answers.Answers();
    EXPECT_EQ(AnswerResult(got[0]), 0);
    EXPECT_EQ(AnswerBytes(got[0]), (Bytes{0xAB, 0x0C}));
    EXPECT_EQ(AnswerResult(got[1]), 1);
    EXPECT_EQ(AnswerResult(got[2]), 0);
    EXPECT_TRUE(AnswerBytes(got[2]).empty()); // handed back with Len 0

    const std::string id = std::to_string(tid);
    std::vector<std::string> data;
    for (const auto& line : log.Lines())
        if (line.rfind(id + "\t", 0) == 0)
            data.push_back(line);
    const std::vector<std::string> expected{
        id + "\tOut\tOK\t01 03 ", id + "\tIn\tOK\tAB 0C ",
        id + "\tOut\tOK\tFF ",    id + "\tIn\tErr\t",
        id + "\tOut\tOK\t00 06 ",
    };
    EXPECT_EQ(data, expected);
}

TEST_F(CoreTest, TaskRefusedByAClosingTransportIsAnsweredAtOnce)
{
    const int32_t tid = factory->CreateTransport(LineProps("L1"));
    auto master = NewMaster(tid, answers);
    factory->GetTransport(tid)->StopWorker(); // closing, but still listed

    master->AddTask(FakeTaskArray(4, {0x01}));
    ASSERT_TRUE(answers.WaitCount(1));
    EXPECT_EQ(AnswerResult(answers.Answers()[0]), kResultNoTransport);
    EXPECT_TRUE(Fake(tid)->SentRequests().empty());
}

TEST_F(CoreTest, MasterWithoutTransportAnswersNoTransport)
{
    auto master = NewMaster(12345, answers);
    master->AddTask(FakeTaskArray(9, {0x01}));
    ASSERT_TRUE(answers.WaitCount(1));
    EXPECT_EQ(AnswerResult(answers.Answers()[0]), kResultNoTransport);
}

TEST_F(CoreTest, InplaceRequestGetsItsAnswerAndALateAnswerIsDropped)
{
    Event gate(Event::Reset::Manual);
    behaviour.gate = &gate;
    const int32_t tid = factory->CreateTransport(LineProps("L1"));
    auto master = NewMaster(tid, answers);
    auto fake = Fake(tid);

    EXPECT_TRUE(master->AddInplaceTask(FakeTaskArray(1, {0x01}), 0).isEmpty()); // gives up at once
    gate.set();
    const Variant answer = master->AddInplaceTask(FakeTaskArray(2, {0x02}), brenmo::testing::kEventWaitMs);
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_EQ(AnswerQID(answer), 2); // not the late answer of request 1
    EXPECT_TRUE(answers.Answers().empty()); // in-place answers raise no callback
}

TEST_F(CoreTest, WaitOrAbortEndsByHandleTimeOutOrAbort)
{
    behaviour.connectWaitMs = 5000;
    // A transport's abortable waits: driven here through a fake's connect.
    struct Probe : TFakeTransport {
        using TFakeTransport::TFakeTransport;
        using TBaseTransport::SetAbortHandle;
    };
    Probe probe;
    Event handle(Event::Reset::Automatic), abort(Event::Reset::Manual);
    EXPECT_TRUE(probe.WaitOrAbort(nullptr, 1000, false));  // nothing to wait for
    EXPECT_TRUE(probe.WaitOrAbort(&handle, 0, true));      // time ran out
    handle.set();
    EXPECT_FALSE(probe.WaitOrAbort(&handle, 1000, false)); // signalled
    probe.SetAbortHandle(&abort);
    abort.set();
    EXPECT_THROW(probe.WaitOrAbort(&handle, 1000, true), EAbort);
    EXPECT_FALSE(abort.isSet()); // reset by the wait that saw it
    abort.set();
    EXPECT_TRUE(probe.WaitOrAbort(&handle, 0, false)); // not abortable: the abort is ignored
    EXPECT_THROW(probe.WaitOrAbort(nullptr, 1000, true), EAbort);
}

} // namespace
} // namespace brenmo::srv::testing
