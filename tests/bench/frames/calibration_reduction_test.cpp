// The reduction of a point's readings and the coefficient conversions of the calibration frames.

#include "bench/procedures/calibration_reduction.h"
#include "tests/bench/comm/manager_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brenmo::zeb;
using testing_support::errorOf;

TEST(CalibrationReduction, OutlierTestDropsTheReadingFarFromTheOthers)
{
    struct Case {
        const char* what;
        std::vector<double> readings;
        double value;
        int kept;
    };
    const std::vector<Case> cases{
        {"ordered, last far", {100.00, 100.01, 100.02, 100.50}, 100.01, 3},
        // Taken out of order the far reading must still be the one dropped, not the good first.
        {"unordered", {100.00, 100.50, 100.01, 100.02}, 100.01, 3},
        {"first far", {99.50, 100.00, 100.01, 100.02}, 100.01, 3},
        {"none far", {100.00, 100.01, 100.02, 100.03}, 100.015, 4},
        // All equal: nothing dropped, and the count is not checked.
        {"d = 0, four", {100.0, 100.0, 100.0, 100.0}, 100.0, 4},
        {"d = 0, three", {7.0, 7.0, 7.0}, 7.0, 3},
    };
    for (const Case& c : cases) {
        const TOutlierReduction r = OutlierMean(c.readings, "TNORCalibrateTFrame");
        EXPECT_NEAR(r.value, c.value, 1e-9) << c.what;
        EXPECT_EQ(r.kept, c.kept) << c.what;
    }
    // The ratios are the gaps at the two ends divided by the full range, 0.50. The low end gives
    // 0.01 / 0.50 = 0.02 and the high end 0.48 / 0.50 = 0.96. Only the second exceeds 0.76, the
    // critical value for four readings, so 100.50 is dropped.
    const TOutlierReduction r = OutlierMean(std::vector<double>{100.00, 100.01, 100.02, 100.50}, "T");
    EXPECT_NEAR(r.k1, 0.02, 1e-9);
    EXPECT_NEAR(r.k2, 0.96, 1e-9);
}

// Three differing readings are refused, although three equal ones pass above, because the count
// matters only once there is a range to divide by. The second argument supplies the class name in
// the message.
TEST(CalibrationReduction, OutlierTestTakesOnlyTheTabulatedCounts)
{
    EXPECT_EQ(errorOf([] { OutlierMean(std::vector<double>{1, 2, 3}, "TNORCalibrateTFrame"); }),
              "TNORCalibrateTFrame.Analize: Не верное кол-во измерений 3");
    EXPECT_EQ(errorOf([] { OutlierMean(std::vector<double>{1, 2, 3, 4, 5}, "TNORCalibratePFrame"); }),
              "TNORCalibratePFrame.Analize: Не верное кол-во измерений 5");
    const std::vector<std::pair<int, double>> table{{4, 0.76}, {6, 0.56},  {8, 0.47},  {10, 0.41}, {14, 0.35},
                                                    {16, 0.33}, {18, 0.31}, {20, 0.30}, {30, 0.26}};
    for (const auto& [n, critical] : table)
        EXPECT_EQ(OutlierCriticalValue(n, "T"), critical) << n;
}

