#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../SparseTestUtil.h"
#include "core/OpenMpThreads.h"

namespace {

using namespace quarn_test;

TEST(QuarnRecords, StypePredicates) {
    for (int32_t s = -12; s <= 12; ++s) {
        const bool upper = s >= 2 && s <= 9;
        const bool lower = (s >= -9 && s <= -6) || (s >= -4 && s <= -2) || s == 5;
        EXPECT_EQ(isUpperStype(s), upper) << s;
        EXPECT_EQ(isLowerStype(s), lower) << s;
        EXPECT_EQ(isSymmetricStype(s), (s >= 1 && s <= 9) || (s >= -9 && s <= -6) || (s >= -4 && s <= -2)) << s;
        EXPECT_EQ(isDefiniteStype(s), s == 6 || s == -6) << s;
    }
    for (int32_t s : {0, -1, -5, 10, 11, 12, 999})
        EXPECT_FALSE(isUpperStype(s) || isLowerStype(s) || isSymmetricStype(s) || isDefiniteStype(s)) << s;
    EXPECT_EQ(stypeSignClass(-7), -2);
    EXPECT_EQ(stypeSignClass(0), 0);
    EXPECT_EQ(stypeSignClass(3), 2);
}

TEST(QuarnRecords, FactorAllocationAndFree) {
    MatrixCommon common;
    Factor* empty = allocateFactor(0, common);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->n, 0u);
    EXPECT_EQ(empty->minor, 0u);
    EXPECT_EQ(empty->threadCount, 4);
    EXPECT_EQ(empty->blockSize, 16);
    EXPECT_EQ(empty->matrixDiagRange[0], 1.0);
    EXPECT_TRUE(freeFactor(&empty, common));
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(allocateFactor(2147483647ULL, common), nullptr);
    EXPECT_EQ(allocateFactor(uint64_t(1) << 40, common), nullptr);
    EXPECT_EQ(common.allocCount, 0u);

    Factor* L = allocateFactor(5, common);
    ASSERT_NE(L, nullptr);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(L->perm[k], k);
        EXPECT_EQ(L->colCounts[k], 1);
    }
    EXPECT_TRUE(L->isMonotonic);
    EXPECT_EQ(L->numericState, 0);
    // A failed allocation inside the construction gives null and leaks nothing.
    injectTrackedAllocationFailure(2);
    EXPECT_EQ(allocateFactor(5, common), nullptr);
    EXPECT_LT(common.status, 0);
    freeFactor(&L, common);
    EXPECT_EQ(common.allocCount, 0u);
    EXPECT_EQ(common.inUseBytes, 0u);

    Factor* none = nullptr;
    CSCMatrix* noMatrix = nullptr;
    EXPECT_TRUE(freeFactor(nullptr, common));
    EXPECT_TRUE(freeFactor(&none, common));
    EXPECT_TRUE(freeSparse(nullptr, common));
    EXPECT_TRUE(freeSparse(&noMatrix, common));
}

TEST(QuarnRecords, WrapAndHeaders) {
    int32_t colPtr[3] = {0, 1, 2};
    int32_t rowIndex[2] = {0, 1};
    double values[2] = {1, 2};
    CSCMatrix header;
    header.stype = -6;
    CSCMatrix::wrap(&header, 2, 2, 2, colPtr, rowIndex, values, true, true);
    EXPECT_EQ(header.stype, 0);
    EXPECT_EQ(header.xtype, 1);
    EXPECT_EQ(header.colCount, nullptr);
    const DenseMatrix rhs = CSCMatrix::makeDenseHeader(&header, 3);
    EXPECT_EQ(rhs.nzmax, 6u);
    EXPECT_EQ(rhs.leadingDim, 2u);
    EXPECT_EQ(rhs.xtype, 1);
    EXPECT_EQ(rhs.values, nullptr);
    const DenseMatrix bare(4, 2);
    EXPECT_EQ(bare.xtype, 0);
    EXPECT_EQ(bare.nzmax, 8u);
}

TEST(QuarnRecords, GatherValuesSameOnOneOrManyThreads) {
    MatrixCommon common;
    for (uint64_t size : {4096u, 4097u}) {
        std::vector<Entry> entries;
        for (uint64_t k = 0; k < size; ++k) entries.push_back({int32_t(k), 0, double(k) * 0.5});
        auto source = own(buildMatrix(common, size, 1, entries, 0), common);
        auto target = own(copySparse(source.get(), common), common);
        std::vector<int32_t> map(size);
        for (uint64_t k = 0; k < size; ++k) map[k] = int32_t(size - 1 - k);
        for (int threads : {1, 4}) {
            Tarvo::OpenMpThreadScope scope(threads);
            std::fill(target->realValues(), target->realValues() + size, -1.0);
            EXPECT_TRUE(CSCMatrix::gatherValues(source.get(), map.data(), target.get()));
            for (uint64_t k = 0; k < size; ++k) ASSERT_EQ(target->realValues()[k], double(size - 1 - k) * 0.5);
        }
    }
}

TEST(QuarnNamedTimers, FirstUseIsZeroAndReadsDoNotMove) {
    EXPECT_EQ(lapNamedTimer("quarn-first-lap"), 0.0);
    EXPECT_EQ(readNamedTimer("quarn-first-read"), 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double read1 = readNamedTimer("quarn-first-read");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double read2 = readNamedTimer("quarn-first-read");
    EXPECT_GE(read1, 0.015);
    EXPECT_GE(read2, read1 + 0.015);  // both measured from the first mark
    const double lap = lapNamedTimer("quarn-first-lap");
    EXPECT_GE(lap, 0.035);
    EXPECT_LT(lapNamedTimer("quarn-first-lap"), lap);  // the lap moved the mark
}

TEST(QuarnNamedTimers, ScopedTimerWritesOnlyTheInnerInterval) {
    double outer = -1;
    {
        ScopedTimer timer("quarn-scoped", &outer);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lapNamedTimer("quarn-scoped");  // nested code marks the same name
    }
    EXPECT_GE(outer, 0.0);
    EXPECT_LT(outer, 0.25);  // only the time since the inner mark
    double plain = -1;
    {
        ScopedTimer timer("quarn-plain", &plain);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(plain, 0.009);
}

TEST(QuarnNamedTimers, ThreadsKeepTheirOwnTables) {
    lapNamedTimer("quarn-shared-name");
    std::atomic<int> firstWasZero{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // A name marked on another thread is new here.
            if (lapNamedTimer("quarn-shared-name") == 0.0) ++firstWasZero;
            for (int i = 0; i < 2000; ++i) {
                lapNamedTimer("quarn-shared-name");
                readNamedTimer("quarn-other-" + std::to_string(i % 7));
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(firstWasZero.load(), 4);
}

}  // namespace
