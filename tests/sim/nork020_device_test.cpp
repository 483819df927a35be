// The 020 calculator served in-process on a hand-stepped simulator clock: its register map,
// what each point measures from its wired inputs, the accumulators and the clock.

#include "sim/nork020/nork020_device.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "sim/bench_file.h"
#include "sim/physics/water_if97.h"
#include "sim/sim_clock.h"
#include "tests/sim/device_bench.h"

using namespace brenmo::sim;

namespace {

// One 020 at nor:5 with its cabling, at time scale 60; its commands are the signal board's.
class Bench020 : public brenmo::sim::testing::DeviceBench<Nork020Device> {
public:
    using DeviceBench::DeviceBench;

    std::string control(std::vector<std::string> words) { return signal(std::move(words)); }
    std::uint16_t holding(std::uint16_t address) { return reg(Space::Holding, address); }
    std::uint32_t u32(std::uint16_t address) { return DeviceBench::u32(Space::Holding, address); }
    void write(std::uint16_t address, std::vector<std::uint16_t> regs)
    {
        ASSERT_EQ(DeviceBench::write(address, std::move(regs)).size(), 5u) << "write of " << address;
    }
};

std::string nameOf(Bench020& b) { return b.firmware(); }

TEST(SimNork020, MapDefaultsAndFirmwareNameFollowTheType)
{
    Bench020 m("device 5 nork020 serial=123456\n");
    EXPECT_EQ(m.device().type(), 7);
    EXPECT_NE(nameOf(m).find("62.10.04"), std::string::npos);
    EXPECT_EQ(m.u32(0x8000), 123456u);
    EXPECT_EQ(m.holding(0x0086), 0x00);     // RTD link of point 1
    EXPECT_EQ(m.holding(0x0090), 0x22);     // ... of point 3
    EXPECT_EQ(m.holding(0x00AB), 0x32);     // sensor type, point 1
    EXPECT_EQ(m.holding(0x00C4), 0x32);     // ... point 6
    EXPECT_EQ(m.holding(0x00AC), 0xA6);     // pressure type
    EXPECT_EQ(m.holding(0x00AD), 0);        // everything off
    EXPECT_EQ(m.f32(Space::Holding, 0xC072), 5000.f); // contract pressure, point 1
    EXPECT_EQ(m.f32(Space::Holding, 0xC056), 2000.f); // cold water pressure
    EXPECT_EQ(m.f32(Space::Holding, 0xC10C), 1000.f); // pulse weight: Kp 1
    EXPECT_EQ(m.f32(Space::Holding, 0xC120), 1.f);    // temperature multiplier
    EXPECT_EQ(m.f32(Space::Holding, 0xC14C), 1.f);    // pressure multiplier, point 6
    // Heat systems: mass and supply channel of each heat value, return channel 0, formula 3.
    const std::uint16_t massChannel[] = {0x0B, 0x0D, 0x34, 0x36, 0x5D, 0x5F};
    const std::uint16_t supply[] = {0x0F, 0x11, 0x38, 0x3A, 0x61, 0x63};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(m.holding(massChannel[k]), k + 1);
        EXPECT_EQ(m.holding(supply[k]), k + 1);
        EXPECT_EQ(m.holding(supply[k] + 1), 0);
    }
    EXPECT_EQ(m.holding(0x13), 3);
    EXPECT_EQ(m.holding(0x14 + 82), 3);
    EXPECT_TRUE(m.read(Space::Input, 0xC090, 2)); // current of point 6

    Bench020 one("device 5 nork020 type=1\n");
    EXPECT_EQ(one.device().type(), 1);
    std::string name = nameOf(one);
    EXPECT_NE(name.find("62.10"), std::string::npos);
    EXPECT_EQ(name.find("62.10.04"), std::string::npos);
    EXPECT_TRUE(one.read(Space::Holding, 0xC116, 2));  // pulse weight of point 6
    EXPECT_FALSE(one.read(Space::Holding, 0xC11E, 2)); // no Ohm corrections
    EXPECT_FALSE(one.read(Space::Input, 0xC07A, 2));   // no resistance
    EXPECT_TRUE(one.read(Space::Input, 0xC078, 2));    // pressure of point 6

