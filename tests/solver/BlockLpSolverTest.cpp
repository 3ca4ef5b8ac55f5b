// The warm-started block LP solver and the cut helpers of the decomposed solves.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "DefaultChannelLines.h"
#include "SimplexTestSupport.h"
#include "solver/BlockLpSolver.h"
#include "solver/CutHelpers.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

constexpr double kInf = DBL_MAX;

// ------------------------------------------------------------------------------------------
// Cut helpers

TEST(CutHelpers, ScaleFactorTable) {
    struct Case {
        std::vector<double> coefficients;
        double violation, minFactor, maxFactor, expected;
    } cases[] = {
        {{2000.0, 1.0}, 1.0, 0.0, 1.0, 0.5},     // largest coefficient brought to 1000
        {{1.0, 1.0}, 1e-6, 1.0, DBL_MAX, 1000.0},  // a small violation scaled up to the target
        {{10.0}, 2.0, 0.0, 1.0, 1.0},            // violation above the target: unchanged
        {{10.0}, 0.0, 0.0, 1.0, 1.0},            // no violation
        {{}, 1.0, 0.0, 1.0, 1.0},                // empty cut
        {{1e6}, 1.0, 0.0, 1.0, 0.001},           // never above 1e5 after scaling
    };
    for (const Case& c : cases) {
        double largest = 0.0;
        EXPECT_DOUBLE_EQ(cutScaleFactor(c.coefficients, c.violation, 0.001, largest, c.minFactor, c.maxFactor),
                         c.expected)
            << c.coefficients.size() << " coefficients, violation " << c.violation;
    }
}

TEST(CutHelpers, CosineOfParallelAndDisjointCuts) {
    const int32_t columns[] = {1, 3};
    const double values[] = {1.0, 1.0};
    EXPECT_NEAR(maxCutCosine({{{1, 2.0}, {3, 2.0}}}, 2, columns, values), 1.0, 1e-9);
    EXPECT_EQ(maxCutCosine({{{2, 5.0}}}, 2, columns, values), 0.0);
    EXPECT_EQ(maxCutCosine({}, 2, columns, values), 0.0);
    EXPECT_EQ(maxCutCosine({{{1, -1.0}, {3, -1.0}}}, 2, columns, values), 0.0);  // opposite cuts
    EXPECT_NEAR(maxCutCosine({{{2, 5.0}}, {{1, 1.0}}}, 2, columns, values), std::sqrt(0.5), 1e-9);
}

// ------------------------------------------------------------------------------------------
// Block LP solver

// min x0 + 2 x1, x0 + x1 >= 1, x in [0, 10]: x0 = 1 basic, x1 at lower, the row at lower.
std::unique_ptr<ProblemData> smallLp() { return oneRow(1.0, kInf).linear(); }

struct Solving {
    RunControl control;
    Tarvo::testing::CapturingLogger logger;
};

TEST(BlockLpSolver, SecondSolveWithoutChangeReturnsAtOnce) {
    ParameterTable params;
    BlockLpSolver solver(*smallLp(), nullptr, params);
    Solving s;
    solver.solve(s.control, s.logger);
    ASSERT_EQ(solver.result().status, ModelStatus::Optimal);
    EXPECT_NEAR(solver.solution()->primal[0], 1.0, 1e-9);
    EXPECT_GT(solver.result().simplexIterations, 0);
    solver.solve(s.control, s.logger);
    EXPECT_EQ(solver.result().status, ModelStatus::Optimal);
    EXPECT_EQ(solver.result().simplexIterations, 0);
}

TEST(BlockLpSolver, StartResultOfTheWrongBasisSizeIsRefused) {
    ParameterTable params;
    std::unique_ptr<ProblemData> lp = smallLp();
    auto start = makeSlackBasisResult(*lp, params);
    start->basis[0] = BasisStatus::Basic;  // two basic entries for one row
    BlockLpSolver solver(*lp, std::move(start), params);
    EXPECT_FALSE(solver.basisSizeValid());
    DefaultChannelLines channel;
    Solving s;
    EXPECT_THROW(solver.solve(s.control, s.logger), InvalidOperationException);
    ASSERT_EQ(channel.lines.size(), 1u);
    EXPECT_EQ(channel.lines[0], "FATAL  Attempted to resolve from an incorrect basis size.\n");
    EXPECT_TRUE(solver.needsSolve());
}

