#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SimplexTestSupport.h"
#include "solver/FlowDispatch.h"
#include "solver/Flows.h"
#include "solver/SimplexFlow.h"
#include "core/Base64.h"
#include "core/Exceptions.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

// A module of the test that records its steps and may settle the status or swap the problem.
class RecordingModule : public IModule {
public:
    RecordingModule(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void forward(RunContext& ctx) override {
        log_.push_back(name_ + ".forward");
        if (onForward) onForward(ctx);
    }
    void backward(RunContext& ctx) override {
        log_.push_back(name_ + ".backward");
        if (onBackward) onBackward(ctx);
    }
    std::function<void(RunContext&)> onForward, onBackward;

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// Installs flow parts for one scope.
class InstalledParts {
public:
    explicit InstalledParts(SimplexFlowParts parts) : previous_(setSimplexFlowParts(std::move(parts))) {}
    ~InstalledParts() { setSimplexFlowParts(std::move(previous_)); }

private:
    SimplexFlowParts previous_;
};

class SimplexFlowTest : public ::testing::Test {
protected:
    SimplexFlowTest() : run(fixtures::smallLp().linear()) {
        auto optimal = [](RunContext& ctx) { finishOptimal(ctx); };
        engines->primal = [this, optimal](RunContext& ctx, ParameterTable&, double, PrimalPricingKind) {
            problemsSeen.push_back(&ctx.currentProblem());
            optimal(ctx);
        };
        engines->dual = [this](RunContext& ctx, double) {
            problemsSeen.push_back(&ctx.currentProblem());
            finishDualOptimal(ctx);
        };
    }
    void runFlow() {
        AutoSimplexFlow flow;
        static_cast<IModule&>(flow).backward(run.ctx());
    }
    bool logged(const std::string& line) const { return run.hasLine(line); }

    SimplexRun run;
    InstalledEngines engines;
    std::vector<ProblemData*> problemsSeen;
};

TEST_F(SimplexFlowTest, WithoutPresolveOneSimplexRunThenTheFinalCheck) {
    int presolveModulesBuilt = 0;
    SimplexFlowParts parts;
    parts.presolveModule = [&](const ParameterTable&, int) -> ModulePtr {
        ++presolveModulesBuilt;
        return nullptr;
    };
    InstalledParts installed(parts);
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        run.result.reset();
        run.logger.lines.clear();
        engines->primalCalls = engines->dualCalls = 0;
        run.params.setGeneralInt(GenInt::Presolve, 0);
        run.params.setGeneralInt(GenInt::Method, method);
        runFlow();
        ASSERT_NE(run.result, nullptr);
        EXPECT_EQ(run.result->status, ModelStatus::Optimal);
        EXPECT_EQ(engines->primalCalls, method == 0 ? 1 : 0);
        EXPECT_EQ(engines->dualCalls, method == 0 ? 0 : 1);
        EXPECT_TRUE(logged("Model summary."));
        EXPECT_TRUE(logged("Simplex method started."));
        EXPECT_TRUE(run.hasLineStartingWith("Simplex method terminated. Time : "));
        EXPECT_FALSE(logged("Postsolver started."));
        EXPECT_FALSE(logged("Presolver started."));
        EXPECT_EQ(run.control.optimizerName(), "Simplex method");
        // The run worked on the caller's problem itself.
        EXPECT_EQ(problemsSeen.back(), run.problem.get());
    }
    EXPECT_EQ(presolveModulesBuilt, 0);
}

TEST_F(SimplexFlowTest, WarmStartSkipsPresolveBlocksAndMethodChoice) {
    int factoriesCalled = 0;
    SimplexFlowParts parts;
    parts.presolveModule = [&](const ParameterTable&, int) -> ModulePtr {
        ++factoriesCalled;
        return nullptr;
    };
    parts.blockStructure = [&](RunContext&) -> ModulePtr {
        ++factoriesCalled;
        return nullptr;
    };
    InstalledParts installed(parts);
    run.params.setGeneralInt(GenInt::EnableStochasticLP, 1);
    run.makeResult(ModelStatus::Unknown);
    runFlow();
    EXPECT_EQ(factoriesCalled, 0);
    EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::Method), -1);
    EXPECT_EQ(engines->dualCalls, 1);  // any method but 0 is the dual simplex
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_FALSE(logged("Presolver started."));
}

