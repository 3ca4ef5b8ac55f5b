// Dual-bound reductions: columns fixed by the sign of their reduced cost over the dual box,
// one-sided rows whose dual cannot vanish turned into equalities, and the undo of both.
#include <gtest/gtest.h>

#include <cfloat>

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

}  // namespace
