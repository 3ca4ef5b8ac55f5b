// Dependent rows, the full schedule on small models and on the Netlib set, and the end of a
// presolve stage (reduced model or infeasible status).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "BenchData.h"
#include "PresolverATestSupport.h"
#include "core/Exceptions.h"
#include "io/MpsProblemData.h"

using namespace Tarvo;
using namespace presolvetest;

namespace {

// ---------------------------------------------------------------------------------------------
// Dependent rows

// `independent` homogeneous equality rows x_i + 0.5 x_{i+1} = 0 and `dependent` rows that are
// sums of two of them; columns in [-10, 10]. With `fixedTerm`, each dependent row also holds
// a column fixed at 1 (its fixed part is then not 0).
Lp homogeneousRows(int independent, int dependent, bool fixedTerm = false) {
    Lp lp;
    const int n = independent + 2;
    lp.cost.assign(size_t(n), 1.0);
    lp.colLower.assign(size_t(n), -10.0);
    lp.colUpper.assign(size_t(n), 10.0);
    lp.colLower[size_t(n - 1)] = lp.colUpper[size_t(n - 1)] = 1.0;
    for (int i = 0; i < independent; ++i) {
        lp.entries.push_back({i, i, 1.0});
        lp.entries.push_back({i, i + 1, 0.5});
    }
    for (int k = 0; k < dependent; ++k) {
        const int row = independent + k, a = (4 * k) % independent, b = (4 * k + 2) % independent;
        lp.entries.push_back({row, a, 1.0});
        lp.entries.push_back({row, a + 1, 0.5});
        lp.entries.push_back({row, b, 1.0});
        lp.entries.push_back({row, b + 1, 0.5});
        if (fixedTerm) lp.entries.push_back({row, n - 1, 2.0});
    }
    lp.rowLower.assign(size_t(independent + dependent), 0.0);
    lp.rowUpper.assign(size_t(independent + dependent), 0.0);
    return lp;
}

int32_t emptyRows(const LpPresolver& s) {
    int32_t n = 0;
    for (int32_t i = 0; i < s.numRows; ++i) n += s.rowLength[size_t(i)] == 0;
    return n;
}

TEST(DependentRows, OnlyLargeRankDeficienciesAreRemoved) {
    {
        Presolved p(homogeneousRows(175, 25));
        p.chain = p->removeDependentRows(std::move(p.chain));
        EXPECT_EQ(emptyRows(*p), 25);
        ASSERT_NE(p.headAs<RemovedRowsStep>(), nullptr);
        p.solveAndCheck();
    }
    {
        // 30 of 1000 rows: below max(20, 1000 / 10).
        Presolved p(homogeneousRows(970, 30));
        p.chain = p->removeDependentRows(std::move(p.chain));
        EXPECT_EQ(p.chain, nullptr);
    }
    {
        // Rows whose fixed columns contribute are not homogeneous: none of them is removed.
        Presolved p(homogeneousRows(175, 25, true));
        p.chain = p->removeDependentRows(std::move(p.chain));
        EXPECT_EQ(p.chain, nullptr);
    }
}

TEST(DependentRows, ABatchTooSmallToPayIsNotFactorised) {
    // 5 dependent of 20 rows cannot exceed max(20, 20 / 10): no factorisation is built, whose
    // dimension would be the batch's column count.
    Presolved p(homogeneousRows(15, 5));
    int calls = 0;
    p->dependentRowFactorizer = [&](int32_t, int32_t, const int32_t*, const int32_t*, const double*) {
        ++calls;
        return DependentRowFactorization{0, 0, {}};
    };
    p.chain = p->removeDependentRows(std::move(p.chain));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(p.chain, nullptr);
    // One row more than pays: the batch is factorised.
    Presolved q(homogeneousRows(16, 5));
    q->dependentRowFactorizer = p->dependentRowFactorizer;
    q.chain = q->removeDependentRows(std::move(q.chain));
    EXPECT_EQ(calls, 1);
}

TEST(DependentRows, OverflowShrinksTheBatchAndAnExhaustedLimitStops) {
    Presolved p(homogeneousRows(175, 25));
    int calls = 0;
    p->dependentRowFactorizer = [&](int32_t, int32_t, const int32_t*, const int32_t*, const double*) {
        if (++calls <= 2) throw std::overflow_error("factor storage");
        return DependentRowFactorization{0, 0, {}};
    };
    p.chain = p->removeDependentRows(std::move(p.chain));
    EXPECT_EQ(p->dependentRowBatchLimits, (std::vector<int32_t>{1200000, 960000, 768000}));
    EXPECT_EQ(p.chain, nullptr);
    // A factorisation that always overflows ends once the limit falls below one row.
    p->dependentRowFactorizer = [&](int32_t, int32_t, const int32_t*, const int32_t*, const double*)
        -> DependentRowFactorization { throw std::overflow_error("factor storage"); };
    p.chain = p->removeDependentRows(std::move(p.chain));
    EXPECT_LT(p->dependentRowBatchLimits.size(), 100u);
    // A batch limit smaller than the selection leaves rows for the next batch.
    p->dependentRowFactorizer = nullptr;
    bool done = true;
    int32_t next = 0, removed = -1;
    p.chain = p->removeDependentRowsBatch(std::move(p.chain), done, next, removed, 50);
    EXPECT_FALSE(done);
    EXPECT_EQ(next, 50);
    EXPECT_EQ(removed, 0);
}

// ---------------------------------------------------------------------------------------------
// The full schedule

TEST(FullSchedule, SmallModelsRoundTrip) {
    const Lp models[] = {
        // Singleton rows, a doubleton, a forcing row and a free column.
        {{1, 2, -1, 0, 3}, {0, 0, 0, -kInf, 0}, {4, 4, 6, kInf, 1}, {1, 2, -kInf, 0, 2}, {3, 2, 8, 0, kInf},
         {{0, 0, 1}, {1, 1, 1}, {1, 2, 1}, {2, 0, 1}, {2, 2, 1}, {2, 3, 1}, {3, 3, 1}, {3, 1, -1}, {4, 4, 1}, {4, 2, 1}}},
        // Duplicate columns, a redundant row and a zero-cost column.
        {{1, 1, 0, 2}, {0, 0, 0, 0}, {3, 5, kInf, 4}, {6, -kInf, 1}, {kInf, 20, kInf},
         {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {1, 3, 1}, {2, 2, 1}, {2, 3, 1}}},
    };
    for (bool second : {false, true}) {
        for (const Lp& lp : models) {
            SCOPED_TRACE(second);
            auto problem = lp.build();
            FullScheduleSettings settings;
            settings.secondForm = second;
            RoundTrip t = roundTrip(*problem, settings);
            ASSERT_EQ(t.reducedStatus, ModelStatus::Optimal);
            EXPECT_GT(t.steps, 0);
            EXPECT_LE(t.errors.primal(), 1e-9);
            EXPECT_LE(t.errors.dual(), 1e-9);
            auto direct = solveBySimplexFlow(*problem->clone());
            EXPECT_NEAR(t.errors.objective, kkt::checkKkt(*problem, *direct).objective, 1e-9);
        }
    }
}

TEST(FullSchedule, AnInfeasibleModelIsReportedAndLeftAsItWas) {
    auto problem = Lp{{1, 1}, {0, 0}, {1, 1}, {3}, {kInf}, {{0, 0, 1}, {0, 1, 1}}}.build();
    const auto before = problem->clone();
    ParameterTable params;
    PresolveRunA run = runFullScheduleA(*problem, nullptr, params, FullScheduleSettings{});
    EXPECT_EQ(run.state->presolveStatus, 1);
    std::unique_ptr<ModelResult> result;
    EXPECT_EQ(finishPresolveA(*problem, *run.state, run.chain, result, params), nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status, ModelStatus::InfeasibleOrUnbounded);
    EXPECT_STREQ(statusText(result->status), "INFEASIBLE or UNBOUNDED");
    // Bounds, costs and matrix exactly as they were.
    const auto same = [](const auto* a, const auto* b, int32_t n) { return std::equal(a, a + n, b); };
    const int32_t lines = problem->numColumns() + problem->numRows();
    ASSERT_EQ(problem->numNonzeros(), before->numNonzeros());
    EXPECT_TRUE(same(problem->lower(), before->lower(), lines));
    EXPECT_TRUE(same(problem->upper(), before->upper(), lines));
    EXPECT_TRUE(same(problem->objective(), before->objective(), problem->numColumns()));
    EXPECT_TRUE(same(problem->columnStarts(), before->columnStarts(), problem->numColumns() + 1));
    EXPECT_TRUE(same(problem->rowIndices(), before->rowIndices(), problem->numNonzeros()));
    EXPECT_TRUE(same(problem->values(), before->values(), problem->numNonzeros()));

    // A reduced model replaces an existing result by a slack basis of the reduced model.
    auto feasible = Lp{{1, 2}, {0, 0}, {4, 4}, {1, -kInf}, {3, 5}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}}.build();
    PresolveRunA ok = runFullScheduleA(*feasible, nullptr, params, FullScheduleSettings{});
    std::unique_ptr<ModelResult> slot = makeSlackBasisResult(*feasible, params);
    auto reduced = finishPresolveA(*feasible, *ok.state, ok.chain, slot, params);
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(slot->numColumns(), reduced->numColumns());
    // Negative option flags: no presolve at all.
    FullScheduleSettings off;
    off.optionFlags = -1;
    EXPECT_EQ(runFullScheduleA(*feasible, nullptr, params, off).state, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Netlib

struct NetlibCase {
    const char* file;
    double optimum;
    double tolerance;
};

// Published optima. The simplex flow itself reaches pilot only within 1e-5 (without presolve
// as well); dfl001 is left to the benchmark for its solve time.
const NetlibCase kNetlib[] = {
    {"25fv47.mps.gz", 5.5018458883e+03, 1e-6},   {"adlittle.mps.gz", 2.2549496316e+05, 1e-6},
    {"afiro.mps.gz", -4.6475314286e+02, 1e-6},   {"agg.mps.gz", -3.5991767287e+07, 1e-6},
    {"agg3.mps.gz", 1.0312115935e+07, 1e-6},     {"beaconfd.mps.gz", 3.3592485807e+04, 1e-6},
    {"blend.mps.gz", -3.0812149846e+01, 1e-6},   {"bnl1.mps.gz", 1.9776292856e+03, 1e-6},
    {"boeing1.mps.gz", -3.3521356751e+02, 1e-6}, {"bore3d.mps.gz", 1.3730803942e+03, 1e-6},
    {"capri.mps.gz", 2.6900129138e+03, 1e-6},    {"d6cube.mps.gz", 3.1549166667e+02, 1e-6},
    {"degen2.mps.gz", -1.4351780000e+03, 1e-6},  {"e226.mps.gz", -1.8751929066e+01, 1e-6},
    {"etamacro.mps.gz", -7.5571521774e+02, 1e-6}, {"fffff800.mps.gz", 5.5567961165e+05, 1e-6},
    {"finnis.mps.gz", 1.7279096547e+05, 1e-6},   {"fit1d.mps.gz", -9.1463780924e+03, 1e-6},
    {"fit2d.mps.gz", -6.8464293294e+04, 1e-6},   {"gfrd-pnc.mps.gz", 6.9022359995e+06, 1e-6},
    {"greenbea.mps.gz", -7.2555248130e+07, 1e-6}, {"grow15.mps.gz", -1.0687094129e+08, 1e-6},
    {"grow7.mps.gz", -4.7787811815e+07, 1e-6},   {"israel.mps.gz", -8.9664482186e+05, 1e-6},
    {"kb2.mps.gz", -1.7499001299e+03, 1e-6},     {"lotfi.mps.gz", -2.5264706062e+01, 1e-6},
    {"maros.mps.gz", -5.8063743701e+04, 1e-6},   {"modszk1.mps.gz", 3.2061972906e+02, 1e-6},
    {"pilot.ja.mps.bz2", -6.1131344111e+03, 1e-6}, {"pilot.mps.gz", -5.5748972929e+02, 1e-5},
    {"pilot4.mps.gz", -2.5811392641e+03, 1e-6},  {"qap8.mps.bz2", 2.0350000000e+02, 1e-6},
    {"recipe.mps.gz", -2.6661600000e+02, 1e-6},  {"sc105.mps.gz", -5.2202061212e+01, 1e-6},
    {"sc205.mps.gz", -5.2202061212e+01, 1e-6},   {"sc50a.mps.gz", -6.4575077059e+01, 1e-6},
    {"sc50b.mps.gz", -7.0000000000e+01, 1e-6},   {"scagr7.mps.gz", -2.3313892548e+06, 1e-6},
    {"scfxm1.mps.gz", 1.8416759028e+04, 1e-6},   {"scfxm2.mps.gz", 3.6660261565e+04, 1e-6},
    {"scorpion.mps.gz", 1.8781248227e+03, 1e-6}, {"scrs8.mps.gz", 9.0429695380e+02, 1e-6},
    {"scsd1.mps.gz", 8.6666666743e+00, 1e-6},    {"scsd6.mps.gz", 5.0500000078e+01, 1e-6},
    {"sctap1.mps.gz", 1.4122500000e+03, 1e-6},   {"sctap2.mps.gz", 1.7248071429e+03, 1e-6},
    {"seba.mps.gz", 1.5711600000e+04, 1e-6},     {"share1b.mps.gz", -7.6589318579e+04, 1e-6},
    {"share2b.mps.gz", -4.1573224074e+02, 1e-6}, {"shell.mps.gz", 1.2088253460e+09, 1e-6},
    {"ship04l.mps.gz", 1.7933245380e+06, 1e-6},  {"ship04s.mps.gz", 1.7987147004e+06, 1e-6},
    {"ship08s.mps.gz", 1.9200982105e+06, 1e-6},  {"ship12l.mps.gz", 1.4701879193e+06, 1e-6},
    {"sierra.mps.gz", 1.5394362184e+07, 1e-6},   {"standata.mps.gz", 1.2576995000e+03, 1e-6},
    {"standgub.mps.gz", 1.2576995000e+03, 1e-6}, {"standmps.mps.gz", 1.4060175000e+03, 1e-6},
    {"stocfor1.mps.gz", -4.1131976219e+04, 1e-6}, {"tuff.mps.gz", 2.9214776509e-01, 1e-6},
    {"vtpbase.mps.gz", 1.2983146246e+05, 1e-6},  {"woodw.mps.gz", 1.3044763331e+00, 1e-6},
};

class NetlibFullSchedule : public ::testing::TestWithParam<std::tuple<NetlibCase, bool>> {};

TEST_P(NetlibFullSchedule, RestoredSolutionPassesTheChecks) {
    const NetlibCase& c = std::get<0>(GetParam());
    FullScheduleSettings settings;
    settings.secondForm = std::get<1>(GetParam());
    const std::string path = tarvexBenchFile("netlib", c.file);
    TARVEX_SKIP_WITHOUT(path);
    auto problem = readMpsProblemData(path);
    RoundTrip t = roundTrip(*problem, settings);
    ASSERT_EQ(t.presolveStatus, 0);
    ASSERT_EQ(t.reducedStatus, ModelStatus::Optimal);
    EXPECT_LE(t.errors.primal(), 1e-6);
    EXPECT_LE(t.errors.dual(), 1e-6);
    // Published optima leave out the constant of an objective-row right-hand side (e226).
    const double error = std::min(kkt::relativeError(t.errors.objective, c.optimum),
                                  kkt::relativeError(t.errors.costTimesX, c.optimum));
    EXPECT_LE(error, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Netlib, NetlibFullSchedule, ::testing::Combine(::testing::ValuesIn(kNetlib), ::testing::Bool()),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).file;
                             name = name.substr(0, name.find(".mps"));
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (std::get<1>(info.param) ? "_second" : "_main");
                         });

}  // namespace
