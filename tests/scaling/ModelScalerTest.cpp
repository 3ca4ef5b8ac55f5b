#include <gtest/gtest.h>

#include <cfloat>

#include "model/CompressedSparseMatrix.h"
#include "scaling/ModelScaler.h"
#include "scaling/ScalingKernels.h"
#include "scaling/ScalingTestSupport.h"

using namespace Tarvo;
using scalingtest::Snapshot;

namespace {

// A problem with its row-wise copy, seen as the arrays a model scaler works on.
struct Arrays {
    explicit Arrays(std::unique_ptr<ProblemData> p)
        : problem(std::move(p)), rows(problem->rebuildRowwiseMatrix()),
          model(problemArrays(*problem, rows.get())) {}
    std::unique_ptr<ProblemData> problem;
    std::shared_ptr<CompressedSparseMatrix> rows;
    ModelArrays model;
};

void configure(ModelScaler& s, bool powerOfTwo) {
    s.bothDirections = true;
    s.powerOfTwo = powerOfTwo;
    s.boundWindowLower = 1e-6;
    s.boundWindowUpper = 1e7;
    s.minExponent = -40;
    s.maxExponent = 50;
}

// Largest |entry| of each column and of each row of the (scaled) matrix.
std::vector<double> columnMaxima(const ProblemData& p) {
    std::vector<double> hi(size_t(p.numColumns()), 0.0);
    for (int32_t j = 0; j < p.numColumns(); ++j)
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
            hi[size_t(j)] = std::max(hi[size_t(j)], std::fabs(p.values()[k]));
    return hi;
}

}  // namespace

TEST(ScalingWeights, UnitWeightsWithoutObjectiveOrBoundsInTheWindow) {
    auto parts = scalingtest::denseParts(2, 2, {3.0, 0.5, 0.0, 8.0});
    parts.columnLower = {0.0, 1e-6};      // 0 and the window's lower edge take no part
    parts.columnUpper = {1e7, fixtures::kInf};
    parts.rowUpper = {1e7, 1e-6};
    Arrays a(parts.linear());
    WeightedLogScaler scaler;
    configure(scaler, false);
    const ScalingWeights w = computeScalingWeights(scaler, a.model);
    for (double v : {w.matrix, w.objective, w.columnUpper, w.columnLower, w.rowUpper, w.rowLower})
        EXPECT_EQ(v, 1.0);
    const double l3 = std::log(3.0), l05 = std::log(0.5), l8 = std::log(8.0);
    EXPECT_DOUBLE_EQ(weightedLogNorm(scaler, a.model, w), l3 * l3 + l05 * l05 + l8 * l8);
}

TEST(ScalingWeights, GroupsWeighByTheirCounts) {
    // One entry, one column bound inside the window, no objective, no row bounds.
    auto parts = scalingtest::denseParts(1, 1, {1.0});
    parts.columnUpper = {9.9e6};
    Arrays a(parts.linear());
    WeightedLogScaler scaler;
    configure(scaler, false);
    const ScalingWeights w = computeScalingWeights(scaler, a.model);
    // A = 1, Bp = 0, C = 0, K = 1, D = 1; only column bounds: 100·K for matrix and rows.
    EXPECT_EQ(w.matrix, 100.0);
    EXPECT_EQ(w.objective, 2.0);
    EXPECT_EQ(w.columnUpper, 1.0);
    EXPECT_EQ(w.columnLower, 1.0);
    EXPECT_EQ(w.rowUpper, 100.0);
    EXPECT_DOUBLE_EQ(weightedLogNorm(scaler, a.model, w), std::pow(std::log(9.9e6), 2));

    // With objective and row bounds: A = 2·2, Bp = 2·1, C = 2, K = 4, D = 3.
    auto full = scalingtest::denseParts(1, 2, {1.0, 2.0});
    full.objective = {5.0, 0.0};
    full.rowUpper = {3.0};
    full.columnUpper = {4.0, fixtures::kInf};
    Arrays b(full.linear());
    const ScalingWeights v = computeScalingWeights(scaler, b.model);
    EXPECT_EQ(v.matrix, 1.0);
    EXPECT_EQ(v.objective, 1.0);
    EXPECT_EQ(v.columnUpper, 1.0);
    EXPECT_EQ(v.rowUpper, 1.0);
}

