// Fixed-field formatting of the numbered-unit output layer, its unit mapping and units
// connected to files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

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

TEST(NumberedUnits, ScientificAndLogicalFields) {
    struct Case {
        double v;
        int w, d;
        const char* out;
    };
    const Case cases[] = {
        {1.7320508, 11, 2, "   1.73E+00"}, {0.0, 10, 2, "  0.00E+00"}, {-2.5e-7, 12, 4, " -2.5000E-07"},
        {9.996, 10, 2, "  1.00E+01"},     {1e-120, 10, 2, "  1.00-120"}, {-1.0, 4, 2, "****"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatScientific(c.v, c.w, c.d), c.out) << c.v;
    EXPECT_EQ(formatLogical(true, 4), "   T");
    EXPECT_EQ(formatLogical(false, 1), "F");
}

TEST(NumberedUnits, UnitConnectedToAFile) {
    char tmpl[] = "/tmp/units-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string path = dir + "/unit.txt";
    EXPECT_NE(connectUnitToFile(6, path), 0);  // the standard units stay as they are
    ASSERT_EQ(connectUnitToFile(17, path), 0);
    EXPECT_TRUE(unitConnected(17));
    writeUnitLine(17, "first");
    ASSERT_EQ(connectUnitToFile(17, path), 0);  // reconnecting starts the file afresh
    writeUnitLine(17, "second");
    disconnectUnit(17);
    EXPECT_FALSE(unitConnected(17));
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_TRUE(f);
    char buf[32] = {};
    const size_t got = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, got), "second\n");
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
}
