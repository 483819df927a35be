// The PX2 device served in-process: six thermometers at their own addresses by their sensor
// codes, the two flow inputs in m³/h, the fuse; and the PX2 bench file cabling both PX2
// personalities as their checks do.

#include "sim/px2/px2_device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "sim/physics/rtd.h"
#include "sim/px2/px2p_device.h"
#include "tests/sim/device_bench.h"

using namespace brenmo::sim;
using Bench = brenmo::sim::testing::DeviceBench<Px2Device>;

namespace {

// Per sensor 0..5: presence, material, coefficient and nominal-resistance bytes, temperature.
struct SensorMap {
    std::uint16_t presence, material, coefficient, nominal, temperature;
};
constexpr SensorMap kSensors[] = {
    {0x00B7, 0x4035, 0x4036, 0x4037, 0xC028}, // heating supply
    {0x00B8, 0x4038, 0x4039, 0x403A, 0xC03C}, // return
    {0x00B9, 0x403B, 0x403C, 0x403D, 0xC03E}, // hot-water supply
    {0x00BA, 0x403E, 0x403F, 0x4040, 0xC040}, // heating-system return
    {0x00B5, 0x402F, 0x4030, 0x4031, 0xC024}, // outdoor
    {0x00B6, 0x4032, 0x4033, 0x4034, 0xC026}, // indoor
};

std::string pt500Source(int sensor, double celsius)
{
    return "source s" + std::to_string(sensor) + " resistance " + std::to_string(500 * rtdRatio(RtdCurve::Pt385, celsius))
           + "\nwire s" + std::to_string(sensor) + " -> nor:4.rtd" + std::to_string(sensor + 1) + "\n";
}

} // namespace

TEST(SimPx2, MapDefaultsAndFirmwareName)
{
    Bench b("device 4 px2\n");
    EXPECT_NE(b.firmware().find("76.11"), std::string::npos);
    for (const SensorMap& s : kSensors) {
        EXPECT_EQ(b.reg(Space::Holding, s.presence), 1) << s.presence;
        EXPECT_EQ(b.reg(Space::Holding, s.material), 0) << s.material;
        EXPECT_EQ(b.reg(Space::Holding, s.coefficient), 0) << s.coefficient;
        EXPECT_EQ(b.reg(Space::Holding, s.nominal), 3) << s.nominal;
        EXPECT_EQ(b.f32(Space::Input, s.temperature), 0.f) << s.temperature; // nothing wired
    }
    for (std::uint16_t address : {0x0096, 0x0097})
        EXPECT_EQ(b.reg(Space::Holding, address), 1); // frequency input assignment
    for (std::uint16_t address : {0xC0B6, 0xC0B8})
        EXPECT_EQ(b.f32(Space::Holding, address), 1.f); // pulses per litre
    EXPECT_EQ(b.reg(Space::Input, 0x0043), 0);
    EXPECT_TRUE(b.read(Space::Input, 0xC024, 30)); // the temperatures and flows in one read
}

TEST(SimPx2, EachSensorAtItsOwnAddress)
{
    std::string text = "device 4 px2\n";
    for (int s = 0; s < 6; ++s)
        text += pt500Source(s, 10.0 * (s + 1));
    Bench b(text);
    for (int s = 0; s < 6; ++s)
        EXPECT_NEAR(b.f32(Space::Input, kSensors[s].temperature), 10.0 * (s + 1), 1e-3) << "sensor " << s;
}

TEST(SimPx2, SensorCodesChooseTheCharacteristic)
{
    struct Case {
        std::uint16_t material, coefficient, nominal;
        RtdCurve curve;
        double nominalOhm;
        double celsius;    // of the wired resistance
        double expected;   // what the device reads
    };
    const Case cases[] = {
        {0, 0, 3, RtdCurve::Pt385, 500, 70, 70},
        {0, 1, 2, RtdCurve::Pt391, 100, 30, 30},
        {0, 0, 4, RtdCurve::Pt385, 1000, -20, -20},
        {1, 0, 1, RtdCurve::Cu428, 50, 90, 90},
        {1, 1, 2, RtdCurve::Cu426, 100, 45, 45},
        {0, 0, 0, RtdCurve::Pt385, 10, 5, 5},
        {2, 0, 3, RtdCurve::Pt385, 500, 70, 0},       // unknown material
        {0, 2, 3, RtdCurve::Pt385, 500, 70, 0},       // unknown coefficient
        {0, 0, 5, RtdCurve::Pt385, 500, 70, 0},       // unknown nominal resistance
    };
    for (const Case& c : cases) {
        double ohm = c.nominalOhm * rtdRatio(c.curve, c.celsius);
        Bench b("device 4 px2\nsource r resistance " + std::to_string(ohm) + "\nwire r -> nor:4.rtd6\n");
        ASSERT_EQ(b.write(0x4032, {c.material, c.coefficient, c.nominal}).size(), 5u);
        EXPECT_NEAR(b.f32(Space::Input, 0xC026), c.expected, 2e-3)
            << c.material << "/" << c.coefficient << "/" << c.nominal << " at " << c.celsius;
    }
}

