/*
 * Translates between positions in the resistance pages' combo lists and the codes the driver uses,
 * and supplies the list texts. A code's place in its table is its item number, so the texts and
 * the codes must stay in the same order.
 */
#include "bench/modules/pages/grx_choices.h"

#include <array>

namespace brenmo::zeb {

namespace {
constexpr std::array<int, 3> kSensorCodes{1, 2, 4};
constexpr std::array<int, 4> kPointCodes{4, 0, 1, 2};

// Linear search: point code 0 is found at index 1, the text "30", while code 3 gives -1.
template <std::size_t N>
int itemOf(const std::array<int, N>& codes, int code)
{
    for (std::size_t i = 0; i < N; ++i)
        if (codes[i] == code)
            return int(i);
    return -1;
}
} // namespace

int GRXSensorCodeOfItem(int item)
{
    // An item outside the list, such as -1 from an empty selection, gives 0, which is no sensor
    // code.
    return item >= 0 && item < int(kSensorCodes.size()) ? kSensorCodes[std::size_t(item)] : 0;
}

int GRXSensorItemOfCode(int code)
{
    return itemOf(kSensorCodes, code);
}

int GRXPointCodeOfItem(int item)
{
    return item >= 0 && item < int(kPointCodes.size()) ? kPointCodes[std::size_t(item)] : 0;
}

int GRXPointItemOfCode(int code)
{
    return itemOf(kPointCodes, code);
}

QStringList GRXSensorItems()
{
    return {QStringLiteral("Pt100"), QStringLiteral("Pt500"), QStringLiteral("Pt1000")};
}

QStringList GRXPointItems()
{
    return {QStringLiteral("-50"), QStringLiteral("30"), QStringLiteral("70"), QStringLiteral("130")};
}

QStringList GRXW100Items(int sensorItem)
{
    if (sensorItem == 3 || sensorItem == 4)
        return {QStringLiteral("1.428"), QStringLiteral("1.426")};
    return {QStringLiteral("1.391"), QStringLiteral("1.385")};
}

} // namespace brenmo::zeb
