// The work-vector pool: class choice by length, slots, on-demand vectors and the shared zero
// and ones vectors.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

struct Pool {
    TvxIpsContext ctx;
    AlignedPtr<TvxIpsBuffer> pool;
    explicit Pool(int32_t a, int32_t b, int64_t c) {
        TvxIpsBuffer* p = nullptr;
        EXPECT_EQ(createIpsBuffer(&p), 0);
        pool.reset(p);
        EXPECT_EQ(pool->setup(&ctx, a, b, c), 0);
    }
    ~Pool() { pool->release(); }
    bool fromSlot(TvxIpsBuffer::Class cls, const void* v) const {
        for (int32_t s = 0; s < pool->slotCount(cls); ++s)
            if (pool->slotVector(cls, s) == v) return true;
        return false;
    }
};

TEST(IpsBuffer, SlotsAndOnDemandVectors) {
    Pool p(3, 5, 14);
    double* v[4] = {};
    for (double*& vector : v) ASSERT_EQ(p.pool->getVector(&p.ctx, &vector, 3), 0);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(p.fromSlot(TvxIpsBuffer::kADouble, v[k]));
    EXPECT_FALSE(p.fromSlot(TvxIpsBuffer::kADouble, v[3]));  // the fourth is fresh
    for (double*& vector : v) {
        p.pool->putVector(vector, 3);
        EXPECT_EQ(vector, nullptr);
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.pool->slotInUse(TvxIpsBuffer::kADouble, k), 0);

    int32_t* ints = nullptr;
    ASSERT_EQ(p.pool->getIntVector(&p.ctx, &ints, 5), 0);
    EXPECT_TRUE(p.fromSlot(TvxIpsBuffer::kBInt, ints));
    p.pool->putIntVector(ints, 5);
    ASSERT_EQ(p.pool->getIntVector(&p.ctx, &ints, 7), 0);  // up to C: the one C-int slot
    EXPECT_TRUE(p.fromSlot(TvxIpsBuffer::kCInt, ints));
    int32_t* second = nullptr;
    ASSERT_EQ(p.pool->getIntVector(&p.ctx, &second, 7), 0);
    EXPECT_FALSE(p.fromSlot(TvxIpsBuffer::kCInt, second));
    p.pool->putIntVector(second, 7);
    p.pool->putIntVector(ints, 7);

    double* none = reinterpret_cast<double*>(&p);
    EXPECT_EQ(p.pool->getVector(&p.ctx, &none, 0), 0);
    EXPECT_EQ(none, nullptr);
    p.pool->putVector(none, 0);
    double* longer = nullptr;
    ASSERT_EQ(p.pool->getVector(&p.ctx, &longer, 15), 0);  // beyond C: its own length
    longer[14] = 1.0;
    EXPECT_FALSE(p.fromSlot(TvxIpsBuffer::kCDouble, longer));
    p.pool->putVector(longer, 15);
}

TEST(IpsBuffer, ClassChoiceByLength) {
    {
        Pool p(7, 9, 40);  // A, B != 5: length 5 takes a C vector of 40 doubles
        double* v = nullptr;
        ASSERT_EQ(p.pool->getVector(&p.ctx, &v, 5), 0);
        EXPECT_TRUE(p.fromSlot(TvxIpsBuffer::kCDouble, v));
        v[39] = 2.0;
        p.pool->putVector(v, 5);
    }
    {
        Pool p(4, 4, 9);  // A = B: A wins, B is never used
        double* v = nullptr;
        ASSERT_EQ(p.pool->getVector(&p.ctx, &v, 4), 0);
        EXPECT_TRUE(p.fromSlot(TvxIpsBuffer::kADouble, v));
        EXPECT_EQ(p.pool->slotInUse(TvxIpsBuffer::kBDouble, 0), 0);
        p.pool->putVector(v, 4);
    }
}

