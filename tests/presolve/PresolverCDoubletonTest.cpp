// Doubleton equations of presolver C: the column with the larger coefficient written through
// the other, bounds, costs and fill-in, infeasibility, and the undo judged by the KKT checker.
#include <gtest/gtest.h>

#include "PresolverCRoundTrip.h"
#include "PresolverCTestSupport.h"
#include "SimplexPresolverFixtures.h"

using namespace presolvectest;
using presolvefixture::DenseLp;

namespace {

// Row 0: x + 2y = rhs; rows 1 and 2 hold x and y beside a third column z, so neither is a
// column singleton; row 2 lacks x, so the substitution brings x into it.
DenseLp doubleton(double xLower, double xUpper, double yLower, double yUpper, double cx = 1.0, double cy = -3.0,
                  double y0 = 2.0, double rhs = 4.0) {
    DenseLp lp;
    lp.cost = {cx, cy, 1};
    lp.colLower = {xLower, yLower, 0};
    lp.colUpper = {xUpper, yUpper, 10};
    lp.rows = {{1, y0, 0}, {1, 1, 1}, {0, 1, 2}};
    lp.rowLower = {rhs, -kInf, 1};
    lp.rowUpper = {rhs, 8, kInf};
    return lp;
}

TEST(PresolverCDoubleton, LargerCoefficientLeavesAndBoundsCostsAndFillInFollow) {
    auto s = stateOf(*doubleton(0, 10, 0, 1).linear());
    s->activateAll();
    PresolveActionPtr head = s->substituteDoubletonEquations({}, nullptr);
    auto* action = find<PresolveDoubletonAction0>(head);
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->records.size(), 1u);
    EXPECT_EQ(action->records[0].eliminated, 1);
    EXPECT_EQ(action->records[0].kept, 0);
    EXPECT_EQ(s->colLength[1], 0);
    EXPECT_EQ(s->rowLength[0], 0);
    EXPECT_DOUBLE_EQ(s->colLower[0], 2.0);
    EXPECT_DOUBLE_EQ(s->colUpper[0], 4.0);
    EXPECT_DOUBLE_EQ(s->cost[0], 1.0 - (-3.0) / 2.0);
    EXPECT_DOUBLE_EQ(s->objectiveOffset, 2.0 * -3.0);
    // y = 2 - x/2: row 1 becomes x/2 + z <= 6, row 2 -x/2 + 2z >= -1, in both copies.
    const double expected[2] = {0.5, -0.5};
    for (int32_t i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(s->findInRow(i, 0), 0);
        ASSERT_GE(s->findInColumn(0, i), 0);
        EXPECT_DOUBLE_EQ(s->rowValue[size_t(s->findInRow(i, 0))], expected[i - 1]);
        EXPECT_DOUBLE_EQ(s->colValue[size_t(s->findInColumn(0, i))], expected[i - 1]);
        EXPECT_EQ(s->findInRow(i, 1), -1);
        EXPECT_EQ(s->rowLength[size_t(i)], 2);
    }
    EXPECT_DOUBLE_EQ(s->rowUpper[1], 6.0);
    EXPECT_DOUBLE_EQ(s->rowLower[2], -1.0);
}

TEST(PresolverCDoubleton, SkippedRowsAndInfeasibility) {
    const struct Case {
        const char* name;
        DenseLp lp;
        bool substituted;
        int32_t status;
    } cases[] = {
        {"x - y = 0, x in [0, 1], y in [3, 5]: infeasible", doubleton(0, 1, 3, 5, 1, 1, -1, 0), false, 1},
        {"coefficient below 1e-10", doubleton(0, 10, 0, 1, 1, 1, 5e-11), false, 0},
        {"fixed column", doubleton(0, 10, 1, 1), false, 0},
        {"x - y = 0 with y in [1.0000001, 5]: x gets y's bounds", doubleton(0, 10, 1.0000001, 5, 1, 1, -1, 0), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = stateOf(*c.lp.linear());
        s->activateAll();
        PresolveActionPtr head = s->substituteDoubletonEquations({}, nullptr);
        EXPECT_EQ(s->status, c.status);
        EXPECT_EQ(find<PresolveDoubletonAction0>(head) != nullptr, c.substituted);
    }
    // x - y = 0 with x in [0, 1], y in [1.0000001, 5]: bounds cross by less than the tolerance
    // and collapse to the nearest integer 1; the kept column is removed at that value.
    auto s = stateOf(*doubleton(0, 1, 1.0000001, 5, 1, 1, -1, 0).linear());
    s->activateAll();
    PresolveActionPtr head = s->substituteDoubletonEquations({}, nullptr);
    EXPECT_EQ(s->status, 0);
    ASSERT_NE(find<PresolveDoubletonAction0>(head), nullptr);
    EXPECT_EQ(s->colLower[0], 1.0);
    EXPECT_EQ(s->colUpper[0], 1.0);
    EXPECT_NE(find<PresolveRemoveColumnsAction0>(head), nullptr);
}

// Through the passes, the reduced solve and the replay: a KKT point with the direct optimum,
// including a case where x ends on a bound that came from y (the statuses swap).
TEST(PresolverCDoubleton, RoundTripsMatchTheDirectSolve) {
    const DenseLp models[] = {doubleton(0, 10, 0, 1), doubleton(0, 10, 0, 1, -1, 3), doubleton(0, 10, 0, 1, 1, 1),
                              doubleton(-kInf, kInf, -5, 5, 1, -1, -3, 1), doubleton(0, 3, 0, 1, -1, -1, 0.5, 2)};
    for (const DenseLp& lp : models) {
        SCOPED_TRACE(&lp - models);
        const auto problem = lp.linear();
        {
            auto s = stateOf(*problem);
            EXPECT_NE(find<PresolveDoubletonAction0>(runPassesC(*s, {})), nullptr);
        }
        expectRoundTripMatchesDirectSolve(*problem);
    }
}

}  // namespace
