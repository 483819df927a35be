#pragma once
// Small helpers of the module drivers for register values and answers.

#include "common/variant.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brenmo::zeb {

// Register data types as the server takes them for a read.
inline Variant RegTypeByte() { return Variant::i4(17); }
inline Variant RegTypeUInt32() { return Variant::i4(19); }
inline Variant RegTypeFloat() { return Variant::i4(4); }

// COUNT copies of VALUE as one array value: one write fills COUNT registers in a row.
inline Variant Repeated(const Variant& value, int count)
{
    return Variant::array(std::vector<Variant>(std::size_t(count), value));
}

// The elements of a one-dimensional array answer with at least COUNT elements; nothing for
// any other answer.
inline std::optional<std::vector<Variant>> AnswerElements(const Variant& value, std::size_t count)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<Variant> items = elementsOf(value);
    if (items.size() < count)
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i)
        if (!items[i].isNumeric())
            return std::nullopt;
    return items;
}

} // namespace brenmo::zeb
