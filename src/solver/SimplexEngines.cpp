#include "solver/SimplexEngines.h"

#include <mutex>

#include "core/Exceptions.h"
#include "core/OpenMpThreads.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/DualSimplexEngine.h"
#include "simplex/PrimalSimplexEngine.h"
#include "simplex/Simplex.h"
#include "simplex/pricing/PrimalPricing.h"
#include "simplex/pricing/SuperbasicPricing.h"
#include "solver/SimplexModules.h"

namespace Tarvo {

void runCrashSwitchCrossover(ProblemData& problem, std::unique_ptr<ModelResult>& result, SolveStatistics& statistics,
                             ParameterTable& params, RunControl* control, SolverLogger& logger) {
    ProblemData* problemSlot = &problem;
    SimplexMatrixSlot matrix;
    BasisFactorSlot factor;
    RunContext ctx;
    ctx.problem = &problemSlot;
    ctx.result = &result;
    ctx.matrix = &matrix;
    ctx.factor = &factor;
    ctx.statistics = &statistics;
    ctx.params = &params;
    ctx.control = control;
    ctx.logger = &logger;
    Crossover crossover;
    crossover.variant = 1;
    crossover.backward(ctx);
}

DualRunEnd SimplexEngineSet::runDual(RunContext& ctx, const RunLabel& label, double perturbationScale) {
    try {
        solveDual(ctx, label, perturbationScale);
    } catch (const CannotFindLeavingVarException&) {
        return DualRunEnd::NoLeavingRow;
    } catch (const CannotFindEnteringVarException&) {
        return DualRunEnd::NoEnteringColumn;
    } catch (const AlgorithmSwitchException&) {
        return DualRunEnd::AlgorithmSwitch;
    }
    // A scripted engine may return; its caller treats that as the end of the run.
    return DualRunEnd::Returned;
}

namespace {

// The library's engines over the run context's objects.
class LibraryEngines : public SimplexEngineSet {
public:
    void solvePrimal(RunContext& ctx, ParameterTable& params, const RunLabel& label, double scale,
                     PrimalPricingKind pricing) override {
        ProblemData& problem = ctx.currentProblem();
        PrimalSimplexEngine engine(problem.numRows(), problem.numColumns());
        engine.setLogSuffix(label);
        if (pricing == PrimalPricingKind::SuperbasicFirst)
            engine.installPricing(std::make_unique<SuperbasicPricing>(problem.numRows(), problem.numColumns()));
        else if (pricing == PrimalPricingKind::NonBoxed)
            engine.installPricing(std::make_unique<PrimalNonBoxedPricing>());
        engine.solve(problem, **ctx.result, **ctx.factor, **ctx.matrix, *ctx.statistics, params, ctx.control,
                     *ctx.logger, scale);
    }
    void solveDual(RunContext& ctx, const RunLabel& label, double scale) override {
        throwDualRunEnd(runDual(ctx, label, scale));
    }
    DualRunEnd runDual(RunContext& ctx, const RunLabel& label, double scale) override {
        ProblemData& problem = ctx.currentProblem();
        DualSimplexEngine engine(problem.numRows(), problem.numColumns());
        engine.setLogSuffix(label);
        SolverLogger& logger = *ctx.logger;
        RunControl* control = ctx.control;
        engine.setCrashSwitch([&logger, control](std::unique_ptr<ProblemData> copy, DualSimplexEngine& stalled) {
            runCrashSwitch(std::move(copy), *stalled.result, *stalled.parameters, logger, control, runCrashSwitchCrossover);
        });
        return engine.solveToEnd(problem, **ctx.result, **ctx.factor, **ctx.matrix, *ctx.statistics, *ctx.params,
                                 ctx.control, *ctx.logger, scale);
    }
    bool hasCrossover() const override { return true; }
    void crossover(RunContext& ctx, const RunLabel& label, int variant) override {
        ProblemData& problem = ctx.currentProblem();
        CrossoverEngine engine(problem.numRows(), problem.numColumns(), variant);
        engine.setLogSuffix(label);
        engine.run(problem, **ctx.result, **ctx.factor, **ctx.matrix, *ctx.statistics, *ctx.params, ctx.control,
                   *ctx.logger);
    }
};

// Every engine run, the library's or a test's, runs on one OpenMP thread: the dense blocks of
// the basis factor call BLAS and LAPACK, which would otherwise start the run's whole team for
// kernels far too small to gain from it (and keep it busy while the simplex goes on alone).
class SingleThreadedEngines : public SimplexEngineSet {
public:
    explicit SingleThreadedEngines(std::shared_ptr<SimplexEngineSet> engines) : engines_(std::move(engines)) {}
    void solvePrimal(RunContext& ctx, ParameterTable& params, const RunLabel& label, double scale,
                     PrimalPricingKind pricing) override {
        const OpenMpThreadScope one(1);
        engines_->solvePrimal(ctx, params, label, scale, pricing);
    }
    void solveDual(RunContext& ctx, const RunLabel& label, double scale) override {
        const OpenMpThreadScope one(1);
        engines_->solveDual(ctx, label, scale);
    }
    DualRunEnd runDual(RunContext& ctx, const RunLabel& label, double scale) override {
        const OpenMpThreadScope one(1);
        return engines_->runDual(ctx, label, scale);
    }
    bool hasCrossover() const override { return engines_->hasCrossover(); }
    void crossover(RunContext& ctx, const RunLabel& label, int variant) override {
        const OpenMpThreadScope one(1);
        engines_->crossover(ctx, label, variant);
    }

private:
    std::shared_ptr<SimplexEngineSet> engines_;
};

std::mutex enginesMutex;

std::shared_ptr<SimplexEngineSet>& installedEngines() {
    static auto* engines = new std::shared_ptr<SimplexEngineSet>();  // lives to exit
    return *engines;
}

}  // namespace

std::shared_ptr<SimplexEngineSet> currentSimplexEngines() {
    std::lock_guard<std::mutex> lock(enginesMutex);
    if (!installedEngines()) installedEngines() = std::make_shared<LibraryEngines>();
    return std::make_shared<SingleThreadedEngines>(installedEngines());
}

std::shared_ptr<SimplexEngineSet> setSimplexEngines(std::shared_ptr<SimplexEngineSet> engines) {
    std::lock_guard<std::mutex> lock(enginesMutex);
    std::shared_ptr<SimplexEngineSet> previous = std::move(installedEngines());
    installedEngines() = std::move(engines);
    return previous;
}

}  // namespace Tarvo
