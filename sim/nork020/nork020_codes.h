#pragma once
// The 020's own codes of a point's sensor type byte and pressure type word.

#include <cstdint>
#include <optional>

#include "sim/physics/rtd.h"

namespace brenmo::sim::nork020 {

struct SensorSetting {
    RtdCurve curve;
    double nominalOhm; // R(0 °C)
};

// Bits 1-2 the characteristic (0: Pt 1.385, 1: Pt 1.391, 2: Cu 1.426, 3: Cu 1.428), bits 4-5 the
// nominal (1: 50, 2: 100, 3: 500 Ohm); bit 0 names the material, which the characteristic
// already implies. Nothing when the nominal is not set.
std::optional<SensorSetting> decodeSensorType(std::uint8_t byte);

struct PressureRange {
    double minMilliamps;
    double maxMilliamps;
    double maxMPa;
};

// Bits 0-3 the upper pressure (0.1 .. 10 MPa, codes 0-12), bits 4-5 the lower current
// (1: 0 mA, 2: 4 mA), bits 6-7 the upper current (1: 5, 2: 20, 3: 24 mA). Nothing for a code
// outside these.
std::optional<PressureRange> decodePressureType(std::uint16_t word);

// The pressure in MPa a transducer's current (mA) stands for over its range; nothing when the
// current lies more than 1 % of the span outside the range, a transducer fault.
std::optional<double> pressureAt(const PressureRange& range, double mA);

} // namespace brenmo::sim::nork020
