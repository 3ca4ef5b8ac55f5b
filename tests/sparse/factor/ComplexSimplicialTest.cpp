#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <random>
#include <vector>

#include "../FactorTestUtil.h"

namespace {

using namespace quarn_test;
using cplx = std::complex<double>;

struct CEntry {
    int32_t row, col;
    cplx value;
};

// A packed complex (xtype 2) or zomplex (3) matrix from entries sorted by column.
MatrixPtr complexMatrix(MatrixCommon& c, uint64_t n, const std::vector<CEntry>& e, int32_t stype, int32_t xtype) {
    std::vector<Entry> pattern;
    for (const CEntry& x : e) pattern.push_back({x.row, x.col, 0.0});
    MatrixPtr A = own(buildMatrix(c, n, n, pattern, stype, xtype), c);
    for (size_t k = 0; k < e.size(); ++k) {
        if (xtype == 2) {
            A->realValues()[2 * k] = e[k].value.real();
            A->realValues()[2 * k + 1] = e[k].value.imag();
        } else {
            A->realValues()[k] = e[k].value.real();
            A->imagValues[k] = e[k].value.imag();
        }
    }
    return A;
}

// The lower triangle of a Hermitian matrix on a w x w grid: diagonal `diagonal`,
// neighbours -1 + 0.5i.
std::vector<CEntry> hermitianGrid(int32_t w, double diagonal) {
    std::vector<CEntry> e;
    for (const Entry& x : gridEntries(w, w, diagonal))
        e.push_back({x.row, x.col, x.row == x.col ? cplx(x.value) : cplx(-1.0, 0.5)});
    return e;
}

cplx valueAt(const DenseMatrix* X, uint64_t p) {
    if (X->xtype == 1) return X->realValues()[p];
    if (X->xtype == 2) return {X->realValues()[2 * p], X->realValues()[2 * p + 1]};
    return {X->realValues()[p], X->imagValues[p]};
}

// max |M x - b| / max |b| with M the Hermitian matrix of the lower entries, or, with
// `product`, M = A A^H of the unsymmetric entries.
double complexResidual(const std::vector<CEntry>& e, uint64_t n, bool product, const DenseMatrix* X,
                       const DenseMatrix* B, uint64_t column) {
    std::vector<cplx> x(n), r(n, 0.0), t(n, 0.0);
    for (uint64_t i = 0; i < n; ++i) x[i] = valueAt(X, column * n + i);
    if (product) {
        for (const CEntry& a : e) t[size_t(a.col)] += std::conj(a.value) * x[size_t(a.row)];  // A^H x
        for (const CEntry& a : e) r[size_t(a.row)] += a.value * t[size_t(a.col)];
    } else {
        for (const CEntry& a : e) {
            r[size_t(a.row)] += a.value * x[size_t(a.col)];
            if (a.row != a.col) r[size_t(a.col)] += std::conj(a.value) * x[size_t(a.row)];
        }
    }
    double num = 0, den = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const cplx b = valueAt(B, column * n + i);
        num = std::max(num, std::abs(r[i] - b));
        den = std::max(den, std::abs(b));
    }
    return num / den;
}

DensePtr complexRhs(MatrixCommon& c, uint64_t n, uint64_t nrhs, int32_t xtype) {
    DensePtr B = own(zerosDense(n, nrhs, xtype, c), c);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (uint64_t p = 0; p < n * nrhs; ++p) {
        if (xtype == 1) {
            B->realValues()[p] = u(rng);
        } else if (xtype == 2) {
            B->realValues()[2 * p] = u(rng);
            B->realValues()[2 * p + 1] = u(rng);
        } else {
            B->realValues()[p] = u(rng);
            B->imagValues[p] = u(rng);
        }
    }
    return B;
}

