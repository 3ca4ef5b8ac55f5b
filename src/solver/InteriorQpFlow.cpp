#include "solver/InteriorQpFlow.h"

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/ProblemStatistics.h"
#include "scaling/MatrixScaler.h"
#include "solver/ConcurrentOptimizer.h"
#include "solver/FlowHelpers.h"
#include "solver/SolutionCheck.h"
#include "solver/VerdictCheck.h"

namespace Tarvo {
namespace {

int generalInt(const RunContext& ctx, int key) { return ctx.params->intValue(kGeneralGroup, key); }

bool hasEntries(const ProblemData& problem) {
    if (problem.numNonzeros() > 0) return true;
    const auto* qp = dynamic_cast<const QpProblemData*>(&problem);
    return qp && qp->quadNumNonzeros() > 0;
}

}  // namespace

InteriorFlowQpBase::InteriorFlowQpBase(std::string name) : BaseFlow(std::move(name)) {}
InteriorFlowQpBase::~InteriorFlowQpBase() = default;

void InteriorFlowQpIps::configure(RunContext& ctx) {
    ctx.params->setInt(kInteriorGroup, IpmInt::Method, 0);
    freeColumnsOn = boundCorrectionOn = pairedRowsOn = true;
    boundCorrection.relaxBounds = boundCorrection.clampCosts = false;
    ctx.control->setOptimizerName(name());
    InteriorFlowQpBase::configure(ctx);
}

void InteriorFlowQpBase::configure(RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    params.setGeneralInt(GenInt::PreScaling, 0);
    params.setGeneralInt(GenInt::PostScaling, -1);
    // The test of Q runs unless the run asked for no test or for the rewrite.
    if (params.intValue(kInteriorGroup, IpmInt::QpReformulation) == -1)
        params.setInt(kInteriorGroup, IpmInt::QpReformulation, 1);
    preScaling.mode = generalInt(ctx, GenInt::PreScaling);
    postScaling.mode = generalInt(ctx, GenInt::PostScaling);
    objectiveScaling.mode = -1;
    if (generalInt(ctx, GenInt::Presolve) == 0) {
        preScaling.mode = objectiveScaling.mode = 0;
        postScaling.mode = scaledRetry_ ? -1 : 0;
        freeColumnsOn = false;
        pairedRowsOn = false;
    }
}

void InteriorFlowQpBase::installPresolver(int optionFlags) {
    presolveModules[0] = std::make_unique<PresolveFull>(optionFlags);
}

void InteriorFlowQpBase::printModelSummary(RunContext& ctx, const std::string& suffix) {
    const ProblemData& problem = ctx.currentProblem();
    const auto* qp = dynamic_cast<const QpProblemData*>(&problem);
    if (!qp) return BaseFlow::printModelSummary(ctx, suffix);
    const QuadraticStatistics stats = qp->computeStatistics(*ctx.params);
    logModelSummary(*ctx.logger, suffix, problem, stats, " - Quad. obj. range   : ", stats.minAbsQuad, stats.maxAbsQuad);
}

void InteriorFlowQpBase::presolveChain(RunContext& ctx) {
    // First, so that every later stage meets a tiny-range column in its rows' units.
    applyForward(tinyRangeScaling, ctx);
    if (boundCorrectionOn) applyForward(boundCorrection, ctx);
    applyForward(reformulator, ctx);
    applyForward(preScaling, ctx);
    if (pairedRowsOn) applyForward(pairedRowsPresolve, ctx);
    applyForward(equalizer, ctx);
    if (presolveModules[0]) applyForward(*presolveModules[0], ctx);
    applyForward(postScaling, ctx);
    applyForward(objectiveScaling, ctx);
    if (freeColumnsOn) applyForward(freeColumnsPresolve, ctx);
    applyForward(kktScaling, ctx);
}

void InteriorFlowQpBase::endWithoutSolution(RunContext& ctx, int32_t status, int32_t iterations) {
    workingCopy_.giveBack(ctx);
    *ctx.result = makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
    (*ctx.result)->status = status;
    (*ctx.result)->interiorIterations = iterations;
}

void InteriorFlowQpBase::runAlgorithm(RunContext& ctx) {
    InteriorAlgorithm algorithm(interiorDriver);
    // A run on the equilibrated model is judged on the model it stands for.
    InteriorAnswerSpace space;
    if (const KktScaler* kkt = kktScaling.applied()) {
        space.problem = kkt->unscaledProblem();
        space.map = [kkt](const double* x, const double* y, double* xOut, double* yOut) { kkt->mapToModel(x, y, xOut, yOut); };
        algorithm.answerSpace = &space;
    }
    algorithm.backward(ctx);
}

int32_t InteriorFlowQpBase::runInterior(RunContext& ctx) {
    runAlgorithm(ctx);
    ModelResult* result = ctx.currentResult();
    int32_t iterations = result ? result->interiorIterations : 0;
    const int32_t status = result ? result->status : ModelStatus::Terminated;
    ParameterTable& params = *ctx.params;
    if ((status != ModelStatus::Terminated && status != ModelStatus::SubOptimal) ||
        params.intValue(kInteriorGroup, IpmInt::LinSysApproach) == 0)
        return iterations;
    // The normal-equation forms see Q through their dense columns only; the indefinite
    // augmented system holds Q whole, and often ends runs the others cannot.
    ctx.logger->writeLine("The run ended without a verdict; solving with the augmented system.");
    const int previous = params.intValue(kInteriorGroup, IpmInt::LinSysApproach);
    params.setInt(kInteriorGroup, IpmInt::LinSysApproach, 0);
    std::unique_ptr<ModelResult> first = std::move(*ctx.result);
    try {
        runAlgorithm(ctx);
    } catch (...) {
        params.setInt(kInteriorGroup, IpmInt::LinSysApproach, previous);
        throw;
    }
    params.setInt(kInteriorGroup, IpmInt::LinSysApproach, previous);
    ModelResult* second = ctx.currentResult();
    // The second run's answer stands unless it is worse than the first's.
    const bool better = second && (second->status == ModelStatus::Optimal ||
                                   (second->status == ModelStatus::SubOptimal && first->status != ModelStatus::SubOptimal) ||
                                   second->status == ModelStatus::Infeasible || second->status == ModelStatus::Unbounded);
    iterations += second ? second->interiorIterations : 0;
    if (!better) *ctx.result = std::move(first);
    return iterations;
}

void InteriorFlowQpBase::solveWithoutPresolve(RunContext& ctx, const ParameterTable& entry, int32_t iterations) {
    ctx.logger->writeLine("The interior point did not finish the presolved model; solving without presolve.");
    workingCopy_.giveBack(ctx);
    ParameterTable settings(entry);
    settings.setGeneralInt(GenInt::Presolve, 0);
    solveAgain(ctx, std::move(settings), false, iterations);
}

bool InteriorFlowQpBase::scaledRetryDue(const ParameterTable& entry, int32_t status) const {
    return !scaledRetry_ && entry.intValue(kGeneralGroup, GenInt::Presolve) == 0 &&
           (status == ModelStatus::Terminated || status == ModelStatus::SubOptimal);
}

void InteriorFlowQpBase::solveScaled(RunContext& ctx, const ParameterTable& entry, int32_t iterations) {
    ctx.logger->writeLine("The interior point did not finish the unscaled model; solving it scaled.");
    solveAgain(ctx, entry, true, iterations);
}

void InteriorFlowQpBase::solveAgain(RunContext& ctx, ParameterTable settings, bool scaled, int32_t iterations) {
    LocalRun run(ctx.currentProblem(), nullptr, ctx, settings);
    RunControl& control = *ctx.control;
    const bool phaseLogging = control.loggingOn();
    control.setLogging(false);
    std::unique_ptr<InteriorFlowQpBase> flow = freshFlow();
    flow->interiorDriver = interiorDriver;
    flow->scaledRetry_ = scaled;
    try {
        flow->backward(run.ctx);
    } catch (...) {
        control.setLogging(phaseLogging);
        throw;
    }
    control.setLogging(phaseLogging);
    if (!run.result) throw ArgumentNullException();
    run.result->interiorIterations += iterations;
    *ctx.result = std::move(run.result);
}

void InteriorFlowQpBase::backward(RunContext& ctx) {
    const OpenMpThreadScope threads(generalInt(ctx, GenInt::NumThreads));
    const ParameterTable entry(*ctx.params);
    configure(ctx);
    applyQpInstanceOverrides(ctx);
    installPresolver(generalInt(ctx, GenInt::Presolve) != 0 ? 31 : -1);
    printModelSummary(ctx, "");

    // The stages change a copy: the model's own data stays as it was, whichever way the
    // flow ends.
    workingCopy_.take(ctx);
    RunControl& control = *ctx.control;
    control.logPhaseStart(*ctx.logger, "Presolver");
    presolveChain(ctx);
    control.logPhaseEnd(*ctx.logger, "Presolver");

    control.logPhaseStart(*ctx.logger, "Solver");
    int32_t iterations = 0;
    const ModelResult* decided = ctx.currentResult();
    if (decided && uint32_t(decided->status) > uint32_t(ModelStatus::Optimal)) {
        logStatusDeterminedByPresolver(*ctx.logger);
    } else if (!hasEntries(ctx.currentProblem())) {
        ctx.logger->writeLine("Model has been fully presolved.");
    } else {
        try {
            iterations = runInterior(ctx);
        } catch (const IterationLimitException&) {
            // A model without an optimum often runs into the limit: a certificate found on the
            // model is its answer, else the limit stands.
            const ModelResult* limited = ctx.currentResult();
            endWithoutSolution(ctx, ModelStatus::Unknown, limited ? limited->interiorIterations : 0);
            proveVerdict(ctx, ModelStatus::Unknown);
            if ((*ctx.result)->status == ModelStatus::Unknown) throw;
            control.logPhaseEnd(*ctx.logger, "Solver");
            return;
        }
        const ModelResult* result = ctx.currentResult();
        const int32_t status = result ? result->status : ModelStatus::Terminated;
        if (status == ModelStatus::Terminated || status == ModelStatus::Infeasible ||
            status == ModelStatus::Unbounded) {
            if (status == ModelStatus::Terminated) ctx.logger->writeLine("IPM failed to solve the problem.");
            if (status == ModelStatus::Terminated && entry.intValue(kGeneralGroup, GenInt::Presolve) != 0) {
                solveWithoutPresolve(ctx, entry, iterations);
                control.logPhaseEnd(*ctx.logger, "Solver");
                return;
            }
            if (scaledRetryDue(entry, status)) {
                workingCopy_.giveBack(ctx);
                solveScaled(ctx, entry, iterations);
                control.logPhaseEnd(*ctx.logger, "Solver");
                return;
            }
            endWithoutSolution(ctx, ModelStatus::Unknown, iterations);
            proveVerdict(ctx, status);
            control.logPhaseEnd(*ctx.logger, "Solver");
            return;
        }
    }
    if (!ctx.currentResult()) *ctx.result = makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
    restoreApplied(ctx);
    workingCopy_.giveBack(ctx);
    finalCleanUp.backward(ctx);
    reportStationaryPoint(ctx);
    acceptCheckedPoint(ctx);
    if (ModelResult* result = ctx.currentResult()) result->interiorIterations = iterations;
    // A sub-optimal run on the unscaled model (bounds of 1e11 beside entries of 1 stall it)
    // runs once more scaled; its answer stands only when it is optimal.
    const ModelResult* first = ctx.currentResult();
    if (first && !reformulator.foundNotConvex && scaledRetryDue(entry, first->status)) {
        std::unique_ptr<ModelResult> kept = std::move(*ctx.result);
        solveScaled(ctx, entry, iterations);
        const ModelResult* second = ctx.currentResult();
        if (!second || second->status != ModelStatus::Optimal) *ctx.result = std::move(kept);
    }
    control.logPhaseEnd(*ctx.logger, "Solver");
}

void InteriorFlowQpBase::proveVerdict(RunContext& ctx, int32_t claimed) {
    // The verdict stands only with its certificate, found and checked on the user's model:
    // the interior point's own claim (an iterate that only tends to a ray) is not kept
    // without one, and a run that ended undecided gets one where it exists.
    ModelResult& result = **ctx.result;
    const int32_t proven = certifyNoOptimum(ctx.currentProblem(), result, *ctx.params, ctx.control, ctx.logger);
    if (proven == ModelStatus::Infeasible)
        ctx.logger->writeLine("The constraints are infeasible: a Farkas certificate holds on the model.");
    else if (proven == ModelStatus::Unbounded)
        ctx.logger->writeLine("The objective is unbounded: a feasible point and a ray hold on the model.");
    else if (claimed == ModelStatus::Infeasible || claimed == ModelStatus::Unbounded)
        ctx.logger->writeLine("The interior point's verdict has no certificate on the model: status unknown.");
}

void InteriorFlowQpBase::acceptCheckedPoint(RunContext& ctx) {
    ModelResult* result = ctx.currentResult();
    if (reformulator.foundNotConvex || !result || result->status != ModelStatus::SubOptimal) return;
    const ProblemData& problem = ctx.currentProblem();
    const size_t entries = size_t(problem.numColumns()) + size_t(problem.numRows());
    if (result->primal.size() < entries || result->dual.size() < entries) return;
    if (!checkSolution(problem, *result).passes(*ctx.params)) return;
    result->status = ModelStatus::Optimal;
    ctx.logger->writeLine("The run stopped short of its own tolerances at a point that passes the check on the model: "
                          "OPTIMAL.");
}

void InteriorFlowQpBase::reportStationaryPoint(RunContext& ctx) {
    ModelResult* result = ctx.currentResult();
    if (!reformulator.foundNotConvex || !result || result->status != ModelStatus::Optimal) return;
    result->status = ModelStatus::SubOptimal;
    ctx.logger->writeLine(
        "The quadratic objective is not convex: the solution is a stationary point, not a proven minimum.");
}

}  // namespace Tarvo
