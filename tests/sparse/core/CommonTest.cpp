#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "sparse/core/Common.h"

namespace {

using namespace Tarvo::quarn;

TEST(QuarnCommon, WorkspaceOfNothingHoldsOneOfEach) {
    MatrixCommon common;
    ASSERT_TRUE(allocateWork(0, 0, 0, common));
    EXPECT_EQ(common.workRows, 1u);
    EXPECT_EQ(common.iworkSize, 1u);
    EXPECT_EQ(common.xworkSize, 1u);
    EXPECT_EQ(common.flag[0], -1);
    EXPECT_EQ(common.head[0], -1);
    EXPECT_EQ(common.head[1], -1);
    EXPECT_EQ(common.xwork[0], 0.0);
    EXPECT_EQ(common.mark, 0);
    // flag 1 + head 2 + iwork 1 (4 bytes each) and xwork 1 (8 bytes).
    EXPECT_EQ(common.allocCount, 4u);
    EXPECT_EQ(common.inUseBytes, 4u * 4 + 8);
    freeWork(common);
    EXPECT_EQ(common.allocCount, 0u);
    EXPECT_EQ(common.inUseBytes, 0u);
}

TEST(QuarnCommon, WorkspaceRefusalsAndGrowth) {
    MatrixCommon common;
    ASSERT_TRUE(allocateWork(10, 20, 5, common));
    // Too many rows: the size computation overflows, the workspace is freed.
    EXPECT_FALSE(allocateWork(std::numeric_limits<uint64_t>::max(), 0, 0, common));
    EXPECT_EQ(common.status, kStatusTooLarge);
    EXPECT_EQ(common.workRows, 0u);
    EXPECT_EQ(common.allocCount, 0u);
    EXPECT_EQ(common.inUseBytes, 0u);

    // Growth while fixed: invalid request, workspace unchanged (each kind of growth).
    ASSERT_TRUE(allocateWork(10, 20, 5, common));
    int32_t* flag = common.flag;
    int32_t* iwork = common.iwork;
    common.fixedWorkspace = true;
    for (auto [rows, ints, doubles] : {std::tuple<uint64_t, uint64_t, uint64_t>{11, 0, 0}, {0, 21, 0}, {0, 0, 6}}) {
        common.status = 0;
        EXPECT_FALSE(allocateWork(rows, ints, doubles, common));
        EXPECT_EQ(common.status, kStatusInvalid);
        EXPECT_EQ(common.workRows, 10u);
        EXPECT_EQ(common.iworkSize, 20u);
        EXPECT_EQ(common.xworkSize, 5u);
        EXPECT_EQ(common.flag, flag);
        EXPECT_EQ(common.iwork, iwork);
    }
    // What is already there may be used.
    EXPECT_TRUE(allocateWork(10, 20, 5, common));
    common.fixedWorkspace = false;
    // It never shrinks.
    EXPECT_TRUE(allocateWork(2, 2, 2, common));
    EXPECT_EQ(common.workRows, 10u);
    finishCommon(common);
    EXPECT_EQ(common.inUseBytes, 0u);
}

TEST(QuarnCommon, TrackedAllocationCountsAndRefusals) {
    MatrixCommon common;
    EXPECT_EQ(allocateTracked(2147483647ULL, 8, common), nullptr);
    EXPECT_EQ(common.status, kStatusOutOfMemory);
    common.status = 0;
    EXPECT_EQ(allocateTracked(10, 0, common), nullptr);
    EXPECT_EQ(common.status, kStatusOutOfMemory);
    common.status = 0;
    EXPECT_EQ(allocateTracked(uint64_t(1) << 40, uint64_t(1) << 40, common), nullptr);
    EXPECT_EQ(common.allocCount, 0u);

    void* a = allocateTracked(100, 8, common);
    void* b = allocateTracked(0, 4, common);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(common.allocCount, 2u);
    EXPECT_EQ(common.inUseBytes, 800u);
    EXPECT_EQ(common.peakBytes, 800u);
    freeTracked(100, 8, a, common);
    freeTracked(0, 4, b, common);
    EXPECT_EQ(freeTracked(5, 8, nullptr, common), nullptr);
    EXPECT_EQ(common.allocCount, 0u);
    EXPECT_EQ(common.inUseBytes, 0u);
    EXPECT_EQ(common.peakBytes, 800u);
}

TEST(QuarnCommon, ReallocateTrackedKeepsCountsExact) {
    MatrixCommon common;
    uint64_t length = 0;
    auto* block = static_cast<int32_t*>(reallocateTracked(4, 4, nullptr, length, common));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 4u);
    for (int i = 0; i < 4; ++i) block[i] = i;
    EXPECT_EQ(reallocateTracked(4, 4, block, length, common), block);  // same length: unchanged
    block = static_cast<int32_t*>(reallocateTracked(1000, 4, block, length, common));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[3], 3);
    EXPECT_EQ(common.inUseBytes, 4000u);
    // Beyond the limits: kept, out of memory.
    EXPECT_EQ(reallocateTracked(2147483647ULL, 4, block, length, common), block);
    EXPECT_EQ(common.status, kStatusOutOfMemory);
    EXPECT_EQ(length, 1000u);
    // A growth that fails keeps the block and its length.
    common.status = 0;
    injectTrackedAllocationFailure(1);
    EXPECT_EQ(reallocateTracked(2000, 4, block, length, common), block);
    EXPECT_EQ(common.status, kStatusOutOfMemory);
    EXPECT_EQ(length, 1000u);
    EXPECT_EQ(common.inUseBytes, 4000u);
    // n = 0 frees.
    EXPECT_EQ(reallocateTracked(0, 4, block, length, common), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(common.allocCount, 0u);
    EXPECT_EQ(common.inUseBytes, 0u);
}

