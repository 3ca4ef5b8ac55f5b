// The cost-scaling entry and epsilon loop (starting epsilon, log divisor, the steps of each
// round, stops) and the sub-network refine step with its fixing factor.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>

#include "core/RunControl.h"
#include "netflow/NetFlowTestSupport.h"

using namespace Tarvo;
using namespace Tarvo::netflow_test;

namespace {

using SolverR = CostScalingSolverN32R;

FlowInstance pathOf(int32_t n, double cost) {
    FlowInstance p;
    p.nodeCount = n;
    for (int32_t v = 0; v + 1 < n; ++v) {
        p.tails.push_back(v);
        p.heads.push_back(v + 1);
        p.lower.push_back(0.0);
        p.upper.push_back(5.0);
        p.cost.push_back(cost);
    }
    p.supplies.assign(size_t(n), 0.0);
    if (n > 1) {
        p.supplies.front() = -2;
        p.supplies.back() = 2;
    }
    return p;
}

TEST(ScalingLoop, StartingEpsilonIsTheLargestAbsoluteCost) {
    EXPECT_EQ(SolverR::startingEpsilon({-3, 1, 2}), 3.0);
    EXPECT_EQ(SolverR::startingEpsilon({0, 4, 1}), 4.0);
    EXPECT_EQ(SolverR::startingEpsilon({}), DBL_MAX);
    EXPECT_EQ(CostScalingSolverN16S::startingEpsilon({}), FLT_MAX);
    EXPECT_EQ(CostScalingSolverN16S::startingEpsilon({float(16777217.0), 1.0f}), 16777216.0f);  // rounded to float
}

TEST(ScalingLoop, LogDivisorFromTheNetworkNodeCount) {
    for (const auto& [nodes, divisor] : std::map<int32_t, int32_t>{{9, 4}, {8, 3}, {0, 1}}) {
        FlowInstance p = nodes > 0 ? pathOf(nodes, 1.0) : FlowInstance{};
        if (nodes == 0) p.supplies = {0.0};
        auto problem = makeProblem(p);
        problem->analyze();
        SolverR solver(*problem);
        EXPECT_TRUE(solver.solve(MinCostFlowOptions())) << nodes;
        EXPECT_EQ(solver.logDivisor, divisor) << nodes;
    }
}

TEST(ScalingLoop, ZeroCostsNeedNoRound) {
    auto problem = makeProblem(pathOf(6, 0.0));
    problem->analyze();
    int lines = 0;
    problem->run.iterationLog = [&](int32_t, double, double, double, double) { ++lines; };
    SolverR solver(*problem);
    int steps = 0;
    solver.stepObserver = [&](int32_t, ScalingStep) { ++steps; };
    ASSERT_TRUE(solver.solve(MinCostFlowOptions()));
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(solver.flow, std::vector<double>(5, 2.0));
}

// The steps of each round, by round number, for a run with the given options.
std::map<int32_t, std::vector<ScalingStep>> stepsByRound(const FlowInstance& inst, const MinCostFlowOptions& options) {
    auto problem = makeProblem(inst);
    problem->analyze();
    CostScalingSolverN16I solver(*problem);
    std::map<int32_t, std::vector<ScalingStep>> byRound;
    solver.stepObserver = [&](int32_t round, ScalingStep step) { byRound[round].push_back(step); };
    EXPECT_TRUE(solver.solve(options));
    return byRound;
}

// A random network whose costs up to 100 are offset by node potentials in steps of 10^5 up
// to 10^6: cost(a) + pi(tail) - pi(head). Every cycle keeps its cost, so the optimal flows are
// the network's own, but epsilon starts near 5 * 10^5 and halves some twelve times before it
// reaches the scale of the cycle costs: the loop runs well past round 13 whatever the seed
// (16 to 22 rounds for seeds 1 to 12), where a random network of the same size may stop early.
FlowInstance offsetByPotentials(uint32_t seed) {
    NetworkShape shape;
    shape.nodeCount = 60;
    shape.arcCount = 480;
    shape.seed = seed;
    shape.maxCost = 100;
    shape.maxCapacity = 1000;
    FlowInstance inst = randomNetwork(shape);
    std::mt19937 random(seed);
    std::vector<double> potential(size_t(inst.nodeCount));
    for (double& p : potential) p = 100000.0 * std::uniform_int_distribution<int>(0, 10)(random);
    for (size_t a = 0; a < inst.cost.size(); ++a)
        inst.cost[a] += potential[size_t(inst.tails[a])] - potential[size_t(inst.heads[a])];
    return inst;
}

TEST(ScalingLoop, RoundsRunTheirStepsByNumber) {
    const FlowInstance inst = offsetByPotentials(1);
    MinCostFlowOptions options;
    options.firstOptimalityTestPass = 5;
    const auto byRound = stepsByRound(inst, options);
    ASSERT_FALSE(byRound.empty());
    EXPECT_EQ(byRound.begin()->first, 2);
    EXPECT_GT(byRound.rbegin()->first, 6);  // the test fails a few times before it proves the flow
    for (const auto& [round, steps] : byRound) {
        // A shrinking round (13, 16, ...) shrinks before it refines.
        const bool shrinks = round >= options.firstReductionPass && round % options.reductionPeriod == 1;
        EXPECT_EQ(steps.front() == ScalingStep::Shrink, shrinks) << round;
        ASSERT_GT(steps.size(), size_t(shrinks)) << round;
        EXPECT_EQ(steps[shrinks ? 1 : 0], round == 2 ? ScalingStep::Refine : ScalingStep::SubnetworkRefine) << round;
        if (round >= 5) {
            EXPECT_EQ(steps.back(), ScalingStep::OptimalityTest) << round;
        }
    }

    // Tightening after the refine from round 11, shrinking before it in rounds 13, 16, ...;
    // and the same with both brought forward.
    MinCostFlowOptions late;
    late.firstOptimalityTestPass = 1000;
    MinCostFlowOptions early = late;
    early.firstHalvingCheckPass = 4;
    early.firstReductionPass = 5;
    early.reductionPeriod = 2;
    for (const MinCostFlowOptions& o : {late, early}) {
        const auto rounds = stepsByRound(inst, o);
        EXPECT_GE(rounds.rbegin()->first, o.firstHalvingCheckPass + 2);  // into the shrinking rounds
        for (const auto& [round, steps] : rounds) {
            std::vector<ScalingStep> expected;
            if (round >= o.firstReductionPass && round % o.reductionPeriod == 1)
                expected.push_back(ScalingStep::Shrink);
            expected.push_back(round == 2 ? ScalingStep::Refine : ScalingStep::SubnetworkRefine);
            if (round >= o.firstHalvingCheckPass) expected.push_back(ScalingStep::Tighten);
            if (steps.size() == expected.size() + 1) expected.push_back(ScalingStep::OptimalityTest);
            EXPECT_EQ(steps, expected) << round;
        }
    }
    EXPECT_EQ(int(byRound.size()), byRound.rbegin()->first - 1);  // no round skipped

    EXPECT_LE(stepsByRound(inst, MinCostFlowOptions()).rbegin()->first, 101);
    MinCostFlowOptions few;
    few.maxPasses = 4;
    EXPECT_EQ(stepsByRound(inst, few).rbegin()->first, 5);  // rounds 2 to 5
}

TEST(ScalingLoop, StopsLeaveByTheirExceptionsAtTheStartOfARound) {
    NetworkShape shape;
    shape.nodeCount = 40;
    shape.arcCount = 200;
    shape.maxCost = 100000;
    const FlowInstance inst = randomNetwork(shape);
    RunControl control;
    RunControl peer;
    struct Case {
        const char* name;
        int code;
    };
    for (const Case c : {Case{"time limit", -9001}, Case{"peer stop", -9501}, Case{"Ctrl-C", -9002}}) {
        auto problem = makeProblem(inst);
        problem->run.control = &control;
        int lines = 0;
        problem->run.iterationLog = [&](int32_t, double, double, double, double) { ++lines; };
        if (c.code == -9001) problem->run.maxTime = 0.0;
        if (c.code == -9501) {
            control.setPeers({&peer});
            peer.requestStop(1);
        }
        if (c.code == -9002) onCtrlCSignal(SIGINT);
        try {
            problem->solve(MinCostFlowOptions());
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const SolverBaseException& e) {
            EXPECT_EQ(e.code() - e.subCode(), c.code) << c.name;
        }
        resetCtrlCCount();
        control.setPeers({});
        EXPECT_EQ(lines, 1) << c.name;  // the line after the first refine, then the stop
        EXPECT_EQ(problem->status, MinCostFlowStatus::NotSolved) << c.name;
    }
}

// A sub-network step state: arc 0 -> 1 alone at its nodes, and a two-arc ring 2 <-> 3.
struct StepState {
    explicit StepState(double ringReducedCost = 0.1)
        : problem(makeProblem(FlowInstance{4, {0, 2, 3}, {1, 3, 2}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0, 0}})) {
        problem->analyze();
        solver = std::make_unique<SolverR>(*problem);
        network = problem->network;
        cost = {0.0, ringReducedCost, -ringReducedCost};
        rc = cost;
        fwd = {1, 1, 1};
        bwd = {0, 0, 0};
        price.assign(4, 0.0);
        supply.assign(4, 0.0);
    }
    double run(float eps, float& factor) {
        return solver->refineOnSubnetwork(3, network, supply, 1.0, eps, price, cost, rc, fwd, bwd, factor);
    }
    std::unique_ptr<MinCostFlowProblem> problem;
    std::unique_ptr<SolverR> solver;
    FlowNetworkN32 network;
    std::vector<double> cost, rc, fwd, bwd, price, supply;
};

