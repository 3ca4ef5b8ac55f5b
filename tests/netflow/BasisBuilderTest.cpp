// Basis recovery: the forest of tight arcs with its cycle pivots, roots and potentials, on
// fixtures and on the optimal flows of random networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <numeric>
#include <random>

#include "netflow/NetFlowTestSupport.h"
#include "solver/SolverTestSupport.h"

using namespace Tarvo;
using namespace Tarvo::netflow_test;

namespace {

bool basic(const MinCostFlowProblem& p, int32_t a) { return (p.basicArcs[size_t(a) / 32] >> (a % 32)) & 1u; }

// A problem whose flow and potentials are set by hand before the finishing step.
std::unique_ptr<MinCostFlowProblem> handSet(const FlowInstance& inst, std::vector<double> flow,
                                            std::vector<double> potential) {
    auto problem = makeProblem(inst);
    problem->analyze();
    problem->flow = std::move(flow);
    problem->potential = std::move(potential);
    return problem;
}

// The ring of boundary arcs against a sorted list of at most kSlots - 1 entries: a key
// larger than the last is appended while there is room; any other goes after the entries
// before the last whose keys are not larger, and a full list drops its last entry. The
// ring's start moves round the slots as entries are taken off the front.
TEST(BoundaryArcRingTest, KeepsTheSmallestKeysInOrderAcrossTheWrap) {
    std::mt19937 random(7);
    auto ring = std::make_unique<BoundaryArcRing>();
    std::vector<BoundaryArcRing::Entry> reference;
    const size_t room = BoundaryArcRing::kSlots - 1;
    for (int32_t step = 0; step < 20000; ++step) {
        if (random() % 3 == 0 && !reference.empty()) {
            ring->popFirst();
            reference.erase(reference.begin());
        } else {
            const double key = double(random() % 50);
            ring->insert(key, step);
            if (reference.empty() || key > reference.back().key) {
                if (reference.size() < room) reference.push_back({key, step});
            } else {
                const auto at = std::upper_bound(reference.begin(), reference.end() - 1, key,
                                                 [](double k, const BoundaryArcRing::Entry& e) { return k < e.key; });
                reference.insert(at, {key, step});
                if (reference.size() > room) reference.pop_back();
            }
        }
        ASSERT_EQ(size_t(ring->size()), reference.size()) << step;
        for (size_t i = 0; i < reference.size(); ++i) {
            const auto& e = ring->slots[(size_t(ring->head) + i) % BoundaryArcRing::kSlots];
            ASSERT_EQ(e.key, reference[i].key) << step << " " << i;
            ASSERT_EQ(e.arc, reference[i].arc) << step << " " << i;
        }
    }
}

TEST(BasisBuilder, ParallelArcsPivotToOneBasicArc) {
    // Two tight arcs 0 -> 1 of capacity 1 carrying 0.3 and 0.7.
    auto p = handSet(FlowInstance{2, {0, 0}, {1, 1}, {0, 0}, {1, 1}, {1, 1}, {-1, 1}}, {0.3, 0.7}, {0, 1});
    p->finishSolution();
    EXPECT_EQ(p->flow, (std::vector<double>{1.0, 0.0}));
    EXPECT_TRUE(basic(*p, 0));
    EXPECT_FALSE(basic(*p, 1));
    EXPECT_EQ(p->basicNodes, std::vector<int32_t>{1});
}

TEST(BasisBuilder, ChainOfTightArcsHangsBelowItsRoot) {
    // 0 -> 1 (cost 2) and 1 -> 2 (cost 5), both strictly between their bounds.
    auto p = handSet(FlowInstance{3, {0, 1}, {1, 2}, {0, 0}, {4, 4}, {2, 5}, {-1, 0, 1}}, {1, 1}, {0, 2, 7});
    p->finishSolution();
    EXPECT_TRUE(basic(*p, 0));
    EXPECT_TRUE(basic(*p, 1));
    EXPECT_EQ(p->basicNodes, std::vector<int32_t>{1});
    EXPECT_EQ(p->potential, (std::vector<double>{-2, 0, 5}));
    EXPECT_EQ(p->reducedCost, (std::vector<double>{0, 0}));
}

TEST(BasisBuilder, ANegativeCycleLeftInTheFlowIsCancelled) {
    // The expensive one of two parallel arcs carries the unit: the certification of the
    // prices finds the negative cycle and moves the unit to the cheap arc.
    auto p = handSet(FlowInstance{2, {0, 0}, {1, 1}, {0, 0}, {1, 1}, {1, 5}, {-1, 1}}, {0, 1}, {0, 0});
    p->status = MinCostFlowStatus::NotProven;
    p->finishSolution();
    EXPECT_EQ(p->status, MinCostFlowStatus::Optimal);
    EXPECT_EQ(p->flow, (std::vector<double>{1.0, 0.0}));
    EXPECT_TRUE(basic(*p, 0));
    EXPECT_EQ(p->reducedCost, (std::vector<double>{0, 4}));
}

TEST(BasisBuilder, ABasisWhoseFlowBreaksABoundIsNotProven) {
    // Node 1 needs 2 units over an arc of capacity 1: no basis carries that.
    auto p = handSet(FlowInstance{2, {0}, {1}, {0}, {1}, {3}, {-2, 2}}, {1}, {0, 3});
    p->status = MinCostFlowStatus::Optimal;
    p->finishSolution();
    EXPECT_EQ(p->status, MinCostFlowStatus::NotProven);
    // A basis is still formed: one tree over both nodes.
    EXPECT_EQ(std::popcount(p->basicArcs[0]) + int(p->basicNodes.size()), 2);
}

// Union-find root of v.
int32_t rootOf(std::vector<int32_t>& parent, int32_t v) {
    while (parent[size_t(v)] != v) v = parent[size_t(v)] = parent[size_t(parent[size_t(v)])];
    return v;
}

TEST(BasisBuilder, OptimalFlowsOfRandomNetworksGetASpanningForest) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        NetworkShape shape;
        shape.seed = seed;
        shape.nodeCount = 10 + int32_t(seed % 30);
        shape.arcCount = shape.nodeCount * 3;
        shape.lowerBounds = seed % 2 == 1;
        shape.realCapacities = seed % 3 == 0;
        shape.isolatedNodes = seed % 5 == 0 ? 3 : 0;
        FlowInstance inst = randomNetwork(shape);
        if (seed % 4 == 0) {
            // Three components: the nodes of a second and third copy, shifted.
            const FlowInstance a = inst, b = inst;
            for (const FlowInstance* copy : {&a, &b}) {
                const int32_t shift = inst.nodeCount;
                for (size_t k = 0; k < copy->tails.size(); ++k) {
                    inst.tails.push_back(copy->tails[k] + shift);
                    inst.heads.push_back(copy->heads[k] + shift);
                    inst.lower.push_back(copy->lower[k]);
                    inst.upper.push_back(copy->upper[k]);
                    inst.cost.push_back(copy->cost[k]);
                }
                inst.supplies.insert(inst.supplies.end(), copy->supplies.begin(), copy->supplies.end());
                inst.nodeCount += copy->nodeCount;
            }
        }
        auto p = makeProblem(inst);
        ASSERT_EQ(p->solve(MinCostFlowOptions()), MinCostFlowStatus::Optimal) << seed;
        const double best = referenceMinCostFlow(inst).objective;
        EXPECT_NEAR(p->objective, best, 1e-9 * std::max(1.0, std::fabs(best))) << seed;

