#include <gtest/gtest.h>

#include <vector>

#include "../SparseTestUtil.h"

namespace {

using namespace quarn_test;
using Column = std::vector<std::pair<int32_t, double>>;

TEST(QuarnTranspose, StypeTable) {
    for (int32_t s : {-1, -5, 13, 999, -10, 100}) EXPECT_EQ(transposeStype(s), 999) << s;
    EXPECT_EQ(transposeStype(12), 0);
    for (int32_t s : {0, 1, 5, 10, 11}) EXPECT_EQ(transposeStype(s), s);
    for (int32_t s : {2, 3, 4, 6, 7, 8, 9}) {
        EXPECT_EQ(transposeStype(s), -s);
        EXPECT_EQ(transposeStype(-s), s);
    }
    int32_t p[3] = {9, 9, 9};
    EXPECT_EQ(identityPermutation(p, 0), 0);
    EXPECT_EQ(identityPermutation(p, -2), 0);
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(identityPermutation(p, 3), 3);
    EXPECT_EQ(p[2], 2);
}

TEST(QuarnTranspose, SymmetricTransposeAndBack) {
    MatrixCommon common;
    auto A = own(buildMatrix(common, 3, 3, {{0, 0, 1}, {2, 0, 2}, {1, 1, 3}, {2, 1, 4}, {2, 2, 5}}, -7), common);
    auto T = own(transposeSparse(A.get(), 1, common), common);
    ASSERT_TRUE(T);
    EXPECT_EQ(T->stype, 7);
    EXPECT_TRUE(T->sorted);
    EXPECT_EQ(column(T.get(), 2), (Column{{0, 2}, {1, 4}, {2, 5}}));
    auto Back = own(transposeSparse(T.get(), 1, common), common);
    EXPECT_EQ(Back->stype, -7);
    for (uint64_t j = 0; j < 3; ++j) EXPECT_EQ(column(Back.get(), j), column(A.get(), j));
    // Pattern only.
    auto P = own(transposeSparse(A.get(), 0, common), common);
    EXPECT_EQ(P->xtype, 0);
    // The identity permutation gives the same entries, not marked sorted.
    const int32_t identity[3] = {0, 1, 2};
    auto I = own(transposePermuted(A.get(), 1, identity, nullptr, 0, common), common);
    ASSERT_TRUE(I);
    EXPECT_FALSE(I->sorted);
    for (uint64_t j = 0; j < 3; ++j) EXPECT_EQ(column(I.get(), j), column(T.get(), j));
}

TEST(QuarnTranspose, InvalidPermutationsFail) {
    MatrixCommon common;
    auto A = own(buildMatrix(common, 3, 3, {{0, 0, 1}, {2, 0, 2}, {1, 1, 3}, {2, 2, 5}}, -6), common);
    auto U = own(buildMatrix(common, 3, 2, {{0, 0, 1}, {2, 1, 2}}, 0), common);
    ASSERT_TRUE(allocateWork(3, 100, 10, common));
    const uint64_t blocks = common.allocCount, bytes = common.inUseBytes;
    const int32_t repeated[3] = {0, 1, 1};
    const int32_t beyond[3] = {0, 1, 3};
    const int32_t negative[3] = {-1, 1, 2};
    for (const int32_t* perm : {repeated, beyond, negative}) {
        EXPECT_EQ(transposePermuted(A.get(), 1, perm, nullptr, 0, common), nullptr);
        EXPECT_EQ(transposePermuted(U.get(), 1, perm, nullptr, 0, common), nullptr);
    }
    const int32_t badSet[2] = {1, 1};
    EXPECT_EQ(transposePermuted(U.get(), 1, nullptr, badSet, 2, common), nullptr);
    const int32_t outside[1] = {2};
    EXPECT_EQ(transposePermuted(U.get(), 1, nullptr, outside, 1, common), nullptr);
    // Every failed transpose freed what it had allocated.
    EXPECT_EQ(common.allocCount, blocks);
    EXPECT_EQ(common.inUseBytes, bytes);
}

TEST(QuarnTranspose, UnsymmetricSubsetsAndOrder) {
    MatrixCommon common;
    auto A = own(buildMatrix(common, 2, 3, {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}, {0, 2, 4}, {1, 2, 5}}, 0), common);
    const int32_t descending[2] = {2, 0};
    const int32_t ascending[2] = {0, 2};
    auto D = own(transposePermuted(A.get(), 1, nullptr, descending, 2, common), common);
    auto S = own(transposePermuted(A.get(), 1, nullptr, ascending, 2, common), common);
    ASSERT_TRUE(D && S);
    EXPECT_FALSE(D->sorted);
    EXPECT_TRUE(S->sorted);
    EXPECT_EQ(column(D.get(), 0), (Column{{2, 4}, {0, 1}}));
    EXPECT_EQ(column(S.get(), 0), (Column{{0, 1}, {2, 4}}));
    EXPECT_EQ(D->nrow, 3u);
    EXPECT_EQ(countEntries(D.get()), 4);
    // Rows permuted: A(p, :)'.
    const int32_t swap[2] = {1, 0};
    auto P = own(transposePermuted(A.get(), 1, swap, nullptr, 0, common), common);
    EXPECT_EQ(column(P.get(), 0), (Column{{0, 2}, {2, 5}}));
    // Integer values are refused by the unsymmetric transpose.
    auto Map = own(allocateSparse(2, 2, 1, true, true, 0, 4, common), common);
    EXPECT_EQ(transposeSparse(Map.get(), 1, common), nullptr);
}

