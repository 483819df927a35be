// The bench's signal modules served in-process on a hand-stepped simulator clock: the register
// maps at their literal addresses, what each channel puts on its wire, pulse trains worked out
// from elapsed time, deviations and channel errors.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "sim/bench_file.h"
#include "sim/modbus_device.h"
#include "sim/reactor.h"
#include "sim/registry.h"
#include "sim/signals/signal_board.h"
#include "sim/sim_clock.h"

using namespace brenmo::sim;

namespace {

// Every device of a bench text made by its personality, cabled and started, at time scale 1 on
// a clock the test steps.
class Rack {
public:
    // Each device is attached to the clock and the board and then configured from its directives;
    // the cabling follows, and start() comes last, once the whole bench stands. A directive that a
    // device refuses ends the construction with a BenchError carrying its line number.
    explicit Rack(const std::string& text)
    {
        BenchSpec bench = parseBench(text);
        for (const LineSpec& line : bench.lines)
            for (const DeviceSpec& spec : line.devices) {
                // Line name and address make the key, such as "zeb:1", the spelling the bench's
                // wires and the tests use for a device.
                std::string ref = line.settings.name + ":" + std::to_string(spec.address);
                auto device = Registry::builtins().personality(spec.type)->make(spec.address);
                device->attach({&clock_, &board_, ref});
                for (const Directive& d : spec.directives) {
                    std::string error;
                    if (!device->configure(d, error))
                        throw BenchError(d.lineNo, error);
                }
                devices_[ref] = std::move(device);
            }
        // Built once from the whole bench, since a wire may join devices of two lines, as zeb:1.f1
        // does with nor:5.v1.
        buildSignals(bench, board_);
        for (auto& [ref, device] : devices_)
            device->start(reactor_);
    }

    // Moves the clock to `seconds` after its start.
    void at(double seconds) { real_ = SimClock::RealClock::time_point{} + std::chrono::nanoseconds(std::llround(seconds * 1e9)); }

    // An unknown reference throws std::out_of_range, and a device that is not a ModbusDevice
    // throws std::bad_cast, so a mistyped name cannot pass for a refused request.
    ModbusDevice& device(const std::string& ref) { return dynamic_cast<ModbusDevice&>(*devices_.at(ref)); }
    // A request without an answer comes back as empty bytes, which the size checks of read() and
    // write() count as a refusal.
    Bytes serve(const std::string& ref, Bytes pdu) { return device(ref).serve(pdu, false).value_or(Bytes{}); }
    std::string control(const std::string& ref, std::vector<std::string> words)
    {
        return device(ref).control(words).value_or("(none)");
    }
    SignalReading input(const std::string& ref) const { return board_.read(ref); }
    std::string signal(const std::string& ref) { return board_.command({"get", ref}).value_or("(none)"); }

