#include "solver/InteriorSdpFlow.h"

#include <optional>

#include "core/Logging.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "core/RunStop.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/ProblemStatistics.h"
#include "scaling/Scaling.h"
#include "solver/FlowHelpers.h"
#include "solver/MatrixProducts.h"

namespace Tarvo {
namespace {

int generalInt(const RunContext& ctx, int key) { return ctx.params->intValue(kGeneralGroup, key); }

// The result's mark before the restore chain: the presolve steps keep its status.
constexpr int32_t kRestoreMark = -9999;

// The certificate an INFEASIBLE or UNBOUNDED run's restored result carries in its value
// arrays (the solver's row multipliers, or its matrix ray), in the stored form of a verdict's
// certificate: y then Aᵀy, or d then A d. Empty when the result is not of the model's shape
// or holds no certificate.
std::vector<double> restoredCertificate(const ProblemData& problem, const ModelResult& result, int32_t status) {
    const size_t n = size_t(problem.numColumns()), m = size_t(problem.numRows());
    if (!result.hasShapeOf(problem)) return {};
    std::vector<double> ray;
    if (status == ModelStatus::Infeasible) {
        ray.assign(result.dual.begin() + std::ptrdiff_t(n), result.dual.begin() + std::ptrdiff_t(n + m));
        const std::vector<double> w = transposedProduct(problem, ray);
        ray.insert(ray.end(), w.begin(), w.end());
    } else {
        ray.assign(result.primal.begin(), result.primal.begin() + std::ptrdiff_t(n));
        const std::vector<double> r = product(problem, ray);
        ray.insert(ray.end(), r.begin(), r.end());
    }
    for (double e : ray)
        if (e != 0.0) return ray;
    return {};
}

}  // namespace

InteriorFlowSdpBase::InteriorFlowSdpBase(std::string name) : BaseFlow(std::move(name)) {}
InteriorFlowSdpBase::~InteriorFlowSdpBase() = default;

void InteriorFlowSdpIps::configure(RunContext& ctx) {
    ctx.params->setInt(kInteriorGroup, IpmInt::Method, 0);
    ctx.control->setOptimizerName(name());
    InteriorFlowSdpBase::configure(ctx);
}

void InteriorFlowSdpBase::configure(RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    const ProblemData& problem = ctx.currentProblem();
    int32_t outside = 0, quadratic = 0, rotated = 0, matrices = 0;
    if (const auto* conic = dynamic_cast<const ConicProblemData*>(&problem))
        conic->countCones(outside, quadratic, rotated, matrices);
    const ProblemStatistics stats = problem.computeStatistics(params);
    params.setGeneralInt(GenInt::PreScaling, 0);
    params.setGeneralInt(GenInt::PostScaling, -1);
    scaling0.mode = generalInt(ctx, GenInt::PreScaling);
    scaling1.mode = generalInt(ctx, GenInt::PostScaling);
    scaling2.mode = 0;
    objectiveScaling.mode = -1;
    const int32_t presolve = generalInt(ctx, GenInt::Presolve);
    shapeTest.enable = conePartition.enable = symmetryReduction.enable = presolve;
    const bool wide = matrices == 1 && stats.maxAbsCost > 1e5 && stats.maxAbsCost / stats.minAbsCost > 1e3;
    if (presolve == 0 || wide) {
        scaling0.mode = scaling1.mode = 0;
        objectiveScaling.mode = 0;
        shapeTest.enable = conePartition.enable = symmetryReduction.enable = 0;
    }
}

void InteriorFlowSdpBase::installPresolver(int optionFlags) {
    fixedAndEmpty.optionFlags = optionFlags;
    equalityRounds.optionFlags = optionFlags;
}

void InteriorFlowSdpBase::presolve(RunContext& ctx) {
    // The reorder puts the linear columns first and each matrix variable in one block, as the
    // standard form of the shape test and of the reductions and the SDP solvers take them.
    applyForward(scaling0, ctx);
    applyForward(equalizer, ctx);
    applyForward(reorder, ctx);
    applyForward(shapeTest, ctx);
    const auto* conic = dynamic_cast<const ConicProblemData*>(&ctx.currentProblem());
    if (conic && conic->structureCode != 0) {
        // The special shape is solved as it stands: no presolve, scaling or reduction.
        ctx.params->setGeneralInt(GenInt::Presolve, 0);
        installPresolver(0);
        scaling0.mode = scaling1.mode = scaling2.mode = 0;
        objectiveScaling.mode = 0;
        shapeTest.enable = conePartition.enable = symmetryReduction.enable = 0;
    }
    applyForward(fixedAndEmpty, ctx);
    applyForward(conePartitionRestore, ctx);
    applyForward(symmetryReduction, ctx);
    applyForward(equalityRounds, ctx);
    applyForward(scaling1, ctx);
    applyForward(objectiveScaling, ctx);
}

void InteriorFlowSdpBase::backward(RunContext& ctx) {
    const OpenMpThreadScope threads(generalInt(ctx, GenInt::NumThreads));
    int32_t iterations = 0;
    const ParameterTable entry = *ctx.params;
    int32_t failedStatus = presolveSolveRestore(ctx, true, iterations);
    if (failedStatus == ModelStatus::Unknown && generalInt(ctx, GenInt::Presolve) != 0) {
        // What the run on the presolved and scaled model leaves undecided, the model as it
        // stands may decide: the status must not hang on presolve, so a second run solves it
        // as "Presolve" 0 does.
        ctx.logger->writeLine("The presolved model's run ended without a verdict; solving the model without presolve.");
        ctx.control->logPhaseEnd(*ctx.logger, "Solver");
        *ctx.params = entry;
        ctx.params->setGeneralInt(GenInt::Presolve, 0);
        ctx.result->reset();
        failedStatus = presolveSolveRestore(ctx, false, iterations);
    }
    if (failedStatus != -2) {
        *ctx.result = makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
        (*ctx.result)->status = failedStatus;
        // The verdict's certificate is all such a result keeps of the run: the check of the
        // verdict measures it on the model.
        if (!certificate_.empty())
            (failedStatus == ModelStatus::Infeasible ? (*ctx.result)->dualRay : (*ctx.result)->primalRay) =
                std::move(certificate_);
    } else {
        finalCleanUp.backward(ctx);
    }
    ctx.control->logPhaseEnd(*ctx.logger, "Solver");
    if (ModelResult* result = ctx.currentResult()) result->interiorIterations = iterations;
}

int32_t InteriorFlowSdpBase::presolveSolveRestore(RunContext& ctx, bool summary, int32_t& iterations) {
    // Up to the end of the presolve a stop request ends the run from the long passes over
    // the columns too; the restore steps run without it.
    std::optional<RunStop::Presolving> presolving;
    presolving.emplace();
    certificate_.clear();
    configure(ctx);
    installPresolver(generalInt(ctx, GenInt::Presolve) != 0 ? 16384 : -1);
    if (summary) printModelSummary(ctx, "");
    RunControl& control = *ctx.control;
    control.logPhaseStart(*ctx.logger, "Presolver");
    try {
        presolve(ctx);
        presolving.reset();
        reorder.settle();
    } catch (...) {
        presolving.reset();
        // A stop in presolve (Ctrl-C, the time limit, a finished peer) leaves the model its
        // own data: the steps applied so far are undone, with no result to map back.
        ctx.result->reset();
        try {
            restoreApplied(ctx);
        } catch (...) {
        }
        throw;
    }
    control.logPhaseEnd(*ctx.logger, "Presolver");

    control.logPhaseStart(*ctx.logger, "Solver");
    const ModelResult* decided = ctx.currentResult();
    int32_t failedStatus = -2;  // none
    if (decided && decided->status != ModelStatus::Unknown && decided->status != ModelStatus::Optimal) {
        logStatusDeterminedByPresolver(*ctx.logger);
    } else if (ctx.currentProblem().numNonzeros() == 0) {
        ctx.logger->writeLine("Model has been fully presolved.");
    } else {
        InteriorAlgorithm(interiorDriver).backward(ctx);
        const ModelResult* result = ctx.currentResult();
        iterations += result ? result->interiorIterations : 0;
        const int32_t status = result ? result->status : ModelStatus::Terminated;
        if (status == ModelStatus::Terminated) {
            ctx.logger->writeLine("IPM failed to solve the problem.");
            failedStatus = ModelStatus::Unknown;
        } else if (status == ModelStatus::Infeasible || status == ModelStatus::Unbounded) {
            failedStatus = status;
        }
    }
    if (!ctx.currentResult()) *ctx.result = makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
    (*ctx.result)->auxCode = kRestoreMark;
    // The restore chain runs on every way out, so that the model keeps its own data; a
    // solve without a solution leaves a result of the model's own size with its status.
    restoreApplied(ctx);
    if (failedStatus == ModelStatus::Infeasible || failedStatus == ModelStatus::Unbounded)
        certificate_ = restoredCertificate(ctx.currentProblem(), **ctx.result, failedStatus);
    return failedStatus;
}

}  // namespace Tarvo
