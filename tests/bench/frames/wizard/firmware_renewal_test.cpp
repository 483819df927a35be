/*
 * Checks, without a wizard or a device, the two text functions behind the flashing decision: one
 * takes the dotted version out of the name a device answers, the other compares it with the
 * required version and tells whether the firmware must be renewed.
 */
#include "bench/frames/wizard/firmware_renewal.h"

#include <gtest/gtest.h>

namespace {

using namespace brenmo::zeb;

struct RenewalCase {
    const char* name;
    const char* required;
    bool renew;
};

TEST(FirmwareRenewal, TheAnsweredVersionIsComparedFieldByFieldAsNumbers)
{
    // In "76.30.9" against "76.30.10" the third fields compare as 9 < 10, so renewal is due;
    // compared as text, "9" would come after "10" and the answer would be reversed.
    const RenewalCase cases[] = {
        {"НОРК-024 76.30.01", "76.30.00.00", false},
        {"НОРК-024 76.30.00", "76.30.00.00", false}, // missing fields count as 0
        {"НОРК-024 76.30.02", "76.30.03.00", true},
        {"НОРК-024 76.29.99", "76.30.00.00", true},
        {"НОРК-024 76.30.10", "76.30.9", false}, // numbers, not texts
        {"НОРК-024 76.30.9", "76.30.10", true},
        {"76.30.00.01", "76.30.00.00", false},
        {"НОРК-024", "76.30.00.00", true}, // no version to show it is current
        {"", "76.30.00.00", true},
        {"НОРК-024 76.20.01", "", false}, // nothing required
        {"НОРК-024 76.20.01", "новая", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.required);
        EXPECT_EQ(FirmwareNeedsRenewal(QString::fromUtf8(c.name), QString::fromUtf8(c.required)), c.renew);
    }
}

TEST(FirmwareRenewal, TheVersionIsTheFirstDottedNumberOfTheName)
{
    EXPECT_EQ(VersionOfDeviceName("НОРК-024 76.30.01"), "76.30.01");
    // The lone 3 after "rev" is not part of the version.
    EXPECT_EQ(VersionOfDeviceName("ZEB 64.11.2 rev 3"), "64.11.2");
    EXPECT_EQ(VersionOfDeviceName("НОРК-024"), "");
}

} // namespace
