// The SDP reduction modules: the shape test and the plain mode it switches the SDP flow to,
// the symmetry reduction through the flow (a circulant block diagonalised, a block kept with
// its class matrices), the models it leaves alone, its restore without a solution, and the
// cone partition run by the test on models with known faces, mapped back onto the full model.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SimplexTestSupport.h"
#include "core/ParameterTable.h"
#include "ipm/TvxSolverFactory.h"
#include "ipm/SdpTestSupport.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/InteriorAlgorithmModule.h"
#include "solver/InteriorSdpFlow.h"
#include "solver/SdpReductionModules.h"

using namespace Tarvo;
using namespace simplextest;
using sdptest::SdpProblem;

namespace {

// min <Adj, X> over an order-6 block with X_ii = 1 and, with `sumRow`, sum_ij X_ij = 0; Adj
// is the adjacency of the 6-cycle. Both optima are 6 times the smallest eigenvalue, -12.
SdpProblem cyclic(bool sumRow) {
    SdpProblem p;
    p.blocks = {{true, 6}};
    for (int32_t i = 1; i <= 6; ++i) {
        p.constraints.push_back({{0, i, i, 1.0}});
        p.rhs.push_back(1.0);
        p.cost.push_back({0, std::min(i, i % 6 + 1), std::max(i, i % 6 + 1), 1.0});
    }
    if (sumRow) {
        std::vector<SdpProblem::Entry> all;
        for (int32_t i = 1; i <= 6; ++i)
            for (int32_t j = i; j <= 6; ++j) all.push_back({0, i, j, 1.0});
        p.constraints.push_back(all);
        p.rhs.push_back(0.0);
    }
    return p;
}

// X_ii = 1 on one block of order n with the given cost entries (1-based, row <= col).
SdpProblem unitDiagonal(int32_t n, const std::vector<SdpProblem::Entry>& cost) {
    SdpProblem p;
    p.blocks = {{true, n}};
    for (int32_t i = 1; i <= n; ++i) {
        p.constraints.push_back({{0, i, i, 1.0}});
        p.rhs.push_back(1.0);
    }
    p.cost = cost;
    return p;
}

// Invariant under the swap (1 2)(3 4) alone: the reduction keeps the block with its classes.
SdpProblem swapInvariant() {
    return unitDiagonal(4, {{0, 1, 2, 1.0}, {0, 3, 4, 2.0}, {0, 1, 3, 3.0}, {0, 2, 4, 3.0}, {0, 1, 4, 5.0}, {0, 2, 3, 5.0}});
}

// The largest violation of the rows by the result's column values, computed from the matrix.
double rowViolation(const ProblemData& p, const ModelResult& r) {
    const int32_t n = p.numColumns(), m = p.numRows();
    std::vector<double> activity(static_cast<size_t>(m), 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
            activity[size_t(p.rowIndices()[k])] += p.values()[k] * r.primal[size_t(j)];
    double worst = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        worst = std::max(worst, p.lower()[n + i] - activity[size_t(i)]);
        worst = std::max(worst, activity[size_t(i)] - p.upper()[n + i]);
    }
    return worst;
}

double objective(const ProblemData& p, const ModelResult& r) {
    double sum = 0.0;
    for (int32_t j = 0; j < p.numColumns(); ++j) sum += p.objective()[j] * r.primal[size_t(j)];
    return sum;
}

// The smallest eigenvalue of the block of v whose columns start at `first` (order n).
double smallestEigenvalue(const std::vector<double>& v, int32_t first, int32_t n) {
    std::vector<double> a(v.begin() + first, v.begin() + first + n * n), w(static_cast<size_t>(n));
    EXPECT_EQ(LAPACKE_dsyev(LAPACK_COL_MAJOR, 'N', 'U', n, a.data(), n, w.data()), 0);
    return w[0];
}

struct FlowRun {
    explicit FlowRun(const SdpProblem& p, int32_t presolve) : run(p.build()) {
        run.params.setGeneralInt(GenInt::Presolve, presolve);
        run.params.setGeneralInt(GenInt::NumThreads, 1);
    }
    // The whole flow; its standard output.
    std::string solve(InteriorFlowSdpIps& flow) {
        ::testing::internal::CaptureStdout();
        static_cast<IModule&>(flow).backward(run.ctx());
        return ::testing::internal::GetCapturedStdout();
    }
    SimplexRun run;
};

TEST(SdpReductionModules, SymmetryReductionThroughTheFlow) {
    const struct {
        const char* what;
        SdpProblem model;
        const char* installed;  // the write-back line
        const char* logged;     // the run log's account of it
    } cases[] = {
        {"circulant classes: a linear program", cyclic(true), "num_cols_linear=8 num_cones=0 num_rows=11 num_cols=8\n",
         "Symmetry reduction installed: dimension 21 -> 4, 11 rows, 8 linear columns, 0 matrix blocks."},
        {"classes of a swap: the block kept", swapInvariant(), "num_cols_linear=6 num_cones=1 num_rows=14 num_cols=22\n",
         "Symmetry reduction installed: dimension 10 -> 6, 14 rows, 6 linear columns, 1 matrix blocks (orders 4)."},
        // Only the identity, the solution of the rows, reaches X_33: it keeps its class.
        {"a vertex without cost", unitDiagonal(3, {{0, 1, 2, 1.0}}), "num_cols_linear=6 num_cones=0 num_rows=6 num_cols=6\n",
         "Symmetry reduction installed: dimension 6 -> 3, 6 rows, 6 linear columns, 0 matrix blocks."},
    };
    for (const auto& c : cases) {
        // The optimum of the unreduced model ("Presolve" 1 runs no symmetry reduction).
        FlowRun plain(c.model, 1);
        InteriorFlowSdpIps plainFlow;
        plain.solve(plainFlow);
        ASSERT_TRUE(plain.run.result) << c.what;
        const double optimum = objective(*plain.run.problem, *plain.run.result);

        FlowRun f(c.model, 2);
        InteriorFlowSdpIps flow;
        const std::string out = f.solve(flow);
        EXPECT_NE(out.find(c.installed), std::string::npos) << c.what << "\n" << out;
        EXPECT_TRUE(f.run.hasLine(c.logged)) << c.what;
        ASSERT_TRUE(f.run.result) << c.what;
        const ModelResult& r = *f.run.result;
        const ProblemData& p = *f.run.problem;
        const int32_t n = c.model.blocks[0].order;
        EXPECT_EQ(&f.run.current(), &p) << c.what;
        EXPECT_EQ(r.status, ModelStatus::Optimal) << c.what;
        ASSERT_EQ(r.primal.size(), size_t(p.numColumns() + p.numRows()));
        // Measured on the unreduced model: the optimum, feasible rows, X and the dual slack
        // C - sum y_i A_i (the column duals) positive semidefinite, b'y at the optimum.
        EXPECT_NEAR(objective(p, r), optimum, 1e-6 * (1.0 + std::fabs(optimum))) << c.what;
        EXPECT_LE(rowViolation(p, r), 1e-7) << c.what;
        EXPECT_GE(smallestEigenvalue(r.primal, 0, n), -1e-7) << c.what;
        EXPECT_GE(smallestEigenvalue(r.dual, 0, n), -1e-6) << c.what;
        double by = 0.0;
        for (int32_t i = 0; i < p.numRows(); ++i) by += p.lower()[p.numColumns() + i] * r.dual[size_t(p.numColumns() + i)];
        EXPECT_NEAR(by, optimum, 1e-5 * (1.0 + std::fabs(optimum))) << c.what;
        EXPECT_EQ(flow.symmetryReduction.reduction, nullptr);
    }
}

TEST(SdpReductionModules, SymmetryReductionOnlyWhereItIsDefined) {
    struct Case {
        const char* what;
        SdpProblem model;
        int32_t enable;
    };
    std::vector<Case> cases;
    {
        SdpProblem p = cyclic(true);
        p.blocks.push_back({true, 1});
        p.constraints[0].push_back({1, 1, 1, 1.0});
        cases.push_back({"two blocks", p, 2});
    }
    {
        SdpProblem p = cyclic(true);
        p.constraints[0][0].value = 2.0;
        p.rhs[0] = 2.0;
        cases.push_back({"two coefficient magnitudes", p, 2});
    }
    cases.push_back({"enable 1", cyclic(true), 1});
    {
        SdpProblem p = cyclic(true);
        p.blocks.insert(p.blocks.begin(), {false, 1});
        for (auto& row : p.constraints)
            for (auto& e : row) ++e.block;
        for (auto& e : p.cost) ++e.block;
        p.constraints[0].push_back({0, 1, 1, 1.0});
        SdpProblem bounded = p;
        bounded.upper = {{0, 5.0}};
        cases.push_back({"a bounded linear column", bounded, 2});
        SdpProblem free = p;
        free.freeColumns = {0};
        cases.push_back({"a free linear column", free, 2});
    }
    for (auto& c : cases) {
        std::unique_ptr<ProblemData> problem = c.model.build();
        SimplexRun run(std::move(problem));
        SymmetryReductionModule module;
        module.enable = c.enable;
        module.forward(run.ctx());
        EXPECT_EQ(module.reduction, nullptr) << c.what;
        EXPECT_EQ(&run.current(), run.problem.get()) << c.what;
    }
    // An inequality row.
    std::unique_ptr<ProblemData> problem = cyclic(true).build();
    problem->upper()[problem->numColumns()] = 2.0;
    SimplexRun run(std::move(problem));
    SymmetryReductionModule module;
    module.enable = 2;
    module.forward(run.ctx());
    EXPECT_EQ(module.reduction, nullptr);
}

TEST(SdpReductionModules, RestoresWithoutASolutionGiveTheModelAResultOfItsSize) {
    SimplexRun run(cyclic(true).build());
    SymmetryReductionModule module;
    module.enable = 2;
    ::testing::internal::CaptureStdout();
    module.forward(run.ctx());
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_NE(module.reduction, nullptr);
    ASSERT_NE(&run.current(), run.problem.get());
    run.result = makeSlackBasisResult(run.current(), run.params);
    run.result->status = ModelStatus::Infeasible;
    run.result->interiorIterations = 7;
    run.result->primal.assign(run.result->primal.size(), 1.0);
    module.backward(run.ctx());
    EXPECT_EQ(module.reduction, nullptr);
    EXPECT_EQ(&run.current(), run.problem.get());
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Infeasible);
    EXPECT_EQ(run.result->interiorIterations, 7);
    ASSERT_EQ(run.result->primal.size(), size_t(run.problem->numColumns() + run.problem->numRows()));
    EXPECT_TRUE(std::all_of(run.result->primal.begin(), run.result->primal.end(), [](double v) { return v == 0.0; }));
}

