// Dual-bound reductions: columns fixed by the sign of their reduced cost over the dual box,
// one-sided rows whose dual cannot vanish turned into equalities, and the undo of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <utility>
#include <vector>

#include "SimplexPresolverFixtures.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

auto dualBounds = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    s.resetActiveRows();
    s.resetActiveCols();
    return s.reduceByDualBounds(c, h);
};

TEST(SimplexDualBounds, ColumnsInFreeRowsFollowTheirCost) {
    struct Case {
        const char* what;
        double cost, lower, upper;
        int expect;  // 0 nothing, 1 fixed at lower, 2 fixed at upper, 3 dual infeasible
    };
    const Case cases[] = {
        {"positive cost, finite lower", 1.0, -2.0, 5.0, 1},
        {"positive cost, no lower", 1.0, -kInf, 5.0, 3},
        {"negative cost, finite upper", -1.0, -2.0, 5.0, 2},
        {"negative cost, no upper", -1.0, 0.0, kInf, 3},
        {"cost within the tolerance", 1e-12, 0.0, 5.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Column 0 lies only in free rows; column 1 keeps the rows non-empty.
        DenseLp lp{{c.cost, 0}, {c.lower, 0}, {c.upper, 1}, {{1, 1}, {2, 1}}, {-kInf, -kInf}, {kInf, kInf}};
        Presolved p(lp);
        if (c.expect == 3) {
            EXPECT_THROW(p.run(dualBounds), PresolveDualInfeasibleException);
            continue;
        }
        const PresolveActionPtr before = p.head;
        p.run(dualBounds);
        if (c.expect == 0) {
            EXPECT_EQ(p.head, before);
            continue;
        }
        EXPECT_EQ(p.state->colLength[0], 0);
        const double value = c.expect == 1 ? c.lower : c.upper;
        p.close();
        std::unique_ptr<ModelResult> reduced = makeSlackBasisResult(*p.reduced, p.params);
        reduced->status = ModelStatus::Optimal;
        std::unique_ptr<ModelResult> r = p.postsolve(reduced.get());
        EXPECT_DOUBLE_EQ(r->primal[0], value);
    }
}

TEST(SimplexDualBounds, OneSidedRowWhoseDualCannotVanishBecomesAnEquality) {
    // min -x - y with x + y <= 4, x, y >= 0: the row's dual is at most -1.
    DenseLp lp{{-1, -1}, {0, 0}, {kInf, kInf}, {{1, 1}}, {-kInf}, {4}};
    Presolved p(lp);
    p.run(dualBounds);
    EXPECT_DOUBLE_EQ(p.state->rowLower[0], 4.0);
    EXPECT_TRUE(p.state->rowHasFiniteLower(0));
    EXPECT_TRUE(p.state->usedDualArguments);
    auto* action = dynamic_cast<TightenedRowsAction*>(p.head.get());
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->records.size(), 1u);

    // The undo restores the side and moves a row at its lower side to the upper side.
    PresolveProblem w;
    w.origNumCols = 2;
    w.rowLower = {4.0};
    w.rowUpper = {4.0};
    w.basisStatus = {3, 3, 3};
    action->undo(w);
    EXPECT_EQ(w.rowLower[0], -DBL_MAX);
    EXPECT_EQ(basisBits(w.basisStatus[2]), 2);
}

TEST(SimplexDualBounds, SwitchOffAndRowsThatSettleNothing) {
    // min x - y with x + y <= 4: the dual of the row is only bounded above by 0.
    DenseLp lp{{1, -1}, {0, 0}, {3, 3}, {{1, 1}}, {-kInf}, {4}};
    Presolved off(lp);
    off.settings.enableDualBoundReduction = 0;
    const PresolveActionPtr before = off.head;
    off.run(dualBounds);
    EXPECT_EQ(off.head, before);
    Presolved on(lp);
    on.run(dualBounds);
    EXPECT_EQ(on.state->rowLower[0], -DBL_MAX);
}

// Chains of dual bounds that settle one level per round: chain c, level 1 has cost -1 and
// entries in its ranged row s(c,1) and a free row, so it bounds dual(s(c,1)) <= -1 at once;
// level L > 1 has cost 0 and entries -1 in s(c,L-1) and +1 in s(c,L), so it learns its
// bound one round after level L-1. Deeper levels come first, so a round never reaches the
// next level itself. Column 0 (cost 0, in s(0,probe) and the free row) is fixed at its lower
// bound once dual(s(0,probe)) is known, in the round after the one that set it.
bool probeFixed(int32_t chains, int32_t depth, int32_t probe) {
    fixtures::LinearParts lp;
    const int32_t freeRow = 0;
    const auto row = [&](int32_t c, int32_t level) { return 1 + (level - 1) * chains + c; };
    lp.m = 1 + chains * depth;
    lp.rowLower.assign(size_t(lp.m), -10.0);
    lp.rowUpper.assign(size_t(lp.m), 10.0);
    lp.rowLower[freeRow] = -kInf;
    lp.rowUpper[freeRow] = kInf;
    const auto addColumn = [&](double cost, std::vector<std::pair<int32_t, double>> entries) {
        std::sort(entries.begin(), entries.end());
        for (const auto& [r, a] : entries) {
            lp.rows.push_back(r);
            lp.values.push_back(a);
        }
        lp.starts.push_back(int32_t(lp.rows.size()));
        lp.objective.push_back(cost);
        lp.columnLower.push_back(0.0);
        lp.columnUpper.push_back(kInf);
        ++lp.n;
    };
    addColumn(0.0, {{freeRow, 1.0}, {row(0, probe), 1.0}});
    for (int32_t level = depth; level >= 1; --level)
        for (int32_t c = 0; c < chains; ++c)
            if (level == 1) addColumn(-1.0, {{freeRow, 1.0}, {row(c, 1), 1.0}});
            else addColumn(0.0, {{row(c, level - 1), -1.0}, {row(c, level), 1.0}});
    std::unique_ptr<ProblemData> problem = lp.linear();
    ParameterTable params;
    PresolveSettings settings;
    std::unique_ptr<SimplexPresolver> state = presolverFor(*problem, params);
    dualBounds(*state, settings, makeEmptyChain());
    return state->colLength[0] == 0;
}

TEST(SimplexDualBounds, RoundsEndBelowOneHundredChangesAndAfterTheTwentieth) {
    struct Case {
        const char* what;
        int32_t chains, depth, probe;
        bool fixed;
    };
    const Case cases[] = {
        {"99 changes in round 1 end the rounds", 99, 1, 1, false},
        {"100 changes in round 1 start round 2", 100, 1, 1, true},
        {"round 20 runs after 19 full rounds", 100, 19, 19, true},
        {"no round 21 after 20 full rounds", 100, 20, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(probeFixed(c.chains, c.depth, c.probe), c.fixed);
    }
}

}  // namespace