TEST(BlockLpSolver, AddRowChecksColumnsAndAppliedRowsStartBasic) {
    // Three rows, two columns.
    fixtures::LinearParts p;
    p.n = 2;
    p.m = 3;
    p.objective = {1.0, 1.0};
    p.columnLower = {0.0, 0.0};
    p.columnUpper = {10.0, 10.0};
    p.rowLower = {1.0, 0.0, -kInf};
    p.rowUpper = {kInf, 8.0, 9.0};
    p.starts = {0, 2, 5};
    p.rows = {0, 1, 0, 1, 2};
    p.values = {1.0, 2.0, 1.0, 1.0, 3.0};
    ParameterTable params;
    BlockLpSolver solver(*p.linear(), nullptr, params);
    Solving s;
    solver.solve(s.control, s.logger);
    ASSERT_EQ(solver.result().status, ModelStatus::Optimal);
    EXPECT_EQ(solver.warmStartWord(), 1);

    const double values[] = {1.0, 1.0};
    const int32_t repeated[] = {4, 4};
    EXPECT_THROW(solver.addRow(2, values, repeated, 0.0, 1.0), ArgumentException);
    EXPECT_EQ(solver.pendingRowCount(), 0);

    const int32_t both[] = {0, 1}, second[] = {1};
    solver.addRow(2, values, both, 0.5, kInf);
    solver.addRow(1, values, second, -kInf, 7.0);
    solver.applyPendingRows();
    EXPECT_EQ(solver.pendingRowCount(), 0);
    EXPECT_EQ(solver.result().basis.size(), 7u);
    EXPECT_EQ(solver.result().basis[5], BasisStatus::Basic);
    EXPECT_EQ(solver.result().basis[6], BasisStatus::Basic);
    ASSERT_EQ(solver.rowScale().size(), 5u);
    EXPECT_EQ(solver.rowScale()[3], 1.0);
    EXPECT_EQ(solver.rowScale()[4], 1.0);
    EXPECT_EQ(solver.warmStartWord(), 0);
    EXPECT_EQ(solver.problem().numRows(), 5);
    EXPECT_EQ(solver.problem().lower()[2 + 3], 0.5);
    EXPECT_EQ(solver.problem().upper()[2 + 4], 7.0);
    solver.solve(s.control, s.logger);
    EXPECT_EQ(solver.result().status, ModelStatus::Optimal);
}

TEST(BlockLpSolver, RescaleColumnsMovesLargeValuesTowardsTheCap) {
    ParameterTable params;
    std::unique_ptr<ProblemData> lp = smallLp();
    auto start = makeSlackBasisResult(*lp, params);
    start->primal[0] = 1e8;
    start->dual[0] = 0.0;
    BlockLpSolver solver(*lp, std::move(start), params);
    solver.maxColumnScale = 1e4;
    solver.rescaleColumns();
    EXPECT_DOUBLE_EQ(solver.columnScale()[0], 5.0);
    EXPECT_DOUBLE_EQ(solver.result().primal[0], 2e7);
    EXPECT_DOUBLE_EQ(solver.scaledProblem().objective()[0], 5.0);
    EXPECT_DOUBLE_EQ(solver.scaledProblem().upper()[0], 2.0);
    EXPECT_DOUBLE_EQ(solver.solution()->primal[0], 1e8);
}

TEST(BlockLpSolver, InfiniteLowerBoundOnAnAtLowerColumn) {
    for (double upper : {1e101, 10.0}) {
        fixtures::LinearParts p = oneRow(1.0, kInf);
        p.columnUpper[1] = upper;
        ParameterTable params;
        BlockLpSolver solver(*p.linear(), nullptr, params);
        ASSERT_EQ(solver.result().basis[1], BasisStatus::AtLower);
        solver.setLower(1, -1e101);
        EXPECT_EQ(solver.result().basis[1], upper > 1e100 ? BasisStatus::Free : BasisStatus::AtUpper) << upper;
    }
}

