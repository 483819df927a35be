// The resistance module driver: the selection and read of a reference resistor, joint
// imitation, the status, the platinum characteristic and the failures that must not give a
// stale reference.

#include "bench/modules/grx.h"
#include "tests/bench/modules/driver_fixture.h"

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;
using testing_support::ints;
using Strings = std::vector<std::string>;

namespace {

// Exercises the resistance driver from choosing a reference resistor to turning its resistance
// into a temperature. A sensor code and a temperature point together select one resistor; the
// driver writes that selection, reads the resistor's own register, and reports success only when
// the requests involved have been answered. The tests hold requests back, answer them in any order
// or with errors, and then look at the recorded signals and the stored resistance. These constants
// are the driver's codes for the sensors; code 3 can be stored but has no nominal resistance.
constexpr int kPt100 = 1, kPt500 = 2, kPt1000 = 4;
// The temperature points also have a gap in their codes: minus 50 is 4, not 3.
constexpr int k30 = 0, k70 = 1, k130 = 2, kMinus50 = 4;

// Binds one driver to the fixture's manager at address 3 and takes its slots before a test begins.
// Requests and events recorded up to then are dropped, so expected lists start with the test's own
// first call.
class GRXTest : public testing_support::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        grx.SetMBManager(manager.get());
        grx.SetMBAddress(3);
        grx.RequestQID();
        record(&grx, &TGRX::OnReadStatus, "OnReadStatus");
        record(&grx, &TGRX::OnImitate, "OnImitate");
        record(&grx, &TGRX::OnReadResistor, "OnReadResistor");
        record(&grx, &TGRX::OnWriteResistor, "OnWriteResistor");
        record(&grx, &TGRX::OnFailure, "OnFailure");
        rec->calls.clear();
        events.clear();
    }

    // Sets all that the resistor and the temperature formula depend on, for one channel or, with
    // index 0, for both. The default w100 of 1 selects the 1.385 characteristic; 0 selects 1.391.
    void choose(int index, int sensor, int point, int w100 = 1)
    {
        grx.SetSensor(index, sensor);
        grx.SetTemperaturePoint(index, point);
        grx.SetW100(index, w100);
    }

    TGRX grx;
};

TEST_F(GRXTest, TakesTwentySlots)
{
    EXPECT_EQ(manager->SlotCount() - TModBusManager::kReservedSlots, 20);
    TGRX unbound;
    // Slots can only come from a manager, so asking without one raises an error instead of passing
    // quietly.
    EXPECT_EQ(errorOf([&] { unbound.RequestQID(); }), "TGRX.RequestQID MBManager = nil");
    // The index is checked as well as the slot: nothing is read outside the table.
    EXPECT_EQ(errorOf([&] { grx.GetQIDArray(3, 0); }), "TGRX.GetQIDArray - wrong AIndex");
    EXPECT_EQ(errorOf([&] { grx.GetQIDArray(0, 8); }), "TGRX.GetQIDArray - wrong AIndex");
    EXPECT_EQ(errorOf([&] { grx.SetQIDArray(3, 0, 1); }), "TGRX.SetQIDArray - wrong AIndex");
}

TEST_F(GRXTest, ImitationSelectsTheResistorAndReadsItsOwnRegister)
{
    struct Case {
        int channel, sensor, point;
        std::string select, read;
    };
    // The selection registers run against the channel numbers: channel 1 is selected in register 4
    // and channel 2 in register 3. The resistance lies two registers per resistor code past the
    // channel's base, 49152 for channel 1 and 49182 for channel 2, so code 9 gives 49170 and
    // 49200.
    const std::vector<Case> cases{
        {1, kPt100, k130, "WriteHoldRegs 4 17:9", "ReadHoldRegs 49170 3:4 1"},  // k 9: 0xC012
        {2, kPt100, k130, "WriteHoldRegs 3 17:9", "ReadHoldRegs 49200 3:4 1"},  // 0xC030
        {1, kPt100, kMinus50, "WriteHoldRegs 4 17:6", "ReadHoldRegs 49164 3:4 1"},  // 0xC00C
        {2, kPt1000, kMinus50, "WriteHoldRegs 3 17:8", "ReadHoldRegs 49198 3:4 1"}, // 0xC02E
        // No resistor for sensor code 0: the missing pair is resistor 0, read from its own register.
        {1, 0, k30, "WriteHoldRegs 4 17:0", "ReadHoldRegs 49152 3:4 1"},
    };
    for (const Case& c : cases) {
        choose(c.channel, c.sensor, c.point);
        grx.Imitate(c.channel);
        EXPECT_EQ(takeShapes(), (Strings{c.select, c.read})) << c.channel << " " << c.sensor << " " << c.point;
    }
}

