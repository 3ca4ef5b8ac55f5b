#include "solver/InteriorLpFlow.h"

#include <cmath>
#include <cstdio>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/ProblemStatistics.h"
#include "simplex/Simplex.h"
#include "solver/ModelPreparation.h"
#include "solver/PresolveModulesA.h"
#include "solver/SimplexFlow.h"
#include "solver/SolutionCheck.h"
#include "solver/SolutionPolishing.h"
#include "solver/StochasticDecomposition.h"

namespace Tarvo {
namespace {

// A crossover race that adds fewer simplex iterations did not decide the LU threshold.
constexpr int32_t kDecisiveCrossoverIterations = 80;
// The largest update limit of the basis factor: the factor's work vector needs that much room.
constexpr int kMaxUpdateRoom = 10000;

int generalInt(const RunContext& ctx, int key) { return ctx.params->intValue(kGeneralGroup, key); }

bool hasUndecidedStatus(const ModelResult* result) {
    return !result || uint32_t(result->status) <= uint32_t(ModelStatus::Optimal);
}

// Solves the received problem with the simplex flow on a run of its own (fresh operator
// slots, the run's control and logger, the run's parameters or `settings` when given) with
// the phase lines off, and takes its result. The phase switch and the optimizer name come
// back on every way out, and "Method" says -2 (the fallback ran) whatever primal-or-dual
// choice the simplex flow wrote over it.
void runSimplexFallback(RunContext& ctx, ProblemData& received, const ParameterTable* settings = nullptr) {
    ParameterTable& params = *ctx.params;
    params.setGeneralInt(GenInt::Method, -2);
    std::unique_ptr<ParameterTable> own;
    if (settings) {
        own = std::make_unique<ParameterTable>(*settings);
        own->setGeneralInt(GenInt::Method, -2);
    }
    RunControl& control = *ctx.control;
    const bool phaseLogging = control.loggingOn();
    const std::string optimizerName = control.optimizerName();
    LocalRun fallback(received, nullptr, ctx, own ? *own : params);
    control.setLogging(false);
    auto restore = [&] {
        control.setLogging(phaseLogging);
        control.setOptimizerName(optimizerName);
        params.setGeneralInt(GenInt::Method, -2);
    };
    try {
        AutoSimplexFlow flow;
        static_cast<IModule&>(flow).backward(fallback.ctx);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (!fallback.result) throw ArgumentNullException();
    *ctx.result = std::move(fallback.result);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Working copy

void WorkingCopy::take(RunContext& ctx) {
    received_ = &ctx.currentProblem();
    copy_ = received_->clone();
    *ctx.problem = copy_.get();
}

void WorkingCopy::giveBack(RunContext& ctx) {
    if (!received_) return;
    *ctx.problem = received_;
    // Built on the copy or on reduced problems; later steps build their own.
    ctx.matrix->reset();
    ctx.factor->reset();
}

// ---------------------------------------------------------------------------------------------
// Shared steps

InteriorFlowParts defaultInteriorFlowParts() {
    InteriorFlowParts parts;
    parts.reducers = currentSimplexFlowParts().reducers;
    parts.dualization = [](RunContext& ctx) { return createDualizationModuleForInterior(ctx); };
    parts.bodyDualization = [](RunContext& ctx, int option) { return createDualizationModuleForInteriorLp(ctx, option); };
    parts.sampledPresolve = [](RunContext& ctx, int option) { return createInteriorPresolveModuleA(ctx, option); };
    // The free-column presolve carries its round limit of 1000; the other slots hold
    // presolve-A modules with the main pass list.
    parts.presolveModuleA = [](int optionFlags, int roundLimit) -> ModulePtr {
        if (roundLimit == 1000) {
            auto freeColumns = std::make_unique<PresolveFreeColumns>(optionFlags);
            freeColumns->roundLimit = roundLimit;
            return freeColumns;
        }
        return std::make_unique<PresolveBase>(optionFlags);
    };
    return parts;
}

int runCrossoverPass(ConcurrentCrossover& race, RunContext& ctx) {
    auto iterations = [&] {
        const ModelResult* result = ctx.currentResult();
        return result ? result->simplexIterations : 0;
    };
    const int32_t before = iterations();
    race.backward(ctx);
    if (iterations() - before < kDecisiveCrossoverIterations) return -1;
    const int chosen = race.mode;
    ctx.params->setSpxReal(SpxReal::LuPivotThreshold, chosen == 0 ? 0.01 : 0.3);
    return chosen;
}

void selectPivotToleranceForBasis(RunContext& ctx) {
    selectPivotToleranceForBasis(ctx, [](SimplexBasisFactor& factor, UnpackedVector& work, const ProblemData& problem,
                                         ModelResult& result, const ParameterTable& params, RunControl* control) {
        return factorizeBasis(factor, work, problem, result, params, control, 0);
    });
}

void selectPivotToleranceForBasis(RunContext& ctx, const BasisFactorizer& factorize) {
    if (!ctx.problem || !*ctx.problem) return;
    const ModelResult* runResult = ctx.currentResult();
    if (!runResult || runResult->status != ModelStatus::Unknown) return;
    double largestPrimal = 0.0, largestDual = 0.0;
    for (double v : runResult->primal) largestPrimal = std::max(largestPrimal, std::fabs(v));
    for (double v : runResult->dual) largestDual = std::max(largestDual, std::fabs(v));
    if (largestPrimal <= 1e6 && largestDual <= 1e6) return;

    const ProblemData& problem = **ctx.problem;
    SimplexBasisFactor factor;
    ParameterTable trial(*ctx.params);
    trial.setSpxReal(SpxReal::LuPivotThreshold, 0.3);
    trial.setSpxReal(SpxReal::LuDropTolerance, 1e-13);
    ModelResult copy(*runResult);
    UnpackedVector work;
    work.reserve(problem.numColumns() + problem.numRows() +
                 std::min(kMaxUpdateRoom, std::max(0, trial.spxInt(SpxInt::MaxUpdates).maximum)));
    if (factorize(factor, work, problem, copy, trial, ctx.control) == 0) return;
    for (double t = 0.3; t > 1e-6;) {
        t /= 10.0;
        trial.setSpxReal(SpxReal::LuPivotThreshold, t);
        copy = *runResult;
        if (factorize(factor, work, problem, copy, trial, ctx.control) == 0) {
            ctx.params->setSpxReal(SpxReal::LuPivotThreshold, t);
            return;
        }
    }
}

bool runInteriorSolveStage(RunContext& ctx, const InteriorDriverMaker& driver, WorkingCopy& problem, bool fallback,
                           int32_t& iterations) {
    iterations = 0;
    if (!hasUndecidedStatus(ctx.currentResult())) {
        logStatusDeterminedByPresolver(*ctx.logger);
        return false;
    }
    if (ctx.currentProblem().numNonzeros() == 0) {
        ctx.logger->writeLine("Model has been fully presolved.");
        PrimalSimplex().backward(ctx);
        return false;
    }
    try {
        InteriorAlgorithm(driver).backward(ctx);
    } catch (const IterationLimitException&) {
        // The interior run used up its iterations without a verdict: with a simplex behind the
        // flow that is a failed run like any other, and the simplex gives the verdict.
        if (!fallback || !ctx.currentResult()) throw;
        (*ctx.result)->status = ModelStatus::Terminated;
    }
    ModelResult* result = ctx.currentResult();
    if (!result) return false;  // a model without columns: nothing ran
    iterations = result->interiorIterations;
    const int32_t status = result->status;
    if (status != ModelStatus::Terminated && status != ModelStatus::Infeasible && status != ModelStatus::Unbounded) {
        result->status = ModelStatus::Unknown;
        return false;
    }
    // The flow ends here: the reductions are dropped with the flow, the received problem goes
    // back into the slot, and the result is one for it.
    problem.giveBack(ctx);
    ProblemData& received = ctx.currentProblem();
    // The interior run's UNBOUNDED is a ray along which the objective falls, with no point
    // behind it: the model may as well be infeasible. The simplex method decides it.
    const bool rayOnly = status == ModelStatus::Unbounded && fallback;
    if (status == ModelStatus::Terminated) ctx.logger->writeLine("IPM failed to solve the problem.");
    if (rayOnly) ctx.logger->writeLine("IPM found an improving ray without a feasible point; the simplex method solves the model.");
    if ((status == ModelStatus::Terminated || rayOnly) && fallback) runSimplexFallback(ctx, received);
    if ((status != ModelStatus::Terminated && !rayOnly) || !fallback) {
        *ctx.result = makeSlackBasisResult(received, *ctx.params);
        (*ctx.result)->status = status == ModelStatus::Terminated ? ModelStatus::Unknown : status;
    }
    (*ctx.result)->interiorIterations = iterations;
    return true;
}

void finishInteriorFlow(RunContext& ctx, WorkingCopy& problem, const ParameterTable& entryParams, bool fallback,
                        const std::function<void()>& restore) {
    bool failed = false;
    try {
        restore();
    } catch (const SimplexNumericalException&) {
        if (!fallback) throw;
        failed = true;
    } catch (const InteriorNumericalException&) {
        if (!fallback) throw;
        failed = true;
    } catch (const NotImplementedException&) {
        if (!fallback) throw;
        failed = true;
    }
    if (failed) {
        // The reductions die with the flow; the received problem goes back into the slot.
        problem.giveBack(ctx);
        ctx.logger->writeLine("Crossover failed to obtain a basic solution; the simplex method solves the model.");
        runSimplexFallback(ctx, ctx.currentProblem(), &entryParams);
        return;
    }
    const ModelResult* result = ctx.currentResult();
    if (!fallback || !result || optimalResultPassesCheck(ctx.currentProblem(), *result, *ctx.params, *ctx.logger))
        return;
    ctx.logger->writeLine("The simplex method solves the model.");
    runSimplexFallback(ctx, ctx.currentProblem(), &entryParams);
}

// ---------------------------------------------------------------------------------------------
// The interior LP flow

InteriorFlowBase2::InteriorFlowBase2(std::string name)
    : BaseFlow(std::move(name)), parts(defaultInteriorFlowParts()) {}

InteriorFlowBase2::~InteriorFlowBase2() = default;

void InteriorFlowIps2::configure(RunContext& ctx) {
    ctx.params->setInt(kInteriorGroup, IpmInt::Method, 0);
    ctx.control->setOptimizerName(name());
    InteriorFlowBase2::configure(ctx);
}

// The OpenMP thread count is set by backward for the whole flow (and restored after it).
void InteriorFlowBase2::configure(RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    params.setGeneralInt(GenInt::EnableStochasticLP, 0);
    buildPresolveModules(params);
    params.setSpxInt(SpxInt::CrashPolishing, 0);
    const int threads = generalInt(ctx, GenInt::NumThreads);
    concurrentSimplex.threadBudget = threads;
    concurrentCrossover.threadBudget = threads;
    concurrentPushingFree.threadBudget = threads;
    finalCleanUp.simplex = &concurrentSimplex;
    finalCleanUp.pushingFree = &concurrentPushingFree;
    concurrentCrossover.variantFlag = 1;
    presolveIsOne = generalInt(ctx, GenInt::Presolve) == 1;
    sampledPresolveScaling.mode = 0;
}

void InteriorFlowBase2::buildPresolveModules(ParameterTable& params) {
    auto main = std::make_unique<LpPresolveModule>();
    configureMainPresolve(main->settings, params);
    presolveModules[0] = std::move(main);
    // The presolve run after the second reducer C substitutes more eagerly.
    reducerPresolve = std::make_unique<LpPresolveModule>();
    configureReducerPresolve(reducerPresolve->settings);
    secondaryPresolve = std::make_unique<LpPresolveModule>();
    matrixScaling = std::make_unique<MatrixScalingModule>();
    objectiveScaling = std::make_unique<DecimalScalingObj>();
    boundScaling = std::make_unique<DecimalScalingBound>();
}

void InteriorFlowBase2::backward(RunContext& ctx) {
    // An exception leaves the slot at the problem the flow received: the copies the stages
    // put there die with the flow.
    ProblemData* const entry = *ctx.problem;
    try {
        solveAll(ctx);
    } catch (...) {
        *ctx.problem = entry;
        throw;
    }
}

void InteriorFlowBase2::solveAll(RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    // The settings a simplex fallback after the restore stages runs with: the stages change
    // the LU and snapping settings of the run as they go.
    const ParameterTable entryParams(params);
    interiorIterations = 0;
    simplexFallback = params.intValue(kInteriorGroup, IpmInt::Emphasis) != 1;
    // The calling thread's count only: a flow racing on a thread of its own sets its own.
    const OpenMpThreadScope threads(generalInt(ctx, GenInt::NumThreads));
    // The two-stage decomposition belongs to the simplex flow (configure turns it off for the
    // simplex runs of this flow); the log says it does not run.
    if (generalInt(ctx, GenInt::EnableStochasticLP) == 1)
        logTwoStageNotApplied(*ctx.logger, std::string("it runs in the simplex flow, and the model is solved by the "
                                                       "interior-point method") +
                                               (generalInt(ctx, GenInt::Method) == 2
                                                    ? " (\"Method\" 2)"
                                                    : ", the method chosen for a model of its size"));
    configure(ctx);
    ModelRandomizer randomizer(0.1, 0.0);
    randomizer.forward(ctx);

    if (applyKnownInstanceOverrides(ctx)) {
        // The body does everything: no large-model rule, copy, summary or phase of this flow.
        if (parts.flowBody) {
            parts.flowBody(ctx);
        } else {
            InteriorLpMethodFlow body;
            body.parts = parts;
            static_cast<IModule&>(body).backward(ctx);
        }
        randomizer.backward(ctx);
        return;
    }
    if (generalInt(ctx, GenInt::Presolve) == -1) {
        const ProblemData& problem = ctx.currentProblem();
        if (largeModelWantsPresolve(problem.numColumns(), problem.numRows(), problem.numNonzeros(),
                                    problem.computeStatistics(params))) {
            params.setGeneralInt(GenInt::Presolve, 1);
            params.setGeneralInt(GenInt::PostScaling, 0);
        }
    }
    // The stages change a copy; the problem the flow received stays as it is.
    unreducedProblem.take(ctx);
    printModelSummary(ctx, "");
    ctx.control->logPhaseStart(*ctx.logger, "Presolver");
    presolveStage(ctx);
    ctx.control->logPhaseEnd(*ctx.logger, "Presolver");

    ctx.control->logPhaseStart(*ctx.logger, "Solver");
    if (runInteriorSolveStage(ctx, parts.interiorDriver, unreducedProblem, simplexFallback, interiorIterations)) {
        ctx.control->logPhaseEnd(*ctx.logger, "Solver");
        randomizer.backward(ctx);
        return;
    }
    finishInteriorFlow(ctx, unreducedProblem, entryParams, simplexFallback, [&] {
        solveStage(ctx);
        unreducedProblem.giveBack(ctx);
        finalCleanUp.backward(ctx);
    });
    ctx.control->logPhaseEnd(*ctx.logger, "Solver");
    if (ModelResult* result = ctx.currentResult()) result->interiorIterations = interiorIterations;
    randomizer.backward(ctx);
}

void InteriorFlowBase2::presolveStage(RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    const ModelReducerFactories& make = parts.reducers;
    crossover.variant = 0;
    reducersApplied = false;
    const int p = generalInt(ctx, GenInt::Presolve);
    const int f = params.intValue(kInteriorGroup, IpmInt::FreeVariableHandling);
    bool repeated = true;  // the repeated-structure answer, true when not asked
    ModelValueCleanUp().forward(ctx);
    // "Presolve" 0: the reductions that make the model fit for the interior point still run,
    // but no presolver decides the run's status; one that finds a status leaves the model as
    // it was, and the optional presolve-A passes do not run.
    const bool decides = p != 0;
    if (auto* main = dynamic_cast<LpPresolveModule*>(mainPresolve())) main->claimsStatus = decides;
    reducerPresolve->claimsStatus = decides;
    secondaryPresolve->claimsStatus = decides;
    boundTightening.claimsStatus = decides;

    if (!presolveIsOne) {
        if (!ctx.currentResult() && make.reducerA)
            reducers[kReducerA] = make.reducerA(ctx.currentProblem(), params, {10, 0.1, 10, 0.5, 100, 0.2, 100});
        double share = 0.33;
        if (ModelReducer* a = reducer(kReducerA)) {
            a->forward(ctx);
            share = 0.5;
        }
        repeated = chooseFirstReducerC(make, ctx, share, true, reducers[kReducerC]) != 0;
        if (ModelReducer* c = reducer(kReducerC)) {
            c->forward(ctx);
            reducersApplied = true;
        }
    }
    if (!ctx.currentResult() && make.reducerF) reducers[kReducerF] = make.reducerF(ctx.currentProblem(), params);
    if (ModelReducer* reducerF = reducer(kReducerF)) reducerF->forward(ctx);
    if (IModule* presolve = mainPresolve()) presolve->forward(ctx);
    if (!ctx.currentResult() && make.reducerD) reducers[kReducerD] = make.reducerD(ctx.currentProblem(), params);
    if (ModelReducer* reducerD = reducer(kReducerD)) reducerD->forward(ctx);

    const ProblemData& presolved = ctx.currentProblem();
    if (!presolveIsOne || 2 * int64_t(presolved.numRows()) > presolved.numColumns()) {
        if (!ctx.currentResult() && parts.dualization) dualization = parts.dualization(ctx);
        if (dualization) dualization->forward(ctx);
    }
    if (!presolveIsOne) {
        // The sampled presolve decides on the equality form of the model.
        Equalizer trial;
        trial.forward(ctx);
        if (parts.sampledPresolve && decides) sampledPresolve = parts.sampledPresolve(ctx, 31);
        sampledPresolveUsed = sampledPresolve != nullptr;
        trial.backward(ctx);
        if (sampledPresolveUsed) {
            params.setGeneralInt(GenInt::PostScaling, 0);
            params.setSpxReal(SpxReal::ObjectiveExponentOffset, 0);
            params.setSpxReal(SpxReal::ObjectiveScale, 0);
            sampledPresolveScaling.mode = 1;
        }
    }
    matrixScaling->forward(ctx);
    objectiveScaling->forward(ctx);
    boundScaling->forward(ctx);

    if (!ctx.currentResult() && !reducersApplied && repeated) reducers[kReducerC2] = makeReducerC(make, ctx, 500, 0.7);
    if (ModelReducer* c2 = reducer(kReducerC2)) {
        c2->forward(ctx);
        reducerPresolve->forward(ctx);
        reducersApplied = true;
    }
    if (!ctx.currentResult() && make.reducerA)
        reducers[kReducerA2] = make.reducerA(ctx.currentProblem(), params, {500, 0.01, 100, 0.3, 100, 1.0, 10000});
    if (ModelReducer* a2 = reducer(kReducerA2)) a2->forward(ctx);

    if (!presolveIsOne) {
        if (f == 1) {
            const ProblemData& problem = ctx.currentProblem();
            const int32_t k = countFreeVariables(problem);
            if (k >= 0.015 * problem.numColumns() || k >= 80) boundTightening.forward(ctx);
            if (parts.presolveModuleA && !freeVariablePresolve && decides)
                freeVariablePresolve = parts.presolveModuleA(65535, 1000);
            if (freeVariablePresolve) freeVariablePresolve->forward(ctx);
        } else if (f == 2) {
            if (make.reducerF) reducers[kReducerF2] = make.reducerF(ctx.currentProblem(), params);
            if (ModelReducer* f2 = reducer(kReducerF2)) f2->forward(ctx);
            const int32_t k0 = ctx.currentProblem().computeStatistics(params).numFreeColumns;
            boundTightening.forward(ctx);
            if (boundTightening.changedCount > 0 || reducer(kReducerA2)) {
                secondaryPresolve->forward(ctx);
                if (params.intValue(kInteriorGroup, IpmInt::Formulation) == -1) {
                    const int32_t k1 = ctx.currentProblem().computeStatistics(params).numFreeColumns;
                    if (k0 > 4096 && k1 < 2048) params.setInt(kInteriorGroup, IpmInt::Formulation, 1);
                }
            }
        }
    }

    // Row slacks carry no cost in a linear program; a model that says otherwise is broken.
    const ProblemData& problem = ctx.currentProblem();
    const int32_t n = problem.numColumns();
    double slackCost = 0.0;
    for (int32_t i = 0; i < problem.numRows(); ++i) slackCost += std::fabs(problem.objective()[n + i]);
    if (slackCost != 0.0) {
        std::printf("row_obj = %g\n", slackCost);
        std::fflush(stdout);
        throw ErrorException();
    }
    equalizer.forward(ctx);
    if (sampledPresolveUsed && sampledPresolve) {
        sampledPresolve->forward(ctx);
        sampledPresolveScaling.forward(ctx);
    }
    if (!hasUndecidedStatus(ctx.currentResult())) logStatusDeterminedByPresolver(*ctx.logger);
    else if (ctx.currentProblem().numNonzeros() == 0) ctx.logger->writeLine("Model has been fully presolved.");
}

bool InteriorFlowBase2::runInteriorSolve(RunContext& ctx) {
    return runInteriorSolveStage(ctx, parts.interiorDriver, unreducedProblem, simplexFallback, interiorIterations);
}

void InteriorFlowBase2::restoreInnerStages(RunContext& ctx, int f, int m) {
    ModelReducer* a2 = reducer(kReducerA2);
    if (f == 1) {
        const bool freeReduced = freeVariablePresolve != nullptr;
        if (freeReduced || a2) crossoverPass(ctx);
        if (freeReduced) {
            freeVariablePresolve->backward(ctx);
            simplexCleanUp(ctx);
        }
        boundTightening.backward(ctx);
        simplexCleanUp(ctx);
    } else {
        ModelReducer* f2 = reducer(kReducerF2);
        const bool tightened = boundTightening.changedCount > 0;
        if (tightened || a2 || f2) {
            crossoverPass(ctx);
            simplexCleanUp(ctx);
        }
        if (tightened || a2) {
            secondaryPresolve->backward(ctx);
            boundTightening.backward(ctx);
            simplexCleanUp(ctx);
        } else {
            boundTightening.backward(ctx);  // nothing tightened: only puts the problem back
        }
        if (f2) {
            f2->backward(ctx);
            simplexCleanUp(ctx);
        }
    }
    if (a2) {
        a2->backward(ctx);
        simplexCleanUp(ctx);
    }
    if (ModelReducer* c2 = reducer(kReducerC2)) {
        const ModelResult* result = ctx.currentResult();
        if (result && int64_t(ctx.currentProblem().numColumns()) + ctx.currentProblem().numRows() > 2500)
            crossoverPass(ctx);
        simplexCleanUp(ctx);
        reducerPresolve->backward(ctx);
        simplexCleanUp(ctx);
        {
            SolutionPolishStep polish;
            polish.forward(ctx);
            dualSimplex.backward(ctx);
            polish.backward(ctx);
        }
        c2->backward(ctx);
        concurrentCrossover.destroyOptimizers();
        concurrentCrossover.mode = m;
        concurrentCrossover.variantFlag = 0;
    }
}

void InteriorFlowBase2::solveStage(RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    const int f = params.intValue(kInteriorGroup, IpmInt::FreeVariableHandling);
    const ProblemStatistics stats = ctx.currentProblem().computeStatistics(params);
    const int m = stats.minAbsMatrix / (stats.maxAbsMatrix + 1.0) < 1e-10 && stats.minAbsMatrix < 1e-7 ? 1 : -1;
    if (sampledPresolveUsed && sampledPresolve) {
        sampledPresolveScaling.backward(ctx);
        sampledPresolve->backward(ctx);
    }
    equalizer.backward(ctx);
    restoreInnerStages(ctx, f, m);
    if (m != -1) concurrentCrossover.mode = m;

    // The final race chooses the LU pivot threshold of the races that follow.
    const int a = crossoverPass(ctx);
    for (ConcurrentBase* race : {static_cast<ConcurrentBase*>(&concurrentCrossover),
                                 static_cast<ConcurrentBase*>(&concurrentSimplex),
                                 static_cast<ConcurrentBase*>(&concurrentPushingFree)}) {
        race->destroyOptimizers();
        race->mode = a;
    }
    concurrentCrossover.variantFlag = 1;
    params.setSpxInt(SpxInt::PrimalSnapMode, 2);
    params.setSpxInt(SpxInt::DualSnapMode, 1);
    concurrentSimplex.backward(ctx);
    concurrentPushingFree.backward(ctx);
    concurrentCrossover.backward(ctx);
    concurrentCrossover.destroyOptimizers();
    concurrentPushingFree.backward(ctx);
    concurrentSimplex.backward(ctx);
    params.setSpxInt(SpxInt::PrimalSnapMode, 0);
    params.setSpxInt(SpxInt::DualSnapMode, 0);

    boundScaling->backward(ctx);
    objectiveScaling->backward(ctx);
    matrixScaling->backward(ctx);
    promoteToOptimalIfWithinTolerances(ctx);
    simplexCleanUp(ctx);
    if (dualization) {
        dualization->backward(ctx);
        simplexCleanUp(ctx);
        concurrentPushingFree.forward(ctx);
        concurrentCrossover.backward(ctx);
        concurrentPushingFree.backward(ctx);
    }
    if (ModelReducer* reducerD = reducer(kReducerD)) {
        simplexCleanUp(ctx);
        reducerD->backward(ctx);
        promoteToOptimalIfWithinTolerances(ctx);
    }
    simplexCleanUp(ctx);
    if (IModule* presolve = mainPresolve()) presolve->backward(ctx);
    promoteToOptimalIfWithinTolerances(ctx);
    tuneFactorTolerancesForLargeSolution(ctx);
    if (ModelReducer* reducerF = reducer(kReducerF)) reducerF->backward(ctx);
    if (ModelReducer* c = reducer(kReducerC)) {
        simplexCleanUp(ctx);
        restoreReducerCWithCrossover(*c, crossover.variant, ctx, [&](RunContext& run) { crossover.backward(run); });
    }
    if (ModelReducer* a = reducer(kReducerA)) {
        simplexCleanUp(ctx);
        a->backward(ctx);
        promoteToOptimalIfWithinTolerances(ctx);
        tuneFactorTolerancesForLargeSolution(ctx);
    }
}

}  // namespace Tarvo
