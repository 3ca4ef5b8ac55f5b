// Each of the seven cost-scaling variants, forced on seeded random networks, against the
// successive-shortest-path reference: objective (exact for integral data, 1e-6 relative for
// real capacities), bounds and balances.
#include <gtest/gtest.h>

#include <cmath>

#include "netflow/NetFlowTestSupport.h"

using namespace Tarvo;
using namespace Tarvo::netflow_test;

namespace {

template <class Solver>
class CostScalingVariantTest : public ::testing::Test {};

using Variants = ::testing::Types<CostScalingSolverN16S, CostScalingSolverN32S, CostScalingSolverN16D,
                                  CostScalingSolverN16I, CostScalingSolverN32I, CostScalingSolverN16R,
                                  CostScalingSolverN32R>;
TYPED_TEST_SUITE(CostScalingVariantTest, Variants);

// Solves 30 seeded networks with the variant and the options and compares each with the
// reference.
template <class Solver>
void solveRandomNetworks(const MinCostFlowOptions& options) {
    using Residual = typename decltype(Solver::flow)::value_type;
    constexpr bool real = std::is_floating_point_v<Residual>;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        NetworkShape shape;
        shape.seed = seed;
        shape.nodeCount = 6 + int32_t(seed * 7 % 40);
        shape.arcCount = shape.nodeCount * int32_t(2 + seed % 5);
        shape.realCapacities = real;
        shape.lowerBounds = seed % 2 == 0;
        shape.selfLoops = seed % 3 == 0;
        shape.isolatedNodes = seed % 4 == 0 ? 2 : 0;
        shape.negativeCosts = seed % 5 != 0;
        shape.maxCost = seed % 3 == 1 ? 10000 : 50;
        const FlowInstance instance = randomNetwork(shape);
        const ReferenceResult reference = referenceMinCostFlow(instance);
        ASSERT_TRUE(reference.feasible) << seed;

        auto problem = makeProblem(instance);
        problem->analyze();
        ASSERT_EQ(problem->status, MinCostFlowStatus::NotSolved) << seed;
        Solver solver(*problem);
        ASSERT_TRUE(solver.solve(options)) << seed;
        EXPECT_TRUE(solver.optimalityProven) << seed;
        const std::vector<double> flows = inputFlows(*problem, solver.flow);
        EXPECT_LE(flowViolation(instance, flows), 1e-6) << seed;
        const double objective = flowObjective(instance, flows);
        if (real)
            EXPECT_NEAR(objective, reference.objective, 1e-6 * std::max(1.0, std::fabs(reference.objective)))
                << seed;
        else
            EXPECT_EQ(objective, reference.objective) << seed;
    }
}

TYPED_TEST(CostScalingVariantTest, SolvesRandomNetworksToTheReferenceOptimum) {
    solveRandomNetworks<TypeParam>(MinCostFlowOptions());
}

// Shrinking and tightening brought forward to the early rounds, with a violation share
// that lets small networks fix arcs for good.
TYPED_TEST(CostScalingVariantTest, EarlyShrinkingAndTighteningKeepTheOptimum) {
    MinCostFlowOptions options;
    options.firstHalvingCheckPass = 3;
    options.firstReductionPass = 4;
    options.reductionPeriod = 2;
    options.reductionFraction = 0.2;
    solveRandomNetworks<TypeParam>(options);
}

// Shrinking from round 3 by the single worst violation fixes arcs that the final prices
// turn: the test of the whole network cancels the cycles through them.
TYPED_TEST(CostScalingVariantTest, ArcsShrinkingFixedTooEarlyAreRepaired) {
    MinCostFlowOptions options;
    options.firstReductionPass = 3;
    options.reductionPeriod = 2;
    options.reductionFraction = 0.05;
    solveRandomNetworks<TypeParam>(options);
}

}  // namespace
