#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "netflow/NetFlow.h"

using namespace Tarvo;

namespace {

using Ints = std::vector<int32_t>;

Ints membersOf(const NodeGroups& groups, int32_t g) {
    return Ints(groups.members.begin() + groups.starts[size_t(g)],
                groups.members.begin() + groups.ends[size_t(g)]);
}

void expectLayoutValid(const NodeGroups& groups) {
    ASSERT_EQ(groups.starts.size(), size_t(groups.groupCount) + 1);
    ASSERT_EQ(groups.starts.back(), int32_t(groups.members.size()));
    ASSERT_EQ(groups.scratch.size(), groups.members.size());
    for (int32_t g = 0; g < groups.groupCount; ++g) {
        ASSERT_LE(groups.starts[size_t(g)], groups.ends[size_t(g)]);
        ASSERT_LE(groups.ends[size_t(g)], groups.starts[size_t(g) + 1]);
    }
    ASSERT_GE(groups.starts[0], 0);
}

TEST(NodeGroups, SingletonsSitAtTheirInitialSlots) {
    NodeGroups groups;
    groups.initSingletons(6);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(membersOf(groups, i), Ints({i}));
        EXPECT_EQ(groups.starts[size_t(i)], i == 0 ? 0 : 6 + (i - 1) * 4);
        EXPECT_EQ(groups.owner[size_t(i)], i);
    }
    EXPECT_EQ(groups.highestGroup, 5);
    EXPECT_EQ(groups.members.size(), 6u + 6u * 4u);

    const NodeGroups byCount(6);
    EXPECT_EQ(byCount.starts, groups.starts);
    EXPECT_EQ(byCount.owner, groups.owner);
}

TEST(NodeGroups, RemovalShiftsTheShorterSide) {
    NodeGroups groups(8, 2);
    for (int32_t v : {10, 11, 12}) groups.addMember(1, v);
    const int32_t start = groups.starts[1], end = groups.ends[1];
    groups.removeMember(1, 11);
    EXPECT_EQ(membersOf(groups, 1), Ints({10, 12}));
    EXPECT_EQ(groups.starts[1], start + 1);
    EXPECT_EQ(groups.ends[1], end);
    groups.removeMember(1, 99);  // absent: nothing
    EXPECT_EQ(membersOf(groups, 1), Ints({10, 12}));
    groups.removeMember(1, 12);  // the last one: the end moves
    EXPECT_EQ(groups.ends[1], end - 1);
}

TEST(NodeGroups, AddTakesRoomFromAnEarlierBoundaryOrElseALaterGroup) {
    // Earlier boundary: group 0 is empty with 8 slots; full group 1 takes 7 of them.
    NodeGroups backward(8, 3);
    for (int32_t v = 0; v < 5; ++v) backward.addMember(1, 100 + v);
    EXPECT_EQ(backward.starts[1], 1);
    EXPECT_EQ(membersOf(backward, 1), Ints({100, 101, 102, 103, 104}));
    EXPECT_EQ(backward.starts[2], 12);

    // No earlier boundary with three free slots and group 0 at slot 0: the first later
    // group with two free slots behind it moves right by all but one of them.
    NodeGroups forward(2, 4);  // starts 0, 2, 6, 10; length 18
    for (int32_t v = 0; v < 4; ++v) forward.addMember(1, 10 + v);
    for (int32_t v = 0; v < 4; ++v) forward.addMember(2, 20 + v);
    forward.addMember(2, 24);
    EXPECT_EQ(membersOf(forward, 1), Ints({10, 11, 12, 13}));
    EXPECT_EQ(membersOf(forward, 2), Ints({20, 21, 22, 23, 24}));
    EXPECT_EQ(forward.starts[3], 17);
    expectLayoutValid(forward);
}

TEST(NodeGroups, FullArrayIsLaidOutAgainInsteadOfOverrun) {
    NodeGroups groups(0, 2);  // group 0 has no room, group 1 all 8 slots
    const Ints many = {1, 2, 3, 4, 5, 6, 7, 8};
    groups.appendList(1, many);
    groups.addMember(0, 42);  // no boundary has room anywhere
    EXPECT_EQ(membersOf(groups, 0), Ints({42}));
    EXPECT_EQ(membersOf(groups, 1), many);
    groups.appendList(0, many);
    EXPECT_EQ(membersOf(groups, 0).size(), 9u);
    EXPECT_EQ(membersOf(groups, 1), many);
    expectLayoutValid(groups);
}

