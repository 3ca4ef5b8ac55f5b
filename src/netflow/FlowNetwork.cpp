#include "netflow/FlowNetwork.h"

#include <algorithm>

#include "netflow/NetFlowKernels.h"

namespace Tarvo {

namespace {

// Highest node index among the arc ends (the unsigned value in the 16-bit width).
template <class Node>
int64_t highestNode(std::span<const Node> tails, std::span<const Node> heads) {
    if constexpr (std::is_same_v<Node, NodeN32>) {
        NETFLOW_CHECK(std::all_of(tails.begin(), tails.end(), [](Node v) { return v >= 0; }) &&
                      std::all_of(heads.begin(), heads.end(), [](Node v) { return v >= 0; }));
        return std::max(maxValue_I32(tails.data(), int64_t(tails.size())),
                        maxValue_I32(heads.data(), int64_t(heads.size())));
    } else {
        Node high = 0;
        for (Node v : tails) high = std::max(high, v);
        for (Node v : heads) high = std::max(high, v);
        return int64_t(high);
    }
}

// Node count from the highest index; offsets need n + 1 int32 entries.
int32_t nodeCountFor(int64_t highest) {
    if (highest + 2 > int64_t(INT32_MAX)) throw std::bad_alloc();
    return int32_t(highest + 1);
}

// Counts the nodes of a per-arc node array into offsets[v + 1], then forms prefix sums.
template <class Node>
void countOffsets(std::vector<int32_t>& offsets, const Node* nodes, int32_t m, int32_t n) {
    offsets.assign(size_t(n) + 1, 0);
    for (int32_t a = 0; a < m; ++a) ++offsets[size_t(nodes[a]) + 1];
    for (int32_t v = 1; v <= n; ++v) offsets[size_t(v)] += offsets[size_t(v) - 1];
}

}  // namespace

// The in-arc lists and out-degrees from heads and outOffsets. The out-degree array serves
// as the fill pointer of each in-list before it receives the degrees.
template <class Node>
void FlowNetwork<Node>::indexArcs() {
    countOffsets(inOffsets, heads.data(), arcCount, nodeCount);
    // Every slot below m is written below: only the padding is cleared.
    inArcs.resize(size_t(arcCount) + kInArcPadding);
    std::fill(inArcs.begin() + arcCount, inArcs.end(), 0);
    outDegree.assign(inOffsets.begin(), inOffsets.end() - 1);
    for (int32_t p = 0; p < arcCount; ++p) inArcs[size_t(outDegree[size_t(heads[size_t(p)])]++)] = p;
    for (int32_t v = 0; v < nodeCount; ++v)
        outDegree[size_t(v)] = outOffsets[size_t(v) + 1] - outOffsets[size_t(v)];
}

template <class Node>
void FlowNetwork<Node>::clearAll() {
    nodeCount = 0;
    arcCount = 0;
    tails.clear();
    heads.clear();
    arcPosition.clear();
    outOffsets.clear();
    outDegree.clear();
    inOffsets.clear();
    inArcs.assign(size_t(kInArcPadding), 0);
}

template <class Node>
void FlowNetwork<Node>::build(std::span<const Node> inputTails, std::span<const Node> inputHeads) {
    FlowNetwork built;
    built.rebuild(inputTails, inputHeads);
    assign(built);
}

template <class Node>
void FlowNetwork<Node>::rebuild(std::span<const Node> inputTails, std::span<const Node> inputHeads) {
    if (inputTails.size() != inputHeads.size()) throw ErrorException();
    if (int64_t(inputTails.size()) > kMaxFlowArcs) throw std::bad_alloc();
    clearAll();
    const int32_t m = int32_t(inputTails.size());
    if (m == 0) return;
    try {
        const int32_t n = nodeCountFor(highestNode(inputTails, inputHeads));
        countOffsets(outOffsets, inputTails.data(), m, n);
        tails.resize(size_t(m));
        heads.resize(size_t(m));
        arcPosition.resize(size_t(m));
        // The in-offsets serve as the fill pointer of each out-range before indexArcs.
        inOffsets.assign(outOffsets.begin(), outOffsets.end() - 1);
        for (int32_t i = 0; i < m; ++i) {
            const Node t = inputTails[size_t(i)];
            const int32_t p = inOffsets[size_t(t)]++;
            arcPosition[size_t(i)] = p;
            tails[size_t(p)] = t;
            heads[size_t(p)] = inputHeads[size_t(i)];
        }
        nodeCount = n;
        arcCount = m;
        indexArcs();
    } catch (...) {
        clearAll();
        throw;
    }
}

template <class Node>
void FlowNetwork<Node>::rebuildOrdered(std::vector<Node>& orderedTails, std::vector<Node>& orderedHeads) {
    if (orderedTails.size() != orderedHeads.size()) throw ErrorException();
    if (int64_t(orderedTails.size()) > kMaxFlowArcs) throw std::bad_alloc();
    NETFLOW_CHECK(std::is_sorted(orderedTails.begin(), orderedTails.end()));
    const int32_t m = int32_t(orderedTails.size());
    if (m == 0) {
        clearAll();
        return;
    }
    try {
        const int32_t n = nodeCountFor(highestNode<Node>(orderedTails, orderedHeads));
        tails.swap(orderedTails);
        heads.swap(orderedHeads);
        nodeCount = n;
        arcCount = m;
        countOffsets(outOffsets, tails.data(), m, n);
        indexArcs();
    } catch (...) {
        clearAll();
        throw;
    }
}

template <class Node>
FlowNetwork<Node> FlowNetwork<Node>::extractSubnetwork(const int32_t* list, int32_t count) const {
    FlowNetwork sub;
    extractSubnetworkInto(list, count, sub);
    return sub;
}

template <class Node>
void FlowNetwork<Node>::extractSubnetworkInto(const int32_t* list, int32_t count, FlowNetwork& sub) const {
    if (count <= 0) {
        sub.clearAll();  // no arcs, no nodes: node loops over it run zero times
        return;
    }
    // Every other vector is written whole below, in the storage it has.
    sub.arcPosition.clear();
    NETFLOW_CHECK(list[0] >= 0 && list[count - 1] < arcCount &&
                  std::adjacent_find(list, list + count, std::greater_equal<int32_t>()) ==
                      list + count);
    sub.tails.resize(size_t(count));
    sub.heads.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        sub.tails[size_t(i)] = tails[size_t(list[i])];
        sub.heads[size_t(i)] = heads[size_t(list[i])];
    }
    sub.nodeCount = nodeCountFor(highestNode<Node>(sub.tails, sub.heads));
    sub.arcCount = count;
    countOffsets(sub.outOffsets, sub.tails.data(), count, sub.nodeCount);
    sub.indexArcs();
}

