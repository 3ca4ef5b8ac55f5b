#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "model/CompressedSparseMatrix.h"

using namespace Tarvo;

namespace {

using Ints = std::vector<int32_t>;
using Doubles = std::vector<double>;

// A 2 x 3 matrix [[1 0 3], [2 4 0]] with rows ascending in each column.
std::unique_ptr<CompressedSparseMatrix> smallMatrix() {
    Ints starts{0, 2, 3, 4}, rows{0, 1, 1, 0};
    Doubles values{1, 2, 4, 3};
    return CompressedSparseMatrix::fromArrays(2, 3, 4, values.data(), rows.data(), starts.data());
}

void expectArrays(const CompressedSparseMatrix& m, const Ints& starts, const Ints& rows,
                  const Doubles& values) {
    EXPECT_EQ(m.numNonzeros, static_cast<int32_t>(rows.size()));
    EXPECT_EQ(m.columnStarts, starts);
    EXPECT_EQ(Ints(m.rowIndices.begin(), m.rowIndices.begin() + m.numNonzeros), rows);
    EXPECT_EQ(Doubles(m.values.begin(), m.values.begin() + m.numNonzeros), values);
    for (int32_t j = 0; j < m.numColumns; ++j)
        EXPECT_EQ(m.columnLengths[j], starts[j + 1] - starts[j]);
}

}  // namespace

TEST(CompressedSparseMatrix, FromTripletsSortsMergesAndDropsTinySums) {
    Ints rows{0, 2, 0, 1}, cols{0, 0, 0, 1};
    Doubles vals{1.0, 2.0, 3.0, 5e-11};
    auto m = CompressedSparseMatrix::fromTriplets(rows.data(), cols.data(), vals.data(), 4);
    EXPECT_EQ(m->numRows, 3);
    EXPECT_EQ(m->numColumns, 2);
    expectArrays(*m, {0, 2, 2}, {0, 2}, {4.0, 2.0});
}

