#pragma once
// The table of the 024 measuring board's wizard (target task 9): the board's controller is
// programmed through the bench's programmer unit, then the board is checked.

#include "bench/frames/wizard/wizard_definition.h"

namespace brenmo::zeb {

TWizardSpec NOR24PrimaryProvSpec();

} // namespace brenmo::zeb
