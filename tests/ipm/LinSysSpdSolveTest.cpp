// The interior-point solver with the normal-equations system: the library's linear model,
// the test versions of the control actions, dense and sparse (Kolm) factorisations. Optima
// are checked from the copied-out x alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <cctype>
#include <string>
#include <vector>

#include "BenchData.h"
#include "../../bench/IpsBenchContext.h"
#include "../../bench/LpObjectiveError.h"
#include "DriverTestSupport.h"
#include "SolverTestSupport.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/TvxSolverFactory.h"
#include "ipm/solver/TvxIps.h"
#include "model/ProblemData.h"
#include "core/ParameterTable.h"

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
    TARVEX_SKIP_WITHOUT(tarvexBenchFile("netlib", c.file));
    const std::unique_ptr<ProblemData> p = readMpsProblemData(tarvexBenchFile("netlib", c.file));
    ASSERT_TRUE(p);
    for (int32_t sparse : {1, 0}) {
        TvxIpsModelDataLinear data;
        fillIpsModelDataLinear(data, *p, nullptr);
        SpdRun run(sparse);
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

// The normal equations with their dense columns held apart (the declared dense-column
// settings: columns of ten entries or more, up to 3 % of them) under the library's own
// actions, on the Netlib problems where that holds columns apart: every run ends optimal on
// the normal equations with the columns still apart (Kolm, one thread, no corrector, so that
// the runs are the same every time; no iterative refinement of the augmented system, whose
// escalation would move lotfi to the reduced system at its last iteration). With a Cholesky
// factor the columns enter in product form, and the raised pivots stay in the factor for the
// conjugate gradients of the split solve to take out: the Woodbury update with the raised
// pivots taken back out lost every digit near the optimum (israel, e226, seba, vtpbase,
// greenbea, maros, tuff and boeing1 stalled or ended far off). A Cholesky failure of the
// sparse part near the optimum is met by skipping the failing pivots (modszk1: pivot -15.8 at
// iteration 23, pilot4: -612; on the indefinite back end the product form was lost and both
// stalled, at gaps 3e-6 and 4e-6). Left out: pilot, which reaches its optimum here too (its
// heavy dense columns return to the sparse part when that fails to factorise) but takes
// about 5 s and is solved under the driver's settings below; woodw (stalls at gap 1e-4) and
// dfl001 (no convergence under these settings, with or without the columns held apart;
// both are solved under the driver's settings below).
// pilot4 stops at a gap and mu of 1e-6 in place of the engine's 1e-8: on this path its gap
// gets no lower than about 1e-8 (the factor with skipped pivots), so whether it stops there or
// stalls followed the BLAS kernels' rounding (slow convergence after 65 iterations under the
// Nehalem kernels, with the gap 1.6e-8 at iteration 60); 1e-6 is passed two iterations
// before that floor under every kernel, and the published optimum is still checked to 1e-6.
struct LowRankCase {
    const char* file;
    double optimum;
    double stopTolerance = 0.0;  // the gap and mu tolerances of the stop test; 0: the engine's
};

class IpsLowRankNetlib : public ::testing::TestWithParam<LowRankCase> {};

int declareLowRankFamilies(TvxParams& p) {
    int code = declareIpsActionParams(p);
    if (code == 0) code = p.declareIntegerRange("Model/Solver", "", 0, 5, 0, "");
    return code;
}
int declareLowRankSystems(TvxParams& p) { return declareIpsLinSysParameters(p); }

// One run of the settings above on `threads` solver threads: the primal point, the
// iteration count and the number of dense columns held apart at the end.
struct LowRankOutcome {
    int code = -1;
    int32_t termination = 0, iterations = 0, approach = -1, denseColumns = -1;
    std::vector<double> x;
};

LowRankOutcome runLowRank(const ProblemData& p, int32_t threads, double stopTolerance = 0.0) {
    LowRankOutcome out;
    IpsBenchContext bench;
    EXPECT_EQ(bench.open({declareLowRankFamilies, declareLowRankSystems}), 0);
    TvxParamsList& params = bench.params;
    for (const auto& [name, value] : std::vector<std::pair<const char*, int32_t>>{
             {"Ips/Solver/Type", 2}, {"Ips/Model/Model/MoveBound", 0}, {"Ips/Model/LinSys/Approach", 1},
             {"Ips/Model/LinSys/SparseSolver", 0}, {"Ips/Solver/NumThreads", threads},
             {"Ips/Action/DirectGondzio/MaxCorrections", 0}, {"Ips/Model/LinSys/IrIterLimit", 0}})
        EXPECT_EQ(params.setInteger(name, value, 1, 0), 0) << name;
    if (stopTolerance > 0.0) {
        for (const char* name : {"Ips/Action/StopLinear/GapFeas", "Ips/Action/StopLinear/MuTol"})
            EXPECT_EQ(params.setNumber(name, stopTolerance, 1, 0), 0) << name;
    }
    TvxIpsBase* base = nullptr;
    EXPECT_EQ(createIps(&base, &bench.ctx, builtInIpsActionKinds()), 0);
    auto* solver = static_cast<TvxIps*>(base);
    bench.ctx.solver = solver;
    TvxIpsModelDataLinear data;
    fillIpsModelDataLinear(data, p, nullptr);
    int code = solver->createHolders();
    if (code == 0) code = solver->loadModel(kIpsModelLinear, &data);
    if (code == 0) code = solver->computeStart();
    if (code == 0) code = solver->iterate();
    out.code = code;
    out.termination = solver->terminationCode;
    out.iterations = solver->iterations;
    out.approach = solver->linSysHolder->approach;
    auto* system = dynamic_cast<TvxIpsLinSysSpd*>(solver->linSysHolder->items[kLinSysSpd]);
    if (system && system->denseColumns) out.denseColumns = system->denseColumns->cols;
    if (code == 0) {
        out.x.assign(static_cast<size_t>(solver->modelHolder->model->handedColumnCount()), 0.0);
        EXPECT_EQ(solver->copyPrimal(out.x.data()), 0);
    }
    (void)solver->resetActions();
    destroyAndFreeObject(&solver);
    bench.ctx.solver = nullptr;
    return out;
}

TEST_P(IpsLowRankNetlib, ReachesTheOptimumWithTheColumnsHeldApart) {
    const LowRankCase c = GetParam();
    TARVEX_SKIP_WITHOUT(tarvexBenchFile("netlib", c.file));
    const std::unique_ptr<ProblemData> p = readMpsProblemData(tarvexBenchFile("netlib", c.file));
    ASSERT_TRUE(p);
    const LowRankOutcome run = runLowRank(*p, 1, c.stopTolerance);
    EXPECT_EQ(run.code, 0) << c.file;
    EXPECT_EQ(run.termination, kTermOptimal) << c.file;
    EXPECT_EQ(run.approach, kLinSysSpd) << c.file;
    EXPECT_GT(run.denseColumns, 0) << c.file;
    if (run.code == 0) {
        // Published optima leave out the constant of an objective-row right-hand side (e226).
        double objective = 0.0, error = 0.0;
        benchdata::lpObjectiveError(*p, run.x.data(), c.optimum, objective, error);
        EXPECT_LE(error, 1e-6) << c.file << " objective " << objective;
    }
}

// The dense columns pass through the solves in batches of several right-hand sides, whose
// rounding follows the columns solved together (one column alone takes matrix-vector
// products): the batches do not depend on the thread count, so neither does the run. blend
// holds three columns apart, which batches of two per thread would split as two and one.
TEST(IpsLowRank, RunIsTheSameToTheBitOnEveryThreadCount) {
    const std::unique_ptr<ProblemData> p = readMpsProblemData(tarvexBenchFile("netlib", "blend.mps.gz"));
    ASSERT_TRUE(p);
    const LowRankOutcome one = runLowRank(*p, 1);
    ASSERT_EQ(one.code, 0);
    ASSERT_EQ(one.denseColumns, 3);
    for (int32_t threads : {2, 4}) {
        const LowRankOutcome other = runLowRank(*p, threads);
        ASSERT_EQ(other.code, 0) << threads;
        EXPECT_EQ(other.iterations, one.iterations) << threads;
        ASSERT_EQ(other.x.size(), one.x.size());
        EXPECT_EQ(std::memcmp(other.x.data(), one.x.data(), one.x.size() * sizeof(double)), 0) << threads;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Netlib, IpsLowRankNetlib,
    ::testing::Values(LowRankCase{"25fv47.mps.gz", 5.5018458883E+03}, LowRankCase{"adlittle.mps.gz", 2.2549496316E+05},
                      LowRankCase{"agg.mps.gz", -3.5991767287E+07}, LowRankCase{"agg3.mps.gz", 1.0312115935E+07},
                      LowRankCase{"beaconfd.mps.gz", 3.3592485807E+04}, LowRankCase{"blend.mps.gz", -3.0812149846E+01},
                      LowRankCase{"bore3d.mps.gz", 1.3730803942E+03}, LowRankCase{"capri.mps.gz", 2.6900129138E+03},
                      LowRankCase{"d6cube.mps.gz", 3.1549166667E+02}, LowRankCase{"degen2.mps.gz", -1.4351780000E+03},
                      LowRankCase{"fffff800.mps.gz", 5.5567961165E+05}, LowRankCase{"finnis.mps.gz", 1.7279096547E+05},
                      LowRankCase{"grow15.mps.gz", -1.0687094129E+08}, LowRankCase{"grow7.mps.gz", -4.7787811815E+07},
                      LowRankCase{"lotfi.mps.gz", -2.5264706062E+01}, LowRankCase{"maros-r7.mps.gz", 1.4971851665E+06},
                      LowRankCase{"modszk1.mps.gz", 3.2061972906E+02}, LowRankCase{"pilot4.mps.gz", -2.5811392641E+03, 1e-6},
                      LowRankCase{"qap8.mps.bz2", 2.0350000000E+02},
                      LowRankCase{"recipe.mps.gz", -2.6661600000E+02}, LowRankCase{"scfxm1.mps.gz", 1.8416759028E+04},
                      LowRankCase{"scfxm2.mps.gz", 3.6660261565E+04}, LowRankCase{"share1b.mps.gz", -7.6589318579E+04},
                      LowRankCase{"share2b.mps.gz", -4.1573224074E+02}, LowRankCase{"standata.mps.gz", 1.2576995000E+03},
                      LowRankCase{"standgub.mps.gz", 1.2576995000E+03}, LowRankCase{"standmps.mps.gz", 1.4060175000E+03},
                      LowRankCase{"boeing1.mps.gz", -3.3521356751E+02}, LowRankCase{"e226.mps.gz", -1.8751929066E+01},
                      LowRankCase{"greenbea.mps.gz", -7.2555248130E+07}, LowRankCase{"israel.mps.gz", -8.9664482186E+05},
                      LowRankCase{"maros.mps.gz", -5.8063743701E+04}, LowRankCase{"pilot.ja.mps.bz2", -6.1131344111E+03},
                      LowRankCase{"seba.mps.gz", 1.5711600000E+04}, LowRankCase{"tuff.mps.gz", 2.9214776509E-01},
                      LowRankCase{"vtpbase.mps.gz", 1.2983146246E+05}),
    [](const auto& info) {
        std::string name = info.param.file;
        std::string out;
        for (char ch : name.substr(0, name.find(".mps"))) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return out;
    });

// The same path under the settings of a user's run: the driver's own parameter choice, one
// thread, the normal equations asked for and the declared dense-column split kept (the
// driver would otherwise leave the columns in the sparse part for these models). woodw and
// dfl001 stall under the fixed settings above with or without the columns held apart
// (woodw at gap 1e-4, dfl001 far from the optimum), so the failure there is the
// iteration's; under the driver's settings the split path carries them to the optimum.
// woodw drops 204 of its 1098 pivots at its last iteration, which the split solve's
// refinement takes out. pilot's sparse part fails to factorise at gap 3e-7 (pivots lost to
// cancellation: 85 of its 146 dense columns are basic by then and carry the rank the sparse
// part lacks); skipping the failing pivots left a split solve off by five orders of
// magnitude and the run ended on the reduced system. Those heavy columns return to the
// sparse part and the remaining 61 stay apart to the optimum. dfl001 takes many seconds.
class IpsLowRankDriverNetlib : public ::testing::TestWithParam<LowRankCase> {};

TEST_P(IpsLowRankDriverNetlib, ReachesTheOptimumUnderTheDriversSettings) {
    const LowRankCase c = GetParam();
    TARVEX_SKIP_WITHOUT(tarvexBenchFile("netlib", c.file));
    DriverRun run(readMpsProblemData(tarvexBenchFile("netlib", c.file)));
    ASSERT_TRUE(run.problem);
    run.params.setInt(kGeneralGroup, GenInt::NumThreads, 1);
    run.params.setInt(kInteriorGroup, IpmInt::LinSysApproach, kLinSysSpd);
    run.build(builtInSolverFactory());
    // Protected values: the driver's rules and the model choice leave them in place.
    ASSERT_EQ(run.driver->valueList().setNumber("Ips/Model/Model/DenseColumnProp", 0.03, 0, 1), 0);
    ASSERT_EQ(run.driver->valueList().setInteger("Ips/Model/Model/DenseColumnSize", 10, 0, 1), 0);
    ASSERT_EQ(run.driver->solve(), 0) << c.file;
    EXPECT_EQ(run.driver->terminationCode(), kTermOptimal) << c.file;
    auto* solver = dynamic_cast<TvxIps*>(run.driver->solver());
    ASSERT_NE(solver, nullptr);
    EXPECT_EQ(solver->linSysHolder->approach, kLinSysSpd) << c.file;
    auto* system = dynamic_cast<TvxIpsLinSysSpd*>(solver->linSysHolder->items[kLinSysSpd]);
    ASSERT_NE(system, nullptr);
    ASSERT_NE(system->denseColumns, nullptr);
    EXPECT_GT(system->denseColumns->cols, 0) << c.file;
    std::vector<double> x(static_cast<size_t>(run.problem->numColumns()));
    ASSERT_EQ(run.driver->copyPrimal(x.data()), ENM_SOL_STATUS_OPTIMAL) << c.file;
    double objective = 0.0, error = 0.0;
    benchdata::lpObjectiveError(*run.problem, x.data(), c.optimum, objective, error);
    EXPECT_LE(error, 1e-6) << c.file << " objective " << objective;
}

// dfl001 takes about 20 s alone in Release (more beside other suites): under the address
// sanitizer it is left to the Release suite.
std::vector<LowRankCase> lowRankDriverCases() {
    std::vector<LowRankCase> cases{{"woodw.mps.gz", 1.3044763331E+00},
                                   {"pilot.mps.gz", -5.5748972929E+02}};
#if !defined(TARVEX_SANITIZED)
    cases.push_back({"dfl001.mps.gz", 1.1266396047E+07});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Netlib, IpsLowRankDriverNetlib, ::testing::ValuesIn(lowRankDriverCases()),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

INSTANTIATE_TEST_SUITE_P(Netlib, IpsLinSysSpdNetlib,
                         ::testing::Values(Case{"afiro.mps.gz", -4.6475314286E+02, true},
                                           Case{"sc50a.mps.gz", -6.4575077059E+01, true},
                                           Case{"adlittle.mps.gz", 2.2549496316E+05, true}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
