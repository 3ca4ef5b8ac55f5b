#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "scaling/MatrixScaler.h"
#include "scaling/ScalingTestSupport.h"

using namespace Tarvo;
using scalingtest::ScalingRun;
using scalingtest::Snapshot;

namespace {

fixtures::LinearParts withObjective(std::vector<double> objective) {
    const int32_t n = int32_t(objective.size());
    auto parts = scalingtest::denseParts(1, n, std::vector<double>(size_t(n), 2.0));
    parts.objective = std::move(objective);
    return parts;
}

}  // namespace

TEST(ObjectiveScaler, DividesTheObjectiveByAPowerOfTen) {
    ScalingRun run(withObjective({1e6, -3.0, 0.0}).linear());
    ModelResult& r = run.makeResult(ModelStatus::Unknown);
    r.primalObjective = 5e6;
    r.dual = {2e3, -4e3, 0.0, 1e3};
    ObjectiveScaler scaler;
    scaler.scale(run.context);
    EXPECT_EQ(scaler.objectiveFactor(), 1000.0);
    EXPECT_EQ(run.problem->objective()[0], 1000.0);
    EXPECT_EQ(run.problem->objective()[1], -0.003);
    EXPECT_EQ(r.primalObjective, 5e3);
    EXPECT_EQ(r.dual, (std::vector<double>{2.0, -4.0, 0.0, 1.0}));

    // The solver's answer in the scaled space comes back multiplied.
    r.status = ModelStatus::Optimal;
    scaler.unscale(run.context);
    EXPECT_EQ(run.problem, run.original.get());
    EXPECT_EQ(run.problem->objective()[0], 1e6);
    EXPECT_EQ(run.problem->objective()[1], -3.0);
    EXPECT_EQ(r.primalObjective, 5e6);
    EXPECT_EQ(r.dual, (std::vector<double>{2e3, -4e3, 0.0, 1e3}));
    EXPECT_EQ(r.status, ModelStatus::Unknown);
}

TEST(ObjectiveScaler, FactorIsTheTruncatedPowerOfTenOfTheLargestRoot) {
    const std::pair<double, double> cases[] = {
        {3162.0 * 3162.0, 1000.0}, {0.05 * 0.05, 0.1}, {0.25, 1.0}, {1e6, 1000.0}, {99.0, 1.0}};
    for (const auto& [largest, factor] : cases) {
        ScalingRun run(withObjective({largest, 1e-9}).linear());
        ObjectiveScaler scaler;
        scaler.inPlace = true;
        scaler.scale(run.context);
        EXPECT_DOUBLE_EQ(scaler.objectiveFactor(), factor) << largest;
    }
}

TEST(ObjectiveScaler, StatusRuleOfItsReversal) {
    struct Case {
        int32_t status, code, expected;
    };
    const Case cases[] = {{ModelStatus::Optimal, -1, ModelStatus::Unknown},
                          {ModelStatus::Optimal, -9999, ModelStatus::Optimal},
                          {ModelStatus::SubOptimal, -1, ModelStatus::SubOptimal}};
    for (const Case& c : cases) {
        ScalingRun run(withObjective({400.0, 2.0}).linear());
        ModelResult& r = run.makeResult(ModelStatus::Unknown);
        r.primal = {1.0, 3.0, 0.0};
        ObjectiveScaler scaler;
        scaler.inPlace = true;
        scaler.scale(run.context);
        r.status = c.status;
        r.auxCode = c.code;
        scaler.unscale(run.context);
        EXPECT_EQ(r.status, c.expected);
        if (c.code == -9999) {
            EXPECT_DOUBLE_EQ(r.primal[2], 8.0);  // recomputed activity
        }
    }
}

TEST(ObjectiveScaler, ZeroObjectiveAndQuadraticModels) {
    ScalingRun zero(withObjective({0.0, 1e-8}).linear());
    const Snapshot before(*zero.original);
    ObjectiveScaler scaler;
    scaler.scale(zero.context);
    EXPECT_EQ(scaler.objectiveFactor(), -1.0);
    ModelResult& r = zero.makeResult(ModelStatus::Optimal);
    scaler.unscale(zero.context);
    EXPECT_EQ(r.status, ModelStatus::Optimal);
    EXPECT_TRUE(Snapshot(*zero.problem) == before);

    ScalingRun quadratic(withObjective({50.0, 1.0}).quadratic({1.0}, {0, 1, 1}, {0}));
    const Snapshot qpBefore(*quadratic.original);
    EXPECT_THROW(scaler.scale(quadratic.context), ErrorException);
    EXPECT_EQ(quadratic.problem, quadratic.original.get());
    EXPECT_TRUE(Snapshot(*quadratic.problem) == qpBefore);
    // The conic variant has no such restriction.
    ConicObjectiveScaler conic;
    conic.inPlace = true;
    conic.scale(quadratic.context);
    EXPECT_EQ(conic.objectiveFactor(), 1.0);
}

