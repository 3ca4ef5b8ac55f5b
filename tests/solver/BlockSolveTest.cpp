#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <vector>

#include "SimplexTestSupport.h"
#include "solver/BlockSolve.h"
#include "solver/SimplexFlow.h"
#include "solver/SimplexModules.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

constexpr double kInf = DBL_MAX;

// One block of the fixture: `size` rows and columns, column j with `perColumn` entries in
// rows j, j + 1, ... (cyclic); its columns cost `cost` + (j % 7).
struct BlockShape {
    int32_t size;
    int32_t perColumn;
    double cost;
};

// A block-diagonal LP: columns in [0, 10], rows sum >= 1 + (i % 3), blocks one after the
// other in column and row order.
fixtures::LinearParts blockDiagonal(const std::vector<BlockShape>& shapes) {
    fixtures::LinearParts p;
    for (const BlockShape& b : shapes) {
        const int32_t firstRow = p.m;
        for (int32_t j = 0; j < b.size; ++j) {
            p.objective.push_back(b.cost + j % 7);
            p.columnLower.push_back(0.0);
            p.columnUpper.push_back(10.0);
            std::vector<int32_t> rows;
            for (int32_t e = 0; e < b.perColumn; ++e) rows.push_back(firstRow + (j + e) % b.size);
            std::sort(rows.begin(), rows.end());
            for (int32_t r : rows) {
                p.rows.push_back(r);
                p.values.push_back(1.0 + 0.1 * ((j + r) % 5));
            }
            p.starts.push_back(int32_t(p.rows.size()));
        }
        for (int32_t i = 0; i < b.size; ++i) {
            p.rowLower.push_back(1.0 + i % 3);
            p.rowUpper.push_back(kInf);
        }
        p.n += b.size;
        p.m += b.size;
    }
    return p;
}

// A block solver double: records the calls (by the block's first cost) and their thread
// counts, and answers with a slack-basis result whose status and iterations the test sets.
struct BlockDouble {
    std::mutex mutex;
    std::vector<int> calls;
    std::vector<int> threads;
    std::array<int, 8> status{1, 1, 1, 1, 1, 1, 1, 1};
    int throwing = -1;

    BlockSolveFunction function() {
        return [this](RunContext& block) {
            const ProblemData& p = block.currentProblem();
            const int id = int(p.objective()[0]) - 1;
            {
                std::lock_guard<std::mutex> lock(mutex);
                calls.push_back(id);
                threads.push_back(block.params->intValue(kGeneralGroup, GenInt::NumThreads));
            }
            if (id == throwing) throw TimeLimitException();
            auto r = makeSlackBasisResult(p, *block.params);
            r->status = status[id];
            r->simplexIterations = 10 * (id + 1);
            for (int32_t k = 0; k < p.numColumns() + p.numRows(); ++k) r->primal[k] = 100.0 * (id + 1);
            *block.result = std::move(r);
        };
    }
};

TEST(BlockSolve, ModelsThatDoNotSplitOrAreDecidedAreLeftAlone) {
    BlockDouble solver;
    IndependentBlocksStep step(solver.function());
    {  // a run with a result
        SimplexRun run(blockDiagonal({{450, 2, 1}, {450, 2, 2}}).linear());
        ModelResult& existing = run.makeResult(ModelStatus::Unknown);
        step.backward(run.ctx());
        EXPECT_EQ(run.result.get(), &existing);
    }
    {  // 799 x 799
        SimplexRun run(blockDiagonal({{400, 2, 1}, {399, 2, 2}}).linear());
        step.backward(run.ctx());
        EXPECT_EQ(run.result, nullptr);
    }
    {  // connected
        SimplexRun run(blockDiagonal({{900, 3, 1}}).linear());
        step.backward(run.ctx());
        EXPECT_EQ(run.result, nullptr);
    }
    EXPECT_TRUE(solver.calls.empty());
}

// Serial path: blocks 1, a small one of 99 entries, 3 (infeasible) and 4. The small one is
// not solved and keeps its slack basis, the merge stops at block 3, block 4 is never called
// and no final primal simplex runs.
TEST(BlockSolve, SerialPathStopsAtTheFirstBlockThatIsNotOptimal) {
    SimplexRun run(blockDiagonal({{300, 2, 1}, {33, 3, 2}, {300, 2, 3}, {300, 2, 4}}).linear());
    run.params.setSpxInt(SpxInt::MergeSmallBlocks, 0);
    run.params.setGeneralInt(GenInt::NumThreads, 1);
    InstalledEngines engines;
    BlockDouble solver;
    solver.status[2] = ModelStatus::Infeasible;
    IndependentBlocksStep step(solver.function());
    step.backward(run.ctx());
    EXPECT_EQ(solver.calls, (std::vector<int>{0, 2}));
    ASSERT_NE(run.result, nullptr);
    EXPECT_EQ(run.result->status, ModelStatus::InfeasibleOrUnbounded);
    EXPECT_EQ(run.result->simplexIterations, 10 + 30);
    EXPECT_EQ(engines->primalCalls + engines->dualCalls, 0);
    const auto slack = makeSlackBasisResult(*run.problem, run.params);
    EXPECT_EQ(run.result->primal[0], 100.0);                // block 1 merged
    EXPECT_EQ(run.result->primal[300], slack->primal[300]);  // the small block
    EXPECT_EQ(run.result->basis[300], slack->basis[300]);
}