template <class Node>
FlowNetwork<Node>& FlowNetwork<Node>::assign(FlowNetwork& other) {
    if (&other == this) return *this;
    nodeCount = other.nodeCount;
    arcCount = other.arcCount;
    const auto take = [](auto& target, auto& source) {
        target = std::move(source);
        source.clear();
        source.shrink_to_fit();
    };
    take(tails, other.tails);
    take(heads, other.heads);
    take(arcPosition, other.arcPosition);
    take(outOffsets, other.outOffsets);
    take(outDegree, other.outDegree);
    take(inOffsets, other.inOffsets);
    take(inArcs, other.inArcs);
    return *this;
}

template <class Node>
void FlowNetwork<Node>::gatherArcBits(uint32_t* bits) const {
    NETFLOW_CHECK(arcPosition.size() == size_t(arcCount));
    const size_t words = (size_t(arcCount) + 31) / 32;
    const std::vector<uint32_t> source(bits, bits + words);
    for (int32_t i = 0; i < arcCount; ++i) {
        const uint32_t p = uint32_t(arcPosition[size_t(i)]);
        const uint32_t bit = (source[p / 32] >> (p % 32)) & 1u;
        uint32_t& word = bits[size_t(i) / 32];
        word = (word & ~(1u << (i % 32))) | (bit << (i % 32));
    }
}