TEST(IpsBuffer, ZeroAndOnesVectors) {
    Pool p(3, 5, 14);
    double* zero = nullptr;
    ASSERT_EQ(p.pool->getZeroVector(&p.ctx, &zero, 10), 0);
    const double* slot = zero;
    EXPECT_TRUE(p.fromSlot(TvxIpsBuffer::kCZero, zero));
    double* busy = nullptr;
    ASSERT_EQ(p.pool->getZeroVector(&p.ctx, &busy, 14), 0);  // slot in use: a fresh zeroed C vector
    EXPECT_NE(busy, slot);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(busy[k], 0.0);
    p.pool->putZeroVector(busy, 14);
    p.pool->putZeroVector(zero, 10);
    ASSERT_EQ(p.pool->getZeroVector(&p.ctx, &zero, 14), 0);
    EXPECT_EQ(zero, slot);  // the same slot vector, still all zero
    for (int k = 0; k < 14; ++k) EXPECT_EQ(zero[k], 0.0);
    p.pool->putZeroVector(zero, 14);

    double* big = nullptr;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(p.pool->getZeroVector(&p.ctx, &big, 20), 0);  // beyond C: zeroed every time
        for (int k = 0; k < 20; ++k) EXPECT_EQ(big[k], 0.0);
        big[3] = 5.0;
        p.pool->putZeroVector(big, 20);
    }
    double* ones = nullptr;
    ASSERT_EQ(p.pool->getOnesVector(&p.ctx, &ones, 14), 0);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(ones[k], 1.0);
    EXPECT_TRUE(p.fromSlot(TvxIpsBuffer::kCOnes, ones));
    p.pool->putOnesVector(ones, 14);
    ASSERT_EQ(p.pool->getOnesVector(&p.ctx, &ones, 30), 0);
    for (int k = 0; k < 30; ++k) EXPECT_EQ(ones[k], 1.0);
    p.pool->putOnesVector(ones, 30);
}

TEST(IpsBuffer, AfterReleaseEveryRequestIsExact) {
    Pool p(3, 5, 14);
    ASSERT_EQ(p.pool->release(), 0);
    EXPECT_EQ(p.pool->initialised(), 0);
    EXPECT_EQ(p.pool->lengthC(), 0);
    for (int32_t length : {3, 5, 14}) {
        double* v = nullptr;
        ASSERT_EQ(p.pool->getVector(&p.ctx, &v, length), 0);
        EXPECT_EQ(p.pool->slotVector(TvxIpsBuffer::kADouble, 0), nullptr);
        v[length - 1] = 1.0;
        p.pool->putVector(v, length);
        EXPECT_EQ(v, nullptr);
    }
    ASSERT_EQ(p.pool->setup(&p.ctx, 2, 2, 3), 0);  // ready for the next model
    // Slot vectors come on first demand: none before, the slot's own after.
    EXPECT_EQ(p.pool->slotVector(TvxIpsBuffer::kCOnes, 0), nullptr);
    double* ones = nullptr;
    ASSERT_EQ(p.pool->getOnesVector(&p.ctx, &ones, 3), 0);
    EXPECT_TRUE(p.fromSlot(TvxIpsBuffer::kCOnes, ones));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ones[k], 1.0);
    p.pool->putOnesVector(ones, 3);
}

TEST(IpsBuffer, AllocationFailures) {
    TvxIpsBuffer* pool = nullptr;
    {
        AllocationFailures failures(0);
        EXPECT_EQ(createIpsBuffer(&pool), -2);
    }
    EXPECT_EQ(pool, nullptr);
    {
        AllocationFailures failures(3);  // the record and the first class's arrays
        EXPECT_EQ(createIpsBuffer(&pool), -2);
    }
    ASSERT_EQ(createIpsBuffer(&pool), 0);
    TvxIpsContext ctx;
    ASSERT_EQ(pool->setup(&ctx, 3, 4, 12), 0);  // allocates nothing yet
    double* v = reinterpret_cast<double*>(&ctx);
    {
        AllocationFailures failures(0);
        EXPECT_EQ(pool->getVector(&ctx, &v, 4), -2);  // the slot vector cannot be had
    }
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(pool->slotInUse(TvxIpsBuffer::kBDouble, 0), 0);
    ASSERT_EQ(pool->getVector(&ctx, &v, 4), 0);  // a later request fills the slot
    EXPECT_EQ(pool->slotVector(TvxIpsBuffer::kBDouble, 0), v);
    pool->putVector(v, 4);
    v = reinterpret_cast<double*>(&ctx);
    {
        AllocationFailures failures(0);
        EXPECT_EQ(pool->getVector(&ctx, &v, 100), -2);
    }
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(pool->release(), 0);  // frees the slot vector handed out
    destroyAndFreeObject(&pool);
}

}  // namespace
