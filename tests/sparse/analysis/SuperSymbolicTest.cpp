#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../SparseTestUtil.h"

namespace {

using namespace quarn_test;

CSCMatrix* denseLower(MatrixCommon& common, int32_t n, int32_t stype) {
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = j; i < n; ++i) entries.push_back({i, j, i == j ? double(n) : -1.0});
    return buildMatrix(common, uint64_t(n), uint64_t(n), entries, stype);
}

CSCMatrix* tridiagonal(MatrixCommon& common, int32_t n, int32_t stype) {
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j) {
        entries.push_back({j, j, 2.0});
        if (j + 1 < n) entries.push_back({j + 1, j, -1.0});
    }
    return buildMatrix(common, uint64_t(n), uint64_t(n), entries, stype);
}

TEST(QuarnSuperSymbolic, WideFundamentalSupernodeStaysWhole) {
    MatrixCommon common;
    auto A = own(denseLower(common, 100, -6), common);
    AnalyzeParameter param;
    param.maxSuperCols = 64;
    auto L = analyseInOrder(common, A.get(), identityOrder(100), param);
    ASSERT_TRUE(L);
    EXPECT_EQ(L->nsuper, 1u);
    EXPECT_EQ(widths(*L), std::vector<int32_t>{100});
    EXPECT_EQ(L->xsize, 10000u);
    EXPECT_EQ(L->ssize, 100u);
    EXPECT_EQ(L->maxesize, 1u);  // no rows below the block: at least 1
    EXPECT_TRUE(L->isSuper);
    EXPECT_TRUE(L->isLL);
    EXPECT_EQ(L->superParent, std::vector<int32_t>{-1});
    EXPECT_GE(L->blockWorkSize, 10000u);
}

TEST(QuarnSuperSymbolic, FactorKindFollowsStype) {
    MatrixCommon common;
    for (auto [stype, ll] : {std::pair<int32_t, bool>{-6, true}, {-7, false}, {-8, false}}) {
        auto A = own(tridiagonal(common, 12, stype), common);
        auto L = analyseInOrder(common, A.get(), identityOrder(12), AnalyzeParameter{});
        ASSERT_TRUE(L) << stype;
        EXPECT_EQ(L->isLL, ll) << stype;
    }
    // An unsymmetric S (with F = S') gives LDL' too: the pattern of B B' for B lower bidiagonal.
    auto B = own(tridiagonal(common, 6, 0), common);
    std::vector<int32_t> parent(6), post(6), counts(6), first(6), level(6);
    ASSERT_TRUE(analyzeOrdering(B.get(), ORDERING_NATURAL, nullptr, nullptr, 0, parent.data(), post.data(),
                                counts.data(), first.data(), level.data(), common));
    auto L = own(allocateFactor(6, common), common);
    std::copy(counts.begin(), counts.end(), L->colCounts);
    auto F = own(transposeSparse(B.get(), 0, common), common);
    ASSERT_TRUE(superSymbolic(1, B.get(), F.get(), parent.data(), L.get(), AnalyzeParameter{}, common));
    EXPECT_FALSE(L->isLL);
    // Refusals: a lower-stored S, a supernodal L again, stype 0 without F.
    EXPECT_FALSE(superSymbolic(1, B.get(), F.get(), parent.data(), L.get(), AnalyzeParameter{}, common));
    auto L2 = own(allocateFactor(6, common), common);
    EXPECT_FALSE(superSymbolic(1, B.get(), nullptr, parent.data(), L2.get(), AnalyzeParameter{}, common));
    auto Lower = own(tridiagonal(common, 6, -6), common);
    EXPECT_FALSE(superSymbolic(1, Lower.get(), nullptr, parent.data(), L2.get(), AnalyzeParameter{}, common));
}

TEST(QuarnSuperSymbolic, PatternOnlyLayout) {
    MatrixCommon common;
    auto A = own(tridiagonal(common, 12, -6), common);
    auto S = own(transposeSparse(A.get(), 0, common), common);
    std::vector<int32_t> parent(12), post(12), counts(12), first(12), level(12);
    ASSERT_TRUE(analyzeOrdering(A.get(), ORDERING_NATURAL, nullptr, nullptr, 0, parent.data(), post.data(),
                                counts.data(), first.data(), level.data(), common));
    auto L = own(allocateFactor(12, common), common);
    std::copy(counts.begin(), counts.end(), L->colCounts);
    ASSERT_TRUE(superSymbolic(0, S.get(), nullptr, parent.data(), L.get(), AnalyzeParameter{}, common));
    EXPECT_EQ(L->superValPtr[0], 123456);
    EXPECT_EQ(L->maxcsize, 1u);
    EXPECT_EQ(L->maxesize, 1u);
    EXPECT_EQ(L->xsize, 1u);
}