template <class Node>
template <class Value>
double FlowNetwork<Node>::netInflow(int32_t v, const Value* values) const {
    NETFLOW_CHECK(v >= 0 && v < nodeCount);
    double sum = 0.0;
    for (int32_t k = inOffsets[size_t(v)]; k < inOffsets[size_t(v) + 1]; ++k)
        sum += double(values[inArcs[size_t(k)]]);
    const int32_t first = outOffsets[size_t(v)];
    for (int32_t j = 0; j < outDegree[size_t(v)]; ++j) sum -= double(values[first + j]);
    return sum;
}

template <class Node>
int32_t FlowNetwork<Node>::adjacentNodes(const uint8_t* marks, int32_t* out, int32_t v) const {
    NETFLOW_CHECK(v >= 0 && v < nodeCount);
    int32_t count = 0;
    const int32_t first = outOffsets[size_t(v)];
    for (int32_t a = first; a < first + outDegree[size_t(v)]; ++a)
        if (marks[a] != 0) out[count++] = int32_t(heads[size_t(a)]);
    for (int32_t k = inOffsets[size_t(v)]; k < inOffsets[size_t(v) + 1]; ++k) {
        const int32_t a = inArcs[size_t(k)];
        if (marks[a] != 0) out[count++] = int32_t(tails[size_t(a)]);
    }
    return count;
}

template <class Node>
template <class Price>
void FlowNetwork<Node>::applyPriceChange(const std::vector<float>& delta, Price* prices,
                                         Price* reducedCost) const {
    applyPriceChangeBy(delta, prices, [reducedCost](int32_t a) -> Price& { return reducedCost[a]; });
}

template <class Node>
std::vector<int32_t> FlowNetwork<Node>::collectCycle(int32_t x, const int32_t* pred) const {
    std::vector<int32_t> cycle;
    int32_t c = x;
    do {
        cycle.push_back(pred[c]);
        c = codeOrigin(pred[c]);
    } while (c != x);
    std::reverse(cycle.begin(), cycle.end());
    return cycle;
}

template <class Node>
std::vector<int32_t> FlowNetwork<Node>::tracePredecessorCycleHashed(int32_t v, const int32_t* pred,
                                                                    int32_t* visited) const {
    // The nodes of this walk are marked 2 while it runs (the set of the walk), 1 afterwards.
    constexpr int32_t kOnWalk = 2;
    std::vector<int32_t> walk;
    int32_t found = -1;
    for (int32_t x = v;;) {
        if (visited[x] == kOnWalk) {
            found = x;
            break;
        }
        if (visited[x] > 0) break;
        visited[x] = kOnWalk;
        walk.push_back(x);
        if (pred[x] < 0 && ~pred[x] >= arcCount) break;  // no predecessor
        x = codeOrigin(pred[x]);
    }
    for (int32_t x : walk) visited[x] = 1;
    return found < 0 ? std::vector<int32_t>() : collectCycle(found, pred);
}

template <class Node>
std::vector<int32_t> FlowNetwork<Node>::tracePredecessorCycle(int32_t v, const int32_t* pred,
                                                              int32_t none) const {
    std::vector<uint8_t> passed(size_t(nodeCount), 0);
    for (int32_t x = v;;) {
        if (passed[size_t(x)] != 0) return collectCycle(x, pred);
        if (pred[x] == none) return {};
        passed[size_t(x)] = 1;
        x = codeOrigin(pred[x]);
    }
}

template struct FlowNetwork<NodeN16>;
template struct FlowNetwork<NodeN32>;

template double FlowNetworkN16::netInflow(int32_t, const uint16_t*) const;
template double FlowNetworkN16::netInflow(int32_t, const int32_t*) const;
template double FlowNetworkN16::netInflow(int32_t, const double*) const;
template double FlowNetworkN32::netInflow(int32_t, const uint16_t*) const;
template double FlowNetworkN32::netInflow(int32_t, const int32_t*) const;
template double FlowNetworkN32::netInflow(int32_t, const double*) const;

template void FlowNetworkN16::applyPriceChange(const std::vector<float>&, float*, float*) const;
template void FlowNetworkN16::applyPriceChange(const std::vector<float>&, double*, double*) const;
template void FlowNetworkN32::applyPriceChange(const std::vector<float>&, double*, double*) const;

}  // namespace Tarvo
