#include "Solver/SimplexEngines.h"

#include <mutex>

#include "core/Exceptions.h"

namespace Tarvo {
namespace {

// The library's engines.
class LibraryEngines : public SimplexEngineSet {
public:
    void solvePrimal(RunContext&, ParameterTable&, const RunLabel&, double, PrimalPricingKind) override {
        throw SolverNotAvailableException();
    }
    void solveDual(RunContext&, const RunLabel&, double) override { throw SolverNotAvailableException(); }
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
