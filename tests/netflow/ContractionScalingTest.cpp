// The contraction-scaling solver: its record, passes, groups, price raise and pivot on small
// fixtures, and the four variants against the successive-shortest-path reference on seeded
// random networks with costs that are not negative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>

#include "core/Exceptions.h"
#include "core/RunControl.h"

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

FlowInstance instance(int32_t nodes, Ints tails, Ints heads, std::vector<double> upper, std::vector<double> cost,
                      std::vector<double> supplies) {
    FlowInstance p;
    p.nodeCount = nodes;
    p.tails = std::move(tails);
    p.heads = std::move(heads);
    p.lower.assign(p.tails.size(), 0.0);
    p.upper = std::move(upper);
    p.cost = std::move(cost);
    p.supplies = std::move(supplies);
    return p;
}

// An analysed problem with its solver, in the state before the first pass.
struct Fixture {
    std::unique_ptr<MinCostFlowProblem> problem;
    std::unique_ptr<ContractionScalingSolverN32I> solver;
    double eps = 0.0;

    explicit Fixture(const FlowInstance& p, const MinCostFlowOptions& options = {}) {
        problem = makeProblem(p);
        problem->analyze();
        solver = std::make_unique<ContractionScalingSolverN32I>(*problem);
        eps = solver->prepare(options);
    }
    ContractionScalingSolverN32I& operator*() { return *solver; }
    ContractionScalingSolverN32I* operator->() { return solver.get(); }
    // Network position of input arc a of the solver's network.
    int32_t at(int32_t a) const { return solver->network.arcPosition[size_t(a)]; }
    // Reduced cost of the tree arc of v.
    double treeReducedCost(int32_t v) const {
        const int32_t arc = solver->parentArc[size_t(v)];
        const int32_t a = arc >= 0 ? arc : ~arc;
        const auto& net = solver->network;
        return solver->cost[size_t(a)] - solver->prices[size_t(net.tails[size_t(a)])] +
               solver->prices[size_t(net.heads[size_t(a)])];
    }
    std::vector<int32_t> groupOf(int32_t v) const {
        const NodeGroups& g = solver->groups;
        const int32_t id = g.owner[size_t(v)];
        std::vector<int32_t> members(g.members.begin() + g.starts[size_t(id)], g.members.begin() + g.ends[size_t(id)]);
        std::sort(members.begin(), members.end());
        return members;
    }
};

TEST(ContractionScalingRecord, AugmentsTheNetworkWithTheRootAndItsTree) {
    // 3 nodes, 3 arcs; largest cost 8, so the scaled costs are 0.25, 0.5, 1 and the
    // artificial arcs cost 3 x 1 + 1 = 4 with capacity flow bound + 1 = 4.
    Fixture f(instance(3, {0, 1, 0}, {1, 2, 2}, {5, 5, 5}, {2, 4, 8}, {-3, 0, 3}));
    const auto& net = f->network;
    ASSERT_EQ(net.arcCount, 3 + 2 * 3);
    EXPECT_EQ(f->costScale, 8.0);
    EXPECT_EQ(f->bigCost, 4.0);
    EXPECT_EQ(f->root, 3);
    EXPECT_EQ(f->contractionFactor, 8.0);
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t down = f.at(3 + 2 * i), up = f.at(3 + 2 * i + 1);
        EXPECT_EQ(net.tails[size_t(down)], 3);
        EXPECT_EQ(net.heads[size_t(down)], i);
        EXPECT_EQ(net.tails[size_t(up)], i);
        EXPECT_EQ(net.heads[size_t(up)], 3);
        for (int32_t a : {down, up}) {
            EXPECT_EQ(f->cost[size_t(a)], 4.0);
            EXPECT_EQ(f->residual[size_t(a)] + f->flow[size_t(a)], 4);
        }
        EXPECT_EQ(f->parentNode[size_t(i)], 3);
        EXPECT_EQ(f.treeReducedCost(i), 0.0);
    }
    // The sender hangs by its arc to the root, the receiver by the root's arc to it, the
    // node without supply by its arc to the root with flow 0.
    EXPECT_EQ(f->parentArc[0], f.at(4));
    EXPECT_EQ(f->flow[size_t(f.at(4))], 3);
    EXPECT_EQ(f->parentArc[2], ~f.at(7));
    EXPECT_EQ(f->flow[size_t(f.at(7))], 3);
    EXPECT_EQ(f->parentArc[1], f.at(6));
    EXPECT_EQ(f->flow[size_t(f.at(6))], 0);
    EXPECT_EQ(f->childCount[3], 3);
    std::mt19937 reference;
    EXPECT_EQ(f->unitUniform(f->random), std::uniform_real_distribution<double>(0.0, 1.0)(reference));
}

