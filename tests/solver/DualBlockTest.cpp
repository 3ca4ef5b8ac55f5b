// Models of identical blocks tied by linking rows, solved through their LP dual: the dual's
// construction, the detection of the shape and the mapping of the dual's answer back.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "SimplexTestSupport.h"
#include "TwoStageModels.h"
#include "solver/BlockLpSolver.h"
#include "solver/DualBlock.h"
#include "solver/StochasticDecomposition.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

using namespace Tarvo;

namespace {

constexpr double kInf = DBL_MAX;


// x in [2, inf), cost 1, row x >= 3: the dual is max 3y - 2(y) + 2 = y + 2 over y in [0, 1].
TEST(BlockDual, OneColumnOneRow) {
    fixtures::LinearParts p;
    p.n = 1;
    p.m = 1;
    p.objective = {1.0};
    p.columnLower = {2.0};
    p.columnUpper = {kInf};
    p.rowLower = {3.0};
    p.rowUpper = {kInf};
    p.starts = {0, 1};
    p.rows = {0};
    p.values = {1.0};
    std::unique_ptr<ProblemData> primal = p.linear();
    std::unique_ptr<ProblemData> dual = buildBlockDualProblem(*primal, 1e-10);
    ASSERT_EQ(dual->numColumns(), 1);
    ASSERT_EQ(dual->numRows(), 1);
    EXPECT_EQ(dual->objective()[0], -1.0);
    EXPECT_EQ(dual->lower()[0], 0.0);
    EXPECT_EQ(dual->upper()[0], kInf);
    EXPECT_EQ(dual->lower()[1], -kInf);
    EXPECT_EQ(dual->upper()[1], 1.0);
    EXPECT_EQ(dual->objectiveConstant, -2.0);
    EXPECT_EQ(dual->maximise, 1);
    EXPECT_NEAR(simplextest::storedOptimum(*dual), -3.0, 1e-12);  // reported with the flag: 3, the primal optimum
}

// Every kind of column and row once: x0 boxed [0, 5], x1 fixed at 4, x2 in [1, inf), x3 free,
// x4 in (-inf, 3]; r0 ranged [2, 8], r1 >= 1, r2 <= 6, r3 = 3, r4 free. The dual has one
// extra column per boxed column and per ranged row and one extra row per ranged row, and its
// optimum is the primal's (with the objective constant carried over).
TEST(BlockDual, EveryBoundKindKeepsTheOptimum) {
    fixtures::LinearParts p;
    p.n = 5;
    p.m = 5;
    p.objective = {-1.0, 2.0, 1.0, 0.0, -1.0};
    p.columnLower = {0.0, 4.0, 1.0, -kInf, -kInf};
    p.columnUpper = {5.0, 4.0, kInf, kInf, 3.0};
    p.rowLower = {2.0, 1.0, -kInf, 3.0, -kInf};
    p.rowUpper = {8.0, kInf, 6.0, 3.0, kInf};
    // r0: x0 + x2 + x3; r1: x1 - x3 + x4; r2: x0 + x4; r3: x2 + x3; r4: x0 + x1.
    p.starts = {0, 3, 5, 7, 10, 12};
    p.rows = {0, 2, 4, 1, 4, 0, 3, 0, 1, 3, 1, 2};
    p.values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, -1.0, 1.0, 1.0, 1.0};
    std::unique_ptr<ProblemData> primal = p.linear();
    primal->objectiveConstant = 0.25;
    const double optimum = simplextest::storedOptimum(*primal);
    EXPECT_NEAR(optimum, 3.25, 1e-9);

