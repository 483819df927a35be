#include "sim/wall_clock.h"

#include <ctime>

namespace brenmo::sim {

std::uint32_t localWallSeconds()
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<std::uint32_t>(timegm(&local));
}

} // namespace brenmo::sim
