// The PX2 measuring board served in-process: its own bytes on top of the 022 board's map, the
// discrete outputs driven by the discrete inputs through the board's wiring, the fuse, the sensor
// failure bytes and the frequency of pulse input 3.

#include "sim/px2/px2p_device.h"

#include <gtest/gtest.h>

#include "tests/sim/device_bench.h"

using namespace brenmo::sim;
using Bench = brenmo::sim::testing::DeviceBench<Px2pDevice>;

namespace {

constexpr std::uint16_t kOutputs = 0x000F;
constexpr std::uint16_t kFuse = 0x0010;

// Writes the six discrete inputs: bit n-1 of `on` switches input n on (0xFFFF), else off (0).
void writeInputs(Bench& b, unsigned on)
{
    std::vector<std::uint16_t> values;
    for (int n = 1; n <= 6; ++n)
        values.push_back((on >> (n - 1)) & 1u ? 0xFFFF : 0);
    ASSERT_EQ(b.write(0x4041, values).size(), 5u);
}

} // namespace

TEST(SimPx2p, MapDefaultsAndFirmwareName)
{
    Bench b("device 7 px2p serial=21017\n");
    std::string firmware = b.firmware();
    EXPECT_NE(firmware.find("76.21"), std::string::npos);
    EXPECT_EQ(firmware.find("76.20"), std::string::npos); // would read as the 022 board
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 21017u);
    EXPECT_EQ(b.reg(Space::Holding, 0x0004), 3);        // operating mode
    EXPECT_EQ(b.reg(Space::Holding, 0x0005), 0);        // Kr
    EXPECT_EQ(b.reg(Space::Holding, 0x0006), 0);        // Ki
    for (int c = 1; c <= 6; ++c) {
        EXPECT_EQ(b.reg(Space::Holding, std::uint16_t(0x4005 + 10 * (c - 1))), 0x14) << c; // temperature and flow on
        EXPECT_EQ(b.reg(Space::Holding, std::uint16_t(0x4040 + c)), 0) << c;              // discrete input
        EXPECT_EQ(b.f32(Space::Holding, std::uint16_t(0xC00E + 8 * (c - 1))), 0.f) << c;   // reference (float)
        EXPECT_EQ(b.reg(Space::Holding, std::uint16_t(0x400A + 10 * (c - 1))), 500) << c;  // reference (022 word)
    }
    EXPECT_EQ(b.reg(Space::Input, kOutputs), 0x3F); // every input off: every output set
    EXPECT_EQ(b.reg(Space::Input, kFuse), 0);
    EXPECT_EQ(b.reg(Space::Input, 0x4000), 0);
    for (std::uint16_t address : {0x0005, 0x0006}) {
        EXPECT_EQ(b.write(address, {255}).size(), 5u);
        EXPECT_EQ(b.reg(Space::Holding, address), 255);
    }
}

TEST(SimPx2p, DiscreteOutputsFollowTheirInputsThroughTheBoardsWiring)
{
    struct Case {
        const char* wiring; // bench-file lines after the device
        unsigned inputsOn;
        std::uint16_t outputs;
    };
    const Case cases[] = {
        {"", 0x3F, 0x00},
        {"", 0x15, 0x2A}, // inputs 2, 4, 6 off
        {"", 0x04, 0x3B}, // input 3 alone
        {"discrete 3 4\n", 0x04, 0x3F},    // output 3 cabled to input 4
        {"discrete 3 4\n", 0x08, 0x33},
        {"discrete 5 set\n", 0x3F, 0x10},  // stuck outputs
        {"discrete 2 clear\n", 0x00, 0x3D},
    };
    for (const Case& c : cases) {
        Bench b(std::string("device 7 px2p\n") + c.wiring);
        writeInputs(b, c.inputsOn);
        EXPECT_EQ(b.reg(Space::Input, kOutputs), c.outputs) << c.wiring << " inputs on 0x" << std::hex << c.inputsOn;
    }
}

