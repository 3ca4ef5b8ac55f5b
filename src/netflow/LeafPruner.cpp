#include "netflow/LeafPruner.h"

#include <algorithm>

#include "netflow/CostScalingSolver.h"
#include "netflow/NetFlowKernels.h"

namespace Tarvo {

namespace {

// "Present" residual: non-zero for unsigned 16-bit values, positive for the others.
template <class Residual>
bool present(Residual r) {
    if constexpr (std::is_unsigned_v<Residual>) return r != 0;
    else return r > Residual(0);
}

// Codes: the node a code's direction leaves from, the node it reaches, its arc.
template <class Node>
int32_t codeStart(const FlowNetwork<Node>& net, int32_t code) {
    return code >= 0 ? int32_t(net.tails[size_t(code)]) : int32_t(net.heads[size_t(~code)]);
}
template <class Node>
int32_t codeEnd(const FlowNetwork<Node>& net, int32_t code) {
    return code >= 0 ? int32_t(net.heads[size_t(code)]) : int32_t(net.tails[size_t(~code)]);
}
inline size_t codeArc(int32_t code) { return size_t(code >= 0 ? code : ~code); }

}  // namespace

template <class Node, class Residual, class Price>
LeafPruner<Node, Residual, Price>::LeafPruner(const Network& subNetwork, std::vector<Residual>& subResidual,
                                              std::vector<Residual>& subFlow, std::vector<Price>& nodePrices,
                                              const std::vector<Price>& subCost,
                                              std::vector<Price>& subReducedCost) {
    prune(subNetwork, subResidual, subFlow, nodePrices, subCost, subReducedCost);
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::prune(const Network& subNetwork, std::vector<Residual>& subResidual,
                                              std::vector<Residual>& subFlow, std::vector<Price>& nodePrices,
                                              const std::vector<Price>& subCost,
                                              std::vector<Price>& subReducedCost) {
    network = &subNetwork;
    residual = &subResidual;
    flow = &subFlow;
    prices = &nodePrices;
    cost = &subCost;
    reducedCost = &subReducedCost;
    const int32_t n = subNetwork.nodeCount;
    degree.assign(size_t(n), 0);
    active.assign(size_t(subNetwork.arcCount), 1);
    leafQueue.assign(size_t(n), 0);
    resizeIota(activeArcs, subNetwork.arcCount);
    activeCount = subNetwork.arcCount;
    queueHead = queueLength = 0;
    removedCost = 0.0;
    removalLog.clear();
    chains.clear();
    directionsKept_ = false;
    touchedMark_.assign(size_t(n), 0);
    touched_.clear();
    for (int32_t v = 0; v < n; ++v) {
        degree[size_t(v)] =
            subNetwork.outDegree[size_t(v)] + subNetwork.inOffsets[size_t(v) + 1] - subNetwork.inOffsets[size_t(v)];
        if (degree[size_t(v)] == 1) leafQueue[size_t(queueLength++)] = v;
    }
    peelDegreeOneNodes();
    while (removeOneWayArcs()) peelDegreeOneNodes();
    contractChains();
    buildCoreNetwork();
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::peelDegreeOneNodes() {
    const Network& net = *network;
    while (queueHead < queueLength) {
        const int32_t v = leafQueue[size_t(queueHead++)];
        if (degree[size_t(v)] != 1) continue;  // lost its last arc after it was queued
        int32_t code = INT32_MIN;
        for (int32_t a = net.outOffsets[size_t(v)]; a < net.outOffsets[size_t(v) + 1] && code == INT32_MIN; ++a)
            if (active[size_t(a)] != 0) code = a;
        for (int32_t k = net.inOffsets[size_t(v)]; k < net.inOffsets[size_t(v) + 1] && code == INT32_MIN; ++k) {
            const int32_t a = net.inArcs[size_t(k)];
            if (active[size_t(a)] != 0) code = ~a;
        }
        const int32_t other = codeEnd(net, code);
        removalLog.push_back({0, code});
        --degree[size_t(v)];
        if (--degree[size_t(other)] == 1) leafQueue[size_t(queueLength++)] = other;
        active[codeArc(code)] = 0;
        if (directionsKept_) {
            countArcWays(codeArc(code), -1);
            touchNode(v);
            touchNode(other);
        }
    }
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::compactActiveArcs() {
    // Without a branch per arc: each entry is written to the next free slot, which only an
    // active arc takes.
    int32_t* const arcs = activeArcs.data();
    const uint8_t* const isActive = active.data();
    int32_t kept = 0;
    for (int32_t i = 0; i < activeCount; ++i) {
        const int32_t a = arcs[i];
        arcs[kept] = a;
        kept += int32_t(isActive[a] != 0);
    }
    activeCount = kept;
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::touchNode(int32_t v) {
    if (touchedMark_[size_t(v)] != 0) return;
    touchedMark_[size_t(v)] = 1;
    touched_.push_back(v);
}

template <class Node, class Residual, class Price>
inline void LeafPruner<Node, Residual, Price>::countArcWays(int32_t a, int32_t change) {
    const Network& net = *network;
    Ways& tail = ways_[size_t(net.tails[size_t(a)])];
    Ways& head = ways_[size_t(net.heads[size_t(a)])];
    // Without branches: the counts of a direction the arc does not open change by 0.
    const int32_t forward = int32_t((*residual)[size_t(a)] > Residual(0)) * change;
    const int32_t backward = int32_t((*flow)[size_t(a)] > Residual(0)) * change;
    tail.leave += forward;
    head.enter += forward;
    tail.enter += backward;
    head.leave += backward;
}

template <class Node, class Residual, class Price>
bool LeafPruner<Node, Residual, Price>::removeOneWayArcs() {
    const Network& net = *network;
    // Bit 2: flow can leave the node along a residual arc; bit 1: flow can enter it.
    const auto oneWay = [](uint8_t bits) { return bits == 1 || bits == 2; };
    if (!directionsKept_) {
        // Every node's count of active arcs along which flow can leave it and enter it; each
        // removal from here on takes its arc out of the counts.
        ways_.assign(size_t(net.nodeCount), Ways{});
        for (int32_t i = 0; i < activeCount; ++i) {
            const int32_t a = activeArcs[size_t(i)];
            if (active[size_t(a)] != 0) countArcWays(a, 1);
        }
        directions_.resize(size_t(net.nodeCount));
        oneWayNodes_.clear();
        for (int32_t v = 0; v < net.nodeCount; ++v) {
            directions_[size_t(v)] = ways_[size_t(v)].bits();
            if (oneWay(directions_[size_t(v)])) oneWayNodes_.push_back(v);
        }
    } else {
        // Only the nodes that lost arcs in the last pass can have changed direction bits, and
        // only they can be one-way now.
        oneWayNodes_.clear();
        for (const int32_t v : touched_) {
            directions_[size_t(v)] = ways_[size_t(v)].bits();
            if (oneWay(directions_[size_t(v)])) oneWayNodes_.push_back(v);
        }
    }
    // The pass's candidates are the active arcs of the one-way nodes, in increasing order, as a
    // sweep of every active arc would meet them: marked in a bit per arc, then read off the
    // marked words in order (which clears them again).
    candidateBits_.resize((size_t(net.arcCount) + 63) / 64, 0);
    size_t lowWord = candidateBits_.size(), highWord = 0;
    const auto mark = [&](int32_t a) {
        const size_t w = size_t(a) >> 6;
        candidateBits_[w] |= uint64_t(1) << (a & 63);
        lowWord = std::min(lowWord, w);
        highWord = std::max(highWord, w);
    };
    for (const int32_t v : oneWayNodes_) {
        for (int32_t a = net.outOffsets[size_t(v)]; a < net.outOffsets[size_t(v) + 1]; ++a)
            if (active[size_t(a)] != 0) mark(a);
        for (int32_t k = net.inOffsets[size_t(v)]; k < net.inOffsets[size_t(v) + 1]; ++k)
            if (active[size_t(net.inArcs[size_t(k)])] != 0) mark(net.inArcs[size_t(k)]);
    }
    candidates_.clear();
    for (size_t w = lowWord; w <= highWord && w < candidateBits_.size(); ++w) {
        for (uint64_t bits = candidateBits_[w]; bits != 0; bits &= bits - 1)
            candidates_.push_back(int32_t(w * 64 + size_t(__builtin_ctzll(bits))));
        candidateBits_[w] = 0;
    }
    const int32_t* candidates = candidates_.data();
    const int32_t candidateCount = int32_t(candidates_.size());
    for (const int32_t v : touched_) touchedMark_[size_t(v)] = 0;
    touched_.clear();
    bool removed = false;
    for (int32_t i = 0; i < candidateCount; ++i) {
        const int32_t a = candidates[i];
        const int32_t t = int32_t(net.tails[size_t(a)]), h = int32_t(net.heads[size_t(a)]);
        if (oneWay(directions_[size_t(t)])) removalLog.push_back({directions_[size_t(t)], a});
        else if (oneWay(directions_[size_t(h)])) removalLog.push_back({directions_[size_t(h)], ~a});
        else continue;
        active[size_t(a)] = 0;
        countArcWays(a, -1);
        --degree[size_t(t)];
        --degree[size_t(h)];
        touchNode(t);
        touchNode(h);
        removed = true;
    }
    directionsKept_ = true;
    return removed;
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::contractChains() {
    const Network& net = *network;
    const int32_t n = net.nodeCount;
    candidate_.assign(size_t(n), 0);
    for (int32_t v = 0; v < n; ++v) candidate_[size_t(v)] = degree[size_t(v)] == 2;
    if (visited_.size != n) {
        visited_ = NodeMarkList<int32_t>(n);
        component_ = NodeMarkList<int32_t>(n);
    }
    visited_.clear();
    component_.clear();
    neighbours_.resize(size_t(std::max(n, 2)));
    // The first active arc of v not leading to a node the test refuses, as a code leaving v
    // (out-arcs first, in network order, then in-arcs in list order); INT32_MIN for none.
    const auto leave = [&](int32_t v, auto&& refused) {
        const int32_t first = net.outOffsets[size_t(v)];
        for (int32_t a = first; a < first + net.outDegree[size_t(v)]; ++a)
            if (active[size_t(a)] != 0 && !refused(int32_t(net.heads[size_t(a)]))) return a;
        for (int32_t k = net.inOffsets[size_t(v)]; k < net.inOffsets[size_t(v) + 1]; ++k) {
            const int32_t a = net.inArcs[size_t(k)];
            if (active[size_t(a)] != 0 && !refused(int32_t(net.tails[size_t(a)]))) return ~a;
        }
        return INT32_MIN;
    };
    for (int32_t i = 0; i < n; ++i) {
        if (candidate_[size_t(i)] == 0 || visited_.contains(i)) continue;
        visited_.add(i);
        component_.clear();
        component_.add(i);
        int32_t first = -1, second = -1;
        for (int32_t k = 0; k < component_.count; ++k) {
            const int32_t node = component_.members[size_t(k)];
            const int32_t count = net.adjacentNodes(active.data(), neighbours_.data(), node);
            for (int32_t j = 0; j < count; ++j) {
                const int32_t next = neighbours_[size_t(j)];
                if (candidate_[size_t(next)] != 0) {
                    visited_.add(next);
                    component_.add(next);
                } else if (first < 0) {
                    first = node;
                } else if (second < 0) {
                    second = node;
                }
            }
        }
        if (first < 0 || second < 0 || first == second) continue;  // a ring, or one node

        ChainArc<Residual, Price> chain;
        const int32_t start = leave(first, [&](int32_t y) { return component_.contains(y); });
        if (start == INT32_MIN) continue;
        // The start code leaves `first` towards the outside node; the path runs the other way.
        chain.first = codeEnd(net, start);
        chain.arcs.push_back(~start);
        // Every inner node has exactly two active arc ends, so each step has one way on: the
        // walk reaches `second` after at most count - 1 steps, then leaves the path.
        int32_t previous = chain.first, current = first;
        for (int32_t steps = 0; steps < component_.count; ++steps) {
            const int32_t code = leave(current, [&](int32_t y) { return y == previous; });
            if (code == INT32_MIN) break;
            chain.arcs.push_back(code);
            previous = current;
            current = codeEnd(net, code);
            if (previous == second) break;
        }
        if (previous != second) continue;  // not a simple path: left as it is
        chain.last = current;

        double pathCost = 0.0, pathReducedCost = 0.0;
        bool firstCode = true;
        for (int32_t code : chain.arcs) {
            const size_t a = codeArc(code);
            const double sign = code >= 0 ? 1.0 : -1.0;
            pathCost += sign * double((*cost)[a]);
            pathReducedCost += sign * double((*reducedCost)[a]);
            const Residual along = code >= 0 ? (*residual)[a] : (*flow)[a];
            const Residual against = code >= 0 ? (*flow)[a] : (*residual)[a];
            chain.residual = firstCode ? along : std::min(chain.residual, along);
            chain.flow = firstCode ? against : std::min(chain.flow, against);
            firstCode = false;
        }
        if (chain.residual == Residual(0) && chain.flow == Residual(0)) continue;
        chain.cost = Price(pathCost);
        chain.reducedCost = Price(pathReducedCost);
        for (int32_t code : chain.arcs) active[codeArc(code)] = 0;
        chains.push_back(std::move(chain));
    }
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::buildCoreNetwork() {
    const Network& net = *network;
    compactActiveArcs();
    keptArcCount = activeCount;
    const size_t total = size_t(activeCount) + chains.size();
    // The kept arcs are in network order already (tails ascending); the chain arcs, in order
    // of their first node, are merged in after the kept arcs of the same tail: the order a
    // stable sort of kept arcs then chains by tail gives. Tails, heads, positions and the
    // four arrays are written in one pass.
    chainOrder_.resize(chains.size());
    for (size_t k = 0; k < chains.size(); ++k) chainOrder_[k] = int32_t(k);
    std::stable_sort(chainOrder_.begin(), chainOrder_.end(),
                     [this](int32_t x, int32_t y) { return chains[size_t(x)].first < chains[size_t(y)].first; });
    coreTails_.resize(total);
    coreHeads_.resize(total);
    corePosition_.resize(total);
    coreResidual.resize(total);
    coreFlow.resize(total);
    coreCost.resize(total);
    coreReducedCost.resize(total);
    size_t p = 0;
    const auto placeChain = [&](int32_t k) {
        const ChainArc<Residual, Price>& chain = chains[size_t(k)];
        coreTails_[p] = Node(chain.first);
        coreHeads_[p] = Node(chain.last);
        corePosition_[size_t(keptArcCount) + size_t(k)] = int32_t(p);
        coreResidual[p] = chain.residual;
        coreFlow[p] = chain.flow;
        coreCost[p] = chain.cost;
        coreReducedCost[p] = chain.reducedCost;
        ++p;
    };
    size_t nextChain = 0;
    for (int32_t i = 0; i < activeCount; ++i) {
        const size_t a = size_t(activeArcs[size_t(i)]);
        const int32_t t = int32_t(net.tails[a]);
        while (nextChain < chainOrder_.size() && chains[size_t(chainOrder_[nextChain])].first < t)
            placeChain(chainOrder_[nextChain++]);
        coreTails_[p] = net.tails[a];
        coreHeads_[p] = net.heads[a];
        corePosition_[size_t(i)] = int32_t(p);
        coreResidual[p] = (*residual)[a];
        coreFlow[p] = (*flow)[a];
        coreCost[p] = (*cost)[a];
        coreReducedCost[p] = (*reducedCost)[a];
        ++p;
    }
    while (nextChain < chainOrder_.size()) placeChain(chainOrder_[nextChain++]);
    coreNetwork.rebuildOrdered(coreTails_, coreHeads_);
    coreNetwork.arcPosition.swap(corePosition_);
    coreSupplies.assign(size_t(coreNetwork.nodeCount), 0.0);
    if constexpr (std::is_same_v<Residual, uint16_t>) {
        // 16-bit flows: every partial sum is a whole number far below 2^53, exact in any
        // order, so whole-number sums give the supplies the arc-by-arc walk in double gives.
        wholeSupplies_.assign(size_t(coreNetwork.nodeCount), 0);
        for (int32_t j = 0; j < coreNetwork.arcCount; ++j) {
            const int64_t f = int64_t(coreFlow[size_t(j)]);
            wholeSupplies_[size_t(coreNetwork.tails[size_t(j)])] += f;
            wholeSupplies_[size_t(coreNetwork.heads[size_t(j)])] -= f;
        }
        for (size_t v = 0; v < coreSupplies.size(); ++v) coreSupplies[v] = double(wholeSupplies_[v]);
    } else {
        for (int32_t j = 0; j < coreNetwork.arcCount; ++j) {
            const double f = double(coreFlow[size_t(j)]);
            coreSupplies[size_t(coreNetwork.tails[size_t(j)])] += f;
            coreSupplies[size_t(coreNetwork.heads[size_t(j)])] -= f;
        }
    }
    // The removed arcs that carry flow, listed without a branch per arc; the others add zeros,
    // which change no sum in order (one starting at +0 never becomes -0).
    carrying_.resize(size_t(net.arcCount));
    int32_t carryingCount = 0;
    for (int32_t a = 0; a < net.arcCount; ++a) {
        carrying_[size_t(carryingCount)] = a;
        carryingCount += int32_t(active[size_t(a)] == 0) & int32_t((*flow)[size_t(a)] != Residual(0));
    }
    removedCost = 0.0;
    for (int32_t k = 0; k < carryingCount; ++k) {
        const size_t a = size_t(carrying_[size_t(k)]);
        removedCost += double((*cost)[a]) * double((*flow)[a]);
    }
    for (const ChainArc<Residual, Price>& chain : chains) {
        double pathCost = 0.0;
        for (int32_t code : chain.arcs)
            pathCost += code >= 0 ? double((*cost)[size_t(code)]) : -double((*cost)[size_t(~code)]);
        removedCost -= double(chain.flow) * pathCost;
    }
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::expandSolution() {
    const Network& net = *network;
    std::vector<Residual>& res = *residual;
    std::vector<Residual>& flw = *flow;
    std::vector<Price>& price = *prices;
    const std::vector<int32_t>& position = coreNetwork.arcPosition;
    for (int32_t i = 0; i < keptArcCount; ++i) {
        const size_t s = size_t(activeArcs[size_t(i)]);
        res[s] = coreResidual[size_t(position[size_t(i)])];
        flw[s] = coreFlow[size_t(position[size_t(i)])];
    }
    const auto travelCost = [this](int32_t code) {
        return code >= 0 ? (*cost)[size_t(code)] : Price(-(*cost)[size_t(~code)]);
    };
    for (int32_t i = keptArcCount; i < coreNetwork.arcCount; ++i) {
        const ChainArc<Residual, Price>& chain = chains[size_t(i - keptArcCount)];
        const size_t q = size_t(position[size_t(i)]);
        // Unsigned 16-bit changes wrap, and so do the updates: the results are those of
        // signed arithmetic.
        const Residual delta = Residual(coreFlow[q] - chain.flow);
        for (int32_t code : chain.arcs) {
            const size_t a = codeArc(code);
            if (code >= 0) {
                res[a] = Residual(res[a] - delta);
                flw[a] = Residual(flw[a] + delta);
            } else {
                res[a] = Residual(res[a] + delta);
                flw[a] = Residual(flw[a] - delta);
            }
        }
        // Inner nodes: reduced cost 0 along the path, except at the first arc at a bound
        // (or the last arc), which takes the chain arc's reduced cost.
        bool atBound = false;
        int32_t u = chain.first;
        for (size_t k = 0; k + 1 < chain.arcs.size(); ++k) {
            const int32_t code = chain.arcs[k];
            const int32_t v = codeEnd(net, code);
            const size_t a = codeArc(code);
            const Residual along = code >= 0 ? res[a] : flw[a];
            const Residual against = code >= 0 ? flw[a] : res[a];
            const Price reached = Price(travelCost(code) + price[size_t(u)]);
            if (!atBound && !(present(along) && present(against))) {
                price[size_t(v)] = Price(reached - coreReducedCost[q]);
                atBound = true;
            } else {
                price[size_t(v)] = reached;
            }
            u = v;
        }
    }
    for (auto entry = removalLog.rbegin(); entry != removalLog.rend(); ++entry) {
        const Price t = Price(price[size_t(codeEnd(net, entry->code))] - travelCost(entry->code));
        Price& removed = price[size_t(codeStart(net, entry->code))];
        if (entry->kind == 0) removed = t;
        else if (entry->kind == 1 && removed > t) removed = t;
        else if (entry->kind == 2 && removed < t) removed = t;
    }
    std::vector<Price>& rc = *reducedCost;
    for (int32_t j = 0; j < net.arcCount; ++j)
        rc[size_t(j)] = Price(Price(price[size_t(net.tails[size_t(j)])] + (*cost)[size_t(j)]) -
                              price[size_t(net.heads[size_t(j)])]);
}

#define NETFLOW_LEAF_PRUNER(Node, Residual, Price) template class LeafPruner<Node, Residual, Price>;
NETFLOW_FOR_EACH_COST_SCALING_VARIANT(NETFLOW_LEAF_PRUNER)
#undef NETFLOW_LEAF_PRUNER

}  // namespace Tarvo
