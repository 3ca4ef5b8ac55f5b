#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <random>
#include <vector>

#include "simplex/lu/DenseBlock.h"

using namespace Tarvo;

namespace {

std::vector<double> randomMatrix(int d, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(size_t(d) * d);
    for (double& x : a) x = u(rng);
    return a;
}

// Largest |(A x - b)_i| (or Aᵀ) relative to the scale of b.
double residual(const std::vector<double>& a, int d, const std::vector<double>& x, const std::vector<double>& b,
                bool transposed) {
    double worst = 0.0;
    for (int i = 0; i < d; ++i) {
        double s = 0.0;
        for (int j = 0; j < d; ++j) s += (transposed ? a[size_t(i) * d + j] : a[size_t(j) * d + i]) * x[j];
        worst = std::max(worst, std::fabs(s - b[i]));
    }
    return worst;
}

}  // namespace

// Small blocks take the serial kernels, large ones LAPACK; both give LAPACK's pivots and a
// factorisation that solves both systems.
TEST(DenseBlock, FactorAndSolveMatchLapackOnBothSidesOfTheLimit) {
    for (int d : {1, 7, 64, denseblock::kSerialOrderLimit, denseblock::kSerialOrderLimit + 9}) {
        const std::vector<double> a = randomMatrix(d, uint32_t(d));
        std::vector<double> lu = a, reference = a;
        std::vector<int32_t> pivots(static_cast<size_t>(d)), referencePivots(static_cast<size_t>(d));
        ASSERT_EQ(denseblock::factor(d, lu.data(), pivots.data()), 0) << d;
        ASSERT_EQ(LAPACKE_dgetrf(LAPACK_COL_MAJOR, d, d, reference.data(), d, referencePivots.data()), 0);
        EXPECT_EQ(pivots, referencePivots) << d;
        for (size_t k = 0; k < lu.size(); ++k) ASSERT_NEAR(lu[k], reference[k], 1e-9) << d;
        std::vector<double> b(static_cast<size_t>(d));
        for (int i = 0; i < d; ++i) b[i] = std::sin(1.0 + i);
        for (bool transposed : {false, true}) {
            std::vector<double> x = b;
            denseblock::solve(transposed, d, lu.data(), pivots.data(), x.data());
            EXPECT_LT(residual(a, d, x, b, transposed), 1e-9) << d << " " << transposed;
        }
    }
}

TEST(DenseBlock, ZeroPivotIsReportedLikeLapack) {
    // Column 1 is twice column 0: the second pivot is exactly zero.
    const int d = 3;
    std::vector<double> a = {1, 2, 4, 2, 4, 8, 0, 1, 5};
    std::vector<int32_t> pivots(3);
    EXPECT_EQ(denseblock::factor(d, a.data(), pivots.data()), 2);
}
