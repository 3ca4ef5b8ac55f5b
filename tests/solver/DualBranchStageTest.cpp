// The dual-branch bucket stage: when it builds a crash basis and when only weights, the
// default bucket weights, the shape of the crash basis and the dual simplex from it.
#include <gtest/gtest.h>

#include <cmath>

#include "SimplexTestSupport.h"
#include "simplex/EngineTestSupport.h"
#include "simplex/crash/BucketCrash.h"
#include "solver/DualBranchStage.h"
#include "solver/SimplexModules.h"

using namespace Tarvo;

namespace {

enginetest::KnownOptimumLp sparseLp(int m, int n, uint32_t seed) {
    return enginetest::KnownOptimumLp(m, n, seed, 3.0 / n, false);
}

int basicCount(const ModelResult& r) {
    int count = 0;
    for (uint8_t s : r.basis) count += s == BasisStatus::Basic;
    return count;
}

int rowLength(const ProblemData& p, int i) {
    int count = 0;
    for (int k = 0; k < p.numNonzeros(); ++k) count += p.rowIndices()[k] == i;
    return count;
}

}  // namespace

TEST(DualBranchStage, SmallModelsGetWeightsOnlyLargerOnesACrashBasis) {
    struct Case {
        int m, n;
        bool crash;
    };
    for (const Case& c : {Case{499, 999, false}, Case{499, 1000, true}, Case{500, 999, true}}) {
        SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.n));
        simplextest::SimplexRun run(sparseLp(c.m, c.n, 3).lp.build());
        run.params.setSpxInt(SpxInt::BucketCrashMode, 1);
        run.params.setSpxInt(SpxInt::BucketPlainCrash, 1);
        runDualBranchStage(run.ctx());
        if (!c.crash) {
            EXPECT_EQ(run.result, nullptr);  // no weights were requested
            run.params.setSpxInt(SpxInt::BucketWeightMode, 2);
            runDualBranchStage(run.ctx());
            ASSERT_NE(run.result, nullptr);
            EXPECT_TRUE(run.result->extraArray.has_value());
            for (int j = 0; j < c.n; ++j) ASSERT_EQ(run.result->basis[size_t(j)], makeSlackBasisResult(*run.problem, run.params)->basis[size_t(j)]);
            continue;
        }
        ASSERT_NE(run.result, nullptr);
        EXPECT_EQ(run.result->status, ModelStatus::Unknown);
        EXPECT_EQ(basicCount(*run.result), c.m);
        int columns = 0;
        for (int j = 0; j < c.n; ++j) columns += run.result->basis[size_t(j)] == BasisStatus::Basic;
        EXPECT_GT(columns, 0);
        EXPECT_FALSE(run.result->extraArray.has_value());
    }
}

TEST(DualBranchStage, AnExistingResultIsLeftAlone) {
    simplextest::SimplexRun run(sparseLp(500, 1000, 4).lp.build());
    run.params.setSpxInt(SpxInt::BucketWeightMode, 2);
    ModelResult& before = run.makeResult(ModelStatus::Unknown);
    const std::vector<uint8_t> basis = before.basis;
    runDualBranchStage(run.ctx());
    EXPECT_EQ(run.result.get(), &before);
    EXPECT_EQ(run.result->basis, basis);
    EXPECT_FALSE(run.result->extraArray.has_value());
}

TEST(DualBranchStage, DefaultBucketWeightsFavourShortRows) {
    simplextest::SimplexRun run(enginetest::KnownOptimumLp(40, 60, 5, 0.15, false).lp.build());
    run.params.setSpxInt(SpxInt::BucketWeightMode, 2);
    runDualBranchStage(run.ctx());
    ASSERT_NE(run.result, nullptr);
    ASSERT_TRUE(run.result->extraArray.has_value());
    const std::vector<double>& w = *run.result->extraArray;
    for (int j = 0; j < 60; ++j) EXPECT_DOUBLE_EQ(w[size_t(j)], 1.0);
    int shortRows = 0, longRows = 0;
    for (int i = 0; i < 40; ++i) {
        const bool isShort = rowLength(*run.problem, i) <= 10;
        (isShort ? shortRows : longRows)++;
        EXPECT_DOUBLE_EQ(w[size_t(60 + i)], isShort ? 0.1 : 1.0) << i;
    }
    EXPECT_GT(shortRows, 0);
    EXPECT_GT(longRows, 0);
}

