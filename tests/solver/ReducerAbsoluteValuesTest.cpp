// Absolute-value split: pattern detection with its thresholds, the reduced model, and the way
// back with and without a basis, on real solves of the reduced model.
#include <gtest/gtest.h>

#include "ReducerTestSupport.h"
#include "solver/ReducerAbsoluteValues.h"

using namespace Tarvo;
using namespace reducertest;

namespace {

// k patterns: min Σ d_i with d_i >= |w_i| (rows d - w >= 0 and d + w >= 0) and the link row
// w_i + z_i = b_i, z_i in [0, 1], b_i of both signs; z_i helps only when b_i > 0.
RowModel absolutePatterns(int k) {
    RowModel model;
    for (int i = 0; i < k; ++i) {
        const double b = (i % 2 ? -1.0 : 1.0) * (2.0 + i % 3);
        const int32_t d = model.addColumn(0.0, kInf, 1.0);
        const int32_t w = model.addColumn(-kInf, kInf, 0.0);
        const int32_t z = model.addColumn(0.0, 1.0, 0.0);
        model.addRow(0.0, kInf, {{d, 1.0}, {w, -1.0}});
        model.addRow(0.0, kInf, {{d, 1.0}, {w, 1.0}});
        model.addRow(b, b, {{w, 1.0}, {z, 1.0}});
    }
    return model;
}

double patternOptimum(int k) {
    double sum = 0.0;
    for (int i = 0; i < k; ++i) sum += i % 2 ? 2.0 + i % 3 : 1.0 + i % 3;
    return sum;
}

TEST(AbsoluteValueReducer, HundredPatternsAreSplitNinetyNineAreNot) {
    ParameterTable params;
    const std::unique_ptr<ProblemData> hundred = absolutePatterns(100).linear();
    auto reducer = createModelReducerD(*hundred, params);
    ASSERT_NE(reducer, nullptr);
    const ProblemData& reduced = *reducer->reducedProblem();
    EXPECT_EQ(reduced.numColumns(), hundred->numColumns());
    EXPECT_EQ(reduced.numRows(), hundred->numRows() - 200);
    EXPECT_EQ(reduced.numNonzeros(), hundred->numNonzeros() - 300);
    ASSERT_EQ(reducer->patterns.size(), 100u);
    const AbsoluteValuePattern& first = reducer->patterns[0];
    EXPECT_EQ(first.boundColumn, 0);
    EXPECT_EQ(first.freeColumn, 1);
    EXPECT_EQ(first.linkRow, 2);
    EXPECT_EQ(first.minusRow, 0);
    EXPECT_EQ(first.plusRow, 1);
    // u and v of pattern 0 in its link row (reduced row 0), then z0 as the first kept column.
    EXPECT_EQ(reduced.columnStarts()[1], 1);
    EXPECT_DOUBLE_EQ(reduced.values()[0], 1.0);
    EXPECT_DOUBLE_EQ(reduced.values()[1], -1.0);
    EXPECT_DOUBLE_EQ(reduced.objective()[0], 1.0);
    EXPECT_DOUBLE_EQ(reduced.lower()[1], 0.0);

    EXPECT_EQ(createModelReducerD(*absolutePatterns(99).linear(), params), nullptr);
    params.setGeneralInt(GenInt::SplitMergeReducers, 0);
    EXPECT_EQ(createModelReducerD(*hundred, params), nullptr);
}

TEST(AbsoluteValueReducer, PatternsThatDoNotFitAreNotTaken) {
    struct Case {
        const char* name;
        void (*spoil)(RowModel&);
    };
    // Each spoils pattern 0 of 101; the other 100 still make a reducer.
    const Case cases[] = {
        {"link coefficient -1", [](RowModel& m) { std::get<2>(m.entries[4]) = -1.0; }},
        {"minus row lower side 0.5", [](RowModel& m) { m.rowLower[0] = 0.5; }},
    };
    ParameterTable params;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowModel model = absolutePatterns(101);
        c.spoil(model);
        auto reducer = createModelReducerD(*model.linear(), params);
        ASSERT_NE(reducer, nullptr);
        EXPECT_EQ(reducer->patterns.size(), 100u);
        EXPECT_EQ(reducer->patterns[0].boundColumn, 3);
    }
    // A cost of -1 on d leaves 100 bound candidates for 101 free ones: no reducer.
    RowModel model = absolutePatterns(101);
    model.cost[0] = -1.0;
    EXPECT_EQ(createModelReducerD(*model.linear(), params), nullptr);
}

TEST(AbsoluteValueReducer, RoundTripRestoresAnOptimumOfTheFullModel) {
    const std::unique_ptr<ProblemData> original = absolutePatterns(100).linear();
    for (int target : {0, 1}) {
        SCOPED_TRACE(target);
        simplextest::SimplexRun run(original->clone());
        run.params.setGeneralInt(GenInt::SolutionTarget, target);
        auto reducer = createModelReducerD(*run.problem, run.params);
        ASSERT_NE(reducer, nullptr);
        reducer->forward(run.ctx());
        PrimalSimplex().backward(run.ctx());
        const ModelResult reduced = *run.result;
        ASSERT_EQ(reduced.status, ModelStatus::Optimal);
        reducer->backward(run.ctx());
        ASSERT_EQ(&run.current(), run.problem.get());
        const ModelResult& r = *run.result;
        EXPECT_EQ(r.status, ModelStatus::Optimal);
        EXPECT_NEAR(objectiveOf(*original, r.primal), patternOptimum(100), 1e-9);
        EXPECT_LE(primalViolation(*original, r.primal), 1e-9);
        for (size_t i = 0; i < reducer->patterns.size(); ++i) {
            const AbsoluteValuePattern& p = reducer->patterns[i];
            const double xu = reduced.primal[2 * i], xv = reduced.primal[2 * i + 1];
            const double yL = reduced.dual[size_t(300 + reducer->rowMap[size_t(p.linkRow)])];
            EXPECT_DOUBLE_EQ(r.primal[size_t(p.freeColumn)], xu - xv);
            if (target == 1 || reduced.basis[2 * i] != BasisStatus::Basic) continue;
            // u basic: d basic at xu, the minus row at its bound with dual yL, the plus row
            // basic with activity 2·xu.
            EXPECT_EQ(r.basis[size_t(p.boundColumn)], BasisStatus::Basic);
            EXPECT_DOUBLE_EQ(r.primal[size_t(p.boundColumn)], std::max(xu, xv));
            EXPECT_EQ(r.basis[size_t(300 + p.minusRow)], BasisStatus::AtLower);
            EXPECT_DOUBLE_EQ(r.dual[size_t(300 + p.minusRow)], yL);
            EXPECT_EQ(r.basis[size_t(300 + p.plusRow)], BasisStatus::Basic);
            EXPECT_DOUBLE_EQ(r.primal[size_t(300 + p.plusRow)], 2.0 * xu);
        }
        if (target == 1) {
            const std::unique_ptr<ModelResult> slack = makeSlackBasisResult(*original, run.params);
            EXPECT_EQ(r.basis, slack->basis);
        } else {
            int basic = 0;
            for (uint8_t code : r.basis) basic += code == BasisStatus::Basic;
            EXPECT_EQ(basic, original->numRows());
        }
    }
}

}  // namespace
