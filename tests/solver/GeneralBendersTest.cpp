// Models of blocks of any shape tied by a few linking columns: the block order, the layout
// check, the detection, the master and group problems, the passes and the decomposed solve
// of the module (small models: the module is given a density limit of 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SimplexTestSupport.h"
#include "TwoStageModels.h"
#include "solver/BlockLpSolver.h"
#include "solver/FlowCounters.h"
#include "solver/SimplexEngines.h"
#include "solver/SimplexFlow.h"
#include "solver/GeneralBenders.h"
#include "solver/GeneralBendersCycle.h"
#include "solver/TwoStageStructure.h"
#include "simplex/BlockPartition.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

using namespace Tarvo;

namespace {

constexpr double kInf = DBL_MAX;
using Shapes = std::vector<std::pair<int32_t, int32_t>>;

std::unique_ptr<ProblemData> toProblem(const twostage::LpArrays& lp) {
    return std::make_unique<ProblemData>(lp.numColumns, lp.numRows, lp.objective.data(), lp.columnUpper.data(),
                                         lp.columnLower.data(), lp.rowUpper.data(), lp.rowLower.data(),
                                         int32_t(lp.values.size()), lp.values.data(), lp.starts.data(),
                                         lp.rows.data(), 0.0);
}

std::unique_ptr<ProblemData> generalModel(const Shapes& shapes, int32_t linking = 3, bool interleaved = false) {
    return toProblem(twostage::makeGeneralModel(shapes, linking, interleaved));
}

std::unique_ptr<GeneralBendersDecomposition> detect(ProblemData& problem) {
    return detectBendersStructure(problem, 5, 0.5, 1.0);
}


// Blocks of about three columns per row: the spreading rule sets aside only the linking
// columns (a model with about as many rows as columns scores its ordinary columns near the
// threshold).
// A copy with an explicitly stored zero in column j at row i.
std::unique_ptr<ProblemData> withStoredZero(const ProblemData& problem, int32_t j, int32_t i) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    std::vector<int32_t> starts{0}, rows;
    std::vector<double> values;
    for (int32_t c = 0; c < n; ++c) {
        bool placed = c != j;
        for (int32_t k = problem.columnStarts()[c]; k < problem.columnStarts()[c + 1]; ++k) {
            if (!placed && problem.rowIndices()[k] > i) {
                rows.push_back(i);
                values.push_back(0.0);
                placed = true;
            }
            rows.push_back(problem.rowIndices()[k]);
            values.push_back(problem.values()[k]);
        }
        if (!placed) {
            rows.push_back(i);
            values.push_back(0.0);
        }
        starts.push_back(int32_t(rows.size()));
    }
    return std::make_unique<ProblemData>(n, m, problem.objective(), problem.upper(), problem.lower(),
                                         problem.upper() + n, problem.lower() + n, int32_t(values.size()),
                                         values.data(), starts.data(), rows.data(), 0.0);
}

const Shapes kSix = {{8, 24}, {5, 15}, {10, 32}, {6, 20}, {4, 13}, {12, 36}};

}  // namespace

