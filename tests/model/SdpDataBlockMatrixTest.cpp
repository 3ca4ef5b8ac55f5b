// The block matrix of the semidefinite solvers: allocation by layout and release.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace Tarvo
