#include <gtest/gtest.h>

#include <vector>

#include "../SparseTestUtil.h"

namespace {

using namespace quarn_test;

std::vector<int32_t> colPtrOf(const Factor& L) { return std::vector<int32_t>(L.colPtr, L.colPtr + L.n + 1); }

// Column j of a simplicial factor as (row, value) pairs.
std::vector<std::pair<int32_t, double>> factorColumn(const Factor& L, int32_t j) {
    std::vector<std::pair<int32_t, double>> out;
    for (int32_t p = L.colPtr[j]; p < L.colPtr[j] + L.colNz[j]; ++p)
        out.emplace_back(L.rowIndex[p], static_cast<double*>(L.values)[p]);
    return out;
}

TEST(QuarnFactorConversion, SymbolicToPackedNumeric) {
    MatrixCommon common;
    auto L = own(allocateFactor(3, common), common);
    const int32_t counts[3] = {3, 2, 1};
    std::copy(counts, counts + 3, L->colCounts);
    ASSERT_TRUE(changeFactor(1, false, false, true, true, L.get(), common));
    EXPECT_EQ(colPtrOf(*L), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(L->nzmax, 6u);
    EXPECT_EQ(L->xtype, 1);
    EXPECT_FALSE(L->isSuper);
    EXPECT_TRUE(L->isMonotonic);
    for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(factorColumn(*L, j), (std::vector<std::pair<int32_t, double>>{{j, 1.0}}));
    // The list runs 0, 1, 2 between head 4 and tail 3.
    EXPECT_EQ(L->next[4], 0);
    EXPECT_EQ(L->next[2], 3);
    EXPECT_EQ(L->prev[3], 2);
    // Back to symbolic: only perm and colCounts stay.
    ASSERT_TRUE(changeFactor(0, false, false, true, true, L.get(), common));
    EXPECT_EQ(L->colPtr, nullptr);
    EXPECT_EQ(L->values, nullptr);
    EXPECT_EQ(L->colCounts[0], 3);
}

TEST(QuarnFactorConversion, UnpackedRoomFollowsTheGrowthParameters) {
    MatrixCommon common;
    auto L = own(allocateFactor(100, common), common);
    std::fill(L->colCounts, L->colCounts + 100, 10);
    ASSERT_TRUE(changeFactor(1, true, false, false, true, L.get(), common));
    for (int32_t j = 0; j <= 83; ++j) ASSERT_EQ(L->colPtr[j + 1] - L->colPtr[j], 17) << j;
    EXPECT_EQ(L->colPtr[85] - L->colPtr[84], 16);   // min(17, 100 - 84)
    EXPECT_EQ(L->colPtr[100] - L->colPtr[99], 1);
    EXPECT_EQ(L->nzmax, uint64_t(double(L->colPtr[100]) * 1.2));
    EXPECT_EQ(L->colNz[50], 1);
}

TEST(QuarnFactorConversion, LdlToLlRecordsTheFirstBadPivot) {
    MatrixCommon common;
    auto L = own(allocateFactor(4, common), common);
    std::fill(L->colCounts, L->colCounts + 4, 1);
    L->colCounts[0] = 2;
    ASSERT_TRUE(changeFactor(1, false, false, true, true, L.get(), common));
    // Column 0 holds (0, 4) and (1, 0.5); the diagonal is 4, -4 at column 2 and 0 at 3.
    auto* x = static_cast<double*>(L->values);
    L->rowIndex[1] = 1;
    x[0] = 4;
    x[1] = 0.5;
    L->colNz[0] = 2;
    L->colPtr[1] = 2;  // room for column 0's second entry
    L->colPtr[2] = 3;
    L->colPtr[3] = 4;
    L->colPtr[4] = 5;
    L->rowIndex[2] = 1;
    L->rowIndex[3] = 2;
    L->rowIndex[4] = 3;
    x[2] = 9;
    x[3] = -4;
    x[4] = 0;
    ASSERT_TRUE(changeFactor(1, true, false, false, true, L.get(), common));
    EXPECT_TRUE(L->isLL);
    EXPECT_EQ(L->minor, 2u);
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(x[1], 1.0);
    EXPECT_EQ(x[2], 3.0);
    EXPECT_EQ(x[3], -4.0);
    EXPECT_EQ(x[4], 0.0);
    // And back: l^2 on the diagonal, the column divided by l; bad pivots untouched.
    ASSERT_TRUE(changeFactor(1, false, false, false, true, L.get(), common));
    EXPECT_EQ(x[0], 4.0);
    EXPECT_EQ(x[1], 0.5);
    EXPECT_EQ(x[3], -4.0);
    EXPECT_EQ(L->minor, 2u);
}

TEST(QuarnFactorConversion, RefusalsLeaveTheFactorAlone) {
    MatrixCommon common;
    auto L = own(allocateFactor(3, common), common);
    ASSERT_TRUE(changeFactor(1, false, false, true, true, L.get(), common));
    void* values = L->values;
    EXPECT_FALSE(changeFactor(3, false, true, true, true, L.get(), common));  // supernodal zomplex
    EXPECT_FALSE(changeFactor(4, false, false, true, true, L.get(), common));
    EXPECT_EQ(L->values, values);
    EXPECT_EQ(L->xtype, 1);
    // Numeric simplicial asked to become symbolic supernodal: nothing happens.
    EXPECT_TRUE(changeFactor(0, false, true, true, true, L.get(), common));
    EXPECT_EQ(L->values, values);
    EXPECT_FALSE(L->isSuper);
    L->values = nullptr;  // a numeric factor without values is refused
    EXPECT_FALSE(changeFactor(0, false, false, true, true, L.get(), common));
    L->values = values;
}

TEST(QuarnFactorConversion, ColumnsGrowByMovingToTheEnd) {
    MatrixCommon common;
    auto L = own(allocateFactor(6, common), common);
    ASSERT_TRUE(changeFactor(1, false, false, true, true, L.get(), common));
    EXPECT_EQ(L->nzmax, 6u);
    // need beyond n - j asks for n - j at most; column growth off so the request stands.
    common.columnGrowFactor = 0.5;
    ASSERT_TRUE(reallocateColumn(1, 50, L.get(), common));
    EXPECT_EQ(L->colPtr[6] - L->colPtr[1], 5);
    EXPECT_FALSE(L->isMonotonic);
    EXPECT_EQ(L->prev[6], 1);  // column 1 is last in the list
    EXPECT_EQ(L->rowIndex[L->colPtr[1]], 1);
    EXPECT_EQ(common.factorReallocs, 1.0);
    EXPECT_EQ(common.columnReallocs, 1.0);
    // With the column ratio on, 1 * 1.2 + 5 = 6.2 entries become 5 (the cap n - j = 5 at j = 1).
    common.columnGrowFactor = 1.2;
    ASSERT_TRUE(reallocateColumn(1, 1, L.get(), common));  // fits where it is
    EXPECT_EQ(common.columnReallocs, 1.0);
    ASSERT_TRUE(reallocateColumn(0, 2, L.get(), common));  // min(2 * 1.2 + 5, 6) = 6
    EXPECT_EQ(L->colPtr[6] - L->colPtr[0], 6);
    // Repacking puts the columns back in order.
    ASSERT_TRUE(changeFactor(1, false, false, true, true, L.get(), common));
    EXPECT_TRUE(L->isMonotonic);
    EXPECT_EQ(colPtrOf(*L), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    for (int32_t j = 0; j < 6; ++j) EXPECT_EQ(factorColumn(*L, j), (std::vector<std::pair<int32_t, double>>{{j, 1.0}}));
    // packFactor on a contiguous monotonic factor changes nothing.
    const std::vector<int32_t> before = colPtrOf(*L);
    ASSERT_TRUE(packFactor(L.get(), common));
    EXPECT_EQ(colPtrOf(*L), before);
    EXPECT_FALSE(reallocateColumn(6, 1, L.get(), common));
    EXPECT_FALSE(reallocateColumn(0, 0, L.get(), common));
}

TEST(QuarnFactorConversion, StorageThatCannotGrowLeavesASymbolicFactor) {
    MatrixCommon common;
    auto L = own(allocateFactor(6, common), common);
    ASSERT_TRUE(changeFactor(1, true, false, true, true, L.get(), common));
    injectTrackedAllocationFailure(1);
    EXPECT_FALSE(reallocateColumn(0, 6, L.get(), common));
    EXPECT_LT(common.status, 0);
    EXPECT_EQ(L->xtype, 0);
    EXPECT_EQ(L->colPtr, nullptr);
    EXPECT_TRUE(L->isLL);
}

TEST(QuarnFactorConversion, SupernodalToSimplicial) {
    MatrixCommon common;
    // One supernode of 2 columns over rows {0, 1, 2} and one of 1 column: values column-major.
    auto L = own(allocateFactor(3, common), common);
    L->nsuper = 2;
    L->ssize = 4;
    L->xsize = 7;
    ASSERT_TRUE(changeFactor(0, true, true, true, true, L.get(), common));
    EXPECT_TRUE(L->isSuper);
    const int32_t superCol[3] = {0, 2, 3}, superRowPtr[3] = {0, 3, 4}, superValPtr[3] = {0, 6, 7}, rowsOf[4] = {0, 1, 2, 2};
    std::copy(superCol, superCol + 3, L->superCol);
    std::copy(superRowPtr, superRowPtr + 3, L->superRowPtr);
    std::copy(superValPtr, superValPtr + 3, L->superValPtr);
    std::copy(rowsOf, rowsOf + 4, L->superRowIndex);
    ASSERT_TRUE(changeFactor(1, true, true, true, true, L.get(), common));
    ASSERT_EQ(L->xtype, 1);
    const double block[7] = {2, 1, 4, -9, 3, 6, 5};  // (0,0) (1,0) (2,0) | unused (1,1) (2,1) | (2,2)
    std::copy(block, block + 7, static_cast<double*>(L->values));
    // Packed copy: exactly 3 + 2 + 1 entries.
    ASSERT_TRUE(changeFactor(1, true, false, true, true, L.get(), common));
    EXPECT_FALSE(L->isSuper);
    EXPECT_EQ(L->nzmax, 6u);
    EXPECT_EQ(L->nsuper, 0u);
    EXPECT_EQ(factorColumn(*L, 0), (std::vector<std::pair<int32_t, double>>{{0, 2}, {1, 1}, {2, 4}}));
    EXPECT_EQ(factorColumn(*L, 1), (std::vector<std::pair<int32_t, double>>{{1, 3}, {2, 6}}));
    EXPECT_EQ(factorColumn(*L, 2), (std::vector<std::pair<int32_t, double>>{{2, 5}}));
}

TEST(QuarnFactorConversion, SupernodalToSimplicialInPlaceAsLdl) {
    MatrixCommon common;
    auto L = own(allocateFactor(2, common), common);
    L->nsuper = 1;
    L->ssize = 2;
    L->xsize = 4;
    ASSERT_TRUE(changeFactor(0, true, true, true, true, L.get(), common));
    const int32_t superCol[2] = {0, 2}, superRowPtr[2] = {0, 2}, superValPtr[2] = {0, 4}, rowsOf[2] = {0, 1};
    std::copy(superCol, superCol + 2, L->superCol);
    std::copy(superRowPtr, superRowPtr + 2, L->superRowPtr);
    std::copy(superValPtr, superValPtr + 2, L->superValPtr);
    std::copy(rowsOf, rowsOf + 2, L->superRowIndex);
    ASSERT_TRUE(changeFactor(1, true, true, true, true, L.get(), common));
    const double block[4] = {2, 4, 0, 3};
    std::copy(block, block + 4, static_cast<double*>(L->values));
    ASSERT_TRUE(changeFactor(1, false, false, false, false, L.get(), common));
    // Columns stay at their places in the block: 0 and 3.
    EXPECT_EQ(L->colPtr[0], 0);
    EXPECT_EQ(L->colPtr[1], 3);
    EXPECT_EQ(L->nzmax, 4u);
    EXPECT_FALSE(L->isLL);
    EXPECT_EQ(factorColumn(*L, 0), (std::vector<std::pair<int32_t, double>>{{0, 4}, {1, 2}}));
    EXPECT_EQ(factorColumn(*L, 1), (std::vector<std::pair<int32_t, double>>{{1, 9}}));
}

}  // namespace
