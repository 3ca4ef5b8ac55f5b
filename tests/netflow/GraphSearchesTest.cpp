#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "netflow/NetFlowTestSupport.h"

using namespace Tarvo;

namespace {

using netflow_test::buildFrom;
using netflow_test::Ints;

// A residual network in network order: per-arc reduced costs, residuals and flows.
template <class Node, class Price, class Residual>
struct ResidualNetwork {
    FlowNetwork<Node> network;
    std::vector<Price> reduced;
    std::vector<Residual> residual, flow;
};

// Arcs given in input order with ascending tails, so input order is network order.
template <class Node, class Price, class Residual>
ResidualNetwork<Node, Price, Residual> residualNetwork(const Ints& tails, const Ints& heads,
                                                       const std::vector<double>& reduced,
                                                       const std::vector<double>& residual,
                                                       const std::vector<double>& flow) {
    ResidualNetwork<Node, Price, Residual> r{buildFrom<Node>(tails, heads), {}, {}, {}};
    for (size_t a = 0; a < tails.size(); ++a) {
        EXPECT_EQ(r.network.arcPosition[a], int32_t(a));
        r.reduced.push_back(Price(reduced[a]));
        r.residual.push_back(Residual(residual[a]));
        r.flow.push_back(Residual(flow[a]));
    }
    return r;
}

// Bellman-Ford on the residual arcs (forward where residual > 0 with length rc, backward
// where flow > 0 with length -rc) from labels 0 everywhere: the least path length into each
// node (at most 0), or nothing when a negative cycle exists.
template <class R>
bool residualDistances(const R& r, std::vector<double>& distance) {
    const auto& net = r.network;
    distance.assign(size_t(net.nodeCount), 0.0);
    for (int32_t round = 0; round <= net.nodeCount; ++round) {
        bool changed = false;
        for (int32_t a = 0; a < net.arcCount; ++a) {
            const size_t t = size_t(net.tails[size_t(a)]), h = size_t(net.heads[size_t(a)]);
            const double c = double(r.reduced[size_t(a)]);
            if (double(r.residual[size_t(a)]) > 0 && distance[t] + c < distance[h] - 1e-9) {
                distance[h] = distance[t] + c;
                changed = true;
            }
            if (double(r.flow[size_t(a)]) > 0 && distance[h] - c < distance[t] - 1e-9) {
                distance[t] = distance[h] - c;
                changed = true;
            }
        }
        if (!changed) return true;
    }
    return false;
}

// Random arcs among 2 to maxNodes + 1 nodes, fewer than three per node, tails ascending so
// that input order is network order.
void randomArcs(std::mt19937& random, int32_t maxNodes, Ints& tails, Ints& heads) {
    const int32_t n = 2 + int32_t(random() % uint32_t(maxNodes));
    const int32_t m = int32_t(random() % uint32_t(3 * n));
    for (int32_t a = 0; a < m; ++a) {
        tails.push_back(int32_t(random() % uint32_t(n)));
        heads.push_back(int32_t(random() % uint32_t(n)));
    }
    std::sort(tails.begin(), tails.end());
}

template <class Tag>
class FeasiblePrices : public ::testing::Test {};
// The seven tags: N16S, N16D, N16I, N16R, N32S, N32I, N32R.
using Tags = ::testing::Types<std::tuple<NodeN16, float, uint16_t>, std::tuple<NodeN16, float, int32_t>,
                              std::tuple<NodeN16, double, int32_t>, std::tuple<NodeN16, double, double>,
                              std::tuple<NodeN32, double, uint16_t>, std::tuple<NodeN32, double, int32_t>,
                              std::tuple<NodeN32, double, double>>;
TYPED_TEST_SUITE(FeasiblePrices, Tags);

TYPED_TEST(FeasiblePrices, SmallCasesSettleOrCancel) {
    using Node = std::tuple_element_t<0, TypeParam>;
    using Price = std::tuple_element_t<1, TypeParam>;
    using Residual = std::tuple_element_t<2, TypeParam>;
    struct Case {
        const char* name;
        Ints tails, heads;
        std::vector<double> reduced, residual, flow;
        bool result;
        std::vector<double> labels, residualAfter, flowAfter;  // labels with eps = 0.5
    };
    const std::vector<Case> cases = {
        {"single arc", {0}, {1}, {-2}, {3}, {0}, false, {1, -1}, {3}, {0}},
        {"backward arc", {0}, {1}, {3}, {0}, {4}, false, {-2, 1}, {0}, {4}},
        {"negative cycle", {0, 1}, {1, 0}, {-2, 1}, {5, 5}, {0, 0}, true, {}, {0, 0}, {5, 5}},
        {"zero cycle", {0, 1}, {1, 0}, {-1, 1}, {5, 5}, {0, 0}, false, {1, 0}, {5, 5}, {0, 0}},
        {"nothing to lower", {0, 1, 2}, {1, 2, 0}, {0, 0, 0}, {5, 5, 5}, {1, 1, 1}, false, {1.5, 1.5, 1.5},
         {5, 5, 5}, {1, 1, 1}},
        {"three-node cycle", {0, 1, 2}, {1, 2, 0}, {-1, -1, 1}, {4, 2, 3}, {0, 0, 0}, true, {}, {2, 0, 1},
         {2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = residualNetwork<Node, Price, Residual>(c.tails, c.heads, c.reduced, c.residual, c.flow);
        std::vector<Price> labels;
        EXPECT_EQ(r.network.findFeasiblePrices(r.reduced.data(), labels, r.residual.data(), r.flow.data(),
                                               Price(0.5), 100000),
                  c.result);
        if (!c.result) { EXPECT_EQ(labels, std::vector<Price>(c.labels.begin(), c.labels.end())); }
        EXPECT_EQ(r.residual, std::vector<Residual>(c.residualAfter.begin(), c.residualAfter.end()));
        EXPECT_EQ(r.flow, std::vector<Residual>(c.flowAfter.begin(), c.flowAfter.end()));
    }
}

// A feeder path f_1 .. f_K, reached from the root r, whose node f_j improves the head of a
// chain of L nodes by one more unit: every improvement runs down the whole chain (the chain
// node has the deeper key), about K * L steps in all. Only the root's arc is negative, so
// the first sweep lowers nothing else.
template <class Node, class Price, class Residual>
ResidualNetwork<Node, Price, Residual> slowToSettle(int32_t feeders, int32_t chain) {
    Ints tails, heads;
    std::vector<double> reduced;
    const auto arc = [&](int32_t t, int32_t h, double c) {
        tails.push_back(t);
        heads.push_back(h);
        reduced.push_back(c);
    };
    for (int32_t i = 0; i + 1 < chain; ++i) arc(i, i + 1, 0);
    for (int32_t j = 1; j <= feeders; ++j) {
        const int32_t feeder = chain + j - 1;
        arc(feeder, 0, 1000 - j);
        if (j < feeders) arc(feeder, feeder + 1, 0);
    }
    arc(chain + feeders, chain, -1000);
    const size_t m = tails.size();
    return residualNetwork<Node, Price, Residual>(tails, heads, reduced, std::vector<double>(m, 1),
                                                  std::vector<double>(m, 0));
}

TYPED_TEST(FeasiblePrices, ExhaustedBudgetChangesNothingAndALargerOneSettles) {
    using Node = std::tuple_element_t<0, TypeParam>;
    using Price = std::tuple_element_t<1, TypeParam>;
    using Residual = std::tuple_element_t<2, TypeParam>;
    auto r = slowToSettle<Node, Price, Residual>(80, 80);
    const auto residual = r.residual, flow = r.flow;
    std::vector<Price> labels;
    // The budget is at least 30 n = 4830 steps; settling takes about 80 * 81.
    EXPECT_TRUE(r.network.findFeasiblePrices(r.reduced.data(), labels, r.residual.data(), r.flow.data(),
                                             Price(1), 0));
    EXPECT_EQ(r.residual, residual);
    EXPECT_EQ(r.flow, flow);
    EXPECT_FALSE(r.network.findFeasiblePrices(r.reduced.data(), labels, r.residual.data(), r.flow.data(),
                                              Price(1), 100000));
    const Price top = Price(r.network.nodeCount);
    EXPECT_EQ(labels[79], top - Price(80));   // the chain's end: the best source's gain
    EXPECT_EQ(labels[80], top - Price(1000)); // f_1
    EXPECT_EQ(labels[160], top);              // the root
}

// Seeded random residual networks against Bellman-Ford: a negative cycle exists exactly when
// the search cancels one (lowering the cost, keeping residual + flow), and otherwise its
// labels are the least path lengths shifted by n eps, leaving no arc below the margin.
TYPED_TEST(FeasiblePrices, AgreesWithBellmanFordOnRandomNetworks) {
    using Node = std::tuple_element_t<0, TypeParam>;
    using Price = std::tuple_element_t<1, TypeParam>;
    using Residual = std::tuple_element_t<2, TypeParam>;
    std::mt19937 random(2024);
    int cycles = 0, settled = 0;
    for (int round = 0; round < 300; ++round) {
        Ints tails, heads;
        randomArcs(random, 30, tails, heads);
        std::vector<double> reduced, residual, flow;
        for (size_t a = 0; a < tails.size(); ++a) {
            reduced.push_back(double(int32_t(random() % 21) - 6));
            residual.push_back(double(random() % 3));
            flow.push_back(double(random() % 2) * double(1 + random() % 4));
        }
        const int32_t m = int32_t(tails.size());
        auto r = residualNetwork<Node, Price, Residual>(tails, heads, reduced, residual, flow);
        std::vector<double> distance;
        const bool hasCycle = !residualDistances(r, distance);
        const auto before = r;
        std::vector<Price> labels;
        const bool result = r.network.findFeasiblePrices(r.reduced.data(), labels, r.residual.data(),
                                                         r.flow.data(), Price(0.25), 100000);
        ASSERT_EQ(result, hasCycle) << "round " << round;
        const Price nEps = Price(r.network.nodeCount) * Price(0.25);
        if (hasCycle) {
            ++cycles;
            double costChange = 0.0;
            for (int32_t a = 0; a < m; ++a) {
                ASSERT_EQ(double(r.residual[size_t(a)]) + double(r.flow[size_t(a)]),
                          double(before.residual[size_t(a)]) + double(before.flow[size_t(a)]));
                costChange += double(r.reduced[size_t(a)]) * (double(r.flow[size_t(a)]) - double(before.flow[size_t(a)]));
            }
            ASSERT_LT(costChange, 0.0) << "round " << round;
            continue;
        }
        ++settled;
        ASSERT_EQ(r.residual, before.residual);
        ASSERT_EQ(r.flow, before.flow);
        for (int32_t v = 0; v < r.network.nodeCount; ++v) ASSERT_EQ(double(labels[size_t(v)]), double(nEps) + distance[size_t(v)]);
        for (int32_t a = 0; a < m; ++a) {
            const double lt = double(labels[size_t(tails[size_t(a)])]), lh = double(labels[size_t(heads[size_t(a)])]);
            if (r.residual[size_t(a)] > 0) { ASSERT_LE(lh, lt + double(r.reduced[size_t(a)]) + 1e-5); }
            if (r.flow[size_t(a)] > 0) { ASSERT_LE(lt, lh - double(r.reduced[size_t(a)]) + 1e-5); }
        }
    }
    EXPECT_GT(cycles, 30);
    EXPECT_GT(settled, 30);
}

TEST(FindNegativeCycle, FindsCyclesBelowTheToleranceOnly) {
    const FlowNetworkN32 two = buildFrom<NodeN32>({0, 1}, {1, 0});
    const double negative[] = {-2, 1};
    Ints cycle = findNegativeCycle(two, negative, 1e-6);
    std::sort(cycle.begin(), cycle.end());
    EXPECT_EQ(cycle, Ints({0, 1}));
    const double tiny[] = {-5e-7, 0};
    EXPECT_TRUE(findNegativeCycle(two, tiny, 1e-6).empty());

    const FlowNetworkN32 path = buildFrom<NodeN32>({0, 1}, {1, 2});
    const double down[] = {-2, -3};
    EXPECT_TRUE(findNegativeCycle(path, down, 1e-6).empty());

    EXPECT_TRUE(findNegativeCycle(buildFrom<NodeN32>({}, {}), nullptr, 1e-6).empty());
}

TEST(FindNegativeCycle, AgreesWithBellmanFordOnRandomNetworks) {
    std::mt19937 random(99);
    int found = 0, clean = 0;
    for (int round = 0; round < 400; ++round) {
        Ints tails, heads;
        randomArcs(random, 40, tails, heads);
        std::vector<double> lengths;
        for (size_t a = 0; a < tails.size(); ++a) lengths.push_back(double(int32_t(random() % 30) - 5));
        const size_t m = tails.size();
        auto r = residualNetwork<NodeN32, double, double>(tails, heads, lengths, std::vector<double>(size_t(m), 1),
                                                          std::vector<double>(size_t(m), 0));
        std::vector<double> distance;
        const bool hasCycle = !residualDistances(r, distance);
        const Ints cycle = findNegativeCycle(r.network, lengths.data(), 1e-6);
        ASSERT_EQ(!cycle.empty(), hasCycle) << "round " << round;
        if (cycle.empty()) {
            ++clean;
            continue;
        }
        ++found;
        double length = 0.0;
        for (size_t k = 0; k < cycle.size(); ++k) {
            const int32_t a = cycle[k], next = cycle[(k + 1) % cycle.size()];
            ASSERT_GE(a, 0);
            ASSERT_EQ(r.network.heads[size_t(a)], r.network.tails[size_t(next)]);
            length += lengths[size_t(a)];
        }
        ASSERT_LT(length, 0.0);
    }
    EXPECT_GT(found, 40);
    EXPECT_GT(clean, 40);
}

// A plain Dijkstra over all nodes for reference.
std::vector<double> referenceDistances(const FlowNetworkN32& net, const std::vector<float>& lengths, int32_t s) {
    const double unreached = 1e300;
    std::vector<double> d(size_t(net.nodeCount), unreached);
    std::vector<bool> done(size_t(net.nodeCount), false);
    d[size_t(s)] = 0;
    for (;;) {
        int32_t v = -1;
        for (int32_t u = 0; u < net.nodeCount; ++u)
            if (!done[size_t(u)] && d[size_t(u)] < unreached && (v < 0 || d[size_t(u)] < d[size_t(v)])) v = u;
        if (v < 0) return d;
        done[size_t(v)] = true;
        for (int32_t a = net.outOffsets[size_t(v)]; a < net.outOffsets[size_t(v) + 1]; ++a)
            d[size_t(net.heads[size_t(a)])] = std::min(d[size_t(net.heads[size_t(a)])], d[size_t(v)] + lengths[size_t(a)]);
    }
}

struct RandomPaths : ::testing::Test {
    FlowNetworkN32 net;
    std::vector<float> lengths;
    void SetUp() override {
        std::mt19937 random(5);
        const int32_t n = 300, m = 1500;
        Ints tails(m), heads(m);
        for (int32_t a = 0; a < m; ++a) {
            tails[size_t(a)] = int32_t(random() % n);
            heads[size_t(a)] = int32_t(random() % n);
            lengths.push_back(float(random() % 100));
        }
        std::sort(tails.begin(), tails.end());
        net = buildFrom<NodeN32>(tails, heads);
    }
};

TEST_F(RandomPaths, TreeMatchesAPlainSearch) {
    const float fill = 3.4028235e37f;
    std::vector<int32_t> pred;
    std::vector<float> dist;
    for (int32_t s : {0, 17, 299}) {
        shortestPathTree_F32(net, lengths.data(), s, pred, dist, -7, fill);
        const std::vector<double> expected = referenceDistances(net, lengths, s);
        for (int32_t v = 0; v < net.nodeCount; ++v) {
            if (expected[size_t(v)] >= 1e300) {
                ASSERT_EQ(dist[size_t(v)], fill);
                ASSERT_EQ(pred[size_t(v)], -7);
                continue;
            }
            ASSERT_EQ(double(dist[size_t(v)]), expected[size_t(v)]);
            if (v == s) continue;
            const int32_t a = pred[size_t(v)];
            ASSERT_EQ(net.heads[size_t(a)], v);
            ASSERT_EQ(dist[size_t(v)], dist[size_t(net.tails[size_t(a)])] + lengths[size_t(a)]);
        }
    }
}

TEST_F(RandomPaths, ThreadsOnOneNetworkGiveTheSerialResults) {
    const int32_t sources[] = {3, 3, 150, 42};
    std::vector<int32_t> serialPred[4], threadPred[4];
    std::vector<float> serialDist[4], threadDist[4];
    for (int k = 0; k < 4; ++k)
        shortestPathTree_F32(net, lengths.data(), sources[k], serialPred[k], serialDist[k], -1, 1e37f);
    std::vector<std::thread> workers;
    for (int k = 0; k < 4; ++k)
        workers.emplace_back([&, k] {
            for (int repeat = 0; repeat < 20; ++repeat)
                shortestPathTree_F32(net, lengths.data(), sources[k], threadPred[k], threadDist[k], -1, 1e37f);
        });
    for (std::thread& worker : workers) worker.join();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(threadPred[k], serialPred[k]);
        EXPECT_EQ(threadDist[k], serialDist[k]);
    }
}

TEST(ShortestPathTree, SourceWithoutOutArcsOrOutOfRange) {
    const FlowNetworkN32 net = buildFrom<NodeN32>({0, 0}, {1, 2});
    const float lengths[] = {1, 2};
    std::vector<int32_t> pred = {5};
    std::vector<float> dist;
    shortestPathTree_F32(net, lengths, 2, pred, dist, -3, 9.0f);
    EXPECT_EQ(pred, Ints({-3, -3, -3}));
    EXPECT_EQ(dist, std::vector<float>({9, 9, 0}));
    for (int32_t s : {-1, 3}) {
        shortestPathTree_F32(net, lengths, s, pred, dist, -3, 9.0f);
        EXPECT_EQ(pred, Ints({-3, -3, -3}));
        EXPECT_EQ(dist, std::vector<float>({9, 9, 9}));
    }
}

}  // namespace

namespace {

// The demand side's nodes of a cut search, as a list.
std::vector<int32_t> demandSide(const Ints& tails, const Ints& heads, const std::vector<double>& room,
                                const std::vector<double>& need) {
    const std::vector<uint8_t> side = infeasibleCutDemandSide(tails, heads, room, need, 1e-9);
    std::vector<int32_t> nodes;
    for (size_t v = 0; v < side.size(); ++v)
        if (side[v]) nodes.push_back(int32_t(v));
    return nodes;
}

}  // namespace

// Nodes 0 and 1 send 5 each and pass flow to each other; 2 and 3 need 5 each and do too. The
// cases differ in the rooms of the arcs (0→2, 1→3, 0→1, 1→0, 2→3, 3→2).
TEST(InfeasibleCutDemandSide, FindsTheCutThatTheDemandsCannotCross) {
    const Ints tails{0, 1, 0, 1, 2, 3}, heads{2, 3, 1, 0, 3, 2};
    const std::vector<double> need{-5, -5, 5, 5};
    const double inf = HUGE_VAL;
    struct Case {
        const char* what;
        std::vector<double> room;
        std::vector<int32_t> side;
    } cases[] = {
        {"infinite rooms", {inf, inf, inf, inf, inf, inf}, {}},
        {"every demand met along its own arc", {5, 5, 0, 0, 0, 0}, {}},
        {"met through the detours", {10, 0, inf, inf, inf, inf}, {}},
        {"nodes 2 and 3 get 9 at most", {6, 3, inf, inf, inf, inf}, {2, 3}},
        {"node 3 gets 4 at most", {10, 0, inf, inf, 4, inf}, {3}},
        {"node 1 sends 1 at most", {inf, 1, 0, 0, inf, inf}, {0, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(demandSide(tails, heads, c.room, need), c.side);
    }
    // A shortfall within the allowance shows nothing.
    EXPECT_TRUE(infeasibleCutDemandSide(tails, heads, {6, 3.5, inf, inf, inf, inf}, need, 1.5).empty());
    EXPECT_EQ(demandSide(tails, heads, {6, 3.5, inf, inf, inf, inf}, need), (std::vector<int32_t>{2, 3}));
}
