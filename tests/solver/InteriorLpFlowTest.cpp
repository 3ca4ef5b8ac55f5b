// The interior LP flow and its flow body with the interior run scripted through the
// interior algorithm's driver seam; the crossover pass, the LU threshold search and the
// known-instance table.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SimplexTestSupport.h"
#include "core/Exceptions.h"
#include "io/MpsProblemData.h"
#include "simplex/Simplex.h"
#include "solver/InteriorLpFlow.h"
#include "solver/SimplexFlow.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

// A driver that answers one solution status, iteration count and termination code, copying
// zeros.
class FixedDriver : public InteriorDriverPort {
public:
    FixedDriver(int32_t status, int32_t iterations, int& made, int32_t termination = 1)
        : status_(status), iterations_(iterations), termination_(termination) {
        ++made;
    }
    int solve() override { return 0; }
    int32_t iterationCount() override { return iterations_; }
    int32_t modelSolverParam() override { return 0; }
    int32_t terminationCode() override { return termination_; }
    int32_t solutionStatus() override { return status_; }
    void copyPrimal(double*) override {}
    void copyRowDuals(double*) override {}
    void releaseBuffers() override {}
    void releaseSolver() override {}

private:
    int32_t status_, iterations_, termination_;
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

// Two opposite pairs (x0, x1) and (x2, x3) tied by the zero row x0 - x1 - x2 + x3 = 0, and
// two boxed columns y0, y1 in [0, 3]:
// min x0 + 2 x1 + x2 + 3 x3 - y0 - 2 y1 with x0 - x1 >= 1, x2 - x3 + y1 >= 2,
// x0 - x1 + x2 - x3 + y0 + y1 <= 10, the tie, y0 + y1 <= 4, x >= 0.
// With d = x0 - x1 = x2 - x3 >= 1 the cost is 2 d - y0 - 2 y1: the optimum is -5 at
// x = (1, 0, 1, 0), y = (1, 3).
std::unique_ptr<ProblemData> linkedOppositePairs() {
    const double inf = std::numeric_limits<double>::max();
    fixtures::LinearParts p;
    p.n = 6;
    p.m = 5;
    p.objective = {1, 2, 1, 3, -1, -2};
    p.columnLower = {0, 0, 0, 0, 0, 0};
    p.columnUpper = {inf, inf, inf, inf, 3, 3};
    p.rowLower = {1, 2, -inf, 0, -inf};
    p.rowUpper = {inf, inf, 10, 0, 4};
    p.starts = {0, 3, 6, 9, 12, 14, 17};
    p.rows = {0, 2, 3, 0, 2, 3, 1, 2, 3, 1, 2, 3, 2, 4, 1, 2, 4};
    p.values = {1, 1, 1, -1, -1, -1, 1, 1, -1, -1, -1, 1, 1, 1, 1, 1, 1};
    return p.linear();
}

// Checks a result against the model alone: bounds and row sides within 1e-9 (activities
// recomputed from the matrix), the objective, and exactly m basic columns and rows.
void expectOptimalBasicSolution(const ProblemData& model, const ModelResult& r, double optimum,
                                double tolerance = 1e-9) {
    const int32_t n = model.numColumns(), m = model.numRows();
    ASSERT_EQ(r.primal.size(), size_t(n + m));
    ASSERT_EQ(r.basis.size(), size_t(n + m));
    std::vector<double> activity(static_cast<size_t>(m), 0.0);
    double objective = model.objectiveConstant;
    for (int32_t j = 0; j < n; ++j) {
        const double x = r.primal[size_t(j)];
        EXPECT_GE(x, model.lower()[j] - tolerance) << j;
        EXPECT_LE(x, model.upper()[j] + tolerance) << j;
        objective += model.objective()[j] * x;
        for (int32_t k = model.columnStarts()[j]; k < model.columnStarts()[j + 1]; ++k)
            activity[size_t(model.rowIndices()[k])] += model.values()[k] * x;
    }
    for (int32_t i = 0; i < m; ++i) {
        EXPECT_GE(activity[size_t(i)], model.lower()[n + i] - tolerance) << "row " << i;
        EXPECT_LE(activity[size_t(i)], model.upper()[n + i] + tolerance) << "row " << i;
    }
    EXPECT_NEAR(objective, optimum, tolerance * std::max(1.0, std::fabs(optimum)));
    int32_t basic = 0;
    for (uint8_t status : r.basis) basic += status == BasisStatus::Basic;
    EXPECT_EQ(basic, m);
}

// A tall model with free columns: min c x, A x >= b with 800 rows of three random entries on
// 200 free columns; c is the sum of the first 200 rows (so the problem is bounded) and b
// puts a random point inside with some rows tight. Its dual has 200 equality rows and no
// free columns: the interior rules take it.
std::unique_ptr<ProblemData> tallFreeColumnModel() {
    const double inf = std::numeric_limits<double>::max();
    const int32_t n = 200, m = 800;
    std::mt19937 generator(20261217);
    std::uniform_real_distribution<double> coefficient(0.5, 2.0), point(-1.0, 1.0), slack(0.0, 1.0);
    std::uniform_int_distribution<int32_t> column(0, n - 1);
    std::vector<std::vector<std::pair<int32_t, double>>> byColumn(static_cast<size_t>(n));
    std::vector<double> x(static_cast<size_t>(n)), activity(static_cast<size_t>(m), 0.0), cost(static_cast<size_t>(n), 0.0);
    for (double& v : x) v = point(generator);
    for (int32_t i = 0; i < m; ++i) {
        int32_t picked[3] = {column(generator), 0, 0};
        do picked[1] = column(generator); while (picked[1] == picked[0]);
        do picked[2] = column(generator); while (picked[2] == picked[0] || picked[2] == picked[1]);
        for (int32_t j : picked) {
            const double a = (generator() & 1u) ? coefficient(generator) : -coefficient(generator);
            byColumn[size_t(j)].push_back({i, a});
            activity[size_t(i)] += a * x[size_t(j)];
            if (i < n) cost[size_t(j)] += a;
        }
    }
    fixtures::LinearParts p;
    p.n = n;
    p.m = m;
    p.objective = cost;
    p.columnLower.assign(size_t(n), -inf);
    p.columnUpper.assign(size_t(n), inf);
    p.rowUpper.assign(size_t(m), inf);
    for (int32_t i = 0; i < m; ++i) p.rowLower.push_back(activity[size_t(i)] - (i % 3 == 0 ? 0.0 : slack(generator)));
    for (const auto& entries : byColumn) {
        for (const auto& [row, value] : entries) {
            p.rows.push_back(row);
            p.values.push_back(value);
        }
        p.starts.push_back(int32_t(p.rows.size()));
    }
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
    void solve(int32_t solutionStatus, int32_t iterations = 23, int32_t termination = 1) {
        Flow flow;
        flow.parts.interiorDriver = [this, solutionStatus, iterations, termination](RunContext&) {
            return std::make_unique<FixedDriver>(solutionStatus, iterations, driversMade, termination);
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
                 // A ray without a point: the simplex method decides (the model has an optimum).
                 {-1, InteriorSolutionStatus::DualInfeasibleCertificate, ModelStatus::Optimal, true},
                 {1, InteriorSolutionStatus::DualInfeasibleCertificate, ModelStatus::Unbounded, false}};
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
        // "Method" -2 marks the fallback, although the simplex flow chose its method over it.
        EXPECT_EQ(f.run.params.intValue(kGeneralGroup, GenInt::Method), c.fallback ? -2 : -1);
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

// An interior run that uses up its iterations without a verdict (termination 6) hands over
// like a failed one: the simplex flow on the received problem gives the verdict. Without a
// fallback ("IPM/Emphasis" 1) the iteration limit ends the run.
template <class Flow>
void expectIterationLimitHandsOver() {
    {
        FlowRun f(twoRows());
        f.solve<Flow>(kFailed, 400, 6);
        const ModelResult& r = *f.run.result;
        EXPECT_EQ(r.status, ModelStatus::Optimal);
        EXPECT_NEAR(r.primal[0], 4.0 / 3.0, 1e-9);
        EXPECT_NEAR(r.primal[1], 4.0 / 3.0, 1e-9);
        EXPECT_EQ(r.interiorIterations, 400);
        EXPECT_TRUE(f.run.hasLine("IPM failed to solve the problem."));
        EXPECT_EQ(f.run.params.intValue(kGeneralGroup, GenInt::Method), -2);
        EXPECT_EQ(*f.run.ctx().problem, f.run.problem.get());
    }
    {
        FlowRun f(twoRows());
        f.run.params.setInt(kInteriorGroup, IpmInt::Emphasis, 1);
        EXPECT_THROW(f.solve<Flow>(kFailed, 400, 6), IterationLimitException);
        EXPECT_EQ(*f.run.ctx().problem, f.run.problem.get());
    }
}

TEST(InteriorLpFlow, IterationLimitOfTheInteriorRunHandsOverToTheSimplex) {
    expectIterationLimitHandsOver<InteriorFlowIps2>();
}

TEST(InteriorLpFlowBody, IterationLimitOfTheInteriorRunHandsOverToTheSimplex) {
    expectIterationLimitHandsOver<InteriorLpMethodFlow>();
}

// The flow with its solution spoiled after crossover and restore, before the final clean-up:
// the first column moves by one while the result still claims OPTIMAL (the clean-up takes
// an OPTIMAL status as it is).
class SpoilingFlow : public InteriorFlowIps2 {
public:
    void solveStage(RunContext& ctx) override {
        InteriorFlowIps2::solveStage(ctx);
        ModelResult& r = *ctx.currentResult();
        r.status = ModelStatus::Optimal;
        r.primal[0] += 1.0;
    }
};

// The final check on the received problem refuses the spoiled OPTIMAL: with the simplex
// behind the flow the run falls back to it and ends at the true optimum; without it the
// flow leaves the refused result to the solve driver, which ends the solve with a failure
// code (the driver's own test).
TEST(InteriorLpFlow, SpoiledOptimalFailsTheFinalCheckAndTheSimplexSolves) {
    {
        SimplexRun run(twoRows());
        SpoilingFlow flow;
        static_cast<IModule&>(flow).backward(run.ctx());
        EXPECT_TRUE(run.hasLineStartingWith("Solution check failed on the original model: primal infeasibility"));
        EXPECT_TRUE(run.hasLine("The simplex method solves the model."));
        EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::Method), -2);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->status, ModelStatus::Optimal);
        expectOptimalBasicSolution(*run.problem, *run.result, -8.0 / 3.0);
        EXPECT_GT(run.result->interiorIterations, 0);
        EXPECT_EQ(*run.ctx().problem, run.problem.get());
    }
    {
        SimplexRun run(twoRows());
        run.params.setInt(kInteriorGroup, IpmInt::Emphasis, 1);
        SpoilingFlow flow;
        static_cast<IModule&>(flow).backward(run.ctx());
        EXPECT_FALSE(run.hasLine("The simplex method solves the model."));
        EXPECT_EQ(run.result->status, ModelStatus::Optimal);
        EXPECT_NEAR(run.result->primal[0], 4.0 / 3.0 + 1.0, 1e-9);
    }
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

// The flow body merges the linked pairs with reducer B before anything else, solves the
// smaller model and gives back the full model's optimum with a basis of m entries.
TEST(InteriorLpFlowBody, ReducerBMergesLinkedPairsAndTheRunEndsOnTheFullOptimum) {
    SimplexRun run(linkedOppositePairs());
    ProblemData* received = run.problem.get();
    InteriorLpMethodFlow flow;
    static_cast<IModule&>(flow).backward(run.ctx());
    ASSERT_NE(flow.reducer(InteriorLpFlow::kReducerB), nullptr);
    EXPECT_EQ(*run.ctx().problem, received);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    expectOptimalBasicSolution(*received, *run.result, -5.0);
    const std::vector<double> x{1, 0, 1, 0, 1, 3};
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(run.result->primal[j], x[j], 1e-9) << j;
}

// The one instance the flow body takes: the body gets the problem as the flow received it,
// and the flow itself neither copies it nor prints a summary or a phase line.
TEST(InteriorLpFlow, KnownInstanceIsHandedToTheFlowBodyWhole) {
    // Zero-filled arrays: only the dimensions are read before the hand-over.
    SimplexRun run(std::make_unique<ProblemData>(1259121, 528185, 3341696, 0.0));
    ProblemData* received = run.problem.get();
    InteriorFlowIps2 flow;
    int bodies = 0, drivers = 0;
    ProblemData* handed = nullptr;
    flow.parts.flowBody = [&](RunContext& ctx) {
        ++bodies;
        handed = *ctx.problem;
    };
    flow.parts.interiorDriver = [&](RunContext&) { return std::make_unique<FixedDriver>(0, 0, drivers); };
    static_cast<IModule&>(flow).backward(run.ctx());
    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(drivers, 0);
    EXPECT_EQ(handed, received);
    EXPECT_EQ(*run.ctx().problem, received);
    EXPECT_FALSE(run.hasLineStartingWith("Model summary"));
    EXPECT_FALSE(run.hasLineStartingWith(" - Num. variables"));
    EXPECT_FALSE(run.hasLineStartingWith("Presolver"));
    EXPECT_FALSE(run.hasLineStartingWith("Solver"));
    EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::PresolveModuleFlag), 0);
    EXPECT_EQ(run.control.optimizerName(), "Interior point method");
}

