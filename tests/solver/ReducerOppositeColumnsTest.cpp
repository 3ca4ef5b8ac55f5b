// Opposite-column merge: pairing by hashed columns, the merged model, and the split on the way
// back, by hand and with the simplex.
#include <gtest/gtest.h>

#include <cfloat>

#include "ReducerTestSupport.h"
#include "solver/ReducerOppositeColumns.h"

using namespace Tarvo;
using namespace reducertest;

namespace {

// Six rows; A = {1.5 @ row 2, -4 @ row 5} in [0, 10] cost 2, B = -A in [0, 3] cost 1, and a
// column C that fills the rows. `extra` adds more columns equal to -A.
RowModel oppositePair(int extra = 0) {
    RowModel model;
    const int32_t a = model.addColumn(0.0, 10.0, 2.0);
    const int32_t b = model.addColumn(0.0, 3.0, 1.0);
    const int32_t c = model.addColumn(0.0, 5.0, -1.0);
    for (int i = 0; i < extra; ++i) model.addColumn(0.0, 3.0, 1.0);
    for (int r = 0; r < 6; ++r) {
        std::vector<std::pair<int32_t, double>> terms{{c, 1.0}};
        const double v = r == 2 ? 1.5 : r == 5 ? -4.0 : 0.0;
        if (v != 0.0) {
            terms.emplace_back(a, v);
            terms.emplace_back(b, -v);
            for (int i = 0; i < extra; ++i) terms.emplace_back(3 + i, -v);
        }
        model.addRow(-10.0, 10.0, terms);
    }
    return model;
}

TEST(OppositeColumnReducer, PairBecomesMergedAndExcessColumnsWithALinkingRow) {
    ParameterTable params;
    const std::unique_ptr<ProblemData> model = oppositePair().linear();
    auto reducer = createOppositeColumnMergeReducer(*model, params);
    ASSERT_NE(reducer, nullptr);
    ASSERT_EQ(reducer->pairs.size(), 1u);
    const OppositeColumnPair pair = reducer->pairs[0];
    EXPECT_EQ(std::min(pair.mergedColumn, pair.excessColumn), 0);
    EXPECT_EQ(std::max(pair.mergedColumn, pair.excessColumn), 1);
    const ProblemData& reduced = *reducer->reducedProblem();
    ASSERT_EQ(reduced.numRows(), 7);
    ASSERT_EQ(reduced.numColumns(), 3);
    EXPECT_EQ(reduced.lower()[3 + 6], 0.0);
    EXPECT_EQ(reduced.upper()[3 + 6], DBL_MAX);
    const int32_t merged = pair.mergedColumn, excess = pair.excessColumn;
    // With A merged: A in [-3, 10] cost 2, B in [0, DBL_MAX] cost 3; the other way round
    // B in [-10, 3] cost 1 and A cost 3.
    EXPECT_DOUBLE_EQ(reduced.lower()[merged], merged == 0 ? -3.0 : -10.0);
    EXPECT_DOUBLE_EQ(reduced.upper()[merged], merged == 0 ? 10.0 : 3.0);
    EXPECT_DOUBLE_EQ(reduced.objective()[merged], merged == 0 ? 2.0 : 1.0);
    EXPECT_EQ(reduced.lower()[excess], 0.0);
    EXPECT_EQ(reduced.upper()[excess], DBL_MAX);
    EXPECT_DOUBLE_EQ(reduced.objective()[excess], 3.0);
    EXPECT_EQ(reduced.columnStarts()[excess + 1] - reduced.columnStarts()[excess], 1);
    EXPECT_EQ(reduced.rowIndices()[reduced.columnStarts()[excess]], 6);
    EXPECT_EQ(reduced.numNonzeros(), model->numNonzeros());  // 2L entries become L + 2, L = 2
}

TEST(OppositeColumnReducer, ColumnsThatCannotPairAndSwitchesOff) {
    ParameterTable params;
    // A, -A, -A: one pair, the third column unpaired.
    auto three = createOppositeColumnMergeReducer(*oppositePair(1).linear(), params);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->pairs.size(), 1u);
    int unpaired = 0;
    for (int j = 0; j < 4; ++j) unpaired += three->pairOfColumn[size_t(j)] < 0;
    EXPECT_EQ(unpaired, 2);  // C and one of the -A columns

    struct Case {
        const char* name;
        void (*spoil)(RowModel&);
    };
    const Case cases[] = {
        {"lower bound 0.5", [](RowModel& m) { m.columnLower[1] = 0.5; }},
        {"upper bound 1e-5", [](RowModel& m) { m.columnUpper[1] = 1e-5; }},
        {"cost -1", [](RowModel& m) { m.cost[1] = -1.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowModel model = oppositePair();
        c.spoil(model);
        EXPECT_EQ(createOppositeColumnMergeReducer(*model.linear(), params), nullptr);
    }
    const std::unique_ptr<ProblemData> model = oppositePair().linear();
    params.setGeneralInt(GenInt::SolutionTarget, 1);
    EXPECT_EQ(createOppositeColumnMergeReducer(*model, params), nullptr);
    params.setGeneralInt(GenInt::SolutionTarget, 0);
    params.setGeneralInt(GenInt::SplitMergeReducers, 0);
    EXPECT_EQ(createOppositeColumnMergeReducer(*model, params), nullptr);
}

TEST(OppositeColumnReducer, NegativeMergedValueGoesToTheExcessColumn) {
    simplextest::SimplexRun run(oppositePair().linear());
    auto reducer = createOppositeColumnMergeReducer(*run.problem, run.params);
    ASSERT_NE(reducer, nullptr);
    reducer->forward(run.ctx());
    ModelResult& r = *(run.result = makeSlackBasisResult(run.current(), run.params));
    r.status = ModelStatus::Optimal;
    const int32_t merged = reducer->pairs[0].mergedColumn, excess = reducer->pairs[0].excessColumn;
    r.primal[size_t(merged)] = -2.5;
    r.primal[size_t(excess)] = 2.5;
    reducer->backward(run.ctx());
    ASSERT_EQ(&run.current(), run.problem.get());
    ASSERT_EQ(run.result->numRows(), 6);
    EXPECT_DOUBLE_EQ(run.result->primal[size_t(merged)], 0.0);
    EXPECT_DOUBLE_EQ(run.result->primal[size_t(excess)], 2.5);
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
}

TEST(OppositeColumnReducer, RoundTripWithTheSimplexKeepsTheOptimum) {
    // The cost of C pushes row 5 to its bound, so that the pair has to act.
    RowModel model = oppositePair();
    model.cost[2] = -3.0;
    model.rowUpper[5] = 2.0;
    const std::unique_ptr<ProblemData> original = model.linear();
    const std::unique_ptr<ModelResult> direct = solveWithFlow(*original, 0);
    ASSERT_EQ(direct->status, ModelStatus::Optimal);
    simplextest::SimplexRun run(original->clone());
    auto reducer = createOppositeColumnMergeReducer(*run.problem, run.params);
    ASSERT_NE(reducer, nullptr);
    roundTrip(run, *reducer);
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    PrimalSimplex().backward(run.ctx());  // confirms the optimum on the received model
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_NEAR(objectiveOf(*original, run.result->primal), objectiveOf(*original, direct->primal), 1e-9);
    EXPECT_LE(primalViolation(*original, run.result->primal), 1e-9);
}

}  // namespace