// Block A (order 3), block B (order 2) and x >= 0: A00 + A11 = 0, A22 + x = 1, B00 + B11 = 1;
// min 3 A22 + 2x + 2 B01 - 5 A00: the face of A is position 2, the optimum 2 - 1 = 1.
SdpProblem faceOfTwoPositions() {
    SdpProblem p;
    p.blocks = {{false, 1}, {true, 3}, {true, 2}};
    p.constraints = {{{1, 1, 1, 1.0}, {1, 2, 2, 1.0}}, {{1, 3, 3, 1.0}, {0, 1, 1, 1.0}}, {{2, 1, 1, 1.0}, {2, 2, 2, 1.0}}};
    p.rhs = {0.0, 1.0, 1.0};
    p.cost = {{1, 3, 3, 3.0}, {0, 1, 1, 2.0}, {2, 1, 2, 1.0}, {1, 1, 1, -5.0}, {1, 1, 2, 4.0}};
    return p;
}

// x0, x1 >= 0 and block A (order 2): x0 + A00 = 0, A11 + x1 = 1; min -4 x0 - 10 A00 + 2 A01
// + 3 A11 + 2 x1: x0 and A00 leave, the optimum is 2.
SdpProblem faceWithAColumn() {
    SdpProblem p;
    p.blocks = {{false, 2}, {true, 2}};
    p.constraints = {{{0, 1, 1, 1.0}, {1, 1, 1, 1.0}}, {{1, 2, 2, 1.0}, {0, 2, 2, 1.0}}};
    p.rhs = {0.0, 1.0};
    p.cost = {{0, 1, 1, -4.0}, {1, 1, 1, -10.0}, {1, 1, 2, 1.0}, {1, 2, 2, 3.0}, {0, 2, 2, 2.0}};
    return p;
}

