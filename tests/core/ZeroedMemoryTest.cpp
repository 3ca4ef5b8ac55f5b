#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/platform/Platform.h"

namespace Tarvo::platform {
namespace {

// Small blocks (heap) and large ones (mapped) alike: zeroed, 16-byte aligned, writable over
// their whole length, and released without a trace; a block freed and taken again is zeroed.
TEST(ZeroedMemory, BlocksOfEverySizeAreZeroedAlignedAndWritable) {
    for (size_t bytes : {size_t(1), size_t(24), size_t(4096), size_t(32 << 10), size_t(1 << 20)}) {
        SCOPED_TRACE(bytes);
        for (int round = 0; round < 2; ++round) {
            auto* p = static_cast<unsigned char*>(allocateZeroed(bytes));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            size_t nonZero = 0;
            for (size_t i = 0; i < bytes; ++i) nonZero += p[i] != 0;
            EXPECT_EQ(nonZero, 0u);
            std::memset(p, 0xAB, bytes);
            freeZeroed(p);
        }
    }
    freeZeroed(nullptr);
}

TEST(ZeroedMemory, AbsurdSizeIsRefused) { EXPECT_EQ(allocateZeroed(SIZE_MAX - 8), nullptr); }

}  // namespace
}  // namespace Tarvo::platform
