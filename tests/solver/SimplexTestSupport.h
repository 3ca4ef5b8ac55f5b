#pragma once
// Runs of the simplex-type modules on small problems, with scripted engines in place of
// the library's.
#include <atomic>
#include <csignal>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "solver/BlockLpSolver.h"
#include "solver/RunObjects.h"
#include "solver/SimplexEngines.h"
#include "SolverTestSupport.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/ProblemFixtures.h"

namespace simplextest {

// A run context over a problem the test owns, with every slot of a real run.
struct SimplexRun {
    explicit SimplexRun(std::unique_ptr<Tarvo::ProblemData> model)
        : problem(std::move(model)), objects(problem.get(), result, params, control, logger) {}

    Tarvo::RunContext& ctx() { return objects.context(); }
    Tarvo::ProblemData& current() { return **objects.context().problem; }
    Tarvo::ModelResult& makeResult(int32_t status) {
        result = Tarvo::makeSlackBasisResult(*problem, params);
        result->status = status;
        return *result;
    }
    bool hasLine(const std::string& text) const {
        for (const auto& line : logger.lines)
            if (line == text) return true;
        return false;
    }
    bool hasLineStartingWith(const std::string& text) const {
        for (const auto& line : logger.lines)
            if (line.rfind(text, 0) == 0) return true;
        return false;
    }

    std::unique_ptr<Tarvo::ProblemData> problem;
    Tarvo::ResultSlot result;
    Tarvo::ParameterTable params;
    Tarvo::RunControl control;
    Tarvo::testing::CapturingLogger logger;
    Tarvo::RunObjects objects;
};

// `size` columns in [0, 10], one row x_j >= 1 per column (n = m = size), column j costing
// cost(j): primal simplex from the slack basis needs one pivot per row.
inline fixtures::LinearParts rowPerColumn(int32_t size, const std::function<double(int32_t)>& cost) {
    fixtures::LinearParts p;
    p.n = p.m = size;
    for (int32_t j = 0; j < size; ++j) {
        p.objective.push_back(cost(j));
        p.columnLower.push_back(0.0);
        p.columnUpper.push_back(10.0);
        p.rows.push_back(j);
        p.values.push_back(1.0);
        p.starts.push_back(j + 1);
        p.rowLower.push_back(1.0);
        p.rowUpper.push_back(std::numeric_limits<double>::max());
    }
    return p;
}

// Two columns in [0, 10] with the given costs and one row lower <= x0 + x1 <= upper.
inline fixtures::LinearParts oneRow(double lower, double upper, std::vector<double> costs = {1.0, 2.0}) {
    fixtures::LinearParts p;
    p.n = 2;
    p.m = 1;
    p.objective = std::move(costs);
    p.columnLower = {0.0, 0.0};
    p.columnUpper = {10.0, 10.0};
    p.rowLower = {lower};
    p.rowUpper = {upper};
    p.starts = {0, 1, 2};
    p.rows = {0, 0};
    p.values = {1.0, 1.0};
    return p;
}

// The infeasibility record of a result as an engine leaves it.
inline void setRecord(Tarvo::ModelResult& r, int primal, int dualAtBound, int dualFree = 0, int dualBetween = 0,
                      int between = 0) {
    r.numPrimalInfeasibilities = primal;
    r.sumWidePrimalInfeasibilities = primal ? 1.0 : 0.0;
    r.numDualInfeasibilities = dualAtBound;
    r.numFreeDualInfeasibilities = dualFree;
    r.numSuperbasicDualInfeasibilities = dualBetween;
    r.sumWideDualInfeasibilities = dualAtBound + dualFree + dualBetween ? 1.0 : 0.0;
    r.auxCode = between;
}
inline void setCleanRecord(Tarvo::ModelResult& r) { setRecord(r, 0, 0); }

// Engines whose runs the test scripts; each call is counted and handed to the script.
class ScriptedEngines : public Tarvo::SimplexEngineSet {
public:
    using PrimalScript =
        std::function<void(Tarvo::RunContext&, Tarvo::ParameterTable&, double, Tarvo::PrimalPricingKind)>;
    using DualScript = std::function<void(Tarvo::RunContext&, double)>;
    using CrossoverScript = std::function<void(Tarvo::RunContext&, int)>;

    void solvePrimal(Tarvo::RunContext& ctx, Tarvo::ParameterTable& params, const Tarvo::RunLabel& label,
                     double scale, Tarvo::PrimalPricingKind pricing) override {
        ++primalCalls;
        labels.push_back(label);
        if (primal) primal(ctx, params, scale, pricing);
    }
    void solveDual(Tarvo::RunContext& ctx, const Tarvo::RunLabel& label, double scale) override {
        ++dualCalls;
        labels.push_back(label);
        if (dual) dual(ctx, scale);
    }
    bool hasCrossover() const override { return crossoverPresent; }
    void crossover(Tarvo::RunContext& ctx, const Tarvo::RunLabel&, int variant) override {
        ++crossoverCalls;
        if (cross) cross(ctx, variant);
    }

