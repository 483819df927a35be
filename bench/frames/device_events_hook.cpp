/*
 * Swaps the device model's event handlers for ones that lower the wfDevice flag of one waiting
 * source, and puts the earlier handlers back on destruction. The object must therefore live as
 * long as the waits that depend on it, and hooks on one device must be destroyed in reverse order
 * of creation.
 */
#include "bench/frames/device_events_hook.h"

#include "bench/core/message_pump.h"

#include <utility>

namespace brenmo::zeb {

TDeviceEventsHook::TDeviceEventsHook(TNORKBase* device, const void* source) : device_(device)
{
    if (!device_)
        return;
    TNORKBase& d = *device_;
    // Exchange installs the new handler and keeps the old one in a single step. The lambdas
    // capture the source pointer and not the hook.
    verifyStarted_ = std::exchange(d.OnVerifyStarted, [source](std::uint8_t) { LowerWaitFlag(wfDevice, source); });
    calibrated_ = std::exchange(d.OnCalibrated, [source](std::uint8_t) { LowerWaitFlag(wfDevice, source); });
    statusRead_ = std::exchange(d.OnStatusRead, [source](std::uint8_t) { LowerWaitFlag(wfDevice, source); });
    paramWritten_ = std::exchange(d.OnParamWritten, [source](std::uint8_t) { LowerWaitFlag(wfDevice, source); });
    paramRead_ = std::exchange(d.OnParamRead, [source](std::uint8_t) { LowerWaitFlag(wfDevice, source); });
    failuresRead_ = std::exchange(d.OnFailuresRead, [source] { LowerWaitFlag(wfDevice, source); });
    resetDone_ = std::exchange(d.OnResetDone, [source](TNORKBase&) { LowerWaitFlag(wfDevice, source); });
    sensorsOff_ = std::exchange(d.OnSensorsOff, [source](TNORKBase&) { LowerWaitFlag(wfDevice, source); });
    periodWritten_ = std::exchange(d.OnPeriodWritten, [source](TNORKBase&) { LowerWaitFlag(wfDevice, source); });
}

TDeviceEventsHook::~TDeviceEventsHook()
{
    // A hook made without a device took nothing, so there is nothing to return.
    if (!device_)
        return;
    TNORKBase& d = *device_;
    d.OnVerifyStarted = std::move(verifyStarted_);
    d.OnCalibrated = std::move(calibrated_);
    d.OnStatusRead = std::move(statusRead_);
    d.OnParamWritten = std::move(paramWritten_);
    d.OnParamRead = std::move(paramRead_);
    d.OnFailuresRead = std::move(failuresRead_);
    d.OnResetDone = std::move(resetDone_);
    d.OnSensorsOff = std::move(sensorsOff_);
    d.OnPeriodWritten = std::move(periodWritten_);
}

} // namespace brenmo::zeb
