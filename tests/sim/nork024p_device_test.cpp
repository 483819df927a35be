// The 024 primary board served in-process: its map, the reference ratio, the quadratic
// corrections a calibration writes against an injected quadratic error, the input states and
// the nine pulse counters.

#include "sim/nork024/nork024p_device.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/sim/device_bench.h"

using namespace brenmo::sim;
using Bench = brenmo::sim::testing::DeviceBench<Nork024pDevice>;

TEST(SimNork024p, MapDefaultsAndFirmwareName)
{
    Bench b("device 2 nork024p serial=240002\n");
    EXPECT_NE(b.firmware().find("76.31"), std::string::npos);
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 240002u);
    EXPECT_EQ(b.reg(Space::Holding, 0x0004), 2);
    for (int c = 1; c <= 6; ++c) {
        std::uint16_t block = std::uint16_t(0xC00E + 8 * (c - 1));
        EXPECT_EQ(b.f32(Space::Holding, block), 500.f);     // reference
        EXPECT_EQ(b.f32(Space::Holding, block + 2), 0.f);   // C
        EXPECT_EQ(b.f32(Space::Holding, block + 4), 0.f);   // B
        EXPECT_EQ(b.f32(Space::Holding, block + 6), 0.f);   // A
        EXPECT_EQ(b.reg(Space::Input, std::uint16_t(0x0001 + c - 1)), 1); // unwired resistance
        EXPECT_EQ(b.reg(Space::Input, std::uint16_t(0x0007 + c - 1)), 1); // unwired current
    }
    EXPECT_TRUE(b.read(Space::Holding, 0xC060, 2));  // A of current channel 6
    EXPECT_FALSE(b.read(Space::Holding, 0xC062, 2));
    EXPECT_TRUE(b.read(Space::Input, 0x8062, 2));    // frequency of pulse channel 9
    EXPECT_TRUE(b.read(Space::Input, 0x807A, 2));    // current of channel 6
    EXPECT_TRUE(b.read(Space::Input, 0x0015, 1));    // state of pulse channel 9
    EXPECT_FALSE(b.read(Space::Input, 0x807C, 2));
}

TEST(SimNork024p, ACalibrationOfThreePointsMendsAQuadraticErrorAndTheReferenceRatioShows)
{
    Bench b("device 2 nork024p\nreference 3 501\nsource r resistance 500\nwire r -> nor:2.rtd3\n"
            "error nor:2.rtd3 add=0.3 mul=1.002 quad=0.00002\n");
    b.writeFloat(0xC01E, 501.f); // the right reference
    const std::array<double, 3> ohms{400, 550, 700};
    std::array<double, 3> x{};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.signal({"set", "r", std::to_string(ohms[i])}), "ok");
        x[i] = b.f32(Space::Input, 0x8068);
        EXPECT_GT(std::abs(x[i] - ohms[i]), 1.0);
    }
    // Y - X = A + B u + C u², u = 0.001 X, through the three points (Cramer's rule).
    auto det = [](std::array<std::array<double, 3>, 3> m) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
               + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    std::array<std::array<double, 3>, 3> m{};
    std::array<double, 3> y{};
    for (int i = 0; i < 3; ++i) {
        double u = 0.001 * x[i];
        m[i] = {1, u, u * u};
        y[i] = ohms[i] - x[i];
    }
    std::array<double, 3> coef{};
    for (int k = 0; k < 3; ++k) {
        auto mk = m;
        for (int i = 0; i < 3; ++i)
            mk[i][k] = y[i];
        coef[k] = det(mk) / det(m);
    }
    b.writeFloat(0xC024, static_cast<float>(coef[0])); // A of channel 3
    b.writeFloat(0xC022, static_cast<float>(coef[1])); // B
    b.writeFloat(0xC020, static_cast<float>(coef[2])); // C
    for (double ohm : {400.0, 550.0, 700.0}) {
        EXPECT_EQ(b.signal({"set", "r", std::to_string(ohm)}), "ok");
        EXPECT_NEAR(b.f32(Space::Input, 0x8068), ohm, 0.01);
    }
    b.writeFloat(0xC01E, 500.f); // a wrong reference: off by 500/501
    EXPECT_NEAR(b.f32(Space::Input, 0x8068), 700.0 * 500 / 501, 0.05);
}

TEST(SimNork024p, CurrentCorrectionAndRangeStates)
{
    Bench b("device 2 nork024p\nsource i current 12\nwire i -> nor:2.p2\n");
    EXPECT_NEAR(b.f32(Space::Input, 0x8072), 12.0, 1e-5);
    b.writeFloat(0xC048, 0.5f);   // A of current channel 2
    b.writeFloat(0xC046, 10.f);   // B: + 10 x 0.12 (currents scale by 0.01, resistances by 0.001)
    b.writeFloat(0xC044, 10.f);   // C: + 10 x 0.12²
    EXPECT_NEAR(b.f32(Space::Input, 0x8072), 12 + 0.5 + 1.2 + 0.144, 1e-4);
    EXPECT_EQ(b.reg(Space::Input, 0x0008), 0);
    b.writeFloat(0xC00A, 4.f);
    b.writeFloat(0xC00C, 12.5f); // Imax below the reading
    EXPECT_EQ(b.reg(Space::Input, 0x0008), 2);
    EXPECT_EQ(b.u32(Space::Input, 0xC01C), 0x0Au); // the common failure word of channel 2: its sensor is unwired too
}

TEST(SimNork024p, NinePulseChannelsCountFromTheCountingCommand)
{
    Bench b("device 2 nork024p\nsource g frequency 100 count=500\nwire g -> nor:2.v9\n");
    b.advance(0.1); // 6 s: 500 pulses sent
    EXPECT_EQ(b.u32(Space::Input, 0x8050), 500u);
    EXPECT_EQ(b.write(0x0003, {4}).size(), 5u);
    EXPECT_EQ(b.u32(Space::Input, 0x8050), 0u);
    EXPECT_EQ(b.signal({"set", "g", "100", "count=40"}), "ok");
    EXPECT_NEAR(b.f32(Space::Input, 0x8062), 100.0, 1e-4);
    b.advance(0.1);
    EXPECT_EQ(b.u32(Space::Input, 0x8050), 40u);
    EXPECT_EQ(b.reg(Space::Input, 0x0015), 0);
    EXPECT_EQ(b.reg(Space::Input, 0x0014), 1); // channel 8 unwired
}
