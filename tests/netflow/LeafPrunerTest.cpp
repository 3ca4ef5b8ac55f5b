// The leaf pruner: leaves, one-way arcs, chain contraction, the core network, and the
// expansion of a core solution back to the sub-network.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "netflow/NetFlowTestSupport.h"

using namespace Tarvo;
using namespace Tarvo::netflow_test;

namespace {

using Pruner = LeafPrunerN32R;

// A sub-network with its per-arc vectors and prices, pruned on request.
struct Sub {
    Sub(const Ints& tails, const Ints& heads, std::vector<double> res, std::vector<double> flw)
        : network(buildFrom<NodeN32>(tails, heads)),
          residual(std::move(res)),
          flow(std::move(flw)),
          cost(tails.size()),
          reducedCost(tails.size()),
          prices(size_t(network.nodeCount), 0.0) {
        // Inputs are given in network order already (tails ascending).
        for (size_t a = 0; a < cost.size(); ++a) cost[a] = reducedCost[a] = double(a + 1);
    }
    Pruner prune() { return Pruner(network, residual, flow, prices, cost, reducedCost); }
    FlowNetworkN32 network;
    std::vector<double> residual, flow, cost, reducedCost, prices;
};

std::vector<double> both(size_t m) { return std::vector<double>(m, 1.0); }

TEST(LeafPruner, ATreeLosesEveryArcToLeafPeeling) {
    // 0 -> 1, 1 -> 2, 3 -> 1: node 3 and node 0 are leaves; node 2 is a head leaf.
    Sub s({0, 1, 3}, {1, 2, 1}, {1, 2, 0}, {3, 0, 4});
    const Pruner p = s.prune();
    ASSERT_EQ(p.removalLog.size(), 3u);
    for (const RemovalEntry& e : p.removalLog) EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(p.removalLog[0].code, 0);   // node 0 by its out-arc
    EXPECT_EQ(p.removalLog[1].code, ~1);  // node 2 by its in-arc: complemented
    EXPECT_EQ(p.coreNetwork.arcCount, 0);
    EXPECT_EQ(p.coreNetwork.nodeCount, 0);
    EXPECT_TRUE(p.coreSupplies.empty());
    EXPECT_EQ(p.removedCost, 1 * 3 + 2 * 0 + 3 * 4.0);  // the cost of the whole flow
}

TEST(LeafPruner, ARingWithUsableDirectionsStaysWhole) {
    Sub s({0, 1, 2, 3}, {1, 2, 3, 0}, both(4), both(4));
    const Pruner p = s.prune();
    EXPECT_TRUE(p.removalLog.empty());
    EXPECT_TRUE(p.chains.empty());
    EXPECT_EQ(p.coreNetwork.arcCount, 4);
    EXPECT_EQ(p.removedCost, 0.0);
    EXPECT_EQ(p.coreSupplies, (std::vector<double>{0, 0, 0, 0}));  // a circulation
}

// X and Y joined by two parallel arcs and a path X -> a -> b -> Y through nodes a and b.
// X and Y have three arc ends each.
Sub chain(int32_t x, int32_t a, int32_t b, int32_t y, double pathResidual = 1.0, double pathFlow = 1.0) {
    Ints tails{x, x, x, a, b}, heads{y, y, a, b, y};
    std::vector<double> res{1, 1, pathResidual, pathResidual, pathResidual};
    std::vector<double> flw{1, 1, pathFlow, pathFlow, pathFlow};
    // Network order is by tail: sort the arcs and their values together.
    std::vector<size_t> order(5);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) { return tails[i] < tails[j]; });
    Ints t, h;
    std::vector<double> r, f;
    for (size_t i : order) {
        t.push_back(tails[i]);
        h.push_back(heads[i]);
        r.push_back(res[i]);
        f.push_back(flw[i]);
    }
    return Sub(t, h, r, f);
}

// The code of arc tail -> head of the sub-network.
int32_t arcOf(const Sub& s, int32_t tail, int32_t head) {
    for (int32_t a = 0; a < s.network.arcCount; ++a)
        if (s.network.tails[size_t(a)] == tail && s.network.heads[size_t(a)] == head) return a;
    return -1;
}