        // Basic arcs form a forest; with the basic rows it has one entry per row.
        const int32_t n = inst.nodeCount;
        std::vector<int32_t> parent(static_cast<size_t>(n));
        std::iota(parent.begin(), parent.end(), 0);
        int32_t basicCount = 0;
        for (int32_t i = 0; i < int32_t(inst.tails.size()); ++i) {
            if (!basic(*p, i)) continue;
            ++basicCount;
            const int32_t u = rootOf(parent, inst.tails[size_t(i)]), v = rootOf(parent, inst.heads[size_t(i)]);
            EXPECT_NE(u, v) << seed << ": basic arcs close a cycle";
            parent[size_t(u)] = v;
            EXPECT_EQ(p->reducedCost[size_t(i)], 0.0) << seed;
        }
        EXPECT_EQ(basicCount + int32_t(p->basicNodes.size()), n) << seed;
        int32_t components = 0;
        for (int32_t v = 0; v < n; ++v) components += rootOf(parent, v) == v;
        EXPECT_EQ(components, int32_t(p->basicNodes.size())) << seed;  // one basic row per tree

        // Complementary slackness within the default tolerances.
        for (size_t i = 0; i < inst.tails.size(); ++i) {
            const double x = p->flow[i], rc = p->reducedCost[i];
            if (x > inst.lower[i] + 1e-6) {
                EXPECT_LE(rc, 1e-6) << seed << " arc " << i;
            }
            if (x < inst.upper[i] - 1e-6) {
                EXPECT_GE(rc, -1e-6) << seed << " arc " << i;
            }
        }
        EXPECT_LE(flowViolation(inst, p->flow), 1e-6) << seed;
    }
}

}  // namespace
