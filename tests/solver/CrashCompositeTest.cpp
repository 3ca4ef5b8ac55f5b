// Crash-and-solve composites: preconditions, the judgement of the crash point, the restricted
// solve on a 150 x 300 LP with a known optimum, and the parameters the stage may change.
#include <gtest/gtest.h>

#include <cmath>

#include "SimplexTestSupport.h"
#include "simplex/EngineTestSupport.h"
#include "solver/CrashComposite.h"
#include "solver/SimplexModules.h"

using namespace Tarvo;

namespace {

int basicCount(const ModelResult& r) {
    int count = 0;
    for (uint8_t s : r.basis) count += s == BasisStatus::Basic;
    return count;
}

std::unique_ptr<ProblemData> sizedLp(int m, int n, uint32_t seed = 5) {
    return enginetest::KnownOptimumLp(m, n, seed, 0.05, false).lp.build();
}

TEST(CrashComposite, PreconditionsLeaveTheContextUnchanged) {
    struct Case {
        const char* what;
        int m, n, crashStart;
        bool withResult;
    };
    for (const Case& c : {Case{"99 rows", 99, 300, -1, false}, Case{"99 columns", 150, 99, -1, false},
                          Case{"CrashStart 0", 150, 300, 0, false}, Case{"existing result", 150, 300, -1, true}}) {
        SCOPED_TRACE(c.what);
        simplextest::SimplexRun run(sizedLp(c.m, c.n));
        run.logger.setMuted(true);
        run.params.setSpxInt(SpxInt::CrashStart, c.crashStart);
        ModelResult* before = c.withResult ? &run.makeResult(ModelStatus::Unknown) : nullptr;
        runCrashPrimalSolve(run.ctx());
        EXPECT_EQ(run.result.get(), before);
        EXPECT_EQ(&run.current(), run.problem.get());
    }
    // The dual composite does nothing with its defaults ("SPX/CrashStartDual" 0).
    simplextest::SimplexRun run(sizedLp(150, 300));
    runCrashDualSolve(run.ctx());
    EXPECT_EQ(run.result, nullptr);
}

TEST(CrashComposite, JudgementDiscardsPoorCrashPoints) {
    ParameterTable params;
    struct Case {
        const char* what;
        CrashPointMeasures measures;
        CrashBranch branch;
        int method;
        bool poor;
    };
    const int n = 300, m = 150;
    const Case cases[] = {
        {"clean point", {0.0, 0.0, 10, 0, 0}, CrashBranch::Primal, -1, false},
        {"O > 10000", {10001.0, 0.0, 10, 0, 0}, CrashBranch::Primal, -1, true},
        {"free > n/10, Method -1", {0.0, 0.0, 10, 0, 31}, CrashBranch::Primal, -1, true},
        {"free > n/10, Method 0", {0.0, 0.0, 10, 0, 31}, CrashBranch::Primal, 0, false},
        {"dual: B > 5m and O > 100", {101.0, 0.0, 5 * m + 1, 0, 0}, CrashBranch::Dual, -1, true},
        {"dual: B > 5m and O = 100", {100.0, 0.0, 5 * m + 1, 0, 0}, CrashBranch::Dual, -1, false},
        {"B > 30m", {0.0, 0.0, 30 * m + 1, 0, 0}, CrashBranch::Primal, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        params.setGeneralInt(GenInt::Method, c.method);
        // A large slack-point infeasibility keeps rules (f) and (g) quiet.
        EXPECT_EQ(crashPointIsPoor(c.measures, 1e6, n, m, c.branch, params), c.poor);
    }
}

TEST(CrashComposite, PrimalStageLeavesABasisFromWhichThePrimalSimplexReachesTheOptimum) {
    const enginetest::KnownOptimumLp known(150, 300, 11, 0.05, false);
    simplextest::SimplexRun run(known.lp.build());
    run.logger.setMuted(true);
    const ParameterTable before(run.params);
    runCrashPrimalSolve(run.ctx());
    ASSERT_NE(run.result, nullptr) << "the crash point was judged poor";
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    EXPECT_EQ(basicCount(*run.result), 150);
    // Only the factorisation tolerances of the run's table may have changed.
    for (int key : {0, 1, 4, 11, 12, 118, 124})
        EXPECT_EQ(run.params.spxReal(key).value, before.spxReal(key).value) << key;
    for (int key : {5, 6, 12, 20, 21, 24, 39})
        EXPECT_EQ(run.params.spxInt(key).value, before.spxInt(key).value) << key;
    PrimalSimplex().backward(run.ctx());
    ASSERT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_NEAR(enginetest::objectiveOf(*run.problem, *run.result), known.optimum,
                1e-7 * std::max(1.0, std::fabs(known.optimum)));
}

TEST(CrashComposite, UserIterationLimitIsRethrownButTheStageCapIsNot) {
    const enginetest::KnownOptimumLp known(150, 300, 11, 0.05, false);
    simplextest::SimplexRun run(known.lp.build());
    run.logger.setMuted(true);
    run.params.setSpxInt(SpxInt::MaxIterations, 3);
    EXPECT_THROW(runCrashPrimalSolve(run.ctx()), IterationLimitException);
}

}  // namespace