TEST(LeafPruner, PathsThroughTwoArcNodesBecomeChains) {
    {  // a below b: the chain runs from X to Y along the arcs
        Sub s = chain(0, 1, 2, 3);
        const Pruner p = s.prune();
        ASSERT_EQ(p.chains.size(), 1u);
        const auto& c = p.chains[0];
        EXPECT_EQ(c.first, 0);
        EXPECT_EQ(c.last, 3);
        EXPECT_EQ(c.arcs, (std::vector<int32_t>{arcOf(s, 0, 1), arcOf(s, 1, 2), arcOf(s, 2, 3)}));
        EXPECT_EQ(p.keptArcCount, 2);
        EXPECT_EQ(p.coreNetwork.arcCount, 3);
    }
    {  // b below a: it runs from Y to X against the arcs
        Sub s = chain(0, 2, 1, 3);
        const Pruner p = s.prune();
        ASSERT_EQ(p.chains.size(), 1u);
        const auto& c = p.chains[0];
        EXPECT_EQ(c.first, 3);
        EXPECT_EQ(c.last, 0);
        EXPECT_EQ(c.arcs, (std::vector<int32_t>{~arcOf(s, 1, 3), ~arcOf(s, 2, 1), ~arcOf(s, 0, 2)}));
        double cost = 0.0;
        for (int32_t code : c.arcs) cost -= s.cost[size_t(~code)];
        EXPECT_EQ(c.cost, cost);
    }
    {  // no capacity either way: left in place
        Sub s = chain(0, 1, 2, 3, 0.0, 0.0);
        const Pruner p = s.prune();
        EXPECT_TRUE(p.chains.empty());
        EXPECT_EQ(p.coreNetwork.arcCount, 5);
    }
}

TEST(LeafPruner, AOneWayNodeLosesAllItsArcsAndItsNeighbourIsNotPeeled) {
    // Ring 0 -> 1 -> 2 -> 0; node 3 can only take flow in (residual on its in-arc 2 -> 3, flow
    // on its out-arc 3 -> 4); node 4 keeps an arc 4 -> 2 usable both ways and is left with it
    // alone, a leaf that the one-way pass does not queue.
    Sub s({0, 1, 2, 2, 3, 4}, {1, 2, 0, 3, 4, 2}, {1, 1, 1, 1, 0, 1}, {1, 1, 1, 0, 1, 1});
    const Pruner p = s.prune();
    ASSERT_EQ(p.removalLog.size(), 2u);
    EXPECT_EQ(p.removalLog[0].kind, 1);
    EXPECT_EQ(p.removalLog[0].code, ~3);  // from node 3 against its in-arc
    EXPECT_EQ(p.removalLog[1].kind, 1);
    EXPECT_EQ(p.removalLog[1].code, 4);
    EXPECT_EQ(p.active[5], 1);
    EXPECT_EQ(p.degree[4], 1);
}

