#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../FactorTestUtil.h"

namespace {

using namespace quarn_test;

// A symbolic factor of `nsuper` supernodes, enough for the acceptance rules.
FactorPtr bareFactor(MatrixCommon& common, uint64_t nsuper) {
    FactorPtr L = own(allocateFactor(4, common), common);
    L->nsuper = nsuper;
    return L;
}

TEST(QuarnSupernodeBlock, ReplacementLimits) {
    EXPECT_EQ(replacementLimit(1), 1);
    EXPECT_EQ(replacementLimit(499), 1);
    EXPECT_EQ(replacementLimit(500), 2);
    EXPECT_EQ(replacementLimit(999), 2);
    EXPECT_EQ(replacementLimit(1000), 3);
}

TEST(QuarnSupernodeBlock, AcceptanceRules) {
    struct Case {
        int32_t nscol, count, troubledBefore;
        bool last, accepted, raises;
    };
    const Case cases[] = {
        {499, 1, 0, false, false, true},   // below 500 the first replacement rejects
        {500, 1, 0, false, true, false},   // one of 500: only as the first troubled supernode
        {500, 1, 1, false, false, false},  // (a second troubled one is rejected without a raise)
        {500, 1, 1, true, true, false},    // ... or as the last one
        {1000, 1, 5, false, true, false},  // one of 1000 always
        {1000, 2, 0, false, true, false},  // two: first troubled
        {1000, 2, 1, false, false, false},
        {1000, 2, 1, true, true, false},   // or last
        {1000, 3, 0, true, false, true},
        {1000, 10000001, 0, true, false, true},
    };
    for (const Case& c : cases) {
        MatrixCommon common;
        FactorPtr L = bareFactor(common, 3);
        L->attemptCount = 1;
        L->modifiedPivotCount = c.troubledBefore;
        FactorParameter param;
        const double offset = param.betaOffset;
        const int32_t s = c.last ? 2 : 0;
        EXPECT_EQ(acceptReplacedPivots(s, c.nscol, c.count, -0.25, L.get(), param), c.accepted)
            << c.nscol << " " << c.count << " " << c.troubledBefore << " " << c.last;
        EXPECT_EQ(L->modifiedPivotCount, c.troubledBefore + 1);
        EXPECT_EQ(L->modifiedPivotTotal, 1);
        EXPECT_EQ(L->pivotDeficit, 0.25);
        // The final rejection raises the offset, five times as much unless the supernode is last.
        const double raised = (offset * param.mu + param.epsilon) * (c.last ? 1.0 : 5.0);
        EXPECT_DOUBLE_EQ(param.betaOffset, c.raises ? raised : offset);
        EXPECT_EQ(param.betaRaised, c.raises);
    }
}

TEST(QuarnSupernodeBlock, OffsetRisesFromTheThirdAttempt) {
    for (int32_t attempt : {2, 3, 5}) {
        MatrixCommon common;
        FactorPtr L = bareFactor(common, 3);
        L->attemptCount = attempt;
        FactorParameter param;
        param.betaOffset = 1e-6;
        const double b = param.betaOffset, mu = param.mu, eps = param.epsilon;
        EXPECT_TRUE(acceptReplacedPivots(0, 1000, 1, -0.1, L.get(), param));
        double expected = b;
        if (attempt >= 3) expected = mu * expected + eps;
        if (attempt >= 5) expected = (expected * mu + eps) * 5.0;
        EXPECT_DOUBLE_EQ(param.betaOffset, expected) << attempt;
        EXPECT_EQ(param.betaRaised, attempt >= 3);
    }
    MatrixCommon common;
    FactorPtr L = bareFactor(common, 3);
    FactorParameter param;
    param.stopAtFirstTrouble = true;
    EXPECT_FALSE(acceptReplacedPivots(0, 1000, 1, -0.1, L.get(), param));
}

TEST(QuarnSupernodeBlock, PreEliminationFollowsTheSignClass) {
    MatrixCommon common;
    FactorPtr L = bareFactor(common, 3);
    L->superSignClass = {0, 1, 2};
    FactorParameter param;
    const int32_t nsrow = 4;
    auto run = [&](int32_t s, std::vector<uint8_t> flags, double probability) {
        std::vector<double> block(size_t(nsrow) * 3, 1.0);
        param.preEliminateProbability = probability;
        L->preEliminatePivots(s, 0, 3, block.data(), flags.data(), nsrow, param, 1e128);
        return std::make_pair(std::vector<double>{block[0], block[5], block[10]}, flags);
    };
    // Probability 1: every candidate is eliminated with the sign of its part.
    auto [positive, f0] = run(0, {2, 3, 0}, 1.0);
    EXPECT_EQ(positive, (std::vector<double>{1e128, 1.0, 1.0}));
    auto [negative, f1] = run(1, {3, 2, 3}, 1.0);
    EXPECT_EQ(negative, (std::vector<double>{-1e128, 1.0, -1e128}));
    auto [mixed, f2] = run(2, {2, 3, 1}, 1.0);
    EXPECT_EQ(mixed, (std::vector<double>{1e128, -1e128, 1.0}));
    EXPECT_EQ(f2, (std::vector<uint8_t>{2, 3, 1}));
    // Probability 0 (tested as 0 >= u, which the first draw of seed 0 never is): flags cleared.
    auto [kept, f3] = run(0, {2, 2, 0}, 1e-30);
    EXPECT_EQ(kept, (std::vector<double>{1.0, 1.0, 1.0}));
    EXPECT_EQ(f3, (std::vector<uint8_t>{0, 0, 0}));
}

// A dense matrix (lower triangle, every entry stored) with unit diagonal and small
// off-diagonal entries, so that its factor is one supernode; `diag` overrides diagonals, and
// a column listed in `isolated` stores zeros below its diagonal.
CSCMatrix* denseMatrix(MatrixCommon& common, int32_t n, const std::vector<std::pair<int32_t, double>>& diag,
                       std::vector<int32_t> isolated = {}) {
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j) {
        double d = 1.0;
        for (auto [k, v] : diag)
            if (k == j) d = v;
        entries.push_back({j, j, d});
        const bool zeros = std::find(isolated.begin(), isolated.end(), j) != isolated.end();
        for (int32_t i = j + 1; i < n; ++i) entries.push_back({i, j, zeros ? 0.0 : 1e-3});
    }
    return buildMatrix(common, uint64_t(n), uint64_t(n), entries, -6);
}

