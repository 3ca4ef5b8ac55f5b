// Arc scans of the cost-scaling solver, arc saturation and the flow step, the four-wide
// admissible-arc search, bulk relabel modes and the first refine phase.
#include <gtest/gtest.h>

#include <random>

#include "netflow/AdmissibleScan.h"
#include "netflow/NetFlowTestSupport.h"

using namespace Tarvo;
using namespace Tarvo::netflow_test;

namespace {

using SolverR = CostScalingSolverN32R;

TEST(CostScalingScans, MeasureEpsilonStopsAfterTheFirstArcReachingTheBound) {
    // Arc 0 violates by 3 (reverse usable, rc 3), arc 1 by 9, arc 2 by 2 (forward, rc -2).
    const std::vector<double> rc{3, -9, -2}, fwd{0, 1, 1}, bwd{1, 0, 0};
    EXPECT_EQ(SolverR::measureEpsilon(3, rc.data(), fwd.data(), bwd.data(), 3.0), 3.0);  // arcs 0 and 2 only
    EXPECT_EQ(SolverR::measureEpsilon(3, rc.data(), fwd.data(), bwd.data(), 100.0), 9.0);
    // No usable direction with a negative reduced cost.
    const std::vector<double> calm{1, -1, 0}, forward{1, 0, 1}, back{0, 1, 1};
    EXPECT_EQ(SolverR::measureEpsilon(3, calm.data(), forward.data(), back.data(), 100.0), 0.0);
    const std::vector<uint16_t> none{0, 0, 0};
    EXPECT_EQ(CostScalingSolverN16S::measureEpsilon(3, std::vector<float>{-4, 4, -1}.data(), none.data(), none.data(),
                                                    1.0f),
              0.0f);
}

TEST(CostScalingScans, BestRelabelValueOverUsableDirections) {
    // Out-arcs 0, 1 and in-arc 2 of a node with price 10.
    const std::vector<double> rc{4, -1, 3}, fwd{1, 0, 1}, bwd{0, 1, 1};
    const int32_t in[] = {2};
    EXPECT_EQ(SolverR::bestRelabelValue(0, 2, fwd.data(), bwd.data(), 1, in, rc.data(), 10.0), 13.0);  // 10 + 3
    const std::vector<double> empty{0, 0, 0};
    EXPECT_EQ(SolverR::bestRelabelValue(0, 2, empty.data(), empty.data(), 1, in, rc.data(), 10.0), -1e10);
}

// A solver over a small problem, for the routines that use its lists and sets.
struct SolverOn {
    explicit SolverOn(const FlowInstance& p) : problem(makeProblem(p)) {
        problem->analyze();
        solver = std::make_unique<SolverR>(*problem);
    }
    std::unique_ptr<MinCostFlowProblem> problem;
    std::unique_ptr<SolverR> solver;
};

FlowInstance path(int32_t n, double capacity = 5.0) {
    FlowInstance p;
    p.nodeCount = n;
    for (int32_t v = 0; v + 1 < n; ++v) {
        p.tails.push_back(v);
        p.heads.push_back(v + 1);
        p.lower.push_back(0.0);
        p.upper.push_back(capacity);
        p.cost.push_back(1.0);
    }
    p.supplies.assign(size_t(n), 0.0);
    return p;
}

TEST(CostScalingScans, FixArcsSplitsByThresholdAndMovesFixedFlowsIntoSupplies) {
    SolverOn on(path(4));
    SolverR& s = *on.solver;
    const FlowNetworkN32& net = on.problem->network;
    const std::vector<double> cost{1, 2, 3}, rc{-2, 0.5, 2}, flow{4, 0, 1};
    std::vector<double> supplies{0, 0, 0, 0};
    ArcSplit split = s.fixArcs(net, cost.data(), rc.data(), flow.data(), supplies, 0.0);
    EXPECT_EQ(split.fixedCount, 3);
    EXPECT_EQ(split.fixedCost, 4.0 + 0.0 + 3.0);
    EXPECT_EQ(supplies, (std::vector<double>{-4, 4, -1, 1}));  // arc 1 carries no flow

    supplies.assign(4, 0.0);
    split = s.fixArcs(net, cost.data(), rc.data(), flow.data(), supplies, 2.0);  // |rc| = 2 is fixed
    EXPECT_EQ(split.freeCount, 1);
    EXPECT_EQ(s.freeArcs[0], 1);
    EXPECT_EQ((std::vector<int32_t>{s.fixedArcs[0], s.fixedArcs[1]}), (std::vector<int32_t>{0, 2}));

    supplies.assign(4, 0.0);
    split = s.fixArcs(net, cost.data(), rc.data(), flow.data(), supplies, 2.5);
    EXPECT_EQ(split.fixedCount, 0);
    EXPECT_EQ(supplies, std::vector<double>(4, 0.0));
}

TEST(CostScalingScans, AdmissibleCycleThroughTheStartNode) {
    // Two arcs 0 -> 1: the first with residual and negative reduced cost, the second with flow
    // and positive reduced cost (admissible backward); a third arc 1 -> 2 leads nowhere back.
    const FlowNetworkN32 net = buildFrom<NodeN32>({0, 0, 1}, {1, 1, 2});
    const std::vector<double> rc{-1, 2, -1}, fwd{3, 0, 1}, bwd{0, 2, 0};
    NodeMarkList<NodeN32> marks(3);
    EXPECT_EQ(SolverR::findAdmissibleCycle(net, fwd.data(), bwd.data(), rc.data(), 0, marks),
              (std::vector<int32_t>{0, ~1}));
    EXPECT_EQ(marks.count, 0);
    EXPECT_TRUE(SolverR::findAdmissibleCycle(net, fwd.data(), bwd.data(), rc.data(), 2, marks).empty());
    EXPECT_EQ(marks.count, 0);
    EXPECT_EQ(std::count(marks.marks.begin(), marks.marks.end(), 1), 0);
}

TEST(CostScalingScans, SaturationMovesFlowOutsideTheBand) {
    struct Case {
        double rc, band, bound;
        uint16_t fwd, bwd;
        uint16_t fwdAfter, bwdAfter;
    };
    const Case cases[] = {
        {-1, 0, 1, 5, 0, 4, 1},          // below the band: up to the bound
        {-1, 1, 1, 5, 0, 5, 0},          // exactly -t: untouched
        {1, 1, 1, 5, 2, 5, 2},           // exactly +t: untouched
        {2, 1, 1, 5, 2, 7, 0},           // above: emptied
        {-1, 0, 70000, 65000, 10, 0, 65010},  // cap 65535 for a bound beyond 16 bits
        {-1, 0, 3.7, 9, 1, 7, 3},        // cap 3 for 3.7
        {-1, 0, 3.7, 9, 3, 9, 3},        // at the cap already
        {0, 0, 5, 5, 5, 5, 5},           // rc 0 never moves
    };
    for (const Case& c : cases) {
        const float rc = float(c.rc);
        uint16_t fwd = c.fwd, bwd = c.bwd;
        CostScalingSolverN16S::saturateArcs(&rc, c.bound, 1, &fwd, &bwd, c.band);
        EXPECT_EQ(fwd, c.fwdAfter) << c.rc << " " << c.band << " " << c.bound;
        EXPECT_EQ(bwd, c.bwdAfter) << c.rc << " " << c.band << " " << c.bound;
    }
    // A real bound beyond any finite value, and an integral one beyond 32 bits.
    double rc = -1, fwd = 1e300, bwd = 0;
    SolverR::saturateArcs(&rc, std::nan(""), 1, &fwd, &bwd, 0.0);
    EXPECT_EQ(bwd, 1e300);
    int32_t f32 = 2000000000, b32 = 100;
    CostScalingSolverN32I::saturateArcs(&rc, 5e9, 1, &f32, &b32, 0.0);
    EXPECT_EQ(b32, 2000000100);
}

TEST(CostScalingScans, FlowStepHalvesEveryTwoRounds) {
    struct Case {
        int32_t round;
        double base, step;
    };
    const Case cases[] = {{1, 10, 10},   {2, 10, 5},  {3, 10, 5}, {4, 10, 3},      {5, 10, 3},   {1, 4.0002, 5},
                          {1, 4.00005, 4}, {1, 0.3, 1}, {7, 0, 1},  {1, 5e9, 5e9}, {1, 1e300, 1e300}};
    for (const Case& c : cases) EXPECT_EQ(SolverR::flowStep(c.round, c.base), c.step) << c.round << " " << c.base;
}

// The four-wide search over separate arrays that start at the node's first arc.
template <class Residual>
int32_t firstAdmissibleOut(const Residual* fwd, const float* rc, int32_t j, int32_t d, int32_t readable) {
    struct {
        const Residual* f;
        const float* r;
        Residual fwd(int32_t a) const { return f[a]; }
        float rc(int32_t a) const { return r[a]; }
    } arcs{fwd, rc};
    return firstAdmissibleOutOf(arcs, 0, j, d, readable);
}

TEST(CostScalingScans, FourWideSearchFindsTheFirstAdmissibleOutArc) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 2000; ++trial) {
        const int32_t m = 1 + int32_t(random() % 12);
        std::vector<uint16_t> fwd(static_cast<size_t>(m));
        std::vector<float> rc(static_cast<size_t>(m));
        std::vector<double> fwdReal(static_cast<size_t>(m));
        for (int32_t a = 0; a < m; ++a) {
            fwd[size_t(a)] = uint16_t(random() % 3 == 0 ? 0 : 1 + random() % 4);
            fwdReal[size_t(a)] = fwd[size_t(a)] * 0.5;
            rc[size_t(a)] = float(int(random() % 5) - 2);
        }
        const int32_t first = int32_t(random() % uint32_t(m));
        const int32_t d = int32_t(random() % uint32_t(m - first + 1));
        const int32_t j = d > 0 ? int32_t(random() % uint32_t(d)) : 0;
        int32_t expected = j;
        while (expected < d && !(double(fwd[size_t(first + expected)]) * rc[size_t(first + expected)] < 0.0)) ++expected;
        const int32_t found = firstAdmissibleOut(fwd.data() + first, rc.data() + first, j, d, m - first);
        EXPECT_EQ(std::min(found, d), expected);
        const int32_t foundReal = firstAdmissibleOut(fwdReal.data() + first, rc.data() + first, j, d, m - first);
        EXPECT_EQ(std::min(foundReal, d), expected);
    }
}

