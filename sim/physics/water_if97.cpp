#include "sim/physics/water_if97.h"

#include <algorithm>
#include <cmath>

namespace brenmo::sim {
namespace {

// Region 1 of IAPWS-IF97: the dimensionless Gibbs free energy gamma(pi, tau) is the sum of
// n (7.1 - pi)^I (tau - 1.222)^J over these terms.
struct Term {
    int i, j;
    double n;
};

constexpr Term kTerms[34] = {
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
    {29, -38, 0.26335781662795e-22}, {30, -39, -0.11947622640071e-22}, {31, -40, 0.18228094581404e-23},
    {32, -41, -0.93537087292458e-25},
};

constexpr double kR = 0.461526;   // specific gas constant, kJ/(kg K)
constexpr double kPStar = 16.53;  // MPa
constexpr double kTStar = 1386.0; // K

double kelvin(double celsius) { return celsius + 273.15; }

} // namespace

double waterEnthalpy(double pMPa, double celsius)
{
    double T = kelvin(celsius);
    double pi = pMPa / kPStar, tau = kTStar / T;
    double gammaTau = 0;
    for (const Term& t : kTerms)
        gammaTau += t.n * std::pow(7.1 - pi, t.i) * t.j * std::pow(tau - 1.222, t.j - 1);
    return kR * T * tau * gammaTau;
}

double waterDensity(double pMPa, double celsius)
{
    double T = kelvin(celsius);
    double pi = pMPa / kPStar, tau = kTStar / T;
    double gammaPi = 0;
    for (const Term& t : kTerms)
        if (t.i != 0)
            gammaPi += -t.n * t.i * std::pow(7.1 - pi, t.i - 1) * std::pow(tau - 1.222, t.j);
    // v = R T pi gamma_pi / p = R T gamma_pi / p*; R in kJ/(kg K) and p* in MPa give dm³/kg.
    double v = kR * T * gammaPi / kPStar / 1000.0;
    return 1.0 / v;
}

double waterMPa(double mpa) { return std::clamp(std::isfinite(mpa) ? mpa : 0.0, 0.0, 100.0); }
double waterCelsius(double celsius) { return std::clamp(std::isfinite(celsius) ? celsius : 0.0, 0.0, 350.0); }

} // namespace brenmo::sim
