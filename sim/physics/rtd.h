#pragma once
// Resistance thermometers by their nominal characteristic (the ratio W100 = R(100 °C) / R(0 °C)),
// by the Callendar-Van Dusen equations of the thermometer standard: platinum 1.385 and 1.391
// from -200 to 850 °C, copper 1.428 from -180 to 200 °C and 1.426 from -50 to 200 °C.

#include <optional>

namespace brenmo::sim {

enum class RtdCurve { Pt385, Pt391, Cu426, Cu428 };

// R(t) / R(0 °C).
double rtdRatio(RtdCurve curve, double celsius);
// The temperature of a ratio R / R(0 °C); nothing outside the characteristic's range.
std::optional<double> rtdTemperature(RtdCurve curve, double ratio);

} // namespace brenmo::sim