// Twenty nodes on a path of arcs with reduced cost 0 (never admissible), for bulk relabels.
struct BulkRelabelState {
    BulkRelabelState() : on(path(20)), net(on.problem->network.copyAs<NodeN32>()) {
        rc.assign(19, 0.0);
        fwd.assign(19, 1.0);
        bwd.assign(19, 0.0);
        price.assign(20, 0.0);
        SolverR& s = *on.solver;
        std::fill(s.excess.begin(), s.excess.end(), 0.0);
        std::fill(s.currentArc.begin(), s.currentArc.end(), 7);
    }
    SolverOn on;
    FlowNetworkN32 net;
    std::vector<double> rc, fwd, bwd, price;
};

TEST(CostScalingScans, BulkRelabelModesFollowTheScanCount) {
    for (int32_t scans : {10, 11, 12}) {  // closed set: the heap nodes fall by eps
        BulkRelabelState st;
        SolverR& s = *st.on.solver;
        s.scanCount = scans;
        s.excess[3] = 2.0;
        s.excess[9] = -2.0;
        s.activeHeap.pushOrUpdate({2, 3});
        s.bulkRelabel(st.net, 0.5, st.price.data(), st.rc.data(), st.fwd.data(), st.bwd.data());
        EXPECT_EQ(st.price[3], -0.5) << scans;
        EXPECT_EQ(st.price[9], 0.0) << scans;
        EXPECT_EQ(s.currentArc[3], 0) << scans;  // its out-arc is now admissible
        EXPECT_EQ(s.currentArc[4], 7) << scans;
    }
    for (int32_t scans : {13, 14}) {  // deficit reach: every pointer restarts
        BulkRelabelState st;
        SolverR& s = *st.on.solver;
        s.scanCount = scans;
        s.excess[5] = -1.0;
        s.activeHeap.pushOrUpdate({1, 3});
        s.excess[3] = 1.0;
        s.bulkRelabel(st.net, 0.5, st.price.data(), st.rc.data(), st.fwd.data(), st.bwd.data());
        EXPECT_EQ(std::count(s.currentArc.begin(), s.currentArc.end(), 0), 20) << scans;
        EXPECT_EQ(st.price[5] - st.price[3], 0.5) << scans;
    }
}

