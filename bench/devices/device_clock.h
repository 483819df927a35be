#pragma once
// The clock of the calculators: local wall-clock seconds since 1970-01-01 00:00, with no time
// zone and no daylight saving. The conversion works on the naive date and time of day only and
// never through the machine's zone, so no clock change of the zone can shift a device clock.
// Date-times returned here are naive values carried in UTC; read them with date() and time().

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace brenmo::zeb {

// Seconds of the date of ADATE joined with the time of day of ATIME (as written, whatever
// their zones), rounded to the nearest whole second.
double ClockSeconds(const QDate& date, const QTime& time);
// The naive date and time of a clock value (fractions of a second are kept to the millisecond).
QDateTime ClockDateTime(double seconds);
// The wall-clock now as a naive date-time.
QDateTime NaiveNow();

} // namespace brenmo::zeb
