#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <functional>

#include "SimplexTestSupport.h"
#include "solver/ConcurrentModules.h"
#include "solver/Dualization.h"
#include "solver/SimplexModules.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

constexpr double kInf = DBL_MAX;

// min x0 + 2 x1 + 3 x2 with x0 + x1 + x2 >= 2, x1 + x2 <= 1.5, columns in [0, 10]: optimum 2.
fixtures::LinearParts smallLp() {
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 2;
    p.objective = {1.0, 2.0, 3.0};
    p.columnLower = {0.0, 0.0, 0.0};
    p.columnUpper = {10.0, 10.0, 10.0};
    p.values = {1.0, 1.0, 1.0, 1.0, 1.0};
    p.rows = {0, 0, 1, 0, 1};
    p.starts = {0, 1, 3, 5};
    p.rowLower = {2.0, -kInf};
    p.rowUpper = {kInf, 1.5};
    return p;
}

// Replaces each optimizer's solve by a script that sees its index and private table.
template <class Race>
struct Scripted : Race {
    std::function<void(int32_t, RunContext&)> script;
    std::atomic<int> runs{0};
    void runOptimizer(int32_t index, RunContext& ctx) override {
        ++runs;
        script(index, ctx);
    }
    // The whole budget races, however small the problem and busy the machine.
    int32_t raceSize(RunContext&, int32_t budget) override { return budget; }
};

void finishWith(RunContext& ctx, int status) {
    if (!*ctx.result) *ctx.result = makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
    (*ctx.result)->status = status;
}

double threshold(const ParameterTable& t) { return t.realValue(kSimplexGroup, SpxReal::LuPivotThreshold); }
int threads(const ParameterTable& t) { return t.intValue(kGeneralGroup, GenInt::NumThreads); }

TEST(ConcurrentModules, RegistrationByModeAndBudget) {
    SimplexRun run(smallLp().linear());
    struct Expect {
        double t0, t1;
        int n0, n1;
    };
    {
        ConcurrentCrossover c;
        c.threadBudget = 8;
        c.registerOptimizers(run.ctx(), nullptr);
        const Expect e{0.01, 0.3, 4, 8};
        EXPECT_EQ(threshold(*c.parameterTables[0]), e.t0);
        EXPECT_EQ(threshold(*c.parameterTables[1]), e.t1);
        EXPECT_EQ(threads(*c.parameterTables[0]), e.n0);
        EXPECT_EQ(threads(*c.parameterTables[1]), e.n1);
        EXPECT_EQ(static_cast<Crossover&>(*c.optimizers[1]).variant, 1);
    }
    {
        ConcurrentCrossover c;
        c.threadBudget = 8;
        c.mode = 1;
        c.variantFlag = 0;
        c.registerOptimizers(run.ctx(), nullptr);
        EXPECT_EQ(threshold(*c.parameterTables[0]), 0.3);
        EXPECT_EQ(threads(*c.parameterTables[1]), 4);
        EXPECT_EQ(static_cast<Crossover&>(*c.optimizers[0]).variant, 0);
        EXPECT_EQ(static_cast<Crossover&>(*c.optimizers[1]).variant, 1);
    }
    {
        ConcurrentSimplex s;
        s.threadBudget = 1;
        s.mode = 0;
        s.registerOptimizers(run.ctx(), nullptr);
        ASSERT_EQ(s.optimizers.size(), 2u);
        EXPECT_NE(dynamic_cast<PrimalSimplex*>(s.optimizers[0].get()), nullptr);
        EXPECT_NE(dynamic_cast<DualSimplex*>(s.optimizers[1].get()), nullptr);
        for (auto& t : s.parameterTables) {
            EXPECT_EQ(threshold(*t), 0.01);
            EXPECT_EQ(threads(*t), 1);
            EXPECT_EQ(t->intValue(kSimplexGroup, SpxInt::PrimalSnapMode), 2);
            EXPECT_EQ(t->intValue(kSimplexGroup, SpxInt::DualSnapMode), 1);
        }
        EXPECT_EQ(s.parameterTables[1]->intValue(kSimplexGroup, SpxInt::DualPricingInUse), -1);
        s.setIterationLimit(77);
        EXPECT_EQ(s.parameterTables[0]->intValue(kSimplexGroup, SpxInt::MaxIterations), 77);
        EXPECT_THROW(s.setIterationLimit(-5), ArgumentOutOfRangeException);
    }
    {
        ConcurrentPushingFree p;
        p.mode = 1;
        p.threadBudget = 3;
        p.registerOptimizers(run.ctx(), nullptr);
        EXPECT_EQ(threshold(*p.parameterTables[0]), 0.3);
        EXPECT_EQ(threads(*p.parameterTables[0]), 1);
        EXPECT_EQ(static_cast<Crossover&>(*p.optimizers[0]).variant, 0);
        EXPECT_NE(dynamic_cast<PrimalSimplex*>(p.optimizers[1].get()), nullptr);
    }
}