TEST(GeneralBendersOrder, BlocksBecomeContiguousRanges) {
    BlockPartition p;
    p.linkingColumns = {4};
    p.blocks.push_back({{2, 0}, {1, 3}, 3});
    p.blocks.push_back({{}, {2}, 0});
    p.blocks.push_back({{1, 3}, {0}, 2});
    std::vector<int32_t> rows(4), columns(5);
    ASSERT_TRUE(p.orderByBlocks(4, rows.data(), 5, columns.data()));
    EXPECT_EQ(columns, (std::vector<int32_t>{4, 2, 0, 1, 3}));
    EXPECT_EQ(rows, (std::vector<int32_t>{2, 1, 3, 0}));
    EXPECT_EQ(p.linkingColumns, (std::vector<int32_t>{0}));
    EXPECT_EQ(p.blocks[0].columns, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(p.blocks[0].rows, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(p.blocks[2].rows, (std::vector<int32_t>{3}));

    BlockPartition rowless;
    rowless.linkingColumns = {0};
    rowless.blocks.push_back({{1}, {}, 0});
    rowless.blocks.push_back({{2}, {0}, 1});
    std::vector<int32_t> r1(1), c3(3);
    EXPECT_FALSE(rowless.orderByBlocks(1, r1.data(), 3, c3.data()));
    EXPECT_EQ(rowless.blocks[1].columns, (std::vector<int32_t>{2}));  // unchanged
}

TEST(GeneralBendersDetection, BlockCountsAndLinking) {
    // Five blocks with columns and rows (plus the budget row's column-less block).
    std::unique_ptr<ProblemData> five = generalModel({{8, 24}, {5, 15}, {10, 32}, {6, 20}, {4, 13}});
    std::unique_ptr<GeneralBendersDecomposition> module = detect(*five);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->blockCount, 5);
    EXPECT_EQ(module->firstStageColumns, 3);
    EXPECT_EQ(module->firstStageRows, 1);
    EXPECT_EQ(module->masterNonzeros, 3);
    EXPECT_EQ(module->blockColumnRange[0], (IndexRange{3, 26}));
    EXPECT_EQ(module->blockRowRange[4], (IndexRange{30, 33}));

    // Four blocks and the budget row: five partition blocks, one of them without columns.
    std::unique_ptr<ProblemData> four = generalModel({{8, 24}, {5, 15}, {10, 32}, {6, 20}});
    EXPECT_FALSE(detect(*four));
    // Independent blocks: nothing to set aside.
    std::unique_ptr<ProblemData> separate = generalModel(kSix, 0);
    EXPECT_FALSE(detect(*separate));
    // The flow's density limit refuses a model this small.
    EXPECT_FALSE(detectBendersStructure(*five, 5, 0.5, 0.001));
    // A finite bound beyond 1e10 refuses; one beyond 1e100 counts as infinite.
    five->upper()[0] = 2e10;
    EXPECT_FALSE(detect(*five));
    five->upper()[0] = 1e101;
    EXPECT_TRUE(detect(*five));
}

TEST(GeneralBendersDetection, ShareOfEntriesInTheBlocks) {
    // Six blocks hold 2 c entries each in their columns; the linking columns hold the rest.
    std::unique_ptr<ProblemData> problem = generalModel(kSix);
    int64_t inBlocks = 0;
    for (const auto& [r, c] : kSix) inBlocks += 2 * c - (r == 1 ? c : 0);
    const double share = double(inBlocks) / double(problem->numNonzeros());
    EXPECT_TRUE(detectBendersStructure(*problem, 5, share, 1.0));
    EXPECT_FALSE(detectBendersStructure(*problem, 5, std::nextafter(share, 1.0), 1.0));
}

TEST(GeneralBendersDetection, InterleavedModelIsRenumbered) {
    const twostage::LpArrays lp = twostage::makeGeneralModel(kSix, 3, true);
    std::unique_ptr<ProblemData> problem = toProblem(lp);
    std::unique_ptr<GeneralBendersDecomposition> module = detect(*problem);
    ASSERT_TRUE(module);
    ASSERT_TRUE(module->orderedProblem);
    EXPECT_EQ(module->rowOrder.size(), size_t(problem->numRows()));
    EXPECT_EQ(module->columnOrder.size(), size_t(problem->numColumns()));
    EXPECT_EQ(module->blockCount, 6);
    // The ordered copy is the problem renumbered: same costs and bounds through the orders.
    const ProblemData& ordered = *module->orderedProblem;
    const int32_t n = problem->numColumns();
    for (int32_t j = 0; j < n; ++j) {
        EXPECT_EQ(ordered.objective()[j], problem->objective()[module->columnOrder[size_t(j)]]);
        EXPECT_EQ(ordered.upper()[j], problem->upper()[module->columnOrder[size_t(j)]]);
    }
    for (int32_t i = 0; i < problem->numRows(); ++i)
        EXPECT_EQ(ordered.lower()[n + i], problem->lower()[n + module->rowOrder[size_t(i)]]);
    int32_t masterNonzeros = 0;
    std::vector<int32_t> blockNonzeros;
    EXPECT_TRUE(checkBendersLayout(ordered, 6, module->blockColumnRange, module->blockRowRange, masterNonzeros,
                                   blockNonzeros));
    EXPECT_EQ(blockNonzeros, module->blockNonzeroCount);

    // The ordered copy is already in block order: neither order nor a copy.
    std::unique_ptr<ProblemData> copy = ordered.clone();
    std::unique_ptr<GeneralBendersDecomposition> again = detect(*copy);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->orderedProblem);
    EXPECT_TRUE(again->rowOrder.empty());
    EXPECT_TRUE(again->columnOrder.empty());
    EXPECT_EQ(again->blockColumnRange, module->blockColumnRange);
}

