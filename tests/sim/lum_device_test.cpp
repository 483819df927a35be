// The LUM device served in-process: its map, the thermometer with its corrections, pressure in
// kPa between Pmin and Pmax over the current range, the pulse input, the measurement counter,
// the EEPROM counters and archive clearing.

#include "sim/lum/lum_device.h"

#include <gtest/gtest.h>

#include <bit>

#include <fmt/format.h>

#include "sim/bench_file.h"
#include "sim/sim_clock.h"
#include "tests/sim/device_bench.h"

using namespace brenmo::sim;

namespace {

// One LUM at nor:9 with its cabling, at time scale 60.
class BenchLum : public brenmo::sim::testing::DeviceBench<LumDevice> {
public:
    using DeviceBench::DeviceBench;

    std::uint16_t word(Space space, std::uint16_t address) { return reg(space, address); }
    void write(std::uint16_t address, std::vector<std::uint16_t> regs)
    {
        ASSERT_EQ(DeviceBench::write(address, std::move(regs)).size(), 5u) << "write of " << address;
    }
};

double pt385(double nominal, double c) { return nominal * (1 + 3.9083e-3 * c - 5.775e-7 * c * c); }

TEST(SimLum, NameAndDefaults)
{
    BenchLum m("device 9 lum serial=77\n");
    Bytes name = m.serve({17});
    EXPECT_NE(std::string(name.begin() + 2, name.end()).find("82.01.0"), std::string::npos);
    EXPECT_EQ(m.u32(Space::Holding, 0x8000), 77u);
    EXPECT_EQ(m.u32(Space::Holding, 0x8002), 3276800u);
    EXPECT_EQ(m.f32(Space::Holding, 0xC000), 500.f);    // reference resistance
    EXPECT_EQ(m.f32(Space::Holding, 0xC01A), 1000.f);   // Pmax of channel 2, kPa
    EXPECT_EQ(m.f32(Space::Holding, 0xC038), 1000.f);   // pulse weight
    EXPECT_EQ(m.word(Space::Holding, 0x000E), 2);        // 4-20 mA
    EXPECT_EQ(m.word(Space::Input, 0x0002), 0);
}

TEST(SimLum, ThermometerThroughItsResistanceCorrections)
{
    BenchLum m(fmt::format("device 9 lum\nsource r resistance {}\nwire r -> nor:9.rtd1\n", pt385(500, 60)));
    m.write(0x0008, {2}); // Pt500 1.385
    m.write(0x0007, {1});
    EXPECT_NEAR(m.f32(Space::Input, 0xC002), 60.0, 0.01);
    m.writeFloat(0xC004, 5.f);    // additive, Ohm
    m.writeFloat(0xC002, 1.01f);  // multiplicative
    EXPECT_NEAR(m.f32(Space::Input, 0xC000), 5 + 1.01 * pt385(500, 60), 1e-3);
    m.write(0x0008, {7}); // no such sensor
    EXPECT_EQ(m.word(Space::Input, 0x0002), 0x80);
}

TEST(SimLum, PressureBetweenPminAndPmaxOverTheCurrentRange)
{
    BenchLum m("device 9 lum\nsource i current 12\nwire i -> nor:9.p2\n");
    m.write(0x000A, {1}); // channel 2 in use
    EXPECT_NEAR(m.f32(Space::Input, 0xC00C), 500.0, 1e-3); // kPa: half of 0..1000 over 4-20 mA
    EXPECT_NEAR(m.f32(Space::Input, 0xC008), 12.0, 1e-5);
    m.writeFloat(0xC05C, 1.f);   // +1 mA
    m.writeFloat(0xC058, 0.5f);  // x 0.5
    EXPECT_NEAR(m.f32(Space::Input, 0xC008), 7.0, 1e-5);
    EXPECT_NEAR(m.f32(Space::Input, 0xC00C), 187.5, 1e-3);
    m.write(0x000E, {0});        // 0-5 mA: 7 mA is out of range
    EXPECT_EQ(m.word(Space::Input, 0x0004), 0x80);
    m.write(0x0009, {1});        // channel 1 in use, unwired
    EXPECT_EQ(m.word(Space::Input, 0x0003), 0x80);
}

TEST(SimLum, PulsesGiveVolumeFrequencyFlowRateAndCounters)
{
    BenchLum m("device 9 lum\nsource gen frequency 100 count=1000\nwire gen -> nor:9.v1\n");
    m.writeFloat(0xC038, 1.f); // one pulse per litre
    EXPECT_NEAR(m.f32(Space::Input, 0xC018), 100.0, 1e-4);
    EXPECT_NEAR(m.f32(Space::Input, 0xC01A), 360.0, 1e-3); // m³/h
    m.advanceSimulated(20);
    EXPECT_EQ(m.u32(Space::Input, 0x8036), 1u);
    EXPECT_NEAR(m.f32(Space::Input, 0xC028), 0.0, 1e-6);
    EXPECT_EQ(m.u32(Space::Input, 0x8010), 1000u);
    m.write(0x8010, {0, 1}); // volume reset
    EXPECT_EQ(m.u32(Space::Input, 0x8036), 0u);
    EXPECT_EQ(m.u32(Space::Input, 0x8010), 0u);
}

TEST(SimLum, MeasureCounterEepromCountersArchiveAndMode)
{
    BenchLum m("device 9 lum clear-time=5\n  input 0x800C = u32:1 u32:2\n  input 0x4003 = 3\n");
    m.write(0x4004, {2});
    std::uint32_t first = m.u32(Space::Input, 0x8000);
    m.advanceSimulated(4.5);
    EXPECT_EQ(m.u32(Space::Input, 0x8000), first + 2);
    EXPECT_EQ(m.word(Space::Input, 0x0001), (first + 2) & 0xFF);

    EXPECT_EQ(m.device().control({"eeprom-fault", "on"}), "ok");
    m.write(0x0017, {1});
    EXPECT_EQ(m.u32(Space::Input, 0x800E), 3u); // a failing EEPROM counts the failed write
    EXPECT_EQ(m.device().control({"eeprom-fault", "off"}), "ok");
    m.write(0x0017, {1});
    EXPECT_EQ(m.u32(Space::Input, 0x800C), 0u);
    EXPECT_EQ(m.u32(Space::Input, 0x800E), 0u);
    EXPECT_EQ(m.word(Space::Input, 0x4003), 0);

    m.write(0x0016, {1});
    EXPECT_EQ(m.word(Space::Holding, 0x0016), 1);
    m.advanceSimulated(6);
    EXPECT_EQ(m.word(Space::Holding, 0x0016), 0);

    EXPECT_EQ(m.device().control({"jumper", "2"}), "ok");
    EXPECT_EQ(m.word(Space::Input, 0x0000), 2);
}

} // namespace
