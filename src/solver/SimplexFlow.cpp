#include "solver/SimplexFlow.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <mutex>
#include <sstream>

#include "solver/ColumnGeneration.h"
#include "solver/DualBranchStage.h"
#include "solver/Dualization.h"
#include "solver/EngineRays.h"
#include "solver/FlowCounters.h"
#include "solver/FlowHelpers.h"
#include "solver/GeneralBenders.h"
#include "solver/LpPresolveModule.h"
#include "solver/ModelPreparation.h"
#include "solver/SimplexAutoTune.h"
#include "solver/Perturbation.h"
#include "solver/NetworkFlowModule.h"
#include "solver/StochasticDecomposition.h"
#include "core/Base64.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "core/RunStop.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexLogger.h"

namespace Tarvo {
namespace {

constexpr unsigned char kFingerprintMask = 0x5A;

std::mutex partsMutex;

// The parts built into the library: the min-cost-flow step, the two-stage decomposition and
// the presolve.
SimplexFlowParts& installedParts() {
    static auto* parts = [] {
        auto* built = new SimplexFlowParts();  // lives to exit
        built->networkSolver = makeNetworkFlowStep;
        built->blockStructure = makeTwoStageDecomposition;
        built->decomposition = makeGeneralBendersDecomposition;
        built->presolveModule = makeSimplexPresolveModule;
        built->reducers = builtInModelReducers();
        return built;
    }();
    return *parts;
}

int generalInt(const RunContext& ctx, int key) { return ctx.params->intValue(kGeneralGroup, key); }

// The next iteration line starts under a fresh header, unless the run writes nothing.
void resetLineCounter(const RunContext& ctx) {
    if (!ctx.logger->muted()) SimplexLogger::resetHeaderCounter();
}

// The phase of the given name around one part of the flow; the end line is written only
// when the part returns normally.
template <typename Body>
void inPhase(RunContext& ctx, const char* phase, Body&& body) {
    ctx.control->logPhaseStart(*ctx.logger, phase);
    body();
    ctx.control->logPhaseEnd(*ctx.logger, phase);
}

// Runs a module that may solve the whole model, in the Solver phase. An optimal result is
// completed by `complete`; any other is dropped, so that the general path starts afresh.
template <typename Complete>
bool trySolveWhole(RunContext& ctx, IModule& module, Complete&& complete) {
    bool solved = false;
    inPhase(ctx, "Solver", [&] {
        module.forward(ctx);
        module.backward(ctx);
        const ModelResult* result = ctx.currentResult();
        solved = result && result->status == ModelStatus::Optimal;
        if (solved) complete();
    });
    if (!solved) {
        resetLineCounter(ctx);
        ctx.result->reset();
    }
    return solved;
}

}  // namespace

BlockSolveFunction makePrimalBlockSolve(int32_t wholeNonzeros, RestrictedPresolveFactory presolve) {
    return [wholeNonzeros, presolve = std::move(presolve)](RunContext& block) {
        SimplexAutoTune tune;
        tune.forward(block);
        runCrashPrimalSolve(block, presolve);
        runColumnGeneration(block);
        PrimalSimplex(formatBlockProgress(wholeNonzeros, block.currentProblem().numNonzeros())).backward(block);
        tune.backward(block);
    };
}

BlockSolveFunction makeDualBlockSolve(int32_t wholeNonzeros) {
    return [wholeNonzeros](RunContext& block) {
        DualSimplex dual(formatBlockProgress(wholeNonzeros, block.currentProblem().numNonzeros()));
        SimplexAutoTune tune;
        tune.forward(block);
        runDualBranchStage(block);
        dual.backward(block);
        tune.backward(block);
    };
}

SimplexFlowParts currentSimplexFlowParts() {
    std::lock_guard<std::mutex> lock(partsMutex);
    return installedParts();
}

SimplexFlowParts setSimplexFlowParts(SimplexFlowParts parts) {
    std::lock_guard<std::mutex> lock(partsMutex);
    SimplexFlowParts previous = std::move(installedParts());
    installedParts() = std::move(parts);
    return previous;
}

AutoSimplexFlow::AutoSimplexFlow() : BaseFlow("Simplex method"), parts_(currentSimplexFlowParts()) {}

// The working copy outlives every module that may still point at it.
AutoSimplexFlow::~AutoSimplexFlow() = default;

bool largeModelWantsPresolve(int64_t columns, int64_t rows, int64_t nonzeros, const ProblemStatistics& s) {
    return columns > 700000 && rows > 150000 && nonzeros < 5000000 && s.maxAbsBound > 100000 &&
           s.minAbsBound < 0.001 && s.maxAbsCost > 1e7 && s.minAbsCost < 100 && s.maxAbsMatrix > 100000 &&
           s.minAbsMatrix < 10000;
}

std::string makeModelFingerprint(const ProblemData& problem) {
    double largest = 0.0;
    for (int32_t k = 0; k < problem.numNonzeros(); ++k) largest = std::max(largest, std::fabs(problem.values()[k]));
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << problem.numRows() << ' ' << problem.numColumns() << ' ' << unsigned(problem.numNonzeros()) << ' '
         << largest;
    std::string bytes = text.str();
    for (char& c : bytes) c = char(static_cast<unsigned char>(c) ^ kFingerprintMask);
    std::string encoded = base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::reverse(encoded.begin(), encoded.end());
    return encoded;
}

void AutoSimplexFlow::takeWorkingCopy(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    workingCopy_ = problem.clone();
    callerProblem_ = &problem;
    *ctx.problem = workingCopy_.get();
}

void AutoSimplexFlow::dropWorkingCopy(RunContext& ctx) {
    if (!callerProblem_) return;
    *ctx.problem = callerProblem_;
    callerProblem_ = nullptr;
    // Both were built on the copy; the final checks build their own on the caller's problem.
    ctx.matrix->reset();
    ctx.factor->reset();
    workingCopy_.reset();
}

void AutoSimplexFlow::finish(RunContext& ctx) {
    dropWorkingCopy(ctx);
    finalCleanUp.backward(ctx);
}

void AutoSimplexFlow::runPushPass(RunContext& ctx) {
    pushingFree.forward(ctx);
    try {
        crossover.backward(ctx);
    } catch (...) {
        pushingFree.backward(ctx);  // the pushed bounds go back whichever way the run ends
        throw;
    }
    pushingFree.backward(ctx);
}

void AutoSimplexFlow::backward(RunContext& ctx) {
    ++simplexFlowCounters().simplexFlows;
    ParameterTable& params = *ctx.params;
    configure(ctx);
    resetLineCounter(ctx);
    params.setSpxInt(SpxInt::CrashPolishing, 0);
    params.setSpxInt(SpxInt::PrimalPricingInUse, params.spxInt(SpxInt::PrimalPricing).value);
    params.setSpxInt(SpxInt::DualPricingInUse, params.spxInt(SpxInt::DualPricing).value);
    // The engines keep the rays of their INFEASIBLE and UNBOUNDED proofs: they reach the
    // result as its certificates, which the final check of such a status then only measures.
    // A result decided before the run keeps what it has; an undecided one carries no ray in.
    params.setSpxInt(SpxInt::StoreRays, 1);
    ModelResult* given = ctx.currentResult();
    const bool decided = given && given->status != ModelStatus::Unknown;
    if (given && !decided) {
        given->dualRay.reset();
        given->primalRay.reset();
    }
    const bool warmStart = given != nullptr;
    // Simplex int 4 solves a transformed copy of the model, as does a model with tiny-range
    // columns under large coefficients; the result comes back onto the model at the end, and
    // on an exception (a limit's result is the model's, and so is the run's problem slot).
    ModelRandomizer randomizer(0.1, 0.0);
    randomizer.forward(ctx);
    randomizer.scaleTinyRangeColumns(ctx);
    ctx.control->setOptimizerName(name());
    try {
        solveModel(ctx, warmStart);
    } catch (...) {
        randomizer.backward(ctx);
        throw;
    }
    randomizer.backward(ctx);
    if (ModelResult* result = ctx.currentResult(); result && !decided) shapeEngineRays(ctx.currentProblem(), *result);
}

void AutoSimplexFlow::solveModel(RunContext& ctx, bool warmStart) {
    ParameterTable& params = *ctx.params;
    ModulePtr network;
    if (generalInt(ctx, GenInt::EnableNetworkFlow) == 1 && parts_.networkSolver) network = parts_.networkSolver(ctx);
    printModelSummary(ctx, "");
    if (network) {
        ctx.logger->writeLine("Detected MinCostFlow structure.");
        ctx.control->restartClock();
        // The network solve replaces the run's result. A flow it could not prove optimal
        // (status TERMINATED) is no answer: the model then takes the ordinary path below,
        // from the result the run had before.
        std::unique_ptr<ModelResult> previous;
        if (const ModelResult* given = ctx.currentResult()) previous = std::make_unique<ModelResult>(*given);
        inPhase(ctx, "Solver", [&] { network->backward(ctx); });
        const ModelResult* solved = ctx.currentResult();
        if (!solved || solved->status != ModelStatus::Terminated) return;
        ctx.logger->writeLine("[WARN ] The network solve did not prove its flow optimal; the simplex method solves "
                              "the model.");
        *ctx.result = std::move(previous);
    }

    // A warm start, or no presolve: one simplex run on the model as it is. Without presolve
    // the model also goes unscaled, so the solve runs with the tolerances of the tuning step
    // (the main solve of the presolve path has them too): at 1e-6 on an unscaled model a
    // point can pass as optimal with its objective visibly off (pilot: 2e-6 relative).
    if (warmStart || generalInt(ctx, GenInt::Presolve) == 0) {
        if (generalInt(ctx, GenInt::EnableStochasticLP) == 1 && parts_.blockStructure)
            logTwoStageNotApplied(*ctx.logger, std::string("it runs on the presolve path, and the model is solved ") +
                                                   (warmStart ? "from the basis it was given"
                                                              : "without presolve (\"Presolve\" 0)"));
        inPhase(ctx, "Solver", [&] {
            SolveTolerances tolerances;
            if (!warmStart && params.spxInt(SpxInt::AutoTune).value != 0) tolerances.tighten(params);
            if (generalInt(ctx, GenInt::Method) == 0) primalSimplex.backward(ctx);
            else dualSimplex.backward(ctx);
            tolerances.restore(params);
            finalCleanUp.backward(ctx);
        });
        return;
    }

    takeWorkingCopy(ctx);
    if (params.spxInt(SpxInt::InstanceOverrides).value == 1) applyInstanceOverrides(ctx);
    ModelValueCleanUp().forward(ctx);

    if (generalInt(ctx, GenInt::EnableStochasticLP) == 1 && parts_.blockStructure) {
        if (ModulePtr blocks = parts_.blockStructure(ctx)) {
            if (trySolveWhole(ctx, *blocks, [&] { finish(ctx); })) return;
            ctx.logger->writeLine("Two-stage decomposition ended without an optimal answer: the model is solved "
                                  "without it.");
        }
    }

    buildPresolveModules(params);
    if (generalInt(ctx, GenInt::Presolve) == -1) {
        const ProblemData& problem = ctx.currentProblem();
        if (largeModelWantsPresolve(problem.numColumns(), problem.numRows(), problem.numNonzeros(),
                                    problem.computeStatistics(params))) {
            params.setGeneralInt(GenInt::Presolve, 1);
            params.setGeneralInt(GenInt::PostScaling, 0);
        }
    }
    presolveIsOne = generalInt(ctx, GenInt::Presolve) == 1;

    inPhase(ctx, "Presolver", [&] {
        presolveStage(ctx);
        const ModelResult* result = ctx.currentResult();
        if (result && uint32_t(result->status) > uint32_t(ModelStatus::Optimal))
            logStatusDeterminedByPresolver(*ctx.logger);
        else if (ctx.currentProblem().numNonzeros() == 0)
            ctx.logger->writeLine("Model has been fully presolved.");
    });

    if (generalInt(ctx, GenInt::EnableGeneralBenders) == 1 && parts_.decomposition) {
        // The restores of the presolve stage run before the final check.
        if (ModulePtr decomposition = parts_.decomposition(ctx))
            if (trySolveWhole(ctx, *decomposition, [&] { solveStage(ctx); })) return;
    }

    inPhase(ctx, "Solver", [&] {
        selectSimplexMethod(*this, ctx);
        if (generalInt(ctx, GenInt::Method) == 0) runPrimalPath(ctx);
        else runDualPath(ctx);
        params.setSpxInt(SpxInt::CrashStart, 0);
        const ModelResult* result = ctx.currentResult();
        if (!result || result->status == ModelStatus::Unknown || result->status == ModelStatus::Optimal)
            ctx.logger->writeLine("Postsolver started.");
        solveStage(ctx);
    });
}

void AutoSimplexFlow::buildPresolveModules(ParameterTable& params) {
    // Presolver B (or C) fills the first module, presolve slots 4 and 3, the presolve run
    // after the second reducer C and the presolve of the solve paths.
    if (parts_.presolveModule) {
        presolveModules[0] = parts_.presolveModule(params, 0);
        presolveModules[3] = parts_.presolveModule(params, 1);
        presolveModules[2] = parts_.presolveModule(params, 2);
        reducerPresolve = parts_.presolveModule(params, 3);
        secondaryPresolve = parts_.presolveModule(params, 4);
    }
    matrixScaling = std::make_unique<MatrixScalingModule>();
    objectiveScaling = std::make_unique<DecimalScalingObj>();
    boundScaling = std::make_unique<DecimalScalingBound>();
}

namespace {

// Settings of the first and the second reducer-A attempt.
constexpr ReducerASettings kReducerAFirst{10, 0.1, 10, 0.5, 100, 0.2, 100};
constexpr ReducerASettings kReducerASecond{500, 0.01, 100, 0.3, 100, 1.0, 10000};

}  // namespace

bool passesReducerSizeGate(int64_t n, int64_t m, int64_t z) {
    return (3 * n > m && m < 5000000 && z < 10000000) || (20 * n > m && m < 200000) ||
           (z < 11000000 && n >= 630001 && n <= 659999 && m >= 330001 && m <= 349999);
}

void AutoSimplexFlow::placeReducer(ReducerSlot slot, RunContext& ctx, const std::function<ModelReducerPtr()>& make) {
    if (!ctx.currentResult() && make) reducers[slot] = make();
    forwardReducer(slot, ctx);
}

void AutoSimplexFlow::forwardReducer(ReducerSlot slot, RunContext& ctx) {
    ModelReducer* made = reducer(slot);
    if (!made) return;
    const ProblemData& before = ctx.currentProblem();
    const int64_t rows = before.numRows(), columns = before.numColumns(), nonzeros = before.numNonzeros();
    made->forward(ctx);
    if (!made->forwarded()) return;
    const ProblemData& after = ctx.currentProblem();
    SimplexFlowCounters& counters = simplexFlowCounters();
    ++counters.reducersApplied[slot];
    counters.reducerRowsRemoved[slot] += rows - after.numRows();
    counters.reducerColumnsRemoved[slot] += columns - after.numColumns();
    counters.reducerNonzerosRemoved[slot] += nonzeros - after.numNonzeros();
}

void AutoSimplexFlow::solveThenRestore(RunContext& ctx, ReducerSlot slot) {
    if (ModelReducer* made = reducer(slot)) {
        runPrimal(ctx);
        made->backward(ctx);
    }
}

// Reducer A, the reducer-C attempts, reducer F, the main presolve, reducer D, the dualization
// decision, the three scalings, and the second reducer-C and reducer-A attempts, in this order.
void AutoSimplexFlow::presolveStage(RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    const ModelReducerFactories& make = parts_.reducers;
    auto factory = [&](const auto& build) -> std::function<ModelReducerPtr()> {
        if (!build) return {};
        return [&] { return build(ctx.currentProblem(), params); };
    };
    crossover.variant = 0;
    reducersApplied = false;
    int repeated = -1;  // the repeated-structure answer: -1 not asked, 0 no, 1 yes
    if (!presolveIsOne) {
        double share = 0.33;
        if (make.reducerA) {
            placeReducer(kReducerA, ctx, [&] { return make.reducerA(ctx.currentProblem(), params, kReducerAFirst); });
            if (reducer(kReducerA)) share = 0.5;
        }
        repeated = chooseFirstReducerC(make, ctx, share, !ctx.currentResult(), reducers[kReducerC]);
        if (reducer(kReducerC)) {
            forwardReducer(kReducerC, ctx);
            reducersApplied = true;
        }
    }
    placeReducer(kReducerF, ctx, factory(make.reducerF));
    if (IModule* presolve = mainPresolve()) presolve->forward(ctx);
    placeReducer(kReducerD, ctx, factory(make.reducerD));
    const ProblemData& presolved = ctx.currentProblem();
    if (!presolveIsOne || 2 * int64_t(presolved.numRows()) > presolved.numColumns()) {
        if (!ctx.currentResult()) dualization = createDualizationModuleForSimplex(ctx);
        if (dualization) dualization->forward(ctx);
    }
    matrixScaling->forward(ctx);
    objectiveScaling->forward(ctx);
    boundScaling->forward(ctx);
    if (!ctx.currentResult() && !reducersApplied && repeated != 0) reducers[kReducerC2] = makeReducerC(make, ctx, 500, 0.7);
    if (reducer(kReducerC2)) {
        forwardReducer(kReducerC2, ctx);
        if (reducerPresolve) reducerPresolve->forward(ctx);
        reducersApplied = true;
    }
    if (make.reducerA)
        placeReducer(kReducerA2, ctx, [&] { return make.reducerA(ctx.currentProblem(), params, kReducerASecond); });
}

// Every reduction of the presolve stage is restored in reverse order, with simplex runs, push
// passes and crossovers between the steps, and the final clean-up at the end.
void AutoSimplexFlow::solveStage(RunContext& ctx) {
    solveThenRestore(ctx, kReducerA2);
    if (ModelReducer* c2 = reducer(kReducerC2)) {
        runPrimal(ctx);
        if (reducerPresolve) reducerPresolve->backward(ctx);
        runPrimal(ctx);
        ModulePtr polish = parts_.solutionPolish ? parts_.solutionPolish(ctx) : nullptr;
        if (polish) polish->forward(ctx);
        runDual(ctx);
        if (polish) polish->backward(ctx);
        c2->backward(ctx);
        runCrossover(ctx);
    }
    runPrimal(ctx);
    runPushPass(ctx);
    runPrimal(ctx);
    boundScaling->backward(ctx);
    objectiveScaling->backward(ctx);
    matrixScaling->backward(ctx);
    promote(ctx);
    runPrimal(ctx);
    if (dualization) {
        dualization->backward(ctx);
        runPrimal(ctx);
        runPushPass(ctx);
    }
    if (reducer(kReducerD)) {
        solveThenRestore(ctx, kReducerD);
        promote(ctx);
    }
    runPrimal(ctx);
    if (IModule* presolve = mainPresolve()) presolve->backward(ctx);
    promote(ctx);
    tune(ctx);
    if (ModelReducer* f = reducer(kReducerF)) f->backward(ctx);
    if (ModelReducer* c = reducer(kReducerC)) {
        runPrimal(ctx);
        restoreReducerCWithCrossover(*c, crossover.variant, ctx, [this](RunContext& run) { runCrossover(run); });
    }
    if (reducer(kReducerA)) {
        solveThenRestore(ctx, kReducerA);
        promote(ctx);
        tune(ctx);
    }
    finish(ctx);
}

void AutoSimplexFlow::runPrimalPath(RunContext& ctx) {
    if (ctx.currentResult()) {
        runPrimal(ctx);
        crossover.variant = 0;
        runPushPass(ctx);
        runPrimal(ctx);
        return;
    }
    const ParameterTable& params = *ctx.params;
    if (parts_.reducers.reducerE) {
        ModelReducerPtr e = parts_.reducers.reducerE(ctx.currentProblem(), params, 1);
        const ProblemData& problem = ctx.currentProblem();
        // Kept only when it shrinks the model enough to pay for itself.
        const ProblemData* reduced = e ? e->reducedProblem() : nullptr;
        if (reduced && problem.numNonzeros() >= reduced->numNonzeros() &&
            1.5 * problem.numRows() > double(reduced->numRows())) {
            reducers[kReducerE] = std::move(e);
            forwardReducer(kReducerE, ctx);
        }
    }
    if ((reducer(kReducerE) || reducer(kReducerA2)) && secondaryPresolve) secondaryPresolve->forward(ctx);
    std::unique_ptr<SingletonSubstitutionModule> stage = createSingletonReductionModule(ctx.currentProblem(), params);
    runPathSolves(ctx, true, stage.get());
    runPrimal(ctx);
    if (secondaryPresolve) secondaryPresolve->backward(ctx);
    solveThenRestore(ctx, kReducerE);
    runPrimal(ctx);
    crossover.variant = 0;
    runPushPass(ctx);
    runPrimal(ctx);
}

void AutoSimplexFlow::runDualPath(RunContext& ctx) {
    if (ctx.currentResult()) {
        runDual(ctx);
        crossover.variant = 0;
        runPushPass(ctx);
        runPrimal(ctx);
        return;
    }
    const ParameterTable& params = *ctx.params;
    placeReducer(kReducerF2, ctx, [&]() -> ModelReducerPtr {
        return parts_.reducers.reducerF ? parts_.reducers.reducerF(ctx.currentProblem(), params) : nullptr;
    });
    std::unique_ptr<BoundTighteningStep> tightening = parts_.boundTightening ? parts_.boundTightening(ctx) : nullptr;
    if (tightening) tightening->forward(ctx);
    if (((tightening && tightening->changedCount() > 0) || reducer(kReducerA2) || reducer(kReducerE)) &&
        secondaryPresolve)
        secondaryPresolve->forward(ctx);
    stageModule = createSingletonSubstitutionModule(ctx.currentProblem(), params);
    runPathSolves(ctx, false, stageModule.get());
    runPrimal(ctx);
    if (secondaryPresolve) secondaryPresolve->backward(ctx);
    if (tightening) tightening->backward(ctx);
    runPrimal(ctx);
    if (ModelReducer* f2 = reducer(kReducerF2)) f2->backward(ctx);
    solveThenRestore(ctx, kReducerE);
    runPrimal(ctx);
    runPushPass(ctx);
    runPrimal(ctx);
}

void AutoSimplexFlow::runPathSolves(RunContext& ctx, bool primal, SingletonSubstitutionModule* stage) {
    if (stage) stage->forward(ctx);
    try {
        RestrictedPresolveFactory presolve;
        if (parts_.presolveModule)
            presolve = [this](const ParameterTable& params) { return parts_.presolveModule(params, 0); };
        // A model that falls apart into independent blocks is solved block by block first.
        const int32_t nonzeros = ctx.currentProblem().numNonzeros();
        IndependentBlocksStep blocks(primal ? makePrimalBlockSolve(nonzeros, presolve) : makeDualBlockSolve(nonzeros));
        blocks.backward(ctx);
        ctx.logger->writeLine("Model fingerprint: " + makeModelFingerprint(ctx.currentProblem()));
        // The statistics, the tuning and the crash each pass over the whole model.
        RunStop::poll();
        SimplexAutoTune tune;
        tune.forward(ctx);
        RunStop::poll();
        if (primal) {
            runCrashPrimalSolve(ctx, presolve);
            runColumnGeneration(ctx);
            runPrimal(ctx);
        } else {
            runCrashDualSolve(ctx, presolve);
            runDualBranchStage(ctx);
            runDual(ctx);
        }
        crossover.variant = 0;
        runPushPass(ctx);
        runPrimal(ctx);
        tune.backward(ctx);
        if (stage) stage->backward(ctx);
    } catch (...) {
        if (stage) stage->abandon(ctx);
        throw;
    }
}

void AutoSimplexFlow::runPrimal(RunContext& ctx) { primalSimplex.backward(ctx); }
void AutoSimplexFlow::runDual(RunContext& ctx) { dualSimplex.backward(ctx); }
void AutoSimplexFlow::runCrossover(RunContext& ctx) { crossover.backward(ctx); }
void AutoSimplexFlow::promote(RunContext& ctx) { promoteToOptimalIfWithinTolerances(ctx); }
void AutoSimplexFlow::tune(RunContext& ctx) { tuneFactorTolerancesForLargeSolution(ctx); }

}  // namespace Tarvo