TEST_F(GRXTest, JointImitationCompletesOnceAfterTheThirdAnswer)
{
    choose(0, kPt500, k30);
    grx.Imitate(0);
    const Strings requests = takeRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(shape(requests[0]), "WriteHoldRegs 3 8204:2; 2");
    EXPECT_EQ(shape(requests[1]), "ReadHoldRegs 49156 3:4 1");
    EXPECT_EQ(shape(requests[2]), "ReadHoldRegs 49186 3:4 1");
    // The first read is answered before the selection, so completion has to depend on the count of
    // answers and not on their order. 558.365 is five times the Pt100 value of 111.673 at 30
    // degrees.
    answer(requests[1], Variant::r4(558.365f));
    answer(requests[0]);
    EXPECT_TRUE(events.empty());
    answer(requests[2], Variant::r4(558.365f));
    EXPECT_EQ(events, Strings{"OnImitate 0"});
    EXPECT_NEAR(grx.GetTemperature(1), 30.0, 0.01);
    EXPECT_NEAR(grx.GetTemperature(2), 30.0, 0.01);
}

TEST_F(GRXTest, AFailedReadFailsTheImitationAndKeepsTheOldResistance)
{
    choose(1, kPt100, k30);
    // A known resistance is stored first, so that the check after the failed read can tell a kept
    // value from a new one.
    grx.SetResistor(1, 111.673);
    grx.Imitate(1);
    const Strings requests = takeRequests();
    answer(requests.at(0));
    answer(requests.at(1), Variant::null(), 1);
    EXPECT_EQ(events, Strings{"OnFailure 1 ГРХ - не удалось имитировать температуру канала 1: Прибор не отвечает"});
    EXPECT_DOUBLE_EQ(grx.GetResistor(1), 111.673);

    // A failed selection fails it as well, even when the read came back.
    events.clear();
    grx.Imitate(1);
    const Strings again = takeRequests();
    answer(again.at(0), Variant::null(), 11);
    answer(again.at(1), Variant::r4(111.7f));
    // Only the start of the text is compared, since what matters here is a single failure for
    // channel 1 and no OnImitate, although the read after it succeeded.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("OnFailure 1 ", 0), 0u);
}

// Resistances of IEC 60751 (W100 1.385): R(t) = R0 (1 + A t + B t²), below 0 °C plus
// C (t - 100) t³, with A = 3.9083e-3, B = -5.775e-7, C = -4.183e-12, rounded to 0.001 Ω; they
// agree with the standard's printed table (GOST 6651 gives the same for 1.385). The W100 1.391
// value comes from the same form with GOST 6651's A = 3.9690e-3, B = -5.841e-7.
TEST_F(GRXTest, TemperatureMatchesThePlatinumTables)
{
    struct Case {
        int sensor, point, w100;
        double r, t, tolerance;
    };
    // For Pt100 at 30 degrees the formula gives 100 * (1 + 0.117249 - 0.000520) = 111.673. The
    // rows for 138.51 and 80.31 have only two decimals; a hundredth of an ohm is about 0.026
    // degrees on a Pt100, hence their wider tolerance. The 138.51 row also keeps the 130 point
    // selected and must still give 100, so the result follows the resistance and not the chosen
    // point.
    const std::vector<Case> cases{
        {kPt100, k30, 1, 111.673, 30, 0.01},
        {kPt100, k70, 1, 127.075, 70, 0.01},
        {kPt100, k130, 1, 149.832, 130, 0.01},
        {kPt100, kMinus50, 1, 80.306, -50, 0.01},
        {kPt500, k130, 1, 749.160, 130, 0.01},
        {kPt1000, k30, 1, 1116.729, 30, 0.01},
        {kPt1000, kMinus50, 1, 803.063, -50, 0.01},
        {kPt100, k30, 0, 111.854, 30, 0.01},
        {kPt100, k130, 1, 138.51, 100.0, 0.05}, // the module's own example: about 100.0
        {kPt100, kMinus50, 1, 80.31, -50.0, 0.05},
    };
    for (const Case& c : cases) {
        choose(2, c.sensor, c.point, c.w100);
        grx.SetResistor(2, c.r);
        EXPECT_NEAR(grx.GetTemperature(2), c.t, c.tolerance) << c.r;
    }
}

TEST_F(GRXTest, ASensorWithoutNominalGivesNoTemperature)
{
    // Sensor code 3 is accepted when set and refused only when a temperature is asked for, because
    // the conversion needs the nominal resistance.
    choose(1, 3, k30);
    grx.SetResistor(1, 100);
    EXPECT_EQ(errorOf([&] { grx.GetTemperature(1); }), "TGRX.GetTemperature - wrong Sensor");
}

