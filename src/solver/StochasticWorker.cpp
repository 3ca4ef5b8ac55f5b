#include <algorithm>
#include <cmath>

#include "solver/BlockLpSolver.h"
#include "solver/CutHelpers.h"
#include "solver/StochasticDecomposition.h"
#include "solver/StochasticPass.h"
#include "core/Exceptions.h"
#include "core/OpenMpThreads.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

// The chains of a decomposed solve: enough for the threads of a large machine, few enough
// that a block seldom starts a chain cold.
constexpr int32_t kBlockChains = 16;

// The feasibility cut of infeasible block k from the dual ray (rows first, then columns):
// s = -ray, cut sum_j v_j x_j >= b over the first-stage columns. False when the ray gives no
// usable cut (no multiplier, an infinite bound needed, no first-stage coefficient).
bool buildFeasibilityCut(const SubproblemPass& pass, BlockChain& chain, int32_t k, const std::vector<double>& ray) {
    const StochasticDecomposition& d = pass.module;
    const ProblemData& problem = pass.problem;
    const int32_t n = problem.numColumns();
    const int32_t m2 = d.rowsPerBlock, n2 = d.columnsPerBlock;
    const int32_t firstRow = d.firstStageRows + k * m2, firstColumn = d.firstStageColumns + k * n2;
    const double threshold = pass.dualTolerance / 10.0;
    std::vector<double>& s = chain.work;
    for (int32_t i = 0; i < m2 + n2; ++i) s[size_t(i)] = -ray[size_t(i)];

    CutRecord record;
    for (int32_t i = 0; i < m2; ++i)
        if (std::fabs(s[size_t(i)]) > threshold) record.emplace_back(firstRow + i, s[size_t(i)]);
    if (record.empty()) return false;

    double rhs = 0.0;
    for (int32_t j = 0; j < n2; ++j) {
        const int32_t c = firstColumn + j;
        if (!addBoundTerm(s[size_t(m2 + j)], problem.lower()[c], problem.upper()[c], threshold, rhs)) return false;
    }
    for (int32_t i = 0; i < m2; ++i) {
        const int32_t r = n + firstRow + i;
        if (!addBoundTerm(s[size_t(i)], problem.lower()[r], problem.upper()[r], threshold, rhs)) return false;
    }

    std::vector<int32_t> columns;
    std::vector<double> coefficients;
    const int32_t* starts = problem.columnStarts();
    for (int32_t j = 0; j < d.firstStageColumns; ++j) {
        double v = 0.0;
        for (int32_t p = starts[j]; p < starts[j + 1]; ++p) {
            const int32_t r = problem.rowIndices()[p] - firstRow;
            if (r >= 0 && r < m2) v += problem.values()[p] * s[size_t(r)];
        }
        if (std::fabs(v) > 1e-14) {
            columns.push_back(j);
            coefficients.push_back(v);
        }
    }
    if (columns.empty()) return false;
    chain.cuts.blocks.push_back(k);
    chain.cuts.columns.push_back(std::move(columns));
    chain.cuts.coefficients.push_back(std::move(coefficients));
    chain.cuts.rhs.push_back(rhs);
    chain.cuts.records.push_back(std::move(record));
    return true;
}

