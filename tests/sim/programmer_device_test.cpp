// The programmer unit served in-process: busy while a run lasts, then its status; the firmware
// text of a target it flashed.

#include "sim/programmer/programmer_device.h"

#include <gtest/gtest.h>

#include "tests/sim/device_bench.h"

using namespace brenmo::sim;
using Bench = brenmo::sim::testing::DeviceBench<ProgrammerDevice>;

TEST(SimProgrammer, BusyWhileProgrammingThenTheStatus)
{
    struct Case {
        const char* bench;
        std::uint8_t status;
        // Null where no target is wired, which skips the firmware check below.
        const char* targetFirmware;
    };
    // The target takes the flash text only when a run ends in status 0: with 0x09 it keeps 76.20,
    // as it does when no flash text is given. With nothing wired the run ends in 0x40.
    const Case cases[] = {
        {"device 9 programmer flash=\"76.31.02\"\ndevice 7 nork022p\nwire nor:9.target -> nor:7\n", 0, "76.31.02"},
        {"device 9 programmer program-status=0x09 flash=\"76.31.02\"\ndevice 7 nork022p\nwire nor:9.target -> nor:7\n", 0x09, "76.20"},
        {"device 9 programmer\ndevice 7 nork022p\nwire nor:9.target -> nor:7\n", 0, "76.20"},
        {"device 9 programmer\n", 0x40, nullptr},
    };
    for (const Case& c : cases) {
        Bench b(c.bench);
        EXPECT_EQ(b.serve({7}), (Bytes{7, 0}));
        EXPECT_EQ(b.write(0x0003, {32}).size(), 5u);
        // 0x87 is function 7 with the exception bit set, and 6 is the Modbus code for a busy
        // device.
        EXPECT_EQ(b.serve({7}), (Bytes{0x87, 6})) << c.bench; // 20 s of programming
        // At time scale 60 this is 18 simulated seconds, short of the 20; the next 0.05 s brings
        // it to 21.
        b.advance(0.3);
        EXPECT_EQ(b.serve({7}), (Bytes{0x87, 6}));
        b.advance(0.05);
        EXPECT_EQ(b.serve({7}), (Bytes{7, c.status})) << c.bench;
        EXPECT_EQ(b.reg(Space::Holding, 0x0000), c.status);
        if (c.targetFirmware) {
            // Function 17 answers with its code and a byte count, so the text is searched from the
            // third byte.
            Bytes name = b.other(7).serve(Bytes{17}, false).value();
            EXPECT_NE(std::string(name.begin() + 2, name.end()).find(c.targetFirmware), std::string::npos) << c.bench;
        }
    }
}

TEST(SimProgrammer, OnlyThirtyTwoStartsARunAndSettingsAreControlled)
{
    Bench b("device 9 programmer program-time=6\n");
    EXPECT_EQ(b.write(0x0003, {16}).size(), 5u);
    EXPECT_EQ(b.serve({7}), (Bytes{7, 0x00}));
    EXPECT_EQ(b.control({"program-status", "0x21"}), "ok 33");
    EXPECT_EQ(b.control({"program-time"}), "ok 6");
    EXPECT_EQ(b.control({"program-time", "-1"}).rfind("error", 0), 0u);
    EXPECT_EQ(b.write(0x0003, {32}).size(), 5u);
    // 6.6 simulated seconds, just past the 6 s run. The missing target's 0x40 takes precedence
    // over the configured 33.
    b.advance(0.11);
    EXPECT_EQ(b.serve({7}), (Bytes{7, 0x40})); // nothing linked: no device to program
    // The status travels as one byte, which 300 exceeds.
    EXPECT_THROW(Bench("device 9 programmer program-status=300\n"), BenchError);
}

TEST(SimProgrammer, ANewLengthAppliesToTheRunInProgress)
{
    Bench b("device 9 programmer program-time=100000\n");
    EXPECT_EQ(b.write(0x0003, {32}).size(), 5u);
    b.advance(1);
    EXPECT_EQ(b.serve({7}), (Bytes{0x87, 6}));
    // The clock stands still here, so the shorter length alone ends the run.
    EXPECT_EQ(b.control({"program-time", "0"}), "ok 0");
    EXPECT_EQ(b.serve({7}), (Bytes{7, 0x40}));
}