// The removal log as the reductions describe it, pass by pass over every active arc: leaves,
// then one-way passes (direction bits of all nodes from the arcs active at the pass's start,
// arcs removed in increasing order, the tail tested first) until a pass removes nothing.
std::vector<RemovalEntry> referenceLog(const Sub& s) {
    const FlowNetworkN32& net = s.network;
    const int32_t n = net.nodeCount, m = net.arcCount;
    std::vector<uint8_t> active(static_cast<size_t>(m), 1);
    std::vector<int32_t> degree(static_cast<size_t>(n)), queue;
    for (int32_t v = 0; v < n; ++v) {
        degree[size_t(v)] = net.outDegree[size_t(v)] + net.inOffsets[size_t(v) + 1] - net.inOffsets[size_t(v)];
        if (degree[size_t(v)] == 1) queue.push_back(v);
    }
    std::vector<RemovalEntry> log;
    for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t v = queue[head];
        if (degree[size_t(v)] != 1) continue;
        int32_t code = INT32_MIN;
        for (int32_t a = net.outOffsets[size_t(v)]; a < net.outOffsets[size_t(v) + 1] && code == INT32_MIN; ++a)
            if (active[size_t(a)] != 0) code = a;
        for (int32_t k = net.inOffsets[size_t(v)]; k < net.inOffsets[size_t(v) + 1] && code == INT32_MIN; ++k)
            if (active[size_t(net.inArcs[size_t(k)])] != 0) code = ~net.inArcs[size_t(k)];
        const int32_t a = code >= 0 ? code : ~code;
        const int32_t other = code >= 0 ? net.heads[size_t(a)] : net.tails[size_t(a)];
        log.push_back({0, code});
        --degree[size_t(v)];
        if (--degree[size_t(other)] == 1) queue.push_back(other);
        active[size_t(a)] = 0;
    }
    for (bool removed = true; removed;) {
        removed = false;
        std::vector<uint8_t> bits(static_cast<size_t>(n), 0);
        for (int32_t a = 0; a < m; ++a) {
            if (active[size_t(a)] == 0) continue;
            const int32_t t = net.tails[size_t(a)], h = net.heads[size_t(a)];
            if (s.residual[size_t(a)] > 0) bits[size_t(t)] |= 2, bits[size_t(h)] |= 1;
            if (s.flow[size_t(a)] > 0) bits[size_t(t)] |= 1, bits[size_t(h)] |= 2;
        }
        const auto oneWay = [&](int32_t v) { return bits[size_t(v)] == 1 || bits[size_t(v)] == 2; };
        for (int32_t a = 0; a < m; ++a) {
            if (active[size_t(a)] == 0) continue;
            const int32_t t = net.tails[size_t(a)], h = net.heads[size_t(a)];
            if (oneWay(t)) log.push_back({bits[size_t(t)], a});
            else if (oneWay(h)) log.push_back({bits[size_t(h)], ~a});
            else continue;
            active[size_t(a)] = 0;
            removed = true;
        }
    }
    return log;
}

// Random sub-networks with parallel arcs, self-loops and arcs usable one way, both ways or
// not at all: the log, kinds and codes in order, is the reference's, also where nodes turn
// one-way only after several passes.
TEST(LeafPruner, OneWayPassesFollowThePassByPassReference) {
    std::mt19937 random(5);
    int multiPass = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t n = 3 + int32_t(random() % 20), m = int32_t(random() % (3 * n));
        Ints tails(static_cast<size_t>(m)), heads(static_cast<size_t>(m));
        for (int32_t a = 0; a < m; ++a) {
            tails[size_t(a)] = int32_t(random() % uint32_t(n));
            heads[size_t(a)] = random() % 10 == 0 ? tails[size_t(a)] : int32_t(random() % uint32_t(n));
        }
        std::sort(tails.begin(), tails.end());  // network order: the vectors below stay in it
        std::vector<double> residual(static_cast<size_t>(m)), flow(static_cast<size_t>(m));
        for (int32_t a = 0; a < m; ++a) {
            const uint32_t kind = random() % 4;  // none, forward only, backward only, both
            residual[size_t(a)] = kind & 1 ? 1.0 : 0.0;
            flow[size_t(a)] = kind & 2 ? 2.0 : 0.0;
        }
        Sub s(tails, heads, residual, flow);
        const std::vector<RemovalEntry> expected = referenceLog(s);
        const Pruner p = s.prune();
        ASSERT_EQ(p.removalLog.size(), expected.size()) << "trial " << trial;
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(p.removalLog[k].kind, expected[k].kind) << "trial " << trial << " entry " << k;
            EXPECT_EQ(p.removalLog[k].code, expected[k].code) << "trial " << trial << " entry " << k;
        }
        int32_t oneWayEntries = 0;
        for (const RemovalEntry& e : expected) oneWayEntries += e.kind != 0;
        multiPass += oneWayEntries > 3;
    }
    EXPECT_GT(multiPass, 30);  // the cases reach later passes
}

