#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "netflow/NetFlow.h"

using namespace Tarvo;

namespace {

using Ints = std::vector<int32_t>;

template <class Node>
NodeMarkList<Node> listOf(int32_t n, const Ints& nodes) {
    NodeMarkList<Node> list(n);
    for (int32_t v : nodes) list.add(v);
    return list;
}

template <class Node>
Ints membersOf(const NodeMarkList<Node>& list) {
    const std::vector<Node> copy = list.copyList();
    return Ints(copy.begin(), copy.end());
}

template <class Node>
Ints markedNodes(const NodeMarkList<Node>& list) {
    Ints marked;
    for (int32_t v = 0; v < list.size; ++v)
        if (list.marks[size_t(v)] != 0) marked.push_back(v);
    return marked;
}

template <class Node>
class MarkListWidths : public ::testing::Test {};
using Widths = ::testing::Types<NodeN16, NodeN32>;
TYPED_TEST_SUITE(MarkListWidths, Widths);

TYPED_TEST(MarkListWidths, ClearResetsListedMarksBelowSixtyFourAndAllFromThere) {
    for (const int32_t members : {63, 64}) {
        SCOPED_TRACE(members);
        NodeMarkList<TypeParam> list(200);
        Ints nodes(static_cast<size_t>(members));
        std::iota(nodes.begin(), nodes.end(), 0);
        list.addAll(nodes.data(), members);
        // A mark set behind the list's back shows which clearing ran.
        list.marks[150] = 1;
        list.clear();
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(markedNodes(list), members < 64 ? Ints({150}) : Ints());
    }
}

TYPED_TEST(MarkListWidths, AddAllAppendsInOrderAndNothingForNone) {
    NodeMarkList<TypeParam> list = listOf<TypeParam>(10, {3});
    list.addAll(nullptr, 0);
    EXPECT_EQ(membersOf(list), Ints({3}));
    const Ints more = {9, 0};
    list.addAll(more.data(), 2);
    EXPECT_EQ(membersOf(list), Ints({3, 9, 0}));
    EXPECT_EQ(markedNodes(list), Ints({0, 3, 9}));
}

TYPED_TEST(MarkListWidths, RemovalKeepsOrderOrRebuildsInNodeOrder) {
    NodeMarkList<TypeParam> one = listOf<TypeParam>(10, {4, 1, 7});
    one.remove(1);
    EXPECT_EQ(membersOf(one), Ints({4, 7}));
    one.remove(9);
    EXPECT_EQ(membersOf(one), Ints({4, 7}));
    one.remove(7);  // the last entry
    EXPECT_EQ(membersOf(one), Ints({4}));
    EXPECT_EQ(markedNodes(one), Ints({4}));

    struct Case {
        int32_t n;
        Ints members, removed, expected;
    };
    const Case cases[] = {
        {100, {4, 1, 7}, {1, 9}, {4, 7}},  // 3 below 100 / 10: compacted in list order
        {20, {9, 3, 5}, {3}, {5, 9}},      // 3 not below 20 / 10: rebuilt in node order
    };
    for (const Case& c : cases) {
        NodeMarkList<TypeParam> list = listOf<TypeParam>(c.n, c.members);
        const std::vector<TypeParam> removed(c.removed.begin(), c.removed.end());
        list.removeAll(removed.data(), int32_t(removed.size()));
        EXPECT_EQ(membersOf(list), c.expected);
        Ints sorted = c.expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(markedNodes(list), sorted);
    }
}

// Parent (0->2), (0->1), (1->3), (2->1), (2->3) with per-arc values numbered by position.
struct SubNetworkFixture : ::testing::Test {
    FlowNetworkN32 parent;
    std::vector<double> cost = {10, 11, 12, 13, 14}, reduced = {-1, -2, -3, -4, -5};
    std::vector<int32_t> residual = {5, 6, 7, 8, 9}, flow = {0, 1, 2, 3, 4};
    void SetUp() override {
        const std::vector<int32_t> t = {0, 0, 1, 2, 2}, h = {2, 1, 3, 1, 3};
        parent.build(t, h);
    }
};

TEST_F(SubNetworkFixture, CopiesListedArcsAndWritesResultsBack) {
    const Ints listed = {1, 3, 4};
    SubNetwork<NodeN32, double, int32_t> sub(listed.data(), 3, parent, cost.data(), reduced.data(),
                                             residual.data(), flow.data());
    EXPECT_EQ(sub.network.nodeCount, 4);
    EXPECT_EQ(Ints(sub.network.tails.begin(), sub.network.tails.end()), Ints({0, 2, 2}));
    EXPECT_EQ(sub.cost, std::vector<double>({11, 13, 14}));
    EXPECT_EQ(sub.reducedCost, std::vector<double>({-2, -4, -5}));
    EXPECT_EQ(sub.residual, Ints({6, 8, 9}));
    EXPECT_EQ(sub.flow, Ints({1, 3, 4}));

    sub.reducedCost = {0.5, 0.25, 0.125};
    sub.residual = {60, 80, 90};
    sub.flow = {10, 30, 40};
    sub.writeBack();
    EXPECT_EQ(reduced, std::vector<double>({-1, 0.5, -3, 0.25, 0.125}));
    EXPECT_EQ(residual, Ints({5, 60, 7, 80, 90}));
    EXPECT_EQ(flow, Ints({0, 10, 2, 30, 40}));
    EXPECT_EQ(cost, std::vector<double>({10, 11, 12, 13, 14}));
}

TEST_F(SubNetworkFixture, ContractionFormLeavesReducedCostsZero) {
    const Ints listed = {0, 2};
    const FlowNetworkN16 narrowParent = parent.copyAs<NodeN16>();
    SubNetwork<NodeN16, double, int32_t> narrow(listed.data(), 2, narrowParent, cost.data(),
                                                residual.data(), flow.data());
    EXPECT_EQ(narrow.cost, std::vector<double>({10, 12}));
    EXPECT_EQ(narrow.reducedCost, std::vector<double>({0, 0}));
    EXPECT_EQ(narrow.fullReducedCost, cost.data());
    EXPECT_EQ(narrow.network.nodeCount, 4);
}

TEST_F(SubNetworkFixture, NoListedArcsReadAndWriteNothing) {
    SubNetwork<NodeN32, double, int32_t> sub(nullptr, 0, parent, cost.data(), reduced.data(),
                                             residual.data(), flow.data());
    EXPECT_EQ(sub.network.nodeCount, 0);
    EXPECT_EQ(sub.network.inArcs, Ints(16, 0));
    EXPECT_TRUE(sub.cost.empty() && sub.reducedCost.empty() && sub.residual.empty() && sub.flow.empty());
    sub.writeBack();
    EXPECT_EQ(residual, Ints({5, 6, 7, 8, 9}));

    const ArcIndexMap none{nullptr, 0};
    EXPECT_TRUE(none.gather(cost.data()).empty());
    none.scatterInto(cost.data(), static_cast<const double*>(nullptr));
    EXPECT_EQ(cost, std::vector<double>({10, 11, 12, 13, 14}));
}

}  // namespace
