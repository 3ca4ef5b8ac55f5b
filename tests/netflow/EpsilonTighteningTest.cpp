// The late steps of the epsilon loop: the reachable-set relabel, epsilon tightening on the
// full and the sub-network path, and network shrinking.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "netflow/NetFlowTestSupport.h"

using namespace Tarvo;
using namespace Tarvo::netflow_test;

namespace {

using SolverR = CostScalingSolverN32R;

// A solver over an instance with the given arcs (capacity 5, cost 1, no supplies), for the
// steps that use the solver's lists and options.
struct SolverOn {
    SolverOn(int32_t n, const Ints& tails, const Ints& heads) {
        FlowInstance p;
        p.nodeCount = n;
        p.tails = tails;
        p.heads = heads;
        p.lower.assign(tails.size(), 0.0);
        p.upper.assign(tails.size(), 5.0);
        p.cost.assign(tails.size(), 1.0);
        p.supplies.assign(size_t(n), 0.0);
        problem = makeProblem(p);
        problem->analyze();
        solver = std::make_unique<SolverR>(*problem);
        solver->options = MinCostFlowOptions();
    }
    std::unique_ptr<MinCostFlowProblem> problem;
    std::unique_ptr<SolverR> solver;
};

// Reduced costs of the costs for the prices.
std::vector<double> reducedCosts(const FlowNetworkN32& net, const std::vector<double>& cost,
                                 const std::vector<double>& price) {
    std::vector<double> rc(cost.size());
    for (int32_t a = 0; a < net.arcCount; ++a)
        rc[size_t(a)] = cost[size_t(a)] + price[size_t(net.tails[size_t(a)])] - price[size_t(net.heads[size_t(a)])];
    return rc;
}

TEST(ReachableSetRelabel, SetFollowsAdmissibleArcsAndUpdatesFullOrIncrementally) {
    // Three nodes (below 10: always the full update). Root 0 has no admissible arc.
    {
        const FlowNetworkN32 net = buildFrom<NodeN32>({0, 2}, {1, 0});
        const std::vector<double> fwd{1, 1}, bwd{0, 0};
        std::vector<double> rc{2, 1}, price{0, 0, 0};
        NodeMarkList<NodeN32> work(3);
        SolverR::relabelReachableSet(net, fwd.data(), bwd.data(), rc.data(), price.data(), 0, work, 0.25);
        EXPECT_EQ(work.copyList(), std::vector<int32_t>{0});
        EXPECT_EQ(price, (std::vector<double>{-0.25, 0, 0}));
        EXPECT_EQ(rc, (std::vector<double>{1.75, 1.25}));  // out-arc down, in-arc up
    }
    // A path of ten nodes: a one-node set is updated incrementally by delta itself, a
    // two-node set (arc 0 -> 1 admissible) by the sweep with delta rounded to float.
    Ints tails, heads;
    for (int32_t v = 0; v < 9; ++v) tails.push_back(v), heads.push_back(v + 1);
    const FlowNetworkN32 path = buildFrom<NodeN32>(tails, heads);
    const std::vector<double> fwd(9, 1.0), bwd(9, 0.0);
    NodeMarkList<NodeN32> work(10);
    std::vector<double> rc(9, 1.0), price(10, 0.0);
    SolverR::relabelReachableSet(path, fwd.data(), bwd.data(), rc.data(), price.data(), 0, work, 0.1);
    EXPECT_EQ(work.count, 1);
    EXPECT_EQ(price[0], -0.1);
    EXPECT_EQ(rc[0], 1.0 - 0.1);

    rc.assign(9, 1.0);
    rc[0] = -1.0;
    price.assign(10, 0.0);
    SolverR::relabelReachableSet(path, fwd.data(), bwd.data(), rc.data(), price.data(), 0, work, 0.1);
    EXPECT_EQ(work.copyList(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(price[0], -double(0.1f));
    EXPECT_EQ(price[1], -double(0.1f));
    EXPECT_EQ(price[2], 0.0);
    EXPECT_EQ(rc[0], -1.0);                  // both ends moved
    EXPECT_EQ(rc[1], 1.0 - double(0.1f));  // tail moved

    // The reverse direction of an arc with flow and positive reduced cost is followed; an
    // arc with reduced cost 0 never is.
    const FlowNetworkN32 two = buildFrom<NodeN32>({1, 2}, {0, 0});
    const std::vector<double> f2{1, 1}, b2{1, 1};
    std::vector<double> rc2{3, 0}, p2{0, 0, 0};
    NodeMarkList<NodeN32> w3(3);
    SolverR::relabelReachableSet(two, f2.data(), b2.data(), rc2.data(), p2.data(), 0, w3, 1.0);
    EXPECT_EQ(w3.copyList(), (std::vector<int32_t>{0, 1}));
}

TEST(EpsilonTightening, FullPathRepairsOrStopsAtAnAdmissibleCycle) {
    // No violated node: h, nothing changes.
    {
        SolverOn on(3, {0, 1}, {1, 2});
        const FlowNetworkN32& net = on.problem->network;
        const std::vector<double> cost{1, 1};
        std::vector<double> fwd{1, 0}, bwd{0, 1}, price{0, 0, 0}, rc{-1, 1};
        EXPECT_EQ(on.solver->tightenEpsilon(net, cost, rc, fwd, bwd, price, 4.0), 2.0);
        EXPECT_EQ(price, (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(rc, (std::vector<double>{-1, 1}));
    }
    // 0 -> 1 violates (rc -3 < -2) and 1 -> 0 is admissible: the relabel of {1, 0} changes
    // no reduced cost, the cycle shows that prices cannot help; the relabel stays.
    {
        SolverOn on(2, {0, 1}, {1, 0});
        const FlowNetworkN32& net = on.problem->network;
        const std::vector<double> cost{-3, -1};
        std::vector<double> fwd{1, 1}, bwd{0, 0}, price{0, 0}, rc{-3, -1};
        EXPECT_EQ(on.solver->tightenEpsilon(net, cost, rc, fwd, bwd, price, 4.0), 4.0);
        EXPECT_EQ(price, (std::vector<double>{-2, -2}));
        EXPECT_EQ(rc, (std::vector<double>{-3, -1}));
    }
    // A working network without nodes.
    {
        SolverOn on(2, {0}, {1});
        const FlowNetworkN32 empty;
        std::vector<double> none, price{0, 0};
        EXPECT_EQ(on.solver->tightenEpsilon(empty, none, none, none, none, price, 1.0), 0.5);
    }
}

TEST(EpsilonTightening, RandomNetworksEndEpsilonHalfOptimalWithResidualsUnchanged) {
    std::mt19937 random(11);
    int repaired = 0, cycles = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int32_t n = 3 + int32_t(random() % 30), m = n * int32_t(1 + random() % 4);
        Ints tails, heads;
        for (int32_t a = 0; a < m; ++a) tails.push_back(int32_t(random() % uint32_t(n))), heads.push_back(int32_t(random() % uint32_t(n)));
        SolverOn on(n, tails, heads);
        const FlowNetworkN32& net = on.problem->network;
        const int32_t arcs = net.arcCount;
        std::vector<double> cost(size_t(arcs), 0.0), fwd(size_t(arcs), 0.0), bwd(size_t(arcs), 0.0),
            price(size_t(n), 0.0);
        for (int32_t a = 0; a < arcs; ++a) {
            cost[size_t(a)] = double(int(random() % 17) - 8);
            fwd[size_t(a)] = double(random() % 3);
            bwd[size_t(a)] = double(random() % 3);
        }
        std::vector<double> rc = reducedCosts(net, cost, price);
        const double eps = SolverR::measureEpsilon(arcs, rc.data(), fwd.data(), bwd.data(), 1e30);
        const std::vector<double> fwdBefore = fwd, bwdBefore = bwd;
        const double result = on.solver->tightenEpsilon(net, cost, rc, fwd, bwd, price, eps);
        EXPECT_EQ(fwd, fwdBefore);
        EXPECT_EQ(bwd, bwdBefore);
        const std::vector<double> expected = reducedCosts(net, cost, price);
        for (int32_t a = 0; a < arcs; ++a) EXPECT_NEAR(rc[size_t(a)], expected[size_t(a)], 1e-9);
        if (result == eps / 2) {
            ++repaired;
            EXPECT_LE(SolverR::measureEpsilon(arcs, rc.data(), fwd.data(), bwd.data(), 1e30), eps / 2 + 1e-9);
        } else {
            ++cycles;
            EXPECT_EQ(result, eps);
        }
    }
    EXPECT_GT(repaired, 10);
    EXPECT_GT(cycles, 10);
}

// A dense network (more than 100 arcs per node): parallel arcs 0 -> v, one arc into node
// 3 violating; with one listed node the budget is 1 and every arc is far.
TEST(EpsilonTightening, DenseNetworkPassesOverASingleViolatedNode) {
    for (const int32_t n : {10, 9}) {
        Ints tails, heads;
        for (int32_t a = 0; a < 101 * n; ++a) tails.push_back(0), heads.push_back(1 + a % (n - 1));
        SolverOn on(n, tails, heads);
        const FlowNetworkN32& net = on.problem->network;
        const int32_t arcs = net.arcCount;
        std::vector<double> cost(size_t(arcs), 1.0), fwd(size_t(arcs), 1.0), bwd(size_t(arcs), 0.0),
            price(size_t(n), 0.0);
        int32_t violating = -1;
        for (int32_t a = 0; a < arcs && violating < 0; ++a)
            if (net.heads[size_t(a)] == 3) violating = a;
        cost[size_t(violating)] = -3.0;
        std::vector<double> rc = reducedCosts(net, cost, price);
        rc[1] = 77.0;  // stale: every far arc is recomputed
        const std::vector<double> fwdBefore = fwd;
        const double result = on.solver->tightenEpsilon(net, cost, rc, fwd, bwd, price, 4.0);
        EXPECT_EQ(result, n >= 10 ? 2.0 : 4.0) << n;
        EXPECT_EQ(price, std::vector<double>(size_t(n), 0.0));
        EXPECT_EQ(rc, reducedCosts(net, cost, price));
        EXPECT_EQ(fwd, fwdBefore);
    }
}

// Dense random networks (more than 100 arcs per node) with most reduced costs far from zero
// and a few violations within twice the half epsilon: the sub-network path relabels, writes
// the near arcs back and recomputes the far ones, so every reduced cost matches the prices;
// residuals are untouched.
TEST(EpsilonTightening, SubnetworkPathKeepsReducedCostsConsistent) {
    std::mt19937 random(29);
    int relabelled = 0;
    for (int trial = 0; trial < 20; ++trial) {
        const int32_t n = 30 + int32_t(random() % 20), m = n * 105;
        Ints tails, heads;
        for (int32_t a = 0; a < m; ++a) tails.push_back(int32_t(random() % uint32_t(n))), heads.push_back(int32_t(random() % uint32_t(n)));
        SolverOn on(n, tails, heads);
        const FlowNetworkN32& net = on.problem->network;
        std::vector<double> cost(size_t(m), 0.0), fwd(size_t(m), 0.0), bwd(size_t(m), 0.0), price(size_t(n), 0.0);
        for (int32_t a = 0; a < m; ++a) {
            fwd[size_t(a)] = double(random() % 2);
            bwd[size_t(a)] = double(random() % 2);
            const bool near = random() % 40 == 0;
            const double magnitude = near ? 2.0 + double(random() % 1000) / 500.0 : 20.0 + double(random() % 100);
            cost[size_t(a)] = random() % 2 ? magnitude : -magnitude;
        }
        std::vector<double> rc = reducedCosts(net, cost, price);
        const std::vector<double> fwdBefore = fwd, bwdBefore = bwd;
        const double result = on.solver->tightenEpsilon(net, cost, rc, fwd, bwd, price, 4.0);
        EXPECT_TRUE(result == 2.0 || result == 4.0);
        EXPECT_EQ(fwd, fwdBefore);
        EXPECT_EQ(bwd, bwdBefore);
        const std::vector<double> expected = reducedCosts(net, cost, price);
        for (int32_t a = 0; a < m; ++a) ASSERT_NEAR(rc[size_t(a)], expected[size_t(a)], 1e-9) << trial;
        relabelled += std::any_of(price.begin(), price.end(), [](double p) { return p != 0.0; }) ? 1 : 0;
    }
    EXPECT_GT(relabelled, 5);
}

// A ring of n nodes; each arc's residuals and reduced cost set by the case.
struct Ring {
    explicit Ring(int32_t n) {
        Ints tails, heads;
        for (int32_t v = 0; v < n; ++v) tails.push_back(v), heads.push_back((v + 1) % n);
        on = std::make_unique<SolverOn>(n, tails, heads);
        network = on->problem->network;
        const size_t m = size_t(n);
        fwd.assign(m, 0.0);
        bwd.assign(m, 2.0);
        rc.assign(m, -1.0);
        cost.resize(m);
        for (size_t a = 0; a < m; ++a) cost[a] = double(a);
        fullFlows.assign(m, -1.0);
        supplies.assign(m, 0.0);
        resizeIota(arcMap, n);
    }
    void shrink() {
        on->solver->shrinkNetwork(network, fwd, bwd, fullFlows, rc, cost, supplies, arcMap, offset);
    }
    std::unique_ptr<SolverOn> on;
    FlowNetworkN32 network;
    std::vector<double> fwd, bwd, rc, cost, fullFlows, supplies;
    std::vector<int32_t> arcMap;
    double offset = 10.0;
};

TEST(NetworkShrinking, FixesArcsBeyondTheSumOfTheWorstViolations) {
    // n = 2000: the two worst violations (-10 and -8) give the threshold 18. Every arc has a
    // flow of 2 and, unless set, rc -1 (not violating: no forward residual).
    Ring ring(2000);
    auto violate = [&](int32_t a, double r) { ring.fwd[size_t(a)] = 1.0, ring.rc[size_t(a)] = r; };
    violate(5, -10.0);
    violate(6, -8.0);
    violate(7, -1.0);
    ring.rc[100] = -18.0;  // at the threshold: fixed
    ring.rc[200] = -25.0;  // far, no forward residual: fixed
    ring.rc[300] = -17.5;  // stays
    ring.rc[1999] = -30.0;  // fixed
    ring.shrink();
    EXPECT_EQ(ring.network.arcCount, 1997);
    EXPECT_EQ(ring.network.nodeCount, 2000);
    EXPECT_EQ(ring.fullFlows, std::vector<double>(2000, 2.0));  // every arc's flow recorded
    EXPECT_EQ(ring.offset, 10.0 + 2.0 * (100 + 200 + 1999));
    // A fixed arc's flow leaves its tail's supply and joins its head's.
    EXPECT_EQ(ring.supplies[100], -2.0);
    EXPECT_EQ(ring.supplies[101], 2.0);
    EXPECT_EQ(ring.supplies[1999], -2.0);
    EXPECT_EQ(ring.supplies[0], 2.0);
    EXPECT_EQ(ring.supplies[99], 0.0);
    EXPECT_EQ(ring.arcMap[99], 99);
    EXPECT_EQ(ring.arcMap[100], 101);
    EXPECT_EQ(ring.arcMap[199], 201);
    EXPECT_EQ(ring.arcMap[1996], 1998);
    EXPECT_EQ(ring.cost[100], 101.0);
    EXPECT_EQ(ring.rc[298], -17.5);
    EXPECT_EQ(ring.fwd[5], 1.0);
    EXPECT_EQ(ring.network.tails[100], 101);
}

TEST(NetworkShrinking, ViolatingArcsStayAndSmallNetworksWithViolationsKeepEverything) {
    // n = 1500: one violation summed; the worst violating arc sits at the threshold and stays.
    {
        Ring ring(1500);
        ring.fwd[5] = 1.0, ring.rc[5] = -10.0;
        ring.rc[9] = -10.0;  // not violating (no forward residual): fixed
        ring.shrink();
        EXPECT_EQ(ring.network.arcCount, 1499);
        EXPECT_EQ(ring.arcMap[5], 5);
        EXPECT_EQ(ring.arcMap[9], 10);
    }
    // Below 1000 nodes no violation can be summed: with one, nothing changes.
    {
        Ring ring(999);
        ring.fwd[5] = 1.0, ring.rc[5] = -10.0;
        ring.shrink();
        EXPECT_EQ(ring.network.arcCount, 999);
        EXPECT_EQ(ring.offset, 10.0);
        EXPECT_EQ(ring.supplies, std::vector<double>(999, 0.0));
    }
    // Without violations every arc is fixed and the network is left empty.
    {
        Ring ring(50);
        ring.shrink();
        EXPECT_EQ(ring.network.arcCount, 0);
        EXPECT_EQ(ring.network.nodeCount, 0);
        EXPECT_EQ(ring.supplies, std::vector<double>(50, 0.0));  // a circulation balances out
        EXPECT_EQ(ring.fullFlows, std::vector<double>(50, 2.0));
    }
}

}  // namespace
