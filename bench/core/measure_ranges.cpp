/*
 * Turns small selection indexes into physical values and into the lists offered for them. Currents
 * and pressures are computed at one of three fixed points, given as fractions of a range, and the
 * channel lists depend on the device type. An index outside its table raises through LastErr,
 * except in W100Choices, which gives an empty list.
 */
#include "bench/core/measure_ranges.h"

#include "bench/core/last_err.h"

#include <array>

namespace brenmo::zeb {

namespace {

constexpr std::array<double, 13> kSensorMaxPressure = {0.1, 0.16, 0.25, 0.4, 0.6, 0.63, 1,
                                                       1.6, 2.5, 4,    6,   6.3,  10};
constexpr std::array<double, 3> kPointFraction = {0.25, 0.5, 0.9};

bool pointValid(std::uint8_t APP)
{
    return APP < kPointFraction.size();
}

struct ChannelLists {
    QStringList channels;
    QStringList pairs;
};

// A type without a case raises, as kNoVersion (255) does, so callers need a known device type
// before they ask for either list.
ChannelLists channelListsOf(std::uint8_t AVersionID)
{
    switch (AVersionID) {
    case 0:
        return {{"1", "2", "4", "5"}, {"1, 2", "4, 5"}};
    case 2:
    case 3:
        return {{"1", "2", "3"}, {"1, 2"}};
    case 9:
        return {{"1", "2"}, {"1, 2"}};
    case 12:
        return {{"1", "2", "3"}, {"1, 2", "3, 3"}};
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 10:
    case 11:
        return {{"1", "2", "3", "4", "5", "6"}, {"1, 2", "3, 4", "5, 6"}};
    default:
        LastErr.Raise("FillcbChannel - ver ?");
    }
}

} // namespace

double CurrencyFromPressure(std::uint8_t APP, std::uint8_t AMin, std::uint8_t AMax)
{
    if (AMin > 1)
        LastErr.Raise("CurrencyFromPressure - wrong AMin");
    if (AMax > 2)
        LastErr.Raise("CurrencyFromPressure - wrong AMax");
    if (!pointValid(APP))
        LastErr.Raise("CurrencyFromPressure - wrong APP");
    const double low = CurrencyFromMin(AMin);
    const double high = CurrencyFromMax(AMax);
    // The point is taken between the two ends of the range: AMin 1 and AMax 1 give 4 to 20, and
    // APP 1 then gives 4 + 16 * 0.5 = 12.
    return low + (high - low) * kPointFraction[APP];
}

double PressureFromMax(std::uint8_t APP, std::uint8_t ASensor)
{
    if (!pointValid(APP))
        LastErr.Raise("PressureFromMax - wrong APP");
    if (ASensor >= kSensorMaxPressure.size())
        LastErr.Raise("PressureFromMax - wrong ASensor");
    // The pressure range starts at zero, so one product is enough: APP 2 with ASensor 12 gives 0.9
    // * 10 = 9.
    return kPointFraction[APP] * kSensorMaxPressure[ASensor];
}

double SensorMaxPressure(std::uint8_t AValue)
{
    if (AValue >= kSensorMaxPressure.size())
        LastErr.Raise("PressureFromMax - wrong AValue");
    return kSensorMaxPressure[AValue];
}

float PressureFromPoint(std::uint8_t AValue)
{
    if (!pointValid(AValue))
        LastErr.Raise("PressureFromPoint - wrong AValue");
    // Narrowed to float, so the result for the 0.9 point does not compare equal to the double 0.9.
    return float(kPointFraction[AValue]);
}

double CurrencyFromMax(std::uint8_t AValue)
{
    constexpr std::array<double, 3> kMax = {5, 20, 24};
    if (AValue >= kMax.size())
        LastErr.Raise("CurrencyFromMax - wrong AValue");
    return kMax[AValue];
}

double CurrencyFromMin(std::uint8_t AValue)
{
    constexpr std::array<double, 2> kMin = {0, 4};
    if (AValue >= kMin.size())
        LastErr.Raise("CurrencyFromMin - wrong AValue");
    return kMin[AValue];
}

QStringList W100Choices(int ASensor)
{
    switch (ASensor) {
    case 0:
    case 1:
    case 2:
        return {"1.391", "1.385"};
    case 3:
    case 4:
        return {"1.428", "1.426"};
    default:
        return {};
    }
}

QStringList ChannelChoices(std::uint8_t AVersionID)
{
    return channelListsOf(AVersionID).channels;
}

QStringList ChannelPairChoices(std::uint8_t AVersionID)
{
    return channelListsOf(AVersionID).pairs;
}

} // namespace brenmo::zeb
