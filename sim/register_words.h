#pragma once
// 32-bit values in two registers, as the bench devices keep them: the high half first.

#include <cstdint>

#include "sim/register_bank.h"

namespace brenmo::sim {

std::uint32_t u32At(const RegisterBank& bank, Space space, std::uint16_t address);
void setU32(RegisterBank& bank, Space space, std::uint16_t address, std::uint32_t value);
float floatAt(const RegisterBank& bank, Space space, std::uint16_t address);
void setFloat(RegisterBank& bank, Space space, std::uint16_t address, float value);

// True when a write of [start, start + count) touches the value of `width` registers at address.
constexpr bool touches(std::uint32_t start, std::uint32_t count, std::uint32_t address, std::uint32_t width = 2)
{
    return start < address + width && address < start + count;
}

} // namespace brenmo::sim