TEST(ConcurrentModules, CrossoverRaceLearnsTheWinningThreshold) {
    for (const double winning : {0.3, 0.01}) {
        SimplexRun run(smallLp().linear());
        run.makeResult(ModelStatus::Unknown);
        Scripted<ConcurrentCrossover> c;
        c.threadBudget = 2;
        c.script = [&](int32_t, RunContext& ctx) {
            if (threshold(*ctx.params) != winning) throw SolverBaseException(-8000, 1, "numerical");
            finishWith(ctx, ModelStatus::Optimal);
        };
        c.backward(run.ctx());
        EXPECT_EQ(c.mode, winning == 0.3 ? 1 : 0);
        EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    }
    // A budget of one races only the first optimizer.
    SimplexRun run(smallLp().linear());
    run.makeResult(ModelStatus::Unknown);
    Scripted<ConcurrentCrossover> c;
    c.threadBudget = 1;
    c.script = [&](int32_t, RunContext& ctx) { finishWith(ctx, ModelStatus::Optimal); };
    c.backward(run.ctx());
    EXPECT_EQ(c.runs.load(), 1);
    EXPECT_EQ(c.mode, 0);
}

TEST(ConcurrentModules, PushingFreeLeavesADecidedResultAlone) {
    fixtures::LinearParts parts = smallLp();
    parts.columnLower[0] = -kInf;
    parts.columnUpper[0] = kInf;
    SimplexRun run(parts.linear());
    run.makeResult(ModelStatus::Infeasible);
    run.result->primal[0] = 5.0;
    run.result->basis[0] = BasisStatus::Free;
    Scripted<ConcurrentPushingFree> p;
    p.script = [&](int32_t, RunContext&) { ADD_FAILURE() << "no race on a decided result"; };
    p.backward(run.ctx());
    EXPECT_EQ(p.runs.load(), 0);
    EXPECT_TRUE(p.optimizers.empty());
    EXPECT_EQ(run.problem->lower()[0], -kInf);
}

TEST(ConcurrentModules, PushingFreeRaceRunsRealOptimizersAndPutsTheBoundsBack) {
    fixtures::LinearParts parts = smallLp();
    parts.columnLower[0] = -kInf;
    parts.columnUpper[0] = kInf;
    SimplexRun run(parts.linear());
    run.logger.setMuted(true);
    // The free x0 off zero and off any basis, as a crossover after an interior solve leaves it.
    run.makeResult(ModelStatus::Unknown);
    run.result->primal = {2.0, 0.0, 0.0, 2.0, 0.0};
    run.result->basis = {BasisStatus::Free, BasisStatus::AtLower, BasisStatus::AtLower, BasisStatus::Basic,
                         BasisStatus::Basic};
    ConcurrentPushingFree p;
    p.threadBudget = 2;
    p.backward(run.ctx());
    ASSERT_GE(p.winnerIndex, 0);
    ASSERT_NE(run.result->status, -1);
    const std::vector<double>& x = run.result->primal;
    EXPECT_GE(x[0] + x[1] + x[2], 2.0 - 1e-9);
    EXPECT_LE(x[1] + x[2], 1.5 + 1e-9);
    EXPECT_EQ(run.problem->lower()[0], -kInf);
    EXPECT_EQ(run.problem->upper()[0], kInf);
}

