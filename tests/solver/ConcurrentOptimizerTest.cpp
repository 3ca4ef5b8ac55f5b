#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <system_error>
#include <thread>

#include "SimplexTestSupport.h"
#include "solver/ConcurrentOptimizer.h"
#include "solver/Flows.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

constexpr double kInf = DBL_MAX;

// One row x_j >= 1 per column, cost 1 + j % 3.
fixtures::LinearParts diagonal(int32_t size) {
    return rowPerColumn(size, [](int32_t j) { return 1.0 + j % 3; });
}

// A problem of exactly n columns, m rows and nz nonzeros (entries spread over the rows).
std::unique_ptr<ProblemData> ofSize(int32_t n, int32_t m, int32_t nz) {
    fixtures::LinearParts p;
    p.n = n;
    p.m = m;
    p.objective.assign(size_t(n), 1.0);
    p.columnLower.assign(size_t(n), 0.0);
    p.columnUpper.assign(size_t(n), 1.0);
    p.rowLower.assign(size_t(m), -kInf);
    p.rowUpper.assign(size_t(m), 1.0);
    p.starts.assign(size_t(n) + 1, 0);
    for (int32_t j = 0; j < n; ++j) {
        const int32_t count = nz / n + (j < nz % n ? 1 : 0);
        for (int32_t e = 0; e < count; ++e) {
            p.rows.push_back(int32_t((int64_t(j) + int64_t(e) * n) % m));
            p.values.push_back(1.0);
        }
        std::sort(p.rows.end() - count, p.rows.end());
        p.starts[size_t(j) + 1] = int32_t(p.rows.size());
    }
    return p.linear();
}

// An optimizer double: after `delayMs` it sets status `status` on its result, or throws
// `failure`; with `pollStop` it waits for the stop signal as the engines do.
struct FakeOptimizer : IModule {
    int status = ModelStatus::Optimal;
    int delayMs = 0;
    std::function<void()> failure;
    bool pollStop = false;
    std::atomic<int>* calls = nullptr;
    std::atomic<int>* threadsSeen = nullptr;

    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override {
        if (calls) ++*calls;
        if (threadsSeen) threadsSeen->store(ctx.params->intValue(kGeneralGroup, GenInt::NumThreads));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
        while (std::chrono::steady_clock::now() < until) {
            if (pollStop && ctx.control->isStopRequested()) throw ConOptimizationTeminationException();
            if (pollStop && ctx.control->crossoverFinished()) throw ConCrossoverTeminationException();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (failure) failure();
        if (!*ctx.result) *ctx.result = makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
        (*ctx.result)->status = status;
        (*ctx.result)->simplexIterations = delayMs;
    }
};

// The driver with doubles in place of the two flows.
struct DriverWithDoubles : ConcurrentOptimizationDriver {
    std::vector<FakeOptimizer*> fakes;
    int failStart = -1;  // index whose thread cannot be started