TEST(GeneralBendersDetection, StoredZeroBetweenBlocksFailsTheLayout) {
    // Block 6 has one row, so its columns hold one entry each; a stored zero gives one of
    // them a second entry, in a row of block 0, and it still scores as an ordinary column.
    Shapes shapes = kSix;
    shapes.emplace_back(1, 6);
    std::unique_ptr<ProblemData> clean = generalModel(shapes);
    std::unique_ptr<GeneralBendersDecomposition> module = detect(*clean);
    ASSERT_TRUE(module);
    ASSERT_EQ(module->blockCount, 7);
    const ProblemData& ordered = module->orderedProblem ? *module->orderedProblem : *clean;
    int32_t masterNonzeros = 0;
    std::vector<int32_t> blockNonzeros;
    EXPECT_TRUE(checkBendersLayout(ordered, 7, module->blockColumnRange, module->blockRowRange, masterNonzeros,
                                   blockNonzeros));
    // The zero raises its column's spread score; take a column and a row of another block for
    // which the column stays ordinary (three linking columns), so that only the layout check
    // can refuse.
    std::unique_ptr<ProblemData> zero;
    for (int32_t j = module->blockColumnRange[6].first; !zero && j <= module->blockColumnRange[6].second; ++j)
        for (int32_t i = module->blockRowRange[0].first; !zero && i <= module->blockRowRange[5].second; ++i) {
            std::unique_ptr<ProblemData> candidate = withStoredZero(ordered, j, i);
            const std::vector<double> score = spreadWeights(candidate->numColumns(), candidate->numRows(),
                                                            candidate->columnStarts(), candidate->rowIndices());
            if (std::count_if(score.begin(), score.begin() + candidate->numColumns(),
                              [](double v) { return v > 4.5; }) == 3)
                zero = std::move(candidate);
        }
    ASSERT_TRUE(zero);
    EXPECT_FALSE(checkBendersLayout(*zero, 7, module->blockColumnRange, module->blockRowRange, masterNonzeros,
                                    blockNonzeros));
    // The partition ignores the zero, the layout check does not.
    EXPECT_FALSE(detect(*zero));
}

TEST(GeneralBendersProblems, MasterAndAbsorbedBlocks) {
    // Without the budget row: no master rows (M = 0).
    twostage::LpArrays lp = twostage::makeGeneralModel({{4, 12}, {3, 10}, {5, 15}, {4, 13}, {3, 9}}, 2);
    std::unique_ptr<ProblemData> withBudget = toProblem(lp);
    std::unique_ptr<GeneralBendersDecomposition> module = detect(*withBudget);
    ASSERT_TRUE(module);
    module->firstStageRows = 0;
    // Drop the budget row: shift every row down by one.
    const int32_t n = withBudget->numColumns(), m = withBudget->numRows() - 1;
    std::vector<double> rowLower(lp.rowLower.begin() + 1, lp.rowLower.end()),
        rowUpper(lp.rowUpper.begin() + 1, lp.rowUpper.end());
    std::vector<int32_t> starts{0}, rows;
    std::vector<double> values;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t k = lp.starts[size_t(j)]; k < lp.starts[size_t(j) + 1]; ++k)
            if (lp.rows[size_t(k)] > 0) {
                rows.push_back(lp.rows[size_t(k)] - 1);
                values.push_back(lp.values[size_t(k)]);
            }
        starts.push_back(int32_t(rows.size()));
    }
    ProblemData problem(n, m, lp.objective.data(), lp.columnUpper.data(), lp.columnLower.data(), rowUpper.data(),
                        rowLower.data(), int32_t(values.size()), values.data(), starts.data(), rows.data(), 0.0);
    for (IndexRange& range : module->blockRowRange) {
        --range.first;
        --range.second;
    }
    module->masterNonzeros = 0;

    std::unique_ptr<ProblemData> master = module->buildMaster(problem, 3);
    EXPECT_EQ(master->numRows(), 0);
    EXPECT_EQ(master->numColumns(), 2 + 3);
    EXPECT_EQ(master->objective()[2], 1.0);
    EXPECT_EQ(master->lower()[4], -kInf);
    EXPECT_EQ(master->upper()[4], kInf);

    int32_t groups = 5;
    master = module->absorbNextBlock(problem, groups);
    ASSERT_TRUE(master);
    EXPECT_EQ(module->explicitBlocks, 1);
    EXPECT_EQ(groups, 4);  // K = 5, one block absorbed
    EXPECT_EQ(master->numRows(), 4);
    EXPECT_EQ(master->numColumns(), 2 + 12 + 4);
    EXPECT_EQ(master->objective()[2], problem.objective()[2]);
    EXPECT_EQ(master->objective()[13], problem.objective()[13]);
    EXPECT_EQ(master->objective()[14], 1.0);
    // Entries: block 0's own and the linking columns' in block 0's rows.
    int32_t expected = module->blockNonzeroCount[0];
    for (int32_t k = 0; k < problem.columnStarts()[2]; ++k) expected += problem.rowIndices()[k] <= 3;
    EXPECT_EQ(master->numNonzeros(), expected);

    module->explicitBlocks = 4;
    groups = 1;
    EXPECT_FALSE(module->absorbNextBlock(problem, groups));
    EXPECT_EQ(module->explicitBlocks, 4);
    EXPECT_EQ(groups, 1);
}

