// Passes over columns: zero-cost column singletons and one-sided columns, presolved and
// postsolved.
#include <gtest/gtest.h>

#include <cmath>

#include "SimplexPresolverFixtures.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

auto columnSingletons = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    return s.removeColumnSingletons(c, h);
};
auto oneSidedColumns = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    return s.fixOneSidedColumns(c, h);
};

// ---------------------------------------------------------------------------------------------
// Zero-cost column singletons

TEST(SimplexColumnSingletons, SlackLeavesItsRowWhichWidens) {
    // x + s in [2, 5] with s in [0, 1], cost 0: the row becomes x in [1, 5].
    DenseLp lp{{1, 0}, {0, 0}, {10, 1}, {{1, 1}}, {2}, {5}};
    Presolved p(lp);
    p.run(columnSingletons);
    EXPECT_EQ(p.state->rowLower[0], 1.0);
    EXPECT_EQ(p.state->rowUpper[0], 5.0);
    EXPECT_EQ(p.state->rowLength[0], 1);
    EXPECT_EQ(p.state->colLength[1], 0);
    p.close();
    ASSERT_EQ(p.reduced->numColumns(), 1);
    // x = 3 with the row basic: s stays at its lower bound.
    auto reduced = reducedSolution(*p.reduced, {3}, {0}, {BasisStatus::Superbasic, BasisStatus::Basic});
    auto r = p.postsolve(reduced.get());
    EXPECT_EQ(r->primal[1], 0.0);
    EXPECT_EQ(r->basis[1], BasisStatus::AtLower);
    EXPECT_EQ(r->primal[2], 3.0);
}

TEST(SimplexColumnSingletons, FreeSlackFreesItsRowWhichIsRemoved) {
    // max x with x + s <= 5, s free, x in [0, 10]: presolve alone solves it.
    DenseLp lp{{-1, 0}, {0, -kInf}, {10, kInf}, {{1, 1}}, {-kInf}, {5}};
    Presolved p(lp);
    p.run(columnSingletons);
    EXPECT_EQ(p.state->rowLength[0], 0);
    EXPECT_EQ(p.state->rowStatus[0] & 0x08, 0x08);
    p.close();
    ASSERT_TRUE(p.reducedIsEmpty());
    auto r = p.postsolve();
    EXPECT_EQ(r->primal[0], 10.0);
    EXPECT_EQ(r->primal[1], -5.0);
    EXPECT_EQ(r->basis[1], BasisStatus::Basic);
    EXPECT_EQ(r->basis[2], BasisStatus::AtUpper);
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 0.0) << k.describe();
    EXPECT_EQ(k.basicCount(), 1);
}

