#include "common/variant.h"

#include <cmath>

#include <fmt/format.h>

namespace brenmo {

Variant Variant::null() { return Variant(VarType::Null, std::monostate{}); }
Variant Variant::i1(int8_t v) { return Variant(VarType::I1, int64_t{v}); }
Variant Variant::ui1(uint8_t v) { return Variant(VarType::UI1, int64_t{v}); }
Variant Variant::i2(int16_t v) { return Variant(VarType::I2, int64_t{v}); }
Variant Variant::ui2(uint16_t v) { return Variant(VarType::UI2, int64_t{v}); }
Variant Variant::i4(int32_t v) { return Variant(VarType::I4, int64_t{v}); }
Variant Variant::ui4(uint32_t v) { return Variant(VarType::UI4, int64_t{v}); }
Variant Variant::r4(float v) { return Variant(VarType::R4, static_cast<double>(v)); }
Variant Variant::r8(double v) { return Variant(VarType::R8, v); }
Variant Variant::date(double days) { return Variant(VarType::Date, days); }
Variant Variant::str(std::string utf8) { return Variant(VarType::BStr, std::move(utf8)); }
Variant Variant::boolean(bool v) { return Variant(VarType::Bool, v); }
Variant Variant::error(int32_t scode) { return Variant(VarType::Error, int64_t{scode}); }
Variant Variant::bytes(std::vector<uint8_t> data) { return Variant(VarType::ArrayOfByte, std::move(data)); }
Variant Variant::array(std::vector<Variant> items, int32_t lowerBound)
{
    return Variant(VarType::ArrayOfVariant, VariantArray{lowerBound, std::move(items)});
}

bool Variant::isInteger() const
{
    switch (type_) {
    case VarType::I1: case VarType::UI1: case VarType::I2: case VarType::UI2:
    case VarType::I4: case VarType::UI4: case VarType::Bool: case VarType::Error:
        return true;
    default:
        return false;
    }
}

bool Variant::isNumeric() const
{
    return isInteger() || type_ == VarType::R4 || type_ == VarType::R8 || type_ == VarType::Date;
}

int64_t Variant::asInteger() const
{
    if (auto p = std::get_if<int64_t>(&value_))
        return *p;
    if (auto p = std::get_if<bool>(&value_))
        return *p ? -1 : 0; // automation's True
    if (auto p = std::get_if<double>(&value_)) {
        if (!std::isfinite(*p))
            throw VariantError("Variant: not a finite number");
        const double rounded = std::nearbyint(*p); // banker's rounding, as automation does
        // -2^63 is the least 64-bit integer; 2^63 is the first value beyond the greatest.
        if (rounded < -0x1p63 || rounded >= 0x1p63)
            throw VariantError("Variant: number out of the 64-bit range");
        return static_cast<int64_t>(rounded);
    }
    if (type_ == VarType::Empty)
        return 0;
    throw VariantError(fmt::format("Variant: type {} is not a number", typeCode()));
}

double Variant::asDouble() const
{
    if (auto p = std::get_if<double>(&value_))
        return *p;
    if (auto p = std::get_if<int64_t>(&value_))
        return static_cast<double>(*p);
    if (auto p = std::get_if<bool>(&value_))
        return *p ? -1.0 : 0.0;
    if (type_ == VarType::Empty)
        return 0.0;
    throw VariantError(fmt::format("Variant: type {} is not a number", typeCode()));
}

bool Variant::asBool() const
{
    if (auto p = std::get_if<bool>(&value_))
        return *p;
    return asDouble() != 0.0;
}

const std::string& Variant::asString() const
{
    if (auto p = std::get_if<std::string>(&value_))
        return *p;
    throw VariantError(fmt::format("Variant: type {} is not a text", typeCode()));
}

const std::vector<uint8_t>& Variant::asBytes() const
{
    if (auto p = std::get_if<std::vector<uint8_t>>(&value_))
        return *p;
    throw VariantError(fmt::format("Variant: type {} is not a byte array", typeCode()));
}

const VariantArray& Variant::asArray() const
{
    if (auto p = std::get_if<VariantArray>(&value_))
        return *p;
    throw VariantError(fmt::format("Variant: type {} is not a variant array", typeCode()));
}

VariantArray& Variant::asArray()
{
    if (auto p = std::get_if<VariantArray>(&value_))
        return *p;
    throw VariantError(fmt::format("Variant: type {} is not a variant array", typeCode()));
}

std::string Variant::toText() const
{
    switch (type_) {
    case VarType::Empty:
    case VarType::Null:
        return {};
    case VarType::Bool:
        return asBool() ? "True" : "False";
    case VarType::BStr:
        return asString();
    case VarType::R4:
        return fmt::format("{}", static_cast<float>(asDouble()));
    case VarType::R8:
    case VarType::Date:
        return fmt::format("{}", asDouble());
    case VarType::ArrayOfByte: {
        std::string s;
        for (uint8_t b : asBytes())
            s += fmt::format("{}{:02X}", s.empty() ? "" : " ", b);
        return s;
    }
    case VarType::ArrayOfVariant: {
        std::string s;
        for (const Variant& v : asArray().items)
            s += (s.empty() ? "" : "; ") + v.toText();
        return s;
    }
    default:
        return std::to_string(asInteger());
    }
}

bool Variant::operator==(const Variant& other) const
{
    if (type_ != other.type_)
        return false;
    return value_ == other.value_;
}

std::vector<Variant> elementsOf(const Variant& v)
{
    if (v.type() == VarType::ArrayOfVariant)
        return v.asArray().items;
    return {v};
}

} // namespace brenmo
