// The interior-point solver with the normal-equations system: the library's linear model,
// the test versions of the control actions, dense and sparse (Kolm) factorisations. Optima
// are checked from the copied-out x alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "SolverTestSupport.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "model/ProblemData.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

TvxIpsActionKinds normalEquationKinds() {
    TvxIpsActionKinds kinds = testActionKinds();
    static const TvxIpsModelFactory models[] = {createIpsModelLinear, nullptr, nullptr};
    static const TvxIpsLinSysFactory linSys[] = {nullptr, createIpsLinSysSpd, nullptr, nullptr, nullptr};
    kinds.models = models;
    kinds.linSys = linSys;
    return kinds;
}

// A solver run through the normal equations: "SparseSolver" 1 dense back ends, 0 Kolm.
struct SpdRun : SolverRun {
    explicit SpdRun(int32_t sparseSolver) : SolverRun(normalEquationKinds()) {
        setInt("Ips/Model/LinSys/Approach", 1);
        setInt("Ips/Model/LinSys/SparseSolver", sparseSolver);
        setInt("Ips/Model/LinSys/IrIterLimit", 0);
        EXPECT_EQ(rebuildIpsLinSysItems(solver->linSysHolder, &ctx), 0);
    }
    // Loads, starts and iterates: the iterate result.
    int run(const TvxIpsModelDataLinear& data) {
        int code = solver->loadModel(kIpsModelLinear, &data);
        if (code == 0) code = solver->computeStart();
        if (code == 0) code = solver->iterate();
        return code;
    }
    std::vector<double> primal() {
        std::vector<double> x(static_cast<size_t>(solver->modelHolder->model->handedColumnCount()), 0.0);
        EXPECT_EQ(solver->copyPrimal(x.data()), 0);
        return x;
    }
};

TEST(IpsLinSysSpdSolve, TwoByTwoLpReachesItsVertex) {
    // min -x - y  s.t.  x + 2y <= 4, 3x + y <= 6, x, y >= 0: -2.8 at (1.6, 1.2).
    for (int32_t sparse : {1, 0}) {
        TvxIpsModelDataLinear data;
        data.rows = 2;
        data.columns = 2;
        data.objective.reset(ipsAllocArray<double>(2));
        data.objective[0] = data.objective[1] = -1.0;
        TvxMatCmp* a = nullptr;
        ASSERT_EQ(createMatCmp(&a, 2, 2, 4, nullptr, 1), 0);
        data.matrix.reset(a);
        const int32_t starts[] = {0, 2, 4}, rows[] = {0, 1, 0, 1};
        const double values[] = {1, 3, 2, 1};
        std::copy_n(starts, 3, a->starts);
        std::copy_n(rows, 4, a->indices);
        std::copy_n(values, 4, a->values);
        for (auto* v : {&data.rowLower, &data.rowUpper, &data.columnLower, &data.columnUpper})
            v->reset(ipsAllocArray<double>(2));
        data.rowLower[0] = data.rowLower[1] = -1e100;
        data.rowUpper[0] = 4;
        data.rowUpper[1] = 6;
        data.columnLower[0] = data.columnLower[1] = 0;
        data.columnUpper[0] = data.columnUpper[1] = 1e100;
        SpdRun run(sparse);
        ASSERT_EQ(run.run(data), 0) << sparse;
        EXPECT_EQ(run.solver->terminationCode, kTermOptimal);
        EXPECT_TRUE(dynamic_cast<TvxIpsLinSysSpd*>(run.solver->currentLinSys()));
        const std::vector<double> x = run.primal();
        EXPECT_NEAR(x[0], 1.6, 1e-6) << sparse;
        EXPECT_NEAR(x[1], 1.2, 1e-6) << sparse;
        EXPECT_NEAR(-x[0] - x[1], -2.8, 1e-6) << sparse;
    }
}

struct Case {
    const char* file;
    double optimum;
    bool splitDense;
};

class IpsLinSysSpdNetlib : public ::testing::TestWithParam<Case> {};

TEST_P(IpsLinSysSpdNetlib, ReachesTheKnownOptimum) {
    const Case c = GetParam();
    const std::unique_ptr<ProblemData> p = readMpsProblemData(std::string(TARVEX_BENCH_DATA) + "/netlib/" + c.file);
    ASSERT_TRUE(p);
    for (int32_t sparse : {1, 0}) {
        TvxIpsModelDataLinear data;
        fillIpsModelDataLinear(data, *p, nullptr);
        SpdRun run(sparse);
        // Dense columns held apart lose accuracy late in adlittle's run (the Woodbury correction
        // of a nearly singular sparse part); its columns stay in the normal matrix here.
        if (!c.splitDense) run.setReal("Ips/Model/Model/DenseColumnProp", 0.0);
        ASSERT_EQ(run.run(data), 0) << c.file << " sparse " << sparse;
        EXPECT_EQ(run.solver->terminationCode, kTermOptimal) << c.file << " sparse " << sparse;
        const int32_t n = p->numColumns(), m = p->numRows();
        const std::vector<double> x = run.primal();
        double objective = p->lpObjectiveConstant();
        for (int32_t j = 0; j < n; ++j) objective += p->objective()[j] * x[size_t(j)];
        EXPECT_NEAR(objective, c.optimum, 1e-6 * std::max(1.0, std::fabs(c.optimum))) << c.file << " sparse " << sparse;
        // Feasibility checked independently of the solver's measures.
        std::vector<double> activity(static_cast<size_t>(m), 0.0), scale(static_cast<size_t>(m), 1.0);
        for (int32_t j = 0; j < n; ++j) {
            EXPECT_GE(x[size_t(j)], p->lower()[j] - 1e-6 * std::max(1.0, std::fabs(x[size_t(j)])));
            EXPECT_LE(x[size_t(j)], p->upper()[j] + 1e-6 * std::max(1.0, std::fabs(x[size_t(j)])));
            for (int32_t k = p->columnStarts()[j]; k < p->columnStarts()[j + 1]; ++k) {
                activity[size_t(p->rowIndices()[k])] += p->values()[k] * x[size_t(j)];
                scale[size_t(p->rowIndices()[k])] += std::fabs(p->values()[k] * x[size_t(j)]);
            }
        }
        for (int32_t i = 0; i < m; ++i) {
            EXPECT_GE(activity[size_t(i)], p->lower()[n + i] - 1e-6 * scale[size_t(i)]) << c.file << " row " << i;
            EXPECT_LE(activity[size_t(i)], p->upper()[n + i] + 1e-6 * scale[size_t(i)]) << c.file << " row " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Netlib, IpsLinSysSpdNetlib,
                         ::testing::Values(Case{"afiro.mps.gz", -4.6475314286E+02, true},
                                           Case{"sc50a.mps.gz", -6.4575077059E+01, true},
                                           Case{"adlittle.mps.gz", 2.2549496316E+05, false}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
