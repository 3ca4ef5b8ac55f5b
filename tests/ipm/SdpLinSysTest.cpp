// Factorisations and solves of the SDP interior-point method: the dense Cholesky with
// tiny-pivot replacement, the block factorisations and inverses, and the dense Schur solves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "IpmTestSupport.h"
#include "SdpBlockTestSupport.h"
#include "core/Lapack.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/model/TvxSdpIpsLinSys.h"

using namespace Tarvo;
using ipmtest::expectFatal;
using sdptest::Mat;
using sdptest::randomSpd;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();


// Largest difference over the uplo triangle ('U' or 'L') of two column-major matrices.
double triangleDifference(char uplo, int32_t n, const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0.0;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i)
            if (uplo == 'U' ? i <= j : i >= j) worst = std::max(worst, std::fabs(a[size_t(j) * n + i] - b[size_t(j) * n + i]));
    return worst;
}


TEST(SdpCholesky, TinyPivotsAreReplacedAndNaNPivotsFail) {
    struct Case {
        std::vector<double> a;  // column-major
        double tol;
        int32_t result;
        std::vector<double> factor;  // upper triangle expected (NaN: not checked)
    };
    const std::vector<Case> cases = {
        {{4.0}, 1e18, 0, {2.0}},
        {{1e-13}, 1e18, 0, {1e64}},
        {{-5.0}, 1e18, 0, {1e64}},
        {{-5.0}, 0.0, 1, {kNaN}},  // LAPACK's own factorisation
        {{4.0, 2.0, 2.0, 1.0}, 1e18, 0, {2.0, kNaN, 1.0, 1e64}},
        {{4.0, 2.0, 2.0, 1.0}, 0.0, 2, {kNaN, kNaN, kNaN, kNaN}},
        {{4, 0, 0, 0, kNaN, 0, 0, 0, 1}, 1e18, 2, {2.0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
        {{1, 0, 0, 0, 1, 0, 0, 0, kNaN}, 1e18, 3, {1.0, kNaN, kNaN, kNaN, 1.0, kNaN, kNaN, kNaN, kNaN}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        const Case& tc = cases[c];
        const int32_t n = int32_t(std::lround(std::sqrt(double(tc.a.size()))));
        for (bool blocked : {true, false}) {
            if (!blocked && tc.tol <= 0.0) continue;
            std::vector<double> a = tc.a;
            int32_t replaced = -1;
            const int32_t result = blocked ? choleskyBlocked(kSdpColMajor, 'U', n, a.data(), n, tc.tol, replaced)
                                           : choleskyRecursive(kSdpColMajor, 'U', n, a.data(), n, tc.tol, replaced);
            EXPECT_EQ(result, tc.result) << "case " << c << " blocked " << blocked;
            for (size_t i = 0; i < a.size(); ++i) {
                if (!std::isnan(tc.factor[i])) {
                    EXPECT_DOUBLE_EQ(a[i], tc.factor[i]) << "case " << c << " entry " << i;
                }
            }
            if (tc.tol > 0.0 && tc.result == 0) {
                EXPECT_EQ(replaced, tc.factor.back() == 1e64 ? 1 : 0) << "case " << c;
            }
        }
    }
    // The strict lower triangle is never touched.
    std::vector<double> a = {4.0, 99.0, 2.0, 1.0};
    int32_t replaced = 0;
    EXPECT_EQ(choleskyBlocked(kSdpColMajor, 'U', 2, a.data(), 2, 1e18, replaced), 0);
    EXPECT_EQ(a[1], 99.0);
}

TEST(SdpCholesky, ArgumentsAreCheckedBeforeAnyWork) {
    double a[2] = {7.0, 8.0};
    int32_t replaced = 0;
    EXPECT_EQ(choleskyBlocked(kSdpColMajor, 'U', 0, a, 1, 1e18, replaced), 0);
    EXPECT_EQ(choleskyBlocked(kSdpColMajor, 'U', 1, a, 0, 1e18, replaced), -4);
    EXPECT_EQ(choleskyBlocked(kSdpColMajor, 'U', -1, a, 1, 1e18, replaced), -2);
    EXPECT_EQ(choleskyRecursive(kSdpColMajor, 'X', 1, a, 1, 1e18, replaced), -1);
    EXPECT_EQ(choleskyRecursive(kSdpColMajor, 'u', -3, a, 1, 1e18, replaced), -2);
    EXPECT_EQ(choleskyRecursive(kSdpRowMajor, 'l', 2, a, 1, 1e18, replaced), -4);
    EXPECT_EQ(a[0], 7.0);
    EXPECT_EQ(a[1], 8.0);
}

// Both layouts and triangles of the recursive kernel, and the blocked driver, against LAPACK.
// A row-major upper triangle is the column-major lower one of the same array.
TEST(SdpCholesky, RecursiveAndBlockedEqualLapack) {
    BlasThreadGuard single(1);  // many threads on small recursive steps only cost time here
    for (int32_t n : {1, 2, 7, 37, 300}) {
        const std::vector<double> a = randomSpd(n, uint32_t(n));
        const double scale = double(n);
        for (int32_t layout : {kSdpColMajor, kSdpRowMajor})
            for (char uplo : {'U', 'L'}) {
                const char lapackUplo = (layout == kSdpColMajor) == (uplo == 'U') ? 'U' : 'L';
                std::vector<double> ours = a, reference = a;
                int32_t replaced = 0;
                ASSERT_EQ(choleskyRecursive(layout, uplo, n, ours.data(), n, 1e18, replaced), 0);
                EXPECT_EQ(replaced, 0);
                ASSERT_EQ(lapack::potrf(lapackUplo, n, reference.data(), n), 0);
                EXPECT_LT(triangleDifference(lapackUplo, n, ours, reference), 1e-12 * scale)
                    << "n " << n << " layout " << layout << " uplo " << uplo;
            }
        std::vector<double> blocked = a, recursive = a, reference = a;
        int32_t replaced = 0;
        ASSERT_EQ(choleskyBlocked(kSdpColMajor, 'U', n, blocked.data(), n, 1e18, replaced), 0);
        ASSERT_EQ(choleskyRecursive(kSdpColMajor, 'U', n, recursive.data(), n, 1e18, replaced), 0);
        ASSERT_EQ(lapack::potrf('U', n, reference.data(), n), 0);
        EXPECT_LT(triangleDifference('U', n, blocked, recursive), 1e-12 * scale) << n;
        EXPECT_LT(triangleDifference('U', n, blocked, reference), 1e-12 * scale) << n;
    }
}

// A rank-deficient matrix: the replaced pivots drop their unknowns, and the factor still
// reproduces the matrix on the unknowns that remain.
TEST(SdpCholesky, SingularTrailingBlockIsReplacedInTheBlockedDriver) {
    BlasThreadGuard single(1);
    const int32_t n = 200, kept = 120;
    std::vector<double> a(size_t(n) * n, 0.0);
    const std::vector<double> head = randomSpd(kept, 5);
    for (int32_t j = 0; j < kept; ++j)
        for (int32_t i = 0; i < kept; ++i) a[size_t(j) * n + i] = head[size_t(j) * kept + i];
    int32_t replaced = 0;
    ASSERT_EQ(choleskyBlocked(kSdpColMajor, 'U', n, a.data(), n, 1e18, replaced), 0);
    EXPECT_EQ(replaced, 1);
    for (int32_t i = kept; i < n; ++i) EXPECT_EQ(a[size_t(i) * n + i], 1e64);
    std::vector<double> reference = head;
    ASSERT_EQ(lapack::potrf('U', kept, reference.data(), kept), 0);
    for (int32_t j = 0; j < kept; ++j)
        for (int32_t i = 0; i <= j; ++i) EXPECT_NEAR(a[size_t(j) * n + i], reference[size_t(j) * kept + i], 1e-10);
    // A NaN pivot past the first blocks is reported by its global index.
    std::vector<double> b = randomSpd(n, 6);
    b[size_t(150) * n + 150] = kNaN;
    EXPECT_EQ(choleskyBlocked(kSdpColMajor, 'U', n, b.data(), n, 1e18, replaced), 151);
}

TEST(SdpCholesky, UpperTransposedSolve) {
    const int32_t n = 40, lda = 43;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> u(size_t(lda) * n, 0.0), b(size_t(n) + 1, 0.0);
    std::vector<double> y(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i <= j; ++i) u[size_t(j) * lda + i] = i == j ? 2.0 + value(rng) : value(rng);
    for (double& v : y) v = value(rng);
    for (int32_t i = 0; i < n; ++i)  // b = U'y
        for (int32_t k = 0; k <= i; ++k) b[size_t(i) + 1] += u[size_t(i) * lda + k] * y[size_t(k)];
    b[0] = 123.0;
    sdpSolveUpperTransposed(n, lda, u.data(), b.data(), 2);
    EXPECT_EQ(b[0], 123.0);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(b[size_t(i) + 1], y[size_t(i)], 1e-12);
}

TEST(SdpBlockFactor, TwoByTwoBlockAndADiagonalBlock) {
    Mat x({2, -2});
    x.at(1, 1, 1) = 4.0, x.at(1, 1, 2) = 2.0, x.at(1, 2, 1) = 2.0, x.at(1, 2, 2) = 5.0;
    x[2].data[1] = 4.0, x[2].data[2] = 1.0;
    ASSERT_EQ(sdpMatCholesky(x.m, "U"), 0);
    EXPECT_EQ(x.at(1, 1, 1), 2.0);
    EXPECT_EQ(x.at(1, 1, 2), 1.0);
    EXPECT_EQ(x.at(1, 2, 1), 0.0);
    EXPECT_EQ(x.at(1, 2, 2), 2.0);
    EXPECT_EQ(x[2].data[1], 2.0);
    for (int32_t trmm : {0, 1}) {
        Mat w({2, -2}), s({2, -2}), r({2, -2});
        ASSERT_EQ(sdpMatInvertFactor(x.m, w.m, 2, "U", trmm), 0);
        EXPECT_DOUBLE_EQ(w.at(1, 1, 1), 0.5);
        EXPECT_DOUBLE_EQ(w.at(1, 1, 2), -0.25);
        EXPECT_EQ(w.at(1, 2, 1), 0.0);
        EXPECT_DOUBLE_EQ(w.at(1, 2, 2), 0.5);
        EXPECT_DOUBLE_EQ(w[2].data[1], 0.5);
        for (int32_t form : {0, 1}) {
            sdpMatInverseFromFactor(w.m, s.m, r.m, 2, "U", form);
            EXPECT_DOUBLE_EQ(r.at(1, 1, 1), 0.3125) << trmm << form;
            EXPECT_DOUBLE_EQ(r.at(1, 1, 2), -0.125);
            EXPECT_DOUBLE_EQ(r.at(1, 2, 1), -0.125);
            EXPECT_DOUBLE_EQ(r.at(1, 2, 2), 0.25);
            EXPECT_DOUBLE_EQ(r[2].data[1], 0.25);
            EXPECT_DOUBLE_EQ(r[2].data[2], 1.0);
        }
    }
}

// Every combination of triangle, inverse-factor variant and inverse variant gives X^-1 of
// random positive definite blocks; the triangular product may write over W itself.
// Order 70 takes the recursive halves of the triangular product down to blocks of 8 and 9.
TEST(SdpBlockFactor, InversesOfRandomBlocksInBothTriangles) {
    for (const char* uplo : {"U", "L"})
        for (int32_t invertTrmm : {0, 1})
            for (int32_t formTrmm : {0, 1}) {
                Mat x({70, -5, 3}), w({70, -5, 3}), s({70, -5, 3}), r({70, -5, 3});
                std::vector<std::vector<double>> dense;
                for (int32_t k : {1, 3}) {
                    dense.push_back(randomSpd(x[k].order, uint32_t(k)));
                    std::copy(dense.back().begin(), dense.back().end(), x[k].data);
                }
                for (int32_t i = 1; i <= 5; ++i) x[2].data[i] = 0.5 * i;
                ASSERT_EQ(sdpMatCholesky(x.m, uplo), 0);
                for (int32_t k : {1, 3}) {  // the other strict triangle is cleared
                    for (int32_t j = 1; j <= x[k].order; ++j)
                        for (int32_t i = 1; i <= x[k].order; ++i) {
                            if (uplo[0] == 'U' ? i > j : i < j) {
                                EXPECT_EQ(x.at(k, i, j), 0.0);
                            }
                        }
                }
                ASSERT_EQ(sdpMatInvertFactor(x.m, w.m, 2, uplo, invertTrmm), 0);
                SdpBlockStructure& out = formTrmm ? w.m : r.m;
                sdpMatInverseFromFactor(w.m, s.m, out, 2, uplo, formTrmm);
                for (int32_t i = 1; i <= 5; ++i) EXPECT_NEAR(out.blocks[2].data[i], 2.0 / i, 1e-14);
                size_t d = 0;
                for (int32_t k : {1, 3}) {
                    const int32_t n = x[k].order;
                    const std::vector<double>& a = dense[d++];
                    const double* inv = out.blocks[k].data;
                    for (int32_t i = 0; i < n; ++i)
                        for (int32_t j = 0; j < n; ++j) {
                            double sum = 0.0;
                            for (int32_t l = 0; l < n; ++l) sum += a[size_t(l) * n + i] * inv[size_t(j) * n + l];
                            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12) << uplo << invertTrmm << formTrmm;
                        }
                }
            }
}

TEST(SdpBlockFactor, FailuresAndFaults) {
    {
        Mat x({-3});
        x[1].data[1] = 1.0, x[1].data[2] = 0.0, x[1].data[3] = 1.0;
        EXPECT_EQ(sdpMatCholesky(x.m, "U"), 1);
        x[1].data[2] = kNaN;
        EXPECT_EQ(sdpMatCholesky(x.m, "U"), 1);
    }
    {
        // The first block is factorised, the second is not positive definite.
        Mat x({-1, 2});
        x[1].data[1] = 9.0;
        x.at(2, 1, 1) = 1.0, x.at(2, 1, 2) = 2.0, x.at(2, 2, 1) = 2.0, x.at(2, 2, 2) = 1.0;
        EXPECT_EQ(sdpMatCholesky(x.m, "U"), 1);
        EXPECT_EQ(x[1].data[1], 3.0);
        x.at(2, 2, 2) = kNaN;
        EXPECT_EQ(sdpMatCholesky(x.m, "L"), 1);
    }
    {
        // A singular triangle fails the parallel inversion with LAPACK's info.
        Mat x({2}), y({2});
        x.at(1, 1, 1) = 1.0, x.at(1, 1, 2) = 1.0, x.at(1, 2, 2) = 0.0;
        EXPECT_EQ(sdpMatInvertFactorParallel(x.m, y.m, 2, "U"), 2);
    }
    Mat x({2}), y({2}), s({2});
    x.at(1, 1, 1) = x.at(1, 2, 2) = 1.0;
    const std::string unit = kTvxSdpIpsLinSysUnit;
    expectFatal([&] { sdpMatCholesky(x.m, "X"); }, unit, 0, -1);
    expectFatal([&] { sdpMatInvertFactor(x.m, y.m, 1, "u", 0); }, unit, 0, -1);
    expectFatal([&] { sdpMatInvertFactor(x.m, y.m, 1, "", 1); }, unit, 0, -1);
    expectFatal([&] { sdpMatInverseFromFactor(x.m, s.m, y.m, 1, "Q", 0); }, unit, 0, -1);
    expectFatal([&] { sdpMatInverseFromFactor(x.m, s.m, y.m, 1, "Q", 1); }, unit, 0, -1);
    x[1].kind = 7;
    expectFatal([&] { sdpMatCholesky(x.m, "U"); }, unit, 0, -1);
    expectFatal([&] { sdpMatInvertFactorTrsm(x.m, y.m, 1, "U"); }, unit, 0, -1);
    expectFatal([&] { sdpMatInverseFromFactorTrmm(x.m, s.m, y.m, 1, "U"); }, unit, 0, -1);
    x[1].kind = SdpBlockKind::Dense;
}

TEST(SdpBlockFactor, IsFiniteAbove) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x, bound;
        int32_t expected;
    } cases[] = {{kNaN, 0, 0}, {inf, 0, 0}, {-inf, -1e300, 0}, {0, 0, 0}, {1e-300, 0, 1}, {-1, -2, 1}, {1, kNaN, 0}};
    for (const auto& c : cases) EXPECT_EQ(isFiniteAbove(c.x, c.bound), c.expected) << c.x << " " << c.bound;
}

