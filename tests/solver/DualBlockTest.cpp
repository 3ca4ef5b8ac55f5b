// Models of identical blocks tied by linking rows, solved through their LP dual: the dual's
// construction, the detection of the shape and the mapping of the dual's answer back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "SimplexTestSupport.h"
#include "solver/BlockLpSolver.h"
#include "solver/DualBlock.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

using namespace Tarvo;

namespace {

constexpr double kInf = DBL_MAX;

// min sum c x + constant over a problem, solved by the library: the stored (minimisation)
// optimum.
double storedOptimum(const ProblemData& problem) {
    ParameterTable params;
    BlockLpSolver solver(problem, nullptr, params);
    RunControl control;
    Tarvo::testing::CapturingLogger logger;
    solver.solve(control, logger);
    EXPECT_EQ(solver.result().status, ModelStatus::Optimal);
    const std::unique_ptr<ModelResult> r = solver.solution();
    double value = problem.objectiveConstant;
    for (int32_t j = 0; j < problem.numColumns(); ++j) value += problem.objective()[j] * r->primal[size_t(j)];
    return value;
}

// x in [2, inf), cost 1, row x >= 3: the dual is max 3y - 2(y) + 2 = y + 2 over y in [0, 1].
TEST(BlockDual, OneColumnOneRow) {
    fixtures::LinearParts p;
    p.n = 1;
    p.m = 1;
    p.objective = {1.0};
    p.columnLower = {2.0};
    p.columnUpper = {kInf};
    p.rowLower = {3.0};
    p.rowUpper = {kInf};
    p.starts = {0, 1};
    p.rows = {0};
    p.values = {1.0};
    std::unique_ptr<ProblemData> primal = p.linear();
    std::unique_ptr<ProblemData> dual = buildBlockDualProblem(*primal, 1e-10);
    ASSERT_EQ(dual->numColumns(), 1);
    ASSERT_EQ(dual->numRows(), 1);
    EXPECT_EQ(dual->objective()[0], -1.0);
    EXPECT_EQ(dual->lower()[0], 0.0);
    EXPECT_EQ(dual->upper()[0], kInf);
    EXPECT_EQ(dual->lower()[1], -kInf);
    EXPECT_EQ(dual->upper()[1], 1.0);
    EXPECT_EQ(dual->objectiveConstant, -2.0);
    EXPECT_EQ(dual->maximise, 1);
    EXPECT_NEAR(storedOptimum(*dual), -3.0, 1e-12);  // reported with the flag: 3, the primal optimum
}

// Every kind of column and row once: x0 boxed [0, 5], x1 fixed at 4, x2 in [1, inf), x3 free,
// x4 in (-inf, 3]; r0 ranged [2, 8], r1 >= 1, r2 <= 6, r3 = 3, r4 free. The dual has one
// extra column per boxed column and per ranged row and one extra row per ranged row, and its
// optimum is the primal's (with the objective constant carried over).
TEST(BlockDual, EveryBoundKindKeepsTheOptimum) {
    fixtures::LinearParts p;
    p.n = 5;
    p.m = 5;
    p.objective = {-1.0, 2.0, 1.0, 0.0, -1.0};
    p.columnLower = {0.0, 4.0, 1.0, -kInf, -kInf};
    p.columnUpper = {5.0, 4.0, kInf, kInf, 3.0};
    p.rowLower = {2.0, 1.0, -kInf, 3.0, -kInf};
    p.rowUpper = {8.0, kInf, 6.0, 3.0, kInf};
    // r0: x0 + x2 + x3; r1: x1 - x3 + x4; r2: x0 + x4; r3: x2 + x3; r4: x0 + x1.
    p.starts = {0, 3, 5, 7, 10, 12};
    p.rows = {0, 2, 4, 1, 4, 0, 3, 0, 1, 3, 1, 2};
    p.values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, -1.0, 1.0, 1.0, 1.0};
    std::unique_ptr<ProblemData> primal = p.linear();
    primal->objectiveConstant = 0.25;
    const double optimum = storedOptimum(*primal);
    EXPECT_NEAR(optimum, 3.25, 1e-9);

