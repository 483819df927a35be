// Measurements, errors and verdicts of the older verification engine.

#include "bench/procedures/poverka_results.h"
#include "tests/bench/core/if97_reference.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brenmo::zeb;

namespace {

// Returns the message of the error FN raised, or an empty text if it raised none, so comparing
// with "" states that the call was accepted.
std::string errorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class PoverkaResultsTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::ensureApp(); }
    // The framework builds a new fixture for each test, so no readings carry over from one to the
    // next.
    TPoverkaResults results;
};

} // namespace

TEST_F(PoverkaResultsTest, TemperatureMeanOfTheReadingsSoFar)
{
    // The reference has to be set first; a reading for a point without one is refused.
    results.SetReferenceTemperature(2, 1, 70);
    // The error is relative to the reference: 0.7 of 70 is 1 %.
    results.AnalyzeTemperature(2, 1, 1, 70.7);
    EXPECT_NEAR(results.Point(2, 1).TP, 1.0, 1e-9);
    // The mean of 70.7 and 69.3 is 70, so the error falls to 0: it is worked out from the mean,
    // not from the latest reading.
    results.AnalyzeTemperature(2, 1, 2, 69.3);
    EXPECT_NEAR(results.Point(2, 1).T, 70.0, 1e-9);
    EXPECT_NEAR(results.Point(2, 1).TP, 0.0, 1e-9);
    // Sample 20 is the last one accepted and 21 the first refused.
    EXPECT_EQ(errorOf([&] { results.AnalyzeTemperature(2, 1, 20, 70); }), "");
    EXPECT_EQ(errorOf([&] { results.AnalyzeTemperature(2, 1, 21, 70); }),
              "TPoverka.FAnalazeTemerature - wrong sample 21");
}

TEST_F(PoverkaResultsTest, VolumeReferenceOfThePulseTrain)
{
    // 4000 pulses at a weight of 0.1 make 40 l. The weight is thus not a plain factor, since 4000
    // * 0.1 would be 400.
    results.AnalyzeVolume(1, 0, 4000, 0.1, 40.04);
    EXPECT_DOUBLE_EQ(results.Point(1, 0).Vo, 40);
    // 0.04 l too much on 40 l is 0.1 %.
    EXPECT_NEAR(results.Point(1, 0).VP, 0.1, 1e-9);
    // A device that counts mass: kilograms back to litres at the water's density.
    results.AnalyzeVolume(1, 1, 4000, 0.1, 39.2, 980);
    // 39.2 kg / 980 kg/m³ = 0.04 m³, which is 40 l. Without the last argument, as in the call
    // above, the reading is taken as litres already.
    EXPECT_NEAR(results.Point(1, 1).V, 40, 1e-9);
}

TEST_F(PoverkaResultsTest, PressureErrorIsJudgedFromTheThirdReadingWithAStrictLimit)
{
    // After the first reading the error shown is that reading's: a reading not taken is no zero.
    EXPECT_TRUE(results.AnalyzePressure(1, 2, 1, 64, 192, 100));
    // Pressure errors are relative to the range, not to the reference: (192 - 64) / 100 gives 128
    // %.
    EXPECT_DOUBLE_EQ(results.Point(1, 2).PP, 128);
    EXPECT_TRUE(results.AnalyzePressure(1, 2, 2, 64, 100, 100)); // far off, not judged yet
    // The mean of 192 and 100 is 146, and 146 - 64 = 82 on a range of 100.
    EXPECT_DOUBLE_EQ(results.Point(1, 2).PP, 82);
    // The third reading brings the verdict: the mean is 392 / 3, about 130.67, an error of some
    // 66.67 %.
    EXPECT_FALSE(results.AnalyzePressure(1, 2, 3, 64, 100, 100));
    EXPECT_TRUE(results.Channel(1).bad);

    // 64.5 and 63.5 have exact binary values, so their error meets the limit exactly and shows
    // that the limit itself still passes.
    struct Case {
        double reading;
        bool admissible;
    };
    // Po 64 on a range of 100: 64.5 is an error of exactly 0.5 %.
    for (const Case c : {Case{64.5, true}, {63.5, true}, {64.5001, false}, {63.4999, false}}) {
        TPoverkaResults r;
        // All three points are filled, because a channel with points missing would not be judged
        // fit whatever its errors.
        for (int point = 0; point < kPoverkaPoints; ++point) {
            for (int sample = 1; sample <= 3; ++sample)
                EXPECT_EQ(r.AnalyzePressure(4, point, sample, 64, c.reading, 100), sample < 3 || c.admissible)
                    << c.reading;
        }
        EXPECT_EQ(r.Fit(4, kVerdictPressure), c.admissible) << c.reading;
        EXPECT_EQ(r.Channel(4).bad, !c.admissible) << c.reading;
    }
    // The refused reading stays in the mean; a bad verdict discards nothing.
    EXPECT_NEAR(results.PressureMean(1, 2), (192 + 100 + 100) / 3.0, 1e-12);
}

