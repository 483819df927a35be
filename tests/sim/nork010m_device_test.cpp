// The 010m calculator on BitBus served in-process: writes in the layouts its parameters take
// (text after a sub-index, a value byte, the sensor type in the sub-index byte), the
// sub-index numbering per parameter, measuring the wired inputs into the points' parameters,
// the failure word, the reset read and the reversed date-and-time write.

#include "sim/nork010m/nork010m_device.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/text_codec.h"
#include "sim/bench_file.h"
#include "sim/sim_clock.h"

using namespace brenmo::sim;

namespace {

class Bench010m {
public:
    explicit Bench010m(const std::string& text)
    {
        BenchSpec bench = parseBench("line bb bitbus\ndevice 1 nork010m\n  param 0x4F:0 = \"НОРК-010м 20.19.05\"\n" + text);
        buildSignals(bench, board_);
        for (const Directive& d : bench.lines.at(0).devices.at(0).directives) {
            std::string error;
            if (!device_.configure(d, error))
                throw BenchError(d.lineNo, error);
        }
        device_.attach({&clock_, &board_, "bb:1"});
    }

    // The answer's text.
    std::string ask(std::vector<std::uint8_t> payload)
    {
        auto answers = device_.serve(payload);
        if (answers.size() != 1 || answers[0].data.empty() || answers[0].data.back() != 0)
            return "(no answer)";
        const auto& d = answers[0].data;
        return brenmo::text::cp866ToUtf8(std::string(d.begin(), d.end() - 1));
    }
    // A text write: [number][sub][characters][0][0].
    std::string write(std::uint8_t number, std::uint8_t sub, const std::string& value)
    {
        std::vector<std::uint8_t> p{number, sub};
        p.insert(p.end(), value.begin(), value.end());
        p.insert(p.end(), {0, 0});
        return ask(p);
    }
    double number(std::uint8_t readNo, std::uint8_t sub) { return std::stod(ask({readNo, sub})); }
    void advanceSimulated(double seconds)
    {
        real_ += std::chrono::duration_cast<SimClock::RealClock::duration>(std::chrono::duration<double>(seconds / 60));
    }

private:
    SimClock::RealClock::time_point real_{};
    SimClock clock_{60, [this] { return real_; }};
    SignalBoard board_{clock_};
    Nork010mDevice device_{1};
};

double pt385(double nominal, double c) { return nominal * (1 + 3.9083e-3 * c - 5.775e-7 * c * c); }

TEST(SimNork010m, TemperatureStartOfPoint4MeasuresThermometer3)
{
    Bench010m m(fmt::format("source r resistance {}\nwire r -> bb:1.rtd3\n", pt385(500, 80)));
    // The four writes of a temperature start of point 4, as the bench program sends them.
    EXPECT_EQ(m.ask({216, 4 * 16 + 4, 0, 0, 0}), "4"); // Pt500 1.385
    EXPECT_EQ(m.write(231, 4, "1"), "1");                // temperature use on
    EXPECT_EQ(m.ask({175, 1, 3, 0, 0}), "3");            // thermometer 3
    EXPECT_EQ(m.write(240, 4, "1"), "1");                // used in its computing channel
    EXPECT_EQ(m.ask({215, 4}), "4");
    EXPECT_EQ(m.ask({174, 1}), "3");
    EXPECT_NEAR(m.number(22, 4), 80.0, 0.01);
    EXPECT_NEAR(m.number(7, 4), pt385(500, 80), 1e-3);
    EXPECT_EQ(m.ask({250, 3}), "0"); // failure word of point 4
    // Corrections: additive + multiplicative x raw.
    m.write(61, 4, "0.5");
    m.write(91, 4, "1.01");
    EXPECT_NEAR(m.number(22, 4), 0.5 + 1.01 * 80.0, 0.01);
    // Point 3 has no temperature parameters; an unknown sub-index is not understood.
    EXPECT_EQ(m.ask({22, 2}), "Не понимаю такое ...");
    EXPECT_EQ(m.write(231, 2, "1"), "Не понимаю такое ...");
}

TEST(SimNork010m, FailureWordFlagsPointsInUseWithoutTheirInputs)
{
    Bench010m m("");
    EXPECT_EQ(m.ask({250, 1}), "0");
    m.write(231, 1, "1");      // temperature of point 1 on, no thermometer connected
    m.write(244, 1, "1");      // flow of point 1 on, its input unwired
    m.write(235, 1, "0");      // pressure of point 1 on, unwired
    EXPECT_EQ(m.ask({250, 1}), "7");
    m.write(231, 1, "3");
    m.write(235, 1, "3");
    EXPECT_EQ(m.ask({250, 1}), "1");
}

TEST(SimNork010m, VolumeFromPulsesAndResetByTheRead88)
{
    Bench010m m("source gen frequency 100 count=2000\nwire gen -> bb:1.v2\n");
    EXPECT_EQ(m.write(246, 1, "1"), "1"); // point 1 counts flow input 2
    m.write(130, 1, "0.5");                // pulses per litre
    m.write(244, 1, "1");
    m.advanceSimulated(30);
    EXPECT_NEAR(m.number(48, 1), 4.0, 1e-6); // 2000 pulses at 0.5 per litre
    EXPECT_EQ(m.ask({88, 0}), "");
    EXPECT_NEAR(m.number(48, 1), 0.0, 1e-9);
}

TEST(SimNork010m, PressureOverItsCurrentRangeAndUpperPressure)
{
    Bench010m m("source i current 12\nwire i -> bb:1.p5\n");
    m.write(34, 4, "0");   // 4-20 mA
    m.write(45, 4, "1.6"); // MPa
    m.write(239, 4, "4");  // current input 5
    m.write(235, 4, "0");  // on
    EXPECT_NEAR(m.number(18, 4), 12.0, 1e-6);
    EXPECT_NEAR(m.number(19, 4), 0.8, 1e-6);
    m.write(37, 4, "2");
    m.write(39, 4, "0.1");
    EXPECT_NEAR(m.number(19, 4), 1.7, 1e-6);
}

TEST(SimNork010m, DateAndTimeWriteSetsTheClock)
{
    Bench010m m("");
    std::vector<std::uint8_t> p{65};
    for (char c : std::string("705001413060")) // 06-03-14 10:05:07, reversed
        p.push_back(static_cast<std::uint8_t>(c));
    p.insert(p.end(), {0, 0});
    EXPECT_EQ(m.ask(p), "14.03.06");
    EXPECT_EQ(m.ask({66, 0}), "14.03.06");
    EXPECT_EQ(m.ask({67, 0}), "10:05:07");
    m.advanceSimulated(60);
    EXPECT_EQ(m.ask({67, 0}), "10:06:07");
    EXPECT_EQ(m.ask({65, '1', '2', 0, 0}), "Не понимаю такое ...");
}

TEST(SimNork010m, SinglesAndTheBenchFilesOwnParameters)
{
    Bench010m m("");
    EXPECT_EQ(m.ask({0x4F, 0}), "НОРК-010м 20.19.05");
    EXPECT_EQ(m.ask({101, 0}), "5");
    EXPECT_EQ(m.write(100, 0, "4"), "4"); // the accumulation interval carries sub-index 0
    EXPECT_EQ(m.ask({101, 0}), "4");
    EXPECT_EQ(m.ask({81, '1', '2', '3', 0, 0}), "123"); // serial: no sub-index
    EXPECT_EQ(m.ask({80, 0}), "123");
    EXPECT_EQ(m.ask({183, 0}), "0.2000");
    EXPECT_EQ(m.ask({131, 1}), "0.1000");
}

} // namespace
