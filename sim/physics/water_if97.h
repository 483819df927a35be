#pragma once
// Properties of liquid water by IAPWS-IF97 region 1 (the industrial formulation; valid from
// 0 to 350 °C at pressures from saturation up to 100 MPa), as a heat calculator computes them.

namespace brenmo::sim {

// Specific enthalpy in kJ/kg at pressure p (MPa) and temperature t (°C).
double waterEnthalpy(double pMPa, double celsius);
// Density in kg/m³.
double waterDensity(double pMPa, double celsius);

// A pressure (MPa) and a temperature (°C) held within the formulation's range, a non-number as
// 0: the contract pressure of a fresh calculator (5000) and the like are no water in a pipe.
double waterMPa(double mpa);
double waterCelsius(double celsius);

} // namespace brenmo::sim