// The interior flow's dualization: the rules take the tall model's dual, the interior run
// solves it, and after the undo the run holds the received model with its optimum (the
// simplex flow's) and a basis of m entries.
TEST(InteriorLpFlow, DualizedModelEndsOnThePrimalOptimumAndBasis) {
    SimplexRun reference(tallFreeColumnModel());
    reference.logger.setMuted(true);
    AutoSimplexFlow simplex;
    static_cast<IModule&>(simplex).backward(reference.ctx());
    ASSERT_EQ(reference.result->status, ModelStatus::Optimal);
    const double optimum = reference.result->primalObjective;

    SimplexRun run(tallFreeColumnModel());
    run.logger.setMuted(true);
    run.params.setGeneralInt(GenInt::LearnedSelectors, 0);  // the rules alone decide
    ProblemData* received = run.problem.get();
    InteriorFlowIps2 flow;
    static_cast<IModule&>(flow).backward(run.ctx());
    ASSERT_NE(flow.dualization, nullptr);
    EXPECT_FALSE(flow.dualization->dualInRun());
    EXPECT_EQ(*run.ctx().problem, received);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    expectOptimalBasicSolution(*received, *run.result, optimum, 1e-7);

    // With "Dualization" 0 the model is solved as it is, to the same optimum.
    SimplexRun kept(tallFreeColumnModel());
    kept.logger.setMuted(true);
    kept.params.setGeneralInt(GenInt::Dualization, 0);
    InteriorFlowIps2 plain;
    static_cast<IModule&>(plain).backward(kept.ctx());
    EXPECT_EQ(plain.dualization, nullptr);
    expectOptimalBasicSolution(*kept.problem, *kept.result, optimum, 1e-7);
}

