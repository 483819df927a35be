#pragma once
// The table of TLUMProvFrame, the wizard of the LUM device (target goal 7): either its
// indicator and keyboard module or, with [Proverka] Pribor, the whole device. Most tabs are
// manual steps (reference resistor, quartz, contrast, keys, supply current, mode jumpers,
// restart); the last runs the automatic check.

#include "bench/frames/wizard/wizard_definition.h"

namespace brenmo::zeb {

// WHOLEDEVICE: [Proverka] Pribor; it chooses the texts and whether Next on the serial tab
// passes over the module's own steps (flashing, reference resistor, quartz).
TWizardSpec LumProvSpec(bool wholeDevice);

// [Proverka] Pribor as the bench ini file holds it (default: the module).
bool LumWholeDeviceSetting();

} // namespace brenmo::zeb