TEST_F(SimplexFlowTest, NetworkModelsGoToTheNetworkSolverAlone) {
    std::vector<std::string> steps;
    SimplexFlowParts parts;
    parts.networkSolver = [&](RunContext&) -> ModulePtr {
        auto network = std::make_unique<RecordingModule>(steps, "network");
        network->onBackward = [](RunContext& ctx) {
            ProblemData& p = ctx.currentProblem();
            *ctx.result = std::make_unique<ModelResult>(p.numRows(), p.numColumns());
            (*ctx.result)->status = ModelStatus::Infeasible;
        };
        return network;
    };
    InstalledParts installed(parts);
    runFlow();  // "EnableNetworkFlow" 0: the network solver is not asked
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(logged("Detected MinCostFlow structure."));

    run.result.reset();
    run.logger.lines.clear();
    engines->primalCalls = engines->dualCalls = 0;
    run.params.setGeneralInt(GenInt::EnableNetworkFlow, 1);
    runFlow();
    EXPECT_EQ(steps, std::vector<std::string>{"network.backward"});
    EXPECT_TRUE(logged("Detected MinCostFlow structure."));
    EXPECT_TRUE(logged("Simplex method started."));
    EXPECT_EQ(run.result->status, ModelStatus::Infeasible);
    EXPECT_EQ(engines->primalCalls + engines->dualCalls, 0);
}

TEST_F(SimplexFlowTest, PresolvePathWorksOnACopyAndRestoresEverything) {
    // Costs around 1e5 are scaled by 1000 before the engines see them.
    for (int j = 0; j < 3; ++j) run.problem->objective()[j] *= 1e5;
    const auto before = run.problem->clone();
    std::vector<std::string> steps;
    SimplexFlowParts parts;
    parts.presolveModule = [&](const ParameterTable&, int index) -> ModulePtr {
        if (index != 0) return nullptr;
        return std::make_unique<RecordingModule>(steps, "presolve");
    };
    InstalledParts installed(parts);
    std::vector<double> scalesSeen;
    engines->dual = [&](RunContext& ctx, double) {
        problemsSeen.push_back(&ctx.currentProblem());
        scalesSeen.push_back(ctx.params->spxReal(SpxReal::ObjectiveScale).value);
        finishDualOptimal(ctx);
    };
    run.params.setGeneralInt(GenInt::Method, 1);
    runFlow();
    EXPECT_EQ(steps, (std::vector<std::string>{"presolve.forward", "presolve.backward"}));
    ASSERT_FALSE(scalesSeen.empty());
    EXPECT_GE(scalesSeen.front(), 1000.0);  // the objective was divided by 1000 (bounds may add)
    for (ProblemData* seen : problemsSeen) EXPECT_NE(seen, run.problem.get());
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_TRUE(logged("Presolver started."));
    EXPECT_TRUE(logged("Postsolver started."));
    EXPECT_TRUE(run.hasLineStartingWith("Model fingerprint: "));
    // The caller's problem is untouched and back in the slot.
    EXPECT_EQ(&run.current(), run.problem.get());
    EXPECT_EQ(std::vector<double>(run.problem->objective(), run.problem->objective() + 5),
              std::vector<double>(before->objective(), before->objective() + 5));
    EXPECT_EQ(run.params.spxReal(SpxReal::ObjectiveScale).value, 1.0);
}

TEST_F(SimplexFlowTest, PresolveThatSettlesOrEmptiesTheModel) {
    for (bool settle : {true, false}) {
        SCOPED_TRACE(settle);
        run.result.reset();
        run.logger.lines.clear();
        std::vector<std::string> steps;
        std::unique_ptr<ProblemData> empty = fixtures::columnsOnly({0.0}, {1.0}, {1.0}).linear();
        ProblemData* taken = nullptr;
        SimplexFlowParts parts;
        parts.presolveModule = [&](const ParameterTable&, int index) -> ModulePtr {
            if (index != 0) return nullptr;
            auto presolve = std::make_unique<RecordingModule>(steps, "presolve");
            presolve->onForward = [&](RunContext& ctx) {
                if (settle) {
                    ProblemData& p = ctx.currentProblem();
                    *ctx.result = std::make_unique<ModelResult>(p.numRows(), p.numColumns());
                    (*ctx.result)->status = ModelStatus::Infeasible;
                } else {
                    taken = *ctx.problem;
                    *ctx.problem = empty.get();
                }
            };
            presolve->onBackward = [&](RunContext& ctx) {
                if (settle) return;
                ModelResult solved = **ctx.result;
                *ctx.problem = taken;
                *ctx.result = makeSlackBasisResult(*taken, *ctx.params);
                (*ctx.result)->status = solved.status == ModelStatus::Optimal ? ModelStatus::Unknown : solved.status;
            };
            return presolve;
        };
        InstalledParts installed(parts);
        runFlow();
        EXPECT_EQ(logged("Problem status is determined by presolver."), settle);
        EXPECT_EQ(logged("Model has been fully presolved."), !settle);
        EXPECT_EQ(logged("Postsolver started."), !settle);
        EXPECT_EQ(run.result->status, settle ? ModelStatus::Infeasible : ModelStatus::Optimal);
        EXPECT_EQ(&run.current(), run.problem.get());
    }
}

