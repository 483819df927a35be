#include "bench/devices/regression_calibrate.h"

#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/power_sums.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <span>

namespace brenmo::zeb {

namespace {

using Real = long double;

// Abscissae closer together than this, relative to their size, are taken as equal.
constexpr double kSameAbscissa = 8 * DBL_EPSILON;
// A quadratic system whose determinant (on abscissae scaled to [-1, 1]) is below this share of
// N³ has fewer than three usable abscissae.
constexpr Real kNegligibleDet = 1e-14L;

// Polynomial of degree DEGREE (1 or 2) through V over X by least squares; false when the
// points do not determine it. The normal equations are solved by Cramer's rule on abscissae
// centred on their mean and scaled to [-1, 1], which keeps them well conditioned whatever the
// range of X (a calibration near 100 Ohm, or 0.1 after scaling), then turned back into the
// coefficients of X.
bool fitPolynomial(std::span<const double> x, std::span<const double> v, int degree, std::array<double, 3>& out)
{
    const std::size_t n = x.size();
    if (n == 0 || v.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(v[i]))
            return false;
    Real mean = 0;
    double largest = 0;
    for (double xi : x) {
        mean += xi;
        largest = std::max(largest, std::fabs(xi));
    }
    mean /= Real(n);
    Real spread = 0;
    for (double xi : x)
        spread = std::max(spread, std::fabs(Real(xi) - mean));
    if (spread == 0 || spread <= kSameAbscissa * largest)
        return false;

    std::array<Real, 5> t{}; // Σt^k
    std::array<Real, 3> tv{}; // Σt^k·v
    for (std::size_t i = 0; i < n; ++i) {
        const Real ti = (Real(x[i]) - mean) / spread;
        Real p = 1;
        for (int k = 0; k <= 4; ++k) {
            t[std::size_t(k)] += p;
            if (k <= 2)
                tv[std::size_t(k)] += p * Real(v[i]);
            p *= ti;
        }
    }

    Real a = 0, b = 0, c = 0;
    if (degree == 1) {
        const Real det = t[0] * t[2] - t[1] * t[1]; // about N·Σt², at least N here
        if (!(det > 0))
            return false;
        a = (t[2] * tv[0] - t[1] * tv[1]) / det;
        b = (t[0] * tv[1] - t[1] * tv[0]) / det;
    } else {
        const Real m00 = t[2] * t[4] - t[3] * t[3];
        const Real m01 = t[2] * t[3] - t[1] * t[4];
        const Real m02 = t[1] * t[3] - t[2] * t[2];
        const Real m11 = t[0] * t[4] - t[2] * t[2];
        const Real m12 = t[1] * t[2] - t[0] * t[3];
        const Real m22 = t[0] * t[2] - t[1] * t[1];
        const Real det = t[0] * m00 + t[1] * m01 + t[2] * m02;
        if (!(std::fabs(det) > kNegligibleDet * t[0] * t[0] * t[0]))
            return false;
        a = (m00 * tv[0] + m01 * tv[1] + m02 * tv[2]) / det;
        b = (m01 * tv[0] + m11 * tv[1] + m12 * tv[2]) / det;
        c = (m02 * tv[0] + m12 * tv[1] + m22 * tv[2]) / det;
    }
    // Back from t = (x - mean) / spread to x.
    const Real cs = c / (spread * spread);
    const Real bs = b / spread;
    const std::array<double, 3> result{double(a - bs * mean + cs * mean * mean), double(bs - 2 * cs * mean),
                                       double(cs)};
    for (double r : result)
        if (!std::isfinite(r))
            return false;
    out = result;
    return true;
}

} // namespace

TRegressionCalibrate::TRegressionCalibrate(int n)
    : N(n), X(std::size_t(std::max(n, 0))), Y(std::size_t(std::max(n, 0))), D(std::size_t(std::max(n, 0)))
{
}

void TRegressionCalibrate::fillSums(int highest)
{
    double* sums[] = {&S0, &S1, &S2, &S3, &S4};
    for (int k = 0; k <= highest; ++k)
        *sums[k] = double(SumPow(X, k));
}

void TRegressionCalibrate::traceResult() const
{
    DebugOutFmt("a: {:g} b: {:g} c: {:g}", A, B, C);
}

void TRegressionCalibrate::FitDeviation(std::uint8_t mode)
{
    for (std::size_t i = 0; i < X.size(); ++i) {
        D[i] = Y[i] - X[i]; // the deviation of the unscaled reading
        X[i] = K * X[i];
    }
    switch (mode) {
    case 0:
        fitOffset();
        break;
    case 1:
        fitLinear();
        break;
    case 2:
        fitQuadratic();
        break;
    default:
        break;
    }
    traceResult();
}

void TRegressionCalibrate::fitOffset()
{
    S0 = N;
    Real sum = 0;
    for (double d : D)
        sum += d;
    const double a = N > 0 ? double(sum / Real(N)) : NAN;
    if (!std::isfinite(a))
        LastErr.RaiseFmt("TRegressionCalibrate.FitOffset - N = {}", N);
    A = a;
}

void TRegressionCalibrate::fitLinear()
{
    DebugOut("Reg1");
    fillSums(2);
    std::array<double, 3> abc{};
    if (!fitPolynomial(X, D, 1, abc))
        LastErr.Raise("TRegressionCalibrate.FitLinear - det = 0");
    A = abc[0];
    B = abc[1];
}

void TRegressionCalibrate::fitQuadratic()
{
    DebugOut("Reg2");
    fillSums(4);
    std::array<double, 3> abc{};
    if (!fitPolynomial(X, D, 2, abc))
        LastErr.Raise("TRegressionCalibrate.FitQuadratic - det = 0");
    A = abc[0];
    B = abc[1];
    C = abc[2];
}

void TRegressionCalibrate::LeastSquares()
{
    DebugOut("LeastSquares");
    std::array<double, 3> abc{};
    if (!fitPolynomial(X, Y, 1, abc))
        LastErr.Raise("TRegressionCalibrate.LeastSquares - det = 0");
    A = abc[0];
    B = abc[1];
    C = 0;
    traceResult();
}

} // namespace brenmo::zeb