    std::unique_ptr<ProblemData> dual = buildBlockDualProblem(*primal, 1e-10);
    ASSERT_EQ(dual->numColumns(), 5 + 1 + 1);
    ASSERT_EQ(dual->numRows(), 5 + 1);
    EXPECT_EQ(dual->numNonzeros(), 12 + 1 + 2);
    const int32_t n = dual->numColumns();
    // Dual columns (primal rows): ranged free, >= y >= -0, y <= 0, free, fixed at 0.
    EXPECT_EQ(dual->lower()[0], -kInf);
    EXPECT_EQ(dual->upper()[0], kInf);
    EXPECT_EQ(dual->lower()[1], 0.0);
    EXPECT_EQ(dual->upper()[2], 0.0);
    EXPECT_EQ(dual->lower()[3], -kInf);
    EXPECT_EQ(dual->upper()[3], kInf);
    EXPECT_EQ(dual->lower()[4], 0.0);
    EXPECT_EQ(dual->upper()[4], 0.0);
    // The boxed column's extra: objective u - l = 5, +1 in dual row 0; the ranged row's extra
    // column: objective ru - rl = 6, +1 in dual row 5, where y0 has -1.
    EXPECT_EQ(dual->objective()[5], 5.0);
    EXPECT_EQ(dual->objective()[6], 6.0);
    EXPECT_EQ(dual->lower()[5], 0.0);
    EXPECT_EQ(dual->upper()[5], kInf);
    EXPECT_EQ(dual->lower()[6], 0.0);
    EXPECT_EQ(dual->rowIndices()[dual->columnStarts()[5]], 0);
    EXPECT_EQ(dual->rowIndices()[dual->columnStarts()[6]], 5);
    EXPECT_EQ(dual->values()[dual->columnStarts()[1] - 1], -1.0);
    EXPECT_EQ(dual->rowIndices()[dual->columnStarts()[1] - 1], 5);
    // Dual rows (primal columns): boxed >= c, fixed free, lower-only <= c, free = c,
    // upper-only >= c; the ranged row's extra row >= its row cost 0.
    EXPECT_EQ(dual->lower()[n + 0], -1.0);
    EXPECT_EQ(dual->upper()[n + 0], kInf);
    EXPECT_EQ(dual->lower()[n + 1], -kInf);
    EXPECT_EQ(dual->upper()[n + 1], kInf);
    EXPECT_EQ(dual->upper()[n + 2], 1.0);
    EXPECT_EQ(dual->lower()[n + 3], 0.0);
    EXPECT_EQ(dual->upper()[n + 3], 0.0);
    EXPECT_EQ(dual->lower()[n + 4], -1.0);
    EXPECT_EQ(dual->lower()[n + 5], 0.0);
    EXPECT_EQ(dual->maximise, 1);
    EXPECT_NEAR(storedOptimum(*dual), -optimum, 1e-9);
}

TEST(BlockDual, FixedColumnAndNearlyEqualRow) {
    // x0 fixed at 4 (cost 3) in rows r0 (coefficient 2) and r1 (-1); x1 in [0, inf) cost 1;
    // r0: 2 x0 + x1 in [1, 1 + 5e-11] is an equality for the tolerance 1e-10.
    fixtures::LinearParts p;
    p.n = 2;
    p.m = 2;
    p.objective = {3.0, 1.0};
    p.columnLower = {4.0, 0.0};
    p.columnUpper = {4.0, kInf};
    p.rowLower = {1.0, -kInf};
    p.rowUpper = {1.0 + 5e-11, 10.0};
    p.starts = {0, 2, 3};
    p.rows = {0, 1, 0};
    p.values = {2.0, -1.0, 1.0};
    std::unique_ptr<ProblemData> primal = p.linear();
    std::unique_ptr<ProblemData> dual = buildBlockDualProblem(*primal, 1e-10);
    ASSERT_EQ(dual->numColumns(), 2);  // no ranged row, no boxed column
    ASSERT_EQ(dual->numRows(), 2);
    // f(y0) = rl - 2*4 = -7, f(y1) = ru - (-1)*4 = 14: objective -f.
    EXPECT_EQ(dual->objective()[0], 7.0);
    EXPECT_EQ(dual->objective()[1], -14.0);
    EXPECT_EQ(dual->lower()[0], -kInf);  // an equality's dual is free
    EXPECT_EQ(dual->upper()[1], 0.0);
    EXPECT_EQ(dual->lower()[2], -kInf);  // the fixed column's dual row is free
    EXPECT_EQ(dual->upper()[2], kInf);
    EXPECT_EQ(dual->objectiveConstant, -12.0);  // -(4 * 3)
}

}  // namespace