TEST(ContractionScalingRecord, CostScaleOfThePotentials) {
    Fixture zero(instance(2, {0}, {1}, {5}, {0}, {-1, 1}));
    EXPECT_EQ(zero->costScale, 1.0);
    EXPECT_EQ(zero->bigCost, 1.0);
    const std::vector<double> plain = zero->exportPotentials();
    for (size_t v = 0; v < plain.size(); ++v) EXPECT_EQ(plain[v], -zero->prices[v]);

    Fixture four(instance(2, {0}, {1}, {5}, {4}, {-1, 1}));
    EXPECT_EQ(four->costScale, 4.0);
    const std::vector<double> scaled = four->exportPotentials();
    for (size_t v = 0; v < scaled.size(); ++v) EXPECT_EQ(scaled[v], -4.0 * four->prices[v]);
}

TEST(ContractionScalingRecord, ArcStatusAndIntegralPerturbation) {
    // One node, largest cost 0, integral: the perturbation bound 0.3 falls to 0.3 x 0.2.
    Fixture f(instance(1, {0}, {0}, {1}, {0}, {0}));
    EXPECT_DOUBLE_EQ(f->perturbationSize, 0.06);
    EXPECT_EQ(f->roundingStep, 0.2);
    const int32_t loop = f.at(0);
    f->residual[size_t(loop)] = 0;
    f->setArcStatus(f->network, f->residual.data(), f->flow.data());
    EXPECT_EQ(f->arcStatus[size_t(loop)], ContractionArcStatus::Empty);  // no residual and no flow

    f->degenerateCount = 7;
    const std::vector<int32_t> residual = f->residual, flow = f->flow;
    f->perturbArc(loop);
    f->perturbArc(~loop);
    EXPECT_EQ(f->residual, residual);
    EXPECT_EQ(f->flow, flow);
    EXPECT_EQ(f->degenerateCount, 0);
    EXPECT_DOUBLE_EQ(f->perturbationSize, 0.06 / 2.001 / 2.001);
    ASSERT_EQ(f->perturbationLog.size(), 2u);
    EXPECT_EQ(f->perturbationLog[0].arc, loop);
}

TEST(ContractionScalingRecord, ChoosesTheVariantByNodeCountAndIntegrality) {
    const auto choose = [](int32_t nodes, double capacity) {
        std::vector<double> supplies(size_t(nodes), 0.0);
        auto problem = makeProblem(instance(nodes, {0}, {1}, {capacity}, {1}, supplies));
        problem->analyze();
        return problem->chooseContractionScalingVariant();
    };
    EXPECT_EQ(choose(65514, 2), ContractionScalingVariant::N16I);
    EXPECT_EQ(choose(65515, 2), ContractionScalingVariant::N32I);
    EXPECT_EQ(choose(65514, 2.5), ContractionScalingVariant::N16R);
    EXPECT_EQ(choose(65515, 2.5), ContractionScalingVariant::N32R);
}

// A chain 0 -> 1 -> ... -> 5 with a second, dearer arc beside every link.
FlowInstance chain() {
    return instance(6, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4}, {1, 2, 3, 4, 5, 1, 2, 3, 4, 5},
                    {3, 3, 3, 3, 3, 9, 9, 9, 9, 9}, {1, 2, 1, 3, 1, 7, 9, 8, 9, 6}, {-5, 0, 0, 0, 0, 5});
}

TEST(ContractionScalingPasses, RefineContractsOnlyAfterTheStartPass) {
    MinCostFlowOptions options;
    options.contractionFraction = -1.0;  // contract whenever allowed
    Fixture f(chain(), options);
    for (int32_t pass : {1, 2}) {
        f->passCount = pass;
        f->refine(f.eps / 2);
        EXPECT_FALSE(f->contracted) << pass;
    }
}