    std::unique_ptr<ProblemData> dual = buildBlockDualProblem(*primal, 1e-10);
    ASSERT_EQ(dual->numColumns(), 5 + 1 + 1);
    ASSERT_EQ(dual->numRows(), 5 + 1);
    EXPECT_EQ(dual->numNonzeros(), 12 + 1 + 2);
    const int32_t n = dual->numColumns();
    // Dual columns (primal rows): ranged free, >= y >= -0, y <= 0, free, fixed at 0.
    EXPECT_EQ(dual->lower()[0], -kInf);
    EXPECT_EQ(dual->upper()[0], kInf);
    EXPECT_EQ(dual->lower()[1], 0.0);
    EXPECT_EQ(dual->upper()[2], 0.0);
    EXPECT_EQ(dual->lower()[3], -kInf);
    EXPECT_EQ(dual->upper()[3], kInf);
    EXPECT_EQ(dual->lower()[4], 0.0);
    EXPECT_EQ(dual->upper()[4], 0.0);
    // The boxed column's extra: objective u - l = 5, +1 in dual row 0; the ranged row's extra
    // column: objective ru - rl = 6, +1 in dual row 5, where y0 has -1.
    EXPECT_EQ(dual->objective()[5], 5.0);
    EXPECT_EQ(dual->objective()[6], 6.0);
    EXPECT_EQ(dual->lower()[5], 0.0);
    EXPECT_EQ(dual->upper()[5], kInf);
    EXPECT_EQ(dual->lower()[6], 0.0);
    EXPECT_EQ(dual->rowIndices()[dual->columnStarts()[5]], 0);
    EXPECT_EQ(dual->rowIndices()[dual->columnStarts()[6]], 5);
    EXPECT_EQ(dual->values()[dual->columnStarts()[1] - 1], -1.0);
    EXPECT_EQ(dual->rowIndices()[dual->columnStarts()[1] - 1], 5);
    // Dual rows (primal columns): boxed >= c, fixed free, lower-only <= c, free = c,
    // upper-only >= c; the ranged row's extra row >= its row cost 0.
    EXPECT_EQ(dual->lower()[n + 0], -1.0);
    EXPECT_EQ(dual->upper()[n + 0], kInf);
    EXPECT_EQ(dual->lower()[n + 1], -kInf);
    EXPECT_EQ(dual->upper()[n + 1], kInf);
    EXPECT_EQ(dual->upper()[n + 2], 1.0);
    EXPECT_EQ(dual->lower()[n + 3], 0.0);
    EXPECT_EQ(dual->upper()[n + 3], 0.0);
    EXPECT_EQ(dual->lower()[n + 4], -1.0);
    EXPECT_EQ(dual->lower()[n + 5], 0.0);
    EXPECT_EQ(dual->maximise, 1);
    EXPECT_NEAR(simplextest::storedOptimum(*dual), -optimum, 1e-9);
}

TEST(BlockDual, FixedColumnAndNearlyEqualRow) {
    // x0 fixed at 4 (cost 3) in rows r0 (coefficient 2) and r1 (-1); x1 in [0, inf) cost 1;
    // r0: 2 x0 + x1 in [1, 1 + 5e-11] is an equality for the tolerance 1e-10.
    fixtures::LinearParts p;
    p.n = 2;
    p.m = 2;
    p.objective = {3.0, 1.0};
    p.columnLower = {4.0, 0.0};
    p.columnUpper = {4.0, kInf};
    p.rowLower = {1.0, -kInf};
    p.rowUpper = {1.0 + 5e-11, 10.0};
    p.starts = {0, 2, 3};
    p.rows = {0, 1, 0};
    p.values = {2.0, -1.0, 1.0};
    std::unique_ptr<ProblemData> primal = p.linear();
    std::unique_ptr<ProblemData> dual = buildBlockDualProblem(*primal, 1e-10);
    ASSERT_EQ(dual->numColumns(), 2);  // no ranged row, no boxed column
    ASSERT_EQ(dual->numRows(), 2);
    // f(y0) = rl - 2*4 = -7, f(y1) = ru - (-1)*4 = 14: objective -f.
    EXPECT_EQ(dual->objective()[0], 7.0);
    EXPECT_EQ(dual->objective()[1], -14.0);
    EXPECT_EQ(dual->lower()[0], -kInf);  // an equality's dual is free
    EXPECT_EQ(dual->upper()[1], 0.0);
    EXPECT_EQ(dual->lower()[2], -kInf);  // the fixed column's dual row is free
    EXPECT_EQ(dual->upper()[2], kInf);
    EXPECT_EQ(dual->objectiveConstant, -12.0);  // -(4 * 3)
}