    // Reads holding registers; an exception answer gives nothing.
    std::optional<std::vector<std::uint16_t>> read(const std::string& ref, std::uint16_t address, std::uint16_t count)
    {
        // Function 3 with the address high byte first. The count's high byte is fixed at 0, which
        // is enough for Modbus's limit of 125 registers a read.
        Bytes a = serve(ref, {3, std::uint8_t(address >> 8), std::uint8_t(address), 0, std::uint8_t(count)});
        // A normal answer is the function code, a byte count and two bytes a register, so 3
        // registers make 8 bytes. An exception answer has 2 bytes; the count must be at least 1
        // for the sizes to differ.
        if (a.size() != 2u + 2u * count)
            return std::nullopt;
        std::vector<std::uint16_t> regs;
        // Data starts at byte 2, high byte first: 0x01 0x2C gives 300.
        for (std::size_t i = 0; i < count; ++i)
            regs.push_back(std::uint16_t(a[2 + 2 * i] << 8 | a[3 + 2 * i]));
        return regs;
    }
    // value() throws when the module refused the read, so the test fails there instead of
    // comparing a made-up zero.
    std::uint16_t holding(const std::string& ref, std::uint16_t address) { return read(ref, address, 1).value().at(0); }
    std::uint32_t u32(const std::string& ref, std::uint16_t address)
    {
        // The high word is in the lower address: registers 1 and 0 give 65536.
        auto r = read(ref, address, 2).value();
        return std::uint32_t(r[0]) << 16 | r[1];
    }
    // The two registers hold the bits of an IEEE single, so 0x4120 0x0000 reads as 10.
    float f32(const std::string& ref, std::uint16_t address) { return std::bit_cast<float>(u32(ref, address)); }
    // A function 16 write; false when the module refused it.
    bool write(const std::string& ref, std::uint16_t address, std::vector<std::uint16_t> regs)
    {
        // Function 16 carries both the register count and the byte count, which is twice as large:
        // one float takes 2 registers and 4 bytes.
        Bytes pdu{16, std::uint8_t(address >> 8), std::uint8_t(address), 0, std::uint8_t(regs.size()), std::uint8_t(2 * regs.size())};
        for (std::uint16_t r : regs) {
            pdu.push_back(std::uint8_t(r >> 8));
            pdu.push_back(std::uint8_t(r));
        }
        // A normal answer repeats function, address and count in 5 bytes, while an exception has
        // 2.
        return serve(ref, pdu).size() == 5u;
    }
    static std::vector<std::uint16_t> floats(std::initializer_list<float> values)
    {
        // Values follow one another high word first, as f32() reads them, so a list fills
        // neighbouring channels in a single write.
        std::vector<std::uint16_t> regs;
        for (float v : values) {
            auto raw = std::bit_cast<std::uint32_t>(v);
            regs.insert(regs.end(), {std::uint16_t(raw >> 16), std::uint16_t(raw)});
        }
        return regs;
    }
    static std::vector<std::uint16_t> u32s(std::initializer_list<std::uint32_t> values)
    {
        std::vector<std::uint16_t> regs;
        for (std::uint32_t v : values)
            regs.insert(regs.end(), {std::uint16_t(v >> 16), std::uint16_t(v)});
        return regs;
    }

private:
    // The order of these members matters: the clock's function reads real_, the board refers to
    // the clock, and the devices were given pointers to both. Declared last, the devices are
    // destroyed first. As the function captures this, a Rack must stay where it was built.
    SimClock::RealClock::time_point real_{};
    SimClock clock_{1, [this] { return real_; }};
    SignalBoard board_{clock_};
    Reactor reactor_;
    std::map<std::string, std::unique_ptr<Device>> devices_;
};

// The outputs f3, f4, i1 and i3 are left unwired on purpose of no test here but can still be read
// by signal() or the state command. The text ends with a newline, so a test can append another
// line of devices.
const char* kRack = R"(
line zeb rtu
device 1 gix
device 2 gkx
device 3 grx
line nor rtu
device 5 nork020
wire zeb:1.f1 -> nor:5.v1
wire zeb:1.f2 -> nor:5.v2
wire zeb:2.i2 -> nor:5.p2
wire zeb:3.r1 -> nor:5.rtd1
wire zeb:3.r2 -> nor:5.rtd2
)";

std::string nameOf(Rack& rack, const std::string& ref)
{
    // Function 17 asks for the station's name; the function code and the byte count in front of it
    // are dropped.
    Bytes a = rack.serve(ref, {17});
    return a.size() > 2 ? std::string(a.begin() + 2, a.end()) : std::string();
}

// IEC 60751 Pt resistance, W100 1.385, written out here apart from the simulator's physics.
double platinumOhm(double r0, double t)
{
    // For 100 Ohm at 130 °C this is 1 + 0.508079 - 0.009760 = 1.498319, hence 149.8319 Ohm.
    double w = 1 + 3.9083e-3 * t - 5.775e-7 * t * t;
    // The extra term applies below 0 °C only. At -50 °C it takes w from 0.803141 to 0.803063,
    // about 0.008 Ohm on a 100 Ohm element, well over the tolerance on the wire value below.
    if (t < 0)
        w += -4.183e-12 * (t - 100) * t * t * t;
    return r0 * w;
}

