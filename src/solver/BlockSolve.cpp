#include "solver/BlockSolve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "solver/FlowCounters.h"
#include "solver/SimplexModules.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "core/RunStop.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SolveStatistics.h"

namespace Tarvo {
namespace {

// Everything one block owns while it is solved.
struct BlockRun {
    std::unique_ptr<ProblemData> problem;
    std::unique_ptr<ParameterTable> params;
    std::unique_ptr<SolverLogger> logger;
    ResultSlot result;
};

// The block's lists in ascending order, its problem, and copies of the run's snapshot and
// logger (the copy muted as asked).
BlockRun prepareBlock(BlockPartition::Block& block, const RunContext& ctx, bool muted) {
    std::sort(block.columns.begin(), block.columns.end());
    std::sort(block.rows.begin(), block.rows.end());
    BlockRun run;
    run.params = std::make_unique<ParameterTable>(*ctx.params);
    run.logger = std::make_unique<SolverLogger>(*ctx.logger);
    run.logger->setMuted(muted);
    run.problem = extractBlockProblem(block, ctx.currentProblem());
    return run;
}

// One call of the block-solve function on a context of the block's own; the matrix operator
// and basis factor it leaves go with the context.
void callBlockSolve(IndependentBlocksStep& step, BlockRun& block, SolveStatistics* statistics, RunControl* control) {
    ProblemData* problem = block.problem.get();
    SimplexMatrixSlot matrix;
    BasisFactorSlot factor;
    RunContext blockCtx{&problem, &block.result, &matrix, &factor, statistics, block.params.get(), control,
                        block.logger.get()};
    step.solveBlock(blockCtx);  // an empty function throws std::bad_function_call
}

// Copies the block's values, duals and basis bytes to the block's places in the run's result.
void mergeBlock(const BlockPartition::Block& block, const ModelResult& from, ModelResult& to, int32_t n) {
    const size_t columns = block.columns.size();
    for (size_t i = 0; i < columns + block.rows.size(); ++i) {
        const size_t p = i < columns ? size_t(block.columns[i]) : size_t(n) + size_t(block.rows[i - columns]);
        to.primal[p] = from.primal[i];
        to.dual[p] = from.dual[i];
        to.basis[p] = from.basis[i];
    }
}

// Adds the block's outcome to the run's result: true when the merge goes on with the next
// block. A missing block result empties the run's slot; an unknown status leaves the run's
// status 0; any other status but optimal makes it 4.
bool mergeOutcome(const BlockPartition::Block& block, const ResultSlot& blockResult, RunContext& ctx) {
    if (!blockResult) {
        ctx.result->reset();
        return false;
    }
    ModelResult& run = **ctx.result;
    run.simplexIterations += blockResult->simplexIterations;
    if (blockResult->status == ModelStatus::Unknown) {
        run.status = ModelStatus::Unknown;
        return false;
    }
    if (blockResult->status != ModelStatus::Optimal) {
        run.status = ModelStatus::InfeasibleOrUnbounded;
        return false;
    }
    mergeBlock(block, *blockResult, run, ctx.currentProblem().numColumns());
    return true;
}

// What the workers of the parallel path share.
struct BlockPoolState {
    BlockPoolState(std::vector<BlockRun>& blocks, const RunContext& ctx, IndependentBlocksStep& step)
        : blocks(blocks), ctx(ctx), step(step) {}

