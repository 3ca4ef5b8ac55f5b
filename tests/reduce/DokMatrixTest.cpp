#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "presolve/Rounding.h"
#include "reduce/DokMatrix.h"

namespace Tarvo {
namespace {

using Triplet = std::tuple<int32_t, int32_t, double>;

DokMatrix fromTriplets(const std::vector<Triplet>& triplets, int32_t rows, int32_t cols) {
    std::vector<int32_t> r, c;
    std::vector<double> v;
    for (const auto& [i, j, x] : triplets) {
        r.push_back(i);
        c.push_back(j);
        v.push_back(x);
    }
    return DokMatrix(v.size(), r.data(), c.data(), v.data(), rows, cols);
}

// The stored entries in key order.
std::vector<Triplet> entriesOf(const DokMatrix& m) {
    std::vector<Triplet> out;
    for (const auto& [key, v] : m) out.emplace_back(key.first, key.second, v);
    return out;
}

TEST(DokMatrixTest, BuildersApplyToleranceAndSumRepeats) {
    const DokMatrix empty(3, 1, 0.0);
    EXPECT_EQ(empty.nonZeros(), 0);
    EXPECT_EQ(empty.rows, 3);
    EXPECT_EQ(empty.cols, 1);
    EXPECT_TRUE(empty.isVector);
    EXPECT_FALSE(DokMatrix().isVector);

    const DokMatrix filled(2, 2, 5.0);
    EXPECT_EQ(entriesOf(filled),
              (std::vector<Triplet>{{0, 0, 5.0}, {0, 1, 5.0}, {1, 0, 5.0}, {1, 1, 5.0}}));
    EXPECT_FALSE(filled.isVector);

    const DokMatrix summed = fromTriplets({{0, 1, 2.0}, {0, 1, 3.0}, {1, 0, 1e-17}}, 2, 2);
    EXPECT_EQ(entriesOf(summed), (std::vector<Triplet>{{0, 1, 5.0}}));

    const DokMatrix cancelled = fromTriplets({{0, 0, 1.0}, {0, 0, -1.0}}, 1, 1);
    EXPECT_EQ(cancelled.nonZeros(), 1);
    EXPECT_EQ(cancelled.at(0, 0), 0.0);

    const DokMatrix noNan = fromTriplets({{0, 0, std::nan("")}, {0, 1, 1.0}}, 1, 2);
    EXPECT_EQ(entriesOf(noNan), (std::vector<Triplet>{{0, 1, 1.0}}));

    DokMatrix dense;
    const double colMajor[] = {1.0, 1e-17, 0.0, 4.0};
    dense.assignDense(colMajor, 2, 2);
    EXPECT_EQ(entriesOf(dense), (std::vector<Triplet>{{0, 0, 1.0}, {1, 1, 4.0}}));
}

// The writers with a tolerance store only values whose magnitude exceeds it: NaN is dropped too.
TEST(DokMatrixTest, TolerantWritersDropNan) {
    const double nan = std::nan("");
    DokMatrix m(2, 2, 0.0);
    m.set(nan, 0, 0);
    EXPECT_EQ(m.nonZeros(), 0);
    const double dense[] = {nan, 1.0};
    m.assignDense(dense, 2, 1);
    EXPECT_EQ(entriesOf(m), (std::vector<Triplet>{{1, 0, 1.0}}));

    DokMatrix withNan(1, 1, 0.0);
    withNan.entry(0, 0) = nan;  // the raw accessor stores anything
    DokMatrix sum(1, 1, 0.0);
    sum.addScaled(1.0, withNan);
    EXPECT_EQ(sum.nonZeros(), 0);
    sum.append(withNan, true);  // 1 x 0: assigned through the triplet rules
    EXPECT_EQ(sum.nonZeros(), 0);
    EXPECT_EQ(DokMatrix(1, 1, nan).nonZeros(), 1);  // a NaN fill is stored
}

TEST(DokMatrixTest, AssignTripletsKeepsIsVector) {
    DokMatrix row = fromTriplets({{0, 3, 1.0}}, 1, 5);
    ASSERT_TRUE(row.isVector);
    const int32_t r[] = {0, 2}, c[] = {0, 2};
    const double v[] = {1.0, 2.0};
    row.assignTriplets(2, r, c, v, 3, 3);
    EXPECT_TRUE(row.isVector);
    EXPECT_EQ(entriesOf(row), (std::vector<Triplet>{{0, 0, 1.0}, {2, 2, 2.0}}));

    DokMatrix plain;
    plain.assignTriplets(1, r, c, v, 1, 5);
    EXPECT_FALSE(plain.isVector);
    plain.assignTriplets(0, r, c, v, 4, 4);
    EXPECT_EQ(plain.nonZeros(), 0);
    EXPECT_EQ(plain.rows, 4);
}

TEST(DokMatrixTest, AtReadsRowVectorsWithOneIndex) {
    const DokMatrix row = fromTriplets({{0, 2, 7.0}}, 1, 4);
    EXPECT_EQ(row.at(2, 0), 7.0);
    EXPECT_EQ(row.at(0, 2), 7.0);
    const DokMatrix column = fromTriplets({{2, 0, 7.0}}, 4, 1);
    EXPECT_EQ(column.at(2, 0), 7.0);
    const DokMatrix single = fromTriplets({{0, 0, 3.0}}, 1, 1);
    EXPECT_EQ(single.at(0, 0), 3.0);

    DokMatrix m = fromTriplets({{1, 1, 3.0}}, 2, 2);
    m.set(1e-17, 1, 1);
    m.set(1e-17, 0, 0);
    EXPECT_EQ(m.nonZeros(), 0);
    m.entry(0, 1) += 0.0;
    EXPECT_EQ(m.nonZeros(), 1);
}

TEST(DokMatrixTest, Exports) {
    const DokMatrix m = fromTriplets({{0, 2, 1.0}, {1, 0, 2.0}}, 2, 3);
    EXPECT_EQ(m.rowIndices(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(m.colIndices(), (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(m.values(), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(m.toDense(), (std::vector<double>{0, 2, 0, 0, 1, 0}));

    const auto byRow = m.toSparseVectors(true);
    ASSERT_EQ(byRow.size(), 2u);
    EXPECT_EQ(byRow[0].size(), 1u);
    EXPECT_EQ(byRow[0][0].index, 2);
    const auto byCol = m.toSparseVectors(false);
    ASSERT_EQ(byCol.size(), 3u);
    EXPECT_TRUE(byCol[1].empty());
    EXPECT_EQ(byCol[0][0].index, 1);

    DokMatrix withZero = fromTriplets({{2, 1, -4.0}}, 4, 2);
    withZero.entry(0, 0);
    std::vector<char> mask{9, 9};
    withZero.nonEmptyRowMask(mask);
    EXPECT_EQ(mask, (std::vector<char>{1, 0, 1, 0}));
    EXPECT_EQ(withZero.maxAbs(), 4.0);
    EXPECT_EQ(DokMatrix().maxAbs(), 0.0);

    const DokMatrix lower = fromTriplets({{0, 1, 1.0}, {1, 1, 2.0}, {2, 0, 3.0}}, 3, 3);
    std::vector<int32_t> r{42}, c;
    std::vector<double> v;
    EXPECT_EQ(lower.lowerTriangleTriplets(r, c, v), 2);
    EXPECT_EQ(r, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(c, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(v, (std::vector<double>{2.0, 3.0}));
}

TEST(DokMatrixTest, ToDenseRefusesCountsBeyondInt32) {
    DokMatrix big;
    big.rows = 70000;
    big.cols = 70000;  // 4.9e9 elements: wraps in 32 bits
    EXPECT_THROW(big.toDense(), std::bad_alloc);
    big.rows = -1;
    big.cols = 2;
    EXPECT_THROW(big.toDense(), std::bad_alloc);
}

TEST(DokMatrixTest, HasUniformValuesComparesWithTheFirst) {
    struct Case {
        std::vector<double> values;
        bool uniform;
    };
    const std::vector<Case> cases = {
        {{1.0, 1.0000005, 0.9999995}, true},
        {{1.0, 1.000002}, false},
        {{1.0, 1.0000009, 1.0000018}, false},
        {{}, true},
    };
    for (const Case& c : cases) {
        DokMatrix m(1, int32_t(c.values.size()), 0.0);
        for (size_t j = 0; j < c.values.size(); ++j) m.set(c.values[j], 0, int32_t(j));
        EXPECT_EQ(m.hasUniformValues(), c.uniform) << c.values.size();
    }
}

TEST(DokMatrixTest, ColumnBlockAndSelections) {
    const DokMatrix m = fromTriplets({{0, 0, 1.0}, {0, 1, 2.0}, {1, 2, 3.0}, {2, 3, 4.0}}, 3, 4);
    const DokMatrix middle = m.columnBlock(2, 1, 2);
    EXPECT_EQ(middle.rows, 3);
    EXPECT_EQ(middle.cols, 2);
    EXPECT_EQ(entriesOf(middle), (std::vector<Triplet>{{0, 0, 2.0}, {1, 1, 3.0}}));
    const DokMatrix noCols = m.columnBlock(2, 3, 2);
    EXPECT_EQ(std::make_tuple(noCols.rows, noCols.cols, noCols.nonZeros()), std::make_tuple(3, 0, int64_t(0)));
    const DokMatrix noRows = m.columnBlock(-1, 0, 3);
    EXPECT_EQ(std::make_tuple(noRows.rows, noRows.cols, noRows.nonZeros()), std::make_tuple(0, 4, int64_t(0)));

    const DokMatrix s = fromTriplets({{2, 1, 5.0}, {1, 1, 4.0}}, 3, 3);
    DokMatrix out;
    const int32_t rows[] = {0, 2}, cols[] = {1};
    s.selectSubmatrix(out, 2, rows, 1, cols);
    EXPECT_EQ(std::make_tuple(out.rows, out.cols), std::make_tuple(2, 1));
    EXPECT_EQ(entriesOf(out), (std::vector<Triplet>{{1, 0, 5.0}}));

    s.selectRows(out, 2, rows);
    EXPECT_EQ(std::make_tuple(out.rows, out.cols), std::make_tuple(2, 3));
    EXPECT_EQ(entriesOf(out), (std::vector<Triplet>{{1, 1, 5.0}}));

    std::unique_ptr<DokMatrix> masked = std::make_unique<DokMatrix>(1, 1, 9.0);
    const char rowMask[] = {0, 1, 1}, colMask[] = {0, 1, 0};
    s.selectByMasks(masked, rowMask, colMask);
    EXPECT_EQ(std::make_tuple(masked->rows, masked->cols), std::make_tuple(2, 1));
    EXPECT_EQ(entriesOf(*masked), (std::vector<Triplet>{{0, 0, 4.0}, {1, 0, 5.0}}));
    EXPECT_THROW(s.selectRows(out, -1, rows), std::length_error);
}

TEST(DokMatrixTest, PrincipalSubmatrixOfMatricesAndVectors) {
    const DokMatrix row = fromTriplets({{0, 0, 1.0}, {0, 4, 5.0}}, 1, 5);
    DokMatrix out;
    const int32_t order[] = {4, 0};
    row.principalSubmatrix(out, 2, order);
    EXPECT_EQ(std::make_tuple(out.rows, out.cols), std::make_tuple(1, 2));
    EXPECT_EQ(entriesOf(out), (std::vector<Triplet>{{0, 0, 5.0}, {0, 1, 1.0}}));
    row.principalSubmatrix(out, 0, order);  // vector with count 0: out unchanged
    EXPECT_EQ(out.cols, 2);

    const DokMatrix square = fromTriplets({{0, 0, 1.0}, {0, 2, 2.0}, {1, 1, 3.0}, {2, 2, 4.0}}, 3, 3);
    const int32_t kept[] = {0, 2};
    square.principalSubmatrix(out, 2, kept);
    EXPECT_EQ(entriesOf(out), (std::vector<Triplet>{{0, 0, 1.0}, {0, 1, 2.0}, {1, 1, 4.0}}));
    square.principalSubmatrix(out, 0, kept);
    EXPECT_EQ(std::make_tuple(out.rows, out.cols, out.nonZeros()), std::make_tuple(0, 0, int64_t(0)));
}

TEST(DokMatrixTest, InPlaceRestrictionsMoveValuesUnchanged) {
    DokMatrix column = fromTriplets({{1, 0, 1.0}, {2, 0, 2.0}, {3, 0, 3.0}}, 4, 1);
    const int32_t rows[] = {1, 3};
    column.restrictTo(2, rows, 1, nullptr);
    EXPECT_EQ(std::make_tuple(column.rows, column.cols), std::make_tuple(2, 1));
    EXPECT_EQ(entriesOf(column), (std::vector<Triplet>{{0, 0, 1.0}, {1, 0, 3.0}}));

    DokMatrix m = fromTriplets({{0, 0, 1.0}, {1, 2, 2.0}, {2, 1, 3.0}}, 3, 3);
    m.entry(2, 2) = 1e-20;  // moves as it is
    const int32_t keep[] = {1, 2}, keepCols[] = {2};
    m.restrictTo(2, keep, 1, keepCols);
    EXPECT_EQ(entriesOf(m), (std::vector<Triplet>{{0, 0, 2.0}, {1, 0, 1e-20}}));
    m.restrictTo(0, nullptr, 3, nullptr);
    EXPECT_EQ(std::make_tuple(m.rows, m.cols, m.nonZeros()), std::make_tuple(0, 3, int64_t(0)));

    DokMatrix square = fromTriplets({{0, 0, 1.0}, {0, 2, 2.0}, {1, 1, 3.0}, {2, 0, 4.0}}, 3, 3);
    const char mask[] = {1, 0, 1};
    square.restrictByMask(mask);
    EXPECT_EQ(std::make_tuple(square.rows, square.cols), std::make_tuple(2, 2));
    EXPECT_EQ(entriesOf(square), (std::vector<Triplet>{{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 4.0}}));
    const char none[] = {0, 0};
    square.restrictByMask(none);
    EXPECT_EQ(std::make_tuple(square.rows, square.cols, square.nonZeros()), std::make_tuple(0, 0, int64_t(0)));
}

TEST(DokMatrixTest, SetBlockWritesStoredZeros) {
    DokMatrix m(3, 3, 1.0);
    DokMatrix block(2, 2, 0.0);
    block.entry(0, 0) = 0.0;
    block.entry(1, 0) = 7.0;
    m.setBlock(0, 1, 0, 1, block);
    EXPECT_EQ(m.nonZeros(), 7);
    EXPECT_EQ(entriesOf(m), (std::vector<Triplet>{{0, 0, 0.0}, {0, 2, 1.0}, {1, 0, 7.0}, {1, 2, 1.0},
                                                  {2, 0, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}}));
}

TEST(DokMatrixTest, Products) {
    DokMatrix a = fromTriplets({{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 3.0}, {1, 1, 4.0}}, 2, 2);
    a.multiply(1.0, a);
    EXPECT_EQ(entriesOf(a), (std::vector<Triplet>{{0, 0, 7.0}, {0, 1, 10.0}, {1, 0, 15.0}, {1, 1, 22.0}}));

    DokMatrix ones = fromTriplets({{0, 0, 1.0}, {0, 1, 1.0}}, 1, 2);
    std::unique_ptr<DokMatrix> product;
    ones.multiply(1.0, fromTriplets({{0, 0, 1.0}, {1, 0, -1.0}}, 2, 1), &product);
    ASSERT_TRUE(product);
    EXPECT_EQ(std::make_tuple(product->rows, product->cols, product->nonZeros()), std::make_tuple(1, 1, int64_t(0)));

    DokMatrix identity = fromTriplets({{0, 0, 1.0}, {1, 1, 1.0}}, 2, 2);
    identity.multiply(2.0, fromTriplets({{0, 1, 3.0}}, 2, 2), &product);  // assigned into *product
    EXPECT_EQ(std::make_tuple(product->rows, product->cols), std::make_tuple(2, 2));
    EXPECT_TRUE(product->isVector);  // kept from the 1 x 1 it held
    EXPECT_EQ(entriesOf(*product), (std::vector<Triplet>{{0, 1, 6.0}}));

    const DokMatrix m = fromTriplets({{0, 1, 2.0}, {1, 0, 1.0}, {1, 1, 1.0}}, 2, 2);
    const double x[] = {3.0, 5.0};
    EXPECT_EQ(m.multiplyVector(x), (std::vector<double>{10.0, 8.0}));
}

TEST(DokMatrixTest, SumsScalingAndDiagonal) {
    DokMatrix a = fromTriplets({{0, 0, 1.0}, {1, 1, -2.0}}, 2, 2);
    a.addScaled(-1.0, a);
    EXPECT_EQ(a.nonZeros(), 0);

    DokMatrix b = fromTriplets({{0, 0, 1.0}}, 2, 2);
    const DokMatrix withNan = fromTriplets({{1, 1, 1.0}}, 2, 2);
    DokMatrix nanHolder = withNan;
    nanHolder.entry(0, 0) = std::nan("");
    b.addScaled(0.0, nanHolder);
    EXPECT_EQ(entriesOf(b), (std::vector<Triplet>{{0, 0, 1.0}}));
    b.addScaled(2.0, withNan);
    EXPECT_EQ(entriesOf(b), (std::vector<Triplet>{{0, 0, 1.0}, {1, 1, 2.0}}));

    b.scale(0.0);
    EXPECT_EQ(b.nonZeros(), 2);

    DokMatrix d = fromTriplets({{0, 0, -1.0}, {1, 1, 2.0}}, 2, 2);
    d.addToDiagonal(1.0);
    EXPECT_EQ(entriesOf(d), (std::vector<Triplet>{{1, 1, 3.0}}));

    DokMatrix t = fromTriplets({{0, 2, 1.0}, {1, 0, 2.0}}, 2, 3);
    t.transpose();
    EXPECT_EQ(std::make_tuple(t.rows, t.cols), std::make_tuple(3, 2));
    EXPECT_EQ(entriesOf(t), (std::vector<Triplet>{{0, 1, 2.0}, {2, 0, 1.0}}));
}

TEST(DokMatrixTest, ConcatenateAppendAndAppendColumn) {
    const DokMatrix b = fromTriplets({{1, 1, 9.0}}, 2, 2);
    const DokMatrix empty(2, 0, 0.0);
    const DokMatrix copy = empty.concatenate(b, true);
    EXPECT_EQ(std::make_tuple(copy.rows, copy.cols), std::make_tuple(2, 2));
    EXPECT_EQ(entriesOf(copy), entriesOf(b));

    const DokMatrix a = fromTriplets({{0, 0, 1.0}}, 2, 3);
    const DokMatrix wide = a.concatenate(b, true);
    EXPECT_EQ(std::make_tuple(wide.rows, wide.cols), std::make_tuple(2, 5));
    EXPECT_EQ(entriesOf(wide), (std::vector<Triplet>{{0, 0, 1.0}, {1, 4, 9.0}}));

    DokMatrix row = fromTriplets({{0, 2, 5.0}}, 1, 3);
    row.append(row, false);
    EXPECT_EQ(std::make_tuple(row.rows, row.cols), std::make_tuple(2, 3));
    EXPECT_EQ(entriesOf(row), (std::vector<Triplet>{{0, 2, 5.0}, {1, 2, 5.0}}));
    EXPECT_TRUE(row.isVector);

    DokMatrix grow = fromTriplets({{0, 0, 1.0}}, 3, 2);
    grow.appendColumn({{0, 1.5}, {2, 0.0}});
    EXPECT_EQ(grow.cols, 3);
    EXPECT_EQ(entriesOf(grow), (std::vector<Triplet>{{0, 0, 1.0}, {0, 2, 1.5}, {2, 2, 0.0}}));
}

TEST(DokMatrixTest, RoundUpTowardsPlusInfinity) {
    DokMatrix m = fromTriplets({{0, 0, 0.123}, {0, 1, -0.127}, {0, 2, 0.004}, {0, 3, 0.0099999}, {0, 4, 0.01}}, 1, 5);
    m.roundUp(2);
    const std::vector<Triplet> e = entriesOf(m);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(std::get<1>(e[0]), 0);
    EXPECT_DOUBLE_EQ(std::get<2>(e[0]), 0.13);
    EXPECT_EQ(std::get<1>(e[1]), 1);
    EXPECT_DOUBLE_EQ(std::get<2>(e[1]), -0.12);
    EXPECT_EQ(std::get<1>(e[2]), 4);
    EXPECT_DOUBLE_EQ(std::get<2>(e[2]), 0.01);

    EXPECT_DOUBLE_EQ(ceilToDigits(1.234, 1), 1.3);
    EXPECT_DOUBLE_EQ(ceilToDigits(-1.26, 1), -1.2);
    EXPECT_DOUBLE_EQ(ceilToDigits(3.0, 9), 3.0);
}

}  // namespace
}  // namespace Tarvo
