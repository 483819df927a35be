// The 03x calculator served in-process on a hand-stepped simulator clock: its register map per
// type, the sensor codes and corrections, flow and pulse counting, the state word, the EEPROM
// counters, archive clearing and the archives read by index.

#include "sim/nork03x/nork03x_device.h"

#include <gtest/gtest.h>

#include <bit>

#include <fmt/format.h>

#include "sim/bench_file.h"
#include "sim/physics/water_if97.h"
#include "sim/sim_clock.h"
#include "tests/sim/device_bench.h"

using namespace brenmo::sim;

namespace {

// One 03x at nor:1 with its cabling, at time scale 60.
class Bench03x : public brenmo::sim::testing::DeviceBench<Nork03xDevice> {
public:
    using DeviceBench::DeviceBench;

    std::uint16_t word(Space space, std::uint16_t address) { return reg(space, address); }
    void write(std::uint16_t address, std::vector<std::uint16_t> regs)
    {
        ASSERT_EQ(DeviceBench::write(address, std::move(regs)).size(), 5u) << "write of " << address;
    }
    // Function 65 by index: the answer's records, or nothing for an exception.
    std::optional<Bytes> archive(int number, int count, int index)
    {
        Bytes a = serve({65, 0, std::uint8_t(number), 0, std::uint8_t(count), 0, std::uint8_t(index >> 8), std::uint8_t(index)});
        if (a.size() < 2 || a[0] != 65 || a.size() != 2u + a[1])
            return std::nullopt;
        return Bytes(a.begin() + 2, a.end());
    }
};

std::string nameOf(Bench03x& b) { return b.firmware(); }

// Callendar-Van Dusen above 0 °C.
double ptOhm(double nominal, double a, double b, double celsius) { return nominal * (1 + a * celsius + b * celsius * celsius); }
double pt385(double nominal, double celsius) { return ptOhm(nominal, 3.9083e-3, -5.775e-7, celsius); }
double pt391(double nominal, double celsius) { return ptOhm(nominal, 3.9690e-3, -5.841e-7, celsius); }

TEST(SimNork03x, MapDefaultsAndFirmwareNameFollowTheType)
{
    for (int type : {2, 3}) {
        SCOPED_TRACE(type);
        Bench03x m(fmt::format("device 1 nork03x type={} serial=30417\n", type));
        EXPECT_EQ(m.device().type(), type);
        EXPECT_NE(nameOf(m).find(type == 2 ? "63.01.01" : "63.01.03"), std::string::npos);
        EXPECT_EQ(m.u32(Space::Holding, 0x8000), 30417u);
        EXPECT_EQ(m.u32(Space::Holding, 0x8014), 3276800u); // 32768 Hz in 0.01 Hz
        EXPECT_EQ(m.word(Space::Holding, 0x0011), 8);        // processing period
        EXPECT_EQ(m.word(Space::Holding, 0x003A), 1);        // heat formula
        EXPECT_EQ(m.word(Space::Holding, 0x0039), 0);        // archives idle
        EXPECT_EQ(m.f32(Space::Holding, 0xC058), 500.f);     // reference resistance
        EXPECT_EQ(m.f32(Space::Holding, 0xC00E), 1000.f);    // pulse weight, channel 3
        EXPECT_EQ(m.f32(Space::Holding, 0xC004), 2000.f);    // contract pressure, channel 3
        EXPECT_EQ(m.f32(Space::Holding, 0xC006), 2000.f);    // cold water pressure
        EXPECT_EQ(m.word(Space::Input, 0x4000), 0);          // state word
        EXPECT_TRUE(m.read(Space::Input, 0x8036, 2));        // total pulse counter
        EXPECT_TRUE(m.read(Space::Input, 0xC040, 2));        // heat MJ, channel 3
        // Only type 3 keeps nominal resistances and the summer flag.
        EXPECT_EQ(m.read(Space::Holding, 0xC05E, 2).has_value(), type == 3);
        EXPECT_EQ(m.read(Space::Holding, 0x0050, 1).has_value(), type == 3);
        if (type == 3) {
            EXPECT_EQ(m.f32(Space::Holding, 0xC05A), 500.f);
        }
    }
    EXPECT_EQ(Bench03x("device 1 nork03x\n").device().type(), 2);
    EXPECT_THROW(Bench03x("device 1 nork03x type=7\n"), BenchError);
    EXPECT_THROW(Bench03x("device 1 nork03x serial=1 type=3\n"), BenchError);
}

TEST(SimNork03x, TemperatureFollowsTheSensorCodeOfEachType)
{
    struct Case {
        int type;
        std::uint16_t code;
        float nominal; // type 3 only
        double ohm;
    };
    const Case cases[] = {
        {2, 0, 0, pt385(500, 100)}, {2, 1, 0, pt391(500, 100)}, {2, 2, 0, pt385(100, 100)}, {2, 3, 0, pt391(100, 100)},
        {3, 0, 100, pt385(100, 100)}, {3, 1, 50, pt391(50, 100)},
        {3, 2, 50, 50 * 1.426}, {3, 3, 100, 100 * 1.428}, // copper at 100 °C
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("type {} code {}", c.type, c.code));
        Bench03x m(fmt::format("device 1 nork03x type={}\nsource r resistance {}\nwire r -> nor:1.rtd2\n", c.type, c.ohm));
        m.write(0x0009, {c.code});
        if (c.type == 3)
            m.writeFloat(0xC05C, c.nominal);
        m.write(0x000C, {1}); // temperature on
        EXPECT_NEAR(m.f32(Space::Input, 0xC002), 100.0, 0.01);
        EXPECT_NEAR(m.f32(Space::Input, 0xC008), c.ohm, 1e-3);
        EXPECT_EQ(m.word(Space::Input, 0x4000), 0);
    }
}

