// The linear model on real problems: Netlib models loaded through the solver's load sequence,
// the simplex optimum mapped into the model's variables (slacks, split parts, negations,
// shifts, order) must satisfy A x = b and give the original objective; the records map it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "api/ApiFixture.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "model/ProblemData.h"
#include "tarvex.h"

using namespace Tarvo;

namespace {

std::vector<double> simplexOptimum(const std::string& path, int32_t n) {
    apitest::HomeGuard home(apitest::installationHome().c_str());
    Tvx_Mdl* lp = nullptr;
    EXPECT_EQ(Tvx_createMdl(&lp), 0);
    Tvx_setLogToConsole(lp, 0);
    EXPECT_EQ(Tvx_readProb(lp, path.c_str()), 0);
    EXPECT_EQ(Tvx_solveProb(lp), 0);
    EXPECT_EQ(Tvx_getStatus(lp), 1);
    std::vector<double> x(static_cast<size_t>(n));
    EXPECT_EQ(Tvx_getRealAttrArray(lp, "PrimalSoln", 0, n, x.data()), 0);
    Tvx_freeMdl(&lp);
    return x;
}

struct LoadRun : ipmtest::FrameworkRun {
    ipmtest::TestSolver solver{&ctx};
    const TvxIpsModelFactory factories[3] = {createIpsModelLinear, nullptr, nullptr};
    LoadRun() {
        EXPECT_EQ(solver.createHolders(), 0);
        solver.modelFactories = factories;
        solver.flags = kIpsPrimalDual | 0x10;
    }
};

class LinearModelNetlib : public ::testing::TestWithParam<const char*> {};

TEST_P(LinearModelNetlib, OptimumMapsIntoTheStandardForm) {
    const std::string path = tarvexBenchFile("netlib", GetParam());
    const std::unique_ptr<ProblemData> p = readMpsProblemData(path);
    const std::vector<double> x = simplexOptimum(path, p->numColumns());

    LoadRun run;
    run.setInt("Ips/Model/LinSys/Approach", 1);  // normal equations: free columns are split
    TvxIpsModelDataLinear data;
    fillIpsModelDataLinear(data, *p, nullptr);
    ASSERT_EQ(run.solver.loadModel(kIpsModelLinear, &data), 0);
    const auto& md = *static_cast<TvxIpsModelLinear*>(run.solver.modelHolder->model);

    // Sizes and the variable order: free, lower-bounded only, boxed.
    int32_t inequalities = 0;
    for (int32_t i = 0; i < p->numRows(); ++i)
        inequalities += std::fabs(data.rowLower[i] - data.rowUpper[i]) > 1e-11 ? 1 : 0;
    EXPECT_EQ(md.m, p->numRows());
    EXPECT_EQ(md.n, p->numColumns() + inequalities + md.splitFreeCount);
    EXPECT_EQ(md.nfree + md.nlo + md.nub, md.n);
    EXPECT_EQ(md.fullLength, md.n + md.nub);
    EXPECT_EQ(md.systemLength, md.n + md.m);
    for (int32_t pos = 0; pos < md.n; ++pos) {
        const int32_t j = md.columnOrder ? md.columnOrder[pos] : pos;
        const BoundClass k = run.ctx.classifyBounds(md.colLower[j], md.colUpper[j]);
        const int32_t block = k == kBoundFree ? 0 : (k == kBoundZeroToFinite || k == kBoundBoxed) ? 2 : 1;
        const int32_t want = pos < md.nfree ? 0 : pos < md.nfree + md.nlo ? 1 : 2;
        ASSERT_EQ(block, want) << "position " << pos;
    }

    // A x = b and the objective.
    std::vector<double> activity(static_cast<size_t>(p->numRows()), 0.0);
    for (int32_t j = 0; j < p->numColumns(); ++j)
        for (int32_t k = p->columnStarts()[j]; k < p->columnStarts()[j + 1]; ++k)
            activity[size_t(p->rowIndices()[k])] += p->values()[k] * x[size_t(j)];
    std::vector<double> v(static_cast<size_t>(md.n));
    ASSERT_EQ(md.mapLoadedPoint(x.data(), activity.data(), p->numColumns(), v.data()), 0);
    std::vector<double> ax(static_cast<size_t>(md.m), 0.0);
    md.multiplyA(1.0, v.data(), 0.0, ax.data());
    double scale = 1.0;
    for (int32_t i = 0; i < md.m; ++i) scale = std::max({scale, std::fabs(md.b[i]), std::fabs(ax[size_t(i)])});
    for (int32_t i = 0; i < md.m; ++i) EXPECT_LE(std::fabs(ax[size_t(i)] - md.b[i]), 1e-9 * scale) << "row " << i;
    double modelObjective = md.objConstant, original = data.constant;
    for (int32_t j = 0; j < md.n; ++j) modelObjective += md.c[j] * v[size_t(j)];
    for (int32_t j = 0; j < p->numColumns(); ++j) original += p->objective()[j] * x[size_t(j)];
    EXPECT_NEAR(modelObjective, original, 1e-9 * std::max(1.0, std::fabs(original)));
    // Every transformed variable lies in its standard-form bounds.
    for (int32_t pos = md.nfree; pos < md.nfree + md.nlo + md.nub; ++pos) EXPECT_GE(v[size_t(pos)], -1e-9);
    for (int32_t k = 0; k < md.nub; ++k) EXPECT_LE(v[size_t(md.nfree + md.nlo + k)], md.u[k] + 1e-9);

    // Back through the records, as the Orig information maps a solution.
    std::vector<double> back(static_cast<size_t>(md.n));
    for (int32_t j = 0; j < md.n; ++j) back[size_t(j)] = v[size_t(md.columnPermutation ? md.columnPermutation[j] : j)];
    for (const auto& [j, shift] : md.shifts) back[size_t(j)] += shift;
    for (int32_t j : md.negatedColumns) back[size_t(j)] = -back[size_t(j)];
    for (int32_t t = 0; t < md.splitFreeCount; ++t)
        back[size_t(md.splitFreeFirst[t])] -= back[size_t(md.splitFreeSecond[t])];
    for (int32_t j = 0; j < p->numColumns(); ++j)
        EXPECT_NEAR(back[size_t(j)], x[size_t(j)], 1e-9 * std::max(1.0, std::fabs(x[size_t(j)]))) << "column " << j;
    ASSERT_EQ(run.solver.releaseModel(), 0);
}

INSTANTIATE_TEST_SUITE_P(Netlib, LinearModelNetlib,
                         ::testing::Values("afiro.mps.gz", "sc50a.mps.gz", "adlittle.mps.gz", "blend.mps.gz",
                                           "share2b.mps.gz"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('.')); });

}  // namespace
