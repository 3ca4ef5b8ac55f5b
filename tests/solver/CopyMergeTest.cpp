// Two-stage models in split form (per-block copies of the first stage tied by zero-slack
// equalities): detection, the merged problem and the mapping of its answer back.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <vector>

#include "SimplexTestSupport.h"
#include "TwoStageModels.h"
#include "solver/CopyMerge.h"
#include "solver/StochasticDecomposition.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

using namespace Tarvo;

namespace {

std::unique_ptr<ProblemData> toProblem(const twostage::LpArrays& lp) {
    return std::make_unique<ProblemData>(lp.numColumns, lp.numRows, lp.objective.data(), lp.columnUpper.data(),
                                         lp.columnLower.data(), lp.rowUpper.data(), lp.rowLower.data(),
                                         int32_t(lp.values.size()), lp.values.data(), lp.starts.data(),
                                         lp.rows.data(), 0.0);
}

twostage::LpArrays splitModel(int32_t blocks) {
    twostage::Options options;
    options.scenarios = blocks;
    return twostage::makeSplitModel(options);
}

// The index of entry (row, column) in the column-wise arrays.
size_t entryAt(const twostage::LpArrays& lp, int32_t column, int32_t row) {
    for (int32_t p = lp.starts[size_t(column)]; p < lp.starts[size_t(column) + 1]; ++p)
        if (lp.rows[size_t(p)] == row) return size_t(p);
    ADD_FAILURE() << "no entry " << row << " in column " << column;
    return 0;
}

TEST(CopyMergeDetection, SplitFormGivesTheMergedShape) {
    const twostage::LpArrays lp = splitModel(300);
    std::unique_ptr<ProblemData> problem = toProblem(lp);
    std::unique_ptr<CopyMergeModule> module = detectLinkedCopyStructure(*problem, 300, 0.6, 0.001, 1e-6);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->shape.leadingColumns, 5);
    EXPECT_EQ(module->shape.leadingRows, 1);
    EXPECT_EQ(module->shape.columnsPerBlock, 20);
    EXPECT_EQ(module->shape.rowsPerBlock, 10);
    EXPECT_EQ(module->shape.blockCount, 300);
    EXPECT_EQ(module->extraFirstStageColumns, 0);
    const ProblemData& merged = *module->mergedProblem;
    EXPECT_EQ(merged.numColumns(), 5 + 300 * 20);
    EXPECT_EQ(merged.numRows(), 1 + 300 * 10);
    EXPECT_EQ(merged.numNonzeros(), int32_t(lp.values.size()) - 3 * 5 * 299);
    // The merged copy costs sum to the first stage's, its bounds are the copies'.
    const twostage::LpArrays two = twostage::makeModel(twostage::Options());
    for (int32_t j = 0; j < 5; ++j) {
        EXPECT_NEAR(merged.objective()[j], two.objective[size_t(j)], 1e-12);
        EXPECT_EQ(merged.upper()[j], 100.0);
    }
    EXPECT_TRUE(createStochasticDecomposition(merged, module->shape, nullptr, module->columnOrder.data(), 10));
}

// Each a small change to the 300-block split model that must be refused.
TEST(CopyMergeDetection, RefusedModels) {
    struct Case {
        const char* name;
        int32_t blocks;
        std::function<void(twostage::LpArrays&)> change;
    } cases[] = {
        {"299 blocks", 299, [](twostage::LpArrays&) {}},
        {"tie right-hand side 2e-6", 300,
         [](twostage::LpArrays& lp) {
             const size_t row = size_t(lp.numRows) - 7;
             lp.rowLower[row] = lp.rowUpper[row] = 2e-6;
         }},
        {"tie coefficients 1 and -0.999", 300,
         [](twostage::LpArrays& lp) {
             const int32_t row = lp.numRows - 7, q = row - (lp.numRows - 5 * 299);
             const int32_t next = (q / 5 + 1) * 25 + q % 5;
             lp.values[entryAt(lp, next, row)] = -0.999;
         }},
        {"a copy in another block's rows", 300,
         [](twostage::LpArrays& lp) {
             // Copy 0 of block 2 gets the coefficient that copy 0 of block 1 has in block 1's
             // first row: moved to block 3's first row.
             const int32_t column = 2 * 25;
             const size_t p = size_t(lp.starts[size_t(column)]);
             lp.rows[p] = 1 + 3 * 10;
         }},
    };
    for (const Case& c : cases) {
        twostage::LpArrays lp = splitModel(c.blocks);
        c.change(lp);
        std::unique_ptr<ProblemData> problem = toProblem(lp);
        EXPECT_FALSE(detectLinkedCopyStructure(*problem, 300, 0.6, 0.001, 1e-6)) << c.name;
    }
    // The last row without three entries.
    twostage::LpArrays lp = splitModel(300);
    const int32_t slack = lp.numColumns - 1;
    lp.rows.erase(lp.rows.begin() + lp.starts[size_t(slack)]);
    lp.values.erase(lp.values.begin() + lp.starts[size_t(slack)]);
    --lp.starts.back();
    std::unique_ptr<ProblemData> problem = toProblem(lp);
    EXPECT_FALSE(detectLinkedCopyStructure(*problem, 300, 0.6, 0.001, 1e-6));
}