    void registerOptimizers(RunContext& ctx, ModelResult*) override {
        if (!optimizers.empty()) return;
        for (int i = 0; i < 2; ++i) {
            auto fake = std::make_unique<FakeOptimizer>();
            fakes.push_back(fake.get());
            parameterTables.push_back(std::make_unique<ParameterTable>(*ctx.params));
            names.push_back(i == 0 ? "Simplex method" : "Interior point method");
            optimizers.push_back(std::move(fake));
        }
    }

protected:
    std::thread startThread(std::function<void()> body) override {
        if (failStart >= 0 && started == failStart)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        ++started;
        return std::thread(std::move(body));
    }
    int started = 0;
};

// The module family's shape with doubles: n optimizers, a given thread budget.
struct ModuleWithDoubles : ConcurrentBase {
    std::vector<FakeOptimizer*> fakes;
    int count = 2;
    bool sizeByWork = false;  // the library's choice of the race size instead of the budget

    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override { run(ctx); }
    void registerOptimizers(RunContext& ctx, ModelResult*) override {
        if (!optimizers.empty()) return;
        for (int i = 0; i < count; ++i) {
            auto fake = std::make_unique<FakeOptimizer>();
            fakes.push_back(fake.get());
            parameterTables.push_back(std::make_unique<ParameterTable>(*ctx.params));
            optimizers.push_back(std::move(fake));
        }
    }
    int32_t raceSize(RunContext& ctx, int32_t budget) override {
        return sizeByWork ? ConcurrentBase::raceSize(ctx, budget) : budget;
    }
};

TEST(ConcurrentRace, LowestIndexWinsEvenWhenItFinishesLaterAndStopsNobodyWaitingForIt) {
    SimplexRun run(diagonal(3).linear());
    run.params.setGeneralInt(GenInt::NumThreads, 4);
    DriverWithDoubles driver;
    driver.registerOptimizers(run.ctx(), nullptr);
    driver.fakes[0]->delayMs = 60;
    driver.fakes[0]->status = ModelStatus::Optimal;
    driver.fakes[1]->status = ModelStatus::Infeasible;
    runConcurrentOptimizers(driver, run.ctx());
    ASSERT_NE(run.result, nullptr);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_EQ(run.result->simplexIterations, 60);
    EXPECT_EQ(driver.winnerIndex, 0);
    EXPECT_EQ(run.control.optimizerName(), "Simplex method");
    // Header, an empty line, then the closing line.
    const std::vector<std::string> expected = {
        "Concurrent optimization started.",
        " - Num. threads       : 4",
        " - Num. optimizers    : 2",
        " - Registered optimizers.",
        "   +                  : Simplex method (4 threads, enabled output)",
        "   +                  : Interior point method (4 threads, disabled output)",
        "",
        "Concurrent optimization terminated."};
    EXPECT_EQ(run.logger.lines, expected);
}

TEST(ConcurrentRace, FinisherStopsThePeerThatThenLoses) {
    SimplexRun run(diagonal(3).linear());
    run.params.setGeneralInt(GenInt::NumThreads, 2);
    DriverWithDoubles driver;
    driver.registerOptimizers(run.ctx(), nullptr);
    driver.fakes[0]->delayMs = 20000;  // would run for 20 s unless stopped
    driver.fakes[0]->pollStop = true;
    driver.fakes[1]->status = ModelStatus::Optimal;
    const auto start = std::chrono::steady_clock::now();
    runConcurrentOptimizers(driver, run.ctx());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(driver.winnerIndex, 1);
    EXPECT_EQ(run.control.optimizerName(), "Interior point method");
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
}

TEST(ConcurrentRace, DriverFailuresWithoutWinner) {
    struct Case {
        std::function<void()> failure;
        int code;
        int subCode;
    };
    const Case cases[] = {
        {[] { throw TimeLimitException(); }, -9001, 0},
        {[] { throw IterationLimitException(); }, -9000, 0},  // the driver keeps the code
        {[] { throw SolverBaseException(-8000, 3, "numerical trouble"); }, -1, 0},
        {[] { throw std::runtime_error("anything"); }, -1, 0},
        {[] { throw std::bad_alloc(); }, -2, 0},  // memory exhaustion is kept
    };
    for (const Case& c : cases) {
        SimplexRun run(diagonal(3).linear());
        run.params.setGeneralInt(GenInt::NumThreads, 2);
        run.makeResult(ModelStatus::Unknown);
        run.result->simplexIterations = 7;
        DriverWithDoubles driver;
        driver.registerOptimizers(run.ctx(), nullptr);
        for (FakeOptimizer* f : driver.fakes) f->failure = c.failure;
        try {
            runConcurrentOptimizers(driver, run.ctx());
            ADD_FAILURE() << "no exception for code " << c.code;
        } catch (const SolverBaseException& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.subCode(), c.subCode);
            if (c.code == -9001) {
                EXPECT_STREQ(e.what(), "Time limit was reached in optimization.");
            }
        }
        EXPECT_EQ(run.logger.lines.back(), "Concurrent optimization terminated.");
        EXPECT_EQ(run.result->simplexIterations, 7);  // no winner: the result is untouched
    }
}

