// The linear model: load, equality form, bounds into rows, free-variable split, standard form,
// variable order and the data check, on small fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LinearModelSupport.h"

using namespace Tarvo;
using ipmtest::LinearModelRun;

namespace {

constexpr double kInf = 1e100;

TEST(LinearModel, EqualityFormAddsOneSlackPerInequalityRow) {
    // -5 <= x0 + x1 <= 3, -2 <= x0 - x1 <= 3, 1 <= x0.
    LinearModelRun run(3, 2, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {0, 1, 1}, {1, 1, -1}}, {1, 1});
    run.data.rowLower[0] = -5, run.data.rowUpper[0] = 3;
    run.data.rowLower[1] = -2, run.data.rowUpper[1] = 3;
    run.data.rowLower[2] = 1, run.data.rowUpper[2] = kInf;
    run.sink->setLevel(16, 7);
    ASSERT_EQ(run.load(), 0);
    TvxIpsModelLinear& md = *run.model;
    ASSERT_EQ(md.makeEqualityForm(&run.ctx), 0);
    EXPECT_EQ(std::vector<double>(md.b, md.b + 3), (std::vector<double>{-5, 3, 1}));
    ASSERT_EQ(md.n, 5);
    EXPECT_EQ(md.numSlacksAdded, 3);
    const std::vector<std::pair<int32_t, double>> slack = {{0, -1}, {1, 1}, {2, -1}};
    const double upper[] = {8, 5, kInf};
    for (int32_t t = 0; t < 3; ++t) {
        const int32_t j = 2 + t, p = md.matrix->starts[j];
        ASSERT_EQ(md.matrix->starts[j + 1] - p, 1);
        EXPECT_EQ(md.matrix->indices[p], slack[size_t(t)].first);
        EXPECT_EQ(md.matrix->values[p], slack[size_t(t)].second);
        EXPECT_EQ(md.colLower[j], 0.0);
        EXPECT_EQ(md.colUpper[j], upper[t]);
        EXPECT_EQ(md.c[j], 0.0);
    }
    ASSERT_EQ(md.numMinusSlackRows, 2);
    EXPECT_EQ(md.minusSlackRows[0], 0);
    EXPECT_EQ(md.minusSlackRows[1], 2);
    ASSERT_EQ(md.numPlusSlackRows, 1);
    EXPECT_EQ(md.plusSlackRows[0], 1);
    EXPECT_NE(run.sink->text.find("Print out Compressed matrix <A (equality)>"), std::string::npos);
}

TEST(LinearModel, EqualityRowsOnlyAndRowsWithoutSides) {
    LinearModelRun run(2, 2, {{0, 0, 1}, {1, 1, 1}}, {1, 1});
    run.data.rowLower[0] = run.data.rowUpper[0] = 4;
    run.data.rowLower[1] = run.data.rowUpper[1] = -1;
    ASSERT_EQ(run.load(), 0);
    ASSERT_EQ(run.model->makeEqualityForm(&run.ctx), 0);
    EXPECT_EQ(run.model->n, 2);
    EXPECT_EQ(run.model->b[0], 4);
    EXPECT_EQ(run.model->b[1], -1);

    LinearModelRun open(1, 1, {{0, 0, 1}}, {1});
    open.data.rowLower[0] = -kInf, open.data.rowUpper[0] = kInf;
    ASSERT_EQ(open.load(), 0);
    EXPECT_EQ(open.model->makeEqualityForm(&open.ctx), -1);
    EXPECT_EQ(open.model->n, 1);
}

TEST(LinearModel, LoadStoresTheConstantBySignFlag) {
    for (int32_t flag : {1, 0}) {
        LinearModelRun run(1, 1, {{0, 0, 1}}, {2});
        run.data.constant = 6;
        run.data.minimise = flag;
        ASSERT_EQ(run.load(), 0);
        EXPECT_EQ(run.model->objConstant, flag ? 6 : -6);
        EXPECT_EQ(run.model->objSense, flag);
    }
    LinearModelRun bad(2, 2, {{0, 0, 1}}, {1, 1});
    bad.data.columns = 3;  // disagrees with the matrix
    EXPECT_EQ(bad.load(), -1);
}

