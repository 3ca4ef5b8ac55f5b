#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/Api.h"
#include "tarvex.h"

using namespace Tarvo;

TEST(Version, NumberAndBuildDate) {
    EXPECT_EQ(Tvx_getVersion(), 2501);
    EXPECT_EQ(formatBuildDate("Aug 16 2023"), "20230816");
    EXPECT_EQ(formatBuildDate("Jan  1 2024"), "20240101");
    EXPECT_EQ(buildMonth("Xyz  1 2024"), 0);
    EXPECT_EQ(buildYear("Dec 31 1999"), 1999);
}

TEST(Version, BannerBoundedCopy) {
    const std::string banner = makeBannerText();
    EXPECT_EQ(banner.rfind("Tarvex Version 0.25.1 (Build date: ", 0), 0u);
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 2);
    char small[10];
    std::memset(small, '#', sizeof small);
    Tvx_getBanner(small, 10);
    EXPECT_EQ(std::string(small), banner.substr(0, 9));
    char big[400];
    std::memset(big, '#', sizeof big);
    Tvx_getBanner(big, sizeof big);
    EXPECT_EQ(std::string(big), banner);
    for (size_t i = banner.size(); i < sizeof big; ++i) ASSERT_EQ(big[i], '\0');
    char untouched[4] = {'a', 'b', 'c', 'd'};
    Tvx_getBanner(untouched, 0);
    EXPECT_EQ(untouched[0], 'a');
}
