// The interior-point solver and its main loop on small linear programs with the test
// versions of the control actions: an optimal run with both strategies, the step failures
// with their messages, and the restart rules.
#include <gtest/gtest.h>

#include "SolverTestSupport.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// min -x1 - x2, x1 + 2 x2 + s1 = 4, 3 x1 + x2 + s2 = 6, all >= 0: optimum (1.6, 1.2), -2.8.
FakeModelData smallLp() { return {4, 2, 0, 4, 0, {-1, -1, 0, 0}, {4, 6}, {}, {}, {}, {1, 2, 1, 0, 3, 1, 0, 1}}; }

TEST(IpsSolver, SolvesASmallLpWithBothStrategies) {
    for (int32_t strategy : {1, 0}) {
        SolverRun run;
        run.setInt("Ips/Action/Stgy/Strategy", strategy);
        ASSERT_EQ(run.solve(smallLp()), 0) << strategy;
        EXPECT_EQ(run.solver->terminationCode, kTermOptimal) << strategy;
        EXPECT_EQ(run.solver->resultClass, ENM_SOL_STATUS_OPTIMAL);
        double x[4] = {0, 0, 0, 0};
        ASSERT_EQ(run.solver->copyPrimal(x), 0);
        EXPECT_NEAR(x[0], 1.6, 1e-6);
        EXPECT_NEAR(x[1], 1.2, 1e-6);
        EXPECT_NE(run.sink->text.find(" - Solver details     : Solver terminated with a primal/dual optimal status.\n"),
                  std::string::npos);
        const size_t at = run.sink->text.find(" - Primal objective   : ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::stod(run.sink->text.substr(at + 24, 20)), -2.8, 1e-6);
        EXPECT_GT(run.solver->iterations, 0);
        std::printf("strategy %d: %d iterations\n", strategy, run.solver->iterations);
    }
}

TEST(IpsSolver, StopAtTheStartRunsStepsTwoAndThreeOnly) {
    SolverRun run;
    nextModelData() = smallLp();
    ASSERT_EQ(run.solver->loadModel(0, &run.handed), 0);
    ASSERT_EQ(run.solver->computeStart(), 0);
    run.stop()->stopAtTest = 0;
    ASSERT_EQ(run.solver->iterate(), 0);
    EXPECT_EQ(run.stop()->tests, 1);
    EXPECT_EQ(run.solver->terminationCode, kTermOptimal);
    EXPECT_EQ(run.solver->currentStat()->iterationCount, 0);  // one record, then finish takes one back
    EXPECT_NE(run.verbose->text.find(" Iter "), std::string::npos);  // the display ran
    EXPECT_NE(run.verbose->text.find("Print out iterate <initial iterate>, quality <"), std::string::npos);
}

TEST(IpsSolver, AFailingStepPrintsItsMessageAndEndsWithCodeSeven) {
    SolverRun run;
    nextModelData() = smallLp();
    ASSERT_EQ(run.solver->loadModel(0, &run.handed), 0);
    ASSERT_EQ(run.solver->computeStart(), 0);
    // The strategy holder loses its strategy: step 6 fails with -1.
    TvxIpsAction* strategy = run.solver->stgyHolder->items[1];
    run.solver->stgyHolder->kind = 2;
    EXPECT_EQ(run.solver->iterate(), -1);
    EXPECT_EQ(run.solver->terminationCode, kTermNumerical);
    EXPECT_NE(run.verbose->text.find("Step 6 <-1, 10002>.\n"), std::string::npos);
    run.solver->stgyHolder->kind = 1;
    (void)strategy;
}

TEST(IpsSolver, RestartRules) {
    SolverRun run;
    nextModelData() = smallLp();
    ASSERT_EQ(run.solver->loadModel(0, &run.handed), 0);
    ASSERT_EQ(run.solver->computeStart(), 0);
    TvxIpsStat* stat = run.solver->currentStat();
    run.solver->linSysHolder->approach = kLinSysSpd;
    // Approach 1, failure at iteration 20: the iterate is restored, restart state 1, go on.
    stat->iterationCount = 20;
    stat->bestIterate->tag = 6;
    int32_t status = kIpsStatusRetry;
    EXPECT_EQ(run.solver->handleStatus(0, &status), 0);
    EXPECT_EQ(status, kIpsStatusRetry);
    EXPECT_EQ(run.solver->restartState, 1);
    // A second failure with Restart "NO": -8005, status 10004.
    status = kIpsStatusRetry;
    EXPECT_EQ(run.solver->handleStatus(0, &status), kIpsNoRecovery);
    EXPECT_EQ(status, kIpsStatusStop);
    EXPECT_EQ(run.solver->restartState, 2);
    // -8280 with a usable best never restarts.
    run.solver->restartState = 0;
    stat->bestIterate->tag = 1;
    status = kIpsMeritFailed;
    EXPECT_EQ(run.solver->handleStatus(0, &status), kIpsNoRecovery);
    EXPECT_EQ(run.solver->restartState, 2);
    // A fault passes unchanged; 10002 is no failure.
    EXPECT_EQ(run.solver->handleStatus(-3, &status), -3);
    status = kIpsStatusNormal;
    EXPECT_EQ(run.solver->handleStatus(0, &status), 0);
}

TEST(IpsSolver, RestartSwitchesTheFormulationWhenAllowed) {
    SolverRun run;
    run.setInt("Ips/Solver/Type", 2);
    nextModelData() = smallLp();
    ASSERT_EQ(run.solver->loadModel(0, &run.handed), 0);
    ASSERT_EQ(run.solver->computeStart(), 0);
    ASSERT_EQ(run.params.setString("Ips/Solver/Restart", "YES", 1, 0), 0);
    run.solver->linSysHolder->approach = kLinSysSid;
    run.solver->currentStat()->iterationCount = 3;
    int32_t status = kIpsStatusRetry;
    EXPECT_EQ(run.solver->handleStatus(0, &status), 0);
    EXPECT_EQ(status, kIpsStatusRetry);
    EXPECT_EQ(run.solver->flags, 0x18);
    EXPECT_EQ(run.solver->restartState, 2);
    EXPECT_EQ(run.solver->currentStat()->previousIterations, 3);
    EXPECT_EQ(run.solver->currentStat()->firstCheck, 1);
}

// A restart in the other formulation from inside the main loop replaces the statistics
// action's iterate; the loop's next step works on the new one (it read the freed one
// before). The test actions cannot serve the new formulation's system, so that step fails.
TEST(IpsSolver, MainLoopGoesOnWithTheIterateOfARestart) {
    SolverRun run;
    run.setInt("Ips/Solver/Type", 2);
    nextModelData() = smallLp();
    ASSERT_EQ(run.solver->loadModel(0, &run.handed), 0);
    ASSERT_EQ(run.solver->computeStart(), 0);
    ASSERT_EQ(run.params.setString("Ips/Solver/Restart", "YES", 1, 0), 0);
    run.solver->linSysHolder->approach = kLinSysSid;
    run.stop()->retryAtTest = 3;
    EXPECT_EQ(run.solver->iterate(), -1);
    EXPECT_EQ(run.solver->flags, 0x18);
    EXPECT_EQ(run.solver->restartState, 2);
    EXPECT_NE(run.verbose->text.find("Step 6 <-1, 10001>.\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(IpsMehrotra, SigmaRules) {
    DirectionRun run(0x14);
    run.data = {2, 1, 0, 2, 0, {1, 2}, {3}, {}, {}, {}, {1, 1}};
    run.install();
    run.start({2, 4}, {3, 5}, {0.5});
    auto* mehrotra = static_cast<TvxIpsDirectMehrotra*>(run.directs->direct(kDirectMehrotra));
    TvxIpsDirect* predictor = run.directs->direct(kDirectNewton);
    predictor->stepX = 0.9;
    predictor->stepZ = 0.7;
    struct Case {
        int32_t rule;
        double ratio, sigma;
    };
    for (const Case& c : {Case{0, 0.5, 0.1}, Case{0, 0.3, 0.027}, Case{1, 0.05, 0.0025}, Case{3, 0.5, 0.004},
                          Case{0, NAN, 0.1}, Case{1, INFINITY, 0.1}, Case{3, NAN, 0.1}}) {
        mehrotra->gammaRule = c.rule;
        EXPECT_NEAR(mehrotra->computeSigma(&run.ctx, c.ratio, 1.0, predictor), c.sigma, 1e-15) << c.rule << " " << c.ratio;
    }
}

}  // namespace
