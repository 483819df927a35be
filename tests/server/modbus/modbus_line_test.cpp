// The Modbus master through the real serial transport on pty lines: against the bench simulator
// (RTU and ASCII) and against libmodbus as an independent RTU slave.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <modbus/modbus.h>

#include <atomic>
#include <memory>
#include <thread>

#include "modbus_test_util.h"
#include "server/core/server_factory.h"
#include "server/modbus/archive_time.h"
#include "server/modbus/modbus_master.h"
#include "server/transports/com_transport.h"
#include "sim/testing/sim_process.h"
#include "tests/server/core/support/fake_master.h"
#include "tests/support/socat_pty_pair.h"
#include "tests/support/test_waits.h"

using namespace brenmo;
using namespace brenmo::srv;
using namespace brenmo::srv::test;
using brenmo::sim::testing::SimProcess;
using brenmo::srv::testing::TAnswerCollector;
using namespace std::chrono_literals;

namespace {

constexpr int kSpeed19200 = 4;

// The expected values in the tests below come from this map. On device 1 of bus1, holding
// registers 0 to 7 are filled in order, high word first: 0x1234, 0xFFFE, 1.5 as 0x3FC0 0x0000,
// 70000 as 0x0001 0x1170, and -2 as 0xFFFF 0xFFFE. Device 2 holds 5 in registers 0 to 3, which
// tells its answers from those of device 1.
const char* kBench = R"(
line bus1 rtu 19200
device 1 name="ЗЕБ-417 модуль v2.1"
  holding 0..19 = 0
  holding 0 = 0x1234 0xFFFE f32:1.5 u32:70000 i32:-2
  input 0 = 0x00FF 7 8
  coil 0..15 = 0
  coil 0 = 1 0 1 1
  discrete 0..7 = 1 0 1 1 0 0 0 1
  status 0x41
  archive 1 fields=time,f32,u16 period=day
  record 1 2024-03-01T10:00 1.5 7
  record 1 2024-03-02T10:00 2.5 8
  record 1 2024-03-03T10:00 3.5 9
device 2
  holding 0..3 = 5
line bus2 ascii 19200 7E1
device 1 name=Asc
  holding 0 = 0x1234 0x5678
)";

// Items go by position: address at 1, mode at 2 (0 is RTU, 1 is ASCII), retries at 4, then the
// byte packing flag. Retries count the sends in all, so 1 means a single send.
Variant MasterProps(int32_t address, int32_t retries, int32_t mode = 0, bool adjustToWord = true)
{
    return Arr({I4(0), I4(address), I4(mode), I4(0), I4(retries), Variant::boolean(adjustToWord),
                Variant::boolean(true)});
}

Variant LineProps(const std::string& tty, int answerTimeoutMs = brenmo::testing::kSimAnswerMs)
{
    return Arr({I4(tkRS232), Variant::str(tty), I4(kSpeed19200), Variant::boolean(false), I4(answerTimeoutMs),
                I4(0), I4(1)});
}

Variant U2(uint16_t v) { return Variant::ui2(v); }
Variant B(bool v) { return Variant::boolean(v); }
// An answer is an array of six: kind, QID, device address, function, value and result. A request
// that timed out gives Empty instead, which has no such items.
int32_t Result(const Variant& a) { return static_cast<int32_t>(a.asArray().items.at(5).asInteger()); }
const Variant& Value(const Variant& a) { return a.asArray().items.at(4); }

// A factory with the serial transports and the Modbus master; masters answer into collectors.
class ModbusLine {
public:
    ModbusLine()
    {
        RegisterComTransports(factory);
        RegisterModbusMaster(factory);
    }

    int32_t Open(const std::string& tty, int answerTimeoutMs = brenmo::testing::kSimAnswerMs)
    {
        return factory.CreateTransport(LineProps(tty, answerTimeoutMs));
    }

