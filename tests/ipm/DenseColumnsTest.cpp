// Dense-column detection (size rule, fill rule and its dispatcher) and the dense / sparse
// partition of the linear model.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LinearModelSupport.h"
#include "ipm/model/TvxIpsLinSys.h"

using namespace Tarvo;
using ipmtest::LinearModelRun;
using ipmtest::Triplet;

namespace {

// m rows and one column per count, column j holding rows 0 .. counts[j]-1.
std::vector<Triplet> columnsWithCounts(const std::vector<int32_t>& counts) {
    std::vector<Triplet> entries;
    for (size_t j = 0; j < counts.size(); ++j)
        for (int32_t r = 0; r < counts[j]; ++r) entries.push_back({r, int32_t(j), 1.0});
    return entries;
}

struct DenseRun : LinearModelRun {
    DenseRun(int32_t m, const std::vector<int32_t>& counts)
        : LinearModelRun(m, int32_t(counts.size()), columnsWithCounts(counts), std::vector<double>(counts.size(), 1.0)) {
        EXPECT_EQ(load(), 0);
    }
    int detect(int32_t useProp = 0, const int32_t* select = nullptr) {
        return model->detectDenseColumns(&ctx, model->matrix, nullptr, &prop, &freeProp, useProp, select);
    }
    double prop = -1, freeProp = -1;
};

TEST(DenseColumns, SizeRuleFindsTheGapOrUsesTheSizeFloor) {
    DenseRun gap(100, {40, 10, 9, 8, 7});
    gap.setInt("Ips/Model/Model/DenseColumnSize", 0);
    ASSERT_EQ(gap.detect(), 0);
    EXPECT_EQ(gap.model->denseThreshold, 40);
    EXPECT_DOUBLE_EQ(gap.prop, 1.0 / 5.0);  // rows are equalities: D = n

    DenseRun flat(100, {10, 10, 10, 10, 10, 10});
    flat.setInt("Ips/Model/Model/DenseColumnSize", 3);
    ASSERT_EQ(flat.detect(), 0);
    EXPECT_EQ(flat.model->denseThreshold, 8);

    DenseRun four(100, {40, 1, 1, 1});
    ASSERT_EQ(four.detect(), 0);
    EXPECT_EQ(four.model->denseThreshold, TvxIpsModelLinear::kDenseNotComputed);
}

TEST(DenseColumns, FewRowsSwitchToTheFillRule) {
    std::vector<int32_t> counts(60, 2);
    counts[0] = 99;
    DenseRun run(99, counts);
    ASSERT_EQ(run.detect(), 0);
    EXPECT_EQ(run.getInt("Ips/Model/Model/DenseColumnSize"), 0);
    EXPECT_GT(run.model->fillTotal, 0);  // the fill rule counted
    EXPECT_GE(run.model->fillTotal, run.model->fillWithoutDense);
}

TEST(DenseColumns, FillRuleCountsExactFillAndTheLongColumnEstimate) {
    // A column on rows 0..349 and one singleton column per row of 500.
    std::vector<Triplet> entries;
    for (int32_t r = 0; r < 350; ++r) entries.push_back({r, 0, 1.0});
    for (int32_t r = 0; r < 500; ++r) entries.push_back({r, 1 + r, 1.0});
    LinearModelRun run(500, 501, entries, std::vector<double>(501, 1.0));
    ASSERT_EQ(run.load(), 0);
    run.setInt("Ips/Model/Model/DenseColumnSize", 0);
    double prop = 0, freeProp = 0;
    ASSERT_EQ(run.model->detectDenseColumns(&run.ctx, run.model->matrix, nullptr, &prop, &freeProp, 0, nullptr), 0);
    // Exact: the 350 x 350 lower triangle plus 150 diagonal entries; then per entry V of the
    // long column the estimate (349 - V) - (350 - V)(349 - V) / (500 - V), truncated.
    int64_t expected = 350 * 351 / 2 + 150;
    for (int32_t V = 0; V <= 348; ++V) {
        const double u = (349.0 - V) - (350.0 - V) * (349.0 - V) / (500.0 - V);
        expected += int64_t(std::trunc(u));
    }
    EXPECT_EQ(run.model->fillTotal, expected);
}

TEST(DenseColumns, FillRuleRetriesWhenTheEstimateIsTooSmall) {
    // Row 0 holds every entry: the first two attempts leave it out, the last counts one entry
    // against 60 non-zeros, so every attempt asks for the next and detection ends unset.
    std::vector<Triplet> entries;
    for (int32_t j = 0; j < 60; ++j) entries.push_back({0, j, 1.0});
    LinearModelRun run(100, 60, entries, std::vector<double>(60, 1.0));
    ASSERT_EQ(run.load(), 0);
    run.setInt("Ips/Model/Model/DenseColumnSize", 0);
    double prop = 0, freeProp = 0;
    ASSERT_EQ(run.model->detectDenseColumns(&run.ctx, run.model->matrix, nullptr, &prop, &freeProp, 0, nullptr), 0);
    EXPECT_EQ(run.model->denseThreshold, TvxIpsModelLinear::kDenseNotComputed);
    EXPECT_EQ(run.model->fillTotal, 1);
}

TEST(DenseColumns, PartitionByApproach) {
    // All columns free, normal equations: every column in the dense list.
    DenseRun run(100, {3, 2, 2, 1, 1});
    for (int32_t j = 0; j < 5; ++j) run.model->colLower[j] = -1e100, run.model->colUpper[j] = 1e100;
    run.model->nfree = 5;
    run.holder->approach = kLinSysSpd;
    run.model->denseThreshold = -1;
    ASSERT_EQ(run.model->partitionColumns(&run.ctx, run.model->matrix, nullptr, &run.prop, &run.freeProp, 1, nullptr), 0);
    EXPECT_EQ(run.model->numDenseCols, 5);
    EXPECT_EQ(run.model->numSparseCols, 0);
    EXPECT_EQ(run.model->denseEntries, 9);
    EXPECT_EQ(run.model->inDenseList[4], 1);

    // Approaches 0 and 2 build no partition and hand the approach to the linear systems.
    for (int32_t approach : {kLinSysSid, kLinSysSqd}) {
        DenseRun other(100, {40, 10, 9, 8, 7});
        ipmtest::TestSolver solver(&other.ctx);
        ASSERT_EQ(createIpsLinSysHolder(&solver.linSysHolder, &other.ctx, nullptr), 0);
        other.holder->approach = approach;
        ASSERT_EQ(other.model->partitionDenseColumns(&other.ctx, nullptr), 0);
        EXPECT_EQ(other.model->denseCols, nullptr);
        EXPECT_EQ(solver.linSysHolder->approach, approach);
    }
}

TEST(DenseColumns, PartitionBySizeAndFromFlags) {
    DenseRun run(100, {40, 10, 9, 8, 7});
    run.setInt("Ips/Model/Model/DenseColumnSize", 0);
    run.setReal("Ips/Model/Model/DenseColumnProp", 1.0);
    run.holder->approach = kLinSysSpd;
    ASSERT_EQ(run.model->partitionDenseColumns(&run.ctx, nullptr), 0);
    ASSERT_EQ(run.model->numDenseCols, 1);
    EXPECT_EQ(run.model->denseCols[0], 0);
    EXPECT_EQ(run.model->numSparseCols, 4);
    EXPECT_EQ(run.model->sparseCols[0], 1);
    EXPECT_EQ(run.model->denseColPos[2], 1 - 5);  // second in the sparse list
    EXPECT_EQ(run.model->sparseEntries, 34);

    const int32_t flags[] = {0, 1, 0, 1, 0};
    ASSERT_EQ(run.model->setDenseColumnsFromFlags(&run.ctx, flags), 0);
    EXPECT_EQ(run.model->numDenseCols, 2);
    EXPECT_EQ(run.model->denseEntries, 18);
    EXPECT_EQ(run.model->denseColPos[3], 1);
    const int32_t none[] = {0, 0, 0, 0, 0};
    ASSERT_EQ(run.model->setDenseColumnsFromFlags(&run.ctx, none), 0);
    EXPECT_EQ(run.model->numDenseCols, 0);
    EXPECT_EQ(run.model->denseCols, nullptr);
}

}  // namespace