// Serial path, all optimal: the merged basis goes to one primal simplex run with the crash
// switched off.
TEST(BlockSolve, SerialPathEndsWithOnePrimalSimplex) {
    SimplexRun run(blockDiagonal({{450, 2, 1}, {450, 2, 2}}).linear());
    run.params.setSpxInt(SpxInt::MergeSmallBlocks, 0);
    run.params.setGeneralInt(GenInt::NumThreads, 1);
    run.params.setSpxInt(SpxInt::CrashStart, 1);
    InstalledEngines engines;
    engines->primal = [](RunContext& ctx, ParameterTable&, double, PrimalPricingKind) { finishOptimal(ctx); };
    BlockDouble solver;
    IndependentBlocksStep step(solver.function());
    step.backward(run.ctx());
    EXPECT_EQ(solver.calls, (std::vector<int>{0, 1}));
    EXPECT_EQ(engines->primalCalls, 1);
    EXPECT_EQ(run.params.spxInt(SpxInt::CrashStart).value, 0);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_EQ(run.result->primal[0], 100.0);
    EXPECT_EQ(run.result->primal[450], 200.0);
    EXPECT_EQ(run.result->primal[900 + 450], 200.0);  // first row of block 2
}

TEST(BlockSolve, ThreadSharesFollowTheNonzeros) {
    EXPECT_EQ(blockThreadShare(50, 100, 4, 0), 2);
    EXPECT_EQ(blockThreadShare(30, 100, 4, 1), 1);
    EXPECT_EQ(blockThreadShare(20, 100, 4, 2), 1);
    EXPECT_EQ(blockThreadShare(51, 100, 4, 0), 3);
    EXPECT_EQ(blockThreadShare(10, 0, 4, 0), 1);
    EXPECT_EQ(blockThreadShare(100, 100, 2147483647, 0), 2147483647);

    // Blocks with 50, 30 and 20 % of the nonzeros on four threads: copies get 2, 1, 1.
    SimplexRun run(blockDiagonal({{300, 5, 1}, {300, 3, 2}, {300, 2, 3}}).linear());
    run.params.setSpxInt(SpxInt::MergeSmallBlocks, 0);
    run.params.setGeneralInt(GenInt::NumThreads, 4);
    InstalledEngines engines;
    engines->primal = [](RunContext& ctx, ParameterTable&, double, PrimalPricingKind) { finishOptimal(ctx); };
    BlockDouble solver;
    IndependentBlocksStep step(solver.function());
    step.backward(run.ctx());
    ASSERT_EQ(solver.calls.size(), 3u);
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(solver.threads[c], solver.calls[c] == 0 ? 2 : 1) << solver.calls[c];
    EXPECT_EQ(run.result->simplexIterations, 10 + 20 + 30);
}

