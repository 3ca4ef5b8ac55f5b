#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "../FactorTestUtil.h"

namespace {

using namespace quarn_test;
using Complex = std::complex<double>;

using Factored = Analysed;

template <class Make>
void factored(Factored& f, Make make) {
    analyse(f, make);
    ASSERT_TRUE(f.L);
    FactorParameter param;
    ASSERT_TRUE(factorizeMatrix(f.A.get(), f.L.get(), param, f.common));
}

// A real n x nrhs right-hand side with random entries (leading dimension ld >= n).
DensePtr randomRhs(MatrixCommon& common, uint64_t n, uint64_t nrhs, uint64_t ld = 0, uint32_t seed = 11) {
    if (ld == 0) ld = n;
    DensePtr B = own(allocateDense(n, nrhs, ld, 1, common), common);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (uint64_t k = 0; k < B->nzmax; ++k) B->realValues()[k] = u(rng);
    return B;
}

const double* column(const DenseMatrix* X, uint64_t j) { return X->realValues() + j * X->leadingDim; }

TEST(QuarnSolve, SolvesLaplacianAndQuasiDefiniteSystems) {
    for (bool quasi : {false, true}) {
        Factored f;
        factored(f, [quasi](MatrixCommon& c) { return quasi ? quasiDefinite(c, 8, 30, 1.0) : gridLaplacian(c, 20, 20); });
        for (uint64_t nrhs : {1, 3}) {
            DensePtr B = randomRhs(f.common, f.L->n, nrhs);
            DensePtr X = own(solve(SOLVE_A, f.L.get(), B.get(), f.common), f.common);
            ASSERT_TRUE(X);
            EXPECT_EQ(X->nrow, f.L->n);
            EXPECT_EQ(X->ncol, nrhs);
            EXPECT_EQ(X->xtype, 1);
            for (uint64_t j = 0; j < nrhs; ++j)
                EXPECT_LE(residual(f.A.get(), column(X.get(), j), column(B.get(), j)), 1e-10) << quasi << " " << nrhs;
        }
    }
}

// The scheduled one-column solve (forced onto teams) equals the serial one up to rounding.
TEST(QuarnSolve, ScheduledAndSerialOneColumnSolvesAgree) {
    Factored f;
    f.common.threadCount = 4;
    factored(f, [](MatrixCommon& c) { return gridLaplacian(c, 40, 40); });
    ASSERT_TRUE(f.L->useSchedule);
    f.L->parallelSolveEntries = 0;
    DensePtr B = randomRhs(f.common, f.L->n, 1);
    DensePtr scheduled = own(solve(SOLVE_A, f.L.get(), B.get(), f.common), f.common);
    f.L->useSchedule = false;
    DensePtr serial = own(solve(SOLVE_A, f.L.get(), B.get(), f.common), f.common);
    ASSERT_TRUE(scheduled && serial);
    for (uint64_t i = 0; i < f.L->n; ++i)
        EXPECT_NEAR(scheduled->realValues()[i], serial->realValues()[i], 1e-12 * (1 + std::fabs(serial->realValues()[i])));
    EXPECT_LE(residual(f.A.get(), scheduled->realValues(), B->realValues()), 1e-10);
}

// With beta = 0: P, LD, DL', P' in a chain are A; D of an LL' factor is the identity; P and
// P' undo each other.
TEST(QuarnSolve, PartsComposeToTheWholeSolve) {
    for (bool quasi : {false, true}) {
        Factored f;
        factored(f, [quasi](MatrixCommon& c) { return quasi ? quasiDefinite(c, 6, 20, 1.0) : gridLaplacian(c, 9, 9); });
        ASSERT_EQ(f.L->beta, 0.0);
        DensePtr B = randomRhs(f.common, f.L->n, 2);
        DensePtr X = own(solve(SOLVE_A, f.L.get(), B.get(), f.common), f.common);
        // D = diag(+-1) of an LDL' factor would be applied twice by LD and DL'.
        const std::vector<std::vector<int32_t>> chains =
            quasi ? std::vector<std::vector<int32_t>>{{SOLVE_LD, SOLVE_LT, SOLVE_PT}, {SOLVE_L, SOLVE_DLT, SOLVE_PT}}
                  : std::vector<std::vector<int32_t>>{{SOLVE_LD, SOLVE_DLT, SOLVE_PT}};
        for (const auto& chain : chains) {
            DensePtr Y = own(solve(SOLVE_P, f.L.get(), B.get(), f.common), f.common);
            for (int32_t sys : chain) Y = own(solve(sys, f.L.get(), Y.get(), f.common), f.common);
            ASSERT_TRUE(X && Y);
            for (uint64_t k = 0; k < X->nzmax; ++k) EXPECT_NEAR(Y->realValues()[k], X->realValues()[k], 1e-12);
        }
        DensePtr Z = own(solve(SOLVE_LDLT, f.L.get(), B.get(), f.common), f.common);
        DensePtr W = own(solve(SOLVE_L, f.L.get(), B.get(), f.common), f.common);
        if (!quasi) {
            W = own(solve(SOLVE_LT, f.L.get(), W.get(), f.common), f.common);
            for (uint64_t k = 0; k < Z->nzmax; ++k) EXPECT_NEAR(W->realValues()[k], Z->realValues()[k], 1e-12);
            DensePtr D = own(solve(SOLVE_D, f.L.get(), B.get(), f.common), f.common);
            for (uint64_t k = 0; k < B->nzmax; ++k) EXPECT_EQ(D->realValues()[k], B->realValues()[k]);
        } else {
            DensePtr D = own(solve(SOLVE_D, f.L.get(), B.get(), f.common), f.common);
            for (uint64_t i = 0; i < f.L->n; ++i)
                EXPECT_EQ(D->realValues()[i], B->realValues()[i] / f.L->pivotSign[i]);
        }
    }
    // perm (2, 0, 1): P puts row 2 first, P' brings it back.
    MatrixCommon common;
    FactorPtr L = own(allocateFactor(3, common), common);
    L->perm[0] = 2;
    L->perm[1] = 0;
    L->perm[2] = 1;
    L->ordering = ORDERING_GIVEN;
    L->xtype = 1;
    double dummy = 0;
    L->values = &dummy;  // a numeric kind for the checks; the permutations never read it
    DensePtr B = randomRhs(common, 3, 2);
    DensePtr P = own(solve(SOLVE_P, L.get(), B.get(), common), common);
    ASSERT_TRUE(P);
    EXPECT_EQ(P->realValues()[0], B->realValues()[2]);
    EXPECT_EQ(P->realValues()[3], B->realValues()[5]);
    DensePtr Back = own(solve(SOLVE_PT, L.get(), P.get(), common), common);
    for (uint64_t k = 0; k < 6; ++k) EXPECT_EQ(Back->realValues()[k], B->realValues()[k]);
    L->values = nullptr;
    L->xtype = 0;
}

TEST(QuarnSolve, ArgumentChecks) {
    Factored f;
    factored(f, [](MatrixCommon& c) { return gridLaplacian(c, 5, 5); });
    DensePtr B = randomRhs(f.common, 25, 1);
    DensePtr Short = randomRhs(f.common, 24, 1);
    DenseMatrix* X = nullptr;
    DenseMatrix *Y = nullptr, *E = nullptr;
    f.common.status = 6;
    EXPECT_FALSE(solve2(9, f.L.get(), B.get(), nullptr, &X, nullptr, &Y, &E, f.common));
    EXPECT_FALSE(solve2(-1, f.L.get(), B.get(), nullptr, &X, nullptr, &Y, &E, f.common));
    EXPECT_FALSE(solve2(SOLVE_A, f.L.get(), Short.get(), nullptr, &X, nullptr, &Y, &E, f.common));
    B->leadingDim = 24;
    EXPECT_FALSE(solve2(SOLVE_A, f.L.get(), B.get(), nullptr, &X, nullptr, &Y, &E, f.common));
    B->leadingDim = 25;
    EXPECT_EQ(f.common.status, 6);
    EXPECT_EQ(X, nullptr);
    EXPECT_EQ(Y, nullptr);

    // No columns: an n x 0 result.
    DensePtr Empty = own(allocateDense(25, 0, 25, 1, f.common), f.common);
    DensePtr Z = own(solve(SOLVE_A, f.L.get(), Empty.get(), f.common), f.common);
    ASSERT_TRUE(Z);
    EXPECT_EQ(Z->nrow, 25u);
    EXPECT_EQ(Z->ncol, 0u);

    // A larger leading dimension is read at its stride; the result is packed.
    DensePtr Wide = randomRhs(f.common, 25, 2, 31);
    DensePtr W = own(solve(SOLVE_A, f.L.get(), Wide.get(), f.common), f.common);
    ASSERT_TRUE(W);
    EXPECT_EQ(W->leadingDim, 25u);
    for (uint64_t j = 0; j < 2; ++j) EXPECT_LE(residual(f.A.get(), column(W.get(), j), column(Wide.get(), j)), 1e-10);
    DensePtr Pt = own(solve(SOLVE_PT, f.L.get(), Wide.get(), f.common), f.common);
    for (uint64_t k = 0; k < 25; ++k)
        EXPECT_EQ(Pt->realValues()[25 + uint64_t(f.L->perm[k])], Wide->realValues()[31 + k]);
}

// solveInto refuses an X that is not the result's shape and kind, and leaves it alone.
TEST(QuarnSolve, SolveIntoChecksTheCallersMatrix) {
    Factored f;
    factored(f, [](MatrixCommon& c) { return gridLaplacian(c, 5, 5); });
    DensePtr B = randomRhs(f.common, 25, 2);
    for (auto [nrow, ncol, ld, xtype] : {std::tuple{25, 1, 25, 1}, {24, 2, 24, 1}, {25, 2, 26, 1}, {25, 2, 25, 2}}) {
        DensePtr X = own(allocateDense(uint64_t(nrow), uint64_t(ncol), uint64_t(ld), xtype, f.common), f.common);
        DenseMatrix* before = X.get();
        void* values = X->values;
        X->realValues()[0] = 123.0;
        EXPECT_FALSE(solveInto(SOLVE_A, f.L.get(), B.get(), X.get(), f.common));
        EXPECT_EQ(X.get(), before);
        EXPECT_EQ(X->values, values);
        EXPECT_EQ(X->realValues()[0], 123.0);
    }
    DensePtr X = own(allocateDense(25, 2, 25, 1, f.common), f.common);
    ASSERT_TRUE(solveInto(SOLVE_A, f.L.get(), B.get(), X.get(), f.common));
    for (uint64_t j = 0; j < 2; ++j) EXPECT_LE(residual(f.A.get(), column(X.get(), j), column(B.get(), j)), 1e-10);
}

// A regularised factor damps the solution of the systems with the factor's values only.
TEST(QuarnSolve, DampingOfARegularisedFactor) {
    Factored f;
    factored(f, [](MatrixCommon& c) { return quasiDefinite(c, 5, 10, 1.0); });
    DensePtr B = randomRhs(f.common, f.L->n, 1);
    std::vector<DensePtr> plain;
    for (int32_t sys = 0; sys <= SOLVE_PT; ++sys) plain.push_back(own(solve(sys, f.L.get(), B.get(), f.common), f.common));
    f.L->beta = 1e-8;
    f.L->factorDiagRange[1] = 1.0;
    for (int32_t sys = 0; sys <= SOLVE_PT; ++sys) {
        DensePtr X = own(solve(sys, f.L.get(), B.get(), f.common), f.common);
        ASSERT_TRUE(X);
        const bool damped = sys <= SOLVE_LT || sys == SOLVE_D;  // D: the factor is LDL'
        const double scale = damped ? 1.0 / (1.0 + 2e-8) : 1.0;
        for (uint64_t i = 0; i < f.L->n; ++i)
            EXPECT_EQ(X->realValues()[i], plain[size_t(sys)]->realValues()[i] * scale) << sys;
    }
    // D of an LL' factor, P and P' are never damped.
    Factored g;
    factored(g, [](MatrixCommon& c) { return gridLaplacian(c, 4, 4); });
    DensePtr C = randomRhs(g.common, 16, 1);
    for (int32_t sys : {SOLVE_D, SOLVE_P, SOLVE_PT}) {
        g.L->beta = 0;
        DensePtr Plain = own(solve(sys, g.L.get(), C.get(), g.common), g.common);
        g.L->beta = 1e-8;
        g.L->factorDiagRange[1] = 1.0;
        DensePtr X = own(solve(sys, g.L.get(), C.get(), g.common), g.common);
        for (uint64_t i = 0; i < 16; ++i) EXPECT_EQ(X->realValues()[i], Plain->realValues()[i]) << sys;
    }
}

// A real factor with a complex right-hand side solves both parts with the real factor.
TEST(QuarnSolve, ComplexRightHandSides) {
    for (bool zomplex : {false, true}) {
        Factored f;
        factored(f, [](MatrixCommon& c) { return gridLaplacian(c, 6, 6); });
        f.common.preferZomplex = zomplex;
        const uint64_t n = f.L->n;
        DensePtr Bc = own(allocateDense(n, 1, n, 2, f.common), f.common);
        DensePtr Re = randomRhs(f.common, n, 1, 0, 3), Im = randomRhs(f.common, n, 1, 0, 4);
        for (uint64_t i = 0; i < n; ++i) {
            Bc->realValues()[2 * i] = Re->realValues()[i];
            Bc->realValues()[2 * i + 1] = Im->realValues()[i];
        }
        DensePtr X = own(solve(SOLVE_A, f.L.get(), Bc.get(), f.common), f.common);
        DensePtr Xr = own(solve(SOLVE_A, f.L.get(), Re.get(), f.common), f.common);
        DensePtr Xi = own(solve(SOLVE_A, f.L.get(), Im.get(), f.common), f.common);
        ASSERT_TRUE(X && Xr && Xi);
        EXPECT_EQ(X->xtype, zomplex ? 3 : 2);
        for (uint64_t i = 0; i < n; ++i) {
            const double re = zomplex ? X->realValues()[i] : X->realValues()[2 * i];
            const double im = zomplex ? X->imagValues[i] : X->realValues()[2 * i + 1];
            EXPECT_NEAR(re, Xr->realValues()[i], 1e-13);
            EXPECT_NEAR(im, Xi->realValues()[i], 1e-13);
        }
    }
}

// A complex factor solves a complex system.
TEST(QuarnSolve, ComplexFactor) {
    MatrixCommon common;
    lorrinCommon(common);
    const int32_t w = 5, n = w * w;
    std::vector<int32_t> colPtr{0}, rows;
    std::vector<Complex> values;
    for (int32_t j = 0; j < n; ++j) {
        rows.push_back(j);
        values.push_back(5.0);
        if (j % w + 1 < w) {
            rows.push_back(j + 1);
            values.push_back({-1.0, 0.5});
        }
        if (j + w < n) {
            rows.push_back(j + w);
            values.push_back({-1.0, -0.5});
        }
        colPtr.push_back(int32_t(rows.size()));
    }
    MatrixPtr A = own(allocateSparse(uint64_t(n), uint64_t(n), rows.size(), true, true, -6, 2, common), common);
    std::copy(colPtr.begin(), colPtr.end(), A->colPtr);
    std::copy(rows.begin(), rows.end(), A->rowIndex);
    std::copy(values.begin(), values.end(), static_cast<Complex*>(A->values));
    FactorPtr L = own(analyzeMatrix(A.get(), lorrinParameter(), common), common);
    FactorParameter param;
    ASSERT_TRUE(factorizeMatrix(A.get(), L.get(), param, common));
    for (uint64_t nrhs : {1, 2}) {
        DensePtr B = own(allocateDense(uint64_t(n), nrhs, uint64_t(n), 2, common), common);
        for (uint64_t k = 0; k < B->nzmax; ++k) static_cast<Complex*>(B->values)[k] = Complex(double(k % 7), 1.0);
        DensePtr X = own(solve(SOLVE_A, L.get(), B.get(), common), common);
        ASSERT_TRUE(X);
        EXPECT_EQ(X->xtype, 2);
        DensePtr R = own(copyDense(B.get(), common), common);
        const double minusOne[2] = {-1.0, 0.0}, one[2] = {1.0, 0.0};
        ASSERT_TRUE(A->multiplyDense(false, minusOne, one, X.get(), R.get(), common));
        double worst = 0;
        for (uint64_t k = 0; k < R->nzmax; ++k) worst = std::max(worst, std::abs(static_cast<Complex*>(R->values)[k]));
        EXPECT_LE(worst, 1e-10) << nrhs;
    }
}

// ---- layout routines ----------------------------------------------------------------------

TEST(QuarnRhsLayout, ColumnAndRowForms) {
    MatrixCommon common;
    // B: 3 x 2 complex with leading dimension 4.
    DensePtr B = own(allocateDense(3, 2, 4, 2, common), common);
    for (uint64_t j = 0; j < 2; ++j)
        for (uint64_t i = 0; i < 3; ++i)
            static_cast<Complex*>(B->values)[i + 4 * j] = Complex(double(10 * j + i), -double(10 * j + i));
    const int32_t perm[] = {2, 0, 1};
    // A real column-form work matrix: real parts, then imaginary parts, of each column.
    DensePtr Y = own(allocateDense(3, 4, 3, 1, common), common);
    permuteRhs(B.get(), perm, 0, 5, Y.get());
    EXPECT_EQ(Y->ncol, 4u);
    EXPECT_EQ(std::vector<double>(Y->realValues(), Y->realValues() + 12),
              (std::vector<double>{2, 0, 1, -2, 0, -1, 12, 10, 11, -12, -10, -11}));
    DensePtr X = own(allocateDense(3, 2, 3, 3, common), common);
    unpermuteSolution(Y.get(), perm, 0, 2, X.get());
    for (uint64_t j = 0; j < 2; ++j)
        for (uint64_t i = 0; i < 3; ++i) {
            EXPECT_EQ(X->realValues()[i + 3 * j], double(10 * j + i));
            EXPECT_EQ(X->imagValues[i + 3 * j], -double(10 * j + i));
        }
    // Row form: a block of four from column 1 holds one column.
    DensePtr R = own(allocateDense(8, 3, 8, 1, common), common);
    permuteTransposeRhs(B.get(), nullptr, 1, 4, R.get());
    EXPECT_EQ(R->nrow, 2u);
    EXPECT_EQ(R->ncol, 3u);
    EXPECT_EQ(std::vector<double>(R->realValues(), R->realValues() + 6), (std::vector<double>{10, -10, 11, -11, 12, -12}));
    DensePtr Xc = own(allocateDense(3, 2, 3, 2, common), common);
    unpermuteTransposeSolution(R.get(), nullptr, 1, 4, Xc.get());
    EXPECT_EQ(static_cast<Complex*>(Xc->values)[4], Complex(11, -11));
    // Beyond the last column: an empty block.
    permuteRhs(B.get(), perm, 2, 1, Y.get());
    EXPECT_EQ(Y->ncol, 0u);
}

}  // namespace
