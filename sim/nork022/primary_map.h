#pragma once
// The part of the register map the 022 and 024 primary (measuring) boards share; each board's
// own map (nork022p_map.h, sim/nork024/nork024p_map.h) brings it in beside its channels.

#include <cstdint>

namespace brenmo::sim::primary {

// Holding registers.
inline constexpr std::uint16_t kSystemCommand = 0x0003; // byte: 128 resets the counters, 4 restarts pulse counting
inline constexpr std::uint16_t kOperatingMode = 0x0004; // byte
inline constexpr std::uint16_t kSerial = 0x8000;        // u32
inline constexpr std::uint16_t kClock = 0x8002;         // u32, local seconds since 1970 (no zone)

inline constexpr std::uint8_t kResetCounters = 128;
inline constexpr std::uint8_t kStartCounting = 4;

// Input registers.
inline constexpr std::uint16_t kGlobalErrors = 0x0000; // byte; bit 2: supply protection
inline constexpr std::uint8_t kSupplyProtection = 0x04;

} // namespace brenmo::sim::primary