// A (order 2): A00 = 0, A11 = 1; min -150 A00 + A11 (optimum 1). The certificate's row would
// need a multiplier of 150, beyond the search bound 100: the duals are not repaired.
SdpProblem faceBeyondTheDualBound() {
    SdpProblem p;
    p.blocks = {{true, 2}};
    p.constraints = {{{0, 1, 1, 1.0}}, {{0, 2, 2, 1.0}}};
    p.rhs = {0.0, 1.0};
    p.cost = {{0, 1, 1, -150.0}, {0, 2, 2, 1.0}};
    return p;
}

TEST(SdpReductionModules, ConePartitionOnKnownFacesMapsTheSolveBack) {
    const struct {
        const char* what;
        SdpProblem model;
        double optimum;
        std::vector<std::pair<int32_t, int32_t>> blocks;  // (first column, order)
        std::vector<int32_t> removed;                     // columns that must be exact zeros
        int32_t status;
    } cases[] = {
        {"two positions of a block", faceOfTwoPositions(), 1.0, {{1, 3}, {10, 2}}, {1, 2, 4, 5}, ModelStatus::Optimal},
        {"a column and a position", faceWithAColumn(), 2.0, {{2, 2}}, {0, 2}, ModelStatus::Optimal},
        {"duals beyond the bound", faceBeyondTheDualBound(), 1.0, {{0, 2}}, {0, 1, 2}, ModelStatus::SubOptimal},
    };
    // The reduced models are solved by the interior-point solver, held through the solver
    // factory: the structure switch would send the unit-trace ones to the augmented-Lagrangian
    // solver, whose stopping tolerance (1e-5) is wider than the figures checked here.
    TvxSolverFactory held = builtInSolverFactory();
    held.structureTargets.fill(false);
    installFrameworkSolverFactory(&held);
    struct Restore {
        ~Restore() { installFrameworkSolverFactory(nullptr); }
    } restore;
    for (const auto& c : cases) {
        SimplexRun run(c.model.build());
        run.params.setGeneralInt(GenInt::NumThreads, 1);
        const ProblemData& full = *run.problem;
        ConePartitionModule module;
        ::testing::internal::CaptureStdout();
        module.forward(run.ctx());
        (void)::testing::internal::GetCapturedStdout();
        ASSERT_NE(module.partition, nullptr) << c.what;
        ASSERT_NE(&run.current(), &full) << c.what;
        EXPECT_LT(run.current().numColumns(), full.numColumns()) << c.what;
        EXPECT_LT(run.current().numRows(), full.numRows()) << c.what;
        InteriorAlgorithm().backward(run.ctx());
        ASSERT_TRUE(run.result);
        ASSERT_EQ(run.result->status, ModelStatus::Optimal) << c.what;
        module.backward(run.ctx());
        EXPECT_EQ(module.partition, nullptr);
        EXPECT_EQ(&run.current(), &full) << c.what;
        const ModelResult& r = *run.result;
        EXPECT_EQ(r.status, c.status) << c.what;  // sub-optimal when the duals were not recovered
        EXPECT_EQ(run.hasLineStartingWith("[WARN ] The cone partition could not recover the duals"),
                  c.status == ModelStatus::SubOptimal)
            << c.what;
        ASSERT_EQ(r.primal.size(), size_t(full.numColumns() + full.numRows()));
        EXPECT_NEAR(objective(full, r), c.optimum, 1e-6 * std::max(1.0, std::fabs(c.optimum))) << c.what;
        EXPECT_LE(rowViolation(full, r), 1e-7) << c.what;
        for (const auto& [first, order] : c.blocks) EXPECT_GE(smallestEigenvalue(r.primal, first, order), -1e-9) << c.what;
        for (const int32_t j : c.removed) EXPECT_EQ(r.primal[size_t(j)], 0.0) << c.what << " column " << j;
    }
}

