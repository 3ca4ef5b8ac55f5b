#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/Lapack.h"

namespace Tarvo {
namespace {

using Matrix = std::vector<double>;

// A random symmetric matrix of order n (column-major), made positive definite on request.
Matrix symmetric(int n, bool definite, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Matrix a(size_t(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) a[size_t(j) * n + i] = a[size_t(i) * n + j] = u(rng);
    if (definite)
        for (int i = 0; i < n; ++i) a[size_t(i) * n + i] += n;
    return a;
}

// Every wrapper gives LAPACKE's factors, pivots, solutions and codes to the last bit (both
// call the same OpenBLAS routines), over orders on both sides of the blocked code.
TEST(Lapack, WrappersMatchLapackeBitForBit) {
    for (int n : {1, 7, 80, 300}) {
        SCOPED_TRACE(n);
        const Matrix general = symmetric(n, false, 11 + n), definite = symmetric(n, true, 5 + n);
        Matrix rhs(size_t(n) * 2);
        for (size_t i = 0; i < rhs.size(); ++i) rhs[i] = double(i % 13) - 6.0;

        Matrix a = general, ref = general, x = rhs, xr = rhs;
        std::vector<int32_t> p(n), pr(n);
        ASSERT_EQ(lapack::getrf(n, n, a.data(), n, p.data()), LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, ref.data(), n, pr.data()));
        EXPECT_EQ(a, ref);
        EXPECT_EQ(p, pr);
        for (char t : {'N', 'T'}) {
            ASSERT_EQ(lapack::getrs(t, n, 2, a.data(), n, p.data(), x.data(), n),
                      LAPACKE_dgetrs(LAPACK_COL_MAJOR, t, n, 2, ref.data(), n, pr.data(), xr.data(), n));
            EXPECT_EQ(x, xr);
        }

        a = ref = definite;
        x = xr = rhs;
        ASSERT_EQ(lapack::potrf('L', n, a.data(), n), LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', n, ref.data(), n));
        EXPECT_EQ(a, ref);
        ASSERT_EQ(lapack::potrs('L', n, 2, a.data(), n, x.data(), n),
                  LAPACKE_dpotrs(LAPACK_COL_MAJOR, 'L', n, 2, ref.data(), n, xr.data(), n));
        EXPECT_EQ(x, xr);
        ASSERT_EQ(lapack::trtri('L', 'N', n, a.data(), n), LAPACKE_dtrtri(LAPACK_COL_MAJOR, 'L', 'N', n, ref.data(), n));
        EXPECT_EQ(a, ref);

        a = ref = general;
        x = xr = rhs;
        ASSERT_EQ(lapack::sytrf('U', n, a.data(), n, p.data()), LAPACKE_dsytrf(LAPACK_COL_MAJOR, 'U', n, ref.data(), n, pr.data()));
        EXPECT_EQ(a, ref);
        EXPECT_EQ(p, pr);
        ASSERT_EQ(lapack::sytrs('U', n, 2, a.data(), n, p.data(), x.data(), n),
                  LAPACKE_dsytrs(LAPACK_COL_MAJOR, 'U', n, 2, ref.data(), n, pr.data(), xr.data(), n));
        EXPECT_EQ(x, xr);
    }
}

// Failures keep LAPACKE's codes: a zero pivot, a matrix that is not positive definite, NaN
// inputs (refused before any work, the matrix untouched), an illegal argument.
TEST(Lapack, FailuresKeepLapackeCodes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<int32_t> p(2);
    Matrix singular{1.0, 2.0, 2.0, 4.0};
    EXPECT_EQ(lapack::getrf(2, 2, singular.data(), 2, p.data()), 2);
    Matrix indefinite{1.0, 2.0, 2.0, 1.0};
    EXPECT_EQ(lapack::potrf('L', 2, indefinite.data(), 2), 2);

    Matrix withNan{1.0, nan, 0.0, 1.0};
    const Matrix kept = withNan;
    Matrix b{1.0, 1.0};
    EXPECT_EQ(lapack::getrf(2, 2, withNan.data(), 2, p.data()), -4);
    EXPECT_EQ(lapack::potrf('L', 2, withNan.data(), 2), -4);
    EXPECT_EQ(lapack::sytrf('L', 2, withNan.data(), 2, p.data()), -4);
    EXPECT_EQ(lapack::trtri('L', 'N', 2, withNan.data(), 2), -5);
    EXPECT_EQ(lapack::trtri('L', 'U', 2, withNan.data(), 2), -5);
    EXPECT_EQ(lapack::trtri('U', 'N', 2, withNan.data(), 2), 0);  // the NaN is outside the upper triangle
    withNan = kept;
    EXPECT_EQ(lapack::potrs('L', 2, 1, withNan.data(), 2, b.data(), 2), -5);
    Matrix identity{1.0, 0.0, 0.0, 1.0};
    Matrix bNan{nan, 1.0};
    std::vector<int32_t> unitPivots{1, 2};
    EXPECT_EQ(lapack::getrs('N', 2, 1, identity.data(), 2, unitPivots.data(), bNan.data(), 2), -8);
    EXPECT_EQ(lapack::potrs('L', 2, 1, identity.data(), 2, bNan.data(), 2), -7);
    EXPECT_EQ(lapack::sytrs('L', 2, 1, identity.data(), 2, unitPivots.data(), bNan.data(), 2), -8);
    EXPECT_TRUE(std::isnan(bNan[0]));

    Matrix one{2.0};
    EXPECT_EQ(lapack::potrf('L', 1, one.data(), 0), LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', 1, one.data(), 0));
}

}  // namespace
}  // namespace Tarvo