TEST(CostScalingScans, DeficitReachUpdatesIncrementallyUpToATenthOfTheNodes) {
    for (int32_t deficits : {2, 3}) {
        BulkRelabelState st;
        SolverR& s = *st.on.solver;
        s.scanCount = 13;
        for (int32_t k = 0; k < deficits; ++k) s.excess[size_t(4 * k)] = -1.0;
        s.bulkRelabel(st.net, 0.5, st.price.data(), st.rc.data(), st.fwd.data(), st.bwd.data());
        // Two nodes (n / 10): the set rises; three: every other node falls.
        const double inSet = deficits == 2 ? 0.5 : 0.0, outside = deficits == 2 ? 0.0 : -0.5;
        EXPECT_EQ(st.price[0], inSet);
        EXPECT_EQ(st.price[1], outside);
        EXPECT_EQ(st.rc[0], 0.5);   // arc 0 -> 1 leaves the set
        EXPECT_EQ(st.rc[3], -0.5);  // arc 3 -> 4 enters it
        EXPECT_EQ(st.rc[1], 0.0);
    }
}

// The prices a bulk relabel leaves, by a plain reading of its two modes: closed set (heap
// nodes in slot order whose admissible directions from the current arc on all stay in the
// set fall by eps) and deficit reach (the deficits and every node with an admissible
// direction into the set rise by eps, or all others fall when the set holds more than a
// tenth of the nodes). Directions of node v: its out-arcs, then its in-arcs.
template <class Residual>
std::vector<double> plainBulkRelabel(const FlowNetworkN32& net, bool closedSet, double eps,
                                     const std::vector<double>& rc, const std::vector<Residual>& fwd,
                                     const std::vector<Residual>& bwd, const std::vector<double>& excess,
                                     const std::vector<int32_t>& heapNodes, const std::vector<int32_t>& current,
                                     std::vector<double> price) {
    const int32_t n = net.nodeCount;
    // (other end, admissible) for each direction of v.
    const auto directions = [&](int32_t v) {
        std::vector<std::pair<int32_t, bool>> out;
        for (int32_t a = net.outOffsets[size_t(v)]; a < net.outOffsets[size_t(v) + 1]; ++a)
            out.emplace_back(net.heads[size_t(a)], double(fwd[size_t(a)]) * rc[size_t(a)] < 0.0);
        for (int32_t k = net.inOffsets[size_t(v)]; k < net.inOffsets[size_t(v) + 1]; ++k) {
            const int32_t a = net.inArcs[size_t(k)];
            out.emplace_back(net.tails[size_t(a)], double(bwd[size_t(a)]) * rc[size_t(a)] > 0.0);
        }
        return out;
    };
    std::vector<uint8_t> in(size_t(n), 0);
    if (closedSet) {
        for (int32_t v : heapNodes) {
            if (in[size_t(v)] != 0 || excess[size_t(v)] < 0.0) continue;
            const auto dirs = directions(v);
            bool leaves = false;
            for (size_t j = size_t(current[size_t(v)]); j < dirs.size(); ++j)
                leaves = leaves || (dirs[j].second && in[size_t(dirs[j].first)] == 0);
            if (!leaves) in[size_t(v)] = 1;
        }
        for (int32_t v = 0; v < n; ++v)
            if (in[size_t(v)] != 0) price[size_t(v)] -= eps;
        return price;
    }
    for (bool grown = true; grown;) {
        grown = false;
        for (int32_t w = 0; w < n; ++w) {
            if (in[size_t(w)] != 0) continue;
            bool enters = excess[size_t(w)] < 0.0;
            for (const auto& [other, admissible] : directions(w)) enters = enters || (admissible && in[size_t(other)] != 0);
            if (enters) in[size_t(w)] = grown = 1;
        }
    }
    const bool raise = std::count(in.begin(), in.end(), 1) <= n / 10;
    for (int32_t v = 0; v < n; ++v)
        if ((in[size_t(v)] != 0) == raise) price[size_t(v)] += raise ? eps : -eps;
    return price;
}

