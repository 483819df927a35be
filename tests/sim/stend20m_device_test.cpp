// The bench control board served in-process with a 022 primary board on its pin: the supply
// protection's trip and release, the injected faults, its own bytes and its transit.

#include "sim/nork022/stend20m_device.h"

#include <gtest/gtest.h>

#include "tests/sim/device_bench.h"

using namespace brenmo::sim;
using Bench = brenmo::sim::testing::DeviceBench<Stend20mDevice>;

namespace {

// Drives a simulated control board through its registers and checks both its own answers and its
// effect on a second board joined by pin and transit wires. A test builds a Bench from description
// text, writes registers or gives control commands to device 3, moves the bench clock where time
// matters, and reads device 7 directly when the effect shows there. Steps depend on the state that
// earlier steps left in the same bench.
const char* kRack = "device 3 stend20m serial=303 release=45\ndevice 7 nork022p serial=707\n"
                    "wire nor:3.pin -> nor:7\nwire nor:3.transit -> nor:7\n";

std::uint16_t globalErrors(Bench& b)
{
    // Function 4, address 0, one register. The answer is function, byte count, high byte, low
    // byte, so at(3) sees only the low byte; a two-byte exception answer makes at() throw instead
    // of passing as zero.
    Bytes request{4, 0, 0, 0, 1};
    return b.other(7).serve(request, false).value().at(3);
}

} // namespace

TEST(SimStend20m, OwnBytesAndFirmware)
{
    Bench b("device 3 stend20m\n");
    EXPECT_NE(b.firmware().find("62.10.04"), std::string::npos);
    EXPECT_EQ(b.reg(Space::Holding, 0x0000), 2); // test mode
    EXPECT_EQ(b.reg(Space::Holding, 0x0004), 1); // transit
    // A normal Modbus write answer has five bytes, an exception answer two, so the size alone
    // tells whether the write was accepted.
    EXPECT_EQ(b.write(0x0000, {3}).size(), 5u);
    EXPECT_EQ(b.reg(Space::Holding, 0x0000), 3);
    b.writeFloat(0xC124, 2.f); // point 2's temperature multiplier, moved
    EXPECT_EQ(b.f32(Space::Holding, 0xC124), 2.f);
    EXPECT_THROW(Bench("device 3 stend20m type=7\n"), BenchError);
    EXPECT_THROW(Bench("device 3 stend20m\nprotection-fault loose\n"), BenchError);
}

TEST(SimStend20m, ThePinTripsThePrimaryBoardAndReleasesItAfterTheReleaseTime)
{
    struct Case {
        const char* fault;
        std::uint16_t latch;
        bool staysTripped;
    };
    const Case cases[] = {{"none", 0, false}, {"latch", 1, false}, {"stuck", 0, true}};
    for (const Case& c : cases) {
        Bench b(kRack);
        EXPECT_EQ(b.control({"protection-fault", c.fault}), std::string("ok ") + c.fault);
        EXPECT_EQ(globalErrors(b), 0);
        EXPECT_EQ(b.write(0x0001, {1}).size(), 5u);
        EXPECT_EQ(b.reg(Space::Holding, 0x0002), 1) << c.fault; // PE6 state
        EXPECT_EQ(globalErrors(b), 0x04) << c.fault;
        b.advance(1); // 60 s raised
        EXPECT_EQ(b.reg(Space::Holding, 0x0003), c.latch) << c.fault;
        EXPECT_EQ(b.write(0x0001, {0}).size(), 5u);
        EXPECT_EQ(b.reg(Space::Holding, 0x0002), 0);
        b.advance(0.5); // 30 s of the 45
        // The release time runs from the lowering of the pin: counted from its raising, 60 + 30 s
        // would already be past 45 and the trip gone.
        EXPECT_EQ(globalErrors(b), 0x04) << c.fault;
        b.advance(1); // 90 s
        EXPECT_EQ(globalErrors(b), c.staysTripped ? 0x04 : 0) << c.fault;
    }
}

TEST(SimStend20m, TransitReachesTheBoardBehind)
{
    Bench b(kRack);
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 303u);
    EXPECT_EQ(b.write(0x0004, {1}).size(), 5u);
    // The same address now gives the serial of device 7, so the request was answered by the board
    // behind.
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 707u);
    EXPECT_EQ(b.control({"transit", "off"}), "ok off");
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 303u);
}

TEST(SimStend20m, ItsTestModeMakesTheBoardMeasureEveryInput)
{
    Bench b("device 3 stend20m\ndevice 7 nork022p\nsource r resistance 500\nsource i current 12\n"
            "source g frequency 2500\nwire r -> nor:7.rtd1\nwire i -> nor:7.p1\nwire g -> nor:7.v1\n"
            "wire nor:3.pin -> nor:7\n");
    auto inputFloat = [&](std::uint16_t address) {
        Bytes a = b.other(7).serve(Bytes{4, std::uint8_t(address >> 8), std::uint8_t(address), 0, 2}, false).value();
        return std::bit_cast<float>(std::uint32_t(a[2]) << 24 | std::uint32_t(a[3]) << 16 | std::uint32_t(a[4]) << 8 | a[5]);
    };
    // Nothing enabled and no test mode written yet: nothing measured.
    EXPECT_EQ(inputFloat(0xC048), 0.f);
    // The register reads 2 on a new board too, but the inputs stay at 0 until the mode is actually
    // written.
    EXPECT_EQ(b.write(0x0000, {2}).size(), 5u);
    EXPECT_NEAR(inputFloat(0xC048), 2500.f, 1e-3); // frequency
    EXPECT_NEAR(inputFloat(0xC04A), 500.f, 1e-3);  // resistance
    // The source is given as 12 and read back in amperes; the tolerance is tighter because 1e-3
    // would be a twelfth of the value.
    EXPECT_NEAR(inputFloat(0xC04C), 0.012f, 1e-6); // current, A
    EXPECT_EQ(b.write(0x0000, {0}).size(), 5u);
    // Leaving the test mode brings the reading back to 0, not to the last measured 2500.
    EXPECT_EQ(inputFloat(0xC048), 0.f);
}