TEST(GeneralBendersProblems, GroupProblemKeepsTheListOrder) {
    std::unique_ptr<ProblemData> problem = generalModel(kSix);
    std::unique_ptr<GeneralBendersDecomposition> module = detect(*problem);
    ASSERT_TRUE(module);
    std::unique_ptr<ProblemData> group = module->buildGroupProblem(*problem, {3, 1});
    const IndexRange c3 = module->blockColumnRange[3], c1 = module->blockColumnRange[1];
    const IndexRange r3 = module->blockRowRange[3], r1 = module->blockRowRange[1];
    const int32_t cols3 = c3.second - c3.first + 1, rows3 = r3.second - r3.first + 1;
    ASSERT_EQ(group->numColumns(), cols3 + (c1.second - c1.first + 1));
    ASSERT_EQ(group->numRows(), rows3 + (r1.second - r1.first + 1));
    EXPECT_EQ(group->numNonzeros(), module->blockNonzeroCount[3] + module->blockNonzeroCount[1]);
    EXPECT_EQ(group->objective()[0], problem->objective()[c3.first]);
    EXPECT_EQ(group->objective()[cols3], problem->objective()[c1.first]);
    const int32_t n = problem->numColumns(), gn = group->numColumns();
    EXPECT_EQ(group->lower()[gn], problem->lower()[n + r3.first]);
    EXPECT_EQ(group->lower()[gn + rows3], problem->lower()[n + r1.first]);
    // Block 1's first column: its rows come after block 3's.
    const int32_t p = group->columnStarts()[cols3];
    EXPECT_EQ(group->rowIndices()[p], problem->rowIndices()[problem->columnStarts()[c1.first]] - r1.first + rows3);
    EXPECT_EQ(group->values()[p], problem->values()[problem->columnStarts()[c1.first]]);
}

TEST(GeneralBendersProblems, RayRowBounds) {
    // Column 0 with entries 2 (row 0) and -1 (row 1) and 3 (row 2); rows: [1, inf), (-inf, 4], [5, 5].
    const double cost[2] = {1, 1}, lo[2] = {0, 0}, up[2] = {10, 10};
    const double rowLo[3] = {1, -kInf, 5}, rowUp[3] = {kInf, 4, 5};
    const double values[4] = {2, -1, 3, 1};
    const int32_t starts[3] = {0, 3, 4}, rows[4] = {0, 1, 2, 0};
    ProblemData problem(2, 3, cost, up, lo, rowUp, rowLo, 4, values, starts, rows, 0.0);
    std::vector<double> lower, upper;
    secondStageRayRowBounds(lower, upper, problem, 1, {0.5, 7.0});
    EXPECT_EQ(lower, (std::vector<double>{-1.0, -kInf, -1.5}));
    EXPECT_EQ(upper, (std::vector<double>{kInf, 0.5, -1.5}));
}

