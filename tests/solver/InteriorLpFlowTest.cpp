// The interior LP flow and its flow body with the interior run scripted through the
// interior algorithm's driver seam; the crossover pass, the LU threshold search and the
// known-instance table.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "SimplexTestSupport.h"
#include "core/Exceptions.h"
#include "simplex/Simplex.h"
#include "solver/InteriorLpFlow.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

// A driver that answers one solution status and iteration count, copying zeros.
class FixedDriver : public InteriorDriverPort {
public:
    FixedDriver(int32_t status, int32_t iterations, int& made) : status_(status), iterations_(iterations) { ++made; }
    int solve() override { return 0; }
    int32_t iterationCount() override { return iterations_; }
    int32_t modelSolverParam() override { return 0; }
    int32_t terminationCode() override { return 1; }
    int32_t solutionStatus() override { return status_; }
    void copyPrimal(double*) override {}
    void copyRowDuals(double*) override {}
    void releaseBuffers() override {}
    void releaseSolver() override {}

private:
    int32_t status_, iterations_;
};

// max x0 + x1 with x0 + 2 x1 <= 4, 2 x0 + x1 <= 4, x in [0, 10]: nothing for presolve to
// remove, optimum x = (4/3, 4/3).
std::unique_ptr<ProblemData> twoRows() {
    fixtures::LinearParts p;
    p.n = p.m = 2;
    p.objective = {-1.0, -1.0};
    p.columnLower = {0.0, 0.0};
    p.columnUpper = {10.0, 10.0};
    p.rowLower = {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
    p.rowUpper = {4.0, 4.0};
    p.starts = {0, 2, 4};
    p.rows = {0, 1, 0, 1};
    p.values = {1.0, 2.0, 2.0, 1.0};
    return p.linear();
}

int countLines(const SimplexRun& run, const std::string& text) {
    int count = 0;
    for (const auto& line : run.logger.lines) count += line == text;
    return count;
}

// Runs the interior LP flow (or its body) with a scripted interior status.
struct FlowRun {
    explicit FlowRun(std::unique_ptr<ProblemData> model) : run(std::move(model)) {}

    template <class Flow>
    void solve(int32_t solutionStatus, int32_t iterations = 23) {
        Flow flow;
        flow.parts.interiorDriver = [this, solutionStatus, iterations](RunContext&) {
            return std::make_unique<FixedDriver>(solutionStatus, iterations, driversMade);
        };
        static_cast<IModule&>(flow).backward(run.ctx());
    }

    SimplexRun run;
    int driversMade = 0;
};

constexpr int32_t kFailed = InteriorSolutionStatus::NotAvailable;  // status -1 in the result

template <class Flow>
void expectFailedRunGivesBackTheReceivedProblem() {
    struct Case {
        int emphasis;
        int32_t solution, status;
        bool fallback;
    } cases[] = {{-1, kFailed, ModelStatus::Optimal, true},
                 {1, kFailed, ModelStatus::Unknown, false},
                 {-1, InteriorSolutionStatus::PrimalInfeasibleCertificate, ModelStatus::Infeasible, false},
                 {-1, InteriorSolutionStatus::DualInfeasibleCertificate, ModelStatus::Unbounded, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.emphasis) + " " + std::to_string(c.solution));
        FlowRun f(twoRows());
        ProblemData* received = f.run.problem.get();
        f.run.params.setInt(kInteriorGroup, IpmInt::Emphasis, c.emphasis);
        f.solve<Flow>(c.solution);
        EXPECT_EQ(f.driversMade, 1);
        // The very problem the flow received is back, with a result sized for it.
        EXPECT_EQ(*f.run.ctx().problem, received);
        const ModelResult& r = *f.run.result;
        EXPECT_EQ(r.primal.size(), 4u);
        EXPECT_EQ(r.basis.size(), 4u);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.interiorIterations, 23);
        EXPECT_EQ(f.run.hasLine("IPM failed to solve the problem."), c.solution == kFailed);
        // The fallback sets "Method" -2, which the simplex flow's choice replaces by 0 or 1.
        const int method = f.run.params.intValue(kGeneralGroup, GenInt::Method);
        if (c.fallback) EXPECT_TRUE(method == 0 || method == 1) << method;
        else EXPECT_EQ(method, -1);
        // The fallback's phase lines stay off and the flow keeps its optimizer name.
        EXPECT_EQ(countLines(f.run, "Presolver started."), 1);
        EXPECT_EQ(f.run.control.optimizerName(), "Interior point method");
        EXPECT_TRUE(f.run.control.loggingOn());
        if (c.fallback) {
            EXPECT_NEAR(r.primal[0], 4.0 / 3.0, 1e-9);
            EXPECT_NEAR(r.primal[1], 4.0 / 3.0, 1e-9);
            EXPECT_GT(r.simplexIterations, 0);
        } else {
            EXPECT_EQ(r.simplexIterations, 0);  // no crossover, no claim of values
        }
    }
}