TEST(NodeGroups, MergesAndDetachesKeepOwnersInStep) {
    NodeGroups groups(9);
    for (const auto& [v, g] : {std::pair{8, 7}, std::pair{6, 5}}) {
        groups.detachNode(v);
        groups.addMember(g, v);
        groups.owner[size_t(v)] = g;
    }
    groups.mergeIntoSmallest({7, 3, 5});
    EXPECT_EQ(membersOf(groups, 3), Ints({3, 7, 8, 5, 6}));
    EXPECT_TRUE(membersOf(groups, 7).empty() && membersOf(groups, 5).empty());
    EXPECT_EQ(groups.owner, Ints({0, 1, 2, 3, 4, 3, 3, 3, 3}));
    groups.mergeIntoSmallest({3});
    groups.mergeIntoSmallest({});
    EXPECT_EQ(membersOf(groups, 3), Ints({3, 7, 8, 5, 6}));

    groups.uniteGroupsOf(7, 5);  // one group already
    EXPECT_EQ(membersOf(groups, 3).size(), 5u);
    groups.uniteGroupsOf(2, 1);
    EXPECT_EQ(membersOf(groups, 1), Ints({1, 2}));
    EXPECT_EQ(groups.owner[2], 1);

    // A group of one is emptied without a search, whatever it holds.
    groups.owner[0] = 4;
    groups.detachNode(0);
    EXPECT_TRUE(membersOf(groups, 4).empty());
    EXPECT_EQ(membersOf(groups, 0), Ints({0}));
    EXPECT_EQ(groups.owner[0], -1);
    groups.detachNode(0);
    EXPECT_EQ(groups.owner[0], -1);
    groups.detachNode(7);
    EXPECT_EQ(membersOf(groups, 3), Ints({3, 8, 5, 6}));
}

// Random adds, appends, removals, merges and detaches against plain lists, on a layout
// with too little room, so every room search and the new layout are taken.
TEST(NodeGroups, RandomOperationsMatchPlainLists) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const int32_t groupCount = 7, nodeCount = 60;
        NodeGroups groups(1, groupCount);
        groups.owner.assign(nodeCount, -1);
        std::vector<Ints> model(groupCount);
        Ints owner(nodeCount, -1);
        const size_t initialLength = groups.members.size();
        const auto pick = [&](int32_t bound) { return int32_t(random() % uint32_t(bound)); };
        const auto mergeModel = [&](int32_t from, int32_t to) {
            if (from == to) return;
            for (int32_t v : model[size_t(from)]) {
                model[size_t(to)].push_back(v);
                owner[size_t(v)] = to;
            }
            model[size_t(from)].clear();
        };
        const auto detached = [&] {
            Ints free;
            for (int32_t v = 0; v < nodeCount; ++v)
                if (owner[size_t(v)] < 0) free.push_back(v);
            return free;
        };
        for (int step = 0; step < 3000; ++step) {
            const int32_t g = pick(groupCount);
            switch (pick(6)) {
                case 0:
                case 1: {  // add one detached node
                    const Ints free = detached();
                    if (free.empty()) break;
                    const int32_t v = free[size_t(pick(int32_t(free.size())))];
                    groups.addMember(g, v);
                    groups.owner[size_t(v)] = g;
                    model[size_t(g)].push_back(v);
                    owner[size_t(v)] = g;
                    break;
                }
                case 2: {  // append several detached nodes
                    Ints free = detached();
                    std::shuffle(free.begin(), free.end(), random);
                    free.resize(std::min<size_t>(free.size(), size_t(pick(8))));
                    groups.appendList(g, free);
                    for (int32_t v : free) {
                        groups.owner[size_t(v)] = g;
                        model[size_t(g)].push_back(v);
                        owner[size_t(v)] = g;
                    }
                    break;
                }
                case 3: {  // detach a node
                    const int32_t v = pick(nodeCount);
                    groups.detachNode(v);
                    if (owner[size_t(v)] >= 0) {
                        Ints& list = model[size_t(owner[size_t(v)])];
                        list.erase(std::find(list.begin(), list.end(), v));
                        owner[size_t(v)] = -1;
                    }
                    break;
                }
                case 4: {  // merge two groups
                    const int32_t from = pick(groupCount);
                    groups.mergeGroup(from, g);
                    mergeModel(from, g);
                    break;
                }
                default: {  // merge a list into its smallest
                    Ints list = {g, pick(groupCount), pick(groupCount)};
                    groups.mergeIntoSmallest(list);
                    const int32_t target = *std::min_element(list.begin(), list.end());
                    for (int32_t from : list) mergeModel(from, target);
                    break;
                }
            }
            expectLayoutValid(groups);
            for (int32_t h = 0; h < groupCount; ++h) ASSERT_EQ(membersOf(groups, h), model[size_t(h)]);
            ASSERT_EQ(groups.owner, owner);
        }
        EXPECT_GT(groups.members.size(), initialLength);  // the arrays had to grow
    }
}

}  // namespace
