#pragma once
// Register map of the 024 primary (measuring) board, firmware 76.31: six resistance inputs,
// six current inputs and nine pulse inputs. Bytes are registers that carry their byte in the
// low half; floats and 32-bit numbers take two registers, high half first.

#include <cstdint>

#include "sim/nork022/primary_map.h"

namespace brenmo::sim::nork024p {

inline constexpr int kChannels = 6;
inline constexpr int kPulseChannels = 9;

using namespace primary; // the registers both primary boards share

// Holding registers.
inline constexpr std::uint16_t kKr = 0x0005;            // byte, the resistance filter
inline constexpr std::uint16_t kKi = 0x0006;            // byte, the current filter
inline constexpr std::uint16_t kRmin = 0xC006;          // float, Ohm
inline constexpr std::uint16_t kRmax = 0xC008;
inline constexpr std::uint16_t kImin = 0xC00A;          // float, mA
inline constexpr std::uint16_t kImax = 0xC00C;
constexpr std::uint16_t enable(int c) { return static_cast<std::uint16_t>(0x4005 + 10 * (c - 1)); } // kept only

// Resistance channel floats, 8 apart: the reference resistor (Ohm) and the corrections
// R = raw + A + B x (0.001 raw) + C x (0.001 raw)².
constexpr std::uint16_t referenceOhm(int c) { return static_cast<std::uint16_t>(0xC00E + 8 * (c - 1)); }
constexpr std::uint16_t tQuad(int c) { return static_cast<std::uint16_t>(0xC010 + 8 * (c - 1)); } // C
constexpr std::uint16_t tMul(int c) { return static_cast<std::uint16_t>(0xC012 + 8 * (c - 1)); }  // B
constexpr std::uint16_t tAdd(int c) { return static_cast<std::uint16_t>(0xC014 + 8 * (c - 1)); }  // A
// Current channel floats, 6 apart, the same corrections in mA.
constexpr std::uint16_t pQuad(int c) { return static_cast<std::uint16_t>(0xC03E + 6 * (c - 1)); }
constexpr std::uint16_t pMul(int c) { return static_cast<std::uint16_t>(0xC040 + 6 * (c - 1)); }
constexpr std::uint16_t pAdd(int c) { return static_cast<std::uint16_t>(0xC042 + 6 * (c - 1)); }

// Input registers.
// Input states, a byte each: 0 sound, 1 open or unwired, 2 outside Rmin..Rmax / Imin..Imax.
constexpr std::uint16_t resistanceState(int c) { return static_cast<std::uint16_t>(0x0001 + (c - 1)); }
constexpr std::uint16_t currentState(int c) { return static_cast<std::uint16_t>(0x0007 + (c - 1)); }
constexpr std::uint16_t pulseState(int c) { return static_cast<std::uint16_t>(0x000D + (c - 1)); }
inline constexpr std::uint8_t kInputOpen = 1, kInputOutOfRange = 2;
constexpr std::uint16_t pulseCount(int c) { return static_cast<std::uint16_t>(0x8040 + 2 * (c - 1)); } // u32
constexpr std::uint16_t frequency(int c) { return static_cast<std::uint16_t>(0x8052 + 2 * (c - 1)); }  // float, Hz
constexpr std::uint16_t resistance(int c) { return static_cast<std::uint16_t>(0x8064 + 2 * (c - 1)); } // float, Ohm
constexpr std::uint16_t current(int c) { return static_cast<std::uint16_t>(0x8070 + 2 * (c - 1)); }    // float, mA
// The failure words of the primary boards' common map (the 020's bits), per channel 10 apart.
constexpr std::uint16_t failures(int c) { return static_cast<std::uint16_t>(0xC012 + 10 * (c - 1)); }

} // namespace brenmo::sim::nork024p