TEST(ContractionScalingPasses, RejectedContractedPassRestoresPricesAndTree) {
    Fixture f(chain());
    f->passCount = 3;
    f->options.contractionFraction = 0.0;
    f->contractionFactor = 1e-9;  // only the tight arcs stay: the senders' paths are left out
    const std::vector<double> prices = f->prices;
    auto parents = f->parentNode;
    const auto parentArcs = f->parentArc;
    const int32_t root = f->root;
    parents[size_t(root)] = NodeN32(root);  // a restored root is its own parent
    f->refine(f.eps / 2);
    EXPECT_TRUE(f->contracted);
    EXPECT_EQ(f->contractionFactor, 2e-9);
    EXPECT_EQ(f->prices, prices);
    EXPECT_EQ(f->parentNode, parents);
    EXPECT_EQ(f->parentArc, parentArcs);
    EXPECT_EQ(f->root, root);
    EXPECT_EQ(f->childCount[size_t(root)], 6);
    EXPECT_EQ(f->activeNetwork, &f->network);
}

TEST(ContractionScalingPasses, AcceptedContractedPassShrinksTheFactor) {
    // Nothing to route: every arc stays tight and the pass on all of them is accepted.
    for (const auto& [factor, expected] : {std::pair{5.0, 4.0}, std::pair{12.0, 8.0}}) {
        Fixture f(instance(3, {0, 1}, {1, 2}, {2, 2}, {0, 0}, {0, 0, 0}));
        f->passCount = 3;
        f->options.contractionFraction = -1.0;
        f->contractionFactor = factor;
        f->refine(1.0);
        EXPECT_TRUE(f->contracted);
        EXPECT_EQ(f->contractionFactor, expected);
    }
}

