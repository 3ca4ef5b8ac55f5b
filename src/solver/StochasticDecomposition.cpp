#include "solver/StochasticDecomposition.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <thread>

#include "solver/BlockLpSolver.h"
#include "solver/CopyMerge.h"
#include "solver/DualBlock.h"
#include "solver/CutHelpers.h"
#include "solver/FlowCounters.h"
#include "solver/SimplexAutoTune.h"
#include "solver/SimplexModules.h"
#include "solver/SolutionCheck.h"
#include "solver/StochasticPass.h"
#include "core/Exceptions.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/BlockPartition.h"
#include "simplex/SimplexLogger.h"

namespace Tarvo {
namespace {

constexpr double kInfinity = DBL_MAX;

bool infiniteLower(double value) { return value < -kProblemInfinity; }
bool infiniteUpper(double value) { return value > kProblemInfinity; }

// Puts the run's own problem back when the block-ordered copy is still installed, on every
// way out of backward; an exception also drops the result and what was built on the copy.
class RestoreOnExit {
public:
    RestoreOnExit(RunContext& ctx, BlockOrderedDecomposition& module, bool& installed)
        : ctx_(ctx), module_(module), installed_(installed), exceptions_(std::uncaught_exceptions()) {}
    ~RestoreOnExit() {
        if (std::uncaught_exceptions() > exceptions_) {
            ctx_.result->reset();
            ctx_.matrix->reset();
            ctx_.factor->reset();
        }
        restore();
    }
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

