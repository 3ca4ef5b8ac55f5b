#pragma once
// The compressed directed network every min-cost-flow algorithm works on. Arcs are stored
// sorted stably by tail (network order), so the out-arcs of a node are one range of
// positions; the in-arc list names the arcs entering each node; `arcPosition` maps the
// caller's arc order (input order) to network order. Per-arc data of the algorithms lives
// outside the network, in arrays indexed by network position.
//
// One class template over the node index type: N16 (uint16_t, at most 65536 nodes, the
// narrowed copies of the solvers) and N32 (int32_t, the problem's own network).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "core/Exceptions.h"
#include "netflow/NetFlowCheck.h"

namespace Tarvo {

using NodeN16 = uint16_t;
using NodeN32 = int32_t;

// Largest arc count of a network: m + 16 in-arc slots and the "no predecessor" code
// -2m - 3 of the searches stay inside int32.
constexpr int64_t kMaxFlowArcs = (int64_t(1) << 30) - 2;

// Slots of zeros behind the in-arc list, so unrolled scans may read past its last slot.
constexpr int32_t kInArcPadding = 16;

template <class Node>
struct FlowNetwork {
    int32_t nodeCount = 0;            // highest node index used by an arc, plus one
    int32_t arcCount = 0;
    std::vector<Node> tails;          // per network position; non-decreasing
    std::vector<Node> heads;          // per network position
    std::vector<int32_t> arcPosition; // input arc -> network position; empty when extracted
    std::vector<int32_t> outOffsets;  // n + 1: out-arcs of v are [outOffsets[v], outOffsets[v+1])
    std::vector<int32_t> outDegree;   // n: out-arcs per-node scans visit, from outOffsets[v]
    std::vector<int32_t> inOffsets;   // n + 1: slots of v in inArcs
    std::vector<int32_t> inArcs;      // m + 16: network positions by head, ascending per node

    // Fills the network from input tails and heads of equal length (stable counting sort
    // on the tail). With no arcs: n = m = 0, every vector empty, `inArcs` its 16 zeros.
    // Too many arcs or nodes raise std::bad_alloc; the network is unchanged on failure.
    void build(std::span<const Node> inputTails, std::span<const Node> inputHeads);

    // The same in this network's own storage, reusing its capacity (for work networks that
    // are built again and again); on failure the network is left empty.
    void rebuild(std::span<const Node> inputTails, std::span<const Node> inputHeads);
    // The same from arcs already in network order (tails ascending), which the network takes
    // over: the two vectors receive its former storage. `arcPosition` is left to the caller.
    void rebuildOrdered(std::vector<Node>& orderedTails, std::vector<Node>& orderedHeads);

    // The network of the `count` arcs at parent positions list[0 .. count-1] (ascending),
    // in list order, keeping the parent's node numbers: n = highest node touched + 1.
    // `arcPosition` stays empty. An empty list gives the empty network.
    FlowNetwork extractSubnetwork(const int32_t* list, int32_t count) const;
    // The same into `sub`, reusing its storage.
    void extractSubnetworkInto(const int32_t* list, int32_t count, FlowNetwork& sub) const;

    // Move assignment: copies both counts, moves every vector from `other` (left empty,
    // its counts unchanged). Returns this network.
    FlowNetwork& assign(FlowNetwork& other);

    // A copy in another node width; narrowing needs at most 65536 nodes. Without
    // `withArcPosition` the copy's `arcPosition` stays empty.
    template <class To>
    FlowNetwork<To> copyAs(bool withArcPosition = true) const;

    // A copy of `arcPosition`.
    std::vector<int32_t> arcOrder() const { return arcPosition; }

    // Network order into input order, in place: entry i becomes the former entry
    // arcPosition[i]. Built networks only; the copy is made before the first write.
    template <class T>
    void gatherArcValues(T* values) const;
    // The same for the first m bits of a bit array in 32-bit words (bit i = bit i % 32 of
    // word i / 32); later bits of the last word are left alone.
    void gatherArcBits(uint32_t* bits) const;
    // Input order into network order, in place, for every array given: entry arcPosition[i]
    // becomes the former entry i. All copies are made before the first write.
    template <class... T>
    void scatterArcArrays(T*... arrays) const;

    // Sum of values over the in-arcs of v minus the sum over its first outDegree[v]
    // out-arcs, in double, in exactly that order (reproducible to the bit).
    template <class Value>
    double netInflow(int32_t v, const Value* values) const;

    // Writes to `out` (room for the degree of v) the heads of v's out-arcs whose mark is
    // non-zero, then the tails of its marked in-arcs; returns how many were written.
    int32_t adjacentNodes(const uint8_t* marks, int32_t* out, int32_t v) const;

    // prices[i] += delta[i] for every entry of delta; then every arc's reduced cost gains
    // delta[tail] - delta[head], the difference formed in single precision.
    template <class Price>
    void applyPriceChange(const std::vector<float>& delta, Price* prices, Price* reducedCost) const;
    // The same with arc a's reduced cost given by rcAt(a) (a reference).
    template <class Price, class RcAt>
    void applyPriceChangeBy(const std::vector<float>& delta, Price* prices, RcAt&& rcAt) const {
        NETFLOW_CHECK(delta.size() >= size_t(nodeCount));
        for (size_t i = 0; i < delta.size(); ++i) prices[i] += Price(delta[i]);
        for (int32_t a = 0; a < arcCount; ++a) {
            const float change = delta[size_t(tails[size_t(a)])] - delta[size_t(heads[size_t(a)])];
            rcAt(a) += Price(change);
        }
    }