TEST(DualBranchStage, DualCrashBasisHasMBasicVariablesAndTheDualSimplexSolvesFromIt) {
    const enginetest::KnownOptimumLp lp = sparseLp(500, 1000, 6);
    simplextest::SimplexRun run(lp.lp.build());
    run.logger.setMuted(true);
    run.params.setSpxInt(SpxInt::BucketCrashMode, 1);  // no keep test
    runDualBranchStage(run.ctx());
    ASSERT_NE(run.result, nullptr);
    EXPECT_EQ(basicCount(*run.result), 500);
    int columns = 0;
    for (int j = 0; j < 1000; ++j) columns += run.result->basis[size_t(j)] == BasisStatus::Basic;
    EXPECT_GT(columns, 0);
    DualSimplex().backward(run.ctx());
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_NEAR(enginetest::objectiveOf(*run.problem, *run.result), lp.optimum, 1e-6 * (1.0 + std::fabs(lp.optimum)));
}

TEST(DualBranchStage, AFreeRowTakenByThePlainCrashBecomesNonbasicFree) {
    enginetest::KnownOptimumLp lp = sparseLp(500, 1000, 7);
    // Row 0 becomes free and holds only column 0, a zero-cost column of that row alone.
    lp.lp.rowLower[0] = -enginetest::kInf;
    lp.lp.rowUpper[0] = enginetest::kInf;
    for (int j = 0; j < 1000; ++j) lp.lp.a[0][size_t(j)] = 0.0;
    for (int i = 0; i < 500; ++i) lp.lp.a[size_t(i)][0] = i == 0 ? 5.0 : 0.0;
    lp.lp.cost[0] = 0.0;
    lp.lp.colLower[0] = 0.0;
    lp.lp.colUpper[0] = 10.0;
    simplextest::SimplexRun run(lp.lp.build());
    run.params.setGeneralInt(GenInt::PostScaling, 0);
    run.params.setSpxInt(SpxInt::BucketCrashMode, 1);
    run.params.setSpxInt(SpxInt::BucketPlainCrash, 1);
    runDualBranchStage(run.ctx());
    ASSERT_NE(run.result, nullptr);
    EXPECT_EQ(basicCount(*run.result), 500);
    ASSERT_EQ(run.result->basis[0], BasisStatus::Basic);
    EXPECT_EQ(run.result->basis[1000], BasisStatus::Free);
}

TEST(BucketCrash, ColumnsGoToTheirBuckets) {
    // Columns: free; zero cost; cost toward the infinite side; other; long; large cost
    // away from a finite bound; fixed.
    fixtures::LinearParts p;
    p.n = 7;
    p.m = 6;
    p.objective = {1.0, 0.0, 1.0, 1.0, 1.0, 100.0, 1.0};
    p.columnLower = {-1e101, 0.0, -1e101, 0.0, 0.0, 0.0, 2.0};
    p.columnUpper = {1e101, 1.0, 0.0, 1e101, 1.0, 1.0, 2.0};
    p.rowLower = std::vector<double>(6, 0.0);
    p.rowUpper = std::vector<double>(6, 1.0);
    p.starts = {0, 1, 2, 3, 4, 9, 10, 11};
    p.rows = {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 5};
    p.values = std::vector<double>(11, 1.0);
    const std::unique_ptr<ProblemData> problem = p.linear();
    ParameterTable params;
    const std::unique_ptr<ColumnBuckets> buckets = ColumnBuckets::create(*problem, params);
    buckets->assignPriorities(*problem, params);
    EXPECT_EQ(buckets->bucket, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    for (int j = 0; j < 7; ++j) EXPECT_NEAR(buckets->priority[size_t(j)], 10.0 * j, 1.0) << j;
    std::vector<uint8_t> rows(6, 0);
    EXPECT_EQ(choosePivotEntry(4, *problem, rows), 4);
    rows[2] = 1;
    EXPECT_EQ(choosePivotEntry(4, *problem, rows), -1);
}
