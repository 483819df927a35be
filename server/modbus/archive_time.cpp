#include "server/modbus/archive_time.h"

#include <cmath>

namespace brenmo::srv {
namespace {

constexpr int64_t kMSecsPerDay = 86'400'000;
// Day number of 1899-12-30 counted from 1970-01-01 (the civil-days epoch below).
constexpr int64_t kDateEpochDays = -25569;
// The calendar's first day, 0001-01-01, and the day after its last, 10000-01-01.
constexpr double kFirstCalendarDay = -693593;
constexpr double kEndOfCalendar = 2958466;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// Whole milliseconds since 1899-12-30; the time of day counts forward from midnight even for
// dates before the epoch, as the automation date does. Only for calendar date-times, whose
// count fits with room to spare.
int64_t ToMSecs(double dateTime)
{
    const double whole = std::trunc(dateTime);
    const int64_t day = static_cast<int64_t>(whole);
    const int64_t ms = std::llround(std::fabs(dateTime - whole) * kMSecsPerDay);
    return day * kMSecsPerDay + (day < 0 ? -ms : ms);
}

} // namespace

bool IsCalendarDateTime(double dateTime)
{
    // A day before the epoch keeps its time as a positive fraction: -693593.5 is noon of its
    // first day.
    return std::isfinite(dateTime) && dateTime > kFirstCalendarDay - 1 && dateTime < kEndOfCalendar;
}

std::optional<TDateTimeParts> DecodeDateTime(double dateTime)
{
    if (!IsCalendarDateTime(dateTime))
        return std::nullopt;
    int64_t msecs = ToMSecs(dateTime);
    int64_t day = msecs / kMSecsPerDay;
    int64_t ms = msecs % kMSecsPerDay;
    if (ms < 0) {
        ms = -ms;
    }
    TDateTimeParts p;
    CivilFromDays(day + kDateEpochDays, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(ms / 3'600'000);
    p.Min = static_cast<int>(ms / 60'000 % 60);
    p.Sek = static_cast<int>(ms / 1000 % 60);
    p.MSec = static_cast<int>(ms % 1000);
    return p;
}

double EncodeDateTime(const TDateTimeParts& p)
{
    const int64_t day = DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day))
                        - kDateEpochDays;
    const int64_t ms = ((static_cast<int64_t>(p.Hour) * 60 + p.Min) * 60 + p.Sek) * 1000 + p.MSec;
    return static_cast<double>(day) + (day < 0 ? -1.0 : 1.0) * static_cast<double>(ms) / kMSecsPerDay;
}

std::optional<double> TruncateToArchivePeriod(int periodKind, double dateTime)
{
    const std::optional<TDateTimeParts> parts = DecodeDateTime(dateTime);
    if (!parts)
        return std::nullopt;
    TDateTimeParts p = *parts;
    p.MSec = 0;
    switch (periodKind) {
    case 0:
        p.Min = p.Sek = 0;
        break;
    case 1:
        p.Hour = p.Min = p.Sek = 0;
        break;
    case 2:
        p.Day = 1;
        p.Hour = p.Min = p.Sek = 0;
        break;
    default:
        break;
    }
    return EncodeDateTime(p);
}

} // namespace brenmo::srv
