#include "netflow/GraphSearches.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "netflow/LabelCorrecting.h"

namespace Tarvo {

std::vector<int32_t> findNegativeCycle(const FlowNetworkN32& network, const double* lengths,
                                       double tolerance) {
    std::vector<double> labels;
    LabelCorrecting<NodeN32, double> search(network, labels, 0.0);
    for (int32_t a = 0; a < network.arcCount; ++a) {
        const int32_t t = network.tails[size_t(a)];
        const int32_t h = network.heads[size_t(a)];
        if (labels[size_t(h)] > labels[size_t(t)] + lengths[a] + tolerance)
            search.lower(h, labels[size_t(t)] + lengths[a], a, t);
    }
    for (int64_t i = 1; !search.open.empty(); ++i) {
        std::vector<int32_t> cycle = search.cycleAtTop(i);
        if (!cycle.empty()) return cycle;
        const int32_t v = search.open.top().node;
        search.open.popTop();
        const double base = labels[size_t(v)];
        const int32_t first = network.outOffsets[size_t(v)];
        for (int32_t a = first; a < first + network.outDegree[size_t(v)]; ++a) {
            const int32_t w = network.heads[size_t(a)];
            if (labels[size_t(w)] > base + lengths[a] + tolerance) search.lower(w, base + lengths[a], a, v);
        }
    }
    return {};
}

void shortestPathTree_F32(const FlowNetworkN32& network, const float* lengths, int32_t source,
                          std::vector<int32_t>& pred, std::vector<float>& dist, int32_t predFill,
                          float distFill) {
    const int32_t n = network.nodeCount;
    pred.assign(size_t(n), predFill);
    dist.assign(size_t(n), distFill);
    if (source < 0 || source >= n) return;
    IndexedMinHeap<float> open(n);
    dist[size_t(source)] = 0.0f;
    open.pushOrUpdate({0.0f, source});
    while (!open.empty()) {
        const float d = open.top().key;
        const int32_t v = open.top().node;
        open.popTop();
        const int32_t first = network.outOffsets[size_t(v)];
        for (int32_t a = first; a < first + network.outDegree[size_t(v)]; ++a) {
            const int32_t w = network.heads[size_t(a)];
            const float reach = d + lengths[a];
            if (dist[size_t(w)] > reach) {
                dist[size_t(w)] = reach;
                pred[size_t(w)] = a;
                open.pushOrUpdate({reach, w});
            }
        }
    }
}

namespace {

// Residual below which an arc of the cut search counts as saturated (the rounding of the
// flow's sums), so that no search chases it.
constexpr double kSaturated = 1e-9;

// The residual network of the cut search: every arc with its reverse (edge e and e ^ 1),
// grouped by the node they leave (start[v] to start[v + 1]), with a super-source s and a
// super-sink t beside the nodes.
struct CutNetwork {
    std::vector<int32_t> start, to, reverse;
    std::vector<double> residual;
    // The arcs (u, v, capacity) laid out by their tails, each followed by its reverse's slot.
    void build(int32_t nodes, const std::vector<std::tuple<int32_t, int32_t, double>>& arcs) {
        start.assign(size_t(nodes) + 1, 0);
        for (const auto& [u, v, c] : arcs) {
            ++start[size_t(u) + 1];
            ++start[size_t(v) + 1];
        }
        for (int32_t v = 0; v < nodes; ++v) start[size_t(v) + 1] += start[size_t(v)];
        std::vector<int32_t> fill(start.begin(), start.end() - 1);
        to.resize(2 * arcs.size());
        reverse.resize(2 * arcs.size());
        residual.resize(2 * arcs.size());
        for (const auto& [u, v, c] : arcs) {
            const int32_t e = fill[size_t(u)]++, r = fill[size_t(v)]++;
            to[size_t(e)] = v;
            to[size_t(r)] = u;
            reverse[size_t(e)] = r;
            reverse[size_t(r)] = e;
            residual[size_t(e)] = c;
            residual[size_t(r)] = 0.0;
        }
    }
};

// Breadth-first levels from s over residual arcs, up to t's level; false when t is not
// reached (every node s reaches then has its level).
bool levelFrom(const CutNetwork& g, int32_t s, int32_t t, std::vector<int32_t>& level, std::vector<int32_t>& queue) {
    std::fill(level.begin(), level.end(), -1);
    queue.assign(1, s);
    level[size_t(s)] = 0;
    for (size_t k = 0; k < queue.size(); ++k) {
        const int32_t v = queue[k];
        if (level[size_t(t)] >= 0 && level[size_t(v)] >= level[size_t(t)]) break;
        for (int32_t e = g.start[size_t(v)]; e < g.start[size_t(v) + 1]; ++e)
            if (g.residual[size_t(e)] > kSaturated && level[size_t(g.to[size_t(e)])] < 0) {
                level[size_t(g.to[size_t(e)])] = level[size_t(v)] + 1;
                queue.push_back(g.to[size_t(e)]);
            }
    }
    return level[size_t(t)] >= 0;
}

// One blocking flow along the levels, by an iterative depth-first search; the flow sent.
double blockingFlow(CutNetwork& g, int32_t s, int32_t t, const std::vector<int32_t>& level,
                    std::vector<int32_t>& arc, std::vector<int32_t>& path) {
    arc.assign(g.start.begin(), g.start.end() - 1);
    path.clear();
    double sent = 0.0;
    int32_t v = s;
    for (;;) {
        if (v == t) {
            double push = std::numeric_limits<double>::infinity();
            for (int32_t e : path) push = std::min(push, g.residual[size_t(e)]);
            for (int32_t e : path) {
                g.residual[size_t(e)] -= push;
                g.residual[size_t(g.reverse[size_t(e)])] += push;
            }
            sent += push;
            path.clear();
            v = s;
            continue;
        }
        int32_t& e = arc[size_t(v)];
        const int32_t end = g.start[size_t(v) + 1];
        while (e < end && !(g.residual[size_t(e)] > kSaturated && level[size_t(g.to[size_t(e)])] == level[size_t(v)] + 1))
            ++e;
        if (e < end) {
            path.push_back(e);
            v = g.to[size_t(e)];
            continue;
        }
        if (v == s) return sent;
        // A dead end: the arc into v is passed over from now on.
        path.pop_back();
        v = path.empty() ? s : g.to[size_t(path.back())];
        ++arc[size_t(v)];
    }
}

}  // namespace

std::vector<uint8_t> infeasibleCutDemandSide(const std::vector<int32_t>& tails, const std::vector<int32_t>& heads,
                                             const std::vector<double>& room, const std::vector<double>& need,
                                             double shortfall) {
    const int32_t n = int32_t(need.size());
    const int32_t s = n, t = n + 1;
    std::vector<std::tuple<int32_t, int32_t, double>> arcs;
    arcs.reserve(tails.size() + size_t(n));
    for (size_t a = 0; a < tails.size(); ++a) arcs.emplace_back(tails[a], heads[a], room[a]);
    double demand = 0.0;
    for (int32_t v = 0; v < n; ++v) {
        const double d = need[size_t(v)];
        if (d < 0.0) arcs.emplace_back(s, v, -d);
        else if (d > 0.0) {
            arcs.emplace_back(v, t, d);
            demand += d;
        }
    }
    CutNetwork g;
    g.build(n + 2, arcs);
    std::vector<int32_t> level(size_t(n) + 2), queue, arc, path;
    double flow = 0.0;
    while (levelFrom(g, s, t, level, queue)) flow += blockingFlow(g, s, t, level, arc, path);
    if (!(demand - flow > shortfall)) return {};
    // The last search's levels mark what the supplies still reach.
    std::vector<uint8_t> demandSide(size_t(n), 0);
    for (int32_t v = 0; v < n; ++v) demandSide[size_t(v)] = level[size_t(v)] < 0 ? 1 : 0;
    return demandSide;
}

}  // namespace Tarvo
