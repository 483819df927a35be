/*
 * Maps a device type number, and for some functions a channel, to fixed values through switches
 * and simple arithmetic, with no state of its own. DeviceChoice and LastChannelOf raise an error
 * for a type without a model, while the other functions still return a value for it. ChannelPairs
 * and ModuleChannelOf have to agree: the two channels of a pair must land on different module
 * channels.
 */
#include "bench/procedures/poverka_tables.h"

#include "bench/core/last_err.h"
#include "bench/core/measure_ranges.h"

namespace brenmo::zeb {

TDeviceChoice DeviceChoice(std::uint8_t versionID)
{
    switch (versionID) {
    case 0: return {TModelSlot::Nork10M, QStringLiteral("НОРК-010м")};
    case 1:
    case 7: return {TModelSlot::Nork20, QStringLiteral("НОРК-020")};
    case 2:
    case 3: return {TModelSlot::Nork30, QStringLiteral("НОРК-03x")};
    case 4: return {TModelSlot::Nork22Primary, QStringLiteral("НОРК-022 (измеритель)")};
    case 5: return {TModelSlot::Nork22Secondary, QStringLiteral("НОРК-022")};
    case 6: return {TModelSlot::Nork22Secondary, QStringLiteral("НОРК-023/027")};
    case 9: return {TModelSlot::Lum, QStringLiteral("ЛУМ")};
    case 10: return {TModelSlot::Nork24Primary, QStringLiteral("НОРК-024 (измеритель)")};
    case 11: return {TModelSlot::Nork24Secondary, QStringLiteral("НОРК-024")};
    case 12: return {TModelSlot::Zt, QStringLiteral("ЗТ модуль")};
    default: LastErr.Raise("FVersionID - ?");
    }
}

std::uint8_t DeviceFamily(std::uint8_t versionID)
{
    switch (versionID) {
    case 2:
    case 3: return 0;
    case 9: return 2;
    case 12: return 3;
    case 0:
    case 8: return 255;
    default: return versionID >= 13 ? 255 : 1;
    }
}

bool SkipsChannel(std::uint8_t versionID, int channel)
{
    return versionID == 0 && channel == 3;
}

int LastChannelOf(std::uint8_t versionID)
{
    switch (versionID) {
    case 0: return 5;
    case 2:
    case 3:
    case 12: return 3;
    case 9: return 2;
    case 8: LastErr.Raise("FVersionID - ?");
    default:
        if (versionID >= 13)
            LastErr.Raise("FVersionID - ?");
        return 6;
    }
}

std::vector<std::pair<int, int>> ChannelPairs(std::uint8_t versionID)
{
    // Each type starts with the pair 1, 2; types 8, 9 and 13 upwards get no other.
    std::vector<std::pair<int, int>> pairs{{1, 2}};
    switch (versionID) {
    case 0: pairs.emplace_back(4, 5); break;
    case 2:
    case 3:
    case 12: pairs.emplace_back(3, 3); break;
    case 8:
    case 9: break;
    default:
        if (versionID < 13) {
            pairs.emplace_back(3, 4);
            pairs.emplace_back(5, 6);
        }
    }
    return pairs;
}

int ModuleChannelOf(std::uint8_t versionID, int channel)
{
    if (channel < 1 || channel > 6)
        return 0;
    // Type 0 pairs channel 4 with 5, so parity alone would put 4 on module channel 2 and 5 on 1;
    // here 4 goes to 1 and 5 to 2.
    if (versionID == 0)
        return channel == 3 || channel == 6 ? 0 : (channel == 1 || channel == 4 ? 1 : 2);
    return channel % 2 == 1 ? 1 : 2;
}

double ContractPressure(std::uint8_t versionID, int channel, std::uint8_t pressDogA, std::uint8_t pressDogB)
{
    if (channel < 1 || channel > 6)
        return 0;
    // Type 0 groups channels 1, 3, 4 against 2, 5, 6; for the others odd channels take pressDogA
    // and even ones pressDogB.
    const bool groupA = versionID == 0 ? (channel == 1 || channel == 3 || channel == 4) : channel % 2 == 1;
    return PressureFromPoint(groupA ? pressDogA : pressDogB);
}

} // namespace brenmo::zeb