TEST_F(GRXTest, StatusTakesTheModulesPoints)
{
    grx.ReadStatus();
    const Strings reads = takeRequests();
    EXPECT_EQ(shape(reads.at(0)), "ReadHoldRegs 3 3:17 2");
    // The bytes come in register order, so the first belongs to channel 2 and the second to
    // channel 1. Code 6 is Pt100 at minus 50, and code 0 is a real resistor, Pt500 at 130.
    answer(reads[0], ints({0, 6}, true));
    EXPECT_EQ(events, Strings{"OnReadStatus"});
    EXPECT_EQ(grx.GetSensor(1), kPt100);
    EXPECT_EQ(grx.GetTemperaturePoint(1), kMinus50);
    EXPECT_EQ(grx.GetSensor(2), kPt500);
    EXPECT_EQ(grx.GetTemperaturePoint(2), k130);

    events.clear();
    grx.ReadStatus();
    answer(takeRequests().at(0), Variant::null(), 1);
    EXPECT_EQ(events, Strings{"OnFailure 0 ГРХ - не удалось прочитать состояние: Прибор не отвечает"});
}

TEST_F(GRXTest, CodesAndTheirChecks)
{
    // Index 1 is valid in this and the next call, so it is the values 6 and 5 that are refused.
    EXPECT_EQ(errorOf([&] { grx.SetW100(1, 6); }), "TGRX.SetW100 - wrong AIndex or Value");
    EXPECT_EQ(errorOf([&] { grx.SetSensor(1, 5); }), "TGRX.SetSensor - wrong AIndex");
    EXPECT_EQ(errorOf([&] { grx.SetTemperaturePoint(3, 0); }), "TGRX.SetTemperaturePoint - wrong AIndex");
    EXPECT_EQ(errorOf([&] { grx.GetResistor(3); }), "TGRX.GetResistor - wrong AIndex");
    grx.SetSensor(0, kPt1000);
    for (int index = 0; index <= 2; ++index)
        EXPECT_EQ(grx.GetSensor(index), kPt1000);
    // A wrong index gives -1 here rather than an error; 0 could not serve, being a resistor code
    // itself.
    EXPECT_EQ(grx.GetPointCode(3), -1);
}

TEST_F(GRXTest, ResistorReadAndWrite)
{
    choose(1, kPt100, kMinus50);
    grx.ReadResistor(1);
    Strings requests = takeRequests();
    // Pt100 at minus 50 is code 6, so its register is 49152 + 2 * 6 = 49164, for the read and for
    // the write below.
    EXPECT_EQ(shape(requests.at(0)), "ReadHoldRegs 49164 3:4 1");
    answer(requests[0], Variant::null(), 1);
    EXPECT_EQ(events, Strings{"OnFailure 1 ГРХ - не удалось прочитать сопротивление канала 1: Прибор не отвечает"});
    events.clear();
    grx.ReadResistor(1);
    answer(takeRequests().at(0), Variant::r4(80.31f));
    EXPECT_EQ(events, Strings{"OnReadResistor 1"});
    EXPECT_NEAR(grx.GetResistor(1), 80.31, 1e-4);

    events.clear();
    // 80.25 is exact in a float, so the recorded request shows it without rounding digits.
    grx.SetResistor(1, 80.25);
    grx.WriteResistor(1);
    requests = takeRequests();
    EXPECT_EQ(shape(requests.at(0)), "WriteHoldRegs 49164 4:80.25");
    answer(requests[0]);
    EXPECT_EQ(events, Strings{"OnWriteResistor 1"});

    // The checks are met one after another: first no manager, then a manager but no slots. In the
    // last call the slots are still not taken, yet the address is named, so Imitate tests the
    // address before them.
    TGRX unbound;
    EXPECT_EQ(errorOf([&] { unbound.ReadResistor(1); }), "TGRX.ReadResistor MBManager = nil");
    unbound.SetMBManager(manager.get());
    EXPECT_EQ(errorOf([&] { unbound.WriteResistor(1); }), "TGRX.WriteResistor qid - ?");
    unbound.SetMBAddress(-1);
    EXPECT_EQ(errorOf([&] { unbound.Imitate(1); }), "TGRX.Imitate MBAddress - ?");
}

TEST(GRXNominal, ReferenceResistorsAndTheirNominalValues)
{
    // These are free functions and need neither a manager nor a driver. Three sensors with four
    // points make twelve codes counted from 0, so 12 decodes to nothing. Encoding an unknown
    // sensor gives 0, which also stands for a real pair, so a caller cannot tell the two apart by
    // the code.
    EXPECT_EQ(GRXPointCode(kPt100, k130), 9);
    EXPECT_EQ(GRXPointCode(kPt1000, kMinus50), 8);
    EXPECT_EQ(GRXPointCode(3, k30), 0);
    EXPECT_EQ(GRXDecodePointCode(2), (std::pair{kPt500, k30}));
    EXPECT_FALSE(GRXDecodePointCode(12));
    EXPECT_NEAR(*GRXNominalResistance(kPt100, kMinus50), 80.306, 0.001);
    EXPECT_NEAR(*GRXNominalResistance(kPt500, k70), 500 * 1.27075, 0.01);
    EXPECT_FALSE(GRXNominalResistance(0, k30));
}

} // namespace
