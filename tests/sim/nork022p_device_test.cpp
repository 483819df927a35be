// The 022 primary board served in-process: its map, measuring against the written reference,
// the corrections, the volume counters and the global-error byte.

#include "sim/nork022/nork022p_device.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/sim/device_bench.h"

using namespace brenmo::sim;
using Bench = brenmo::sim::testing::DeviceBench<Nork022pDevice>;

TEST(SimNork022p, MapDefaultsAndFirmwareName)
{
    // Parsed the same way as a bench file: one device line, then optional lines that configure it.
    // Modbus address 7 is the one the wires in later tests name as nor:7.
    Bench b("device 7 nork022p serial=220017\n");
    EXPECT_NE(b.firmware().find("76.20"), std::string::npos);
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 220017u);
    EXPECT_EQ(b.reg(Space::Holding, 0x0004), 2);      // operating mode
    for (int c = 1; c <= 6; ++c) {
        // Channels lie 10 registers apart in the word block and 24 apart in the float block, where
        // each float takes two registers. Channel 2 therefore starts at 0x400F and 0xC018, channel
        // 3 at 0x4019 and 0xC030, the addresses the tests below write directly.
        std::uint16_t words = std::uint16_t(0x4005 + 10 * (c - 1));
        std::uint16_t floats = std::uint16_t(0xC000 + 24 * (c - 1));
        EXPECT_EQ(b.reg(Space::Holding, words), 0);          // enable
        EXPECT_EQ(b.reg(Space::Holding, words + 4), 0x32);   // sensor type
        EXPECT_EQ(b.reg(Space::Holding, words + 5), 500);    // reference resistance
        EXPECT_EQ(b.reg(Space::Holding, words + 8), 0xA6);   // pressure type
        EXPECT_EQ(b.f32(Space::Holding, floats), 1000.f);    // pulse weight
        EXPECT_EQ(b.f32(Space::Holding, floats + 2), 1.f);   // temperature multiplier
        EXPECT_EQ(b.f32(Space::Holding, floats + 4), 0.f);   // temperature addend
        EXPECT_EQ(b.f32(Space::Holding, floats + 10), 1.f);  // pressure multiplier
        EXPECT_EQ(b.f32(Space::Holding, floats + 12), 0.f);  // pressure addend
        EXPECT_EQ(b.u32(Space::Input, std::uint16_t(0x8002 + 2 * (c - 1))), 0u); // pulse count
        EXPECT_EQ(b.u32(Space::Input, std::uint16_t(0xC012 + 10 * (c - 1))), 0u); // failures
    }
    EXPECT_TRUE(b.read(Space::Input, 0xC074, 2));  // current of channel 6
    EXPECT_TRUE(b.read(Space::Input, 0x0000, 3));  // global errors, flow direction
    // The measured values take eight registers a channel from 0xC048, so six channels end at
    // 0xC077.
    EXPECT_FALSE(b.read(Space::Input, 0xC078, 2)); // nothing beyond
    // There are six channels, so a reference for a seventh must fail while the bench is being
    // built.
    EXPECT_THROW(Bench("device 7 nork022p\nreference 7 500\n"), BenchError);
}

TEST(SimNork022p, ResistanceIsMeasuredAgainstTheWrittenReference)
{
    // The reference line sets the resistor really fitted; the register at 0x4014 holds what the
    // board believes, 500 by default. The reading is source x written / true.
    Bench b("device 7 nork022p\nreference 2 499\nsource r resistance 500\nwire r -> nor:7.rtd2\n");
    b.write(0x400F, {0x04}); // channel 2: temperature on
    // The board's resistor is 499 Ohm but it is told 500: every reading is 500/499 too high.
    EXPECT_NEAR(b.f32(Space::Input, 0xC052), 500.0 * 500 / 499, 1e-3);
    // Once the written value equals the true one the ratio is 1 and the source's 500 Ohm comes
    // back.
    b.write(0x4014, {499});
    EXPECT_NEAR(b.f32(Space::Input, 0xC052), 500.0, 1e-3);
    EXPECT_NEAR(b.f32(Space::Input, 0xC018), 0.0, 1e-3); // Pt500 at 500 Ohm: 0 °C
    EXPECT_EQ(b.control({"reference", "2"}), "ok true=499 written=499");
    // Changing the true resistor leaves the written value alone, so the error now goes the other
    // way: 500 x 499 / 500 = 499.
    EXPECT_EQ(b.control({"reference", "2", "500"}), "ok true=500 written=499");
    EXPECT_NEAR(b.f32(Space::Input, 0xC052), 499.0, 1e-3);
    EXPECT_EQ(b.control({"reference", "8"}).rfind("error", 0), 0u);
}

