#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "supernodal/KolmBlas.h"
#include "supernodal/spd/ScaledProducts.h"

using namespace Tarvo::Kolm;

namespace {

std::vector<std::pair<std::string, int>> gErrors;
void capture(const char* name, int32_t info) { gErrors.push_back({std::string(name, 6), info}); }

std::vector<double> randomMatrix(int rows, int cols, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(size_t(rows) * size_t(cols));
    for (double& v : x) v = u(rng);
    return x;
}

double maxDiff(const std::vector<double>& x, const std::vector<double>& y) {
    double m = 0.0;
    for (size_t i = 0; i < x.size(); ++i) m = std::max(m, std::fabs(x[i] - y[i]));
    return m;
}

}  // namespace

TEST(KolmScaledProducts, UnitDiagonalMatchesDgemmAndDsyrk) {
    const int32_t m = 37, n = 29, k = 80;  // large enough for the threaded split
    const std::vector<double> ones(size_t(k), 1.0);
    for (const char* ta : {"N", "t"})
        for (const char* tb : {"n", "T"}) {
            const bool na = *ta == 'N' || *ta == 'n', nb = *tb == 'N' || *tb == 'n';
            const int32_t lda = na ? m : k, ldb = nb ? k : n, ldc = m + 3;
            const auto a = randomMatrix(lda, na ? k : m, 1), b = randomMatrix(ldb, nb ? n : k, 2);
            auto c = randomMatrix(ldc, n, 3), ref = c;
            const double alpha = 0.7, beta = -1.3;
            KOLM_DGEMM_DIAG(ta, tb, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &ldb, &beta,
                            c.data(), &ldc, ones.data());
            blas::gemm(*ta, *tb, m, n, k, alpha, a.data(), lda, b.data(), ldb, beta, ref.data(), ldc);
            EXPECT_LT(maxDiff(c, ref), 1e-12) << ta << tb;
        }
    const int32_t nn = 90;
    for (const char* uplo : {"U", "l"})
        for (const char* trans : {"N", "T"}) {
            const bool notrans = *trans == 'N';
            const int32_t lda = notrans ? nn : k, ldc = nn;
            const auto a = randomMatrix(lda, notrans ? k : nn, 4);
            auto c = randomMatrix(ldc, nn, 5), ref = c;
            const double alpha = 1.5, beta = 0.5;
            KOLM_DSYRK_DIAG(uplo, trans, &nn, &k, &alpha, a.data(), &lda, &beta, c.data(), &ldc,
                            ones.data());
            blas::syrk(*uplo, *trans, nn, k, alpha, a.data(), lda, beta, ref.data(), ldc);
            EXPECT_LT(maxDiff(c, ref), 1e-12) << uplo << trans;
        }
}

TEST(KolmScaledProducts, ScalingZeroCoefficientsAndTriangles) {
    // A diag(D) B against the product with D folded into A.
    const int32_t m = 4, n = 3, k = 5;
    const auto a = randomMatrix(m, k, 7), b = randomMatrix(k, n, 8);
    const std::vector<double> d{2.0, -1.0, 0.5, 3.0, 0.0};
    auto ad = a;
    for (int l = 0; l < k; ++l)
        for (int i = 0; i < m; ++i) ad[size_t(l) * m + size_t(i)] *= d[size_t(l)];
    std::vector<double> c(size_t(m) * n, 0.0), ref = c;
    const double one = 1.0, zero = 0.0;
    KOLM_DGEMM_DIAG("N", "N", &m, &n, &k, &one, a.data(), &m, b.data(), &k, &zero, c.data(), &m,
                    d.data());
    blas::gemm('N', 'N', m, n, k, 1.0, ad.data(), m, b.data(), k, 0.0, ref.data(), m);
    EXPECT_LT(maxDiff(c, ref), 1e-14);

    // ALPHA = BETA = 0 clears NaN; only the UPLO triangle changes.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t nn = 3;
    std::vector<double> s(9, nan);
    KOLM_DSYRK_DIAG("U", "T", &nn, &k, &zero, a.data(), &k, &zero, s.data(), &nn, d.data());
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (i <= j)
                EXPECT_EQ(s[size_t(j) * 3 + size_t(i)], 0.0);
            else
                EXPECT_TRUE(std::isnan(s[size_t(j) * 3 + size_t(i)]));
        }
    std::vector<double> g(size_t(m) * n, nan);
    KOLM_DGEMM_DIAG("T", "N", &m, &n, &k, &zero, a.data(), &k, b.data(), &k, &zero, g.data(), &m,
                    d.data());
    for (double v : g) EXPECT_EQ(v, 0.0);
    // K = 0 with BETA 2: C doubles.
    std::vector<double> h(size_t(m) * n, 1.5);
    const int32_t k0 = 0;
    const double two = 2.0;
    const int32_t ldbOne = 1;
    KOLM_DGEMM_DIAG("N", "N", &m, &n, &k0, &one, a.data(), &m, b.data(), &ldbOne, &two, h.data(), &m,
                    d.data());
    for (double v : h) EXPECT_EQ(v, 3.0);
    // TRANS "N": a NaN column of A with D(l) = 0 stays out of C.
    auto an = randomMatrix(nn, k, 9);
    for (int i = 0; i < nn; ++i) an[size_t(4) * nn + size_t(i)] = nan;  // column 5, d = 0
    std::vector<double> t(9, 0.0);
    KOLM_DSYRK_DIAG("L", "N", &nn, &k, &one, an.data(), &nn, &zero, t.data(), &nn, d.data());
    for (int j = 0; j < 3; ++j)
        for (int i = j; i < 3; ++i) EXPECT_FALSE(std::isnan(t[size_t(j) * 3 + size_t(i)]));
}

TEST(KolmScaledProducts, ArgumentErrorsGoToTheHookAndLeaveC) {
    gErrors.clear();
    const BlasErrorHook previous = setBlasErrorHook(capture);
    const int32_t two = 2, zero = 0, one = 1, minus = -1;
    const double alpha = 1.0, beta = 0.0;
    std::vector<double> a(4, 1.0), c(4, 7.0), d(2, 1.0);
    KOLM_DGEMM_DIAG("X", "N", &two, &two, &two, &alpha, a.data(), &two, a.data(), &two, &beta,
                    c.data(), &two, d.data());
    KOLM_DGEMM_DIAG("N", "N", &two, &two, &two, &alpha, a.data(), &one, a.data(), &two, &beta,
                    c.data(), &two, d.data());
    KOLM_DGEMM_DIAG("N", "N", &two, &two, &two, &alpha, a.data(), &two, a.data(), &two, &beta,
                    c.data(), &one, d.data());
    KOLM_DSYRK_DIAG("Q", "N", &two, &two, &alpha, a.data(), &two, &beta, c.data(), &two, d.data());
    KOLM_DSYRK_DIAG("U", "N", &two, &minus, &alpha, a.data(), &two, &beta, c.data(), &two, d.data());
    // M = 0: nothing happens and nothing is reported.
    KOLM_DGEMM_DIAG("N", "N", &zero, &two, &two, &alpha, a.data(), &one, a.data(), &two, &beta,
                    c.data(), &one, d.data());
    setBlasErrorHook(previous);
    const std::vector<std::pair<std::string, int>> expected{
        {"DGEMM ", 1}, {"DGEMM ", 8}, {"DGEMM ", 13}, {"DSYRK ", 1}, {"DSYRK ", 4}};
    EXPECT_EQ(gErrors, expected);
    EXPECT_EQ(c, std::vector<double>(4, 7.0));
}
