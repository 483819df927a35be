#pragma once
// The table of the 024 device's wizard (target task 10): the secondary converter is flashed
// when it needs it, then the device with its measuring board is checked.

#include "bench/frames/wizard/wizard_definition.h"

namespace brenmo::zeb {

TWizardSpec NOR24ProvSpec();

} // namespace brenmo::zeb