TEST(SimPx2, AbsentOpenOrUnwiredSensorsReadZero)
{
    Bench b("device 4 px2\n" + pt500Source(0, 30) + pt500Source(1, 30));
    EXPECT_NEAR(b.f32(Space::Input, 0xC028), 30.0, 1e-3);
    ASSERT_EQ(b.write(0x00B7, {0}).size(), 5u); // sensor 0 absent
    EXPECT_EQ(b.f32(Space::Input, 0xC028), 0.f);
    EXPECT_EQ(b.signal({"set", "s1", "off"}), "ok");
    EXPECT_EQ(b.f32(Space::Input, 0xC03C), 0.f);
    EXPECT_EQ(b.f32(Space::Input, 0xC03E), 0.f); // never wired
    EXPECT_EQ(b.signal({"error", "nor:4.rtd1", "add=2"}), "ok add=2 mul=1");
    ASSERT_EQ(b.write(0x00B7, {1}).size(), 5u);
    double withError = *rtdTemperature(RtdCurve::Pt385, rtdRatio(RtdCurve::Pt385, 30) + 2.0 / 500);
    EXPECT_GT(withError, 31.0);
    EXPECT_NEAR(b.f32(Space::Input, 0xC028), withError, 1e-3); // an injected error shows
}

TEST(SimPx2, FlowRatesFromFrequencyAndPulseWeight)
{
    Bench b("device 4 px2\nsource g1 frequency 1000\nsource g2 frequency 500\n"
            "wire g1 -> nor:4.v1\nwire g2 -> nor:4.v2\n");
    EXPECT_NEAR(b.f32(Space::Input, 0xC030), 3600.0, 1e-2); // 1 pulse a litre
    EXPECT_NEAR(b.f32(Space::Input, 0xC032), 1800.0, 1e-2);
    b.writeFloat(0xC0B8, 10.f);
    EXPECT_NEAR(b.f32(Space::Input, 0xC032), 180.0, 1e-3);
    ASSERT_EQ(b.write(0x0096, {0}).size(), 5u); // input 1 not assigned
    EXPECT_EQ(b.f32(Space::Input, 0xC030), 0.f);
    EXPECT_EQ(b.signal({"set", "g2", "off"}), "ok");
    EXPECT_EQ(b.f32(Space::Input, 0xC032), 0.f);
}

TEST(SimPx2, FuseState)
{
    Bench b("device 4 px2\nfuse blown\n");
    EXPECT_EQ(b.reg(Space::Input, 0x0043), 1);
    EXPECT_EQ(b.control({"fuse", "ok"}), "ok fuse=ok");
    EXPECT_EQ(b.reg(Space::Input, 0x0043), 0);
    EXPECT_EQ(b.control({"fuse"}), "ok fuse=ok");
    EXPECT_EQ(b.control({"fuse", "broken"}).rfind("error", 0), 0u);
    EXPECT_THROW(Bench("device 4 px2\nfuse\n"), BenchError);
}

// The PX2 bench: the modules where both PX2 wizards search for them, each device's thermometers
// on the resistance modules in address order, the generator on the pulse inputs, the programmer
// on the measuring board.
TEST(SimPx2, Px2BenchCablesBothPersonalities)
{
    std::ifstream file(BRENMO_SOURCE_DIR "/sim/benches/px2.bench");
    std::stringstream text;
    text << file.rdbuf();
    BenchSpec bench = parseBench(text.str());
    SimClock clock{1, [] { return SimClock::RealClock::time_point{}; }};
    SignalBoard board{clock};
    std::map<std::string, std::string> types;
    for (const LineSpec& line : bench.lines)
        for (const DeviceSpec& spec : line.devices)
            types[line.settings.name + ":" + std::to_string(spec.address)] = spec.type;
    buildSignals(bench, board);
    struct Wire {
        std::string input;
        std::string from;
    };
    const Wire wires[] = {
        {"nor:1.rtd1", "zeb:5.r1"}, {"nor:1.rtd2", "zeb:5.r2"}, {"nor:1.rtd3", "zeb:6.r1"}, {"nor:1.rtd4", "zeb:6.r2"},
        {"nor:1.rtd5", "zeb:7.r1"}, {"nor:1.rtd6", "zeb:7.r2"}, {"nor:1.v1", "zeb:3.f1"},   {"nor:1.v2", "zeb:3.f2"},
        {"nor:1.v3", "zeb:3.f3"},   {"px2:1.rtd1", "zeb:7.r1"}, {"px2:1.rtd2", "zeb:7.r2"}, {"px2:1.rtd3", "zeb:8.r1"},
        {"px2:1.rtd4", "zeb:8.r2"}, {"px2:1.rtd5", "zeb:9.r1"}, {"px2:1.rtd6", "zeb:9.r2"}, {"px2:1.v1", "zeb:3.f1"},
        {"px2:1.v2", "zeb:3.f2"},
    };
    for (const Wire& w : wires)
        EXPECT_NE(board.command({"get", w.input}).value_or("").find("from=" + w.from), std::string::npos) << w.input;
    // One generator and three resistance modules in each wizard's default search list.
    const std::map<std::string, std::string> expected = {
        {"zeb:2", "programmer"}, {"zeb:3", "gix"}, {"zeb:5", "grx"}, {"zeb:6", "grx"}, {"zeb:7", "grx"},
        {"zeb:8", "grx"},        {"zeb:9", "grx"}, {"nor:1", "px2p"}, {"px2:1", "px2"},
    };
    EXPECT_EQ(types, expected);
    Px2pDevice target(1);
    board.bindDevice("nor:1", &target);
    EXPECT_EQ(board.linked("zeb:2.target"), &target);
}
