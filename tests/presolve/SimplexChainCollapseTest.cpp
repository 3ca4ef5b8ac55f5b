// Collapse of homogeneous chains over free columns of conic models: what collapses, what is
// left alone, the cone bookkeeping, and an undo that satisfies the rows, the reduced-cost
// identities and the cone the anchor stood for.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "SimplexPresolverFixtures.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

const auto collapse = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    return s.collapseHomogeneousChain(c, h);
};

std::unique_ptr<ProblemData> conic(const DenseLp& lp, std::vector<ColumnCone> cones = {}) {
    if (cones.empty()) cones.assign(lp.cost.size(), ColumnCone{});
    return lp.parts().conic(cones);
}

// A postsolve workspace of the model with the given anchor value and reduced cost; the
// chain's rows and columns are zero.
std::unique_ptr<PresolveProblem> workspaceOf(const ProblemData& p, int32_t anchor, double x, double d) {
    auto w = std::make_unique<PresolveProblem>();
    const int32_t n = p.numColumns(), m = p.numRows();
    w->origNumCols = n;
    w->origNumRows = m;
    w->colLower.assign(p.lower(), p.lower() + n);
    w->colUpper.assign(p.upper(), p.upper() + n);
    for (double& b : w->colLower) b = b <= -kProblemInfinity ? -DBL_MAX : b;
    for (double& b : w->colUpper) b = b >= kProblemInfinity ? DBL_MAX : b;
    w->rowLower.assign(size_t(m), 0.0);
    w->rowUpper.assign(size_t(m), 0.0);
    w->cost.assign(size_t(n), 0.0);
    w->colPrimal.assign(size_t(n), 0.0);
    w->reducedCost.assign(size_t(n), 0.0);
    w->rowDual.assign(size_t(m), 0.0);
    w->rowActivity.assign(size_t(m), 0.0);
    w->basisStatus.assign(size_t(n + m), 3);
    w->colPrimal[size_t(anchor)] = x;
    w->reducedCost[size_t(anchor)] = d;
    return w;
}

// Rows hold (A x = 0), the costs are back, and every reported reduced cost is c - A'y.
void expectConsistent(const ProblemData& p, const PresolveProblem& w) {
    const int32_t n = p.numColumns();
    std::vector<double> ax(size_t(p.numRows()), 0.0);
    for (int32_t j = 0; j < n; ++j) {
        EXPECT_DOUBLE_EQ(w.cost[size_t(j)], p.objective()[j]) << "column " << j;
        double aty = 0.0;
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k) {
            ax[size_t(p.rowIndices()[k])] += p.values()[k] * w.colPrimal[size_t(j)];
            aty += p.values()[k] * w.rowDual[size_t(p.rowIndices()[k])];
        }
        EXPECT_NEAR(w.reducedCost[size_t(j)], p.objective()[j] - aty, 1e-12) << "column " << j;
    }
    for (int32_t i = 0; i < p.numRows(); ++i) {
        EXPECT_NEAR(ax[size_t(i)], 0.0, 1e-12) << "row " << i;
        EXPECT_EQ(w.rowLower[size_t(i)], 0.0);
        EXPECT_EQ(w.rowUpper[size_t(i)], 0.0);
    }
}

TEST(SimplexChainCollapse, OneHomogeneousRowFoldsTheLargerCoefficientsColumnIntoTheOther) {
    // x_v - 2 x_u = 0 over two free columns; u (the larger magnitude) goes, lambda_u = -1/2.
    const DenseLp lp{{1, 3}, {-kInf, -kInf}, {kInf, kInf}, {{1, -2}}, {0}, {0}};
    Presolved p(conic(lp));
    p.run(collapse);
    auto* action = dynamic_cast<PresolveChainAction*>(p.head.get());
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->reductionCount(), 1);
    EXPECT_EQ(action->records[0].elimColumn, 1);
    const SimplexPresolver& s = *p.state;
    EXPECT_DOUBLE_EQ(s.cost[0], 1.0 + 3.0 / 2.0);
    EXPECT_EQ(s.cost[1], 0.0);
    EXPECT_EQ(s.colLength[0], 0);
    EXPECT_EQ(s.colLength[1], 0);
    EXPECT_EQ(s.rowLength[0], 0);

    auto w = workspaceOf(*p.original, 0, 4.0, 2.5);
    action->undo(*w);
    EXPECT_DOUBLE_EQ(w->colPrimal[1], 2.0);
    EXPECT_EQ(basisBits(w->colBasis()[1]), 1);
    EXPECT_EQ(basisBits(w->rowBasis()[0]), 2);  // y = 3 / -2 < 0
    expectConsistent(*p.original, *w);
}

