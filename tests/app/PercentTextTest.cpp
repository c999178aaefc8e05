#include <gtest/gtest.h>

#include <cfloat>

#include "app/PercentText.h"

namespace {

TEST(PercentText, MaskWithOneOptionalDecimal) {
    const struct {
        float Percent;
        const char* Text;
    } Cases[] = {
        {0.0f, "0 %"},
        {0.04f, "0 %"},
        {5.25f, "5.3 %"},
        {12.5f, "12.5 %"},
        {99.96f, "100 %"},
        {100.0f, "100 %"},
        {0.05f, "0.1 %"},
        {0.25f, "0.3 %"},
        {0.35f, "0.3 %"},
        {33.3333f, "33.3 %"},
        {99.94f, "99.9 %"},
        {0.95f, "0.9 %"},
        {150.0f, "150 %"},
        {1234.56f, "1234.6 %"},
        {-5.25f, "-5.3 %"},
        {-0.04f, "0 %"},
        {16777216.0f, "16777216 %"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(FormatPercent(C.Percent, "."), C.Text) << C.Percent;
}

TEST(PercentText, UsesTheUsersDecimalSeparator) {
    EXPECT_EQ(FormatPercent(12.5f, ","), "12,5 %");
    EXPECT_EQ(FormatPercent(12.0f, ","), "12 %");
    EXPECT_EQ(FormatPercent(7.5f, "٫"), "7٫5 %");
}

TEST(PercentText, HugeValuesKeepTheirExactIntegerDigits) {
    const struct {
        float Percent;
        const char* Text;
    } Cases[] = {
        {1e18f, "999999984306749440 %"},
        {1e20f, "100000002004087734272 %"}, // a limb with a leading zero
        {-1e20f, "-100000002004087734272 %"},
        {1.5e30f, "1499999947013335603900709863424 %"},
        {FLT_MAX, "340282346638528859811704183484516925440 %"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(FormatPercent(C.Percent, "."), C.Text) << C.Percent;
}

} // namespace