    // The master answers into the given collector, which therefore has to outlive the factory. It
    // has no line to send on until SetTransportID.
    std::shared_ptr<TBaseMaster> Master(int32_t transport, const Variant& props, TAnswerCollector& answers)
    {
        const int32_t id = factory.CreateMaster(props, answers.Callback(), nullptr);
        auto m = factory.GetMaster(id);
        m->SetTransportID(transport);
        return m;
    }

    TServerFactory factory;
};

// One request, waited for in place.
Variant Ask(TBaseMaster& m, const Variant& task)
{
    // A master of another class makes the reference cast throw std::bad_cast. The answer is
    // returned here and does not reach the collector.
    return dynamic_cast<TModBusMaster&>(m).AddInplaceTask(task, brenmo::testing::kEventWaitMs);
}

// A new simulator and factory for each test keep faults, writes and request counts from reaching
// the next one.
class ModbusSimTest : public ::testing::Test {
protected:
    // The collectors outlive the factory, which stops the masters: a master's thread may still be
    // in a collector's notify when the test has seen what it waited for.
    TAnswerCollector answers;
    TAnswerCollector secondAnswers;
    SimProcess sim{kBench};
    ModbusLine line;
};

} // namespace

// A read task is kind, QID, period (0 for one shot), first register, type and count. Kinds 5 and 7
// read bits and leave out the type.
TEST_F(ModbusSimTest, EveryFunctionWithItsValuesAndTypes)
{
    const int32_t tid = line.Open(sim.path("bus1"));
    ASSERT_NE(tid, kNoID);
    auto m = line.Master(tid, MasterProps(1, 1), answers);
    struct Case {
        const char* name;
        Variant task;
        Variant value;
    };
    const Variant record = Arr({I4(dtUnsignedWord), I4(dtSignedWord), I4(dtSingle), I4(dtUnsignedDoubleWord),
                                I4(dtSignedDoubleWord)});
    // With AdjustToWord on, a byte type takes the low half of its register: 0x1234 gives 0x34, and
    // 0xFFFE gives 0xFE, which is -2. Records follow each other without a gap, so the second
    // record of two words starts at register 2 and shows the halves of 1.5f, 0x3FC0 and 0. A count
    // of 1 gives the bare value, a larger one an array. The writes start at register 10 and coil
    // 8, clear of what the reads look at.
    const Case cases[] = {
        {"word", Arr({I4(2), I4(1), I4(0), I4(0), I4(dtUnsignedWord), I4(1)}), U2(0x1234)},
        {"signed word", Arr({I4(2), I4(1), I4(0), I4(1), I4(dtSignedWord), I4(1)}), Variant::i2(-2)},
        {"single", Arr({I4(2), I4(1), I4(0), I4(2), I4(dtSingle), I4(1)}), Variant::r4(1.5f)},
        {"double word", Arr({I4(2), I4(1), I4(0), I4(4), I4(dtUnsignedDoubleWord), I4(1)}), Variant::ui4(70000)},
        {"signed double word", Arr({I4(2), I4(1), I4(0), I4(6), I4(dtSignedDoubleWord), I4(1)}), I4(-2)},
        {"byte of a register", Arr({I4(2), I4(1), I4(0), I4(0), I4(dtUnsignedByte), I4(1)}), Variant::ui1(0x34)},
        {"signed byte", Arr({I4(2), I4(1), I4(0), I4(1), I4(dtSignedByte), I4(1)}), Variant::i1(-2)},
        {"record", Arr({I4(2), I4(1), I4(0), I4(0), record, I4(1)}),
         Arr({U2(0x1234), Variant::i2(-2), Variant::r4(1.5f), Variant::ui4(70000), I4(-2)})},
        {"array", Arr({I4(2), I4(1), I4(0), I4(0), I4(dtUnsignedWord), I4(2)}), Arr({U2(0x1234), U2(0xFFFE)})},
        {"records", Arr({I4(2), I4(1), I4(0), I4(0), Arr({I4(dtUnsignedWord), I4(dtSignedWord)}), I4(2)}),
         Arr({Arr({U2(0x1234), Variant::i2(-2)}), Arr({U2(0x3FC0), Variant::i2(0)})})},
        {"input registers", Arr({I4(4), I4(1), I4(0), I4(0), I4(dtUnsignedWord), I4(3)}), Arr({U2(255), U2(7), U2(8)})},
        {"coils", Arr({I4(5), I4(1), I4(0), I4(0), I4(4)}), Arr({B(1), B(0), B(1), B(1)})},
        {"one coil", Arr({I4(5), I4(1), I4(0), I4(2), I4(1)}), B(true)},
        {"discrete inputs", Arr({I4(7), I4(1), I4(0), I4(0), I4(8)}),
         Arr({B(1), B(0), B(1), B(1), B(0), B(0), B(0), B(1)})},
        {"write a word (6)", Arr({I4(3), I4(1), I4(0), I4(10), U2(0xBEEF)}), Variant()},
        {"write a record (16)", Arr({I4(3), I4(1), I4(0), I4(11), Arr({U2(7), Variant::r4(-0.5f)})}), Variant()},
        {"write a coil (5)", Arr({I4(6), I4(1), I4(0), I4(8), B(true)}), Variant()},
        {"write coils (15)", Arr({I4(6), I4(1), I4(0), I4(9), Arr({B(1), B(1), B(0), B(1)})}), Variant()},
        {"name (17)", Arr({I4(1), I4(1)}), Variant::str("ЗЕБ-417 модуль v2.1")},
        {"status (7)", Arr({I4(10), I4(1), I4(0)}), Variant::ui1(0x41)},
        {"diagnostics (8)", Arr({I4(11), I4(1), I4(0), I4(0), U2(0xAAAA)}), Arr({U2(0), U2(0xAAAA)})},
    };
    for (const auto& c : cases) {
        const Variant a = Ask(*m, c.task);
        ASSERT_TRUE(a.isArray()) << c.name;
        EXPECT_EQ(Result(a), mbcOK) << c.name;
        EXPECT_EQ(Value(a), c.value) << c.name << ": " << Value(a).toText();
    }
    // The writes reached the device.
    EXPECT_EQ(sim.command("get bus1:1 holding 10"), "ok 48879");
    EXPECT_EQ(sim.command("get bus1:1 holding 11 1"), "ok 7");
    EXPECT_EQ(sim.command("get bus1:1 holding 12 1 f32"), "ok -0.5");
    EXPECT_EQ(sim.command("get bus1:1 coil 8 5"), "ok 1 1 1 0 1");
}