// One thread: the blocks are too small for a team to pay off on a shared machine.
FactorPtr naturalAnalysis(MatrixCommon& common, const CSCMatrix* A) {
    lorrinCommon(common);
    AnalyzeParameter param = lorrinParameter();
    param.ordering = ORDERING_NATURAL;
    FactorPtr L = own(analyzeMatrix(A, param, common), common);
    if (L) L->threadCount = 1;
    return L;
}

// Above 128 columns the LAPACK Cholesky takes the block: it accepts a tiny positive pivot
// that the library's kernel replaces (and then retries with a shift).
TEST(QuarnSupernodeBlock, WideBlocksTakeLapack) {
    for (int32_t n : {128, 129}) {
        MatrixCommon common;
        MatrixPtr A = own(denseMatrix(common, n, {{0, 1e-25}}, {0}), common);
        FactorPtr L = naturalAnalysis(common, A.get());
        ASSERT_TRUE(L);
        ASSERT_EQ(L->nsuper, 1u);
        FactorParameter param;
        ASSERT_TRUE(factorizeMatrix(A.get(), L.get(), param, common));
        EXPECT_EQ(L->attemptCount > 1, n == 128) << n;
        EXPECT_EQ(L->beta > 0, n == 128) << n;
    }
}

// A failed LAPACK Cholesky restores the block for the library's kernel, which replaces the
// negative pivot (one of 600 is accepted in the only supernode); without the fallback the
// failure counts as a million replacements.
TEST(QuarnSupernodeBlock, LapackFailureFallsBackToTheRestoredBlock) {
    MatrixCommon common;
    const int32_t n = 500;
    MatrixPtr A = own(denseMatrix(common, n, {{0, 4.0}, {300, -0.5}}), common);
    FactorPtr L = naturalAnalysis(common, A.get());
    ASSERT_TRUE(L);
    ASSERT_EQ(L->nsuper, 1u);
    FactorParameter param;
    ASSERT_TRUE(factorizeMatrix(A.get(), L.get(), param, common));
    EXPECT_EQ(L->attemptCount, 1);
    EXPECT_EQ(L->modifiedColumnCount(), 1);
    const double* x = static_cast<const double*>(L->values);
    EXPECT_EQ(x[0], 2.0);  // sqrt of the restored A(0, 0), not of a LAPACK-factored one
    EXPECT_EQ(x[L->diagPosition[300]], 1e64);

    FactorParameter strict;
    strict.fallbackAfterLapack = false;
    strict.maxAttempts = 2;
    factorizeMatrix(A.get(), L.get(), strict, common);
    EXPECT_EQ(L->attemptCount, 2);
}

