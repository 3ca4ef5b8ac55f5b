#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <random>
#include <vector>

#include "../SparseTestUtil.h"

namespace {

using namespace quarn_test;

constexpr double kReplacement = 1e128;

// A random symmetric positive definite block of nscol columns in an ld x nscol array whose
// rows below nscol hold a marker.
std::vector<double> spdBlock(int32_t nscol, int32_t ld, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> G(size_t(nscol) * size_t(nscol));
    for (double& g : G) g = u(rng);
    std::vector<double> block(size_t(ld) * size_t(nscol), 777.0);
    for (int32_t j = 0; j < nscol; ++j)
        for (int32_t i = 0; i < nscol; ++i) {
            double sum = i == j ? nscol : 0.0;
            for (int32_t k = 0; k < nscol; ++k) sum += G[size_t(i + k * nscol)] * G[size_t(j + k * nscol)];
            block[size_t(i + j * ld)] = sum;
        }
    return block;
}

struct Outcome {
    std::vector<double> block;
    std::vector<uint8_t> flags;
    int32_t count;
    double worst;
};

Outcome factor(std::vector<double> block, int32_t nscol, int32_t ld, double tolerance, const double shift[2],
           int32_t limit) {
    std::vector<double> work(denseCholeskyWorkspace(nscol) + 3);
    Outcome r{std::move(block), std::vector<uint8_t>(size_t(nscol), 0), 0, 10.0};
    // An odd start, so that the kernel aligns its tiles itself.
    r.count = denseCholeskyReplace(nscol, ld, r.block.data(), work.data() + 1, tolerance, kReplacement, r.flags.data(),
                                   shift, limit, r.worst);
    return r;
}

class DenseCholeskyForms : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !vectorCholeskyAvailable()) GTEST_SKIP() << "no AVX2 and FMA";
        useVectorCholesky(GetParam());
    }
    void TearDown() override { useVectorCholesky(true); }
};

TEST_P(DenseCholeskyForms, EqualsLapackOnPositiveDefiniteBlocks) {
    const double noShift[2] = {0.0, 0.0};
    for (int32_t nscol : {1, 2, 3, 4, 8, 9, 16, 33}) {
        const int32_t ld = nscol + 5;
        const std::vector<double> input = spdBlock(nscol, ld, uint32_t(nscol));
        std::vector<double> reference = input;
        ASSERT_EQ(LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', nscol, reference.data(), ld), 0);
        const Outcome r = factor(input, nscol, ld, 1e-20, noShift, 1);
        EXPECT_EQ(r.count, 0) << nscol;
        EXPECT_EQ(r.worst, 10.0);
        for (int32_t j = 0; j < nscol; ++j) {
            for (int32_t i = j; i < nscol; ++i) {
                const double want = reference[size_t(i + j * ld)];
                EXPECT_NEAR(r.block[size_t(i + j * ld)], want, 1e-12 * std::fabs(reference[size_t(j + j * ld)]))
                    << nscol << " (" << i << ", " << j << ")";
            }
            for (int32_t i = nscol; i < ld; ++i) EXPECT_EQ(r.block[size_t(i + j * ld)], 777.0);
        }
    }
}

TEST_P(DenseCholeskyForms, PivotRule) {
    const double noShift[2] = {0.0, 0.0};
    for (int32_t nscol : {3, 5}) {  // the column kernel and the tiled kernel
        auto diagonal = [nscol](std::vector<double> d) {
            std::vector<double> block(size_t(nscol) * size_t(nscol), 0.0);
            for (int32_t j = 0; j < nscol; ++j) block[size_t(j * (nscol + 1))] = d[size_t(j)];
            return block;
        };
        // A pivot equal to the tolerance is accepted.
        std::vector<double> d(size_t(nscol), 1.0);
        d[1] = 1e-5;
        Outcome r = factor(diagonal(d), nscol, nscol, 1e-5, noShift, 1);
        EXPECT_EQ(r.count, 0) << nscol;
        EXPECT_DOUBLE_EQ(r.block[size_t(nscol + 1)], std::sqrt(1e-5));

        // Pivots from 1e10 on receive no shift, smaller ones do.
        d.assign(size_t(nscol), 1.0);
        d[0] = 1e10;
        d[1] = 9e9;
        const double shift[2] = {5.0e6, 0.0};
        r = factor(diagonal(d), nscol, nscol, 1e-20, shift, 1);
        EXPECT_EQ(r.block[0], 1e5) << nscol;
        EXPECT_DOUBLE_EQ(r.block[size_t(nscol + 1)], std::sqrt(9e9 + 5e6));

        // -2 after the shift with limit 1: 10,000,001 at once, flagged, worst pivot -2.
        d.assign(size_t(nscol), 1.0);
        d[0] = -3.0;
        const double one[2] = {1.0, 0.0};
        r = factor(diagonal(d), nscol, nscol, 1e-20, one, 1);
        EXPECT_EQ(r.count, 10000001) << nscol;
        EXPECT_EQ(r.flags[0], 2);
        EXPECT_EQ(r.worst, -2.0);

        // A replaced pivot gives sqrt(1e128) on the diagonal and divides its column by it.
        std::vector<double> block = diagonal(std::vector<double>(size_t(nscol), 4.0));
        block[2 + 2 * size_t(nscol)] = 0.5;
        block[2] = 2.0;  // L(2, 0) = 1, so the pivot of column 2 is -0.5
        if (nscol > 3) block[size_t(nscol - 1) + 2 * size_t(nscol)] = 3.0;
        r = factor(block, nscol, nscol, 1e-20, noShift, 2);
        EXPECT_EQ(r.count, 1) << nscol;
        EXPECT_EQ(r.flags[2], 2);
        EXPECT_EQ(r.worst, -0.5);
        EXPECT_EQ(r.block[2 + 2 * size_t(nscol)], 1e64);
        if (nscol > 3) {
            EXPECT_DOUBLE_EQ(r.block[size_t(nscol - 1) + 2 * size_t(nscol)], 3.0 / 1e64);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(QuarnDenseCholesky, DenseCholeskyForms, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("Vector") : std::string("Scalar"); });

// Both forms give the same factor up to rounding on wide blocks.
TEST(QuarnDenseCholesky, VectorAndScalarFormsAgree) {
    if (!vectorCholeskyAvailable()) GTEST_SKIP() << "no AVX2 and FMA";
    const double noShift[2] = {0.0, 0.0};
    const int32_t nscol = 70, ld = 75;
    const std::vector<double> input = spdBlock(nscol, ld, 3);
    useVectorCholesky(true);
    const Outcome v = factor(input, nscol, ld, 1e-20, noShift, 1);
    useVectorCholesky(false);
    const Outcome s = factor(input, nscol, ld, 1e-20, noShift, 1);
    useVectorCholesky(true);
    for (int32_t j = 0; j < nscol; ++j)
        for (int32_t i = j; i < nscol; ++i)
            EXPECT_NEAR(v.block[size_t(i + j * ld)], s.block[size_t(i + j * ld)], 1e-13 * nscol);
}

}  // namespace