    void restore() {
        if (!installed_) return;
        *ctx_.problem = module_.savedProblem;
        module_.savedProblem = nullptr;
        module_.orderedProblem.reset();
        installed_ = false;
        // The operator and the factor were built on the block-ordered copy.
        ctx_.matrix->reset();
        ctx_.factor->reset();
    }

private:
    RunContext& ctx_;
    BlockOrderedDecomposition& module_;
    bool& installed_;
    int exceptions_;
};

// The optimality cuts and feasibility cuts of one pass, queued on the master.
struct PassCuts {
    int32_t added = 0;
    std::vector<CutRecord> records;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Module protocol

BlockOrderedDecomposition::~BlockOrderedDecomposition() = default;
StochasticDecomposition::StochasticDecomposition() = default;
StochasticDecomposition::~StochasticDecomposition() = default;

void BlockOrderedDecomposition::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    ctx.result->reset();
    ctx.matrix->reset();
    ctx.factor->reset();
    if (orderedProblem) {
        savedProblem = &problem;
        *ctx.problem = orderedProblem.get();
        installed_ = true;
    } else {
        savedProblem = nullptr;
    }
}

void BlockOrderedDecomposition::backward(RunContext& ctx) {
    ctx.currentProblem();
    if (orderedProblem && !installed_) return;
    RestoreOnExit guard(ctx, *this, installed_);
    bool trouble = false;
    const auto micros = [start = std::chrono::steady_clock::now()] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    solveDecomposed(ctx, trouble);
    SimplexFlowCounters& counters = simplexFlowCounters();
    const int64_t decomposed = micros();
    counters.decompositionMicros += decomposed;
    // The finishing time is counted whichever way crossover and primal simplex end.
    struct FinishTime {
        ~FinishTime() { counters.decompositionFinishMicros += clock() - start; }
        SimplexFlowCounters& counters;
        const decltype(micros)& clock;
        int64_t start;
    } finishTime{counters, micros, decomposed};
    counters.decompositionPasses += statistics.passes;
    counters.decompositionCuts += statistics.optimalityCuts + statistics.feasibilityCuts;
    counters.decompositionIterations += statistics.iterations;
    ModelResult* result = ctx.currentResult();
    if (!result) {
        guard.restore();
        ctx.result->reset();
        ctx.matrix->reset();
        return;
    }
    Crossover crossover;
    crossover.variant = crossoverVariant(trouble, ctx.currentProblem().numColumns());
    result->status = ModelStatus::Unknown;
    // The whole model is solved here unscaled and unpresolved: with the tolerances of the
    // flow's tuning step, as its own unpresolved solve does, so that the objective is not
    // visibly off; the run's tolerances come back whichever way this ends.
    struct TightTolerances {
        explicit TightTolerances(ParameterTable& table) : params(table) { saved.tighten(params); }
        ~TightTolerances() { saved.restore(params); }
        ParameterTable& params;
        SolveTolerances saved;
    } tight(*ctx.params);
    // A failure of the finishing solves leaves no result when the module falls back on the
    // flow's ordinary path; a stop of the run (and, for a module without that fall-back, any
    // failure) passes on, the guard putting the run's problem back.
    try {
        crossover.backward(ctx);
        PrimalSimplex().backward(ctx);
    } catch (const SolverBaseException& failure) {
        if (!fallsBackOnFinishingFailure() || endsTheRun(failure)) throw;
        guard.restore();
        ctx.matrix->reset();
        ctx.result->reset();
        return;
    }
    if (installed_) {
        const ModelResult& solved = **ctx.result;
        const int32_t n = savedProblem->numColumns(), m = savedProblem->numRows();
        std::unique_ptr<ModelResult> mapped = makeSlackBasisResult(*savedProblem, *ctx.params);
        auto copy = [&](size_t to, size_t from) {
            mapped->primal[to] = solved.primal[from];
            mapped->dual[to] = solved.dual[from];
            mapped->basis[to] = solved.basis[from];
        };
        for (int32_t j = 0; j < n; ++j) copy(size_t(columnOrder[size_t(j)]), size_t(j));
        for (int32_t i = 0; i < m; ++i) copy(size_t(n) + size_t(rowOrder[size_t(i)]), size_t(n) + size_t(i));
        mapped->simplexIterations = solved.simplexIterations;
        mapped->interiorIterations = solved.interiorIterations;
        mapped->status = solved.status;
        guard.restore();
        *ctx.result = std::move(mapped);
        ctx.matrix->reset();
    }
    if (ctx.currentResult()->status == ModelStatus::Optimal) ++counters.decomposedSolves;
}

bool StochasticDecomposition::addExplicitBlock(const ProblemData& problem) {
    if (blockCount - explicitBlocks <= 1) return false;
    const int32_t e = ++explicitBlocks;
    cutGroups = std::min(cutGroups, blockCount - e);
    const int32_t rowEnd = firstStageRows + e * rowsPerBlock;
    const int32_t* starts = problem.columnStarts();
    int32_t links = 0;
    for (int32_t k = 0; k < starts[firstStageColumns]; ++k) {
        const int32_t r = problem.rowIndices()[k];
        links += r >= firstStageRows && r < rowEnd;
    }
    explicitLinkNonzeros = links;
    BlockShape shape{firstStageColumns, firstStageRows, columnsPerBlock, rowsPerBlock, blockCount};
    BlockSimilarity similarity{sameObjective, sameRowLower, sameRowUpper, masterNonzeros, blockNonzeros};
    masterProblem = buildMasterProblem(problem, shape, similarity, cutGroups, e);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The decomposed solve

namespace {

// Everything one decomposed solve keeps across its passes.
class DecomposedSolve {
public:
    DecomposedSolve(StochasticDecomposition& module, RunContext& ctx, bool& trouble)
        : d_(module), ctx_(ctx), problem_(ctx.currentProblem()), trouble_(trouble), tableA_(*ctx.params),
          quiet_(*ctx.logger), progress_(*ctx.logger) {}

    void run();

private:
    // Set-up: the tables, the first optimal master (widening it as needed). False: no result.
    bool startMaster();
    void prepareWorkers();
    // One pass of the workers; false when a worker failed (no result). Rethrows a worker's
    // exception.
    bool runWorkers();
    void addOptimalityCuts(const std::vector<uint8_t>& infeasible, std::vector<double>& groupSum, bool allFeasible,
                           double& gap, double& costSum, PassCuts& cuts);
    void addFeasibilityCuts(PassCuts& cuts);
    void checkLimits() const;
    // Assembly: duals from the cut duals, activities and reduced costs; false: no result.
    bool assemble();

    StochasticDecomposition& d_;
    RunContext& ctx_;
    ProblemData& problem_;
    bool& trouble_;
    ParameterTable tableA_;                   // the blocks' tolerances
    std::unique_ptr<ParameterTable> tableB_;  // the master's: ten times tighter
    SolverLogger quiet_;
    SimplexLogger progress_;
    double tau_ = 0.0, tauPrimal_ = 0.0, tauDual_ = 0.0;
    std::unique_ptr<BlockLpSolver> master_;
    std::unique_ptr<ModelResult> point_;  // the master's latest optimal solution
    std::unique_ptr<ModelResult> assembled_;
    std::vector<double> rowLower_, rowUpper_, rowDuals_;
    std::vector<double> blockValue_;        // per block: its dual objective in the last pass
    std::vector<uint8_t> blockInfeasible_;  // per block: infeasible in the last pass
    std::vector<uint8_t> blockOptimal_;     // per block: its assembled point is an optimal one
    double largestShift_ = 0.0;
    int32_t structural_ = 0;  // N: the master's columns before the cut columns
    int32_t groups_ = 0;
    std::vector<int32_t> blockGroup_;
    std::vector<std::vector<int32_t>> groupBlocks_;
    std::vector<CutRecord> cutRecords_;
    std::vector<BlockChain> chains_;
    int32_t threads_ = 1;
    std::vector<SparseCut> accepted_;
};

bool DecomposedSolve::startMaster() {
    tableB_ = makeDecompositionTables(tableA_, d_.toleranceFloor);
    tau_ = tableB_->spxReal(SpxReal::PrimalTolerance).value;
    tauPrimal_ = tableA_.spxReal(SpxReal::PrimalTolerance).value;
    tauDual_ = tableA_.spxReal(SpxReal::DualTolerance).value;
    quiet_.setMuted(true);

    master_ = std::make_unique<BlockLpSolver>(*d_.masterProblem, nullptr, *tableB_);
    for (int attempt = 1;; ++attempt) {
        master_->solve(*ctx_.control, quiet_);
        point_ = master_->solution();
        if (point_->status == ModelStatus::Optimal) break;
        if (!d_.addExplicitBlock(problem_)) return false;
        master_ = std::make_unique<BlockLpSolver>(*d_.masterProblem, nullptr, *tableB_);
        if (attempt >= 10) return false;
    }
    master_->maxColumnScale = 1e4;
    return true;
}

void DecomposedSolve::prepareWorkers() {
    const int32_t implicitBlocks = d_.blockCount - d_.explicitBlocks;
    const int32_t requested = ctx_.params->intValue(kGeneralGroup, GenInt::NumThreads);
    // Every chain holds a table, a solver and work arrays: never more than there are blocks,
    // and never more threads than chains.
    const int32_t chains = blockChainCount(implicitBlocks);
    threads_ = std::min(requested >= 2 ? requested : 1, chains);
    std::vector<std::vector<int32_t>> dealt = dealBlocksToChains(groupBlocks_, chains);
    chains_.reserve(size_t(chains));
    for (int32_t c = 0; c < chains; ++c) {
        chains_.emplace_back(tableA_, quiet_, groups_, d_.columnsPerBlock + d_.rowsPerBlock);
        chains_.back().blocks = std::move(dealt[size_t(c)]);
    }
    d_.statistics.threads = threads_;
    d_.statistics.chains = chains;
}

bool DecomposedSolve::runWorkers() {
    std::fill(rowDuals_.begin(), rowDuals_.end(), 0.0);
    std::fill(blockValue_.begin(), blockValue_.end(), 0.0);
    std::fill(blockInfeasible_.begin(), blockInfeasible_.end(), 0);
    accepted_.clear();
    for (BlockChain& chain : chains_) {
        chain.cuts.clear();
        std::fill(chain.groupInfeasible.begin(), chain.groupInfeasible.end(), 0);
        chain.largestShift = 0.0;
        chain.failedBlock = INT32_MAX;
        chain.error = nullptr;
    }
    SubproblemPass pass(d_, problem_, *assembled_, rowLower_, rowUpper_, blockGroup_, rowDuals_, blockValue_,
                        blockInfeasible_, blockOptimal_, tauPrimal_, tauDual_, tableA_.spxReal(SpxReal::LuPivotThreshold).value,
                        chains_, threads_);
    const int32_t threads = threads_;
    if (threads == 1) {
        runSubproblemWorker(pass, 0);
    } else {
        std::vector<std::thread> started;
        started.reserve(size_t(threads));
        try {
            // The workers hear Ctrl-C as the solve that starts them does.
            const int64_t listening = ctrlCStartOfThisThread();
            for (int32_t t = 0; t < threads; ++t)
                started.emplace_back([&pass, t, listening] {
                    const CtrlCListening heard(listening);
                    runSubproblemWorker(pass, t);
                });
        } catch (...) {
            // A joinable thread must not be destroyed: wait for the ones that started.
            for (std::thread& thread : started) thread.join();
            throw;
        }
        for (std::thread& thread : started) thread.join();
    }
    largestShift_ = 0.0;
    for (const BlockChain& chain : chains_) largestShift_ = std::max(largestShift_, chain.largestShift);
    if (pass.trouble) trouble_ = true;
    // The deciding failure's exception goes on; a failure without one ends the solve without a
    // result.
    const BlockChain* failed = decidingFailure(chains_);
    if (failed && failed->error) std::rethrow_exception(failed->error);
    return !failed;
}

void DecomposedSolve::addOptimalityCuts(const std::vector<uint8_t>& infeasible, std::vector<double>& groupSum,
                                        bool allFeasible, double& gap, double& costSum, PassCuts& cuts) {
    const int32_t n = problem_.numColumns();
    const int32_t implicitStart = d_.firstStageRows + d_.explicitBlocks * d_.rowsPerBlock;
    const int32_t* starts = problem_.columnStarts();
    const ModelResult& a = *assembled_;
    std::vector<std::vector<int32_t>> columns(static_cast<size_t>(groups_));
    std::vector<std::vector<double>> coefficients(static_cast<size_t>(groups_));
    std::vector<double> linkValue(static_cast<size_t>(groups_), 0.0), u(static_cast<size_t>(groups_), 0.0);
    gap = allFeasible ? 0.0 : kInfinity;
    costSum = 0.0;
    for (int32_t j = 0; j < d_.firstStageColumns; ++j) {
        const double x = point_->primal[size_t(j)];
        std::fill(u.begin(), u.end(), 0.0);
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const int32_t r = problem_.rowIndices()[k];
            if (r < implicitStart) continue;
            const int32_t g = blockGroup_[size_t((r - d_.firstStageRows) / d_.rowsPerBlock)];
            const uint8_t code = a.basis[size_t(n + r)];
            if (infeasible[size_t(g)] ||
                (code != BasisStatus::AtUpper && code != BasisStatus::AtLower && code != BasisStatus::Fixed))
                continue;
            u[size_t(g)] += problem_.values()[k] * rowDuals_[size_t(r)];
        }
        for (int32_t g = 0; g < groups_; ++g) {
            if (infeasible[size_t(g)] || !(std::fabs(u[size_t(g)]) > 1e-14)) continue;
            linkValue[size_t(g)] += x * u[size_t(g)];
            columns[size_t(g)].push_back(j);
            coefficients[size_t(g)].push_back(u[size_t(g)]);
        }
    }
    const double target = std::min(100.0 * tau_, 0.001);
    for (int32_t g = 0; g < groups_; ++g) {
        if (infeasible[size_t(g)]) continue;
        const int32_t c = structural_ + g;
        double w = master_->problem().objective()[c];
        double violation;
        if (w != 0.0) {
            const double theta = w * point_->primal[size_t(c)];
            costSum += theta;
            violation = groupSum[size_t(g)] - linkValue[size_t(g)] - theta;
        } else {
            master_->setCost(c, 1.0);
            w = 1.0;
            violation = kInfinity;
        }
        if (allFeasible && gap < kInfinity) gap = violation == kInfinity ? kInfinity : gap + std::max(violation, 0.0);
        columns[size_t(g)].push_back(c);
        coefficients[size_t(g)].push_back(w);
        if (!(violation > tau_ / 10.0)) continue;
        double largest = 0.0;
        const double f = cutScaleFactor(coefficients[size_t(g)], violation, target, largest, 0.0, 1.0);
        // The master keeps its rows only to its primal tolerance: a cut it already holds that
        // closely cannot move it, and adding it again and again would stall the passes.
        if (!(f * violation > tau_)) continue;
        if (f != 1.0) {
            for (double& v : coefficients[size_t(g)]) v *= f;
            groupSum[size_t(g)] *= f;
        }
        master_->addRow(int32_t(columns[size_t(g)].size()), coefficients[size_t(g)].data(), columns[size_t(g)].data(),
                        groupSum[size_t(g)], kInfinity);
        ++cuts.added;
        ++d_.statistics.optimalityCuts;
        CutRecord record;
        for (int32_t block : groupBlocks_[size_t(g)]) {
            const int32_t first = d_.firstStageRows + block * d_.rowsPerBlock;
            for (int32_t r = first; r < first + d_.rowsPerBlock; ++r)
                if (std::fabs(rowDuals_[size_t(r)]) > 1e-14) record.emplace_back(r, f * rowDuals_[size_t(r)]);
        }
        cuts.records.push_back(std::move(record));
    }
}

void DecomposedSolve::addFeasibilityCuts(PassCuts& cuts) {
    const double target = std::min(100.0 * tau_, 0.001);
    // In block order (each block gives at most one cut), whichever thread found them.
    std::vector<std::pair<int32_t, std::pair<size_t, size_t>>> order;
    for (size_t c = 0; c < chains_.size(); ++c)
        for (size_t q = 0; q < chains_[c].cuts.size(); ++q) order.push_back({chains_[c].cuts.blocks[q], {c, q}});
    std::sort(order.begin(), order.end());
    for (const auto& [block, at] : order) {
        FeasibilityCuts& list = chains_[at.first].cuts;
        const size_t q = at.second;
        std::vector<int32_t>& columns = list.columns[q];
        std::vector<double>& coefficients = list.coefficients[q];
        double& rhs = list.rhs[q];
        double activity = 0.0;
        for (size_t p = 0; p < columns.size(); ++p) activity += coefficients[p] * point_->primal[size_t(columns[p])];
        const double violation = rhs - activity;
        if (!(violation > tau_ / 10.0)) continue;
        if (maxCutCosine(accepted_, int32_t(columns.size()), columns.data(), coefficients.data()) > 0.99) continue;
        double largest = 0.0;
        const double f = cutScaleFactor(coefficients, violation, target, largest, 1.0, kInfinity);
        if (f != 1.0) {
            for (double& v : coefficients) v *= f;
            rhs *= f;
            for (auto& entry : list.records[q]) entry.second *= f;
        }
        master_->addRow(int32_t(columns.size()), coefficients.data(), columns.data(), rhs, kInfinity);
        ++cuts.added;
        ++d_.statistics.feasibilityCuts;
        cuts.records.push_back(std::move(list.records[q]));
        SparseCut stored(columns.size());
        for (size_t p = 0; p < columns.size(); ++p) stored[p] = {columns[p], coefficients[p]};
        accepted_.push_back(std::move(stored));
    }
}

void DecomposedSolve::checkLimits() const { checkDecompositionLimits(ctx_, d_.statistics.iterations); }

bool DecomposedSolve::assemble() {
    ModelResult& a = *assembled_;
    assembleFromMaster(problem_, *master_->solution(), d_.firstStageRows + d_.explicitBlocks * d_.rowsPerBlock,
                       cutRecords_, a);
    const AssembledPoint verdict = judgeAssembledPoint(problem_, a);
    if (verdict == AssembledPoint::Rejected) return false;
    if (verdict == AssembledPoint::Rough) trouble_ = true;
    a.status = ModelStatus::Unknown;
    *ctx_.result = std::move(assembled_);
    return true;
}

void DecomposedSolve::run() {
    ctx_.result->reset();
    if (!startMaster()) return;
    const int32_t m = problem_.numRows();
    const int32_t explicitBlocks = d_.explicitBlocks, blocks = d_.blockCount;
    groups_ = d_.cutGroups;
    structural_ = d_.firstStageColumns + explicitBlocks * d_.columnsPerBlock;

    assembled_ = makeSlackBasisResult(problem_, *ctx_.params);
    for (int32_t j = 0; j < structural_; ++j) {
        assembled_->basis[size_t(j)] = BasisStatus::Superbasic;
        assembled_->primal[size_t(j)] = point_->primal[size_t(j)];
    }
    secondStageRowBounds(rowLower_, rowUpper_, problem_, structural_, *point_);
    rowDuals_.assign(size_t(m), 0.0);
    blockValue_.assign(size_t(blocks), 0.0);
    blockInfeasible_.assign(size_t(blocks), 0);
    blockOptimal_.assign(size_t(blocks), 0);
    blockGroup_.assign(size_t(blocks), -1);
    groupBlocks_.assign(size_t(groups_), {});
    for (int32_t k = explicitBlocks; k < blocks; ++k) {
        const int32_t g = (k - explicitBlocks) % groups_;
        blockGroup_[size_t(k)] = g;
        groupBlocks_[size_t(g)].push_back(k);
    }
    prepareWorkers();
    double lastLog = -100.0, previousObjective = kInfinity;
    int32_t unchanged = 0, pass = 0;
    const double pivotThresholdB = tableB_->spxReal(SpxReal::LuPivotThreshold).value;
    const double sense = problem_.maximise ? -1.0 : 1.0;
    const double objectiveFactor = ctx_.params->spxReal(SpxReal::ObjectiveScale).value;

    for (;;) {
        ++pass;
        d_.statistics.passes = pass;
        if (!runWorkers()) return;

        // Per group, in block order: infeasible when one of its blocks is, else the sum of
        // its blocks' dual objectives.
        std::vector<uint8_t> infeasible(static_cast<size_t>(groups_), 0);
        std::vector<double> groupSum(static_cast<size_t>(groups_), 0.0);
        for (int32_t g = 0; g < groups_; ++g)
            for (int32_t k : groupBlocks_[size_t(g)]) {
                infeasible[size_t(g)] |= blockInfeasible_[size_t(k)];
                groupSum[size_t(g)] += blockValue_[size_t(k)];
            }
        const bool allFeasible = std::none_of(infeasible.begin(), infeasible.end(), [](uint8_t f) { return f; });
        const bool allInfeasible = std::all_of(infeasible.begin(), infeasible.end(), [](uint8_t f) { return f; });
        PassCuts cuts;
        double gap = kInfinity, costSum = 0.0;
        if (!allInfeasible) addOptimalityCuts(infeasible, groupSum, allFeasible, gap, costSum, cuts);
        if (!allFeasible) addFeasibilityCuts(cuts);

        const double objective = master_->result().primalObjective - problem_.objectiveConstant;
        const bool converged =
            (std::fabs(objective - previousObjective) < std::fabs(objective) * 1e-13 + 1e-9 &&
             tauPrimal_ > largestShift_ && gap < std::fabs(costSum) * 1e-13 + 1e-9) ||
            cuts.added == 0 || unchanged > 5;
        if (pass > 3000 || converged) break;
        previousObjective = objective;

        master_->applyPendingRows();
        for (CutRecord& record : cuts.records) cutRecords_.push_back(std::move(record));
        checkLimits();
        try {
            master_->solve(*ctx_.control, quiet_);
        } catch (const SimplexNumericalException&) {
            return;
        }
        if (master_->parameters().spxReal(SpxReal::LuPivotThreshold).value > pivotThresholdB) trouble_ = true;
        std::unique_ptr<ModelResult> next = master_->solution();
        if (next->status != ModelStatus::Optimal) return;
        bool moved = false;
        for (int32_t j = 0; j < next->numColumns() && !moved; ++j) {
            const double now = next->primal[size_t(j)];
            moved = std::fabs(now - point_->primal[size_t(j)]) > std::fabs(now) * 1e-14 + 1e-14;
        }
        unchanged = moved ? 0 : unchanged + 1;
        point_ = std::move(next);
        std::copy_n(point_->primal.begin(), structural_, assembled_->primal.begin());
        d_.statistics.iterations += point_->simplexIterations;
        for (const BlockChain& chain : chains_) d_.statistics.iterations += chain.iterations;
        assembled_->simplexIterations = int32_t(std::min<int64_t>(d_.statistics.iterations, INT32_MAX));

        const double seconds = ctx_.control->elapsedSeconds();
        if (seconds - lastLog > 0.5) {
            lastLog = seconds;
            progress_.logIteration(assembled_->simplexIterations, objective * sense * objectiveFactor, 0.0,
                                   largestShift_, seconds, "");
        }
        secondStageRowBounds(rowLower_, rowUpper_, problem_, structural_, *point_);
    }
    assemble();
}

}  // namespace

AssembledPoint judgeAssembledPoint(const ProblemData& problem, const ModelResult& point) {
    const int32_t entries = problem.numColumns() + problem.numRows();
    double worst = 0.0;
    for (int32_t k = 0; k < entries; ++k) {
        const double x = point.primal[size_t(k)], l = problem.lower()[k], u = problem.upper()[k];
        double distance;
        if (infiniteLower(l) && infiniteUpper(u)) distance = 1.0;
        else if (infiniteLower(l)) distance = u - x;
        else if (infiniteUpper(u)) distance = x - l;
        else distance = std::min(x - l, u - x);
        worst = std::max(worst, std::min(std::fabs(point.dual[size_t(k)]), std::fabs(distance)));
    }
    if (worst > 0.01) return AssembledPoint::Rejected;
    return worst > 1e-4 ? AssembledPoint::Rough : AssembledPoint::Complementary;
}

int crossoverVariant(bool trouble, int32_t columns) { return trouble && columns != 1259121 ? 1 : 0; }

std::unique_ptr<ParameterTable> makeDecompositionTables(ParameterTable& sub, double floor) {
    for (int key : {int(SpxReal::PrimalTolerance), int(SpxReal::DualTolerance)}) {
        const RealParamDef& def = sub.spxReal(key);
        sub.setSpxReal(key, std::max(def.value, std::min(def.maximum, floor)));
    }
    auto master = std::make_unique<ParameterTable>(sub);
    for (int key : {int(SpxReal::PrimalTolerance), int(SpxReal::DualTolerance)}) {
        const RealParamDef& def = master->spxReal(key);
        master->setSpxReal(key, std::max(def.minimum, def.value / 10.0));
    }
    return master;
}

void checkDecompositionLimits(const RunContext& ctx, int64_t iterations) {
    const ParameterTable& params = *ctx.params;
    if (ctx.control->isStopRequested()) throw ConOptimizationTeminationException();
    if (iterations >= params.spxInt(SpxInt::MaxIterations).value) throw IterationLimitException();
    if (ctx.control->elapsedSeconds() >= params.realValue(kGeneralGroup, GenReal::MaxTime)) throw TimeLimitException();
    if (isCtrlCPressed()) throw CtrlCException();
}

void assembleFromMaster(const ProblemData& problem, const ModelResult& master, int32_t masterRows,
                        const std::vector<CutRecord>& history, ModelResult& point) {
    const int32_t n = problem.numColumns();
    std::fill(point.primal.begin() + n, point.primal.end(), 0.0);
    std::copy_n(problem.objective(), n, point.dual.begin());
    std::fill(point.dual.begin() + n, point.dual.end(), 0.0);
    const int32_t masterColumns = master.numColumns();
    for (int32_t i = 0; i < masterRows; ++i) point.dual[size_t(n + i)] = master.dual[size_t(masterColumns + i)];
    for (int32_t i = masterRows; i < master.numRows() && size_t(i - masterRows) < history.size(); ++i) {
        const double y = master.dual[size_t(masterColumns + i)];
        for (const auto& [r, mu] : history[size_t(i - masterRows)]) point.dual[size_t(n + r)] += y * mu;
    }
    const int32_t* starts = problem.columnStarts();
    for (int32_t j = 0; j < n; ++j) {
        const double x = point.primal[size_t(j)];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const size_t r = size_t(n) + size_t(problem.rowIndices()[k]);
            point.primal[r] += problem.values()[k] * x;
            point.dual[size_t(j)] -= problem.values()[k] * point.dual[r];
        }
    }
}

void StochasticDecomposition::solveDecomposed(RunContext& ctx, bool& trouble) {
    statistics = DecompositionStatistics();
    ctx.currentProblem();
    try {
        DecomposedSolve(*this, ctx, trouble).run();
    } catch (...) {
        ctx.result->reset();
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Detection

namespace {

// Builds the module from a problem in block order (the ordered copy, or the run's own).
std::unique_ptr<StochasticDecomposition> assembleModule(const ProblemData& blockOrdered, const BlockShape& shape,
                                                        int32_t cutGroups) {
    std::optional<BlockSimilarity> similarity = compareBlocks(blockOrdered, shape);
    if (!similarity) return nullptr;
    auto module = std::make_unique<StochasticDecomposition>();
    module->blockTemplate = buildBlockTemplate(blockOrdered, shape, *similarity);
    module->masterProblem = buildMasterProblem(blockOrdered, shape, *similarity, cutGroups);
    module->firstStageColumns = shape.leadingColumns;
    module->firstStageRows = shape.leadingRows;
    module->columnsPerBlock = shape.columnsPerBlock;
    module->rowsPerBlock = shape.rowsPerBlock;
    module->blockCount = shape.blockCount;
    module->sameObjective = similarity->sameObjective;
    module->sameRowLower = similarity->sameRowLower;
    module->sameRowUpper = similarity->sameRowUpper;
    module->masterNonzeros = similarity->masterNonzeros;
    module->blockNonzeros = similarity->blockNonzeros;
    module->cutGroups = cutGroups;
    return module;
}

bool isIdentity(const std::vector<int32_t>& order) {
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] != int32_t(i)) return false;
    return true;
}

// The partition's tests: a linking column, enough blocks holding enough of the entries, a
// renumbering that brings the linking columns first, and a shape (in the terms of the
// matrix the partition was found on: m rows, n columns).
std::optional<BlockShape> acceptPartition(BlockPartition* partition, int64_t nonzeros, int32_t m, int32_t n,
                                          int32_t minBlocks, double minBlockShare, std::vector<int32_t>& rowOrder,
                                          std::vector<int32_t>& columnOrder) {
    if (!partition || partition->linkingColumns.empty() || int64_t(partition->blocks.size()) < minBlocks)
        return std::nullopt;
    int64_t inBlocks = 0;
    for (const BlockPartition::Block& block : partition->blocks) inBlocks += block.nonzeros;
    if (double(nonzeros) * minBlockShare > double(inBlocks)) return std::nullopt;
    if (!partition->bringLinkingToFront(m, rowOrder.data(), n, columnOrder.data())) return std::nullopt;
    return findBlockShape(*partition, m, n, minBlocks);
}

}  // namespace

bool mayHoldBlockStructure(const ProblemData& problem, double maxDensity) {
    return blockStructureRefusal(problem, maxDensity).empty();
}

std::string blockStructureRefusal(const ProblemData& problem, double maxDensity) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    auto phrase = [](auto&&... parts) {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << std::setprecision(2) << std::scientific;
        (text << ... << parts);
        return text.str();
    };
    const double density = (double(problem.numNonzeros()) + 1.0) / ((double(m) + 1.0) * (double(n) + 1.0));
    if (density > maxDensity)
        return phrase("the density (nonzeros + 1) / ((rows + 1)(columns + 1)) = ", density, " is above ", maxDensity);
    for (int32_t k = 0; k < n + m; ++k) {
        const double l = problem.lower()[k], u = problem.upper()[k];
        if ((!infiniteLower(l) && l < -1e10) || (!infiniteUpper(u) && u > 1e10))
            return phrase(describeLine(problem, k), " has the finite bound ", l < -1e10 ? l : u,
                          ", beyond 1e10 in magnitude");
    }
    return "";
}

