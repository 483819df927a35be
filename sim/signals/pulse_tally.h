#pragma once
// What a device's pulse counter takes from one frequency input: each look counts only the
// pulses since the last one. A new train (the output restarted) counts from its start; an
// unwired input forgets where it stood, so a train wired in later counts whole; an open input
// brings nothing and keeps the mark.

#include <cstdint>
#include <optional>

#include "sim/signals/signal_board.h"

namespace brenmo::sim {

class PulseTally {
public:
    // The pulses since the last look; none while the input is unwired or open.
    double take(const SignalReading& reading);

private:
    struct Mark {
        std::uint64_t train = 0;
        double pulses = 0;
    };
    std::optional<Mark> mark_;
};

} // namespace brenmo::sim
