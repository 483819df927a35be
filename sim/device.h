#pragma once
// A simulated device on a line: the base every personality derives from. The line hands a
// device the requests addressed to it through its protocol; the device keeps its own state and
// fault plan, reads its part of the bench file and answers its own control commands.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/fault_plan.h"

namespace brenmo::sim {

class Reactor;
class SignalBoard;
class SimClock;

// Where a device sits on the simulated bench: the simulator's clock, the cabling its ports are
// part of, and its own name there ("nor:5"), to which a port name is added ("nor:5.rtd1").
struct DeviceContext {
    const SimClock* clock = nullptr;
    SignalBoard* signals = nullptr;
    std::string ref;

    std::string port(const std::string& name) const { return ref + "." + name; }
};

// One directive of the bench file: its line number and its words (quotes removed).
struct Directive {
    int lineNo = 0;
    std::vector<std::string> words;
};

struct DeviceCounters {
    std::uint64_t requests = 0; // requests addressed to the device
    std::uint64_t answers = 0;  // answers actually sent (silence and broadcasts excluded)
};

class Device {
public:
    explicit Device(int address) : address_(address) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device() = default;

    int address() const { return address_; }
    const std::string& name() const { return name_; }
    void setName(std::string utf8Name) { name_ = std::move(utf8Name); }

    FaultPlan& faults() { return faults_; }

    // Given by the simulator before the device reads its directives.
    void attach(DeviceContext context) { context_ = std::move(context); }
    const DeviceContext& context() const { return context_; }
    DeviceCounters& counters() { return counters_; }
    // Keeps the request (its PDU, without address and checksum) in the device's request log,
    // so that a test sees which registers a client really asked for; the oldest go first
    // once the log holds kRequestLogSize.
    void logRequest(std::span<const std::uint8_t> pdu);
    static constexpr std::size_t kRequestLogSize = 256;

    // One directive of the device's block in the bench file. The base knows "name", "fault"
    // and "delay"; a personality handles its own words first and passes the rest on. False
    // with a message for an unknown or malformed directive.
    virtual bool configure(const Directive& directive, std::string& error);

    // Called once the whole bench is loaded, before the first request: a personality that
    // runs on its own (a generator, a clock) sets its timers here.
    virtual void start(Reactor& /*reactor*/) {}

    // A control command addressed to this device, words after the device reference:
    // {"get", "holding", "0", "4"}. The reply line ("ok ..." or "error ..."), or nothing when
    // the command is not the device's. The base knows "fault", "delay", "name", "stats" and
    // "requests [clear]" (the request log as hex PDUs, oldest first).
    virtual std::optional<std::string> control(const std::vector<std::string>& words);

private:
    int address_;
    std::string name_;
    DeviceContext context_;
    FaultPlan faults_;
    DeviceCounters counters_;
    std::deque<std::string> requestLog_;
};

} // namespace brenmo::sim