namespace {

// Largest violation of the column bounds and row sides by values x (columns) with A x.
double largestViolation(const ProblemData& problem, const std::vector<double>& primal) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    std::vector<double> activity(static_cast<size_t>(m), 0.0);
    double worst = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        const double x = primal[size_t(j)];
        worst = std::max({worst, problem.lower()[j] - x, x - problem.upper()[j]});
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
            activity[size_t(problem.rowIndices()[k])] += problem.values()[k] * x;
    }
    for (int32_t i = 0; i < m; ++i)
        worst = std::max({worst, problem.lower()[n + i] - activity[size_t(i)],
                          activity[size_t(i)] - problem.upper()[n + i]});
    return worst;
}

}  // namespace

TEST(GeneralBendersSolve, ModuleReachesTheOptimumForAnyThreadCount) {
    const twostage::LpArrays lp = twostage::makeGeneralModel(kSix, 3, true);
    const double optimum = simplextest::storedOptimum(*toProblem(lp));
    for (const auto& [threads, groups] : {std::pair{0, 1}, std::pair{8, 6}}) {
        SCOPED_TRACE(threads);
        simplextest::SimplexRun run(toProblem(lp));
        run.params.setIntByName("NumThreads", threads);
        ProblemData* own = run.problem.get();
        std::unique_ptr<GeneralBendersDecomposition> module = detect(*own);
        ASSERT_TRUE(module);
        module->forward(run.ctx());
        EXPECT_NE(*run.ctx().problem, own);
        module->backward(run.ctx());
        EXPECT_EQ(*run.ctx().problem, own);
        EXPECT_EQ(module->statistics.threads, groups);
        const ModelResult* result = run.ctx().currentResult();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, ModelStatus::Optimal);
        double objective = 0.0;
        for (int32_t j = 0; j < own->numColumns(); ++j) objective += own->objective()[j] * result->primal[size_t(j)];
        EXPECT_NEAR(objective, optimum, 1e-7 * std::fabs(optimum));
        EXPECT_LE(largestViolation(*own, result->primal), 1e-7);
        int32_t basic = 0;
        for (uint8_t code : result->basis) basic += code == BasisStatus::Basic;
        EXPECT_EQ(basic, own->numRows());
        EXPECT_GE(module->statistics.passes, 2);
    }
}

TEST(GeneralBendersSolve, DefaultTolerances) {
    ParameterTable sub;
    const std::unique_ptr<ParameterTable> master = makeDecompositionTables(sub, 1e-5);
    EXPECT_EQ(sub.spxReal(SpxReal::PrimalTolerance).value, 1e-5);
    EXPECT_EQ(sub.spxReal(SpxReal::DualTolerance).value, 1e-5);
    EXPECT_DOUBLE_EQ(master->spxReal(SpxReal::PrimalTolerance).value, 1e-6);
    EXPECT_DOUBLE_EQ(master->spxReal(SpxReal::DualTolerance).value, 1e-6);

    simplextest::SimplexRun run(generalModel(kSix));
    std::unique_ptr<GeneralBendersDecomposition> module = detect(*run.problem);
    ASSERT_TRUE(module);
    GeneralBendersCycle cycle(*module, run.ctx());
    ASSERT_TRUE(cycle.setUp());
    EXPECT_EQ(cycle.subPrimal, 1e-5);
    EXPECT_EQ(cycle.subDual, 1e-5);
    EXPECT_DOUBLE_EQ(cycle.masterTolerance, 1e-6);  // a cut enters when violated by more than 1e-7
}