std::unique_ptr<ProblemData> toProblem(const twostage::LpArrays& lp) {
    return std::make_unique<ProblemData>(lp.numColumns, lp.numRows, lp.objective.data(), lp.columnUpper.data(),
                                         lp.columnLower.data(), lp.rowUpper.data(), lp.rowLower.data(),
                                         int32_t(lp.values.size()), lp.values.data(), lp.starts.data(),
                                         lp.rows.data(), 0.0);
}

twostage::LpArrays linkingRowModel(int32_t blocks) {
    twostage::Options options;
    options.scenarios = blocks;
    return twostage::makeLinkingRowModel(options);
}

// 300 blocks of 20 rows (5 of them ranged) and 10 columns (6 boxed), tied by 5 linking rows
// and one column in them only (boxed): the dual's lead part holds the 5 linking rows' dual
// columns and the lead column's boxed extra, one dual row; every block 20 + 6 + 5 dual
// columns and 10 + 5 dual rows. Not a model of blocks tied by linking columns; 299 blocks are
// too few.
TEST(DualBlockDetection, LinkingRowsGiveTheDualShape) {
    const twostage::LpArrays lp = linkingRowModel(300);
    std::unique_ptr<ProblemData> problem = toProblem(lp);
    EXPECT_FALSE(detectBlockStructure(*problem, 300, 0.6, 0.001, 10));
    std::unique_ptr<DualBlockModule> module = detectDualBlockStructure(*problem, 300, 0.6, 0.001, 1e-10);
    ASSERT_TRUE(module);
    const BlockShape& shape = module->shape;
    EXPECT_EQ(shape.blockCount, 300);
    EXPECT_EQ(shape.leadingColumns, 6);
    EXPECT_EQ(shape.leadingRows, 1);
    EXPECT_EQ(shape.columnsPerBlock, 31);
    EXPECT_EQ(shape.rowsPerBlock, 15);
    EXPECT_EQ(module->dualProblem->numColumns(), 6 + 300 * 31);
    EXPECT_EQ(module->dualProblem->numRows(), 1 + 300 * 15);
    // The decomposition takes the dual in this shape: its blocks repeat one another.
    EXPECT_TRUE(createStochasticDecomposition(*module->dualProblem, shape, module->rowOrder.data(),
                                              module->columnOrder.data(), 10));

    std::unique_ptr<ProblemData> fewer = toProblem(linkingRowModel(299));
    EXPECT_FALSE(detectDualBlockStructure(*fewer, 300, 0.6, 0.001, 1e-10));
}

// 333 identical blocks of 13 rows over 720 columns, every row with 231 entries (rows i and
// i + 1 overlap), and one linking row whose `links` entries lie in the first columns of
// blocks 0, 1, ...: 999999 + links entries. On the transposed matrix the first finder fails
// (the linking row is the sparsest, below its 1e-4 share of the columns, and cutting above it
// would make every other row linking); only the second finder sees the repeating blocks.
std::unique_ptr<ProblemData> wideBlocks(int32_t links) {
    constexpr int32_t blocks = 333, rowsPerBlock = 13, columnsPerBlock = 720, perRow = 231, step = 41;
    const int32_t n = blocks * columnsPerBlock, m = 1 + blocks * rowsPerBlock;
    std::vector<std::vector<int32_t>> columnRows(static_cast<size_t>(n));
    for (int32_t k = 0; k < links; ++k) columnRows[size_t(k * columnsPerBlock)].push_back(0);
    for (int32_t b = 0; b < blocks; ++b)
        for (int32_t i = 0; i < rowsPerBlock; ++i)
            for (int32_t t = 0; t < perRow; ++t)
                columnRows[size_t(b * columnsPerBlock + (i * step + t) % columnsPerBlock)].push_back(
                    1 + b * rowsPerBlock + i);
    std::vector<int32_t> starts{0}, rows;
    for (std::vector<int32_t>& column : columnRows) {
        rows.insert(rows.end(), column.begin(), column.end());
        starts.push_back(int32_t(rows.size()));
    }
    const std::vector<double> values(rows.size(), 1.0), cost(size_t(n), 1.0), lower(size_t(n), 0.0),
        upper(size_t(n), kInf), rowLower(size_t(m), 1.0), rowUpper(size_t(m), kInf);
    return std::make_unique<ProblemData>(n, m, cost.data(), upper.data(), lower.data(), rowUpper.data(),
                                         rowLower.data(), int32_t(rows.size()), values.data(), starts.data(),
                                         rows.data(), 0.0);
}

