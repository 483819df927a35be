// The 022 boards, the bench control board and the programmer unit on one simulated line,
// driven by libmodbus as an independent master: a primary board measuring against its written
// reference, the calculator board's transit to the primary board behind it, the control
// board's pin tripping and releasing the primary board's supply protection, and the programmer
// busy while it programs.

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include <modbus.h>

#include "sim/testing/sim_process.h"
#include "tests/sim/libmodbus_master.h"

using namespace brenmo::sim::testing;
using namespace std::chrono_literals;

namespace {

const char* kBench = R"(
line nor rtu 19200 8N1
device 3 stend20m serial=303 release=45
device 5 nork022s type=6 serial=505
device 7 nork022p serial=707
  reference 1 499
device 9 programmer flash="НОРК-024 76.31.02"
source r resistance 500
wire r -> nor:7.rtd1
wire nor:3.pin -> nor:7
wire nor:5.transit -> nor:7
wire nor:9.target -> nor:7
)";


class Boards022 : public ::testing::Test {
protected:
    SimProcess sim{kBench, {}, 10s, {"BRENMO_TIME_SCALE=60"}};
    std::unique_ptr<modbus_t, ModbusCloser> ctx{modbus_new_rtu(sim.path("nor").c_str(), 19200, 'N', 8, 1)};

    void SetUp() override
    {
        ASSERT_TRUE(ctx);
        ASSERT_EQ(modbus_connect(ctx.get()), 0) << modbus_strerror(errno);
        modbus_set_response_timeout(ctx.get(), 2, 0);
    }

    void device(int address) { ASSERT_EQ(modbus_set_slave(ctx.get(), address), 0); }
    std::string name() { return slaveName(ctx.get()); }
    std::uint32_t u32(int address, bool input = false) { return readU32(ctx.get(), address, input); }
    float inputFloat(int address) { return std::bit_cast<float>(u32(address, true)); }
    std::uint16_t input(int address) { return readInput(ctx.get(), address); }
    void write(int address, std::uint16_t value) { writeRegister(ctx.get(), address, value); }
    // The status function (7): the status byte, or minus the exception code; -1 when the
    // request fails.
    int status() { return readStatus(ctx.get()).value_or(-1); }

    template <class Read, class Done>
    auto poll(Read read, Done done)
    {
        return pollUntil(read, done);
    }
};

TEST_F(Boards022, PrimaryBoardReadsTheResistanceByItsWrittenReference)
{
    device(7);
    EXPECT_NE(name().find("76.20"), std::string::npos);
    write(0x4005, 0x04);                        // channel 1: temperature on
    EXPECT_NEAR(inputFloat(0xC04A), 500.0 * 500 / 499, 0.01); // told 500, the resistor is 499
    write(0x400A, 499);
    EXPECT_NEAR(inputFloat(0xC04A), 500.0, 0.01);
}

TEST_F(Boards022, CalculatorBoardPassesItsAddressToThePrimaryBoardInTransit)
{
    device(5);
    EXPECT_NE(name().find("76.40"), std::string::npos);
    EXPECT_EQ(u32(0x8000), 505u);
    write(0x00D8, 1);
    EXPECT_EQ(u32(0x8000), 707u);
    EXPECT_NE(name().find("76.20"), std::string::npos);
    EXPECT_EQ(sim.command("transit nor:5 off"), "ok off");
    EXPECT_EQ(u32(0x8000), 505u);
}

TEST_F(Boards022, ControlBoardPinTripsThePrimaryBoardsSupplyProtectionAndTheLatchFaultShows)
{
    device(3);
    write(0x0000, 2); // test mode
    write(0x0001, 1); // raise the pin
    device(7);
    EXPECT_EQ(input(0x0000) & 0x04, 0x04);
    device(3);
    std::uint16_t latch = 0;
    ASSERT_EQ(modbus_read_registers(ctx.get(), 0x0003, 1, &latch), 1);
    EXPECT_EQ(latch, 0);
    write(0x0001, 0); // lower it: the protection clears 45 simulated seconds later
    device(7);
    EXPECT_EQ(poll([&] { return input(0x0000); }, [](std::uint16_t e) { return (e & 0x04) == 0; }) & 0x04, 0);

    EXPECT_EQ(sim.command("protection-fault nor:3 latch"), "ok latch");
    device(3);
    write(0x0001, 1);
    ASSERT_EQ(modbus_read_registers(ctx.get(), 0x0003, 1, &latch), 1);
    EXPECT_EQ(latch, 1);
}

TEST_F(Boards022, ProgrammerIsBusyWhileItProgramsThenFlashesTheTarget)
{
    device(9);
    EXPECT_EQ(status(), 0);
    write(0x0003, 32);
    EXPECT_EQ(status(), -6); // busy: 20 simulated seconds
    EXPECT_EQ(poll([&] { return status(); }, [](int s) { return s != -6; }), 0);
    device(7);
    EXPECT_NE(name().find("76.31.02"), std::string::npos);
}

} // namespace
