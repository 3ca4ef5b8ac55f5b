#include "solver/RefusedOptimum.h"

#include <algorithm>
#include <cmath>

#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/PrimalRepair.h"
#include "solver/ToleranceRule.h"

namespace Tarvo {
namespace {

// Rounds of the finish: each takes what the last one's answer still misses.
constexpr int kRounds = 3;
// How far past the point a missed bound moves, in units of the engine's widening of its
// feasibility test: far enough that the engine counts the point's place as infeasible.
constexpr double kMargin = 2.0;
// Steps that bring the moved bounds closer to the model's own once an answer passes.
constexpr int kCloserSteps = 4;

// Moves entry i's bound in `moved` that `value` misses (original bounds of `problem`) inward
// past the value by `margin`, never past the middle of the original range; an entry whose
// bounds are equal stays.
bool moveEntry(const ProblemData& problem, ProblemData& moved, int32_t i, double value, double margin) {
    const double l = problem.lower()[i], u = problem.upper()[i];
    const bool finiteLower = problem.hasFiniteLower(i), finiteUpper = problem.hasFiniteUpper(i);
    if (finiteLower && finiteUpper && !(l < u)) return false;
    const double middle = 0.5 * (l + u);
    if (finiteLower && value < l) {
        double target = std::max(moved.lower()[i], value) + margin;
        if (finiteUpper) target = std::min(target, middle);
        moved.lower()[i] = std::max(moved.lower()[i], target);
        return true;
    }
    if (finiteUpper && value > u) {
        double target = std::min(moved.upper()[i], value) - margin;
        if (finiteLower) target = std::max(target, middle);
        moved.upper()[i] = std::min(moved.upper()[i], target);
        return true;
    }
    return false;
}

}  // namespace

bool moveMissedBoundsInward(const ProblemData& problem, ProblemData& moved, const std::vector<double>& x,
                            double primalTolerance, double margin) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    bool any = false;
    for (int32_t j = 0; j < n; ++j)
        if (boundMiss(x[size_t(j)], problem.lower()[j], problem.upper()[j]) > primalTolerance)
            any |= moveEntry(problem, moved, j, x[size_t(j)], margin);
    const RowSums sums = rowSums(problem, x);
    std::vector<double> activity(size_t(m), 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
            activity[size_t(problem.rowIndices()[k])] += problem.values()[k] * x[size_t(j)];
    for (int32_t i = 0; i < m; ++i)
        if (sums.miss(problem, i) > primalTolerance)
            any |= moveEntry(problem, moved, n + i, activity[size_t(i)], margin);
    return any;
}

namespace {

// How far the engines' feasibility test lets a basic value of `result` stray beyond its
// bound: the primal tolerance, widened by the relative accuracy times the largest column
// value or by twice the error of the recomputed basic values, whichever is larger.
double engineWidening(const ModelResult& result, const ParameterTable& params, size_t columns) {
    double largest = 0.0;
    for (size_t j = 0; j < columns; ++j) largest = std::max(largest, std::fabs(result.primal[j]));
    const double relative = params.spxReal(SpxReal::RelativeAccuracy).value * largest;
    return params.spxReal(SpxReal::PrimalTolerance).value +
           std::max(relative, 2.0 * std::max(result.primalResidual, 0.0));
}

// One simplex run without presolve on `problem` ("Method" 0, the primal simplex, unless
// `method` says otherwise), from the basis of `from` (from a slack basis where it is null).
std::unique_ptr<ModelResult> runWithoutPresolve(ProblemData& problem, const ModelResult* from,
                                                const ParameterTable& start, const WarmSimplexRun& run,
                                                int method = 0) {
    ParameterTable again(start);
    again.setGeneralInt(GenInt::Method, method);
    again.setGeneralInt(GenInt::Presolve, 0);
    // Costs within the run's dual tolerance on columns the rows let move far price as optimal
    // at a point whose objective the check finds off; the finish prices them at a hundredth
    // of the tolerance (no lower than the parameter's least value, and no looser than 1e-7).
    const RealParamDef& dual = start.spxReal(SpxReal::DualTolerance);
    again.setSpxReal(SpxReal::DualTolerance, std::max(std::min(dual.value, 1e-7) / 100.0, dual.minimum));
    std::unique_ptr<ModelResult> warm;
    if (from) {
        warm = std::make_unique<ModelResult>(*from);
        warm->status = ModelStatus::Unknown;
        warm->dualRay.reset();
        warm->primalRay.reset();
    }
    run(problem, warm, again);
    if (!warm || warm->status != ModelStatus::Optimal) return nullptr;
    return warm;
}

// The optimum of a model whose missed bounds moved inward by `margin` lies off the model's
// own optimum by about the margin times its duals: the bounds `x` missed are moved by a tenth
// of the margin at a time (from the model as given), each run warm from the last answer that
// passed, and the last that passes is the answer.
std::unique_ptr<ModelResult> closerToTheModel(const ProblemData& problem, const std::vector<double>& x,
                                              double tolerance, double margin, std::unique_ptr<ModelResult> passed,
                                              const ParameterTable& start, const WarmSimplexRun& run,
                                              const std::function<bool(const ModelResult&)>& passes) {
    for (int step = 0; step < kCloserSteps; ++step) {
        margin *= 0.1;
        std::unique_ptr<ProblemData> moved = problem.clone();
        (void)moveMissedBoundsInward(problem, *moved, x, tolerance, margin);
        std::unique_ptr<ModelResult> closer = runWithoutPresolve(*moved, passed.get(), start, run);
        if (!closer || !closer->hasShapeOf(problem) || !passes(*closer)) break;
        passed = std::move(closer);
    }
    return passed;
}

}  // namespace

std::unique_ptr<ModelResult> finishFromRefusedBasis(const ProblemData& problem, const ModelResult& refused,
                                                    const ParameterTable& start, const WarmSimplexRun& run,
                                                    const std::function<bool(const ModelResult&)>& passes,
                                                    FinishRoad* road) {
    if (road) *road = FinishRoad::BoundsMovedInward;
    const size_t n = size_t(problem.numColumns());
    if (problem.modelType() != ModelType::Linear || !refused.hasShapeOf(problem) || problem.numRows() == 0)
        return nullptr;
    const double tolerance = start.spxReal(SpxReal::PrimalTolerance).value;
    std::unique_ptr<ProblemData> moved = problem.clone();
    ModelResult last(refused);
    // The warm rounds need a basis the engines take (a result without one goes to the runs
    // from a slack basis).
    const bool basisUsable = std::none_of(refused.basis.begin(), refused.basis.end(),
                                          [](uint8_t code) { return code == BasisStatus::NoBasis; });
    for (int round = 0; basisUsable && round < kRounds; ++round) {
        const std::vector<double> x(last.primal.begin(), last.primal.begin() + std::ptrdiff_t(n));
        const double margin = kMargin * engineWidening(last, start, n);
        if (!moveMissedBoundsInward(problem, *moved, x, tolerance, margin)) {
            // A point the check does not refuse for its place (its duals or gap fail): the
            // primal simplex from its basis on the model as given, at the finer pricing.
            // A first point the check refuses only for its duals or gap has no moved bound
            // that could leave the moved model without an optimum: the runs from a slack basis
            // below are not for it.
            if (round > 0) break;
            std::unique_ptr<ModelResult> warm = runWithoutPresolve(*moved, &last, start, run);
            if (!warm || !warm->hasShapeOf(problem) || !passes(*warm)) return nullptr;
            if (road) *road = FinishRoad::FromItsBasis;
            return warm;
        }
        std::unique_ptr<ModelResult> warm = runWithoutPresolve(*moved, &last, start, run);
        if (!warm || !warm->hasShapeOf(problem)) break;
        if (passes(*warm)) {
            // The same basis on the model as given: its vertex is the model's optimum where the
            // basis is, and its duals are the ones that passed.
            std::unique_ptr<ModelResult> vertex = std::make_unique<ModelResult>(*warm);
            if (refineVertexFromBasis(problem, *vertex, start, tolerance) && passes(*vertex)) {
                vertex->computePrimalObjective(problem);
                return vertex;
            }
            return closerToTheModel(problem, x, tolerance, margin, std::move(warm), start, run, passes);
        }
        last = *warm;
    }
    // Where the moved bounds leave no optimum (a bound moved past what the rows allow), the
    // primal and then the dual simplex from a slack basis on the model as given, which take
    // other roads to the optimum than the engine that left the refused basis.
    std::unique_ptr<ProblemData> given = problem.clone();
    for (const int method : {0, 1}) {
        std::unique_ptr<ModelResult> cold = runWithoutPresolve(*given, nullptr, start, run, method);
        if (!cold || !cold->hasShapeOf(problem) || !passes(*cold)) continue;
        if (road) *road = FinishRoad::FromSlackBasis;
        return cold;
    }
    return nullptr;
}

}  // namespace Tarvo
