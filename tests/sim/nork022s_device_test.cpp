// The 022 calculator board served in-process: the 020m on moved corrections, its types, Kr and
// Ki, and the transit to the primary board wired behind it.

#include "sim/nork022/nork022s_device.h"

#include <gtest/gtest.h>

#include "tests/sim/device_bench.h"

using namespace brenmo::sim;
using Bench = brenmo::sim::testing::DeviceBench<Nork022sDevice>;

TEST(SimNork022s, TypesAnswerTheirFirmwareAndPlaceTheirRegisters)
{
    struct Case {
        const char* type;
        const char* firmware;
        std::uint16_t resistance2, current2;
    };
    const Case cases[] = {{"5", "76.10.03", 0xC07E, 0xC080}, {"6", "76.40", 0xC07C, 0xC088}};
    for (const Case& c : cases) {
        Bench b(std::string("device 5 nork022s type=") + c.type
                + "\nsource r resistance 600\nsource i current 12\nwire r -> nor:5.rtd2\nwire i -> nor:5.p2\n");
        EXPECT_NE(b.firmware().find(c.firmware), std::string::npos) << c.type;
        EXPECT_EQ(b.write(0x00B2, {0x05}).size(), 5u); // point 2: temperature and pressure on
        b.writeFloat(0xC124, 1.5f);                    // point 2's temperature multiplier
        b.writeFloat(0xC126, 0.5f);                    // ... and addend, Ohm
        b.writeFloat(0xC128, 2.f);                     // ... pressure multiplier
        b.writeFloat(0xC12A, 0.001f);                  // ... and addend, A
        EXPECT_NEAR(b.f32(Space::Input, c.resistance2), 900.5, 1e-3) << c.type;
        EXPECT_NEAR(b.f32(Space::Input, c.current2), 0.025, 1e-6) << c.type;
        for (std::uint16_t address : {0x00D8, 0x00D9, 0x00DA})
            EXPECT_TRUE(b.read(Space::Holding, address, 1));
    }
    EXPECT_THROW(Bench("device 5 nork022s type=7\n"), BenchError);
    EXPECT_THROW(Bench("device 5 nork022s serial=1 type=6\n"), BenchError);
    EXPECT_THROW(Bench("device 5 nork022s\nwire nor:5.transit -> nor:9\n"), BenchError);
}

TEST(SimNork022s, KrAndKiAreKept)
{
    Bench b("device 5 nork022s\n");
    EXPECT_EQ(b.write(0x00D9, {7, 3}).size(), 5u);
    EXPECT_EQ(b.reg(Space::Holding, 0x00D9), 7);
    EXPECT_EQ(b.reg(Space::Holding, 0x00DA), 3);
    EXPECT_FALSE(b.device().inTransit());
}

TEST(SimNork022s, TransitPassesRequestsToThePrimaryBoardUntilEnded)
{
    Bench b("device 5 nork022s serial=5005 transit-idle=30\ndevice 7 nork022p serial=7007\n"
            "wire nor:5.transit -> nor:7\n");
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 5005u);
    EXPECT_EQ(b.write(0x00D8, {0}).size(), 5u);
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 5005u);
    EXPECT_EQ(b.write(0x00D8, {1}).size(), 5u); // answered by the calculator board itself
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 7007u);
    EXPECT_NE(b.firmware().find("76.20"), std::string::npos);
    b.advance(0.4); // 24 s: still in transit
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 7007u);
    b.advance(0.6); // 36 s without a request: back to itself
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 5005u);
    EXPECT_EQ(b.control({"transit", "on"}), "ok on");
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 7007u);
    EXPECT_EQ(b.control({"transit", "off"}), "ok off");
    EXPECT_EQ(b.u32(Space::Holding, 0x8000), 5005u);

    Bench alone("device 5 nork022s\n"); // nothing behind it: transit goes unanswered
    EXPECT_EQ(alone.write(0x00D8, {1}).size(), 5u);
    EXPECT_TRUE(alone.serve({17}).empty());
}
