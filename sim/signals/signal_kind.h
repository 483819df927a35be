#pragma once
// What a bench module's output puts on a cable and what a device's input measures: a
// resistance in Ohm (resistance module channel -> temperature input), a current in mA (current
// module channel -> pressure input) or a frequency in Hz with its pulses (generator channel ->
// flow input). A wire joins an output and an input of the same kind.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmo::sim {

// A link is no signal but a cable from a device's port to another device as a whole (a transit
// channel, a control pin, a programming cable): "wire nor:5.transit -> nor:7".
enum class SignalKind { Resistance, Current, Frequency, Link };

// The kinds a fixed source can have (links are device ports only).
std::optional<SignalKind> parseSignalKind(std::string_view name);
const char* signalKindName(SignalKind kind);

// A group of like ports of a device type, named NAME1..NAMEn ("rtd1".."rtd6"), or NAME alone
// when count is 0.
struct PortGroup {
    std::string name;
    int count = 0;
    SignalKind kind = SignalKind::Resistance;
};

std::vector<std::string> portNames(const PortGroup& group);
// "rtd1..rtd6 resistance" or "r1 resistance", for listings.
std::string describePorts(const PortGroup& group);

} // namespace brenmo::sim
