#pragma once
// The one time scale of the bench program's procedures. Every countdown tick, settle time and
// pause of a verification or calibration is a real-time interval divided by this scale, so the
// simulated bench (whose devices run on the same BRENMO_TIME_SCALE) lets a procedure of minutes
// run in seconds. Status texts keep counting nominal seconds. The "now" a procedure sets a device
// clock from and later checks it against runs at the same scale, as the simulated clocks do.

#include <QDateTime>
#include <QString>

namespace brenmo::zeb {

// BRENMO_TIME_SCALE read once: 1 when unset; a text that is no positive number gives 1 and a
// debug line.
double ProcedureTimeScale();
// Tests set the scale directly; a value that is not a positive finite number is ignored.
void SetProcedureTimeScale(double scale);
// NOMINALMS of procedure time in real milliseconds, at least 1.
int ScaledMilliseconds(int nominalMs);
// Parses a BRENMO_TIME_SCALE text; false for anything but a positive finite number.
bool ParseTimeScale(const QString& text, double& scale);
// The procedures' "now" for the wall-clock reading REALNOW: REALNOW itself at scale 1; scaled, a
// clock that has run at the time scale since the program's first scaled reading, so a device
// clock set from it and read back later agrees with it (its time spec is REALNOW's).
QDateTime ScaledNow(const QDateTime& realNow);

} // namespace brenmo::zeb