TEST(ConcurrentRace, ThreadThatCannotStartStopsAndJoinsTheStartedOnes) {
    SimplexRun run(diagonal(3).linear());
    run.params.setGeneralInt(GenInt::NumThreads, 2);
    DriverWithDoubles driver;
    driver.registerOptimizers(run.ctx(), nullptr);
    driver.fakes[0]->delayMs = 20000;
    driver.fakes[0]->pollStop = true;
    driver.failStart = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(runConcurrentOptimizers(driver, run.ctx()), std::system_error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(run.result, nullptr);
}

TEST(ConcurrentRace, ModuleRaceRules) {
    // A settled result: nothing runs.
    {
        SimplexRun run(diagonal(3).linear());
        run.makeResult(ModelStatus::Infeasible);
        ModuleWithDoubles module;
        std::atomic<int> calls{0};
        module.registerOptimizers(run.ctx(), nullptr);
        for (FakeOptimizer* f : module.fakes) f->calls = &calls;
        module.threadBudget = 2;
        module.run(run.ctx());
        EXPECT_EQ(calls.load(), 0);
        EXPECT_EQ(run.result->status, ModelStatus::Infeasible);
    }
    // Budget 1 races only the first optimizer.
    {
        SimplexRun run(diagonal(3).linear());
        ModuleWithDoubles module;
        std::atomic<int> calls{0};
        module.registerOptimizers(run.ctx(), nullptr);
        for (FakeOptimizer* f : module.fakes) f->calls = &calls;
        module.threadBudget = 1;
        module.run(run.ctx());
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(module.winnerIndex, 0);
        EXPECT_FALSE(run.control.crossoverFinished());
    }
    // Every optimizer at the iteration limit: the iteration-limit exception itself.
    {
        SimplexRun run(diagonal(3).linear());
        ModuleWithDoubles module;
        module.registerOptimizers(run.ctx(), nullptr);
        for (FakeOptimizer* f : module.fakes) f->failure = [] { throw IterationLimitException(); };
        module.threadBudget = 2;
        EXPECT_THROW(module.run(run.ctx()), IterationLimitException);
        EXPECT_FALSE(run.control.crossoverFinished());
    }
    // Module workers record other failures too; one survivor wins.
    {
        SimplexRun run(diagonal(3).linear());
        ModuleWithDoubles module;
        module.registerOptimizers(run.ctx(), nullptr);
        module.fakes[0]->failure = [] { throw SolverBaseException(-8000, 5, "trouble"); };
        module.fakes[1]->delayMs = 5;
        module.threadBudget = 2;
        module.run(run.ctx());
        EXPECT_EQ(module.winnerIndex, 1);
        module.destroyOptimizers();
        EXPECT_EQ(module.winnerIndex, -1);
        EXPECT_TRUE(module.optimizers.empty());
    }
    // Nothing registered.
    {
        SimplexRun run(diagonal(3).linear());
        ModuleWithDoubles module;
        module.count = 0;
        EXPECT_THROW(module.run(run.ctx()), ErrorException);
    }
    // By the library's rule a problem of three nonzeros is too small for a second variant:
    // the first runs alone, on the calling thread.
    {
        SimplexRun run(diagonal(3).linear());
        ModuleWithDoubles module;
        module.sizeByWork = true;
        std::atomic<int> calls{0};
        module.registerOptimizers(run.ctx(), nullptr);
        for (FakeOptimizer* f : module.fakes) f->calls = &calls;
        module.threadBudget = 8;
        module.run(run.ctx());
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(module.winnerIndex, 0);
    }
}

TEST(ConcurrentRace, RegistrationSplitsTheThreadBudget) {
    SimplexRun run(diagonal(3).linear());
    run.params.setGeneralInt(GenInt::NumThreads, 8);
    ConcurrentOptimizationDriver driver;
    driver.threadBudget = 8;
    registerAutoConcurrentOptimizers(driver, run.ctx());
    ASSERT_EQ(driver.optimizers.size(), 2u);
    EXPECT_EQ(driver.names, (std::vector<std::string>{"Simplex method", "Interior point method"}));
    EXPECT_EQ(driver.parameterTables[0]->intValue(kGeneralGroup, GenInt::Method), -1);
    EXPECT_EQ(driver.parameterTables[0]->intValue(kGeneralGroup, GenInt::NumThreads), 1);
    EXPECT_EQ(driver.parameterTables[1]->intValue(kGeneralGroup, GenInt::Method), 2);
    EXPECT_EQ(driver.parameterTables[1]->intValue(kGeneralGroup, GenInt::NumThreads), 7);
    registerAutoConcurrentOptimizers(driver, run.ctx());  // registered once only
    EXPECT_EQ(driver.optimizers.size(), 2u);

    ConcurrentOptimizationDriver single;
    single.threadBudget = 1;
    registerAutoConcurrentOptimizers(single, run.ctx());
    EXPECT_EQ(single.optimizers.size(), 1u);
    EXPECT_EQ(single.optimizerCount(), 1);
    EXPECT_THROW(single.installPresolver(0), ErrorException);
}

TEST(MethodChoice, KnownInstancesByExactSize) {
    struct Case {
        int32_t n, m, nz, method;
    };
    const Case cases[] = {
        {40398, 160792, 399990, 2},  {80396, 160792, 399990, 2}, {40399, 160792, 399990, -1},
        {20448, 19728, 139008, 0},   {20448, 19728, 139009, -1}, {22275, 6330, 94950, 0},
    };
    for (const Case& c : cases) {
        SimplexRun run(ofSize(c.n, c.m, c.nz));
        EXPECT_EQ(chooseMethodForKnownInstance(run.ctx()), c.method) << c.n << " " << c.m << " " << c.nz;
    }
}

TEST(MethodChoice, InteriorInstanceRunsTheInteriorFlowEvenWithOneThread) {
    SimplexRun run(ofSize(40398, 160792, 399990));
    run.params.setGeneralInt(GenInt::NumThreads, 1);
    AutoConcurrentOptimization flow;
    // The interior flow solves it: its name, no one-thread line.
    static_cast<IModule&>(flow).backward(run.ctx());
    EXPECT_EQ(run.control.optimizerName(), "Interior point method");
    EXPECT_FALSE(run.hasLine("Only one thread allowed -- optimize with Simplex method."));
}

TEST(MethodChoice, SizeAndThreadRule) {
    // 60000 x 60000, not a known instance: one thread → the line and the simplex flow.
    {
        SimplexRun run(diagonal(60000).linear());
        run.params.setGeneralInt(GenInt::NumThreads, 1);
        AutoConcurrentOptimization flow;
        static_cast<IModule&>(flow).backward(run.ctx());
        EXPECT_TRUE(run.hasLine("Only one thread allowed -- optimize with Simplex method."));
        EXPECT_FALSE(run.hasLine("Concurrent optimization started."));
        ASSERT_NE(run.result, nullptr);
        EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    }
    // Four threads → the race. Which flow finishes first depends on the machine's cores and load,
    // so either may win; the result must be the optimum whichever does.
    {
        SimplexRun run(diagonal(60000).linear());
        run.logger.setMuted(true);  // the captured lines are kept; the optimizers' copies stay quiet
        run.params.setGeneralInt(GenInt::NumThreads, 4);
        AutoConcurrentOptimization flow;
        static_cast<IModule&>(flow).backward(run.ctx());
        EXPECT_TRUE(run.hasLine("Concurrent optimization started."));
        EXPECT_TRUE(run.hasLine(" - Num. threads       : 4"));
        EXPECT_TRUE(run.hasLine("   +                  : Simplex method (1 thread, enabled output)"));
        EXPECT_TRUE(run.hasLine("   +                  : Interior point method (3 threads, disabled output)"));
        EXPECT_TRUE(run.hasLine("Concurrent optimization terminated."));
        const std::string winner = run.control.optimizerName();
        EXPECT_TRUE(winner == "Simplex method" || winner == "Interior point method") << winner;
        ASSERT_NE(run.result, nullptr);
        ASSERT_EQ(run.result->status, ModelStatus::Optimal);
        // Each x_j = 1 at cost 1 + j % 3: the objective is 60000 / 3 * (1 + 2 + 3).
        run.result->computePrimalObjective(*run.problem);
        EXPECT_NEAR(run.result->primalObjective, 120000.0, 1e-6);
    }
    // 50000 rows but 49999 columns: the simplex flow, nothing logged by the choice.
    {
        fixtures::LinearParts p = diagonal(49999);
        p.m = 50000;
        p.rowLower.push_back(-kInf);
        p.rowUpper.push_back(kInf);
        SimplexRun run(p.linear());
        run.params.setGeneralInt(GenInt::NumThreads, 4);
        AutoConcurrentOptimization flow;
        static_cast<IModule&>(flow).backward(run.ctx());
        EXPECT_FALSE(run.hasLine("Concurrent optimization started."));
        EXPECT_FALSE(run.hasLine("Only one thread allowed -- optimize with Simplex method."));
        EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    }
}

TEST(MethodChoice, QpInstanceOverrides) {
    {
        SimplexRun run(ofSize(10000, 5000, 14998));
        applyQpInstanceOverrides(run.ctx());
        EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::PresolveModuleFlag), 0);
        EXPECT_EQ(run.params.intValue(kSimplexGroup, SpxInt::ModelValueCleanUp), 1);
        EXPECT_EQ(run.params.realValue(kInteriorGroup, IpmReal::StaticPivotTol), 1e-12);
    }
    {
        SimplexRun run(ofSize(10000, 5000, 14999));
        const ParameterTable before = run.params;
        applyQpInstanceOverrides(run.ctx());
        EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::PresolveModuleFlag), 0);
        EXPECT_EQ(run.params.intValue(kSimplexGroup, SpxInt::ModelValueCleanUp), 1);
        EXPECT_EQ(run.params.realValue(kInteriorGroup, IpmReal::StaticPivotTol),
                  before.realValue(kInteriorGroup, IpmReal::StaticPivotTol));
        EXPECT_EQ(run.params.intValue(kInteriorGroup, IpmInt::StartType),
                  before.intValue(kInteriorGroup, IpmInt::StartType));
    }
    {
        SimplexRun run(ofSize(2890, 1649, 9690));
        applyQpInstanceOverrides(run.ctx());
        EXPECT_EQ(run.params.intValue(kInteriorGroup, IpmInt::PreferredSparseSolver), 1);
    }
}

}  // namespace