// The flags of the state table after each event, from a solved small LP.
TEST(BlockLpSolver, StateTable) {
    struct Flags {
        bool needsSolve, dualsValid, primalsValid;
        int word;
    };
    struct Case {
        const char* event;
        std::function<void(BlockLpSolver&)> apply;
        Flags expected;
    };
    const std::vector<Case> cases = {
        {"successful solve", [](BlockLpSolver&) {}, {false, true, true, 1}},
        {"failed solve",
         [](BlockLpSolver& b) {
             RunControl control;
             control.requestStop(1);
             Tarvo::testing::CapturingLogger logger;
             b.setUpper(0, 0.5);  // x0 = 1 basic above its new bound
             EXPECT_THROW(b.solve(control, logger), SolverBaseException);
         },
         {true, false, false, 0}},
        {"bound moves a nonbasic column", [](BlockLpSolver& b) { b.setLower(1, 0.5); }, {true, true, false, 1}},
        {"bound cuts off a basic value", [](BlockLpSolver& b) { b.setUpper(0, 0.5); }, {true, true, true, 1}},
        {"bound keeps a basic value", [](BlockLpSolver& b) { b.setUpper(0, 5.0); }, {false, true, true, 1}},
        {"objective change", [](BlockLpSolver& b) { b.setCost(1, 3.0); }, {true, false, true, 1}},
        {"rows applied",
         [](BlockLpSolver& b) {
             const double one[] = {1.0};
             const int32_t column[] = {1};
             b.addRow(1, one, column, -kInf, 3.0);
             b.applyPendingRows();
         },
         {true, true, false, 0}},
        {"result loaded", [](BlockLpSolver& b) { b.loadResult(*b.solution()); }, {true, false, false, 0}},
    };
    for (const Case& c : cases) {
        ParameterTable params;
        BlockLpSolver solver(*smallLp(), nullptr, params);
        EXPECT_TRUE(solver.needsSolve());
        EXPECT_FALSE(solver.dualsValid());
        EXPECT_FALSE(solver.primalsValid());
        EXPECT_EQ(solver.warmStartWord(), 0);
        Solving s;
        solver.solve(s.control, s.logger);
        ASSERT_EQ(solver.result().status, ModelStatus::Optimal);
        c.apply(solver);
        EXPECT_EQ(solver.needsSolve(), c.expected.needsSolve) << c.event;
        EXPECT_EQ(solver.dualsValid(), c.expected.dualsValid) << c.event;
        EXPECT_EQ(solver.primalsValid(), c.expected.primalsValid) << c.event;
        EXPECT_EQ(solver.warmStartWord(), c.expected.word) << c.event;
        // Whatever happened, the next solve finds the optimum of the current data.
        if (std::string(c.event) != "failed solve") {
            solver.solve(s.control, s.logger);
            EXPECT_EQ(solver.result().status, ModelStatus::Optimal) << c.event;
        }
    }
}

TEST(BlockLpSolver, WarmSolveAfterBoundChangeFindsTheNewOptimum) {
    ParameterTable params;
    BlockLpSolver solver(*smallLp(), nullptr, params);
    Solving s;
    solver.solve(s.control, s.logger);
    // Row x0 + x1 >= 1 raised to >= 15: x0 reaches its upper bound, x1 = 5.
    solver.setRowBounds(0, 15.0, kInf);
    solver.solve(s.control, s.logger);
    ASSERT_EQ(solver.result().status, ModelStatus::Optimal);
    std::unique_ptr<ModelResult> r = solver.solution();
    EXPECT_NEAR(r->primal[0], 10.0, 1e-9);
    EXPECT_NEAR(r->primal[1], 5.0, 1e-9);
    EXPECT_NEAR(r->dual[2], 2.0, 1e-9);
}

// A numerical failure inside the engines leaves the slack basis of the solved problem (not
// the half-changed basis the engine left), the state of a failed solve and a repair pass
// next time; the next solve then finds the optimum of the current data.
TEST(BlockLpSolver, NumericalFailureLeavesASlackBasis) {
    ParameterTable params;
    BlockLpSolver solver(*smallLp(), nullptr, params);
    Solving s;
    solver.solve(s.control, s.logger);
    ASSERT_EQ(solver.result().basis[0], BasisStatus::Basic);
    solver.setRowBounds(0, 2.0, kInf);
    {
        InstalledEngines engines;
        engines->dual = [](RunContext& ctx, double) {
            (*ctx.result)->basis[1] = BasisStatus::Basic;
            (*ctx.result)->basis[2] = BasisStatus::AtLower;
            (*ctx.result)->primal[0] = 7.0;
            throw SimplexHistoryException();
        };
        EXPECT_THROW(solver.solve(s.control, s.logger), SimplexNumericalException);
        EXPECT_EQ(engines->dualCalls, 1);
    }
    const std::unique_ptr<ModelResult> slack = makeSlackBasisResult(solver.scaledProblem(), solver.parameters());
    EXPECT_EQ(solver.result().basis, slack->basis);
    EXPECT_EQ(solver.result().primal, slack->primal);
    EXPECT_EQ(solver.result().basis[2], BasisStatus::Basic);
    EXPECT_TRUE(solver.needsSolve());
    EXPECT_FALSE(solver.dualsValid());
    EXPECT_FALSE(solver.primalsValid());
    EXPECT_EQ(solver.warmStartWord(), 0);
    EXPECT_EQ(solver.parameters().spxInt(SpxInt::RepairPass).value, 1);
    solver.solve(s.control, s.logger);
    ASSERT_EQ(solver.result().status, ModelStatus::Optimal);
    EXPECT_NEAR(solver.solution()->primal[0], 2.0, 1e-9);
}

}  // namespace