TEST_F(PoverkaResultsTest, HeatReferenceFromTheWaterPropertiesAndTheCountingBase)
{
    // 70 °C at 0.5 MPa (gauge), 40 l: the reference heat against IAPWS-IF97 (region 1), within
    // what the bench's water approximations hold to.
    const double t = 70, p = 0.5, atmosphere = 0.101325;
    // IF97 takes kelvins and absolute pressure, so the gauge value is raised by one atmosphere.
    // The specific volume turned over is the density.
    const double rho = 1 / if97::specificVolume(t + 273.15, p + atmosphere);
    const double h = if97::enthalpy(t + 273.15, p + atmosphere);
    struct Case {
        float h0;
    };
    for (const Case c : {Case{kH0Nork24}, {kH0Others}}) {
        TPoverkaResults r;
        r.SetReferenceTemperature(3, 1, t);
        r.AnalyzeVolume(3, 1, 4000, 0.1, 40);
        // With the enthalpy in kJ/kg, 1e6 takes litres to cubic metres and kJ to MJ: about 978 *
        // 293 * 40 / 1e6, or roughly 11.5.
        const double expected = rho * (h - c.h0) * 40 / 1e6;
        // Needs the temperature and the volume set above. The expected heat is passed as the
        // measured one, so the error that remains is just the gap between the bench's water
        // formulas and IF97.
        r.AnalyzeHeat(3, 1, p, c.h0, expected);
        EXPECT_NEAR(r.Point(3, 1).Wo, expected, expected * 1e-3) << c.h0;
        EXPECT_LT(std::fabs(r.Point(3, 1).WP), 0.1) << c.h0;
        EXPECT_FALSE(r.Channel(3).bad);
    }
    // The loop uses the same constants on both sides and would not notice a changed one, so their
    // values are pinned here.
    EXPECT_FLOAT_EQ(kH0Nork24, 4.394f);
    EXPECT_FLOAT_EQ(kH0Others, 0.187f);
}

TEST_F(PoverkaResultsTest, ZeroReferencesAreRefusedRatherThanJudged)
{
    // No module served the channel: no reference temperature.
    EXPECT_EQ(errorOf([&] { results.AnalyzeTemperature(1, 0, 1, 30); }), "Нет эталонной температуры в 1 канале");
    // A pulse weight of 0 gives no finite reference volume.
    EXPECT_EQ(errorOf([&] { results.AnalyzeVolume(2, 0, 4000, 0, 40); }), "Нет эталонного объема в 2 канале");
    // No reference volume, hence no reference heat.
    results.SetReferenceTemperature(3, 0, 30);
    // The temperature was set just above, so the missing volume alone causes the refusal.
    EXPECT_EQ(errorOf([&] { results.AnalyzeHeat(3, 0, 0.5, kH0Others, 1); }), "Нет эталонного значения тепла в 3 канале");
    EXPECT_EQ(errorOf([&] { results.AnalyzePressure(4, 0, 1, 1, 1, 0); }), "Нет диапазона давления в 4 канале");
}

