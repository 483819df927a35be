#include "sim/register_words.h"

#include <bit>

namespace brenmo::sim {

std::uint32_t u32At(const RegisterBank& bank, Space space, std::uint16_t address)
{
    return static_cast<std::uint32_t>(bank.get(space, address)) << 16 | bank.get(space, static_cast<std::uint16_t>(address + 1));
}

void setU32(RegisterBank& bank, Space space, std::uint16_t address, std::uint32_t value)
{
    bank.set(space, address, static_cast<std::uint16_t>(value >> 16));
    bank.set(space, static_cast<std::uint16_t>(address + 1), static_cast<std::uint16_t>(value & 0xFFFF));
}

float floatAt(const RegisterBank& bank, Space space, std::uint16_t address)
{
    return std::bit_cast<float>(u32At(bank, space, address));
}

void setFloat(RegisterBank& bank, Space space, std::uint16_t address, float value)
{
    setU32(bank, space, address, std::bit_cast<std::uint32_t>(value));
}

} // namespace brenmo::sim