TEST(InteriorMatrixScaler, ColumnFactorsFromLargeObjectiveCoefficients) {
    ScalingRun run(withObjective({-100.0, 10.0, 0.0, 10.5}).linear());
    InteriorMatrixScaler scaler;
    scaler.scale(run.context);
    EXPECT_TRUE(scaler.inPlace);
    EXPECT_EQ(run.problem, run.original.get());
    EXPECT_DOUBLE_EQ(scaler.columnFactors()[0], 0.1);
    EXPECT_EQ(scaler.columnFactors()[1], 1.0);
    EXPECT_EQ(scaler.columnFactors()[2], 1.0);
    EXPECT_DOUBLE_EQ(scaler.columnFactors()[3], 1.0 / std::sqrt(10.5));
    EXPECT_DOUBLE_EQ(run.problem->objective()[0], -10.0);
    EXPECT_EQ(scaler.maxRowFactor(), 1.0);
}

TEST(QpDiagonalScaler, ColumnFactorsFromThePositiveDiagonal) {
    // Q columns: 0 diagonal 4, 1 diagonal 0, 2 diagonal -1, 3 only an off-diagonal entry.
    auto parts = withObjective({1.0, 1.0, 1.0, 1.0});
    ScalingRun run(parts.quadratic({4.0, 0.0, -1.0, 2.0}, {0, 1, 2, 3, 4}, {0, 1, 2, 0}));
    QpDiagonalScaler scaler;
    scaler.scale(run.context);
    EXPECT_EQ(scaler.columnFactors()[0], 0.5);
    EXPECT_EQ(scaler.columnFactors()[1], 1.0);
    EXPECT_EQ(scaler.columnFactors()[2], 1.0);
    EXPECT_EQ(scaler.columnFactors()[3], 1.0);
    const auto& qp = dynamic_cast<const QpProblemData&>(*run.problem);
    EXPECT_EQ(qp.quadValues()[0], 1.0);
    scaler.unscale(run.context);
    EXPECT_EQ(run.problem, run.original.get());
}

TEST(ConicScalers, MatrixPlaceholderAndTheConicStage) {
    const auto parts = withObjective({1.0, 3e4});
    ScalingRun linear(parts.linear());
    ConicMatrixScaler placeholder;
    EXPECT_THROW(placeholder.scale(linear.context), ErrorException);

    // Automatic mode: a moderate spread takes the placeholder, which changes nothing.
    ScalingRun moderate(parts.conic({}));
    const Snapshot before(*moderate.original);
    std::unique_ptr<MatrixScaler> held;
    scaleConicStage(moderate.context, -1, 0, held);
    ASSERT_NE(dynamic_cast<ConicMatrixScaler*>(held.get()), nullptr);
    EXPECT_TRUE(Snapshot(*moderate.problem) == before);

    // A small spread creates nothing; a symmetry-reduced model is left alone in any mode.
    ScalingRun small(withObjective({1.0, 5.0}).conic({}));
    std::unique_ptr<MatrixScaler> none;
    scaleConicStage(small.context, -1, 0, none);
    EXPECT_EQ(none, nullptr);
    scaleConicStage(small.context, 1, 2, none);
    EXPECT_EQ(none, nullptr);
    scaleConicStage(small.context, 1, 0, none);
    EXPECT_NE(dynamic_cast<ConicObjectiveScaler*>(none.get()), nullptr);
}

TEST(ConicScalers, HugeSpreadOverManyColumnsCallsNoScaler) {
    // Half of the columns exceed the smallest coefficient by more than 1e7: nothing runs.
    ScalingRun wide(withObjective({1.0, 1e8, 1e8, 2.0}).conic({}));
    std::unique_ptr<MatrixScaler> held = std::make_unique<ConicObjectiveScaler>();
    scaleConicStage(wide.context, -1, 0, held);
    EXPECT_EQ(dynamic_cast<ConicObjectiveScaler&>(*held).objectiveFactor(), -1.0);
    EXPECT_EQ(wide.problem->objective()[1], 1e8);

    // One column in five: the held scaler runs.
    ScalingRun few(withObjective({1.0, 1e8, 3.0, 2.0, 5.0}).conic({}));
    scaleConicStage(few.context, -1, 0, held);
    EXPECT_EQ(dynamic_cast<ConicObjectiveScaler&>(*held).objectiveFactor(), 1e4);
}
