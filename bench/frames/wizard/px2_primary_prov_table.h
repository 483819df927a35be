#pragma once
// The table of TPX2PrimaryProvFrame, the wizard of the PX2 device's primary board (target goal
// 11): connect the bench and its programmer unit, serial number, the four reference resistors,
// flash the board through the programmer unit, connect it and run the automatic check, which
// ends with the temperature calibration.

#include "bench/frames/wizard/wizard_definition.h"

namespace brenmo::zeb {

TWizardSpec Px2PrimaryProvSpec();

// A reference resistor out of range; %d and %d are the procedure's Rmin and Rmax.
inline const QString kPx2ReferenceRangeError =
    QStringLiteral(" Опорное сопротивление может принимать значения от %d до %d Ом.");
// The minimum and maximum labels beside each reference edit.
inline const QString kPx2ReferenceLimit = QStringLiteral("%d (Ом)");
// The board did not answer on tsNOR.
inline const QString kPx2PrimaryNoBoard = QStringLiteral("Не удалось установить связь с модулем ПП.");

} // namespace brenmo::zeb
