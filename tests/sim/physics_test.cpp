// The device physics: thermometer characteristics and water properties against published values.

#include <gtest/gtest.h>

#include "sim/physics/rtd.h"
#include "sim/physics/water_if97.h"

using namespace brenmo::sim;

namespace {

TEST(SimRtd, CharacteristicsMatchTheirTablesBothWays)
{
    struct Case {
        RtdCurve curve;
        double celsius;
        double ratio; // R / R0 by the standard's equations (Pt100 1.385: 60.26, 138.51, 280.98 Ohm)
    };
    const Case cases[] = {
        {RtdCurve::Pt385, 100, 1.385055},  {RtdCurve::Pt385, -100, 0.6025584}, {RtdCurve::Pt385, 500, 2.809775},
        {RtdCurve::Pt391, 100, 1.391059},  {RtdCurve::Pt391, -50, 0.8000086},  {RtdCurve::Cu426, 100, 1.426},
        {RtdCurve::Cu426, -50, 0.787},     {RtdCurve::Cu428, 150, 1.642},     {RtdCurve::Cu428, -100, 0.5653609},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(rtdRatio(c.curve, c.celsius), c.ratio, 2e-6) << c.celsius;
        auto t = rtdTemperature(c.curve, c.ratio);
        ASSERT_TRUE(t) << c.celsius;
        EXPECT_NEAR(*t, c.celsius, 1e-3) << c.celsius;
    }
    // Pt100 of the 1.385 table reads 138.51 Ohm at 100 °C, the table's rounding of 138.5055.
    EXPECT_NEAR(*rtdTemperature(RtdCurve::Pt385, 1.3851), 100.0, 0.012);
    // Outside a characteristic's range there is no temperature.
    EXPECT_FALSE(rtdTemperature(RtdCurve::Cu426, rtdRatio(RtdCurve::Cu426, -51)));
    EXPECT_FALSE(rtdTemperature(RtdCurve::Pt385, rtdRatio(RtdCurve::Pt385, 851)));
    EXPECT_FALSE(rtdTemperature(RtdCurve::Pt385, 0.0));
}

TEST(SimWater, Region1MatchesTheFormulationsTestValues)
{
    struct Case {
        double kelvin, mpa, volume, enthalpy; // m³/kg, kJ/kg
    };
    const Case cases[] = {
        {300, 3, 0.100215168e-2, 0.115331273e3},
        {300, 80, 0.971180894e-3, 0.184142828e3},
        {500, 3, 0.120241800e-2, 0.975542239e3},
    };
    for (const Case& c : cases) {
        // The values are given to nine digits.
        EXPECT_NEAR(waterEnthalpy(c.mpa, c.kelvin - 273.15), c.enthalpy, c.enthalpy * 1e-8) << c.kelvin << " K " << c.mpa << " MPa";
        EXPECT_NEAR(1.0 / waterDensity(c.mpa, c.kelvin - 273.15), c.volume, c.volume * 1e-8) << c.kelvin << " K " << c.mpa << " MPa";
    }
    EXPECT_NEAR(waterDensity(0.1, 20), 998.2, 0.1);
}

} // namespace
