// Substitution through equality rows: the column combination in the column store, and
// doubleton equations with their bounds, costs, batched row updates and undo.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "PresolveRoundTrip.h"
#include "SimplexPresolverFixtures.h"
#include "core/Exceptions.h"
#include "presolve/PresolveActions.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

std::map<int32_t, double> columnEntries(const SimplexPresolver& s, int32_t j) {
    std::map<int32_t, double> entries;
    for (int32_t p = s.colStart[size_t(j)]; p < s.colStart[size_t(j)] + s.colLength[size_t(j)]; ++p)
        entries[s.colRowIndex[size_t(p)]] = s.colValue[size_t(p)];
    return entries;
}

TEST(SimplexColumnCombination, BothStrategiesCancelDropAndFill) {
    struct Case {
        const char* what;
        std::vector<double> target, source;  // per row, 0 for no entry
        double factor;
        std::map<int32_t, double> expected;
    };
    // Five rows; row 0 is the substitution row. The merge strategy runs when the source is
    // not longer than the target and covers fewer than half the rows.
    const Case cases[] = {
        {"merge: exact cancellation", {1, 2, 3, 4, 0}, {1, -2, 0, 0, 0}, 1.0, {{2, 3}, {3, 4}}},
        {"merge: fill-in and a sum", {1, 2, 3, 4, 0}, {2, 1, 0, 0, 3}, 2.0, {{1, 4}, {2, 3}, {3, 4}, {4, 6}}},
        {"merge: a 1e-12 fill-in is not inserted", {1, 2, 3, 0, 0}, {1, 0, 0, 0, 1e-12}, 1.0, {{1, 2}, {2, 3}}},
        {"scatter: exact cancellation", {1, 2, 0, 0, 0}, {1, -2, 5, 0, 0}, 1.0, {{2, 5}}},
        {"merge: the column empties", {1, 2, 0, 0, 0}, {1, -2, 0, 0, 0}, 1.0, {}},
        {"scatter: a small untouched entry stays", {1, 1e-12, 0, 0, 0}, {1, 0, 7, 7, 7}, -1.0,
         {{1, 1e-12}, {2, -7}, {3, -7}, {4, -7}}},
        {"scatter: everything cancels", {1, 2, 3, 0, 0}, {1, -2, -3, 0, 0}, 1.0, {}},
        {"row r's entry goes even when nothing else changes", {1, 2, 3, 4, 0}, {1, 0, 0, 0, 0}, 1.0,
         {{1, 2}, {2, 3}, {3, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<double>> rows(5);
        for (size_t i = 0; i < 5; ++i) rows[i] = {c.target[i], c.source[i]};
        DenseLp lp{{0, 0}, {0, 0}, {1, 1}, rows, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}};
        Presolved p(lp);
        SimplexPresolver& s = *p.state;
        std::vector<int32_t> list(5);
        std::vector<double> work(5, 99.0);
        const auto source = columnEntries(s, 1);
        EXPECT_FALSE(s.addColumnMultiple(0, 0, 1, c.factor, list.data(), work.data()));
        EXPECT_EQ(columnEntries(s, 0), c.expected);
        EXPECT_EQ(columnEntries(s, 1), source);
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(s.rowStatus[size_t(i)] & 0x60, 0);
    }
}

TEST(SimplexDoubletons, ColumnWithTheLargerCoefficientIsExpressedThroughTheOther) {
    // x + 2y = 4 with x in [0, 10], y in [0, 1]; x + y + z <= 5 with z in [0, 3].
    DenseLp lp{{1, -1, -1}, {0, 0, 0}, {10, 1, 3}, {{1, 2, 0}, {1, 1, 1}}, {4, -kInf}, {4, 5}};
    Presolved p(lp);
    p.run([](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
        return s.substituteDoubletonEquations(c, h);
    });
    const auto* action = dynamic_cast<const PresolveDoubletonAction*>(p.head.get());
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->records.size(), 1u);
    EXPECT_EQ(action->records[0].elimColumn, 1);
    EXPECT_EQ(action->records[0].boundFlags, 7);
    SimplexPresolver& s = *p.state;
    EXPECT_EQ(s.colLength[1], 0);
    EXPECT_EQ(s.rowLength[0], 0);
    EXPECT_EQ(s.colLower[0], 2.0);
    EXPECT_EQ(s.colUpper[0], 4.0);
    EXPECT_EQ(s.cost[0], 1.5);         // 1 - (-1)/2
    EXPECT_EQ(s.objConstant, -2.0);    // 4 x (-1) / 2
    EXPECT_EQ(s.rowUpper[1], 3.0);     // 5 - 4/2
    // Both copies of the matrix hold row 1 as 0.5 x + z.
    EXPECT_EQ(columnEntries(s, 0), (std::map<int32_t, double>{{1, 0.5}}));
    ASSERT_EQ(s.rowLength[1], 2);
    for (int32_t q = s.rowStart[1]; q < s.rowStart[1] + 2; ++q)
        EXPECT_EQ(s.rowValue[size_t(q)], s.rowColIndex[size_t(q)] == 0 ? 0.5 : 1.0);

    // Reduced optimum of min 1.5x - z, 0.5x + z <= 3: x = 2 at lower, z = 2 basic, dual -1.
    p.close();
    auto reduced = reducedSolution(*p.reduced, {2, 2}, {-1},
                                   {BasisStatus::AtLower, BasisStatus::Basic, BasisStatus::AtUpper});
    auto r = p.postsolve(reduced.get());
    EXPECT_DOUBLE_EQ(r->primal[1], 2.0 - r->primal[0] / 2);
    EXPECT_EQ(r->basis[1], BasisStatus::AtUpper);  // x's lower bound came from y's upper one
    EXPECT_EQ(r->basis[0], BasisStatus::Basic);
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 1e-12) << k.describe();
    EXPECT_EQ(k.basicCount(), 2);
    EXPECT_DOUBLE_EQ(p.objective(*r), -1.0);  // x = 2, y = 1, z = 2
}

