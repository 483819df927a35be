#pragma once
// Specific enthalpy and density of water as the heat calculators compute them: polynomial
// approximations in the temperature with pressure terms, in kgf/cm² inside. Results and the
// stated intermediates are rounded to single precision exactly where the calculators round,
// so the reference heat matches theirs to the last bit; in between, extended precision.

namespace brenmo::zeb {

// AT in °C, AP in MPa → kJ/kg.
float CalcEnthalpy(float AT, float AP);
// AT in °C, AP in MPa → kg/m³. Up to 100 °C one polynomial, above it another.
float CalcDensity(float AT, float AP);

} // namespace brenmo::zeb