TEST(SimNork03x, CorrectionsAndReferenceResistanceShapeTheReading)
{
    Bench03x m(fmt::format("device 1 nork03x\nsource r resistance {}\nwire r -> nor:1.rtd1\n", pt385(500, 100)));
    m.write(0x000B, {1});
    EXPECT_NEAR(m.f32(Space::Input, 0xC000), 100.0, 0.01);
    EXPECT_EQ(m.signal({"error", "nor:1.rtd1", "mul=1.01"}), "ok add=0 mul=1.01");
    double raw = m.f32(Space::Input, 0xC000);
    EXPECT_GT(raw, 102.0);
    // add + (1 - mul / 100) x raw, the form a calibration's (1 - B) x 100 assumes.
    m.writeFloat(0xC01C, 0.5f);
    m.writeFloat(0xC022, 2.f);
    EXPECT_NEAR(m.f32(Space::Input, 0xC000), 0.5 + 0.98 * raw, 1e-3);
    // A stored reference above the board's own resistor reads every resistance high.
    m.writeFloat(0xC058, 510.f);
    EXPECT_NEAR(m.f32(Space::Input, 0xC006), pt385(500, 100) * 1.01 * 1.02, 1e-3);
}

TEST(SimNork03x, StateWordFlagsFailedInputs)
{
    Bench03x m(fmt::format("device 1 nork03x\nsource r resistance {}\nwire r -> nor:1.rtd1\n", pt385(500, 20)));
    m.write(0x000B, {1, 1, 1}); // temperatures 1-3 on; 2 and 3 unwired
    EXPECT_EQ(m.word(Space::Input, 0x4000), 0x6000);
    m.write(0x0008, {9}); // a code the device does not know
    EXPECT_EQ(m.word(Space::Input, 0x4000), 0x7000);
    m.write(0x000B, {0, 0, 0});
    EXPECT_EQ(m.word(Space::Input, 0x4000), 0);
    m.write(0x000E, {1, 1, 1}); // flow on, nothing wired: only channel 1 reports it
    EXPECT_EQ(m.word(Space::Input, 0x4000), 0x0020);
}

