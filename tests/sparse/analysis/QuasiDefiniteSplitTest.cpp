#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "../SparseTestUtil.h"
#include "core/OpenMpThreads.h"

namespace {

using namespace quarn_test;

// A dense lower n x n matrix with the given diagonal (stype -7).
CSCMatrix* denseWithDiagonal(MatrixCommon& common, const std::vector<double>& diagonal) {
    const int32_t n = int32_t(diagonal.size());
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = j; i < n; ++i) entries.push_back({i, j, i == j ? diagonal[size_t(j)] : 0.1});
    return buildMatrix(common, uint64_t(n), uint64_t(n), entries, -7);
}

// The supernodal analysis without the split, so that the test can run it.
FactorPtr unsplit(MatrixCommon& common, CSCMatrix* A) {
    const int32_t stype = A->stype;
    A->stype = -8;
    FactorPtr L = analyseInOrder(common, A, identityOrder(A->nrow), AnalyzeParameter{}, false);
    A->stype = stype;
    return L;
}

std::vector<double> diagonalsInFactorOrder(const CSCMatrix* A, const Factor& L) {
    std::vector<double> out;
    for (uint64_t k = 0; k < L.n; ++k) out.push_back(CSCMatrix::diagonalEntry(A, uint64_t(L.perm[k])));
    return out;
}

TEST(QuarnQuasiDefiniteSplit, SortsThenSplitsAtTheSignChange) {
    MatrixCommon common;
    auto A = own(denseWithDiagonal(common, {-1, 2, -3, 0, 5}), common);
    auto L = unsplit(common, A.get());
    ASSERT_TRUE(L);
    ASSERT_EQ(L->nsuper, 1u);
    const uint64_t xsize = L->xsize;
    ASSERT_TRUE(splitQuasiDefinite(A.get(), L.get(), common));
    EXPECT_EQ(diagonalsInFactorOrder(A.get(), *L), (std::vector<double>{-3, -1, 5, 2, 0}));
    EXPECT_EQ(widths(*L), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(L->xsize, xsize - 2 * 3);
    EXPECT_EQ(L->superValPtr[1], 10);  // 5 rows x 2 columns
    EXPECT_EQ(L->superValPtr[2], 19);  // then 3 rows x 3 columns
    EXPECT_EQ(L->ssize, 8u);
    EXPECT_EQ(std::vector<int32_t>(L->superRowIndex + L->superRowPtr[1], L->superRowIndex + L->superRowPtr[2]),
              (std::vector<int32_t>{2, 3, 4}));
    EXPECT_GE(L->maxcsize, 9u);  // (5 - 2) rows x 3 columns
    EXPECT_GE(L->maxesize, 3u);
    EXPECT_EQ(L->blockWorkSize, 10u);
    EXPECT_DOUBLE_EQ(L->widthScore, (0.008 * 2 * 2 + 0.008 * 3 * 3) / 5);
}

TEST(QuarnQuasiDefiniteSplit, OneSignIsNotSplit) {
    MatrixCommon common;
    for (const std::vector<double>& diagonal :
         {std::vector<double>{0, 0, -1}, std::vector<double>{1, 4, 2},
          std::vector<double>{std::nan(""), 3, 1, std::nan(""), 2}}) {
        auto A = own(denseWithDiagonal(common, diagonal), common);
        auto L = unsplit(common, A.get());
        ASSERT_TRUE(L);
        ASSERT_TRUE(splitQuasiDefinite(A.get(), L.get(), common));
        EXPECT_EQ(L->nsuper, 1u);
        const std::vector<double> sorted = diagonalsInFactorOrder(A.get(), *L);
        if (diagonal.size() == 3 && diagonal[2] < 0) {
            EXPECT_EQ(sorted, (std::vector<double>{-1, 0, 0}));
        }
        if (diagonal[1] == 4) {
            EXPECT_EQ(sorted, (std::vector<double>{4, 2, 1}));
        }
        if (diagonal.size() == 5) {
            // NaN sorts with the zeros, after the positives.
            EXPECT_EQ(std::vector<double>(sorted.begin(), sorted.begin() + 3), (std::vector<double>{3, 2, 1}));
            EXPECT_TRUE(std::isnan(sorted[3]) && std::isnan(sorted[4]));
        }
    }
}

TEST(QuarnQuasiDefiniteSplit, AugmentedSystemsGetOneSignPerSupernode) {
    MatrixCommon common;
    // [[-D, B'], [B, delta I]] for a random 30 x 45 B, in a random order.
    std::mt19937 rng(4);
    std::bernoulli_distribution keep(0.1);
    const int32_t m = 30, n = 45, size = m + n;
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j) {
        entries.push_back({j, j, -1.0 - 0.01 * j});
        for (int32_t i = 0; i < m; ++i)
            if (keep(rng)) entries.push_back({n + i, j, 1.0});
    }
    for (int32_t i = 0; i < m; ++i) entries.push_back({n + i, n + i, 1e-6});
    auto A = own(buildMatrix(common, size, size, entries, -7), common);
    std::vector<int32_t> order = identityOrder(uint64_t(size));
    std::shuffle(order.begin(), order.end(), rng);
    const int32_t stype = A->stype;
    A->stype = -8;
    auto Reference = analyseInOrder(common, A.get(), order, AnalyzeParameter{}, false);
    A->stype = stype;
    auto L = analyseInOrder(common, A.get(), order, AnalyzeParameter{}, false);
    ASSERT_TRUE(L && Reference);
    EXPECT_GE(L->nsuper, Reference->nsuper);
    for (uint64_t s = 0; s < L->nsuper; ++s) {
        bool negative = false, positive = false;
        for (int32_t k = L->superCol[s]; k < L->superCol[s + 1]; ++k) {
            const double d = CSCMatrix::diagonalEntry(A.get(), uint64_t(L->perm[k]));
            negative = negative || d < 0;
            positive = positive || d > 0;
        }
        EXPECT_FALSE(negative && positive) << s;
        const int32_t* r = L->superRowIndex + L->superRowPtr[s];
        for (int32_t t = 1; t < L->superRowPtr[s + 1] - L->superRowPtr[s]; ++t) EXPECT_LT(r[t - 1], r[t]);
        for (int32_t k = 0; k < L->superCol[s + 1] - L->superCol[s]; ++k) EXPECT_EQ(r[k], L->superCol[s] + k);
    }
    EXPECT_LE(L->xsize, Reference->xsize);
}

TEST(QuarnQuasiDefiniteSplit, LargeSplitsAreTheSameOnAnyThreadCount) {
    MatrixCommon common;
    // A narrow grid Laplacian of 21000 columns (above the parallel threshold) with mixed signs.
    auto A = own(gridLaplacian(common, 21, 1000), common);
    for (uint64_t j = 0; j < A->ncol; ++j)
        if (j % 3 == 0) A->realValues()[A->colPtr[j]] = -4.0;
    A->stype = -7;
    std::vector<int32_t> perm, rowsOf;
    for (int threads : {1, 2, 4}) {
        Tarvo::OpenMpThreadScope scope(threads);
        auto L = analyseInOrder(common, A.get(), identityOrder(A->nrow), AnalyzeParameter{}, false);
        ASSERT_TRUE(L);
        const std::vector<int32_t> p(L->perm, L->perm + L->n), r(L->superRowIndex, L->superRowIndex + L->ssize);
        if (perm.empty()) {
            perm = p;
            rowsOf = r;
        }
        EXPECT_EQ(p, perm) << threads;
        EXPECT_EQ(r, rowsOf) << threads;
    }
}

}  // namespace
