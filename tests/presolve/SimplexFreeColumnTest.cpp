// Free and implied-free columns substituted out through one of their rows: the implied-bound
// test that admits bounded columns, singleton columns settled through the side an optimum
// meets, the substitution engine, the pass switches, and candidates from dual bounds.
#include <gtest/gtest.h>

#include "PresolveRoundTrip.h"
#include "SimplexPresolverFixtures.h"
#include "presolve/PresolveActions.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

auto freeColumns(int32_t& limit) {
    return [&limit](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
        return s.substituteFreeColumns(c, h, limit);
    };
}

TEST(SimplexImpliedBounds, OneRowBoundsAColumnOnlyFromTheSideThatFacesIt) {
    // One row w - x (sides given), w in [wl, wu]; x has one finite bound, the one tested.
    struct Case {
        const char* what;
        double rowLower, rowUpper, wl, wu, xl, xu;
        int mode;  // 1 lower bound, 2 upper bound
        bool implied;
    };
    const Case cases[] = {
        {"w - x >= 0 bounds x from above only", 0, kInf, 0, 10, 0, kInf, 1, false},
        {"w - x <= 0 gives x >= w >= 0", -kInf, 0, 0, 10, 0, kInf, 1, true},
        {"w - x <= 0 bounds x from below only", -kInf, 0, -10, 0, -kInf, 0, 2, false},
        {"w - x >= 0 gives x <= w <= 0", 0, kInf, -10, 0, -kInf, 0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DenseLp lp{{0, 0}, {c.wl, c.xl}, {c.wu, c.xu}, {{1, -1}}, {c.rowLower}, {c.rowUpper}};
        auto problem = lp.linear();
        ParameterTable params;
        auto s = buildSimplexPresolver(*problem, params, 2.5);
        EXPECT_EQ(s->isColumnBoundImplied(1, c.mode), c.implied);
    }
}

// x >= 0 lies in the equality x + y = 2 and in w - x >= 0, which bounds x from above only.
// Substituting x = 2 - y and dropping its bound would let min -y reach y = 5, x = -3.
DenseLp boundNeededByItsColumn() {
    return DenseLp{{0, -1, 0}, {0, 0, 0}, {kInf, 5, 10}, {{1, 1, 0}, {-1, 0, 1}}, {2, 0}, {2, kInf}};
}

TEST(SimplexFreeColumns, ColumnWhoseBoundNoRowImpliesStays) {
    Presolved p(boundNeededByItsColumn());
    int32_t limit = 3;
    const PresolveActionPtr before = p.head;
    p.run(freeColumns(limit));
    EXPECT_EQ(p.head, before);
    EXPECT_EQ(p.state->colLength[0], 2);

    // The whole presolve, the reduced solve and the postsolve keep x >= 0: y = 2.
    const std::unique_ptr<ProblemData> original = boundNeededByItsColumn().linear();
    ParameterTable params;
    PresolveSettings settings;
    settings.postsolveStatusCheck = 0;
    std::unique_ptr<ProblemData> presolved = original->clone();
    auto state = buildSimplexPresolver(*presolved, params, 2.5);
    PresolveActionPtr head = runSimplexPresolvePasses(*state, settings);
    std::unique_ptr<ProblemData> reduced = buildReducedProblemB(*state, *presolved);
    std::unique_ptr<ModelResult> reducedResult = reduced->numColumns() == 0 && reduced->numRows() == 0
                                                     ? emptyReducedResult(*reduced, params)
                                                     : presolvetest::solveBySimplexFlow(*reduced);
    auto r = postsolveResult(head, std::move(state), *reduced, *presolved, *reducedResult, params, settings);
    const Kkt k = kktOf(*original, *r);
    EXPECT_LE(k.largest(), 1e-9) << k.describe();
    EXPECT_DOUBLE_EQ(r->primal[1], 2.0);
}

TEST(SimplexFreeColumns, SingletonColumnMovesItsCostThroughTheSideAnOptimumMeets) {
    // min x_j + 2 x_k, 0 <= x_j + x_k <= 4, x_j free, x_k in [0, 3]: P = 1 picks the lower side.
    DenseLp lp{{1, 2}, {-kInf, 0}, {kInf, 3}, {{1, 1}}, {0}, {4}};
    Presolved p(lp);
    int32_t limit = 3;
    p.run(freeColumns(limit));
    auto* action = dynamic_cast<PresolveSingletonSubstitutionAction*>(p.head.get());
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->records.size(), 1u);
    EXPECT_EQ(action->records[0].side, 2);
    EXPECT_EQ(p.state->objConstant, 0.0);
    EXPECT_EQ(p.state->cost[1], 1.0);
    EXPECT_EQ(p.state->colLength[0], 0);
    EXPECT_EQ(p.state->rowLength[0], 0);

    // x_k is left in no row, with cost 1: it goes to its lower bound 0, and x_j = -x_k.
    p.close();
    ASSERT_TRUE(p.reducedIsEmpty());
    auto r = p.postsolve();
    EXPECT_EQ(r->primal[1], 0.0);
    EXPECT_EQ(r->primal[0], 0.0);
    EXPECT_DOUBLE_EQ(r->dual[2], 1.0);  // row dual
    EXPECT_EQ(r->basis[2] & 7, BasisStatus::AtLower);
    EXPECT_EQ(r->basis[0] & 7, BasisStatus::Basic);
    EXPECT_DOUBLE_EQ(r->primal[2], 0.0);
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 1e-12) << k.describe();
}