// With AdjustToWord off, bytes are packed high half first. Three bytes take two registers: 0x12
// 0x34 from the first and 0xFF from the top of 0xFFFE.
TEST_F(ModbusSimTest, BytesWithoutAdjustToWordPackTwoToARegister)
{
    auto m = line.Master(line.Open(sim.path("bus1")), MasterProps(1, 1, 0, false), answers);
    Variant a = Ask(*m, Arr({I4(2), I4(1), I4(0), I4(0), I4(dtUnsignedByte), I4(3)}));
    EXPECT_EQ(Value(a), Arr({Variant::ui1(0x12), Variant::ui1(0x34), Variant::ui1(0xFF)}));
    // An odd count leaves half a register over, which is sent as 0: AB CD EF becomes 0xABCD and
    // 0xEF00.
    a = Ask(*m, Arr({I4(3), I4(1), I4(0), I4(14), Arr({Variant::ui1(0xAB), Variant::ui1(0xCD), Variant::ui1(0xEF)})}));
    EXPECT_EQ(Result(a), mbcOK);
    EXPECT_EQ(sim.command("get bus1:1 holding 14 2"), "ok 43981 61184"); // ABCD EF00
}

// The single send matters here: each fault acts on one request only, so a second send would get a
// good answer and hide the exception.
TEST_F(ModbusSimTest, ExceptionsMapToResults)
{
    auto m = line.Master(line.Open(sim.path("bus1")), MasterProps(1, 1), answers);
    // Indexed by exception code minus 1. Code 9 has no result of its own and gives
    // mbcUnknownError.
    const int32_t expected[] = {mbcIFN, mbcIDA, mbcIDV, mbcSDF, mbcACK, mbcSDB, mbcNACK, mbcMPE, mbcUnknownError};
    for (int code = 1; code <= 9; ++code) {
        ASSERT_EQ(sim.command(fmt::format("fault bus1:1 exception {} times=1", code)), "ok");
        const Variant a = Ask(*m, Arr({I4(2), I4(1), I4(0), I4(0), I4(dtUnsignedWord), I4(1)}));
        EXPECT_EQ(Result(a), expected[code - 1]) << "exception " << code;
        EXPECT_TRUE(Value(a).isEmpty());
    }
    // The device's own refusal: an address it does not have.
    EXPECT_EQ(Result(Ask(*m, Arr({I4(2), I4(1), I4(0), I4(500), I4(dtUnsignedWord), I4(1)}))), mbcIDA);
}

