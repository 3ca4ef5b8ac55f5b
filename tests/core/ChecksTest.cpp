#include <gtest/gtest.h>

#include <string>

#include "core/Checks.h"

using namespace Tarvo;

namespace {

int evaluations = 0;

[[maybe_unused]] bool countedFalse() {
    ++evaluations;
    return false;
}

}  // namespace

// A failed check throws with its message in the checking build; otherwise neither the
// condition nor the message is evaluated.
TEST(Checks, FailedCheckThrowsOnlyInTheCheckingBuild) {
    evaluations = 0;
    auto check = [] { TARVEX_CHECK(countedFalse(), "basis of " + std::to_string(3) + " rows"); };
    if (kChecksEnabled) {
        try {
            check();
            FAIL() << "no exception";
        } catch (const InternalCheckException& e) {
            EXPECT_EQ(e.resultCode(), -1);
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("Internal check failed: basis of 3 rows (countedFalse(), ", 0), 0u) << what;
            EXPECT_NE(what.find("ChecksTest.cpp:"), std::string::npos) << what;
        }
        EXPECT_EQ(evaluations, 1);
    } else {
        EXPECT_NO_THROW(check());
        EXPECT_EQ(evaluations, 0);
    }
    EXPECT_NO_THROW(TARVEX_CHECK(true, "never"));
}