    EXPECT_THROW(Bench020("device 5 nork020 serial=1 type=1\n"), BenchError);
    EXPECT_THROW(Bench020("device 5 nork020 type=2\n"), BenchError);
}

TEST(SimNork020, TemperatureFollowsTheSensorTypeTheInputErrorAndTheCorrections)
{
    struct Case {
        std::uint16_t sensorType;
        double ohm;
        double celsius;
    };
    const Case cases[] = {
        {0x20, 138.5055, 100.0},       // Pt100 1.385
        {0x22, 139.1059, 100.0},       // Pt100 1.391 (W100 code 0)
        {0x32, 500 * 1.391059, 100.0}, // Pt500 1.391, the default
        {0x17, 71.4, 100.0},           // Cu50 1.428
        {0x25, 142.6, 100.0},          // Cu100 1.426
        {0x20, 80.3063, -50.0},        // Pt100 1.385 below 0 °C
    };
    for (const Case& c : cases) {
        Bench020 m(fmt::format("device 5 nork020\nsource r resistance {}\nwire r -> nor:5.rtd2\n", c.ohm));
        m.write(0x00B0, {c.sensorType});
        m.write(0x00B2, {0x04});
        EXPECT_NEAR(m.f32(Space::Input, 0xC05E), c.celsius, 0.001) << std::hex << c.sensorType;
        EXPECT_EQ(m.holding(0x00B2), 0x04);
    }

    Bench020 m("device 5 nork020\nsource r resistance 138.5055\nwire r -> nor:5.rtd1\n");
    m.write(0x00AB, {0x20});
    m.write(0x00AD, {0x04});
    EXPECT_NEAR(m.f32(Space::Input, 0xC058), 100.0, 0.001);
    EXPECT_EQ(m.control({"error", "nor:5.rtd1", "add=0.5"}), "ok add=0.5 mul=1");
    EXPECT_NEAR(m.f32(Space::Input, 0xC07A), 139.0055, 1e-4);
    EXPECT_NEAR(m.f32(Space::Input, 0xC058), 101.3194, 0.001);
    m.writeFloat(0xC11E, -0.5f); // the device's own correction undoes it
    EXPECT_NEAR(m.f32(Space::Input, 0xC07A), 138.5055, 1e-4);
    EXPECT_NEAR(m.f32(Space::Input, 0xC058), 100.0, 0.001);
    m.writeFloat(0xC120, 2.f); // R = add + mul x reading
    EXPECT_NEAR(m.f32(Space::Input, 0xC07A), -0.5 + 2 * 139.0055, 1e-3);

    // Type 1 corrects in hundredths of a degree, a signed byte.
    Bench020 one("device 5 nork020 type=1\nsource r resistance 138.5055\nwire r -> nor:5.rtd1\n");
    one.write(0x00AB, {0x20});
    one.write(0x00A9, {0xE7}); // -25
    one.write(0x00AD, {0x04});
    EXPECT_NEAR(one.f32(Space::Input, 0xC058), 99.75, 0.001);
}