TEST(ConcurrentModules, TrialKeepsTheRaceOrFallsBackWithAHundredIterations) {
    for (const bool runsOut : {false, true}) {
        SimplexRun run(smallLp().linear());
        run.makeResult(ModelStatus::Unknown);
        run.result->simplexIterations = 40;
        run.params.setSpxInt(SpxInt::MaxIterations, 5000);
        Scripted<ConcurrentSimplex> s;
        s.threadBudget = 2;
        s.registerOptimizers(run.ctx(), nullptr);
        int limitSeen = -1;
        s.script = [&](int32_t index, RunContext& ctx) {
            if (index == 0) limitSeen = ctx.params->intValue(kSimplexGroup, SpxInt::MaxIterations);
            if (runsOut) throw IterationLimitException();
            finishWith(ctx, ModelStatus::Optimal);
            (*ctx.result)->simplexIterations = 90;
        };
        ConcurrentTrial trial(&s);
        trial.backward(run.ctx());
        EXPECT_EQ(limitSeen, 140);
        EXPECT_EQ(run.result->status, runsOut ? ModelStatus::Unknown : ModelStatus::Optimal);
        EXPECT_EQ(run.result->simplexIterations, runsOut ? 140 : 90);
        EXPECT_EQ(s.parameterTables[0]->intValue(kSimplexGroup, SpxInt::MaxIterations), 5000);
        EXPECT_EQ(run.params.intValue(kSimplexGroup, SpxInt::MaxIterations), 5000);
    }
    // Other failures pass through as they are.
    SimplexRun run(smallLp().linear());
    run.makeResult(ModelStatus::Unknown);
    Scripted<ConcurrentSimplex> s;
    s.script = [&](int32_t, RunContext&) { throw TimeLimitException(); };
    ConcurrentTrial trial(&s);
    try {
        trial.backward(run.ctx());
        ADD_FAILURE() << "the time limit must pass through";
    } catch (const SolverBaseException& e) {
        EXPECT_EQ(e.code(), -9001);
    }
    EXPECT_THROW(trial.forward(run.ctx()), ErrorException);
    SimplexRun empty(smallLp().linear());
    EXPECT_THROW(trial.backward(empty.ctx()), ArgumentNullException);
}

TEST(ConcurrentModules, DualizationTrialFallsBackToTheCostSignBasis) {
    // Primal: x0 free with cost 0, x1 in [0, inf) cost 1, x2 in (-inf, 4] cost 0; one row.
    fixtures::LinearParts parts;
    parts.n = 3;
    parts.m = 1;
    parts.objective = {0.0, 1.0, 0.0};
    parts.columnLower = {-kInf, 0.0, -kInf};
    parts.columnUpper = {kInf, kInf, 4.0};
    parts.values = {1.0, 1.0, 1.0};
    parts.rows = {0, 0, 0};
    parts.starts = {0, 1, 2, 3};
    parts.rowLower = {1.0};
    parts.rowUpper = {kInf};
    SimplexRun run(parts.linear());
    std::unique_ptr<ProblemData> primal = parts.linear();

    // A stand-in dual: one column per finite primal side (row 0 lower, x1 lower, x2 upper) and
    // one equality row per primal column; every dual column nonbasic, every dual row basic.
    fixtures::LinearParts d;
    d.n = 3;
    d.m = 3;
    d.objective = {1.0, 0.0, 4.0};
    d.columnLower = {0.0, 0.0, 0.0};
    d.columnUpper = {kInf, kInf, kInf};
    d.values = {1.0, 1.0, 1.0, 1.0, -1.0};
    d.rows = {0, 1, 2, 1, 2};
    d.starts = {0, 3, 4, 5};
    d.rowLower = {0.0, 1.0, 0.0};
    d.rowUpper = {0.0, 1.0, 0.0};
    std::unique_ptr<ProblemData> dualProblem = d.linear();
    ProblemData* dualSlot = dualProblem.get();
    ResultSlot dualResult = makeSlackBasisResult(*dualProblem, run.params);
    dualResult->status = ModelStatus::Optimal;
    dualResult->simplexIterations = 30;
    dualResult->dual = {0, 0, 0, 0.5, 1.0, 4.0};
    SimplexMatrixSlot matrix;
    BasisFactorSlot factor;
    RunContext ctx{&dualSlot, &dualResult, &matrix, &factor, run.ctx().statistics, &run.params, &run.control,
                   &run.logger};

    DualizationModule module;
    module.primalProblem = primal.get();
    module.dualColumnOrigin = {3, 1, 2};
    module.dualColumnSign = {1, 1, -1};
    module.shift = {0, 0, 0, 0};

    Scripted<ConcurrentSimplex> s;
    s.script = [&](int32_t, RunContext&) { throw IterationLimitException(); };
    ConcurrentDualization trial(&s);
    trial.dualization = &module;
    trial.backward(ctx);

    // The run holds the primal again; the result is the pass-0 mapping with 100 iterations more.
    EXPECT_EQ(dualSlot, primal.get());
    EXPECT_EQ(module.primalProblem, nullptr);
    ASSERT_EQ(dualResult->basis.size(), 4u);
    EXPECT_EQ(dualResult->basis[0], BasisStatus::Free);     // zero cost, free
    EXPECT_EQ(dualResult->basis[1], BasisStatus::AtLower);  // positive cost
    EXPECT_EQ(dualResult->basis[2], BasisStatus::AtUpper);  // zero cost, only an upper bound
    EXPECT_EQ(dualResult->basis[3], BasisStatus::Basic);    // the row slack
    EXPECT_EQ(dualResult->status, ModelStatus::Unknown);
    EXPECT_EQ(dualResult->simplexIterations, 130);
}

