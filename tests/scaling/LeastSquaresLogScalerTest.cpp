#include <gtest/gtest.h>

#include <random>

#include "scaling/MatrixScaler.h"
#include "scaling/ScalingKernels.h"
#include "scaling/ScalingTestSupport.h"

using namespace Tarvo;
using scalingtest::ScalingRun;
using scalingtest::Snapshot;

TEST(LeastSquaresLogScaler, UnitEntriesAreNeverScaled) {
    ScalingRun run(scalingtest::denseParts(2, 3, {1.0, -1.0, 0.0, 1.0, 1.0, -1.0}).linear());
    const Snapshot before(*run.original);
    ScalerC scaler;
    scaler.inPlace = true;
    scaler.scale(run.context);
    EXPECT_TRUE(Snapshot(*run.problem) == before);
    EXPECT_EQ(scaler.minColumnFactor(), 1.0);
    EXPECT_EQ(scaler.maxRowFactor(), 1.0);
}

TEST(LeastSquaresLogScaler, SingleEntryGoesToItsRow) {
    ScalingRun run(scalingtest::denseParts(1, 1, {1000.0}).linear());
    ScalerC scaler;
    scaler.inPlace = true;
    scaler.scale(run.context);
    EXPECT_DOUBLE_EQ(scaler.rowFactors()[0], 1e-3);
    EXPECT_EQ(scaler.columnFactors()[0], 1.0);
}

TEST(LeastSquaresLogScaler, RecoversARankOneLogStructure) {
    // a_ij = ±exp(p_i + g_j) on a random pattern: the fit can level every entry.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> exponent(-9.0, 9.0);
    std::bernoulli_distribution present(0.6), negative(0.3);
    const int32_t m = 12, n = 15;
    std::vector<double> p(m), g(n), dense(size_t(m * n), 0.0);
    for (double& v : p) v = exponent(random);
    for (double& v : g) v = exponent(random);
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j)
            if (present(random) || i == j)
                dense[size_t(i * n + j)] = (negative(random) ? -1.0 : 1.0) * std::exp(p[size_t(i)] + g[size_t(j)]);
    ScalingRun run(scalingtest::denseParts(m, n, dense).linear());
    run.setInt(GenInt::PostScaling, 1);
    const double before = scalingtest::entrySpread(*run.original);
    ScalerC scaler;
    scaler.inPlace = true;
    scaler.scale(run.context);
    EXPECT_GT(before, 1e8);
    EXPECT_LT(scalingtest::entrySpread(*run.problem), 5.0);
    EXPECT_GE(scaler.minRowFactor(), 1e-8);
}

TEST(LeastSquaresLogScaler, EmptyLinesKeepUnitFactors) {
    ScalingRun run(scalingtest::denseParts(3, 3, {1e3, 1e-2, 0.0, 5e-3, 7e4, 0.0, 0.0, 0.0, 0.0}).linear());
    ScalerC scaler;
    scaler.inPlace = true;
    scaler.scale(run.context);
    EXPECT_NE(scaler.rowFactors()[0], 1.0);
    EXPECT_EQ(scaler.rowFactors()[2], 1.0);
    EXPECT_EQ(scaler.columnFactors()[2], 1.0);
}

TEST(LeastSquaresLogScaler, QuadraticColumnsKeepFactorOne) {
    auto parts = scalingtest::denseParts(2, 3, {1e3, 2e-2, 5.0, 4e2, 3e-3, 1e-1});
    auto rowFactorsWith = [&](double scale) {
        auto p = parts;
        p.values[0] *= scale;
        p.values[1] *= scale;
        ScalingRun run(p.quadratic({2.0}, {0, 1, 1, 1}, {0}));
        ScalerC scaler;
        scaler.inPlace = true;
        scaler.scale(run.context);
        EXPECT_EQ(scaler.columnFactors()[0], 1.0);
        EXPECT_NE(scaler.columnFactors()[1], 1.0);
        return std::vector<double>(scaler.rowFactors().begin(), scaler.rowFactors().begin() + 2);
    };
    // The quadratic column's entries still shape the rows.
    EXPECT_NE(rowFactorsWith(1.0), rowFactorsWith(100.0));

    // Every column quadratic: nothing moves.
    ScalingRun all(parts.quadratic({1.0, 1.0, 1.0}, {0, 1, 2, 3}, {0, 1, 2}));
    ScalerC scaler;
    scaler.inPlace = true;
    scaler.scale(all.context);
    EXPECT_EQ(scaler.maxColumnFactor(), 1.0);
    EXPECT_EQ(scaler.minRowFactor(), 1.0);
    EXPECT_EQ(scaler.maxRowFactor(), 1.0);
}

