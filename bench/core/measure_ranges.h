#pragma once
// The operator's range choices for temperature and pressure channels: reference currents and
// pressures of the pressure points, and the channel and W100 choice lists. Arguments outside
// a table raise through LastErr.

#include <cstdint>

class QComboBox;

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

// Refills AW100BOX by the sensor chosen in ASENSORBOX (platinum or copper) and selects the
// first item; no sensor chosen leaves it empty.
void FillcbW100(QComboBox* ASensorBox, QComboBox* AW100Box);
// Refills ABOX with the channel numbers, or the channel pairs, of a device type and selects
// the first.
void FillcbChannel(QComboBox* ABox, std::uint8_t AVersionID);
void FillcbChannelPairs(QComboBox* ABox, std::uint8_t AVersionID);

} // namespace brenmo::zeb
