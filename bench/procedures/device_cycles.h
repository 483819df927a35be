#pragma once
// Waiting until a device has finished two more measurement cycles: the counter it reports is
// read, then read again every two seconds until it has moved on by two. Two, because the cycle
// running at the first read may have begun before the inputs changed.

#include <functional>

namespace brenmo::zeb {

class TNORKBase;

// AWAITDEVICE waits for the answer of a request when it was really sent; WAITSECONDS counts the
// procedure's seconds down.
void WaitTwoMoreCycles(TNORKBase& device, const std::function<void(bool sent)>& awaitDevice,
                       const std::function<void(int seconds)>& waitSeconds);

} // namespace brenmo::zeb