// The split model with one extra first-stage column between block 0's copies and its own
// columns (cost 1, [0, 10]): in the budget row when there is one, else with one entry in block
// 0's first row and no first-stage row left at all.
twostage::LpArrays withExtraFirstStageColumn(twostage::LpArrays lp, bool budgetRow) {
    const int32_t at = twostage::kFirstColumns, shift = budgetRow ? 0 : 1;
    std::vector<int32_t> starts{0}, rows;
    std::vector<double> values;
    for (int32_t j = 0; j <= lp.numColumns; ++j) {
        if (j == at) {
            rows.push_back(budgetRow ? 0 : 1 - shift);
            values.push_back(1.0);
            starts.push_back(int32_t(rows.size()));
        }
        if (j == lp.numColumns) break;
        for (int32_t p = lp.starts[size_t(j)]; p < lp.starts[size_t(j) + 1]; ++p) {
            if (!budgetRow && lp.rows[size_t(p)] == 0) continue;
            rows.push_back(lp.rows[size_t(p)] - shift);
            values.push_back(lp.values[size_t(p)]);
        }
        starts.push_back(int32_t(rows.size()));
    }
    lp.starts = std::move(starts);
    lp.rows = std::move(rows);
    lp.values = std::move(values);
    lp.objective.insert(lp.objective.begin() + at, 1.0);
    lp.columnLower.insert(lp.columnLower.begin() + at, 0.0);
    lp.columnUpper.insert(lp.columnUpper.begin() + at, 10.0);
    ++lp.numColumns;
    if (!budgetRow) {
        lp.rowLower.erase(lp.rowLower.begin());
        lp.rowUpper.erase(lp.rowUpper.begin());
        --lp.numRows;
    }
    return lp;
}

// An extra first-stage column joins the merged first stage when first-stage rows hold it;
// without first-stage rows the split form is refused.
TEST(CopyMergeDetection, ExtraFirstStageColumnsNeedFirstStageRows) {
    for (bool budgetRow : {true, false}) {
        std::unique_ptr<ProblemData> problem = toProblem(withExtraFirstStageColumn(splitModel(300), budgetRow));
        std::unique_ptr<CopyMergeModule> module = detectLinkedCopyStructure(*problem, 300, 0.6, 0.001, 1e-6);
        ASSERT_EQ(bool(module), budgetRow) << budgetRow;
        if (!module) continue;
        EXPECT_EQ(module->extraFirstStageColumns, 1);
        EXPECT_EQ(module->shape.leadingColumns, 5 + 1);
        EXPECT_EQ(module->shape.leadingRows, 1);
        EXPECT_EQ(module->shape.columnsPerBlock, 20);
        EXPECT_EQ(module->mergedProblem->numColumns(), 5 + 1 + 300 * 20);
        EXPECT_EQ(module->mergedProblem->objective()[5], 1.0);
        EXPECT_EQ(module->mergedProblem->upper()[5], 10.0);
        EXPECT_TRUE(createStochasticDecomposition(*module->mergedProblem, module->shape, nullptr,
                                                  module->columnOrder.data(), 10));
    }
}

