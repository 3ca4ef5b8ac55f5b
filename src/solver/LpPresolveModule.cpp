#include "solver/LpPresolveModule.h"

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"
#include "solver/PresolveModuleC.h"

namespace Tarvo {

LpPresolveModule::LpPresolveModule() = default;
LpPresolveModule::LpPresolveModule(bool interior) : fromInterior(interior) {}
LpPresolveModule::~LpPresolveModule() = default;

void LpPresolveModule::reset() {
    head.reset();
    presolver.reset();
    savedMatrix.reset();
    presolvedProblem = nullptr;
    reducedProblem_.reset();
}

void LpPresolveModule::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    ModelResult* result = ctx.currentResult();
    if (result && result->status != ModelStatus::Unknown) return;
    reset();
    const ParameterTable& params = *ctx.params;
    if (!fromInterior) tuneSettingsForInstance(settings, problem);
    applyPresolveParameters(settings, params);
    std::unique_ptr<SimplexPresolver> state = buildSimplexPresolver(problem, params, storageFactor);
    PresolveActionPtr chain;
    try {
        chain = runSimplexPresolvePasses(*state, settings, fromInterior);
    } catch (const PresolveStatusException&) {
        if (!claimsStatus) return;
        if (!result) {
            *ctx.result = makeSlackBasisResult(problem, params);
            result = ctx.result->get();
        }
        result->status = ModelStatus::InfeasibleOrUnbounded;
        return;
    }
    if (state->outOfRoom)
        ctx.logger->writeLine(chain ? "Presolve stopped early: its working storage has no room left for fill-in; "
                                      "the reductions made so far are kept."
                                    : "Presolve stopped: its working storage has no room left for fill-in; the "
                                      "model is solved without presolve.");
    if (!chain) return;
    reducedProblem_ = buildReducedProblemB(*state, problem);
    presolver = std::move(state);
    head = std::move(chain);
    presolvedProblem = &problem;
    savedMatrix = std::move(*ctx.matrix);
    ctx.factor->reset();
    *ctx.problem = reducedProblem_.get();
    if (result) *ctx.result = makeSlackBasisResult(*reducedProblem_, params);
}

void LpPresolveModule::backward(RunContext& ctx) {
    if (!presolvedProblem) return;
    ModelResult* reducedResult = ctx.currentResult();
    if (!reducedResult || !*ctx.problem) throw ArgumentNullException();
    const ProblemData& reduced = **ctx.problem;
    const bool dualArguments = presolver && presolver->usedDualArguments;
    std::unique_ptr<ModelResult> restored = postsolveResult(head, std::move(presolver), reduced, *presolvedProblem,
                                                            *reducedResult, *ctx.params, settings);
    // Reductions by dual arguments keep an optimum but may cut every feasible point of an
    // unbounded model.
    if (dualArguments && restored->status == ModelStatus::Infeasible)
        restored->status = ModelStatus::InfeasibleOrUnbounded;
    *ctx.problem = presolvedProblem;
    *ctx.matrix = std::move(savedMatrix);
    ctx.factor->reset();
    *ctx.result = std::move(restored);
    reset();
}

void configureMainPresolve(PresolveSettings& settings, const ParameterTable& params) {
    settings.enableOppositePairMerge = 1;
    settings.relativeFixingTolerance = 1;
    settings.oppositePairsAcrossOneSidedRows = params.spxInt(SpxInt::PresolveOppositeOneSided).value != 0;
    settings.postsolveStatusCheck = params.intValue(kGeneralGroup, GenInt::PresolveModuleFlag) != 0;
}

void configureReducerPresolve(PresolveSettings& settings) {
    settings.substFillFactorBounded = settings.substFillFactorFree = 0.9;
    settings.impliedFreeColumnLengthLimit = 30;
    settings.impliedFreeFillFactor = settings.impliedFreeFillFactorFree = 1.8;
    settings.enableDependentRows = 0;
}

ModulePtr makeSimplexPresolveModule(const ParameterTable& params, int index) {
    if (index < 0 || index >= kSimplexPresolveSlots) return nullptr;
    if (params.spxInt(SpxInt::PresolverChoice).value == 1) {
        auto module = std::make_unique<PresolveModuleC>();
        if (index == 0) module->recomputeSolution = params.intValue(kGeneralGroup, GenInt::PresolveModuleFlag) != 0;
        return module;
    }
    auto module = std::make_unique<LpPresolveModule>();
    if (index == 0) configureMainPresolve(module->settings, params);
    else if (index == 3) configureReducerPresolve(module->settings);
    return module;
}

ModulePtr makeInteriorConicPresolveModule() { return std::make_unique<LpPresolveModule>(true); }

}  // namespace Tarvo
