#include "server/modbus/archive_time.h"

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

using namespace brenmo::srv;

TEST(ArchiveTime, CalendarPartsRoundTrip)
{
    const TDateTimeParts cases[] = {
        {1899, 12, 30, 0, 0, 0, 0},   {1970, 1, 1, 0, 0, 0, 0},     {2000, 2, 29, 23, 59, 59, 999},
        {2024, 5, 6, 7, 8, 9, 500},   {2099, 12, 31, 12, 0, 0, 0},  {1899, 12, 29, 6, 0, 0, 0},
    };
    for (const auto& p : cases) {
        EXPECT_EQ(DecodeDateTime(EncodeDateTime(p)), p) << p.Year << "-" << p.Month << "-" << p.Day;
    }
    EXPECT_DOUBLE_EQ(EncodeDateTime({1970, 1, 1}), 25569.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 29, 6}), -1.25); // before the epoch the time still runs forward
}

TEST(ArchiveTime, TruncationByPeriodKind)
{
    const double t = EncodeDateTime({2024, 5, 17, 13, 45, 30, 250});
    struct Case {
        int kind;
        TDateTimeParts expected;
    };
    const Case cases[] = {
        {0, {2024, 5, 17, 13, 0, 0, 0}},
        {1, {2024, 5, 17, 0, 0, 0, 0}},
        {2, {2024, 5, 1, 0, 0, 0, 0}},
        {3, {2024, 5, 17, 13, 45, 30, 0}},
        {-1, {2024, 5, 17, 13, 45, 30, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeDateTime(TruncateToArchivePeriod(c.kind, t).value()), c.expected) << "kind " << c.kind;
}

TEST(ArchiveTime, OnlyTheYears1To9999AreDates)
{
    const struct {
        double dateTime;
        std::optional<TDateTimeParts> parts;
    } cases[] = {
        {-693593.5, TDateTimeParts{1, 1, 1, 12}},        // noon of the first day
        {2958465.5, TDateTimeParts{9999, 12, 31, 12}},   // noon of the last day
        {-693594.0, std::nullopt},
        {2958466.0, std::nullopt},
        {-106751991141730.0, std::nullopt},              // -2^63 seconds since 1970, in days
        {1e300, std::nullopt},
        {-HUGE_VAL, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeDateTime(c.dateTime), c.parts) << c.dateTime;
        EXPECT_EQ(IsCalendarDateTime(c.dateTime), c.parts.has_value()) << c.dateTime;
        EXPECT_EQ(TruncateToArchivePeriod(1, c.dateTime).has_value(), c.parts.has_value()) << c.dateTime;
    }
}