// Simplicial complex and zomplex factors (L L^H and L D L^H) of a Hermitian matrix, and of
// A A^H for an unsymmetric A: every solve meets its system.
TEST(QuarnComplexSimplicial, FactorsAndSolvesHermitianAndProductForms) {
    const int32_t w = 6;
    const uint64_t n = uint64_t(w * w);
    std::vector<CEntry> hermitian = hermitianGrid(w, 6.0), general;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    for (uint64_t j = 0; j < n; ++j) {
        // Column j: the diagonal and rows j + 1 and 7 j + 3 (mod n) when they differ from it.
        std::vector<int32_t> rowsOf{int32_t(j)};
        for (uint64_t i : {(j + 1) % n, (j * 7 + 3) % n})
            if (std::find(rowsOf.begin(), rowsOf.end(), int32_t(i)) == rowsOf.end()) rowsOf.push_back(int32_t(i));
        for (int32_t i : rowsOf) general.push_back({i, int32_t(j), i == int32_t(j) ? cplx(3.0, 0.2) : cplx(u(rng), u(rng))});
    }
    std::stable_sort(general.begin(), general.end(), [](const CEntry& a, const CEntry& b) {
        return a.col != b.col ? a.col < b.col : a.row < b.row;
    });
    for (int32_t xtype : {2, 3})
        for (bool product : {false, true})
            for (bool ll : {true, false}) {
                SCOPED_TRACE(testing::Message() << "xtype " << xtype << " product " << product << " ll " << ll);
                MatrixCommon common;
                common.supernodalMode = 0;
                common.finalLL = ll;
                const std::vector<CEntry>& e = product ? general : hermitian;
                MatrixPtr A = complexMatrix(common, n, e, product ? 0 : -6, xtype);
                AnalyzeParameter p;
                FactorPtr L = own(analyzeMatrix(A.get(), p, common), common);
                ASSERT_TRUE(L);
                ASSERT_FALSE(L->isSuper);
                FactorParameter fp;
                ASSERT_TRUE(factorizeMatrix(A.get(), L.get(), fp, common));
                EXPECT_EQ(L->xtype, xtype);
                EXPECT_EQ(L->numericState, 2);
                for (int32_t bkind : {1, xtype}) {
                    DensePtr B = complexRhs(common, n, 2, bkind);
                    DensePtr X = own(solve(SOLVE_A, L.get(), B.get(), common), common);
                    ASSERT_TRUE(X);
                    EXPECT_EQ(X->xtype, 2);
                    for (uint64_t c = 0; c < 2; ++c) EXPECT_LE(complexResidual(e, n, product, X.get(), B.get(), c), 1e-12);
                }
                // L (D) L^H through its parts: P' (L^H \ (D \ (L \ P b))) is the solve of A.
                if (!ll) {
                    DensePtr B = complexRhs(common, n, 1, xtype);
                    DensePtr y = own(solve(SOLVE_P, L.get(), B.get(), common), common);
                    for (int32_t sys : {SOLVE_L, SOLVE_D, SOLVE_LT, SOLVE_PT}) {
                        y = own(solve(sys, L.get(), y.get(), common), common);
                        ASSERT_TRUE(y);
                    }
                    EXPECT_LE(complexResidual(e, n, product, y.get(), B.get(), 0), 1e-12);
                }
            }
}