TEST(SimBenchModules, NamesTellTheKindAndOnlyTheDescribedRegistersExist)
{
    Rack rack(kRack);
    // The names go out in Windows-1251: the version numbers are what the bench looks for.
    EXPECT_NE(nameOf(rack, "zeb:1").find("64.11"), std::string::npos);
    EXPECT_NE(nameOf(rack, "zeb:2").find("64.12"), std::string::npos);
    EXPECT_NE(nameOf(rack, "zeb:3").find("64.45"), std::string::npos);

    // Most cases probe the edge of a block: 0xC000 with 24 registers ends at 0xC017, so 0xC018
    // must be refused. A read reaching outside the map is expected to give an exception, not
    // zeros.
    struct Case {
        const char* module;
        std::uint16_t address, count;
        bool exists;
    } cases[] = {
        {"zeb:1", 3, 10, true},      {"zeb:1", 2, 1, false},  {"zeb:1", 13, 1, false},
        {"zeb:1", 0x8002, 16, true}, {"zeb:1", 0x8012, 1, false}, {"zeb:1", 0xC000, 8, true},
        {"zeb:1", 0xC008, 1, false}, {"zeb:2", 0xC000, 6, true}, {"zeb:2", 0xC006, 1, false},
        {"zeb:3", 3, 2, true},       {"zeb:3", 5, 1, false},  {"zeb:3", 0xC000, 24, true},
        {"zeb:3", 0xC018, 1, false}, {"zeb:3", 0xC01E, 24, true}, {"zeb:3", 0xC036, 1, false},
    };
    // A failure prints the address in decimal: 49176 stands for 0xC018.
    for (const Case& c : cases)
        EXPECT_EQ(rack.read(c.module, c.address, c.count).has_value(), c.exists) << c.module << " " << c.address;
}

// At 10 Hz a pulse lasts 0.1 s and the counter drops once each half period. Four pulses start it
// at 8; after 0.35 s seven half periods have gone, leaving 1, while only 3 whole pulses have
// reached the input.
TEST(SimBenchModules, PulseTrainCountsDownTwoPerPulseAndStopsByItself)
{
    Rack rack(kRack);
    // The mode has to come before the frequency: in the other mode a positive frequency starts the
    // channel at once, as the joint writes below show.
    ASSERT_TRUE(rack.write("zeb:1", 8, {1}));                       // pulse mode
    ASSERT_TRUE(rack.write("zeb:1", 0xC002, Rack::floats({10.f}))); // channel 2: 10 Hz
    EXPECT_EQ(rack.holding("zeb:1", 4), 0);                         // a frequency alone sends nothing
    ASSERT_TRUE(rack.write("zeb:1", 0x8004, Rack::u32s({4})));      // 4 pulses
    struct Step {
        double at; // seconds since the start
        std::uint32_t counter;
        int state;
        double pulses; // on the wired input
    } steps[] = {
        {0.0, 8, 1, 0}, {0.05, 7, 1, 0}, {0.1, 6, 1, 1}, {0.15, 5, 1, 1},
        {0.35, 1, 1, 3}, {0.4, 0, 0, 4}, {10.0, 0, 0, 4},
    };
    // Time only moves forward through the steps. The last one, long after the end at 0.4 s, shows
    // that nothing more is sent or counted.
    for (const Step& s : steps) {
        rack.at(s.at);
        EXPECT_EQ(rack.u32("zeb:1", 0x800C), s.counter) << s.at;
        EXPECT_EQ(rack.holding("zeb:1", 4), s.state) << s.at;
        EXPECT_EQ(rack.input("nor:5.v2").pulses, s.pulses) << s.at;
    }
    // The count that was set stays readable; only the counter at 0x800C runs down.
    EXPECT_EQ(rack.u32("zeb:1", 0x8004), 4u);
    EXPECT_EQ(rack.input("nor:5.v2").value, 0); // the line is quiet after the train
    EXPECT_EQ(rack.control("zeb:1", {"state"}),
              "ok mode=1 load=0 f1=off hz=0 pulses=0 f2=off hz=10 pulses=4 count=4 f3=off hz=0 pulses=0 f4=off hz=0 pulses=0");

    // A new count starts a new train; a count of 0 or a stop leaves the counter where it was.
    ASSERT_TRUE(rack.write("zeb:1", 0x8004, Rack::u32s({1000})));
    // The clock stood at 10 s when the count was written, so one second at 10 Hz has passed: 10
    // pulses, and 2000 - 20 = 1980. The input counts the new train from zero, not on top of the
    // earlier 4.
    rack.at(11);
    EXPECT_EQ(rack.u32("zeb:1", 0x800C), 1980u);
    EXPECT_EQ(rack.input("nor:5.v2").pulses, 10);
    // Registers 9 to 12 stop channels 1 to 4. The 1 is a command and is not kept: the register
    // reads 0 afterwards.
    ASSERT_TRUE(rack.write("zeb:1", 10, {1}));
    EXPECT_EQ(rack.holding("zeb:1", 10), 0);
    // Five more seconds would have brought another 50 pulses had the train still been running.
    rack.at(16);
    EXPECT_EQ(rack.u32("zeb:1", 0x800C), 1980u);
    EXPECT_EQ(rack.holding("zeb:1", 4), 0);
    EXPECT_EQ(rack.input("nor:5.v2").pulses, 10);
    // Writing a count of 0 takes the counter from 1980 to 0 and starts no train.
    ASSERT_TRUE(rack.write("zeb:1", 0x8004, Rack::u32s({0})));
    EXPECT_EQ(rack.u32("zeb:1", 0x800C), 0u);
    EXPECT_EQ(rack.holding("zeb:1", 4), 0);
}

