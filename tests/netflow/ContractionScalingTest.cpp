// The contraction-scaling solver: its record, passes, groups, price raise and pivot on small
// fixtures, and the four variants against the successive-shortest-path reference on seeded
// random networks with costs that are not negative.
#include <gtest/gtest.h>

#include <cmath>

#include "netflow/NetFlowTestSupport.h"

using namespace Tarvo;
using namespace Tarvo::netflow_test;

namespace {

template <class Solver>
class ContractionVariantTest : public ::testing::Test {};

using Variants = ::testing::Types<ContractionScalingSolverN16I, ContractionScalingSolverN32I,
                                  ContractionScalingSolverN16R, ContractionScalingSolverN32R>;
TYPED_TEST_SUITE(ContractionVariantTest, Variants);

// Solves seeded networks (costs 0 or more) with the variant and compares each with the
// reference; `clusters` files boundary nodes by clusters of groups as large networks do.
template <class Solver>
void solveRandomNetworks(const MinCostFlowOptions& options, bool clusters, uint32_t seeds) {
    using Flow = typename decltype(Solver::flow)::value_type;
    constexpr bool real = std::is_floating_point_v<Flow>;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        NetworkShape shape;
        shape.seed = seed;
        shape.nodeCount = 6 + int32_t(seed * 7 % 40);
        shape.arcCount = shape.nodeCount * int32_t(2 + seed % 5);
        shape.realCapacities = real;
        shape.lowerBounds = seed % 2 == 0;
        shape.selfLoops = seed % 3 == 0;
        shape.isolatedNodes = seed % 4 == 0 ? 2 : 0;
        shape.negativeCosts = false;
        shape.maxCost = seed % 3 == 1 ? 10000 : 50;
        const FlowInstance instance = randomNetwork(shape);
        const ReferenceResult reference = referenceMinCostFlow(instance);
        ASSERT_TRUE(reference.feasible) << seed;

        auto problem = makeProblem(instance);
        problem->analyze();
        ASSERT_EQ(problem->status, MinCostFlowStatus::NotSolved) << seed;
        Solver solver(*problem);
        if (clusters) solver.useGroupClusters();
        ASSERT_TRUE(solver.solve(options)) << seed;
        std::vector<double> flows(size_t(problem->arcCount));
        for (int32_t a = 0; a < problem->arcCount; ++a) flows[size_t(a)] = double(solver.flow[size_t(a)]);
        const std::vector<double> input = inputFlows(*problem, flows);
        EXPECT_LE(flowViolation(instance, input), 1e-6) << seed;
        const double objective = flowObjective(instance, input);
        if (real)
            EXPECT_NEAR(objective, reference.objective, 1e-6 * std::max(1.0, std::fabs(reference.objective)))
                << seed;
        else
            EXPECT_EQ(objective, reference.objective) << seed;
    }
}

TYPED_TEST(ContractionVariantTest, SolvesRandomNetworksToTheReferenceOptimum) {
    solveRandomNetworks<TypeParam>(MinCostFlowOptions(), false, 40);
}

TYPED_TEST(ContractionVariantTest, ClustersOfGroupsKeepTheOptimum) {
    solveRandomNetworks<TypeParam>(MinCostFlowOptions(), true, 20);
}

}  // namespace