TEST(SimPx2p, DiscreteWiringOnTheControlChannel)
{
    Bench b("device 7 px2p\n");
    writeInputs(b, 0x3F);
    EXPECT_EQ(b.control({"discrete", "6", "set"}), "ok output=6 stuck=set outputs=0x20");
    EXPECT_EQ(b.control({"discrete", "6"}), "ok output=6 stuck=set outputs=0x20");
    EXPECT_EQ(b.control({"discrete", "6", "ok"}), "ok output=6 input=6 outputs=0x00");
    EXPECT_EQ(b.control({"discrete", "1", "2"}), "ok output=1 input=2 outputs=0x00");
    writeInputs(b, 0x01);
    EXPECT_EQ(b.reg(Space::Input, kOutputs), 0x3F);
    for (std::vector<std::string> bad : {std::vector<std::string>{"discrete", "7"}, {"discrete", "1", "0"},
                                        {"discrete", "1", "maybe"}, {"discrete"}, {"fuse", "gone"}})
        EXPECT_EQ(b.control(bad).rfind("error", 0), 0u) << bad.size();
    EXPECT_THROW(Bench("device 7 px2p\ndiscrete 0 1\n"), BenchError);
    EXPECT_THROW(Bench("device 7 px2p\nfuse\n"), BenchError);
}

TEST(SimPx2p, FuseState)
{
    Bench b("device 7 px2p\nfuse blown\n");
    EXPECT_EQ(b.reg(Space::Input, kFuse), 1);
    EXPECT_EQ(b.control({"fuse"}), "ok fuse=blown");
    EXPECT_EQ(b.control({"fuse", "ok"}), "ok fuse=ok");
    EXPECT_EQ(b.reg(Space::Input, kFuse), 0);
    EXPECT_EQ(b.reg(Space::Input, kOutputs), 0x3F); // the neighbouring byte is the outputs' own
}

TEST(SimPx2p, MeasuresFromPowerUpThroughThe022Corrections)
{
    Bench b("device 7 px2p\nsource r resistance 600\nwire r -> nor:7.rtd1\n");
    EXPECT_NEAR(b.f32(Space::Input, 0xC04A), 600.0, 1e-3); // no enable write needed
    EXPECT_EQ(b.signal({"error", "nor:7.rtd1", "mul=1.01"}), "ok add=0 mul=1.01");
    EXPECT_NEAR(b.f32(Space::Input, 0xC04A), 606.0, 1e-3);
    b.writeFloat(0xC002, 1 / 1.01f); // the calibration's multiplier
    EXPECT_NEAR(b.f32(Space::Input, 0xC04A), 600.0, 1e-3);
    b.writeFloat(0xC004, -2.f);      // and addend
    EXPECT_NEAR(b.f32(Space::Input, 0xC04A), 598.0, 1e-3);
}

TEST(SimPx2p, SensorFailureBytes)
{
    Bench b("device 7 px2p\nsource r resistance 500\nsource g frequency 10\n"
            "wire r -> nor:7.rtd1\nwire r -> nor:7.rtd4\nwire g -> nor:7.v2\nwire g -> nor:7.v6\n");
    const std::uint16_t thermometer[] = {0, 1, 1, 0, 1, 1}; // input 0x0001 + c - 1
    for (int c = 1; c <= 6; ++c)
        EXPECT_EQ(b.reg(Space::Input, std::uint16_t(c)), thermometer[c - 1]) << c;
    struct Flow {
        std::uint16_t address;
        std::uint16_t failed;
    };
    for (Flow f : {Flow{0x000D, 1}, Flow{0x000E, 0}, Flow{0x0011, 1}, Flow{0x0012, 0}})
        EXPECT_EQ(b.reg(Space::Input, f.address), f.failed) << f.address;
    b.write(0x4005, {0}); // channel 1 off: no failure to report
    EXPECT_EQ(b.reg(Space::Input, 0x000D), 0);
}

TEST(SimPx2p, Channel3FrequencyAndPulseCounters)
{
    Bench b("device 7 px2p\nsource f frequency 59.6\nsource g frequency 1000 count=4000\n"
            "wire f -> nor:7.v3\nwire g -> nor:7.v1\n");
    b.write(0x4019, {0}); // channel 3 disabled: its frequency word is measured all the same
    EXPECT_EQ(b.reg(Space::Input, 0x4000), 60);
    EXPECT_EQ(b.signal({"set", "f", "off"}), "ok");
    EXPECT_EQ(b.reg(Space::Input, 0x4000), 0);
    EXPECT_EQ(b.write(0x0003, {4}).size(), 5u); // system command 1: count from here
    b.advance(1);                                // 60 s: the whole train
    EXPECT_EQ(b.u32(Space::Input, 0x8002), 4000u);
    EXPECT_EQ(b.write(0x0003, {128}).size(), 5u);
    EXPECT_EQ(b.u32(Space::Input, 0x8002), 0u);
}
