#pragma once
// The BitBus answer time-outs the tests give the master on their simulated lines (a pty pair
// joined by socat, or the simulator). On a loaded machine a device's answer, and even a request
// on its way to the device, may be late by far more than on a cable: an attempt that gave up
// early would take the late answer of the attempt before, and the master's discarding of unsent
// output before its next request could take a request from the line before the device saw it.

#include <cstdint>

#include "tests/support/test_waits.h"

namespace brenmo::srv::testing {

inline constexpr int32_t kSimBefore = brenmo::testing::kSimAnswerMs; // for the first byte of an answer
inline constexpr int32_t kSimBetween = 200; // ms of silence that ends an answer

} // namespace brenmo::srv::testing
