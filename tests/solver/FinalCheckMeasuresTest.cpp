// What the final check measures beyond a linear model: the quadratic term in the reduced
// costs, a cone's reduced costs in the cone, a matrix variable's Z = C - Σ y_i A_i
// semidefinite, and the gap of each; an optimum passes, a dual point that breaks one of
// them fails with the figure and its place.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ConicFamilies.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "../../src/solver/SolutionCheck.h"  // tests/solver holds a SolutionCheck.h of its own

using namespace Tarvo;
using conicfamilies::ConicBuilder;
using conicfamilies::kInf;

namespace {

ModelResult answer(const ProblemData& problem, const std::vector<double>& x, const std::vector<double>& y) {
    ModelResult r(problem.numRows(), problem.numColumns());
    std::copy(x.begin(), x.end(), r.primal.begin());
    for (size_t i = 0; i < y.size(); ++i) r.dual[size_t(problem.numColumns()) + i] = y[i];
    r.status = ModelStatus::Optimal;
    return r;
}

TEST(FinalCheckMeasures, QuadraticObjectiveEntersTheReducedCosts) {
    // min x0 + 2 x1 + x0² subject to x0 + x1 >= 1, x >= 0: x = (1/2, 1/2), y = 2; the
    // reduced cost of x0 is 1 + 2 x0 - y = 0 only with the quadratic term.
    const double cost[] = {1.0, 2.0}, lower[] = {0.0, 0.0}, upper[] = {kInf, kInf};
    const double rowLower[] = {1.0}, rowUpper[] = {kInf}, values[] = {1.0, 1.0};
    const int32_t starts[] = {0, 1, 2}, rows[] = {0, 0};
    const double q[] = {2.0};
    const int32_t qStarts[] = {0, 1, 1}, qRows[] = {0};
    const QpProblemData qp(2, 1, cost, upper, lower, rowUpper, rowLower, 2, values, starts, rows, 0.0, 1, q, qStarts,
                           qRows);
    const SolutionCheck optimum = checkSolution(qp, answer(qp, {0.5, 0.5, 1.0}, {2.0}));
    EXPECT_LE(optimum.dualInfeasibility, 1e-15);
    EXPECT_LE(optimum.relativeGap, 1e-15);
    // The linear program's optimum (y = 1) leaves x0 a reduced cost of 1 + 1 - 1 at x0 = 1/2.
    const SolutionCheck linearDual = checkSolution(qp, answer(qp, {0.5, 0.5, 1.0}, {1.0}));
    EXPECT_GT(linearDual.relativeGap, 0.1);
}

TEST(FinalCheckMeasures, ACostWithinTheDualToleranceWeighsAsFarAsItsColumnMoves) {
    // min -c x with -(6 / R) x >= -6, x >= 0: at x = 0 with y = 0 the reduced cost -c is within
    // the dual tolerance, but the row lets x move to R, and the gap takes the cost there:
    // c R / (1 + c R). At x = R, y = c R / 6, the gap closes.
    for (double reach : {1e6, 1e9, 1e12})
        for (double c : {1e-7, 2.1e-8, 1e-9}) {
            const double cost[] = {-c}, lower[] = {0.0}, upper[] = {kInf}, rowLower[] = {-6.0}, rowUpper[] = {kInf};
            const double values[] = {-6.0 / reach};
            const int32_t starts[] = {0, 1}, rows[] = {0};
            const ProblemData lp(1, 1, cost, upper, lower, rowUpper, rowLower, 1, values, starts, rows, 0.0);
            const SolutionCheck atZero = checkSolution(lp, answer(lp, {0.0, 0.0}, {0.0}));
            EXPECT_LE(atZero.dualInfeasibility, 1e-6) << reach << " " << c;
            EXPECT_NEAR(atZero.relativeGap, c * reach / (1.0 + c * reach), 1e-9) << reach << " " << c;
            const SolutionCheck atReach = checkSolution(lp, answer(lp, {reach, -6.0}, {c * reach / 6.0}));
            EXPECT_LE(atReach.relativeGap, 1e-12) << reach << " " << c;
        }
    // Where nothing bounds the column (its row x >= 0 holds it on one side only), the cost is
    // the dual tolerance's alone: no gap.
    const double cost[] = {-1e-9}, lower[] = {0.0}, upper[] = {kInf}, rowLower[] = {0.0}, rowUpper[] = {kInf};
    const double values[] = {1.0};
    const int32_t starts[] = {0, 1}, rows[] = {0};
    const ProblemData open(1, 1, cost, upper, lower, rowUpper, rowLower, 1, values, starts, rows, 0.0);
    const SolutionCheck unbounded = checkSolution(open, answer(open, {0.0, 0.0}, {0.0}));
    EXPECT_EQ(unbounded.relativeGap, 0.0);
    EXPECT_NEAR(unbounded.dualInfeasibility, 1e-9, 1e-15);
}

TEST(FinalCheckMeasures, ConeReducedCostsLieInTheCone) {
    // min x0 subject to x1 + x2 >= 2 and (x0, x1, x2) in a quadratic cone: x = (√2, 1, 1),
    // y = 1/√2, reduced costs (1, -y, -y) on the cone's boundary.
    ConicBuilder b;
    const std::vector<int32_t> cone = b.cone(ConeKind::Quadratic, 0, 3);
    b.cost[size_t(cone[0])] = 1.0;
    b.row(2.0, kInf, {{cone[1], 1.0}, {cone[2], 1.0}});
    const auto model = b.build();
    const double r2 = std::sqrt(2.0);
    const SolutionCheck optimum = checkSolution(*model, answer(*model, {r2, 1.0, 1.0, 2.0}, {1.0 / r2}));
    EXPECT_LE(optimum.dualInfeasibility, 1e-15);
    EXPECT_LE(optimum.relativeGap, 1e-15);
    // y = 1: reduced costs (1, -1, -1) outside the cone by (√2 - 1) / (1 + 1).
    const SolutionCheck outside = checkSolution(*model, answer(*model, {r2, 1.0, 1.0, 2.0}, {1.0}));
    EXPECT_NEAR(outside.dualInfeasibility, (r2 - 1.0) / 2.0, 1e-12);
    EXPECT_EQ(outside.dualPlace, "Cone 0");
    // A head bound that the point sits on takes the part of its reduced cost the cone needs.
    ConicBuilder bounded;
    const std::vector<int32_t> c2 = bounded.cone(ConeKind::Quadratic, 0, 3);
    bounded.upper[size_t(c2[0])] = r2;
    bounded.cost[size_t(c2[0])] = 1.0;
    bounded.row(2.0, kInf, {{c2[1], 1.0}, {c2[2], 1.0}});
    const auto headBounded = bounded.build();
    EXPECT_LE(checkSolution(*headBounded, answer(*headBounded, {r2, 1.0, 1.0, 2.0}, {1.0})).dualInfeasibility, 1e-15);
}

TEST(FinalCheckMeasures, MatrixVariableReducedCostsAreSemidefinite) {
    // min <C, X> subject to trace X = 1 with C = diag(1, 2): X = diag(1, 0), y = 1,
    // Z = C - y I = diag(0, 1).
    ConicBuilder b;
    std::vector<int32_t> entries;
    for (int32_t t = 0; t < 2; ++t)
        for (int32_t u = 0; u < 2; ++u)
            entries.push_back(b.column(t == u ? 1.0 + t : 0.0, -kInf, kInf, ColumnCone{ConeKind::SymMatEntry, 0, t, u}));
    b.row(1.0, 1.0, {{entries[0], 1.0}, {entries[3], 1.0}});
    const auto sdp = b.build();
    ASSERT_EQ(sdp->modelType(), ModelType::Semidefinite);
    const SolutionCheck optimum = checkSolution(*sdp, answer(*sdp, {1.0, 0.0, 0.0, 0.0, 1.0}, {1.0}));
    EXPECT_EQ(optimum.primalInfeasibility, 0.0);
    EXPECT_EQ(optimum.dualInfeasibility, 0.0);
    EXPECT_LE(optimum.relativeGap, 1e-15);
    // y = 1.5: Z = diag(-0.5, 0.5), λmin = -0.5 relative to 1 + 0.5.
    const SolutionCheck indefinite = checkSolution(*sdp, answer(*sdp, {1.0, 0.0, 0.0, 0.0, 1.0}, {1.5}));
    EXPECT_NEAR(indefinite.dualInfeasibility, 0.5 / 1.5, 1e-9);
    EXPECT_EQ(indefinite.dualPlace, "Matrix variable 0");
    // X = [1 1; 1 0] (trace 1) is not semidefinite: λmin = (1 - √5) / 2 relative to 2.
    const SolutionCheck notSemidefinite = checkSolution(*sdp, answer(*sdp, {1.0, 1.0, 1.0, 0.0, 1.0}, {1.0}));
    EXPECT_NEAR(notSemidefinite.primalInfeasibility, (std::sqrt(5.0) - 1.0) / 2.0 / 2.0, 1e-9);
    EXPECT_EQ(notSemidefinite.primalPlace, "Matrix variable 0");
}

}  // namespace
