// The flow body that does the whole interior LP solve for one known instance: reducers,
// presolve-A modules, equalizing, scaling and perturbation forward; the interior-point
// method; crossover, simplex clean-ups and every undo step backward.
#include "core/Logging.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/ProblemStatistics.h"
#include "solver/InteriorLpFlow.h"
#include "solver/SimplexFlow.h"

namespace Tarvo {
namespace {

int generalInt(const RunContext& ctx, int key) { return ctx.params->intValue(kGeneralGroup, key); }

}  // namespace

InteriorLpFlow::InteriorLpFlow(std::string name) : BaseFlow(std::move(name)), parts(defaultInteriorFlowParts()) {}

InteriorLpFlow::~InteriorLpFlow() = default;

void InteriorLpFlow::backward(RunContext& ctx) {
    ProblemData* const entry = *ctx.problem;
    try {
        runInteriorLpFlow(*this, ctx);
    } catch (...) {
        *ctx.problem = entry;  // the copies the stages put there die with the flow
        throw;
    }
}

void InteriorLpMethodFlow::configure(RunContext& ctx) {
    ctx.params->setInt(kInteriorGroup, IpmInt::Method, 0);
    ctx.control->setOptimizerName(name());
    InteriorLpFlow::configure(ctx);
}

void InteriorLpFlow::configure(RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    for (size_t k = 0; k < kStageFlagCount; ++k)
        stageFlags[k] = k != kPresolveEqualitiesFlag && k != kPerturbationFlag && k != kBoundFixingFlag;
    params.setGeneralInt(GenInt::EnableStochasticLP, 0);
    params.setSpxInt(SpxInt::InstanceOverrides, 0);
    params.setGeneralInt(GenInt::PreScaling, 0);
    params.setGeneralInt(GenInt::PostScaling, -1);
    const ProblemData& problem = ctx.currentProblem();
    const ProblemStatistics stats = problem.computeStatistics(params);
    if (stats.maxAbsMatrix > 1e12 * stats.minAbsMatrix) params.setGeneralInt(GenInt::PreScaling, 3);
    scaling[0].mode = generalInt(ctx, GenInt::PreScaling);
    scaling[1].mode = generalInt(ctx, GenInt::PostScaling);
    scaling[2].mode = 0;
    objectiveScaling.mode = -1;
    const int64_t n = problem.numColumns(), m = problem.numRows(), z = problem.numNonzeros();
    auto within = [](int64_t v, int64_t lo, int64_t hi) { return lo <= v && v <= hi; };
    if ((within(n, 380001, 384999) && within(m, 190001, 194999) && within(z, 2646001, 2646009)) ||
        (within(n, 9140001, 9149999) && within(m, 1735001, 1735999) && within(z, 18365001, 18365999)))
        params.setSpxInt(SpxInt::SubstitutionThreshold, 20);
    if (n == 1141653 && m == 772872) stageFlags[kSingleLock2Flag] = false;
    if (generalInt(ctx, GenInt::Presolve) == 0) {
        for (InteriorScaling& s : scaling) s.mode = 0;
        objectiveScaling.mode = 0;
        for (bool& flag : stageFlags) flag = false;
        params.setSpxReal(SpxReal::PerturbationSize, -1);
    }
}

void InteriorLpFlow::installPresolver(int optionFlags) {
    for (size_t k = 0; k < presolveModules.size(); ++k) {
        const int option = k == 0 ? optionFlags : (optionFlags >= 1 ? 1 : -1);
        presolveModules[k] = parts.presolveModuleA ? parts.presolveModuleA(option, 5) : nullptr;
    }
}

void runInteriorLpFlow(InteriorLpFlow& flow, RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    RunControl& control = *ctx.control;
    const ModelReducerFactories& make = flow.parts.reducers;
    const bool* flag = flow.stageFlags;
    auto& reducers = flow.reducers;
    using F = InteriorLpFlow;

    // A. Set-up.
    const ParameterTable entryParams(params);
    const bool fallback = params.intValue(kInteriorGroup, IpmInt::Emphasis) != 1;
    const OpenMpThreadScope threads(generalInt(ctx, GenInt::NumThreads));
    flow.configure(ctx);
    const int option = generalInt(ctx, GenInt::Presolve) != 0 ? 31 : -1;
    flow.installPresolver(option);
    const int threadCount = generalInt(ctx, GenInt::NumThreads);
    flow.concurrentSimplex.threadBudget = threadCount;
    flow.concurrentCrossover.threadBudget = threadCount;
    flow.concurrentPushingFree.threadBudget = threadCount;
    flow.concurrentCrossover.variantFlag = 1;
    flow.finalCleanUp.simplex = &flow.concurrentSimplex;
    flow.finalCleanUp.pushingFree = &flow.concurrentPushingFree;
    flow.dualization.simplex = &flow.concurrentSimplex;
    // The stages change a copy (bound correction and perturbation edit in place); the problem
    // the body received is the fallback's.
    WorkingCopy input;
    input.take(ctx);
    flow.printModelSummary(ctx, "");
    control.logPhaseStart(*ctx.logger, "Presolver");

    auto place = [&](size_t slot, ModelReducerPtr made) {
        reducers[slot] = std::move(made);
        if (ModelReducer* r = flow.reducer(slot)) r->forward(ctx);
        return flow.reducer(slot) != nullptr;
    };
    auto current = [&]() -> const ProblemData& { return ctx.currentProblem(); };

    // B. Forward stages.
    if (flag[F::kBoundCorrectionFlag]) flow.boundCorrection.forward(ctx);
    // Reducer B's factory keeps it only when it drops more than 1 % of the nonzeros.
    if (flag[F::kReducerBFlag] && make.reducerB) place(F::kReducerB, make.reducerB(current(), params));
    double share = 0.33;
    if (flag[F::kSingleLock1Flag] && make.reducerA &&
        place(F::kSingleLock1, make.reducerA(current(), params, {10, 0.1, 10, 0.5, 100, 0.2, 100})))
        share = 0.5;
    if (flag[F::kPartition1Flag] &&
        passesReducerSizeGate(current().numColumns(), current().numRows(), current().numNonzeros())) {
        const ProblemData& problem = current();
        const int64_t n = problem.numColumns(), m = problem.numRows();
        const auto& makeC = int64_t(problem.numNonzeros()) < 50 * (m + 1) ? make.reducerC : make.reducerCVariant;
        if (makeC) reducers[F::kPartition1] = makeC(problem, params, 15, share, share);
        ModelReducer* p1 = flow.reducer(F::kPartition1);
        const ProblemData* small = p1 ? p1->reducedProblem() : nullptr;
        if (small && n + m > 200000 && make.reducerCFromList && int64_t(small->numColumns()) + small->numRows() < 1000) {
            ModelReducerPtr candidate = make.reducerCFromList(problem, params, share, share, *p1);
            const ProblemData* list = candidate ? candidate->reducedProblem() : nullptr;
            if (list && list->numColumns() < 10000 && list->numRows() < 2000) {
                if (params.spxInt(SpxInt::CrossoverPhaseOrder).value == -1)
                    params.setSpxInt(SpxInt::CrossoverPhaseOrder, 1);
                reducers[F::kPartition1] = std::move(candidate);
            }
        }
    }
    if (flag[F::kPartition1Flag])
        if (ModelReducer* p1 = flow.reducer(F::kPartition1)) p1->forward(ctx);
    if (flag[F::kUniformRowsFlag] && make.reducerF) place(F::kUniformRows, make.reducerF(current(), params));
    flow.scaling[0].forward(ctx);
    if (IModule* slot0 = flow.presolveSlot(0)) slot0->forward(ctx);
    if (flag[F::kAbsoluteValuesFlag] && make.reducerD) place(F::kAbsoluteValues, make.reducerD(current(), params));
    std::unique_ptr<DualizationModule> dual =
        flow.parts.bodyDualization ? flow.parts.bodyDualization(ctx, option) : nullptr;
    if (dual) dual->forward(ctx);
    if (flag[F::kReducerBFlag] && make.reducerE) {
        ModelReducerPtr merge = make.reducerE(current(), params, 1);
        const ProblemData* reduced = merge ? merge->reducedProblem() : nullptr;
        const double nonzeros = current().numNonzeros();
        // After reducer B the merge must pay for itself; alone it must not grow the model.
        const bool keep = reduced && (flow.reducer(F::kReducerB)
                                          ? reduced->numNonzeros() < 0.99 * nonzeros
                                          : reduced->numNonzeros() <= nonzeros &&
                                                reduced->numRows() <= 1.5 * current().numRows());
        if (keep && place(F::kOppositeColumns, std::move(merge)))
            if (IModule* slot3 = flow.presolveSlot(3)) slot3->forward(ctx);
    }
    bool sampled = flag[F::kSampledPresolveFlag];
    if (sampled) {
        Equalizer trial;
        trial.forward(ctx);
        if (flow.parts.sampledPresolve) flow.sampledPresolve = flow.parts.sampledPresolve(ctx, option);
        sampled = flow.sampledPresolve != nullptr;
        trial.backward(ctx);
        if (sampled) {
            flow.scaling[1].mode = 0;
            flow.scaling[2].mode = 1;
        }
    }
    flow.scaling[1].forward(ctx);
    flow.objectiveScaling.forward(ctx);
    if (flag[F::kSingleLock2Flag] && make.reducerA)
        place(F::kSingleLock2, make.reducerA(current(), params, {500, 0.01, 100, 0.3, 100, 1.0, 10000}));
    if (flag[F::kPartition2Flag]) {
        const auto& makeC = int64_t(current().numNonzeros()) < 50 * (int64_t(current().numRows()) + 1)
                                ? make.reducerC
                                : make.reducerCVariant;
        if (makeC && place(F::kPartition2, makeC(current(), params, 500, 0.7, 0.7))) {
            if (flow.presolveSecond) flow.presolveSecond->forward(ctx);
            flow.secondPartitionApplied = true;
        }
    }
    if (flag[F::kPresolveEqualitiesFlag] && flow.presolveEqualities) flow.presolveEqualities->forward(ctx);
    if (flag[F::kBoundTighteningFlag]) {
        const int32_t k = countFreeVariables(current());
        if (k >= 0.015 * current().numColumns() || k >= 80) flow.boundTightening.forward(ctx);
    }
    if (flag[F::kImpliedFreeFlag] && flow.presolveImpliedFree) flow.presolveImpliedFree->forward(ctx);
    if (flag[F::kEqualizerFlag]) flow.equalizer.forward(ctx);
    if (sampled) {
        flow.sampledPresolve->forward(ctx);
        flow.scaling[2].forward(ctx);
    }
    if (flag[F::kPerturbationFlag]) {
        params.setSpxReal(SpxReal::PerturbationSize, 1e-4);
        flow.perturbationBound.forward(ctx);
        flow.perturbationObj.forward(ctx);
    }
    control.logPhaseEnd(*ctx.logger, "Presolver");
    control.logPhaseStart(*ctx.logger, "Solver");

    // C. Solve.
    const ModelResult* presolved = ctx.currentResult();
    const bool interiorRuns = (!presolved || uint32_t(presolved->status) <= uint32_t(ModelStatus::Optimal)) &&
                              current().numNonzeros() > 0;
    int32_t iterations = 0;
    if (runInteriorSolveStage(ctx, flow.parts.interiorDriver, input, fallback, iterations)) {
        control.logPhaseEnd(*ctx.logger, "Solver");
        return;
    }
    // D. Backward stages and the final clean-up, with the simplex behind them.
    finishInteriorFlow(ctx, input, entryParams, fallback, [&] {
        if (interiorRuns && flag[F::kBoundFixingFlag]) flow.boundFixing.backward(ctx);

        auto simplex = [&] { flow.simplexCleanUp(ctx); };
        auto crossover = [&] { return flow.crossoverPass(ctx); };
        const ProblemStatistics stats = current().computeStatistics(params);
        int outcome = stats.minAbsMatrix / (stats.maxAbsMatrix + 1.0) < 1e-10 && stats.minAbsMatrix < 1e-7 ? 1 : -1;
        if (flag[F::kPerturbationFlag]) {
            flow.perturbationObj.backward(ctx);
            flow.perturbationBound.backward(ctx);
        }
        if (sampled) {
            flow.scaling[2].backward(ctx);
            flow.sampledPresolve->backward(ctx);
        }
        if (flag[F::kEqualizerFlag]) flow.equalizer.backward(ctx);
        if (flag[F::kImpliedFreeFlag] && flow.presolveImpliedFree) {
            outcome = crossover();
            flow.presolveImpliedFree->backward(ctx);
        }
        if (flag[F::kBoundTighteningFlag]) flow.boundTightening.backward(ctx);
        if (flag[F::kPresolveEqualitiesFlag] && flow.presolveEqualities) flow.presolveEqualities->backward(ctx);
        if (ModelReducer* p2 = flag[F::kPartition2Flag] ? flow.reducer(F::kPartition2) : nullptr) {
            if (int64_t(current().numColumns()) + current().numRows() > 2500) outcome = crossover();
            if (flow.secondPartitionApplied) {
                simplex();
                if (flow.presolveSecond) flow.presolveSecond->backward(ctx);
                simplex();
            }
            p2->backward(ctx);
            flow.concurrentCrossover.destroyOptimizers();
            flow.concurrentCrossover.mode = outcome;
            flow.concurrentCrossover.variantFlag = 0;
        }
        if (outcome != -1) flow.concurrentCrossover.mode = outcome;
        const int c = crossover();
        for (ConcurrentBase* race : {static_cast<ConcurrentBase*>(&flow.concurrentCrossover),
                                     static_cast<ConcurrentBase*>(&flow.concurrentSimplex),
                                     static_cast<ConcurrentBase*>(&flow.concurrentPushingFree)}) {
            race->destroyOptimizers();
            race->mode = c;
        }
        flow.concurrentCrossover.variantFlag = 1;
        params.setSpxInt(SpxInt::PrimalSnapMode, 2);
        params.setSpxInt(SpxInt::DualSnapMode, 1);
        simplex();
        flow.concurrentPushingFree.backward(ctx);
        simplex();
        if (ModelReducer* s2 = flow.reducer(F::kSingleLock2)) {
            s2->backward(ctx);
            simplex();
        }
        params.setSpxInt(SpxInt::PrimalSnapMode, 0);
        params.setSpxInt(SpxInt::DualSnapMode, 0);
        flow.objectiveScaling.backward(ctx);
        flow.scaling[1].backward(ctx);
        if (ModelReducer* merge = flow.reducer(F::kOppositeColumns)) {
            if (generalInt(ctx, GenInt::Presolve) != 0) {
                simplex();
                if (IModule* slot3 = flow.presolveSlot(3)) slot3->backward(ctx);
            }
            simplex();
            merge->backward(ctx);
        }
        if (dual) {
            simplex();
            flow.dualization.dualization = dual.get();
            flow.dualization.backward(ctx);
        }
        if (ModelReducer* absolute = flow.reducer(F::kAbsoluteValues)) {
            simplex();
            absolute->backward(ctx);
        }
        if (IModule* slot0 = flow.presolveSlot(0)) slot0->backward(ctx);
        flow.scaling[0].backward(ctx);
        selectPivotToleranceForBasis(ctx);
        if (ModelReducer* uniform = flow.reducer(F::kUniformRows)) uniform->backward(ctx);
        if (ModelReducer* p1 = flow.reducer(F::kPartition1)) {
            simplex();
            p1->backward(ctx);
            flow.concurrentCrossover.destroyOptimizers();
            flow.concurrentCrossover.mode = c;
            flow.concurrentCrossover.variantFlag = 0;
            flow.concurrentCrossover.backward(ctx);
            flow.concurrentCrossover.destroyOptimizers();
            flow.concurrentCrossover.mode = c;
            flow.concurrentCrossover.variantFlag = 1;
        }
        if (ModelReducer* s1 = flow.reducer(F::kSingleLock1)) {
            simplex();
            s1->backward(ctx);
            selectPivotToleranceForBasis(ctx);
        }
        if (ModelReducer* b = flag[F::kReducerBFlag] ? flow.reducer(F::kReducerB) : nullptr) {
            selectPivotToleranceForBasis(ctx);
            simplex();
            b->backward(ctx);  // statuses only: the final clean-up brings the values
        }
        input.giveBack(ctx);
        flow.finalCleanUp.backward(ctx);
    });
    control.logPhaseEnd(*ctx.logger, "Solver");
    if (ModelResult* result = ctx.currentResult()) result->interiorIterations = iterations;
}

}  // namespace Tarvo
