#pragma once
// What the coordinator of a decomposed two-stage solve shares with its worker threads in
// one pass, and the worker itself.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"

namespace Tarvo {

class BlockLpSolver;
class ModelResult;
class ProblemData;
class StochasticDecomposition;

using CutRecord = std::vector<std::pair<int32_t, double>>;  // {row of the problem, multiplier}

// Feasibility cuts sum(coefficients[k] x[columns[k]]) >= rhs on the first-stage columns,
// each from the dual ray of one infeasible block.
struct FeasibilityCuts {
    std::vector<int32_t> blocks;
    std::vector<std::vector<int32_t>> columns;
    std::vector<std::vector<double>> coefficients;
    std::vector<double> rhs;
    std::vector<CutRecord> records;

    void clear() {
        blocks.clear();
        columns.clear();
        coefficients.clear();
        rhs.clear();
        records.clear();
    }
    size_t size() const { return rhs.size(); }
};

// The items of one worker thread. The sub-problem and the solver live across passes; the
// rest is reset by the coordinator before each pass.
struct WorkerItems {
    WorkerItems(const ParameterTable& tableA, const SolverLogger& quiet, int32_t workSize);

    std::unique_ptr<ProblemData> subproblem;
    std::unique_ptr<BlockLpSolver> solver;
    std::unique_ptr<ModelResult> start;  // the start of the block being solved
    ParameterTable table;         // table A with "NumThreads" 1 and dual rays stored
    std::unique_ptr<RunControl> control;
    SolverLogger logger;          // muted
    std::vector<int32_t> blocks;  // ascending
    int64_t iterations = 0;
    FeasibilityCuts cuts;
    std::vector<double> work;     // n2 + m2
    double largestShift = 0.0;
    // The first block of the list that failed (INT32_MAX: none) and the exception it raised
    // (none when it only failed to reach an answer). The worker stops there.
    int32_t failedBlock = INT32_MAX;
    std::exception_ptr error;
};

// What the coordinator shares with the workers of one pass. Every block's outcome depends on
// the block alone (each solve starts from the block's own point of the previous pass), and
// the coordinator combines the per-block outputs in block order, so the pass gives the same
// results for any number of threads.
struct SubproblemPass {
    SubproblemPass(const StochasticDecomposition& module, const ProblemData& problem, ModelResult& assembled,
                   const std::vector<double>& rowLower, const std::vector<double>& rowUpper,
                   std::vector<double>& rowDuals, std::vector<double>& blockValue,
                   std::vector<uint8_t>& blockInfeasible, double primalTolerance, double dualTolerance,
                   double pivotThreshold, std::vector<WorkerItems>& workers)
        : module(module), problem(problem), assembled(assembled), rowLower(rowLower), rowUpper(rowUpper),
          rowDuals(rowDuals), blockValue(blockValue), blockInfeasible(blockInfeasible),
          primalTolerance(primalTolerance), dualTolerance(dualTolerance), pivotThreshold(pivotThreshold),
          workers(workers) {}

    const StochasticDecomposition& module;
    const ProblemData& problem;       // in block order, with its own bounds
    ModelResult& assembled;           // the point of the whole problem being assembled
    const std::vector<double>& rowLower;  // row bounds shifted by the first-stage values
    const std::vector<double>& rowUpper;
    std::vector<double>& rowDuals;
    std::vector<double>& blockValue;        // per block: its dual objective with its own bounds
    std::vector<uint8_t>& blockInfeasible;  // per block: found infeasible in this pass
    double primalTolerance;
    double dualTolerance;
    double pivotThreshold;            // table A's simplex real 21
    std::vector<WorkerItems>& workers;
    std::atomic<bool> trouble{false};
};

// Solves the blocks of worker t one after the other on its solver, each from the block's own
// point of the previous pass, and records values, duals, dual objectives and feasibility
// cuts per block. Never throws: the first failing block and its exception are kept in the
// worker's items.
void runSubproblemWorker(SubproblemPass& pass, int32_t t);

}  // namespace Tarvo
