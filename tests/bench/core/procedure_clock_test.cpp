// The procedures' "now" against the simulated devices' clocks: unscaled it is the wall clock;
// scaled it gains on the wall clock at the scale's pace, so a device clock set from it and read
// back later (running scaled too) agrees with it.

#include "bench/core/procedure_clock.h"
#include "tests/support/test_waits.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace brenmo::zeb;

class ProcedureClock : public ::testing::Test {
protected:
    ~ProcedureClock() override { SetProcedureTimeScale(1); }
};

TEST_F(ProcedureClock, UnscaledIsTheWallClock)
{
    SetProcedureTimeScale(1);
    const QDateTime wall(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC);
    EXPECT_EQ(ScaledNow(wall), wall);
}

TEST_F(ProcedureClock, ScaledGainsOnTheWallClockAndKeepsItsSpec)
{
    SetProcedureTimeScale(1000);
    const QDateTime wall(QDate(2026, 12, 17), QTime(12, 0), Qt::LocalTime);
    const QDateTime first = ScaledNow(wall);
    EXPECT_GE(first, wall);
    EXPECT_EQ(first.timeSpec(), Qt::LocalTime);
    // A few real milliseconds are seconds of procedure time.
    QElapsedTimer waited;
    waited.start();
    auto gained = [&] { return first.secsTo(ScaledNow(wall)); };
    while (gained() < 5 && waited.elapsed() < brenmo::testing::kEventWaitMs)
        std::this_thread::yield();
    EXPECT_GE(gained(), 5);
}

} // namespace
