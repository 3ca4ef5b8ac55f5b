#include <gtest/gtest.h>

#include <cmath>

#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "ProblemFixtures.h"

using namespace Tarvo;
using fixtures::columnsOnly;
using fixtures::kInf;

namespace {

// One row per pair of sides, no columns.
fixtures::LinearParts rowsOnly(std::vector<double> lower, std::vector<double> upper) {
    fixtures::LinearParts p;
    p.m = int32_t(lower.size());
    p.rowLower = std::move(lower);
    p.rowUpper = std::move(upper);
    return p;
}

}  // namespace

TEST(ProblemStatistics, ColumnClassesAndUnboundedCosts) {
    ParameterTable table;  // dual tolerance 1e-6
    auto p = columnsOnly({-kInf, 0, 0, -kInf, -kInf, 0, -kInf},
                         {kInf, 1e100, 1e101, 5, 5, kInf, kInf},
                         {0, 0, 0, 1e-7, 1e-5, -1e-5, 0}).linear();
    const ProblemStatistics s = p->computeStatistics(table);
    // Free: columns 0 and 6; boxed: 1 (u = 1e100 is finite); column 2 is neither.
    EXPECT_EQ(s.numFreeColumns, 2);
    EXPECT_EQ(s.numBoxedColumns, 1);
    // Cost 1e-7 with l = -inf is within the tolerance; 1e-5 is not; -1e-5 with u = inf counts.
    EXPECT_EQ(s.numUnboundedCostColumns, 2);
}

TEST(ProblemStatistics, EqualityRowTest) {
    ParameterTable table;
    auto p = rowsOnly({3, 1e6, 0, -kInf, 1}, {3, 1e6 + 1e-8, 5e-11, 5, 1 + 1e-6}).linear();
    // (3, 3), (1e6, 1e6 + 1e-8) (relative test) and (0, 5e-11) (absolute test) are equality
    // rows; the last two are not.
    EXPECT_EQ(p->computeStatistics(table).numEqualityRows, 3);
}

TEST(ProblemStatistics, MagnitudeRanges) {
    ParameterTable table;
    auto zeroCosts = columnsOnly({0, 0}, {1, 1}, {0, 0}).linear();
    ProblemStatistics s = zeroCosts->computeStatistics(table);
    EXPECT_EQ(s.minAbsCost, 0.0);
    EXPECT_EQ(s.maxAbsCost, 0.0);
    EXPECT_EQ(s.numNonTinyCosts, 0);

    s = columnsOnly({0}, {1}, {1e-14}).linear()->computeStatistics(table);
    EXPECT_EQ(s.minAbsCost, 1e-14);
    EXPECT_EQ(s.maxAbsCost, 1e-14);
    EXPECT_EQ(s.minAbsCostAboveTiny, 0.0);
    EXPECT_EQ(s.maxAbsCostAboveTiny, 0.0);
    EXPECT_EQ(s.numNonTinyCosts, 0);

    // Matrix entries 1e-14, -3, 0.5; bounds with zeros and infinities left out.
    fixtures::LinearParts p;
    p.n = 2;
    p.m = 2;
    p.objective = {-4, 1e-3};
    p.columnLower = {0, -kInf};
    p.columnUpper = {1e-14, 250};
    p.rowLower = {-kInf, -7};
    p.rowUpper = {kInf, 0};
    p.starts = {0, 2, 3};
    p.rows = {0, 1, 1};
    p.values = {1e-14, -3, 0.5};
    s = p.linear()->computeStatistics(table);
    EXPECT_EQ(s.minAbsCost, 1e-3);
    EXPECT_EQ(s.maxAbsCost, 4.0);
    EXPECT_EQ(s.numNonTinyCosts, 2);
    EXPECT_EQ(s.minAbsMatrix, 1e-14);
    EXPECT_EQ(s.minAbsMatrixAboveTiny, 0.5);
    EXPECT_EQ(s.maxAbsMatrix, 3.0);
    EXPECT_EQ(s.maxAbsMatrixAboveTiny, 3.0);
    EXPECT_EQ(s.minAbsBound, 1e-14);
    EXPECT_EQ(s.minAbsBoundAboveTiny, 7.0);
    EXPECT_EQ(s.maxAbsBound, 250.0);
    EXPECT_EQ(s.maxAbsBoundAboveTiny, 250.0);

    // Nothing at all: every record is zero.
    ProblemData empty(0, 0, 0, 0.0);
    s = empty.computeStatistics(table);
    EXPECT_EQ(s.minAbsMatrix, 0.0);
    EXPECT_EQ(s.minAbsBound, 0.0);
    const ProblemFeatures f = empty.computeFeatures(table, s);
    EXPECT_EQ(f.maxBoundRatio, 0.0);
    EXPECT_EQ(f.columnLengthBuckets[0], 0);
}

