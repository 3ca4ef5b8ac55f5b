// The run context: defaults and the bound classes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"

using namespace Tarvo;

namespace {

TEST(IpsContext, FreshContextDefaults) {
    TvxIpsContext* context = nullptr;
    ASSERT_EQ(createIpsContext(&context), 0);
    EXPECT_EQ(context->driverFlag, 0);
    EXPECT_EQ(context->clockKind, 4);
    EXPECT_EQ(context->infinity, 1e100);
    EXPECT_EQ(context->zeroTolerance, 1e-11);
    EXPECT_EQ(context->alignment, getSimdAlignment());
    EXPECT_EQ(context->params, nullptr);
    EXPECT_EQ(context->timeOffset, 0.0);
    TvxClock* clock = nullptr;
    EXPECT_EQ(createClock(&clock, context->clockKind), -1);  // the owner must set a kind first
    destroyAndFreeObject(&context);
}

TEST(IpsContext, ClassifyBounds) {
    TvxIpsContext context;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double lower, upper;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 1e100, 0},     {0, 0, 1},        {0, 7, 1},          {-1e100, 1e100, 2}, {-1e100, 0, 3},
        {3, 1e100, 4},     {3, 3, 5},        {-2, 9, 5},         {-1e100, -5, 6},    {0, 2e100, 7},
        {-2e100, 5, 7},    {nan, 1, 7},      {0, nan, 7},        {-1e100, nan, 7},   {3, 2e100, 7},
        {-1e100, 2e100, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(context.classifyBounds(c.lower, c.upper), c.expected) << c.lower << ", " << c.upper;
}

}  // namespace
