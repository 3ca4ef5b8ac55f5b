#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "../SparseTestUtil.h"
#include "core/OpenMpThreads.h"

namespace {

using namespace quarn_test;
using Rows = std::vector<int32_t>;

// Lower triangle of a symmetric 4 x 4 matrix (stype -6), rows sorted.
CSCMatrix* lowerExample(MatrixCommon& common) {
    return buildMatrix(common, 4, 4,
                       {{0, 0, 4}, {1, 0, 1}, {3, 0, 2}, {1, 1, 5}, {2, 1, -3}, {2, 2, 6}, {3, 3, 8}}, -6);
}

TEST(QuarnMatrixOps, AllocateSparseShapes) {
    MatrixCommon common;
    auto A = own(allocateSparse(3, 4, 0, false, true, 0, 1, common), common);
    ASSERT_TRUE(A);
    EXPECT_EQ(A->nzmax, 1u);
    EXPECT_FALSE(A->sorted);
    EXPECT_EQ(A->colPtr[4], 0);
    auto oneRow = own(allocateSparse(1, 4, 3, false, false, 0, 4, common), common);
    ASSERT_TRUE(oneRow);
    EXPECT_TRUE(oneRow->sorted);
    EXPECT_EQ(oneRow->colCount[3], 0);
    EXPECT_EQ(allocateSparse(3, 4, 5, true, true, 2, 1, common), nullptr);
    EXPECT_EQ(allocateSparse(3, 3, 5, true, true, 0, 5, common), nullptr);
    EXPECT_EQ(allocateSparse(3, 3, uint64_t(1) << 31, true, true, 0, 1, common), nullptr);
}

TEST(QuarnMatrixOps, CopiesAndCounts) {
    MatrixCommon common;
    auto A = own(lowerExample(common), common);
    auto C = own(copySparse(A.get(), common), common);
    ASSERT_TRUE(C);
    for (uint64_t j = 0; j < 4; ++j) EXPECT_EQ(column(C.get(), j), column(A.get(), j));
    EXPECT_EQ(countEntries(A.get()), 7);

    // Unpacked, with a gap and a negative count counted as 0.
    auto U = own(allocateSparse(3, 3, 10, true, false, 0, 1, common), common);
    U->colPtr[0] = 0;
    U->colCount[0] = 2;
    U->colPtr[1] = 5;
    U->colCount[1] = -1;
    U->colPtr[2] = 6;
    U->colCount[2] = 1;
    U->rowIndex[0] = 0;
    U->rowIndex[1] = 2;
    U->rowIndex[6] = 1;
    U->realValues()[0] = 1;
    U->realValues()[1] = 2;
    U->realValues()[6] = 3;
    EXPECT_EQ(countEntries(U.get()), 3);
    U->colCount[1] = 0;
    auto V = own(copySparse(U.get(), common), common);
    ASSERT_TRUE(V);
    EXPECT_FALSE(V->packed);
    EXPECT_EQ(column(V.get(), 2), (std::vector<std::pair<int32_t, double>>{{1, 3.0}}));
    // bandInPlace refuses an unpacked matrix and leaves it alone.
    EXPECT_FALSE(bandInPlace(0, 3, 1, U.get(), common));
    EXPECT_EQ(U->colCount[0], 2);

    ASSERT_TRUE(reallocateSparse(50, A.get(), common));
    EXPECT_EQ(A->nzmax, 50u);
    EXPECT_EQ(column(A.get(), 1), (std::vector<std::pair<int32_t, double>>{{1, 5.0}, {2, -3.0}}));
}

TEST(QuarnMatrixOps, CopyWithStypeForms) {
    MatrixCommon common;
    auto A = own(lowerExample(common), common);
    // Full pattern of A + A' without diagonal, sorted, no values.
    auto P = own(copyWithStype(A.get(), 0, -1, common), common);
    ASSERT_TRUE(P);
    EXPECT_EQ(P->stype, 0);
    EXPECT_EQ(P->xtype, 0);
    EXPECT_TRUE(P->sorted);
    const std::vector<Rows> expected = {{1, 3}, {0, 2}, {1}, {0}};
    for (uint64_t j = 0; j < 4; ++j) EXPECT_EQ(rows(P.get(), j), expected[j]);
    EXPECT_EQ(P->nzmax, 6u);
    auto R = own(copyWithStype(A.get(), 0, -2, common), common);
    EXPECT_EQ(R->nzmax, 6u + 4 + 3);
    for (uint64_t j = 0; j < 4; ++j) EXPECT_EQ(rows(R.get(), j), expected[j]);
    // Full with values, diagonal included.
    auto Full = own(copyWithStype(A.get(), 0, 1, common), common);
    EXPECT_EQ(column(Full.get(), 1), (std::vector<std::pair<int32_t, double>>{{0, 1}, {1, 5}, {2, -3}}));
    // To the upper kind: a transpose, labelled with the code asked for.
    auto Up = own(copyWithStype(A.get(), 6, 1, common), common);
    EXPECT_EQ(Up->stype, 6);
    EXPECT_EQ(column(Up.get(), 3), (std::vector<std::pair<int32_t, double>>{{0, 2}, {3, 8}}));
    // From unsymmetric to an upper code: the upper triangle with the diagonal.
    auto UpperOfFull = own(copyWithStype(Full.get(), 3, 1, common), common);
    EXPECT_EQ(UpperOfFull->stype, 3);
    EXPECT_EQ(column(UpperOfFull.get(), 1), (std::vector<std::pair<int32_t, double>>{{0, 1}, {1, 5}}));
    // A non-square matrix cannot take a symmetric code.
    auto Rect = own(buildMatrix(common, 2, 3, {{0, 0, 1}}, 0), common);
    EXPECT_EQ(copyWithStype(Rect.get(), -6, 1, common), nullptr);
    // Values requested from a complex matrix: refused.
    auto Complex = own(allocateSparse(2, 2, 2, true, true, 0, 2, common), common);
    EXPECT_EQ(copyWithStype(Complex.get(), 0, 1, common), nullptr);
}

TEST(QuarnMatrixOps, BandCopies) {
    MatrixCommon common;
    auto A = own(lowerExample(common), common);
    A->stype = 5;  // both upper and lower: the diagonal alone
    auto D = own(copyBand(A.get(), -4, 4, 1, common), common);
    for (uint64_t j = 0; j < 4; ++j) EXPECT_EQ(rows(D.get(), j), Rows{int32_t(j)});
    A->stype = 0;
    auto Empty = own(copyBand(A.get(), 1, -1, 1, common), common);
    ASSERT_TRUE(Empty);
    EXPECT_EQ(countEntries(Empty.get()), 0);
    auto Sub = own(copyBand(A.get(), -1, -1, 1, common), common);  // the first subdiagonal
    EXPECT_EQ(countEntries(Sub.get()), 2);
    EXPECT_EQ(column(Sub.get(), 1), (std::vector<std::pair<int32_t, double>>{{2, -3}}));
    // Position map form: integer values left to the caller.
    A->stype = -6;
    auto Map = own(copyWithStype(A.get(), -6, 2, common), common);
    EXPECT_EQ(Map->xtype, 4);
    EXPECT_EQ(countEntries(Map.get()), 7);
    // In place, keeping the upper part of a full copy; without values it becomes a pattern.
    auto Full = own(copyWithStype(A.get(), 0, 1, common), common);
    ASSERT_TRUE(Full->keepUpperSymmetric(1, common));
    EXPECT_EQ(Full->stype, 2);
    EXPECT_EQ(column(Full.get(), 2), (std::vector<std::pair<int32_t, double>>{{1, -3}, {2, 6}}));
    EXPECT_EQ(Full->nzmax, 7u);
    ASSERT_TRUE(bandInPlace(1, 4, 0, Full.get(), common));
    EXPECT_EQ(Full->xtype, 0);
    EXPECT_EQ(countEntries(Full.get()), 3);
}

TEST(QuarnMatrixOps, DiagonalAccess) {
    MatrixCommon common;
    auto A = own(lowerExample(common), common);
    EXPECT_EQ(CSCMatrix::diagonalEntry(A.get(), 1), 5.0);
    auto range = CSCMatrix::diagonalAbsRange(A.get());
    EXPECT_EQ(range.first, 4.0);
    EXPECT_EQ(range.second, 8.0);
    // Upper kind: the last entry of the column must be the diagonal.
    auto U = own(buildMatrix(common, 2, 2, {{0, 0, 1}, {1, 1, 3}, {0, 1, 2}}, 2), common);
    EXPECT_EQ(CSCMatrix::diagonalEntry(U.get(), 1), 0.0);
    auto M = own(buildMatrix(common, 3, 3, {{0, 0, -2}, {2, 2, 1}}, 0), common);
    range = CSCMatrix::diagonalAbsRange(M.get());
    EXPECT_EQ(range.first, 0.0);
    EXPECT_EQ(range.second, 2.0);
}

TEST(QuarnMatrixOps, SparseNorms) {
    MatrixCommon common;
    auto A = own(lowerExample(common), common);
    EXPECT_EQ(normSparse(A.get(), 0, common), 10.0);
    EXPECT_EQ(normSparse(A.get(), 1, common), 10.0);
    EXPECT_EQ(normSparse(A.get(), 2, common), -1.0);
    auto Full = own(copyWithStype(A.get(), 0, 1, common), common);
    EXPECT_EQ(normSparse(Full.get(), 0, common), 10.0);
    EXPECT_EQ(normSparse(Full.get(), 1, common), 10.0);
    Full->stype = 1;  // both triangles stored
    EXPECT_EQ(normSparse(Full.get(), 1, common), 10.0);
    auto Rect = own(buildMatrix(common, 2, 3, {{0, 0, 1}, {1, 2, -5}}, 0), common);
    EXPECT_EQ(normSparse(Rect.get(), 0, common), 5.0);
    EXPECT_EQ(normSparse(Rect.get(), 1, common), 5.0);
    Rect->stype = -6;
    EXPECT_EQ(normSparse(Rect.get(), 0, common), -1.0);
    auto Empty = own(allocateSparse(0, 0, 0, true, true, 0, 1, common), common);
    EXPECT_EQ(normSparse(Empty.get(), 0, common), 0.0);
    EXPECT_EQ(normSparse(Empty.get(), 1, common), 0.0);
    Full->stype = 0;
    Full->realValues()[2] = std::nan("");
    EXPECT_TRUE(std::isnan(normSparse(Full.get(), 1, common)));
    EXPECT_TRUE(std::isnan(normSparse(Full.get(), 0, common)));
}

TEST(QuarnMatrixOps, ParallelOneNormEqualsSerial) {
    MatrixCommon common;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<Entry> entries;
    for (int32_t j = 0; j < 3000; ++j)
        for (int32_t k = 0; k < 1 + j % 17; ++k) entries.push_back({(j * 31 + k * 97) % 2500, j, value(rng)});
    auto A = own(buildMatrix(common, 2500, 3000, entries, 0, 1, false), common);
    // The reference: the largest column sum, each column in its two partial sums.
    double reference = 0;
    for (uint64_t j = 0; j < A->ncol; ++j) {
        double s1 = 0, s2 = 0;
        int32_t p = A->colPtr[j];
        for (; p + 8 <= A->colPtr[j + 1]; p += 8)
            for (int32_t q = 0; q < 8; ++q) (q % 2 ? s2 : s1) += std::fabs(A->realValues()[p + q]);
        for (; p < A->colPtr[j + 1]; ++p) s1 += std::fabs(A->realValues()[p]);
        reference = std::max(reference, s1 + s2);
    }
    for (int threads : {1, 2, 4}) {
        common.threadCount = threads;
        EXPECT_EQ(normSparse(A.get(), 1, common), reference) << threads;
    }
}

TEST(QuarnMatrixOps, DenseNorms) {
    MatrixCommon common;
    auto X = own(allocateDense(3, 2, 3, 1, common), common);
    double* x = X->realValues();
    const double values[6] = {1, -2, 3, -4, 5, 6};
    std::copy(values, values + 6, x);
    EXPECT_EQ(normDense(X.get(), 0, true, common), 9.0);  // row 2: 3 + 6
    EXPECT_EQ(normDense(X.get(), 1, true, common), 15.0);  // column 1
    EXPECT_EQ(normDense(X.get(), 2, true, common), -1.0);
    EXPECT_EQ(normDense(X.get(), 3, true, common), -1.0);
    auto v = own(allocateDense(3, 1, 3, 1, common), common);
    v->realValues()[0] = 3;
    v->realValues()[1] = std::nan("");
    v->realValues()[2] = -4;
    EXPECT_TRUE(std::isnan(normDense(v.get(), 0, true, common)));
    EXPECT_EQ(normDense(v.get(), 0, false, common), 4.0);
    v->realValues()[1] = 0;
    EXPECT_EQ(normDense(v.get(), 2, true, common), 5.0);
    // More than four columns go through the workspace; the result is the same.
    auto W = own(allocateDense(2, 6, 4, 1, common), common);
    for (uint64_t j = 0; j < 6; ++j) {
        W->realValues()[j * 4] = double(j);
        W->realValues()[j * 4 + 1] = -1.0;
    }
    EXPECT_EQ(normDense(W.get(), 0, true, common), 15.0);
    auto empty = own(allocateDense(0, 3, 0, 1, common), common);
    EXPECT_EQ(normDense(empty.get(), 0, true, common), 0.0);
    EXPECT_EQ(normDense(empty.get(), 1, true, common), 0.0);
}

}  // namespace
