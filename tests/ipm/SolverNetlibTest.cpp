// The interior-point solver on Netlib problems: the library's linear model, starting points,
// statistics and stopping test with test versions of the other control actions and the dense linear system, primal-dual formulation with
// the predictor-corrector strategy. The optimum is checked from the copied-out x alone:
// objective recomputed, bounds and row activities met.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "SolverTestSupport.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxIpsModelData.h"
#include "model/ProblemData.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

struct Case {
    const char* file;
    double optimum;
};

class IpsSolverNetlib : public ::testing::TestWithParam<Case> {};

TEST_P(IpsSolverNetlib, ReachesTheKnownOptimum) {
    const Case c = GetParam();
    const std::unique_ptr<ProblemData> p = readMpsProblemData(std::string(TARVEX_BENCH_DATA) + "/netlib/" + c.file);
    ASSERT_TRUE(p);
    TvxIpsModelDataLinear data;
    fillIpsModelDataLinear(data, *p, nullptr);

    TvxIpsActionKinds kinds = testActionKinds();
    static const TvxIpsModelFactory models[] = {createIpsModelLinear, nullptr, nullptr};
    static const TvxIpsActionFactory stat[] = {createIpsStatOpt};
    static const TvxIpsActionFactory stop[] = {createIpsStopLinear, nullptr, nullptr};
    static const TvxIpsActionFactory start[] = {createIpsStartTrivial, createIpsStartBalance, createIpsStartGiven,
                                                 nullptr, nullptr};
    kinds.models = models;
    kinds.start = start;
    kinds.stat = stat;
    kinds.stop = stop;
    SolverRun run(kinds);
    run.setInt("Ips/Model/LinSys/Approach", 1);
    ASSERT_EQ(run.solver->loadModel(kIpsModelLinear, &data), 0);
    ASSERT_EQ(run.solver->computeStart(), 0);
    ASSERT_EQ(run.solver->iterate(), 0);
    EXPECT_EQ(run.solver->terminationCode, kTermOptimal);

    const int32_t n = p->numColumns(), m = p->numRows();
    std::vector<double> x(static_cast<size_t>(run.solver->modelHolder->model->handedColumnCount()), 0.0);
    ASSERT_EQ(run.solver->copyPrimal(x.data()), 0);
    double objective = p->lpObjectiveConstant();
    for (int32_t j = 0; j < n; ++j) objective += p->objective()[j] * x[size_t(j)];
    EXPECT_NEAR(objective, c.optimum, 1e-6 * std::max(1.0, std::fabs(c.optimum))) << c.file;
    const double* lower = p->lower();
    const double* upper = p->upper();
    for (int32_t j = 0; j < n; ++j) {
        const double tol = 1e-6 * std::max(1.0, std::fabs(x[size_t(j)]));
        EXPECT_GE(x[size_t(j)], lower[j] - tol) << c.file << " column " << j;
        EXPECT_LE(x[size_t(j)], upper[j] + tol) << c.file << " column " << j;
    }
    std::vector<double> activity(static_cast<size_t>(m), 0.0), scale(static_cast<size_t>(m), 1.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = p->columnStarts()[j]; k < p->columnStarts()[j + 1]; ++k) {
            activity[size_t(p->rowIndices()[k])] += p->values()[k] * x[size_t(j)];
            scale[size_t(p->rowIndices()[k])] += std::fabs(p->values()[k] * x[size_t(j)]);
        }
    for (int32_t i = 0; i < m; ++i) {
        EXPECT_GE(activity[size_t(i)], lower[n + i] - 1e-6 * scale[size_t(i)]) << c.file << " row " << i;
        EXPECT_LE(activity[size_t(i)], upper[n + i] + 1e-6 * scale[size_t(i)]) << c.file << " row " << i;
    }
    std::printf("%s: %d iterations, objective %.10e\n", c.file, run.solver->iterations, objective);
}

INSTANTIATE_TEST_SUITE_P(Netlib, IpsSolverNetlib,
                         ::testing::Values(Case{"afiro.mps.gz", -4.6475314286E+02}, Case{"sc50a.mps.gz", -6.4575077059E+01},
                                           Case{"sc50b.mps.gz", -7.0000000000E+01},
                                           Case{"adlittle.mps.gz", 2.2549496316E+05},
                                           Case{"blend.mps.gz", -3.0812149846E+01},
                                           Case{"share2b.mps.gz", -4.1573224074E+02}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