std::optional<BlockShape> findLinkedBlockShape(const CompressedSparseMatrix& columnwise,
                                               const CompressedSparseMatrix& rowwise, int32_t minBlocks,
                                               double minBlockShare, std::vector<int32_t>& rowOrder,
                                               std::vector<int32_t>& columnOrder) {
    const int32_t m = columnwise.numRows, n = columnwise.numColumns;
    const int64_t nonzeros = columnwise.numNonzeros;
    rowOrder.assign(size_t(m), 0);
    columnOrder.assign(size_t(n), 0);
    std::unique_ptr<BlockPartition> partition = findLinkingColumns(columnwise, rowwise);
    std::optional<BlockShape> shape =
        acceptPartition(partition.get(), nonzeros, m, n, minBlocks, minBlockShare, rowOrder, columnOrder);
    if (shape || nonzeros > 1000000) return shape;
    partition = findBlockPartitionWithLinking(columnwise, rowwise);
    return acceptPartition(partition.get(), nonzeros, m, n, minBlocks, minBlockShare, rowOrder, columnOrder);
}

std::unique_ptr<StochasticDecomposition> detectBlockStructure(ProblemData& problem, int32_t minBlocks,
                                                              double minBlockShare, double maxDensity,
                                                              int32_t cutGroups) {
    if (!mayHoldBlockStructure(problem, maxDensity)) return nullptr;
    const int32_t n = problem.numColumns(), m = problem.numRows(), nnz = problem.numNonzeros();
    std::unique_ptr<CompressedSparseMatrix> columnwise = CompressedSparseMatrix::fromArrays(
        m, n, nnz, problem.values(), problem.rowIndices(), problem.columnStarts());
    std::shared_ptr<CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();
    std::vector<int32_t> rowOrder, columnOrder;
    const std::optional<BlockShape> shape =
        findLinkedBlockShape(*columnwise, *rowwise, minBlocks, minBlockShare, rowOrder, columnOrder);
    if (!shape) return nullptr;
    columnwise.reset();
    return createStochasticDecomposition(problem, *shape, rowOrder.data(), columnOrder.data(), cutGroups);
}

