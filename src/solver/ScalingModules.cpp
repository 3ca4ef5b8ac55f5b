#include "solver/ScalingModules.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr double kTiny = 1e-13;

// Truncation toward zero of the decimal exponent halfway between lo and hi; INT_MIN when
// that does not fit an int.
int middleExponent(double lo, double hi) {
    const double e = (std::log(lo) + std::log(hi)) / 2.0 / std::log(10.0);
    if (!(e > double(INT_MIN) && e < double(INT_MAX))) return INT_MIN;
    return int(e);
}

// Multiplies the objective scale by 10^e through the range check; false when it is 0 (scaling off).
bool accumulateScale(ParameterTable& params, int exponent) {
    const double s = params.spxReal(SpxReal::ObjectiveScale).value;
    if (s == 0.0) return false;
    params.setSpxReal(SpxReal::ObjectiveScale, s * std::pow(10.0, exponent));
    return true;
}

void removeScale(ParameterTable& params, double factor) {
    params.setSpxReal(SpxReal::ObjectiveScale, params.spxReal(SpxReal::ObjectiveScale).value / factor);
}

// A status proved on the scaled model is verified again unless a solution target says so.
void reopenOptimalStatus(ModelResult& result, const ParameterTable& params) {
    if (result.status == ModelStatus::Optimal && params.intValue(kGeneralGroup, GenInt::SolutionTarget) == 0)
        result.status = ModelStatus::Unknown;
}

}  // namespace

void MatrixScalingModule::forward(RunContext& ctx) {
    runScalingStep(ctx, [&](ScalingContext& s) { stage_.forward(s); });
}

void MatrixScalingModule::backward(RunContext& ctx) {
    runScalingStep(ctx, [&](ScalingContext& s) { stage_.backward(s); });
}

void DecimalScalingObj::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    if (ctx.currentResult()) return;
    factor = -1.0;
    const int32_t n = problem.numColumns();
    double* cost = problem.objective();
    double lo = DBL_MAX, hi = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        const double c = std::fabs(cost[j]);
        if (c <= kTiny) continue;
        lo = std::min(lo, c);
        hi = std::max(hi, c);
    }
    if (hi == 0.0) return;
    int e = middleExponent(lo, hi);
    e = std::max(std::min(e, 3), -8);
    e += int(ctx.params->spxReal(SpxReal::ObjectiveExponentOffset).value);
    if (e == 0 || !accumulateScale(*ctx.params, e)) return;
    factor = std::pow(10.0, e);
    problem.objectiveConstant /= factor;
    for (int32_t j = 0; j < n; ++j) cost[j] /= factor;
}

void DecimalScalingObj::backward(RunContext& ctx) {
    if (factor < 0.0) return;
    ProblemData& problem = ctx.currentProblem();
    removeScale(*ctx.params, factor);
    const int32_t n = problem.numColumns();
    double* cost = problem.objective();
    for (int32_t j = 0; j < n; ++j) cost[j] *= factor;
    problem.objectiveConstant *= factor;
    ModelResult* result = ctx.currentResult();
    if (!result) return;
    result->primalObjective *= factor;
    for (double& d : result->dual) d *= factor;
    reopenOptimalStatus(*result, *ctx.params);
}

void DecimalScalingBound::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    if (ctx.currentResult()) return;
    factor = -1.0;
    const int32_t total = problem.numColumns() + problem.numRows();
    double *lower = problem.lower(), *upper = problem.upper();
    double lo = DBL_MAX, hi = 0.0;
    auto measure = [&](double b) {
        const double v = std::fabs(b);
        if (v <= kTiny || v > kProblemInfinity) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    for (int32_t j = 0; j < total; ++j) {
        measure(lower[j]);
        measure(upper[j]);
    }
    if (hi == 0.0 || hi > 1000.0) return;
    int e = middleExponent(lo, hi);
    e = std::max(std::min(e, 3), -3);
    if (e == 0 || !accumulateScale(*ctx.params, e)) return;
    factor = std::pow(10.0, e);
    for (int32_t j = 0; j < total; ++j) {
        if (!(lower[j] < -kProblemInfinity)) lower[j] /= factor;
        if (!(upper[j] > kProblemInfinity)) upper[j] /= factor;
    }
    problem.objectiveConstant /= factor;
}

void DecimalScalingBound::backward(RunContext& ctx) {
    if (factor < 0.0) return;
    ProblemData& problem = ctx.currentProblem();
    removeScale(*ctx.params, factor);
    const int32_t total = problem.numColumns() + problem.numRows();
    double *lower = problem.lower(), *upper = problem.upper();
    for (int32_t j = 0; j < total; ++j) {
        if (!(lower[j] < -kProblemInfinity)) lower[j] *= factor;
        if (!(upper[j] > kProblemInfinity)) upper[j] *= factor;
    }
    problem.objectiveConstant *= factor;
    ModelResult* result = ctx.currentResult();
    if (!result) return;
    result->primalObjective *= factor;
    for (double& x : result->primal) x *= factor;
    reopenOptimalStatus(*result, *ctx.params);
}

}  // namespace Tarvo
