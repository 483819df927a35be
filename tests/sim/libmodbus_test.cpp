// libmodbus as an independent master against the simulator: what a third-party client sees.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include <modbus.h>

#include "sim/testing/sim_process.h"
#include "tests/sim/libmodbus_master.h"

using namespace brenmo::sim::testing;

namespace {


// Opens the line at 19200 8N1, the settings of the bench text below. The caller gets an owning
// pointer that closes and frees the context, or null when it could not be made or connected.
ModbusPtr connect(const std::string& tty)
{
    ModbusPtr ctx(modbus_new_rtu(tty.c_str(), 19200, 'N', 8, 1));
    if (!ctx || modbus_connect(ctx.get()) != 0)
        return nullptr;
    // A silent station is given up on after this; no timing is asserted.
    modbus_set_response_timeout(ctx.get(), 0, 300'000);
    return ctx;
}

TEST(SimLibmodbusMaster, ReadsAndWritesOneAddressWhileAnotherStaysSilent)
{
    // Later directives override earlier ones for the same address: coil 3 ends up as 1 although
    // the range before it sets 0.
    SimProcess sim(R"(
line bus rtu 19200 8N1
device 1 name="module"
  holding 0..9 = 0
  holding 10 = 100 200 300
  coil 0..15 = 0
  coil 3 = 1
device 2
  holding 0..9 = 0
  fault silence
)");
    ModbusPtr ctx = connect(sim.path("bus"));
    ASSERT_TRUE(ctx) << modbus_strerror(errno);

    ASSERT_EQ(modbus_set_slave(ctx.get(), 1), 0);
    uint16_t regs[3] = {};
    ASSERT_EQ(modbus_read_registers(ctx.get(), 10, 3, regs), 3) << modbus_strerror(errno);
    EXPECT_EQ(regs[0], 100);
    EXPECT_EQ(regs[2], 300);

    // 0xFFFF and 0x8000 check that values with the top bit set come through unchanged.
    const uint16_t written[4] = {1, 0xFFFF, 0x8000, 42};
    ASSERT_EQ(modbus_write_registers(ctx.get(), 2, 4, written), 4) << modbus_strerror(errno);
    ASSERT_EQ(modbus_write_register(ctx.get(), 9, 7), 1) << modbus_strerror(errno);
    uint16_t back[8] = {};
    // The read covers registers 2 to 9, so back[3] is register 5 from the block write and back[7]
    // is register 9 from the single write.
    ASSERT_EQ(modbus_read_registers(ctx.get(), 2, 8, back), 8) << modbus_strerror(errno);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 0xFFFF);
    EXPECT_EQ(back[2], 0x8000);
    EXPECT_EQ(back[3], 42);
    EXPECT_EQ(back[7], 7);
    // The control channel sees the same register 5 that the master wrote.
    EXPECT_EQ(sim.command("get bus:1 holding 5 1"), "ok 42");

    uint8_t coils[16] = {};
    ASSERT_EQ(modbus_read_bits(ctx.get(), 0, 16, coils), 16) << modbus_strerror(errno);
    EXPECT_EQ(coils[3], 1);
    EXPECT_EQ(coils[4], 0);
    ASSERT_EQ(modbus_write_bit(ctx.get(), 4, 1), 1) << modbus_strerror(errno);
    // Ten coils do not fill whole bytes, and they start at coil 6, so both the packing and the
    // offset are exercised.
    const uint8_t pattern[10] = {1, 0, 1, 1, 0, 0, 0, 1, 1, 0};
    ASSERT_EQ(modbus_write_bits(ctx.get(), 6, 10, pattern), 10) << modbus_strerror(errno);
    ASSERT_EQ(modbus_read_bits(ctx.get(), 0, 16, coils), 16) << modbus_strerror(errno);
    EXPECT_EQ(coils[4], 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(coils[6 + i], pattern[i]) << "coil " << 6 + i;

    // The exception of an undefined address reaches libmodbus as its own error.
    EXPECT_EQ(modbus_read_registers(ctx.get(), 500, 1, regs), -1);
    EXPECT_EQ(errno, EMBXILADD);

    // Address 2 keeps silent: libmodbus times out, and the line goes on serving address 1.
    ASSERT_EQ(modbus_set_slave(ctx.get(), 2), 0);
    EXPECT_EQ(modbus_read_registers(ctx.get(), 0, 1, regs), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    // The request did reach address 2, so the timeout comes from its silence and not from a lost
    // request.
    EXPECT_TRUE(sim.waitRequests("bus:2", 1));
    ASSERT_EQ(modbus_set_slave(ctx.get(), 1), 0);
    // Bytes left over from the failed exchange are dropped, so they cannot be taken for the next
    // answer.
    modbus_flush(ctx.get());
    EXPECT_EQ(modbus_read_registers(ctx.get(), 10, 1, regs), 1) << modbus_strerror(errno);
}

} // namespace
