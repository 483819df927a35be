/*
 * Converts the pressure to kgf/cm², evaluates nested polynomials in the temperature and logs the
 * result. The casts to float in between are part of the calculation: removing one changes the last
 * bits of the result.
 */
#include "bench/core/water_properties.h"

#include "bench/core/debug_out.h"

namespace brenmo::zeb {

namespace {

using Extended = long double;

// MPa to kgf/cm², held in single precision.
float kgfFromMPa(float AP)
{
    return float(Extended(AP) * 10.1972L);
}

} // namespace

float CalcEnthalpy(float AT, float AP)
{
    const float p = kgfFromMPa(AP);
    const Extended t = AT;
    // kcal/kg at zero pressure, then the pressure term, then kcal to kJ.
    const float h0 = float(
        t * (1.0051094L
             + t * (-2.0349e-4L + t * (2.5334e-6L + t * (-1.3463e-8L + t * (4.665e-11L - 4.8503e-14L * t)))))
        - 0.0038075L);
    const float h1 = float(Extended(h0)
                           + Extended(p) * (0.023851L + t * (-1.0046e-4L + t * (6.5398e-7L - 2.609e-9L * t))));
    // At 0 °C and zero pressure h1 is -0.0038075 kcal/kg, which gives about -0.016 kJ/kg.
    const float result = float(Extended(h1) * 4186.8L / 1000);
    // The second number logged is the converted pressure in kgf/cm², not the argument in MPa.
    DebugOutFmt("CalcEnthalpy({:.2f}, {:.2f}) = {:.2f}", AT, p, result);
    return result;
}

float CalcDensity(float AT, float AP)
{
    const float p = kgfFromMPa(AP);
    const Extended P = p;
    const Extended tau = float(Extended(AT) / 100);
    Extended rho;
    // The polynomials do not quite meet: at 100 °C and zero pressure this one gives about 958.34,
    // the other 958.36.
    if (AT <= 100) {
        rho = (((((12.742L - 0.033875L * P) * tau + (0.096667L * P - 44.488L)) * tau
                 + (68.806L - 0.11255L * P)) * tau
                + (0.083292L * P - 84.927L)) * tau
               + (6.4159L - 0.037762L * P)) * tau
              + 0.049917L * P + 999.792L;
    } else {
        rho = (((((-1.3864L - 0.0005625L * P) * tau + (7.325L + 0.054517L * P)) * tau
                 + (-15.474L - 0.27408L * P)) * tau
                + (0.52327L * P - 5.0668L)) * tau
               + (-38.224L - 0.42067L * P)) * tau
              + 0.16333L * P + 1011.185L;
    }
    const float result = float(rho);
    DebugOutFmt("CalcDensity({:.2f}, {:.2f}) = {:.2f}", AT, p, result);
    return result;
}

} // namespace brenmo::zeb