// The sparse-subset form on a complex simplicial factor: the listed rows of L \ b, equal to
// the dense solve there.
TEST(QuarnComplexSimplicial, SparseSubsetSolve) {
    MatrixCommon common;
    common.supernodalMode = 0;
    common.finalLL = true;
    const uint64_t n = 36;
    MatrixPtr A = complexMatrix(common, n, hermitianGrid(6, 6.0), -6, 2);
    AnalyzeParameter p;
    FactorPtr L = own(analyzeMatrix(A.get(), p, common), common);
    FactorParameter fp;
    ASSERT_TRUE(factorizeMatrix(A.get(), L.get(), fp, common));
    DensePtr b = own(zerosDense(n, 1, 2, common), common);
    b->realValues()[2 * 5] = 1.0;
    b->realValues()[2 * 5 + 1] = -2.0;
    std::vector<Entry> one{{5, 0, 1.0}};
    MatrixPtr Bset = own(buildMatrix(common, n, 1, one, 0, 0), common);
    DenseMatrix *X = nullptr, *Y = nullptr, *E = nullptr;
    CSCMatrix* Xset = nullptr;
    ASSERT_TRUE(solve2(SOLVE_L, L.get(), b.get(), Bset.get(), &X, &Xset, &Y, &E, common));
    DensePtr dense = own(solve(SOLVE_L, L.get(), b.get(), common), common);
    const std::vector<int32_t> listed = rows(Xset, 0);
    EXPECT_FALSE(listed.empty());
    for (int32_t k : listed) EXPECT_LT(std::abs(valueAt(X, uint64_t(k)) - valueAt(dense.get(), uint64_t(k))), 1e-14);
    for (uint64_t i = 0; i < n; ++i) {
        if (std::find(listed.begin(), listed.end(), int32_t(i)) == listed.end()) {
            EXPECT_EQ(valueAt(dense.get(), i), cplx(0.0));
        }
    }
    freeDense(&X, common);
    freeDense(&Y, common);
    freeDense(&E, common);
    freeSparse(&Xset, common);
}

// The masked row factorisation: without a mask but with the row order k -> k + 1 it is the
// plain factorisation; a masked row contributes nothing to the rows after it; the beta pair
// gets L's beta after a first-attempt success.
TEST(QuarnComplexSimplicial, MaskedRowFactorisation) {
    const int32_t n = 8;
    std::vector<Entry> tri;
    for (int32_t j = 0; j < n; ++j) {
        tri.push_back({j, j, 4.0});
        if (j + 1 < n) tri.push_back({j + 1, j, -1.0});
    }
    auto factor = [&](const int32_t* mask, const int32_t* order, double beta[2]) {
        MatrixCommon common;
        common.supernodalMode = 0;
        MatrixPtr A = own(buildMatrix(common, n, n, tri, -6), common);
        MatrixPtr S = own(transposeSparse(A.get(), 2, common), common);
        AnalyzeParameter p;
        p.ordering = ORDERING_NATURAL;
        FactorPtr L = own(analyzeMatrix(A.get(), p, common), common);
        L->isLL = true;
        L->beta = 0.5;
        L->betaApplied = 0.25;
        FactorParameter fp;
        EXPECT_TRUE(rowFactorizeMasked(S.get(), nullptr, beta, 0, n, mask, 1, order, L.get(), fp, common));
        EXPECT_EQ(L->numericState, 2);
        std::vector<std::vector<double>> columns;
        for (int32_t j = 0; j < n; ++j) {
            const double* v = static_cast<const double*>(L->values) + L->colPtr[j];
            columns.emplace_back(v, v + L->colNz[j]);
        }
        return columns;
    };
    std::vector<int32_t> order(n), mask(n, 0);
    for (int32_t k = 0; k < n; ++k) order[size_t(k)] = k + 1;
    double beta[2] = {0, 0};
    const auto plain = factor(nullptr, nullptr, beta);
    EXPECT_EQ(beta[0], 0.0);  // rowFactorize: a first-attempt success leaves the pair
    const auto ordered = factor(mask.data(), order.data(), beta);
    EXPECT_EQ(ordered, plain);
    EXPECT_EQ(beta[0], 0.5);
    EXPECT_EQ(beta[1], 0.25);
    mask[3] = 1;
    const auto masked = factor(mask.data(), order.data(), beta);
    EXPECT_EQ(masked[3][1], 0.0);            // L(4, 3)
    EXPECT_DOUBLE_EQ(masked[4][0], 2.0);     // L(4, 4) = sqrt(A(4, 4))
    for (int32_t j : {0, 1, 2}) EXPECT_EQ(masked[size_t(j)], plain[size_t(j)]);
}

}  // namespace
