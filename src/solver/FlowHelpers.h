#pragma once
// Small operations shared by the flows: the presolve status line, the promotion of a clean
// result to optimal and the LU retuning for solutions with very large entries.
#include <cstdint>
#include <functional>
#include <memory>

#include "solver/RunContext.h"

namespace Tarvo {

class ModelReducer;
class ModelResult;
struct ModelReducerFactories;
class ProblemData;
class UnpackedVector;

// A run context over a problem and result of a stage's own, with the outer run's statistics,
// control and logger, the given parameters and empty operator slots of its own (freed with
// the object).
struct LocalRun {
    ProblemData* problem;
    ResultSlot result;
    SimplexMatrixSlot matrix;
    BasisFactorSlot factor;
    RunContext ctx;

    LocalRun(ProblemData& p, std::unique_ptr<ModelResult> r, const RunContext& outer, ParameterTable& params)
        : problem(&p), result(std::move(r)) {
        ctx.problem = &problem;
        ctx.result = &result;
        ctx.matrix = &matrix;
        ctx.factor = &factor;
        ctx.statistics = outer.statistics;
        ctx.params = &params;
        ctx.control = outer.control;
        ctx.logger = outer.logger;
    }
};

// "Problem status is determined by presolver."
void logStatusDeterminedByPresolver(SolverLogger& logger);

// An unknown-status result whose solution meets the simplex tolerances (no entry between
// its bounds, no value beyond 1e10) becomes optimal; anything else is left as it is.
void promoteToOptimalIfWithinTolerances(RunContext& ctx);

// Gives reducer C's reduction back and runs the crossover on the restored model: the crossover
// takes variant 1 when the parameters ask for it (written into crossoverVariant), both snap
// modes become 2, and the two listed sizes run the crossover with the log muted.
void restoreReducerCWithCrossover(ModelReducer& c, int& crossoverVariant, RunContext& ctx,
                                  const std::function<void(RunContext&)>& runCrossover);

// Reducer C for the current problem: the plain form when the model has fewer than 50 nonzeros
// per row, the dense-model variant otherwise; null when that factory is empty or declines.
std::unique_ptr<ModelReducer> makeReducerC(const ModelReducerFactories& make, RunContext& ctx, int passes,
                                           double share);

// The first reducer-C attempt of a presolve stage. Models that fail the size gate are not
// asked and give -1; otherwise the answer of the repeated-structure test (0 or 1). A repeated
// model gets reducer C in `slot` when `mayBuild`; on models with more than 200,000 rows and
// columns whose reduction leaves fewer than 1,000, the list-built variant replaces it when its
// own reduced model stays below 10,000 columns and 2,000 rows (and crossover then takes phase
// order 1 unless one was set).
int chooseFirstReducerC(const ModelReducerFactories& make, RunContext& ctx, double share, bool mayBuild,
                        std::unique_ptr<ModelReducer>& slot);

// Factorises the basis of a result copy with the given snapshot; 0 on success.
using BasisFactorizer = std::function<int(SimplexBasisFactor& factor, UnpackedVector& work,
                                          const ProblemData& problem, ModelResult& result,
                                          const ParameterTable& params, RunControl* control)>;

// For an unknown-status result with an entry above 1e6: when its basis does not factorise
// with the run's LU settings, looks for the largest pivot threshold 0.03, 0.003, ... that
// factorises it and installs that threshold (and a drop tolerance of at most 1e-20) in the
// run's snapshot. The second form takes the factorisation routine (tests script it).
void tuneFactorTolerancesForLargeSolution(RunContext& ctx);
void tuneFactorTolerancesForLargeSolution(RunContext& ctx, const BasisFactorizer& factorize);

}  // namespace Tarvo
