#pragma once
// What the coordinator of a decomposed two-stage solve shares with its worker threads in
// one pass, and the worker itself.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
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

// Feasibility cuts sum(coefficients[k] x[columns[k]]) >= rhs on the first-stage columns.
struct FeasibilityCuts {
    std::vector<std::vector<int32_t>> columns;
    std::vector<std::vector<double>> coefficients;
    std::vector<double> rhs;
    std::vector<CutRecord> records;

    void clear() {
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
    WorkerItems(const ParameterTable& tableA, const SolverLogger& quiet, int32_t groups, int32_t workSize);

    std::unique_ptr<ProblemData> subproblem;
    std::unique_ptr<BlockLpSolver> solver;
    ParameterTable table;         // table A with "NumThreads" 1 and dual rays stored
    std::unique_ptr<RunControl> control;
    SolverLogger logger;          // muted
    std::vector<int32_t> blocks;  // ascending
    int64_t iterations = 0;
    std::vector<uint8_t> groupInfeasible;
    std::vector<double> groupSum;
    FeasibilityCuts cuts;
    std::vector<double> work;     // n2 + m2
    double largestShift = 0.0;
};

struct SubproblemPass {
    SubproblemPass(const StochasticDecomposition& module, const ProblemData& problem, ModelResult& assembled,
                   const std::vector<double>& rowLower, const std::vector<double>& rowUpper,
                   std::vector<double>& rowDuals, const std::vector<int32_t>& blockGroup, double primalTolerance,
                   double dualTolerance, double pivotThreshold, std::vector<WorkerItems>& workers)
        : module(module), problem(problem), assembled(assembled), rowLower(rowLower), rowUpper(rowUpper),
          rowDuals(rowDuals), blockGroup(blockGroup), primalTolerance(primalTolerance), dualTolerance(dualTolerance),
          pivotThreshold(pivotThreshold), workers(workers) {}

    const StochasticDecomposition& module;
    const ProblemData& problem;       // in block order, with its own bounds
    ModelResult& assembled;           // the point of the whole problem being assembled
    const std::vector<double>& rowLower;  // row bounds shifted by the first-stage values
    const std::vector<double>& rowUpper;
    std::vector<double>& rowDuals;
    const std::vector<int32_t>& blockGroup;
    double primalTolerance;
    double dualTolerance;
    double pivotThreshold;            // table A's simplex real 21
    std::vector<WorkerItems>& workers;
    std::atomic<bool> trouble{false};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;         // the first exception a worker caught
};

// Solves the blocks of worker t one after the other on its warm solver and records values,
// duals, group sums and feasibility cuts. Never throws: failures set the failure flag (and
// store the first exception).
void runSubproblemWorker(SubproblemPass& pass, int32_t t);

}  // namespace Tarvo