// Random states of dense and sparse networks (so that both ways of the deficit reach run),
// with whole residuals and real ones.
template <class Solver>
void checkBulkRelabelOnRandomStates() {
    using Residual = std::remove_reference_t<decltype(std::declval<Solver&>().residual[0])>;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        NetworkShape shape;
        shape.seed = seed;
        shape.nodeCount = 30;
        shape.arcCount = seed % 2 == 0 ? 40 : 120;
        shape.selfLoops = true;
        const FlowInstance instance = randomNetwork(shape);
        const std::unique_ptr<MinCostFlowProblem> problem = makeProblem(instance);
        problem->analyze();
        Solver s(*problem);
        const FlowNetworkN32 net = problem->network.copyAs<NodeN32>();
        std::mt19937 random(seed);
        const auto draw = [&](int32_t high) { return int32_t(random() % uint32_t(high + 1)); };
        const int32_t m = net.arcCount, n = net.nodeCount;
        std::vector<double> rc(static_cast<size_t>(m)), price(static_cast<size_t>(n));
        std::vector<Residual> fwd(static_cast<size_t>(m)), bwd(static_cast<size_t>(m));
        for (int32_t a = 0; a < m; ++a) {
            rc[size_t(a)] = 0.5 * (draw(4) - 2);
            fwd[size_t(a)] = Residual(draw(3) == 0 ? 0 : draw(4));
            bwd[size_t(a)] = Residual(draw(3) == 0 ? 0 : draw(4));
        }
        for (int32_t v = 0; v < n; ++v) price[size_t(v)] = double(draw(6));
        std::vector<int32_t> heapNodes, current(static_cast<size_t>(n));
        for (int32_t v = 0; v < n; ++v) {
            const int32_t degree = net.outOffsets[size_t(v) + 1] - net.outOffsets[size_t(v)] +
                                   net.inOffsets[size_t(v) + 1] - net.inOffsets[size_t(v)];
            current[size_t(v)] = draw(net.outOffsets[size_t(v) + 1] - net.outOffsets[size_t(v)]);
            ASSERT_LE(current[size_t(v)], degree);
            const int32_t kind = draw(9);
            s.excess[size_t(v)] = kind == 0 ? -1.0 : kind < 4 ? 1.0 + kind : 0.0;
        }
        for (int32_t v = 0; v < n; ++v)
            if (s.excess[size_t(v)] > 0.0) {
                s.activeHeap.pushOrUpdate({int32_t(s.excess[size_t(v)]), v});
            }
        for (int32_t i = 0; i < s.activeHeap.size; ++i) heapNodes.push_back(s.activeHeap.entries[size_t(i)].node);
        for (const int32_t scans : {10, 13}) {
            s.scanCount = scans;
            for (int32_t v = 0; v < n; ++v) s.currentArc[size_t(v)] = current[size_t(v)];
            const std::vector<double> expected =
                plainBulkRelabel(net, scans == 10, 0.5, rc, fwd, bwd, s.excess, heapNodes, current, price);
            std::vector<double> got = price, gotRc = rc;
            s.bulkRelabel(net, 0.5, got.data(), gotRc.data(), fwd.data(), bwd.data());
            EXPECT_EQ(got, expected) << "seed " << seed << " scans " << scans;
        }
    }
}