TEST_F(ModbusSimTest, LineFaultsGiveTheirResults)
{
    auto m = line.Master(line.Open(sim.path("bus1")), MasterProps(1, 1), answers);
    struct Case {
        const char* fault;
        int32_t result;
    };
    // A frame that is too long gives the same result as one that is too short. The nan case is why
    // each request reads a single, as a word has no such value to check.
    const Case cases[] = {
        {"bad-crc", mbcCheckSumError}, {"other-address", mbcWrongAddr}, {"wrong-function", mbcWrongFunNumber},
        {"short", mbcNotEnoughData},   {"long", mbcNotEnoughData},      {"nan", mbcWrongFloat},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(sim.command(fmt::format("fault bus1:1 {} times=1", c.fault)), "ok");
        const Variant a = Ask(*m, Arr({I4(2), I4(1), I4(0), I4(2), I4(dtSingle), I4(1)}));
        EXPECT_EQ(Result(a), c.result) << c.fault;
    }
}

// The silence fault has no times= and so lasts for all the sends. Retries of 3 mean one send and
// two repeats, not four sends.
TEST_F(ModbusSimTest, ThreeRetriesAreThreeSendsThenNoAnswer)
{
    auto m = line.Master(line.Open(sim.path("bus1")), MasterProps(1, 3), answers);
    ASSERT_EQ(sim.command("fault bus1:1 silence"), "ok");
    const Variant a = Ask(*m, Arr({I4(2), I4(1), I4(0), I4(0), I4(dtUnsignedWord), I4(1)}));
    EXPECT_EQ(Result(a), mbcNoAnswer);
    // The last request may still be on its way to the device when the master gives up.
    ASSERT_TRUE(sim.waitRequests("bus1:1", 3));
    EXPECT_EQ(sim.command("stats bus1:1"), "ok requests=3 answers=0");
}

// The other two requests are in-place, so the collector holds answers of the poll alone and the
// last loop can expect 0x1234 from each.
TEST_F(ModbusSimTest, PeriodicPollUntilFreeTaskAndOneShotOvertakes)
{
    auto m = line.Master(line.Open(sim.path("bus1")), MasterProps(1, 1), answers);
    m->AddTask(Arr({I4(2), I4(5), I4(30), I4(0), I4(dtUnsignedWord), I4(1)}));
    ASSERT_TRUE(answers.WaitCount(3));
    // A one-shot request goes out while the poll waits for its next turn.
    const Variant once = Ask(*m, Arr({I4(2), I4(6), I4(0), I4(1), I4(dtSignedWord), I4(1)}));
    EXPECT_EQ(Value(once), Variant::i2(-2));
    m->FreeTask(5);
    // After a later request's answer no poll answer is on its way any more.
    EXPECT_EQ(Result(Ask(*m, Arr({I4(10), I4(7), I4(0)}))), mbcOK);
    const size_t polls = answers.Answers().size();
    const std::string stats = sim.command("stats bus1:1");
    // 150 ms is five periods, enough for a live poll to show up. The unchanged stats confirm it
    // from the device's side.
    EXPECT_FALSE(answers.WaitCount(polls + 1, 150ms));
    EXPECT_EQ(sim.command("stats bus1:1"), stats);
    for (const Variant& a : answers.Answers())
        EXPECT_EQ(Value(a), U2(0x1234));
}