TEST(QuarnCommon, ReallocateMultipleRollsBackTogether) {
    MatrixCommon common;
    int32_t* rows = nullptr;
    void* values = nullptr;
    double* imag = nullptr;
    uint64_t length = 0;
    ASSERT_TRUE(reallocateMultiple(10, 1, 3, &rows, nullptr, &values, &imag, length, common));
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(static_cast<double*>(values)[0], 0.0);
    EXPECT_EQ(imag[0], 0.0);
    const uint64_t bytes = common.inUseBytes;
    // The third of the three resizes fails: all three are back at 10 entries.
    injectTrackedAllocationFailure(3);
    EXPECT_FALSE(reallocateMultiple(20, 1, 3, &rows, nullptr, &values, &imag, length, common));
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(common.inUseBytes, bytes);
    EXPECT_FALSE(reallocateMultiple(10, 1, 5, &rows, nullptr, &values, &imag, length, common));
    // A failed first allocation frees everything.
    int32_t* r2 = nullptr;
    void* v2 = nullptr;
    uint64_t l2 = 0;
    common.status = 0;
    injectTrackedAllocationFailure(2);
    EXPECT_FALSE(reallocateMultiple(8, 1, 1, &r2, nullptr, &v2, nullptr, l2, common));
    EXPECT_EQ(r2, nullptr);
    EXPECT_EQ(v2, nullptr);
    common.status = 0;
    ASSERT_TRUE(reallocateMultiple(0, 1, 3, &rows, nullptr, &values, &imag, length, common));
    EXPECT_EQ(common.allocCount, 0u);
    EXPECT_EQ(common.inUseBytes, 0u);
}

TEST(QuarnCommon, SizeArithmeticIsChecked) {
    bool ok = true;
    EXPECT_EQ(addSizeChecked(1, 2, ok), 3u);
    EXPECT_EQ(addSizeChecked(std::numeric_limits<uint64_t>::max(), 1, ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(addSizeChecked(1, 2, ok), 0u);  // stays failed
    ok = true;
    EXPECT_EQ(multiplySizeChecked(6, 7, ok), 42u);
    EXPECT_EQ(multiplySizeChecked(uint64_t(1) << 62, 1, ok), uint64_t(1) << 62);
    EXPECT_TRUE(ok);
    EXPECT_EQ(multiplySizeChecked(uint64_t(1) << 62, 2, ok), 0u);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(multiplySizeChecked(0, 5, ok), 0u);
    EXPECT_TRUE(ok);
}

TEST(QuarnCommon, ClearFlagWrapsWithoutOverflow) {
    MatrixCommon common;
    ASSERT_TRUE(allocateWork(5, 0, 0, common));
    EXPECT_EQ(clearFlag(common), 1);
    common.flag[2] = 1;
    common.mark = std::numeric_limits<int32_t>::max();
    common.flag[3] = common.mark;
    EXPECT_EQ(clearFlag(common), 0);
    EXPECT_EQ(common.mark, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(common.flag[i], -1);
    // A mark reset to -1 refills too.
    common.flag[1] = 7;
    common.mark = -1;
    EXPECT_EQ(clearFlag(common), 0);
    EXPECT_EQ(common.flag[1], -1);
}

TEST(QuarnCommon, BoundDiagonal) {
    MatrixCommon common;
    for (double v : {0.0, -1e-300, 5.0, -5.0}) EXPECT_EQ(boundDiagonal(v, common), v);
    EXPECT_EQ(common.boundHits, 0.0);
    common.diagBound = 1e-3;
    EXPECT_EQ(boundDiagonal(0.0, common), 1e-3);
    EXPECT_EQ(boundDiagonal(-1e-4, common), -1e-3);
    EXPECT_EQ(boundDiagonal(2e-4, common), 1e-3);
    EXPECT_TRUE(std::isnan(boundDiagonal(std::nan(""), common)));
    EXPECT_EQ(boundDiagonal(-2.0, common), -2.0);
    EXPECT_EQ(common.boundHits, 3.0);
}

TEST(QuarnCommon, DefaultsAndThreadCount) {
    MatrixCommon common;
    EXPECT_EQ(common.threadCount, std::max(1, omp_get_num_procs() / 2));
    EXPECT_EQ(defaultThreadCount(), common.threadCount);
    EXPECT_EQ(common.mark, -1);
    EXPECT_EQ(common.flopCount, -1);
    EXPECT_EQ(common.methods[0].orderingMethod, ORDERING_GIVEN);
    EXPECT_EQ(common.methods[5].smallGraphSize, 20000u);
    EXPECT_EQ(common.methods[6].constrainedOrdering, 0);
    EXPECT_EQ(common.methods[7].denseThreshold, -1);
    EXPECT_EQ(common.methods[8].orderingMethod, ORDERING_COLAMD);
    common.relaxSize[1] = 99;
    common.setDefaults();
    EXPECT_EQ(common.relaxSize[1], 16u);
    EXPECT_STREQ(orderingMethodName(ORDERING_POSTORDERED), "POSTORDERED");
    EXPECT_STREQ(orderingMethodName(7), "Unknown");
}

}  // namespace
