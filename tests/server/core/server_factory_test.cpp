// The server factory: sharing, usage counts, queued requests, generic transport objects.

#include <gtest/gtest.h>

#include <future>

#include "tests/server/core/core_fixture.h"
#include "tests/server/core/support/log_capture.h"
#include "tests/support/test_waits.h"

namespace brenmo::srv::testing {
namespace {

// A generic transport object as the factory sees it: records what it is told.
class RecordingLink : public TAnyTransportLink {
public:
    int32_t TransportID() override
    {
        std::lock_guard lock(mutex);
        return id;
    }
    void SetID(int32_t newID) override
    {
        std::lock_guard lock(mutex);
        id = newID;
        calls.push_back("id " + std::to_string(newID));
        idSeen.set();
    }
    void SetState(int32_t state) override
    {
        {
            std::lock_guard lock(mutex);
            calls.push_back("state " + std::to_string(state));
        }
        stateSeen.set();
    }
    void RequestDone() override
    {
        {
            std::lock_guard lock(mutex);
            calls.push_back("done");
        }
        done.set();
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::mutex mutex;
    int32_t id = kNoID;
    std::vector<std::string> calls;
    Event idSeen{Event::Reset::Automatic};
    Event stateSeen{Event::Reset::Automatic};
    Event done{Event::Reset::Manual};
};

TEST_F(CoreTest, EqualPropsShareOneTransportAndTheLastReleaseFreesIt)
{
    TLogCapture log;
    const int32_t id = factory->CreateTransport(LineProps("COM1", 100));
    ASSERT_NE(id, kNoID);
    EXPECT_EQ(factory->CreateTransport(LineProps("COM1", 250)), id); // differs in a time-out only
    const int32_t other = factory->CreateTransport(LineProps("COM2"));
    EXPECT_NE(other, id);
    EXPECT_EQ(factory->GetTransport(id)->UsageCount(), 2);

    factory->ReleaseTransport(id);
    ASSERT_TRUE(factory->WaitIdle(brenmo::testing::kEventWait));
    ASSERT_NE(factory->GetTransport(id), nullptr);
    EXPECT_EQ(Fake(id)->DisconnectCount(), 0);
    factory->ReleaseTransport(id);
    ASSERT_TRUE(factory->WaitIdle(brenmo::testing::kEventWait));
    EXPECT_EQ(factory->GetTransport(id), nullptr);
    EXPECT_EQ(Fake(id)->DisconnectCount(), 1);

    const std::string name = "RS232 (ID = " + std::to_string(id) + ")";
    EXPECT_EQ(log.Count("Создание транспорта " + name), 1);
    EXPECT_EQ(log.Count("Удаление транспорта " + name), 1);
}

TEST_F(CoreTest, FailedConnectGivesNoTransport)
{
    behaviour.connectResult = false;
    EXPECT_EQ(factory->CreateTransport(LineProps("COM1")), kNoID);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(factory->GetTransport(made[0]->GetID()), nullptr);
}

TEST_F(CoreTest, KindsWithoutAClassFailWithTheAssertionText)
{
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { factory->NewTransport(tkTrivialFTP); }), "TServerFactory.NewTransport: Result = nil");
    EXPECT_EQ(message([&] { factory->NewMaster(mkBitbus); }), "TServerFactory.NewMaster: Result = nil");
}

TEST_F(CoreTest, ReleaseOfAnUnknownIDOnlyLogs)
{
    TLogCapture log;
    factory->ReleaseTransport(777777);
    factory->FreeMaster(777777);
    ASSERT_TRUE(factory->WaitIdle(brenmo::testing::kEventWait));
    const std::vector<std::string> expected{
        "Debug: ServerFactory ftReleaseTransport enter", "Debug: ServerFactory ftReleaseTransport leave",
        "Debug: ServerFactory ftFreeMaster enter", "Debug: ServerFactory ftFreeMaster leave"};
    auto lines = log.Lines();
    std::erase_if(lines, [](const std::string& l) { return l.find("ServerFactory") == std::string::npos; });
    EXPECT_EQ(lines, expected);
}

TEST_F(CoreTest, ShutDownServesTheQueuedRequests)
{
    TLogCapture log;
    const int32_t tid = factory->CreateTransport(LineProps("COM1"));
    auto master = NewMaster(tid, answers);
    const int32_t mid = master->GetID();
    master.reset();
    auto fake = Fake(tid);

    factory->FreeMaster(mid);
    factory->ReleaseTransport(tid);
    factory.reset();

    EXPECT_EQ(fake->DisconnectCount(), 1);
    EXPECT_EQ(log.Count("Удаление мастера Modbus (ID = " + std::to_string(mid) + ")"), 1);
    EXPECT_EQ(log.Count("Debug: ServerFactory ftReleaseTransport leave"), 1);
    EXPECT_EQ(log.Count("Удаление транспорта RS232 (ID = " + std::to_string(tid) + ")"), 1);
}

TEST_F(CoreTest, RequestedTransportReportsProgressThenConnected)
{
    behaviour.connectStates = {tsConnectBegins, tsDialling};
    RecordingLink link;
    factory->RegisterAnyTransport(&link);
    factory->RequestTransport(&link, LineProps("COM3"));
    ASSERT_TRUE(link.done.wait(brenmo::testing::kEventWait));
    ASSERT_EQ(made.size(), 1u);
    const std::string id = std::to_string(made[0]->GetID());
    const std::vector<std::string> expected{"id " + id, "state 16", "state 6", "id " + id, "state 1", "done"};
    EXPECT_EQ(link.Calls(), expected);

    // A second object with equal props shares the line without connecting it again.
    RecordingLink second;
    factory->RegisterAnyTransport(&second);
    factory->RequestTransport(&second, LineProps("COM3"));
    ASSERT_TRUE(second.done.wait(brenmo::testing::kEventWait));
    EXPECT_EQ(second.Calls(), (std::vector<std::string>{"id " + id, "state 1", "done"}));
    EXPECT_EQ(factory->GetTransport(made[0]->GetID())->UsageCount(), 2);
    factory->UnregisterAnyTransport(&second);
    factory->UnregisterAnyTransport(&link);
}

TEST_F(CoreTest, RequestedTransportThatFailsEndsDisconnected)
{
    behaviour.connectResult = false;
    const Variant cases[] = {LineProps("COM3"), // the line does not open
                             Variant::array({Variant::i4(tkTrivialFTP), Variant::str("host")})}; // no class
    for (const Variant& props : cases) {
        RecordingLink link;
        factory->RegisterAnyTransport(&link);
        factory->RequestTransport(&link, props);
        ASSERT_TRUE(link.done.wait(brenmo::testing::kEventWait));
        const auto calls = link.Calls();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
                  (std::vector<std::string>{"id -1", "state 0", "done"}));
        factory->UnregisterAnyTransport(&link);
    }
}

