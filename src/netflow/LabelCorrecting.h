#pragma once
// The shared state of the label-correcting searches (feasible prices, negative cycles):
// labels, the arc code by which each label was last lowered, its depth, and the open
// nodes keyed by depth, so the node behind the longest chain of lowerings is scanned next
// and a key below 0 shows a chain of n predecessor arcs, which must close a cycle.
#include <cstdint>
#include <vector>

#include "netflow/FlowNetwork.h"
#include "netflow/IndexedHeaps.h"

namespace Tarvo {

template <class Node, class Label>
struct LabelCorrecting {
    const FlowNetwork<Node>& network;
    std::vector<Label>& labels;
    std::vector<int32_t> pred;   // arc code of the latest lowering, none when never lowered
    std::vector<int32_t> depth;  // n - 1 at the start, one less than the lowering node's
    IndexedMinHeap<Label> open;
    int32_t none;

    // Every label starts at `start`.
    LabelCorrecting(const FlowNetwork<Node>& net, std::vector<Label>& labelStore, Label start)
        : network(net),
          labels(labelStore),
          pred(size_t(net.nodeCount), net.noneCode()),
          depth(size_t(net.nodeCount), net.nodeCount - 1),
          open(net.nodeCount),
          none(net.noneCode()) {
        labels.assign(size_t(net.nodeCount), start);
    }

    // Lowers w's label through arc code `code` leaving node `from`; w (re)enters the open
    // nodes keyed by its new depth.
    void lower(int32_t w, Label label, int32_t code, int32_t from) {
        labels[size_t(w)] = label;
        pred[size_t(w)] = code;
        depth[size_t(w)] = depth[size_t(from)] - 1;
        open.pushOrUpdate({Label(depth[size_t(w)]), w});
    }

    // Before scanning the top node at step i (from 1): the cycle its predecessor arcs
    // close, when its key is below 0 or, in networks of five nodes or more, at every
    // (n / 5)-th step after the first n / 2. Empty when none is found: a key below 0 left
    // from an earlier lowering may be stale, and the node is then scanned as usual.
    std::vector<int32_t> cycleAtTop(int64_t i) const {
        const int32_t n = network.nodeCount;
        const int32_t v = int32_t(open.top().node);
        if (open.top().key < 0) {
            std::vector<int32_t> visited(size_t(n), 0);
            std::vector<int32_t> cycle = network.tracePredecessorCycleHashed(v, pred.data(), visited.data());
            if (!cycle.empty()) return cycle;
        }
        const int32_t period = n / 5;
        if (period > 0 && i > n / 2 && i % period == 0)
            return network.tracePredecessorCycle(v, pred.data(), none);
        return {};
    }
};

}  // namespace Tarvo