TEST(SimNork03x, PulsesGiveVolumePulseCountFrequencyAndHeat)
{
    Bench03x m("device 1 nork03x\nsource gen frequency 100 count=4000\nsource f frequency 50\n"
               "source r resistance 689.8\nwire gen -> nor:1.v1\nwire f -> nor:1.v2\nwire r -> nor:1.rtd1\n");
    m.writeFloat(0xC00A, 0.1f); // pulses per litre
    m.write(0x000B, {1});
    m.write(0x000E, {1, 1});
    m.write(0x0033, {1});
    m.write(0x0036, {1});
    EXPECT_NEAR(m.f32(Space::Input, 0xC020), 50.f, 1e-4); // frequency of channel 2
    m.advanceSimulated(60);
    EXPECT_EQ(m.u32(Space::Input, 0x800C), 40000u); // 4000 pulses at 0.1 per litre: 40 m³
    EXPECT_EQ(m.u32(Space::Input, 0x8036), 4000u + 3000u);
    EXPECT_GT(m.u32(Space::Input, 0x8000), 0u); // heat of channel 1, 0.001 GJ
    EXPECT_EQ(m.u32(Space::Input, 0x8002), 0u); // channel 2 measures no temperature
    m.write(0x0031, {1});                        // reset
    EXPECT_EQ(m.u32(Space::Input, 0x800C), 0u);
    EXPECT_EQ(m.u32(Space::Input, 0x8036), 0u);
    EXPECT_EQ(m.u32(Space::Input, 0x8000), 0u);
}

// The bench's heat check turns the heat-use flags off and counts on the verification formula;
// the heat is the mass at the channel's temperature and contract pressure over the water at
// 0 °C and the board's cold-water pressure (2000 hPa).
TEST(SimNork03x, HeatByTheVerificationFormulaOrByTheHeatUseFlags)
{
    struct Case {
        std::uint16_t formula;
        std::uint16_t flags; // both heat-use flags of channel 1
        bool counts;
    } const cases[] = {{1, 0, true}, {1, 1, true}, {0, 1, true}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "formula " << c.formula << " flags " << c.flags);
        Bench03x m(fmt::format("device 1 nork03x\nsource gen frequency 100 count=4000\nsource r resistance {}\n"
                               "wire gen -> nor:1.v1\nwire r -> nor:1.rtd1\n",
                               pt385(500, 70)));
        m.writeFloat(0xC00A, 0.1f); // pulses per litre
        m.writeFloat(0xC000, 0.5f); // contract pressure, MPa
        m.write(0x003A, {c.formula});
        m.write(0x0033, {c.flags});
        m.write(0x0036, {c.flags});
        m.write(0x000B, {1});
        m.write(0x000E, {1});
        m.advanceSimulated(60);
        const double gj = m.u32(Space::Input, 0x8000) / 1000.0 + m.f32(Space::Input, 0xC03C) / 1000.0;
        const double expected = 40 * waterDensity(0.5, 70) * (waterEnthalpy(0.5, 70) - waterEnthalpy(0.2, 0)) / 1e6;
        EXPECT_NEAR(gj, c.counts ? expected : 0.0, expected * 1e-3);
    }
}

TEST(SimNork03x, EepromCountersClearUnlessTheEepromFails)
{
    struct Case {
        const char* fault;
        std::uint16_t command; // the byte written: reset or EEPROM initialisation
        std::uint32_t timeouts, writeErrors;
    };
    const Case cases[] = {
        {"off", 0x0031, 0, 0}, {"off", 0x0032, 0, 0}, {"on", 0x0031, 2, 5}, {"on", 0x0032, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("fault {} write {:#x}", c.fault, c.command));
        Bench03x m(fmt::format("device 1 nork03x\n  input 0x8032 = u32:2 u32:5\n  eeprom-fault {}\n", c.fault));
        EXPECT_EQ(m.u32(Space::Input, 0x8032), 2u);
        m.write(c.command, {1});
        EXPECT_EQ(m.u32(Space::Input, 0x8032), c.timeouts);
        EXPECT_EQ(m.u32(Space::Input, 0x8034), c.writeErrors);
    }
    Bench03x m("device 1 nork03x\n  input 0x8034 = u32:1\n");
    EXPECT_EQ(m.control({"eeprom-fault", "on"}), "ok");
    m.write(0x0031, {1});
    EXPECT_EQ(m.u32(Space::Input, 0x8034), 1u);
    EXPECT_EQ(m.control({"eeprom-fault", "off"}), "ok");
    m.write(0x0032, {1});
    EXPECT_EQ(m.u32(Space::Input, 0x8034), 0u);
}