TEST(BlockSolve, ParallelPathSolvesEveryBlockAndMergesInPartitionOrder) {
    // A huge thread setting: the pool still has one worker per block at most.
    for (int threads : {4, 2147483647}) {
        SimplexRun run(blockDiagonal({{300, 2, 1}, {300, 2, 2}, {300, 2, 3}}).linear());
        run.params.setSpxInt(SpxInt::MergeSmallBlocks, 0);
        run.params.setGeneralInt(GenInt::NumThreads, threads);
        InstalledEngines engines;
        BlockDouble solver;
        solver.status[1] = ModelStatus::Infeasible;
        IndependentBlocksStep step(solver.function());
        step.backward(run.ctx());
        std::sort(solver.calls.begin(), solver.calls.end());
        EXPECT_EQ(solver.calls, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(run.result->status, ModelStatus::InfeasibleOrUnbounded);
        EXPECT_EQ(run.result->simplexIterations, 10 + 20);
        EXPECT_EQ(run.result->primal[0], 100.0);
        EXPECT_NE(run.result->primal[600], 300.0);
        EXPECT_EQ(engines->primalCalls, 0);
    }
}

TEST(BlockSolve, OneDominantBlockTakesTheSerialPath) {
    // 96 % of the nonzeros in the first block (24 per column against 450 single entries).
    SimplexRun run(blockDiagonal({{450, 24, 1}, {450, 1, 2}}).linear());
    run.params.setSpxInt(SpxInt::MergeSmallBlocks, 0);
    run.params.setGeneralInt(GenInt::NumThreads, 8);
    InstalledEngines engines;
    BlockDouble solver;
    solver.status[0] = ModelStatus::Unknown;
    IndependentBlocksStep step(solver.function());
    step.backward(run.ctx());
    EXPECT_EQ(solver.calls, (std::vector<int>{0}));  // serial: status 0 ends the step
    EXPECT_EQ(solver.threads, (std::vector<int>{8}));
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
}

TEST(BlockSolve, WorkerFailureLeavesTheStepAfterEveryOtherBlock) {
    SimplexRun run(blockDiagonal({{300, 2, 1}, {300, 2, 2}, {300, 2, 3}}).linear());
    run.params.setSpxInt(SpxInt::MergeSmallBlocks, 0);
    run.params.setGeneralInt(GenInt::NumThreads, 2);
    InstalledEngines engines;
    BlockDouble solver;
    solver.throwing = 0;
    IndependentBlocksStep step(solver.function());
    EXPECT_THROW(step.backward(run.ctx()), TimeLimitException);
    std::sort(solver.calls.begin(), solver.calls.end());
    EXPECT_EQ(solver.calls, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(run.result, nullptr);
    EXPECT_EQ(engines->primalCalls, 0);

    IndependentBlocksStep empty{BlockSolveFunction()};
    EXPECT_THROW(empty.backward(run.ctx()), std::bad_function_call);
}

TEST(BlockSolve, ExtractKeepsListOrderAndDropsZeros) {
    fixtures::LinearParts p = blockDiagonal({{3, 2, 1}});
    p.values[0] = 0.0;  // column 0, row 0
    p.rowLower[2] = -4.0;
    p.constant = 9.0;
    auto problem = p.linear();
    problem->maximise = 1;
    BlockPartition::Block block{{2, 0}, {2, 0}, 0};
    auto sub = extractBlockProblem(block, *problem);
    ASSERT_EQ(sub->numColumns(), 2);
    ASSERT_EQ(sub->numRows(), 2);
    EXPECT_EQ(sub->objective()[0], problem->objective()[2]);
    EXPECT_EQ(sub->lower()[2], -4.0);  // first listed row is row 2
    EXPECT_EQ(sub->objectiveConstant, 0.0);
    EXPECT_EQ(sub->maximise, 1);
    // Column 2 holds rows 0 and 2 (positions 1 and 0); column 0 keeps only row 1 (not
    // listed) and the dropped zero: nothing.
    EXPECT_EQ(sub->columnStarts()[1], 2);
    EXPECT_EQ(sub->columnStarts()[2], 2);
    EXPECT_EQ(sub->rowIndices()[0], 0);
    EXPECT_EQ(sub->rowIndices()[1], 1);
}

// The library's simplex on two independent blocks of 500 rows: the optimum is the sum of
// the blocks' optima, on one thread and on four, with the same basis counts.
TEST(BlockSolve, RealSimplexReachesTheSumOfTheBlockOptima) {
    const BlockShape a{500, 3, 1}, b{500, 4, 2};
    double separate = 0.0;
    for (const BlockShape& shape : {a, b}) {
        SimplexRun alone(blockDiagonal({shape}).linear());
        alone.logger.setMuted(true);
        PrimalSimplex().backward(alone.ctx());
        ASSERT_EQ(alone.result->status, ModelStatus::Optimal);
        alone.result->computePrimalObjective(*alone.problem);
        separate += alone.result->primalObjective;
    }
    std::vector<std::array<int, 7>> counts;
    for (int threads : {1, 4}) {
        SimplexRun run(blockDiagonal({a, b}).linear());
        run.logger.setMuted(true);
        run.params.setGeneralInt(GenInt::NumThreads, threads);
        IndependentBlocksStep step(makePrimalBlockSolve(run.problem->numNonzeros(), {}));
        step.backward(run.ctx());
        ASSERT_NE(run.result, nullptr);
        ASSERT_EQ(run.result->status, ModelStatus::Optimal) << threads;
        run.result->computePrimalObjective(*run.problem);
        EXPECT_NEAR(run.result->primalObjective, separate, 1e-7 * std::fabs(separate));
        // Feasibility against the model itself.
        std::vector<double> activity(size_t(run.problem->numRows()), 0.0);
        for (int32_t j = 0; j < run.problem->numColumns(); ++j) {
            EXPECT_GE(run.result->primal[j], -1e-9);
            EXPECT_LE(run.result->primal[j], 10.0 + 1e-9);
            for (int32_t k = run.problem->columnStarts()[j]; k < run.problem->columnStarts()[j + 1]; ++k)
                activity[run.problem->rowIndices()[k]] += run.problem->values()[k] * run.result->primal[j];
        }
        const int32_t n = run.problem->numColumns();
        for (int32_t i = 0; i < run.problem->numRows(); ++i) EXPECT_GE(activity[i], run.problem->lower()[n + i] - 1e-7);
        std::array<int, 7> c{};
        for (uint8_t code : run.result->basis) ++c[std::min<int>(code, 6)];
        counts.push_back(c);
    }
    EXPECT_EQ(counts[0], counts[1]);
}

}  // namespace
