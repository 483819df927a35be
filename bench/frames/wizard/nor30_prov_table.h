#pragma once
// The table of TNOR30ProvFrame, the wizard of the 03x calculator board (target goal 6): connect
// the bench, serial number with reference resistance and quartz, display, keys and mode by hand,
// the supply current in six states, then the temperature channels' calibration.

#include "bench/frames/wizard/wizard_definition.h"

namespace brenmo::zeb {

TWizardSpec Nor30ProvSpec();

// The binding needs two resistance modules; %d is how many the bench has.
inline const QString kNor30NotEnoughGrx = QStringLiteral("Недостаточно модулей ГРХ %d (2)");
// The check box of the bottom group that adds the calibration tab.
inline const QString kNor30CalibrateBox = QStringLiteral("Калибровать каналы температуры");
// The bench step's failures: the bench did not answer its search (stage 1), or the board did
// not (stage 3; the board's box only follows a bench that was found).
inline constexpr int kNor30BenchStage = 1;
inline constexpr int kNor30DeviceStage = 3;

} // namespace brenmo::zeb