TEST(LeastSquaresLogScaler, WideSpreadIsAbandonedInAutomaticModeForLinearModelsOnly) {
    const auto parts = scalingtest::denseParts(2, 2, {1e12, 0.0, 0.0, 1e-12});
    ScalingRun linear(parts.linear());
    const Snapshot before(*linear.original);
    ScalerC abandoned;
    abandoned.inPlace = true;
    abandoned.powerOfTwo = true;
    abandoned.scale(linear.context);
    EXPECT_TRUE(abandoned.rowFactors().empty());
    EXPECT_TRUE(Snapshot(*linear.problem) == before);
    linear.makeResult(ModelStatus::Optimal);
    abandoned.unscale(linear.context);
    EXPECT_TRUE(Snapshot(*linear.problem) == before);
    EXPECT_EQ(linear.result->status, ModelStatus::Optimal);

    ScalingRun conic(parts.conic({}));
    ScalerC kept;
    kept.inPlace = true;
    kept.scale(conic.context);
    EXPECT_EQ(kept.rowFactors()[0], 1e-8);
    EXPECT_NEAR(kept.rowFactors()[1], 1e12, 1.0);
    EXPECT_FALSE(Snapshot(*conic.problem) == before);

    // An explicit choice of this scaler is never abandoned.
    ScalingRun chosen(parts.linear());
    chosen.setInt(GenInt::PostScaling, 1);
    ScalerC explicitScaler;
    explicitScaler.inPlace = true;
    explicitScaler.scale(chosen.context);
    EXPECT_FALSE(explicitScaler.rowFactors().empty());
}

TEST(LeastSquaresLogScaler, NonFiniteEntriesLeaveUnitFactors) {
    ScalingRun run(scalingtest::denseParts(2, 2, {INFINITY, 1e-5, 3e4, 2.0}).linear());
    ScalerC scaler;
    scaler.inPlace = true;
    scaler.scale(run.context);
    EXPECT_EQ(scaler.minColumnFactor(), 1.0);
    EXPECT_EQ(scaler.maxColumnFactor(), 1.0);
    EXPECT_EQ(scaler.minRowFactor(), 1.0);
    EXPECT_EQ(scaler.maxRowFactor(), 1.0);
}

TEST(LeastSquaresLogScaler, WellScaledThresholdBySize) {
    EXPECT_DOUBLE_EQ(wellScaledThreshold(50000, 10, 1000), 100.0);
    EXPECT_DOUBLE_EQ(wellScaledThreshold(60000, 1000, 1000), 50.0);
    EXPECT_DOUBLE_EQ(wellScaledThreshold(10, 100000, 1000), 50.0);
    EXPECT_DOUBLE_EQ(wellScaledThreshold(100001, 10, 1000), 25.0);
}

TEST(LeastSquaresLogScaler, WellScaledModelStandsForItselfAndUnscalesAsAnUnappliedScaling) {
    // Unit entries: nothing to fit, so no clone stands in, yet the run's operator is held
    // and unscale finishes the result as after any scaling that applied nothing.
    const auto parts = scalingtest::denseParts(2, 3, {1.0, -1.0, 0.0, 1.0, 1.0, -1.0});
    ScalingRun conic(parts.conic({}));
    const Snapshot before(*conic.original);
    int destroyed = 0;
    conic.matrixOperator = makeSlotObject(std::make_unique<scalingtest::Tracked>(&destroyed));
    ScalerC scaler;
    scaler.scale(conic.context);
    EXPECT_EQ(conic.problem, conic.original.get());
    EXPECT_FALSE(conic.matrixOperator);
    EXPECT_TRUE(scaler.holdsOperator());
    EXPECT_EQ(scaler.minColumnFactor(), 1.0);
    EXPECT_EQ(scaler.maxRowFactor(), 1.0);

    // The solver's optimal x = (1, 2, 3) with stale row activities: they come back from
    // the model's own matrix.
    const ProblemData& p = *conic.original;
    ModelResult& r = conic.makeResult(ModelStatus::Optimal);
    r.primal.assign(r.primal.size(), -7.0);
    std::vector<double> activity(size_t(p.numRows()), 0.0);
    for (int32_t j = 0; j < p.numColumns(); ++j) {
        r.primal[size_t(j)] = j + 1.0;
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
            activity[size_t(p.rowIndices()[k])] += p.values()[k] * (j + 1.0);
    }
    scaler.unscale(conic.context);
    EXPECT_EQ(conic.problem, conic.original.get());
    EXPECT_TRUE(conic.matrixOperator);
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(Snapshot(*conic.problem) == before);
    EXPECT_EQ(r.status, ModelStatus::Optimal);
    for (int32_t i = 0; i < p.numRows(); ++i)
        EXPECT_EQ(r.primal[size_t(p.numColumns() + i)], activity[size_t(i)]) << "row " << i;

    // A linear model's optimal result is marked for the checks, as after a clone.
    ScalingRun linear(parts.linear());
    ScalerC plain;
    plain.scale(linear.context);
    EXPECT_EQ(linear.problem, linear.original.get());
    ModelResult& lr = linear.makeResult(ModelStatus::Optimal);
    plain.unscale(linear.context);
    EXPECT_EQ(lr.status, ModelStatus::Unknown);
}
