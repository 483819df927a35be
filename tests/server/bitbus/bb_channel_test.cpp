// The BitBus master, its channel and the factory on pty pairs, against a scripted device.
#include <map>

#include <gtest/gtest.h>

#include "server/bitbus/bb_master.h"
#include "tests/server/bitbus/bitbus_test_peer.h"
#include "tests/server/bitbus/recording_sink.h"
#include "tests/server/bitbus/sim_line_times.h"
#include "tests/support/socat_pty_pair.h"

namespace brenmo::srv {
namespace {

using testing::BitBusTestPeer;
using testing::PeerRequest;
using testing::RecordedEvent;
using testing::RecordingSink;

constexpr uint8_t kDevice = 5;
constexpr int32_t kBefore = testing::kSimBefore;
constexpr int32_t kBetween = testing::kSimBetween;
using brenmo::testing::kEventWait;

Bytes payloadOf(const Bytes& frame) { return Bytes(frame.begin() + 1, frame.end() - 1); }

class BBChannelTest : public ::testing::Test {
protected:
    std::shared_ptr<TBBMaster> connect(BBLinkType link, const std::string& port, int32_t speed = 19200,
                                          std::shared_ptr<RecordingSink> sink = nullptr)
    {
        auto m = TBBMaster::Create(factory);
        m->Advise(sink ? sink : this->sink);
        m->SetComPort(port);
        m->SetComSpeed(speed);
        m->SetLinkType(link);
        m->SetBefore(kBefore);
        m->SetBetween(kBetween);
        m->SetConnected(true);
        EXPECT_TRUE(factory.WaitIdle(kEventWait));
        return m;
    }
    std::shared_ptr<TBBMaster> connect(BBLinkType link) { return connect(link, pair.first()); }

    // A device that answers each request payload from a table; anything else stays unanswered.
    void answerFrom(BitBusTestPeer& peer, std::map<Bytes, Bytes> answers, uint8_t from = kDevice)
    {
        peer.setHandler([answers = std::move(answers), from](const PeerRequest& r) -> std::vector<Bytes> {
            auto it = answers.find(payloadOf(r.frame));
            if (it == answers.end())
                return {};
            return {BitBusTestPeer::answerFrame(r.address ? r.address : from == kDevice ? 0 : from, it->second)};
        });
    }