TEST(GeneralBendersSolve, GroupsAreFilledByLoadAndMustBeBalanced) {
    simplextest::SimplexRun run(generalModel({{8, 24}, {5, 15}, {10, 32}, {6, 20}, {4, 13}}));
    run.params.setIntByName("NumThreads", 2);
    ProblemData* own = run.problem.get();
    std::unique_ptr<GeneralBendersDecomposition> module = detect(*own);
    ASSERT_TRUE(module);
    module->blockNonzeroCount = {100, 100, 100, 5000, 100};
    {
        GeneralBendersCycle cycle(*module, run.ctx());
        EXPECT_FALSE(cycle.setUp());  // loads 300 and 5100
        ASSERT_EQ(cycle.groups.size(), 2u);
        EXPECT_EQ(cycle.groups[0].blocks, (std::vector<int32_t>{0, 2, 4}));
        EXPECT_EQ(cycle.groups[1].blocks, (std::vector<int32_t>{1, 3}));
    }
    module->forward(run.ctx());
    module->backward(run.ctx());
    EXPECT_EQ(*run.ctx().problem, own);
    EXPECT_FALSE(run.ctx().currentResult());

    module->blockNonzeroCount = {100, 100, 100, 900, 100};  // 300 and 1000: balanced enough
    GeneralBendersCycle cycle(*module, run.ctx());
    EXPECT_TRUE(cycle.setUp());
}

TEST(GeneralBendersSolve, PassesMarkTheirSlotsByTheMasterStatus) {
    simplextest::SimplexRun run(generalModel(kSix));
    run.params.setIntByName("NumThreads", 3);
    std::unique_ptr<GeneralBendersDecomposition> module = detect(*run.problem);
    ASSERT_TRUE(module);
    GeneralBendersCycle cycle(*module, run.ctx());
    ASSERT_TRUE(cycle.setUp());
    // The cut columns start free with cost 1: the first master is unbounded, and the point
    // bounds are taken at its values all the same.
    ASSERT_EQ(cycle.masterResult->status, ModelStatus::Unbounded);
    std::vector<double> lower, upper;
    secondStageRowBounds(lower, upper, cycle.problem, cycle.structural, *cycle.masterResult);
    EXPECT_EQ(cycle.pointLower, lower);
    EXPECT_EQ(cycle.pointUpper, upper);
    ASSERT_EQ(cycle.groupCount, 3);

    // Unbounded with a structural value of 2e6: no group is solved in the point pass.
    cycle.unboundedStructural = 2e6;
    ASSERT_TRUE(cycle.runPass(false));
    for (int32_t g = 0; g < 3; ++g) {
        EXPECT_EQ(cycle.slots[size_t(g)].marked, 1);
        EXPECT_EQ(cycle.groups[size_t(g)].iterations, 0);
    }
    // The ray pass solves every group along the ray.
    ASSERT_TRUE(cycle.runPass(true));
    for (int32_t g = 0; g < 3; ++g) EXPECT_EQ(cycle.slots[size_t(3 + g)].marked, 0);

    // An optimal master: every ray slot is marked without a solve.
    for (auto& slot : cycle.slots) slot.clear();
    cycle.masterResult->status = ModelStatus::Optimal;
    std::vector<int64_t> before;
    for (const auto& group : cycle.groups) before.push_back(group.iterations);
    ASSERT_TRUE(cycle.runPass(true));
    for (int32_t g = 0; g < 3; ++g) {
        EXPECT_EQ(cycle.slots[size_t(3 + g)].marked, 1);
        EXPECT_EQ(cycle.groups[size_t(g)].iterations, before[size_t(g)]);
    }
    // and the point pass solves them.
    ASSERT_TRUE(cycle.runPass(false));
    for (int32_t g = 0; g < 3; ++g) EXPECT_EQ(cycle.slots[size_t(g)].marked, 0);
}

// The limits between cycles: the model's own problem is back on every way out.
TEST(GeneralBendersSolve, LimitsPutTheModelBack) {
    for (const char* limit : {"SPX/MaxIterations", "MaxTime"}) {
        SCOPED_TRACE(limit);
        const twostage::LpArrays lp = twostage::makeGeneralModel(kSix, 3, true);
        simplextest::SimplexRun run(toProblem(lp));
        ProblemData* own = run.problem.get();
        const std::unique_ptr<ProblemData> before = own->clone();
        if (std::string(limit) == "MaxTime") run.params.setDoubleByName("MaxTime", 1e-9);
        else run.params.setIntByName("SPX/MaxIterations", 1);
        {
            std::unique_ptr<GeneralBendersDecomposition> module = detect(*own);
            ASSERT_TRUE(module);
            module->forward(run.ctx());
            EXPECT_NE(*run.ctx().problem, own);
            if (std::string(limit) == "MaxTime") {
                EXPECT_THROW(module->backward(run.ctx()), TimeLimitException);
            } else {
                EXPECT_THROW(module->backward(run.ctx()), IterationLimitException);
            }
            EXPECT_EQ(*run.ctx().problem, own);
            EXPECT_FALSE(run.ctx().currentResult());
            // The iteration limit is seen at the second cycle's check: the first re-solve counts.
            if (std::string(limit) != "MaxTime") {
                EXPECT_EQ(module->statistics.passes, 2);
            }
        }
        ASSERT_EQ(own->numNonzeros(), before->numNonzeros());
        for (int32_t k = 0; k < own->numColumns() + own->numRows(); ++k) {
            ASSERT_EQ(own->lower()[k], before->lower()[k]);
            ASSERT_EQ(own->upper()[k], before->upper()[k]);
            ASSERT_EQ(own->objective()[k], before->objective()[k]);
        }
    }
}