TEST(LinearModel, LoadTakesHandedOverArraysAndCopiesOthers) {
    LinearModelRun run(1, 2, {{0, 0, 1}, {0, 1, 2}}, {3, 4});
    const double* cost = run.data.objective.get();
    const double* lower = run.data.columnLower.get();
    const TvxMatCmp* matrix = run.data.matrix.get();
    ASSERT_EQ(run.load(), 0);
    EXPECT_NE(run.model->c, cost);  // copied: the record keeps its arrays
    ASSERT_NE(run.data.objective, nullptr);
    run.model->release(&run.ctx);
    run.data.handOver = true;
    ASSERT_EQ(run.load(), 0);
    EXPECT_EQ(run.model->c, cost);
    EXPECT_EQ(run.model->colLower, lower);
    EXPECT_EQ(run.model->matrix, matrix);
    EXPECT_EQ(run.data.objective, nullptr);
    EXPECT_EQ(run.data.columnLower, nullptr);
    EXPECT_EQ(run.data.columnUpper, nullptr);
    EXPECT_EQ(run.data.matrix, nullptr);
    EXPECT_EQ(std::vector<double>(run.model->c, run.model->c + 2), (std::vector<double>{3, 4}));
    EXPECT_EQ(run.model->matrix->values[1], 2.0);
    ASSERT_NE(run.data.rowLower, nullptr);  // row arrays are always copied
}

