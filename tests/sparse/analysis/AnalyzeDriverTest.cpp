#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "../FactorTestUtil.h"

namespace {

using namespace quarn_test;

bool isPermutation(const int32_t* perm, uint64_t n) {
    std::vector<int32_t> sorted(perm, perm + n);
    std::sort(sorted.begin(), sorted.end());
    for (uint64_t k = 0; k < n; ++k)
        if (sorted[k] != int32_t(k)) return false;
    return true;
}

int64_t sumOfCounts(const Factor& L) { return std::accumulate(L.colCounts, L.colCounts + L.n, int64_t(0)); }

TEST(QuarnAnalyzeDriver, LorrinSettingsGiveASupernodalMetisFactor) {
    MatrixCommon common;
    lorrinCommon(common);
    MatrixPtr A = own(gridLaplacian(common, 20, 20), common);
    FactorPtr L = own(analyzeMatrix(A.get(), lorrinParameter(), common), common);
    ASSERT_TRUE(L);
    EXPECT_EQ(common.status, 0);
    EXPECT_EQ(L->ordering, ORDERING_METIS);
    EXPECT_STREQ(orderingMethodName(L->ordering), "METIS");
    EXPECT_EQ(common.methodCount, 1);
    EXPECT_EQ(common.methods[0].orderingMethod, ORDERING_METIS);
    EXPECT_TRUE(isPermutation(L->perm, L->n));
    EXPECT_TRUE(L->isSuper);
    EXPECT_TRUE(L->isLL);
    EXPECT_EQ(double(sumOfCounts(*L)), common.factorNnz);
    EXPECT_EQ(L->flops, common.flopCount);
    EXPECT_TRUE(L->useSchedule);
    EXPECT_EQ(L->columnFlags.size(), L->n);
    EXPECT_GE(L->threadCount, 2);
    EXPECT_GT(L->analyzeSeconds, 0.0);
    EXPECT_LT(common.factorNnz, 0.5 * 400 * 401);  // far from dense
}

// Only a quasi-definite matrix is split into supernodes of one sign.
TEST(QuarnAnalyzeDriver, OnlyQuasiDefiniteMatricesAreSplitBySign) {
    for (int32_t stype : {-6, -7, -8}) {
        MatrixCommon common;
        lorrinCommon(common);
        MatrixPtr A = own(quasiDefinite(common, 8, 30, 1.0), common);
        A->stype = stype;
        FactorPtr L = own(analyzeMatrix(A.get(), lorrinParameter(), common), common);
        ASSERT_TRUE(L) << stype;
        // A supernode that holds columns of both diagonal signs.
        bool mixed = false;
        for (uint64_t s = 0; s < L->nsuper; ++s) {
            bool positive = false, negative = false;
            for (int32_t k = L->superCol[s]; k < L->superCol[s + 1]; ++k) {
                const double d = CSCMatrix::diagonalEntry(A.get(), uint64_t(L->perm[k]));
                positive = positive || d > 0;
                negative = negative || d < 0;
            }
            mixed = mixed || (positive && negative);
        }
        EXPECT_EQ(mixed, stype != -7) << stype;
        EXPECT_EQ(L->isLL, stype == -6);
    }
}

TEST(QuarnAnalyzeDriver, DefaultStrategyStopsAfterAGoodAmdOrder) {
    MatrixCommon common;
    lorrinCommon(common);
    MatrixPtr A = own(gridLaplacian(common, 15, 15), common);
    AnalyzeParameter param;
    param.deepAnalyze = true;
    FactorPtr L = own(analyzeMatrix(A.get(), param, common), common);
    ASSERT_TRUE(L);
    // Pass 0 (GIVEN without a permutation) is skipped, AMD runs and is good enough.
    EXPECT_EQ(common.methods[0].orderingMethod, ORDERING_GIVEN);
    EXPECT_EQ(common.methods[0].strategyFactorNnz, -1);
    EXPECT_EQ(common.selectedMethod, 1);
    EXPECT_EQ(L->ordering, ORDERING_AMD);
    EXPECT_LT(common.methods[1].strategyFlops, 500 * common.methods[1].strategyFactorNnz);
    EXPECT_EQ(common.methods[2].strategyFactorNnz, -1) << "METIS was tried";
}

TEST(QuarnAnalyzeDriver, StrategyListRules) {
    MatrixCommon common;
    lorrinCommon(common);
    MatrixPtr A = own(gridLaplacian(common, 6, 6), common);
    std::vector<int32_t> reversed(36);
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    AnalyzeParameter param;
    param.userPerm = reversed.data();

    // Equal nonzeros: NATURAL and its reverse (the grid is symmetric under it); the earlier stays.
    common.methodCount = 2;
    common.methods[0].orderingMethod = ORDERING_NATURAL;
    common.methods[1].orderingMethod = ORDERING_GIVEN;
    common.postorder = false;
    FactorPtr L = own(analyzeP2(1, A.get(), param, common), common);
    ASSERT_TRUE(L);
    EXPECT_EQ(common.methods[0].strategyFactorNnz, common.methods[1].strategyFactorNnz);
    EXPECT_EQ(common.selectedMethod, 0);
    EXPECT_EQ(L->ordering, ORDERING_NATURAL);

    // Twelve entries: only nine are tried (the tenth, if tried, would be selected: AMD).
    for (int k = 0; k < 10; ++k) {
        common.methods[k].orderingMethod = ORDERING_NATURAL;
        common.methods[k].strategyFactorNnz = -1;
    }
    common.methods[9].orderingMethod = ORDERING_AMD;
    common.methodCount = 12;
    L = own(analyzeP2(1, A.get(), param, common), common);
    ASSERT_TRUE(L);
    EXPECT_EQ(common.methods[8].strategyFactorNnz, common.methods[0].strategyFactorNnz);
    EXPECT_EQ(common.methods[9].strategyFactorNnz, -1);
    EXPECT_EQ(L->ordering, ORDERING_NATURAL);

    // NATURAL postordered ends as POSTORDERED; an unknown code is a failed pass.
    common.methodCount = 2;
    common.methods[0].orderingMethod = 77;
    common.methods[1].orderingMethod = ORDERING_NATURAL;
    common.postorder = true;
    L = own(analyzeP2(1, A.get(), param, common), common);
    ASSERT_TRUE(L);
    EXPECT_EQ(common.status, 0);
    EXPECT_EQ(common.selectedMethod, 1);
    EXPECT_EQ(L->ordering, ORDERING_POSTORDERED);
    EXPECT_STREQ(orderingMethodName(L->ordering), "POSTORDERED");
    EXPECT_TRUE(isPermutation(L->perm, L->n));
}

// METIS imposed by the parameter and failing: no AMD fallback, the identity, status 0.
TEST(QuarnAnalyzeDriver, FailingImposedMetisKeepsTheIdentity) {
    MatrixCommon common;
    lorrinCommon(common);
    common.metisMemoryFactor = 1.0;  // the guard's trial allocation is the one that fails
    MatrixPtr A = own(gridLaplacian(common, 10, 10), common);
    AnalyzeParameter param = lorrinParameter();
    // Allocations of the driver before the guard's trial: workspace, Factor (object, perm,
    // colCounts), the three driver arrays, then the graph of orderMetis (four arrays).
    bool failedAsPlanned = false;
    for (int64_t k = 1; k < 40 && !failedAsPlanned; ++k) {
        injectTrackedAllocationFailure(k);
        FactorPtr L = own(analyzeMatrix(A.get(), param, common), common);
        injectTrackedAllocationFailure(0);
        if (!L) continue;  // an allocation of the driver itself failed
        if (L->ordering == ORDERING_NATURAL && !L->isSuper) {
            failedAsPlanned = true;
            EXPECT_EQ(common.status, 0);
            for (uint64_t j = 0; j < L->n; ++j) EXPECT_EQ(L->perm[j], int32_t(j));
            EXPECT_STREQ(orderingMethodName(L->ordering), "NATURAL");
            EXPECT_EQ(common.methods[0].strategyFactorNnz, -1);
            EXPECT_EQ(common.selectedMethod, -1);
        }
    }
    EXPECT_TRUE(failedAsPlanned);
}

TEST(QuarnAnalyzeDriver, RefusalsAndEmptyMatrices) {
    MatrixCommon common;
    lorrinCommon(common);
    MatrixPtr A = own(gridLaplacian(common, 3, 3), common);
    common.status = 5;
    A->xtype = 4;
    EXPECT_EQ(analyzeMatrix(A.get(), lorrinParameter(), common), nullptr);
    EXPECT_EQ(common.status, 5);
    A->xtype = 1;
    EXPECT_EQ(analyzeMatrix(nullptr, lorrinParameter(), common), nullptr);

    MatrixPtr E = own(allocateSparse(0, 0, 1, true, true, -6, 1, common), common);
    FactorPtr L = own(analyzeMatrix(E.get(), lorrinParameter(), common), common);
    ASSERT_TRUE(L);
    EXPECT_EQ(L->n, 0u);
}

}  // namespace
