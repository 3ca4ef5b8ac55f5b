// The cost-scaling solver: its set-up, the epsilon loop and the sub-network refine step,
// with the scans and refine phases of the two internal headers, for the seven variants.
#include "netflow/CostScalingSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "netflow/CostScalingRefine.h"
#include "netflow/CostScalingScans.h"
#include "netflow/CostScalingShrink.h"
#include "netflow/LeafPruner.h"
#include "netflow/NetFlowKernels.h"

namespace Tarvo {

namespace {

// Optimality tests after the round limit before the flow is reported as not proven.
constexpr int32_t kFinalOptimalityTests = 10;
// Supply left at a node the network does not reach that still counts as a demand.
constexpr double kStrandedSupply = 1e-6;
// Searches on the whole network after shrinking before the flow is left not proven.
constexpr int32_t kShrinkRepairLimit = 1000;
// Label corrections a search of the whole network may make.
constexpr int32_t kShrinkRepairBudget = 100000000;
// Violation below which the whole network counts as settled for whole costs (the margin of
// the price search).
constexpr double kShrinkRepairMargin = 1e-5;

}  // namespace

int32_t* copyDoubleToInt(const double* first, const double* last, int32_t* out) {
    for (; first != last; ++first) *out++ = int32_t(*first);
    return out;
}

template <class Node, class Residual, class Price>
CostScalingSolver<Node, Residual, Price>::CostScalingSolver(MinCostFlowProblem& problemRef)
    : problem(problemRef),
      currentArc(problemRef.supplies.size(), Node(0)),
      prices(size_t(std::max(problemRef.nodeCount, 0)), Price(0)),
      supplies(problemRef.supplies),
      excess(problemRef.supplies.size(), 0.0),
      flowBound(problemRef.flowBound),
      activeHeap(problemRef.nodeCount),
      nodeMarks(problemRef.nodeCount),
      freeArcs(size_t(problemRef.arcCount), 0),
      fixedArcs(size_t(problemRef.arcCount), 0),
      priceCorrection(size_t(std::max(problemRef.nodeCount, 0)), Price(0)) {
    for (double& s : supplies) s = -s;
}

template <class Node, class Residual, class Price>
bool CostScalingSolver<Node, Residual, Price>::solve(const MinCostFlowOptions& callerOptions) {
    scanCount = 0;
    options = callerOptions;
    const FlowNetworkN32& net = problem.network;
    const int32_t m = problem.arcCount;
    const int32_t nodes = net.nodeCount;
    // A node that no arc touches can neither send nor take flow.
    for (size_t v = size_t(nodes); v < supplies.size(); ++v)
        if (std::fabs(supplies[v]) > kStrandedSupply) return false;

    residual.resize(size_t(m));
    if constexpr (std::is_floating_point_v<Residual>) {
        std::copy(problem.capacity.begin(), problem.capacity.end(), residual.begin());
    } else {
        // Each capacity truncated toward zero to int32 (copyDoubleToInt), then narrowed.
        for (int32_t a = 0; a < m; ++a) residual[size_t(a)] = Residual(int32_t(problem.capacity[size_t(a)]));
    }
    const std::vector<Price> costs(problem.cost.begin(), problem.cost.end());
    flow.assign(size_t(m), Residual(0));
    logDivisor = int32_t(std::sqrt(double(nodes)) + 1.0);

    if (options.capTerminalArcs) {
        const auto cap = [this](int32_t a, double bound) {
            const double value = std::min(std::max(0.0, bound), double(residual[size_t(a)]));
            residual[size_t(a)] = std::is_floating_point_v<Residual> ? Residual(value) : Residual(int64_t(value));
        };
        for (int32_t v = 0; v < nodes; ++v) {
            const int32_t outCount = net.outDegree[size_t(v)];
            const int32_t inCount = net.inOffsets[size_t(v) + 1] - net.inOffsets[size_t(v)];
            const double s = supplies[size_t(v)];
            if (inCount == 0)
                for (int32_t j = 0; j < outCount; ++j) cap(net.outOffsets[size_t(v)] + j, s);
            else if (outCount == 0)
                for (int32_t j = 0; j < inCount; ++j) cap(net.inArcs[size_t(net.inOffsets[size_t(v)] + j)], -s);
        }
    }
    std::fill(prices.begin(), prices.end(), Price(0));
    reducedCost = costs;

    return scalingLoop(costs, startingEpsilon(costs));
}

template <class Node, class Residual, class Price>
Price CostScalingSolver<Node, Residual, Price>::startingEpsilon(const std::vector<Price>& costs) {
    if (costs.empty()) return std::numeric_limits<Price>::max();
    const auto [low, high] = std::minmax_element(costs.begin(), costs.end());
    return *low < Price(0) ? std::max(std::fabs(*low), std::fabs(*high)) : *high;
}

template <class Node, class Residual, class Price>
bool CostScalingSolver<Node, Residual, Price>::scalingLoop(const std::vector<Price>& costs, Price startEpsilon) {
    // The working network never maps back to the input order: it goes without that map.
    Network working = problem.network.template copyAs<Node>(false);
    std::vector<Price> workingCosts = costs;
    std::vector<Residual> fullFlows = flow;
    std::vector<double> workingSupply = supplies;
    // Each arc's capacity, for the test of the whole network after shrinking.
    std::vector<Residual> capacities(residual.size());
    for (size_t a = 0; a < capacities.size(); ++a) capacities[a] = Residual(residual[a] + flow[a]);
    const double stepBase = flowBound;
    const auto seconds = [this] { return platform::secondsSince(problem.startTicks); };

    // With every cost 0 (a starting epsilon of 0) a refine at epsilon 0 could move no flow:
    // it runs at epsilon 1, and as any feasible flow is then optimal, prices return to 0.
    const bool costless = !(startEpsilon > Price(0));
    const double firstEpsilon = costless ? 1.0 : double(Price(startEpsilon * Price(0.5)));
    if (!initialRefine(1, working, workingSupply, stepBase, firstEpsilon, prices, workingCosts, reducedCost,
                       residual, flow, true))
        return false;
    if (costless) {
        std::fill(prices.begin(), prices.end(), Price(0));
        reducedCost = workingCosts;
    }
    double costOffset = problem.lowerBoundCost;
    double objective = flowCost(flow, costs.data()) + costOffset;
    double previousObjective = objective;
    Price eps = measureEpsilon(working.arcCount, reducedCost.data(), residual.data(), flow.data(), startEpsilon);
    const auto log = [&] {
        problem.logIteration(scanCount / std::max(logDivisor, 1), objective,
                             double(problem.nodeCount - 1) * double(eps), 0.0, seconds());
    };
    log();
    double lastLog = seconds();
    std::vector<int32_t> arcMap;
    resizeIota(arcMap, working.arcCount);

    const int32_t n = working.nodeCount;
    // Below this epsilon the flow is optimal when the costs lie on a grid (1/n for whole
    // costs); the optimality tests settle labels to within half of it.
    const double stop = problem.stoppingEpsilon(n);
    const double testMargin = problem.costGrid == 1.0 ? -1.0 : 0.5 * stop;
    float factor = float(std::min(options.fixFactorStartCap, std::sqrt(double(n))));
    float previousFactor = factor;
    int32_t stallCount = 0;
    int32_t round = 1;
    bool proven = false;
    while (double(eps) >= stop && round <= options.maxPasses) {
        ++round;
        problem.run.checkStop();
        if (round >= options.firstReductionPass && options.reductionPeriod > 0 &&
            round % options.reductionPeriod == 1) {
            observe(round, ScalingStep::Shrink);
            shrinkNetwork(working, residual, flow, fullFlows, reducedCost, workingCosts, workingSupply, arcMap,
                          costOffset);
        }
        eps = Price(eps * Price(0.5));
        const Price target = eps;
        if (round < options.firstFixingPass) {
            observe(round, ScalingStep::Refine);
            objective = refine(round, working, workingSupply, stepBase, double(target), prices, workingCosts,
                               reducedCost, residual, flow, true);
        } else {
            observe(round, ScalingStep::SubnetworkRefine);
            objective = refineOnSubnetwork(round, working, workingSupply, stepBase, float(target), prices,
                                           workingCosts, reducedCost, residual, flow, factor);
            if (factor == previousFactor) {
                if (++stallCount >= options.fixFactorStallPasses) {
                    const double reduced = double(float(double(factor) / options.fixFactorDivisor));
                    factor = float(std::min(reduced, options.fixFactorCap));
                    stallCount = 0;
                }
            } else {
                stallCount = 0;
            }
            previousFactor = factor;
        }
        objective += costOffset;
        eps = measureEpsilon(working.arcCount, reducedCost.data(), residual.data(), flow.data(), target);
        if (round >= options.firstHalvingCheckPass) {
            observe(round, ScalingStep::Tighten);
            const Price bound = tightenEpsilon(working, workingCosts, reducedCost, residual, flow, prices, eps);
            eps = measureEpsilon(working.arcCount, reducedCost.data(), residual.data(), flow.data(), bound);
        }
        if (round >= options.firstOptimalityTestPass || objective == previousObjective) {
            observe(round, ScalingStep::OptimalityTest);
            if (!working.findFeasiblePrices(reducedCost.data(), priceCorrection, residual.data(), flow.data(), eps,
                                            100000, testMargin)) {
                for (int32_t v = 0; v < working.nodeCount; ++v) prices[size_t(v)] += priceCorrection[size_t(v)];
                proven = true;
                break;
            }
        }
        if (!prices.empty()) {
            const Price p0 = prices[0];
            for (Price& p : prices) p -= p0;
        }
        const double now = seconds();
        if (now > lastLog + 0.5) {
            log();
            lastLog = now;
        }
        previousObjective = objective;
    }
    // Below the stopping epsilon the flow is optimal for costs on a grid; otherwise only the
    // explicit test proves it.
    proven = proven || (double(eps) < stop && problem.costGrid > 0.0);
    for (int32_t attempt = 0; !proven && attempt < kFinalOptimalityTests; ++attempt) {
        if (!working.findFeasiblePrices(reducedCost.data(), priceCorrection, residual.data(), flow.data(), eps,
                                        100000, testMargin)) {
            for (int32_t v = 0; v < working.nodeCount; ++v) prices[size_t(v)] += priceCorrection[size_t(v)];
            proven = true;
        }
    }
    for (int32_t j = 0; j < working.arcCount; ++j) fullFlows[size_t(arcMap[size_t(j)])] = flow[size_t(j)];
    const FlowNetworkN32& net = problem.network;
    const auto priceArcs = [&] {
        reducedCost.resize(size_t(net.arcCount));
        for (int32_t a = 0; a < net.arcCount; ++a)
            reducedCost[size_t(a)] = Price(Price(costs[size_t(a)] + prices[size_t(net.tails[size_t(a)])]) -
                                           prices[size_t(net.heads[size_t(a)])]);
    };
    priceArcs();
    flow.swap(fullFlows);
    if (working.arcCount < net.arcCount) {
        // Shrinking fixed arcs for good by their reduced costs of that round; the final prices
        // may have turned some of them. The whole network is tested again, in double
        // precision: negative cycles through fixed arcs are cancelled until a price
        // correction settles every arc.
        std::vector<Residual> room(capacities.size());
        for (size_t a = 0; a < room.size(); ++a) room[a] = Residual(capacities[a] - flow[a]);
        std::vector<double> exactPrices(prices.begin(), prices.end());
        const std::vector<double> exactCosts(costs.begin(), costs.end());
        const double tolerance = problem.costGrid == 1.0 ? kShrinkRepairMargin : 0.5 * stop;
        proven = net.certifyPrices(exactCosts.data(), exactPrices.data(), room.data(), flow.data(), 0.0, tolerance,
                                   kShrinkRepairLimit, kShrinkRepairBudget);
        for (size_t v = 0; v < exactPrices.size(); ++v) prices[v] = Price(exactPrices[v]);
        priceArcs();
        objective = flowCost(flow, costs.data()) + problem.lowerBoundCost;
    }
    log();
    optimalityProven = proven;
    return true;
}

template <class Node, class Residual, class Price>
double CostScalingSolver<Node, Residual, Price>::refineOnSubnetwork(
    int32_t round, const Network& network, const std::vector<double>& supply, double stepBase, float eps,
    std::vector<Price>& price, const std::vector<Price>& cost, std::vector<Price>& rc, std::vector<Residual>& fwd,
    std::vector<Residual>& bwd, float& factor) {
    using cost_scaling_detail::present;
    bool zeroBand = true;
    for (;;) {
        const double threshold = double(eps * factor);
        const ArcSplit split = splitArcs(network, cost.data(), rc.data(), bwd.data(), threshold);
        SubNetwork<Node, Price, Residual>& sub = workSubnetwork_;
        sub.assignArcs(freeArcs.data(), split.freeCount, network, cost.data(), rc.data(), fwd.data(), bwd.data());
        double refined;
        double offset = 0.0;
        // A pruned sub-network is refined as a circulation: only the other form takes the
        // fixed arcs' flows out of the supplies.
        if (double(network.nodeCount) * options.pruneArcsPerNode > double(split.freeCount)) {
            LeafPruner<Node, Residual, Price>& pruner = workPruner_;
            pruner.prune(sub.network, sub.residual, sub.flow, price, sub.cost, sub.reducedCost);
            offset = pruner.removedCost;
            refined = refine(round, pruner.coreNetwork, pruner.coreSupplies, stepBase, double(eps), price,
                             pruner.coreCost, pruner.coreReducedCost, pruner.coreResidual, pruner.coreFlow, zeroBand);
            pruner.expandSolution();
        } else {
            std::vector<double>& fixedSupply = workSupply_;
            fixedSupply.assign(supply.begin(), supply.end());
            takeFixedFlows(network, bwd.data(), split.fixedCount, fixedSupply);
            refined = refine(round, sub.network, fixedSupply, stepBase, double(eps), price, sub.cost,
                             sub.reducedCost, sub.residual, sub.flow, zeroBand);
        }
        zeroBand = false;

        const Price bound = Price(eps);
        double worst = threshold;
        bool violated = false;
        for (int32_t k = 0; k < split.fixedCount; ++k) {
            const int32_t a = fixedArcs[size_t(k)];
            const Price current = Price(Price(price[size_t(network.tails[size_t(a)])] + cost[size_t(a)]) -
                                        price[size_t(network.heads[size_t(a)])]);
            const double before = double(rc[size_t(a)]);
            if (present(fwd[size_t(a)]) && current < -bound) {
                violated = true;
                worst = std::max(worst, before);
            } else if (present(bwd[size_t(a)]) && current > bound) {
                violated = true;
                worst = std::max(worst, -before);
            }
            rc[size_t(a)] = current;
        }
        sub.writeBack();
        if (!violated) return refined + (offset + split.fixedCost);
        factor = float(worst / double(eps));
        factor = float(double(factor) * options.fixFactorGrowth);
    }
}

#define NETFLOW_COST_SCALING_SOLVER(Node, Residual, Price) template class CostScalingSolver<Node, Residual, Price>;
NETFLOW_FOR_EACH_COST_SCALING_VARIANT(NETFLOW_COST_SCALING_SOLVER)
#undef NETFLOW_COST_SCALING_SOLVER

}  // namespace Tarvo
