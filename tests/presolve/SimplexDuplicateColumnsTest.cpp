// Duplicate and negated duplicate columns: merges with summed bounds, fixes by cost, the
// unbounded case, and the split of a merged value in postsolve.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "SimplexPresolverFixtures.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

auto duplicates = [](uint8_t negatedToo) {
    return [negatedToo](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
        s.resetActiveCols();
        return s.mergeDuplicateColumns(c, h, negatedToo);
    };
};

TEST(SimplexDuplicateColumns, EqualCostsMergeAndTheMergedValueIsSplit) {
    // Columns 0 and 1 are identical (cost 1, [0, 2] and [1, 3]); column 2 differs.
    DenseLp lp{{1, 1, 3}, {0, 1, 0}, {2, 3, 4}, {{1, 1, 1}, {2, 2, 0}}, {-kInf, 0}, {10, 10}};
    Presolved p(lp);
    p.run(duplicates(0));
    const int32_t removed = p.state->colLength[0] == 0 ? 0 : 1, kept = 1 - removed;
    ASSERT_EQ(p.state->colLength[size_t(removed)], 0);
    EXPECT_DOUBLE_EQ(p.state->colLower[size_t(kept)], 1.0);
    EXPECT_DOUBLE_EQ(p.state->colUpper[size_t(kept)], 5.0);
    EXPECT_EQ(p.state->rowLength[0], 2);
    EXPECT_EQ(p.state->rowLength[1], 1);
    p.close();
    ASSERT_EQ(p.reduced->numColumns(), 2);
    std::unique_ptr<ModelResult> reduced = makeSlackBasisResult(*p.reduced, p.params);
    reduced->status = ModelStatus::Optimal;
    reduced->primal[0] = 4.0;  // the merged column keeps its place before column 2
    std::unique_ptr<ModelResult> r = p.postsolve(reduced.get());
    EXPECT_DOUBLE_EQ(r->primal[0] + r->primal[1], 4.0);
    EXPECT_DOUBLE_EQ(r->primal[size_t(removed)], lp.colUpper[size_t(removed)]);
    EXPECT_EQ(r->basis[size_t(removed)], 2);
}

TEST(SimplexDuplicateColumns, AFreeColumnThatTakesTheRestLiesBetweenItsBounds) {
    // Columns 0 (free) and 1 ([10, inf)) are identical: the merged column is free, and at 0
    // with status free the split gives one of them -10, which is no free column's nonbasic value.
    DenseLp lp{{1, 1}, {-kInf, 10}, {kInf, kInf}, {{1, 1}, {2, 2}}, {-kInf, -kInf}, {100, 100}};
    Presolved p(lp);
    p.run(duplicates(0));
    p.close();
    ASSERT_EQ(p.reduced->numColumns(), 1);
    std::unique_ptr<ModelResult> reduced = makeSlackBasisResult(*p.reduced, p.params);
    reduced->status = ModelStatus::Optimal;
    reduced->primal[0] = 0.0;
    ASSERT_EQ(reduced->basis[0], BasisStatus::Free);
    std::unique_ptr<ModelResult> r = p.postsolve(reduced.get());
    EXPECT_DOUBLE_EQ(r->primal[0] + r->primal[1], 0.0);
    EXPECT_DOUBLE_EQ(r->primal[1], 10.0);
    EXPECT_EQ(r->basis[1], BasisStatus::AtLower);
    EXPECT_DOUBLE_EQ(r->primal[0], -10.0);
    EXPECT_EQ(r->basis[0], BasisStatus::Superbasic);
}

TEST(SimplexDuplicateColumns, DifferentCostsFixOrProveUnboundedness) {
    // The cheaper column 0 (cost 1) and the dearer column 1 (cost 2) with lower bound -inf.
    DenseLp fix{{1, 2}, {0, -kInf}, {4, 5}, {{1, 1}}, {0}, {10}};
    Presolved p(fix);
    p.run(duplicates(0));
    EXPECT_EQ(p.state->colLength[0], 0);
    EXPECT_DOUBLE_EQ(p.state->colLower[0], 4.0);
    EXPECT_DOUBLE_EQ(p.state->rowUpper[0], 6.0);  // 10 - 4

    DenseLp unbounded{{1, 2}, {0, -kInf}, {kInf, 5}, {{1, 1}}, {0}, {10}};
    Presolved q(unbounded);
    EXPECT_THROW(q.run(duplicates(0)), PresolveDualInfeasibleException);
}

TEST(SimplexDuplicateColumns, NegatedPairsOnlyWhenAsked) {
    // Column 1 is the exact opposite of column 0, cost included.
    DenseLp lp{{1, -1, 0}, {0, 1, 0}, {2, 4, 1}, {{1, -1, 1}, {3, -3, 0}}, {0, -kInf}, {5, 6}};
    Presolved without(lp);
    const PresolveActionPtr before = without.head;
    without.run(duplicates(0));
    EXPECT_EQ(without.head, before);

    Presolved with(lp);
    with.run(duplicates(1));
    const int32_t removed = with.state->colLength[0] == 0 ? 0 : 1, kept = 1 - removed;
    ASSERT_EQ(with.state->colLength[size_t(removed)], 0);
    const double lk = lp.colLower[size_t(kept)], uk = lp.colUpper[size_t(kept)];
    const double lr = lp.colLower[size_t(removed)], ur = lp.colUpper[size_t(removed)];
    EXPECT_DOUBLE_EQ(with.state->colLower[size_t(kept)], lk - ur);
    EXPECT_DOUBLE_EQ(with.state->colUpper[size_t(kept)], uk - lr);
}

