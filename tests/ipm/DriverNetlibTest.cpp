// The driver reached with real models: what the recording solver receives for Netlib
// problems, checked against the problem data, and the linear parameter values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DriverTestSupport.h"
#include "io/MpsProblemData.h"

using namespace Tarvo;
using ipmtest::DriverRun;
using ipmtest::Script;

namespace {

struct NetlibCase {
    const char* file;
    bool dense;  // n + m <= 100
};

class DriverNetlib : public ::testing::TestWithParam<NetlibCase> {};

TEST_P(DriverNetlib, SolverReceivesTheProblem) {
    const NetlibCase c = GetParam();
    DriverRun run(readMpsProblemData(tarvexBenchFile("netlib", c.file)));
    const ProblemData& p = *run.problem;
    run.build();
    ASSERT_EQ(run.driver->solve(), 0);
    ASSERT_EQ(Script::current().loads.size(), 1u);
    const ipmtest::LoadRecord& r = Script::current().loads[0];
    const int32_t n = p.numColumns(), m = p.numRows();
    ASSERT_EQ(r.columns, n);
    ASSERT_EQ(r.rows, m);
    EXPECT_EQ(r.kind, kIpsModelLinear);
    EXPECT_EQ(r.constant, -p.objectiveConstant);
    EXPECT_EQ(r.minimise, 1);
    for (int32_t j = 0; j < n; ++j) {
        const double lower = std::max(p.lower()[j], -1e100), upper = std::min(p.upper()[j], 1e100);
        EXPECT_EQ(r.columnLower[size_t(j)], lower) << "column " << j;
        EXPECT_EQ(r.columnUpper[size_t(j)], p.lower()[j] > p.upper()[j] - 1e-10 ? lower : upper) << "column " << j;
        EXPECT_EQ(r.objective[size_t(j)], p.objective()[j]);
        ASSERT_EQ(r.starts[size_t(j) + 1], p.columnStarts()[j + 1]);
        std::vector<std::pair<int32_t, double>> want, got;
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k) {
            want.push_back({p.rowIndices()[k], p.values()[k]});
            got.push_back({r.indices[size_t(k)], r.values[size_t(k)]});
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "column " << j;  // same entries, rows ascending
    }
    for (int32_t i = 0; i < m; ++i) {
        EXPECT_EQ(r.rowLower[size_t(i)], std::max(p.lower()[n + i], -1e100)) << "row " << i;
        EXPECT_EQ(r.rowUpper[size_t(i)], std::min(p.upper()[n + i], 1e100)) << "row " << i;
    }
    // The linear values of the parameter choice.
    EXPECT_EQ(run.integer("Ips/Model/LinSys/Approach"), 3);
    EXPECT_EQ(run.number("Ips/Model/LinSys/SkipPivotTol"), 1e-8);
    EXPECT_EQ(run.number("Ips/Model/LinSys/StaticPivotTol"), 1e-9);
    EXPECT_EQ(run.integer("Ips/Action/DirectGondzio/MaxCorrections"), -1);
    EXPECT_EQ(run.integer("Ips/Model/LinSys/IrIterLimit"), c.dense ? 0 : -2);
    EXPECT_EQ(run.integer("Ips/Action/Start/Type"), 1);
    EXPECT_EQ(run.integer("Ips/Model/Model/DenseColumnSize"), -14);
    EXPECT_EQ(run.integer("Ips/Solver/Type"), 2);
    EXPECT_EQ(run.number("Ips/Model/Model/DenseColumnProp"), 0.0);  // at most 200 rows
    EXPECT_EQ(run.number("Ips/Model/LinSysSqd/RegUL"), 4e-6);
    EXPECT_EQ(run.integer("Ips/Model/LinSys/SparseSolver"), c.dense ? 1 : 0);
    EXPECT_EQ(run.driver->iterationCount(), 12);
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(m));
    EXPECT_EQ(run.driver->copyPrimal(x.data()), ENM_SOL_STATUS_OPTIMAL);
    EXPECT_EQ(run.driver->copyDual(y.data()), ENM_SOL_STATUS_OPTIMAL);
}

INSTANTIATE_TEST_SUITE_P(Netlib, DriverNetlib,
                         ::testing::Values(NetlibCase{"afiro.mps.gz", true}, NetlibCase{"sc50a.mps.gz", true},
                                           NetlibCase{"blend.mps.gz", false}),
                         [](const ::testing::TestParamInfo<NetlibCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