TEST_F(PoverkaResultsTest, VerdictsHaveStrictLimitsAndNeverPassANaN)
{
    // Every ordered comparison with NaN is false, so a check written as "error above the limit
    // means unfit" would let it pass.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double TP, VP, WP, PP;
        bool heatFit, pressureFit;
    };
    // The limits are 0.3 % for temperature, 0.2 % for volume and 0.5 % for heat and pressure. A
    // value on the limit passes with either sign. Heat depends on the first three errors and
    // pressure on the last alone, hence the mixed rows.
    const Case cases[] = {
        {0.3, 0.2, 0.5, 0.5, true, true},
        {-0.3, -0.2, -0.5, -0.5, true, true},
        {0.3001, 0, 0, 0, false, true},
        {0, 0.2001, 0, 0, false, true},
        {0, 0, 0.5001, 0.5001, false, false},
        {nan, 0, 0, nan, false, false},
        {0, inf, 0, -inf, false, false},
        {0, 0, nan, 0, false, true},
    };
    for (const Case& c : cases) {
        TPoverkaResults r;
        // Every point is marked as measured, so the errors decide the outcome and not a lack of
        // readings.
        for (TPointResult& measured : r.Channel(5).points) {
            measured.tReadings = 1;
            measured.vMeasured = measured.wMeasured = true;
            measured.pReadings = kPressureReadings;
        }
        // Only one point of the three gets the errors: a single bad point is enough to fail the
        // channel.
        TPointResult& p = r.Point(5, 1);
        p.TP = c.TP;
        p.VP = c.VP;
        p.WP = c.WP;
        p.PP = c.PP;
        EXPECT_EQ(r.Fit(5, kVerdictHeat), c.heatFit) << c.TP << " " << c.VP << " " << c.WP;
        EXPECT_EQ(r.Fit(5, kVerdictPressure), c.pressureFit) << c.PP;
        // A verdict kind the results do not know is never fit, even when all errors are zero.
        EXPECT_FALSE(r.Fit(5, 4));
    }
    EXPECT_EQ(VerdictText(TVerdict::Fit).toStdString(), "годен");
    EXPECT_EQ(VerdictText(TVerdict::Unfit).toStdString(), "не годен");
    EXPECT_EQ(VerdictText(TVerdict::NotTested).toStdString(), "не проверялся");
    EXPECT_EQ(FixedText(1234.5678, 2).toStdString(), "1234.57");
    // Very small values are written out in fixed point, never with an exponent.
    EXPECT_EQ(FixedText(1e-7, 4).toStdString(), "0.0000");
}

TEST_F(PoverkaResultsTest, DisplayTextsAreFixedPointWithTheirDecimals)
{
    TPointResult& p = results.Point(2, 1);
    // Shown as 70.00, since the nearest double lies slightly below 70.005.
    p.T = 70.005;
    p.To = 1e-9;
    p.TP = -0.1234;
    p.V = 40;
    p.Vo = 39.999;
    p.VP = 1e20;
    // The text is made from the readings: their mean is 0.5005, shown as 0.501. Pressures have
    // three decimals, temperatures and volumes two.
    p.P = {0.5, 0.5, 0.5015};
    p.Po = 0.5;
    p.PP = 0.1;
    // The texts are empty for whatever is not marked as measured, so these marks are needed for
    // the values to appear.
    p.tReadings = 1;
    p.vMeasured = true;
    p.pReadings = kPressureReadings;
    const TPointTexts t = results.PointTexts(2, 1);
    const std::vector<std::string> shown{t.T.toStdString(),  t.To.toStdString(), t.TP.toStdString(),
                                         t.V.toStdString(),  t.Vo.toStdString(), t.VP.toStdString(),
                                         t.P.toStdString(),  t.Po.toStdString(), t.PP.toStdString()};
    EXPECT_EQ(shown, (std::vector<std::string>{"70.00", "0.00", "-0.12", "40.00", "40.00",
                                               "100000000000000000000.00", "0.501", "0.500", "0.100"}));
    // Correction coefficients have four decimals, so 0.12345 becomes 0.1235 and 1.00004 becomes
    // 1.0000.
    results.Channel(2).temperature = {0.12345, 1.00004, 0};
    results.Channel(2).pressure = {-0.00005, 0.99999, 2e-5};
    const TCorrectionTexts tc = results.TemperatureCorrectionTexts(2);
    const TCorrectionTexts pc = results.PressureCorrectionTexts(2);
    EXPECT_EQ(tc.add.toStdString() + " " + tc.mul.toStdString() + " " + tc.quad.toStdString(), "0.1235 1.0000 0.0000");
    EXPECT_EQ(pc.add.toStdString() + " " + pc.mul.toStdString() + " " + pc.quad.toStdString(), "-0.0001 1.0000 0.0000");
}