TEST(SimNork022p, CorrectionsAndInjectedErrorsAct)
{
    Bench b("device 7 nork022p\nsource r resistance 500\nsource i current 12\n"
            "wire r -> nor:7.rtd1\nwire i -> nor:7.p1\n");
    // Enable bits: 0x01 pressure, 0x04 temperature; 0x10, used further down, is flow.
    b.write(0x4005, {0x05}); // temperature and pressure on
    EXPECT_EQ(b.signal({"error", "nor:7.rtd1", "add=0.4", "mul=1.001"}), "ok add=0.4 mul=1.001");
    // The injected error acts on the signal before the board's own correction: 0.4 + 500.5 = 500.9
    // Ohm, which the correction below turns into 1000.8.
    double raw = 0.4 + 1.001 * 500;
    EXPECT_NEAR(b.f32(Space::Input, 0xC04A), raw, 1e-3);
    b.writeFloat(0xC002, 2.f);   // R = add + mul x raw
    b.writeFloat(0xC004, -1.f);
    EXPECT_NEAR(b.f32(Space::Input, 0xC04A), -1 + 2 * raw, 1e-2);
    // 12 mA lies (12 - 4) / 16 = 0.5 of the way up the range. The current register itself is in
    // amperes.
    EXPECT_NEAR(b.f32(Space::Input, 0xC010), 0.5, 1e-6);  // 1 MPa over 4-20 mA
    EXPECT_NEAR(b.f32(Space::Input, 0xC04C), 0.012, 1e-7);
    b.writeFloat(0xC00A, 0.5f);
    b.writeFloat(0xC00C, 0.001f); // A
    // 0.001 + 0.5 x 0.012 = 0.007 A. Pressure follows the corrected current: (7 - 4) / 16 = 0.1875
    // MPa.
    EXPECT_NEAR(b.f32(Space::Input, 0xC04C), 0.007, 1e-7);
    EXPECT_NEAR(b.f32(Space::Input, 0xC010), 0.1875, 1e-6);
    EXPECT_EQ(b.u32(Space::Input, 0xC012), 0u);
}

TEST(SimNork022p, FailureBitsOfEnabledInputs)
{
    struct Case {
        const char* wiring;
        std::uint16_t enable;
        std::uint32_t failures;
    };
    // Each failure bit sits one above its enable bit, so 0x15 with nothing wired gives 0x2A. An
    // input that is not enabled reports nothing, even with a signal out of range.
    const Case cases[] = {
        {"", 0x15, 0x2A},                                                    // nothing wired
        {"source r resistance 500 off\nwire r -> nor:7.rtd1\n", 0x04, 0x08}, // an open sensor
        {"source r resistance 5\nwire r -> nor:7.rtd1\n", 0x04, 0x08},       // out of range
        {"source i current 30\nwire i -> nor:7.p1\n", 0x01, 0x02},           // beyond 20 mA
        {"source i current 30\nwire i -> nor:7.p1\n", 0x00, 0x00},           // not enabled
        {"source g frequency 10\nwire g -> nor:7.v1\n", 0x10, 0x00},
    };
    for (const Case& c : cases) {
        // A fresh bench for each case, so no wiring or enable bits carry over.
        Bench b(std::string("device 7 nork022p\n") + c.wiring);
        b.write(0x4005, {c.enable});
        EXPECT_EQ(b.u32(Space::Input, 0xC012), c.failures) << c.wiring << " enable " << c.enable;
    }
}