TEST(SimNork020, PressureFollowsItsRangeAndCorrections)
{
    Bench020 m("device 5 nork020\nsource i current 12\nwire i -> nor:5.p1\n");
    m.write(0x00AD, {0x01});
    EXPECT_NEAR(m.f32(Space::Input, 0xC05A), 0.5, 1e-6); // 1 MPa over 4-20 mA
    EXPECT_NEAR(m.f32(Space::Input, 0xC07C), 0.012, 1e-7);
    m.write(0x00AC, {0x4C});                             // 10 MPa over 0-5 mA: 12 mA is far out
    EXPECT_EQ(m.holding(0x00AD), 0x03);
    m.write(0x00AC, {0xE9});                             // 4 MPa over 4-24 mA
    EXPECT_EQ(m.holding(0x00AD), 0x01);
    EXPECT_NEAR(m.f32(Space::Input, 0xC05A), 1.6, 1e-6);
    m.writeFloat(0xC122, 0.001f); // +1 mA, in A
    m.writeFloat(0xC124, 0.5f);
    EXPECT_NEAR(m.f32(Space::Input, 0xC07C), 0.007, 1e-7);
    EXPECT_NEAR(m.f32(Space::Input, 0xC05A), 0.6, 1e-6);
    m.write(0x00AC, {0xAF}); // no pressure code 15
    EXPECT_EQ(m.holding(0x00AD), 0x03);

    // An open loop carries no current: a fault on 4-20 mA, zero pressure on 0-5 mA.
    EXPECT_EQ(m.control({"set", "i", "off"}), "ok");
    m.writeFloat(0xC122, 0.f);
    m.writeFloat(0xC124, 1.f);
    m.write(0x00AC, {0xA6});
    EXPECT_EQ(m.holding(0x00AD), 0x03);
    m.write(0x00AC, {0x56});
    EXPECT_EQ(m.holding(0x00AD), 0x01);
    EXPECT_EQ(m.f32(Space::Input, 0xC05A), 0.f);

    Bench020 one("device 5 nork020 type=1\nsource i current 12\nwire i -> nor:5.p1\n");
    one.write(0x00AA, {50}); // +5 %
    one.write(0x00AD, {0x01});
    EXPECT_NEAR(one.f32(Space::Input, 0xC05A), 0.525, 1e-6);
}

TEST(SimNork020, FailureBitsMarkEnabledInputsOnlyAndEnableBitsGateMeasuring)
{
    Bench020 m("device 5 nork020\nsource r resistance 50\nwire r -> nor:5.rtd1\n");
    m.write(0x00AB, {0x11}); // Cu50: 50 Ohm is 0 °C
    m.write(0x00AD, {0x15}); // point 1: everything on; only its sensor is wired
    EXPECT_EQ(m.holding(0x00AD), 0x15 | 0x02 | 0x20);
    EXPECT_EQ(m.holding(0x00B2), 0); // point 2 is off: no failure either
    m.write(0x00AB, {0x32});
    m.write(0x00AD, {0x10 | 0x08}); // a client's stale failure bit is the device's to judge
    EXPECT_EQ(m.holding(0x00AD), 0x30);
    m.write(0x00AD, {0});
    EXPECT_EQ(m.holding(0x00AD), 0);
    EXPECT_EQ(m.f32(Space::Input, 0xC058), 0.f); // never measured while off

    m.write(0x00AD, {0x04}); // Pt500 default: 50 Ohm is far below its range
    EXPECT_EQ(m.holding(0x00AD), 0x0C);
    m.write(0x00AB, {0x00}); // no nominal resistance
    EXPECT_EQ(m.holding(0x00AD), 0x0C);
    m.write(0x00AB, {0x11}); // Cu50
    EXPECT_EQ(m.holding(0x00AD), 0x04);
    EXPECT_EQ(m.control({"set", "r", "off"}), "ok"); // a broken sensor
    EXPECT_EQ(m.holding(0x00AD), 0x0C);
}

