#include <gtest/gtest.h>

#include <cfloat>

#include "core/Exceptions.h"
#include "scaling/MatrixScaler.h"
#include "scaling/ScalingTestSupport.h"

using namespace Tarvo;
using scalingtest::ScalingRun;
using scalingtest::Snapshot;

namespace {

// Applies factors chosen by the test.
class FixedFactorScaler : public MatrixScaler {
public:
    FixedFactorScaler(std::vector<double> columns, std::vector<double> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    void scale(ScalingContext& context) override {
        if (!beginScale(context)) return;
        prepare(context, false);
        std::copy(columns_.begin(), columns_.end(), columnFactors().begin());
        std::copy(rows_.begin(), rows_.end(), rowFactors().begin());
        apply(context);
    }
    std::unique_ptr<MatrixScaler> clone() const override {
        return std::make_unique<FixedFactorScaler>(*this);
    }

private:
    std::vector<double> columns_, rows_;
};

// The model's arrays with every infinite bound written as ±the largest double.
Snapshot withLargestInfinities(const ProblemData& p) {
    Snapshot s(p);
    for (double& b : s.lower) if (b < -kProblemInfinity) b = -DBL_MAX;
    for (double& b : s.upper) if (b > kProblemInfinity) b = DBL_MAX;
    return s;
}

}  // namespace

TEST(MatrixScaler, PowerOfTwoRoundTripRestoresTheModelBitForBit) {
    ScalingRun run(scalingtest::badlyScaledLp().linear());
    const Snapshot expected = withLargestInfinities(*run.original);
    ScalerA scaler;
    scaler.inPlace = true;
    scaler.powerOfTwo = true;
    scaler.scale(run.context);
    EXPECT_EQ(run.problem, run.original.get());
    EXPECT_TRUE(scaler.holdsExponents());
    EXPECT_LT(scalingtest::entrySpread(*run.problem), scalingtest::entrySpread(*scalingtest::badlyScaledLp().linear()));
    // Every column and row factor is an exact power of two.
    for (int32_t j = 0; j < 5; ++j) EXPECT_EQ(scaler.columnFactors()[size_t(j)], std::trunc(scaler.columnFactors()[size_t(j)]));
    scaler.unscale(run.context);
    EXPECT_EQ(run.problem, run.original.get());
    EXPECT_TRUE(Snapshot(*run.problem) == expected);
    EXPECT_EQ(run.problem->upper()[2], DBL_MAX);
    EXPECT_EQ(run.problem->lower()[1], -DBL_MAX);
    EXPECT_EQ(run.problem->lower()[5], -DBL_MAX);
}

TEST(MatrixScaler, PowerOfTwoRoundsFactorsDown) {
    auto parts = scalingtest::denseParts(1, 3, {1.0, 1.0, 1.0});
    parts.objective = {1.0, 1.0, 1.0};
    parts.columnUpper = {1.0, 1.0, 1.0};
    ScalingRun run(parts.linear());
    FixedFactorScaler scaler({3.0, 1.9, 0.7}, {1.0});
    scaler.inPlace = true;
    scaler.powerOfTwo = true;
    scaler.scale(run.context);
    const double* a = run.problem->values();
    EXPECT_EQ(std::vector<double>(a, a + 3), (std::vector<double>{2.0, 1.0, 0.5}));
    EXPECT_EQ(std::vector<double>(run.problem->objective(), run.problem->objective() + 3),
              (std::vector<double>{2.0, 1.0, 0.5}));
    EXPECT_EQ(std::vector<double>(run.problem->upper(), run.problem->upper() + 3),
              (std::vector<double>{0.5, 1.0, 2.0}));
    EXPECT_EQ(scaler.minColumnFactor(), 0.5);
    EXPECT_EQ(scaler.maxColumnFactor(), 2.0);
}

TEST(MatrixScaler, ScalesAndUnscalesTheResult) {
    ScalingRun run(fixtures::smallLp().linear());
    ModelResult& r = run.makeResult(ModelStatus::Unknown);
    r.primal = {1.0, 2.0, 3.0, 7.0, 3.0};
    r.dual = {0.5, -1.0, 2.0, 4.0, -8.0};
    FixedFactorScaler scaler({2.0, 0.5, 4.0}, {8.0, 0.25});
    scaler.inPlace = true;
    scaler.scale(run.context);
    EXPECT_EQ(r.primal, (std::vector<double>{0.5, 4.0, 0.75, 56.0, 0.75}));
    EXPECT_EQ(r.dual, (std::vector<double>{1.0, -0.5, 8.0, 0.5, -32.0}));
    // Entries r_i·a_ij·c_j, objective c·obj, bounds: columns / c, rows · r.
    EXPECT_EQ(run.problem->values()[0], 16.0);
    EXPECT_EQ(run.problem->values()[2], 64.0);
    EXPECT_EQ(run.problem->upper()[0], 2.0);
    EXPECT_EQ(run.problem->upper()[3], 48.0);
    EXPECT_EQ(run.problem->objective()[1], -1.0);
    scaler.unscale(run.context);
    EXPECT_EQ(r.primal, (std::vector<double>{1.0, 2.0, 3.0, 7.0, 3.0}));
    EXPECT_EQ(r.dual, (std::vector<double>{0.5, -1.0, 2.0, 4.0, -8.0}));
}

TEST(MatrixScaler, StatusRuleAfterUnscale) {
    struct Case {
        bool quadratic;
        int32_t code;
        int target;
        int32_t status;
        int32_t expectedStatus;
        bool recomputed;
    };
    const Case cases[] = {
        {false, -1, 0, ModelStatus::Optimal, ModelStatus::Unknown, false},
        {false, -1, 0, ModelStatus::SubOptimal, ModelStatus::Unknown, false},
        {false, -9999, 0, ModelStatus::Optimal, ModelStatus::Optimal, true},
        {true, -1, 0, ModelStatus::Optimal, ModelStatus::Optimal, true},
        {true, -1, 0, ModelStatus::SubOptimal, ModelStatus::SubOptimal, true},
        {false, -1, 1, ModelStatus::Optimal, ModelStatus::Optimal, false},
        {false, -1, 0, ModelStatus::Infeasible, ModelStatus::Infeasible, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quadratic " << c.quadratic << " code " << c.code
                                        << " target " << c.target << " status " << c.status);
        const auto parts = fixtures::smallLp();
        std::unique_ptr<ProblemData> model;
        if (c.quadratic) model = parts.quadratic({2.0}, {0, 1, 1, 1}, {0});
        else model = parts.linear();
        ScalingRun run(std::move(model));
        run.setInt(GenInt::SolutionTarget, c.target);
        ModelResult& r = run.makeResult(ModelStatus::Unknown);
        r.primal = {1.0, 2.0, 3.0, 0.0, 0.0};
        r.dual = {0.0, 0.0, 0.0, 1.0, 2.0};
        FixedFactorScaler scaler({2.0, 0.5, 4.0}, {8.0, 0.25});
        scaler.inPlace = true;
        scaler.scale(run.context);
        // The solver's outcome in the scaled space, with stale activities and costs.
        r.status = c.status;
        r.auxCode = c.code;
        std::fill(r.primal.begin() + 3, r.primal.end(), 12345.0);
        std::fill(r.dual.begin(), r.dual.begin() + 3, 12345.0);
        scaler.unscale(run.context);
        EXPECT_EQ(r.status, c.expectedStatus);
        if (c.recomputed) {
            // A x = (1 + 6, 6 - 3); c - A^T y (+ Q x for the quadratic model).
            EXPECT_DOUBLE_EQ(r.primal[3], 7.0);
            EXPECT_DOUBLE_EQ(r.primal[4], 3.0);
            EXPECT_DOUBLE_EQ(r.dual[0], 1.0 - 1.0 + (c.quadratic ? 2.0 : 0.0));
            EXPECT_DOUBLE_EQ(r.dual[1], -2.0 - 6.0);
            EXPECT_DOUBLE_EQ(r.dual[2], 0.5 - 2.0 + 2.0);
        } else {
            EXPECT_DOUBLE_EQ(r.primal[3], 12345.0 / 8.0);
        }
    }
}

TEST(MatrixScaler, ResultWithDecidedStatusStopsScaling) {
    ScalingRun run(scalingtest::badlyScaledLp().linear());
    const Snapshot before(*run.original);
    int destroyed = 0;
    run.matrixOperator = makeSlotObject(std::make_unique<scalingtest::Tracked>(&destroyed));
    ModelResult& r = run.makeResult(ModelStatus::Optimal);
    r.primal.assign(r.primal.size(), 1.0);
    ScalerA scaler;
    scaler.scale(run.context);
    EXPECT_EQ(run.problem, run.original.get());
    EXPECT_TRUE(run.matrixOperator);
    scaler.unscale(run.context);
    EXPECT_TRUE(Snapshot(*run.problem) == before);
    EXPECT_EQ(r.status, ModelStatus::Optimal);
    EXPECT_EQ(r.primal, std::vector<double>(r.primal.size(), 1.0));
    EXPECT_EQ(destroyed, 0);
}

TEST(MatrixScaler, MissingProblemRaisesArgumentNull) {
    ScalingContext empty;
    ScalerA a;
    EXPECT_THROW(a.scale(empty), ArgumentNullException);
    EXPECT_THROW(a.unscale(empty), ArgumentNullException);
}

TEST(MatrixScaler, HoldsTheMatrixOperatorAndGivesItBack) {
    ScalingRun run(scalingtest::badlyScaledLp().linear());
    int firstDestroyed = 0, secondDestroyed = 0;
    auto first = std::make_unique<scalingtest::Tracked>(&firstDestroyed);
    const void* firstAddress = first.get();
    run.matrixOperator = makeSlotObject(std::move(first));
    {
        ScalerA scaler;
        scaler.inPlace = true;
        scaler.scale(run.context);
        EXPECT_FALSE(run.matrixOperator);
        EXPECT_TRUE(scaler.holdsOperator());
        // A later stage builds an operator for the scaled model.
        run.matrixOperator = makeSlotObject(std::make_unique<scalingtest::Tracked>(&secondDestroyed));
        scaler.unscale(run.context);
        EXPECT_EQ(secondDestroyed, 1);
        EXPECT_EQ(run.matrixOperator.get(), firstAddress);
    }
    EXPECT_EQ(firstDestroyed, 0);
    run.matrixOperator.reset();
    EXPECT_EQ(firstDestroyed, 1);
    // A scaler destroyed while holding the operator destroys it.
    int held = 0;
    run.matrixOperator = makeSlotObject(std::make_unique<scalingtest::Tracked>(&held));
    {
        ScalerA scaler;
        scaler.inPlace = true;
        scaler.scale(run.context);
    }
    EXPECT_EQ(held, 1);
}

TEST(MatrixScaler, WithoutInPlaceAScaledCloneStandsIn) {
    ScalingRun run(scalingtest::badlyScaledLp().linear());
    const Snapshot before(*run.original);
    ScalerB scaler;
    scaler.scale(run.context);
    ASSERT_NE(run.problem, run.original.get());
    EXPECT_FALSE(Snapshot(*run.problem) == before);
    EXPECT_TRUE(Snapshot(*run.original) == before);
    scaler.unscale(run.context);
    EXPECT_EQ(run.problem, run.original.get());
    EXPECT_TRUE(Snapshot(*run.original) == before);
}

TEST(MatrixScaler, ScalePassGivesEmptyAndTinyLinesUnitFactors) {
    // Column 0 empty, column 1 only a tiny entry, column 2 entries 2 and 8.
    fixtures::LinearParts parts = scalingtest::denseParts(2, 3, {0.0, 1e-14, 2.0, 0.0, 0.0, 8.0});
    ScalingRun run(parts.linear());
    FixedFactorScaler scaler({}, {});
    scaler.prepare(run.context, true);
    EXPECT_DOUBLE_EQ(scaler.scalePass(run.context, true), 4.0);
    EXPECT_EQ(scaler.columnFactors()[0], 1.0);
    EXPECT_EQ(scaler.columnFactors()[1], 1.0);
    EXPECT_EQ(scaler.columnFactors()[2], 0.125);
    // Rows see the new column factors: row 1 holds 8 · 0.125 = 1 and row 0 a tiny entry and 0.25.
    EXPECT_DOUBLE_EQ(scaler.scalePass(run.context, false), 1.0);
    EXPECT_EQ(scaler.rowFactors()[0], 4.0);
    EXPECT_EQ(scaler.rowFactors()[1], 1.0);
    EXPECT_EQ(scaler.maxColumnRatio(run.context, false), 4.0);
    EXPECT_EQ(scaler.maxRowRatio(run.context, false), 2.0 / 1e-14);
}

TEST(MatrixScaler, QuadraticObjectiveScaledOnBothSides) {
    const auto parts = fixtures::smallLp();
    // Q = [[4, 1], [1, 6]] on columns 0 and 1.
    ScalingRun run(parts.quadratic({4.0, 1.0, 1.0, 6.0}, {0, 2, 4, 4}, {0, 1, 0, 1}));
    FixedFactorScaler scaler({2.0, 0.5, 4.0}, {1.0, 1.0});
    scaler.inPlace = true;
    scaler.scale(run.context);
    const auto& qp = dynamic_cast<const QpProblemData&>(*run.problem);
    EXPECT_EQ(std::vector<double>(qp.quadValues(), qp.quadValues() + 4),
              (std::vector<double>{16.0, 1.0, 1.0, 1.5}));
    scaler.unscale(run.context);
    EXPECT_EQ(std::vector<double>(qp.quadValues(), qp.quadValues() + 4),
              (std::vector<double>{4.0, 1.0, 1.0, 6.0}));
}

TEST(MatrixScaler, ConeMembersShareTheGeometricMean) {
    auto parts = scalingtest::denseParts(1, 4, {1.0, 1.0, 1.0, 1.0});
    std::vector<ColumnCone> cones(4);
    cones[0] = {ConeKind::Quadratic, 0, 0, 3};
    cones[1] = {ConeKind::Quadratic, 0, 1, 3};
    cones[2] = {ConeKind::RotatedQuadratic, 0, 0, 3};
    ScalingRun run(parts.conic(cones));
    FixedFactorScaler scaler({}, {});
    scaler.inPlace = true;
    scaler.prepare(run.context, false);
    scaler.columnFactors() = {2.0, 8.0, 5.0, 7.0, 1.0, 1.0, 1.0};
    scaler.averageConeFactors(run.context);
    EXPECT_DOUBLE_EQ(scaler.columnFactors()[0], 4.0);
    EXPECT_DOUBLE_EQ(scaler.columnFactors()[1], 4.0);
    EXPECT_DOUBLE_EQ(scaler.columnFactors()[2], 5.0);
    EXPECT_EQ(scaler.columnFactors()[3], 7.0);

    // A linear model is left alone; an unknown cone kind is an internal error.
    ScalingRun linear(parts.linear());
    scaler.prepare(linear.context, false);
    scaler.columnFactors()[0] = 3.0;
    scaler.averageConeFactors(linear.context);
    EXPECT_EQ(scaler.columnFactors()[0], 3.0);
    cones[3] = {9, 1, 0, 3};
    ScalingRun broken(parts.conic(cones));
    EXPECT_THROW(scaler.averageConeFactors(broken.context), ErrorException);
}