TEST(InteriorLpFlow, FailedOrInfeasibleInteriorRunEndsOnTheReceivedProblem) {
    expectFailedRunGivesBackTheReceivedProblem<InteriorFlowIps2>();
}

TEST(InteriorLpFlowBody, FailedOrInfeasibleInteriorRunEndsOnTheReceivedProblem) {
    expectFailedRunGivesBackTheReceivedProblem<InteriorLpMethodFlow>();
}

// A status decided before the interior run, or a model presolve empties:
// the line at the end of the presolve stage and again in the interior solve stage, no
// interior run, and the restore stages still bring a result for the received problem.
template <class Flow>
void expectPresolveDecidedModels(int linesExpected) {
    {
        FlowRun f(twoRows());
        f.run.makeResult(ModelStatus::Infeasible);  // decided before the flow
        f.solve<Flow>(kFailed);
        EXPECT_EQ(f.driversMade, 0);
        EXPECT_EQ(countLines(f.run, "Problem status is determined by presolver."), linesExpected);
        EXPECT_EQ(f.run.result->status, ModelStatus::Infeasible);
        EXPECT_EQ(f.run.result->interiorIterations, 0);
        EXPECT_EQ(*f.run.ctx().problem, f.run.problem.get());
    }
    {
        fixtures::LinearParts p = oneRow(1.0, 5.0);  // min x0 - 2 x1 over the box: x = (0, 10)
        p.objective = {1.0, -2.0};
        p.m = 0;
        p.rowLower.clear();
        p.rowUpper.clear();
        p.rows.clear();
        p.values.clear();
        p.starts = {0, 0, 0};
        FlowRun f(p.linear());
        f.solve<Flow>(kFailed);
        EXPECT_EQ(f.driversMade, 0);
        EXPECT_EQ(countLines(f.run, "Model has been fully presolved."), linesExpected);
        EXPECT_EQ(f.run.result->status, ModelStatus::Optimal);
        EXPECT_NEAR(f.run.result->primal[0], 0.0, 1e-12);
        EXPECT_NEAR(f.run.result->primal[1], 10.0, 1e-12);
        EXPECT_EQ(f.run.result->interiorIterations, 0);
    }
}

TEST(InteriorLpFlow, PresolveDecidedModelsAreLoggedTwiceAndRestored) {
    expectPresolveDecidedModels<InteriorFlowIps2>(2);
}

// The body's presolve slots hold presolve-A modules, which the library does not have yet:
// the settled and emptied cases reach it only through a result that exists before the run.
TEST(InteriorLpFlowBody, SettledStatusSkipsTheInteriorRunAndStillRestores) {
    FlowRun f(twoRows());
    f.run.makeResult(ModelStatus::Infeasible);
    f.solve<InteriorLpMethodFlow>(kFailed);
    EXPECT_EQ(f.driversMade, 0);
    EXPECT_EQ(countLines(f.run, "Problem status is determined by presolver."), 1);
    EXPECT_EQ(f.run.result->status, ModelStatus::Infeasible);
    EXPECT_EQ(f.run.result->interiorIterations, 0);
    EXPECT_EQ(*f.run.ctx().problem, f.run.problem.get());
}