TEST(SimplexDuplicateColumns, QuadraticColumnsMergeOnlyWithEqualQColumns) {
    // Columns 0 and 1 identical in A and cost; column 2 keeps the row apart.
    DenseLp lp{{1, 1, 2}, {0, 0, 0}, {2, 3, 4}, {{1, 1, 1}}, {-kInf}, {10}};
    struct Case {
        const char* what;
        std::vector<double> values;
        std::vector<int32_t> starts, rows;
        bool merged;
    };
    const Case cases[] = {
        // (x0 + x1)^2: Q columns 0 and 1 both {0: 2, 1: 2}.
        {"equal Q columns", {2, 2, 2, 2}, {0, 2, 4, 4}, {0, 1, 0, 1}, true},
        {"Q values differ", {2, 2, 2, 3}, {0, 2, 4, 4}, {0, 1, 0, 1}, false},
        {"Q lengths differ", {2, 2, 2}, {0, 2, 3, 3}, {0, 1, 0}, false},
        // x0^2 + x1^2 is no function of x0 + x1: one Q entry each keeps them out.
        {"one Q entry each", {2, 2}, {0, 1, 2, 2}, {0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(lp.parts().quadratic(c.values, c.starts, c.rows));
        p.run(duplicates(1));
        const bool merged = p.state->colLength[0] == 0 || p.state->colLength[1] == 0;
        EXPECT_EQ(merged, c.merged);
        if (!merged) continue;
        const size_t removed = p.state->colLength[0] == 0 ? 0 : 1, kept = 1 - removed;
        // The removed column leaves Q: its own column and its row in the kept one.
        EXPECT_EQ(p.state->qLength[removed], 0);
        ASSERT_EQ(p.state->qLength[kept], 1);
        EXPECT_EQ(p.state->qRowIndex[size_t(p.state->qStart[kept])], int32_t(kept));
        EXPECT_EQ(p.state->qValue[size_t(p.state->qStart[kept])], 2.0);
    }
}

// A quadratic cone t >= ||(x1, x2, x3)|| whose members x1 and x2 are identical columns
// (x3 differs in A).
std::unique_ptr<ProblemData> coneModel(double cost2, int32_t leadingPartner) {
    DenseLp lp{{0, 1, cost2, 0}, {0, -kInf, -kInf, -kInf}, {kInf, kInf, kInf, kInf},
               {{1, 0, 0, 0}, {0, 1, 1, 2}}, {1, 2}, {1, 2}};
    if (leadingPartner >= 0) {
        // t made identical to x_partner in everything, bounds and cost included.
        lp.rows[1][0] = 1;
        lp.rows[0][size_t(leadingPartner)] = 1;
        lp.cost[0] = 1;
        lp.colLower[0] = -kInf;
    }
    return lp.parts().conic({ColumnCone{1, 0, 0, 3}, ColumnCone{1, 0, 1, 3}, ColumnCone{1, 0, 2, 3},
                             ColumnCone{1, 0, 3, 3}});
}

TEST(SimplexDuplicateColumns, TwoMembersOfOneConeBecomeOneScaledMember) {
    Presolved p(coneModel(1.0, -1));
    p.run(duplicates(1));
    SimplexPresolver& s = *p.state;
    const size_t removed = s.colLength[1] == 0 ? 1 : 2, kept = 3 - removed;
    ASSERT_EQ(s.colLength[removed], 0);
    // x1 + x2 with x1 = x2 = v is sqrt(2) y for the new member y = sqrt(2) v.
    const double root2 = std::sqrt(2.0);
    EXPECT_DOUBLE_EQ(s.cost[kept], root2);
    EXPECT_DOUBLE_EQ(s.colValue[size_t(s.colStart[kept])], root2);
    for (int32_t q = s.rowStart[1]; q < s.rowStart[1] + s.rowLength[1]; ++q)
        if (s.rowColIndex[size_t(q)] == int32_t(kept)) { EXPECT_DOUBLE_EQ(s.rowValue[size_t(q)], root2); }
    EXPECT_EQ(s.colCone[removed], ColumnCone{});
    ASSERT_EQ(s.coneSize[0], 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NE(s.coneMember[size_t(s.coneStart[0] + i)], int32_t(removed));

    // Postsolve: both members take y / sqrt(2).
    auto* action = dynamic_cast<PresolveDupColumnAction*>(p.head.get());
    ASSERT_NE(action, nullptr);
    PresolveProblem w;
    w.origNumCols = 4;
    w.colLower.assign(4, -DBL_MAX);
    w.colUpper.assign(4, DBL_MAX);
    w.cost = {0, 1, 1, 0};
    w.colPrimal = {1, 0, 0, 0};
    w.reducedCost = {0, 0, 0, 0};
    w.colPrimal[kept] = 3.0;
    w.reducedCost[kept] = 0.5;
    action->undo(w);
    EXPECT_DOUBLE_EQ(w.colPrimal[1], 3.0 / root2);
    EXPECT_DOUBLE_EQ(w.colPrimal[2], 3.0 / root2);
    EXPECT_DOUBLE_EQ(w.reducedCost[1], 0.5 / root2);
    EXPECT_DOUBLE_EQ(w.reducedCost[2], 0.5 / root2);
}

TEST(SimplexDuplicateColumns, ConeMembersThatStayApart) {
    struct Case {
        const char* what;
        double cost2;
        int32_t leadingPartner;
    };
    const Case cases[] = {
        {"costs differ", 2.0, -1},
        {"the partner leads the cone", 1.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(coneModel(c.cost2, c.leadingPartner));
        p.run(duplicates(1));
        for (size_t j = 0; j < 4; ++j) EXPECT_GT(p.state->colLength[j], 0);
    }
}

}  // namespace
