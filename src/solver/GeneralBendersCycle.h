#pragma once
// The state of one decomposed solve of the general two-stage form (GeneralBenders.h) and its
// steps: set-up (tables, first master, groups, sub-problem solvers), the point and ray passes
// (one worker thread per group), the cuts, the limits and the assembly. The coordinator runs
// on the caller's thread; a worker writes only its own group's solver, slot, rows and
// columns, so the passes need no locks beyond the stop flag and the exception slot.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "solver/CutHelpers.h"
#include "solver/GeneralBenders.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "simplex/SimplexLogger.h"

namespace Tarvo {

class BlockLpSolver;
class ModelResult;
class RunControl;

class GeneralBendersCycle {
public:
    using CutRecord = std::vector<std::pair<int32_t, double>>;  // {row of the problem, multiplier}

    // One group of blocks: its problem indices (position = local index), sub-problem, solver.
    struct Group {
        Group();
        Group(Group&&) noexcept;
        ~Group();
        std::vector<int32_t> blocks, columns, rows;
        std::unique_ptr<ProblemData> problem;
        std::unique_ptr<BlockLpSolver> solver;
        std::unique_ptr<RunControl> control;
        std::unique_ptr<SolverLogger> logger;  // muted; one per group, as the threads write at once
        int64_t iterations = 0;  // simplex iterations of the current cycle
    };

    // What a group's pass leaves for the coordinator (slot g: point pass, G + g: ray pass).
    struct Slot {
        uint8_t marked = 0;     // no optimality cut from this slot in this cycle
        double constant = 0.0;  // optimality constant
        std::vector<int32_t> cutColumns;  // feasibility cut, first-stage columns ascending
        std::vector<double> cutValues;
        double cutConstant = 0.0;
        CutRecord multipliers;
        void clear();
    };

    GeneralBendersCycle(GeneralBendersDecomposition& module, RunContext& ctx);
    ~GeneralBendersCycle();

    // The cycles up to an assembled point in the run's result, or none.
    void run();

    // Tables, first master, groups (false: no result, when the first master is neither
    // OPTIMAL nor UNBOUNDED with a ray, or the groups are unbalanced), solvers, bounds.
    bool setUp();
    // One pass over the groups, one thread per group (inline for one group). A worker's
    // exception is rethrown after the join; false when a worker set the stop flag.
    bool runPass(bool ray);
    // The cuts of the pass into the master (queued); their multiplier records are appended
    // to `records` in the order of the cuts. Returns the number added.
    int32_t formCuts(std::vector<CutRecord>& records);
    // The point of the whole problem from the last master solution; false: rejected.
    bool assemble();

    GeneralBendersDecomposition& module;
    RunContext& ctx;
    const ProblemData& problem;
    ParameterTable subTable;
    std::unique_ptr<ParameterTable> masterTable;
    SolverLogger quiet;
    SimplexLogger cycleLogger;
    double masterTolerance = 0.0, subPrimal = 0.0, subDual = 0.0;
    int32_t groupCount = 1;
    int32_t structural = 0;  // F: first-stage columns and explicit blocks' columns
    int32_t masterRows = 0;  // the master's rows before its cuts
    std::unique_ptr<BlockLpSolver> master;
    std::unique_ptr<ModelResult> masterResult;  // OPTIMAL or UNBOUNDED
    std::unique_ptr<ModelResult> full;          // the point of the whole problem
    std::vector<Group> groups;
    std::vector<Slot> slots;
    std::vector<int32_t> rowGroup, rowLocal;  // -1 for master rows and explicit blocks' rows
    std::vector<double> pointLower, pointUpper, rayLower, rayUpper;
    std::vector<double> pointDual, rayDual;
    std::vector<uint8_t> rayCode;
    std::vector<CutRecord> history;  // per cut row of the master
    std::vector<SparseCut> store;    // feasibility cuts of the current cycle
    std::vector<double> violation;   // per group: largest bound shift of its point pass
    double unboundedStructural = 0.0;  // largest |value| of an UNBOUNDED master's structural columns
    int64_t totalIterations = 0;

private:
    void pointWorker(int32_t g);
    void rayWorker(int32_t g);
    // Solves group g at the row bounds set (its tolerances reset) and returns the solution.
    std::unique_ptr<ModelResult> solveGroup(int32_t g);
    // Solves group g and fills the slot from the outcome: a feasibility cut when infeasible,
    // duals, codes and the optimality constant when optimal; anything else stops the solve.
    void solveAndRecord(int32_t g, Slot& slot, bool point);
    void feasibilityCut(int32_t g, Slot& slot, const std::vector<double>& ray);
    void recordOptimal(int32_t g, const ModelResult& s, Slot& slot, bool point);
    double largestStructural() const;
    void stop() { stopFlag_.store(true); }

    std::atomic<bool> stopFlag_{false};
    std::mutex errorMutex_;
    std::exception_ptr error_;
};

}  // namespace Tarvo