TEST(SdpReductionModules, ConePartitionOnlyWhereItIsDefined) {
    // Forward leaves these models alone.
    struct Case {
        const char* what;
        std::unique_ptr<ProblemData> problem;
        int32_t enable;
    };
    std::vector<Case> cases;
    cases.push_back({"enable 0", faceWithAColumn().build(), 0});
    {
        SdpProblem p = faceWithAColumn();
        p.upper = {{1, 5.0}};
        cases.push_back({"an upper bound 5", p.build(), 1});
    }
    {
        std::unique_ptr<ProblemData> problem = faceWithAColumn().build();
        problem->upper()[problem->numColumns() + 1] = 2.0;
        cases.push_back({"an inequality row", std::move(problem), 1});
    }
    {
        SdpProblem p = faceWithAColumn();
        p.constraints[1][0].value = 1e-9;
        cases.push_back({"coefficient ratio below 1e-8", p.build(), 1});
    }
    {
        SdpProblem p = faceWithAColumn();
        p.blocks = {{false, 2}, {true, 2}, {false, 20000}};
        for (int32_t k = 0; k < 30; ++k) p.constraints.push_back({{2, k + 1, k + 1, 1.0}}), p.rhs.push_back(1.0);
        cases.push_back({"density below 1e-4", p.build(), 1});
    }
    for (auto& c : cases) {
        SimplexRun run(std::move(c.problem));
        ConePartitionModule module;
        module.enable = c.enable;
        module.forward(run.ctx());
        EXPECT_EQ(module.partition, nullptr) << c.what;
        EXPECT_EQ(&run.current(), run.problem.get()) << c.what;
    }
    // A block of order 1000 and more than 100000 linear columns, given to the test itself.
    SimplexRun run(faceWithAColumn().build());
    ConePartitionModule module;
    ConicStandardForm form;
    module.buildStandardForm(form, run.ctx());
    EXPECT_TRUE(module.shouldApply(run.ctx(), form));
    form.blockSizes = {1000};
    EXPECT_FALSE(module.shouldApply(run.ctx(), form));
    form.blockSizes = {999};
    EXPECT_TRUE(module.shouldApply(run.ctx(), form));
    module.numLinearColumns = 100001;
    EXPECT_FALSE(module.shouldApply(run.ctx(), form));
    form.releaseMatrices();
}

