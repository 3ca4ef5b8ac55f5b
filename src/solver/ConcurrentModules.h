#pragma once
// The race modules of the interior LP flow: simplex against simplex, crossover against
// crossover (learning the better LU pivot threshold), crossover against primal simplex inside
// the pushing-free transformation, the final clean-up whose first repair pass tries short
// attempts and races, and the short simplex trial (on the model, or after undoing a
// dualization).
#include <cstdint>

#include "solver/CleanUpModules.h"
#include "solver/ConcurrentOptimizer.h"

namespace Tarvo {

class DualizationModule;

// Two simplex solvers. Mode -1 races primal simplex with LU pivot thresholds 0.01 and 0.3;
// mode 0 (0.01) or 1 (0.3) races primal against dual simplex.
class ConcurrentSimplex : public ConcurrentBase {
public:
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override { run(ctx); }
    void registerOptimizers(RunContext& ctx, ModelResult* result) override;
};

// Two crossover solvers. Mode -1 races the thresholds 0.01 and 0.3 and then keeps the
// winner's (mode 0 or 1); modes 0 and 1 race the two crossover variants at that threshold.
class ConcurrentCrossover : public ConcurrentBase {
public:
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override;
    void registerOptimizers(RunContext& ctx, ModelResult* result) override;

    uint8_t variantFlag = 1;  // the crossover variant of the first optimizer
};

// Crossover (variant 0) against primal simplex, inside the pushing-free transformation;
// nothing on a result that is infeasible, unbounded or either.
class ConcurrentPushingFree : public ConcurrentBase {
public:
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override;
    void registerOptimizers(RunContext& ctx, ModelResult* result) override;
};

// The interior flow's final clean-up: pass 0 tries short primal attempts, a limited simplex
// race and then the two races; pass 1 primal simplex around a push; pass 2 gives up.
class ConcurrentFinalCleanUp : public FinalCleanUp {
public:
    ConcurrentFinalCleanUp(ConcurrentSimplex* simplex, ConcurrentPushingFree* pushingFree)
        : simplex(simplex), pushingFree(pushingFree) {}
    void repair(RunContext& ctx, int attempt, const SolutionQuality& violations) override;

    ConcurrentSimplex* simplex;          // not owned
    ConcurrentPushingFree* pushingFree;  // not owned
};

// A race of at most 100 simplex iterations beyond those done; on the iteration limit the
// result goes back to what it was, with 100 more iterations.
class ConcurrentTrial : public IModule {
public:
    explicit ConcurrentTrial(ConcurrentSimplex* simplex) : simplex(simplex) {}
    void forward(RunContext&) override;  // never part of a flow's way in: ErrorException
    void backward(RunContext& ctx) override;

    ConcurrentSimplex* simplex;  // not owned
};

// Puts the primal back in place of its dual with a basis derived from the dual's, then the
// same trial.
class ConcurrentDualization : public IModule {
public:
    explicit ConcurrentDualization(ConcurrentSimplex* simplex) : simplex(simplex) {}
    void forward(RunContext&) override;  // ErrorException
    void backward(RunContext& ctx) override;

    ConcurrentSimplex* simplex;                 // not owned
    DualizationModule* dualization = nullptr;  // not owned; set by the flow before backward
};

// Maps the dual's run back onto the primal: the saved result takes the basis derived from the
// primal costs, the run's result the one derived from the dual's row values. Nothing when the
// module holds no primal.
void mapDualForConcurrentTrial(DualizationModule& dualization, RunContext& ctx, ModelResult& saved);

}  // namespace Tarvo
