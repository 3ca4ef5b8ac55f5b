#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "netflow/NetFlowTestSupport.h"

using namespace Tarvo;

namespace {

using netflow_test::buildFrom;
using netflow_test::Ints;

template <class Node>
Ints widened(const std::vector<Node>& nodes) {
    return Ints(nodes.begin(), nodes.end());
}

// The in-arc list followed by its 16 zeros.
Ints padded(Ints inArcs) {
    inArcs.resize(inArcs.size() + 16, 0);
    return inArcs;
}

struct Expected {
    int32_t nodeCount;
    Ints tails, heads, arcPosition, outOffsets, outDegree, inOffsets, inArcs;
};

template <class Node>
void expectNetwork(const FlowNetwork<Node>& network, const Expected& e) {
    EXPECT_EQ(network.nodeCount, e.nodeCount);
    EXPECT_EQ(network.arcCount, int32_t(e.tails.size()));
    EXPECT_EQ(widened(network.tails), e.tails);
    EXPECT_EQ(widened(network.heads), e.heads);
    EXPECT_EQ(network.arcPosition, e.arcPosition);
    EXPECT_EQ(network.outOffsets, e.outOffsets);
    EXPECT_EQ(network.outDegree, e.outDegree);
    EXPECT_EQ(network.inOffsets, e.inOffsets);
    EXPECT_EQ(network.inArcs, padded(e.inArcs));
}

template <class Node>
class FlowNetworkWidths : public ::testing::Test {};
using Widths = ::testing::Types<NodeN16, NodeN32>;
TYPED_TEST_SUITE(FlowNetworkWidths, Widths);

TYPED_TEST(FlowNetworkWidths, BuildSortsStablyByTailAndIndexesInArcs) {
    struct Case {
        std::string name;
        Ints tails, heads;
        Expected expected;
    };
    const std::vector<Case> cases = {
        {"three arcs", {2, 0, 2}, {0, 1, 1},
         {3, {0, 2, 2}, {1, 0, 1}, {1, 0, 2}, {0, 1, 1, 3}, {1, 0, 2}, {0, 1, 3, 3}, {1, 0, 2}}},
        {"equal tails keep input order", {2, 0, 2, 0}, {1, 2, 0, 1},
         {3, {0, 0, 2, 2}, {2, 1, 1, 0}, {2, 0, 3, 1}, {0, 2, 2, 4}, {2, 0, 2}, {0, 1, 3, 4}, {3, 1, 2, 0}}},
        {"self-loop and nodes without arcs", {3, 0}, {3, 3},
         {4, {0, 3}, {3, 3}, {1, 0}, {0, 1, 1, 1, 2}, {1, 0, 0, 1}, {0, 0, 0, 0, 2}, {0, 1}}},
        {"node only as head", {0}, {5},
         {6, {0}, {5}, {0}, {0, 1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1}, {0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNetwork(buildFrom<TypeParam>(c.tails, c.heads), c.expected);
    }
}

TYPED_TEST(FlowNetworkWidths, EmptyInputAndEmptyCutHaveNoNodes) {
    const Expected empty{0, {}, {}, {}, {}, {}, {}, {}};
    expectNetwork(buildFrom<TypeParam>({}, {}), empty);

    const FlowNetwork<TypeParam> parent = buildFrom<TypeParam>({2, 0, 2}, {0, 1, 1});
    const int32_t list[1] = {0};
    const FlowNetwork<TypeParam> cut = parent.extractSubnetwork(list, 0);
    expectNetwork(cut, empty);
    EXPECT_EQ(cut.arcOrder(), Ints());
}

TYPED_TEST(FlowNetworkWidths, CutKeepsListOrderAndParentNodeNumbers) {
    const FlowNetwork<TypeParam> parent = buildFrom<TypeParam>({2, 0, 2}, {0, 1, 1});
    const Ints both = {0, 2};
    expectNetwork(parent.extractSubnetwork(both.data(), 2),
                  {3, {0, 2}, {1, 1}, {}, {0, 1, 1, 2}, {1, 0, 1}, {0, 0, 2, 2}, {0, 1}});
    const Ints first = {0};
    EXPECT_EQ(parent.extractSubnetwork(first.data(), 1).nodeCount, 2);
}

// A network extracted into again and again (a larger one before a smaller, a built one with
// its arc positions first, an empty cut between) equals a fresh extraction every time:
// nothing of the former contents, padding included, survives.
TYPED_TEST(FlowNetworkWidths, ExtractionIntoAUsedNetworkEqualsAFreshOne) {
    std::mt19937 random(11);
    Ints tails(60), heads(60);
    for (size_t i = 0; i < tails.size(); ++i) {
        tails[i] = int32_t(random() % 12);
        heads[i] = int32_t(random() % 12);
    }
    const FlowNetwork<TypeParam> parent = buildFrom<TypeParam>(tails, heads);
    FlowNetwork<TypeParam> reused = buildFrom<TypeParam>(tails, heads);
    for (const int32_t keepOneIn : {1, 5, 0, 2, 30, 1}) {
        SCOPED_TRACE(keepOneIn);
        Ints list;
        for (int32_t a = 0; keepOneIn > 0 && a < parent.arcCount; ++a)
            if (a % keepOneIn == 0) list.push_back(a);
        parent.extractSubnetworkInto(list.data(), int32_t(list.size()), reused);
        const FlowNetwork<TypeParam> fresh = parent.extractSubnetwork(list.data(), int32_t(list.size()));
        expectNetwork(reused, {fresh.nodeCount, widened(fresh.tails), widened(fresh.heads), fresh.arcPosition,
                               fresh.outOffsets, fresh.outDegree, fresh.inOffsets,
                               Ints(fresh.inArcs.begin(), fresh.inArcs.end() - 16)});
        EXPECT_EQ(fresh.inArcs, padded(Ints(fresh.inArcs.begin(), fresh.inArcs.end() - 16)));
    }
}

TYPED_TEST(FlowNetworkWidths, RandomBuildsKeepTheirInvariants) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const int32_t n = 1 + int32_t(random() % 30);
        const int32_t m = int32_t(random() % 120);
        Ints tails(static_cast<size_t>(m)), heads(static_cast<size_t>(m));
        for (int32_t i = 0; i < m; ++i) {
            tails[size_t(i)] = int32_t(random() % uint32_t(n));
            heads[size_t(i)] = int32_t(random() % uint32_t(n));
        }
        const FlowNetwork<TypeParam> net = buildFrom<TypeParam>(tails, heads);
        std::vector<int> seen(size_t(m), 0);
        for (int32_t i = 0; i < m; ++i) {
            const int32_t p = net.arcPosition[size_t(i)];
            ++seen[size_t(p)];
            EXPECT_EQ(int32_t(net.tails[size_t(p)]), tails[size_t(i)]);
            EXPECT_EQ(int32_t(net.heads[size_t(p)]), heads[size_t(i)]);
            for (int32_t j = 0; j < i; ++j)  // stable: equal tails keep input order
                if (tails[size_t(j)] == tails[size_t(i)]) { EXPECT_LT(net.arcPosition[size_t(j)], p); }
        }
        EXPECT_EQ(seen, std::vector<int>(size_t(m), 1));
        for (int32_t v = 0; v < net.nodeCount; ++v) {
            for (int32_t p = net.outOffsets[size_t(v)]; p < net.outOffsets[size_t(v) + 1]; ++p)
                EXPECT_EQ(int32_t(net.tails[size_t(p)]), v);
            for (int32_t k = net.inOffsets[size_t(v)]; k < net.inOffsets[size_t(v) + 1]; ++k) {
                EXPECT_EQ(int32_t(net.heads[size_t(net.inArcs[size_t(k)])]), v);
                if (k > net.inOffsets[size_t(v)]) { EXPECT_LT(net.inArcs[size_t(k) - 1], net.inArcs[size_t(k)]); }
            }
        }
        if (m > 0) { EXPECT_EQ(net.inOffsets.back(), m); }
    }
}

TEST(FlowNetwork, LargestSixteenBitNodeGivesFullNodeCount) {
    const FlowNetworkN16 net = buildFrom<NodeN16>({0, 65535}, {65535, 1});
    EXPECT_EQ(net.nodeCount, 65536);
    EXPECT_EQ(net.outOffsets.size(), 65537u);
    EXPECT_EQ(net.outDegree[65535], 1);
    EXPECT_EQ(net.inOffsets[65536] - net.inOffsets[65535], 1);
}

TEST(FlowNetwork, UnequalInputLengthsAreRefusedAndLeaveTheNetwork) {
    FlowNetworkN32 net = buildFrom<NodeN32>({0}, {1});
    const std::vector<int32_t> tails = {0, 1}, heads = {1};
    EXPECT_THROW(net.build(tails, heads), ErrorException);
    EXPECT_EQ(net.nodeCount, 2);
    EXPECT_EQ(net.arcCount, 1);
}

TEST(FlowNetwork, CopyAsOtherWidthAndMoveAssignment) {
    FlowNetworkN32 net = buildFrom<NodeN32>({2, 0, 2, 0}, {1, 2, 0, 1});
    const FlowNetworkN16 narrow = net.copyAs<NodeN16>();
    expectNetwork(narrow, {3, {0, 0, 2, 2}, {2, 1, 1, 0}, {2, 0, 3, 1}, {0, 2, 2, 4}, {2, 0, 2},
                           {0, 1, 3, 4}, {3, 1, 2, 0}});
    EXPECT_THROW(buildFrom<NodeN32>({0}, {65536}).copyAs<NodeN16>(), ErrorException);

    FlowNetworkN32 target = buildFrom<NodeN32>({0}, {1});
    target.assign(net);
    EXPECT_EQ(target.nodeCount, 3);
    EXPECT_EQ(target.arcPosition, Ints({2, 0, 3, 1}));
    EXPECT_EQ(net.nodeCount, 3);  // counts unchanged, arrays gone
    EXPECT_TRUE(net.tails.empty() && net.inArcs.empty() && net.outOffsets.empty());
}

TEST(FlowNetwork, ScatterThenGatherRestoresInputOrder) {
    const FlowNetworkN32 net = buildFrom<NodeN32>({2, 0, 2, 0}, {1, 2, 0, 1});
    const std::vector<double> input = {1.5, -2.25, 3e300, 4.0};
    std::vector<double> values = input;
    net.scatterArcArrays(values.data());
    EXPECT_EQ(values, std::vector<double>({-2.25, 4.0, 1.5, 3e300}));  // entry arcPosition[i] = input i
    net.gatherArcValues(values.data());
    EXPECT_EQ(values, input);

    // Four arrays of different widths move together.
    std::vector<uint16_t> forward = {10, 11, 12, 13}, backward = {20, 21, 22, 23};
    std::vector<float> cost = {0.5f, 1.5f, 2.5f, 3.5f}, reduced = {-1, -2, -3, -4};
    net.scatterArcArrays(forward.data(), backward.data(), cost.data(), reduced.data());
    EXPECT_EQ(forward, std::vector<uint16_t>({11, 13, 10, 12}));
    EXPECT_EQ(backward, std::vector<uint16_t>({21, 23, 20, 22}));
    EXPECT_EQ(cost, std::vector<float>({1.5f, 3.5f, 0.5f, 2.5f}));
    EXPECT_EQ(reduced, std::vector<float>({-2, -4, -1, -3}));
}

TEST(FlowNetwork, ReorderingAnEmptyNetworkWritesNothing) {
    const FlowNetworkN32 net = buildFrom<NodeN32>({}, {});
    EXPECT_TRUE(net.arcOrder().empty());
    double value = 7.0;
    uint32_t word = 0xdeadbeef;
    net.gatherArcValues(&value);
    net.scatterArcArrays(&value);
    net.gatherArcBits(&word);
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(word, 0xdeadbeefu);
}

TEST(FlowNetwork, GatherArcBitsWritesOnlyTheArcBits) {
    // 33 arcs in reverse tail order: input arc i goes to position 32 - i.
    Ints tails, heads;
    for (int32_t i = 0; i < 33; ++i) {
        tails.push_back(32 - i);
        heads.push_back(0);
    }
    const FlowNetworkN32 net = buildFrom<NodeN32>(tails, heads);
    ASSERT_EQ(net.arcPosition[0], 32);
    uint32_t bits[2] = {0x1u, 0xfffffffeu};  // position 0 set, position 32 clear; spare bits set
    net.gatherArcBits(bits);
    EXPECT_EQ(bits[0], 0u);              // input arcs 0..31 sit at positions 32..1: all clear
    EXPECT_EQ(bits[1], 0xffffffffu);     // input arc 32 takes position 0's bit; the rest stay
}

TEST(FlowNetwork, NetInflowAndAdjacentNodes) {
    const FlowNetworkN16 net = buildFrom<NodeN16>({2, 0, 2, 0, 4}, {1, 2, 0, 1, 4});
    // Network order (0->2), (0->1), (2->1), (2->0), (4->4).
    const std::vector<double> flow = {5, 3, 2, 7, 9};
    const std::vector<int32_t> intFlow = {5, 3, 2, 7, 9};
    const std::vector<uint16_t> shortFlow = {5, 3, 2, 7, 9};
    const double expected[] = {-1, 5, -4, 0, 0};
    for (int32_t v = 0; v < 5; ++v) {
        EXPECT_EQ(net.netInflow(v, flow.data()), expected[v]);
        EXPECT_EQ(net.netInflow(v, intFlow.data()), expected[v]);
        EXPECT_EQ(net.netInflow(v, shortFlow.data()), expected[v]);
    }

    std::vector<uint8_t> marks(5, 1);
    Ints out(8, -1);
    ASSERT_EQ(net.adjacentNodes(marks.data(), out.data(), 2), 3);
    EXPECT_EQ(Ints(out.begin(), out.begin() + 3), Ints({1, 0, 0}));  // out-heads, then in-tails
    ASSERT_EQ(net.adjacentNodes(marks.data(), out.data(), 4), 2);    // a self-loop twice
    EXPECT_EQ(Ints(out.begin(), out.begin() + 2), Ints({4, 4}));
    marks.assign(5, 0);
    EXPECT_EQ(net.adjacentNodes(marks.data(), out.data(), 2), 0);
}

}  // namespace
