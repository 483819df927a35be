/*
 * Unpacks the bit fields of sensor and pressure settings and turns a loop current into a pressure.
 * The range from decodePressureType feeds pressureAt; no state is kept, and codes or currents that
 * do not fit give an empty result.
 */
#include "sim/nork020/nork020_codes.h"

#include <array>
#include <cmath>

namespace brenmo::sim::nork020 {

std::optional<SensorSetting> decodeSensorType(std::uint8_t byte)
{
    static constexpr std::array<RtdCurve, 4> kCurves{RtdCurve::Pt385, RtdCurve::Pt391, RtdCurve::Cu426, RtdCurve::Cu428};
    static constexpr std::array<double, 4> kNominals{0, 50, 100, 500};
    int nominal = (byte >> 4) & 3;
    if (nominal == 0)
        return std::nullopt;
    // Example: 0x22 has nominal index 2 and curve index 1, a 100 Ohm Pt391 sensor. The remaining
    // bits are ignored.
    return SensorSetting{kCurves[(byte >> 1) & 3], kNominals[nominal]};
}

std::optional<PressureRange> decodePressureType(std::uint16_t word)
{
    static constexpr std::array<double, 13> kUpperPressure{0.1, 0.16, 0.25, 0.4, 0.6, 0.63, 1, 1.6, 2.5, 4, 6, 6.3, 10};
    static constexpr std::array<double, 4> kLowerCurrent{-1, 0, 4, -1};
    static constexpr std::array<double, 4> kUpperCurrent{-1, 5, 20, 24};
    int pressure = word & 0x0F, lower = (word >> 4) & 3, upper = (word >> 6) & 3;
    // The -1 entries mark unusable codes. Example: 0xA6 gives 4 to 20 mA and 1 MPa.
    if (pressure > 12 || kLowerCurrent[lower] < 0 || kUpperCurrent[upper] < 0)
        return std::nullopt;
    return PressureRange{kLowerCurrent[lower], kUpperCurrent[upper], kUpperPressure[pressure]};
}

std::optional<double> pressureAt(const PressureRange& range, double mA)
{
    constexpr double kCurrentTolerance = 0.01; // a share of the span
    double span = range.maxMilliamps - range.minMilliamps;
    // NaN needs its own test, since it would pass both comparisons.
    if (!std::isfinite(mA) || mA < range.minMilliamps - kCurrentTolerance * span
        || mA > range.maxMilliamps + kCurrentTolerance * span)
        return std::nullopt;
    return range.maxMPa * (mA - range.minMilliamps) / span;
}

} // namespace brenmo::sim::nork020
