#pragma once
// Register map of the 022 primary (measuring) board, firmware 76.20: six channels, each with a
// resistance input, a current input and a pulse input, and a reference resistor per channel.
// Byte settings are registers that carry their byte in the low half; floats and 32-bit numbers
// take two registers, high half first. The enable, sensor type and pressure type words use the
// bit layouts of the 020 (sim/nork020/nork020_map.h).

#include <cstdint>

#include "sim/nork022/primary_map.h"

namespace brenmo::sim::nork022p {

inline constexpr int kChannels = 6;

using namespace primary; // the registers both primary boards share

// Holding registers.
inline constexpr std::uint16_t kResistanceFilter = 0x0005;
inline constexpr std::uint16_t kCurrentFilter = 0x0006;

// Channel words, 10 apart.
constexpr std::uint16_t channelWord(int c, int offset) { return static_cast<std::uint16_t>(0x4005 + 10 * (c - 1) + offset); }
constexpr std::uint16_t enable(int c) { return channelWord(c, 0); }
constexpr std::uint16_t averagingPeriod(int c) { return channelWord(c, 2); } // s
constexpr std::uint16_t sensorType(int c) { return channelWord(c, 4); }
constexpr std::uint16_t referenceOhm(int c) { return channelWord(c, 5); } // whole Ohm
constexpr std::uint16_t pressureType(int c) { return channelWord(c, 8); }

// Channel floats, 24 apart.
constexpr std::uint16_t channelFloat(int c, int offset) { return static_cast<std::uint16_t>(0xC000 + 24 * (c - 1) + offset); }
constexpr std::uint16_t pulseWeight(int c) { return channelFloat(c, 0); } // pulses per m³
constexpr std::uint16_t tMul(int c) { return channelFloat(c, 2); }
constexpr std::uint16_t tAdd(int c) { return channelFloat(c, 4); } // Ohm
constexpr std::uint16_t pMul(int c) { return channelFloat(c, 10); }
constexpr std::uint16_t pAdd(int c) { return channelFloat(c, 12); } // A

// Input registers.
inline constexpr std::uint16_t kFlowDirection = 0x0002; // byte; bits 0-2: flows 1-3 reversed
constexpr std::uint16_t pulseCount(int c) { return static_cast<std::uint16_t>(0x8002 + 2 * (c - 1)); } // u32, last averaging period
constexpr std::uint16_t measured(int c, int offset) { return static_cast<std::uint16_t>(0xC00A + 10 * (c - 1) + offset); }
constexpr std::uint16_t volumeWhole(int c) { return measured(c, 0); }    // u32, litres
constexpr std::uint16_t volumeFraction(int c) { return measured(c, 2); } // float, litres
constexpr std::uint16_t temperature(int c) { return measured(c, 4); }    // float, °C
constexpr std::uint16_t pressure(int c) { return measured(c, 6); }       // float, MPa
constexpr std::uint16_t failures(int c) { return measured(c, 8); }       // u32, the 020's failure bits
constexpr std::uint16_t inputFloat(int c, int offset) { return static_cast<std::uint16_t>(0xC048 + 8 * (c - 1) + offset); }
constexpr std::uint16_t frequency(int c) { return inputFloat(c, 0); }  // Hz
constexpr std::uint16_t resistance(int c) { return inputFloat(c, 2); } // Ohm, corrected
constexpr std::uint16_t current(int c) { return inputFloat(c, 4); }    // A, corrected

} // namespace brenmo::sim::nork022p
