#include "sim/board_clock.h"

#include <algorithm>
#include <cmath>

#include "sim/wall_clock.h"

namespace brenmo::sim {

std::uint32_t BoardClock::start(double now)
{
    set(localWallSeconds(), now);
    return base_;
}

void BoardClock::set(std::uint32_t seconds, double now)
{
    base_ = seconds;
    setAt_ = now;
}

std::uint32_t BoardClock::shift(std::int64_t seconds)
{
    base_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(base_) + seconds);
    return base_;
}

std::uint32_t BoardClock::at(double now) const
{
    return base_ + static_cast<std::uint32_t>(std::floor(std::max(0.0, now - setAt_)));
}

} // namespace brenmo::sim
