// The graph foundations of the min-cost-flow solvers on the DIMACS min-cost-flow set: for
// each problem, the network is built in both node widths (and compared), shortest-path
// trees with single-precision lengths (the arc costs) are grown from every supply node,
// and the feasible-price search runs on the zero flow, once with the costs as reduced costs
// and once with costs shifted by random prices (no negative cycle, many negative arcs).
// Distances and labels are checked against plain reference searches in double.
// Prints a table, the same as CSV, the count of problems whose checks all hold and the
// shifted geometric mean (shift 1 s) of the build and search times.
// Usage: bench_netflow_graphs [data folder, default the mincostflow folder of the data]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "DimacsMinCostFlow.h"
#include "core/platform/Platform.h"
#include "netflow/NetFlow.h"

namespace fs = std::filesystem;
using namespace Tarvo;

namespace {

double since(int64_t start) { return platform::secondsSince(start); }

// Dijkstra in double with a plain priority queue.
std::vector<double> referenceDistances(const FlowNetworkN32& net, const std::vector<float>& lengths,
                                       int32_t source) {
    std::vector<double> dist(size_t(net.nodeCount), INFINITY);
    using Item = std::pair<double, int32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    dist[size_t(source)] = 0.0;
    open.push({0.0, source});
    while (!open.empty()) {
        const auto [d, v] = open.top();
        open.pop();
        if (d > dist[size_t(v)]) continue;
        for (int32_t a = net.outOffsets[size_t(v)]; a < net.outOffsets[size_t(v) + 1]; ++a) {
            const int32_t w = net.heads[size_t(a)];
            if (d + lengths[size_t(a)] < dist[size_t(w)]) {
                dist[size_t(w)] = d + lengths[size_t(a)];
                open.push({dist[size_t(w)], w});
            }
        }
    }
    return dist;
}

// FIFO label correcting in double over the arcs with residual, every label starting at 0:
// the least path length into each node (at most 0). The lengths have no negative cycle.
std::vector<double> referenceLabels(const FlowNetworkN32& net, const std::vector<double>& lengths,
                                    const std::vector<double>& residual) {
    std::vector<double> label(size_t(net.nodeCount), 0.0);
    std::deque<int32_t> queue;
    std::vector<uint8_t> queued(size_t(net.nodeCount), 1);
    for (int32_t v = 0; v < net.nodeCount; ++v) queue.push_back(v);
    while (!queue.empty()) {
        const int32_t v = queue.front();
        queue.pop_front();
        queued[size_t(v)] = 0;
        for (int32_t a = net.outOffsets[size_t(v)]; a < net.outOffsets[size_t(v) + 1]; ++a) {
            const int32_t w = net.heads[size_t(a)];
            if (residual[size_t(a)] > 0 && label[size_t(v)] + lengths[size_t(a)] < label[size_t(w)]) {
                label[size_t(w)] = label[size_t(v)] + lengths[size_t(a)];
                if (!queued[size_t(w)]) {
                    queued[size_t(w)] = 1;
                    queue.push_back(w);
                }
            }
        }
    }
    return label;
}

template <class Node>
bool sameNetwork(const FlowNetworkN32& wide, const FlowNetwork<Node>& narrow) {
    return wide.nodeCount == narrow.nodeCount && wide.arcCount == narrow.arcCount &&
           std::equal(wide.tails.begin(), wide.tails.end(), narrow.tails.begin(), narrow.tails.end()) &&
           std::equal(wide.heads.begin(), wide.heads.end(), narrow.heads.begin(), narrow.heads.end()) &&
           wide.arcPosition == narrow.arcPosition && wide.outOffsets == narrow.outOffsets &&
           wide.outDegree == narrow.outDegree && wide.inOffsets == narrow.inOffsets &&
           wide.inArcs == narrow.inArcs;
}

// Largest |label - (n eps + reference)|; infinite when the search did not settle.
template <class Node, class Residual>
double labelError(const FlowNetwork<Node>& net, const std::vector<double>& reduced,
                  const std::vector<double>& capacity, const std::vector<double>& reference,
                  double& seconds) {
    std::vector<Residual> residual(capacity.begin(), capacity.end()), flow(capacity.size(), Residual(0));
    std::vector<double> labels;
    const int64_t start = platform::tickCount();
    const bool open = net.findFeasiblePrices(reduced.data(), labels, residual.data(), flow.data(), 1.0, 100000);
    seconds = since(start);
    if (open) return INFINITY;
    double error = 0.0;
    for (int32_t v = 0; v < net.nodeCount; ++v)
        error = std::max(error, std::fabs(labels[size_t(v)] - (double(net.nodeCount) + reference[size_t(v)])));
    return error;
}

struct Row {
    std::string name;
    int32_t nodes = 0, arcs = 0, sources = 0;
    double read = 0, build32 = 0, build16 = 0, paths = 0, pricesZero = 0, prices32 = 0, prices16 = 0;
    double pathError = 0, labelError = 0;
    bool ok = false;
    double total() const { return build32 + build16 + paths + pricesZero + prices32 + prices16; }
};

Row runProblem(const fs::path& file) {
    Row row;
    row.name = file.filename().string();
    int64_t start = platform::tickCount();
    const DimacsMinCostFlow problem = readDimacsMinCostFlow(file.string());
    row.read = since(start);
    row.nodes = problem.nodeCount;
    row.arcs = int32_t(problem.tails.size());

    start = platform::tickCount();
    FlowNetworkN32 net;
    net.build(problem.tails, problem.heads);
    row.build32 = since(start);
    const std::vector<uint16_t> tails16(problem.tails.begin(), problem.tails.end());
    const std::vector<uint16_t> heads16(problem.heads.begin(), problem.heads.end());
    start = platform::tickCount();
    FlowNetworkN16 net16;
    net16.build(tails16, heads16);
    row.build16 = since(start);
    bool ok = problem.nodeCount <= 65536 && sameNetwork(net, net16);

    // Per-arc data in network order.
    std::vector<double> cost = problem.cost, capacity = problem.capacity;
    net.scatterArcArrays(cost.data(), capacity.data());
    const std::vector<float> lengths(cost.begin(), cost.end());

    std::vector<int32_t> pred;
    std::vector<float> dist;
    for (int32_t s = 0; s < problem.nodeCount; ++s) {
        if (problem.supply[size_t(s)] <= 0) continue;
        ++row.sources;
        start = platform::tickCount();
        shortestPathTree_F32(net, lengths.data(), s, pred, dist, -1, 3.4028235e37f);
        row.paths += since(start);
        const std::vector<double> expected = referenceDistances(net, lengths, s);
        for (int32_t v = 0; v < problem.nodeCount; ++v) {
            const bool reached = std::isfinite(expected[size_t(v)]);
            if (reached != (pred[size_t(v)] >= 0 || v == s)) ok = false;
            if (reached)
                row.pathError = std::max(row.pathError, std::fabs(double(dist[size_t(v)]) - expected[size_t(v)]) /
                                                            std::max(1.0, expected[size_t(v)]));
            else if (dist[size_t(v)] != 3.4028235e37f)
                ok = false;
        }
    }

    // The zero flow at zero prices: no arc is negative, every label stays n eps.
    const std::vector<double> zeros(size_t(problem.nodeCount), 0.0);
    row.labelError = labelError<NodeN32, double>(net, cost, capacity, zeros, row.pricesZero);
    // The zero flow at random prices.
    std::mt19937 random(12345);
    std::vector<double> price(size_t(problem.nodeCount));
    for (double& p : price) p = double(random() % 10000);
    std::vector<double> reduced(cost.size());
    for (int32_t a = 0; a < net.arcCount; ++a)
        reduced[size_t(a)] = cost[size_t(a)] + price[size_t(net.tails[size_t(a)])] - price[size_t(net.heads[size_t(a)])];
    const std::vector<double> reference = referenceLabels(net, reduced, capacity);
    row.labelError = std::max(row.labelError, labelError<NodeN32, double>(net, reduced, capacity, reference, row.prices32));
    row.labelError = std::max(row.labelError, labelError<NodeN16, int32_t>(net16, reduced, capacity, reference, row.prices16));

    row.ok = ok && row.pathError <= 1e-6 && row.labelError <= 1e-6;
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(TARVEX_BENCH_DATA) / "mincostflow";
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".dmx") files.push_back(entry.path());
    if (files.empty()) {
        std::fprintf(stderr, "no .dmx files under %s\n", folder.c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());

    std::vector<Row> rows;
    for (const fs::path& file : files) {
        try {
            rows.push_back(runProblem(file));
        } catch (const std::exception& e) {
            Row failed;
            failed.name = file.filename().string();
            std::fprintf(stderr, "%s: %s\n", failed.name.c_str(), e.what());
            rows.push_back(failed);
        }
    }

    std::printf("%-16s %6s %7s %5s %8s %8s %8s %9s %9s %9s %9s %9s %9s %-6s\n", "problem", "nodes", "arcs",
                "srcs", "read(s)", "bld32(s)", "bld16(s)", "paths(s)", "path err", "fp0(s)", "fp32(s)",
                "fp16(s)", "label err", "status");
    for (const Row& r : rows)
        std::printf("%-16s %6d %7d %5d %8.4f %8.4f %8.4f %9.4f %9.2e %9.4f %9.4f %9.4f %9.2e %-6s\n",
                    r.name.c_str(), r.nodes, r.arcs, r.sources, r.read, r.build32, r.build16, r.paths,
                    r.pathError, r.pricesZero, r.prices32, r.prices16, r.labelError, r.ok ? "ok" : "FAIL");

    std::printf("\nproblem,nodes,arcs,sources,read_s,build32_s,build16_s,paths_s,path_error,prices_zero_s,"
                "prices32_s,prices16_s,label_error,status\n");
    for (const Row& r : rows)
        std::printf("%s,%d,%d,%d,%.6f,%.6f,%.6f,%.6f,%.3e,%.6f,%.6f,%.6f,%.3e,%s\n", r.name.c_str(), r.nodes,
                    r.arcs, r.sources, r.read, r.build32, r.build16, r.paths, r.pathError, r.pricesZero,
                    r.prices32, r.prices16, r.labelError, r.ok ? "ok" : "FAIL");

    std::vector<double> totals;
    int ok = 0;
    for (const Row& r : rows) {
        totals.push_back(r.total());
        if (r.ok) ++ok;
    }
    std::printf("\nproblems: %zu, all checks within tolerance: %d\n", rows.size(), ok);
    std::printf("shifted geometric mean of build and search time: %.6f s\n", shiftedGeometricMean(totals, 1.0));
    return ok == int(rows.size()) ? 0 : 2;
}
