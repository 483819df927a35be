#pragma once
// Register map of the 020 heat calculator (firmware 62.10, type 1, and 62.10.04, the 020m,
// type 7): six measuring points, each with a temperature sensor, a pulse flow transducer and a
// pressure transducer, and three heat systems of two heat values each. Byte settings are
// holding registers that carry their byte in the low half; floats and 32-bit numbers take two
// registers, high half first.

#include <array>
#include <cstdint>

namespace brenmo::sim::nork020 {

inline constexpr int kPoints = 6;
inline constexpr int kHeatValues = 6;

// Holding registers.
inline constexpr std::uint16_t kSerial = 0x8000;      // u32
inline constexpr std::uint16_t kClock = 0x8002;       // u32, local seconds since 1970 (no zone)
inline constexpr std::uint16_t kColdWaterT = 0xC04E;  // float, °C
// The cold water's pressure is kept in hundreds of pascals: the board's own value, 2000, is
// 0.2 MPa, the water at 0 °C whose enthalpy (about 0.19 kJ/kg) the bench counts heat from.
inline constexpr std::uint16_t kColdWaterP = 0xC056;  // float, hPa
inline constexpr double kColdWaterHPaPerMPa = 10000.0;

// The point bytes lie together, five per point.
constexpr std::uint16_t rtdLink(int p) { return static_cast<std::uint16_t>(0x0086 + 5 * (p - 1)); }
constexpr std::uint16_t tAddByte(int p) { return static_cast<std::uint16_t>(0x00A9 + 5 * (p - 1)); } // type 1: 0.01 °C, signed
constexpr std::uint16_t pCorrByte(int p) { return static_cast<std::uint16_t>(0x00AA + 5 * (p - 1)); } // type 1: 0.1 %, signed
constexpr std::uint16_t sensorType(int p) { return static_cast<std::uint16_t>(0x00AB + 5 * (p - 1)); }
constexpr std::uint16_t pressureType(int p) { return static_cast<std::uint16_t>(0x00AC + 5 * (p - 1)); }
constexpr std::uint16_t stateByte(int p) { return static_cast<std::uint16_t>(0x00AD + 5 * (p - 1)); }

// Per-channel floats, 28 registers apart.
constexpr std::uint16_t mass(int p) { return static_cast<std::uint16_t>(0xC066 + 28 * (p - 1)); }
constexpr std::uint16_t massFraction(int p) { return static_cast<std::uint16_t>(0xC068 + 28 * (p - 1)); }
constexpr std::uint16_t contractT(int p) { return static_cast<std::uint16_t>(0xC06A + 28 * (p - 1)); }
constexpr std::uint16_t contractP(int p) { return static_cast<std::uint16_t>(0xC072 + 28 * (p - 1)); }
// Raw pulse weight: pulses per m³ (the bench's Kp x 1000).
constexpr std::uint16_t pulseWeight(int p) { return static_cast<std::uint16_t>(0xC10C + 2 * (p - 1)); }
// Type 7 corrections, 8 registers apart: resistance = tAdd + tMul x R (Ohm),
// current = pAdd + pMul x I (A).
constexpr std::uint16_t tAddOhm(int p) { return static_cast<std::uint16_t>(0xC11E + 8 * (p - 1)); }
constexpr std::uint16_t tMul(int p) { return static_cast<std::uint16_t>(0xC120 + 8 * (p - 1)); }
constexpr std::uint16_t pAdd(int p) { return static_cast<std::uint16_t>(0xC122 + 8 * (p - 1)); }
constexpr std::uint16_t pMul(int p) { return static_cast<std::uint16_t>(0xC124 + 8 * (p - 1)); }

// Where a board built on the 020m keeps its Ohm and A corrections (8 registers apart) and
// reports the corrected resistance and current of a point; the 022 calculator board and the
// bench control board move some of them.
struct CorrectionLayout {
    std::uint16_t tMul, tAdd, pMul, pAdd; // holding floats of point 1
    std::uint16_t resistance, resistanceStep, current, currentStep; // input floats of point 1
};
inline constexpr CorrectionLayout k020mLayout{0xC120, 0xC11E, 0xC124, 0xC122, 0xC07A, 4, 0xC07C, 4};
// The 022 calculator board (type 5) and the bench control board: the multipliers moved down.
inline constexpr CorrectionLayout kMovedMultipliers{0xC11C, 0xC11E, 0xC120, 0xC122, 0xC07A, 4, 0xC07C, 4};
constexpr std::uint16_t pointAt(std::uint16_t first, int p, int step) { return static_cast<std::uint16_t>(first + step * (p - 1)); }

// Heat values W1..W6 in GJ, each an integer part and a fractional part.
inline constexpr std::array<std::uint16_t, kHeatValues> kHeatWhole{0xC000, 0xC002, 0xC00C, 0xC00E, 0xC018, 0xC01A};
inline constexpr std::array<std::uint16_t, kHeatValues> kHeatFraction{0xC006, 0xC008, 0xC012, 0xC014, 0xC01E, 0xC020};

// Each heat system has a block of 41 bytes; the odd heat value of a system uses the first of
// each pair of settings, the even one the second.
constexpr std::uint16_t heatByte(int k, std::uint16_t odd, std::uint16_t even)
{
    return static_cast<std::uint16_t>(41 * ((k - 1) / 2) + ((k % 2) ? odd : even));
}
constexpr std::uint16_t heatMassChannel(int k) { return heatByte(k, 0x0B, 0x0D); }
// The channel whose enthalpy is taken as supply, and the one taken as return (0: cold water).
constexpr std::uint16_t heatSupplyChannel(int k) { return heatByte(k, 0x0F, 0x11); }
constexpr std::uint16_t heatReturnChannel(int k) { return heatByte(k, 0x10, 0x12); }
constexpr std::uint16_t heatFormula(int k) { return heatByte(k, 0x13, 0x14); }

// Input registers (floats).
constexpr std::uint16_t temperature(int p) { return static_cast<std::uint16_t>(0xC058 + 6 * (p - 1)); } // °C
constexpr std::uint16_t pressure(int p) { return static_cast<std::uint16_t>(0xC05A + 6 * (p - 1)); }    // MPa
constexpr std::uint16_t resistance(int p) { return static_cast<std::uint16_t>(0xC07A + 4 * (p - 1)); }  // type 7, Ohm
constexpr std::uint16_t current(int p) { return static_cast<std::uint16_t>(0xC07C + 4 * (p - 1)); }     // type 7, A

// Bits of the state byte: the enable bits are the client's, the failure bits the device's.
inline constexpr std::uint8_t kPressureOn = 0x01, kPressureFailed = 0x02;
inline constexpr std::uint8_t kTemperatureOn = 0x04, kTemperatureFailed = 0x08;
inline constexpr std::uint8_t kFlowOn = 0x10, kFlowFailed = 0x20;

} // namespace brenmo::sim::nork020