TEST(SimNork020, PulsesCountIntoVolumeWhileEnabledUntilReset)
{
    Bench020 m("device 5 nork020\nsource gen frequency 100 count=4000\nwire gen -> nor:5.v1\n");
    m.advance(1); // the whole train went by while the input was off
    m.writeFloat(0xC10C, 100.f); // Kp 0.1: 100 pulses per m³
    m.write(0x00AD, {0x10});
    EXPECT_EQ(m.f32(Space::Holding, 0xC066), 0.f);
    EXPECT_EQ(m.control({"set", "gen", "on"}), "ok");
    m.advance(0.5); // 3000 pulses
    EXPECT_FLOAT_EQ(m.f32(Space::Holding, 0xC066) + m.f32(Space::Holding, 0xC068), 30.f);
    m.advance(10);
    EXPECT_EQ(m.f32(Space::Holding, 0xC066), 40.f);
    EXPECT_EQ(m.f32(Space::Holding, 0xC068), 0.f);

    // "Сброс" writes the accumulators: counting goes on from what was written.
    m.writeFloat(0xC066, 0.f);
    m.writeFloat(0xC068, 0.f);
    EXPECT_EQ(m.f32(Space::Holding, 0xC066), 0.f);
    EXPECT_EQ(m.control({"set", "gen", "on"}), "ok");
    m.advance(0.25);
    EXPECT_FLOAT_EQ(m.f32(Space::Holding, 0xC066) + m.f32(Space::Holding, 0xC068), 15.f);
    m.write(0x00AD, {0x00}); // off: the rest of the train is not counted
    m.advance(10);
    m.write(0x00AD, {0x10});
    EXPECT_FLOAT_EQ(m.f32(Space::Holding, 0xC066) + m.f32(Space::Holding, 0xC068), 15.f);

    m.writeFloat(0xC10C, 0.f); // no pulse weight: a fault, nothing counted
    EXPECT_EQ(m.holding(0x00AD), 0x30);
}

TEST(SimNork020, HeatIsMassTimesTheEnthalpyDifferenceOfItsChannels)
{
    Bench020 m("device 5 nork020\nsource gen frequency 100 count=4000 off\nsource r resistance 138.5055\n"
               "wire gen -> nor:5.v1\nwire r -> nor:5.rtd1\n");
    m.writeFloat(0xC10C, 100.f);
    m.write(0x00AB, {0x20});
    m.writeFloat(0xC072, 0.5f); // contract pressure, MPa
    m.writeFloat(0xC056, 5000.f); // cold water at 0 °C, 0.5 MPa (hundreds of pascals)
    m.write(0x00AD, {0x14});    // temperature and flow, as a heat check starts them
    EXPECT_EQ(m.control({"set", "gen", "on"}), "ok");
    m.advance(10);
    // A point that measures temperature keeps mass: 40 m³ at 100 °C is 38.34 t.
    double tonnes = m.f32(Space::Holding, 0xC066) + m.f32(Space::Holding, 0xC068);
    EXPECT_NEAR(tonnes, 40 * 0.95854, 0.001);
    // W1 (heat system 1): mass of channel 1 x (h(100 °C) - h(cold water)), in GJ.
    double gj = m.f32(Space::Holding, 0xC000) + m.f32(Space::Holding, 0xC006);
    EXPECT_NEAR(gj, tonnes * (419.40 - 0.47) / 1000, 0.001);
    EXPECT_EQ(m.f32(Space::Holding, 0xC002) + m.f32(Space::Holding, 0xC008), 0.f); // W2: channel 2 counted nothing

    // W3 is set to take the mass of channel 1 and the enthalpy of channel 1 against channel 1.
    m.write(0x34, {1});
    m.write(0x38, {1});
    m.write(0x39, {1});
    // "Сброс" of W1.
    m.writeFloat(0xC000, 0.f);
    m.writeFloat(0xC006, 0.f);
    EXPECT_EQ(m.control({"set", "gen", "on"}), "ok");
    m.advance(10);
    EXPECT_NEAR(m.f32(Space::Holding, 0xC000) + m.f32(Space::Holding, 0xC006), gj, 1e-4);
    EXPECT_EQ(m.f32(Space::Holding, 0xC00C) + m.f32(Space::Holding, 0xC012), 0.f);
}

TEST(SimNork020, ClockCountsScaledSecondsFromWhatWasWritten)
{
    Bench020 m("device 5 nork020\n  holding 0x00AD = 0\n");
    std::uint32_t start = m.u32(0x8002);
    std::int64_t wall = std::time(nullptr);
    EXPECT_LE(std::llabs(std::int64_t(start) - wall), 14 * 3600 + 60); // local time, no zone
    m.advance(1);
    EXPECT_EQ(m.u32(0x8002), start + 60);
    m.write(0x8002, {0x4B3C, 0x8C00}); // 2009-12-31 23:00:00
    m.advance(1.5);
    EXPECT_EQ(m.u32(0x8002), 0x4B3C8C00u + 90);
}

} // namespace