// Every method solves the same positive definite systems, with lda above n.
TEST(SdpSchurDense, EveryMethodSolvesTheSameSystem) {
    for (int32_t n : {3, 60}) {
        const int32_t lda = n + 2;
        const std::vector<double> a = randomSpd(n, 11);
        std::vector<double> b(size_t(n) + 1, 0.0);
        std::vector<double> x(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) x[size_t(i)] = 1.0 + 0.1 * i;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) b[size_t(i) + 1] += a[size_t(j) * n + i] * x[size_t(j)];
        for (int32_t method = 0; method <= 4; ++method) {
            std::vector<double> m(size_t(lda) * n, 0.0), rhs = b;
            for (int32_t j = 0; j < n; ++j)
                for (int32_t i = 0; i < n; ++i) m[size_t(j) * lda + i] = a[size_t(j) * n + i];
            std::vector<int32_t> pivots(size_t(n), 0);
            double* tau = nullptr;
            int32_t info = -1;
            ASSERT_EQ(schurFactorDense(n, lda, m.data(), pivots.data(), &tau, method, info, 2), 0);
            EXPECT_EQ(info, 0) << method;
            EXPECT_EQ(tau != nullptr, method == 4);
            ASSERT_EQ(schurSolveDense(n, lda, m.data(), rhs.data(), pivots.data(), tau, method, 2), 0);
            for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(rhs[size_t(i) + 1], x[size_t(i)], 1e-12) << method;
            ipsAlignedFree(tau);
        }
    }
}