// Writes the optimal block's values, codes and duals into the assembled point and its dual
// objective (with the problem's own bounds) into the block's value.
void recordOptimalBlock(SubproblemPass& pass, int32_t k, const ModelResult& block) {
    const StochasticDecomposition& d = pass.module;
    const ProblemData& problem = pass.problem;
    const int32_t n = problem.numColumns();
    const int32_t m2 = d.rowsPerBlock, n2 = d.columnsPerBlock;
    const int32_t firstRow = d.firstStageRows + k * m2, firstColumn = d.firstStageColumns + k * n2;
    ModelResult& out = pass.assembled;
    double sum = 0.0;
    for (int32_t i = 0; i < m2; ++i) {
        const size_t at = size_t(n) + size_t(firstRow + i), from = size_t(n2 + i);
        double y = block.dual[from];
        if (std::fabs(y) <= 1e-14) y = 0.0;
        pass.rowDuals[size_t(firstRow + i)] = y;
        out.dual[at] = y;
        out.primal[at] = block.primal[from];
        const uint8_t code = block.basis[from];
        out.basis[at] = code;
        if (code == BasisStatus::AtLower || code == BasisStatus::Fixed) sum += problem.lower()[at] * y;
        else if (code == BasisStatus::AtUpper) sum += problem.upper()[at] * y;
    }
    for (int32_t j = 0; j < n2; ++j) {
        const size_t at = size_t(firstColumn + j);
        out.primal[at] = block.primal[size_t(j)];
        const uint8_t code = block.basis[size_t(j)];
        out.basis[at] = code;
        const double reduced = block.dual[size_t(j)];
        if (code == BasisStatus::AtLower || code == BasisStatus::Fixed) sum += problem.lower()[at] * reduced;
        else if (code == BasisStatus::AtUpper) sum += problem.upper()[at] * reduced;
    }
    pass.blockValue[size_t(k)] = sum;
    pass.blockOptimal[size_t(k)] = 1;
}

// The start of block k: its own codes and values in the assembled point (those of its last
// optimal solve).
void fillStart(const SubproblemPass& pass, int32_t k, ModelResult& start) {
    const StochasticDecomposition& d = pass.module;
    const ModelResult& a = pass.assembled;
    const size_t n = size_t(pass.problem.numColumns());
    const int32_t m2 = d.rowsPerBlock, n2 = d.columnsPerBlock;
    const size_t firstRow = size_t(d.firstStageRows + k * m2), firstColumn = size_t(d.firstStageColumns + k * n2);
    for (int32_t j = 0; j < n2; ++j) {
        start.basis[size_t(j)] = a.basis[firstColumn + size_t(j)];
        start.primal[size_t(j)] = a.primal[firstColumn + size_t(j)];
    }
    for (int32_t i = 0; i < m2; ++i) {
        start.basis[size_t(n2 + i)] = a.basis[n + firstRow + size_t(i)];
        start.primal[size_t(n2 + i)] = a.primal[n + firstRow + size_t(i)];
    }
}

// Block k on the chain's solver: shifted row bounds (and costs when the blocks differ in
// them), a solve warm from the block the chain solved before, then its record. False when
// the chain must stop.
bool solveBlock(SubproblemPass& pass, BlockChain& chain, int32_t k) {
    const StochasticDecomposition& d = pass.module;
    const ProblemData& problem = pass.problem;
    const int32_t n = problem.numColumns();
    const int32_t m2 = d.rowsPerBlock, n2 = d.columnsPerBlock;
    const int32_t firstRow = d.firstStageRows + k * m2, firstColumn = d.firstStageColumns + k * n2;
    if (!chain.solver) {
        chain.solver = std::make_unique<BlockLpSolver>(*chain.subproblem, nullptr, chain.table);
        chain.start = std::make_unique<ModelResult>(chain.solver->result());
    }
    BlockLpSolver& solver = *chain.solver;

    for (int32_t i = 0; i < m2; ++i) {
        const size_t row = size_t(firstRow + i);
        const double lo = pass.rowLower[row], up = pass.rowUpper[row];
        solver.setRowBounds(i, lo, up);
        const double activity = pass.assembled.primal[size_t(n) + row];
        chain.largestShift = std::max({chain.largestShift, lo - activity, activity - up});
    }
    if (!d.sameObjective) {
        for (int32_t j = 0; j < n2; ++j) solver.setCost(j, problem.objective()[firstColumn + j]);
        // The previous block's basis is not dual feasible for other costs: a block with an
        // optimal basis of its own (from an earlier pass, for its costs) starts from that.
        if (pass.blockOptimal[size_t(k)]) {
            fillStart(pass, k, *chain.start);
            solver.loadResult(*chain.start);
        }
    }
    solver.parameters().setSpxReal(SpxReal::PrimalTolerance, pass.primalTolerance);
    solver.parameters().setSpxReal(SpxReal::DualTolerance, pass.dualTolerance);
    solver.solve(*chain.control, chain.logger);
    if (solver.parameters().spxReal(SpxReal::LuPivotThreshold).value > pass.pivotThreshold) pass.trouble = true;
    chain.iterations += solver.result().simplexIterations;

    std::unique_ptr<ModelResult> block = solver.solution();
    if (block->status == ModelStatus::Infeasible) {
        pass.blockInfeasible[size_t(k)] = 1;
        chain.groupInfeasible[size_t(pass.blockGroup[size_t(k)])] = 1;
        if (block->dualRay && !buildFeasibilityCut(pass, chain, k, *block->dualRay)) return false;
        return true;
    }
    if (block->status != ModelStatus::Optimal) return false;
    recordOptimalBlock(pass, k, *block);
    return true;
}

