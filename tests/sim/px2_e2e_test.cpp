// The PX2 bench file played by the simulator, driven by libmodbus as an independent master: the
// measuring board's discrete outputs and fuse, the device's thermometers following a resistance
// module that both devices share, and the programmer unit flashing the measuring board.

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <modbus.h>

#include "sim/physics/rtd.h"
#include "sim/testing/sim_process.h"
#include "tests/sim/libmodbus_master.h"

using namespace brenmo::sim::testing;
using namespace std::chrono_literals;

namespace {

std::string px2Bench()
{
    std::ifstream file(BRENMO_SOURCE_DIR "/sim/benches/px2.bench");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

using Modbus = ModbusPtr;

class Px2Bench : public ::testing::Test {
protected:
    SimProcess sim{px2Bench(), {}, 10s, {"BRENMO_TIME_SCALE=60"}};
    Modbus board{modbus_new_rtu(sim.path("nor").c_str(), 19200, 'N', 8, 1)};
    Modbus device{modbus_new_rtu(sim.path("px2").c_str(), 19200, 'N', 8, 1)};
    Modbus modules{modbus_new_rtu(sim.path("zeb").c_str(), 9600, 'N', 8, 1)};

    void SetUp() override
    {
        for (modbus_t* ctx : {board.get(), device.get(), modules.get()}) {
            ASSERT_TRUE(ctx);
            ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
            modbus_set_response_timeout(ctx, 2, 0);
            ASSERT_EQ(modbus_set_slave(ctx, 1), 0);
        }
    }

    static std::string name(modbus_t* ctx) { return slaveName(ctx); }
    static std::uint16_t input(modbus_t* ctx, int address) { return readInput(ctx, address); }
    static float inputFloat(modbus_t* ctx, int address) { return readFloat(ctx, address, true); }
    // The status function (7): the status byte, or minus the exception code; -1000 when the
    // request fails.
    static int status(modbus_t* ctx) { return readStatus(ctx).value_or(-1000); }
};

TEST_F(Px2Bench, MeasuringBoardDiscreteOutputsAndFuse)
{
    EXPECT_NE(name(board.get()).find("76.21"), std::string::npos);
    const std::uint16_t inputs[] = {0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0}; // inputs 2, 4, 6 off
    ASSERT_EQ(modbus_write_registers(board.get(), 0x4041, 6, inputs), 6) << modbus_strerror(errno);
    EXPECT_EQ(input(board.get(), 0x000F), 0x2A);
    EXPECT_EQ(sim.command("discrete nor:1 2 clear"), "ok output=2 stuck=clear outputs=0x28");
    EXPECT_EQ(input(board.get(), 0x000F), 0x28);
    EXPECT_EQ(input(board.get(), 0x0010), 0);
    EXPECT_EQ(sim.command("fuse nor:1 blown"), "ok fuse=blown");
    EXPECT_EQ(input(board.get(), 0x0010), 1);
}

TEST_F(Px2Bench, BothDevicesReadTheResistanceModuleTheyShare)
{
    EXPECT_NE(name(device.get()).find("76.11"), std::string::npos);
    double pt500At30 = 500 * brenmo::sim::rtdRatio(brenmo::sim::RtdCurve::Pt385, 30);
    EXPECT_EQ(sim.command("set zeb:7 holding 4 2"), "ok"); // channel 1: Pt500 at 30 °C
    EXPECT_NEAR(inputFloat(device.get(), 0xC028), 30.0, 0.01);            // heating supply
    EXPECT_NEAR(inputFloat(board.get(), 0xC06A), pt500At30, 0.01);        // channel 5's resistance
    EXPECT_EQ(input(device.get(), 0x0043), 0);
}

TEST_F(Px2Bench, ProgrammerUnitFlashesTheMeasuringBoard)
{
    ASSERT_EQ(modbus_set_slave(modules.get(), 2), 0);
    ASSERT_EQ(modbus_write_register(modules.get(), 0x0003, 32), 1) << modbus_strerror(errno);
    auto deadline = std::chrono::steady_clock::now() + 30s;
    int s = status(modules.get());
    while (s == -6 && std::chrono::steady_clock::now() < deadline)
        s = status(modules.get());
    EXPECT_EQ(s, 0); // 0x40 would mean no board on its target link
}

} // namespace
