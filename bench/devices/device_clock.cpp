/*
 * Converts between naive dates with times and seconds since 1970 by counting days, with UTC only
 * as a carrier.
 */
#include "bench/devices/device_clock.h"

#include <cmath>

namespace brenmo::zeb {

namespace {

constexpr qint64 kSecondsPerDay = 24 * 3600;

QDate epoch()
{
    return QDate(1970, 1, 1);
}

} // namespace

double ClockSeconds(const QDate& date, const QTime& time)
{
    const qint64 days = epoch().daysTo(date);
    // An invalid time counts as midnight.
    const double ms = time.isValid() ? double(time.msecsSinceStartOfDay()) : 0.0;
    return double(days * kSecondsPerDay) + std::round(ms / 1000.0);
}

QDateTime ClockDateTime(double seconds)
{
    const qint64 ms = std::llround(seconds * 1000.0);
    const qint64 msPerDay = kSecondsPerDay * 1000;
    qint64 days = ms / msPerDay;
    qint64 rest = ms % msPerDay;
    // Division truncates toward zero: -1 ms gives day 0, rest -1, which becomes day -1,
    // 23:59:59.999.
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    return QDateTime(epoch().addDays(days), QTime::fromMSecsSinceStartOfDay(int(rest)), Qt::UTC);
}

QDateTime NaiveNow()
{
    const QDateTime local = QDateTime::currentDateTime();
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

} // namespace brenmo::zeb