TEST(LinearModel, StandardFormShiftsAndNegatesByBoundClass) {
    // One row, five columns a = (1, 2, 3, 4, 5), cost 2 each, b = 100 (equality).
    LinearModelRun run(1, 5, {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}, {2, 2, 2, 2, 2});
    run.data.rowLower[0] = run.data.rowUpper[0] = 100;
    const double lower[] = {3, -kInf, -kInf, 1e-12, 2};
    const double upper[] = {10, 4, 0, 5, 2 + 1e-12};
    for (int32_t j = 0; j < 5; ++j) run.data.columnLower[j] = lower[j], run.data.columnUpper[j] = upper[j];
    ASSERT_EQ(run.loadAndForm(), 0);
    TvxIpsModelLinear& md = *run.model;
    // [3,10] shifted by 3: u 7; (-inf,4] negated then shifted by -4; (-inf,0] negated only;
    // [1e-12, 5] snapped to [0,5]; [2, 2+1e-12] made [2,2] and shifted by 2.
    ASSERT_EQ(md.nub, 3);
    EXPECT_EQ(md.u[0], 7);
    EXPECT_EQ(md.u[1], 5);
    EXPECT_EQ(md.u[2], 0);
    EXPECT_EQ(md.nlo, 2);
    EXPECT_EQ(md.negatedColumns, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(md.shifts.size(), 3u);
    EXPECT_EQ(md.shifts[0], std::make_pair(0, 3.0));
    EXPECT_EQ(md.shifts[1], std::make_pair(1, -4.0));
    EXPECT_EQ(md.shifts[2].first, 4);
    EXPECT_NEAR(md.shifts[2].second, 2, 1e-11);
    // b = 100 - 3*1 - (-4)*(-2) - 2*5 = 79; constant 6 + (-4)(-2) + 2*2 = 18.
    EXPECT_NEAR(md.b[0], 79, 1e-9);
    EXPECT_NEAR(md.objConstant, 18, 1e-9);
    EXPECT_EQ(md.colLower[3], 0.0);
    EXPECT_EQ(md.colLower[4], md.colUpper[4]);

    LinearModelRun max(1, 1, {{0, 0, 1}}, {2});
    max.data.rowLower[0] = max.data.rowUpper[0] = 1;
    max.data.columnLower[0] = 3, max.data.columnUpper[0] = 10;
    max.data.minimise = 0;
    ASSERT_EQ(max.loadAndForm(), 0);
    EXPECT_DOUBLE_EQ(max.model->objConstant, -6);
}

TEST(LinearModel, VariableOrderFreeLowerBoxed) {
    // Classes 2, 0, 5, 2.
    LinearModelRun run(1, 4, {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {10, 20, 30, 40});
    run.data.rowLower[0] = run.data.rowUpper[0] = 1;
    run.data.columnLower[0] = -kInf, run.data.columnUpper[0] = kInf;
    run.data.columnLower[2] = 1, run.data.columnUpper[2] = 2;
    run.data.columnLower[3] = -kInf, run.data.columnUpper[3] = kInf;
    ASSERT_EQ(run.loadAndForm(), 0);
    TvxIpsModelLinear& md = *run.model;
    ASSERT_NE(md.columnOrder, nullptr);
    EXPECT_EQ(std::vector<int32_t>(md.columnOrder, md.columnOrder + 4), (std::vector<int32_t>{0, 3, 1, 2}));
    EXPECT_EQ(std::vector<int32_t>(md.columnPermutation, md.columnPermutation + 4), (std::vector<int32_t>{0, 2, 3, 1}));
    EXPECT_EQ(std::vector<double>(md.c, md.c + 4), (std::vector<double>{10, 40, 20, 30}));
    for (int32_t p = 0; p < 4; ++p) EXPECT_EQ(md.matrix->values[md.matrix->starts[p]], md.columnOrder[p] + 1);
    EXPECT_EQ(md.nfree, 2);

    LinearModelRun plain(1, 2, {{0, 0, 1}, {0, 1, 2}}, {1, 1});
    plain.data.rowLower[0] = plain.data.rowUpper[0] = 1;
    ASSERT_EQ(plain.loadAndForm(), 0);
    EXPECT_EQ(plain.model->columnOrder, nullptr);
    EXPECT_EQ(plain.model->columnPermutation, nullptr);
}

TEST(LinearModel, CheckDataAndIterateLengths) {
    LinearModelRun big(1, 1, {{0, 0, 2e20}}, {1});
    ASSERT_EQ(big.load(), 0);
    EXPECT_EQ(big.model->checkData(&big.ctx), -9000);

    LinearModelRun infiniteCost(1, 1, {{0, 0, 2e20}}, {1e100});
    ASSERT_EQ(infiniteCost.load(), 0);
    destroyAndFreeObject(&infiniteCost.model->matrix);  // not read on this path
    EXPECT_EQ(infiniteCost.model->checkData(&infiniteCost.ctx), 0);

    // MoveBound 1: the column [2,7] gets the row x + s = 7 and keeps its lower bound.
    LinearModelRun moved(1, 1, {{0, 0, 1}}, {1});
    moved.data.rowLower[0] = moved.data.rowUpper[0] = 5;
    moved.data.columnLower[0] = 2, moved.data.columnUpper[0] = 7;
    ASSERT_EQ(moved.load(), 0);
    TvxIpsModelLinear& md = *moved.model;
    ASSERT_EQ(md.makeEqualityForm(&moved.ctx), 0);
    ASSERT_EQ(md.moveUpperBoundsToRows(&moved.ctx), 0);
    ASSERT_EQ(md.m, 2);
    ASSERT_EQ(md.n, 2);
    EXPECT_EQ(md.b[1], 7);
    EXPECT_EQ(md.colLower[0], 2);
    EXPECT_EQ(md.colUpper[0], kInf);
    EXPECT_EQ(md.boundRowColumns, std::vector<int32_t>{0});
    EXPECT_EQ(md.numBoundsMoved, 1);
    // Column 0: rows 0 and 1; column 1 (slack): row 1, +1.
    EXPECT_EQ(std::vector<int32_t>(md.matrix->starts, md.matrix->starts + 3), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(md.matrix->indices[1], 1);
    EXPECT_EQ(md.matrix->indices[2], 1);
    EXPECT_EQ(md.matrix->values[2], 1.0);
    ASSERT_EQ(md.makeStandardForm(&moved.ctx, nullptr), 0);
    ASSERT_EQ(md.buildTranspose(&moved.ctx), 0);
    EXPECT_EQ(md.fullLength, md.n + md.nub);
    EXPECT_EQ(md.systemLength, md.m + md.n);
}

TEST(LinearModel, MoveBoundsToRowsAndSplitFreeColumns) {
    LinearModelRun run(1, 3, {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}}, {1, 2, 3});
    run.data.rowLower[0] = run.data.rowUpper[0] = 1;
    run.data.columnLower[0] = -1, run.data.columnUpper[0] = 4;
    run.data.columnLower[1] = -kInf, run.data.columnUpper[1] = kInf;
    ASSERT_EQ(run.load(), 0);
    TvxIpsModelLinear& md = *run.model;
    const int32_t flags[] = {0, 0, 1};
    ASSERT_EQ(md.moveBoundsToRows(&run.ctx, flags), 0);  // the free column is not moved
    ASSERT_EQ(md.m, 2);
    EXPECT_EQ(md.rowLower[1], -1);
    EXPECT_EQ(md.rowUpper[1], 4);
    EXPECT_EQ(md.colLower[0], -kInf);
    EXPECT_EQ(md.numBoundsMoved, 1);

    run.holder->freeMode = 0;
    ASSERT_EQ(md.splitFreeVariables(&run.ctx, nullptr), 0);
    ASSERT_EQ(md.splitFreeCount, 2);  // column 0 is free now as well
    EXPECT_EQ(md.n, 5);
    EXPECT_EQ(md.splitFreeFirst[0], 0);
    EXPECT_EQ(md.splitFreeSecond[1], 4);
    EXPECT_EQ(md.c[4], -2);
    EXPECT_EQ(md.matrix->values[md.matrix->starts[4]], -2);
    EXPECT_EQ(md.colLower[1], 0);

    // No rows: the split columns still get their costs.
    LinearModelRun bare(0, 1, {}, {5});
    bare.data.columnLower[0] = -kInf, bare.data.columnUpper[0] = kInf;
    ASSERT_EQ(bare.load(), 0);
    bare.holder->freeMode = 4;
    ASSERT_EQ(bare.model->splitFreeVariables(&bare.ctx, nullptr), 0);
    ASSERT_EQ(bare.model->n, 2);
    EXPECT_EQ(bare.model->c[1], -5);
}

TEST(LinearModel, PseudoBoundsReplaceInfiniteBoundsOfSelectedColumns) {
    // n = 10, largest |b| = 7, a selected column [1, inf): the upper bound becomes 70.
    std::vector<ipmtest::Triplet> entries;
    for (int32_t j = 0; j < 10; ++j) entries.push_back({0, j, 1});
    LinearModelRun run(1, 10, entries, std::vector<double>(10, 1.0));
    run.data.rowLower[0] = run.data.rowUpper[0] = 7;
    for (int32_t j = 0; j < 10; ++j) run.data.columnUpper[j] = 3;
    run.data.columnLower[4] = 1, run.data.columnUpper[4] = kInf;
    run.setInt("Ips/Model/Model/PseudoBoundType", 1);
    ASSERT_EQ(run.load(), 0);
    ASSERT_EQ(run.model->makeEqualityForm(&run.ctx), 0);
    std::vector<int32_t> select(10, 0);
    select[4] = 1;
    ASSERT_EQ(run.model->applyPseudoBounds(&run.ctx, select.data()), 0);
    EXPECT_EQ(run.model->colUpper[4], 70);
    EXPECT_EQ(run.model->pseudoBoundType, 1);
}

}  // namespace
