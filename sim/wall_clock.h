#pragma once
// The clocks of the bench's calculators show local time as if it were UTC: they have no notion
// of time zones.

#include <cstdint>

namespace brenmo::sim {

// Local wall-clock seconds since 1970, counted as UTC.
std::uint32_t localWallSeconds();

} // namespace brenmo::sim