    std::vector<BlockRun>& blocks;
    std::vector<std::pair<int32_t, int32_t>> order;  // {block, nonzeros}, largest first
    int64_t totalNonzeros = 0;
    std::mutex claimMutex;
    std::vector<uint8_t> taken;
    const RunContext& ctx;
    IndependentBlocksStep& step;
    int32_t threads = 1;
    std::mutex budgetMutex;
    std::condition_variable budgetFreed;
    int32_t budget = 0;
    std::exception_ptr error;
    std::atomic<bool> abandon{false};  // set when the pool could not be started in full
};

// A worker: claims blocks in largest-first order and solves each with its share of the
// thread budget. A failure is stored (the latest wins) and ends this worker only.
void runBlockWorker(BlockPoolState& state) {
    const RunStop stop(state.ctx.control, state.ctx.params->realValue(kGeneralGroup, GenReal::MaxTime));
    SolveStatistics statistics;
    int32_t held = 0;
    try {
        for (size_t position = 0; position < state.order.size(); ++position) {
            if (state.abandon.load()) break;
            const int32_t k = state.order[position].first;
            {
                std::lock_guard<std::mutex> lock(state.claimMutex);
                if (state.taken[k]) continue;
                state.taken[k] = 1;
            }
            const int32_t d = blockThreadShare(state.order[position].second, state.totalNonzeros, state.threads,
                                               int32_t(position));
            {
                std::unique_lock<std::mutex> lock(state.budgetMutex);
                state.budgetFreed.wait(lock, [&] { return state.budget >= d; });
                state.budget -= d;
                held = d;
            }
            BlockRun& block = state.blocks[k];
            if (position == 0) block.logger->setMuted(state.ctx.logger->muted());
            block.params->setGeneralInt(GenInt::NumThreads, d);
            callBlockSolve(state.step, block, &statistics, state.ctx.control);
            {
                std::lock_guard<std::mutex> lock(state.budgetMutex);
                state.budget += held;
                held = 0;
            }
            state.budgetFreed.notify_all();
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(state.budgetMutex);
            state.error = std::current_exception();
            state.budget += held;
            held = 0;
        }
        state.budgetFreed.notify_all();
    }
}

// The blocks one after the other: blocks with fewer than 100 entries keep the slack basis;
// the first block without an optimal result ends the step. True when every block solved
// went to optimality, so that the final primal simplex runs.
bool solveBlocksInTurn(IndependentBlocksStep& step, RunContext& ctx, BlockPartition& partition) {
    *ctx.result = makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
    for (BlockPartition::Block& block : partition.blocks) {
        if (block.nonzeros < 100 || block.columns.empty() || block.rows.empty()) continue;
        BlockRun run = prepareBlock(block, ctx, true);
        if (run.problem->numNonzeros() > 350) run.logger->setMuted(ctx.logger->muted());
        callBlockSolve(step, run, ctx.statistics, ctx.control);
        if (!mergeOutcome(block, run.result, ctx)) return false;
    }
    return true;
}

}  // namespace

SimplexFlowCounters& simplexFlowCounters() {
    static SimplexFlowCounters counters;
    return counters;
}

void IndependentBlocksStep::backward(RunContext& ctx) { solveIndependentBlocks(*this, ctx); }

int32_t blockThreadShare(int64_t blockNonzeros, int64_t totalNonzeros, int32_t threads, int32_t position) {
    if (totalNonzeros <= 0) return 1;
    const double share = double(blockNonzeros) / double(totalNonzeros) * double(threads);
    const double rounded = position == 0 ? std::ceil(share) : std::floor(share);
    return int32_t(std::clamp(rounded, 1.0, double(std::max(threads, 1))));
}

std::unique_ptr<ProblemData> extractBlockProblem(const BlockPartition::Block& block, const ProblemData& problem) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const int32_t bn = int32_t(block.columns.size()), bm = int32_t(block.rows.size());
    std::vector<int32_t> position(size_t(m), -1);
    for (int32_t r = 0; r < bm; ++r) position[block.rows[r]] = r;

    std::vector<double> cost(bn), lower(size_t(bn) + bm), upper(size_t(bn) + bm), values;
    std::vector<int32_t> starts{0}, rows;
    std::vector<std::pair<int32_t, double>> column;
    for (int32_t c = 0; c < bn; ++c) {
        const int32_t j = block.columns[c];
        cost[c] = problem.objective()[j];
        lower[c] = problem.lower()[j];
        upper[c] = problem.upper()[j];
        column.clear();
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
            const double a = problem.values()[k];
            const int32_t r = position[problem.rowIndices()[k]];
            if (std::fabs(a) > 0.0 && r >= 0) column.emplace_back(r, a);
        }
        std::sort(column.begin(), column.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& [r, a] : column) {
            rows.push_back(r);
            values.push_back(a);
        }
        starts.push_back(int32_t(values.size()));
    }
    for (int32_t r = 0; r < bm; ++r) {
        lower[size_t(bn) + r] = problem.lower()[n + block.rows[r]];
        upper[size_t(bn) + r] = problem.upper()[n + block.rows[r]];
    }
    auto sub = std::make_unique<ProblemData>(bn, bm, cost.data(), upper.data(), lower.data(), upper.data() + bn,
                                             lower.data() + bn, int32_t(values.size()), values.data(), starts.data(),
                                             rows.data(), 0.0);
    for (int32_t r = 0; r < bm; ++r) sub->objective()[bn + r] = problem.objective()[n + block.rows[r]];
    sub->maximise = problem.maximise;
    return sub;
}

