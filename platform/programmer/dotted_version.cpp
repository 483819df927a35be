#include "platform/programmer/dotted_version.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace brenmo {
namespace {

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A number that does not fit counts as invalid rather than wrapping into a small one.
constexpr unsigned long kLargestPart = 999'999'999;

} // namespace

std::optional<std::vector<unsigned long>> parseDottedVersion(std::string_view version)
{
    version = trimmed(version);
    if (version.empty())
        return std::nullopt;
    std::vector<unsigned long> parts;
    unsigned long current = 0;
    bool digitSeen = false;
    for (char c : version) {
        if (c == '.') {
            if (!digitSeen)
                return std::nullopt;
            parts.push_back(current);
            current = 0;
            digitSeen = false;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            current = current * 10 + static_cast<unsigned long>(c - '0');
            if (current > kLargestPart)
                return std::nullopt;
            digitSeen = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digitSeen)
        return std::nullopt;
    parts.push_back(current);
    return parts;
}

bool versionAtLeast(std::string_view version, std::string_view minimum)
{
    const auto have = parseDottedVersion(version);
    const auto need = parseDottedVersion(minimum);
    if (!need)
        throw std::invalid_argument("invalid minimum version");
    if (!have)
        return false;
    const std::size_t length = std::max(have->size(), need->size());
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned long a = i < have->size() ? (*have)[i] : 0;
        const unsigned long b = i < need->size() ? (*need)[i] : 0;
        if (a != b)
            return a > b;
    }
    return true;
}

} // namespace brenmo
