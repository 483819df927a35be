// The 020 calculator on a simulated line, read and written by libmodbus as an independent
// master: wired sources, an injected error mended by the device's own correction, a pulse
// train, the clock at the simulator's time scale, a failure bit.

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include <modbus.h>

#include "sim/testing/sim_process.h"
#include "tests/sim/libmodbus_master.h"

using namespace brenmo::sim::testing;
using namespace std::chrono_literals;

namespace {

// Simulated seconds per real second: an hour lasts a second.
constexpr int kScale = 3600;

const char* kBench = R"(
line nor rtu 19200 8N1
device 5 nork020 type=7 serial=20417
source src1 resistance 138.51
source gen frequency 2000 count=4000 off
wire src1 -> nor:5.rtd1
wire gen -> nor:5.v2
)";


// Callendar-Van Dusen for Pt100 1.385 above 0 °C.
double pt100Ohm(double celsius) { return 100 * (1 + 3.9083e-3 * celsius - 5.775e-7 * celsius * celsius); }

class Nork020OnTheLine : public ::testing::Test {
protected:
    SimProcess sim{kBench, {}, 10s, {"BRENMO_TIME_SCALE=" + std::to_string(kScale)}};
    std::unique_ptr<modbus_t, ModbusCloser> ctx{modbus_new_rtu(sim.path("nor").c_str(), 19200, 'N', 8, 1)};

    void SetUp() override
    {
        ASSERT_TRUE(ctx);
        ASSERT_EQ(modbus_connect(ctx.get()), 0) << modbus_strerror(errno);
        ASSERT_EQ(modbus_set_slave(ctx.get(), 5), 0);
        modbus_set_response_timeout(ctx.get(), 2, 0);
    }

    std::uint16_t holding(int address) { return readHolding(ctx.get(), address); }
    std::uint32_t u32(int address) { return readU32(ctx.get(), address); }
    float f32(int address, bool input) { return readFloat(ctx.get(), address, input); }
    void write(int address, std::uint16_t value) { writeRegister(ctx.get(), address, value); }
    void writeFloat(int address, float value) { brenmo::sim::testing::writeFloat(ctx.get(), address, value); }
    template <class Read, class Done>
    auto poll(Read read, Done done)
    {
        return pollUntil(read, done);
    }
};

TEST_F(Nork020OnTheLine, NameAndSerialTellTheType)
{
    std::uint8_t answer[MODBUS_RTU_MAX_ADU_LENGTH] = {};
    int n = modbus_report_slave_id(ctx.get(), sizeof answer, answer);
    ASSERT_GT(n, 0) << modbus_strerror(errno);
    EXPECT_NE(std::string(answer, answer + n).find("62.10.04"), std::string::npos);
    EXPECT_EQ(u32(0x8000), 20417u);
}

TEST_F(Nork020OnTheLine, SensorReadsItsTemperatureAndTheCorrectionMendsAnInjectedError)
{
    write(0x00AB, 0x20); // point 1: Pt100, W100 1.385
    write(0x00AD, 0x04); // temperature on
    EXPECT_EQ(holding(0x00AD), 0x04);
    float celsius = f32(0xC058, true);
    // Within 0.01 °C of the characteristic; 138.51 Ohm is the table's 100 °C, rounded.
    EXPECT_NEAR(pt100Ohm(celsius), 138.51, 0.0039);
    EXPECT_NEAR(celsius, 100.0, 0.012);
    EXPECT_NEAR(f32(0xC07A, true), 138.51, 1e-4);

    EXPECT_EQ(sim.command("error nor:5.rtd1 add=0.5"), "ok add=0.5 mul=1");
    EXPECT_NEAR(f32(0xC07A, true), 139.01, 1e-4);
    EXPECT_NEAR(pt100Ohm(f32(0xC058, true)), 139.01, 0.0039);

    writeFloat(0xC11E, -0.5f); // additive correction of point 1, Ohm
    EXPECT_NEAR(f32(0xC058, true), celsius, 0.001);
    EXPECT_NEAR(f32(0xC07A, true), 138.51, 1e-4);
}

TEST_F(Nork020OnTheLine, PulseTrainBecomesVolumeByThePulseWeight)
{
    writeFloat(0xC10E, 100.f); // point 2: Kp 0.1, 100 pulses per m³
    write(0x00B2, 0x10);       // flow on
    EXPECT_EQ(sim.command("set gen on"), "ok");
    auto volume = [&] { return f32(0xC082, false) + f32(0xC084, false); };
    EXPECT_EQ(poll(volume, [](float v) { return v >= 40; }), 40.f);
    EXPECT_EQ(sim.command("get gen"), "ok frequency 2000 pulses=4000 count=4000");
}

TEST_F(Nork020OnTheLine, ClockRunsAtTheTimeScaleFromWhatWasWritten)
{
    std::uint32_t start = u32(0x8002);
    EXPECT_LE(std::llabs(std::int64_t(start) - std::int64_t(std::time(nullptr))), 14 * 3600 + 60);
    // Two simulated hours: two real seconds at this scale, hours at real time.
    std::uint32_t later = poll([&] { return u32(0x8002); }, [&](std::uint32_t t) { return t >= start + 7200; });
    EXPECT_GE(later, start + 7200);

    const std::uint16_t newYear[2] = {0x4B3C, 0x8C00}; // 2009-12-31 23:00:00
    ASSERT_EQ(modbus_write_registers(ctx.get(), 0x8002, 2, newYear), 2) << modbus_strerror(errno);
    std::uint32_t after = poll([&] { return u32(0x8002); }, [](std::uint32_t t) { return t >= 0x4B3C8C00u + 3600; });
    EXPECT_GE(after, 0x4B3C8C00u + 3600);
    EXPECT_LT(after, 0x4B3C8C00u + 3600 * 24 * 30);
}

TEST_F(Nork020OnTheLine, EnabledInputWithoutAWireReportsItsFailure)
{
    write(0x00B7, 0x04); // point 3: temperature on, no sensor wired
    EXPECT_EQ(holding(0x00B7), 0x0C);
    write(0x00B7, 0x14); // and flow
    EXPECT_EQ(holding(0x00B7), 0x3C);
    write(0x00B7, 0x00);
    EXPECT_EQ(holding(0x00B7), 0x00);
    EXPECT_EQ(sim.command("get nor:5.rtd3"), "ok resistance unwired add=0 mul=1");
}

} // namespace
