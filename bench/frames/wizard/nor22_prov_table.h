#pragma once
// The table of the 022 device's wizard (target task 8): the secondary converter and the
// measuring board are flashed one after the other, then the device is checked.

#include "bench/frames/wizard/wizard_definition.h"

namespace brenmo::zeb {

TWizardSpec NOR22ProvSpec();

} // namespace brenmo::zeb