void solveBlocksInParallel(IndependentBlocksStep& step, RunContext& ctx, BlockPartition& partition) {
    const ProblemData& problem = ctx.currentProblem();
    const size_t count = partition.blocks.size();
    std::vector<BlockRun> blocks;
    blocks.reserve(count);
    BlockPoolState state(blocks, ctx, step);
    for (size_t k = 0; k < count; ++k) {
        blocks.push_back(prepareBlock(partition.blocks[k], ctx, true));
        state.order.emplace_back(int32_t(k), blocks.back().problem->numNonzeros());
    }
    std::stable_sort(state.order.begin(), state.order.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    state.taken.assign(count, 0);
    state.totalNonzeros = problem.numNonzeros();
    state.threads = std::max(1, ctx.params->intValue(kGeneralGroup, GenInt::NumThreads));
    state.budget = state.threads;

    // A worker beyond the number of blocks would find nothing to claim.
    const size_t workers = std::min(size_t(state.threads), count);
    std::vector<std::thread> pool;
    pool.reserve(workers);
    try {
        // The workers hear Ctrl-C as the solve that starts them does.
        const int64_t listening = ctrlCStartOfThisThread();
        for (size_t w = 0; w < workers; ++w)
            pool.emplace_back([&state, listening] {
                const CtrlCListening heard(listening);
                runBlockWorker(state);
            });
    } catch (...) {
        state.abandon = true;
        for (std::thread& t : pool) t.join();
        throw;
    }
    for (std::thread& t : pool) t.join();
    if (state.error) {
        ctx.result->reset();
        std::rethrow_exception(state.error);
    }

    *ctx.result = makeSlackBasisResult(problem, *ctx.params);
    for (size_t k = 0; k < count; ++k)
        if (!mergeOutcome(partition.blocks[k], blocks[k].result, ctx)) break;
}

void solveIndependentBlocks(IndependentBlocksStep& step, RunContext& ctx) {
    const ProblemData& problem = ctx.currentProblem();
    if (ctx.currentResult()) return;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (n < 2 || m < 2 || (n < 800 && m < 800)) return;
    std::unique_ptr<BlockPartition> partition = buildIndependentBlocks(problem, 1.0, 1.0);
    if (!partition || !partition->linkingColumns.empty() || !partition->linkingRows.empty() ||
        partition->blocks.size() < 2)
        return;
    ParameterTable& params = *ctx.params;
    if (params.spxInt(SpxInt::MergeSmallBlocks).value > 0) {
        const int32_t least = std::max<int32_t>(500, int32_t((int64_t(n) + m) / 888));
        partition->mergeSmallBlocks(least, least);
        if (partition->blocks.size() < 2) return;
    }
    ++simplexFlowCounters().blockSplits;

    const int32_t threads = params.intValue(kGeneralGroup, GenInt::NumThreads);
    const double largestShare = 0.95 * double(problem.numNonzeros());
    const bool oneDominates = std::any_of(partition->blocks.begin(), partition->blocks.end(),
                                          [&](const auto& b) { return double(b.nonzeros) > largestShare; });
    if (threads >= 2 && !oneDominates) solveBlocksInParallel(step, ctx, *partition);
    else if (!solveBlocksInTurn(step, ctx, *partition)) return;

    params.setSpxInt(SpxInt::CrashStart, 0);
    PrimalSimplex().backward(ctx);
}

}  // namespace Tarvo