TEST(InteriorLpFlow, ConfigurationWritesItsSettings) {
    SimplexRun run(twoRows());
    run.params.setInt(kInteriorGroup, IpmInt::Method, 3);
    run.params.setGeneralInt(GenInt::NumThreads, 3);
    InteriorFlowIps2 flow;
    flow.configure(run.ctx());
    EXPECT_EQ(run.params.intValue(kInteriorGroup, IpmInt::Method), 0);
    EXPECT_EQ(run.control.optimizerName(), "Interior point method");
    EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::EnableStochasticLP), 0);
    EXPECT_EQ(run.params.spxInt(SpxInt::CrashPolishing).value, 0);
    EXPECT_EQ(flow.concurrentCrossover.threadBudget, 3);
    EXPECT_EQ(flow.concurrentPushingFree.threadBudget, 3);
    EXPECT_EQ(flow.concurrentCrossover.variantFlag, 1);
    EXPECT_EQ(flow.finalCleanUp.simplex, &flow.concurrentSimplex);
    EXPECT_TRUE(flow.reducerPresolve && flow.secondaryPresolve && flow.matrixScaling);
    EXPECT_EQ(flow.reducerPresolve->settings.impliedFreeColumnLengthLimit, 30);
    EXPECT_EQ(flow.reducerPresolve->settings.enableDependentRows, 0);
}

TEST(InteriorLpFlowBody, ConfigurationByPresolveAndCoefficientRange) {
    {
        SimplexRun run(twoRows());
        run.params.setGeneralInt(GenInt::Presolve, 0);
        InteriorLpMethodFlow body;
        body.configure(run.ctx());
        for (bool flag : body.stageFlags) EXPECT_FALSE(flag);
        for (const InteriorScaling& s : body.scaling) EXPECT_EQ(s.mode, 0);
        EXPECT_EQ(body.objectiveScaling.mode, 0);
        EXPECT_EQ(run.params.spxReal(SpxReal::PerturbationSize).value, -1.0);
        EXPECT_EQ(run.params.intValue(kInteriorGroup, IpmInt::Method), 0);
        EXPECT_EQ(run.control.optimizerName(), "Interior point method");
    }
    {
        SimplexRun run(twoRows());
        run.current().editMatrixValues()[0] = 1e-13;  // largest / smallest = 2e13
        InteriorLpMethodFlow body;
        body.configure(run.ctx());
        EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::PreScaling), 3);
        EXPECT_EQ(body.scaling[0].mode, 3);
        EXPECT_EQ(body.scaling[1].mode, -1);
        EXPECT_EQ(body.objectiveScaling.mode, -1);
        const bool expected[] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1};
        for (size_t k = 0; k < InteriorLpFlow::kStageFlagCount; ++k) EXPECT_EQ(body.stageFlags[k], expected[k]) << k;
    }
}

// The flow without its presolve runs, which build their reduced models without row costs.
class FlowWithoutPresolve : public InteriorFlowIps2 {
public:
    void buildPresolveModules(ParameterTable& params) override {
        InteriorFlowIps2::buildPresolveModules(params);
        presolveModules[0].reset();
    }
};

// A model with a cost on a row slack is broken: the sum goes to standard output and the
// solve ends with ErrorException, the received problem back in the slot.
TEST(InteriorLpFlow, RowSlackObjectiveStopsTheSolve) {
    FlowRun f(twoRows());
    f.run.problem->objective()[2] = 2.0;
    f.run.problem->objective()[3] = -1.0;
    f.run.params.setInt(kInteriorGroup, IpmInt::FreeVariableHandling, 0);
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(f.solve<FlowWithoutPresolve>(kFailed), ErrorException);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "row_obj = 3\n");
    EXPECT_EQ(*f.run.ctx().problem, f.run.problem.get());
}

// A crossover race that adds a scripted number of iterations and ends in a scripted mode.
class ScriptedCrossover : public ConcurrentCrossover {
public:
    void backward(RunContext& ctx) override {
        (*ctx.result)->simplexIterations += added;
        mode = endMode;
    }
    int added = 0, endMode = 0;
};

TEST(InteriorLpFlow, CrossoverPassDecidesTheThresholdOnlyAfterEightyIterations) {
    struct Case {
        int added, endMode, expected;
        double threshold;
    } cases[] = {{79, 1, -1, 0.5}, {80, 1, 1, 0.3}, {80, 0, 0, 0.01}, {500, 1, 1, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added * 10 + c.endMode);
        SimplexRun run(twoRows());
        run.makeResult(ModelStatus::Unknown).simplexIterations = 7;
        run.params.setSpxReal(SpxReal::LuPivotThreshold, 0.5);
        ScriptedCrossover race;
        race.added = c.added;
        race.endMode = c.endMode;
        EXPECT_EQ(runCrossoverPass(race, run.ctx()), c.expected);
        EXPECT_EQ(run.params.spxReal(SpxReal::LuPivotThreshold).value, c.threshold);
    }
}