TEST_F(CoreTest, AbortEndsTheConnectInProgressButNotALaterOne)
{
    behaviour.connectWaitMs = 60000;
    behaviour.connectStates = {tsConnectBegins};
    RecordingLink link;
    factory->RegisterAnyTransport(&link);
    factory->RequestTransport(&link, LineProps("COM4"));
    ASSERT_TRUE(link.stateSeen.wait(brenmo::testing::kEventWait)); // the connect has begun
    factory->AbortConnect();
    ASSERT_TRUE(link.done.wait(brenmo::testing::kEventWait));
    EXPECT_EQ(link.TransportID(), kNoID);

    // An abort left over from before must not end the next connect.
    factory->AbortConnect();
    behaviour.connectWaitMs = 20;
    behaviour.connectStates = {};
    link.done.reset();
    factory->RequestTransport(&link, LineProps("COM4"));
    ASSERT_TRUE(link.done.wait(brenmo::testing::kEventWait));
    EXPECT_NE(link.TransportID(), kNoID);
    factory->UnregisterAnyTransport(&link);
}

TEST_F(CoreTest, LookupsDoNotWaitForAConnectThatWaitsForAnObject)
{
    // An object holding its own lock looks a transport up (as a props change does) while a
    // connecting line reports progress, which reads that object's ID under its lock.
    behaviour.connectStates = {tsConnectBegins};
    RecordingLink requester, busy;
    factory->RegisterAnyTransport(&requester);
    factory->RegisterAnyTransport(&busy);
    std::unique_lock busyLock(busy.mutex);
    factory->RequestTransport(&requester, LineProps("COM5"));
    ASSERT_TRUE(requester.idSeen.wait(brenmo::testing::kEventWait)); // the connect is under way
    auto lookup = std::async(std::launch::async, [&] { return factory->GetTransport(4242); });
    ASSERT_EQ(lookup.wait_for(brenmo::testing::kEventWait), std::future_status::ready);
    busyLock.unlock();
    ASSERT_TRUE(requester.done.wait(brenmo::testing::kEventWait));
    EXPECT_NE(requester.TransportID(), kNoID);
    factory->UnregisterAnyTransport(&busy);
    factory->UnregisterAnyTransport(&requester);
}

TEST_F(CoreTest, TransportStatesPostedFromAWorkerReachTheirObjects)
{
    RecordingLink onLine, elsewhere;
    onLine.id = 41;
    elsewhere.id = 42;
    factory->RegisterAnyTransport(&onLine);
    factory->RegisterAnyTransport(&elsewhere);
    factory->PostTransportState(41, tsBusy);
    ASSERT_TRUE(factory->WaitIdle(brenmo::testing::kEventWait));
    EXPECT_EQ(onLine.Calls(), std::vector<std::string>{"state 10"});
    EXPECT_TRUE(elsewhere.Calls().empty());
    factory->UnregisterAnyTransport(&onLine);
    EXPECT_FALSE(factory->IsAnyTransportAlive(&onLine));
    factory->PostTransportState(41, tsBusy);
    ASSERT_TRUE(factory->WaitIdle(brenmo::testing::kEventWait));
    EXPECT_EQ(onLine.Calls().size(), 1u);
    factory->UnregisterAnyTransport(&elsewhere);
}

} // namespace
} // namespace brenmo::srv::testing
