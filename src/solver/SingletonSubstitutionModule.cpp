#include "solver/SingletonSubstitutionModule.h"

#include <cmath>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {
namespace {

// Status 5 of a row slack read as at lower (3) or at upper (2) from its reduced cost, else from
// the nearer of its bounds.
uint8_t resolveFixedSlack(double reducedCost, double value, double lower, double upper, double tolerance) {
    if (reducedCost > tolerance) return BasisStatus::AtLower;
    if (reducedCost < -tolerance) return BasisStatus::AtUpper;
    const double toUpper = std::fabs(upper - value), toLower = std::fabs(lower - value);
    if (reducedCost > std::max(toUpper, toLower)) return BasisStatus::AtLower;
    return toUpper <= toLower ? BasisStatus::AtUpper : BasisStatus::AtLower;
}

}  // namespace

void SingletonSubstitutionModule::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    if (const ModelResult* result = ctx.currentResult()) {
        if (result->status == ModelStatus::Unknown) content = SingletonReduction();
        return;
    }
    if (!content.reduced) return;
    fullProblem_ = &problem;
    *ctx.problem = content.reduced.get();
    if (ctx.matrix) ctx.matrix->reset();
}

void SingletonSubstitutionModule::backward(RunContext& ctx) {
    if (!fullProblem_) return;
    const ProblemData& reduced = ctx.currentProblem();
    const ModelResult* reducedResult = ctx.currentResult();
    if (!reducedResult) throw ArgumentNullException();
    const ProblemData& full = *fullProblem_;
    const double tolerance = ctx.params->spxReal(SpxReal::DualTolerance).value;
    const int32_t n = full.numColumns(), m = full.numRows(), nr = reduced.numColumns();
    const double *rl = reduced.lower(), *ru = reduced.upper(), *rc = reduced.objective();
    const ModelResult& from = *reducedResult;

    std::unique_ptr<ModelResult> mapped = makeSlackBasisResult(full, *ctx.params);
    for (int32_t r = 0; r < m; ++r) {
        mapped->primal[size_t(n + r)] = from.primal[size_t(nr + r)];
        mapped->dual[size_t(n + r)] = from.dual[size_t(nr + r)];
        mapped->basis[size_t(n + r)] = from.basis[size_t(nr + r)];
    }
    // After a reset the slack basis stays: later columns copy values only, so the result keeps
    // exactly m basic variables.
    bool reset = false;
    size_t record = 0;
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
        const bool substituted = record < content.records.size() && content.records[record].column == j;
        if (!substituted) {
            mapped->primal[size_t(j)] = from.primal[size_t(k)];
            mapped->dual[size_t(j)] = from.dual[size_t(k)];
            if (!reset) mapped->basis[size_t(j)] = from.basis[size_t(k)];
            ++k;
            continue;
        }
        const SingletonColumnRecord& rec = content.records[record++];
        const int32_t slack = nr + rec.row;
        const double s = from.primal[size_t(slack)];
        const double y = from.dual[size_t(slack)] - rc[slack];
        mapped->primal[size_t(n + rec.row)] = rec.rightHandSide;
        mapped->dual[size_t(n + rec.row)] = y;
        mapped->primal[size_t(j)] = (rec.rightHandSide - s) / rec.coefficient;
        mapped->dual[size_t(j)] = rec.cost - y * rec.coefficient;
        if (reset) continue;
        uint8_t status = from.basis[size_t(slack)];
        if (status == BasisStatus::Fixed)
            status = resolveFixedSlack(from.dual[size_t(slack)], s, rl[slack], ru[slack], tolerance);
        mapped->basis[size_t(n + rec.row)] = BasisStatus::Fixed;
        if (status == BasisStatus::Basic) {
            mapped->basis[size_t(j)] = BasisStatus::Basic;
        } else if (status == BasisStatus::AtUpper || status == BasisStatus::AtLower) {
            const bool same = (status == BasisStatus::AtUpper) == (rec.coefficient < 0.0);
            mapped->basis[size_t(j)] = same ? BasisStatus::AtUpper : BasisStatus::AtLower;
        } else {
            logError("Reset solution.");
            std::unique_ptr<ModelResult> slackBasis = makeSlackBasisResult(full, *ctx.params);
            // Values found so far stay; the statuses are the slack basis's.
            slackBasis->primal = mapped->primal;
            slackBasis->dual = mapped->dual;
            mapped = std::move(slackBasis);
            reset = true;
        }
    }
    mapped->status = from.status;
    mapped->simplexIterations = from.simplexIterations;
    mapped->interiorIterations = from.interiorIterations;
    if (mapped->status == ModelStatus::Optimal) mapped->status = ModelStatus::Unknown;
    *ctx.result = std::move(mapped);
    *ctx.problem = fullProblem_;
    fullProblem_ = nullptr;
    content = SingletonReduction();
    if (ctx.matrix) ctx.matrix->reset();
}

void SingletonSubstitutionModule::abandon(RunContext& ctx) {
    if (!fullProblem_) return;
    *ctx.problem = fullProblem_;
    fullProblem_ = nullptr;
    if (ctx.result) ctx.result->reset();
    if (ctx.matrix) ctx.matrix->reset();
    if (ctx.factor) ctx.factor->reset();
    content = SingletonReduction();
}

std::unique_ptr<SingletonSubstitutionModule> createSingletonSubstitutionModule(const ProblemData& problem,
                                                                               const ParameterTable& parameters) {
    auto module = std::make_unique<SingletonSubstitutionModule>();
    buildSingletonReduction(module->content, problem, parameters, acceptFiniteRowRange, SingletonCostTarget::RowSlack);
    if (!module->content.reduced || int32_t(module->content.records.size()) < problem.numRows() / 3) return nullptr;
    return module;
}

std::unique_ptr<SingletonSubstitutionModule> createSingletonReductionModule(const ProblemData& problem,
                                                                            const ParameterTable& parameters) {
    auto module = std::make_unique<SingletonSubstitutionModule>();
    buildSingletonReduction(module->content, problem, parameters, acceptSmallCostRatio,
                            SingletonCostTarget::OtherColumns);
    if (!module->content.reduced) return nullptr;
    return module;
}

}  // namespace Tarvo
