/*
 * Holds a procedure until the device's measurement counter has moved on by two.
 */
#include "bench/procedures/device_cycles.h"

#include "bench/devices/nork_base.h"

namespace brenmo::zeb {

void WaitTwoMoreCycles(TNORKBase& device, const std::function<void(bool sent)>& awaitDevice,
                       const std::function<void(int seconds)>& waitSeconds)
{
    awaitDevice(device.ReadParam(18, 1));
    // From a start of 7, counts 7 and 8 keep polling and 9 ends it.
    const int start = device.GetMeasureCount();
    int now = start;
    do {
        awaitDevice(device.ReadParam(18, 1));
        waitSeconds(2);
        now = device.GetMeasureCount();
    } while (now <= start + 1);
}

} // namespace brenmo::zeb
