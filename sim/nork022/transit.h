#pragma once
// The transit mode of a board that has another board behind it: once started, every request
// for the board's address goes to the board linked to its "transit" port, which answers, until
// it is ended or no request came for the idle time (simulated seconds).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/modbus_device.h"
#include "sim/signals/signal_kind.h"

namespace brenmo::sim {

class Transit {
public:
    static constexpr double kDefaultIdle = 60;

    static PortGroup port() { return {"transit", 0, SignalKind::Link}; }

    void start(double now);
    void end() { active_ = false; }
    bool active(double now) const { return active_ && now - lastRequest_ <= idle_; }

    // "transit-idle=SECONDS" of the bench file; false with a message.
    bool setIdle(const std::string& text, std::string& error);

    // The answer of the board behind `board` when the transit is on (nothing when no board is
    // linked); no value when the board serves the request itself.
    std::optional<std::optional<Bytes>> pass(const Device& board, double now, std::span<const std::uint8_t> pdu, bool broadcast);

    // Control words after "transit": none (the state), "on" or "off".
    std::string control(const std::vector<std::string>& words, double now);

private:
    bool active_ = false;
    double lastRequest_ = 0;
    double idle_ = kDefaultIdle;
};

} // namespace brenmo::sim
