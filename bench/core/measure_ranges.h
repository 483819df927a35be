#pragma once
// The operator's range choices for temperature and pressure channels: reference currents and
// pressures of the pressure points, and the channel and W100 choice lists (the boxes that show
// them are filled by bench/shell/range_boxes.h). Arguments outside a table raise through LastErr.

#include <QStringList>

#include <cstdint>

namespace brenmo::zeb {

// Reference current in mA of pressure point APP (0, 1, 2) for the current range AMIN..AMAX.
double CurrencyFromPressure(std::uint8_t APP, std::uint8_t AMin, std::uint8_t AMax);
// Pressure of point APP for pressure sensor ASENSOR (MPa).
double PressureFromMax(std::uint8_t APP, std::uint8_t ASensor);
// Upper range of a pressure sensor (MPa).
double SensorMaxPressure(std::uint8_t AValue);
// Range fraction of a pressure point: 0.25, 0.5, 0.9 (single precision).
float PressureFromPoint(std::uint8_t AValue);
// Upper current of a range choice: 5, 20, 24 mA.
double CurrencyFromMax(std::uint8_t AValue);
// Lower current of a range choice: 0, 4 mA.
double CurrencyFromMin(std::uint8_t AValue);

// The W100 choices of the sensor at position ASENSOR of the sensor list (platinum or copper);
// none when no sensor is chosen.
QStringList W100Choices(int ASensor);
// The channel numbers, or the channel pairs, of a device type.
QStringList ChannelChoices(std::uint8_t AVersionID);
QStringList ChannelPairChoices(std::uint8_t AVersionID);

} // namespace brenmo::zeb
