// The BitBus master against the simulator's BitBus device on its pty lines.
#include <gtest/gtest.h>

#include "server/bitbus/bb_master.h"
#include "server/bitbus/convert_text.h"
#include "sim/testing/sim_process.h"
#include "tests/server/bitbus/recording_sink.h"
#include "tests/server/bitbus/sim_line_times.h"

namespace brenmo::srv {
namespace {

using namespace std::chrono_literals;
using sim::testing::SimProcess;
using testing::RecordedEvent;
using testing::RecordingSink;
constexpr int32_t kBefore = testing::kSimBefore;
constexpr int32_t kBetween = testing::kSimBetween;
using brenmo::testing::kEventWait;

constexpr const char* kBench = R"(
line bb bitbus 19200
device 1 bitbus name="НОРК-010м"
  param 0x4F = "НОРК-010м ёжик"
  param 0x50:1 = 123
  param 0xA4 = 7
  param 0x30:1 = 12.5
  param 0x42:0 = 31.12.09
  param 0x43:0 = 23:59:58
  param 0x87:3 = 0
  param 0x64 = "старое"
  param 0x51 = 1
  readonly 0x51
  memory 0x1234 = 1 2 3 4
  memory 0x11234 = 9 8 7 6
  init-time 600  # the end comes after the silence that closes the acknowledgement
line bus bitbus485 19200
device 2 bitbus
  param 0x50:1 = 42
device 3 bitbus
  param 0x50:1 = 43
)";

Bytes dosText(std::string_view utf8)
{
    Bytes b = textToDos(utf8);
    b.push_back(0);
    return b;
}

class BBSimTest : public ::testing::Test {
protected:
    std::shared_ptr<TBBMaster> connect(const std::string& line, BBLinkType link,
                                          std::shared_ptr<RecordingSink> to = nullptr)
    {
        auto m = TBBMaster::Create(factory);
        m->Advise(to ? to : sink);
        m->SetComPort(sim.path(line));
        m->SetLinkType(link);
        m->SetBefore(kBefore);
        m->SetBetween(kBetween);
        m->SetConnected(true);
        EXPECT_TRUE(factory.WaitIdle(kEventWait));
        EXPECT_TRUE(m->Connected());
        return m;
    }

