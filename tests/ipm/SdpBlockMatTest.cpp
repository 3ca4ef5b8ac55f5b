// Block-matrix kernels of the semidefinite solvers: packing and unpacking triangles, clearing
// the lower triangle and inverting block-diagonal triangular factors.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>

#include "IpmTestSupport.h"
#include "ipm/algebra/TvxSdpBlockMat.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// A block matrix freed at the end of the test.
struct Blocks {
    SdpDataBlockMatrix m;
    ~Blocks() { freeBlockMatrix(m); }
    SdpDataBlock& operator[](int32_t k) { return m.block(k); }
};

// A dense block of order 70 (two column chunks) and a diagonal block, seeded random.
void randomLayout(Blocks& b, bool symmetric, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    ASSERT_EQ(b.m.allocateBlocks(2), 0);
    ASSERT_EQ(b.m.allocateBlock(1, SdpBlockKind::Dense, 70, true), 0);
    ASSERT_EQ(b.m.allocateBlock(2, SdpBlockKind::Diagonal, 3, true), 0);
    for (int32_t c = 0; c < 70; ++c)
        for (int32_t r = 0; r <= c; ++r) {
            b[1].data[c * 70 + r] = value(rng);
            b[1].data[r * 70 + c] = symmetric ? b[1].data[c * 70 + r] : value(rng);
        }
    for (int32_t j = 1; j <= 3; ++j) b[2].data[j] = value(rng);
}

TEST(SdpBlockMat, PackAndUnpackRoundTrip) {
    for (bool symmetric : {true, false}) {
        Blocks dense, packed, back;
        randomLayout(dense, symmetric, 5);
        ASSERT_EQ(allocatePackedLike(dense.m, packed.m), 0);
        EXPECT_EQ(packed[1].kind, SdpBlockKind::Packed);
        ASSERT_EQ(SdpDataBlockMatrix::allocateLike(dense.m, back.m), 0);
        packBlockMatrix(dense.m, packed.m, "U", "U");
        EXPECT_EQ(packed[1].data[2], dense[1].data[70 + 1]);  // (1, 1) after (0, 0), (0, 1)
        unpackBlockMatrix(packed.m, back.m, "U");
        for (int32_t c = 0; c < 70; ++c)
            for (int32_t r = 0; r < 70; ++r) {
                // A non-symmetric block comes back symmetrised from its upper triangle.
                const double upper = dense[1].data[std::max(r, c) * 70 + std::min(r, c)];
                ASSERT_EQ(back[1].data[c * 70 + r], upper) << r << " " << c;
            }
        for (int32_t j = 1; j <= 3; ++j) EXPECT_EQ(back[2].data[j], dense[2].data[j]);
        // The lower packed layout gives the same symmetric block from a symmetric source.
        if (symmetric) {
            packBlockMatrix(dense.m, packed.m, "U", "L");
            unpackBlockMatrix(packed.m, back.m, "L");
            for (int32_t t = 0; t < 4900; ++t) ASSERT_EQ(back[1].data[t], dense[1].data[t]) << t;
        }
        expectFatal([&] { packBlockMatrix(dense.m, packed.m, "X", "U"); }, kTvxSdpBlockMatUnit, 0, -1);
        expectFatal([&] { unpackBlockMatrix(packed.m, back.m, "X"); }, kTvxSdpBlockMatUnit, 0, -1);
    }
}

TEST(SdpBlockMat, ZeroStrictLowerKeepsTheUpperTriangle) {
    Blocks b;
    randomLayout(b, false, 9);
    const std::vector<double> before(b[1].data, b[1].data + 4900);
    const double diagonal2 = b[2].data[2];
    zeroStrictLower(b.m);
    for (int32_t c = 0; c < 70; ++c)
        for (int32_t r = 0; r < 70; ++r) ASSERT_EQ(b[1].data[c * 70 + r], r > c ? 0.0 : before[size_t(c * 70 + r)]);
    EXPECT_EQ(b[2].data[2], diagonal2);
}

TEST(SdpBlockMat, InvertTriangularBlocks) {
    // Block 1: a well-conditioned upper triangle; block 2: diagonal with a zero; block 3: a
    // singular triangle.
    Blocks factor, inverse, twice;
    ASSERT_EQ(factor.m.allocateBlocks(3), 0);
    ASSERT_EQ(factor.m.allocateBlock(1, SdpBlockKind::Dense, 70, true), 0);
    ASSERT_EQ(factor.m.allocateBlock(2, SdpBlockKind::Diagonal, 2, true), 0);
    ASSERT_EQ(factor.m.allocateBlock(3, SdpBlockKind::Dense, 2, true), 0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(-0.1, 0.1);
    for (int32_t c = 0; c < 70; ++c)
        for (int32_t r = 0; r <= c; ++r) factor[1].data[c * 70 + r] = r == c ? 2.0 + value(rng) : value(rng);
    factor[2].data[1] = 4.0;
    factor[3].data[0] = 1.0;  // (1, 1) stays 0
    factor[3].data[2] = 3.0;
    ASSERT_EQ(SdpDataBlockMatrix::allocateLike(factor.m, inverse.m), 0);
    ASSERT_EQ(SdpDataBlockMatrix::allocateLike(factor.m, twice.m), 0);
    const int outer = omp_get_max_threads();
    for (int threads : {1, 3}) {
        EXPECT_EQ(invertTriangularBlocks(inverse.m, factor.m, threads, "U"), 2);  // DTRTRI's info
        EXPECT_EQ(omp_get_max_threads(), threads);
        EXPECT_EQ(inverse[2].data[1], 0.25);
        EXPECT_EQ(inverse[2].data[2], INFINITY);
        // The other blocks are still inverted: twice gives the factor back.
        factor[3].data[3] = 1.0;
        EXPECT_EQ(invertTriangularBlocks(inverse.m, factor.m, threads, "U"), 0);
        EXPECT_EQ(invertTriangularBlocks(twice.m, inverse.m, threads, "U"), 0);
        for (int32_t t = 0; t < 4900; ++t) ASSERT_NEAR(twice[1].data[t], factor[1].data[t], 1e-12) << t;
        EXPECT_EQ(twice[3].data[2], 3.0);
        factor[3].data[3] = 0.0;
    }
    omp_set_num_threads(outer);
    expectFatal([&] { invertTriangularBlocks(inverse.m, factor.m, 1, "X"); }, kTvxSdpBlockMatUnit, 0, -1);
}

}  // namespace