TEST(SimplexChainCollapse, ModelsThatAreLeftAlone) {
    struct Case {
        const char* what;
        DenseLp lp;
        std::vector<ColumnCone> cones = {};
        bool linear = false;
    };
    const Case cases[] = {
        {"a further row outside the chain",
         {{1, 3, 1}, {-kInf, -kInf, 0}, {kInf, kInf, kInf}, {{1, -2, 0}, {0, 0, 1}}, {0, 1}, {0, 2}}},
        {"sides 0 and 1e-11", {{1, 3}, {-kInf, -kInf}, {kInf, kInf}, {{1, -2}}, {0}, {1e-11}}},
        {"a bounded column", {{1, 3}, {-kInf, -5}, {kInf, kInf}, {{1, -2}}, {0}, {0}}},
        {"the anchor leads a cone",
         {{1, 3, 0}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, {{1, -2, 0}}, {0}, {0}},
         {ColumnCone{1, 0, 0, 3}, ColumnCone{1, 0, 1, 3}, ColumnCone{1, 0, 2, 3}}},
        {"the columns in different cones",
         {{1, 3, 0}, {-kInf, -kInf, 0}, {kInf, kInf, kInf}, {{1, -2, 0}}, {0}, {0}},
         {ColumnCone{1, 0, 1, 3}, ColumnCone{}, ColumnCone{1, 0, 0, 3}}},
        {"no cone records", {{1, 3}, {-kInf, -kInf}, {kInf, kInf}, {{1, -2}}, {0}, {0}}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.linear ? c.lp.linear() : conic(c.lp, c.cones));
        const PresolveActionPtr before = p.head;
        p.run(collapse);
        EXPECT_EQ(p.head, before);
        EXPECT_EQ(p.state->rowLength[0], 2);
    }
    // The switch of the doubleton substitution turns the pass off.
    const DenseLp lp{{1, 3}, {-kInf, -kInf}, {kInf, kInf}, {{1, -2}}, {0}, {0}};
    Presolved p(conic(lp));
    p.settings.enableDoubletonSubstitution = 0;
    const PresolveActionPtr before = p.head;
    p.run(collapse);
    EXPECT_EQ(p.head, before);
}

// Cone t >= ||(v, u1, u2, u3)|| with the staircase v = 2 u1, v + u1 = 2 u2, v + u1 + u2 = 2 u3:
// u1 = v/2, u2 = 3v/4, u3 = 9v/8.
TEST(SimplexChainCollapse, ThreeRowsInsideOneConeMergeIntoTheAnchor) {
    const DenseLp lp{{0, 1, 2, 0, 4},
                     {0, -kInf, -kInf, -kInf, -kInf},
                     {kInf, kInf, kInf, kInf, kInf},
                     {{0, 1, -2, 0, 0}, {0, 1, 1, -2, 0}, {0, 1, 1, 1, -2}},
                     {0, 0, 0},
                     {0, 0, 0}};
    const std::vector<ColumnCone> cones{ColumnCone{1, 0, 0, 3}, ColumnCone{1, 0, 1, 3}, ColumnCone{1, 0, 2, 3},
                                        ColumnCone{1, 0, 3, 3}, ColumnCone{1, 0, 4, 3}};
    Presolved p(conic(lp, cones));
    p.run(collapse);
    auto* action = dynamic_cast<PresolveChainAction*>(p.head.get());
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->reductionCount(), 3);
    const SimplexPresolver& s = *p.state;
    const double n = 1.0 + 0.25 + 0.5625 + 1.265625;
    EXPECT_DOUBLE_EQ(s.cost[1], (1.0 + 2.0 * 0.5 + 4.0 * 1.125) / std::sqrt(n));
    ASSERT_EQ(s.coneSize[0], 2);
    EXPECT_EQ(s.coneMember[size_t(s.coneStart[0])], 0);
    EXPECT_EQ(s.coneMember[size_t(s.coneStart[0]) + 1], 1);
    for (size_t j = 2; j < 5; ++j) EXPECT_EQ(s.colCone[j].kind, ConeKind::None);

    // The reduced member z = sqrt(n) v with v = 2: the members come back on the cone's
    // boundary point that z described.
    const double z = 2.0 * std::sqrt(n);
    auto w = workspaceOf(*p.original, 1, z, s.cost[1]);
    action->undo(*w);
    EXPECT_DOUBLE_EQ(w->colPrimal[1], 2.0);
    EXPECT_DOUBLE_EQ(w->colPrimal[2], 1.0);
    EXPECT_DOUBLE_EQ(w->colPrimal[3], 1.5);
    EXPECT_DOUBLE_EQ(w->colPrimal[4], 2.25);
    double norm = 0.0;
    for (size_t j = 1; j < 5; ++j) norm += w->colPrimal[j] * w->colPrimal[j];
    EXPECT_NEAR(std::sqrt(norm), z, 1e-12);
    expectConsistent(*p.original, *w);
}

}  // namespace
