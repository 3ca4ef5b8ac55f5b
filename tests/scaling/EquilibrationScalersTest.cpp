#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scaling/MatrixScaler.h"
#include "scaling/ScalingTestSupport.h"

using namespace Tarvo;
using scalingtest::ScalingRun;
using scalingtest::Snapshot;

namespace {

bool allUnit(const std::vector<double>& factors, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (factors[i] != 1.0) return false;
    return true;
}

// Ratios below 1000 in every column and row.
fixtures::LinearParts mildMatrix() {
    return scalingtest::denseParts(2, 3, {1.0, 20.0, 3.0, 400.0, 5.0, 60.0});
}

}  // namespace

TEST(EquilibrationScalers, ScalerBLeavesAMildMatrixWhileScalerAScalesIt) {
    ScalingRun b(mildMatrix().linear());
    const Snapshot before(*b.original);
    ScalerB scalerB;
    scalerB.inPlace = true;
    scalerB.scale(b.context);
    EXPECT_TRUE(allUnit(scalerB.columnFactors(), 3));
    EXPECT_TRUE(allUnit(scalerB.rowFactors(), 2));
    EXPECT_TRUE(Snapshot(*b.problem) == before);

    ScalingRun a(mildMatrix().linear());
    ScalerA scalerA;
    scalerA.inPlace = true;
    scalerA.scale(a.context);
    EXPECT_FALSE(allUnit(scalerA.columnFactors(), 3));
    // Rows go first (row ratios 20 and 80 against column ratios up to 400), so after the
    // second direction every column's largest magnitude is 1.
    for (int32_t j = 0; j < 3; ++j) {
        double hi = 0.0;
        for (int32_t k = a.problem->columnStarts()[j]; k < a.problem->columnStarts()[j + 1]; ++k)
            hi = std::max(hi, std::fabs(a.problem->values()[k]));
        EXPECT_DOUBLE_EQ(hi, 1.0);
    }
}

TEST(EquilibrationScalers, ScalerAWithOneDirectionOnly) {
    // Row ratios 20 and 80 do not exceed the column ratio 400: rows first.
    ScalingRun run(mildMatrix().linear());
    ScalerA scaler;
    scaler.inPlace = true;
    scaler.bothDirections = false;
    scaler.scale(run.context);
    EXPECT_TRUE(allUnit(scaler.columnFactors(), 3));
    EXPECT_DOUBLE_EQ(scaler.rowFactors()[0], 1.0 / 20.0);
    EXPECT_DOUBLE_EQ(scaler.rowFactors()[1], 1.0 / 400.0);
}

TEST(EquilibrationScalers, OrderOfDirections) {
    // Equal ratios (2 in every line) in automatic mode: rows first, so with one direction
    // only the row factors move.
    ScalingRun tie(scalingtest::denseParts(2, 2, {1.0, 2.0, 2.0, 4.0}).linear());
    ScalerA automatic;
    automatic.inPlace = true;
    automatic.bothDirections = false;
    automatic.scale(tie.context);
    EXPECT_TRUE(allUnit(automatic.columnFactors(), 2));
    EXPECT_FALSE(allUnit(automatic.rowFactors(), 2));

    ScalingRun forced(scalingtest::denseParts(2, 2, {1.0, 2.0, 2.0, 4.0}).linear());
    ScalerA columnsFirst;
    columnsFirst.inPlace = true;
    columnsFirst.bothDirections = false;
    columnsFirst.orderMode = 2;
    columnsFirst.scale(forced.context);
    EXPECT_FALSE(allUnit(columnsFirst.columnFactors(), 2));
    EXPECT_TRUE(allUnit(columnsFirst.rowFactors(), 2));
}

TEST(EquilibrationScalers, ScalerBImprovesABadMatrixWithinItsPassLimit) {
    ScalingRun run(scalingtest::badlyScaledLp().linear());
    const double spreadBefore = scalingtest::entrySpread(*run.original);
    ScalerB scaler;
    scaler.inPlace = true;
    scaler.scale(run.context);
    EXPECT_FALSE(allUnit(scaler.columnFactors(), 5));
    EXPECT_LT(scalingtest::entrySpread(*run.problem), spreadBefore / 100.0);
    // Geometric means: the column factors stand for 1 / sqrt(min · max) of scaled lines.
    EXPECT_DOUBLE_EQ(scaler.combineFactor(4.0, 9.0), 6.0);

    // With one pass allowed the result differs from the full run.
    ScalingRun once(scalingtest::badlyScaledLp().linear());
    ScalerB limited;
    limited.inPlace = true;
    limited.passLimit = 1;
    limited.scale(once.context);
    EXPECT_NE(limited.columnFactors(), scaler.columnFactors());
}

TEST(EquilibrationScalers, ClonesCopyFactorsAndSettings) {
    ScalingRun run(scalingtest::badlyScaledLp().linear());
    ScalerB scaler;
    scaler.inPlace = true;
    scaler.passLimit = 3;
    scaler.scale(run.context);
    auto copy = scaler.clone();
    auto* b = dynamic_cast<ScalerB*>(copy.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->passLimit, 3);
    EXPECT_EQ(b->columnFactors(), scaler.columnFactors());
    EXPECT_TRUE(b->inPlace);
    EXPECT_FALSE(b->holdsOperator());
}

// A fixed column's term belongs to its rows' sides: its large coefficient leaves the rows
// scaled by the columns that move (their largest entry near 1, not near 1e-3), and its own
// line is equilibrated as any other.
TEST(EquilibrationScalers, KktRowsAreScaledByTheColumnsThatMove) {
    // x0 + 2 x1 + 1e6 x2 and x0 - x1, x2 fixed at 1e-6, Q = I.
    fixtures::LinearParts p = scalingtest::denseParts(2, 3, {1.0, 2.0, 1e6, 1.0, -1.0, 0.0});
    p.columnLower[2] = p.columnUpper[2] = 1e-6;
    ScalingRun run(p.quadratic({1.0, 1.0, 1.0}, {0, 1, 2, 3}, {0, 1, 2}));
    KktScaler scaler;
    scaler.scale(run.context);
    ASSERT_NE(scaler.unscaledProblem(), nullptr);
    const ProblemData& scaled = *run.problem;
    double moving = 0.0, fixedColumn = 0.0;
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t k = scaled.columnStarts()[j]; k < scaled.columnStarts()[j + 1]; ++k) {
            double& largest = j == 2 ? fixedColumn : moving;
            if (scaled.rowIndices()[k] == 0) largest = std::max(largest, std::fabs(scaled.values()[k]));
        }
    EXPECT_GE(moving, 0.1);
    EXPECT_LE(moving, 2.0);
    EXPECT_GE(fixedColumn, 0.1);
    EXPECT_LE(fixedColumn, 2.0);
}
