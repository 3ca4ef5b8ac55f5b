#include <algorithm>
#include <cmath>

#include "solver/BlockLpSolver.h"
#include "solver/CutHelpers.h"
#include "solver/StochasticDecomposition.h"
#include "solver/StochasticPass.h"
#include "core/Exceptions.h"
#include "core/OpenMpThreads.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

// The feasibility cut of infeasible block k from the dual ray (rows first, then columns):
// s = -ray, cut sum_j v_j x_j >= b over the first-stage columns. False when the ray gives no
// usable cut (no multiplier, an infinite bound needed, no first-stage coefficient).
bool buildFeasibilityCut(const SubproblemPass& pass, WorkerItems& items, int32_t k, const std::vector<double>& ray) {
    const StochasticDecomposition& d = pass.module;
    const ProblemData& problem = pass.problem;
    const int32_t n = problem.numColumns();
    const int32_t m2 = d.rowsPerBlock, n2 = d.columnsPerBlock;
    const int32_t firstRow = d.firstStageRows + k * m2, firstColumn = d.firstStageColumns + k * n2;
    const double threshold = pass.dualTolerance / 10.0;
    std::vector<double>& s = items.work;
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
    items.cuts.blocks.push_back(k);
    items.cuts.columns.push_back(std::move(columns));
    items.cuts.coefficients.push_back(std::move(coefficients));
    items.cuts.rhs.push_back(rhs);
    items.cuts.records.push_back(std::move(record));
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
}

// The start of block k: its own codes and values of the previous pass (the slack basis
// before the first), whatever the thread solved before it.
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

// Block k on the worker's solver: shifted row bounds (and costs when the blocks differ in
// them), a solve from the block's own start, then its record. False when the worker must
// stop.
bool solveBlock(SubproblemPass& pass, WorkerItems& items, int32_t k) {
    const StochasticDecomposition& d = pass.module;
    const ProblemData& problem = pass.problem;
    const int32_t n = problem.numColumns();
    const int32_t m2 = d.rowsPerBlock, n2 = d.columnsPerBlock;
    const int32_t firstRow = d.firstStageRows + k * m2, firstColumn = d.firstStageColumns + k * n2;
    if (!items.solver) {
        items.solver = std::make_unique<BlockLpSolver>(*items.subproblem, nullptr, items.table);
        items.start = std::make_unique<ModelResult>(items.solver->result());
    }
    BlockLpSolver& solver = *items.solver;

    for (int32_t i = 0; i < m2; ++i) {
        const size_t row = size_t(firstRow + i);
        const double lo = pass.rowLower[row], up = pass.rowUpper[row];
        solver.setRowBounds(i, lo, up);
        const double activity = pass.assembled.primal[size_t(n) + row];
        items.largestShift = std::max({items.largestShift, lo - activity, activity - up});
    }
    if (!d.sameObjective)
        for (int32_t j = 0; j < n2; ++j) solver.setCost(j, problem.objective()[firstColumn + j]);
    // The previous block's basis, factor and settings would make the answer depend on which
    // blocks shared the thread: every block starts from its own point instead.
    fillStart(pass, k, *items.start);
    solver.restart(*items.start);
    solver.parameters().setSpxReal(SpxReal::PrimalTolerance, pass.primalTolerance);
    solver.parameters().setSpxReal(SpxReal::DualTolerance, pass.dualTolerance);
    solver.solve(*items.control, items.logger);
    if (solver.parameters().spxReal(SpxReal::LuPivotThreshold).value > pass.pivotThreshold) pass.trouble = true;
    items.iterations += solver.result().simplexIterations;

    std::unique_ptr<ModelResult> block = solver.solution();
    if (block->status == ModelStatus::Infeasible) {
        pass.blockInfeasible[size_t(k)] = 1;
        if (block->dualRay && !buildFeasibilityCut(pass, items, k, *block->dualRay)) return false;
        return true;
    }
    if (block->status != ModelStatus::Optimal) return false;
    recordOptimalBlock(pass, k, *block);
    return true;
}

}  // namespace

WorkerItems::WorkerItems(const ParameterTable& tableA, const SolverLogger& quiet, int32_t workSize)
    : table(tableA), control(std::make_unique<RunControl>()), logger(quiet), work(size_t(workSize), 0.0) {
    table.setGeneralInt(GenInt::NumThreads, 1);
    table.setSpxInt(SpxInt::StoreRays, 1);
    logger.setMuted(true);
}

void runSubproblemWorker(SubproblemPass& pass, int32_t t) {
    // A new thread starts with the process's default OpenMP count; a block solve uses one.
    const OpenMpThreadScope one(1);
    WorkerItems& items = pass.workers[size_t(t)];
    int32_t current = -1;  // before the first block: the failure comes first
    try {
        if (!items.subproblem) items.subproblem = pass.module.blockTemplate->clone();
        items.iterations = 0;
        for (int32_t k : items.blocks) {
            current = k;
            if (!solveBlock(pass, items, k)) {
                items.failedBlock = k;
                return;
            }
        }
    } catch (...) {
        items.failedBlock = current;
        items.error = std::current_exception();
    }
}

}  // namespace Tarvo