// The flow body's dualization: the interior LP rules take the tall model's dual (presolved
// by presolver A), and the body gives back the received model at the simplex flow's optimum
// with a basis of m entries.
TEST(InteriorLpFlowBody, DualizedModelEndsOnThePrimalOptimumAndBasis) {
    SimplexRun reference(tallFreeColumnModel());
    reference.logger.setMuted(true);
    AutoSimplexFlow simplex;
    static_cast<IModule&>(simplex).backward(reference.ctx());
    ASSERT_EQ(reference.result->status, ModelStatus::Optimal);

    SimplexRun run(tallFreeColumnModel());
    run.logger.setMuted(true);
    ProblemData* received = run.problem.get();
    InteriorLpMethodFlow flow;
    int made = 0;
    flow.parts.bodyDualization = [&](RunContext& ctx, int option) {
        std::unique_ptr<DualizationModule> module = createDualizationModuleForInteriorLp(ctx, option);
        made += module != nullptr;
        return module;
    };
    static_cast<IModule&>(flow).backward(run.ctx());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(*run.ctx().problem, received);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    expectOptimalBasicSolution(*received, *run.result, reference.result->primalObjective, 1e-7);
}

}  // namespace

// The interior flow keeps nothing from one solve to the next: with its corrector count, which
// a timing rule otherwise chooses from measured factorization and solve times, pinned, repeated
// solves of 25fv47 in one process take the same iterations to the same objective, bit for bit.
TEST(InteriorLpFlow, RepeatedSolvesWithThePinnedCorrectorCountAreIdentical) {
    const std::string path = tarvexBenchFile("netlib", "25fv47.mps.gz");
    const std::unique_ptr<ProblemData> model = readMpsProblemData(path);
    for (int corrections : {0, 1}) {
        std::vector<std::pair<double, int32_t>> outcomes;
        for (int k = 0; k < 3; ++k) {
            SimplexRun run(model->clone());
            run.params.setGeneralInt(GenInt::NumThreads, 1);
            run.params.setInt(kInteriorGroup, IpmInt::MaxCorrections, corrections);
            InteriorFlowIps2 flow;
            static_cast<IModule&>(flow).backward(run.ctx());
            ASSERT_TRUE(run.result);
            ASSERT_EQ(run.result->status, ModelStatus::Optimal);
            outcomes.emplace_back(run.result->computePrimalObjective(*run.problem), run.result->interiorIterations);
        }
        EXPECT_NEAR(outcomes[0].first, 5.5018458883e+03, 1e-6);
        EXPECT_EQ(outcomes[1], outcomes[0]) << corrections;
        EXPECT_EQ(outcomes[2], outcomes[0]) << corrections;
    }
}
