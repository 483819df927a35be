#include "server/modbus/modbus_task.h"

#include <cmath>

#include <gtest/gtest.h>

#include "modbus_test_util.h"
#include "server/modbus/archive_time.h"
#include "server/modbus/modbus_defs.h"

using namespace brenmo;
using namespace brenmo::srv;
using namespace brenmo::srv::test;

namespace {

Variant Repeat(Variant v, int n)
{
    return Variant::array(std::vector<Variant>(static_cast<size_t>(n), v));
}

Variant T() { return Variant::boolean(true); }

} // namespace

TEST(ModbusTaskArray, DerivedFieldsAndRefusals)
{
    struct Case {
        const char* name;
        Variant taskArray;
        bool adjustToWord;
        bool bad;
        int fun = 0, count = 0, itemSize = 0, oddByte = 0;
    };
    const Variant rec = Arr({I4(dtUnsignedWord), I4(dtUnsignedDoubleWord), I4(dtSingle)});
    const Case cases[] = {
        {"two words", Arr({I4(2), I4(7), I4(0), I4(16), I4(18), I4(2)}), true, false, 3, 2, 2, 0},
        {"input record", Arr({I4(4), I4(7), I4(0), I4(16), rec, I4(1)}), true, false, 4, 1, 10, 0},
        {"bytes fill registers", Arr({I4(2), I4(7), I4(0), I4(0), I4(17), I4(3)}), true, false, 3, 3, 2, 0},
        {"odd bytes", Arr({I4(2), I4(7), I4(0), I4(0), I4(17), I4(5)}), false, false, 3, 5, 1, 1},
        {"254 data bytes", Arr({I4(2), I4(7), I4(0), I4(0), I4(18), I4(127)}), true, false, 3, 127, 2, 0},
        {"400 data bytes", Arr({I4(2), I4(7), I4(0), I4(0), I4(18), I4(200)}), true, true},
        {"255 bytes need 256", Arr({I4(2), I4(7), I4(0), I4(0), I4(17), I4(255)}), false, true},
        {"no count", Arr({I4(2), I4(7), I4(0), I4(0), I4(18), I4(0)}), true, true},
        {"negative count", Arr({I4(2), I4(7), I4(0), I4(0), I4(18), I4(-4)}), true, true},
        {"one-byte type", Arr({I4(2), I4(7), I4(0), I4(0), I4(dtOneByte), I4(1)}), true, true},
        {"three-byte type", Arr({I4(2), I4(7), I4(0), I4(0), I4(dtThreeByte), I4(1)}), true, true},
        {"double type", Arr({I4(2), I4(7), I4(0), I4(0), I4(5), I4(1)}), true, true},
        {"nested record", Arr({I4(2), I4(7), I4(0), I4(0), Arr({rec}), I4(1)}), true, true},
        {"text type", Arr({I4(2), I4(7), I4(0), I4(0), Variant::str("18"), I4(1)}), true, true},

        {"word write", Arr({I4(3), I4(7), I4(0), I4(5), Variant::ui2(7)}), true, false, 6, 1, 2, 0},
        {"byte write fills a register", Arr({I4(3), I4(7), I4(0), I4(5), Variant::ui1(7)}), true, false, 6, 1, 2, 0},
        {"byte write alone", Arr({I4(3), I4(7), I4(0), I4(5), Variant::ui1(7)}), false, false, 16, 1, 1, 1},
        {"single write", Arr({I4(3), I4(7), I4(0), I4(5), Variant::r4(1)}), true, false, 16, 1, 4, 0},
        {"table write", Arr({I4(3), I4(7), I4(0), I4(5), Arr({Arr({Variant::ui2(1), Variant::ui2(2)}),
                                                              Arr({Variant::ui2(3), Variant::ui2(4)})})}),
         true, false, 16, 1, 8, 0},
        {"254 bytes written", Arr({I4(3), I4(7), I4(0), I4(5), Repeat(Variant::ui1(1), 254)}), false, false, 16, 1,
         254, 0},
        {"255 bytes written", Arr({I4(3), I4(7), I4(0), I4(5), Repeat(Variant::ui1(1), 255)}), false, true},
        {"256 bytes written", Arr({I4(3), I4(7), I4(0), I4(5), Repeat(Variant::ui2(1), 128)}), true, true},
        {"Boolean register", Arr({I4(3), I4(7), I4(0), I4(5), T()}), true, true},
        {"Boolean in a record", Arr({I4(3), I4(7), I4(0), I4(5), Arr({Variant::ui2(1), T()})}), true, true},
        {"double value", Arr({I4(3), I4(7), I4(0), I4(5), Variant::r8(1)}), true, true},
        {"three levels", Arr({I4(3), I4(7), I4(0), I4(5), Arr({Arr({Arr({Variant::ui2(1)})})})}), true, true},
        {"empty value", Arr({I4(3), I4(7), I4(0), I4(5), Arr({})}), true, true},

        {"ten coils", Arr({I4(5), I4(7), I4(0), I4(0), I4(10)}), true, false, 1, 10, 2, 1},
        {"2040 coils", Arr({I4(5), I4(7), I4(0), I4(0), I4(2040)}), true, false, 1, 2040, 255, 0},
        {"2033 coils", Arr({I4(7), I4(7), I4(0), I4(0), I4(2033)}), true, false, 2, 2033, 255, 1},
        {"2041 coils", Arr({I4(5), I4(7), I4(0), I4(0), I4(2041)}), true, true},
        {"no coils", Arr({I4(5), I4(7), I4(0), I4(0), I4(0)}), true, true},
        {"negative coils", Arr({I4(5), I4(7), I4(0), I4(0), I4(-3)}), true, true},
        {"one coil write", Arr({I4(6), I4(7), I4(0), I4(0), T()}), true, false, 5, 1, 1, 1},
        {"coil array", Arr({I4(6), I4(7), I4(0), I4(0), Repeat(T(), 10)}), true, false, 15, 10, 2, 1},
        {"coil as byte", Arr({I4(6), I4(7), I4(0), I4(0), Variant::ui1(1)}), true, false, 5, 1, 1, 1},
        {"coil as word", Arr({I4(6), I4(7), I4(0), I4(0), Variant::ui2(1)}), true, true},
        {"no coil values", Arr({I4(6), I4(7), I4(0), I4(0), Arr({})}), true, true},

        {"archive by time", Arr({I4(8), I4(7), I4(1), I4(2), I4(24), I4(5), I4(6), I4(7), I4(8), I4(9), rec}),
         true, false, 65, 2, 10, 0},
        {"archive by index", Arr({I4(9), I4(7), I4(1), I4(30), I4(100), I4(19)}), true, false, 65, 30, 4, 0},
        {"archive of no type", Arr({I4(9), I4(7), I4(1), I4(1), I4(100), I4(20)}), true, true},
        {"status", Arr({I4(10), I4(7), I4(0)}), true, false, 7},
        {"diagnostics", Arr({I4(11), I4(7), I4(0), I4(0), I4(0xAAAA)}), true, false, 8},
        {"name", Arr({I4(1), I4(7)}), true, false, 17},
        {"raw", Arr({I4(0), I4(7), I4(9), I4(0x41), I4(0), Variant::bytes({1, 2})}), true, false, 0x41},
        {"raw numbers", Arr({I4(0), I4(7), I4(9), I4(3), I4(0), Arr({Variant::ui2(1), Variant::r8(2)})}), true,
         false, 3},
        {"raw text", Arr({I4(0), I4(7), I4(9), I4(3), I4(0), Arr({Variant::str("x")})}), true, true},
        {"raw scalar", Arr({I4(0), I4(7), I4(9), I4(3), I4(0), I4(5)}), true, true},

        {"unknown kind", Arr({I4(13), I4(7)}), true, true},
        {"kind beyond a byte", Arr({I4(258), I4(7), I4(0)}), true, true},
        {"negative kind", Arr({I4(-1), I4(7)}), true, true},
        {"kind as text", Arr({Variant::str("x"), I4(7)}), true, true},
        {"missing count", Arr({I4(2), I4(7), I4(0), I4(0), I4(18)}), true, true},
        {"Null period", Arr({I4(10), I4(7), Variant::null()}), true, true},
        {"omitted period", Arr({I4(10), I4(7), Variant::missing()}), true, true},
        {"not an array", I4(2), true, true},
    };
    for (const auto& c : cases) {
        TModbusSettings s = DefaultSettings();
        s.AdjustToWord = c.adjustToWord;
        const TModbusRequest t = MakeTask(c.taskArray, s);
        EXPECT_EQ(t.Bad, c.bad) << c.name;
        if (c.bad || t.Bad)
            continue;
        EXPECT_EQ(t.FunNumber, c.fun) << c.name;
        if (c.count) {
            EXPECT_EQ(t.Count, c.count) << c.name;
            EXPECT_EQ(t.ItemSize, c.itemSize) << c.name;
            EXPECT_EQ(t.OddByte, c.oddByte) << c.name;
        }
    }
}