// A negative supernode whose pivot was replaced before is pre-eliminated with -1e128, which
// the sign step turns into +1e128: its diagonal of L is 1e64.
TEST(QuarnSupernodeBlock, PreEliminatedNegativePivotAfterTheSignStep) {
    MatrixCommon common;
    lorrinCommon(common);
    MatrixPtr A = own(quasiDefinite(common, 4, 6, 1.0), common);
    FactorPtr L = own(analyzeMatrix(A.get(), lorrinParameter(), common), common);
    ASSERT_TRUE(L);
    FactorParameter param;
    ASSERT_TRUE(factorizeMatrix(A.get(), L.get(), param, common));
    int32_t s = -1;
    for (uint64_t t = 0; t < L->nsuper && s < 0; ++t)
        if (L->superSignClass[t] == 1) s = int32_t(t);
    ASSERT_GE(s, 0);
    const int32_t j = L->superCol[s];
    L->columnFlags[size_t(j)] = 3;
    L->attemptCount = 2;
    param.preEliminateProbability = 1.0;
    ASSERT_TRUE(allocateWork(L->n, 2 * L->n, 0, common));
    std::vector<int32_t> runList(size_t(L->scratchListSize) + 1, 0);
    const SupernodeScratch scratch{common.flag,          common.iwork + L->n, runList.data(), int32_t(runList.size()),
                                   L->blockWork.data(), false};
    const double shift[2] = {0.0, 0.0};
    EXPECT_TRUE(factorSupernode(A->realValues(), L.get(), s, scratch, false, shift, 1e-20, 1e128, param));
    common.mark = -1;
    clearFlag(common);
    EXPECT_EQ(static_cast<const double*>(L->values)[L->diagPosition[size_t(j)]], 1e64);
}

// The scatter of an update by runs subtracts each column of C from its diagonal down: the
// entries above it, which the update leaves unset (here NaN), never reach the block.
TEST(QuarnSupernodeBlock, ScatterByRunsStartsAtEachColumnsDiagonal) {
    // C: 5 rows, 3 columns; the descendant's rows 10, 11 | 13, 14 | 16 sit at positions
    // 0, 1 | 3, 4 | 6 of s (three runs).
    const int32_t rows[5] = {10, 11, 13, 14, 16};
    std::vector<int32_t> rowMap(20, -1);
    for (int32_t p = 0; p < 7; ++p) rowMap[size_t(10 + p)] = p;
    const int32_t runList[4] = {0, 2, 4, 5};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> C(15);
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 5; ++i) C[size_t(j) * 5 + size_t(i)] = i >= j ? 1.0 + i + 10.0 * j : nan;
    const int32_t nsrow = 7;
    std::vector<double> block(size_t(nsrow) * 7, 0.0);
    scatterSubtractRuns(1, block.data(), rows, C.data(), 5, 3, nsrow, rowMap.data(), runList, 3);
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 5; ++i) {
            const double got = block[size_t(rowMap[size_t(rows[j])]) * nsrow + size_t(rowMap[size_t(rows[i])])];
            EXPECT_EQ(got, i >= j ? -(1.0 + i + 10.0 * j) : 0.0) << i << " " << j;
        }
}

}  // namespace
