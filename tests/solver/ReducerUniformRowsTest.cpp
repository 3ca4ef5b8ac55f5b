// Uniform-row subtraction: which rows become targets, the sparsified model, and the way back
// (target activities, pivot duals, pivot codes) on results written by hand and on real solves.
#include <gtest/gtest.h>

#include "ReducerTestSupport.h"
#include "solver/ReducerUniformRows.h"

using namespace Tarvo;
using namespace reducertest;

namespace {

// Pivot x1 + x2 + x3 = 6 (row 0), target 2x1 + 2x2 + 2x3 + x4 <= 20 (row 1); costs -1 on x4.
RowModel pivotAndTarget() {
    RowModel model;
    for (int j = 0; j < 4; ++j) model.addColumn(0.0, 10.0, j == 3 ? -1.0 : 0.0);
    model.addRow(6.0, 6.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    model.addRow(-kInf, 20.0, {{0, 2.0}, {1, 2.0}, {2, 2.0}, {3, 1.0}});
    return model;
}

TEST(UniformRowReducer, TargetLosesThePivotSupportAndItsSideMoves) {
    const std::unique_ptr<ProblemData> model = pivotAndTarget().linear();
    ParameterTable params;
    std::unique_ptr<UniformRowSubtractionReducer> reducer = createModelReducerF(*model, params);
    ASSERT_NE(reducer, nullptr);
    ASSERT_EQ(reducer->records.size(), 1u);
    const RowSubtractionRecord& record = reducer->records[0];
    EXPECT_EQ(record.rows, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(record.coefficients, (std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(record.columns, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_DOUBLE_EQ(record.pivotRhs, 6.0);

    const ProblemData& reduced = *reducer->reducedProblem();
    ASSERT_EQ(reduced.numColumns(), 4);
    ASSERT_EQ(reduced.numRows(), 2);
    EXPECT_EQ(reduced.numNonzeros(), 4);  // x1..x3 in the pivot row, x4 alone in the target
    EXPECT_EQ(std::vector<int32_t>(reduced.rowIndices(), reduced.rowIndices() + 4), (std::vector<int32_t>{0, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(reduced.upper()[4 + 1], 8.0);
    EXPECT_LT(reduced.lower()[4 + 1], -kProblemInfinity);  // the infinite side stays infinite
    EXPECT_DOUBLE_EQ(reduced.lower()[4 + 0], 6.0);
}

TEST(UniformRowReducer, RowsThatDoNotQualifyAreLeftAlone) {
    struct Case {
        const char* name;
        double pivotCoefficient, pivotRhs;
        std::vector<double> target;  // coefficients on x1, x2, x3
    };
    const Case cases[] = {
        {"target coefficients differ", 1.0, 6.0, {2.0, 2.0, 3.0}},
        {"pivot coefficient below 1e-5", 1e-6, 1.0, {2.0, 2.0, 2.0}},
        {"shift |b/D c| of 2000", 0.001, 1.0, {2.0, 2.0, 2.0}},
    };
    ParameterTable params;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowModel model;
        for (int j = 0; j < 4; ++j) model.addColumn(0.0, 10.0, 0.0);
        const double d = c.pivotCoefficient;
        model.addRow(c.pivotRhs, c.pivotRhs, {{0, d}, {1, d}, {2, d}});
        model.addRow(0.0, kInf, {{0, c.target[0]}, {1, c.target[1]}, {2, c.target[2]}, {3, 1.0}});
        EXPECT_EQ(createModelReducerF(*model.linear(), params), nullptr);
    }
    // The switch off: no analysis.
    params.setGeneralInt(GenInt::UniformRowReducer, 0);
    EXPECT_EQ(createModelReducerF(*pivotAndTarget().linear(), params), nullptr);
}

TEST(UniformRowReducer, RowWithThePivotSupportIsMarkedAndKept) {
    // x1 + x2 = 1 and 3x1 + 3x2 = 3 share one support; 2x1 + 2x2 + x3 <= 5 is the target.
    RowModel model;
    for (int j = 0; j < 3; ++j) model.addColumn(0.0, 10.0, 0.0);
    model.addRow(1.0, 1.0, {{0, 1.0}, {1, 1.0}});
    model.addRow(3.0, 3.0, {{0, 3.0}, {1, 3.0}});
    model.addRow(-kInf, 5.0, {{0, 2.0}, {1, 2.0}, {2, 1.0}});
    ParameterTable params;
    auto reducer = createModelReducerF(*model.linear(), params);
    ASSERT_NE(reducer, nullptr);
    ASSERT_EQ(reducer->records.size(), 1u);
    EXPECT_EQ(reducer->records[0].rows, (std::vector<int32_t>{2, 0}));
    const ProblemData& reduced = *reducer->reducedProblem();
    EXPECT_EQ(reduced.numNonzeros(), 5);  // both equalities whole, x3 alone in the target
    EXPECT_DOUBLE_EQ(reduced.upper()[3 + 2], 3.0);
}

class UniformRowBackward : public ::testing::Test {
protected:
    UniformRowBackward() : run(pivotAndTarget().linear()) {
        reducer = createModelReducerF(*run.problem, run.params);
        reducer->forward(run.ctx());
    }
    // An optimal reduced result: x = (2, 2, 2, 8), target dual -0.5, pivot dual 1.
    ModelResult& optimalReduced(uint8_t pivotCode) {
        run.result = makeSlackBasisResult(run.current(), run.params);
        ModelResult& r = *run.result;
        r.status = ModelStatus::Optimal;
        r.primal = {2, 2, 2, 8, 6, 8};
        r.dual = {0, 0, 0, 0, 1.0, -0.5};
        r.basis = {BasisStatus::Basic, BasisStatus::AtLower, BasisStatus::AtLower, BasisStatus::Basic, pivotCode,
                   BasisStatus::AtUpper};
        return r;
    }
    simplextest::SimplexRun run;
    std::unique_ptr<UniformRowSubtractionReducer> reducer;
};

TEST_F(UniformRowBackward, TargetActivityAndPivotDualAreRestored) {
    ASSERT_NE(run.problem.get(), &run.current());
    optimalReduced(BasisStatus::AtLower);
    reducer->backward(run.ctx());
    EXPECT_EQ(&run.current(), run.problem.get());
    const ModelResult& r = *run.result;
    EXPECT_EQ(r.status, ModelStatus::Optimal);
    EXPECT_DOUBLE_EQ(r.primal[4 + 1], 20.0);
    EXPECT_DOUBLE_EQ(r.dual[4 + 0], 2.0);
    EXPECT_EQ(r.basis[4 + 0], BasisStatus::Fixed);
    EXPECT_EQ(r.basis[4 + 1], BasisStatus::AtUpper);
}

TEST_F(UniformRowBackward, WithoutBasisOnlyValuesChange) {
    run.params.setGeneralInt(GenInt::SolutionTarget, 1);
    optimalReduced(BasisStatus::Basic);
    reducer->backward(run.ctx());
    const ModelResult& r = *run.result;
    EXPECT_DOUBLE_EQ(r.primal[4 + 1], 20.0);
    EXPECT_DOUBLE_EQ(r.dual[4 + 0], 2.0);
    EXPECT_EQ(r.basis[4 + 0], BasisStatus::Basic);
}

TEST_F(UniformRowBackward, DecidedInfeasibilityKeepsTheSparsifiedModel) {
    for (int32_t status : {ModelStatus::Infeasible, ModelStatus::Unbounded, ModelStatus::InfeasibleOrUnbounded}) {
        run.result = makeSlackBasisResult(run.current(), run.params);
        run.result->status = status;
        ProblemData* sparsified = &run.current();
        reducer->backward(run.ctx());
        EXPECT_EQ(&run.current(), sparsified);
        EXPECT_EQ(run.result->status, status);
    }
}

// A real solve of the sparsified model maps back onto an optimum of the received one.
TEST(UniformRowReducer, RoundTripWithTheSimplexKeepsTheOptimum) {
    // Two pivot rows, each subtracted from two targets; the optimum needs the targets.
    RowModel model;
    for (int j = 0; j < 8; ++j) model.addColumn(0.0, 10.0, j < 6 ? double(j % 3) - 1.0 : -1.0);
    model.addRow(6.0, 6.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    model.addRow(4.0, 4.0, {{3, 2.0}, {4, 2.0}, {5, 2.0}});
    model.addRow(-kInf, 20.0, {{0, 2.0}, {1, 2.0}, {2, 2.0}, {6, 1.0}, {3, 1.0}});
    model.addRow(-kInf, 15.0, {{3, 3.0}, {4, 3.0}, {5, 3.0}, {7, 1.0}});
    model.addRow(-3.0, 12.0, {{0, -1.0}, {1, -1.0}, {2, -1.0}, {6, 1.0}, {7, 1.0}});
    const std::unique_ptr<ProblemData> original = model.linear();
    const std::unique_ptr<ModelResult> direct = solveWithFlow(*original, 0);
    ASSERT_EQ(direct->status, ModelStatus::Optimal);
    for (int target : {0, 1}) {
        SCOPED_TRACE(target);
        simplextest::SimplexRun run(original->clone());
        run.params.setGeneralInt(GenInt::SolutionTarget, target);
        auto reducer = createModelReducerF(*run.problem, run.params);
        ASSERT_NE(reducer, nullptr);
        EXPECT_EQ(reducer->records.size(), 2u);
        EXPECT_LT(reducer->reducedProblem()->numNonzeros(), original->numNonzeros());
        roundTrip(run, *reducer);
        ASSERT_EQ(&run.current(), run.problem.get());
        const ModelResult& r = *run.result;
        EXPECT_NE(r.status, ModelStatus::Infeasible);
        EXPECT_NEAR(objectiveOf(*original, r.primal), objectiveOf(*original, direct->primal), 1e-9);
        EXPECT_LE(primalViolation(*original, r.primal), 1e-9);
        // Duals: reduced costs c - Aᵀy of the received model vanish on basic columns.
        std::vector<double> d(original->objective(), original->objective() + 8);
        for (int32_t j = 0; j < 8; ++j)
            for (int32_t e = original->columnStarts()[j]; e < original->columnStarts()[j + 1]; ++e)
                d[size_t(j)] -= original->values()[e] * r.dual[size_t(8 + original->rowIndices()[e])];
        for (int32_t j = 0; j < 8; ++j) EXPECT_NEAR(d[size_t(j)], r.dual[size_t(j)], 1e-9) << j;
    }
}

}  // namespace
