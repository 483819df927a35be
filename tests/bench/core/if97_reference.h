#pragma once
// A small reference for water properties: the IAPWS Industrial Formulation 1997, region 1
// (liquid water) and the saturation-pressure equation of region 4, written from the published
// equations. Used to judge the bench's approximations where water is liquid.

namespace if97 {

// T in K, p in MPa (absolute).
double specificVolume(double T, double p); // m³/kg
double enthalpy(double T, double p);       // kJ/kg
double saturationPressure(double T);       // MPa, 273.15 K .. 647.096 K

} // namespace if97