TEST(SdpReductionModules, ConePartitionProvesInfeasibility) {
    // x0 + A00 = -1 with x0 >= 0 and A psd.
    SdpProblem p = faceWithAColumn();
    p.rhs[0] = -1.0;
    SimplexRun run(p.build());
    ConePartitionModule module;
    module.forward(run.ctx());
    EXPECT_EQ(module.partition, nullptr);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Infeasible);
    EXPECT_EQ(&run.current(), run.problem.get());
}

// One block of order 4 whose rows 0..3 fix the diagonal to 1, rows 4 and 5 sharing the lower
// bound 0 with off-diagonal entries only, and one linear column.
SdpProblem shapeModel(double diagonalCoefficient) {
    SdpProblem p;
    p.blocks = {{false, 1}, {true, 4}};
    for (int32_t i = 1; i <= 4; ++i) p.constraints.push_back({{1, i, i, i == 1 ? diagonalCoefficient : 1.0}}), p.rhs.push_back(1.0);
    p.constraints.push_back({{1, 1, 2, 1.0}, {1, 3, 4, 1.0}});
    p.constraints.push_back({{1, 2, 3, 1.0}, {0, 1, 1, 1.0}});
    p.rhs.push_back(0.0);
    p.rhs.push_back(0.0);
    p.cost = {{1, 1, 4, 1.0}, {0, 1, 1, 1.0}};
    return p;
}

TEST(SdpReductionModules, ShapeTestSwitchesTheFlowToItsPlainMode) {
    for (const double coefficient : {1.0, 2.0}) {
        SimplexRun run(shapeModel(coefficient).build());
        run.params.setGeneralInt(GenInt::NumThreads, 1);
        InteriorFlowSdpIps flow;
        static_cast<IModule&>(flow).backward(run.ctx());
        const bool shape = coefficient == 1.0;
        EXPECT_EQ(flow.shapeTest.structureCode, shape ? 3 : 0) << coefficient;
        EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::Presolve), shape ? 0 : -1);
        EXPECT_EQ(flow.fixedAndEmpty.optionFlags, shape ? 0 : 16384);
        EXPECT_EQ(flow.equalityRounds.optionFlags, shape ? 0 : 16384);
        if (shape) {
            EXPECT_EQ(flow.scaling0.mode, 0);
            EXPECT_EQ(flow.scaling1.mode, 0);
            EXPECT_EQ(flow.symmetryReduction.enable, 0);
            EXPECT_EQ(flow.conePartition.enable, 0);
        }
        // The run's copy carried the code; the model's own data are as they came.
        EXPECT_EQ(&run.current(), run.problem.get());
        EXPECT_EQ(dynamic_cast<const ConicProblemData&>(*run.problem).structureCode, 0);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->status, ModelStatus::Optimal) << coefficient;
    }
}

}  // namespace