TEST(SimplexColumnSingletons, ColumnsThatAreNoCandidates) {
    struct Case {
        const char* what;
        DenseLp lp;
        bool cone;
    };
    const Case cases[] = {
        {"tiny non-zero cost", {{1, 1e-300}, {0, 0}, {10, 1}, {{1, 1}}, {2}, {5}}, false},
        {"its row has one entry", {{1, 0}, {0, 0}, {10, 1}, {{1, 0}, {0, 1}}, {2, 0}, {5, 1}}, false},
        {"its row is free", {{1, 0}, {0, 0}, {10, 1}, {{1, 1}}, {-kInf}, {kInf}}, false},
        {"in a cone", {{1, 0}, {0, 0}, {10, 1}, {{1, 1}}, {2}, {5}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterTable params;
        auto problem = c.cone ? std::unique_ptr<ProblemData>(c.lp.parts().conic(
                                    {ColumnCone{1, 0, 0, 3}, ColumnCone{1, 0, 1, 3}}))
                              : c.lp.linear();
        auto s = presolverFor(*problem, params);
        PresolveSettings settings;
        PresolveActionPtr head = makeEmptyChain();
        EXPECT_EQ(s->removeColumnSingletons(settings, head), head);
    }
}

TEST(SimplexColumnSingletons, WithoutStatusesTheReducedCostChoosesTheBound) {
    DenseLp lp{{1, 0}, {0, 0}, {10, 1}, {{1, 1}}, {2}, {5}};
    Presolved p(lp);
    p.params.setGeneralInt(GenInt::SolutionTarget, 1);
    p.run(columnSingletons);
    p.close();
    // Row dual -1e-3: the slack's reduced cost -a y = 1e-3 exceeds dualTol.
    auto reduced = reducedSolution(*p.reduced, {4}, {-1e-3}, {BasisStatus::Basic, BasisStatus::Basic});
    auto r = p.postsolve(reduced.get());
    EXPECT_EQ(r->primal[1], 0.0);
    EXPECT_EQ(r->dual[1], 1e-3);
}

// ---------------------------------------------------------------------------------------------
// One-sided columns

TEST(SimplexOneSidedColumns, FreeColumnTakesItsRowsAlong) {
    // z in (-inf, 10], cost 0, in x + z <= 4 and y - z >= -6: no row stops z from falling,
    // so both rows leave with it; x in [0, 3] (cost -1) and y in [0, 2] (cost 1) go empty.
    DenseLp lp{{-1, 1, 0}, {0, 0, -kInf}, {3, 2, 10}, {{1, 0, 1}, {0, 1, -1}}, {-kInf, -6}, {4, kInf}};
    Presolved p(lp);
    p.run(oneSidedColumns);
    EXPECT_EQ(p.state->rowLength[0], 0);
    EXPECT_EQ(p.state->rowLength[1], 0);
    p.close();
    ASSERT_TRUE(p.reducedIsEmpty());
    auto r = p.postsolve();
    EXPECT_EQ(r->primal[2], 1.0);
    EXPECT_EQ(r->basis[2], BasisStatus::Basic);
    EXPECT_EQ(r->basis[3], BasisStatus::AtUpper);
    EXPECT_EQ(r->primal[4], -1.0);
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 0.0) << k.describe();
    EXPECT_EQ(k.basicCount(), 2);
    EXPECT_EQ(p.objective(*r), -3.0);
}

TEST(SimplexOneSidedColumns, ColumnWhoseRowsAnotherColumnTookGetsItsOtherBound) {
    // z1, z2 in (-inf, 7], cost 0, both only in z1 + z2 <= 4: z1 takes the row, z2 gets a
    // record without rows and comes back at 7, z1 at -3.
    DenseLp lp{{0, 0}, {-kInf, -kInf}, {7, 7}, {{1, 1}}, {-kInf}, {4}};
    Presolved p(lp);
    p.run(oneSidedColumns);
    const auto& action = static_cast<const OneSidedColumnAction&>(*p.head);
    ASSERT_EQ(action.records.size(), 2u);
    EXPECT_EQ(action.records[1].rowCount, 0);
    p.close();
    auto r = p.postsolve();
    EXPECT_EQ(r->primal[1], 7.0);
    EXPECT_EQ(r->primal[0], -3.0);
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 0.0) << k.describe();
    EXPECT_EQ(k.basicCount(), 1);
}

TEST(SimplexOneSidedColumns, FixedAtTheBoundThatDoesNotRaiseTheObjective) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        DenseLp lp;
        double fixedAt;  // column 0; NaN: left alone
    };
    const Case cases[] = {
        {"no down-lock, cost 2: at lower", {{2, 1}, {1, 0}, {5, 1}, {{1, 1}}, {-kInf}, {8}}, 1},
        {"no up-lock, cost -2: at upper", {{-2, 1}, {1, 0}, {5, 1}, {{1, 1}}, {0}, {kInf}}, 5},
        {"no lock below, cost 0, negative coefficient: at lower",
         {{0, 1}, {1, 0}, {5, 1}, {{-1, 1}}, {-3}, {kInf}}, 1},
        {"cost 1e-300 with an infinite lower bound", {{1e-300, 1}, {-kInf, 0}, {5, 1}, {{1, 1}}, {-kInf}, {8}}, nan},
        {"locks both ways", {{1, 1}, {1, 0}, {5, 1}, {{1, 1}}, {0}, {8}}, nan},
        {"a row of length 1", {{1, 1}, {1, 0}, {5, 1}, {{1, 1}, {1, 0}}, {-kInf, -kInf}, {8, 4}}, nan},
        {"a free row", {{1, 1}, {1, 0}, {5, 1}, {{1, 1}, {1, 1}}, {-kInf, -kInf}, {8, kInf}}, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        p.run(oneSidedColumns);
        if (std::isnan(c.fixedAt)) {
            EXPECT_EQ(p.state->colLower[0], c.lp.colLower[0] < -1e100 ? -DBL_MAX : c.lp.colLower[0]);
            EXPECT_EQ(p.state->colUpper[0], c.lp.colUpper[0]);
            EXPECT_GT(p.state->colLength[0], 0);
            continue;
        }
        EXPECT_EQ(p.state->colLower[0], c.fixedAt);
        EXPECT_EQ(p.state->colUpper[0], c.fixedAt);
        EXPECT_EQ(p.state->colLength[0], 0);
        // Presolve and postsolve the rest: column 1 is fixed too or stays for a hand-made
        // optimum; either way the restored solution is consistent.
        p.close();
        if (!p.reducedIsEmpty()) continue;
        auto r = p.postsolve();
        const Kkt k = kktOf(*p.original, *r);
        EXPECT_LE(k.largest(), 0.0) << k.describe();
    }
}

}  // namespace
