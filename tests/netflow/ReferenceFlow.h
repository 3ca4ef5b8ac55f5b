#pragma once
// Test assets of the min-cost-flow solvers: a seeded random-network generator and a plain
// reference solver (successive shortest paths with Bellman-Ford), with a checker of bounds
// and balances. Problems are in the engine's convention: arcs tail -> head with [lower,
// upper] and cost, supplies[v] = required inflow minus outflow of node v.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace Tarvo::netflow_test {

struct FlowInstance {
    int32_t nodeCount = 0;
    std::vector<int32_t> tails, heads;
    std::vector<double> lower, upper, cost;
    std::vector<double> supplies;
};

// What the generator mixes in; every instance it makes is feasible (the supplies are the
// balances of a flow drawn inside the bounds).
struct NetworkShape {
    int32_t nodeCount = 20;
    int32_t arcCount = 60;
    uint32_t seed = 1;
    bool realCapacities = false;  // capacities and the drawn flow with two decimals
    bool negativeCosts = true;    // costs from -maxCost to maxCost, else 0 to maxCost
    bool lowerBounds = false;     // about a third of the arcs get a positive lower bound
    bool parallelArcs = true;     // repeats of earlier arcs
    bool selfLoops = false;
    int32_t isolatedNodes = 0;    // the last nodes get no arc
    double maxCapacity = 20.0;
    int32_t maxCost = 50;
    double flowShare = 0.5;       // share of arcs that carry flow in the drawn flow
};

inline FlowInstance randomNetwork(const NetworkShape& shape) {
    std::mt19937 random(shape.seed);
    const auto uniform = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; };
    const auto amount = [&](double high) {
        const double value = std::uniform_real_distribution<double>(0.0, high)(random);
        return shape.realCapacities ? std::round(value * 100.0) / 100.0 : std::round(value);
    };
    FlowInstance problem;
    problem.nodeCount = shape.nodeCount;
    problem.supplies.assign(size_t(shape.nodeCount), 0.0);
    const int32_t used = std::max(shape.nodeCount - shape.isolatedNodes, 1);
    for (int32_t k = 0; k < shape.arcCount; ++k) {
        int32_t t = uniform(0, used - 1), h = uniform(0, used - 1);
        if (shape.parallelArcs && k > 0 && chance(0.1)) {
            const int32_t earlier = uniform(0, k - 1);
            t = problem.tails[size_t(earlier)];
            h = problem.heads[size_t(earlier)];
        } else if (!shape.selfLoops) {
            while (used > 1 && h == t) h = uniform(0, used - 1);
        }
        const double low = shape.lowerBounds && chance(0.3) ? amount(shape.maxCapacity / 4) : 0.0;
        const double up = low + std::max(amount(shape.maxCapacity), shape.realCapacities ? 0.01 : 1.0);
        double x = low;
        if (chance(shape.flowShare)) x = low + amount(up - low);
        x = std::min(x, up);
        problem.tails.push_back(t);
        problem.heads.push_back(h);
        problem.lower.push_back(low);
        problem.upper.push_back(up);
        problem.cost.push_back(double(shape.negativeCosts ? uniform(-shape.maxCost, shape.maxCost)
                                                          : uniform(0, shape.maxCost)));
        problem.supplies[size_t(h)] += x;
        problem.supplies[size_t(t)] -= x;
    }
    // Cancel the rounding noise of real amounts so the supplies sum to exactly 0.
    if (shape.realCapacities)
        for (double& s : problem.supplies) s = std::round(s * 100.0) / 100.0;
    return problem;
}

struct ReferenceResult {
    bool feasible = false;
    double objective = 0.0;
    std::vector<double> flow;
};

