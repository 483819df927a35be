// Least-squares fits of calibration points: reference values, the documented cases, and point
// sets that determine no fit.

#include "bench/devices/regression_calibrate.h"
#include "tests/bench/comm/manager_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using brenmo::zeb::TRegressionCalibrate;
using testing_support::errorOf;

namespace {

TRegressionCalibrate points(const std::vector<double>& x, const std::vector<double>& y, double k = 0)
{
    TRegressionCalibrate r(int(x.size()));
    r.X = x;
    r.Y = y;
    r.K = k;
    return r;
}

void expectNear(double got, double want, double rel, const char* what)
{
    EXPECT_LE(std::fabs(got - want), rel * std::fabs(want) + 1e-15) << what << ": " << got << " vs " << want;
}

} // namespace

// The reference coefficients are the exact least-squares solutions for the given doubles (the
// normal equations solved in rational arithmetic with Python's fractions, then rounded).
// numpy.polyfit(x, v, degree) agrees with them within 3e-13 relative on every set but the
// second, where its own rounding is 4e-12 off: the offset there is a small difference of large
// terms.
TEST(RegressionCalibrate, FitsAgreeWithExactLeastSquares)
{
    struct Case {
        const char* name;
        int mode; // -1 LeastSquares, else FitDeviation(mode)
        double k;
        std::vector<double> x, y;
        double a, b, c;
    };
    const Case cases[] = {
        {"line", -1, 0, {0, 50, 100}, {0.12, 50.07, 99.95}, 0.1316666666666663, 0.9983000000000001, 0},
        {"line near 120 Ohm", -1, 0, {100.0, 119.4, 138.5}, {100.03, 119.38, 138.56}, -0.06857953063299438,
         1.0007704347356774, 0},
        {"deviation line, K 0.01", 1, 0.01, {0, 40, 80, 120}, {0.2, 40.1, 80.3, 120.2}, 0.1699999999999997,
         0.050000000000001064, 0},
        {"deviation quadratic through three, K 0.001", 2, 0.001, {100.0, 119.4, 138.5}, {100.25, 119.52, 138.61},
         2.835921284415957, -41.904591333543166, 160.45378489383597},
        {"deviation quadratic over five, K 0.001", 2, 0.001, {0, 25, 50, 75, 100},
         {0.11, 25.16, 50.09, 75.22, 100.05}, 0.10371428571428538, 2.5028571428572466, -27.428571428572745},
    };
    for (const Case& c : cases) {
        TRegressionCalibrate r = points(c.x, c.y, c.k);
        if (c.mode < 0)
            r.LeastSquares();
        else
            r.FitDeviation(std::uint8_t(c.mode));
        expectNear(r.A, c.a, 1e-12, c.name);
        expectNear(r.B, c.b, 1e-12, c.name);
        expectNear(r.C, c.c, 1e-12, c.name);
    }
}

TEST(RegressionCalibrate, DocumentedCases)
{
    TRegressionCalibrate r = points({0, 50, 100}, {0.1, 50.1, 100.1}, 0.001);
    r.FitDeviation(0);
    EXPECT_NEAR(r.A, 0.1, 1e-12);
    EXPECT_EQ(r.S0, 3);
    EXPECT_EQ(r.X, (std::vector<double>{0, 0.05, 0.1})); // scaled in place
    EXPECT_NEAR(r.D[1], 0.1, 1e-12);

    r.X = {0, 50, 100};
    r.FitDeviation(1);
    EXPECT_NEAR(r.A, 0.1, 1e-12);
    EXPECT_NEAR(r.B, 0, 1e-10);
    EXPECT_NEAR(r.S1, 0.15, 1e-15);

    TRegressionCalibrate line = points({1, 2, 3}, {3, 5, 7});
    line.C = 9;
    line.LeastSquares();
    EXPECT_NEAR(line.A, 1, 1e-14);
    EXPECT_NEAR(line.B, 2, 1e-14);
    EXPECT_EQ(line.C, 0);
    EXPECT_EQ(line.X, (std::vector<double>{1, 2, 3}));

    // D = 1 + 2x + 3x² on abscissae already scaled (K = 1).
    std::vector<double> x{0.1, 0.5, 0.9}, y;
    for (double xi : x)
        y.push_back(xi + 1 + 2 * xi + 3 * xi * xi);
    TRegressionCalibrate quad = points(x, y, 1);
    quad.FitDeviation(2);
    EXPECT_NEAR(quad.A, 1, 1e-12);
    EXPECT_NEAR(quad.B, 2, 1e-12);
    EXPECT_NEAR(quad.C, 3, 1e-12);
    EXPECT_NEAR(quad.S4, std::pow(0.1, 4) + std::pow(0.5, 4) + std::pow(0.9, 4), 1e-15);

    // The offset fit leaves the other terms of the quadratic one.
    quad.X = x;
    quad.Y = {5, 5, 5};
    quad.FitDeviation(0);
    EXPECT_NEAR(quad.B, 2, 1e-12);
    EXPECT_NEAR(quad.C, 3, 1e-12);

    // Any other mode computes the deviations and scales only.
    TRegressionCalibrate other = points({10, 20}, {11, 23}, 0.5);
    other.FitDeviation(3);
    EXPECT_EQ(other.D, (std::vector<double>{1, 3}));
    EXPECT_EQ(other.X, (std::vector<double>{5, 10}));
    EXPECT_EQ(other.A, 0);
}

TEST(RegressionCalibrate, PointsThatDetermineNoFitLeaveTheCoefficients)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int mode;
        std::vector<double> x, y;
        const char* error;
    };
    const Case cases[] = {
        {"all abscissae equal", -1, {2, 2, 2}, {1, 2, 3}, "TRegressionCalibrate.LeastSquares - det = 0"},
        {"equal up to rounding", -1, {0.1 + 0.2, 0.3, 0.3}, {1, 2, 3}, "TRegressionCalibrate.LeastSquares - det = 0"},
        {"one point for a line", 1, {5}, {6}, "TRegressionCalibrate.FitLinear - det = 0"},
        {"two distinct of three", 2, {1, 2, 2}, {1, 2, 3}, "TRegressionCalibrate.FitQuadratic - det = 0"},
        {"a reading is NaN", 1, {1, nan, 3}, {1, 2, 3}, "TRegressionCalibrate.FitLinear - det = 0"},
        {"no points", 0, {}, {}, "TRegressionCalibrate.FitOffset - N = 0"},
    };
    for (const Case& c : cases) {
        TRegressionCalibrate r = points(c.x, c.y, 1);
        r.A = 7;
        r.B = 8;
        r.C = 9;
        EXPECT_EQ(errorOf([&] {
                      if (c.mode < 0)
                          r.LeastSquares();
                      else
                          r.FitDeviation(std::uint8_t(c.mode));
                  }),
                  c.error)
            << c.name;
        EXPECT_EQ(r.A, 7) << c.name;
        EXPECT_EQ(r.B, 8) << c.name;
        EXPECT_EQ(r.C, 9) << c.name;
    }
}