TEST(SubnetworkStep, OneAttemptWhenNoFixedArcViolates) {
    StepState all;  // every |rc| below the threshold: nothing fixed
    float factor = 10.0f;
    all.run(0.5f, factor);
    EXPECT_EQ(factor, 10.0f);

    StepState atBound;  // the fixed arc ends exactly at -eps: no violation
    atBound.cost[0] = atBound.rc[0] = -0.5;
    factor = 1.0f;
    atBound.run(0.5f, factor);
    EXPECT_EQ(factor, 1.0f);
    EXPECT_EQ(atBound.bwd[0], 0.0);  // held at its flow
    EXPECT_EQ(atBound.supply, std::vector<double>(4, 0.0));
}

TEST(SubnetworkStep, AViolationRaisesTheFactorAndRepeats) {
    StepState st;
    st.cost[0] = st.rc[0] = -0.75;  // fixed at 0.5 and at 0.75, free at 1.125
    float factor = 1.0f;
    const float eps = 0.5f;
    st.run(eps, factor);
    float expected = 1.0f;
    for (int violation = 0; violation < 2; ++violation) {
        const double threshold = double(eps * expected);
        expected = float(double(float(threshold / double(eps))) * 1.5);
    }
    EXPECT_EQ(factor, expected);
    EXPECT_EQ(factor, 2.25f);
    // Freed in the last attempt, the arc ends eps-optimal, and every reduced cost is current.
    EXPECT_GE(st.rc[0] * (st.fwd[0] > 0 ? 1 : 0), -0.5);
    for (int32_t a = 0; a < 3; ++a)
        EXPECT_DOUBLE_EQ(st.rc[size_t(a)], st.cost[size_t(a)] + st.price[size_t(st.network.tails[size_t(a)])] -
                                               st.price[size_t(st.network.heads[size_t(a)])]);
}

TEST(SubnetworkStep, BothPathsKeepBalancesAndCurrentReducedCosts) {
    for (double pruneArcsPerNode : {0.0, 30.0}) {
        NetworkShape shape;
        shape.seed = 21;
        shape.nodeCount = 30;
        shape.arcCount = 120;
        const FlowInstance inst = randomNetwork(shape);
        auto problem = makeProblem(inst);
        problem->analyze();
        MinCostFlowOptions options;
        options.pruneArcsPerNode = pruneArcsPerNode;
        options.maxPasses = 3;  // the first refine, round 2 and one sub-network round
        SolverR solver(*problem);
        ASSERT_TRUE(solver.solve(options));
        EXPECT_LE(flowViolation(inst, inputFlows(*problem, solver.flow)), 1e-6) << pruneArcsPerNode;
        for (int32_t a = 0; a < problem->arcCount; ++a)
            EXPECT_NEAR(solver.reducedCost[size_t(a)],
                        problem->cost[size_t(a)] + solver.prices[size_t(problem->network.tails[size_t(a)])] -
                            solver.prices[size_t(problem->network.heads[size_t(a)])],
                        1e-9);
    }
}

}  // namespace
