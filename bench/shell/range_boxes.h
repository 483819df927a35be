#pragma once
// The choice boxes of the range lists (bench/core/measure_ranges.h). Each refill selects the
// first item, or none when the list is empty.

#include <cstdint>

class QComboBox;

namespace brenmo::zeb {

// Refills AW100BOX by the sensor chosen in ASENSORBOX (platinum or copper); no sensor chosen
// leaves it empty.
void FillcbW100(QComboBox* ASensorBox, QComboBox* AW100Box);
// Refills ABOX with the channel numbers, or the channel pairs, of a device type; another type
// raises through LastErr.
void FillcbChannel(QComboBox* ABox, std::uint8_t AVersionID);
void FillcbChannelPairs(QComboBox* ABox, std::uint8_t AVersionID);

} // namespace brenmo::zeb