// Copies of a first-stage column with bounds [0, 10] and [2, 8] merge to [2, 8] with the sum
// of their costs. Split model of K = 2 blocks of one own column and one row, one copy each:
// columns x0 (copy, block 0), y0, x1 (copy, block 1), y1, slack; rows r0, r1, tie.
std::unique_ptr<ProblemData> tinySplit(std::vector<double> lower, std::vector<double> upper) {
    fixtures::LinearParts p;
    p.n = 5;
    p.m = 3;
    p.objective = {1.0, 1.0, 2.0, 1.0, 0.0};
    p.columnLower = std::move(lower);
    p.columnUpper = std::move(upper);
    p.rowLower = {1.0, 1.0, 0.0};
    p.rowUpper = {DBL_MAX, DBL_MAX, 0.0};
    p.starts = {0, 2, 3, 5, 6, 7};
    p.rows = {0, 2, 0, 1, 2, 1, 2};
    p.values = {1.0, 1.0, 1.0, 1.0, -1.0, 1.0, 1.0};
    return p.linear();
}

TEST(CopyMerge, MergedBoundsAndCosts) {
    std::unique_ptr<ProblemData> split = tinySplit({0.0, 0.0, 2.0, 0.0, 0.0}, {10.0, 9.0, 8.0, 9.0, 0.0});
    std::unique_ptr<ProblemData> merged = buildMergedCopyProblem(*split, BlockShape{1, 0, 1, 1, 2}, {}, 1e-6);
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->numColumns(), 3);
    ASSERT_EQ(merged->numRows(), 2);
    EXPECT_EQ(merged->lower()[0], 2.0);
    EXPECT_EQ(merged->upper()[0], 8.0);
    EXPECT_EQ(merged->objective()[0], 3.0);
    EXPECT_EQ(merged->numNonzeros(), 4);
}

// The mapping back on K = 3 copies of one column (lower bounds 0, 2, 2), each block one own
// column and one row; ties between the copies.
TEST(CopyMerge, BackwardExpandsTheCopies) {
    // Columns: x_0, y_0, x_1, y_1, x_2, y_2, slack_0, slack_1; rows: r_0, r_1, r_2, tie_0, tie_1.
    fixtures::LinearParts p;
    p.n = 8;
    p.m = 5;
    p.objective = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0};
    p.columnLower = {0.0, 0.0, 2.0, 0.0, 2.0, 0.0, 0.0, 0.0};
    p.columnUpper = {10.0, 9.0, 9.0, 9.0, 7.0, 9.0, 0.0, 0.0};
    p.rowLower = {1.0, 1.0, 1.0, 0.0, 0.0};
    p.rowUpper = {DBL_MAX, DBL_MAX, DBL_MAX, 0.0, 0.0};
    // x_k in r_k and its ties; y_k in r_k; slacks in their tie.
    p.starts = {0, 2, 3, 6, 7, 9, 10, 11, 12};
    p.rows = {0, 3, 0, 1, 3, 4, 1, 2, 4, 2, 3, 4};
    p.values = {1.0, 1.0, 1.0, 1.0, -1.0, 1.0, 1.0, 1.0, -1.0, 1.0, 1.0, 1.0};
    struct Case {
        const char* name;
        uint8_t code;
        double reducedCost;
        int32_t chosen;  // the copy that is nonbasic, -1 none
        uint8_t chosenCode;
        int32_t status;
    } cases[] = {
        {"at lower: the first copy of the largest lower bound", BasisStatus::AtLower, 1.0, 1, BasisStatus::AtLower,
         ModelStatus::Optimal},
        {"fixed with a negative reduced cost: the smallest upper bound", BasisStatus::Fixed, -1.0, 2,
         BasisStatus::AtUpper, ModelStatus::Optimal},
        {"basic: every copy basic", BasisStatus::Basic, 0.0, -1, BasisStatus::Basic, ModelStatus::Optimal},
        {"infeasible: the model back, no result", BasisStatus::Basic, 0.0, -1, BasisStatus::Basic,
         ModelStatus::Infeasible},
    };
    for (const Case& c : cases) {
        simplextest::SimplexRun run(p.linear());
        ProblemData* split = run.problem.get();
        CopyMergeModule module;
        module.mergedProblem = buildMergedCopyProblem(*split, BlockShape{1, 0, 1, 1, 3}, {}, 1e-6);
        ASSERT_TRUE(module.mergedProblem);
        module.shape = BlockShape{1, 0, 1, 1, 3};
        module.forward(run.ctx());
        ASSERT_EQ(*run.ctx().problem, module.mergedProblem.get());
        *run.ctx().result = makeSlackBasisResult(*module.mergedProblem, run.params);
        ModelResult& r = **run.ctx().result;
        r.status = c.status;
        // Merged: x (0), y_0 (1), y_1 (2), y_2 (3); rows 4..6.
        r.basis = {c.code, BasisStatus::Basic, BasisStatus::AtLower, BasisStatus::AtLower, BasisStatus::AtLower,
                   BasisStatus::Basic, BasisStatus::Basic};
        r.primal = {2.0, 0.0, 0.0, 0.0, 2.0, 2.0, 2.0};
        r.dual = {c.reducedCost, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0};
        r.simplexIterations = 4;
        module.backward(run.ctx());
        EXPECT_EQ(*run.ctx().problem, split) << c.name;
        if (c.status != ModelStatus::Optimal) {
            EXPECT_FALSE(*run.ctx().result) << c.name;
            module.backward(run.ctx());  // a second call finds nothing to do
            EXPECT_EQ(*run.ctx().problem, split) << c.name;
            continue;
        }
        ASSERT_TRUE(*run.ctx().result) << c.name;
        const ModelResult& x = **run.ctx().result;
        for (int32_t k = 0; k < 3; ++k) {
            const size_t w = size_t(2 * k);
            EXPECT_EQ(x.primal[w], 2.0) << c.name;
            EXPECT_EQ(x.basis[w], k == c.chosen ? c.chosenCode : uint8_t(BasisStatus::Basic)) << c.name << " " << k;
            EXPECT_EQ(x.dual[w], k == c.chosen ? c.reducedCost : 0.0) << c.name << " " << k;
        }
        // Row r_0's dual 1: copy 0's reduced cost 1 - 1 - y_tie0 = its dual gives y_tie0.
        const double tie0 = 1.0 - 1.0 - x.dual[0];
        EXPECT_EQ(x.dual[8 + 3], tie0) << c.name;
        EXPECT_EQ(x.basis[8 + 3], tie0 >= 0.0 ? BasisStatus::AtLower : BasisStatus::AtUpper) << c.name;
        EXPECT_EQ(x.primal[8 + 3], 0.0) << c.name;
        // The slacks: reduced cost 0 - y_tie.
        EXPECT_EQ(x.dual[6], -x.dual[8 + 3]) << c.name;
        EXPECT_EQ(x.simplexIterations, 4) << c.name;
        // A second backward finds no saved problem and changes nothing.
        module.backward(run.ctx());
        EXPECT_TRUE(*run.ctx().result) << c.name;
    }
}