TEST(ProblemStatistics, QuadraticRanges) {
    ParameterTable table;
    auto parts = fixtures::smallLp();
    auto qp = parts.quadratic({2.0, 0.0, -1e-3, 8.0}, {0, 2, 3, 4}, {0, 1, 0, 2});
    QuadraticStatistics s = qp->computeStatistics(table);
    EXPECT_EQ(s.minAbsQuad, 1e-3);
    EXPECT_EQ(s.maxAbsQuad, 8.0);
    EXPECT_EQ(s.maxAbsMatrix, 3.0);  // the linear part is there too

    const std::vector<int32_t> starts{0, 1, 1, 1}, rows{0};
    const std::vector<double> a{-0.25}, b{6.0};
    QuadraticConstraint qcs[2] = {{0, 3, 1, starts.data(), rows.data(), a.data()},
                                  {1, 3, 1, starts.data(), rows.data(), b.data()}};
    QcpProblemData qcp(3, 2, parts.objective.data(), parts.columnUpper.data(),
                       parts.columnLower.data(), parts.rowUpper.data(), parts.rowLower.data(), 4,
                       parts.values.data(), parts.starts.data(), parts.rows.data(), 0.0, qcs, 2);
    s = qcp.computeStatistics(table);
    EXPECT_EQ(s.minAbsQuad, 0.25);
    EXPECT_EQ(s.maxAbsQuad, 6.0);

    s = parts.quadratic({}, {0, 0, 0, 0}, {})->computeStatistics(table);
    EXPECT_EQ(s.minAbsQuad, 0.0);
    EXPECT_EQ(s.maxAbsQuad, 0.0);
}

TEST(ProblemFeatures, HistogramsAndRatios) {
    ParameterTable table;
    // Costs 5, 0.05, 1e-9, 1e-20 (tiny, not counted).
    auto costs = columnsOnly({0, 0, 0, 0}, {1, 1, 1, 1}, {5, 0.05, 1e-9, 1e-20}).linear();
    ProblemFeatures f = costs->computeFeatures(table, costs->computeStatistics(table));
    EXPECT_EQ(std::vector<int32_t>(f.costMagnitudeBuckets, f.costMagnitudeBuckets + 8),
              (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(f.columnLengthBuckets[0], 4);

    // Column 0: entries 2 and 1e-14, bounds [0, 4]: colMax 2, ratio 2 / 4 (0 does not count).
    fixtures::LinearParts p;
    p.n = 2;
    p.m = 2;
    p.objective = {0.5, 0};
    p.columnLower = {0, -kInf};
    p.columnUpper = {4, kInf};
    p.rowLower = {-kInf, 0.02};
    p.rowUpper = {kInf, kInf};
    p.starts = {0, 2, 3};
    p.rows = {0, 1, 1};
    p.values = {2.0, 1e-14, 0.05};
    auto lp = p.linear();
    const ProblemStatistics s = lp->computeStatistics(table);
    f = lp->computeFeatures(table, s);
    EXPECT_TRUE(lp->hasRowwiseCache());
    // Row 1 holds 1e-14 and 0.05: its largest non-tiny entry over its side 0.02 is 2.5,
    // above the column's 0.5.
    EXPECT_DOUBLE_EQ(f.maxBoundRatio, 2.5);
    EXPECT_DOUBLE_EQ(f.maxCostRatio, 4.0);  // colMax 2 over cost 0.5
    const double expectedLog = std::log(2.0) * std::log(2.0) + std::log(0.05) * std::log(0.05);
    EXPECT_DOUBLE_EQ(f.sumSquaredLogMatrix, expectedLog);
    EXPECT_DOUBLE_EQ(lp->sumSquaredLogCoefficients(), expectedLog);
    // Without finite sides the column alone sets the ratio: 2 / 4.
    p.rowLower = {-kInf, -kInf};
    auto columnOnly = p.linear();
    EXPECT_DOUBLE_EQ(
        columnOnly->computeFeatures(table, columnOnly->computeStatistics(table)).maxBoundRatio,
        0.5);
    EXPECT_EQ(std::vector<int32_t>(f.matrixMagnitudeBuckets, f.matrixMagnitudeBuckets + 8),
              (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 0}));
    // Row lengths count every stored entry, tiny or not.
    EXPECT_EQ(f.rowLengthBuckets[0], 2);
    // Near-extreme counts over columns and rows: bounds 4 and 0.02 are the extremes.
    EXPECT_EQ(f.numUpperNearMax, 1);
    EXPECT_EQ(f.numLowerNearMin, 1);
    EXPECT_EQ(f.numLowerNearMax, 0);
    EXPECT_EQ(f.numCostsNearMax, 1);
    EXPECT_EQ(f.numCostsNearMin, 1);
}

TEST(ProblemFeatures, LengthBuckets) {
    ParameterTable table;
    // Column lengths 10, 11, 101 over 101 rows; row lengths then 3 (rows 0-9), 2 (row 10)
    // and 1 (rows 11-100).
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 101;
    p.objective.assign(3, 1.0);
    p.columnLower.assign(3, 0.0);
    p.columnUpper.assign(3, 1.0);
    p.rowLower.assign(101, 0.0);
    p.rowUpper.assign(101, 1.0);
    for (int len : {10, 11, 101}) {
        for (int r = 0; r < len; ++r) {
            p.rows.push_back(r);
            p.values.push_back(1.0);
        }
        p.starts.push_back(int32_t(p.rows.size()));
    }
    auto lp = p.linear();
    const ProblemFeatures f = lp->computeFeatures(table, lp->computeStatistics(table));
    EXPECT_EQ(std::vector<int32_t>(f.columnLengthBuckets, f.columnLengthBuckets + 5),
              (std::vector<int32_t>{1, 1, 1, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(f.rowLengthBuckets, f.rowLengthBuckets + 5),
              (std::vector<int32_t>{101, 0, 0, 0, 0}));
}