// Chain c's blocks in order, the blocks of a group already infeasible in this pass of the
// chain skipped. A failure stops the chain (its block and exception kept). Ctrl-C stops it
// before its next block, so that after a press no chain sets up another block solve (the
// engine sees the press only once its set-up is done, and a block left optimal by the
// previous pass is not solved at all).
void runChain(SubproblemPass& pass, BlockChain& chain) {
    int32_t current = -1;  // before the first block: the failure comes first
    try {
        if (!chain.subproblem) chain.subproblem = pass.module.blockTemplate->clone();
        chain.iterations = 0;
        for (int32_t k : chain.blocks) {
            current = k;
            if (isCtrlCPressed()) throw CtrlCException();
            if (chain.groupInfeasible[size_t(pass.blockGroup[size_t(k)])]) continue;
            if (!solveBlock(pass, chain, k)) {
                chain.failedBlock = k;
                return;
            }
        }
    } catch (...) {
        chain.failedBlock = current;
        chain.error = std::current_exception();
    }
}

}  // namespace

BlockChain::BlockChain(const ParameterTable& tableA, const SolverLogger& quiet, int32_t groups, int32_t workSize)
    : table(tableA),
      control(std::make_unique<RunControl>()),
      logger(quiet),
      groupInfeasible(size_t(groups), 0),
      work(size_t(workSize), 0.0) {
    table.setGeneralInt(GenInt::NumThreads, 1);
    table.setSpxInt(SpxInt::StoreRays, 1);
    logger.setMuted(true);
}

int32_t blockChainCount(int32_t implicitBlocks) { return std::max(1, std::min(implicitBlocks, kBlockChains)); }

std::vector<std::vector<int32_t>> dealBlocksToChains(const std::vector<std::vector<int32_t>>& groupBlocks,
                                                     int32_t chains) {
    std::vector<int32_t> order;
    for (const std::vector<int32_t>& group : groupBlocks) order.insert(order.end(), group.begin(), group.end());
    std::vector<std::vector<int32_t>> dealt(static_cast<size_t>(chains));
    const int64_t total = int64_t(order.size());
    for (int64_t c = 0; c < chains; ++c)
        dealt[size_t(c)].assign(order.begin() + c * total / chains, order.begin() + (c + 1) * total / chains);
    return dealt;
}

namespace {

bool stoppedTheRun(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const SolverBaseException& failure) {
        return endsTheRun(failure);
    } catch (...) {
        return false;
    }
}

}  // namespace

const BlockChain* decidingFailure(const std::vector<BlockChain>& chains) {
    const BlockChain* first = nullptr;
    for (const BlockChain& chain : chains) {
        if (chain.failedBlock == INT32_MAX) continue;
        if (stoppedTheRun(chain.error)) return &chain;
        if (!first || chain.failedBlock < first->failedBlock) first = &chain;
    }
    return first;
}

void runSubproblemWorker(SubproblemPass& pass, int32_t t) {
    // A new thread starts with the process's default OpenMP count; a block solve uses one.
    const OpenMpThreadScope one(1);
    for (size_t c = size_t(t); c < pass.chains.size(); c += size_t(pass.threads)) runChain(pass, pass.chains[c]);
}

}  // namespace Tarvo