TEST(WeightedLogScaler, WellScaledModelIsLeftAlone) {
    auto parts = scalingtest::denseParts(1, 2, {1.0, 1.1});
    Arrays a(parts.linear());
    const Snapshot before(*a.problem);
    AutoModelScaler scaler;
    configure(scaler, true);
    EXPECT_FALSE(scaler.scale(a.model));
    EXPECT_TRUE(Snapshot(*a.problem) == before);
    EXPECT_EQ(scaler.maxFactor(scaler.columnFactors, 2, false), 1.0);
}

TEST(WeightedLogScaler, FactorsStayAboveTheFloorAndEmptyRowsKeepOne) {
    auto parts = scalingtest::denseParts(3, 2, {1e30, 1e-20, 0.0, 1e12, 0.0, 0.0});
    Arrays a(parts.linear());
    WeightedLogScaler scaler;
    configure(scaler, false);
    ASSERT_TRUE(scaler.scale(a.model));
    EXPECT_GE(scaler.minFactor(scaler.rowFactors, 3, false), 1e-8);
    EXPECT_GE(scaler.minFactor(scaler.columnFactors, 2, false), 1e-8);
    EXPECT_EQ(scaler.rowFactors[2], 1.0);
}

TEST(AutoModelScaler, AcceptanceTests) {
    auto parts = scalingtest::denseParts(1, 2, {1000.0, 1e-4});
    Arrays a(parts.linear());
    AutoModelScaler scaler;
    configure(scaler, true);
    scaler.resetFactors(1, 2);
    scaler.reference = {1000.0, 1e-4, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double rc = 0.0, rr = 0.0;
    // No objective: t = 0 and λ = the largest double never reject; no bounds either.
    EXPECT_TRUE(scaler.acceptScaling(a.model, rc, rr));
    EXPECT_DOUBLE_EQ(rc, 1.0);
    EXPECT_DOUBLE_EQ(rr, 1e7);
    // Any scaled entry above 1300 rejects.
    scaler.columnFactors[0] = 1.5;
    EXPECT_FALSE(scaler.acceptScaling(a.model, rc, rr));
    scaler.columnFactors[0] = 1.3;
    EXPECT_TRUE(scaler.acceptScaling(a.model, rc, rr));
    // Bounds far from the entries reject against small reference measures.
    parts.columnUpper = {1e-5, fixtures::kInf};
    Arrays bounded(parts.linear());
    scaler.columnFactors[0] = 1.0;
    EXPECT_FALSE(scaler.acceptScaling(bounded.model, rc, rr));
    scaler.reference.boundMeasure = 1e13;
    EXPECT_TRUE(scaler.acceptScaling(bounded.model, rc, rr));
}

TEST(AutoModelScaler, RejectedScalingStillRunsTheFinalSweep) {
    // Unset reference statistics (-1) reject every fit.
    Arrays a(scalingtest::badlyScaledLp().linear());
    Arrays copy(scalingtest::badlyScaledLp().linear());
    AutoModelScaler scaler;
    configure(scaler, false);
    ASSERT_TRUE(scaler.scale(a.model));
    // The sweep from unit factors: rows first (no row ratio exceeds the largest column
    // ratio), then
    // columns, each line divided by its largest magnitude.
    std::vector<double> rowFactor(4, 1.0), colFactor(5, 1.0);
    const auto& rows = *copy.rows;
    for (int32_t i = 0; i < 4; ++i) {
        double hi = 0.0;
        for (int32_t k = rows.columnStarts[size_t(i)]; k < rows.columnStarts[size_t(i) + 1]; ++k)
            hi = std::max(hi, std::fabs(rows.values[size_t(k)]));
        rowFactor[size_t(i)] = 1.0 / hi;
    }
    const ProblemData& p = *copy.problem;
    for (int32_t j = 0; j < 5; ++j) {
        double hi = 0.0;
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
            hi = std::max(hi, std::fabs(rowFactor[size_t(p.rowIndices()[k])] * p.values()[k]));
        colFactor[size_t(j)] = 1.0 / hi;
    }
    for (int32_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(scaler.rowFactors[size_t(i)], rowFactor[size_t(i)]);
    for (int32_t j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(scaler.columnFactors[size_t(j)], colFactor[size_t(j)]);
    for (double hi : columnMaxima(*a.problem)) EXPECT_DOUBLE_EQ(hi, 1.0);
}

TEST(AutoModelScaler, PowerOfTwoExponentsAreClamped) {
    auto parts = scalingtest::denseParts(2, 2, {1e30, 0.0, 0.0, 1e-25});
    Arrays a(parts.linear());
    AutoModelScaler scaler;
    configure(scaler, true);
    ASSERT_TRUE(scaler.scale(a.model));
    ASSERT_TRUE(scaler.holdsExponents());
    for (const auto* factors : {&scaler.rowFactors, &scaler.columnFactors})
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_GE((*factors)[i], -40.0);
            EXPECT_LE((*factors)[i], 50.0);
            EXPECT_EQ((*factors)[i], std::trunc((*factors)[i]));
        }
    // The matrix moved by exactly those exponents.
    EXPECT_EQ(a.problem->values()[0],
              std::ldexp(1e30, int(scaler.rowFactors[0] + scaler.columnFactors[0])));
    EXPECT_LT(a.problem->values()[0], 1e30);
}

TEST(AutoModelScaler, ModelAndSolutionComeBackExactly) {
    auto parts = scalingtest::badlyScaledLp();
    Arrays a(parts.linear());
    Arrays reference(parts.linear());
    AutoModelScaler scaler(ModelScalingReference{1e4, 1e-4, 3e3, 2e-3, 3e5, 1e-3, 50.0, 50.0});
    configure(scaler, true);
    ASSERT_TRUE(scaler.scale(a.model));
    std::vector<double> x = {1.0, -3.0, 0.25, 7.0, 2.0}, d = {0.5, 1.5, -2.0, 0.0, 3.0};
    std::vector<double> act = {9.0, -1.0, 4.0, 8.0}, y = {-1.0, 2.0, 0.5, 3.0};
    const auto x0 = x, d0 = d, act0 = act, y0 = y;
    const SolutionArrays solution{x.data(), d.data(), act.data(), y.data()};
    transformSolution(solution, 4, 5, scaler.rowFactors.data(), scaler.columnFactors.data(), true, false);
    scaler.unscaleModel(a.model, solution);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(d, d0);
    EXPECT_EQ(act, act0);
    EXPECT_EQ(y, y0);
    Snapshot expected(*reference.problem);
    for (double& b : expected.lower) if (b < -1e100) b = -DBL_MAX;
    for (double& b : expected.upper) if (b > 1e100) b = DBL_MAX;
    EXPECT_TRUE(Snapshot(*a.problem) == expected);
}

TEST(AutoModelScaler, ClonesForgetTheReferenceStatistics) {
    AutoModelScaler scaler(ModelScalingReference{1, 2, 3, 4, 5, 6, 7, 8});
    scaler.maxExponent = 50;
    auto copy = scaler.clone();
    auto& a = dynamic_cast<AutoModelScaler&>(*copy);
    EXPECT_EQ(a.maxExponent, 50);
    EXPECT_EQ(a.reference.matMax, -1.0);
    EXPECT_EQ(a.reference.objectiveMeasure, -1.0);
}
