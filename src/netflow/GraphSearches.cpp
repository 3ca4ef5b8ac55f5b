#include "netflow/GraphSearches.h"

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

}  // namespace Tarvo