    PrimalScript primal;
    DualScript dual;
    CrossoverScript cross;
    bool crossoverPresent = true;
    int primalCalls = 0, dualCalls = 0, crossoverCalls = 0;
    std::vector<Tarvo::RunLabel> labels;
};

// Installs a set of engines of type Set for one scope.
template <class Set>
class InstalledSet {
public:
    InstalledSet() : engines(std::make_shared<Set>()) { previous_ = Tarvo::setSimplexEngines(engines); }
    ~InstalledSet() { Tarvo::setSimplexEngines(previous_); }
    InstalledSet(const InstalledSet&) = delete;
    InstalledSet& operator=(const InstalledSet&) = delete;
    Set* operator->() { return engines.get(); }

    std::shared_ptr<Set> engines;

private:
    std::shared_ptr<Tarvo::SimplexEngineSet> previous_;
};

// Scripted engines for one scope.
using InstalledEngines = InstalledSet<ScriptedEngines>;

// The library's engines with a hook before every run of each kind (a hook may throw), for
// tests that make one stage of a real solve fail.
class HookedLibraryEngines : public Tarvo::SimplexEngineSet {
public:
    HookedLibraryEngines() : library_(Tarvo::currentSimplexEngines()) {}

    void solvePrimal(Tarvo::RunContext& ctx, Tarvo::ParameterTable& params, const Tarvo::RunLabel& label,
                     double scale, Tarvo::PrimalPricingKind pricing) override {
        if (beforePrimal) beforePrimal(ctx);
        library_->solvePrimal(ctx, params, label, scale, pricing);
    }
    void solveDual(Tarvo::RunContext& ctx, const Tarvo::RunLabel& label, double scale) override {
        if (beforeDual) beforeDual(ctx);
        library_->solveDual(ctx, label, scale);
    }
    bool hasCrossover() const override { return library_->hasCrossover(); }
    void crossover(Tarvo::RunContext& ctx, const Tarvo::RunLabel& label, int variant) override {
        if (beforeCrossover) beforeCrossover(ctx);
        // An engine run ends by an exception as often as not: the hook runs either way.
        try {
            library_->crossover(ctx, label, variant);
        } catch (...) {
            if (afterCrossover) afterCrossover(ctx);
            throw;
        }
        if (afterCrossover) afterCrossover(ctx);
    }

    std::function<void(Tarvo::RunContext&)> beforePrimal, beforeDual, beforeCrossover, afterCrossover;

private:
    std::shared_ptr<Tarvo::SimplexEngineSet> library_;
};

using InstalledHooks = InstalledSet<HookedLibraryEngines>;

// Presses Ctrl-C as a user would (SIGINT raised on a thread of its own, counted by the
// solver's interrupt handler, which must be installed) just before the `at`-th dual simplex
// run, and watches what runs after it: the engine runs (on any thread), the largest problem
// one of them was given, and whether a crossover ran. Installed for one scope.
class CtrlCAtDualRun {
public:
    explicit CtrlCAtDualRun(int at) : at_(at) {
        hooks_->beforeDual = [this](Tarvo::RunContext& ctx) {
            const int run = ++dualRuns_;
            if (run == at_) {
                pressedOn = ctx.currentProblem().numRows();
                std::thread([] { ::raise(SIGINT); }).join();
                pressed = true;
            } else if (pressed) {  // runs that began while the press was being made came before it
                noteAfter(ctx);
            }
        };
        hooks_->beforePrimal = [this](Tarvo::RunContext& ctx) {
            if (pressed) noteAfter(ctx);
        };
        hooks_->beforeCrossover = [this](Tarvo::RunContext&) {
            if (pressed) crossoverAfter = true;
        };
    }

    std::atomic<bool> pressed{false};
    std::atomic<int32_t> pressedOn{-1};    // rows of the problem of the run it pressed before
    std::atomic<int> runsAfter{0};
    std::atomic<int32_t> largestAfter{0};  // rows of the largest problem run after the press
    std::atomic<bool> crossoverAfter{false};

private:
    void noteAfter(Tarvo::RunContext& ctx) {
        ++runsAfter;
        const int32_t rows = ctx.currentProblem().numRows();
        int32_t seen = largestAfter.load();
        while (rows > seen && !largestAfter.compare_exchange_weak(seen, rows)) {
        }
    }

    InstalledHooks hooks_;
    int at_;
    std::atomic<int> dualRuns_{0};
};

// Ends a primal run as an engine that found the optimum: no improving column is left.
inline void finishOptimal(Tarvo::RunContext& ctx) {
    setCleanRecord(**ctx.result);
    throw Tarvo::CannotFindEnteringVarException();
}

// Ends a dual run as an engine that found the optimum: no row is left to leave.
inline void finishDualOptimal(Tarvo::RunContext& ctx) {
    setCleanRecord(**ctx.result);
    throw Tarvo::CannotFindLeavingVarException();
}

// min sum c x + constant over a problem, solved by the library's block solver: the stored
// (minimisation) optimum.
inline double storedOptimum(const Tarvo::ProblemData& problem) {
    Tarvo::ParameterTable params;
    Tarvo::BlockLpSolver solver(problem, nullptr, params);
    Tarvo::RunControl control;
    Tarvo::testing::CapturingLogger logger;
    solver.solve(control, logger);
    EXPECT_EQ(solver.result().status, Tarvo::ModelStatus::Optimal);
    const std::unique_ptr<Tarvo::ModelResult> r = solver.solution();
    double value = problem.objectiveConstant;
    for (int32_t j = 0; j < problem.numColumns(); ++j) value += problem.objective()[j] * r->primal[size_t(j)];
    return value;
}

}  // namespace simplextest
