#include "sim/physics/rtd.h"

#include <cmath>

namespace brenmo::sim {
namespace {

struct Curve {
    double a, b, c;      // coefficients of the standard
    double tMin, tMax;   // range of the characteristic, °C
    bool copper;
};

Curve curveOf(RtdCurve curve)
{
    switch (curve) {
    case RtdCurve::Pt385: return {3.9083e-3, -5.775e-7, -4.183e-12, -200, 850, false};
    case RtdCurve::Pt391: return {3.9690e-3, -5.841e-7, -4.330e-12, -200, 850, false};
    case RtdCurve::Cu426: return {4.26e-3, 0, 0, -50, 200, true};
    case RtdCurve::Cu428: return {4.28e-3, -6.2032e-7, 8.5154e-10, -180, 200, true};
    }
    return {};
}

double ratioOf(const Curve& k, double t)
{
    if (k.copper) // linear above 0 °C; 1.428 copper bends below it
        return t >= 0 ? 1 + k.a * t : 1 + k.a * t + k.b * t * (t + 6.7) + k.c * t * t * t;
    double w = 1 + k.a * t + k.b * t * t;
    return t >= 0 ? w : w + k.c * (t - 100) * t * t * t;
}

} // namespace

double rtdRatio(RtdCurve curve, double celsius) { return ratioOf(curveOf(curve), celsius); }

std::optional<double> rtdTemperature(RtdCurve curve, double ratio)
{
    const Curve k = curveOf(curve);
    if (!std::isfinite(ratio) || ratio < ratioOf(k, k.tMin) || ratio > ratioOf(k, k.tMax))
        return std::nullopt;
    // Newton's method on a monotonic curve, from the straight line through 0 °C.
    double t = (ratio - 1) / k.a;
    for (int i = 0; i < 50; ++i) {
        const double h = 1e-3;
        double slope = (ratioOf(k, t + h) - ratioOf(k, t - h)) / (2 * h);
        double step = (ratioOf(k, t) - ratio) / slope;
        t -= step;
        if (std::fabs(step) < 1e-10)
            break;
    }
    return t;
}

} // namespace brenmo::sim
