// The predictor-corrector start of the self-dual runs: Netlib problems solved from it through
// the driver without falling back to the trivial start, the presets it gives the directions
// and the update action back afterwards, and the simple strategy refused before any direction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "SolverTestSupport.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxSolverFactory.h"
#include "ipm/action/TvxIpsDirectKinds.h"
#include "ipm/action/TvxIpsUpdate.h"
#include "ipm/solver/TvxIpsBase.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

std::unique_ptr<ProblemData> netlib(const char* file) {
    return readMpsProblemData(tarvexBenchFile("netlib", file));
}

// A self-dual run (interior int 14 = 1) asking for the predictor-corrector start (int 16 = 3).
void selfDualFromThePreCorStart(DriverRun& run) {
    run.params.setInt(kInteriorGroup, IpmInt::Formulation, 1);
    run.params.setInt(kInteriorGroup, IpmInt::StartType, 3);
    run.build(builtInSolverFactory());
}

TEST(PreCorStart, SelfDualRunsSolveFromIt) {
    struct Case {
        const char* file;
        double optimum;
    };
    for (const Case& c : {Case{"afiro.mps.gz", -4.6475314286E+02}, Case{"sc50a.mps.gz", -6.4575077059E+01},
                          Case{"blend.mps.gz", -3.0812149846E+01}}) {
        DriverRun run(netlib(c.file));
        ASSERT_TRUE(run.problem);
        selfDualFromThePreCorStart(run);
        ASSERT_EQ(run.driver->solve(), 0) << c.file;
        EXPECT_EQ(run.driver->terminationCode(), kTermOptimal) << c.file;
        TvxIpsBase* solver = run.driver->solver();
        ASSERT_TRUE(solver);
        // The start delivered its own point: no fall-back to the trivial kind.
        EXPECT_EQ(solver->startHolder->kind, 3) << c.file;
        EXPECT_TRUE(solver->flags & kIpsSelfDual) << c.file;
        // The presets of one build are gone again.
        const auto* newton = static_cast<TvxIpsDirectNewton*>(solver->directHolder->direct(kDirectNewton));
        const auto* mehrotra = static_cast<TvxIpsDirectMehrotra*>(solver->directHolder->direct(kDirectMehrotra));
        EXPECT_EQ(newton->residualFactorOverride, kIpsUnset) << c.file;
        EXPECT_EQ(mehrotra->sigmaOverride, kIpsUnset) << c.file;
        EXPECT_EQ(mehrotra->residualFactorOverride, kIpsUnset) << c.file;
        std::vector<double> x(static_cast<size_t>(run.problem->numColumns()));
        EXPECT_EQ(run.driver->copyPrimal(x.data()), ENM_SOL_STATUS_OPTIMAL);
        expectOptimalPoint(*run.problem, x, c.optimum, c.file);
    }
}

// Right after the start (no iteration allowed): the corrector's centring is (1 - c) 10 for
// the damped step factor c in [1e-4, 1], the update's flags are as they were, the Newton
// direction's centring is 0 again.
TEST(PreCorStart, CorrectorCentringFollowsTheDampedStep) {
    DriverRun run(netlib("afiro.mps.gz"));
    selfDualFromThePreCorStart(run);
    ASSERT_EQ(run.driver->valueList().setInteger("Ips/Action/StopLinear/IterLimit", 0, 0, 0), 0);
    ASSERT_EQ(run.driver->solve(), 0);
    EXPECT_EQ(run.driver->terminationCode(), kTermIterationLimit);
    TvxIpsBase* solver = run.driver->solver();
    EXPECT_EQ(solver->startHolder->kind, 3);
    auto* mehrotra = static_cast<TvxIpsDirectMehrotra*>(solver->directHolder->direct(kDirectMehrotra));
    auto* newton = static_cast<TvxIpsDirectNewton*>(solver->directHolder->direct(kDirectNewton));
    const double sigma = mehrotra->rhs()->sigma;
    EXPECT_GE(sigma, 0.0);
    EXPECT_LE(sigma, (1.0 - 1e-4) * 10.0);
    EXPECT_EQ(newton->rhs()->sigma, 0.0);
    const auto* update = static_cast<TvxIpsUpdate*>(solver->updateHolder->at(0));
    EXPECT_EQ(update->equalStep, 0);
    EXPECT_EQ(update->useLineSearch, 0);
    EXPECT_EQ(mehrotra->computeCount, 1);  // the start's corrector, nothing after it
}

// The simple strategy has no corrector to take: the start stops with the fatal error -1 before
// it computes any direction.
TEST(PreCorStart, SimpleStrategyIsRefusedBeforeAnyDirection) {
    DriverRun run(netlib("afiro.mps.gz"));
    selfDualFromThePreCorStart(run);
    ASSERT_EQ(run.driver->valueList().setInteger("Ips/Action/Stgy/Strategy", 0, 0, 0), 0);
    EXPECT_EQ(run.driver->solve(), -1);
    TvxIpsBase* solver = run.driver->solver();
    ASSERT_TRUE(solver);
    const TvxIpsDirect* newton = solver->directHolder->direct(kDirectNewton);
    EXPECT_EQ(newton->computeCount, 0);
    EXPECT_EQ(static_cast<const TvxIpsDirectNewton*>(newton)->residualFactorOverride, kIpsUnset);
}

}  // namespace