TEST(ContractionScalingGroups, RootComponentFollowsTightTreeArcs) {
    Fixture all(chain());
    EXPECT_EQ(all.groupOf(6), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(all->groups.owner[6], 0);

    Fixture none(chain());
    for (int32_t v = 0; v < 6; ++v) none->prices[size_t(v)] += 1.0;
    none->contractRootComponent(0.0);
    EXPECT_EQ(none.groupOf(6), std::vector<int32_t>{6});
    EXPECT_EQ(none->groups.owner[6], 6);
    EXPECT_EQ(none->outsideMarks.count, 6);

    none->rebuildTreeState();
    EXPECT_EQ(none->childCount[6], 6);  // the root is not its own child
    EXPECT_EQ(none->groupMarks.count, 1);
    EXPECT_EQ(none->outsideMarks.count, 6);
    EXPECT_EQ(none->boundaryLog.count, 6);
}

TEST(ContractionScalingGroups, SplitsNumberEachPartByItsSmallestMember) {
    struct Case {
        bool retain;
        std::vector<NodeN32> segment;
        std::vector<int32_t> rootPart;
    };
    for (const Case& c : {Case{false, {0, 2}, {1, 3, 4, 5, 6}}, Case{false, {3, 5}, {0, 1, 2, 4, 6}},
                          Case{true, {0, 2}, {0, 2}}, Case{true, {4, 6}, {4, 6}}}) {
        Fixture f(chain());
        std::vector<int32_t> members(7);
        std::iota(members.begin(), members.end(), 0);
        f->groupMarks.clear();
        if (c.retain) f->retainPathSegment(0, members, c.segment);
        else f->detachPathSegment(0, members, c.segment);
        const int32_t segmentId = f->groups.owner[size_t(c.segment[0])];
        const int32_t restId = f->groups.owner[size_t(c.retain ? 1 : c.rootPart[0])];
        EXPECT_EQ(segmentId, int32_t(*std::min_element(c.segment.begin(), c.segment.end())));
        const std::vector<int32_t> rest = f.groupOf(c.retain ? 1 : c.rootPart[0]);
        EXPECT_EQ(restId, rest.front());
        std::vector<int32_t> marked = f->groupMarks.copyList();
        std::sort(marked.begin(), marked.end());
        EXPECT_EQ(marked, c.rootPart);
        EXPECT_EQ(f->outsideMarks.count, 7 - int32_t(c.rootPart.size()));
    }
}

TEST(ContractionScalingGroups, MergingCandidatesOfTheRootGroupChangesNothing) {
    Fixture f(chain());
    const NodeGroups before = f->groups;
    f->mergeCandidateGroups({0, 3, 6});
    EXPECT_EQ(f->groups.owner, before.owner);
    EXPECT_EQ(f.groupOf(0), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f->scanList.count, 0);
}

TEST(ContractionScalingRaise, BoundaryLogScansFindTheLastMarkedEntry) {
    FlowInstance p = chain();
    p.nodeCount = 60;
    p.supplies.resize(60, 0.0);
    Fixture f(p);
    f->boundaryLog.count = 50;
    for (int32_t i = 0; i < 50; ++i) f->boundaryParents[size_t(i)] = NodeN32(i);
    f->groupMarks.clear();
    EXPECT_EQ(f->lastMarkedEntry4(49), -1);
    EXPECT_EQ(f->lastMarkedEntry16(49), -1);
    for (int32_t marked : {3, 17, 40, 49}) {
        f->groupMarks.clear();
        f->groupMarks.add(marked);
        EXPECT_EQ(f->lastMarkedEntry4(49), marked);
        EXPECT_EQ(f->lastMarkedEntry16(49), marked);
        EXPECT_EQ(f->lastMarkedEntry4(marked), marked);
        EXPECT_EQ(f->lastMarkedEntry16(marked), marked);
        EXPECT_EQ(f->lastMarkedEntry4(marked - 1), -1);
    }
}

TEST(ContractionScalingRaise, HeapBoundsOnTheEpsilonGrid) {
    Fixture f(chain());
    const double x = 0.25;
    f->dualStepMode = 1;
    f->prices[1] = 2 * x;                // on the grid: the next grid point is x above
    f->slackPairs[2] = f->slackPairs[3] = -x;
    const int32_t member = 1;
    f->fillRiseHeap(&member, 1, 10 * x, x);
    ASSERT_EQ(f->riseHeap.size, 1);
    EXPECT_DOUBLE_EQ(f->riseHeap.top().key, x);

    int32_t popped = -1;
    EXPECT_EQ(f->searchRise(&member, 0, x, 10 * x, popped), 10 * x);  // nobody to search
    EXPECT_EQ(popped, 0);
}

TEST(ContractionScalingRaise, TiedChildValuesAreBothCandidates) {
    Fixture f(instance(3, {0}, {1}, {1}, {1}, {0, 0, 0}));
    f->prices[0] += 0.5;
    f->prices[1] += 0.5;
    f->contractRootComponent(0.0);
    f->collectBoundaryNodes();
    ASSERT_EQ(f.groupOf(3), (std::vector<int32_t>{2, 3}));
    std::vector<int32_t> candidates;
    const int32_t members[] = {2, 3};
    f->dualStepMode = 1;
    EXPECT_DOUBLE_EQ(f->childRiseBound(members, 2, 1.0, candidates), 0.5);
    std::sort(candidates.begin(), candidates.end());
    EXPECT_EQ(candidates, (std::vector<int32_t>{0, 1}));
}

// Root group {1, 2, 3}; node 0 hangs from the root by a tree arc that a rise of 1 makes
// tight, and its arc into node 2 (with flow) turns admissible at the same rise.
Fixture equalLimits() {
    Fixture f(instance(3, {0}, {2}, {9}, {1}, {0, 0, 0}));
    f->prices[0] += 1.0;  // tree arc 0 -> 3: reduced cost -1
    f->contractRootComponent(0.0);
    f->collectBoundaryNodes();
    const int32_t arc = f.at(0);
    f->flow[size_t(arc)] = 1;
    f->arcStatus[size_t(arc)] = ContractionArcStatus::Open;
    std::fill(f->nodeState.begin(), f->nodeState.end(), int16_t(4));
    std::fill(f->slackPairs.begin(), f->slackPairs.end(), -2.0);
    f->unsettledCount = 4;
    return f;
}

TEST(ContractionScalingRaise, EqualLimitsMergeAndListTheGridNodes) {
    Fixture f = equalLimits();
    f->dualStepMode = 1;
    f->raiseRootGroupPrices(1.0);
    EXPECT_EQ(f->dualStepMode, 6);
    EXPECT_EQ(f.groupOf(3), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(f->scanList.count, 4);
    EXPECT_EQ(f->unsettledCount, 1);  // the three members of the root group were settled
}

TEST(ContractionScalingRaise, SlackModeSettlesNobody) {
    Fixture f = equalLimits();
    f->dualStepMode = 4;
    f->raiseRootGroupPrices(1.0);
    EXPECT_EQ(f->unsettledCount, 4);
}

// Two nodes joined by a problem arc 0 -> 1 (cost 0); nodes 2 and 3 add 3 to the flow bound
// (so the arc keeps its capacity); `extra` nodes without arcs make the node count exceed
// the degenerate-pivot limit.
Fixture pivotFixture(double capacity, double supply, int32_t extra = 0) {
    std::vector<double> supplies(size_t(4 + extra), 0.0);
    supplies[0] = -supply;
    supplies[1] = supply;
    supplies[2] = -3;
    supplies[3] = 3;
    return Fixture(instance(4 + extra, {0}, {1}, {capacity}, {0}, supplies));
}

TEST(ContractionScalingPivot, EnteringBottleneckLeavesTheTreeAlone) {
    Fixture f = pivotFixture(1, 2);
    const int32_t arc = f.at(0), root = f->root;
    f->pivot(0, arc);
    EXPECT_EQ(f->flow[size_t(arc)], 1);
    EXPECT_EQ(f->arcStatus[size_t(arc)], ContractionArcStatus::AtCapacity);
    EXPECT_EQ(f->root, 0);  // re-rooted at the pivot node, nothing else changed
    EXPECT_EQ(f->parentNode[1], root);
    EXPECT_EQ(f->parentNode[size_t(root)], 0);
    EXPECT_EQ(f->dualStepMode, 1);
}

TEST(ContractionScalingPivot, OfTwoEqualBottlenecksTheOneNearerTheFarEndLeaves) {
    Fixture f = pivotFixture(5, 2);
    const int32_t arc = f.at(0);
    f->degenerateCount = 50;
    f->pivot(0, arc);
    EXPECT_EQ(f->flow[size_t(arc)], 2);
    EXPECT_EQ(f->degenerateCount, 0);
    EXPECT_EQ(f->root, 1);  // the child end of 1's old tree arc
    EXPECT_EQ(f->parentNode[0], 1);
    EXPECT_EQ(f->parentArc[0], arc);
    const int32_t rootToOne = f.at(1 + 2 * 1), zeroToRoot = f.at(1 + 2 * 0 + 1);
    EXPECT_EQ(f->arcStatus[size_t(rootToOne)], ContractionArcStatus::Empty);
    EXPECT_EQ(f->arcStatus[size_t(zeroToRoot)], ContractionArcStatus::Empty);
    EXPECT_EQ(f->flow[size_t(rootToOne)], 0);
}

TEST(ContractionScalingPivot, ZeroCapacityPathArcMakesItDegenerate) {
    Fixture f = pivotFixture(1, 0);
    const int32_t arc = f.at(0), root = f->root;
    const std::vector<int32_t> flows = f->flow;
    f->pivot(0, arc);
    EXPECT_EQ(f->flow, flows);
    EXPECT_EQ(f->degenerateCount, 1);
    EXPECT_EQ(f->root, root);  // the root's arc down to 0 carried nothing and left
    EXPECT_EQ(f->parentNode[0], 1);
    EXPECT_TRUE(f->perturbationLog.empty());

    for (const auto& [run, perturbations] : {std::pair{99, 0u}, std::pair{100, 1u}}) {
        Fixture g = pivotFixture(1, 0, 150);
        g->degenerateCount = run;
        g->pivot(0, g.at(0));
        EXPECT_EQ(g->perturbationLog.size(), perturbations) << run;
        EXPECT_EQ(g->degenerateCount, perturbations == 0 ? run + 1 : 1) << run;
    }
}

// Real flows leave rounding dust (residuals like 1e-17) on saturated arcs; counted as open
// capacity it held epsilon up for good and the run ended unproven at the pass limit.
TEST(ContractionScalingSolve, RealCapacitiesOfLargerNetworksReachTheOptimum) {
    MinCostFlowOptions contraction;
    contraction.method = 0;
    for (uint32_t seed : {210u, 234u, 282u}) {
        NetworkShape shape;
        shape.seed = seed;
        shape.nodeCount = 50 + int32_t(seed * 37 % 700);
        shape.arcCount = shape.nodeCount * int32_t(2 + seed % 9);
        shape.realCapacities = true;
        shape.lowerBounds = seed % 2 == 0;
        shape.negativeCosts = false;
        shape.maxCost = 100;
        shape.flowShare = 0.3 + 0.1 * (seed % 5);
        const FlowInstance p = randomNetwork(shape);
        auto problem = makeProblem(p);
        ASSERT_EQ(problem->solve(contraction), MinCostFlowStatus::Optimal) << seed;
        EXPECT_LE(flowViolation(p, problem->flow), 1e-6) << seed;
        const double reference = referenceMinCostFlow(p).objective;
        EXPECT_NEAR(problem->objective, reference, 1e-7 * std::max(1.0, std::fabs(reference))) << seed;
    }
}

TEST(ContractionScalingSolve, ZeroSuppliesNeedNoPass) {
    auto problem = makeProblem(instance(3, {0, 1}, {1, 2}, {4, 4}, {1, 2}, {0, 0, 0}));
    problem->analyze();
    ContractionScalingSolverN16R solver(*problem);
    ASSERT_TRUE(solver.solve(MinCostFlowOptions()));
    EXPECT_EQ(solver.passCount, 0);
    EXPECT_EQ(solver.flow[0], 0.0);
    EXPECT_EQ(solver.flow[1], 0.0);
}

TEST(ContractionScalingSolve, StepIsAnEighthOfEpsilonInTheFirstFourPasses) {
    for (const auto& [pass, factor] : {std::pair{1, 8.0}, std::pair{4, 8.0}, std::pair{5, 2.0}}) {
        Fixture f(chain());
        f->passCount = pass;
        f->refinePass(f.eps);
        EXPECT_EQ(f->passFactor, factor) << pass;
    }
}

TEST(ContractionScalingSolve, FirstPriceShiftAfterThePeriod) {
    Fixture f(instance(3, {0, 1}, {1, 2}, {4, 4}, {1, 2}, {0, 0, 0}));
    f->iterationCount = 200000;
    f->refinePass(1.0);
    EXPECT_EQ(f->prices[0], 0.0);
    EXPECT_EQ(f->nextNormalisation, 400000);
}

TEST(ContractionScalingSolve, TimeLimitStopsBeforeTheFirstRefine) {
    auto problem = makeProblem(chain());
    problem->analyze();
    RunControl control;
    problem->run.control = &control;
    problem->run.maxTime = 0.0;
    ContractionScalingSolverN16I solver(*problem);
    EXPECT_THROW(solver.solve(MinCostFlowOptions()), TimeLimitException);
    EXPECT_EQ(solver.passCount, 1);
    EXPECT_EQ(solver.iterationCount, 0);
}

TEST(ContractionScalingSolve, ProblemStatusesThroughTheDriver) {
    MinCostFlowOptions contraction;
    contraction.method = 0;
    // A receiver no sender reaches.
    auto cut = makeProblem(instance(3, {0}, {1}, {5}, {1}, {-2, 0, 2}));
    EXPECT_EQ(cut->solve(contraction), MinCostFlowStatus::Infeasible);

    // One source, one sink, integral: the automatic choice takes contraction scaling and
    // agrees with cost scaling.
    const FlowInstance single = chain();
    auto automatic = makeProblem(single);
    automatic->analyze();
    EXPECT_EQ(automatic->chooseAlgorithm(), FlowAlgorithm::ContractionScaling);
    MinCostFlowOptions costScaling;
    costScaling.method = 1;
    auto a = makeProblem(single), b = makeProblem(single);
    ASSERT_EQ(a->solve(MinCostFlowOptions()), MinCostFlowStatus::Optimal);
    ASSERT_EQ(b->solve(costScaling), MinCostFlowStatus::Optimal);
    EXPECT_EQ(a->objective, b->objective);
    EXPECT_EQ(a->objective, referenceMinCostFlow(single).objective);

    // All costs negative: not contraction scaling, and solved.
    FlowInstance negative = single;
    for (double& c : negative.cost) c = -c;
    for (const MinCostFlowOptions& options : {MinCostFlowOptions(), contraction}) {
        auto p = makeProblem(negative);
        ASSERT_EQ(p->solve(options), MinCostFlowStatus::Optimal);
        EXPECT_EQ(p->objective, referenceMinCostFlow(negative).objective);
    }
}

}  // namespace
