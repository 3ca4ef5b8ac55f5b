// Fixed-field formatting of the numbered-unit output layer and its unit mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/platform/NumberedUnits.h"

using namespace Tarvo;

TEST(NumberedUnits, FixedFields) {
    struct Case {
        double v;
        int w, d;
        const char* out;
    };
    const Case cases[] = {
        {1e-5, 8, 2, "0.10E-04"},     {0.0, 8, 2, "0.00E+00"},   {-1e-5, 8, 2, "-.10E-04"},
        {123.456, 10, 3, " 0.123E+03"}, {0.0996, 8, 2, "0.10E+00"}, {1e-120, 8, 2, "0.10-119"},
        {1e-5, 5, 2, "*****"},        {-1e-5, 7, 2, "*******"},   {std::numeric_limits<double>::quiet_NaN(), 8, 2, "     NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatExponent(c.v, c.w, c.d), c.out) << c.v;
    EXPECT_EQ(formatInteger(13, 5), "   13");
    EXPECT_EQ(formatInteger(-4, 2), "-4");
    EXPECT_EQ(formatInteger(123456, 5), "*****");
    EXPECT_EQ(formatText("Convergence", 20), "         Convergence");

    EXPECT_TRUE(unitConnected(6));
    EXPECT_TRUE(unitConnected(0));
    EXPECT_FALSE(unitConnected(7));
    testing::internal::CaptureStdout();
    writeUnitLine(7, "lost");
    writeUnitLine(6, "kept");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kept\n");
}