TEST(SdpSchurDense, SingularMatricesQrOfADiagonalAndUnknownMethods) {
    for (int32_t method : {0, 1}) {
        double a[4] = {4.0, 2.0, 2.0, 1.0};
        int32_t info = -1;
        EXPECT_EQ(schurFactorDense(2, 2, a, nullptr, nullptr, method, info, 1), 0);
        if (method == 1) {
            EXPECT_EQ(info, 0);
            EXPECT_EQ(a[3], 1e64);
        } else {
            EXPECT_GT(info, 0);
        }
    }
    double a[4] = {2.0, 0.0, 0.0, 4.0}, b[3] = {0.0, 2.0, 4.0};
    double* tau = nullptr;
    int32_t info = -1;
    ASSERT_EQ(schurFactorDense(2, 2, a, nullptr, &tau, 4, info, 1), 0);
    ASSERT_EQ(info, 0);
    double* const first = tau;
    ASSERT_EQ(schurSolveDense(2, 2, a, b, nullptr, tau, 4, 1), 0);
    EXPECT_NEAR(b[1], 1.0, 1e-15);
    EXPECT_NEAR(b[2], 1.0, 1e-15);
    // The slot is kept on a second factorisation.
    double c[4] = {2.0, 0.0, 0.0, 4.0};
    ASSERT_EQ(schurFactorDense(2, 2, c, nullptr, &tau, 4, info, 1), 0);
    EXPECT_EQ(tau, first);
    ipsAlignedFree(tau);
    // A factor holding NaN is reported, not solved with.
    double bad[4] = {kNaN, 0.0, 0.0, 1.0}, rhs[3] = {0.0, 1.0, 1.0};
    EXPECT_EQ(schurSolveDense(2, 2, bad, rhs, nullptr, nullptr, 0, 1), 6);
    const std::string unit = kTvxSdpIpsLinSysUnit;
    expectFatal([&] { schurFactorDense(2, 2, a, nullptr, &tau, 5, info, 1); }, unit, 0, -1);
    expectFatal([&] { schurSolveDense(2, 2, a, b, nullptr, nullptr, 5, 1); }, unit, 0, -1);
    expectFatal([&] { schurSolveDense(2, 2, a, b, nullptr, nullptr, -1, 1); }, unit, 0, -1);
}

}  // namespace
