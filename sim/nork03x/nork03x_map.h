#pragma once
// Register map of the 03x heat calculator (firmware 63.01.01, type 2, and 63.01.03, type 3):
// three channels, each with a temperature sensor and a pulse/frequency flow input, and a heat
// value per channel. Byte settings are holding registers with their byte in the low half;
// floats and 32-bit numbers take two registers, high half first. Holding and input registers
// are separate spaces, so the same address means different things in each.

#include <cstdint>

namespace brenmo::sim::nork03x {

inline constexpr int kChannels = 3;

constexpr std::uint16_t perChannel(std::uint16_t first, int ch, int width)
{
    return static_cast<std::uint16_t>(first + width * (ch - 1));
}

// Holding bytes.
constexpr std::uint16_t sensorType(int ch) { return perChannel(0x0008, ch, 1); }
constexpr std::uint16_t temperatureOn(int ch) { return perChannel(0x000B, ch, 1); }
constexpr std::uint16_t flowOn(int ch) { return perChannel(0x000E, ch, 1); }
inline constexpr std::uint16_t kPeriod = 0x0011;    // processing period in 4 s steps
inline constexpr std::uint16_t kPulseMode = 0x0012; // pulse inputs active (non-zero) or passive
inline constexpr std::uint16_t kReset = 0x0031;     // a write clears the accumulated values
inline constexpr std::uint16_t kInitEeprom = 0x0032; // a write restores the EEPROM defaults
constexpr std::uint16_t temperatureInHeat(int ch) { return perChannel(0x0033, ch, 1); }
constexpr std::uint16_t flowInHeat(int ch) { return perChannel(0x0036, ch, 1); }
inline constexpr std::uint16_t kArchiveClear = 0x0039; // 1 while the archives are being cleared
inline constexpr std::uint16_t kHeatFormula = 0x003A;
inline constexpr std::uint16_t kSummerColdWater = 0x0050; // type 3
inline constexpr std::uint16_t kMeasureCount = 0x4008;    // a word, one step per period

// Holding 32-bit numbers.
inline constexpr std::uint16_t kSerial = 0x8000;
inline constexpr std::uint16_t kClock = 0x8010;  // local seconds since 1970 (no zone)
inline constexpr std::uint16_t kQuartz = 0x8014; // the clock quartz in 0.01 Hz

// Holding floats.
constexpr std::uint16_t contractPressure(int ch) { return perChannel(0xC000, ch, 2); }
// The cold water's pressure is kept in hundreds of pascals, as on the 020: the board's own 2000
// is 0.2 MPa, the water at 0 °C whose enthalpy (about 0.19 kJ/kg) heat is counted from.
inline constexpr std::uint16_t kColdWaterP = 0xC006; // float, hPa
inline constexpr double kColdWaterHPaPerMPa = 10000.0;
inline constexpr std::uint16_t kColdWaterT = 0xC008;
constexpr std::uint16_t pulseWeight(int ch) { return perChannel(0xC00A, ch, 2); } // pulses per litre
constexpr std::uint16_t tAdd(int ch) { return perChannel(0xC01C, ch, 2); }        // °C
constexpr std::uint16_t tMul(int ch) { return perChannel(0xC022, ch, 2); }        // % below 1
inline constexpr std::uint16_t kReferenceOhm = 0xC058;
constexpr std::uint16_t nominalOhm(int ch) { return perChannel(0xC05A, ch, 2); } // type 3

// Input registers.
inline constexpr std::uint16_t kMode = 0x0000; // the operating mode the jumpers select
constexpr std::uint16_t errorFlags(int type) { return type == 2 ? 0x0002 : 0x0005; }
inline constexpr std::uint16_t kState = 0x4000;
constexpr std::uint16_t heatWhole(int ch) { return perChannel(0x8000, ch, 2); } // u32, 0.001 GJ
constexpr std::uint16_t volume(int ch) { return perChannel(0x800C, ch, 2); }    // u32, 0.001 m³
inline constexpr std::uint16_t kEepromTimeouts = 0x8032;                        // u32
inline constexpr std::uint16_t kEepromWriteErrors = 0x8034;                     // u32
inline constexpr std::uint16_t kPulseCount = 0x8036;                            // u32, all channels
constexpr std::uint16_t temperature(int ch) { return perChannel(0xC000, ch, 2); } // float, °C
constexpr std::uint16_t resistance(int ch) { return perChannel(0xC006, ch, 2); }  // float, Ohm
constexpr std::uint16_t frequency(int ch) { return perChannel(0xC01E, ch, 2); }   // float, Hz
constexpr std::uint16_t heatFraction(int ch) { return perChannel(0xC03C, ch, 2); } // float, MJ

// Bits of the state word.
inline constexpr std::uint16_t kFlow1Failed = 1u << 5;
constexpr std::uint16_t temperatureFailed(int ch) { return static_cast<std::uint16_t>(1u << (11 + ch)); }

// The archives read by index, and their record lengths in bytes.
inline constexpr int kArchives[] = {0, 2};
constexpr int recordBytes(int type) { return type == 2 ? 52 : 53; }

} // namespace brenmo::sim::nork03x
