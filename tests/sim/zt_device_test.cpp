// The ZT module served in-process: its map, the sensor codes, the quadratic correction, the
// channel and measurement switches and the two state bytes of a failed channel.

#include "sim/zt/zt_device.h"

#include <gtest/gtest.h>

#include <bit>

#include <fmt/format.h>

#include "sim/bench_file.h"
#include "sim/sim_clock.h"

using namespace brenmo::sim;

namespace {

// Feeds a simulated module with resistances and checks the temperatures, resistances and state
// registers it reports. BenchZt turns a test's source and wire lines into signals, attaches the
// device to them, and wraps raw Modbus requests in typed reads and writes. Tests first set the
// sensor code or switches through holding registers, then read the results from input registers,
// so the order of writes within a test matters.
class BenchZt {
public:
    explicit BenchZt(const std::string& text)
    {
        BenchSpec bench = parseBench("line nor rtu\ndevice 4 zt\n" + text);
        buildSignals(bench, board_);
        // The name given here must match the nor:4 in the tests' wire lines.
        device_.attach({&clock_, &board_, "nor:4"});
    }

    // No answer becomes an empty one, so the callers' size checks report it as a failed
    // expectation.
    Bytes serve(Bytes pdu) { return device_.serve(pdu, false).value_or(Bytes{}); }
    std::uint16_t word(Space space, std::uint16_t address)
    {
        Bytes a = serve({std::uint8_t(space == Space::Input ? 4 : 3), std::uint8_t(address >> 8), std::uint8_t(address), 0, 1});
        EXPECT_EQ(a.size(), 4u) << address;
        // EXPECT_EQ does not stop the test, so the size is checked again before indexing a short
        // answer.
        return a.size() == 4 ? std::uint16_t(a[2] << 8 | a[3]) : 0xFFFF;
    }
    float f32(std::uint16_t address)
    {
        Bytes a = serve({4, std::uint8_t(address >> 8), std::uint8_t(address), 0, 2});
        EXPECT_EQ(a.size(), 6u) << address;
        return a.size() == 6 ? std::bit_cast<float>(std::uint32_t(a[2]) << 24 | a[3] << 16 | a[4] << 8 | a[5]) : 0.f;
    }
    void write(std::uint16_t address, std::vector<std::uint16_t> regs)
    {
        Bytes pdu{16, std::uint8_t(address >> 8), std::uint8_t(address), 0, std::uint8_t(regs.size()), std::uint8_t(2 * regs.size())};
        for (std::uint16_t r : regs) {
            pdu.push_back(std::uint8_t(r >> 8));
            pdu.push_back(std::uint8_t(r));
        }
        // ASSERT_EQ leaves only this helper; the calling test still runs on after a refused write.
        ASSERT_EQ(serve(pdu).size(), 5u) << "write of " << address;
    }
    void writeFloat(std::uint16_t address, float value)
    {
        auto raw = std::bit_cast<std::uint32_t>(value);
        // The high word goes first: 4.0 is 0x40800000 and is sent as 0x4080, 0x0000.
        write(address, {std::uint16_t(raw >> 16), std::uint16_t(raw)});
    }

private:
    // The board is built on the clock and the device is attached to both, so this order creates
    // them first and destroys them last.
    SimClock clock_{1};
    SignalBoard board_{clock_};
    ZtDevice device_{4};
};

// Resistance at c degrees, for c from 0 up; below zero the standard curve has a further term. For
// 500 ohm at 100 degrees: 500 * (1 + 0.39083 - 0.005775) = 692.53.
double pt385(double nominal, double c) { return nominal * (1 + 3.9083e-3 * c - 5.775e-7 * c * c); }
double pt391(double nominal, double c) { return nominal * (1 + 3.9690e-3 * c - 5.841e-7 * c * c); }

TEST(SimZt, NameDefaultsAndSensorCodes)
{
    BenchZt zt("");
    Bytes name = zt.serve({17});
    EXPECT_NE(std::string(name.begin() + 2, name.end()).find("ZT"), std::string::npos);
    EXPECT_EQ(zt.word(Space::Holding, 0x0066), 3); // Pt500 1.385
    EXPECT_EQ(zt.word(Space::Holding, 0x0068), 3);
    EXPECT_EQ(zt.word(Space::Holding, 0x400E), 1);
    EXPECT_EQ(zt.word(Space::Holding, 0x0073), 0); // channel 3 on

    struct Case {
        std::uint16_t code;
        double ohm;
    };
    // Each resistance stands for 100 degrees under its own code, so one expected temperature
    // serves all the cases.
    const Case cases[] = {{0, pt391(100, 100)}, {1, pt385(100, 100)}, {2, pt391(500, 100)}, {3, pt385(500, 100)}, {6, 142.8}, {7, 142.6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        BenchZt m(fmt::format("source r resistance {}\nwire r -> nor:4.rtd2\n", c.ohm));
        m.write(0x0067, {c.code});
        m.write(0x005D, {1});
        EXPECT_NEAR(m.f32(0xC02E), 100.0, 0.01);
        EXPECT_NEAR(m.f32(0xC028), c.ohm, 1e-3);
        EXPECT_EQ(m.word(Space::Input, 0x001A), 0);
        EXPECT_EQ(m.word(Space::Input, 0x001F), 0);
    }
}

TEST(SimZt, QuadraticCorrectionOnTheRawTemperature)
{
    BenchZt m(fmt::format("source r resistance {}\nwire r -> nor:4.rtd3\n", pt385(500, 150)));
    m.write(0x005E, {1});
    EXPECT_NEAR(m.f32(0xC030), 150.0, 0.01);
    m.writeFloat(0xC08C, 0.25f);  // offset A
    m.writeFloat(0xC086, -2.f);   // linear B
    m.writeFloat(0xC080, 4.f);    // square C
    // The correction works on thousandths of the raw temperature: 150 gives 0.15, so the result is
    // 150 + 0.25 - 0.3 + 0.09 = 150.04.
    EXPECT_NEAR(m.f32(0xC030), 150.0 + 0.25 - 2 * 0.15 + 4 * 0.15 * 0.15, 0.01);
}

TEST(SimZt, FailedOrIdleChannelsSetTheirStateBytes)
{
    BenchZt m(fmt::format("source r resistance {}\nwire r -> nor:4.rtd1\n", pt385(500, 20)));
    m.write(0x005C, {1, 1, 0}); // channel 2 on and unwired, 3 measurement off
    EXPECT_EQ(m.word(Space::Input, 0x0019), 0);
    EXPECT_EQ(m.word(Space::Input, 0x001A), 1);
    // The unwired channel 2 sets its byte in both state groups, while channel 3, not being
    // measured, reports no failure.
    EXPECT_EQ(m.word(Space::Input, 0x001F), 1);
    EXPECT_EQ(m.word(Space::Input, 0x0020), 0);
    m.write(0x0066, {4}); // no such code
    EXPECT_EQ(m.word(Space::Input, 0x001E), 1);
    // The channel switches lie five registers apart and work the other way round from the
    // measurement switches: 1 means off. Switching off clears the state although the bad code 4 is
    // still set.
    m.write(0x0069, {1}); // channel 1 switched off
    EXPECT_EQ(m.word(Space::Input, 0x001E), 0);
    m.write(0x006E, {1}); // channel 2 switched off
    EXPECT_EQ(m.word(Space::Input, 0x001A), 0);
}

} // namespace
