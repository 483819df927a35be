// The bench's cabling: sources, wires, injected errors and pulse trains on a hand-stepped clock.

#include "sim/signals/signal_board.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/bench_file.h"
#include "sim/sim_clock.h"

using namespace brenmo::sim;

namespace {

// A simulator clock whose real time the test steps.
struct SteppedClock {
    // Declared before clock so that it is already initialised if the clock's constructor calls the
    // lambda that reads it.
    SimClock::RealClock::time_point real{};
    SimClock clock;
    // The lambda holds this object's address, so a copied or moved SteppedClock would go on
    // reading the real time of the original.
    explicit SteppedClock(double scale) : clock(scale, [this] { return real; }) {}
    void advance(double realSeconds)
    {
        // A duration counted in double does not convert implicitly to one with whole ticks, hence
        // the cast; it cuts off what is smaller than a tick.
        real += std::chrono::duration_cast<SimClock::RealClock::duration>(std::chrono::duration<double>(realSeconds));
    }
};

TEST(SimClock, RunsAtItsScaleAndReadsTheScaleFromItsText)
{
    SteppedClock t(60);
    EXPECT_EQ(t.clock.now(), 0);
    t.advance(1.5);
    EXPECT_DOUBLE_EQ(t.clock.now(), 90);

    std::string error;
    // No text and empty text both mean the default scale of 1, so an unset variable is not a
    // mistake.
    EXPECT_EQ(timeScaleFromText(nullptr, error), 1.0);
    EXPECT_EQ(timeScaleFromText("", error), 1.0);
    EXPECT_EQ(timeScaleFromText("60", error), 60.0);
    EXPECT_EQ(timeScaleFromText("0.5", error), 0.5);
    // A scale has to be a finite number above zero that takes up the whole text: 60x fails on its
    // tail. The error is emptied in each round so that an older message cannot pass for a new one.
    for (const char* bad : {"0", "-2", "fast", "60x", "inf", "nan"}) {
        error.clear();
        EXPECT_FALSE(timeScaleFromText(bad, error)) << bad;
        EXPECT_NE(error.find("BRENMO_TIME_SCALE"), std::string::npos) << bad;
    }
}

// A test bench slows down for a step with a deadline (a flow read while its train still runs):
// time goes on from where it stood, and a train under way keeps its pulses and its end.
TEST(SimClock, AChangedScaleGoesOnFromWhereTheTimeStands)
{
    SteppedClock t(200);
    SignalBoard board(t.clock);
    std::string error;
    ASSERT_TRUE(board.addSource("gen", SignalKind::Frequency, error));
    ASSERT_TRUE(board.addInput("nor:1.v1", SignalKind::Frequency, error));
    ASSERT_TRUE(board.wire("gen", "nor:1.v1", error)) << error;
    t.advance(0.5); // 100 s before the train
    // 200 pulses a second up to 10000 make a train of 50 s, from 100 to 150 on the simulated
    // clock.
    EXPECT_EQ(board.command({"set", "gen", "200", "count=10000"}), "ok");
    t.advance(0.1); // 20 s of the train's 50
    // The new scale must count only from here. Applied to the whole 0.6 real seconds it would put
    // the clock back to 6 instead of leaving it at 120, before the train had even begun.
    t.clock.setScale(10);
    EXPECT_DOUBLE_EQ(t.clock.now(), 120);
    EXPECT_EQ(board.read("nor:1.v1").pulses, 4000);
    t.advance(2.9); // 29 s more: 1 s of the train left
    EXPECT_DOUBLE_EQ(t.clock.now(), 149);
    EXPECT_EQ(board.read("nor:1.v1").pulses, 9800);
    EXPECT_EQ(board.read("nor:1.v1").value, 200);
    // Two more simulated seconds pass the train's end at 150, so the count stops at 10000 instead
    // of reaching 10200.
    t.advance(0.2);
    EXPECT_EQ(board.read("nor:1.v1").pulses, 10000);

    // A refused scale leaves the last good one in force; zero would freeze the clock.
    for (double bad : {0.0, -1.0, std::nan("")}) {
        t.clock.setScale(bad);
        EXPECT_EQ(t.clock.scale(), 10) << bad;
    }
}

TEST(SimSignals, PulsesFollowScaledTimeUpToTheirCount)
{
    SteppedClock t(60);
    SignalBoard board(t.clock);
    std::string error;
    ASSERT_TRUE(board.addSource("gen", SignalKind::Frequency, error));
    ASSERT_TRUE(board.addInput("nor:1.v1", SignalKind::Frequency, error));
    ASSERT_TRUE(board.wire("gen", "nor:1.v1", error)) << error;
    EXPECT_EQ(board.command({"set", "gen", "10", "count=4000"}), "ok");

    t.advance(1); // 60 simulated seconds
    SignalReading r = board.read("nor:1.v1");
    EXPECT_EQ(r.state, SignalReading::State::Live);
    EXPECT_EQ(r.pulses, 600);
    EXPECT_EQ(r.value, 10);

    t.advance(10); // 400 s of the train's 660: all sent, the line falls quiet
    r = board.read("nor:1.v1");
    EXPECT_EQ(r.pulses, 4000);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(board.command({"get", "gen"}), "ok frequency 10 pulses=4000 count=4000");

    // Switched on again, the train starts over and is told apart from the last one.
    std::uint64_t train = r.train;
    // A bare on reuses the stored frequency and count: 0.5 s at 60 is 30 simulated seconds, or 300
    // pulses. The train number has to change because the count alone merely drops from 4000 to
    // 300.
    EXPECT_EQ(board.command({"set", "gen", "on"}), "ok");
    t.advance(0.5);
    r = board.read("nor:1.v1");
    EXPECT_EQ(r.pulses, 300);
    EXPECT_NE(r.train, train);
}

TEST(SimSignals, OffOutputIsAnOpenCircuitAndOneOutputFeedsSeveralInputs)
{
    SteppedClock t(1);
    SignalBoard board(t.clock);
    std::string error;
    ASSERT_TRUE(board.addSource("r", SignalKind::Resistance, error));
    for (const char* in : {"nor:1.rtd1", "nor:1.rtd2", "nor:2.rtd1"})
        ASSERT_TRUE(board.addInput(in, SignalKind::Resistance, error));
    ASSERT_TRUE(board.wire("r", "nor:1.rtd1", error));
    ASSERT_TRUE(board.wire("r", "nor:2.rtd1", error));
    // Open and Unwired are different states: here the wire is in place but its source gives
    // nothing, while nor:1.rtd2 below has no wire.
    EXPECT_EQ(board.read("nor:1.rtd1").state, SignalReading::State::Open); // never set
    EXPECT_EQ(board.command({"set", "r", "100"}), "ok");
    // The error belongs to one input and not to the source: nor:2.rtd1 reads 0.5 + 100 * 1.001 =
    // 100.6 while nor:1.rtd1, on the same source, stays at 100.
    EXPECT_EQ(board.command({"error", "nor:2.rtd1", "add=0.5", "mul=1.001"}), "ok add=0.5 mul=1.001");

    EXPECT_EQ(board.read("nor:1.rtd1").value, 100);
    EXPECT_DOUBLE_EQ(board.read("nor:2.rtd1").value, 0.5 + 100.1);
    EXPECT_EQ(board.read("nor:1.rtd2").state, SignalReading::State::Unwired);
    EXPECT_EQ(board.command({"get", "nor:1.rtd1"}), "ok resistance 100 from=r add=0 mul=1");
    EXPECT_EQ(board.command({"get", "nor:1.rtd2"}), "ok resistance unwired add=0 mul=1");

    // Switching off keeps the stored 100 for the later on. An open input stays open whatever its
    // error is; the added 0.5 must not turn a broken circuit into a reading.
    EXPECT_EQ(board.command({"set", "r", "off"}), "ok");
    EXPECT_EQ(board.read("nor:1.rtd1").state, SignalReading::State::Open);
    EXPECT_EQ(board.read("nor:2.rtd1").state, SignalReading::State::Open);
    EXPECT_EQ(board.command({"get", "nor:2.rtd1"}), "ok resistance open from=r add=0.5 mul=1.001");
    EXPECT_EQ(board.command({"get", "r"}), "ok resistance 100 off");
    EXPECT_EQ(board.command({"set", "r", "on"}), "ok");
    EXPECT_EQ(board.read("nor:1.rtd1").value, 100);

    // Mistakes: one wire per input, like kinds only, sources only can be set.
    EXPECT_FALSE(board.wire("r", "nor:1.rtd1", error));
    EXPECT_EQ(error, "\"nor:1.rtd1\" is wired to \"r\" already");
    ASSERT_TRUE(board.addInput("nor:1.p1", SignalKind::Current, error));
    EXPECT_FALSE(board.wire("r", "nor:1.p1", error));
    EXPECT_EQ(error, "a resistance output cannot feed the current input \"nor:1.p1\"");
    EXPECT_EQ(board.command({"set", "nor:1.rtd1", "5"}), "error \"nor:1.rtd1\" is not a source of the bench file");
    EXPECT_EQ(board.command({"set", "r", "-1"}), "error bad resistance \"-1\"");
    EXPECT_EQ(board.command({"set", "r", "5", "count=3"}), "error unknown option \"count=3\"");
    EXPECT_EQ(board.command({"error", "nor:1.rtd1", "gain=2"}), "error bad error \"gain=2\" (add=X mul=Y quad=Z)");
    EXPECT_EQ(board.command({"get", "nor:9.x1"}), "error no signal \"nor:9.x1\"");
    // An empty result means that the board does not claim the command, so the caller can hand it
    // on. The dotted nor:9.x1 above does get an error from the board.
    EXPECT_FALSE(board.command({"get", "nor:1", "holding", "0"})); // a device's own command
}

TEST(SimBenchFile, BuildsTheCablingAndReportsItsMistakes)
{
    BenchSpec bench = parseBench(R"(
source src1 resistance 138.51
line nor rtu
device 5 nork020
source gen frequency 1000 count=4000 off
wire src1 -> nor:5.rtd1
wire src1 -> nor:5.rtd2
wire gen -> nor:5.v2
error nor:5.rtd1 add=0.5 mul=1.0
)");
    SimClock clock;
    SignalBoard board(clock);
    // parseBench gives only a description; the sources, inputs, wires and errors reach the board
    // here.
    buildSignals(bench, board);
    EXPECT_EQ(board.command({"get", "nor:5.rtd1"}), "ok resistance 139.01 from=src1 add=0.5 mul=1");
    EXPECT_EQ(board.command({"get", "nor:5.rtd2"}), "ok resistance 138.51 from=src1 add=0 mul=1");
    EXPECT_EQ(board.command({"get", "nor:5.v2"}), "ok frequency open from=gen add=0 mul=1");
    // No line of the bench names p6: the input comes with the device type, and so does the kind it
    // reports.
    EXPECT_EQ(board.command({"get", "nor:5.p6"}), "ok current unwired add=0 mul=1");

    struct Case {
        const char* line;
        const char* message;
    };
    // The messages are fragments looked up in the error text, so the wording around them may
    // change. 1e999 is there because it overflows a double.
    const Case cases[] = {
        {"wire src1 nor:1.rtd1", "usage: wire OUTPUT -> INPUT"},
        {"wire src9 -> nor:1.rtd1", "no output \"src9\""},
        {"wire src1 -> nor:1.rtd7", "no input \"nor:1.rtd7\""},
        {"wire src1 -> nor:2.rtd1", "no input \"nor:2.rtd1\""},
        {"wire src1 -> nor:1.v1", "a resistance output cannot feed the frequency input \"nor:1.v1\""},
        {"source src1 current 4", "\"src1\" named twice"},
        {"source 1st resistance 5", "bad source name \"1st\""},
        {"source s2 voltage 5", "usage: source NAME resistance|current|frequency VALUE"},
        {"source s2 resistance", "usage: source NAME"},
        {"source s2 frequency 10 count=x", "bad pulse count \"count=x\""},
        {"source s2 current lots", "bad current \"lots\""},
        {"error nor:1.rtd1 offset=0.2", "bad error \"offset=0.2\" (add=X mul=Y quad=Z)"},
        {"error nor:1.rtd1 add=1e999", "bad error"},
        {"error src1 add=1", "no input \"src1\""},
        {"error nor:1.rtd1", "usage: error INPUT [add=X] [mul=Y]"},
    };
    for (const Case& c : cases) {
        std::string text = std::string("line nor rtu\ndevice 1 nork020\nsource src1 resistance 100\nwire src1 -> nor:1.rtd2\n") + c.line + "\n";
        try {
            parseBench(text);
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const BenchError& e) {
            EXPECT_EQ(e.lineNo(), 5) << c.line;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.line << ": " << e.what();
        }
    }
    // A second wire on one input names the line of the second.
    try {
        parseBench("line nor rtu\ndevice 1 nork020\nsource a resistance 1\nwire a -> nor:1.rtd1\nwire a -> nor:1.rtd1\n");
        ADD_FAILURE() << "two wires on one input";
    } catch (const BenchError& e) {
        EXPECT_EQ(e.lineNo(), 5);
    }
}

} // namespace
