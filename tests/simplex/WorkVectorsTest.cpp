#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "simplex/MarkedIndexSet.h"
#include "simplex/SolveStatistics.h"
#include "simplex/WorkVectors.h"

using namespace Tarvo;

TEST(WorkVectors, ReserveSizesAndResetsTheCount) {
    UnpackedVector v;
    v.reserve(8);
    EXPECT_EQ(DualVector::storageFor(8), 10);
    EXPECT_EQ(DualVector::storageFor(1), 2);
    EXPECT_EQ(v.dimension, 8);
    v.accumulate(3, 2.0);
    ASSERT_EQ(v.count, 1);
    // Reserving again drops the contents and the count, so clear stays in bounds.
    v.reserve(0);
    EXPECT_EQ(v.values, nullptr);
    EXPECT_EQ(v.dimension, 0);
    EXPECT_EQ(v.count, 0);
    v.clear();
    v.reserve(4);
    EXPECT_EQ(v.count, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.values[i], 0.0);
    PricingWorkList list;
    list.reserveExact(6);
    list.indices[0] = 2;
    list.values[2] = 1.0;
    list.count = 1;
    list.scanCursor = 4;
    list.reserveExact(3);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.dimension, 3);
    list.values[1] = 5.0;
    list.indices[0] = 1;
    list.count = 1;
    list.clear();
    EXPECT_EQ(list.values[1], 0.0);
    EXPECT_EQ(list.scanCursor, 0);
}

TEST(WorkVectors, AccumulateKeepsCancelledPositionsListed) {
    UnpackedVector v;
    v.reserve(10);
    v.accumulate(4, 1.0);
    v.accumulate(4, -1.0);
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v.values[4], 1e-100);
    v.accumulate(6, 1e-60);
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v.values[6], 0.0);
}

TEST(WorkVectors, ClearIsSparseOnlyForShortLists) {
    for (int dimension : {27, 28}) {
        UnpackedVector v;
        v.reserve(dimension);
        for (int k = 0; k < 9; ++k) v.accumulate(k, 1.0);
        // An unlisted stray value shows which way the clear went.
        v.values[dimension - 1] = 7.0;
        v.clear();
        EXPECT_EQ(v.count, 0);
        EXPECT_EQ(v.values[dimension - 1], dimension == 27 ? 0.0 : 7.0);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(v.values[k], 0.0);
    }
}

TEST(WorkVectors, TransfersApplyMapAndTolerance) {
    const int32_t identity[] = {0, 1, 2, 3, 4, 5};
    const int32_t reverse[] = {5, 4, 3, 2, 1, 0};
    UnpackedVector u, target;
    u.reserve(6);
    target.reserve(6);
    PackedVector p;
    p.reserve(6);
    u.accumulate(1, 1e-25);
    u.accumulate(2, 1.1e-25);
    u.accumulate(3, 4.0);
    u.gatherTo(p, reverse, 1e-25);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.indices[0], 3);
    EXPECT_EQ(p.values[0], 1.1e-25);
    EXPECT_EQ(p.indices[1], 2);
    EXPECT_EQ(u.count, 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(u.values[i], 0.0);
    // With tolerance 0 an exact zero moves too.
    u.indices[0] = 5;
    u.count = 1;
    u.gatherTo(p, identity, 0.0);
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.indices[0], 5);
    EXPECT_EQ(p.values[0], 0.0);
    EXPECT_EQ(p.values[1], 0.0);
    u.accumulate(0, 1e-25);
    u.accumulate(4, -2.0);
    u.permuteTo(target, reverse, 1e-25);
    ASSERT_EQ(target.count, 1);
    EXPECT_EQ(target.indices[0], 1);
    EXPECT_EQ(target.values[1], -2.0);
    EXPECT_EQ(target.values[5], 0.0);

    const int32_t idx[] = {0, 2};
    const double val[] = {3.0, 4.0};
    p.assign(2, idx, val);
    const uint8_t none[6] = {0, 0, 0, 0, 0, 0};
    p.copySelectedTo(target, reverse, none);
    EXPECT_EQ(target.count, 0);
    const uint8_t second[6] = {0, 0, 1, 0, 0, 0};
    p.copySelectedTo(target, reverse, second);
    ASSERT_EQ(target.count, 1);
    EXPECT_EQ(target.values[3], 4.0);
    p.scatterTo(target, reverse);
    EXPECT_EQ(target.count, 2);
    EXPECT_EQ(target.values[5], 3.0);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.values[0], 0.0);
}

TEST(SolveStatisticsPool, GrowOnlyWhenTooSmall) {
    SolveStatistics pool;
    EXPECT_EQ(pool.capacity, -1);
    EXPECT_THROW(pool.grow(-1, 5), ArgumentOutOfRangeException);
    pool.grow(10, 4);
    EXPECT_EQ(pool.capacity, 514);
    pool.capacity = 15;
    UnpackedVector* first = pool.unpacked[0].get();
    double* before = first->values;
    pool.grow(10, 5);
    EXPECT_EQ(first->values, before);
    pool.capacity = 14;
    pool.grow(10, 5);
    EXPECT_EQ(pool.capacity, 515);
    for (auto& v : pool.unpacked) EXPECT_EQ(v->dimension, 10515);
    for (auto& v : pool.packed) EXPECT_EQ(v->dimension, 10515);
    EXPECT_EQ(pool.unpacked.size(), 7u);
    EXPECT_EQ(pool.packed.size(), 4u);
    // The generator is the standard MT19937 seeded with 666.
    std::mt19937 reference(666);
    SolveStatistics fresh;
    EXPECT_EQ(fresh.random(), reference());
}

// A restart gives the state of a generator seeded anew, after draws and across seed changes.
TEST(SolveStatisticsPool, ReseedEqualsFreshSeeding) {
    SolveStatistics pool;
    for (uint32_t seed : {666u, 666u, 12345u, 12345u, 666u, 0u}) {
        for (int k = 0; k < 700; ++k) pool.random();  // past one block of the generator
        pool.reseed(seed);
        std::mt19937 reference(seed);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(pool.random(), reference()) << "seed " << seed;
    }
}

TEST(MarkedIndexSetTest, AddOnceAndClearListed) {
    MarkedIndexSet set;
    set.reset(10);
    set.add(3);
    set.add(7);
    set.add(3);
    EXPECT_EQ(set.count, 2);
    EXPECT_EQ(set.items[0], 3);
    EXPECT_EQ(set.items[1], 7);
    set.clear();
    EXPECT_EQ(set.count, 0);
    EXPECT_FALSE(set.contains(3));
    EXPECT_FALSE(set.contains(7));
}
