#pragma once
// The main window's keys of the bench ini file: its placement in [MainWnd] and the operator's
// choices in [Settings]. A value that is missing, not a number or out of range reads as its
// default, so a damaged file never stops the start.

#include "bench/core/bench_ini.h"

#include <QRect>

namespace brenmo::zeb {

// [MainWnd] left, top, width, height; defaults 100, 50, 800, 600.
QRect ReadMainWindowPlacement(const TBenchIni& ini);
void WriteMainWindowPlacement(TBenchIni& ini, const QRect& placement);

// [Settings] "nor": 0 the 03x family, 1 the 02x family.
int ReadDeviceFamilySetting(const TBenchIni& ini);
// The target tasks run from 0 (bench set-up) to this one.
constexpr int kLastTargetGoal = 12;

// [Settings] "tg": the default target task, 0 to 12 (0 when missing); -1 for any other value,
// which the data module refuses.
int ReadTargetGoalSetting(const TBenchIni& ini);
// [Settings] "PlaceNumber", default "1".
QString ReadPlaceNumberSetting(const TBenchIni& ini);

} // namespace brenmo::zeb