TEST(InteriorLpFlow, PivotToleranceSearchStopsAtTheFirstThresholdThatFactorises) {
    struct Case {
        double largest;        // largest primal entry
        double factorisesAt;   // thresholds at or below it factorise
        std::vector<double> trials;
        double installed;
    } cases[] = {
        {1e7, 3.1e-4, {0.3, 0.03, 0.003, 3e-4}, 3e-4},
        {1e7, 1.0, {0.3}, 0.5},                                      // factorises at once
        {1e7, 1e-9, {0.3, 0.03, 0.003, 3e-4, 3e-5, 3e-6, 3e-7}, 0.5},  // never
        {1e6, 1.0, {}, 0.5},                                         // no entry above 1e6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trials.size());
        SimplexRun run(twoRows());
        run.makeResult(ModelStatus::Unknown).primal[1] = c.largest;
        run.params.setSpxReal(SpxReal::LuPivotThreshold, 0.5);
        run.params.setSpxReal(SpxReal::LuDropTolerance, 1e-11);
        std::vector<double> trials;
        selectPivotToleranceForBasis(run.ctx(), [&](SimplexBasisFactor&, UnpackedVector&, const ProblemData&,
                                                    ModelResult&, const ParameterTable& p, RunControl*) {
            const double t = p.spxReal(SpxReal::LuPivotThreshold).value;
            EXPECT_EQ(p.spxReal(SpxReal::LuDropTolerance).value, 1e-13);
            trials.push_back(t);
            return t <= c.factorisesAt ? 0 : 1;
        });
        ASSERT_EQ(trials.size(), c.trials.size());
        for (size_t k = 0; k < trials.size(); ++k) EXPECT_NEAR(trials[k], c.trials[k], 1e-15 + 1e-12 * c.trials[k]);
        EXPECT_NEAR(run.params.spxReal(SpxReal::LuPivotThreshold).value, c.installed, 1e-15);
        EXPECT_EQ(run.params.spxReal(SpxReal::LuDropTolerance).value, 1e-11);
    }
}

TEST(InteriorLpFlow, KnownInstanceOverrides) {
    auto dualizationAfter = [](int64_t n, int64_t m, int64_t z, bool* body = nullptr) {
        ParameterTable p;
        const bool answer = applyKnownInstanceOverrides(n, m, z, p);
        if (body) *body = answer;
        EXPECT_EQ(p.intValue(kGeneralGroup, GenInt::PresolveModuleFlag), 0);
        EXPECT_EQ(p.spxInt(SpxInt::ModelValueCleanUp).value, 1);
        return p;
    };
    bool body = true;
    EXPECT_EQ(dualizationAfter(3125, 159375, 2888115, &body).intValue(kGeneralGroup, GenInt::PostScaling), 2);
    EXPECT_FALSE(body);
    // Same columns, other rows: only the settings for every model.
    EXPECT_EQ(dualizationAfter(3125, 159376, 2888115).intValue(kGeneralGroup, GenInt::PostScaling), -1);
    // One column count, two instances; a third nonzero count gets nothing.
    EXPECT_EQ(dualizationAfter(7701112, 5704895, 22057344).intValue(kGeneralGroup, GenInt::Dualization), 0);
    const ParameterTable second = dualizationAfter(7701112, 5716960, 24518608);
    EXPECT_EQ(second.intValue(kGeneralGroup, GenInt::Method), 1);
    EXPECT_EQ(second.intValue(kGeneralGroup, GenInt::Dualization), -1);
    EXPECT_EQ(dualizationAfter(7701112, 5704895, 1).intValue(kGeneralGroup, GenInt::Dualization), -1);
    // Told apart by the column count only.
    EXPECT_EQ(dualizationAfter(519839, 780479, 3111841).intValue(kInteriorGroup, IpmInt::FreeVariableHandling), 0);
    EXPECT_EQ(dualizationAfter(650877, 780479, 3111841).realValue(kInteriorGroup, IpmReal::GapTolerance), 7e-8);
    // The instance of the flow body: nothing beyond the two settings, and true.
    const ParameterTable handed = dualizationAfter(1259121, 528185, 3341696, &body);
    EXPECT_TRUE(body);
    EXPECT_EQ(handed.intValue(kGeneralGroup, GenInt::Dualization), -1);
    EXPECT_EQ(handed.intValue(kGeneralGroup, GenInt::Method), -1);
}

}  // namespace
