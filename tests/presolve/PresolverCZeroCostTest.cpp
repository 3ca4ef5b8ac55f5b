// Zero-cost columns of presolver C: fixed at a moderate bound, left alone, or absorbing their
// rows, with the undo that puts the column where all its rows hold.
#include <gtest/gtest.h>

#include "PresolverCRoundTrip.h"
#include "PresolverCTestSupport.h"
#include "SimplexPresolverFixtures.h"

using namespace presolvectest;
using presolvefixture::DenseLp;

namespace {

// Column 0 without cost in rows 0 and 1 (x0 + x1 >= 2, 2 x0 - x2 >= -1 by default); columns 1
// and 2 have costs and bounds [0, 4].
DenseLp zeroCostModel(double lower0, double upper0, std::vector<double> rowLower = {2, -1},
                      std::vector<double> rowUpper = {kInf, kInf}, std::vector<double> column0 = {1, 2},
                      double cost0 = 0.0) {
    DenseLp lp;
    lp.cost = {cost0, 1, 1};
    lp.colLower = {lower0, 0, 0};
    lp.colUpper = {upper0, 4, 4};
    lp.rows = {{column0[0], 1, 0}, {column0[1], 0, -1}};
    lp.rowLower = std::move(rowLower);
    lp.rowUpper = std::move(rowUpper);
    return lp;
}

TEST(PresolverCZeroCost, FixedRemovedOrLeftAlone) {
    enum Outcome { Untouched, FixedUpper, FixedLower, RowsRemoved };
    const struct Case {
        const char* name;
        DenseLp lp;
        Outcome outcome;
    } cases[] = {
        {">= rows, positive coefficients, [0, 5]: fixed at 5", zeroCostModel(0, 5), FixedUpper},
        {"[0, 1e12]: left alone", zeroCostModel(0, 1e12), Untouched},
        {"unbounded above: rows removed", zeroCostModel(0, kInf), RowsRemoved},
        {"<= rows, positive coefficients, [-3, 5]: fixed at -3",
         zeroCostModel(-3, 5, {-kInf, -kInf}, {2, 1}), FixedLower},
        {"<= rows, unbounded below: rows removed", zeroCostModel(-kInf, 5, {-kInf, -kInf}, {2, 1}), RowsRemoved},
        {"negative coefficient in a <= row agrees", zeroCostModel(0, 5, {2, -kInf}, {kInf, 1}, {1, -2}), FixedUpper},
        {"rows disagree", zeroCostModel(0, 5, {2, -kInf}, {kInf, 1}), Untouched},
        {"equality row", zeroCostModel(0, 5, {2, -1}, {2, kInf}), Untouched},
        {"ranged row", zeroCostModel(0, 5, {2, -1}, {3, kInf}), Untouched},
        {"free row", zeroCostModel(0, 5, {-kInf, -1}, {kInf, kInf}), Untouched},
        {"non-zero cost", zeroCostModel(0, 5, {2, -1}, {kInf, kInf}, {1, 2}, 0.5), Untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = stateOf(*c.lp.linear());
        s->activateAll();
        const double lower = s->colLower[0], upper = s->colUpper[0];
        PresolveActionPtr head = s->fixZeroCostColumns({}, nullptr);
        EXPECT_EQ(s->status, 0);
        EXPECT_EQ(find<PresolveZeroCostColumnAction0>(head) != nullptr, c.outcome == RowsRemoved);
        EXPECT_EQ(head == nullptr, c.outcome == Untouched);
        switch (c.outcome) {
        case Untouched:
            EXPECT_EQ(s->colLength[0], 2);
            EXPECT_EQ(s->colLower[0], lower);
            EXPECT_EQ(s->colUpper[0], upper);
            break;
        case FixedUpper:
        case FixedLower:
            EXPECT_EQ(s->colLength[0], 0);
            EXPECT_EQ(s->colLower[0], c.outcome == FixedUpper ? upper : lower);
            EXPECT_EQ(s->colUpper[0], s->colLower[0]);
            break;
        case RowsRemoved:
            EXPECT_EQ(s->rowLength[0], 0);
            EXPECT_EQ(s->rowLength[1], 0);
            EXPECT_EQ(s->colLength[0], 0);
            break;
        }
    }
}

// The undo gives the column the most restrictive g_i in its direction when that lies inside its
// bound, else the bound; the row that decides becomes nonbasic at its bound.
TEST(PresolverCZeroCost, UndoPutsTheColumnWhereEveryRowHolds) {
    const struct {
        const char* name;
        DenseLp lp;
        double x0Before, x0, activity0, activity1;
        uint8_t colCode, rowCode0, rowCode1;
    } cases[] = {
        // x1 = 0.5, x2 = 0: g = 1.5 from row 0, -0.5 from row 1.
        {"largest g", zeroCostModel(0, kInf), 0.0, 1.5, 2.0, 3.0, 1, 3, 1},
        {"lower bound above every g", zeroCostModel(3, kInf), 3.0, 3.0, 3.5, 6.0, 3, 1, 1},
        // x1 = 0.5, x2 = 0: g = -2.5 from row 0, 0.5 from row 1; the smallest wins.
        {"shrinking", zeroCostModel(-kInf, 5, {-kInf, -kInf}, {-2, 1}), 5.0, -2.5, -2.0, -5.0, 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = c.lp.linear();
        auto s = stateOf(*problem);
        s->activateAll();
        PresolveActionPtr head = s->fixZeroCostColumns({}, nullptr);
        auto* action = find<PresolveZeroCostColumnAction0>(head);
        ASSERT_NE(action, nullptr);
        // The record as the later undo steps leave it: rows back with infinite bounds and
        // activities of the current point, the column at the value the empty-column undo gave.
        LpPostsolver record(3, 2);
        record.colLower = {c.lp.colLower[0] <= -kInf ? -kStoreInfinity : c.lp.colLower[0], 0, 0};
        record.colUpper = {c.lp.colUpper[0] >= kInf ? kStoreInfinity : c.lp.colUpper[0], 4, 4};
        record.colPrimal = {c.x0Before, 0.5, 0.0};
        record.rowLower = {-kStoreInfinity, -kStoreInfinity};
        record.rowUpper = {kStoreInfinity, kStoreInfinity};
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t j = 0; j < 3; ++j) record.rowActivity[size_t(i)] += c.lp.rows[size_t(i)][size_t(j)] * record.colPrimal[size_t(j)];
        action->undo(record);
        EXPECT_DOUBLE_EQ(record.colPrimal[0], c.x0);
        EXPECT_DOUBLE_EQ(record.rowActivity[0], c.activity0);
        EXPECT_DOUBLE_EQ(record.rowActivity[1], c.activity1);
        EXPECT_EQ(record.colCode(0), c.colCode);
        EXPECT_EQ(record.rowCode(0), c.rowCode0);
        EXPECT_EQ(record.rowCode(1), c.rowCode1);
        for (int32_t i = 0; i < 2; ++i) {
            const double lower = c.lp.rowLower[size_t(i)], upper = c.lp.rowUpper[size_t(i)];
            EXPECT_EQ(record.rowLower[size_t(i)], lower <= -kInf ? -kStoreInfinity : lower);
            EXPECT_EQ(record.rowUpper[size_t(i)], upper >= kInf ? kStoreInfinity : upper);
        }
    }
}

// Through the passes, the reduced solve and the replay: a KKT point with the direct optimum.
TEST(PresolverCZeroCost, RoundTripIsAKktPoint) {
    const auto problem = zeroCostModel(0, kInf).linear();
    {
        auto s = stateOf(*problem);
        EXPECT_NE(find<PresolveZeroCostColumnAction0>(runPassesC(*s, {})), nullptr);
    }
    const presolvetest::RoundTrip trip = roundTripC(*problem);
    ASSERT_EQ(trip.presolveStatus, 0);
    ASSERT_TRUE(trip.restored);
    const presolvebtest::Kkt k = presolvebtest::kktOf(*problem, *trip.restored);
    EXPECT_LE(k.largest(), 1e-9) << k.describe();
    EXPECT_EQ(k.basicCount(), problem->numRows());
    EXPECT_NEAR(k.errors.objective, 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(trip.restored->primal[0], 2.0);
}

}  // namespace
