// The shortest-path transportation solve: in a network where no arc limits the flow, an
// optimal flow sends every unit along a shortest path from a sender to a receiver. Shortest
// paths from every sender give the arcs of a small transportation problem between senders
// and receivers, which cost scaling solves; each pair's flow is spread along its path, and
// negative-cycle cancelling with a price search repairs what the single-precision path
// lengths got wrong and yields the node prices.
#include <omp.h>

#include <cmath>

#include "core/OpenMpThreads.h"
#include "netflow/CostScalingSolver.h"
#include "netflow/GraphSearches.h"
#include "netflow/MinCostFlowProblem.h"

namespace Tarvo {

namespace {

// Unreached distance of the searches: the largest float divided by 10.
constexpr float kUnreached = 3.4028235e37f;
// Cycle cancellations of the repair before the flow is handed to cost scaling instead.
constexpr int32_t kRepairLimit = 1000;

}  // namespace

int32_t transportationSearchCount(int32_t maxThreads) { return std::max(1, maxThreads / 2); }

std::vector<TerminalPair> findTerminalPairs(const MinCostFlowProblem& problem) {
    const FlowNetworkN32& network = problem.network;
    std::vector<int32_t> receivers;
    for (int32_t v = 0; v < int32_t(problem.supplies.size()); ++v)
        if (problem.supplies[size_t(v)] > 0.0) receivers.push_back(v);
    const int32_t slots = transportationSearchCount(omp_get_max_threads());
    const OpenMpThreadScope threads(slots);
    std::vector<std::vector<int32_t>> predecessors(static_cast<size_t>(slots));
    std::vector<std::vector<float>> distances(static_cast<size_t>(slots));
    const std::vector<float> lengths(problem.cost.begin(), problem.cost.end());
    const int32_t none = -2 * problem.arcCount - 3;

    std::vector<TerminalPair> pairs;
    for (int32_t s = 0; s < int32_t(problem.supplies.size()); ++s) {
        if (!(problem.supplies[size_t(s)] < 0.0)) continue;
        problem.run.checkStop();
        // The searches run one after another on this thread: slot 0 outside a parallel region.
        const size_t slot = size_t(omp_get_thread_num());
        std::vector<int32_t>& pred = predecessors[slot];
        std::vector<float>& dist = distances[slot];
        shortestPathTree_F32(network, lengths.data(), s < network.nodeCount ? s : -1, pred, dist, none, kUnreached);
        for (const int32_t r : receivers) {
            if (r >= network.nodeCount || pred[size_t(r)] == none) continue;
            TerminalPair pair{s, r, double(dist[size_t(r)]), {}};
            for (int32_t v = r; v != s; v = network.tails[size_t(pair.path.back())])
                pair.path.push_back(pred[size_t(v)]);
            pairs.push_back(std::move(pair));
        }
    }
    return pairs;
}

int32_t MinCostFlowProblem::solveTransportation(const MinCostFlowOptions& options) {
    algorithmUsed = "shortest-path transportation";
    const std::vector<TerminalPair> pairs = findTerminalPairs(*this);
    flow.assign(size_t(arcCount), 0.0);
    // A sender that reaches no receiver, or a receiver that no sender reaches, cannot be met.
    std::vector<uint8_t> paired(supplies.size(), 0);
    for (const TerminalPair& pair : pairs) paired[size_t(pair.sender)] = paired[size_t(pair.receiver)] = 1;
    for (size_t v = 0; v < supplies.size(); ++v)
        if (supplies[v] != 0.0 && !paired[v]) return MinCostFlowStatus::Infeasible;

    std::vector<int32_t> tails, heads;
    std::vector<double> pairLower(pairs.size(), 0.0), pairCapacity(pairs.size(), flowBound), pairCost;
    for (const TerminalPair& pair : pairs) {
        tails.push_back(pair.sender);
        heads.push_back(pair.receiver);
        pairCost.push_back(pair.length);
    }
    MinCostFlowProblem terminal(tails, heads, pairLower, pairCapacity, pairCost, supplies);
    terminal.run = run;
    terminal.startTicks = startTicks;
    terminal.analyze();
    if (terminal.status != MinCostFlowStatus::NotSolved) return MinCostFlowStatus::Infeasible;
    CostScalingSolverN32R solver(terminal);
    if (!solver.solve(options)) return MinCostFlowStatus::Infeasible;

    std::vector<double> pairFlow(solver.flow.begin(), solver.flow.end());
    terminal.network.gatherArcValues(pairFlow.data());
    potential.assign(solver.prices.begin(), solver.prices.end());
    potential.resize(size_t(nodeCount), 0.0);
    iterationCount = solver.scanCount / std::max(solver.logDivisor, 1);
    for (size_t p = 0; p < pairs.size(); ++p)
        for (const int32_t a : pairs[p].path) flow[size_t(a)] += pairFlow[p];

    std::vector<double> room(static_cast<size_t>(arcCount));
    reducedCost.resize(size_t(arcCount));
    for (int32_t a = 0; a < arcCount; ++a) {
        room[size_t(a)] = capacity[size_t(a)] - flow[size_t(a)];
        reducedCost[size_t(a)] = cost[size_t(a)] + potential[size_t(network.tails[size_t(a)])] -
                                 potential[size_t(network.heads[size_t(a)])];
    }
    std::vector<double> labels;
    bool repaired = false;
    for (int32_t attempt = 0; attempt < kRepairLimit && !repaired; ++attempt) {
        if (!network.findFeasiblePrices(reducedCost.data(), labels, room.data(), flow.data(), 1e-4, 100000000)) {
            for (int32_t v = 0; v < network.nodeCount; ++v) potential[size_t(v)] += labels[size_t(v)];
            repaired = true;
        }
    }
    // A flow the cancellations could not repair: cost scaling solves the whole problem.
    if (!repaired) return solveCostScaling(options);
    for (int32_t a = 0; a < arcCount; ++a) {
        const double rc = potential[size_t(network.tails[size_t(a)])] + cost[size_t(a)] -
                          potential[size_t(network.heads[size_t(a)])];
        reducedCost[size_t(a)] = std::fabs(rc) < 1e-6 ? 0.0 : rc;
    }
    return MinCostFlowStatus::Optimal;
}

}  // namespace Tarvo
