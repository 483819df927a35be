#pragma once
// The table of TPX2ProvFrame, the wizard of the PX2 device's secondary converter (target goal
// 12): connect the bench, serial number, flash the module (or skip it), connect the device and
// run the automatic check.

#include "bench/frames/wizard/wizard_definition.h"

namespace brenmo::zeb {

TWizardSpec Px2ProvSpec();

} // namespace brenmo::zeb