    SimProcess sim{kBench};
    TBBComFactory factory;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(BBSimTest, ReadsWritesRunsAndRawExchanges)
{
    auto m = connect("bb", BBLinkType::bbcRS232);
    const double dec31 = 40178.0;
    const double dateTime = dec31 + (10 * 3600 + 20 * 60 + 30) / 86400.0;
    struct Case {
        std::function<void(int32_t qid)> call;
        std::string event;
        Variant value;
        BBResult result = BBResult::bbcOK;
    };
    auto readInt = [&](int32_t p) { return [&m, p](int32_t q) { m->ReadInt(q, 1, p, 1, 0, kBefore, kBetween, 0); }; };
    const Case cases[] = {
        {readInt(0x5001), "OnReadInt", Variant::i4(123)},
        {readInt(0xA4FF), "OnReadInt", Variant::i4(7)},
        {readInt(0x99FF), "OnReadInt", {}, BBResult::bbcNO},
        {[&](int32_t q) { m->ReadFloat(q, 1, 0x3001, 1, 0, kBefore, kBetween, 1); }, "OnReadFloat", Variant::r8(12.5)},
        {[&](int32_t q) { m->ReadFloat(q, 1, 0x4201, 1, 0, kBefore, kBetween, 0); }, "OnReadFloat", Variant::r8(dec31)},
        {[&](int32_t q) { m->ReadStr(q, 1, 0x4FFF, 1, 0, kBefore, kBetween, 0); }, "OnReadStr", Variant::str("НОРК-010м ёжик")},
        {[&](int32_t q) { m->ReadMem(q, 1, 0x1234, 1, 0, kBefore, kBetween, 0, 4); }, "OnReadMem", Variant::bytes({1, 2, 3, 4})},
        {[&](int32_t q) { m->WriteInt(q, 1, 0x8703, 1, 0, kBefore, kBetween, 0, 9); }, "OnWriteInt", Variant::i4(9)},
        {[&](int32_t q) { m->WriteInt(q, 1, 0x51FF, 1, 0, kBefore, kBetween, 0, 5); }, "OnWriteInt", {}, BBResult::bbcNO},
        {[&](int32_t q) { m->WriteFloat(q, 1, 0x3001, 1, 0, kBefore, kBetween, 0, 2.25); }, "OnWriteFloat", Variant::r8(2.25)},
        {[&](int32_t q) { m->ReadFloat(q, 1, 0x3001, 1, 0, kBefore, kBetween, 0); }, "OnReadFloat", Variant::r8(2.25)},
        {[&](int32_t q) { m->WriteFloat(q, 1, 0x41FF, 1, 0, kBefore, kBetween, 0, dateTime); }, "OnWriteFloat",
         Variant::r8(dec31)},
        {[&](int32_t q) { m->WriteStr(q, 1, 0x64FF, 1, 0, kBefore, kBetween, 0, "ёлка Ё"); }, "OnWriteStr",
         Variant::str("ёлка Ё")},
        {[&](int32_t q) { m->ReadStr(q, 1, 0x64FF, 1, 0, kBefore, kBetween, 0); }, "OnReadStr", Variant::str("ёлка Ё")},
        {[&](int32_t q) { m->WriteMem(q, 1, 0x1234, 1, 0, kBefore, kBetween, 0, Variant::bytes({0xAA, 0xBB})); },
         "OnWriteMem", Variant::bytes({0xAA, 0xBB})},
        {[&](int32_t q) { m->ReadMem(q, 1, 0x1234, 1, 0, kBefore, kBetween, 0, 4); }, "OnReadMem",
         Variant::bytes({0xAA, 0xBB, 3, 4})},
        {[&](int32_t q) { m->Run(q, 1, 0x00FF, 1, 0, kBefore, kBetween, 0); }, "OnRun", {}},
        {[&](int32_t q) { m->Run(q, 1, 0x4500, 1, 0, kBefore, kBetween, 0); }, "OnRun", {}},
        {[&](int32_t q) { m->Exchange(q, 0, Variant::bytes({0x4F})); }, "OnExchange",
         Variant::bytes(dosText("НОРК-010м ёжик"))},
        {[&](int32_t q) { m->Init(q); }, "OnExchange", Variant::bytes(dosText("Инициализация..."))},
        {[&](int32_t q) { m->ReadArchiv(q, 1, 0x1234, Variant::i4(19)); }, "OnExchange",
         Variant::bytes({9, 8, 7, 6})},
    };
    int32_t qid = 100;
    for (const Case& c : cases) {
        c.call(++qid);
        const RecordedEvent e = sink->waitQid(qid);
        EXPECT_EQ(e.name, c.event) << qid;
        EXPECT_EQ(e.result, c.result) << qid;
        if (c.result == BBResult::bbcOK && c.event != "OnRun") {
            EXPECT_EQ(e.value, c.value) << qid << ": " << e.value.toText();
        }
    }
}

TEST_F(BBSimTest, SilenceGivesLinkErrorAfterEveryAttempt)
{
    auto m = connect("bb", BBLinkType::bbcRS232);
    ASSERT_EQ(sim.command("fault bb:1 silence"), "ok");
    m->ReadInt(1, 1, 0x5001, 3, 0, kBefore, kBetween, 0);
    EXPECT_EQ(sink->waitQid(1).result, BBResult::bbcERL);
    // The last request may still be on its way to the device when the master gives up.
    ASSERT_TRUE(sim.waitRequests("bb:1", 3));
    EXPECT_EQ(sim.command("stats bb:1"), "ok requests=3 answers=0");
}

TEST_F(BBSimTest, BusDevicesShareAChannelAndForeignAnswersAreSkipped)
{
    auto a = connect("bus", BBLinkType::bbcRS485);
    auto otherSink = std::make_shared<RecordingSink>();
    auto b = connect("bus", BBLinkType::bbcRS485, otherSink);
    EXPECT_EQ(factory.ChannelCount(), 1u);

    ASSERT_EQ(sim.command("fault bus:2 other-address 9 times=1"), "ok");
    a->ReadInt(1, 2, 0x5001, 2, 0, kBefore, kBetween, 0);
    b->ReadInt(2, 3, 0x5001, 1, 0, kBefore, kBetween, 0);
    RecordedEvent e = sink->waitQid(1);
    EXPECT_EQ(e.result, BBResult::bbcOK);
    EXPECT_EQ(e.value, Variant::i4(42));
    e = otherSink->waitQid(2);
    EXPECT_EQ(e.result, BBResult::bbcOK);
    EXPECT_EQ(e.value, Variant::i4(43));
    EXPECT_EQ(sim.command("stats bus:2"), "ok requests=2 answers=2");
}

} // namespace
} // namespace brenmo::srv
