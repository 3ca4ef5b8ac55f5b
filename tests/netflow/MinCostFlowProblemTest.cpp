// The normalised problem (lower-bound shift, analysis), the algorithm and variant choice and
// the solve driver (statuses, lower bounds added back, results in input order).
#include <gtest/gtest.h>

#include <cfloat>
#include <numeric>

#include "netflow/NetFlowTestSupport.h"
#include "solver/SolverTestSupport.h"

using namespace Tarvo;
using namespace Tarvo::netflow_test;

namespace {

FlowInstance instance(int32_t nodes, Ints tails, Ints heads, std::vector<double> lower, std::vector<double> upper,
                      std::vector<double> cost, std::vector<double> supplies) {
    FlowInstance p;
    p.nodeCount = nodes;
    p.tails = std::move(tails);
    p.heads = std::move(heads);
    p.lower = std::move(lower);
    p.upper = std::move(upper);
    p.cost = std::move(cost);
    p.supplies = std::move(supplies);
    return p;
}

TEST(MinCostFlowProblem, ShiftsPositiveLowerBoundsIntoTheSupplies) {
    auto shifted = makeProblem(instance(2, {0}, {1}, {2}, {5}, {3}, {-2, 2}));
    EXPECT_TRUE(shifted->lowerBoundsShifted);
    EXPECT_EQ(shifted->capacity, std::vector<double>{3});
    EXPECT_EQ(shifted->supplies, (std::vector<double>{0, 0}));
    EXPECT_EQ(shifted->lowerBoundCost, 6.0);
    EXPECT_EQ(shifted->flowBound, 0.0);

    // No positive lower bound: nothing moves, a negative one counts as 0, and the node count
    // is that of the supplies even when the last nodes have no arcs.
    auto plain = makeProblem(instance(4, {0, 1}, {1, 0}, {0, -1}, {5, 5}, {1, 1}, {-1, 1, 0, 0}));
    EXPECT_FALSE(plain->lowerBoundsShifted);
    EXPECT_EQ(plain->nodeCount, 4);
    EXPECT_EQ(plain->capacity, (std::vector<double>{5, 5}));
    EXPECT_EQ(plain->demandNodeCount, 1);
    EXPECT_EQ(plain->supplyNodeCount, 1);

    EXPECT_THROW(makeProblem(instance(2, {0}, {2}, {0}, {1}, {1}, {0, 0})), ArgumentOutOfRangeException);
}

TEST(MinCostFlowProblem, AnalysisFindsQuickOutcomesAndClampsCapacities) {
    struct Case {
        const char* name;
        FlowInstance p;
        int32_t status;
    };
    const Case cases[] = {
        {"supplies summing to 2e-6", instance(2, {0}, {1}, {0}, {5}, {1}, {-1, 1 + 2e-6}), MinCostFlowStatus::Infeasible},
        {"negative uncapacitated cycle", instance(2, {0, 1}, {1, 0}, {0, 0}, {DBL_MAX, DBL_MAX}, {-2, 1}, {0, 0}),
         MinCostFlowStatus::Unbounded},
        {"negative uncapacitated arc on no cycle", instance(3, {0, 1}, {1, 2}, {0, 0}, {DBL_MAX, 4}, {-1, 1}, {0, 0, 0}),
         MinCostFlowStatus::NotSolved},
    };
    for (const Case& c : cases) {
        auto problem = makeProblem(c.p);
        problem->analyze();
        EXPECT_EQ(problem->status, c.status) << c.name;
    }

    auto clamped = makeProblem(instance(2, {0, 0}, {1, 1}, {0, 0}, {10, 2}, {1, 2}, {-4, 4}));
    clamped->analyze();
    EXPECT_EQ(clamped->flowBound, 4.0);
    EXPECT_EQ(clamped->uncappedArcCount, 1);
    EXPECT_EQ(clamped->capacity, (std::vector<double>{4, 2}));
    EXPECT_EQ(clamped->capacityStats.max, 10.0);  // measured before the clamp
    EXPECT_TRUE(clamped->capacitiesIntegral);

    auto fractional = makeProblem(instance(2, {0, 0}, {1, 1}, {0, 0}, {1.5, 2}, {1, 1}, {-1, 1}));
    fractional->analyze();
    EXPECT_FALSE(fractional->capacitiesIntegral);
}

// A problem of n nodes and m arcs i % n -> (i + 1) % n, the first with the given capacity and
// cost, the others with capacity and cost 1, and a supply of `amount` from node 0 to node 1.
std::unique_ptr<MinCostFlowProblem> ring(int32_t n, int32_t m, double capacity, double amount,
                                         double firstCost = 1.0) {
    FlowInstance p;
    p.nodeCount = n;
    for (int32_t i = 0; i < m; ++i) {
        p.tails.push_back(i % n);
        p.heads.push_back((i + 1) % n);
        p.lower.push_back(0.0);
        p.upper.push_back(i == 0 ? capacity : 1.0);
        p.cost.push_back(i == 0 ? firstCost : 1.0);
    }
    p.supplies.assign(size_t(n), 0.0);
    p.supplies[0] = -amount;
    p.supplies[1] = amount;
    auto problem = makeProblem(p);
    problem->analyze();
    return problem;
}

TEST(MinCostFlowProblem, CostScalingVariantFollowsNodesCapacitiesAndDensity) {
    const MinCostFlowOptions options;
    EXPECT_EQ(ring(70000, 70000, 65524, 10)->chooseCostScalingVariant(options), CostScalingVariant::N32S);
    EXPECT_EQ(ring(70000, 70000, 70000, 70000)->chooseCostScalingVariant(options), CostScalingVariant::N32I);
    EXPECT_EQ(ring(1000, 250000, 100000, 100000)->chooseCostScalingVariant(options), CostScalingVariant::N16D);
    EXPECT_EQ(ring(1000, 150000, 100000, 100000)->chooseCostScalingVariant(options), CostScalingVariant::N16I);
    EXPECT_EQ(ring(1000, 1000, 10, 10)->chooseCostScalingVariant(options), CostScalingVariant::N16S);
    EXPECT_EQ(ring(100000, 100000, 2.5, 2.5)->chooseCostScalingVariant(options), CostScalingVariant::N32R);
    EXPECT_EQ(ring(1000, 1000, 2.5, 2.5)->chooseCostScalingVariant(options), CostScalingVariant::N16R);
    // Integral data that 32-bit residuals cannot hold, or fractional supplies, take the real
    // variants (a negative cost keeps the capacities from being clamped to the flow bound).
    EXPECT_EQ(ring(10, 10, 3e9, 4, -1.0)->chooseCostScalingVariant(options), CostScalingVariant::N16R);
    EXPECT_EQ(ring(10, 10, DBL_MAX, 4, -1.0)->chooseCostScalingVariant(options), CostScalingVariant::N16R);
    EXPECT_EQ(ring(10, 10, 3e9, 4)->chooseCostScalingVariant(options), CostScalingVariant::N16S);  // clamped
    EXPECT_EQ(ring(10, 10, 4, 0.5)->chooseCostScalingVariant(options), CostScalingVariant::N16R);
    EXPECT_EQ(ring(10, 10, 4, 4.0)->chooseCostScalingVariant(options), CostScalingVariant::N16S);
}

// The grid the costs lie on decides when an epsilon-optimal flow is optimal, and which costs
// single-precision prices may carry.
TEST(MinCostFlowProblem, CostGridAndStoppingEpsilon) {
    EXPECT_EQ(findCostGrid({3, -7, 0, 5000}, 100), 1.0);
    EXPECT_EQ(findCostGrid({12.34, -0.5, 7}, 100), 0.01);
    EXPECT_EQ(findCostGrid({0.125, 1}, 100), 0.001);
    EXPECT_EQ(findCostGrid({0.1234567891234, 2}, 100), 0.0);  // on no grid of 1e-9 or coarser
    EXPECT_EQ(findCostGrid({1e9 + 0.5}, 1000), 0.1);
    EXPECT_EQ(findCostGrid({1e9 + 0.25}, 1000), 0.0);  // 0.01 steps beyond what prices resolve
    EXPECT_EQ(findCostGrid({}, 10), 1.0);

    auto p = makeProblem(instance(4, {0, 1, 2}, {1, 2, 3}, {0, 0, 0}, {5, 5, 5}, {1.25, 2.5, 0.75}, {-1, 0, 0, 1}));
    p->analyze();
    EXPECT_EQ(p->costGrid, 0.01);
    EXPECT_DOUBLE_EQ(p->stoppingEpsilon(4), 0.5 * 0.01 / 4);
    // Costs below a whole grid run on double prices whatever the capacities.
    EXPECT_EQ(p->chooseCostScalingVariant(MinCostFlowOptions()), CostScalingVariant::N16I);
    auto whole = makeProblem(instance(4, {0, 1, 2}, {1, 2, 3}, {0, 0, 0}, {5, 5, 5}, {1, 2, 3}, {-1, 0, 0, 1}));
    whole->analyze();
    EXPECT_EQ(whole->stoppingEpsilon(4), 0.25);
    EXPECT_EQ(whole->chooseCostScalingVariant(MinCostFlowOptions()), CostScalingVariant::N16S);
}

TEST(MinCostFlowProblem, AutomaticChoiceByShape) {
    EXPECT_EQ(ring(10, 10, 4, 0)->chooseAlgorithm(), FlowAlgorithm::ZeroSupplyTest);
    // One source, one sink, integral capacities.
    EXPECT_EQ(ring(10, 10, 4, 3)->chooseAlgorithm(), FlowAlgorithm::ContractionScaling);
    // Every arc can carry the whole supply, few terminals against many arcs.
    auto wide = makeProblem(instance(4, {0, 0, 1, 1, 2, 2, 0, 1, 3, 3}, {2, 3, 2, 3, 3, 0, 1, 0, 0, 1},
                                     std::vector<double>(10, 0), std::vector<double>(10, 9),
                                     std::vector<double>(10, 1), {-2, -1, 2, 1}));
    wide->analyze();
    EXPECT_EQ(wide->chooseAlgorithm(), FlowAlgorithm::Transportation);
    auto mixed = makeProblem(instance(3, {0, 1}, {1, 2}, {0, 0}, {5, 5}, {1, 1}, {-1.5, 1, 0.5}));
    mixed->analyze();
    EXPECT_EQ(mixed->chooseAlgorithm(), FlowAlgorithm::CostScaling);
}

TEST(MinCostFlowProblem, DriverStatuses) {
    auto unbalanced = makeProblem(instance(2, {0}, {1}, {0}, {5}, {1}, {-1, 1.5}));
    EXPECT_EQ(unbalanced->solve(MinCostFlowOptions()), MinCostFlowStatus::Infeasible);
    EXPECT_TRUE(unbalanced->flow.empty());
    EXPECT_EQ(unbalanced->solve(MinCostFlowOptions()), MinCostFlowStatus::Infeasible);  // solved once

    // No supply, costs not negative: the zero flow.
    auto idle = makeProblem(instance(3, {0, 1, 2}, {1, 2, 0}, {0, 0, 0}, {4, 4, 4}, {1, 2, 3}, {0, 0, 0}));
    ASSERT_EQ(idle->solve(MinCostFlowOptions()), MinCostFlowStatus::Optimal);
    EXPECT_EQ(idle->flow, (std::vector<double>{0, 0, 0}));

    // No supply but a capacitated negative cycle: the best circulation, not "unbounded".
    auto cycle = makeProblem(instance(3, {0, 1, 2}, {1, 2, 0}, {0, 0, 0}, {4, 4, 4}, {1, -5, 1}, {0, 0, 0}));
    ASSERT_EQ(cycle->solve(MinCostFlowOptions()), MinCostFlowStatus::Optimal);
    EXPECT_EQ(cycle->flow, (std::vector<double>{4, 4, 4}));
    EXPECT_EQ(cycle->objective, -12.0);

    // A supply at a node no arc reaches cannot be met.
    auto stranded = makeProblem(instance(3, {0}, {1}, {0}, {5}, {1}, {-1, 0, 1}));
    EXPECT_EQ(stranded->solve(MinCostFlowOptions()), MinCostFlowStatus::Infeasible);

    // Node 0 has to send but has no arc out: no feasible flow, found by the residual-reach test
    // of tiny networks (a global check on every scan) and by the relabel limit of larger ones.
    auto blocked = makeProblem(instance(3, {1, 2}, {0, 1}, {0, 0}, {5, 5}, {1, 1}, {-2, 0, 2}));
    EXPECT_EQ(blocked->solve(MinCostFlowOptions()), MinCostFlowStatus::Infeasible);
    Ints tails, heads;
    for (int32_t v = 1; v < 8; ++v) {
        tails.push_back(v);
        heads.push_back(v - 1);
    }
    auto blockedChain = makeProblem(instance(8, tails, heads, std::vector<double>(7, 0), std::vector<double>(7, 5),
                                             std::vector<double>(7, 1), {-2, 0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(blockedChain->solve(MinCostFlowOptions()), MinCostFlowStatus::Infeasible);
}

TEST(MinCostFlowProblem, ResultsComeBackInInputOrderWithLowerBounds) {
    // Input arcs (2->0), (0->1) with lower bound 2, (2->1); 3 units from node 2 to node 1:
    // the cheap path 2->0->1 carries them.
    auto problem = makeProblem(instance(3, {2, 0, 2}, {0, 1, 1}, {0, 2, 0}, {9, 5, 9}, {1, 1, 5}, {0, 3, -3}));
    EXPECT_EQ(problem->network.arcPosition, (std::vector<int32_t>{1, 0, 2}));
    ASSERT_EQ(problem->solve(MinCostFlowOptions()), MinCostFlowStatus::Optimal);
    EXPECT_EQ(problem->flow, (std::vector<double>{3, 3, 0}));
    EXPECT_EQ(problem->objective, 6.0);
    // Reduced costs of the final potentials, input order, and a forest over the 3 nodes.
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t p = problem->network.arcPosition[size_t(i)];
        EXPECT_EQ(problem->reducedCost[size_t(i)], problem->cost[size_t(p)] +
                                                       problem->potential[size_t(problem->network.tails[size_t(p)])] -
                                                       problem->potential[size_t(problem->network.heads[size_t(p)])]);
    }
    EXPECT_EQ(std::popcount(problem->basicArcs[0]) + int(problem->basicNodes.size()), 3);
}

TEST(MinCostFlowProblem, RoundLimitWithoutProofIsReportedWithAWarning) {
    NetworkShape shape;
    shape.nodeCount = 300;
    shape.arcCount = 3000;
    shape.seed = 7;
    shape.maxCost = 100000;
    shape.selfLoops = false;
    const FlowInstance p = randomNetwork(shape);
    auto problem = makeProblem(p);
    Tarvo::testing::CapturingLogger logger;
    problem->run.logger = &logger;
    const std::vector<std::string>& lines = logger.lines;
    MinCostFlowOptions options;
    options.maxPasses = 0;  // the first refine only: far from optimal
    ASSERT_EQ(problem->solve(options), MinCostFlowStatus::NotProven);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("[WARN ] ", 0), 0u) << lines[0];
    EXPECT_LE(flowViolation(p, problem->flow), 1e-6);  // the flow is written and feasible
    EXPECT_GT(flowObjective(p, problem->flow), referenceMinCostFlow(p).objective);
}

}  // namespace