// A time limit inside the decomposition of the merged problem leaves the run with the split
// model back in place and no result; a backward after that changes nothing.
TEST(CopyMerge, TimeLimitPutsTheModelBack) {
    simplextest::SimplexRun run(toProblem(splitModel(300)));
    ProblemData* own = run.problem.get();
    run.params.setDoubleByName("MaxTime", 1e-9);
    ModulePtr module = makeTwoStageDecomposition(run.ctx());
    auto* recorded = dynamic_cast<RecordedDecomposition*>(module.get());
    ASSERT_TRUE(recorded);
    ASSERT_TRUE(dynamic_cast<CopyMergeModule*>(recorded->record.get()));
    module->forward(run.ctx());
    EXPECT_NE(*run.ctx().problem, own);
    EXPECT_THROW(module->backward(run.ctx()), TimeLimitException);
    EXPECT_EQ(*run.ctx().problem, own);
    EXPECT_FALSE(*run.ctx().result);
    recorded->record->backward(run.ctx());
    EXPECT_EQ(*run.ctx().problem, own);
}

// A problem of other dimensions in the run at backward is not the merged one: the split model
// comes back without a result (it would otherwise stay out of the run).
TEST(CopyMerge, OtherDimensionsPutTheModelBack) {
    simplextest::SimplexRun run(toProblem(splitModel(300)));
    ProblemData* own = run.problem.get();
    std::unique_ptr<CopyMergeModule> module = detectLinkedCopyStructure(*own, 300, 0.6, 0.001, 1e-6);
    ASSERT_TRUE(module);
    module->forward(run.ctx());
    std::unique_ptr<ProblemData> other = tinySplit({0.0, 0.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 1.0, 1.0, 0.0});
    *run.ctx().problem = other.get();
    *run.ctx().result = makeSlackBasisResult(*other, run.params);
    (*run.ctx().result)->status = ModelStatus::Optimal;
    module->backward(run.ctx());
    EXPECT_EQ(*run.ctx().problem, own);
    EXPECT_FALSE(*run.ctx().result);
}

}  // namespace
