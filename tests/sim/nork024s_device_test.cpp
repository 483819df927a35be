// The 024 calculator board served in-process: its map, measuring its wired inputs, the volume
// by the pulse weight in m³, the command byte and the primary-converter command and errors.

#include "sim/nork024/nork024s_device.h"
#include "sim/physics/water_if97.h"

#include <gtest/gtest.h>

#include "tests/sim/device_bench.h"

using namespace brenmo::sim;
using Bench = brenmo::sim::testing::DeviceBench<Nork024sDevice>;

TEST(SimNork024s, MapDefaultsAndFirmwareName)
{
    Bench b("device 2 nork024s serial=2411\n");
    std::string firmware = b.firmware();
    EXPECT_NE(firmware.find("76.30"), std::string::npos);
    EXPECT_EQ(firmware.find("76.31"), std::string::npos);
    EXPECT_EQ(b.u32(Space::Holding, 0x8022), 2411u);
    EXPECT_EQ(b.reg(Space::Input, 0x0016), 1); // the converter's errors until it is started
    EXPECT_EQ(b.reg(Space::Input, 0x0044), 3); // calibration mode
    EXPECT_EQ(b.reg(Space::Holding, 0x00D9), 2);
    EXPECT_EQ(b.reg(Space::Holding, 0x00E8), 2); // sensor type of channel 6
    EXPECT_EQ(b.f32(Space::Holding, 0xC068), 500.f);
    EXPECT_EQ(b.f32(Space::Holding, 0xC266), 0.001f);
    EXPECT_TRUE(b.read(Space::Holding, 0x0200, 1));
    EXPECT_TRUE(b.read(Space::Holding, 0xC292, 2)); // contract pressure of channel 6
    EXPECT_TRUE(b.read(Space::Input, 0xC0AC, 2));   // heat of channel 6
    EXPECT_EQ(b.control({"mode", "1"}), "ok 1");
    EXPECT_EQ(b.reg(Space::Input, 0x0044), 1);
    EXPECT_THROW(Bench("device 2 nork024s mode=300\n"), BenchError);
}

TEST(SimNork024s, TemperatureAndPressureFromTheWiredInputs)
{
    Bench b("device 2 nork024s\nsource r resistance 500\nsource i current 12\nwire r -> nor:2.rtd2\nwire i -> nor:2.p2\n");
    EXPECT_NEAR(b.f32(Space::Input, 0xC014), 500.0, 1e-3);
    EXPECT_NEAR(b.f32(Space::Input, 0xC04A), 0.0, 1e-3); // Pt500 at 0 °C
    EXPECT_EQ(b.reg(Space::Input, 0x0018), 0);
    EXPECT_EQ(b.reg(Space::Input, 0x0017), 1);           // channel 1 unwired
    b.writeFloat(0xC076, 1.f);                           // A of channel 2
    EXPECT_NEAR(b.f32(Space::Input, 0xC014), 501.0, 1e-3);
    EXPECT_NEAR(b.f32(Space::Input, 0xC03E), 0.5, 1e-5); // 1 MPa over 4-20 mA
    EXPECT_EQ(b.write(0x00CA, {9}).size(), 5u);          // Pmax of channel 2: code 8 + 1, 2.5 MPa
    EXPECT_EQ(b.write(0x00C9, {3}).size(), 5u);          // 0-20 mA
    EXPECT_NEAR(b.f32(Space::Input, 0xC03E), 1.5, 1e-5);
    EXPECT_EQ(b.write(0x00C9, {2}).size(), 5u);          // 0-5 mA: 12 mA is out
    EXPECT_EQ(b.reg(Space::Input, 0x001E), 2);
}