    brenmo::testing::SocatPtyPair pair;
    TBBComFactory factory;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(BBChannelTest, EveryRequestKindOverRs232)
{
    BitBusTestPeer peer(pair.second(), BBLinkType::bbcRS232);
    const Bytes name = BitBusTestPeer::text("НОРК-010м ёж");
    answerFrom(peer, {
        {{0x50, 0}, BitBusTestPeer::text("123")},
        {{0x30, 1}, BitBusTestPeer::text("12.5")},
        {{0x4F}, name},
        {{8, 0x12, 0x34, 0x20, 0x20, 0x20, 0}, {0x12, 0x34, 1, 2, 3, 0}},
        {{135, 9, 3, 0}, {9, 0}},
        {{0x30, 2, '1', '.', '5', 0}, BitBusTestPeer::text("1.5")},
        {{0x64, 0xF0, 0xAB, 0xAA, 0xA0, 0}, BitBusTestPeer::text("Ёлка")},
        {{9, 1, 2, 0xAA, 0xBB, 0}, {1, 2, 0xAA, 0xBB, 0}},
        {{0}, BitBusTestPeer::text("Сброс Watch Dog")},
        {{79, 0}, name},
        {{0x51, 0, '7', 0}, BitBusTestPeer::text("Недопустимо")},
        {{0x45, 0}, BitBusTestPeer::text("Инициализация...")},
        {{24, 0x12, 0x34, 0x20, 0x20, 0x20, 0x20, 0}, {0x12, 0x34, 4, 3, 2, 1, 0}},
    });
    auto m = connect(BBLinkType::bbcRS232);
    ASSERT_TRUE(m->Connected());

    struct Case {
        int32_t qid;
        std::function<void()> call;
        std::string event;
        Variant value;
        BBResult result = BBResult::bbcOK;
    };
    const Case cases[] = {
        {1, [&] { m->ReadInt(1, kDevice, 0x5000, 1, 0, kBefore, kBetween, 0); }, "OnReadInt", Variant::i4(123)},
        {2, [&] { m->ReadFloat(2, kDevice, 0x3001, 1, 0, kBefore, kBetween, 1); }, "OnReadFloat", Variant::r8(12.5)},
        {3, [&] { m->ReadStr(3, kDevice, 0x4FFF, 1, 0, kBefore, kBetween, 0); }, "OnReadStr", Variant::str("НОРК-010м ёж")},
        {4, [&] { m->ReadMem(4, kDevice, 0x1234, 1, 0, kBefore, kBetween, 0, 3); }, "OnReadMem", Variant::bytes({1, 2, 3})},
        {5, [&] { m->WriteInt(5, kDevice, 0x8703, 1, 0, kBefore, kBetween, 0, 9); }, "OnWriteInt", Variant::i4(9)},
        {6, [&] { m->WriteFloat(6, kDevice, 0x3002, 1, 0, kBefore, kBetween, 0, 1.5); }, "OnWriteFloat", Variant::r8(1.5)},
        {7, [&] { m->WriteStr(7, kDevice, 0x64FF, 1, 0, kBefore, kBetween, 0, "Ёлка"); }, "OnWriteStr", Variant::str("Ёлка")},
        {8, [&] { m->WriteMem(8, kDevice, 0x0102, 1, 0, kBefore, kBetween, 0, Variant::bytes({0xAA, 0xBB})); }, "OnWriteMem",
         Variant::bytes({0xAA, 0xBB})},
        {9, [&] { m->Run(9, kDevice, 0x00FF, 1, 0, kBefore, kBetween, 0); }, "OnRun", {}},
        {10, [&] { m->Exchange(10, 0, Variant::bytes({79, 0})); }, "OnExchange", Variant::bytes(name)},
        {11, [&] { m->WriteInt(11, kDevice, 0x5100, 1, 0, kBefore, kBetween, 0, 7); }, "OnWriteInt", {}, BBResult::bbcNO},
        {12, [&] { m->Init(12); }, "OnExchange", Variant::bytes(BitBusTestPeer::text("Инициализация..."))},
        {13, [&] { m->ReadArchiv(13, 1, 0x1234, Variant::i4(19)); }, "OnExchange", Variant::bytes({4, 3, 2, 1})},
    };
    for (const Case& c : cases) {
        c.call();
        const RecordedEvent e = sink->waitQid(c.qid);
        EXPECT_EQ(e.name, c.event) << c.qid;
        EXPECT_EQ(e.result, c.result) << c.qid;
        if (c.result == BBResult::bbcOK && c.event != "OnRun") {
            EXPECT_EQ(e.value, c.value) << c.qid << ": " << e.value.toText();
        }
    }
    EXPECT_EQ(peer.requests().size(), std::size(cases)); // one attempt each: Init is sent once
}

TEST_F(BBChannelTest, Rs485SkipsForeignBytesAndInitialisesTwice)
{
    BitBusTestPeer peer(pair.second(), BBLinkType::bbcRS485);
    int inits = 0;
    peer.setHandler([&inits](const PeerRequest& r) -> std::vector<Bytes> {
        if (r.frame[1] == 0x50) // a stray byte of another device before the answer
            return {{0x07}, BitBusTestPeer::answerFrame(r.address, BitBusTestPeer::text("42"))};
        // The initialisation: each request is acknowledged; the end comes from address 0.
        Bytes ack = BitBusTestPeer::answerFrame(r.address, BitBusTestPeer::text("Инициализация..."));
        if (++inits < 2)
            return {ack};
        return {ack, BitBusTestPeer::answerFrame(0, BitBusTestPeer::text("Инициализация закончена"))};
    });
    auto m = connect(BBLinkType::bbcRS485);

    m->ReadInt(1, kDevice, 0x5000, 1, 0, kBefore, kBetween, 0);
    RecordedEvent e = sink->waitQid(1);
    EXPECT_EQ(e.result, BBResult::bbcOK);
    EXPECT_EQ(e.value, Variant::i4(42));

    m->Run(2, kDevice, 0x4500, 1, 0, kBefore, kBetween, 0);
    e = sink->waitQid(2);
    EXPECT_EQ(e.name, "OnRun");
    EXPECT_EQ(e.result, BBResult::bbcOK);
    EXPECT_EQ(e.parAddr, 0x4500);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].frame, requests[2].frame);
    EXPECT_EQ(requests[2].address, kDevice);
}

TEST_F(BBChannelTest, BadAnswersAreRetriedThenReported)
{
    BitBusTestPeer peer(pair.second(), BBLinkType::bbcRS485);
    peer.setHandler([](const PeerRequest& r) -> std::vector<Bytes> {
        switch (r.frame[1]) {
        case 0x60: { // wrong checksum
            Bytes a = BitBusTestPeer::answerFrame(r.address, BitBusTestPeer::text("1"));
            a.back() ^= 0xFF;
            return {a};
        }
        case 0x61: return {{r.address, 2, 0}};                  // length byte below 3
        case 0x62: return {{r.address, 5, 1, '1', 0, 0}};       // no zero byte after the length
        case 0x63: return {BitBusTestPeer::answerFrame(r.address, BitBusTestPeer::text("abc"))}; // no integer
        default: return {};                                     // silence
        }
    });
    auto m = connect(BBLinkType::bbcRS485);
    const struct {
        int32_t code;
        BBResult result;
    } cases[] = {{0x60, BBResult::bbcERL},
                 {0x61, BBResult::bbcERL},
                 {0x62, BBResult::bbcERL},
                 {0x63, BBResult::bbcERD},
                 {0x64, BBResult::bbcERL}};
    std::size_t sent = 0;
    for (const auto& c : cases) {
        m->ReadInt(c.code, kDevice, c.code * 256, 3, 0, kBefore, kBetween, 0);
        EXPECT_EQ(sink->waitQid(c.code).result, c.result) << c.code;
        sent += 3;
        EXPECT_TRUE(peer.waitRequests(sent)) << c.code << ": three attempts";
        EXPECT_EQ(peer.requests().size(), sent) << c.code;
    }
}

TEST_F(BBChannelTest, RequestsWithoutFrameFailAtOnceAndSendNothing)
{
    BitBusTestPeer peer(pair.second(), BBLinkType::bbcRS232);
    auto m = connect(BBLinkType::bbcRS232);
    m->ReadFloat(1, kDevice, 0x4203, 3, 0, kBefore, kBetween, 0);
    m->WriteMem(2, kDevice, 0, 3, 0, kBefore, kBetween, 0, Variant::bytes(Bytes(250, 1)));
    m->Exchange(3, 0, Variant::str("not bytes"));
    for (int32_t qid : {1, 2, 3})
        EXPECT_EQ(sink->waitQid(qid).result, BBResult::bbcERC) << qid;
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(BBChannelTest, OneShotGoesBeforeWaitingPeriodicAndCancelledTasksStaySilent)
{
    BitBusTestPeer peer(pair.second(), BBLinkType::bbcRS232);
    peer.setHandler([](const PeerRequest&) { return std::vector<Bytes>{BitBusTestPeer::answerFrame(0, BitBusTestPeer::text("1"))}; });
    auto m = connect(BBLinkType::bbcRS232);

    m->ReadInt(1, kDevice, 0x5000, 1, 60000, kBefore, kBetween, 0); // first run now, then in a minute
    ASSERT_EQ(sink->waitQid(1).result, BBResult::bbcOK);
    m->ReadInt(2, kDevice, 0x5001, 1, 0, kBefore, kBetween, 0);
    EXPECT_EQ(sink->waitQid(2).result, BBResult::bbcOK);

    // A fast periodic task, cancelled: nothing of it after FreeTask has returned.
    m->ReadInt(3, kDevice, 0x5002, 1, 10, kBefore, kBetween, 0);
    ASSERT_EQ(sink->waitQid(3).result, BBResult::bbcOK);
    m->FreeTask(3);
    const std::size_t before = sink->count();
    m->ReadInt(4, kDevice, 0x5003, 1, 0, kBefore, kBetween, 0);
    ASSERT_EQ(sink->waitQid(4).result, BBResult::bbcOK);
    const auto events = sink->events();
    for (std::size_t i = before; i < events.size(); ++i)
        EXPECT_NE(events[i].qid, 3);
}

TEST(BBChannelDueTime, MissedPeriodsAreSkipped)
{
    const TChanClock::time_point t0{};
    const struct {
        int nowMs, periodMs, expectedMs;
    } cases[] = {{0, 100, 100}, {50, 100, 100}, {100, 100, 200}, {350, 100, 400}, {-10, 100, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(TBBComMasterChan::NextDueTime(t0, c.periodMs, t0 + std::chrono::milliseconds(c.nowMs)),
                  t0 + std::chrono::milliseconds(c.expectedMs))
            << c.nowMs;
}

TEST_F(BBChannelTest, ObjectsShareAChannelAndAConflictingLineIsRefused)
{
    BitBusTestPeer peer(pair.second(), BBLinkType::bbcRS232);
    auto a = connect(BBLinkType::bbcRS232);
    auto otherSink = std::make_shared<RecordingSink>();
    auto b = connect(BBLinkType::bbcRS232, pair.first(), 19200, otherSink);
    EXPECT_TRUE(a->Connected());
    EXPECT_TRUE(b->Connected());
    EXPECT_EQ(factory.ChannelCount(), 1u);

    auto thirdSink = std::make_shared<RecordingSink>();
    auto c = connect(BBLinkType::bbcRS232, pair.first(), 9600, thirdSink);
    EXPECT_FALSE(c->Connected());
    EXPECT_FALSE(thirdSink->waitCount(1).connected);
    EXPECT_EQ(factory.ChannelCount(), 1u);

    a->SetConnected(false);
    ASSERT_TRUE(factory.WaitIdle(kEventWait));
    EXPECT_FALSE(sink->events().back().connected);
    EXPECT_EQ(factory.ChannelCount(), 1u);
    b.reset(); // release without event
    ASSERT_TRUE(factory.WaitIdle(kEventWait));
    EXPECT_EQ(factory.ChannelCount(), 0u);
    EXPECT_EQ(otherSink->count(), 1u);
}

TEST_F(BBChannelTest, StateRulesOfTheObject)
{
    BitBusTestPeer peer(pair.second(), BBLinkType::bbcRS232);
    auto m = TBBMaster::Create(factory);
    m->Advise(sink);
    EXPECT_FALSE(m->Advise(std::make_shared<RecordingSink>()));
    m->SetComPort(pair.first());
    m->SetConnected(true);
    m->SetConnected(true);                          // pending: ignored
    m->ReadInt(1, kDevice, 0x5000, 1, 0, kBefore, kBetween, 0); // pending: dropped
    ASSERT_TRUE(factory.WaitIdle(kEventWait));
    EXPECT_TRUE(m->Connected());
    m->SetComPort("COM7");
    EXPECT_EQ(m->ComPort(), pair.first());
    m->SetConnected(true); // connected already: nothing
    ASSERT_TRUE(factory.WaitIdle(kEventWait));
    EXPECT_EQ(sink->count(), 1u);
    EXPECT_TRUE(peer.requests().empty());

    // Destroying an object whose connect is still pending gives the channel back.
    auto pendingOne = TBBMaster::Create(factory);
    pendingOne->SetComPort(pair.first());
    pendingOne->SetConnected(true);
    pendingOne.reset();
    m.reset();
    ASSERT_TRUE(factory.WaitIdle(kEventWait));
    EXPECT_EQ(factory.ChannelCount(), 0u);
}

TEST_F(BBChannelTest, UnknownPortFailsTheConnect)
{
    auto m = connect(BBLinkType::bbcRS232, "/nonexistent/tty");
    EXPECT_FALSE(m->Connected());
    EXPECT_EQ(sink->waitCount(1).name, "OnChangeConnected");
    EXPECT_FALSE(sink->waitCount(1).connected);
}

TEST(BBComMasterDataType, Sizes)
{
    const struct {
        Variant type;
        int32_t size;
    } cases[] = {
        {Variant::i4(2), 2},         {Variant::i4(18), 2},       {Variant::i4(3), 4},
        {Variant::i4(4), 4},         {Variant::ui1(19), 4},      {Variant::i4(17), 1},
        {Variant::r8(19.0), 4},      {Variant::str("2"), 2},     {Variant::str("x"), 0},
        {Variant::array({Variant::i4(2), Variant::i4(19), Variant::i4(17)}), 7},
        {Variant::bytes({2, 4}), 6}, {Variant(), 1}, {Variant::null(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TBBMaster::DataTypeSize(c.type), c.size) << c.type.toText();
}

} // namespace
} // namespace brenmo::srv
