// Tripleton equations of presolver C: the middle-signed column substituted out when the other
// two keep it within its bounds, the skipped rows, and the undo judged by the KKT checker.
#include <gtest/gtest.h>

#include "PresolverCRoundTrip.h"
#include "PresolverCTestSupport.h"
#include "SimplexPresolverFixtures.h"
#include "core/Exceptions.h"

using namespace presolvectest;
using presolvefixture::DenseLp;

namespace {

// Row 0: x + y - z = 0 (coefficients given); row 1: x + y + 2z + w <= 3, row 2: z + w >= 0.5,
// so no column is a singleton and z's substitution brings fill-in into row 2.
DenseLp tripleton(double zUpper, std::vector<double> row0 = {1, 1, -1, 0}, double xLower = 0) {
    DenseLp lp;
    lp.cost = {-1, -2, 1, 1};
    lp.colLower = {xLower, 0, 0, 0};
    lp.colUpper = {1, 1, zUpper, 4};
    lp.rows = {std::move(row0), {1, 1, 2, 1}, {0, 0, 1, 1}};
    lp.rowLower = {0, -kInf, 0.5};
    lp.rowUpper = {0, 3, kInf};
    return lp;
}

TEST(PresolverCTripleton, ImpliedFreeMiddleColumnIsSubstituted) {
    const struct Case {
        const char* name;
        DenseLp lp;
        bool substituted;
    } cases[] = {
        {"x + y - z = 0, z in [0, 2]", tripleton(2), true},
        {"z in [0, 1.5]: 2 > 1.5 + tol", tripleton(1.5), false},
        {"one sign", tripleton(2, {1, 1, 1, 0}), false},
        {"fixed column", tripleton(2, {1, 1, -1, 0}, 1), false},
        {"middle column first in the row", tripleton(2, {-1, 1, 1, 0}), false},  // x = y + z: x in [0, 1] not implied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = stateOf(*c.lp.linear());
        s->activateAll();
        PresolveActionPtr head = s->substituteTripletonEquations({}, nullptr);
        auto* action = find<PresolveTripletonAction0>(head);
        ASSERT_EQ(action != nullptr, c.substituted);
        if (!c.substituted) continue;
        EXPECT_EQ(action->records[0].e, 2);
        EXPECT_EQ(s->colLength[2], 0);
        EXPECT_EQ(s->rowLength[0], 0);
        // z = x + y: row 1 becomes 3x + 3y + w <= 3, row 2 x + y + w >= 0.5; cost 1 of z moved.
        EXPECT_DOUBLE_EQ(s->rowValue[size_t(s->findInRow(1, 0))], 3.0);
        EXPECT_DOUBLE_EQ(s->colValue[size_t(s->findInColumn(1, 2))], 1.0);
        EXPECT_EQ(s->rowLength[2], 3);
        EXPECT_DOUBLE_EQ(s->cost[0], 0.0);
        EXPECT_DOUBLE_EQ(s->cost[1], -1.0);
    }
}

TEST(PresolverCTripleton, FullStorageIsNoMemory) {
    Tarvo::ParameterTable params;
    const auto problem = tripleton(2).linear();
    auto s = std::make_unique<LpPresolver>(*problem, params, 0.0);
    s->activateAll();
    EXPECT_THROW(s->substituteTripletonEquations({}, nullptr), Tarvo::NoMemoryException);
}

TEST(PresolverCTripleton, UndoGivesTheEliminatedValueAndRowDual) {
    auto s = stateOf(*tripleton(2).linear());
    s->activateAll();
    PresolveActionPtr head = s->substituteTripletonEquations({}, nullptr);
    ASSERT_NE(find<PresolveTripletonAction0>(head), nullptr);
    LpPostsolver record(4, 3);
    record.cost = s->cost;
    record.colPrimal = {1.0, 0.5, 0.0, 0.0};
    record.rowDual = {0.0, -0.25, 0.5};
    replayActions018(head, record);
    EXPECT_DOUBLE_EQ(record.colPrimal[2], 1.5);
    EXPECT_DOUBLE_EQ(record.cost[0], -1.0);
    EXPECT_DOUBLE_EQ(record.cost[2], 1.0);
    // d(z) = 1 - 2 (-0.25) - 1 (0.5) - (-1) y0 = 0 -> y0 = -1.
    EXPECT_DOUBLE_EQ(record.rowDual[0], -1.0);
    EXPECT_EQ(record.colCode(2), 1);
    EXPECT_EQ(record.rowCode(0), 2);
}

TEST(PresolverCTripleton, RoundTripsMatchTheDirectSolve) {
    DenseLp maximiseZ = tripleton(2);
    maximiseZ.cost = {1, 1, -2, 1};
    const DenseLp models[] = {tripleton(2), maximiseZ};
    for (const DenseLp& lp : models) {
        SCOPED_TRACE(&lp - models);
        const auto problem = lp.linear();
        if (&lp == models) {  // the second one is reduced by other passes first
            auto s = stateOf(*problem);
            EXPECT_NE(find<PresolveTripletonAction0>(runPassesC(*s, {})), nullptr);
        }
        expectRoundTripMatchesDirectSolve(*problem);
    }
}

}  // namespace
