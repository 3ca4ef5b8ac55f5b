#pragma once
// Races of several optimizers on one problem: each runs on its own thread with private copies
// of the problem, result, statistics, parameters and logger; the first to finish tells the
// others to stop, and the lowest index that finished with a status wins. A race of one
// optimizer runs it on the calling thread.
//
// Two owners share the race: the concurrent optimization driver (simplex flow against the
// interior-point flow, each with a run control of its own, linked as peers) and the module
// family the interior flow uses between its restore steps (variants sharing the solve's run
// control, told to stop through its race-finished flag).
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <functional>
#include <vector>

#include "solver/BaseFlow.h"
#include "solver/Module.h"

namespace Tarvo {

class ConcurrentOptimizationDriver;
class ModelResult;
class ParameterTable;

class ConcurrentBase : public virtual IModule {
public:
    ConcurrentBase() = default;
    ~ConcurrentBase() override;

    // Runs the backward step of registered optimizer `index` on `ctx`.
    virtual void runOptimizer(int32_t index, RunContext& ctx);
    // Fills the optimizer lists; returns at once when they are not empty.
    virtual void registerOptimizers(RunContext& ctx, ModelResult* result) = 0;

    // The module race: does nothing on a result that is infeasible, unbounded or either;
    // ErrorException when nothing is registered; races min(registered, thread budget), and
    // fewer on a small problem or a busy machine (raceSize), whose optimizers are then
    // registered as for that smaller budget.
    void run(RunContext& ctx);

    // Deletes the optimizers and their parameter tables, last first; no winner afterwards.
    void destroyOptimizers();

    // "SPX/MaxIterations" of the first optimizer's table (range-checked); nothing when none
    // is registered.
    void setIterationLimit(int limit);

    int32_t threadBudget = 1;
    int32_t outputIndex = 0;   // the optimizer whose log stays on
    int32_t winnerIndex = -1;  // last winner, -1 for none
    int32_t mode = -1;         // variant choice of the module family
    std::vector<ModulePtr> optimizers;
    std::vector<std::unique_ptr<ParameterTable>> parameterTables;

protected:
    friend void runConcurrentOptimizers(ConcurrentOptimizationDriver& driver, RunContext& ctx);

    // Starts one worker thread; a seam so that tests can make a start fail.
    virtual std::thread startThread(std::function<void()> body) { return std::thread(std::move(body)); }

    // How many of `budget` (at least 1) optimizers a module race runs: fewer on a problem
    // too small for a variant to pay for its thread or on a busy machine.
    virtual int32_t raceSize(RunContext& ctx, int32_t budget);

    // The race shared by both owners. `driver` selects the driver's steps; `count` is the
    // number of optimizers to race; `names` (driver only) gives the winner's name.
    void race(RunContext& ctx, bool driver, int32_t count, const std::vector<std::string>* names);

    // The driver's header, written after the run controls are linked; nothing for modules.
    virtual void logRaceStart(SolverLogger& logger, int32_t count) {}
};

// The driver of "Method" -1 on large linear programs: simplex flow against interior point.
class ConcurrentOptimizationDriver : public ConcurrentBase, public BaseFlow {
public:
    ConcurrentOptimizationDriver() : BaseFlow("ConcurrentOptimizationsolve") {}

    void forward(RunContext& ctx) override {}
    void backward(RunContext& ctx) override;
    void installPresolver(int optionFlags) override;

    // One optimizer with a budget of one thread, else two.
    void registerOptimizers(RunContext& ctx, ModelResult* result) override;
    virtual void logRegisteredOptimizers(SolverLogger& logger, int32_t count);
    virtual int32_t optimizerCount() const { return threadBudget == 1 ? 1 : 2; }

    std::vector<std::string> names;  // display name of each optimizer (its flow's name)

protected:
    void logRaceStart(SolverLogger& logger, int32_t count) override { logRegisteredOptimizers(logger, count); }
};

// Races the driver's optimizers; the context's result takes the winner's and the run control
// the winner's name. Throws when no optimizer won.
void runConcurrentOptimizers(ConcurrentOptimizationDriver& driver, RunContext& ctx);

// The driver's registration: simplex flow (Method -1, one thread), then with a budget above
// one the interior-point flow (Method 2, the rest of the threads).
void registerAutoConcurrentOptimizers(ConcurrentOptimizationDriver& driver, RunContext& ctx);

// 0 (simplex flow), 2 (interior-point flow) or -1 (not a known instance) by the problem's
// exact (columns, rows, nonzeros).
int32_t chooseMethodForKnownInstance(const RunContext& ctx);

// The interior-point QP flow's overrides of a few internal settings, by instance.
void applyQpInstanceOverrides(RunContext& ctx);

}  // namespace Tarvo
