#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "../FactorTestUtil.h"

namespace {

using namespace quarn_test;

// A simplicial analysis (supernodalMode 0) and factorisation of the matrix made by `make`;
// LL' when ll, else LDL'. ordering -1: the default strategy.
struct Simplicial {
    MatrixCommon common;
    MatrixPtr A{nullptr, MatrixDeleter{&common}};
    FactorPtr L{nullptr, FactorDeleter{&common}};
    FactorParameter param;
    bool factored = false;
};

template <class Make>
void simplicial(Simplicial& s, Make make, bool ll, int32_t ordering = -1) {
    s.common.supernodalMode = 0;
    s.common.finalLL = ll;
    s.A = own(make(s.common), s.common);
    AnalyzeParameter p;
    p.ordering = ordering;
    s.L = own(analyzeMatrix(s.A.get(), p, s.common), s.common);
    ASSERT_TRUE(s.L);
    ASSERT_FALSE(s.L->isSuper);
    s.factored = factorizeMatrix(s.A.get(), s.L.get(), s.param, s.common);
}

DensePtr randomRhs(MatrixCommon& common, uint64_t n, uint64_t nrhs, uint32_t seed = 7) {
    DensePtr B = own(allocateDense(n, nrhs, n, 1, common), common);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (uint64_t k = 0; k < B->nzmax; ++k) B->realValues()[k] = u(rng);
    return B;
}

// Diagonal entry of column j of a simplicial factor.
double diag(const Factor& L, int32_t j) { return static_cast<const double*>(L.values)[L.colPtr[j]]; }

CSCMatrix* lowerMatrix(MatrixCommon& c, uint64_t n, std::vector<Entry> entries, int32_t stype = -6) {
    return buildMatrix(c, n, n, entries, stype);
}

TEST(QuarnSimplicial, FactorsAndSolvesLaplacianAndQuasiDefinite) {
    for (bool quasi : {false, true}) {
        Simplicial s;
        simplicial(s, [quasi](MatrixCommon& c) { return quasi ? quasiDefinite(c, 8, 30, 1.0) : gridLaplacian(c, 15, 15); },
                   !quasi);
        ASSERT_TRUE(s.factored) << quasi;
        EXPECT_EQ(s.L->numericState, 2);
        EXPECT_EQ(s.L->isLL, !quasi);
        EXPECT_EQ(s.L->minor, s.L->n);
        EXPECT_GT(s.common.rowFactorFlops, 0);
        for (uint64_t nrhs = 1; nrhs <= 5; ++nrhs) {
            DensePtr B = randomRhs(s.common, s.L->n, nrhs);
            DensePtr X = own(solve(SOLVE_A, s.L.get(), B.get(), s.common), s.common);
            ASSERT_TRUE(X);
            for (uint64_t j = 0; j < nrhs; ++j)
                EXPECT_LE(residual(s.A.get(), X->realValues() + j * s.L->n, B->realValues() + j * s.L->n), 1e-10)
                    << quasi << " " << nrhs << " " << j;
        }
        // A refactorisation of the numeric factor restarts every column and gives the same.
        std::vector<double> first(static_cast<double*>(s.L->values), static_cast<double*>(s.L->values) + s.L->nzmax);
        ASSERT_TRUE(factorizeMatrix(s.A.get(), s.L.get(), s.param, s.common));
        for (uint64_t j = 0; j < s.L->n; ++j) EXPECT_EQ(diag(*s.L, int32_t(j)), first[size_t(s.L->colPtr[j])]);
    }
}

TEST(QuarnSimplicial, PivotRules) {
    // [[1, 1], [1, 1]]: the second LDL' pivot is exactly 0.
    auto singular = [](MatrixCommon& c) { return lowerMatrix(c, 2, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, -7); };
    {
        Simplicial s;
        s.param.maxAttempts = 1;
        simplicial(s, singular, false, ORDERING_NATURAL);
        EXPECT_FALSE(s.factored);
        EXPECT_EQ(s.L->numericState, 3);
        EXPECT_EQ(s.L->minor, 1u);
        EXPECT_EQ(diag(*s.L, 1), 0.0);
    }
    {
        // With retries the shift is raised and the second attempt succeeds.
        Simplicial s;
        simplicial(s, singular, false, ORDERING_NATURAL);
        EXPECT_TRUE(s.factored);
        EXPECT_EQ(s.L->numericState, 2);
        EXPECT_GE(s.L->attemptCount, 2);
        EXPECT_GT(diag(*s.L, 1), 0.0);
    }
    {
        // diagBound: the zero pivot becomes +diagBound at the first attempt.
        Simplicial s;
        s.common.diagBound = 1e-12;
        simplicial(s, singular, false, ORDERING_NATURAL);
        EXPECT_TRUE(s.factored);
        EXPECT_EQ(s.L->attemptCount, 1);
        EXPECT_EQ(diag(*s.L, 1), 1e-12);
        EXPECT_GE(s.common.boundHits, 1);
    }
    {
        // LL' with a negative pivot at column 1: minor 1, the later diagonal is 0.
        Simplicial s;
        s.param.maxAttempts = 1;
        simplicial(
            s, [](MatrixCommon& c) { return lowerMatrix(c, 3, {{0, 0, 4}, {1, 1, -1}, {2, 1, 0.5}, {2, 2, 3}}); }, true,
            ORDERING_NATURAL);
        EXPECT_EQ(s.L->numericState, 3);
        EXPECT_EQ(s.L->minor, 1u);
        EXPECT_EQ(diag(*s.L, 0), 2.0);
        EXPECT_EQ(diag(*s.L, 1), 0.0);
        EXPECT_EQ(diag(*s.L, 2), 0.0);
    }
    {
        // Positive diagonals below 1000: the first attempt adds nothing, beta is h all the same.
        Simplicial s;
        simplicial(
            s, [](MatrixCommon& c) { return lowerMatrix(c, 3, {{0, 0, 4}, {1, 1, 9}, {2, 2, 16}}); }, true,
            ORDERING_NATURAL);
        ASSERT_TRUE(s.factored);
        EXPECT_EQ(s.L->attemptCount, 1);
        EXPECT_EQ(diag(*s.L, 0), 2.0);
        EXPECT_EQ(diag(*s.L, 1), 3.0);
        EXPECT_EQ(diag(*s.L, 2), 4.0);
        EXPECT_GT(s.L->beta, 0.0);
        EXPECT_EQ(s.L->betaApplied, 0.0);  // nothing was added
    }
}

// A dense order-8 factor: the chains the kernels take, and every width gives the values of
// width 1.
TEST(QuarnSimplicial, ChainsOfADenseFactor) {
    Simplicial s;
    simplicial(
        s,
        [](MatrixCommon& c) {
            std::vector<Entry> e;
            for (int32_t j = 0; j < 8; ++j)
                for (int32_t i = j; i < 8; ++i) e.push_back({i, j, i == j ? 10.0 : 1.0 / (1 + i + j)});
            return lowerMatrix(c, 8, e);
        },
        true, ORDERING_NATURAL);
    ASSERT_TRUE(s.factored);
    const Factor* L = s.L.get();
    const std::pair<int32_t, int32_t> forward[] = {{0, 3}, {3, 3}, {6, 1}, {7, 1}};
    for (auto [j, chain] : forward) EXPECT_EQ(simplicialForwardChain(L, j), chain) << j;
    for (int32_t width : {1, 2, 3}) {
        const std::pair<int32_t, int32_t> backward[] = {{7, 3}, {4, 3}, {1, 1}, {0, 1}};
        for (auto [j, chain] : backward) EXPECT_EQ(simplicialBackwardChain(L, j, width), chain) << j << " " << width;
    }
    const std::pair<int32_t, int32_t> backward4[] = {{7, 2}, {5, 2}, {3, 1}, {2, 1}, {1, 1}, {0, 1}};
    for (auto [j, chain] : backward4) EXPECT_EQ(simplicialBackwardChain(L, j, 4), chain) << j;

    for (bool ll : {true, false}) {
        Simplicial t;
        simplicial(
            t,
            [](MatrixCommon& c) {
                std::vector<Entry> e;
                for (int32_t j = 0; j < 8; ++j)
                    for (int32_t i = j; i < 8; ++i) e.push_back({i, j, i == j ? 10.0 : 1.0 / (1 + i + j)});
                return lowerMatrix(c, 8, e);
            },
            ll, ORDERING_NATURAL);
        DensePtr B = randomRhs(t.common, 8, 4);
        for (int32_t sys : {SOLVE_A, SOLVE_LD, SOLVE_DLT, SOLVE_L, SOLVE_LT, SOLVE_D}) {
            DensePtr X4 = own(solve(sys, t.L.get(), B.get(), t.common), t.common);
            ASSERT_TRUE(X4);
            for (uint64_t c = 0; c < 4; ++c) {
                DenseMatrix column = *B;
                column.ncol = 1;
                column.nzmax = 8;
                column.values = B->realValues() + 8 * c;
                DensePtr X1 = own(solve(sys, t.L.get(), &column, t.common), t.common);
                ASSERT_TRUE(X1);
                for (uint64_t i = 0; i < 8; ++i)
                    EXPECT_NEAR(X4->realValues()[8 * c + i], X1->realValues()[i], 1e-14) << ll << sys << c << i;
            }
        }
        DensePtr X = own(solve(SOLVE_A, t.L.get(), B.get(), t.common), t.common);
        for (uint64_t c = 0; c < 4; ++c)
            EXPECT_LE(residual(t.A.get(), X->realValues() + 8 * c, B->realValues() + 8 * c), 1e-14);
    }
}

// D of an LDL' factor with d = -2: halves and negates.
TEST(QuarnSimplicial, DiagonalSolveWithNegativePivot) {
    Simplicial s;
    simplicial(
        s, [](MatrixCommon& c) { return lowerMatrix(c, 3, {{0, 0, -2}, {1, 1, 1}, {2, 2, 4}}, -7); }, false,
        ORDERING_NATURAL);
    ASSERT_TRUE(s.factored);
    EXPECT_EQ(diag(*s.L, 0), -2.0);
    DensePtr B = own(onesDense(3, 1, 1, s.common), s.common);
    const double damping = 1.0 / (2.0 * s.L->betaApplied / s.L->factorDiagRange[1] + 1.0);
    DensePtr X = own(solve(SOLVE_D, s.L.get(), B.get(), s.common), s.common);
    ASSERT_TRUE(X);
    EXPECT_DOUBLE_EQ(X->realValues()[0], -0.5 * damping);
    EXPECT_DOUBLE_EQ(X->realValues()[2], 0.25 * damping);
}

}  // namespace