TEST(SimNork022p, PulsesGiveFrequencyCountAndVolumeUntilTheResetCommand)
{
    Bench b("device 7 nork022p\nsource g frequency 50 count=4000\nwire g -> nor:7.v3\n");
    b.write(0x4019, {0x10});        // channel 3: flow on
    b.write(0x401B, {10});          // averaging period 10 s
    b.writeFloat(0xC030, 400.f);    // 400 pulses per m³: 2.5 l a pulse
    b.advance(1);                   // 60 s: 3000 pulses
    EXPECT_NEAR(b.f32(Space::Input, 0xC058), 50.0, 1e-4);
    // The pulse counter covers one averaging period, 50 Hz x 10 s = 500, while the volume takes
    // all 3000 pulses: 3000 x 2.5 = 7500 l.
    EXPECT_EQ(b.u32(Space::Input, 0x8006), 500u);
    EXPECT_EQ(b.u32(Space::Input, 0xC01E), 7500u);
    EXPECT_NEAR(b.f32(Space::Input, 0xC020), 0.0, 1e-6);
    b.advance(1);                   // the train ends at 4000
    // The last 1000 pulses take 20 s and add 2500 l. The 40 s of silence that follow outlast the
    // averaging period, so the frequency falls to zero.
    EXPECT_EQ(b.u32(Space::Input, 0xC01E), 10000u);
    EXPECT_NEAR(b.f32(Space::Input, 0xC058), 0.0, 1e-6);
    // A normal Modbus answer to a register write is five bytes, function code included; an
    // exception would be two. Command 128 clears the volume.
    EXPECT_EQ(b.write(0x0003, {128}).size(), 5u);
    EXPECT_EQ(b.u32(Space::Input, 0xC01E), 0u);
    EXPECT_EQ(b.write(0x0003, {32}).size(), 5u); // other commands leave the counters
}

TEST(SimNork022p, WithoutAnAveragingPeriodThePulseCounterCountsFromTheCountingCommand)
{
    Bench b("device 7 nork022p\nsource g frequency 2000 count=100\nwire g -> nor:7.v1\n");
    b.advance(1);
    EXPECT_EQ(b.u32(Space::Input, 0x8002), 100u); // enable bits play no part
    // Command 4 zeroes the counter, so the next train must read 950 and not 1050.
    EXPECT_EQ(b.write(0x0003, {4}).size(), 5u);
    EXPECT_EQ(b.u32(Space::Input, 0x8002), 0u);
    EXPECT_EQ(b.signal({"set", "g", "2000", "count=950"}), "ok");
    b.advance(1);
    EXPECT_EQ(b.u32(Space::Input, 0x8002), 950u);
}

TEST(SimNork022p, GlobalErrorAndFlowDirectionBytes)
{
    Bench b("device 7 nork022p\n");
    b.device().tripSupplyProtection();
    EXPECT_EQ(b.reg(Space::Input, 0x0000), 0x04);
    // Sets bits 0 and 3 beside the protection's 0x04, to show that the release takes away its own
    // bit alone.
    EXPECT_EQ(b.control({"set", "input", "0", "0x0D"}), "ok");
    b.device().releaseSupplyProtection(30); // simulated seconds
    // 0.45 s is 27 simulated seconds, short of the 30 s delay; the next 0.1 s brings it to 33 s,
    // and 0x0D becomes 0x09.
    b.advance(0.45);
    EXPECT_EQ(b.reg(Space::Input, 0x0000), 0x0D);
    b.advance(0.1);
    EXPECT_EQ(b.reg(Space::Input, 0x0000), 0x09);
    EXPECT_EQ(b.control({"set", "input", "2", "4"}), "ok");
    EXPECT_EQ(b.reg(Space::Input, 0x0002), 4);
    // These holding registers, the command register 0x0003 among them, read back the last value
    // written.
    for (std::uint16_t address : {0x0003, 0x0004, 0x0005, 0x0006}) {
        EXPECT_EQ(b.write(address, {3}).size(), 5u);
        EXPECT_EQ(b.reg(Space::Holding, address), 3);
    }
}

TEST(SimNork022p, AFrequencyOnAFlowDirectionInputSetsItsBitWhileItLasts)
{
    Bench b("device 7 nork022p\nsource g frequency 10\nsource h frequency 10 off\n"
            "wire g -> nor:7.dir2\nwire h -> nor:7.dir3\n");
    // Input dirN drives bit N - 1. With g running on dir2 and h off, the wired bits give 0x02, and
    // the hand-set bit 0 makes it 0x03.
    EXPECT_EQ(b.control({"set", "input", "2", "1"}), "ok"); // bit 0: no wire, left alone
    EXPECT_EQ(b.reg(Space::Input, 0x0002), 0x03);
    EXPECT_EQ(b.signal({"set", "g", "off"}), "ok");
    EXPECT_EQ(b.signal({"set", "h", "on"}), "ok");
    // Swapping the two sources moves the wired bit from 0x02 to 0x04. Bit 0 still stands, and no
    // time has to pass before the read.
    EXPECT_EQ(b.reg(Space::Input, 0x0002), 0x05);
}