TEST(SimNork03x, ArchivesReadByIndexAndClearForAWhile)
{
    for (int type : {2, 3}) {
        SCOPED_TRACE(type);
        const std::size_t record = type == 2 ? 52 : 53;
        Bench03x m(fmt::format("device 1 nork03x type={} clear-time=10\n", type));
        auto records = m.archive(2, 4, 3);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 4 * record);
        EXPECT_EQ((*records)[0], 32 + 3);              // archive 2, record 3, byte 0
        EXPECT_EQ((*records)[record + 5], 32 + 4 + 5); // record 4, byte 5
        ASSERT_TRUE(m.archive(0, 1, 0));
        EXPECT_EQ(m.archive(0, 1, 0)->size(), record);
        EXPECT_FALSE(m.archive(1, 1, 0));                  // no archive 1
        EXPECT_FALSE(m.archive(0, 255 / record + 1, 0));   // more than one answer carries

        m.write(0x0039, {1});
        EXPECT_EQ(m.word(Space::Holding, 0x0039), 1);
        m.advanceSimulated(9);
        EXPECT_EQ(m.word(Space::Holding, 0x0039), 1);
        m.advanceSimulated(2);
        EXPECT_EQ(m.word(Space::Holding, 0x0039), 0);
        records = m.archive(0, 2, 0);
        ASSERT_TRUE(records);
        EXPECT_EQ(std::count(records->begin(), records->end(), 0xFF), static_cast<long>(2 * record));
    }
}

TEST(SimNork03x, MeasureCounterClockQuartzAndOperatingMode)
{
    Bench03x m("device 1 nork03x jumper=0\n");
    m.write(0x0011, {1}); // a 4 s period
    std::uint16_t first = m.word(Space::Holding, 0x4008);
    std::uint32_t clock = m.u32(Space::Holding, 0x8010);
    m.advanceSimulated(8.5);
    EXPECT_EQ(m.word(Space::Holding, 0x4008), first + 2);
    EXPECT_EQ(m.u32(Space::Holding, 0x8010), clock + 8);
    m.write(0x8010, {0, 1000});
    m.advanceSimulated(3);
    EXPECT_EQ(m.u32(Space::Holding, 0x8010), 1003u);
    m.write(0x8014, {0x0032, 0x0000});
    EXPECT_EQ(m.u32(Space::Holding, 0x8014), 0x00320000u);

    EXPECT_EQ(m.word(Space::Input, 0x0000), 0);
    EXPECT_EQ(m.control({"jumper", "3"}), "ok");
    EXPECT_EQ(m.word(Space::Input, 0x0000), 3);
    EXPECT_EQ(m.control({"jumper", "x"}).rfind("error", 0), 0u);

    // A clock moved off runs on from there.
    const std::uint32_t before = m.u32(Space::Holding, 0x8010);
    EXPECT_EQ(m.control({"clock-offset", "-3600"}), "ok");
    EXPECT_EQ(m.u32(Space::Holding, 0x8010), before - 3600);
    m.advanceSimulated(2.5);
    EXPECT_EQ(m.u32(Space::Holding, 0x8010), before - 3598);
    EXPECT_EQ(m.control({"clock-offset", "x"}).rfind("error", 0), 0u);
}

} // namespace