// Devices do not reply to address 0, so the master reports mbcOK with an empty value once it has
// sent.
TEST_F(ModbusSimTest, BroadcastWriteReachesEveryDevice)
{
    auto m = line.Master(line.Open(sim.path("bus1")), MasterProps(0, 3), answers);
    const Variant a = Ask(*m, Arr({I4(3), I4(1), I4(0), I4(3), U2(77)}));
    EXPECT_EQ(Result(a), mbcOK);
    EXPECT_TRUE(Value(a).isEmpty());
    // mbcOK says only that the request went out, so the registers are read after device 2 has
    // counted it.
    ASSERT_TRUE(sim.waitRequests("bus1:2", 1));
    EXPECT_EQ(sim.command("get bus1:1 holding 3"), "ok 77");
    EXPECT_EQ(sim.command("get bus1:2 holding 3"), "ok 77");
}

// Both masters use QIDs 0 to 4 at the same time, so a mixed-up answer shows by its value: register
// 0 is 0x1234 on device 1 and 5 on device 2.
TEST_F(ModbusSimTest, TwoMastersShareOneLine)
{
    TAnswerCollector& second = secondAnswers;
    const int32_t tid = line.Open(sim.path("bus1"));
    EXPECT_EQ(line.Open(sim.path("bus1")), tid); // the same line, one more user
    auto m1 = line.Master(tid, MasterProps(1, 1), answers);
    auto m2 = line.Master(tid, MasterProps(2, 1), second);
    for (int i = 0; i < 5; ++i) {
        m1->AddTask(Arr({I4(2), I4(i), I4(0), I4(0), I4(dtUnsignedWord), I4(1)}));
        m2->AddTask(Arr({I4(2), I4(i), I4(0), I4(0), I4(dtUnsignedWord), I4(1)}));
    }
    ASSERT_TRUE(answers.WaitCount(5));
    ASSERT_TRUE(second.WaitCount(5));
    for (const Variant& a : answers.Answers())
        EXPECT_EQ(Value(a), U2(0x1234));
    for (const Variant& a : second.Answers()) {
        EXPECT_EQ(a.asArray().items[2], Variant::ui1(2));
        EXPECT_EQ(Value(a), U2(5));
    }
}

// ASCII frames carry an LRC in place of the CRC, yet a bad one gives the same mbcCheckSumError.
// The double word is read high word first: 0x1234 and 0x5678 make 0x12345678.
TEST_F(ModbusSimTest, AsciiMode)
{
    auto m = line.Master(line.Open(sim.path("bus2")), MasterProps(1, 1, 1), answers);
    Variant a = Ask(*m, Arr({I4(2), I4(1), I4(0), I4(0), I4(dtUnsignedDoubleWord), I4(1)}));
    EXPECT_EQ(Result(a), mbcOK);
    EXPECT_EQ(Value(a), Variant::ui4(0x12345678));
    EXPECT_EQ(Value(Ask(*m, Arr({I4(1), I4(2)}))), Variant::str("Asc"));
    ASSERT_EQ(sim.command("fault bus2:1 bad-lrc times=1"), "ok");
    EXPECT_EQ(Result(Ask(*m, Arr({I4(10), I4(3), I4(0)}))), mbcCheckSumError);
}

