/*
 * Checks the Modbus master on a fake serial line: the bytes it sends, how it decodes a reply, and
 * what it does about retries, periods, refusals and cancelling. Connect creates the fake
 * transport, which is kept in line, then a master that answers into the collector. A test scripts
 * raw replies, queues tasks, waits, and compares what was sent and answered. A reply has to be
 * scripted before its request is served, since a request without one gets its own bytes back. A
 * gate in behaviour holds the line while a test sets up its case.
 */
#include "server/modbus/modbus_master.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "modbus_test_util.h"
#include "server/core/server_factory.h"
#include "tests/server/core/support/fake_master.h"
#include "tests/server/core/support/fake_transport.h"
#include "tests/support/test_waits.h"

using namespace brenmo;
using namespace brenmo::srv;
using namespace brenmo::srv::test;
using brenmo::srv::testing::TAnswerCollector;
using brenmo::srv::testing::TFakeTransport;
using namespace std::chrono_literals;

namespace {

// A Modbus master on a fake line that records requests and answers from a script (or echoes).
class ModbusMasterTest : public ::testing::Test {
protected:
    ModbusMasterTest()
    {
        // The creator runs when a transport is created, so line is null until then. The test
        // shares ownership of the fake with the factory.
        factory.RegisterTransportClass(tkRS232, [this] {
            auto t = std::make_shared<TFakeTransport>(tkRS232, behaviour);
            line = t;
            return t;
        });
        RegisterModbusMaster(factory);
    }

    // Master props: device 1, RTU, no parity, the given retries, AdjustToWord and
    // OptimalUseFunction on.
    static Variant Props(int32_t retries = 1, uint8_t address = 1, uint8_t mode = 0)
    {
        return Arr({I4(0), I4(address), I4(mode), I4(0), I4(retries), Variant::boolean(true),
                    Variant::boolean(true)});
    }

    // Tests that hold the line set behaviour.gate before this call, since the fake gets behaviour
    // when it is built.
    std::shared_ptr<TModBusMaster> Connect(const Variant& props = Props())
    {
        const int32_t tid = factory.CreateTransport(Arr({I4(tkRS232), Variant::str("line")}));
        const int32_t mid = factory.CreateMaster(props, answers.Callback(), nullptr);
        auto m = std::dynamic_pointer_cast<TModBusMaster>(factory.GetMaster(mid));
        m->SetTransportID(tid);
        return m;
    }

    std::vector<Variant> Answers() { return answers.Answers(); }
    // An answer is kind, QID, device address, function, value and result, hence the indexes 1, 4
    // and 5.
    static int32_t Qid(const Variant& a) { return static_cast<int32_t>(a.asArray().items.at(1).asInteger()); }
    static int32_t Result(const Variant& a) { return static_cast<int32_t>(a.asArray().items.at(5).asInteger()); }
    static const Variant& Value(const Variant& a) { return a.asArray().items.at(4); }
    size_t CountOf(int32_t qid)
    {
        size_t n = 0;
        for (const Variant& a : Answers())
            n += Qid(a) == qid;
        return n;
    }
    // WaitCount counts the answers of every QID, so this waits for one more at a time and
    // recounts. If QIDs 1, 2, 2 come in, WaitFor(2, 2) waits up to three times.
    bool WaitFor(int32_t qid, size_t n, std::chrono::milliseconds timeout = brenmo::testing::kEventWait)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        // The total is taken before the QIDs are counted, so an answer that comes in between makes
        // the next WaitCount return at once instead of being missed.
        for (size_t total = Answers().size();; ++total) {
            if (CountOf(qid) >= n)
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left <= 0ms || !answers.WaitCount(total + 1, left))
                return CountOf(qid) >= n;
        }
    }

    static Variant ReadWord(int32_t qid, int32_t reg, int32_t period = 0)
    {
        return Arr({I4(2), I4(qid), I4(period), I4(reg), I4(dtUnsignedWord), I4(1)});
    }
    // A reply of device 1 to a one-word read: function 3, byte count 2, high byte first.
    // WordAnswer(5) is 01 03 02 00 05 and the CRC.
    static Bytes WordAnswer(uint16_t v)
    {
        return WithCrc({0x01, 0x03, 0x02, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }

    srv::testing::TFakeBehaviour behaviour;
    std::shared_ptr<TFakeTransport> line;
    TAnswerCollector answers;
    TServerFactory factory; // last member: gone first, so no worker outlives the rest
};

} // namespace