TEST(QuarnTranspose, ConjugateTransposeOfHermitian) {
    MatrixCommon common;
    // Lower triangle of a 2 x 2 Hermitian matrix, complex interleaved: (0,0) = 2, (1,0) = 1 + 3i, (1,1) = 4 + 0.5i.
    auto A = own(allocateSparse(2, 2, 3, true, true, -4, 2, common), common);
    const int32_t colPtr[3] = {0, 2, 3}, rowIndex[3] = {0, 1, 1};
    const double values[6] = {2, 0, 1, 3, 4, 0.5};
    std::copy(colPtr, colPtr + 3, A->colPtr);
    std::copy(rowIndex, rowIndex + 3, A->rowIndex);
    std::copy(values, values + 6, A->realValues());
    auto C = own(transposeSparse(A.get(), 2, common), common);
    ASSERT_TRUE(C);
    EXPECT_EQ(C->stype, 4);
    // Every imaginary part negated, the diagonal's too.
    EXPECT_EQ(C->realValues()[3], -3.0);  // (0, 1)
    EXPECT_EQ(C->realValues()[5], -0.5);  // (1, 1)
    // With a permutation (here the identity) only the entries that cross the diagonal are
    // conjugated: the diagonal keeps its imaginary part.
    const int32_t identity[2] = {0, 1};
    auto Q = own(transposePermuted(A.get(), 2, identity, nullptr, 0, common), common);
    ASSERT_TRUE(Q);
    const std::vector<double> expected = {2, 0, 1, -3, 4, 0.5};
    EXPECT_EQ(std::vector<double>(Q->realValues(), Q->realValues() + 6), expected);
    EXPECT_EQ(rows(Q.get(), 1), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(C->realValues()[1], 0.0);
    auto Z = own(allocateSparse(2, 2, 3, true, true, -4, 3, common), common);
    std::copy(colPtr, colPtr + 3, Z->colPtr);
    std::copy(rowIndex, rowIndex + 3, Z->rowIndex);
    const double re[3] = {2, 1, 4}, im[3] = {0, 3, 0.5};
    std::copy(re, re + 3, Z->realValues());
    std::copy(im, im + 3, Z->imagValues);
    auto ZC = own(transposeSparse(Z.get(), 2, common), common);
    EXPECT_EQ(ZC->imagValues[1], -3.0);
    auto ZA = own(transposeSparse(Z.get(), 1, common), common);
    EXPECT_EQ(ZA->imagValues[1], 3.0);
}

TEST(QuarnTranspose, StoredPermutationMap) {
    MatrixCommon common;
    auto A = own(buildMatrix(common, 3, 3, {{0, 0, 1}, {1, 0, 2}, {2, 1, 3}, {2, 2, 4}}, -7), common);
    auto L = own(allocateFactor(3, common), common);
    L->perm[0] = 2;
    L->perm[1] = 0;
    L->perm[2] = 1;
    ASSERT_TRUE(buildStoredPermutation(A.get(), L.get(), 2, 2, common));
    const CSCMatrix* M = L->storedMatrix;
    ASSERT_NE(M, nullptr);
    EXPECT_TRUE(L->hasStoredMatrix);
    EXPECT_EQ(L->storedStype, -7);
    EXPECT_EQ(M->stype, -7);
    EXPECT_EQ(M->xtype, 4);
    EXPECT_TRUE(M->sorted);
    EXPECT_EQ(column(M, 0), (Column{{0, 3}, {2, 2}}));
    EXPECT_EQ(column(M, 1), (Column{{1, 0}, {2, 1}}));
    EXPECT_TRUE(column(M, 2).empty());
    // Built again (the old map is freed); an invalid permutation leaves no map.
    ASSERT_TRUE(buildStoredPermutation(A.get(), L.get(), 2, 2, common));
    L->perm[2] = 0;
    EXPECT_FALSE(buildStoredPermutation(A.get(), L.get(), 2, 2, common));
    EXPECT_EQ(L->storedMatrix, nullptr);
    EXPECT_FALSE(L->hasStoredMatrix);
    // An upper-stored A keeps the single permuted transpose.
    auto U = own(transposeSparse(A.get(), 1, common), common);
    L->perm[2] = 1;
    ASSERT_TRUE(buildStoredPermutation(U.get(), L.get(), 2, 1, common));
    EXPECT_EQ(L->storedMatrix->stype, -7);
    EXPECT_EQ(L->storedStype, 7);
}

}  // namespace
