// Dominated columns and forced rows of presolver C: fixings from the dual bounds, the
// unbounded column, the row forced by a column singleton and its undo, and round trips.
#include <gtest/gtest.h>

#include "PresolverCRoundTrip.h"
#include "PresolverCTestSupport.h"
#include "SimplexPresolverFixtures.h"

using namespace presolvectest;
using presolvefixture::DenseLp;

namespace {

// x + y <= 10, x a singleton with cost -1 on [0, 20], y in [0, 1] with cost 0.
DenseLp forcedRow() {
    DenseLp lp;
    lp.cost = {-1, 0};
    lp.colLower = {0, 0};
    lp.colUpper = {20, 1};
    lp.rows = {{1, 1}};
    lp.rowLower = {-kInf};
    lp.rowUpper = {10};
    return lp;
}

// min 5x + s + t s.t. x + s >= 1 (row 0), x + 2t >= 2 (row 1), t >= 0: the singletons bound the
// row duals by 1 and 1/2, so x's reduced cost is at least 5 - 1 - 1; s has no upper bound
// unless sUpper is finite, which takes away the dual bound it gives row 0.
DenseLp positiveCost(double sUpper) {
    DenseLp lp;
    lp.cost = {5, 1, 1};
    lp.colLower = {0, 0, 0};
    lp.colUpper = {kInf, sUpper, kInf};
    lp.rows = {{1, 1, 0}, {1, 0, 2}};
    lp.rowLower = {1, 2};
    lp.rowUpper = {kInf, kInf};
    return lp;
}

TEST(PresolverCDominated, RowForcedByItsSingletonBecomesAnEquality) {
    auto s = stateOf(*forcedRow().linear());
    s->activateAll();
    PresolveActionPtr head = s->fixDominatedColumns({}, nullptr);
    auto* action = find<PresolveForcedRowAction0>(head);
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->records.size(), 1u);
    EXPECT_EQ(action->records[0].which, 0);
    EXPECT_DOUBLE_EQ(s->rowLower[0], 10.0);
    EXPECT_DOUBLE_EQ(s->rowUpper[0], 10.0);
    // The undo puts the lower bound back and moves a row reported at lower to upper.
    LpPostsolver record(2, 1);
    record.rowLower[0] = record.rowUpper[0] = 10.0;
    record.setRowCode(0, 3);
    replayActions018(head, record);
    EXPECT_LE(record.rowLower[0], -kStoreInfinity);
    EXPECT_DOUBLE_EQ(record.rowUpper[0], 10.0);
    EXPECT_EQ(record.rowCode(0), 2);
}

TEST(PresolverCDominated, FixingsAndTheUnboundedColumn) {
    DenseLp unbounded;  // min -x s.t. x + y >= 1: Dmax = -1 with no infinite term, no upper bound
    unbounded.cost = {-1, 0};
    unbounded.colLower = {0, 0};
    unbounded.colUpper = {kInf, 1};
    unbounded.rows = {{1, 1}, {1, 0}};
    unbounded.rowLower = {1, 0};
    unbounded.rowUpper = {kInf, kInf};
    const DenseLp oneEntryRow = [] {
        DenseLp lp = forcedRow();
        lp.rows = {{1, 0}};
        return lp;
    }();
    const struct Case {
        const char* name;
        DenseLp lp;
        PresolveOptionsC options;
        int32_t status;
        bool fixedAtLower, forced;
    } cases[] = {
        {"cost 5, duals bounded by the singleton s", positiveCost(kInf), {}, 0, true, false},
        {"cost 5, s boxed: infinite dual term", positiveCost(4), {}, 0, false, false},
        {"cost -1 and no upper bound: unbounded", unbounded, {}, 2, false, false},
        {"one-entry row never forced", oneEntryRow, {}, 0, false, false},
        {"switched off", forcedRow(),
         [] {
             PresolveOptionsC o;
             o.enableDominated = 0;
             return o;
         }(),
         0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = stateOf(*c.lp.linear());
        s->activateAll();
        PresolveActionPtr head = s->fixDominatedColumns(c.options, nullptr);
        EXPECT_EQ(s->status, c.status);
        auto* fixed = find<PresolveFixColumnsAction0>(head);
        EXPECT_EQ(fixed != nullptr && fixed->atLower && fixed->records[0].column == 0, c.fixedAtLower);
        EXPECT_EQ(find<PresolveForcedRowAction0>(head) != nullptr, c.forced);
        if (c.options.enableDominated == 0) {
            EXPECT_EQ(head, nullptr);
        }
    }
}

TEST(PresolverCDominated, RoundTripsMatchTheDirectSolve) {
    for (const DenseLp& lp : {forcedRow(), positiveCost(kInf), positiveCost(4)}) expectRoundTripMatchesDirectSolve(*lp.linear());
}

}  // namespace