// A single takes two registers, so the request asks for 0002 from 0000. In the reply 04 is the
// byte count and 3F800000 is 1.0f.
TEST_F(ModbusMasterTest, ReadIsFramedSentAndDecoded)
{
    auto m = Connect();
    line->ScriptAnswer(WithCrc(Hex("01 03 04 3F800000")));
    m->AddTask(Arr({I4(2), I4(7), I4(0), I4(0), I4(dtSingle), I4(1)}));
    ASSERT_TRUE(answers.WaitCount(1));
    EXPECT_EQ(Answers()[0], Arr({Variant::ui1(2), I4(7), Variant::ui1(1), Variant::ui1(3), Variant::r4(1.0f), I4(0)}));
    ASSERT_EQ(line->SentRequests().size(), 1u);
    EXPECT_EQ(ToHex(line->SentRequests()[0]), "01 03 00 00 00 02 C4 0B");
}

TEST_F(ModbusMasterTest, RetriesCountEverySend)
{
    struct Case {
        int32_t retries;
        std::vector<std::optional<Bytes>> script;
        size_t sends;
        int32_t result;
    };
    // std::nullopt is a send without a reply. Each script is as long as the expected number of
    // sends, so nothing is left over for the next case. Retries of 0 still send once, and a good
    // reply ends the sends early.
    const Case cases[] = {
        {3, {std::nullopt, std::nullopt, std::nullopt}, 3, mbcNoAnswer},
        {0, {std::nullopt}, 1, mbcNoAnswer},
        {3, {std::nullopt, WordAnswer(5)}, 2, mbcOK},
        {2, {WithCrc(Hex("01 83 02")), WithCrc(Hex("01 83 03"))}, 2, mbcIDV}, // the last check counts
    };
    // A new QID for each case keeps WaitFor from being satisfied by an earlier answer.
    int32_t qid = 100;
    size_t sentBefore = 0;
    auto m = Connect();
    for (const auto& c : cases) {
        m->SetProps(Props(c.retries));
        for (const auto& a : c.script)
            line->ScriptAnswer(a);
        m->AddTask(ReadWord(++qid, 0));
        ASSERT_TRUE(WaitFor(qid, 1)) << c.retries;
        EXPECT_EQ(Result(Answers().back()), c.result) << c.retries;
        EXPECT_EQ(line->SentRequests().size() - sentBefore, c.sends) << c.retries;
        sentBefore = line->SentRequests().size();
    }
}

TEST_F(ModbusMasterTest, RefusedRequestsAreAnsweredAtOnceAndNotSent)
{
    auto m = Connect();
    const Variant refused[] = {
        Arr({I4(2), I4(1), I4(0), I4(0), I4(dtUnsignedWord), I4(200)}), // 400 bytes
        Arr({I4(3), I4(2), I4(0), I4(0), Variant::boolean(true)}),       // Boolean register
        Arr({I4(0), I4(3), I4(1), I4(0x41), I4(0), Variant::bytes(Bytes(599, 0))}), // too long to frame
        Arr({I4(14), I4(4)}),                                            // no such kind
    };
    // Refused requests skip the line but still come through the callback, one answer each, so a
    // client is not left waiting.
    for (const Variant& r : refused)
        m->AddTask(r);
    ASSERT_TRUE(answers.WaitCount(4));
    for (const Variant& a : Answers()) {
        EXPECT_EQ(Result(a), mbcBadRequest) << Qid(a);
        EXPECT_TRUE(Value(a).isEmpty());
    }
    EXPECT_TRUE(line->SentRequests().empty());

    m->SetProps(Props(1, 1, 2)); // a mode that is neither RTU nor ASCII
    const Variant a = m->AddInplaceTask(ReadWord(5, 0), brenmo::testing::kEventWaitMs);
    ASSERT_TRUE(a.isArray());
    EXPECT_EQ(Result(a), mbcBadRequest);
    EXPECT_TRUE(line->SentRequests().empty());
}

// Ten retries and still one send: no device replies to address 0, so silence is no failure here.
TEST_F(ModbusMasterTest, BroadcastIsAnsweredAfterTheSend)
{
    auto m = Connect(Props(10, 0));
    line->ScriptAnswer(std::nullopt);
    m->AddTask(Arr({I4(3), I4(9), I4(0), I4(0x10), Variant::ui2(0x1234)}));
    ASSERT_TRUE(answers.WaitCount(1));
    EXPECT_EQ(Result(Answers()[0]), mbcOK);
    EXPECT_TRUE(Value(Answers()[0]).isEmpty());
    ASSERT_EQ(line->SentRequests().size(), 1u);
    EXPECT_EQ(ToHex(line->SentRequests()[0]), ToHex(WithCrc(Hex("00 06 0010 1234"))));
}

