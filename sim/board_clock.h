#pragma once
// A calculator's own clock: local wall-clock seconds since 1970 (no time zone) from the moment
// the device is made, running on at the simulator's time scale from wherever a client sets it.
// The device keeps it in its registers; this is the arithmetic behind them.

#include <cstdint>

namespace brenmo::sim {

class BoardClock {
public:
    // Starts from the PC's wall clock at simulator time `now`; the seconds it shows then.
    std::uint32_t start(double now);
    // A client's setting, taken at simulator time `now`.
    void set(std::uint32_t seconds, double now);
    // Moves the clock by `seconds` (negative: behind), as one that gained or lost time since it
    // was set; the setting it runs on from.
    std::uint32_t shift(std::int64_t seconds);
    // The seconds it shows at simulator time `now`.
    std::uint32_t at(double now) const;

private:
    std::uint32_t base_ = 0;
    double setAt_ = 0;
};

} // namespace brenmo::sim