// Failures of the finishing crossover reach the flow, a numerical one as well as a stop of
// the run, with the model's own problem back and no result.
TEST(GeneralBendersSolve, FinishingFailuresPropagate) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"Ctrl-C", [] { throw CtrlCException(); }},
        {"numerical failure", [] { throw SimplexVertexException(); }},
    };
    const twostage::LpArrays lp = twostage::makeGeneralModel(kSix, 3, true);
    for (const auto& [name, raise] : cases) {
        SCOPED_TRACE(name);
        simplextest::SimplexRun run(toProblem(lp));
        ProblemData* own = run.problem.get();
        std::unique_ptr<GeneralBendersDecomposition> module = detect(*own);
        ASSERT_TRUE(module);
        simplextest::InstalledHooks hooks;
        hooks->beforeCrossover = [&raise = raise](RunContext&) { raise(); };
        module->forward(run.ctx());
        EXPECT_THROW(module->backward(run.ctx()), SolverBaseException);
        EXPECT_EQ(*run.ctx().problem, own);
        EXPECT_FALSE(run.ctx().currentResult());
    }
}

// Ctrl-C pressed during the first group solves ends backward with its own exception, on one
// thread (one group) and on three: no further pass, no finishing crossover, the model's own
// problem back and no result.
TEST(GeneralBendersSolve, CtrlCInTheGroupSolvesEndsTheRun) {
    const twostage::LpArrays lp = twostage::makeGeneralModel(kSix, 3, true);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        simplextest::SimplexRun run(toProblem(lp));
        run.params.setIntByName("NumThreads", threads);
        ProblemData* own = run.problem.get();
        std::unique_ptr<GeneralBendersDecomposition> module = detect(*own);
        ASSERT_TRUE(module);
        run.control.installCtrlC();
        int code = 0;
        {
            simplextest::CtrlCAtDualRun press(2);  // the first master solve comes first
            module->forward(run.ctx());
            try {
                module->backward(run.ctx());
            } catch (const SolverBaseException& e) {
                code = e.resultCode();
            }
            ASSERT_TRUE(press.pressed);
            EXPECT_LE(press.runsAfter, threads) << "group solves went on after the press";
            EXPECT_FALSE(press.crossoverAfter);
        }
        EXPECT_TRUE(isCtrlCPressed());
        run.control.restoreCtrlC();
        EXPECT_EQ(code, -9002);
        EXPECT_EQ(*run.ctx().problem, own);
        EXPECT_FALSE(run.ctx().currentResult());
        EXPECT_EQ(module->statistics.passes, 1);
    }
}

namespace {

struct FlowAnswer {
    int32_t status = -1;
    double objective = NAN;
    bool decomposed = false;
    int32_t groups = 0;
};

// The automatic simplex flow on a fresh copy of the model; the answer checked independently
// (bounds, rows, m basic entries).
FlowAnswer solveByFlow(const twostage::LpArrays& lp, int enable, int threads) {
    simplextest::SimplexRun run(toProblem(lp));
    run.params.setGeneralInt(GenInt::EnableGeneralBenders, enable);
    run.params.setGeneralInt(GenInt::NumThreads, threads);
    const int64_t before = simplexFlowCounters().decomposedSolves;
    AutoSimplexFlow flow;
    static_cast<IModule&>(flow).backward(run.ctx());
    FlowAnswer a;
    a.decomposed = simplexFlowCounters().decomposedSolves > before;
    EXPECT_EQ(&run.current(), run.problem.get());
    if (!run.result) return a;
    a.status = run.result->status;
    const ProblemData& p = *run.problem;
    a.objective = p.objectiveConstant;
    for (int32_t j = 0; j < p.numColumns(); ++j) a.objective += p.objective()[j] * run.result->primal[size_t(j)];
    EXPECT_LE(largestViolation(p, run.result->primal), 1e-6);
    int32_t basic = 0;
    for (uint8_t code : run.result->basis) basic += code == BasisStatus::Basic;
    EXPECT_EQ(basic, p.numRows());
    return a;
}

}  // namespace