TEST(SimNork024s, VolumeByThePulseWeightAndTheCommandByte)
{
    Bench b("device 2 nork024s\nsource g frequency 100 count=4000\nwire g -> nor:2.v1\n");
    b.advance(1); // 60 s: 4000 pulses
    EXPECT_NEAR(b.f32(Space::Input, 0xC090), 4.0, 1e-5);
    EXPECT_EQ(b.write(0x00C4, {2}).size(), 5u); // reset
    EXPECT_EQ(b.f32(Space::Input, 0xC090), 0.f);
    EXPECT_EQ(b.write(0x00C4, {0}).size(), 5u); // stop
    EXPECT_EQ(b.signal({"set", "g", "100", "count=100"}), "ok");
    b.advance(1);
    EXPECT_EQ(b.f32(Space::Input, 0xC090), 0.f);
    EXPECT_EQ(b.write(0x00C4, {4}).size(), 5u); // start
    EXPECT_EQ(b.signal({"set", "g", "100", "count=100"}), "ok");
    b.writeFloat(0xC266, 0.01f);
    b.advance(1);
    EXPECT_NEAR(b.f32(Space::Input, 0xC090), 1.0, 1e-5);
    b.writeFloat(0xC06E, 3.f);
    EXPECT_EQ(b.write(0x00C4, {1}).size(), 5u); // defaults: the settings, not the calibration
    EXPECT_EQ(b.f32(Space::Holding, 0xC06E), 3.f);
    EXPECT_EQ(b.f32(Space::Holding, 0xC266), 0.001f);
}

TEST(SimNork024s, PrimaryConverterErrorsClearAfterTheDelayUnlessAFaultIsInjected)
{
    Bench b("device 2 nork024s pi-delay=6\n");
    EXPECT_EQ(b.write(0x0041, {32}).size(), 5u);
    EXPECT_EQ(b.reg(Space::Input, 0x0016), 1);
    b.advance(0.05);
    EXPECT_EQ(b.reg(Space::Input, 0x0016), 1);
    b.advance(0.06);
    EXPECT_EQ(b.reg(Space::Input, 0x0016), 0);
    EXPECT_EQ(b.control({"pi-fault", "0x12"}), "ok 18");
    EXPECT_EQ(b.write(0x0041, {32}).size(), 5u);
    b.advance(0.2);
    EXPECT_EQ(b.reg(Space::Input, 0x0016), 0x12);
}

TEST(SimNork024s, HeatOfTheCountedWaterFromTheVerificationBaseOrTheColdWater)
{
    struct Case {
        int verifyMode;
        float coldCelsius, coldMPa;
        double base; // kJ/kg the heat counts from; negative: none is counted
    };
    const Case cases[] = {
        {1, 0.f, 0.18f, 4.394},
        {0, 10.f, 0.5f, waterEnthalpy(0.5, 10)},
        {0, 10.f, 2000.f, -1}, // the map's cold-water pressure is no water the board knows
    };
    for (const Case& c : cases) {
        Bench b("device 2 nork024s\nsource r resistance 692.5\nsource g frequency 100 count=4000\n"
                "wire r -> nor:2.rtd1\nwire g -> nor:2.v1\n");
        b.writeFloat(0xC288, 0.9f); // contract pressure of channel 1
        b.writeFloat(0xC278, c.coldCelsius);
        b.writeFloat(0xC27A, c.coldMPa);
        EXPECT_EQ(b.write(0x00C3, {static_cast<std::uint16_t>(c.verifyMode)}).size(), 5u);
        b.advance(1); // 4000 pulses of 1 l
        const double celsius = b.f32(Space::Input, 0xC048);
        ASSERT_NEAR(celsius, 100, 0.5);
        const double expected = c.base < 0 ? 0 : 4 * waterDensity(0.9, celsius) * (waterEnthalpy(0.9, celsius) - c.base) / 1e6;
        EXPECT_NEAR(b.f32(Space::Input, 0xC0A2), expected, 1e-5) << c.verifyMode << " " << c.coldMPa;
        EXPECT_EQ(b.f32(Space::Input, 0xC0A4), 0.f); // channel 2 counted no water
        EXPECT_EQ(b.write(0x00C4, {2}).size(), 5u);  // reset
        EXPECT_EQ(b.f32(Space::Input, 0xC0A2), 0.f);
    }
}
