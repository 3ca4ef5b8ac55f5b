#include "solver/SimplexEngines.h"

#include <mutex>

#include "core/Exceptions.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/DualSimplexEngine.h"
#include "simplex/PrimalSimplexEngine.h"
#include "simplex/Simplex.h"
#include "simplex/pricing/PrimalPricing.h"
#include "simplex/pricing/SuperbasicPricing.h"

namespace Tarvo {
namespace {

// The library's engines over the run context's objects. The crossover engine is not part
// of the library yet: the modules then leave the basis to the primal simplex that follows
// every crossover step.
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
        ProblemData& problem = ctx.currentProblem();
        DualSimplexEngine engine(problem.numRows(), problem.numColumns());
        engine.setLogSuffix(label);
        engine.solve(problem, **ctx.result, **ctx.factor, **ctx.matrix, *ctx.statistics, *ctx.params, ctx.control,
                     *ctx.logger, scale);
    }
    bool hasCrossover() const override { return false; }
    void crossover(RunContext&, const RunLabel&, int) override { throw SolverNotAvailableException(); }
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
    return installedEngines();
}

std::shared_ptr<SimplexEngineSet> setSimplexEngines(std::shared_ptr<SimplexEngineSet> engines) {
    std::lock_guard<std::mutex> lock(enginesMutex);
    std::shared_ptr<SimplexEngineSet> previous = std::move(installedEngines());
    installedEngines() = std::move(engines);
    return previous;
}

}  // namespace Tarvo