// Up to 1000000 entries the second finder is tried when the first fails; beyond, not at all.
TEST(DualBlockDetection, SecondPartitionOnlyUpToAMillionEntries) {
    for (int32_t links : {1, 2}) {
        std::unique_ptr<ProblemData> problem = wideBlocks(links);
        ASSERT_EQ(problem->numNonzeros(), 999999 + links);
        std::unique_ptr<DualBlockModule> module = detectDualBlockStructure(*problem, 300, 0.6, 0.001, 1e-10);
        ASSERT_EQ(bool(module), links == 1) << problem->numNonzeros();
        if (module) {
            EXPECT_EQ(module->shape.blockCount, 333);
            EXPECT_EQ(module->shape.leadingColumns, 1);
        }
    }
}

// A ranged row of block 3 puts its extra dual column and its extra dual row into block 3.
TEST(DualBlockDetection, RangedRowExtrasJoinTheirBlock) {
    const twostage::LpArrays lp = linkingRowModel(300);
    std::unique_ptr<ProblemData> problem = toProblem(lp);
    std::unique_ptr<DualBlockModule> module = detectDualBlockStructure(*problem, 300, 0.6, 0.001, 1e-10);
    ASSERT_TRUE(module);
    const int32_t n = lp.numColumns;
    const int32_t ranged = lp.rowOrder[size_t(lp.firstStageRows + 3 * lp.rowsPerBlock + 2)];
    ASSERT_LT(lp.rowLower[size_t(ranged)], lp.rowUpper[size_t(ranged)]);
    ASSERT_GT(lp.rowLower[size_t(ranged)], -1e100);
    const BlockShape& shape = module->shape;
    auto blockOf = [](const std::vector<int32_t>& order, int32_t index, int32_t leading, int32_t perBlock) {
        const auto at = int32_t(std::find(order.begin(), order.end(), index) - order.begin());
        return at < leading ? -1 : (at - leading) / perBlock;
    };
    int32_t extraColumns = 0, extraRows = 0;
    for (int32_t i = lp.numRows; i < module->dualProblem->numColumns(); ++i)
        if (module->dualColumnSource[size_t(i)] == n + ranged) {
            ++extraColumns;
            EXPECT_EQ(blockOf(module->columnOrder, i, shape.leadingColumns, shape.columnsPerBlock), 3);
        }
    for (int32_t r = n; r < module->dualProblem->numRows(); ++r)
        if (module->dualRowSource[size_t(r)] == n + ranged) {
            ++extraRows;
            EXPECT_EQ(blockOf(module->rowOrder, r, shape.leadingRows, shape.rowsPerBlock), 3);
        }
    EXPECT_EQ(extraColumns, 1);
    EXPECT_EQ(extraRows, 1);
}