TEST(CalibrationReduction, SpreadCheckRefusesAScatteredSample)
{
    // Kept 100.00, 100.01, 100.02: S = 0.0058 against 2 x 0.038 at a 100 Ohm reference.
    const TOutlierReduction good = OutlierMean(std::vector<double>{100.00, 100.01, 100.02, 100.50}, "T");
    // This is the standard error of the mean of the kept readings: their deviation 0.01 divided by
    // the square root of 3.
    EXPECT_NEAR(good.spread, 0.0057735, 1e-6);
    EXPECT_FALSE(SpreadTooLarge(good.spread, TemperatureSpreadLimit(100)));
    // Evenly scattered readings keep all four, and their spread is far beyond the limit.
    const TOutlierReduction bad = OutlierMean(std::vector<double>{99.0, 99.5, 100.0, 100.5}, "T");
    // The end gaps are 0.5 / 1.5 = 0.33, below 0.76, so the outlier test cannot help here. The
    // spread is sqrt(1.25 / 12) = 0.32 against 0.076, and this second check is what rejects the
    // sample.
    EXPECT_EQ(bad.kept, 4);
    EXPECT_TRUE(SpreadTooLarge(bad.spread, TemperatureSpreadLimit(100)));
    EXPECT_EQ(errorOf([&] { CheckTemperatureSpread(2, bad.spread, 100); }),
              "Калибровка канала температуры 2: выборка не годна");
    EXPECT_EQ(errorOf([&] { CheckTemperatureSpread(2, good.spread, 100); }), "");
    // The pressure channels allow 2 x 5 mA.
    EXPECT_EQ(errorOf([] { CheckPressureSpread(4, 10.01); }), "Калибровка канала 4 давления: выборка не годна");
    // A spread equal to the limit still passes; only a larger one is refused.
    EXPECT_EQ(errorOf([] { CheckPressureSpread(4, 10.0); }), "");
    // Equal readings have zero spread, and zero does not exceed a zero limit.
    EXPECT_FALSE(SpreadTooLarge(OutlierMean(std::vector<double>{5, 5, 5, 5}, "P").spread, 0));
}

TEST(CalibrationReduction, PlainMeanAndError)
{
    EXPECT_DOUBLE_EQ(PlainMean(std::vector<double>{1, 2, 3, 6}), 3.0);
    // An empty sample gives 0, so callers get no NaN from a division by zero.
    EXPECT_DOUBLE_EQ(PlainMean(std::vector<double>{}), 0.0);
    // The reading comes first and the reference second, and the sign is kept: a reading below the
    // reference gives a negative error.
    EXPECT_NEAR(RelativeErrorPercent(100.2, 100), 0.2, 1e-12);
    EXPECT_NEAR(RelativeErrorPercent(99.9, 100), -0.1, 1e-12);
}

TEST(CalibrationReduction, CoefficientConversions)
{
    struct Case {
        std::uint8_t version;
        double slope, mul;
    };
    // Versions 2 and 3 store the correction in percent with the sign turned: (1 - 0.998) * 100 =
    // 0.2 and (1 - 1.001) * 100 = -0.1. Versions 6 and 0 take the slope as it is.
    const std::vector<Case> cases{{2, 0.998, 0.2}, {3, 1.001, -0.1}, {6, 0.998, 0.998}, {0, 1.0005, 1.0005}};
    for (const Case& c : cases)
        EXPECT_NEAR(TemperatureMulFromSlope(c.version, c.slope), c.mul, 1e-12) << int(c.version);

    struct Current {
        std::uint8_t version, minCode, maxCode;
        std::array<double, 3> mA;
    };
    // For version 6 the points lie at 25, 50 and 90 percent of the range. On 4-20 mA the last is 4
    // + 0.9 * 16 = 18.4, on 0-20 mA it is 0.9 * 20 = 18.
    const std::vector<Current> currents{
        {6, 1, 1, {8, 12, 18.4}}, // 4-20 mA
        {6, 0, 1, {5, 10, 18}},   // 0-20 mA
        {10, 1, 1, {1, 7, 20}},   // the 024 boards whatever the range
        {11, 0, 2, {1, 7, 20}},
    };
    for (const Current& c : currents)
        for (int p = 0; p < 3; ++p)
            EXPECT_NEAR(ReferenceCurrent(c.version, p, c.minCode, c.maxCode), c.mA[std::size_t(p)], 1e-9)
                << int(c.version) << " point " << p;

    // The choice is made separately for each quantity: version 12 uses the outlier test for
    // temperature but not for pressure.
    EXPECT_TRUE(TemperatureNeedsOutlierTest(12));
    EXPECT_FALSE(TemperatureNeedsOutlierTest(3));
    EXPECT_FALSE(PressureNeedsOutlierTest(12));
    EXPECT_TRUE(PressureNeedsOutlierTest(11));
}