TEST(SimBenchModules, JointWritesStartAndStopAllFourChannels)
{
    Rack rack(kRack);
    ASSERT_TRUE(rack.write("zeb:1", 7, {1}));
    ASSERT_TRUE(rack.write("zeb:1", 0xC000, Rack::floats({50.f, 50.f, 50.f, 50.f}))); // frequency mode
    // Registers 3 to 6 are the channel states, 7 holds the load just written, and 8 is the mode,
    // still 0, in which a frequency alone starts a channel.
    EXPECT_EQ(*rack.read("zeb:1", 3, 6), (std::vector<std::uint16_t>{1, 1, 1, 1, 1, 0}));
    // Two seconds at 50 Hz make 100 pulses.
    rack.at(2);
    EXPECT_EQ(rack.input("nor:5.v1").pulses, 100);
    EXPECT_EQ(rack.input("nor:5.v1").value, 50);
    // Channel 4 has no wire, so its output is asked for directly.
    EXPECT_EQ(rack.signal("zeb:1.f4"), "ok frequency 50 pulses=100");

    ASSERT_TRUE(rack.write("zeb:1", 9, {1, 1, 1, 1}));
    // The stop commands read back as 0 and the load setting survives the stop.
    EXPECT_EQ(*rack.read("zeb:1", 3, 10), (std::vector<std::uint16_t>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    rack.at(4);
    EXPECT_EQ(rack.input("nor:5.v1").pulses, 100); // what was sent stays counted
    EXPECT_EQ(rack.input("nor:5.v1").value, 0);

    // A frequency that is no positive number starts nothing: the last train stays as it ended.
    ASSERT_TRUE(rack.write("zeb:1", 0xC000, Rack::floats({20.f, 0.f, -5.f, std::nanf("")})));
    EXPECT_EQ(*rack.read("zeb:1", 3, 4), (std::vector<std::uint16_t>{1, 0, 0, 0}));
    // Channel 1 started afresh at 4 s, so it shows 1 s x 20 Hz = 20 pulses, while channel 2 still
    // shows the 100 of its last train.
    rack.at(5);
    EXPECT_EQ(rack.input("nor:5.v1").pulses, 20);
    EXPECT_EQ(rack.input("nor:5.v2").pulses, 100);
    EXPECT_EQ(rack.input("nor:5.v2").value, 0);
}

TEST(SimBenchModules, ResistanceModuleConnectsTrueValuesAndKeepsWhatItWasTold)
{
    // The added module has channel 2's resistor of code 5 set 0.25 Ohm high by the bench text
    // itself.
    Rack rack(std::string(kRack) + "line more rtu\ndevice 4 grx\n  deviation 2 5 0.25\n");
    // A resistor code with the element's nominal resistance and the temperature it stands for.
    struct Point {
        int k;
        double r0, celsius;
    } points[] = {{0, 500, 130}, {2, 500, 30}, {4, 1000, 70}, {6, 100, -50}, {8, 1000, -50}, {9, 100, 130}, {11, 100, 30}};
    for (const Point& p : points) {
        // Stored values take two registers a code, from 0xC000 for channel 1 and from 0xC01E for
        // channel 2, so code 9 is at 0xC012 and 0xC030. They are held to 1e-4 of nominal, the
        // resistance on the wire to 1e-6.
        EXPECT_NEAR(rack.f32("zeb:3", std::uint16_t(0xC000 + 2 * p.k)), platinumOhm(p.r0, p.celsius), 1e-4 * p.r0) << p.k;
        EXPECT_NEAR(rack.f32("zeb:3", std::uint16_t(0xC01E + 2 * p.k)), platinumOhm(p.r0, p.celsius), 1e-4 * p.r0) << p.k;
        ASSERT_TRUE(rack.write("zeb:3", 4, {std::uint16_t(p.k)}));
        EXPECT_NEAR(rack.input("nor:5.rtd1").value, platinumOhm(p.r0, p.celsius), 1e-6 * p.r0) << p.k;
    }
    // The bench file's deviation is the module as measured: true and stored values agree.
    EXPECT_NEAR(rack.f32("more:4", 0xC01E + 10), platinumOhm(1000, 30) + 0.25, 1e-3);

    // Both codes in one write from register 3: channel 2 first; a code above 11 connects nothing.
    ASSERT_TRUE(rack.write("zeb:3", 3, {12, 9}));
    // Register 3 is channel 2's code and register 4 is channel 1's, the reverse of the channel
    // order.
    EXPECT_EQ(rack.input("nor:5.rtd2").state, SignalReading::State::Open);
    EXPECT_NEAR(rack.input("nor:5.rtd1").value, 149.8329, 1e-3);

    // A resistor that drifted: the wire carries it, the stored value does not follow.
    EXPECT_EQ(rack.control("zeb:3", {"deviation", "1", "9", "0.5"}).rfind("ok deviation=0.5 true=150.33", 0), 0u);
    // 149.8329 + 0.5 = 150.3329 Ohm on the wire, with no new write of the code.
    EXPECT_NEAR(rack.input("nor:5.rtd1").value, 150.3329, 1e-3);
    EXPECT_NEAR(rack.f32("zeb:3", 0xC012), 149.8329, 1e-3);
    // Storing the measured value mends the reference; the resistor itself stays as it is.
    ASSERT_TRUE(rack.write("zeb:3", 0xC012, Rack::floats({150.3329f})));
    EXPECT_NEAR(rack.f32("zeb:3", 0xC012), 150.3329, 1e-4);
    EXPECT_NEAR(rack.input("nor:5.rtd1").value, 150.3329, 1e-3);
    EXPECT_NEAR(rack.f32("zeb:3", 0xC030), platinumOhm(100, 130), 1e-4); // channel 2's resistor 9 untouched

    // Channel 3, code 12 and a deviation that is not a number are each refused. The answers are
    // compared by their beginning only.
    EXPECT_EQ(rack.control("zeb:3", {"deviation", "3", "9", "0.5"}).rfind("error usage", 0), 0u);
    EXPECT_EQ(rack.control("zeb:3", {"deviation", "1", "12", "0.5"}).rfind("error usage", 0), 0u);
    EXPECT_EQ(rack.control("zeb:3", {"deviation", "1", "9", "nan"}).rfind("error usage", 0), 0u);
    // The same directive without its amount in a bench text makes building the Rack throw.
    EXPECT_THROW(Rack("line zeb rtu\ndevice 3 grx\n  deviation 1 9\n"), BenchError);
}

TEST(SimBenchModules, CurrentModuleSourcesItsSettingThroughTheChannelError)
{
    Rack rack(std::string(kRack) + "line more rtu\ndevice 6 gkx\n  deviation 3 gain=0.5\n");
    // One write sets all three channels; the wire to p2 carries the middle one.
    ASSERT_TRUE(rack.write("zeb:2", 0xC000, Rack::floats({4.f, 12.f, 20.f})));
    EXPECT_EQ(rack.input("nor:5.p2").value, 12);
    EXPECT_EQ(rack.control("zeb:2", {"deviation", "2", "gain=1.01", "offset=-0.02"}), "ok gain=1.01 offset=-0.02");
    // Gain comes first, then offset: 12 x 1.01 - 0.02 = 12.1. The other order would give 12.0998,
    // which this tolerance rejects.
    EXPECT_NEAR(rack.input("nor:5.p2").value, 12.1, 1e-9);
    EXPECT_EQ(rack.f32("zeb:2", 0xC002), 12.f); // the register keeps the setting
    ASSERT_TRUE(rack.write("zeb:2", 0xC002, Rack::floats({std::nanf("")})));
    // A setting of NaN is accepted by the write but leaves the output open, which the state shows
    // as off; the channel's gain and offset stay.
    EXPECT_EQ(rack.input("nor:5.p2").state, SignalReading::State::Open);
    EXPECT_EQ(rack.control("zeb:2", {"state"}), "ok i1=4 set=4 gain=1 offset=0 i2=off set=nan gain=1.01 offset=-0.02 i3=20 set=20 gain=1 offset=0");

    ASSERT_TRUE(rack.write("more:6", 0xC004, Rack::floats({10.f})));
    // The bench text's gain acts on channel 3 at 0xC004: 10 x 0.5 = 5, with the setting still
    // shown as 10.
    EXPECT_NE(rack.control("more:6", {"state"}).find(" i3=5 set=10 gain=0.5 offset=0"), std::string::npos);
    EXPECT_EQ(rack.control("zeb:2", {"deviation", "4"}).rfind("error usage", 0), 0u);
    EXPECT_EQ(rack.control("zeb:2", {"deviation", "1", "gain=x"}).rfind("error bad deviation", 0), 0u);
}

TEST(SimBenchModules, ControlSetActsAsAClientWrite)
{
    Rack rack(kRack);
    // A set through the control channel has the same effects as a Modbus write: the resistor is
    // connected at once.
    EXPECT_EQ(rack.control("zeb:3", {"set", "holding", "4", "9"}), "ok");
    EXPECT_NEAR(rack.input("nor:5.rtd1").value, 149.8329, 1e-3);
    // The f32: form fills both registers of channel 1's frequency, which starts it in the power-on
    // mode.
    EXPECT_EQ(rack.control("zeb:1", {"set", "holding", "0xC000", "f32:5"}), "ok");
    rack.at(1);
    EXPECT_EQ(rack.input("nor:5.v1").pulses, 5);
}

TEST(SimBenchModules, DefaultBenchCablesTheModulesToThe020)
{
    std::ifstream file(BRENMO_SOURCE_DIR "/sim/benches/default.bench");
    std::stringstream text;
    // A file that did not open would leave the text empty, and the checks below would then find no
    // cabling.
    text << file.rdbuf();
    Rack rack(text.str());
    EXPECT_NEAR(rack.input("nor:3.rtd1").value, platinumOhm(500, 130), 1e-6); // point code 0 at power-on
    // The first and last wired input of each kind stand for the ones between.
    for (const char* wired : {"nor:3.v1", "nor:3.v4", "nor:3.p1", "nor:3.p3", "nor:3.rtd1", "nor:3.rtd4"})
        EXPECT_NE(rack.signal(wired).find("from=zeb:"), std::string::npos) << wired;
    EXPECT_EQ(rack.signal("nor:3.v1").rfind("ok frequency open", 0), 0u); // no generator runs yet
    // A current of 0 is a real reading, unlike an open input. The space after the 0 keeps a value
    // such as 0.5 from matching.
    EXPECT_EQ(rack.signal("nor:3.p1").rfind("ok current 0 ", 0), 0u);
}

} // namespace
