// The 010m calculator on a simulated BitBus line (RS-232 framing), spoken to byte by byte: the
// four writes of a temperature start of point 4, the wired temperature read back, and the
// reversed date-and-time write setting the clock.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "sim/testing/serial_test_client.h"
#include "sim/testing/sim_process.h"

using brenmo::sim::testing::SerialTestClient;
using brenmo::sim::testing::SimProcess;
using namespace std::chrono_literals;

namespace {

// 692.53 Ohm: a Pt500 (1.385) at 100 °C.
const char* kBench = R"(
line bb bitbus 19200
device 1 nork010m serial=10417
  param 0x4F:0 = "НОРК-010м 20.19.05"
source r resistance 692.53
wire r -> bb:1.rtd3
)";

std::uint8_t checksum(const std::vector<std::uint8_t>& bytes)
{
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes)
        x ^= b;
    return static_cast<std::uint8_t>(-x);
}

class Nork010mOnTheLine : public ::testing::Test {
protected:
    SimProcess sim{kBench};
    SerialTestClient line{sim.path("bb")};

    // One request, its one answer's text (the answer is [0][length][0][text][0][checksum]).
    std::string ask(std::vector<std::uint8_t> payload)
    {
        std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(payload.size() + 2)};
        frame.insert(frame.end(), payload.begin(), payload.end());
        frame.push_back(checksum(frame));
        frame.insert(frame.begin(), {0, 0});
        line.send(frame);
        auto head = line.read(2);
        if (head.size() != 2)
            return "(no answer)";
        // The length counts itself, the 0, the data and the checksum.
        auto rest = line.read(head[1] - 1u);
        if (rest.size() + 1 != head[1] || rest.size() < 3)
            return "(short answer)";
        std::string text(rest.begin() + 1, rest.end() - 2); // after the 0, before the text's zero
        return brenmo::text::cp866ToUtf8(text);
    }
    std::string write(std::uint8_t number, std::uint8_t sub, const std::string& value)
    {
        std::vector<std::uint8_t> p{number, sub};
        p.insert(p.end(), value.begin(), value.end());
        p.insert(p.end(), {0, 0});
        return ask(p);
    }
};

TEST_F(Nork010mOnTheLine, NameSerialTemperatureStartAndClock)
{
    EXPECT_EQ(ask({79, 0}), "НОРК-010м 20.19.05");
    EXPECT_EQ(ask({80, 0}), "10417");

    EXPECT_EQ(ask({216, 4 * 16 + 4, 0, 0, 0}), "4"); // point 4: Pt500 1.385
    EXPECT_EQ(write(231, 4, "1"), "1");
    EXPECT_EQ(ask({175, 1, 3, 0, 0}), "3");
    EXPECT_EQ(write(240, 4, "1"), "1");
    EXPECT_NEAR(std::stod(ask({22, 4})), 100.0, 0.01);

    std::vector<std::uint8_t> dateTime{65};
    for (char c : std::string("705001413060"))
        dateTime.push_back(static_cast<std::uint8_t>(c));
    dateTime.insert(dateTime.end(), {0, 0});
    EXPECT_EQ(ask(dateTime), "14.03.06");
    EXPECT_EQ(ask({66, 0}), "14.03.06");
    EXPECT_EQ(ask({67, 0}).substr(0, 5), "10:05");
}

} // namespace
