// Two 03x calculators (types 2 and 3) on a simulated line, driven by libmodbus as an
// independent master: archives read by index with function 65, archive clearing, the EEPROM
// counters after an initialisation with and without a failing EEPROM, the quartz register, and
// an injected temperature error mended by the device's own corrections.

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <modbus.h>
#include <poll.h>
#include <unistd.h>

#include "sim/testing/sim_process.h"
#include "tests/sim/libmodbus_master.h"

using namespace brenmo::sim::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kScale = 60;

// 692.53 Ohm: a Pt500 (1.385) at 100 °C.
const char* kBench = R"(
line nor rtu 19200 8N1
device 1 nork03x type=2 serial=30201
device 2 nork03x type=3 serial=30302 clear-time=3
source r resistance 692.53
wire r -> nor:1.rtd1
error nor:1.rtd1 add=2
)";


class Nork03xOnTheLine : public ::testing::Test {
protected:
    SimProcess sim{kBench, {}, 10s, {"BRENMO_TIME_SCALE=" + std::to_string(kScale)}};
    std::unique_ptr<modbus_t, ModbusCloser> ctx{modbus_new_rtu(sim.path("nor").c_str(), 19200, 'N', 8, 1)};

    void SetUp() override
    {
        ASSERT_TRUE(ctx);
        ASSERT_EQ(modbus_connect(ctx.get()), 0) << modbus_strerror(errno);
        modbus_set_response_timeout(ctx.get(), 2, 0);
    }

    void device(int address) { ASSERT_EQ(modbus_set_slave(ctx.get(), address), 0); }
    std::uint16_t holding(int address) { return readHolding(ctx.get(), address); }
    std::uint32_t u32(int address, bool input = false) { return readU32(ctx.get(), address, input); }
    float inputFloat(int address) { return std::bit_cast<float>(u32(address, true)); }
    void write(int address, std::uint16_t value) { writeRegister(ctx.get(), address, value); }
    void writeU32(int address, std::uint32_t value) { brenmo::sim::testing::writeU32(ctx.get(), address, value); }
    void writeFloat(int address, float value) { brenmo::sim::testing::writeFloat(ctx.get(), address, value); }
    // Function 65 by index, which libmodbus sends but cannot frame the answer of: the record
    // bytes of an answer of `bytes` record bytes read from the line (empty on anything else).
    std::string archive(int slave, int number, int count, int index, std::size_t bytes)
    {
        const std::uint8_t req[] = {std::uint8_t(slave), 65, 0, std::uint8_t(number), 0, std::uint8_t(count), 0,
                                    std::uint8_t(index >> 8), std::uint8_t(index)};
        if (modbus_send_raw_request(ctx.get(), req, sizeof req) < 0)
            return {};
        std::string answer;
        const std::size_t want = 3 + bytes + 2;
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (answer.size() < want && std::chrono::steady_clock::now() < deadline) {
            pollfd p{modbus_get_socket(ctx.get()), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[512];
            ssize_t n = ::read(p.fd, buf, std::min(sizeof buf, want - answer.size()));
            if (n > 0)
                answer.append(buf, static_cast<std::size_t>(n));
        }
        if (answer.size() != want || std::uint8_t(answer[1]) != 65 || std::uint8_t(answer[2]) != bytes)
            return {};
        return answer.substr(3, bytes);
    }
};

TEST_F(Nork03xOnTheLine, ArchivesOfEachTypeReadByIndexAndClear)
{
    for (int slave : {1, 2}) {
        SCOPED_TRACE(slave);
        const std::size_t record = slave == 1 ? 52 : 53;
        std::string records = archive(slave, 0, 4, 0, 4 * record);
        ASSERT_EQ(records.size(), 4 * record);
        EXPECT_EQ(std::uint8_t(records[record]), 1); // record 1, byte 0
        EXPECT_EQ(archive(slave, 2, 1, 7, record).size(), record);
    }
    device(2);
    write(0x0039, 1);
    EXPECT_EQ(holding(0x0039), 1);
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (holding(0x0039) != 0 && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_EQ(holding(0x0039), 0);
    EXPECT_EQ(archive(2, 0, 1, 0, 53), std::string(53, '\xFF'));
}

TEST_F(Nork03xOnTheLine, EepromInitialisationZeroesTheCountersUnlessTheEepromFails)
{
    for (const char* dev : {"nor:1", "nor:2"})
        ASSERT_EQ(sim.command(std::string("set ") + dev + " input 0x8032 = u32:3 u32:4"), "ok");
    ASSERT_EQ(sim.command("eeprom-fault nor:2 on"), "ok");
    device(1);
    EXPECT_EQ(u32(0x8032, true), 3u);
    write(0x0032, 1);
    EXPECT_EQ(u32(0x8032, true), 0u);
    EXPECT_EQ(u32(0x8034, true), 0u);
    device(2);
    write(0x0032, 1);
    EXPECT_EQ(u32(0x8032, true), 3u);
    EXPECT_EQ(u32(0x8034, true), 5u); // one more failed write
}

TEST_F(Nork03xOnTheLine, QuartzLandsInHundredthsOfAHertz)
{
    device(1);
    writeU32(0x8014, 3276800);
    EXPECT_EQ(u32(0x8014), 3276800u);
    EXPECT_EQ(sim.command("get nor:1 holding 0x8014 1 u32"), "ok 3276800");
}

TEST_F(Nork03xOnTheLine, TheDevicesCorrectionsMendAnInjectedTemperatureError)
{
    device(1);
    write(0x0008, 0); // Pt500 1.385
    write(0x000B, 1);
    float wrong = inputFloat(0xC000);
    EXPECT_GT(wrong, 100.5f);
    ASSERT_EQ(sim.command("error nor:1.rtd1 add=0"), "ok add=0 mul=1");
    float right = inputFloat(0xC000);
    EXPECT_NEAR(right, 100.0, 0.05);
    ASSERT_EQ(sim.command("error nor:1.rtd1 add=2"), "ok add=2 mul=1");
    writeFloat(0xC01C, right - wrong); // the offset a one-point calibration finds
    EXPECT_NEAR(inputFloat(0xC000), right, 1e-3);
}

} // namespace
