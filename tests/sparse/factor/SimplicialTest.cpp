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

// A dense symmetric positive definite matrix of order 8.
CSCMatrix* denseEight(MatrixCommon& c) {
    std::vector<Entry> e;
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = j; i < 8; ++i) e.push_back({i, j, i == j ? 10.0 : 1.0 / (1 + i + j)});
    return lowerMatrix(c, 8, e);
}

// A dense order-8 factor: the chains the kernels take, and every width gives the values of
// width 1.
TEST(QuarnSimplicial, ChainsOfADenseFactor) {
    Simplicial s;
    simplicial(
        s,
        denseEight,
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
            denseEight,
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

namespace {

// The parent of column i in a simplicial factor's tree.
int32_t parentOf(const Factor& L, int32_t i) { return L.colNz[i] >= 2 ? L.rowIndex[L.colPtr[i] + 1] : -1; }

// A one-column pattern with the given rows (stype 0).
MatrixPtr patternColumn(MatrixCommon& c, uint64_t n, const std::vector<int32_t>& rowsIn) {
    std::vector<Entry> e;
    for (int32_t r : rowsIn) e.push_back({r, 0, 1.0});
    return own(buildMatrix(c, n, 1, e, 0, 0, false), c);
}

TEST(QuarnSimplicialPatterns, LsolvePatternIsTheEntryAndItsAncestors) {
    Simplicial s;
    simplicial(s, [](MatrixCommon& c) { return gridLaplacian(c, 6, 6); }, true);
    ASSERT_TRUE(s.factored);
    const uint64_t n = s.L->n;
    MatrixPtr R = own(allocateSparse(n, 1, n, false, true, 0, 0, s.common), s.common);
    for (int32_t j : {0, 7, 20, int32_t(n) - 1}) {
        MatrixPtr B = patternColumn(s.common, n, {j});
        ASSERT_TRUE(lsolvePattern(B.get(), s.L.get(), R.get(), s.common));
        std::vector<int32_t> expected;
        for (int32_t i = j; i != -1; i = parentOf(*s.L, i)) expected.push_back(i);
        EXPECT_EQ(rows(R.get(), 0), expected) << j;
    }
    // A lower-stored right-hand side is refused.
    MatrixPtr lower = own(gridLaplacian(s.common, 6, 6), s.common);
    EXPECT_FALSE(lsolvePattern(lower.get(), s.L.get(), R.get(), s.common));
}

TEST(QuarnSimplicialPatterns, SparseSubsetSolve) {
    Simplicial s;
    simplicial(s, [](MatrixCommon& c) { return gridLaplacian(c, 8, 8); }, true);
    ASSERT_TRUE(s.factored);
    ASSERT_NE(s.L->ordering, ORDERING_NATURAL);
    const uint64_t n = s.L->n;
    DensePtr b = own(zerosDense(n, 1, 1, s.common), s.common);
    b->realValues()[5] = 1.0;
    b->realValues()[40] = -2.0;
    MatrixPtr Bset = patternColumn(s.common, n, {5, 40});
    DensePtr dense = own(solve(SOLVE_A, s.L.get(), b.get(), s.common), s.common);
    // solve damps by the applied shift, solve2 does not: none was applied here.
    ASSERT_EQ(s.L->betaApplied, 0.0);
    DenseMatrix *X = nullptr, *Y = nullptr, *E = nullptr;
    CSCMatrix* Xset = nullptr;
    ASSERT_TRUE(solve2(SOLVE_A, s.L.get(), b.get(), Bset.get(), &X, &Xset, &Y, &E, s.common));
    ASSERT_TRUE(s.L->invPerm);
    const int32_t* inverse = s.L->invPerm;
    std::vector<int32_t> listed = rows(Xset, 0);
    EXPECT_FALSE(listed.empty());
    for (int32_t k : listed) EXPECT_NEAR(X->realValues()[k], dense->realValues()[k], 1e-12) << k;
    // The inverse permutation is built once.
    ASSERT_TRUE(solve2(SOLVE_A, s.L.get(), b.get(), Bset.get(), &X, &Xset, &Y, &E, s.common));
    EXPECT_EQ(s.L->invPerm, inverse);

    // An empty Bset: empty Xset, X untouched.
    for (uint64_t i = 0; i < n; ++i) X->realValues()[i] = 7.0;
    MatrixPtr empty = patternColumn(s.common, n, {});
    ASSERT_TRUE(solve2(SOLVE_A, s.L.get(), b.get(), empty.get(), &X, &Xset, &Y, &E, s.common));
    EXPECT_EQ(Xset->colPtr[1], 0);
    for (uint64_t i = 0; i < n; ++i) EXPECT_EQ(X->realValues()[i], 7.0);
    freeDense(&X, s.common);
    freeDense(&Y, s.common);
    freeDense(&E, s.common);
    freeSparse(&Xset, s.common);
}

// A supernodal LDL' factor would lose its pivot signs in the conversion: refused. A
// supernodal LL' factor is converted and solves as before.
TEST(QuarnSimplicialPatterns, SubsetFormOfSupernodalFactors) {
    for (bool quasi : {true, false}) {
        Analysed a;
        analyse(a, [quasi](MatrixCommon& c) { return quasi ? quasiDefinite(c, 5, 10, 1.0) : gridLaplacian(c, 6, 6); });
        ASSERT_TRUE(a.L);
        FactorParameter fp;
        ASSERT_TRUE(factorizeMatrix(a.A.get(), a.L.get(), fp, a.common));
        ASSERT_EQ(a.L->isLL, !quasi);
        const uint64_t n = a.L->n;
        DensePtr b = own(zerosDense(n, 1, 1, a.common), a.common);
        b->realValues()[3] = 1.0;
        MatrixPtr Bset = patternColumn(a.common, n, {3});
        DensePtr dense = own(solve(SOLVE_A, a.L.get(), b.get(), a.common), a.common);
        DenseMatrix *X = nullptr, *Y = nullptr, *E = nullptr;
        CSCMatrix* Xset = nullptr;
        const bool ok = solve2(SOLVE_A, a.L.get(), b.get(), Bset.get(), &X, &Xset, &Y, &E, a.common);
        if (quasi) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(a.common.status, kStatusInvalid);
            EXPECT_TRUE(a.L->isSuper);
        } else {
            ASSERT_TRUE(ok);
            EXPECT_FALSE(a.L->isSuper);
            for (int32_t k : rows(Xset, 0)) EXPECT_NEAR(X->realValues()[k], dense->realValues()[k], 1e-12);
            // Later dense solves use the simplicial kernels.
            DensePtr again = own(solve(SOLVE_A, a.L.get(), b.get(), a.common), a.common);
            for (uint64_t i = 0; i < n; ++i) EXPECT_NEAR(again->realValues()[i], dense->realValues()[i], 1e-12);
        }
        freeDense(&X, a.common);
        freeDense(&Y, a.common);
        freeDense(&E, a.common);
        freeSparse(&Xset, a.common);
    }
}

TEST(QuarnSimplicialPatterns, ResymbolKeepsANeededPattern) {
    Simplicial s;
    simplicial(s, [](MatrixCommon& c) { return gridLaplacian(c, 5, 5); }, true, ORDERING_NATURAL);
    ASSERT_TRUE(s.factored);
    std::vector<int32_t> counts(s.L->colNz, s.L->colNz + s.L->n);
    // An upper-stored matrix is refused.
    MatrixPtr upper = own(transposeSparse(s.A.get(), 2, s.common), s.common);
    EXPECT_FALSE(resymbolNoPerm(upper.get(), nullptr, 0, true, s.L.get(), s.common));
    // The factor of the natural order needs every entry: nothing is dropped, packing closes the gaps.
    ASSERT_TRUE(resymbolNoPerm(s.A.get(), nullptr, 0, true, s.L.get(), s.common));
    EXPECT_EQ(std::vector<int32_t>(s.L->colNz, s.L->colNz + s.L->n), counts);
    DensePtr B = randomRhs(s.common, s.L->n, 1);
    DensePtr X = own(solve(SOLVE_A, s.L.get(), B.get(), s.common), s.common);
    EXPECT_LE(residual(s.A.get(), X->realValues(), B->realValues()), 1e-12);
}

// A supernodal factor converted to simplicial form with finalResymbol keeps only the entries
// P A P' reaches: every dropped entry was an exact zero of the amalgamated supernodes, the
// kept ones are unchanged and the solve is still right.
TEST(QuarnSimplicialPatterns, FinalResymbolPrunesAConvertedFactor) {
    Analysed plain, pruned;
    for (Analysed* a : {&plain, &pruned}) {
        analyse(*a, [](MatrixCommon& c) { return gridLaplacian(c, 12, 12); });
        ASSERT_TRUE(a->L);
        ASSERT_TRUE(a->L->isSuper);
        a->common.finalAsIs = false;
        a->common.finalSuper = false;
        a->common.finalLL = true;
        a->common.finalResymbol = a == &pruned;
        FactorParameter fp;
        ASSERT_TRUE(factorizeMatrix(a->A.get(), a->L.get(), fp, a->common));
        ASSERT_FALSE(a->L->isSuper);
    }
    const Factor &P = *plain.L, &R = *pruned.L;
    int64_t plainCount = 0, prunedCount = 0;
    for (uint64_t j = 0; j < P.n; ++j) {
        plainCount += P.colNz[j];
        prunedCount += R.colNz[j];
        const double* pv = static_cast<const double*>(P.values);
        const double* rv = static_cast<const double*>(R.values);
        for (int32_t q = P.colPtr[j], t = R.colPtr[j]; q < P.colPtr[j] + P.colNz[j]; ++q) {
            if (t < R.colPtr[j] + R.colNz[j] && R.rowIndex[t] == P.rowIndex[q]) {
                EXPECT_EQ(rv[t++], pv[q]);
            } else {
                EXPECT_EQ(pv[q], 0.0) << "column " << j << " row " << P.rowIndex[q];
            }
        }
    }
    EXPECT_LT(prunedCount, plainCount);
    EXPECT_EQ(R.colPtr[R.n], prunedCount);  // packed
    DensePtr B = randomRhs(pruned.common, R.n, 2);
    DensePtr X = own(solve(SOLVE_A, pruned.L.get(), B.get(), pruned.common), pruned.common);
    ASSERT_TRUE(X);
    for (int32_t c = 0; c < 2; ++c)
        EXPECT_LE(residual(pruned.A.get(), X->realValues() + c * R.n, B->realValues() + c * R.n), 1e-12);
}

}  // namespace