TEST(QuarnSuperSymbolic, SmallSupernodesMergeAndCapsHold) {
    MatrixCommon common;
    // A chain of 2-column blocks: column 2k couples to 2k+1 and 2k+2, column 2k+1 to 2k+2, so
    // the fundamental supernodes are the pairs (2k, 2k+1).
    const int32_t n = 40;
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j) {
        entries.push_back({j, j, 4.0});
        if (j + 1 < n) entries.push_back({j + 1, j, -1.0});
        if (j % 2 == 0 && j + 2 < n) entries.push_back({j + 2, j, -1.0});
    }
    auto A = own(buildMatrix(common, n, n, entries, -6), common);
    // Nothing merged: twenty supernodes of two columns.
    AnalyzeParameter capped;
    capped.maxSuperCols = 3;
    auto Fundamental = analyseInOrder(common, A.get(), identityOrder(n), capped);
    ASSERT_TRUE(Fundamental);
    EXPECT_EQ(widths(*Fundamental), std::vector<int32_t>(20, 2));
    // Two 2-column supernodes always merge (4 columns <= relaxSize[0]).
    AnalyzeParameter four;
    four.maxSuperCols = 4;
    auto Merged = analyseInOrder(common, A.get(), identityOrder(n), four);
    ASSERT_TRUE(Merged);
    EXPECT_EQ(widths(*Merged), std::vector<int32_t>(10, 4));
    // The quasi-definite cap applies to stype +-7 only.
    A->stype = -7;
    AnalyzeParameter quasi;
    quasi.maxQuasiSuperCols = 6;
    auto Quasi = analyseInOrder(common, A.get(), identityOrder(n), quasi);
    ASSERT_TRUE(Quasi);
    for (int32_t w : widths(*Quasi)) EXPECT_LE(w, 6);
    A->stype = -8;
    auto Indefinite = analyseInOrder(common, A.get(), identityOrder(n), quasi);
    ASSERT_TRUE(Indefinite);
    const std::vector<int32_t> indefiniteWidths = widths(*Indefinite);
    EXPECT_GT(*std::max_element(indefiniteWidths.begin(), indefiniteWidths.end()), 6);
}

TEST(QuarnSuperSymbolic, RowPatternsAreThoseOfTheFactor) {
    MatrixCommon common;
    auto A = own(gridLaplacian(common, 7, 6), common);
    std::vector<int32_t> order = identityOrder(42);
    std::mt19937 rng(11);
    std::shuffle(order.begin(), order.end(), rng);
    auto L = analyseInOrder(common, A.get(), order, AnalyzeParameter{});
    ASSERT_TRUE(L);
    // Every supernode lists its own columns first, then rows below in ascending order, and
    // the rows of each column (from the first column on) cover its column count.
    int64_t entries = 0;
    for (uint64_t s = 0; s < L->nsuper; ++s) {
        const int32_t k1 = L->superCol[s], k2 = L->superCol[s + 1];
        const int32_t* r = L->superRowIndex + L->superRowPtr[s];
        const int32_t rowsOf = L->superRowPtr[s + 1] - L->superRowPtr[s];
        for (int32_t k = 0; k < k2 - k1; ++k) EXPECT_EQ(r[k], k1 + k);
        for (int32_t t = 1; t < rowsOf; ++t) EXPECT_LT(r[t - 1], r[t]);
        for (int32_t k = k1; k < k2; ++k) EXPECT_GE(rowsOf - (k - k1), L->colCounts[k]);
        EXPECT_EQ(L->superValPtr[s + 1] - L->superValPtr[s], rowsOf * (k2 - k1));
        entries += rowsOf;
    }
    EXPECT_EQ(uint64_t(entries), L->ssize);
    EXPECT_EQ(uint64_t(L->superValPtr[L->nsuper]), L->xsize);
    EXPECT_GE(L->maxcsize, 1u);
}

TEST(QuarnSuperSymbolic, WidthStatistics) {
    MatrixCommon common;
    auto L = own(allocateFactor(5, common), common);
    L->nsuper = 3;
    L->ssize = 5;
    ASSERT_TRUE(toSuperSymbolic(L.get(), false, common));
    const int32_t superCol[4] = {0, 1, 2, 5};
    std::copy(superCol, superCol + 4, L->superCol);
    testing::internal::CaptureStdout();
    L->printWidthHistogram();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "col_num 1, times 2 (0.667)\ncol_num 3, times 1 (0.333)\n");
    auto Ten = own(allocateFactor(100, common), common);
    Ten->nsuper = 10;
    Ten->ssize = 100;
    ASSERT_TRUE(toSuperSymbolic(Ten.get(), false, common));
    for (int32_t s = 0; s <= 10; ++s) Ten->superCol[s] = 10 * s;
    EXPECT_DOUBLE_EQ(supernodeWidthScore(*Ten), 0.08);
    EXPECT_EQ(halfPanelWorkspaceSize(33, 16), 512);
    EXPECT_EQ(paddedPanelSize(33, 16), 768);
    EXPECT_EQ(halfPanelWorkspaceSize(33, 1), 16 * 17);
    EXPECT_EQ(paddedPanelSize(33, -16), -16 * 48);
}

}  // namespace
