#pragma once
// The arithmetic of the calibration frames, kept apart from their windows: the reduction of the
// readings taken at one point to one device value, the error of that value against its
// reference, and the conversions between a fit and the coefficients a device stores.
//
// The readings of a point are reduced either to their plain mean or, for the devices whose
// inputs are noisy enough to need it (the 024 boards and the ZT module), to a mean after an
// outlier test on the smallest and the largest reading, followed by a check of the spread of
// what was kept.

#include <cstdint>
#include <span>
#include <string_view>

namespace brenmo::zeb {

// Mean of READINGS; 0 for none.
double PlainMean(std::span<const double> readings);

// (VALUE / REFERENCE - 1) x 100.
double RelativeErrorPercent(double value, double reference);

// The critical ratio of the outlier test for N readings (4, 6, 8, 10, 14, 16, 18, 20, 30); any
// other N raises "<OWNER>.Analize: Не верное кол-во измерений <N>".
double OutlierCriticalValue(int n, std::string_view owner);

struct TOutlierReduction {
    double value = 0;  // mean of the readings kept
    double k1 = 0;     // (x2 - x1) / d, 0 when d = 0
    double k2 = 0;     // (xN - xN-1) / d, 0 when d = 0
    int first = 0;     // first and last kept reading of the sorted readings (0-based)
    int last = 0;
    int kept = 0;
    double spread = 0; // S = sqrt(sum (xi - value)^2 / (n (n - 1))) over the kept readings
};

// The outlier test. The readings are sorted first: the ratios compare the gap next to each end
// with the whole range, which says nothing unless the ends are the smallest and the largest
// reading. With a range d of 0 nothing is dropped and N is not checked.
TOutlierReduction OutlierMean(std::span<const double> readings, std::string_view owner);

// True when the spread of a reduction is too large for the point: S > 2 delta.
bool SpreadTooLarge(double spread, double delta);

// delta of the temperature channels: 0.00038 of the reference value.
double TemperatureSpreadLimit(double reference);
// delta of the pressure channels: a quarter of the 20 mA upper current.
double PressureSpreadLimit();

// The spread checks of a channel's reduction: a sample scattered beyond 2 delta raises
// "Калибровка канала температуры <CHANNEL>: выборка не годна" (temperature, delta from the
// reference) or "Калибровка канала <CHANNEL> давления: выборка не годна" (pressure).
void CheckTemperatureSpread(int channel, double spread, double reference);
void CheckPressureSpread(int channel, double spread);

// Device types whose temperature and pressure readings go through the outlier test.
bool TemperatureNeedsOutlierTest(std::uint8_t versionID);
bool PressureNeedsOutlierTest(std::uint8_t versionID);

// The multiplicative temperature coefficient a device of VERSIONID stores for the fitted slope:
// the 03x calculators keep the percentage below 1, (1 - slope) x 100, the others the slope.
double TemperatureMulFromSlope(std::uint8_t versionID, double slope);

// The reference current (mA) of pressure point POINT (0, 1, 2): the 024 boards are calibrated
// on 1, 7 and 20 mA whatever the transmitter's range; the others at 0.25, 0.5 and 0.9 of the
// span of the lower and upper current codes.
double ReferenceCurrent(std::uint8_t versionID, int point, std::uint8_t minCode, std::uint8_t maxCode);

} // namespace brenmo::zeb
