#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "../SparseTestUtil.h"

namespace {

using namespace quarn_test;

// The supernodes of level l.
std::vector<int32_t> level(const Factor& L, size_t l) {
    const auto& order = L.schedule.scheduleOrder;
    const auto& start = L.schedule.levelStart;
    return std::vector<int32_t>(order.begin() + start[l], order.begin() + start[l + 1]);
}

size_t levelCount(const Factor& L) { return L.schedule.levelStart.size() - 1; }

bool isAncestor(const Factor& L, int32_t a, int32_t d) {
    for (int32_t s = L.superParent[size_t(d)]; s != -1; s = L.superParent[size_t(s)])
        if (s == a) return true;
    return false;
}

// Checks the schedule's guarantees: every supernode once, none of a level is an ancestor of
// another of the same level, descendants in earlier levels, wide supernodes alone.
void expectValidSchedule(const Factor& L) {
    const auto& start = L.schedule.levelStart;
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start.front(), 0);
    EXPECT_EQ(uint64_t(start.back()), L.nsuper);
    std::vector<int32_t> levelOf(L.nsuper, -1);
    for (size_t l = 0; l < levelCount(L); ++l) {
        const std::vector<int32_t> members = level(L, l);
        EXPECT_FALSE(members.empty());
        for (int32_t s : members) {
            ASSERT_EQ(levelOf[size_t(s)], -1) << "supernode twice";
            levelOf[size_t(s)] = int32_t(l);
            if (L.superCol[s + 1] - L.superCol[s] >= 64) {
                EXPECT_EQ(members.size(), 1u);
            }
        }
        for (int32_t a : members)
            for (int32_t b : members) EXPECT_FALSE(isAncestor(L, a, b));
    }
    for (uint64_t s = 0; s < L.nsuper; ++s) {
        ASSERT_NE(levelOf[s], -1);
        const int32_t p = L.superParent[s];
        if (p != -1) {
            EXPECT_LT(levelOf[s], levelOf[size_t(p)]);
        }
    }
}

AnalyzeParameter noMerging() {
    AnalyzeParameter param;
    param.maxSuperCols = 1;
    return param;
}