std::unique_ptr<StochasticDecomposition> createStochasticDecomposition(const ProblemData& problem,
                                                                       const BlockShape& shape,
                                                                       const int32_t* rowOrder,
                                                                       const int32_t* columnOrder, int32_t cutGroups) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    cutGroups = std::min(cutGroups, shape.blockCount);
    std::vector<int32_t> rows(static_cast<size_t>(m)), columns(static_cast<size_t>(n));
    for (int32_t i = 0; i < m; ++i) rows[size_t(i)] = rowOrder ? rowOrder[i] : i;
    for (int32_t j = 0; j < n; ++j) columns[size_t(j)] = columnOrder ? columnOrder[j] : j;
    std::unique_ptr<ProblemData> ordered;
    if (!isIdentity(rows) || !isIdentity(columns)) {
        ordered = permuteProblem(problem, m, rows.data(), n, columns.data());
        if (!ordered) return nullptr;
    }
    std::unique_ptr<StochasticDecomposition> module = assembleModule(ordered ? *ordered : problem, shape, cutGroups);
    if (!module) return nullptr;
    if (ordered) {
        module->orderedProblem = std::move(ordered);
        module->rowOrder = std::move(rows);
        module->columnOrder = std::move(columns);
    }
    return module;
}

void DecompositionRecord::install(RunContext& ctx, ProblemData* form, ProblemData*& saved) {
    ProblemData& problem = ctx.currentProblem();
    ctx.result->reset();
    ctx.matrix->reset();
    ctx.factor->reset();
    if (!form) return;
    saved = &problem;
    *ctx.problem = form;
}