// Six blocks of different shapes tied by three linking columns (density below 0.001),
// through the flow: after presolve, one group or one group per block, the ordinary optimum.
TEST(GeneralBendersSolve, FlowSolvesBlocksOfDifferentShapes) {
    const twostage::LpArrays lp = twostage::makeGeneralModel(
        {{450, 1350}, {300, 960}, {600, 1800}, {375, 1200}, {225, 720}, {525, 1575}}, 3, true);
    const FlowAnswer ordinary = solveByFlow(lp, 0, 0);
    ASSERT_EQ(ordinary.status, ModelStatus::Optimal);
    EXPECT_FALSE(ordinary.decomposed);
    for (int threads : {0, 8}) {
        SCOPED_TRACE(threads);
        const FlowAnswer decomposed = solveByFlow(lp, 1, threads);
        ASSERT_EQ(decomposed.status, ModelStatus::Optimal);
        EXPECT_TRUE(decomposed.decomposed);
        EXPECT_NEAR(decomposed.objective, ordinary.objective, 1e-7 * std::fabs(ordinary.objective));
    }
}

namespace {

// The library's engines, except that every run on a thread other than `main` throws.
class ThrowingOffMainThread : public SimplexEngineSet {
public:
    ThrowingOffMainThread(std::shared_ptr<SimplexEngineSet> library, std::thread::id main)
        : library_(std::move(library)), main_(main) {}
    void solvePrimal(RunContext& ctx, ParameterTable& params, const RunLabel& label, double scale,
                     PrimalPricingKind pricing) override {
        check();
        library_->solvePrimal(ctx, params, label, scale, pricing);
    }
    void solveDual(RunContext& ctx, const RunLabel& label, double scale) override {
        check();
        library_->solveDual(ctx, label, scale);
    }
    bool hasCrossover() const override { return library_->hasCrossover(); }
    void crossover(RunContext& ctx, const RunLabel& label, int variant) override {
        library_->crossover(ctx, label, variant);
    }
    std::atomic<int> thrown{0};

private:
    void check() {
        if (std::this_thread::get_id() == main_) return;
        ++thrown;
        throw SimplexHistoryException();
    }
    std::shared_ptr<SimplexEngineSet> library_;
    std::thread::id main_;
};

}  // namespace

// A group solve that throws on its worker thread: the exception reaches the caller after the
// join, with the model's own problem back and no result.
TEST(GeneralBendersSolve, WorkerExceptionPassesAfterTheJoin) {
    const twostage::LpArrays lp = twostage::makeGeneralModel(kSix, 3, true);
    simplextest::SimplexRun run(toProblem(lp));
    run.params.setIntByName("NumThreads", 3);
    ProblemData* own = run.problem.get();
    std::unique_ptr<GeneralBendersDecomposition> module = detect(*own);
    ASSERT_TRUE(module);
    auto spy = std::make_shared<ThrowingOffMainThread>(currentSimplexEngines(), std::this_thread::get_id());
    struct Installed {
        explicit Installed(std::shared_ptr<SimplexEngineSet> set) : previous(setSimplexEngines(std::move(set))) {}
        ~Installed() { setSimplexEngines(previous); }
        std::shared_ptr<SimplexEngineSet> previous;
    } installed(spy);
    module->forward(run.ctx());
    EXPECT_THROW(module->backward(run.ctx()), SimplexHistoryException);
    EXPECT_GE(spy->thrown.load(), 1);
    EXPECT_EQ(*run.ctx().problem, own);
    EXPECT_FALSE(run.ctx().currentResult());
    EXPECT_EQ(module->statistics.passes, 1);
}