TEST(QuarnLevelSchedule, ChainGivesOneSupernodePerLevel) {
    MatrixCommon common;
    std::vector<Entry> entries;
    for (int32_t j = 0; j < 10; ++j) {
        entries.push_back({j, j, 2.0});
        if (j + 1 < 10) entries.push_back({j + 1, j, -1.0});
    }
    auto A = own(buildMatrix(common, 10, 10, entries, -6), common);
    auto L = analyseInOrder(common, A.get(), identityOrder(10), noMerging());
    ASSERT_TRUE(L);
    ASSERT_EQ(L->nsuper, 9u);  // the last two columns form one fundamental supernode
    EXPECT_TRUE(L->useSchedule);
    EXPECT_EQ(L->schedule.levelStart, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(L->schedule.scheduleOrder, identityOrder(9));
    expectValidSchedule(*L);
}

TEST(QuarnLevelSchedule, LeavesShareALevel) {
    MatrixCommon common;
    auto A = own(buildMatrix(common, 3, 3, {{0, 0, 1}, {2, 0, 1}, {1, 1, 1}, {2, 1, 1}, {2, 2, 5}}, -6), common);
    auto L = analyseInOrder(common, A.get(), identityOrder(3), noMerging());
    ASSERT_TRUE(L);
    ASSERT_EQ(L->nsuper, 3u);
    ASSERT_EQ(levelCount(*L), 2u);
    EXPECT_EQ(level(*L, 0), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(level(*L, 1), (std::vector<int32_t>{2}));
    EXPECT_EQ(L->superParent, (std::vector<int32_t>{2, 2, -1}));
}

TEST(QuarnLevelSchedule, WideSupernodeHasItsOwnLevel) {
    MatrixCommon common;
    // Three independent columns, then an independent dense block of 64.
    std::vector<Entry> entries;
    for (int32_t j = 0; j < 3; ++j) entries.push_back({j, j, 1.0});
    for (int32_t j = 3; j < 67; ++j)
        for (int32_t i = j; i < 67; ++i) entries.push_back({i, j, i == j ? 100.0 : 1.0});
    auto A = own(buildMatrix(common, 67, 67, entries, -6), common);
    auto L = analyseInOrder(common, A.get(), identityOrder(67), noMerging());
    ASSERT_TRUE(L);
    ASSERT_EQ(widths(*L), (std::vector<int32_t>{1, 1, 1, 64}));
    ASSERT_EQ(levelCount(*L), 2u);
    EXPECT_EQ(level(*L, 0), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(level(*L, 1), (std::vector<int32_t>{3}));
    // Per-thread scratch: run lists, maps of n and work for the widest parallel level.
    ASSERT_EQ(L->schedule.threadWork.size(), size_t(L->threadCount));
    EXPECT_EQ(L->schedule.threadRunList[0].size(), 4u);
    EXPECT_EQ(L->schedule.threadRowMap[0].size(), 67u);
    EXPECT_GE(L->schedule.threadWork[0].size(), 2u * 67);
    EXPECT_EQ(L->blockWork.size(), L->blockWorkSize);
}

TEST(QuarnLevelSchedule, ManyDeferralsCloseALevelEarly) {
    MatrixCommon common;
    // A chain of ten columns and an eleventh, independent one. Without the 20 % rule the first
    // level would be {0, 10}; the deferred chain closes it at {0}.
    std::vector<Entry> entries;
    for (int32_t j = 0; j < 11; ++j) {
        entries.push_back({j, j, 2.0});
        if (j + 1 < 10) entries.push_back({j + 1, j, -1.0});
    }
    auto A = own(buildMatrix(common, 11, 11, entries, -6), common);
    auto L = analyseInOrder(common, A.get(), identityOrder(11), noMerging());
    ASSERT_TRUE(L);
    ASSERT_EQ(L->nsuper, 10u);  // columns 8 and 9 together
    EXPECT_EQ(level(*L, 0), (std::vector<int32_t>{0}));
    expectValidSchedule(*L);
}

TEST(QuarnLevelSchedule, RandomGridsKeepTheGuarantees) {
    MatrixCommon common;
    std::mt19937 rng(21);
    for (auto [w, h] : {std::pair<int32_t, int32_t>{12, 9}, {20, 17}, {31, 30}}) {
        auto A = own(gridLaplacian(common, w, h), common);
        std::vector<int32_t> order = identityOrder(uint64_t(w * h));
        std::shuffle(order.begin(), order.end(), rng);
        auto L = analyseInOrder(common, A.get(), order, AnalyzeParameter{});
        ASSERT_TRUE(L);
        expectValidSchedule(*L);
        EXPECT_GT(L->nsuper, levelCount(*L));  // some level runs several supernodes
    }
}

TEST(QuarnDeepAnalysis, MapsClassesAndSigns) {
    MatrixCommon common;
    // Column 0 alone; columns 1 and 2 in one supernode whose first diagonal is negative and
    // second positive: both columns are flagged, the supernode is of class 1.
    auto A = own(buildMatrix(common, 3, 3, {{0, 0, 2}, {1, 1, -3}, {2, 1, 1}, {2, 2, 4}}, -8), common);
    auto L = analyseInOrder(common, A.get(), identityOrder(3), noMerging(), false);
    ASSERT_TRUE(L);
    ASSERT_EQ(widths(*L), (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(L->useSchedule);
    EXPECT_TRUE(L->schedule.scheduleOrder.empty());
    EXPECT_EQ(L->superSignClass, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(L->pivotSign, (std::vector<double>{1, -1, -1}));
    EXPECT_EQ(L->columnFlags, (std::vector<uint8_t>{0, 1, 1}));
    EXPECT_TRUE(L->isNegativeSupernode(1));
    EXPECT_FALSE(L->isNonNegativeSupernode(1));
    EXPECT_EQ(L->columnSupernode, (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(L->superParent, (std::vector<int32_t>{-1, -1}));
    // Supernode 1 holds two rows from value 1 on: its diagonals at 1 and 1 + 3.
    EXPECT_EQ(L->diagPosition, (std::vector<int64_t>{0, 1, 4}));
    EXPECT_EQ(L->superDone.size(), 2u);

    // A chain: supernode {0} under {1, 2}.
    auto B = own(buildMatrix(common, 3, 3, {{0, 0, -1}, {1, 0, 1}, {1, 1, 5}, {2, 1, 1}, {2, 2, 5}}, -8), common);
    auto M = analyseInOrder(common, B.get(), identityOrder(3), noMerging());
    ASSERT_TRUE(M);
    ASSERT_EQ(widths(*M), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(M->superSignClass, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(M->pivotSign, (std::vector<double>{-1, 1, 1}));
    EXPECT_EQ(M->superParent, (std::vector<int32_t>{1, -1}));
}

}  // namespace