TEST(ModbusTaskArray, SettingsAreTakenWhenQueued)
{
    TModbusSettings s = DefaultSettings(mbcASCII);
    s.Address = 17;
    s.LineParity = 1;
    s.Retries = 3;
    TModbusRequest read;
    EXPECT_EQ(ParseTaskVariant(Arr({I4(2), I4(-5), I4(1000), I4(0), I4(18), I4(1)}), s, read), -5);
    EXPECT_EQ(read.Address, 17);
    EXPECT_EQ(read.Mode, mbcASCII);
    EXPECT_EQ(read.LineParity, 1);
    EXPECT_EQ(read.Retries, 3);
    EXPECT_EQ(read.AttemptsLeft, 3);
    EXPECT_EQ(read.Period, 1000);
    EXPECT_TRUE(read.IsPeriodic());

    // The raw exchange names its own address; a broadcast expects no answer.
    const TModbusRequest raw = MakeTask(Arr({I4(0), I4(1), I4(0), I4(6), I4(0), Variant::bytes({0, 1, 0, 2})}), s);
    EXPECT_EQ(raw.Address, 0);
    EXPECT_FALSE(raw.AnswerExpected());

    s.Mode = 2; // only RTU and ASCII frames exist
    EXPECT_TRUE(MakeTask(Arr({I4(10), I4(1), I4(0)}), s).Bad);
}