TEST_F(ModbusMasterTest, PeriodicPollStopsWithFreeTask)
{
    auto m = Connect();
    m->AddTask(ReadWord(1, 0, 20));
    ASSERT_TRUE(WaitFor(1, 3)); // echo answers: the request's own bytes, which are no answer
    // Once the poll is cancelled, a later request's answer proves no poll answer is still on
    // its way; after it nothing more comes.
    m->FreeTask(1);
    // Scripted only after FreeTask, or a poll could take this reply in place of the request below.
    line->ScriptAnswer(WordAnswer(1));
    const Variant a = m->AddInplaceTask(ReadWord(2, 0), brenmo::testing::kEventWaitMs);
    ASSERT_TRUE(a.isArray());
    const size_t polls = CountOf(1);
    // In-place answers stay out of the collector, so one more entry could only be a poll. 150 ms
    // is more than seven periods of 20 ms.
    EXPECT_FALSE(answers.WaitCount(Answers().size() + 1, 150ms));
    EXPECT_EQ(CountOf(1), polls);
}

// The poll's second turn is a minute away. Two sends in all show that the one-shot went out before
// it and did not bring it forward.
TEST_F(ModbusMasterTest, OneShotOvertakesWaitingPeriodic)
{
    auto m = Connect();
    m->AddTask(ReadWord(1, 0, 60'000));
    ASSERT_TRUE(WaitFor(1, 1));
    line->ScriptAnswer(WordAnswer(7));
    m->AddTask(ReadWord(2, 5));
    ASSERT_TRUE(WaitFor(2, 1));
    EXPECT_EQ(Value(Answers().back()), Variant::ui2(7));
    EXPECT_EQ(line->SentRequests().size(), 2u);
}

TEST_F(ModbusMasterTest, PeriodicRequestsAreServedByDueTime)
{
    // A long-period poll queued first does not hold back a short-period one.
    auto m = Connect();
    m->AddTask(ReadWord(1, 0, 60'000));
    m->AddTask(ReadWord(2, 1, 10));
    ASSERT_TRUE(WaitFor(2, 4));
    EXPECT_EQ(CountOf(1), 1u);
}

TEST_F(ModbusMasterTest, LostTransportGives18)
{
    auto m = Connect();
    m->SetTransportID(123456); // no such transport
    m->AddTask(ReadWord(3, 0));
    ASSERT_TRUE(answers.WaitCount(1));
    EXPECT_EQ(Result(Answers()[0]), mbcNoTransport);
    EXPECT_TRUE(Value(Answers()[0]).isNull());
}

// The closed gate keeps the first request on the line until its call has given up, so its answer
// is sure to be late. The second call has to return 2, not the 1 that comes in first.
TEST_F(ModbusMasterTest, InplaceAnswerAndTimeOut)
{
    Event gate(Event::Reset::Manual);
    behaviour.gate = &gate;
    auto m = Connect();
    // Time-out 0: Empty at once; the late answer is not handed to the next call.
    line->ScriptAnswer(WordAnswer(1));
    EXPECT_TRUE(m->AddInplaceTask(ReadWord(1, 0), 0).isEmpty());
    ASSERT_TRUE(line->WaitSent(1));
    line->ScriptAnswer(WordAnswer(2));
    gate.set();
    const Variant a = m->AddInplaceTask(ReadWord(2, 0), brenmo::testing::kEventWaitMs);
    ASSERT_TRUE(a.isArray());
    EXPECT_EQ(Qid(a), 2);
    EXPECT_EQ(Value(a), Variant::ui2(2));
    EXPECT_TRUE(Answers().empty()); // in-place answers never reach the callback
}

// Both requests have QID 5, so only the order of sending tells their answers apart: 10 belongs to
// register 0 and 20 to register 1.
TEST_F(ModbusMasterTest, AnswersGoToTheEarliestSentOfTheirQid)
{
    Event gate(Event::Reset::Manual);
    behaviour.gate = &gate;
    auto m = Connect();
    line->ScriptAnswer(WordAnswer(10));
    line->ScriptAnswer(WordAnswer(20));
    m->AddTask(ReadWord(5, 0));
    m->AddTask(ReadWord(5, 1));
    ASSERT_TRUE(line->WaitSent(1));
    gate.set();
    ASSERT_TRUE(answers.WaitCount(2));
    EXPECT_EQ(Value(Answers()[0]), Variant::ui2(10));
    EXPECT_EQ(Value(Answers()[1]), Variant::ui2(20));
    EXPECT_EQ(ToHex(line->SentRequests()[1]), ToHex(WithCrc(Hex("01 03 0001 0001"))));
}

// A cancellation that finds an answer queued for its request (the worker still busy with the
// answer before) drops that request's answer, and the next request of the same QID is
// answered as its own.
TEST_F(ModbusMasterTest, AFreeAllTasksWithAnAnswerQueuedLeavesTheNextRequestOfItsQidAnswered)
{
    // Two holds are needed: held keeps the replies on the line, and release keeps the master's
    // worker inside the callback for QID 1.
    Event held(Event::Reset::Manual);
    behaviour.gate = &held;
    Event reporting(Event::Reset::Manual);
    Event release(Event::Reset::Manual);
    const int32_t tid = factory.CreateTransport(Arr({I4(tkRS232), Variant::str("line")}));
    const int32_t mid = factory.CreateMaster(Props(), [&](void*, const Variant& a) {
        if (Qid(a) == 1) {
            reporting.set();
            release.wait(brenmo::testing::kEventWait);
        }
        answers.Callback()(nullptr, a);
    }, nullptr);
    auto m = factory.GetMaster(mid);
    m->SetTransportID(tid);
    const auto waitUntil = [](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + brenmo::testing::kEventWait;
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return done();
    };
    // 1 is for the first request, 2 for the cancelled one and 3 for the new one of the same QID,
    // so the final value tells whose reply was handed out.
    for (uint16_t value : {1, 2, 3})
        line->ScriptAnswer(WordAnswer(value));
    m->AddTask(ReadWord(1, 0));
    m->AddTask(ReadWord(2, 1));
    // Both requests sent, the first held on the line, the second behind it.
    ASSERT_TRUE(line->WaitSent(1));
    ASSERT_TRUE(waitUntil([&] { return m->FirstTask() == nullptr; }));
    held.set();
    // The worker reports the first answer; the second comes back from the line meanwhile.
    ASSERT_TRUE(reporting.wait(brenmo::testing::kEventWait));
    // An answered request comes back into the master's queue, so QID 2 at its head means that its
    // answer is there but not yet reported.
    ASSERT_TRUE(waitUntil([&] {
        TBaseMasterTask* first = m->FirstTask();
        return first && first->QID == 2;
    }));
    // Has to come before release.set(): a free worker would report the queued answer and leave
    // nothing to drop.
    m->FreeAllTasks();
    release.set();
    m->AddTask(ReadWord(2, 2));
    ASSERT_TRUE(WaitFor(2, 1));
    EXPECT_EQ(Value(Answers().back()), Variant::ui2(3));
    EXPECT_EQ(CountOf(2), 1u);
}

// SetProps comes between the two tasks while the line is held, so the first frame has to stay RTU
// for device 1 and the second be ASCII for device 2.
TEST_F(ModbusMasterTest, RequestsKeepTheSettingsTheyWereQueuedWith)
{
    Event gate(Event::Reset::Manual);
    behaviour.gate = &gate;
    auto m = Connect(Props(1, 1));
    m->AddTask(ReadWord(1, 0));
    m->SetProps(Props(1, 2, 1)); // device 2, ASCII
    m->AddTask(ReadWord(2, 0));
    gate.set();
    ASSERT_TRUE(answers.WaitCount(2));
    ASSERT_TRUE(line->WaitSent(2));
    EXPECT_EQ(ToHex(line->SentRequests()[0]), ToHex(WithCrc(Hex("01 03 0000 0001"))));
    EXPECT_EQ(line->SentRequests()[1], AsciiFrame(Hex("02 03 0000 0001")));
}

TEST_F(ModbusMasterTest, FailingCallbackDoesNotStopThePoll)
{
    std::mutex mutex;
    int calls = 0;
    const int32_t tid = factory.CreateTransport(Arr({I4(tkRS232), Variant::str("line")}));
    const int32_t mid = factory.CreateMaster(Props(), [&](void*, const Variant& a) {
        {
            std::lock_guard lock(mutex);
            ++calls;
        }
        // The answer is stored before the throw, so the test can count calls that all fail. Three
        // of them show that the poll outlives the exception.
        answers.Callback()(nullptr, a);
        throw std::runtime_error("client gone");
    }, nullptr);
    auto m = factory.GetMaster(mid);
    m->SetTransportID(tid);
    m->AddTask(ReadWord(1, 0, 5));
    ASSERT_TRUE(WaitFor(1, 3));
    m->FreeTask(1);
}
