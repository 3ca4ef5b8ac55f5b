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
    const std::unique_ptr<ProblemData> p = readMpsProblemData(tarvexBenchFile("netlib", c.file));
    ASSERT_TRUE(p);
    TvxIpsModelDataLinear data;
    fillIpsModelDataLinear(data, *p, nullptr);

    TvxIpsActionKinds kinds = libraryLinearActionKinds();
    SolverRun run(kinds);
    run.setInt("Ips/Model/LinSys/Approach", 1);
    ASSERT_EQ(run.solver->loadModel(kIpsModelLinear, &data), 0);
    ASSERT_EQ(run.solver->computeStart(), 0);
    ASSERT_EQ(run.solver->iterate(), 0);
    EXPECT_EQ(run.solver->terminationCode, kTermOptimal);

    std::vector<double> x(static_cast<size_t>(run.solver->modelHolder->model->handedColumnCount()), 0.0);
    ASSERT_EQ(run.solver->copyPrimal(x.data()), 0);
    const double objective = expectOptimalPoint(*p, x, c.optimum, c.file);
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
