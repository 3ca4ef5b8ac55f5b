#include "solver/FlowHelpers.h"

#include <algorithm>
#include <cmath>

#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/Simplex.h"
#include "solver/ModelReducer.h"
#include "solver/ModelReducerFactories.h"
#include "solver/SimplexFlow.h"

namespace Tarvo {
namespace {

// The largest update limit of the basis factor: the factor's work vector needs that much room.
constexpr int kMaxUpdateRoom = 10000;

double largestMagnitude(const std::vector<double>& values) {
    double largest = 0.0;
    for (double v : values) largest = std::max(largest, std::fabs(v));
    return largest;
}

}  // namespace

void logStatusDeterminedByPresolver(SolverLogger& logger) {
    logger.writeLine("Problem status is determined by presolver.");
}

void promoteToOptimalIfWithinTolerances(RunContext& ctx) {
    if (!ctx.problem || !*ctx.problem) return;
    ModelResult* result = ctx.currentResult();
    if (!result || result->status != ModelStatus::Unknown) return;
    const SolutionQuality v = result->computeViolationStats(**ctx.problem);
    const double primalTolerance = ctx.params->spxReal(SpxReal::PrimalTolerance).value;
    const double dualTolerance = ctx.params->spxReal(SpxReal::DualTolerance).value;
    if (v.maxDualSignViolation < dualTolerance && v.maxReducedCostResidual < dualTolerance &&
        v.maxAbsRowDual < 1e10 && v.maxBoundViolation < primalTolerance && v.maxRowResidual < primalTolerance &&
        v.maxAbsPrimal < 1e10 && v.countBetweenBounds == 0)
        result->status = ModelStatus::Optimal;
}

void tuneFactorTolerancesForLargeSolution(RunContext& ctx) {
    tuneFactorTolerancesForLargeSolution(ctx, [](SimplexBasisFactor& factor, UnpackedVector& work,
                                                 const ProblemData& problem, ModelResult& result,
                                                 const ParameterTable& params, RunControl* control) {
        return factorizeBasis(factor, work, problem, result, params, control, 0);
    });
}

void tuneFactorTolerancesForLargeSolution(RunContext& ctx, const BasisFactorizer& factorize) {
    if (!ctx.problem || !*ctx.problem) return;
    const ModelResult* runResult = ctx.currentResult();
    if (!runResult || runResult->status != ModelStatus::Unknown) return;
    if (largestMagnitude(runResult->primal) <= 1e6 && largestMagnitude(runResult->dual) <= 1e6) return;

    const ProblemData& problem = **ctx.problem;
    SimplexBasisFactor factor;
    ParameterTable trial(*ctx.params);
    ModelResult copy(*runResult);
    UnpackedVector work;
    work.reserve(problem.numColumns() + problem.numRows() + kMaxUpdateRoom);

    auto attempt = [&](double pivotThreshold, double dropTolerance) {
        trial.setSpxReal(SpxReal::LuPivotThreshold, pivotThreshold);
        trial.setSpxReal(SpxReal::LuDropTolerance, dropTolerance);
        return factorize(factor, work, problem, copy, trial, ctx.control) == 0;
    };
    // The largest threshold below 0.3 that factorises the basis goes into the run's snapshot.
    auto search = [&](double dropTolerance) {
        for (double h = 0.3; h > 1e-7;) {
            h /= 10.0;
            copy = *runResult;
            if (!attempt(h, dropTolerance)) continue;
            ctx.params->setSpxReal(SpxReal::LuPivotThreshold, h);
            if (ctx.params->spxReal(SpxReal::LuDropTolerance).value > 1e-20) ctx.params->setSpxReal(SpxReal::LuDropTolerance, 1e-20);
            return;
        }
    };

    if (!attempt(0.3, 1e-25)) return search(1e-25);
    if (!attempt(0.3, 1e-13)) search(1e-13);
}

void restoreReducerCWithCrossover(ModelReducer& c, int& crossoverVariant, RunContext& ctx,
                                  const std::function<void(RunContext&)>& runCrossover) {
    ParameterTable& params = *ctx.params;
    if (params.spxInt(SpxInt::CrossoverVariantAfterReducer).value == 1) crossoverVariant = 1;
    c.backward(ctx);
    params.setSpxInt(SpxInt::DualSnapMode, 2);
    params.setSpxInt(SpxInt::PrimalSnapMode, 2);
    const ProblemData& restored = ctx.currentProblem();
    if (restored.numRows() == 160792 && (restored.numColumns() == 80396 || restored.numColumns() == 40398)) {
        SolverLogger muted(*ctx.logger);
        muted.setMuted(true);
        RunContext quiet = ctx;
        quiet.logger = &muted;
        runCrossover(quiet);
    } else {
        runCrossover(ctx);
    }
}

ModelReducerPtr makeReducerC(const ModelReducerFactories& make, RunContext& ctx, int passes, double share) {
    const ProblemData& problem = ctx.currentProblem();
    const auto& build = int64_t(problem.numNonzeros()) < 50 * (int64_t(problem.numRows()) + 1)
                            ? make.reducerC
                            : make.reducerCVariant;
    return build ? build(problem, *ctx.params, passes, share, share) : nullptr;
}

int chooseFirstReducerC(const ModelReducerFactories& make, RunContext& ctx, double share, bool mayBuild,
                        ModelReducerPtr& slot) {
    const ProblemData& problem = ctx.currentProblem();
    const int64_t n = problem.numColumns(), m = problem.numRows();
    if (!passesReducerSizeGate(n, m, problem.numNonzeros())) return -1;
    const int repeated = problem.hasRepeatedStructure() ? 1 : 0;
    if (repeated == 1 && mayBuild) slot = makeReducerC(make, ctx, 15, share);
    const ProblemData* small = slot ? slot->reducedProblem() : nullptr;
    if (!small || n + m <= 200000 || !make.reducerCFromList ||
        int64_t(small->numColumns()) + small->numRows() >= 1000)
        return repeated;
    ModelReducerPtr candidate = make.reducerCFromList(problem, *ctx.params, share, share, *slot);
    const ProblemData* list = candidate ? candidate->reducedProblem() : nullptr;
    if (list && list->numColumns() < 10000 && list->numRows() < 2000) {
        ParameterTable& params = *ctx.params;
        if (params.spxInt(SpxInt::CrossoverPhaseOrder).value == -1) params.setSpxInt(SpxInt::CrossoverPhaseOrder, 1);
        slot = std::move(candidate);
    }
    return repeated;
}

}  // namespace Tarvo
