// The shortest-path transportation solve: sender-receiver pairs, flows along the paths,
// unpaired terminals, the search count and the automatic choice against the reference.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <random>

#include "netflow/NetFlowTestSupport.h"

using namespace Tarvo;
using namespace Tarvo::netflow_test;

namespace {

// An instance whose arcs all take capacity 1000 and no lower bound.
FlowInstance uncapped(int32_t n, const Ints& tails, const Ints& heads, const std::vector<double>& cost,
                      const std::vector<double>& supplies) {
    FlowInstance p;
    p.nodeCount = n;
    p.tails = tails;
    p.heads = heads;
    p.lower.assign(tails.size(), 0.0);
    p.upper.assign(tails.size(), 1000.0);
    p.cost = cost;
    p.supplies = supplies;
    return p;
}

// Input-order flows of a solved problem.
std::vector<double> solvedFlows(MinCostFlowProblem& problem, int32_t expectedStatus = MinCostFlowStatus::Optimal) {
    EXPECT_EQ(problem.solve(MinCostFlowOptions()), expectedStatus);
    return problem.flow;
}

TEST(TransportationSolve, OnePairTakesTheShorterOfTwoPaths) {
    // 0 -> 1 -> 3 has length 3, 0 -> 2 -> 3 length 5.
    const FlowInstance p = uncapped(4, {0, 1, 0, 2}, {1, 3, 2, 3}, {1, 2, 2, 3}, {-4, 0, 0, 4});
    auto problem = makeProblem(p);
    problem->analyze();
    EXPECT_EQ(problem->chooseAlgorithm(), FlowAlgorithm::Transportation);
    const std::vector<TerminalPair> pairs = findTerminalPairs(*problem);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].sender, 0);
    EXPECT_EQ(pairs[0].receiver, 3);
    EXPECT_EQ(pairs[0].length, 3.0);
    EXPECT_EQ(pairs[0].path.size(), 2u);

    auto solved = makeProblem(p);
    EXPECT_EQ(solvedFlows(*solved), (std::vector<double>{4, 4, 0, 0}));
    EXPECT_EQ(solved->objective, 12.0);
}

TEST(TransportationSolve, PairsInSenderThenReceiverOrderAndSharedArcsCarryBothFlows) {
    // Senders 0 and 1 reach the hub 2 (arcs 0, 1), which reaches receivers 3, 4, 5.
    const FlowInstance p = uncapped(6, {0, 1, 2, 2, 2}, {2, 2, 3, 4, 5}, {1, 2, 1, 1, 1}, {-3, -2, 0, 1, 2, 2});
    auto problem = makeProblem(p);
    problem->analyze();
    const std::vector<TerminalPair> pairs = findTerminalPairs(*problem);
    ASSERT_EQ(pairs.size(), 6u);
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].sender, int32_t(i / 3));
        EXPECT_EQ(pairs[i].receiver, 3 + int32_t(i % 3));
        EXPECT_EQ(pairs[i].length, i < 3 ? 2.0 : 3.0);
    }
    auto solved = makeProblem(p);
    EXPECT_EQ(solvedFlows(*solved), (std::vector<double>{3, 2, 1, 2, 2}));  // the hub's out-arcs add up
}

TEST(TransportationSolve, SearchCountAndThreadCountRestored) {
    EXPECT_EQ(transportationSearchCount(1), 1);
    EXPECT_EQ(transportationSearchCount(2), 1);
    EXPECT_EQ(transportationSearchCount(3), 1);
    EXPECT_EQ(transportationSearchCount(8), 4);
    const int before = omp_get_max_threads();
    auto problem = makeProblem(uncapped(4, {0, 1, 0, 2}, {1, 3, 2, 3}, {1, 2, 2, 3}, {-4, 0, 0, 4}));
    problem->solve(MinCostFlowOptions());
    EXPECT_EQ(omp_get_max_threads(), before);
}

TEST(TransportationSolve, ATerminalWithoutAPairIsInfeasible) {
    // Receiver 4 has no in-arc; sender 3 reaches nobody.
    for (const std::vector<double>& supplies :
         {std::vector<double>{-4, 0, 2, 0, 2}, std::vector<double>{-2, 0, 4, -2, 0}}) {
        auto problem = makeProblem(uncapped(5, {0, 1, 0, 4}, {1, 2, 2, 1}, {1, 1, 5, 1}, supplies));
        problem->analyze();
        ASSERT_EQ(problem->status, MinCostFlowStatus::NotSolved);
        EXPECT_EQ(problem->solveTransportation(MinCostFlowOptions()), MinCostFlowStatus::Infeasible);
    }
}

// Random uncapacitated networks (a ring keeps them connected) with two senders and two
// receivers: the automatic choice takes the transportation solve and meets the reference.
TEST(TransportationSolve, RandomUncappedNetworksMeetTheReference) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t n = 6 + int32_t(random() % 40);
        Ints tails, heads;
        std::vector<double> cost;
        for (int32_t v = 0; v < n; ++v) tails.push_back(v), heads.push_back((v + 1) % n), cost.push_back(60.0);
        for (int32_t a = 0; a < 3 * n; ++a) {
            tails.push_back(int32_t(random() % uint32_t(n)));
            heads.push_back(int32_t(random() % uint32_t(n)));
            cost.push_back(double(random() % 50));
        }
        std::vector<double> supplies(size_t(n), 0.0);
        const double a = double(1 + random() % 20), b = double(1 + random() % 20);
        supplies[0] = -a;
        supplies[size_t(n / 2)] = -b;
        supplies[1] += a / 2 + b / 2;
        supplies[size_t(n - 1)] += a / 2 + b / 2;
        const FlowInstance p = uncapped(n, tails, heads, cost, supplies);
        const ReferenceResult reference = referenceMinCostFlow(p);
        ASSERT_TRUE(reference.feasible);

        auto problem = makeProblem(p);
        problem->analyze();
        EXPECT_EQ(problem->chooseAlgorithm(), FlowAlgorithm::Transportation) << trial;
        auto solved = makeProblem(p);
        const std::vector<double> flows = solvedFlows(*solved);
        EXPECT_LE(flowViolation(p, flows), 1e-9) << trial;
        EXPECT_NEAR(flowObjective(p, flows), reference.objective, 1e-9 * std::max(1.0, reference.objective)) << trial;
    }
}

}  // namespace
