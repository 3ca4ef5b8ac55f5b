// The dual engine's crash switch with the library's crossover module, and the crossover
// module running the library's crossover engine.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SimplexTestSupport.h"
#include "core/Logging.h"
#include "simplex/crash/CrashSwitch.h"
#include "solver/SimplexModules.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

// Two columns and one row; the bounds and sides are the test's.
std::unique_ptr<ProblemData> twoColumns(std::vector<double> cost, std::vector<double> lower, std::vector<double> upper,
                                        double rowLower, double rowUpper) {
    fixtures::LinearParts p = oneRow(rowLower, rowUpper, std::move(cost));
    p.columnLower = std::move(lower);
    p.columnUpper = std::move(upper);
    return p.linear();
}

struct SwitchRun {
    std::unique_ptr<ProblemData> problem;
    ParameterTable params;
    RunControl control;
    SolverLogger logger;
    std::unique_ptr<ModelResult> result;

    explicit SwitchRun(std::unique_ptr<ProblemData> p) : problem(std::move(p)) {
        logger.setMuted(true);
        result = makeSlackBasisResult(*problem, params);
        result->simplexIterations = 42;
    }
    // True when the switch ended with AlgorithmSwitchException.
    bool run() {
        try {
            runCrashSwitch(problem->clone(), *result, params, logger, &control, runCrashSwitchCrossover);
        } catch (AlgorithmSwitchException&) {
            return true;
        }
        return false;
    }
};

TEST(CrashSwitch, OptimalCrashPointIsCarriedToABasis) {
    // min -x0 + x1, x0 + x1 <= 4, x in [0, 3]: optimum (3, 0) with the row inactive.
    SwitchRun s(twoColumns({-1, 1}, {0, 0}, {3, 3}, -1e30, 4));
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.result->status, ModelStatus::Optimal);
    EXPECT_EQ(s.result->basis, (std::vector<uint8_t>{BasisStatus::AtUpper, BasisStatus::AtLower, BasisStatus::Basic}));
    EXPECT_EQ(s.result->primal[0], 3.0);
    EXPECT_EQ(s.result->primal[1], 0.0);
    EXPECT_EQ(s.result->primal[2], 3.0);
    EXPECT_EQ(s.result->simplexIterations, 42);
    // The snap modes are set in the engine's snapshot too.
    EXPECT_EQ(s.params.spxInt(SpxInt::PrimalSnapMode).value, 2);
    EXPECT_EQ(s.params.spxInt(SpxInt::DualSnapMode).value, 2);
}

TEST(CrashSwitch, FeasibleButNotOptimalPointReplacesTheEngineValues) {
    // Without crash passes the point is the shifted origin (0, 1): feasible, but x0 with
    // cost -1 could rise (dual infeasibility 1).
    SwitchRun s(twoColumns({-1, 2}, {0, 1}, {5, 4}, 0, 1e30));
    s.params.setSpxInt(SpxInt::CrashPasses, 0);
    s.result->basis = {BasisStatus::AtUpper, BasisStatus::AtLower, BasisStatus::Basic};
    s.result->primal = {5, 1, 6};
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.result->primal, (std::vector<double>{0, 1, 1}));
    EXPECT_EQ(s.result->basis, (std::vector<uint8_t>{BasisStatus::AtLower, BasisStatus::AtLower, BasisStatus::Basic}));
    EXPECT_EQ(s.result->status, ModelStatus::Unknown);
    EXPECT_EQ(s.params.spxInt(SpxInt::PrimalSnapMode).value, -1);
}

TEST(CrashSwitch, InfeasiblePointLeavesTheEngineAlone) {
    // The origin (0, 1) misses x0 + x1 >= 3 by 2.
    SwitchRun s(twoColumns({-1, 2}, {0, 1}, {5, 4}, 3, 1e30));
    s.params.setSpxInt(SpxInt::CrashPasses, 0);
    const ModelResult before = *s.result;
    EXPECT_FALSE(s.run());
    EXPECT_EQ(s.result->primal, before.primal);
    EXPECT_EQ(s.result->dual, before.dual);
    EXPECT_EQ(s.result->basis, before.basis);
}

TEST(CrossoverModule, RunsTheLibraryEngineToAnOptimalBasis) {
    // min x0 + 2 x1 with x0 + x1 >= 2, x in [0, 10], from an interior point near (2, 0).
    SimplexRun run(oneRow(2, 1e30).linear());
    ModelResult& r = run.makeResult(ModelStatus::Unknown);
    r.primal = {2.001, 0.001, 2.002};
    r.dual = {1e-7, 1.0, 1.0};
    r.basis = {BasisStatus::Superbasic, BasisStatus::Superbasic, BasisStatus::Superbasic};
    Crossover crossover;
    crossover.backward(run.ctx());
    EXPECT_EQ(r.status, ModelStatus::Optimal);
    EXPECT_EQ(r.basis, (std::vector<uint8_t>{BasisStatus::Basic, BasisStatus::AtLower, BasisStatus::AtLower}));
    EXPECT_DOUBLE_EQ(r.primal[0], 2.0);
    EXPECT_EQ(r.primal[1], 0.0);
    EXPECT_DOUBLE_EQ(r.dual[2], 1.0);
}

}  // namespace
