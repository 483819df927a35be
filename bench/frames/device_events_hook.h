#pragma once
// While a calibration runs, every event of the device model ends the frame's own device wait.
// The model has one handler per event and the verification procedure that shares the model
// has its own in them, so the frame's handlers stand in only for the run and the procedure's
// come back when the hook goes, whatever way the run ends.

#include "bench/devices/nork_base.h"

namespace brenmo::zeb {

class TDeviceEventsHook {
public:
    // Lowers wfDevice of SOURCE on every event of DEVICE (none when DEVICE is null).
    TDeviceEventsHook(TNORKBase* device, const void* source);
    ~TDeviceEventsHook();
    TDeviceEventsHook(const TDeviceEventsHook&) = delete;
    TDeviceEventsHook& operator=(const TDeviceEventsHook&) = delete;

private:
    TNORKBase* device_;
    TNORKBase::TKindEvent verifyStarted_, calibrated_, statusRead_, paramWritten_, paramRead_;
    std::function<void()> failuresRead_;
    TNORKBase::TNotifyEvent resetDone_, sensorsOff_, periodWritten_;
};

} // namespace brenmo::zeb
