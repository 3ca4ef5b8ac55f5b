// The block matrix of the semidefinite solvers: allocation by layout and release.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/Exceptions.h"
#include "model/SdpDataBlockMatrix.h"

namespace Tarvo {
namespace {

TEST(SdpDataBlockMatrix, AllocatesLikeALayoutAndFrees) {
    SdpDataBlockMatrix layout;
    ASSERT_EQ(layout.allocateBlocks(2), 0);
    ASSERT_EQ(layout.allocateBlock(1, SdpBlockKind::Dense, 3, true), 0);
    ASSERT_EQ(layout.allocateBlock(2, SdpBlockKind::Diagonal, 4, true), 0);
    EXPECT_EQ(layout.block(1).data[8], 0.0);
    EXPECT_EQ(SdpDataBlockMatrix::blockLength(SdpBlockKind::Dense, 46340), int64_t{46340} * 46340);
    EXPECT_EQ(SdpDataBlockMatrix::blockLength(SdpBlockKind::Packed, 3), 6);
    EXPECT_EQ(SdpDataBlockMatrix::blockLength(7, 3), -1);

    SdpDataBlockMatrix copy;
    ASSERT_EQ(SdpDataBlockMatrix::allocateLike(layout, copy), 0);
    ASSERT_EQ(copy.blockCount, 2);
    EXPECT_EQ(copy.block(1).kind, SdpBlockKind::Dense);
    EXPECT_EQ(copy.block(1).order, 3);
    EXPECT_EQ(copy.block(1).uniformValue, kSdpGeneralBlock);
    EXPECT_EQ(copy.block(2).kind, SdpBlockKind::Diagonal);
    EXPECT_EQ(copy.block(2).order, 4);
    copy.block(2).data[4] = 1.0;  // n + 1 doubles, used from 1
    SdpDataBlockMatrix::free(copy);
    EXPECT_EQ(copy.blocks, nullptr);
    EXPECT_EQ(copy.blockCount, 0);

    // A packed block is no block of this form: everything is freed, then the error raised.
    ASSERT_EQ(layout.allocateBlock(1, SdpBlockKind::Packed, 3, false), 0);
    EXPECT_THROW(SdpDataBlockMatrix::free(layout), ErrorException);
    EXPECT_EQ(layout.blocks, nullptr);
    EXPECT_THROW(layout.allocateBlock(1, SdpBlockKind::Dense, 1, false), ErrorException);
}

// One block of the given kind, order and entries (diagonal entries from index 1).
void setBlock(SdpDataBlockMatrix& m, int32_t k, int32_t kind, int32_t order, std::initializer_list<double> values) {
    ASSERT_EQ(m.allocateBlock(k, kind, order, true), 0);
    std::copy(values.begin(), values.end(), m.block(k).data + (kind == SdpBlockKind::Diagonal ? 1 : 0));
}

TEST(SdpDataBlockMatrix, EigenRecordsRankAndMinimum) {
    SdpDataBlockMatrix m;
    ASSERT_EQ(m.allocateBlocks(2), 0);
    setBlock(m, 1, SdpBlockKind::Dense, 4, {});
    setBlock(m, 2, SdpBlockKind::Diagonal, 1, {-7.0});
    SdpEigenBlockMatrix e;
    ASSERT_EQ(m.allocateEigen(e), 0);
    ASSERT_EQ(e.blockCount, 2);
    EXPECT_EQ(e.blocks[1].kind, SdpBlockKind::Dense);
    EXPECT_EQ(e.blocks[1].order, 4);
    EXPECT_EQ(e.blocks[2].kind, SdpBlockKind::Diagonal);
    e.setPartialMode(1);
    EXPECT_EQ(e.blocks[2].partialMode, 1);
    const double lambda[] = {0.0, 0.5, 1.0, 4.0, 8.0};
    std::copy(std::begin(lambda), std::end(lambda), e.blocks[1].eigenvalues);
    e.blocks[2].eigenvalues[1] = 7.0;
    // Threshold min(1, 0.5/1, 1/4) = 0.25; 0.5, 1 and 4 lie above it, 8 takes no part.
    EXPECT_EQ(e.rankRatio(0), 1.0);
    EXPECT_EQ(e.rankRatio(1), 1.0);
    // Blocks of order 1 and the last eigenvalue of each block take no part.
    EXPECT_EQ(e.minEigenvalue(), 0.5);
    SdpEigenBlockMatrix::free(e);
    EXPECT_EQ(e.blocks, nullptr);

    SdpDataBlockMatrix empty;
    ASSERT_EQ(empty.allocateBlocks(0), 0);
    ASSERT_EQ(empty.allocateEigen(e), 0);
    EXPECT_EQ(e.minEigenvalue(), 1.7976931348623157e308);
    EXPECT_TRUE(std::isnan(e.rankRatio(0)));
    SdpEigenBlockMatrix::free(e);
    double v[6];
    empty.entryStatistics(v[0], v[1], v[2], v[3], v[4], v[5]);
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(v[i], -1.0);
    EXPECT_TRUE(std::isnan(v[2]) && std::isnan(v[5]));
    SdpDataBlockMatrix::free(empty);

    // A packed block has no eigen record: kind and order copied, then the error.
    setBlock(m, 1, SdpBlockKind::Packed, 2, {});
    try {
        (void)m.allocateEigen(e);
        FAIL();
    } catch (const ErrorException& error) {
        EXPECT_EQ(error.code(), -1);
        EXPECT_STREQ(error.what(), "Internal error.");
    }
    EXPECT_EQ(e.blocks[1].order, 2);
    EXPECT_THROW(SdpEigenBlockMatrix::free(e), ErrorException);
    EXPECT_THROW(SdpDataBlockMatrix::free(m), ErrorException);
}

TEST(SdpDataBlockMatrix, EntryStatistics) {
    SdpDataBlockMatrix m;
    ASSERT_EQ(m.allocateBlocks(3), 0);
    setBlock(m, 1, SdpBlockKind::Diagonal, 3, {-2.0, 0.0, 100.0});  // the last entry takes no part
    setBlock(m, 2, SdpBlockKind::Dense, 2, {0.0, -3.0, -3.0, 6.0});
    setBlock(m, 3, SdpBlockKind::Diagonal, 1, {9.0});  // order 1: nothing
    double dMin, dMax, dAvg, sMin, sMax, sAvg;
    m.entryStatistics(dMin, dMax, dAvg, sMin, sMax, sAvg);
    EXPECT_EQ(dMin, 2.0);
    EXPECT_EQ(dMax, 2.0);
    EXPECT_EQ(dAvg, 2.0);
    EXPECT_EQ(sMin, 3.0);
    EXPECT_EQ(sMax, 6.0);
    EXPECT_EQ(sAvg, 4.0);
    // An all-zero dense block leaves its maximum at -1 (a null objective).
    std::fill_n(m.block(2).data, 4, 0.0);
    m.entryStatistics(dMin, dMax, dAvg, sMin, sMax, sAvg);
    EXPECT_EQ(sMax, -1.0);
    EXPECT_TRUE(std::isnan(sAvg));
    SdpDataBlockMatrix::free(m);
}

}  // namespace
}  // namespace Tarvo