// Successive shortest paths: lower bounds shifted out, arcs of negative cost saturated (so
// the residual network has no negative cycle), then shortest augmenting paths by
// Bellman-Ford from every node with surplus to the nearest node with a shortage. Arcs of
// negative cost need finite capacities. Small instances only (O(n m) per augmentation).
inline ReferenceResult referenceMinCostFlow(const FlowInstance& p, double tolerance = 1e-9) {
    const int32_t n = p.nodeCount;
    const size_t m = p.tails.size();
    ReferenceResult result;
    std::vector<double> x(m, 0.0), capacity(m);
    // surplus[v]: flow that still has to leave v.
    std::vector<double> surplus(static_cast<size_t>(n));
    for (int32_t v = 0; v < n; ++v) surplus[size_t(v)] = -p.supplies[size_t(v)];
    for (size_t a = 0; a < m; ++a) {
        capacity[a] = p.upper[a] - p.lower[a];
        x[a] = p.cost[a] < 0.0 ? capacity[a] : 0.0;
        const double through = p.lower[a] + x[a];
        surplus[size_t(p.tails[a])] -= through;
        surplus[size_t(p.heads[a])] += through;
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (;;) {
        std::vector<double> dist(size_t(n), inf);
        std::vector<int64_t> via(size_t(n), -1);  // residual arc: 2a forward, 2a + 1 backward
        bool anySurplus = false;
        for (int32_t v = 0; v < n; ++v)
            if (surplus[size_t(v)] > tolerance) {
                dist[size_t(v)] = 0.0;
                anySurplus = true;
            }
        if (!anySurplus) break;
        for (int32_t round = 0; round < n; ++round) {
            bool changed = false;
            for (size_t a = 0; a < m; ++a) {
                const int32_t t = p.tails[a], h = p.heads[a];
                if (capacity[a] - x[a] > tolerance && dist[size_t(t)] + p.cost[a] < dist[size_t(h)] - 1e-12) {
                    dist[size_t(h)] = dist[size_t(t)] + p.cost[a];
                    via[size_t(h)] = int64_t(2 * a);
                    changed = true;
                }
                if (x[a] > tolerance && dist[size_t(h)] - p.cost[a] < dist[size_t(t)] - 1e-12) {
                    dist[size_t(t)] = dist[size_t(h)] - p.cost[a];
                    via[size_t(t)] = int64_t(2 * a + 1);
                    changed = true;
                }
            }
            if (!changed) break;
        }
        int32_t sink = -1;
        for (int32_t v = 0; v < n; ++v)
            if (surplus[size_t(v)] < -tolerance && dist[size_t(v)] < inf &&
                (sink < 0 || dist[size_t(v)] < dist[size_t(sink)]))
                sink = v;
        if (sink < 0) return result;  // a surplus no shortage can absorb: infeasible
        double push = -surplus[size_t(sink)];
        int32_t source = sink;
        for (int32_t v = sink; via[size_t(v)] >= 0;) {
            const size_t a = size_t(via[size_t(v)] / 2);
            const bool forward = via[size_t(v)] % 2 == 0;
            push = std::min(push, forward ? capacity[a] - x[a] : x[a]);
            v = forward ? p.tails[a] : p.heads[a];
            source = v;
        }
        push = std::min(push, surplus[size_t(source)]);
        for (int32_t v = sink; via[size_t(v)] >= 0;) {
            const size_t a = size_t(via[size_t(v)] / 2);
            const bool forward = via[size_t(v)] % 2 == 0;
            x[a] += forward ? push : -push;
            v = forward ? p.tails[a] : p.heads[a];
        }
        surplus[size_t(source)] -= push;
        surplus[size_t(sink)] += push;
    }
    result.feasible = true;
    result.flow.resize(m);
    for (size_t a = 0; a < m; ++a) {
        result.flow[a] = p.lower[a] + x[a];
        result.objective += p.cost[a] * result.flow[a];
    }
    return result;
}

// Largest violation of the bounds and of the node balances by a flow (input order).
inline double flowViolation(const FlowInstance& p, const std::vector<double>& flow) {
    double worst = 0.0;
    std::vector<double> balance(size_t(p.nodeCount), 0.0);
    for (size_t a = 0; a < p.tails.size(); ++a) {
        worst = std::max({worst, p.lower[a] - flow[a], flow[a] - p.upper[a]});
        balance[size_t(p.heads[a])] += flow[a];
        balance[size_t(p.tails[a])] -= flow[a];
    }
    for (int32_t v = 0; v < p.nodeCount; ++v)
        worst = std::max(worst, std::fabs(balance[size_t(v)] - p.supplies[size_t(v)]));
    return worst;
}

inline double flowObjective(const FlowInstance& p, const std::vector<double>& flow) {
    double sum = 0.0;
    for (size_t a = 0; a < flow.size(); ++a) sum += p.cost[a] * flow[a];
    return sum;
}

}  // namespace Tarvo::netflow_test