void DecompositionRecord::putBack(RunContext& ctx, ProblemData*& saved) {
    if (!saved) return;
    *ctx.problem = saved;
    saved = nullptr;
    ctx.result->reset();
    ctx.matrix->reset();
    ctx.factor->reset();
}

RecordedDecomposition::RecordedDecomposition(std::unique_ptr<DecompositionRecord> record,
                                             std::unique_ptr<StochasticDecomposition> decomposition)
    : record(std::move(record)), decomposition(std::move(decomposition)) {}

void RecordedDecomposition::forward(RunContext& ctx) {
    record->forward(ctx);
    decomposition->forward(ctx);
}

void RecordedDecomposition::backward(RunContext& ctx) {
    try {
        decomposition->backward(ctx);
    } catch (...) {
        record->restore(ctx);
        throw;
    }
    record->backward(ctx);
}

namespace {

// The log line of a decomposition about to run: its blocks and how they are tied.
std::string decompositionLine(const StochasticDecomposition& module, const char* form) {
    return "Two-stage decomposition: " + std::to_string(module.blockCount) + " identical blocks " + form + ".";
}

}  // namespace

// The three forms are tried in turn; the log says which one runs, or why none does.
ModulePtr makeTwoStageDecomposition(RunContext& ctx) {
    constexpr int32_t kMinBlocks = 300;
    constexpr double kMinBlockShare = 0.6, kMaxDensity = 0.001;
    const int32_t groups = ctx.params->spxInt(SpxInt::CutGroups).value;
    ProblemData& problem = ctx.currentProblem();
    SolverLogger& log = *ctx.logger;
    if (const std::string refusal = blockStructureRefusal(problem, kMaxDensity); !refusal.empty()) {
        logTwoStageNotApplied(log, refusal);
        return nullptr;
    }
    if (std::unique_ptr<StochasticDecomposition> module =
            detectBlockStructure(problem, kMinBlocks, kMinBlockShare, kMaxDensity, groups)) {
        log.writeLine(decompositionLine(*module, ("of " + std::to_string(module->rowsPerBlock) + " rows and " +
                                                  std::to_string(module->columnsPerBlock) + " columns tied by " +
                                                  std::to_string(module->firstStageColumns) + " first-stage columns")
                                                     .c_str()));
        return module;
    }
    if (std::unique_ptr<DualBlockModule> record = detectDualBlockStructure(problem, kMinBlocks, kMinBlockShare, kMaxDensity, 1e-10))
        if (std::unique_ptr<StochasticDecomposition> decomposition = createStochasticDecomposition(
                *record->dualProblem, record->shape, record->rowOrder.data(), record->columnOrder.data(), groups)) {
            log.writeLine(decompositionLine(*decomposition, "tied by linking rows, solved through the model's LP dual"));
            return std::make_unique<RecordedDecomposition>(std::move(record), std::move(decomposition));
        }
    if (std::unique_ptr<CopyMergeModule> record = detectLinkedCopyStructure(problem, kMinBlocks, kMinBlockShare, kMaxDensity, 1e-6))
        if (std::unique_ptr<StochasticDecomposition> decomposition = createStochasticDecomposition(
                *record->mergedProblem, record->shape, nullptr, record->columnOrder.data(), groups)) {
            log.writeLine(decompositionLine(*decomposition, "in split form, solved through their merged problem"));
            return std::make_unique<RecordedDecomposition>(std::move(record), std::move(decomposition));
        }
    logTwoStageNotApplied(log, "no 300 identical blocks holding 60% of the entries, tied by first-stage columns or "
                               "by linking rows, were found");
    return nullptr;
}

void logTwoStageNotApplied(SolverLogger& log, const std::string& reason) {
    log.writeLine("Two-stage decomposition not applied: " + reason + ".");
}

}  // namespace Tarvo
