#pragma once
// The cabling of the simulated bench: every output of the rack (module channels, published by
// their personalities, and the fixed sources of the bench file) and every input of the devices
// under test, and which output each input is wired to. One output may feed several inputs
// (sensors in parallel); an input takes at most one wire. Each input may carry an injected
// error, reading = add + mul x signal (+ quad x signal²), which makes a device that a
// calibration has to mend.
//
// Names: a device's port is "LINE:ADDRESS.PORT" ("zeb:3.r1", "nor:5.rtd1"); a fixed source is
// a bare name ("src1"). A link output is wired to a whole device ("nor:7"), once.

#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_clock.h"
#include "sim/signals/signal_output.h"

namespace brenmo::sim {

class Device;

// reading = add + mul x signal + quad x signal² (a quadratic term makes an input that a linear
// calibration cannot mend).
struct InputError {
    double add = 0;
    double mul = 1;
    double quad = 0;

    double apply(double signal) const { return add + mul * signal + quad * signal * signal; }
};

// What an input measures at one moment.
struct SignalReading {
    enum class State {
        Unwired, // no cable on the input
        Open,    // a cable from an output that is off: no resistance, no current, no pulses
        Live,
    };
    State state = State::Unwired;
    double value = 0;  // Ohm, mA or Hz, with the input's error
    double pulses = 0; // pulses of the train so far, with the input's error (frequency inputs)
    std::uint64_t train = 0; // which train of the output these pulses belong to
};

class SignalBoard {
public:
    explicit SignalBoard(const SimClock& clock) : clock_(clock) {}
    SignalBoard(const SignalBoard&) = delete;
    SignalBoard& operator=(const SignalBoard&) = delete;

    const SimClock& clock() const { return clock_; }

    // Building the bench; false with a message (a name used twice, an unknown port, ...).
    bool addOutput(const std::string& ref, SignalKind kind, std::string& error);
    bool addInput(const std::string& ref, SignalKind kind, std::string& error);
    bool addSource(const std::string& name, SignalKind kind, std::string& error);
    bool wire(const std::string& from, const std::string& to, std::string& error);
    bool setError(const std::string& input, InputError e, std::string& error);
    // A device of the bench ("nor:7"), which a link output can be wired to; bound to the
    // simulated device once that exists.
    void addDevice(const std::string& ref);
    void bindDevice(const std::string& ref, Device* device);

    // The device a link output is wired to; null when unwired or not yet bound.
    Device* linked(const std::string& output) const;

    // The output a module personality drives; null when the name is not an output.
    SignalOutput* output(const std::string& ref);
    bool isSource(const std::string& name) const { return sources_.count(name) != 0; }
    bool isInput(const std::string& ref) const { return inputs_.count(ref) != 0; }

    // What the input measures now; Unwired for a name that is not an input.
    SignalReading read(const std::string& input) const;

    // Control commands on signals: "get REF", "set SOURCE VALUE [count=N]", "set SOURCE on|off",
    // "error INPUT [add=X] [mul=Y] [quad=Z]". The reply, or nothing when the words are not about a
    // signal (REF names a device).
    std::optional<std::string> command(const std::vector<std::string>& words);

private:
    struct Input {
        SignalKind kind;
        std::string from;
        InputError error;
    };
    bool wireLink(const std::string& from, const std::string& to, std::string& error);
    std::string describeOutput(const SignalOutput& out) const;
    std::string describeInput(const Input& in, const std::string& ref) const;
    std::string setSource(const std::vector<std::string>& words);
    std::string setInputError(const std::vector<std::string>& words);

    const SimClock& clock_;
    std::map<std::string, std::unique_ptr<SignalOutput>> outputs_;
    std::map<std::string, Input> inputs_;
    std::set<std::string> sources_;
    std::map<std::string, Device*> devices_;
    std::map<std::string, std::string> links_; // link output -> device
};

// Words after the name of a source: "VALUE [count=N]", "on" or "off"; applied to the output at
// simulated time now. False with a message.
bool applySourceSetting(SignalOutput& out, const std::vector<std::string>& words, double now, std::string& error);
// "add=X", "mul=Y" and "quad=Z" words, each optional, over the input's present error.
std::string describeError(const InputError& e);
bool parseInputError(const std::vector<std::string>& words, InputError& e, std::string& error);
// A source name: a letter first, then letters, digits, "_" or "-" (no ":" or ".", so it never
// reads as a device or a port).
bool isSourceName(const std::string& name);
// "LINE:ADDRESS.PORT": the words a port reference is made of.
bool looksLikePort(const std::string& ref);

} // namespace brenmo::sim
