// The bench's signal modules on a simulated line, driven by libmodbus as an independent master,
// cabled to a 020 whose inputs the control channel reads: a pulse train that ends by itself at
// the scaled time, a resistance module's stored value written back and a drifted resistor, a
// current module's channel error.

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include <modbus.h>

#include "sim/testing/sim_process.h"
#include "tests/sim/libmodbus_master.h"

using namespace brenmo::sim::testing;
using namespace std::chrono_literals;

namespace {

// Simulated seconds per real second.
constexpr int kScale = 60;

const char* kBench = R"(
line zeb rtu 9600 8N1
device 1 gix
device 2 gkx
device 3 grx
line nor rtu 19200 8N1
device 5 nork020
wire zeb:1.f2 -> nor:5.v2
wire zeb:2.i1 -> nor:5.p1
wire zeb:3.r1 -> nor:5.rtd1
)";


class ModulesOnTheLine : public ::testing::Test {
protected:
    SimProcess sim{kBench, {}, 10s, {"BRENMO_TIME_SCALE=" + std::to_string(kScale)}};
    std::unique_ptr<modbus_t, ModbusCloser> ctx{modbus_new_rtu(sim.path("zeb").c_str(), 9600, 'N', 8, 1)};

    void SetUp() override
    {
        ASSERT_TRUE(ctx);
        ASSERT_EQ(modbus_connect(ctx.get()), 0) << modbus_strerror(errno);
        modbus_set_response_timeout(ctx.get(), 2, 0);
    }

    void module(int address) { ASSERT_EQ(modbus_set_slave(ctx.get(), address), 0); }
    std::string name() { return slaveName(ctx.get()); }
    std::uint16_t holding(int address) { return readHolding(ctx.get(), address); }
    std::uint32_t u32(int address) { return readU32(ctx.get(), address); }
    float f32(int address) { return readFloat(ctx.get(), address); }
    void write(int address, std::uint16_t value) { writeRegister(ctx.get(), address, value); }
    void writeU32(int address, std::uint32_t value) { brenmo::sim::testing::writeU32(ctx.get(), address, value); }
    void writeFloat(int address, float value) { brenmo::sim::testing::writeFloat(ctx.get(), address, value); }

    template <class Read, class Done>
    auto poll(Read read, Done done)
    {
        return pollUntil(read, done);
    }
};

TEST_F(ModulesOnTheLine, NamesCarryTheVersionsTheBenchTellsModulesBy)
{
    // Windows-1251 on the wire; the version digits are plain ASCII.
    module(1);
    EXPECT_NE(name().find("64.11"), std::string::npos);
    module(2);
    EXPECT_NE(name().find("64.12"), std::string::npos);
    module(3);
    EXPECT_NE(name().find("64.45"), std::string::npos);
}

TEST_F(ModulesOnTheLine, PulseTrainEndsByItselfAtTheScaledTimeAndTheCalculatorCountsIt)
{
    module(1);
    write(7, 1);               // active output
    write(8, 1);               // pulse mode
    writeFloat(0xC002, 100.f); // channel 2: 100 Hz
    writeU32(0x8004, 3000);    // 3000 pulses: 30 simulated seconds, half a real second
    EXPECT_EQ(holding(4), 1);
    std::uint32_t counter = u32(0x800C);
    EXPECT_GT(counter, 0u);
    EXPECT_LE(counter, 6000u);

    EXPECT_EQ(poll([&] { return holding(4); }, [](std::uint16_t state) { return state == 0; }), 0);
    EXPECT_EQ(u32(0x800C), 0u);
    EXPECT_EQ(u32(0x8004), 3000u);
    EXPECT_EQ(f32(0xC002), 100.f);
    EXPECT_EQ(sim.command("get zeb:1.f2"), "ok frequency 100 pulses=3000 count=3000");
    EXPECT_EQ(sim.command("get nor:5.v2"), "ok frequency 0 pulses=3000 from=zeb:1.f2 add=0 mul=1");
    EXPECT_EQ(sim.command("state zeb:1").rfind("ok mode=1 load=1 f1=off hz=0 pulses=0 f2=off hz=100 pulses=3000 count=3000", 0), 0u);
}

TEST_F(ModulesOnTheLine, ResistanceModuleStoredValueIsWrittenBackAndADriftShowsOnTheWire)
{
    module(3);
    write(4, 9); // channel 1: Pt100 at 130 °C
    EXPECT_EQ(holding(4), 9);
    float stored = f32(0xC012);
    EXPECT_NEAR(stored, 149.8329, 1e-3);
    EXPECT_EQ(sim.command("get nor:5.rtd1").rfind("ok resistance 149.83", 0), 0u);

    EXPECT_EQ(sim.command("deviation zeb:3 1 9 0.12").rfind("ok deviation=0.12 true=149.95", 0), 0u);
    EXPECT_EQ(sim.command("get nor:5.rtd1").rfind("ok resistance 149.95", 0), 0u);
    EXPECT_EQ(f32(0xC012), stored); // the module still believes its old value

    writeFloat(0xC012, 149.9529f); // the set-up page stores the value measured
    EXPECT_EQ(f32(0xC012), 149.9529f);
    EXPECT_EQ(sim.command("get nor:5.rtd1").rfind("ok resistance 149.95", 0), 0u);
    EXPECT_EQ(sim.command("state zeb:3").rfind("ok r1=9 true=149.95", 0), 0u);

    write(4, 12); // no such resistor: the sensor sees an open circuit
    EXPECT_EQ(sim.command("get nor:5.rtd1"), "ok resistance open from=zeb:3.r1 add=0 mul=1");
}

TEST_F(ModulesOnTheLine, CurrentModuleChannelErrorReachesTheCalculator)
{
    module(2);
    writeFloat(0xC000, 12.f);
    EXPECT_EQ(f32(0xC000), 12.f);
    EXPECT_EQ(sim.command("get nor:5.p1"), "ok current 12 from=zeb:2.i1 add=0 mul=1");
    EXPECT_EQ(sim.command("deviation zeb:2 1 gain=1.01 offset=0.02"), "ok gain=1.01 offset=0.02");
    EXPECT_EQ(sim.command("get nor:5.p1"), "ok current 12.14 from=zeb:2.i1 add=0 mul=1");
    EXPECT_EQ(f32(0xC000), 12.f); // reading returns the setting
    writeFloat(0xC000, 4.f);
    EXPECT_EQ(sim.command("get zeb:2.i1"), "ok current 4.06");
}

} // namespace
