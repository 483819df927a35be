#pragma once
// Versions as dotted decimal numbers ("4.0", "10.2.1"), compared number by number, so that
// "10.0" lies above "4.5". Missing trailing parts count as 0 ("4" equals "4.0").

#include <optional>
#include <string_view>
#include <vector>

namespace brenmo {

// The numbers of VERSION; nothing for an empty text or anything but digits and single dots
// between them (blanks around the whole text are allowed).
std::optional<std::vector<unsigned long>> parseDottedVersion(std::string_view version);

// True when VERSION is a valid dotted version not below MINIMUM (which must be valid).
bool versionAtLeast(std::string_view version, std::string_view minimum);

} // namespace brenmo