// The final clean-up's first pass with real solvers around a scripted race.
TEST(ConcurrentModules, FinalCleanUpFirstPass) {
    // LU threshold 0.3: attempt A repairs, then only the final races run (one simplex race).
    {
        SimplexRun run(smallLp().linear());
        run.logger.setMuted(true);
        run.makeResult(ModelStatus::Unknown);
        Scripted<ConcurrentSimplex> s;
        s.script = [&](int32_t, RunContext& ctx) { finishWith(ctx, ModelStatus::Optimal); };
        Scripted<ConcurrentPushingFree> p;
        p.script = [&](int32_t, RunContext& ctx) { finishWith(ctx, ModelStatus::Optimal); };
        ConcurrentFinalCleanUp cleanUp(&s, &p);
        const double maxTime = run.params.realValue(kGeneralGroup, GenReal::MaxTime);
        cleanUp.repair(run.ctx(), 0, SolutionQuality{});
        EXPECT_EQ(s.runs.load(), 1);
        EXPECT_EQ(p.runs.load(), 1);
        EXPECT_EQ(run.params.realValue(kSimplexGroup, SpxReal::LuPivotThreshold), 0.3);
        EXPECT_EQ(run.params.realValue(kGeneralGroup, GenReal::MaxTime), maxTime);
    }
    // Attempt B fails (1000 iterations are too few); a time limit in the limited race leaves
    // the pass.
    {
        SimplexRun run(rowPerColumn(1500, [](int32_t) { return 1.0; }).linear());
        run.logger.setMuted(true);
        run.makeResult(ModelStatus::Unknown);
        run.params.setSpxReal(SpxReal::LuPivotThreshold, 0.1);
        Scripted<ConcurrentSimplex> s;
        s.script = [&](int32_t, RunContext&) { throw TimeLimitException(); };
        Scripted<ConcurrentPushingFree> p;
        p.script = [&](int32_t, RunContext&) {};
        ConcurrentFinalCleanUp cleanUp(&s, &p);
        try {
            cleanUp.repair(run.ctx(), 0, SolutionQuality{});
            ADD_FAILURE() << "the time limit must leave the pass";
        } catch (const SolverBaseException& e) {
            EXPECT_EQ(e.code(), -9001);
        }
        EXPECT_EQ(p.runs.load(), 0);
    }
    // The same with an iteration limit: roll back, count the iterations given, and go on.
    {
        SimplexRun run(rowPerColumn(1500, [](int32_t) { return 1.0; }).linear());
        run.logger.setMuted(true);
        run.makeResult(ModelStatus::Unknown);
        run.params.setSpxReal(SpxReal::LuPivotThreshold, 0.1);
        Scripted<ConcurrentSimplex> s;
        int calls = 0;
        s.script = [&](int32_t, RunContext& ctx) {
            if (calls++ == 0) throw IterationLimitException();
            finishWith(ctx, ModelStatus::Optimal);
        };
        s.threadBudget = 1;
        Scripted<ConcurrentPushingFree> p;
        p.script = [&](int32_t, RunContext& ctx) { finishWith(ctx, ModelStatus::Optimal); };
        ConcurrentFinalCleanUp cleanUp(&s, &p);
        cleanUp.repair(run.ctx(), 0, SolutionQuality{});
        EXPECT_EQ(s.runs.load(), 2);
        EXPECT_GE(run.result->simplexIterations, 1000);
        EXPECT_EQ(run.params.realValue(kSimplexGroup, SpxReal::LuPivotThreshold), 0.1);
    }
    // Later passes.
    SimplexRun run(smallLp().linear());
    run.makeResult(ModelStatus::Unknown);
    ConcurrentSimplex s;
    ConcurrentPushingFree p;
    ConcurrentFinalCleanUp cleanUp(&s, &p);
    SolutionQuality between;
    between.countBetweenBounds = 1;
    EXPECT_THROW(cleanUp.repair(run.ctx(), 2, between), SimplexVertexException);
    EXPECT_THROW(cleanUp.repair(run.ctx(), 2, SolutionQuality{}), NotImplementedException);
    EXPECT_THROW(cleanUp.repair(run.ctx(), 3, between), NotImplementedException);
}

