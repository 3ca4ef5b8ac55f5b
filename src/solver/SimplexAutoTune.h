#pragma once
// The tuning step around the main simplex solve: it measures the model, tightens the two
// feasibility tolerances for the solve, widens the dual engine's artificial box to the size
// of the model's bounds, picks a pricing rule from the block structure and runs the fixed
// program of rules that set the engines' tuning parameters. Everything is written into the
// run's parameter snapshot; backward puts the two tolerances back.
#include "model/ProblemStatistics.h"
#include "solver/Module.h"

namespace Tarvo {

// The solve tolerances of the tuning step: tighten lowers "SPX/PrimalTolerance" and
// "SPX/DualTolerance" to at most 1e-7 for one solve, restore puts the saved values back
// (nothing when tighten did not run).
struct SolveTolerances {
    void tighten(ParameterTable& params);
    void restore(ParameterTable& params) const;

    double savedPrimalTolerance = -1.0;
    double savedDualTolerance = -1.0;
};

class SimplexAutoTune : public IModule {
public:
    // ArgumentNullException without problem data. Does nothing when the run already holds a
    // result, "Presolve" is 1 or the step is switched off.
    void forward(RunContext& ctx) override;
    // Restores the tolerances forward saved (nothing when forward returned early).
    void backward(RunContext& ctx) override;

    ProblemStatistics statistics{};
    ProblemFeatures features{};
    SolveTolerances tolerances;
};

// Fixes the primal or dual pricing rule in use, where it is still automatic, when the
// model's block structure calls for it.
void choosePricingFromBlocks(const SimplexAutoTune& step, RunContext& ctx);
// The rule program: the primal program for "Method" 0, else the dual program.
void applyParameterRules(const SimplexAutoTune& step, RunContext& ctx);

}  // namespace Tarvo