// Kind 8 asks by date parts, kind 9 by index and kind 12 by a date-time. A record is its time in
// seconds since 1970, then a float and a word.
TEST_F(ModbusSimTest, ArchivesByTimeAndByIndex)
{
    auto m = line.Master(line.Open(sim.path("bus1")), MasterProps(1, 1), answers);
    const Variant rec = Arr({I4(dtUnsignedDoubleWord), I4(dtSingle), I4(dtUnsignedWord)});
    auto stamp = [](int day) {
        return Variant::ui4(static_cast<uint32_t>(1709287200 + (day - 1) * 86400)); // 2024-03-0d 10:00
    };
    const Variant second = Arr({stamp(2), Variant::r4(2.5f), U2(8)});
    const Variant third = Arr({stamp(3), Variant::r4(3.5f), U2(9)});

    // The date goes as 24, 3, 2 with the time at zero, and the record of 10:00 that day is found.
    // One record comes back bare, while the two asked for next come back as an array.
    Variant a = Ask(*m, Arr({I4(8), I4(1), I4(1), I4(1), I4(24), I4(3), I4(2), I4(0), I4(0), I4(0), rec}));
    EXPECT_EQ(Result(a), mbcOK);
    EXPECT_EQ(Value(a), second);

    a = Ask(*m, Arr({I4(9), I4(1), I4(1), I4(2), I4(1), rec}));
    EXPECT_EQ(Result(a), mbcOK);
    EXPECT_EQ(Value(a), Arr({second, third}));

    // By a date-time, with the record's own time checked against the requested day.
    const double march2 = EncodeDateTime({2024, 3, 2, 15, 30});
    // The asked time is 15:30 while the record is of 10:00, so the day decides and not the hour.
    a = Ask(*m, Arr({I4(12), I4(1), I4(1), I4(1), Variant::date(march2), rec, I4(1), I4(0)}));
    EXPECT_EQ(Result(a), mbcOK);
    EXPECT_EQ(Value(a), second);
    // A day the archive skips: the device answers the next record, which is not that day's.
    ASSERT_EQ(sim.command("record bus1:1 1 2024-03-05T10:00 5.5 11"), "ok");
    // The archive now goes from 3 March straight to 5 March, so the reply carries the 5th and the
    // check of its time refuses it.
    const double march4 = EncodeDateTime({2024, 3, 4});
    a = Ask(*m, Arr({I4(12), I4(1), I4(1), I4(1), Variant::date(march4), rec, I4(1), I4(0)}));
    EXPECT_EQ(Result(a), mbcWrongArchiveTime);
}

