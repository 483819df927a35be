/*
 * Pins down how a Variant keeps its type code, converts to numbers, copies and compares.
 */
#include "common/variant.h"

#include <cstdint>

#include <gtest/gtest.h>

using brenmo::Variant;
using brenmo::VarType;

TEST(Variant, KeepsTheTypeCodeOfEachConstructor)
{
    struct Case {
        Variant v;
        uint16_t code;
        double value;
    };
    // A true boolean reads as -1, the OLE value for true, and not as 1. 4000000000 is above the
    // signed 32-bit limit, so it would come out negative if ui4 were read as signed.
    const Case cases[] = {
        {Variant::i1(-5), 16, -5},     {Variant::ui1(200), 17, 200},
        {Variant::i2(-300), 2, -300},  {Variant::ui2(65535), 18, 65535},
        {Variant::i4(-70000), 3, -70000}, {Variant::ui4(4000000000u), 19, 4000000000.0},
        {Variant::r4(1.5f), 4, 1.5},   {Variant::r8(2.25), 5, 2.25},
        {Variant::boolean(true), 11, -1}, {Variant(), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.typeCode(), c.code);
        EXPECT_DOUBLE_EQ(c.v.asDouble(), c.value) << c.code;
    }
}

TEST(Variant, ArraysCompareDeepAndTextsAreNotNumbers)
{
    Variant a = Variant::array({Variant::i4(1), Variant::array({Variant::str("x")})});
    Variant b = a; // deep copy by value
    // Only the inner array of b changes. If copies shared their nested arrays, a would now hold
    // "y" too.
    b.asArray().items[1].asArray().items[0] = Variant::str("y");
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.asArray().items[1].asArray().items[0].asString(), "x");
    EXPECT_THROW(Variant::str("12").asInteger(), brenmo::VariantError);
    EXPECT_TRUE(Variant::missing().isMissing());
    EXPECT_EQ(Variant::r8(2.5).asInteger(), 2); // banker's rounding
    EXPECT_EQ(Variant::r8(3.5).asInteger(), 4);
    // A float beyond the 64-bit integers is refused like one that is no number.
    EXPECT_EQ(Variant::r8(-0x1p63).asInteger(), INT64_MIN);
    EXPECT_EQ(Variant::r8(0x1p62).asInteger(), INT64_C(1) << 62);
    // The limits are not symmetric: -2^63 is the lowest 64-bit integer and passes above, while
    // 2^63 is one more than the highest and must throw.
    for (const double beyond : {0x1p63, -0x1p64, 3.4e38, -1e300})
        EXPECT_THROW(Variant::r8(beyond).asInteger(), brenmo::VariantError) << beyond;
}