// A run that ended early (a fault, the operator's stop): what was not measured is neither a zero
// nor a pass.
TEST_F(PoverkaResultsTest, WhatWasNotMeasuredIsShownEmptyAndJudgesNothing)
{
    struct Case {
        const char* name;
        int pointsMeasured;   // pressure points 2, 1, 0 in the run's order, 3 readings each
        double lastReading;   // the last reading of the last point measured, on Po 64 of 100
        TVerdict verdict;
    };
    const Case cases[] = {
        {"nothing measured", 0, 64, TVerdict::NotTested},
        {"one point of three, fit", 1, 64.2, TVerdict::NotTested},
        {"one point of three, out of tolerance", 1, 66, TVerdict::Unfit},
        {"all three points", 3, 64.2, TVerdict::Fit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPoverkaResults r;
        for (int i = 0; i < c.pointsMeasured; ++i) {
            const int point = 2 - i;
            // Only the last sample of the last point differs from 64. A final 66 gives a mean of
            // 64.667 and an error of 0.667 %, beyond 0.5; a final 64.2 gives 0.067 %.
            for (int sample = 1; sample <= 3; ++sample)
                r.AnalyzePressure(1, point, sample, 64, i + 1 == c.pointsMeasured && sample == 3 ? c.lastReading : 64, 100);
        }
        EXPECT_EQ(r.Verdict(1, kVerdictPressure), c.verdict);
        // Points are measured from 2 downwards, so the ones left over are the lowest: after one
        // measured point, 0 and 1 must be empty.
        for (int point = 0; point < 3 - c.pointsMeasured; ++point) {
            const TPointTexts t = r.PointTexts(1, point);
            EXPECT_EQ((t.P + t.Po + t.PP).toStdString(), "") << point;
        }
    }

    // Two readings of three: the mean and the error of those two, shown; no verdict yet.
    TPoverkaResults r;
    r.AnalyzePressure(2, 2, 1, 64, 64.1, 100);
    r.AnalyzePressure(2, 2, 2, 64, 64.3, 100);
    EXPECT_NEAR(r.PressureMean(2, 2), 64.2, 1e-12);
    EXPECT_NEAR(r.Point(2, 2).PP, 0.2, 1e-9);
    EXPECT_EQ(r.PointTexts(2, 2).P.toStdString(), "64.200");
    EXPECT_EQ(r.Verdict(2, kVerdictPressure), TVerdict::NotTested);

    // Heat: a point counts once its temperature is measured; one point of three judges nothing
    // unless it is out of tolerance.
    r.SetReferenceTemperature(3, 2, 130);
    r.AnalyzeTemperature(3, 2, 1, 130);
    EXPECT_EQ(r.Verdict(3, kVerdictHeat), TVerdict::NotTested);
    r.SetReferenceTemperature(4, 2, 130);
    r.AnalyzeTemperature(4, 2, 1, 131);
    // 131 against 130 is about 0.77 %, beyond the 0.3 % for temperature. One bad point settles the
    // verdict, while the good one of channel 3 leaves it open.
    EXPECT_EQ(r.Verdict(4, kVerdictHeat), TVerdict::Unfit);
    EXPECT_EQ(r.PointTexts(3, 2).T.toStdString(), "130.00");
    // Within one point each quantity is shown by its own mark: the temperature was measured, the
    // volume was not.
    EXPECT_EQ(r.PointTexts(3, 2).V.toStdString(), "");
    EXPECT_EQ(r.PointTexts(3, 1).T.toStdString(), "");
}

TEST_F(PoverkaResultsTest, ClearingTouchesOnlyItsSideOfTheRange)
{
    for (int c = 1; c <= 6; ++c) {
        results.Point(c, 0).To = 30;
        results.Point(c, 0).Po = 1;
        results.Point(c, 0).W = 5;
        results.Point(c, 0).wMeasured = true;
    }
    // The two ranges overlap in channel 3 only, so channel 2 shows the temperature side cleared
    // alone and channel 4 the pressure side alone.
    results.ClearTemperatureSide(2, 3);
    results.ClearPressureSide(3, 4);
    EXPECT_EQ(results.Point(1, 0).To, 30);
    EXPECT_EQ(results.Point(2, 0).To, 0);
    EXPECT_EQ(results.Point(2, 0).W, 5); // heat results are overwritten point by point
    EXPECT_FALSE(results.Point(2, 0).wMeasured); // but none of them is of the next run
    EXPECT_TRUE(results.Point(1, 0).wMeasured);
    EXPECT_EQ(results.Point(2, 0).Po, 1);
    EXPECT_EQ(results.Point(4, 0).Po, 0);
    EXPECT_EQ(results.Point(4, 0).To, 30);
}
