/*
 * Reduces repeated readings to one value and judges whether they can be used. OutlierMean sorts
 * them, drops at most one at each end and returns the mean with its spread, which the channel
 * checks compare with a limit. The version id selects the outlier test, the slope conversion and
 * the reference currents. Nothing is kept between calls.
 */
#include "bench/procedures/calibration_reduction.h"

#include "bench/core/last_err.h"
#include "bench/core/measure_ranges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace brenmo::zeb {

double PlainMean(std::span<const double> readings)
{
    // Avoids dividing zero by zero; an empty set counts as 0.
    if (readings.empty())
        return 0;
    double sum = 0;
    for (double x : readings)
        sum += x;
    return sum / double(readings.size());
}

double RelativeErrorPercent(double value, double reference)
{
    // 101 against a reference of 100 gives 1; the reference must not be zero.
    return (value / reference - 1) * 100;
}

// Only the listed counts are accepted, with no interpolation: 12 readings raise.
double OutlierCriticalValue(int n, std::string_view owner)
{
    static constexpr std::array<std::pair<int, double>, 9> kCritical{
        {{4, 0.76}, {6, 0.56}, {8, 0.47}, {10, 0.41}, {14, 0.35}, {16, 0.33}, {18, 0.31}, {20, 0.30}, {30, 0.26}}};
    for (const auto& [count, value] : kCritical)
        if (count == n)
            return value;
    LastErr.RaiseFmt("{}.Analize: Не верное кол-во измерений {}", owner, n);
}

TOutlierReduction OutlierMean(std::span<const double> readings, std::string_view owner)
{
    std::vector<double> x(readings.begin(), readings.end());
    std::sort(x.begin(), x.end());
    const int n = int(x.size());
    TOutlierReduction r;
    r.first = 0;
    r.last = n - 1;
    if (n >= 2) {
        const double d = x[std::size_t(n - 1)] - x[0];
        // Equal readings skip both the division by zero and the table lookup, so their count is
        // not checked.
        if (d != 0) {
            r.k1 = (x[1] - x[0]) / d;
            r.k2 = (x[std::size_t(n - 1)] - x[std::size_t(n - 2)]) / d;
            // For 10, 10, 10, 20 the range is 10, k1 is 0 and k2 is 1, above 0.76, so the 20 is
            // dropped and the mean is 10.
            const double critical = OutlierCriticalValue(n, owner);
            if (std::fabs(r.k1) > critical)
                r.first = 1;
            if (std::fabs(r.k2) > critical)
                r.last = n - 2;
        }
    }
    r.kept = std::max(0, r.last - r.first + 1);
    const std::span<const double> kept(x.data() + r.first, std::size_t(r.kept));
    r.value = PlainMean(kept);
    if (r.kept >= 2) {
        double sum = 0;
        for (double xi : kept)
            sum += (xi - r.value) * (xi - r.value);
        // The standard error of the mean: kept readings 1, 2, 3 give sqrt(2 / 6), about 0.58. With
        // fewer than two kept the divisor would be zero, so the spread keeps its initial value.
        r.spread = std::sqrt(sum / (double(r.kept) * double(r.kept - 1)));
    }
    return r;
}

bool SpreadTooLarge(double spread, double delta)
{
    // A spread of exactly twice the limit still passes.
    return spread > 2 * delta;
}

double TemperatureSpreadLimit(double reference)
{
    return 0.00038 * reference;
}

double PressureSpreadLimit()
{
    // Gives 5, so a pressure spread is refused above 10.
    return 0.25 * 20;
}

void CheckTemperatureSpread(int channel, double spread, double reference)
{
    if (SpreadTooLarge(spread, TemperatureSpreadLimit(reference)))
        LastErr.RaiseFmt("Калибровка канала температуры {}: выборка не годна", channel);
}

void CheckPressureSpread(int channel, double spread)
{
    if (SpreadTooLarge(spread, PressureSpreadLimit()))
        LastErr.RaiseFmt("Калибровка канала {} давления: выборка не годна", channel);
}

bool TemperatureNeedsOutlierTest(std::uint8_t versionID)
{
    return versionID >= 10 && versionID <= 12;
}

bool PressureNeedsOutlierTest(std::uint8_t versionID)
{
    return versionID == 10 || versionID == 11;
}

double TemperatureMulFromSlope(std::uint8_t versionID, double slope)
{
    // For versions 2 and 3 a slope of 0.98 becomes 2; other versions use the slope unchanged.
    return versionID == 2 || versionID == 3 ? (1 - slope) * 100 : slope;
}

double ReferenceCurrent(std::uint8_t versionID, int point, std::uint8_t minCode, std::uint8_t maxCode)
{
    static constexpr std::array<double, 3> kBoardCurrents{1.0, 7.0, 20.0};
    // Checked before the point is used as an index or narrowed to eight bits, where -1 would turn
    // into 255.
    if (point < 0 || point > 2)
        LastErr.RaiseFmt("ReferenceCurrent: точка {} - ?", point);
    // These versions use the fixed currents and ignore both range codes.
    if (versionID == 10 || versionID == 11)
        return kBoardCurrents[std::size_t(point)];
    return CurrencyFromPressure(std::uint8_t(point), minCode, maxCode);
}

} // namespace brenmo::zeb
