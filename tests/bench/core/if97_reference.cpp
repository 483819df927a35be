/*
 * Computes volume and enthalpy of liquid water, and the boiling pressure, from fixed coefficient
 * tables. The first two share one pass over the region 1 table, which yields both derivatives of
 * the Gibbs energy, and each scales the one it needs. The saturation pressure uses its own table
 * and a closed formula. Nothing is kept between calls and no range is checked, so callers must
 * stay within the limits of the equations.
 */
#include "tests/bench/core/if97_reference.h"

#include <cmath>

namespace if97 {

namespace {

constexpr double R = 0.461526; // kJ/(kg·K)

struct Term {
    int I;
    int J;
    double n;
};

// Region 1: dimensionless Gibbs free energy γ(π, τ) = Σ n (7.1 − π)^I (τ − 1.222)^J.
constexpr Term kRegion1[34] = {
    {0, -2, 0.14632971213167},     {0, -1, -0.84548187169114},    {0, 0, -0.37563603672040e1},
    {0, 1, 0.33855169168385e1},    {0, 2, -0.95791963387872},     {0, 3, 0.15772038513228},
    {0, 4, -0.16616417199501e-1},  {0, 5, 0.81214629983568e-3},   {1, -9, 0.28319080123804e-3},
    {1, -7, -0.60706301565874e-3}, {1, -1, -0.18990068218419e-1}, {1, 0, -0.32529748770505e-1},
    {1, 1, -0.21841717175414e-1},  {1, 3, -0.52838357969930e-4},  {2, -3, -0.47184321073267e-3},
    {2, 0, -0.30001780793026e-3},  {2, 1, 0.47661393906987e-4},   {2, 3, -0.44141845330846e-5},
    {2, 17, -0.72694996297594e-15}, {3, -4, -0.31679644845054e-4}, {3, 0, -0.28270797985312e-5},
    {3, 6, -0.85205128120103e-9},  {4, -5, -0.22425281908000e-5}, {4, -2, -0.65171222895601e-6},
    {4, 10, -0.14341729937924e-12}, {5, -8, -0.40516996860117e-6}, {8, -11, -0.12734301741641e-8},
    {8, -6, -0.17424871230634e-9}, {21, -29, -0.68762131295531e-18}, {23, -31, 0.14478307828521e-19},
    {29, -38, 0.26335781662795e-22}, {30, -39, -0.11947622640071e-22},
    {31, -40, 0.18228094581404e-23}, {32, -41, -0.93537087292458e-25},
};

// Pressure and temperature are divided by these to get π and τ; they belong to the region 1 table
// and cannot be changed apart from it.
constexpr double kPStar = 16.53; // MPa
constexpr double kTStar = 1386;  // K

// ∂γ/∂π and ∂γ/∂τ.
void gibbsDerivatives(double T, double p, double& gammaPi, double& gammaTau)
{
    const double pi = p / kPStar;
    const double tau = kTStar / T;
    gammaPi = 0;
    gammaTau = 0;
    for (const Term& t : kRegion1) {
        // The minus sign is the inner derivative of 7.1 − π. Terms with I = 0 drop out through the
        // factor I, provided the base is not zero; at 100 MPa π is about 6.05, so it stays
        // positive.
        gammaPi += -t.n * t.I * std::pow(7.1 - pi, t.I - 1) * std::pow(tau - 1.222, t.J);
        gammaTau += t.n * std::pow(7.1 - pi, t.I) * t.J * std::pow(tau - 1.222, t.J - 1);
    }
}

// Region 4: the saturation line.
constexpr double kSat[10] = {
    0.11670521452767e4,  -0.72421316703206e6, -0.17073846940092e2, 0.12020824702470e5,
    -0.32325550322333e7, 0.14915108613530e2,  -0.48232657361591e4, 0.40511340542057e6,
    -0.23855557567849,   0.65017534844798e3,
};

} // namespace

double specificVolume(double T, double p)
{
    double gammaPi = 0;
    double gammaTau = 0;
    gibbsDerivatives(T, p, gammaPi, gammaTau);
    const double pi = p / kPStar;
    // v = π γπ R T / p, with R in kJ/(kg·K) and p in MPa: kJ/MPa = 1e-3 m³.
    return pi * gammaPi * R * T / p * 1e-3;
}

double enthalpy(double T, double p)
{
    double gammaPi = 0;
    double gammaTau = 0;
    gibbsDerivatives(T, p, gammaPi, gammaTau);
    // T cancels out, leaving 1386 · 0.461526 ≈ 639.675 kJ/kg times γτ, so no unit factor is
    // needed.
    return (kTStar / T) * gammaTau * R * T;
}

double saturationPressure(double T)
{
    // The divisor would vanish at T = 650.175 K, about 3 K above the upper limit of 647.096 K.
    const double theta = T + kSat[8] / (T - kSat[9]);
    const double A = theta * theta + kSat[0] * theta + kSat[1];
    const double B = kSat[2] * theta * theta + kSat[3] * theta + kSat[4];
    const double C = kSat[5] * theta * theta + kSat[6] * theta + kSat[7];
    // The quadratic's solution is the fourth root of the pressure in MPa, hence the power of four
    // below.
    const double root = 2 * C / (-B + std::sqrt(B * B - 4 * A * C));
    return std::pow(root, 4);
}

} // namespace if97
