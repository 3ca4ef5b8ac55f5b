#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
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

// Parts whose network solver records its step and ends the run with the status.
SimplexFlowParts networkSolverEnding(std::vector<std::string>& steps, int32_t status) {
    SimplexFlowParts parts;
    parts.networkSolver = [&steps, status](RunContext&) -> ModulePtr {
        auto network = std::make_unique<RecordingModule>(steps, "network");
        network->onBackward = [status](RunContext& ctx) {
            ProblemData& p = ctx.currentProblem();
            *ctx.result = std::make_unique<ModelResult>(p.numRows(), p.numColumns());
            (*ctx.result)->status = status;
        };
        return network;
    };
    return parts;
}

TEST_F(SimplexFlowTest, NetworkModelsGoToTheNetworkSolverAlone) {
    std::vector<std::string> steps;
    InstalledParts installed(networkSolverEnding(steps, ModelStatus::Infeasible));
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

TEST_F(SimplexFlowTest, ANetworkFlowNotProvenOptimalGoesTheSimplexWay) {
    std::vector<std::string> steps;
    InstalledParts installed(networkSolverEnding(steps, ModelStatus::Terminated));
    run.params.setGeneralInt(GenInt::EnableNetworkFlow, 1);
    runFlow();
    EXPECT_EQ(steps, std::vector<std::string>{"network.backward"});
    EXPECT_TRUE(logged("[WARN ] The network solve did not prove its flow optimal; the simplex method solves the "
                       "model."));
    EXPECT_EQ(engines->dualCalls, 1);
    ASSERT_NE(run.result, nullptr);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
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

// A reducer of the test: records its steps; its reduced model is a copy of the given one.
class RecordingReducer : public ModelReducer {
public:
    RecordingReducer(std::vector<std::string>& log, std::string name, const ProblemData& reduced)
        : log_(log), name_(std::move(name)) {
        setReduced(reduced.clone());
    }
    void forward(RunContext&) override { log_.push_back(name_ + ".forward"); }
    void backward(RunContext&) override { log_.push_back(name_ + ".backward"); }

protected:
    void expandResult(RunContext&, const ProblemData&, const ProblemData&, const ModelResult&, ModelResult&) override {}

private:
    std::vector<std::string>& log_;
    std::string name_;
};

class RecordingTightening : public BoundTighteningStep {
public:
    explicit RecordingTightening(std::vector<std::string>& log) : log_(log) {}
    void forward(RunContext&) override { log_.push_back("tightening.forward"); }
    void backward(RunContext&) override { log_.push_back("tightening.backward"); }
    int64_t changedCount() const override { return 1; }

private:
    std::vector<std::string>& log_;
};

// A scaling module that records its steps before doing them.
template <typename Scaling>
class RecordingScaling : public Scaling {
public:
    RecordingScaling(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void forward(RunContext& ctx) override {
        log_.push_back(name_ + ".forward");
        Scaling::forward(ctx);
    }
    void backward(RunContext& ctx) override {
        log_.push_back(name_ + ".backward");
        Scaling::backward(ctx);
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// The simplex flow with every repeated step recorded: P and D (the primal and dual simplex
// modules), push (a push pass), crossover, promote, tune, final (the final clean-up).
class TracedFlow : public AutoSimplexFlow {
public:
    explicit TracedFlow(std::vector<std::string>& log) : log_(log) {}
    void buildPresolveModules(ParameterTable& params) override {
        AutoSimplexFlow::buildPresolveModules(params);
        matrixScaling = std::make_unique<RecordingScaling<MatrixScalingModule>>(log_, "matrixScaling");
        objectiveScaling = std::make_unique<RecordingScaling<DecimalScalingObj>>(log_, "objectiveScaling");
        boundScaling = std::make_unique<RecordingScaling<DecimalScalingBound>>(log_, "boundScaling");
    }
    void solveStage(RunContext& ctx) override {
        log_.push_back("|");
        AutoSimplexFlow::solveStage(ctx);
    }

protected:
    void runPrimal(RunContext& ctx) override { step("P", [&] { AutoSimplexFlow::runPrimal(ctx); }); }
    void runDual(RunContext& ctx) override { step("D", [&] { AutoSimplexFlow::runDual(ctx); }); }
    void runPushPass(RunContext& ctx) override { step("push", [&] { AutoSimplexFlow::runPushPass(ctx); }); }
    void runCrossover(RunContext& ctx) override { step("crossover", [&] { AutoSimplexFlow::runCrossover(ctx); }); }
    void promote(RunContext& ctx) override { step("promote", [&] { AutoSimplexFlow::promote(ctx); }); }
    void tune(RunContext& ctx) override { step("tune", [&] { AutoSimplexFlow::tune(ctx); }); }
    void finish(RunContext& ctx) override { step("final", [&] { AutoSimplexFlow::finish(ctx); }); }

private:
    template <typename Body>
    void step(const char* name, Body&& body) {
        log_.push_back(name);
        body();
    }
    std::vector<std::string>& log_;
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Four identical columns over three rows (repeated structure), or four distinct ones.
std::unique_ptr<ProblemData> stageModel(bool alike) {
    fixtures::LinearParts p;
    p.n = 4;
    p.m = 3;
    for (int j = 0; j < 4; ++j) {
        const double k = alike ? 1.0 : j + 1.0;
        p.objective.push_back(k);
        p.columnLower.push_back(0.0);
        p.columnUpper.push_back(3.0 * k);
        p.rows.insert(p.rows.end(), {0, 1, 2});
        p.values.insert(p.values.end(), {k, 2.0 + k * k, 5.0 - k});
        p.starts.push_back(int32_t(p.rows.size()));
    }
    p.rowLower = {1.0, -fixtures::kInf, 2.0};
    p.rowUpper = {fixtures::kInf, 20.0, 30.0};
    auto model = p.linear();
    EXPECT_EQ(model->hasRepeatedStructure(), alike);
    return model;
}

// Every reducer, the five presolve modules, the bound tightening and the polish step as
// recording doubles; reducer C answers only to the number of passes in `cPasses`.
struct StageDoubles {
    std::vector<std::string> log;
    std::vector<std::string> factoryCalls;
    int cPasses = 15;
    int reducerFBuilt = 0;

    SimplexFlowParts parts() {
        SimplexFlowParts parts;
        const char* presolveNames[] = {"presolve", "presolve2", "presolve3", "reducerPresolve", "secondary"};
        parts.presolveModule = [this, presolveNames](const ParameterTable&, int index) -> ModulePtr {
            return std::make_unique<RecordingModule>(log, presolveNames[index]);
        };
        ModelReducerFactories& r = parts.reducers;
        r.reducerA = [this](const ProblemData& p, const ParameterTable&, const ReducerASettings& s) -> ModelReducerPtr {
            factoryCalls.push_back("A " + std::to_string(int(s[0])));
            return std::make_unique<RecordingReducer>(log, s[0] == 10 ? "reducerA" : "reducerA2", p);
        };
        auto makeC = [this](const char* kind) {
            return [this, kind](const ProblemData& p, const ParameterTable&, int passes, double a,
                                double b) -> ModelReducerPtr {
                std::ostringstream call;
                call << kind << ' ' << passes << ' ' << a << ' ' << b;
                factoryCalls.push_back(call.str());
                if (passes != cPasses) return nullptr;
                return std::make_unique<RecordingReducer>(log, passes == 15 ? "reducerC" : "reducerC2", p);
            };
        };
        r.reducerC = makeC("C");
        r.reducerCVariant = makeC("CVariant");
        r.reducerD = [this](const ProblemData& p, const ParameterTable&) -> ModelReducerPtr {
            return std::make_unique<RecordingReducer>(log, "reducerD", p);
        };
        r.reducerE = [this](const ProblemData& p, const ParameterTable&, int setting) -> ModelReducerPtr {
            factoryCalls.push_back("E " + std::to_string(setting));
            return std::make_unique<RecordingReducer>(log, "reducerE", p);
        };
        r.reducerF = [this](const ProblemData& p, const ParameterTable&) -> ModelReducerPtr {
            return std::make_unique<RecordingReducer>(log, ++reducerFBuilt == 1 ? "reducerF" : "reducerF2", p);
        };
        parts.boundTightening = [this](RunContext&) { return std::make_unique<RecordingTightening>(log); };
        parts.solutionPolish = [this](RunContext&) -> ModulePtr {
            return std::make_unique<RecordingModule>(log, "polish");
        };
        return parts;
    }
};

// Runs the traced flow over the model with optimal scripted engines; the trace is left in
// doubles.log with "|" where the solve stage starts.
void runTraced(StageDoubles& doubles, std::unique_ptr<ProblemData> model, int method, int presolve = -1) {
    SimplexRun run(std::move(model));
    InstalledEngines engines;
    engines->primal = [](RunContext& ctx, ParameterTable&, double, PrimalPricingKind) { finishOptimal(ctx); };
    engines->dual = [](RunContext& ctx, double) { finishDualOptimal(ctx); };
    InstalledParts installed(doubles.parts());
    run.params.setGeneralInt(GenInt::Method, method);
    run.params.setGeneralInt(GenInt::Presolve, presolve);
    TracedFlow flow(doubles.log);
    static_cast<IModule&>(flow).backward(run.ctx());
}

TEST(SimplexFlowStages, WithoutReductionsTheSolveStageRunsTheMainRoad) {
    std::vector<std::string> log;
    SimplexRun run(fixtures::smallLp().linear());
    InstalledEngines engines;
    engines->primal = [](RunContext& ctx, ParameterTable&, double, PrimalPricingKind) { finishOptimal(ctx); };
    SimplexFlowParts parts;
    parts.presolveModule = [&](const ParameterTable&, int index) -> ModulePtr {
        return index == 0 ? std::make_unique<RecordingModule>(log, "presolve") : nullptr;
    };
    InstalledParts installed(parts);
    run.params.setGeneralInt(GenInt::Method, 0);
    TracedFlow flow(log);
    static_cast<IModule&>(flow).backward(run.ctx());
    EXPECT_EQ(log, split("presolve.forward matrixScaling.forward objectiveScaling.forward boundScaling.forward "
                         "P push P P P push P | "
                         "P push P boundScaling.backward objectiveScaling.backward matrixScaling.backward promote "
                         "P P presolve.backward promote tune final"));
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_EQ(&run.current(), run.problem.get());
}

TEST(SimplexFlowStages, EveryReductionIsRestoredInReverseOrder) {
    struct Case {
        const char* name;
        int method;
        int cPasses;  // the attempt at which reducer C answers
        const char* trace;
    };
    const Case cases[] = {
        {"first reducer C, primal path", 0, 15,
         "reducerA.forward reducerC.forward reducerF.forward presolve.forward reducerD.forward "
         "matrixScaling.forward objectiveScaling.forward boundScaling.forward reducerA2.forward "
         "reducerE.forward secondary.forward P push P P secondary.backward P reducerE.backward P push P | "
         "P reducerA2.backward P push P boundScaling.backward objectiveScaling.backward matrixScaling.backward "
         "promote P P reducerD.backward promote P presolve.backward promote tune reducerF.backward "
         "P reducerC.backward crossover P reducerA.backward promote tune final"},
        {"second reducer C, dual path", 1, 500,
         "reducerA.forward reducerF.forward presolve.forward reducerD.forward "
         "matrixScaling.forward objectiveScaling.forward boundScaling.forward reducerC2.forward "
         "reducerPresolve.forward reducerA2.forward "
         "reducerF2.forward tightening.forward secondary.forward D push P P secondary.backward "
         "tightening.backward P reducerF2.backward P push P | "
         "P reducerA2.backward P reducerPresolve.backward P polish.forward D polish.backward reducerC2.backward "
         "crossover P push P boundScaling.backward objectiveScaling.backward matrixScaling.backward promote P "
         "P reducerD.backward promote P presolve.backward promote tune reducerF.backward "
         "P reducerA.backward promote tune final"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageDoubles doubles;
        doubles.cPasses = c.cPasses;
        runTraced(doubles, stageModel(true), c.method);
        EXPECT_EQ(doubles.log, split(c.trace));
    }
}

TEST(SimplexFlowStages, ReducerCAttemptsFollowTheGateAndTheRepeatedStructure) {
    struct Case {
        const char* name;
        bool alike;
        int presolve;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // Judged repeated: the first attempt (with reducer A's share 0.5), then the second.
        {"repeated", true, -1, {"A 10", "C 15 0.5 0.5", "C 500 0.7 0.7", "A 500", "E 1"}},
        // Judged not repeated: no attempt at all.
        {"distinct", false, -1, {"A 10", "A 500", "E 1"}},
        // "Presolve" 1: the first reducer A and reducer C are skipped, the second attempt is made.
        {"presolve one", false, 1, {"C 500 0.7 0.7", "A 500", "E 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageDoubles doubles;
        doubles.cPasses = 0;  // reducer C never answers
        runTraced(doubles, stageModel(c.alike), 0, c.presolve);
        EXPECT_EQ(doubles.factoryCalls, c.calls);
    }
}

TEST(SimplexFlowStages, WithPresolveOneDualizationOnlyForMoreThanHalfAsManyRowsAsColumns) {
    // Dualization forced: with "Presolve" 1 it is still only considered when 2m > n.
    for (int rows : {2, 3}) {
        SCOPED_TRACE(rows);
        fixtures::LinearParts p;
        p.n = 4;
        p.m = rows;
        p.objective = {1, 2, 3, 4};
        p.columnLower = {0, 0, 0, 0};
        p.columnUpper = {5, 6, 7, 8};
        for (int j = 0; j < 4; ++j) {
            p.rows.push_back(j % rows);
            p.values.push_back(1.0 + j);
            p.starts.push_back(int32_t(p.rows.size()));
        }
        p.rowLower.assign(rows, 1.0);
        p.rowUpper.assign(rows, 50.0);
        SimplexRun run(p.linear());
        InstalledEngines engines;
        engines->primal = [](RunContext& ctx, ParameterTable&, double, PrimalPricingKind) { finishOptimal(ctx); };
        engines->dual = [](RunContext& ctx, double) { finishDualOptimal(ctx); };
        run.params.setGeneralInt(GenInt::Presolve, 1);
        run.params.setGeneralInt(GenInt::Dualization, 1);
        run.params.setGeneralInt(GenInt::Method, 1);
        InstalledParts installed(SimplexFlowParts{});
        AutoSimplexFlow flow;
        try {
            static_cast<IModule&>(flow).backward(run.ctx());
        } catch (const std::exception&) {
            // Only the decision matters here, not how the scripted engines fare on the dual.
        }
        EXPECT_EQ(flow.dualization != nullptr, 2 * rows > 4);
    }
}

TEST(SimplexFlowStages, SizeGateClauses) {
    struct Case {
        int64_t n, m, z;
        bool passes;
    } cases[] = {
        {640000, 340000, 10500000, true},   // third clause only
        {640000, 340000, 11000000, false},  // too many nonzeros for it
        {630000, 340000, 10500000, false},  // columns outside its window
        {100000, 250000, 10000000, false},  // first clause: nonzeros at the limit
        {100000, 250000, 9999999, true},
        {10000, 199999, 20000000, true},    // second clause
        {10000, 200000, 20000000, false},
        {2000000, 5000000, 1000, false},    // 3n > m but m at its limit, and too large for the second
    };
    for (const Case& c : cases) EXPECT_EQ(passesReducerSizeGate(c.n, c.m, c.z), c.passes) << c.n << ' ' << c.m << ' ' << c.z;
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