// The mapping of a dual result back, on x in [0, 5] (boxed, cost 1) and the ranged row
// 1 <= 2x <= 4. Dual columns: y (the row), z (x's box), w (the range); dual rows: x's, the
// range's.
TEST(DualBlockModule, BackwardMapsCodesAndValues) {
    fixtures::LinearParts p;
    p.n = 1;
    p.m = 1;
    p.objective = {1.0};
    p.columnLower = {0.0};
    p.columnUpper = {5.0};
    p.rowLower = {1.0};
    p.rowUpper = {4.0};
    p.starts = {0, 1};
    p.rows = {0};
    p.values = {2.0};
    struct Case {
        const char* name;
        int32_t status;
        std::vector<uint8_t> basis;  // y, z, w, dual row of x, dual row of the range
        uint8_t columnCode, rowCode;
    } cases[] = {
        {"range at its lower side, x at its upper bound", ModelStatus::Optimal, {1, 3, 1, 1, 3}, BasisStatus::AtUpper,
         BasisStatus::AtLower},
        {"range at its upper side, x at its lower bound", ModelStatus::Optimal, {1, 1, 3, 3, 1}, BasisStatus::AtLower,
         BasisStatus::AtUpper},
        {"x and the row basic", ModelStatus::Optimal, {3, 3, 1, 3, 3}, BasisStatus::Basic, BasisStatus::Basic},
        {"unbounded dual", ModelStatus::Unbounded, {1, 3, 1, 1, 3}, 0, 0},
    };
    for (const Case& c : cases) {
        simplextest::SimplexRun run(p.linear());
        ProblemData* model = run.problem.get();
        DualBlockModule module;
        module.dualProblem = buildBlockDualProblem(*model, 1e-10);
        ASSERT_EQ(module.dualProblem->numColumns(), 3);
        ASSERT_EQ(module.dualProblem->numRows(), 2);
        module.dualColumnSource = {1, 0, 1};
        module.dualRowSource = {0, 1};
        module.forward(run.ctx());
        ASSERT_EQ(*run.ctx().problem, module.dualProblem.get());
        *run.ctx().result = makeSlackBasisResult(*module.dualProblem, run.params);
        ModelResult& dualResult = **run.ctx().result;
        dualResult.status = c.status;
        dualResult.basis = c.basis;
        dualResult.primal = {0.75, 0.0, 0.75, 0.0, 0.0};
        dualResult.dual = {0.0, 0.0, 0.0, -0.5, 0.0};  // the dual row of x: its value 5 - (-0.5)
        dualResult.simplexIterations = 7;
        module.backward(run.ctx());
        EXPECT_EQ(*run.ctx().problem, model) << c.name;
        if (c.status != ModelStatus::Optimal) {
            EXPECT_FALSE(*run.ctx().result) << c.name;
            continue;
        }
        ASSERT_TRUE(*run.ctx().result) << c.name;
        const ModelResult& x = **run.ctx().result;
        EXPECT_EQ(x.basis[0], c.columnCode) << c.name;
        EXPECT_EQ(x.basis[1], c.rowCode) << c.name;
        EXPECT_EQ(x.primal[0], 5.5) << c.name;      // shift u = 5 minus the dual row's dual
        EXPECT_EQ(x.primal[1], 11.0) << c.name;     // activity 2x
        EXPECT_EQ(x.dual[1], 0.75) << c.name;       // the row dual is y
        EXPECT_EQ(x.dual[0], 1.0 - 2.0 * 0.75) << c.name;
        EXPECT_EQ(x.simplexIterations, 7) << c.name;
    }
}

// A time limit inside the decomposition of the dual leaves the run with its own problem
// back in place and no result; the module owns nothing of the run's.
TEST(DualBlockModule, TimeLimitPutsTheModelBack) {
    simplextest::SimplexRun run(toProblem(linkingRowModel(300)));
    ProblemData* own = run.problem.get();
    run.params.setDoubleByName("MaxTime", 1e-9);
    {
        ModulePtr module = makeTwoStageDecomposition(run.ctx());
        ASSERT_TRUE(dynamic_cast<RecordedDecomposition*>(module.get()));
        module->forward(run.ctx());
        EXPECT_NE(*run.ctx().problem, own);
        EXPECT_THROW(module->backward(run.ctx()), TimeLimitException);
        EXPECT_EQ(*run.ctx().problem, own);
        EXPECT_FALSE(*run.ctx().result);
    }
    EXPECT_EQ(*run.ctx().problem, own);
    EXPECT_EQ(own->numRows(), 300 * 20 + 5);
}

}  // namespace