// libmodbus as an independent RTU slave: the standard functions and its exception for an
// address beyond its map (its other exceptions come only after a pause of half a second).
TEST(ModbusLibmodbusTest, StandardFunctionsAgainstAnIndependentSlave)
{
    TAnswerCollector answers;
    ModbusLine line;
    brenmo::testing::SocatPtyPair pair;
    // The slave sits on one end of the pty pair and the master opens the other. Address 7 has to
    // match the one in MasterProps, as an RTU slave ignores requests for other addresses.
    modbus_t* ctx = modbus_new_rtu(pair.second().c_str(), 19200, 'N', 8, 1);
    ASSERT_NE(ctx, nullptr);
    modbus_set_slave(ctx, 7);
    ASSERT_EQ(modbus_connect(ctx), 0);
    // Without a time limit modbus_receive would wait for a request forever and the thread would
    // not see stop. With 50 ms it soon looks at the flag again and join returns.
    modbus_set_indication_timeout(ctx, 0, 50'000);
    // Each table has entries 0 to 15. The single read at register 15 also needs register 16, which
    // is how one case goes beyond the map.
    modbus_mapping_t* map = modbus_mapping_new(16, 16, 16, 16);
    map->tab_registers[0] = 0x3F80; // 1.0f
    map->tab_registers[1] = 0x0000;
    map->tab_registers[2] = 0xFFFF;
    map->tab_input_registers[3] = 0x0102;
    map->tab_bits[1] = 1;
    map->tab_input_bits[0] = 1;
    map->tab_input_bits[2] = 1;
    std::atomic<bool> stop{false};
    std::thread slave([&] {
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop) {
            const int n = modbus_receive(ctx, query);
            // A time-out gives -1 and a request for another slave gives 0; neither has anything to
            // reply to.
            if (n > 0)
                modbus_reply(ctx, query, n, map);
        }
    });

    struct Case {
        const char* name;
        Variant task;
        int32_t result;
        Variant value;
    };
    // The raw read passes function 3 and its data as they are: 0 2 0 1 asks for one register from
    // 2. Its value is what follows the function code in the reply: the byte count 2, then 0xFF
    // 0xFF, without the CRC.
    const Case cases[] = {
        {"single (3)", Arr({I4(2), I4(1), I4(0), I4(0), I4(dtSingle), I4(1)}), mbcOK, Variant::r4(1.0f)},
        {"signed word (3)", Arr({I4(2), I4(1), I4(0), I4(2), I4(dtSignedWord), I4(1)}), mbcOK, Variant::i2(-1)},
        {"bytes (4)", Arr({I4(4), I4(1), I4(0), I4(3), I4(dtUnsignedByte), I4(1)}), mbcOK, Variant::ui1(2)},
        {"coils (1)", Arr({I4(5), I4(1), I4(0), I4(0), I4(3)}), mbcOK, Arr({B(0), B(1), B(0)})},
        {"inputs (2)", Arr({I4(7), I4(1), I4(0), I4(0), I4(3)}), mbcOK, Arr({B(1), B(0), B(1)})},
        {"write (6)", Arr({I4(3), I4(1), I4(0), I4(5), U2(0x4321)}), mbcOK, Variant()},
        {"write (16)", Arr({I4(3), I4(1), I4(0), I4(6), Variant::ui4(0xDEADBEEF)}), mbcOK, Variant()},
        {"write (5)", Arr({I4(6), I4(1), I4(0), I4(4), B(true)}), mbcOK, Variant()},
        {"write (15)", Arr({I4(6), I4(1), I4(0), I4(8), Arr({B(1), B(0), B(1)})}), mbcOK, Variant()},
        {"beyond the map", Arr({I4(2), I4(1), I4(0), I4(15), I4(dtSingle), I4(1)}), mbcIDA, Variant()},
        {"raw read", Arr({I4(0), I4(1), I4(7), I4(3), I4(0), Variant::bytes({0, 2, 0, 1})}), mbcOK,
         Variant::bytes({2, 0xFF, 0xFF})},
    };
    const int32_t tid = line.Open(pair.first());
    ASSERT_NE(tid, kNoID);
    auto m = line.Master(tid, MasterProps(7, 1), answers);
    // The answers are only gathered here and judged after the slave is joined and freed, so a
    // failed ASSERT in the last loop leaves nothing of it behind.
    std::vector<Variant> got;
    for (const auto& c : cases)
        got.push_back(Ask(*m, c.task));

    stop = true;
    slave.join();
    // The slave thread writes to the map, so it is read only after join, and copied out before
    // modbus_mapping_free.
    const uint16_t reg5 = map->tab_registers[5], reg6 = map->tab_registers[6], reg7 = map->tab_registers[7];
    const uint8_t coil4 = map->tab_bits[4];
    const uint8_t coils8[3] = {map->tab_bits[8], map->tab_bits[9], map->tab_bits[10]};
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);

    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(got[i].isArray()) << cases[i].name;
        EXPECT_EQ(Result(got[i]), cases[i].result) << cases[i].name;
        EXPECT_EQ(Value(got[i]), cases[i].value) << cases[i].name;
    }
    EXPECT_EQ(reg5, 0x4321);
    EXPECT_EQ(reg6, 0xDEAD);
    EXPECT_EQ(reg7, 0xBEEF);
    EXPECT_EQ(coil4, 1);
    EXPECT_EQ(coils8[0], 1);
    EXPECT_EQ(coils8[1], 0);
    EXPECT_EQ(coils8[2], 1);
}