// Pushes a random circulation around a cycle of the core's residual network, if it has one.
bool pushCircle(Pruner& p, std::mt19937& random) {
    const FlowNetworkN32& core = p.coreNetwork;
    for (int attempt = 0; attempt < 20 && core.arcCount > 0; ++attempt) {
        std::vector<int32_t> pred(size_t(core.nodeCount), core.noneCode());
        int32_t v = core.tails[size_t(random() % uint32_t(core.arcCount))];
        std::vector<uint8_t> seen(size_t(core.nodeCount), 0);
        for (int32_t step = 0; step < core.nodeCount + 1; ++step) {
            if (seen[size_t(v)] != 0) {
                std::vector<int32_t> cycle = core.tracePredecessorCycle(v, pred.data(), core.noneCode());
                if (cycle.empty()) break;
                augmentCycle(p.coreReducedCost.data(), p.coreResidual.data(), p.coreFlow.data(), cycle);
                return true;
            }
            seen[size_t(v)] = 1;
            std::vector<int32_t> ways;
            for (int32_t a = core.outOffsets[size_t(v)]; a < core.outOffsets[size_t(v) + 1]; ++a)
                if (p.coreResidual[size_t(a)] > 0) ways.push_back(a);
            for (int32_t k = core.inOffsets[size_t(v)]; k < core.inOffsets[size_t(v) + 1]; ++k)
                if (p.coreFlow[size_t(core.inArcs[size_t(k)])] > 0) ways.push_back(~core.inArcs[size_t(k)]);
            if (ways.empty()) break;
            const int32_t code = ways[random() % ways.size()];
            const int32_t next = code >= 0 ? core.heads[size_t(code)] : core.tails[size_t(~code)];
            pred[size_t(next)] = code;
            v = next;
        }
    }
    return false;
}

TEST(LeafPruner, RoundTripsKeepFlowsCostsAndBalances) {
    std::mt19937 random(11);
    int circulated = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        NetworkShape shape;
        shape.seed = seed;
        shape.nodeCount = 5 + int32_t(seed % 25);
        shape.arcCount = shape.nodeCount + int32_t(seed % 3) * shape.nodeCount / 2;
        shape.selfLoops = seed % 4 == 0;
        shape.flowShare = 0.6;
        const FlowInstance inst = randomNetwork(shape);
        auto problem = makeProblem(inst);
        const FlowNetworkN32& net = problem->network;
        // The instance's drawn flow: supplies are its balances, capacities its bounds.
        std::vector<double> flow(net.arcCount), residual(net.arcCount), cost = problem->cost;
        std::vector<double> prices(size_t(net.nodeCount));
        for (double& p : prices) p = double(random() % 7);
        std::vector<double> balance(size_t(net.nodeCount), 0.0);
        const auto pruned = [&] {
            std::vector<double> rc(cost.size());
            for (int32_t a = 0; a < net.arcCount; ++a)
                rc[size_t(a)] = cost[size_t(a)] + prices[size_t(net.tails[size_t(a)])] - prices[size_t(net.heads[size_t(a)])];
            return rc;
        };
        for (int32_t a = 0; a < net.arcCount; ++a) {
            const double cap = problem->capacity[size_t(a)];
            flow[size_t(a)] = std::round(cap * double(random() % 3) / 2.0);
            residual[size_t(a)] = cap - flow[size_t(a)];
            balance[size_t(net.tails[size_t(a)])] -= flow[size_t(a)];
            balance[size_t(net.heads[size_t(a)])] += flow[size_t(a)];
        }
        std::vector<double> rc = pruned();
        const std::vector<double> flowBefore = flow, residualBefore = residual;
        Pruner p(net, residual, flow, prices, cost, rc);

        // Unchanged core: nothing moves, and the offset completes the core's cost.
        double coreCost = 0.0, fullCost = 0.0;
        for (int32_t j = 0; j < p.coreNetwork.arcCount; ++j) coreCost += p.coreFlow[size_t(j)] * p.coreCost[size_t(j)];
        for (int32_t a = 0; a < net.arcCount; ++a) fullCost += flow[size_t(a)] * cost[size_t(a)];
        EXPECT_NEAR(p.removedCost + coreCost, fullCost, 1e-9) << seed;
        Pruner again(net, residual, flow, prices, cost, rc);
        again.expandSolution();
        EXPECT_EQ(flow, flowBefore) << seed;
        EXPECT_EQ(residual, residualBefore) << seed;
        for (int32_t a = 0; a < net.arcCount; ++a)
            EXPECT_EQ(rc[size_t(a)], cost[size_t(a)] + prices[size_t(net.tails[size_t(a)])] -
                                         prices[size_t(net.heads[size_t(a)])]);

        // A circulation on the core: after expansion every node keeps its balance.
        Pruner moved(net, residual, flow, prices, cost, rc);
        if (!pushCircle(moved, random)) continue;
        ++circulated;
        moved.expandSolution();
        std::vector<double> after(size_t(net.nodeCount), 0.0);
        for (int32_t a = 0; a < net.arcCount; ++a) {
            EXPECT_GE(flow[size_t(a)], 0.0) << seed;
            EXPECT_GE(residual[size_t(a)], 0.0) << seed;
            EXPECT_EQ(flow[size_t(a)] + residual[size_t(a)], flowBefore[size_t(a)] + residualBefore[size_t(a)]);
            after[size_t(net.tails[size_t(a)])] -= flow[size_t(a)];
            after[size_t(net.heads[size_t(a)])] += flow[size_t(a)];
        }
        for (int32_t v = 0; v < net.nodeCount; ++v) EXPECT_NEAR(after[size_t(v)], balance[size_t(v)], 1e-9) << seed;
    }
    EXPECT_GT(circulated, 10);
}

