#pragma once
// The simplex-type engines as the solver modules run them: one call is one engine run over
// the run context's problem, result, basis factor, matrix operator, work space, run control
// and logger. Every run ends by an exception, as the engines do: CannotFindEnteringVarException
// (no improving column), CannotFindLeavingVarException (no blocking row),
// AlgorithmSwitchException, a numerical failure, or a limit or stop exception; the solution,
// basis and infeasibility record are in the result by then.
#include <memory>
#include <string>

#include "solver/RunContext.h"

namespace Tarvo {

// The normal ends of a dual run (defined with the dual engine).
enum class DualRunEnd : int;

// The text an engine appends to its next iteration line and then clears.
using RunLabel = std::shared_ptr<std::string>;

// Pricing of a primal run.
enum class PrimalPricingKind {
    Standard,         // the engine's own rule from the snapshot
    SuperbasicFirst,  // free and between-bound columns first (first repair pass)
    NonBoxed          // the dense pricing of the relaxed-bounds repair pass
};

class SimplexEngineSet {
public:
    virtual ~SimplexEngineSet() = default;

    // A primal simplex run with the given parameters (the snapshot or a copy of it).
    virtual void solvePrimal(RunContext& ctx, ParameterTable& params, const RunLabel& label,
                             double perturbationScale, PrimalPricingKind pricing) = 0;
    // A dual simplex run with the run's snapshot.
    virtual void solveDual(RunContext& ctx, const RunLabel& label, double perturbationScale) = 0;
    // The same run with its three normal ends returned (the library's engine ends so without
    // a throw); other exceptions pass on. By default solveDual's exceptions, mapped.
    virtual DualRunEnd runDual(RunContext& ctx, const RunLabel& label, double perturbationScale);
    // Whether a crossover engine is part of the set.
    virtual bool hasCrossover() const = 0;
    // A crossover run: variant 0 starts from each nonbasic entry's value against its bounds,
    // variant 1 builds the start by column selection.
    virtual void crossover(RunContext& ctx, const RunLabel& label, int variant) = 0;
};

// The crossover of the dual engine's crash switch: the crossover module, started by column
// selection, on a private run over the given problem, result slot, work pool, parameters,
// run control and logger (empty matrix and factor slots).
void runCrashSwitchCrossover(ProblemData& problem, std::unique_ptr<ModelResult>& result, SolveStatistics& statistics,
                             ParameterTable& params, RunControl* control, SolverLogger& logger);

// The engines the modules run: the library's, or the set a test installed; each run on one
// OpenMP thread (BLAS included), the caller's count restored after it.
std::shared_ptr<SimplexEngineSet> currentSimplexEngines();

// Installs a set of engines for the whole process (null puts the library's back) and returns
// the set installed before. Tests script their engines through it.
std::shared_ptr<SimplexEngineSet> setSimplexEngines(std::shared_ptr<SimplexEngineSet> engines);

}  // namespace Tarvo