TEST(CostScalingScans, BulkRelabelMatchesItsRulesOnRandomStates) {
    checkBulkRelabelOnRandomStates<CostScalingSolverN32I>();
    checkBulkRelabelOnRandomStates<SolverR>();
}

TEST(CostScalingScans, FirstRefineMeetsTheSuppliesOrGivesUp) {
    // Five units from node 0 to node 1 over one arc.
    FlowInstance two = path(2);
    two.supplies = {-5, 5};
    SolverOn on(two);
    SolverR& s = *on.solver;
    const FlowNetworkN32 net = on.problem->network;
    std::vector<double> rc{1}, fwd{5}, bwd{0}, price{0, 0}, cost{1};
    EXPECT_TRUE(s.initialRefine(1, net, s.supplies, 5.0, 0.5, price, cost, rc, fwd, bwd, true));
    EXPECT_EQ(bwd[0], 5.0);
    EXPECT_EQ(fwd[0], 0.0);
    EXPECT_EQ(rc[0], 1.0 + price[0] - price[1]);

    // Node 0 of nine has to send but no residual arc leaves it: with K = 3 the relabels come
    // on scans 1, 2, 4, 5, ..., and the tenth (n + 1) ends the phase at scan 14.
    FlowInstance stuck = path(9);
    for (size_t a = 0; a < stuck.tails.size(); ++a) std::swap(stuck.tails[a], stuck.heads[a]);
    stuck.supplies[0] = -1;
    stuck.supplies[8] = 1;
    SolverOn blocked(stuck);
    SolverR& b = *blocked.solver;
    const FlowNetworkN32& nine = blocked.problem->network;
    std::vector<double> rc9(8, 1.0), fwd9(8, 5.0), bwd9(8, 0.0), price9(9, 0.0), cost9(8, 1.0);
    EXPECT_FALSE(b.initialRefine(1, nine, b.supplies, 1.0, 0.5, price9, cost9, rc9, fwd9, bwd9, true));
    EXPECT_EQ(b.scanCount, 14);
}

TEST(CostScalingScans, ExcessesBeyondThirtyTwoBitsKeepTheirOrder) {
    // 5e9 units over one real arc: heap keys saturate and the step is formed in double.
    FlowInstance two = path(2, 1e10);
    two.supplies = {-5e9, 5e9};
    SolverOn on(two);
    SolverR& s = *on.solver;
    const FlowNetworkN32 net = on.problem->network;
    std::vector<double> rc{-1}, fwd{1e10}, bwd{0}, price{0, 0}, cost{-1};
    EXPECT_TRUE(s.initialRefine(1, net, s.supplies, 5e9, 0.5, price, cost, rc, fwd, bwd, true));
    EXPECT_EQ(bwd[0], 5e9);
}

}  // namespace