TEST_F(SimplexFlowTest, BlockStructureAndDecompositionSolveOrFallBack) {
    for (bool decomposition : {false, true}) {
        for (bool solves : {true, false}) {
            SCOPED_TRACE(std::to_string(decomposition) + " " + std::to_string(solves));
            run.result.reset();
            engines->primalCalls = engines->dualCalls = 0;
            std::vector<std::string> steps;
            auto factory = [&](RunContext&) -> ModulePtr {
                auto module = std::make_unique<RecordingModule>(steps, "whole");
                module->onBackward = [&](RunContext& ctx) {
                    *ctx.result = makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
                    (*ctx.result)->status = solves ? ModelStatus::Optimal : ModelStatus::Unknown;
                };
                return module;
            };
            SimplexFlowParts parts;
            if (decomposition) parts.decomposition = factory;
            else parts.blockStructure = factory;
            InstalledParts installed(parts);
            run.params.setGeneralInt(GenInt::EnableStochasticLP, decomposition ? 0 : 1);
            run.params.setGeneralInt(GenInt::EnableGeneralBenders, decomposition ? 1 : 0);
            run.params.setGeneralInt(GenInt::Method, 1);
            runFlow();
            EXPECT_EQ(steps, (std::vector<std::string>{"whole.forward", "whole.backward"}));
            EXPECT_EQ(engines->dualCalls, solves ? 0 : 1);
            EXPECT_EQ(run.result->status, ModelStatus::Optimal);
            EXPECT_EQ(&run.current(), run.problem.get());
        }
    }
}

TEST_F(SimplexFlowTest, MethodChoiceReplacesOnlyUndecidedMethods) {
    // 2 rows, 3 columns: n < 9m, no free columns, so the rules choose the dual simplex.
    for (int method : {-1, 2, -2}) {
        run.result.reset();
        run.params.setGeneralInt(GenInt::Method, method);
        runFlow();
        EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::Method), 1) << method;
    }
    run.result.reset();
    run.params.setGeneralInt(GenInt::Method, 0);
    runFlow();
    EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::Method), 0);
}

TEST_F(SimplexFlowTest, EngineFailureLeavesTheCallersProblemUntouched) {
    const auto before = run.problem->clone();
    for (int j = 0; j < 3; ++j) before->objective()[j] = run.problem->objective()[j] *= 1e5;
    engines->dual = [](RunContext&, double) { throw TimeLimitException(); };
    run.params.setGeneralInt(GenInt::Method, 1);
    EXPECT_THROW(runFlow(), TimeLimitException);
    EXPECT_EQ(std::vector<double>(run.problem->objective(), run.problem->objective() + 5),
              std::vector<double>(before->objective(), before->objective() + 5));
}

TEST(SimplexFlowDispatch, DefaultMethodRunsTheSimplexFlow) {
    SimplexRun run(fixtures::smallLp().linear());
    InstalledEngines engines;
    engines->dual = [](RunContext& ctx, double) { finishDualOptimal(ctx); };
    Tarvo::runFlow(FlowKind::AutoConcurrent, run.ctx());
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_EQ(run.control.optimizerName(), "Simplex method");
}

TEST(ModelFingerprint, MaskedEncodedSizesAndLargestCoefficient) {
    fixtures::LinearParts p;
    p.n = 4;
    p.m = 3;
    p.objective = {0, 0, 0, 0};
    p.columnLower = {0, 0, 0, 0};
    p.columnUpper = {1, 1, 1, 1};
    p.rowLower = {0, 0, 0};
    p.rowUpper = {1, 1, 1};
    p.starts = {0, 2, 4, 6, 7};
    p.rows = {0, 1, 1, 2, 0, 2, 1};
    p.values = {1.0, -2.5, 1.0, 0.5, 2.0, 1.0, 1.0};
    // Undoes the encoding with the mask that turns the first byte into the expected one.
    auto decode = [](std::string line, char first) {
        std::reverse(line.begin(), line.end());
        std::vector<uint8_t> bytes = base64Decode(line.data(), line.size());
        std::string text;
        for (uint8_t b : bytes) text.push_back(char(b ^ bytes[0] ^ uint8_t(first)));
        return text;
    };
    const std::string line = makeModelFingerprint(*p.linear());
    EXPECT_EQ(decode(line, '3'), "3 4 7 2.5");
    EXPECT_EQ(line, makeModelFingerprint(*p.linear()));
    EXPECT_EQ(decode(makeModelFingerprint(*fixtures::columnsOnly({0.0}, {1.0}, {1.0}).linear()), '0'), "0 1 0 0");
}

}  // namespace
