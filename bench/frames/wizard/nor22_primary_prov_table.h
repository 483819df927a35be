#pragma once
// The table of the 022 measuring board's wizard (target task 5), and the tabs the 024
// measuring board's wizard shares with it.

#include "bench/frames/wizard/wizard_definition.h"

namespace brenmo::zeb {

TWizardSpec NOR22PrimaryProvSpec();

// The tab of the four measured reference resistances.
TWizardTab ReferenceResistanceTab();
// Enter steps through the four reference edits and then presses Next.
std::vector<TWizardEnterKey> ReferenceResistanceEnterKeys();

} // namespace brenmo::zeb