TEST(ModbusTaskArray, ArchiveTimeFromDateTime)
{
    const double when = EncodeDateTime({2024, 5, 6, 7, 8, 9, 0});
    const TModbusRequest t =
        MakeTask(Arr({I4(12), I4(1), I4(3), I4(1), Variant::date(when), I4(19), I4(2), I4(0)}));
    ASSERT_FALSE(t.Bad);
    EXPECT_EQ(t.Year, 24);
    EXPECT_EQ(t.Month, 5);
    EXPECT_EQ(t.Day, 6);
    EXPECT_EQ(t.Hour, 7);
    EXPECT_EQ(t.Min, 8);
    EXPECT_EQ(t.Sek, 9);
    EXPECT_EQ(t.ArchPeriodKind, 2);
    EXPECT_EQ(t.TimeFieldIndex, 0);
    EXPECT_EQ(t.ArchCount, 1);

    // The separate fields reach the device as their low 8 bits.
    const TModbusRequest f = MakeTask(Arr({I4(8), I4(1), I4(3), I4(1), I4(2024), I4(5), I4(6), I4(7), I4(8), I4(9), I4(19)}));
    EXPECT_EQ(f.Year, 2024 & 0xFF);

    // A time outside the calendar names no record: the request is refused.
    for (const double outside : {-693594.0, 2958466.0, 1e300, -1e19, std::nan(""), HUGE_VAL})
        EXPECT_TRUE(MakeTask(Arr({I4(12), I4(1), I4(3), I4(1), Variant::r8(outside), I4(19), I4(2), I4(0)})).Bad)
            << outside;
}

TEST(ModbusTaskArray, AnswerArrayShape)
{
    const TModbusRequest t = MakeTask(Arr({I4(2), I4(42), I4(0), I4(0), I4(18), I4(1)}));
    const Variant a = MakeAnswerArray(t, 42, Variant::ui2(5), mbcOK);
    EXPECT_EQ(a, Arr({Variant::ui1(2), I4(42), Variant::ui1(1), Variant::ui1(3), Variant::ui2(5), I4(0)}));
}