TEST(CompressedSparseMatrix, FromTripletsCancellationNanAndEmpty) {
    Ints rows{1, 1, 0, 3}, cols{2, 2, 0, 0};
    Doubles vals{1.0, -1.0, NAN, -7.0};
    auto m = CompressedSparseMatrix::fromTriplets(rows.data(), cols.data(), vals.data(), 4);
    EXPECT_EQ(m->numRows, 4);
    EXPECT_EQ(m->numColumns, 3);
    EXPECT_EQ(m->columnStarts, (Ints{0, 2, 2, 2}));
    EXPECT_EQ(m->rowIndices[0], 0);
    EXPECT_TRUE(std::isnan(m->values[0]));
    EXPECT_EQ(m->rowIndices[1], 3);

    auto empty = CompressedSparseMatrix::fromTriplets(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(empty->numRows, 0);
    EXPECT_EQ(empty->numColumns, 0);
    EXPECT_EQ(empty->numNonzeros, 0);
    EXPECT_EQ(empty->columnStarts, Ints{0});
}

TEST(CompressedSparseMatrix, FromTripletsManyEntriesPerColumn) {
    // 200 triplets in one column, rows given backwards with every row twice.
    Ints rows, cols;
    Doubles vals;
    for (int k = 199; k >= 0; --k) {
        rows.push_back(k / 2);
        cols.push_back(0);
        vals.push_back(k);
    }
    auto m = CompressedSparseMatrix::fromTriplets(rows.data(), cols.data(), vals.data(), 200);
    ASSERT_EQ(m->numNonzeros, 100);
    for (int r = 0; r < 100; ++r) {
        EXPECT_EQ(m->rowIndices[r], r);
        EXPECT_EQ(m->values[r], 4.0 * r + 1.0);
    }
}

TEST(CompressedSparseMatrix, BadSizesAndIndicesAreRefused) {
    EXPECT_THROW(CompressedSparseMatrix(-1, 2, 3), std::bad_alloc);
    EXPECT_THROW(CompressedSparseMatrix(1, 2, -3), std::bad_alloc);
    EXPECT_THROW(CompressedSparseMatrix::fromTriplets(nullptr, nullptr, nullptr, -1),
                 std::bad_alloc);
    Ints rows{0, -1}, cols{0, 0};
    Doubles vals{1, 2};
    EXPECT_THROW(CompressedSparseMatrix::fromTriplets(rows.data(), cols.data(), vals.data(), 2),
                 ErrorException);

    auto m = smallMatrix();
    Ints repeated{1, 1}, outside{3}, unsorted{2, 0};
    EXPECT_THROW(CompressedSparseMatrix::removeRows(*m, 2, repeated.data()), ErrorException);
    EXPECT_THROW(CompressedSparseMatrix::removeRows(*m, 1, outside.data()), ErrorException);
    EXPECT_THROW(CompressedSparseMatrix::removeColumns(*m, 2, unsorted.data()), ErrorException);
    EXPECT_THROW(CompressedSparseMatrix::removeColumns(*m, 1, outside.data()), ErrorException);
    Ints badRows{0, 5};
    Ints starts{0, 2};
    Doubles v{1, 1};
    EXPECT_THROW(CompressedSparseMatrix::transposeArrays(2, 1, 2, v.data(), badRows.data(),
                                                         starts.data()),
                 ErrorException);
}

TEST(CompressedSparseMatrix, TransposeTwiceRestoresSortedInput) {
    auto m = smallMatrix();
    auto t = CompressedSparseMatrix::transpose(*m);
    EXPECT_EQ(t->numRows, 3);
    EXPECT_EQ(t->numColumns, 2);
    expectArrays(*t, {0, 2, 4}, {0, 2, 0, 1}, {1, 3, 2, 4});
    auto back = CompressedSparseMatrix::transpose(*t);
    EXPECT_EQ(back->numRows, 2);
    expectArrays(*back, m->columnStarts, m->rowIndices, m->values);
}

TEST(CompressedSparseMatrix, TransposeSkippingZerosDropsZerosAndNegativeRows) {
    Ints starts{0, 3, 5}, rows{0, -1, 2, 1, 2};
    Doubles values{1.0, 9.0, 0.0, NAN, 5.0};
    auto t = CompressedSparseMatrix::transposeSkippingZeros(3, 2, 99, values.data(), rows.data(),
                                                            starts.data());
    EXPECT_EQ(t->numColumns, 3);
    EXPECT_EQ(t->numNonzeros, 3);
    EXPECT_EQ(t->columnStarts, (Ints{0, 1, 2, 3}));
    EXPECT_EQ(t->rowIndices[1], 1);
    EXPECT_TRUE(std::isnan(t->values[1]));
    EXPECT_EQ(t->values[2], 5.0);
}

TEST(CompressedSparseMatrix, TransposeOfManyRowsKeepsColumnOrderInEveryRow) {
    // Enough rows for the transpose to be spread block by block (blocks of 32768 rows), the
    // last block short: scattered columns with some skipped entries, and one column over
    // every row, its rows descending.
    constexpr int32_t m = 3 * 32768 + 77, n = 3001;
    Ints starts{0}, rows;
    Doubles values;
    std::vector<std::vector<std::pair<int32_t, double>>> expected(m);
    for (int32_t j = 0; j < n; ++j) {
        const int32_t count = j + 1 < n ? 25 : m;
        for (int32_t t = 0; t < count; ++t) {
            const int32_t i = j + 1 < n ? int32_t((int64_t(j) * 7919 + int64_t(t) * (m / 25)) % m) : m - 1 - t;
            const double v = (j + t) % 11 == 0 ? 0.0 : 1.0 + j % 5 + 0.25 * t;
            rows.push_back((j + t) % 13 == 0 ? -1 : i);
            values.push_back(v);
            if (rows.back() >= 0 && v != 0.0) expected[size_t(i)].emplace_back(j, v);
        }
        starts.push_back(int32_t(rows.size()));
    }
    auto t = CompressedSparseMatrix::transposeSkippingZeros(m, n, int32_t(values.size()), values.data(), rows.data(),
                                                            starts.data());
    ASSERT_EQ(t->numColumns, m);
    for (int32_t i = 0; i < m; ++i) {
        const auto& want = expected[size_t(i)];
        ASSERT_EQ(t->columnStarts[i + 1] - t->columnStarts[i], int32_t(want.size())) << "row " << i;
        for (size_t k = 0; k < want.size(); ++k) {
            ASSERT_EQ(t->rowIndices[size_t(t->columnStarts[i]) + k], want[k].first) << "row " << i;
            ASSERT_EQ(t->values[size_t(t->columnStarts[i]) + k], want[k].second) << "row " << i;
        }
    }
}

TEST(CompressedSparseMatrix, RemoveRowsAndColumns) {
    // 3 x 2: column 0 = rows 0, 1, 2; column 1 = rows 1, 2.
    Ints starts{0, 3, 5}, rows{0, 1, 2, 1, 2};
    Doubles values{1, 2, 3, 4, 5};
    auto m = CompressedSparseMatrix::fromArrays(3, 2, 5, values.data(), rows.data(), starts.data());
    Ints one{1};
    auto r = CompressedSparseMatrix::removeRows(*m, 1, one.data());
    EXPECT_EQ(r->numRows, 2);
    expectArrays(*r, {0, 2, 3}, {0, 1, 1}, {1, 3, 5});

    auto same = CompressedSparseMatrix::removeColumns(*m, 0, nullptr);
    EXPECT_EQ(same->numColumns, 2);
    expectArrays(*same, starts, rows, values);

    Ints zero{0};
    auto c = CompressedSparseMatrix::removeColumns(*m, 1, zero.data());
    EXPECT_EQ(c->numColumns, 1);
    EXPECT_EQ(c->numRows, 3);
    expectArrays(*c, {0, 2}, {1, 2}, {4, 5});
}

TEST(CompressedSparseMatrix, FromArraysWithNullsAndCopyIndependence) {
    auto partial = CompressedSparseMatrix::fromArrays(4, 2, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(partial->numRows, 4);
    EXPECT_EQ(partial->values.size(), 3u);
    EXPECT_EQ(partial->columnStarts.size(), 3u);

    auto m = smallMatrix();
    auto c = CompressedSparseMatrix::copy(*m);
    c->values[0] = 42;
    EXPECT_EQ(m->values[0], 1);
    std::unique_ptr<CompressedSparseMatrix> raw(
        CompressedSparseMatrix::createFromArrays(2, 3, 4, m->values.data(), m->rowIndices.data(),
                                                 m->columnStarts.data()));
    expectArrays(*raw, m->columnStarts, m->rowIndices, m->values);
}

TEST(CompressedSparseMatrix, OverlappingCopies) {
    Doubles d{1, 2, 3, 4, 5};
    copyDoubles(d.data(), 4, d.data() + 1);
    EXPECT_EQ(d, (Doubles{1, 1, 2, 3, 4}));
    Ints i{1, 2, 3, 4, 5};
    copyInts(i.data() + 1, 4, i.data());
    EXPECT_EQ(i, (Ints{2, 3, 4, 5, 5}));
    copyInts(i.data(), 0, nullptr);
}
