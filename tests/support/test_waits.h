#pragma once
// How long a test waits for an event before it gives up. Every wait ends as soon as its event is
// seen, so the bound costs nothing when the test passes; it is chosen for a small machine under
// full load (two cores shared with a parallel test run and builds), not for speed.

#include <chrono>

namespace brenmo::testing {

inline constexpr std::chrono::milliseconds kEventWait = std::chrono::seconds(30);

} // namespace brenmo::testing
