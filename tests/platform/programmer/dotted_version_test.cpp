// Dotted versions compare number by number; what is not a version never passes a minimum.

#include "platform/programmer/dotted_version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct VersionCase {
    const char* version;
    const char* minimum;
    bool accepted;
};

TEST(DottedVersion, ComparesNumbersNotCharacters)
{
    const VersionCase cases[] = {
        {"4.0", "4.0", true},     {"4.5", "4.0", true},   {"10.0", "4.0", true},
        {"3.9", "4.0", false},    {"", "4.0", false},     {"4", "4.0", true},
        {"4.0.1", "4.0", true},   {"3.99.9", "4.0", false}, {"4.10", "4.9", true},
        {" 4.1 ", "4.0", true},   {"4..0", "4.0", false}, {"4.0.", "4.0", false},
        {".4", "4.0", false},     {"v4.0", "4.0", false}, {"4,0", "4.0", false},
        {"1.1", "1.1", true},     {"99999999999", "4.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brenmo::versionAtLeast(c.version, c.minimum), c.accepted)
            << '"' << c.version << "\" against " << c.minimum;
}

TEST(DottedVersion, InvalidMinimumIsAProgrammingError)
{
    EXPECT_THROW(brenmo::versionAtLeast("4.0", ""), std::invalid_argument);
}

} // namespace