// The core network is the network built from the kept arcs in order, then the chain arcs:
// the same arcs, positions, offsets and in-lists, with each arc's values at its position.
TEST(LeafPruner, TheCoreIsTheNetworkOfTheKeptArcsThenTheChains) {
    int manyChains = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        NetworkShape shape;
        shape.seed = seed;
        shape.nodeCount = 10 + int32_t(seed % 30);
        shape.arcCount = shape.nodeCount + shape.nodeCount / 4;
        shape.flowShare = 0.5;
        const FlowInstance inst = randomNetwork(shape);
        auto problem = makeProblem(inst);
        const FlowNetworkN32& net = problem->network;
        std::vector<double> residual(net.arcCount), flow(net.arcCount), cost = problem->cost, rc = cost;
        std::vector<double> prices(size_t(net.nodeCount), 0.0);
        for (int32_t a = 0; a < net.arcCount; ++a) {
            flow[size_t(a)] = double(a % 3);
            residual[size_t(a)] = double((a + seed) % 2 + 1);
        }
        const Pruner p(net, residual, flow, prices, cost, rc);
        manyChains += p.chains.size() >= 2;
        Ints tails, heads;
        std::vector<double> values;
        for (int32_t i = 0; i < p.keptArcCount; ++i) {
            const size_t a = size_t(p.activeArcs[size_t(i)]);
            tails.push_back(net.tails[a]);
            heads.push_back(net.heads[a]);
            values.push_back(flow[a]);
        }
        for (const auto& c : p.chains) {
            tails.push_back(c.first);
            heads.push_back(c.last);
            values.push_back(c.flow);
        }
        FlowNetworkN32 expected;
        expected.build(tails, heads);
        const FlowNetworkN32& core = p.coreNetwork;
        ASSERT_EQ(core.arcCount, expected.arcCount) << seed;
        EXPECT_EQ(core.nodeCount, expected.nodeCount) << seed;
        EXPECT_EQ(core.tails, expected.tails) << seed;
        EXPECT_EQ(core.heads, expected.heads) << seed;
        EXPECT_EQ(core.arcPosition, expected.arcPosition) << seed;
        EXPECT_EQ(core.outOffsets, expected.outOffsets) << seed;
        EXPECT_EQ(core.inOffsets, expected.inOffsets) << seed;
        EXPECT_EQ(core.inArcs, expected.inArcs) << seed;
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(p.coreFlow[size_t(expected.arcPosition[i])], values[i]) << seed;
    }
    EXPECT_GT(manyChains, 10);  // chains of several first nodes are merged in
}

}  // namespace