// Attempt B's engine claims OPTIMAL on values the model refutes (as a factor of an
// ill-conditioned basis at the LU threshold 1e-4 does: the engine widens its tolerances by
// the factor's residual). The claim is refused and rolled back, and the attempt at 0.3
// repairs before the final races.
TEST(ConcurrentModules, FinalCleanUpRefusesAnAttemptThatLeavesTheToleranceAndTriesThePivotThresholdOfThreeTenths) {
    SimplexRun run(smallLp().linear());
    run.logger.setMuted(true);
    ModelResult& start = run.makeResult(ModelStatus::Unknown);
    start.simplexIterations = 5;
    run.params.setSpxReal(SpxReal::LuPivotThreshold, 0.01);
    InstalledEngines engines;
    std::vector<double> thresholds;
    engines->primal = [&](RunContext& ctx, ParameterTable& params, double, PrimalPricingKind) {
        const double t = params.realValue(kSimplexGroup, SpxReal::LuPivotThreshold);
        thresholds.push_back(t);
        ModelResult& r = **ctx.result;
        r.simplexIterations += 3;
        if (t == 1e-4) {
            r.primal = {2.0, 0.0, 0.0, 7.0, 0.0};  // the row activity 7 is not A x = 2
            r.status = ModelStatus::Optimal;
            return;
        }
        r.primal = {2.0, 0.0, 0.0, 2.0, 0.0};
        r.dual = {0.0, 1.0, 2.0, 1.0, 0.0};
        r.basis = {BasisStatus::Basic, BasisStatus::AtLower, BasisStatus::AtLower, BasisStatus::AtLower,
                   BasisStatus::Basic};
        finishOptimal(ctx);
    };
    Scripted<ConcurrentSimplex> s;
    s.script = [&](int32_t, RunContext&) {};
    Scripted<ConcurrentPushingFree> p;
    p.script = [&](int32_t, RunContext&) {};
    ConcurrentFinalCleanUp cleanUp(&s, &p);
    cleanUp.repair(run.ctx(), 0, SolutionQuality{});
    // B at 1e-4, then the pass-1 sequence at 0.3 (its second primal run finds the result
    // optimal and does not start an engine); the step-3 races did not run.
    EXPECT_EQ(thresholds, (std::vector<double>{1e-4, 0.3}));
    EXPECT_EQ(s.runs.load(), 1);  // the final races only
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_EQ(run.result->primal[3], 2.0);
    EXPECT_TRUE(FinalCleanUp::meetsTolerances(run.ctx()));
    EXPECT_EQ(run.result->simplexIterations, 5 + 3 + 3);  // the refused attempt's iterations count
    EXPECT_EQ(run.params.realValue(kSimplexGroup, SpxReal::LuPivotThreshold), 0.01);
}

// Ctrl-C in an attempt of the clean-up's first pass ends the run: the pass absorbs the other
// failures of its attempts, not the user's interrupt (nor the time limit), and puts its
// limits back.
TEST(ConcurrentModules, FinalCleanUpPassesCtrlCThrough) {
    for (double threshold : {0.3, 0.01}) {
        SimplexRun run(smallLp().linear());
        run.logger.setMuted(true);
        run.makeResult(ModelStatus::Unknown);
        run.params.setSpxReal(SpxReal::LuPivotThreshold, threshold);
        const int iterations = run.params.intValue(kSimplexGroup, SpxInt::MaxIterations);
        InstalledEngines engines;
        engines->primal = [](RunContext&, ParameterTable&, double, PrimalPricingKind) { throw CtrlCException(); };
        Scripted<ConcurrentSimplex> s;
        s.script = [&](int32_t, RunContext&) {};
        Scripted<ConcurrentPushingFree> p;
        p.script = [&](int32_t, RunContext&) {};
        ConcurrentFinalCleanUp cleanUp(&s, &p);
        EXPECT_THROW(cleanUp.repair(run.ctx(), 0, SolutionQuality{}), CtrlCException) << threshold;
        EXPECT_EQ(engines->primalCalls, 1) << threshold;
        EXPECT_EQ(s.runs.load(), 0) << threshold;
        EXPECT_EQ(run.params.realValue(kSimplexGroup, SpxReal::LuPivotThreshold), threshold);
        EXPECT_EQ(run.params.intValue(kSimplexGroup, SpxInt::MaxIterations), iterations);
    }
}

}  // namespace