TEST(SimplexDoubletons, RowsLeftAlone) {
    struct Case {
        const char* what;
        DenseLp lp;
    };
    const Case cases[] = {
        {"a fixed column", {{1, 1}, {1, 0}, {1, 5}, {{1, 2}}, {4}, {4}}},
        {"a coefficient below 1e-10", {{1, 1}, {0, 0}, {5, 5}, {{1, 1e-11}}, {4}, {4}}},
        {"not an equality", {{1, 1}, {0, 0}, {5, 5}, {{1, 2}}, {3}, {4}}},
        {"three entries", {{1, 1, 1}, {0, 0, 0}, {5, 5, 5}, {{1, 2, 1}}, {4}, {4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        const PresolveActionPtr before = p.head;
        p.run([](SimplexPresolver& s, const PresolveSettings& st, PresolveActionPtr h) {
            return s.substituteDoubletonEquations(st, h);
        });
        EXPECT_EQ(p.head, before);
    }
}

TEST(SimplexDoubletons, CrossingImpliedBounds) {
    // x + y = 4 with x in [0, 1]: y = 4 - x must lie in [3, 4]; y's upper bound below 3.
    DenseLp slight{{1, 1}, {0, 0}, {1, 3 - 5e-7}, {{1, 1}}, {4}, {4}};
    Presolved p(slight);
    p.run([](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
        return s.substituteDoubletonEquations(c, h);
    });
    // Equal coefficients: the second column goes and x is fixed at the collapsed bound.
    EXPECT_EQ(p.state->colLength[0], 0);
    EXPECT_DOUBLE_EQ(p.state->colLower[0], 1.0);

    DenseLp far{{1, 1}, {0, 0}, {1, 2}, {{1, 1}}, {4}, {4}};
    Presolved q(far);
    EXPECT_THROW(q.run([](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
        return s.substituteDoubletonEquations(c, h);
    }),
                 PresolvePrimalInfeasibleException);
}

const auto doubletons = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    return s.substituteDoubletonEquations(c, h);
};

std::vector<ColumnCone> quadraticCone(size_t members) {
    std::vector<ColumnCone> cones;
    for (size_t j = 0; j < members; ++j) cones.push_back(ColumnCone{ConeKind::Quadratic, 0, int32_t(j), 3});
    return cones;
}

// min t over the cone t >= ||(u, v, w)|| with u + 2v = 0 and v + w = 1. The first row merges
// v into u; the second, with a non-zero side, stays. Optimum: u = -1/3, v = 1/6, w = 5/6,
// t = sqrt(5/6), duals y = (-1/(3t), t) and z = (1, -u/t, -v/t, -w/t).
TEST(SimplexDoubletons, HomogeneousRowInsideOneConeMergesTwoMembers) {
    const DenseLp lp{{1, 0, 0, 0},
                     {0, -kInf, -kInf, -kInf},
                     {kInf, kInf, kInf, kInf},
                     {{0, 1, 2, 0}, {0, 0, 1, 1}},
                     {0, 1},
                     {0, 1}};
    Presolved p(lp.parts().conic(quadraticCone(4)));
    p.run(doubletons);
    const auto* action = dynamic_cast<const PresolveDoubletonAction*>(p.head.get());
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->records.size(), 1u);
    const auto& d = action->records[0];
    EXPECT_EQ(d.elimColumn, 2);
    EXPECT_EQ(d.keptColumn, 1);
    const double s = std::sqrt(1.25);
    ASSERT_NE(action->rescale, nullptr);
    EXPECT_EQ(action->rescale->columns, std::vector<int32_t>{1});
    EXPECT_EQ(action->rescale->factors, std::vector<double>{s});
    SimplexPresolver& st = *p.state;
    EXPECT_EQ(st.colCone[2].kind, ConeKind::None);
    ASSERT_EQ(st.coneSize[0], 3);
    for (int32_t q = 0; q < 3; ++q) EXPECT_NE(st.coneMember[size_t(st.coneStart[0] + q)], 2);
    // Row 1 became w - u/2 = 1, with u's entry divided by s in both copies.
    EXPECT_EQ(columnEntries(st, 1), (std::map<int32_t, double>{{1, -0.5 / s}}));
    ASSERT_EQ(st.rowLength[1], 2);
    for (int32_t q = st.rowStart[1]; q < st.rowStart[1] + 2; ++q)
        EXPECT_EQ(st.rowValue[size_t(q)], st.rowColIndex[size_t(q)] == 1 ? -0.5 / s : 1.0);
    // A second call leaves the row with the non-zero side alone.
    const PresolveActionPtr before = p.head;
    p.run(doubletons);
    EXPECT_EQ(p.head, before);

    // The reduced optimum over t >= ||(u', w)||, w - u'/(2s) = 1, u' = s u.
    p.close();
    ASSERT_EQ(p.reduced->numColumns(), 3);
    ASSERT_EQ(p.reduced->numRows(), 1);
    const double t = std::sqrt(5.0 / 6.0);
    auto reduced = reducedSolution(*p.reduced, {t, -s / 3, 5.0 / 6}, {t},
                                   {BasisStatus::Basic, BasisStatus::Basic, BasisStatus::Basic, BasisStatus::AtLower});
    auto r = p.postsolve(reduced.get());
    const std::vector<double> x{t, -1.0 / 3, 1.0 / 6, 5.0 / 6};
    for (size_t j = 0; j < 4; ++j) EXPECT_NEAR(r->primal[j], x[j], 1e-12) << "column " << j;
    EXPECT_NEAR(r->primal[1] + 2 * r->primal[2], 0.0, 1e-12);
    EXPECT_NEAR(r->primal[2] + r->primal[3], 1.0, 1e-12);
    EXPECT_NEAR(std::hypot(r->primal[1], r->primal[2], r->primal[3]), r->primal[0], 1e-12);
    // Duals: the cone's dual point is (1, -u/t, -v/t, -w/t) and d = c - A'y.
    EXPECT_NEAR(r->dual[4], -1.0 / (3 * t), 1e-12);
    EXPECT_NEAR(r->dual[5], t, 1e-12);
    for (size_t j = 1; j < 4; ++j) EXPECT_NEAR(r->dual[j], -x[j] / t, 1e-12) << "column " << j;
    EXPECT_NEAR(r->dual[0], 1.0, 1e-12);
}

TEST(SimplexDoubletons, ConeRowsLeftAlone) {
    struct Case {
        const char* what;
        double side;  // of u + 2v, over columns 1 and 2
        std::vector<ColumnCone> cones;
    };
    const auto member = [](int32_t cone, int32_t position) { return ColumnCone{ConeKind::Quadratic, cone, position, 3}; };
    const Case cases[] = {
        {"a non-zero side", 1, quadraticCone(4)},
        {"a leading member", 0, {member(0, 1), member(0, 0), member(0, 2), member(0, 3)}},
        {"members of different cones", 0, {member(0, 0), member(0, 1), member(1, 1), member(1, 0)}},
        {"an entry of a semidefinite block", 0,
         {member(0, 0), member(0, 1), ColumnCone{ConeKind::SymMatEntry, 0, 0, 0}, ColumnCone{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DenseLp lp{{1, 0, 0, 1}, {0, -kInf, -kInf, 0}, {kInf, kInf, kInf, kInf}, {{0, 1, 2, 0}}, {c.side},
                         {c.side}};
        Presolved p(lp.parts().conic(c.cones));
        const PresolveActionPtr before = p.head;
        p.run(doubletons);
        EXPECT_EQ(p.head, before);
        EXPECT_EQ(p.state->rowLength[0], 2);
    }
}

// A cone member tied to a column outside any cone is kept, whatever the coefficients' sizes.
TEST(SimplexDoubletons, ConeMemberIsKeptAgainstAnOrdinaryColumn) {
    // t >= |u|, 2u + x = 2 with x in [0, 4] outside the cone: x goes although its coefficient
    // is the smaller one, and u gets [-1, 1].
    const DenseLp lp{{1, 0, 1}, {0, -kInf, 0}, {kInf, kInf, 4}, {{0, 2, 1}}, {2}, {2}};
    Presolved p(lp.parts().conic({ColumnCone{ConeKind::Quadratic, 0, 0, 3}, ColumnCone{ConeKind::Quadratic, 0, 1, 3},
                                  ColumnCone{}}));
    p.run(doubletons);
    const auto* action = dynamic_cast<const PresolveDoubletonAction*>(p.head.get());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->records[0].elimColumn, 2);
    EXPECT_EQ(action->rescale, nullptr);
    EXPECT_EQ(p.state->colLower[1], -1.0);
    EXPECT_EQ(p.state->colUpper[1], 1.0);
    EXPECT_EQ(p.state->colCone[1].kind, ConeKind::Quadratic);
}

}  // namespace

namespace {

auto tripletons = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    return s.substituteTripletonEquations(c, h);
};

TEST(SimplexTripletons, ImpliedFreeOddColumnIsSubstitutedOut) {
    // x + y - z = 0 with x, y in [0, 1] and z free; y + z <= 1.5 becomes x + 2y <= 1.5.
    DenseLp lp{{1, 2, -3}, {0, 0, -kInf}, {1, 1, kInf}, {{1, 1, -1}, {0, 1, 1}}, {0, -kInf}, {0, 1.5}};
    Presolved p(lp);
    p.run(tripletons);
    SimplexPresolver& s = *p.state;
    ASSERT_EQ(s.colLength[2], 0);
    EXPECT_EQ(s.rowLength[0], 0);
    EXPECT_EQ(s.cost[0], -2.0);  // 1 + cost(z)
    EXPECT_EQ(s.cost[1], -1.0);
    EXPECT_EQ(columnEntries(s, 0), (std::map<int32_t, double>{{1, 1.0}}));
    EXPECT_EQ(columnEntries(s, 1), (std::map<int32_t, double>{{1, 2.0}}));
    ASSERT_EQ(s.rowLength[1], 2);  // the row grew by x and lost z

    // Reduced optimum of min -2x - y, x + 2y <= 1.5: x = 1 at upper, y = 0.25 basic, dual -0.5.
    p.close();
    auto reduced = reducedSolution(*p.reduced, {1, 0.25}, {-0.5},
                                   {BasisStatus::AtUpper, BasisStatus::Basic, BasisStatus::AtUpper});
    auto r = p.postsolve(reduced.get());
    EXPECT_DOUBLE_EQ(r->primal[2], 1.25);
    EXPECT_EQ(r->basis[2], BasisStatus::Basic);
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 1e-12) << k.describe();
    EXPECT_EQ(k.basicCount(), 2);
    EXPECT_DOUBLE_EQ(p.objective(*r), -2.25);
}

TEST(SimplexTripletons, RowsLeftAlone) {
    std::vector<std::vector<double>> long7(8, std::vector<double>{0, 0, 1});
    long7[0] = {1, 1, -1};
    const std::vector<double> sides(8, 5.0);
    std::vector<double> lowers(8, -kInf);
    lowers[0] = 0;
    std::vector<double> uppers = sides;
    uppers[0] = 0;
    struct Case {
        const char* what;
        DenseLp lp;
    };
    const Case cases[] = {
        {"z in [0, 1] is not implied free",
         {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, -1}, {1, 1, 1}}, {0, -kInf}, {0, 5}}},
        {"all signs equal", {{1, 1, 1}, {0, 0, -kInf}, {1, 1, kInf}, {{1, 1, 1}, {1, 1, 1}}, {1, -kInf}, {1, 5}}},
        {"the odd column has seven entries", {{1, 1, 1}, {0, 0, -kInf}, {1, 1, kInf}, long7, lowers, uppers}},
        {"every column has a single entry", {{1, 1, 1}, {0, 0, -kInf}, {1, 1, kInf}, {{1, 1, -1}}, {0}, {0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        const PresolveActionPtr before = p.head;
        p.run(tripletons);
        EXPECT_EQ(p.head, before);
    }
}

}  // namespace

namespace {

TEST(SimplexSubstitution, OutOfRoomKeepsTheReductionsMadeSoFar) {
    const DenseLp lp = presolvebtest::fillInBeyondItsStorage();
    ParameterTable params;
    PresolveSettings settings;
    settings.postsolveStatusCheck = 0;
    {
        // The tripleton pass finds no room before it changes anything.
        auto problem = lp.linear();
        auto state = buildSimplexPresolver(*problem, params, 1.0);
        state->resetActiveRows();
        state->resetActiveCols();
        const PresolveActionPtr start = makeEmptyChain();
        PresolveActionPtr head;
        EXPECT_NO_THROW(head = state->substituteTripletonEquations(settings, start));
        EXPECT_EQ(head, start);
        EXPECT_TRUE(state->outOfRoom);
        EXPECT_EQ(columnEntries(*state, 2).size(), 6u);
        EXPECT_EQ(columnEntries(*state, 0).size(), 1u);
    }
    // The driver stops there and keeps what it reduced (v is gone); the restored solution is
    // an optimum of the model.
    auto problem = lp.linear();
    auto state = buildSimplexPresolver(*problem, params, 1.0);
    PresolveActionPtr head = runSimplexPresolvePasses(*state, settings);
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(state->outOfRoom);
    const std::unique_ptr<ProblemData> reduced = buildReducedProblemB(*state, *problem);
    EXPECT_EQ(reduced->numColumns(), 8);
    const auto solved = presolvetest::solveBySimplexFlow(*reduced);
    ASSERT_EQ(solved->status, ModelStatus::Optimal);
    const auto restored = postsolveResult(head, std::move(state), *reduced, *problem, *solved, params, settings);
    const Kkt kkt = kktOf(*problem, *restored);
    EXPECT_LT(kkt.largest(), 1e-6) << kkt.describe();
    double objective = 0.0;
    for (int32_t j = 0; j < problem->numColumns(); ++j) objective += problem->objective()[j] * restored->primal[size_t(j)];
    const auto direct = presolvetest::solveBySimplexFlow(*lp.linear());
    EXPECT_NEAR(objective, direct->primalObjective, 1e-9);
}

}  // namespace

namespace {

// Rows a_k + b_k - z_k = 0 (k < 5) with the z_k free and linked by 1 <= sum z_k <= 8: every
// z_k goes as a tripleton and carries its entry in the linking row to a_k and b_k.
DenseLp tripletonChain() {
    const int k = 5, n = 3 * k;
    DenseLp lp{std::vector<double>(n, 0.0), std::vector<double>(n, -kInf), std::vector<double>(n, kInf), {}, {}, {}};
    std::vector<double> link(n, 0.0);
    for (int z = 0; z < k; ++z) {
        const int a = 3 * z, b = a + 1, col = a + 2;
        lp.colLower[size_t(a)] = 0.0, lp.colUpper[size_t(a)] = 2.0;
        lp.colLower[size_t(b)] = -1.0 - z, lp.colUpper[size_t(b)] = 3.0;
        lp.cost[size_t(col)] = 1.0 + 0.5 * z;
        lp.cost[size_t(b)] = z % 2 ? -0.25 : 0.0;
        std::vector<double> row(n, 0.0);
        row[size_t(a)] = 1.0, row[size_t(b)] = 1.0, row[size_t(col)] = -1.0;
        lp.rows.push_back(row), lp.rowLower.push_back(0.0), lp.rowUpper.push_back(0.0);
        link[size_t(col)] = 1.0 + 0.25 * z;
    }
    lp.rows.push_back(link), lp.rowLower.push_back(1.0), lp.rowUpper.push_back(8.0);
    return lp;
}

// Free columns x_k in x_k + y_k + 0.5 y_(k+1) = k + 1, of rows of two and three entries, each
// also in 0 <= x_k + 2 y_k <= 6 and in the row sum x_k >= 2 they share.
DenseLp freeColumnChain() {
    const int k = 4, n = 2 * k + 1;
    DenseLp lp{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 4.0), {}, {}, {}};
    std::vector<double> share(n, 0.0);
    for (int x = 0; x < k; ++x) {
        lp.colLower[size_t(x)] = -kInf, lp.colUpper[size_t(x)] = kInf;
        lp.cost[size_t(x)] = 1.0 - 0.5 * x;
        lp.cost[size_t(k + x)] = 0.75 * (x % 3);
        std::vector<double> eq(n, 0.0), side(n, 0.0);
        eq[size_t(x)] = 1.0, eq[size_t(k + x)] = 1.0;
        if (x % 2) eq[size_t(k + x + 1)] = 0.5;
        lp.rows.push_back(eq), lp.rowLower.push_back(x + 1.0), lp.rowUpper.push_back(x + 1.0);
        side[size_t(x)] = 1.0, side[size_t(k + x)] = 2.0;
        lp.rows.push_back(side), lp.rowLower.push_back(0.0), lp.rowUpper.push_back(6.0);
        share[size_t(x)] = 1.0;
    }
    lp.rows.push_back(share), lp.rowLower.push_back(2.0), lp.rowUpper.push_back(kInf);
    return lp;
}

TEST(SimplexSubstitution, SeveralRecordsOfOneCallAreUndoneEachWithItsOwnEntries) {
    using Pass = std::function<PresolveActionPtr(SimplexPresolver&, const PresolveSettings&, PresolveActionPtr)>;
    struct Case {
        const char* what;
        DenseLp lp;
        Pass pass;
        size_t records;
    };
    const Case cases[] = {
        {"tripletons sharing a linking row", tripletonChain(), tripletons, 5},
        {"free columns of rows of two and three entries",
         freeColumnChain(),
         [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
             int32_t limit = 3;
             return s.substituteFreeColumns(c, h, limit);
         },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        p.run(c.pass);
        auto* action = dynamic_cast<PresolveSubstitutionAction*>(p.head.get());
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->records.size(), c.records);
        p.close();
        std::unique_ptr<ModelResult> direct = presolvetest::solveBySimplexFlow(*p.original->clone());
        ASSERT_EQ(direct->status, ModelStatus::Optimal);
        std::unique_ptr<ModelResult> reduced = presolvetest::solveBySimplexFlow(*p.reduced);
        ASSERT_EQ(reduced->status, ModelStatus::Optimal);
        auto r = p.postsolve(reduced.get());
        const Kkt k = kktOf(*p.original, *r);
        EXPECT_LE(k.largest(), 1e-9) << k.describe();
        EXPECT_NEAR(p.objective(*r), p.objective(*direct), 1e-9);
    }
}

}  // namespace
