#pragma once
// Date-time helpers of the device archives. A date-time is the automation date: days since
// 1899-12-30, the fraction being the time of day.

#include <cstdint>
#include <optional>

namespace brenmo::srv {

struct TDateTimeParts {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Min = 0;
    int Sek = 0;
    int MSec = 0;
    bool operator==(const TDateTimeParts&) const = default;
};

// Whether a date-time lies in the calendar the date-times cover, the years 1 to 9999 (a device's
// or a client's time beyond them is no date).
bool IsCalendarDateTime(double dateTime);

// Splits a date-time into its calendar parts, to the millisecond; nothing outside the calendar.
std::optional<TDateTimeParts> DecodeDateTime(double dateTime);
double EncodeDateTime(const TDateTimeParts& parts);

// Archive period kinds: 0 hourly, 1 daily, 2 monthly; any other keeps all but milliseconds.
// Truncates a time to the start of its archive period, so that a record stamped anywhere in
// the period matches a request for the period; nothing outside the calendar.
std::optional<double> TruncateToArchivePeriod(int periodKind, double dateTime);

} // namespace brenmo::srv
