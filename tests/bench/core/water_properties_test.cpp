// The bench's water formulas: bit-exact against values computed independently (exact
// rational arithmetic, rounded to single precision at the same points), and close to the
// IAPWS-IF97 reference wherever water is liquid.

#include "bench/core/water_properties.h"
#include "tests/bench/core/if97_reference.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace brenmo::zeb;

TEST(IF97Reference, MatchesTheStandardsCheckValues)
{
    struct Check {
        double T, p, v, h;
    };
    // Region 1 check values of the formulation.
    const Check checks[] = {
        {300, 3, 0.100215168e-2, 0.115331273e3},
        {300, 80, 0.971180894e-3, 0.184142828e3},
        {500, 3, 0.120241800e-2, 0.975542239e3},
    };
    for (const Check& c : checks) {
        EXPECT_NEAR(if97::specificVolume(c.T, c.p) / c.v, 1, 1e-8) << c.T << " K " << c.p << " MPa";
        EXPECT_NEAR(if97::enthalpy(c.T, c.p) / c.h, 1, 1e-8) << c.T << " K " << c.p << " MPa";
    }
    // Saturation pressures of region 4.
    EXPECT_NEAR(if97::saturationPressure(300) / 0.353658941e-2, 1, 1e-8);
    EXPECT_NEAR(if97::saturationPressure(500) / 0.263889776e1, 1, 1e-8);
    EXPECT_NEAR(if97::saturationPressure(600) / 0.123443146e2, 1, 1e-8);
}

TEST(WaterProperties, GoldenValuesToTheLastBit)
{
    struct Golden {
        float t, p, enthalpy, density;
    };
    const Golden golden[] = {
        {0, 0, -0x1.052e6ap-6f /* -0.01594124 */, 0x1.f3e560p+9f /* 999.792 */},
        {20, 0, 0x1.4f88c4p+6f /* 83.88356 */, 0x1.f314aap+9f /* 998.1614 */},
        {100, 0, 0x1.a300f8p+8f /* 419.0038 */, 0x1.df2ba2p+9f /* 958.3409 */},
        {150, 0, 0x1.3be986p+9f /* 631.8244 */, 0x1.ca63b0p+9f /* 916.7788 */},
        {4, 0.6f, 0x1.167a12p+4f /* 17.4048 */, 0x1.f41b64p+9f /* 1000.214 */},
        {70, 1.6f, 0x1.264756p+8f /* 294.2787 */, 0x1.e93798p+9f /* 978.4343 */},
        {100, 1, 0x1.a3c2d0p+8f /* 419.761 */, 0x1.df6746p+9f /* 958.8068 */},
        {100.5f, 1, 0x1.a5de3cp+8f /* 421.8681 */, 0x1.df3b6cp+9f /* 958.4642 */},
        {130, 2.5f, 0x1.11ec54p+9f /* 547.8463 */, 0x1.d4051ap+9f /* 936.0399 */},
        {45.5f, 0.25f, 0x1.7d68acp+7f /* 190.7044 */, 0x1.ef07e0p+9f /* 990.0615 */},
        {5, 0, 0x1.501486p+4f /* 21.00501 */, 0x1.f3f454p+9f /* 999.9088 */},
    };
    for (const Golden& g : golden) {
        EXPECT_EQ(CalcEnthalpy(g.t, g.p), g.enthalpy) << g.t << " °C " << g.p << " MPa";
        EXPECT_EQ(CalcDensity(g.t, g.p), g.density) << g.t << " °C " << g.p << " MPa";
    }
    // One kgf/cm² more near 0 °C adds about 0.1 kJ/kg.
    const float perKgf = (CalcEnthalpy(1, 1 / 10.1972f) - CalcEnthalpy(1, 0));
    EXPECT_NEAR(perKgf, 0.1, 0.005);
}

TEST(WaterProperties, CloseToIF97WhereWaterIsLiquid)
{
    // Thousands of evaluations: keep their debug traces out of the test log.
    QLoggingCategory::setFilterRules("brenmo.zeb.debug=false");
    // The bench's pressure is gauge pressure: the reference gets the atmosphere added.
    constexpr double kAtmosphere = 0.101325;
    // The approximations hold to these bounds over the bench's range (1..150 °C, 0..2.5 MPa).
    constexpr double kEnthalpyTolerance = 0.25; // kJ/kg
    constexpr double kDensityTolerance = 0.1;  // kg/m³
    double worstH = 0;
    double worstRho = 0;
    int compared = 0;
    for (int t = 1; t <= 150; t += 1) {
        for (double p = 0; p <= 2.5001; p += 0.1) {
            const double T = t + 273.15;
            const double pAbs = p + kAtmosphere;
            if (pAbs <= if97::saturationPressure(T) * 1.01)
                continue; // steam or too near boiling
            ++compared;
            const double h = CalcEnthalpy(float(t), float(p));
            const double rho = CalcDensity(float(t), float(p));
            const double hRef = if97::enthalpy(T, pAbs);
            const double rhoRef = 1 / if97::specificVolume(T, pAbs);
            worstH = std::max(worstH, std::abs(h - hRef));
            worstRho = std::max(worstRho, std::abs(rho - rhoRef));
            EXPECT_NEAR(h, hRef, kEnthalpyTolerance) << t << " °C " << p << " MPa";
            EXPECT_NEAR(rho, rhoRef, kDensityTolerance) << t << " °C " << p << " MPa";
        }
    }
    EXPECT_GT(compared, 3000);
    RecordProperty("worst_enthalpy_difference", std::to_string(worstH));
    RecordProperty("worst_density_difference", std::to_string(worstRho));
    QLoggingCategory::setFilterRules("");
}