    // Label-correcting search on the residual network (lengths: reducedCost forward where
    // residual > 1e-8, -reducedCost backward where flow > 1e-6). A label is lowered only when
    // it falls by more than the margin (a negative value: 1e-5, the scaling solvers' test).
    // False: `labels` (n entries, at most n * eps) are price corrections leaving no residual
    // arc below minus the margin. True: one negative cycle was cancelled (residual and flow
    // changed on it) or the budget max(limit, 30 n) ran out (nothing changed); the labels are
    // then of no use.
    template <class Price, class Residual>
    bool findFeasiblePrices(const Price* reducedCost, std::vector<Price>& labels,
                            Residual* residual, Residual* flow, Price eps, int32_t limit,
                            double margin = -1.0) const;

    // Prices optimal for the flow to within `tolerance`: while some residual arc (forward
    // where residual > `presence`, backward where flow > `presence`) has a reduced cost
    // (costs[a] + prices[tail] - prices[head], in double) more than `tolerance` below 0, a
    // findFeasiblePrices search with a quarter of the tolerance as its margin either
    // corrects the prices or cancels a negative cycle on the flow itself (which was then not
    // optimal); at most `searches` searches of `budget` label corrections each. True when
    // the tolerance was reached; the prices and flows reached stay either way.
    template <class Residual>
    bool certifyPrices(const double* costs, double* prices, Residual* residual, Residual* flow, double presence,
                       double tolerance, int32_t searches, int32_t budget) const;

    // The cycle in the predecessor codes met on the walk back from v, as arc codes in the
    // direction flow travels, or empty. The hashed form stops at nodes an earlier walk
    // passed (visited > 0) and marks every node it passes with 1; the flag form stops at
    // a node whose code is `none`.
    std::vector<int32_t> tracePredecessorCycleHashed(int32_t v, const int32_t* pred,
                                                     int32_t* visited) const;
    std::vector<int32_t> tracePredecessorCycle(int32_t v, const int32_t* pred, int32_t none) const;

    // The code of "no predecessor", -2m - 3.
    int32_t noneCode() const { return int32_t(-2 * int64_t(arcCount) - 3); }
    // The node an arc code leaves from: tail of a forward code a, head of a backward ~a.
    int32_t codeOrigin(int32_t code) const {
        return code >= 0 ? int32_t(tails[size_t(code)]) : int32_t(heads[size_t(~code)]);
    }

private:
    void clearAll();
    void indexArcs();
    std::vector<int32_t> collectCycle(int32_t x, const int32_t* pred) const;
};

using FlowNetworkN16 = FlowNetwork<NodeN16>;
using FlowNetworkN32 = FlowNetwork<NodeN32>;

// Cancels a cycle of arc codes: pushes its bottleneck (residual of forward codes, flow of
// backward codes) around it and returns the change of the total cost, bottleneck times
// (reduced costs of the forward codes minus those of the backward codes). An empty cycle
// changes nothing.
template <class Price, class Residual>
double augmentCycle(const Price* reducedCost, Residual* residual, Residual* flow,
                    const std::vector<int32_t>& cycle);

template <class Node>
template <class To>
FlowNetwork<To> FlowNetwork<Node>::copyAs(bool withArcPosition) const {
    if (int64_t(nodeCount) > int64_t(std::numeric_limits<To>::max()) + 1) throw ErrorException();
    FlowNetwork<To> copy;
    copy.nodeCount = nodeCount;
    copy.arcCount = arcCount;
    copy.tails.assign(tails.begin(), tails.end());
    copy.heads.assign(heads.begin(), heads.end());
    if (withArcPosition) copy.arcPosition = arcPosition;
    copy.outOffsets = outOffsets;
    copy.outDegree = outDegree;
    copy.inOffsets = inOffsets;
    copy.inArcs = inArcs;
    return copy;
}

template <class Node>
template <class T>
void FlowNetwork<Node>::gatherArcValues(T* values) const {
    NETFLOW_CHECK(arcPosition.size() == size_t(arcCount));
    const std::vector<T> source(values, values + arcCount);
    for (int32_t i = 0; i < arcCount; ++i) values[i] = source[size_t(arcPosition[size_t(i)])];
}

template <class Node>
template <class... T>
void FlowNetwork<Node>::scatterArcArrays(T*... arrays) const {
    NETFLOW_CHECK(arcPosition.size() == size_t(arcCount));
    // One array at a time: each copy is freed before the next is made.
    const auto scatterOne = [this](auto* target) {
        const std::vector<std::remove_pointer_t<decltype(target)>> source(target, target + arcCount);
        for (int32_t i = 0; i < arcCount; ++i) target[arcPosition[size_t(i)]] = source[size_t(i)];
    };
    (scatterOne(arrays), ...);
}

}  // namespace Tarvo