TEST(SimplexFreeColumns, FreeColumnOfLengthTwoGoesThroughItsEqualityRow) {
    // x free, y in [0, 4]; x + y = 2 (length 2) and x + 2y <= 5, which becomes y <= 3.
    DenseLp lp{{1, -3}, {-kInf, 0}, {kInf, 4}, {{1, 1}, {1, 2}}, {2, -kInf}, {2, 5}};
    Presolved p(lp);
    int32_t limit = 3;
    p.run(freeColumns(limit));
    ASSERT_NE(dynamic_cast<PresolveSubstitutionAction*>(p.head.get()), nullptr);
    SimplexPresolver& s = *p.state;
    EXPECT_EQ(s.colLength[0], 0);
    EXPECT_EQ(s.rowLength[0], 0);
    EXPECT_EQ(s.rowUpper[1], 3.0);
    EXPECT_EQ(s.cost[1], -4.0);
    EXPECT_EQ(s.objConstant, 2.0);

    // Reduced optimum: y = 3 against its row, dual -4.
    p.close();
    auto reduced = reducedSolution(*p.reduced, {3}, {-4}, {BasisStatus::Basic, BasisStatus::AtUpper});
    auto r = p.postsolve(reduced.get());
    EXPECT_DOUBLE_EQ(r->primal[0], -1.0);
    EXPECT_DOUBLE_EQ(r->primal[2], 2.0);  // the row holds exactly
    EXPECT_EQ(r->dual[0], 0.0);
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 1e-12) << k.describe();
    EXPECT_EQ(k.basicCount(), 2);
    EXPECT_DOUBLE_EQ(p.objective(*r), -10.0);
}

TEST(SimplexFreeColumns, SwitchesAndRoundLimit) {
    // Column 0 free of length 2 in an equality; column 2 a free singleton in row 1.
    const DenseLp lp{{1, -3, 1}, {-kInf, 0, -kInf}, {kInf, 4, kInf}, {{1, 1, 0}, {1, 2, 1}}, {2, 0}, {2, 5}};
    {
        SCOPED_TRACE("from round 16 on nothing is done and the limit drops to 2");
        Presolved p(lp);
        p.state->roundCount = 16;
        int32_t limit = 3;
        const PresolveActionPtr before = p.head;
        p.run(freeColumns(limit));
        EXPECT_EQ(p.head, before);
        EXPECT_EQ(limit, 2);
    }
    {
        SCOPED_TRACE("singletons only");
        Presolved p(lp);
        p.settings.enableColumnSubstitution = 0;
        int32_t limit = 3;
        p.run(freeColumns(limit));
        EXPECT_EQ(limit, 1);
        EXPECT_NE(dynamic_cast<PresolveSingletonSubstitutionAction*>(p.head.get()), nullptr);
        EXPECT_EQ(p.state->colLength[2], 0);
        EXPECT_EQ(p.state->colLength[0], 1);  // kept; only its entry in the settled row went
    }
    {
        SCOPED_TRACE("both switches off");
        Presolved p(lp);
        p.settings.enableColumnSubstitution = p.settings.enableSingletonSubstitution = 0;
        int32_t limit = 3;
        const PresolveActionPtr before = p.head;
        p.run(freeColumns(limit));
        EXPECT_EQ(p.head, before);
    }
}

TEST(SimplexFreeColumns, DualBoundsHoldTheOnlyBoundingRowAtItsSide) {
    // min x - 0.5 y, x - y >= 1, x >= 0, y in [0, 2]: only the row bounds x from below and
    // its cost pushes x down, so the row is held at 1 and x = 1 + y goes.
    DenseLp lp{{1, -0.5}, {0, 0}, {kInf, 2}, {{1, -1}}, {1}, {kInf}};
    Presolved p(lp);
    p.run([](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
        s.resetActiveRows();
        s.resetActiveCols();
        return s.reduceByDualBounds(c, h);
    });
    auto* action = dynamic_cast<PresolveSingletonSubstitutionAction*>(p.head.get());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->records[0].column, 0);
    EXPECT_EQ(action->records[0].side, 2);
    EXPECT_EQ(p.state->objConstant, 1.0);
    EXPECT_EQ(p.state->cost[1], 0.5);

    // y is left in no row and goes to its lower bound: presolve alone solves the model.
    p.close();
    ASSERT_TRUE(p.reducedIsEmpty());
    auto r = p.postsolve();
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 1e-12) << k.describe();
    EXPECT_DOUBLE_EQ(r->primal[0], 1.0);
    EXPECT_DOUBLE_EQ(p.objective(*r), 1.0);

    // No candidates: nothing changes.
    Presolved q(lp);
    const PresolveActionPtr before = q.head;
    EXPECT_EQ(q.state->substituteColumnsThroughRows(q.settings, before, nullptr, nullptr, nullptr, 0), before);
}

}  // namespace
