#include "netflow/LeafPruner.h"

#include <algorithm>

#include "netflow/CostScalingSolver.h"
#include "netflow/IndexStructures.h"
#include "netflow/NetFlowKernels.h"

namespace Tarvo {

namespace {

// "Present" residual: non-zero for unsigned 16-bit values, positive for the others.
template <class Residual>
bool present(Residual r) {
    if constexpr (std::is_unsigned_v<Residual>) return r != 0;
    else return r > Residual(0);
}

}  // namespace

template <class Node, class Residual, class Price>
LeafPruner<Node, Residual, Price>::LeafPruner(const Network& subNetwork, std::vector<Residual>& subResidual,
                                              std::vector<Residual>& subFlow, std::vector<Price>& nodePrices,
                                              const std::vector<Price>& subCost,
                                              std::vector<Price>& subReducedCost)
    : network(subNetwork),
      residual(subResidual),
      flow(subFlow),
      prices(nodePrices),
      cost(subCost),
      reducedCost(subReducedCost),
      degree(size_t(subNetwork.nodeCount), 0),
      active(size_t(subNetwork.arcCount), 1),
      leafQueue(size_t(subNetwork.nodeCount), 0) {
    const int32_t n = network.nodeCount;
    resizeIota(activeArcs, network.arcCount);
    activeCount = network.arcCount;
    for (int32_t v = 0; v < n; ++v) {
        degree[size_t(v)] = network.outDegree[size_t(v)] + network.inOffsets[size_t(v) + 1] - network.inOffsets[size_t(v)];
        if (degree[size_t(v)] == 1) leafQueue[size_t(queueLength++)] = v;
    }
    peelDegreeOneNodes();
    while (removeOneWayArcs()) peelDegreeOneNodes();
    contractChains();
    buildCoreNetwork();
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::peelDegreeOneNodes() {
    while (queueHead < queueLength) {
        const int32_t v = leafQueue[size_t(queueHead++)];
        if (degree[size_t(v)] != 1) continue;  // lost its last arc after it was queued
        int32_t arc = -1, code = 0, other = 0;
        for (int32_t a = network.outOffsets[size_t(v)]; a < network.outOffsets[size_t(v) + 1]; ++a)
            if (active[size_t(a)] != 0) {
                arc = a;
                code = a;
                other = int32_t(network.heads[size_t(a)]);
                break;
            }
        if (arc < 0)
            for (int32_t k = network.inOffsets[size_t(v)]; k < network.inOffsets[size_t(v) + 1]; ++k) {
                const int32_t a = network.inArcs[size_t(k)];
                if (active[size_t(a)] == 0) continue;
                arc = a;
                code = ~a;
                other = int32_t(network.tails[size_t(a)]);
                break;
            }
        removalLog.push_back({0, code});
        --degree[size_t(v)];
        if (--degree[size_t(other)] == 1) leafQueue[size_t(queueLength++)] = other;
        active[size_t(arc)] = 0;
    }
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::compactActiveArcs() {
    const auto kept = std::remove_if(activeArcs.begin(), activeArcs.begin() + activeCount,
                                     [this](int32_t a) { return active[size_t(a)] == 0; });
    activeCount = int32_t(kept - activeArcs.begin());
}

template <class Node, class Residual, class Price>
bool LeafPruner<Node, Residual, Price>::removeOneWayArcs() {
    compactActiveArcs();
    // Bit 2: flow can leave the node along a residual arc; bit 1: flow can enter it.
    std::vector<uint8_t> directions(size_t(network.nodeCount), 0);
    for (int32_t i = 0; i < activeCount; ++i) {
        const int32_t a = activeArcs[size_t(i)];
        const size_t t = size_t(network.tails[size_t(a)]), h = size_t(network.heads[size_t(a)]);
        if (residual[size_t(a)] > Residual(0)) {
            directions[t] |= 2;
            directions[h] |= 1;
        }
        if (flow[size_t(a)] > Residual(0)) {
            directions[t] |= 1;
            directions[h] |= 2;
        }
    }
    const auto oneWay = [](uint8_t bits) { return bits == 1 || bits == 2; };
    bool removed = false;
    for (int32_t i = 0; i < activeCount; ++i) {
        const int32_t a = activeArcs[size_t(i)];
        const int32_t t = int32_t(network.tails[size_t(a)]), h = int32_t(network.heads[size_t(a)]);
        if (oneWay(directions[size_t(t)])) removalLog.push_back({directions[size_t(t)], a});
        else if (oneWay(directions[size_t(h)])) removalLog.push_back({directions[size_t(h)], ~a});
        else continue;
        active[size_t(a)] = 0;
        --degree[size_t(t)];
        --degree[size_t(h)];
        removed = true;
    }
    return removed;
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::contractChains() {
    const int32_t n = network.nodeCount;
    std::vector<uint8_t> candidate(size_t(n), 0);
    for (int32_t v = 0; v < n; ++v) candidate[size_t(v)] = degree[size_t(v)] == 2;
    NodeMarkList<int32_t> visited(n), component(n);
    std::vector<int32_t> neighbours(size_t(std::max(n, 2)));
    const auto codeEnd = [this](int32_t code) {
        return code >= 0 ? int32_t(network.heads[size_t(code)]) : int32_t(network.tails[size_t(~code)]);
    };
    // The first active arc of v not leading to a node the test refuses, as a code leaving v
    // (out-arcs first, in network order, then in-arcs in list order); -1 - 2^31 for none.
    const auto leave = [&](int32_t v, auto&& refused) {
        const int32_t first = network.outOffsets[size_t(v)];
        for (int32_t a = first; a < first + network.outDegree[size_t(v)]; ++a)
            if (active[size_t(a)] != 0 && !refused(int32_t(network.heads[size_t(a)]))) return a;
        for (int32_t k = network.inOffsets[size_t(v)]; k < network.inOffsets[size_t(v) + 1]; ++k) {
            const int32_t a = network.inArcs[size_t(k)];
            if (active[size_t(a)] != 0 && !refused(int32_t(network.tails[size_t(a)]))) return ~a;
        }
        return INT32_MIN;
    };
    for (int32_t i = 0; i < n; ++i) {
        if (candidate[size_t(i)] == 0 || visited.contains(i)) continue;
        visited.add(i);
        component.clear();
        component.add(i);
        int32_t first = -1, second = -1;
        for (int32_t k = 0; k < component.count; ++k) {
            const int32_t node = component.members[size_t(k)];
            const int32_t count = network.adjacentNodes(active.data(), neighbours.data(), node);
            for (int32_t j = 0; j < count; ++j) {
                const int32_t next = neighbours[size_t(j)];
                if (candidate[size_t(next)] != 0) {
                    visited.add(next);
                    component.add(next);
                } else if (first < 0) {
                    first = node;
                } else if (second < 0) {
                    second = node;
                }
            }
        }
        if (first < 0 || second < 0 || first == second) continue;  // a ring, or one node

        ChainArc<Residual, Price> chain;
        const int32_t start = leave(first, [&](int32_t y) { return component.contains(y); });
        if (start == INT32_MIN) continue;
        // The start code leaves `first` towards the outside node; the path runs the other way.
        chain.first = codeEnd(start);
        chain.arcs.push_back(~start);
        // Every inner node has exactly two active arc ends, so each step has one way on: the
        // walk reaches `second` after at most count - 1 steps, then leaves the path.
        int32_t previous = chain.first, current = first;
        for (int32_t steps = 0; steps < component.count; ++steps) {
            const int32_t code = leave(current, [&](int32_t y) { return y == previous; });
            if (code == INT32_MIN) break;
            chain.arcs.push_back(code);
            previous = current;
            current = codeEnd(code);
            if (previous == second) break;
        }
        if (previous != second) continue;  // not a simple path: left as it is
        chain.last = current;

        double pathCost = 0.0, pathReducedCost = 0.0;
        bool firstCode = true;
        for (int32_t code : chain.arcs) {
            const int32_t a = code >= 0 ? code : ~code;
            const double sign = code >= 0 ? 1.0 : -1.0;
            pathCost += sign * double(cost[size_t(a)]);
            pathReducedCost += sign * double(reducedCost[size_t(a)]);
            const Residual along = code >= 0 ? residual[size_t(a)] : flow[size_t(a)];
            const Residual against = code >= 0 ? flow[size_t(a)] : residual[size_t(a)];
            chain.residual = firstCode ? along : std::min(chain.residual, along);
            chain.flow = firstCode ? against : std::min(chain.flow, against);
            firstCode = false;
        }
        if (chain.residual == Residual(0) && chain.flow == Residual(0)) continue;
        chain.cost = Price(pathCost);
        chain.reducedCost = Price(pathReducedCost);
        for (int32_t code : chain.arcs) active[size_t(code >= 0 ? code : ~code)] = 0;
        chains.push_back(std::move(chain));
    }
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::buildCoreNetwork() {
    compactActiveArcs();
    const int32_t total = activeCount + int32_t(chains.size());
    std::vector<Node> tails(static_cast<size_t>(total)), heads(static_cast<size_t>(total));
    coreResidual.resize(size_t(total));
    coreFlow.resize(size_t(total));
    coreCost.resize(size_t(total));
    coreReducedCost.resize(size_t(total));
    for (int32_t i = 0; i < activeCount; ++i) {
        const size_t a = size_t(activeArcs[size_t(i)]);
        tails[size_t(i)] = network.tails[a];
        heads[size_t(i)] = network.heads[a];
        coreResidual[size_t(i)] = residual[a];
        coreFlow[size_t(i)] = flow[a];
        coreCost[size_t(i)] = cost[a];
        coreReducedCost[size_t(i)] = reducedCost[a];
    }
    keptArcCount = activeCount;
    for (size_t k = 0; k < chains.size(); ++k) {
        const ChainArc<Residual, Price>& chain = chains[k];
        const size_t i = size_t(keptArcCount) + k;
        tails[i] = Node(chain.first);
        heads[i] = Node(chain.last);
        coreResidual[i] = chain.residual;
        coreFlow[i] = chain.flow;
        coreCost[i] = chain.cost;
        coreReducedCost[i] = chain.reducedCost;
    }
    coreNetwork.build(tails, heads);
    coreNetwork.scatterArcArrays(coreResidual.data(), coreFlow.data(), coreCost.data(), coreReducedCost.data());
    coreSupplies.assign(size_t(coreNetwork.nodeCount), 0.0);
    for (int32_t j = 0; j < coreNetwork.arcCount; ++j) {
        const double f = double(coreFlow[size_t(j)]);
        coreSupplies[size_t(coreNetwork.tails[size_t(j)])] += f;
        coreSupplies[size_t(coreNetwork.heads[size_t(j)])] -= f;
    }
    removedCost = 0.0;
    for (int32_t a = 0; a < network.arcCount; ++a)
        if (active[size_t(a)] == 0) removedCost += double(cost[size_t(a)]) * double(flow[size_t(a)]);
    for (const ChainArc<Residual, Price>& chain : chains) {
        double pathCost = 0.0;
        for (int32_t code : chain.arcs)
            pathCost += code >= 0 ? double(cost[size_t(code)]) : -double(cost[size_t(~code)]);
        removedCost -= double(chain.flow) * pathCost;
    }
}

template <class Node, class Residual, class Price>
void LeafPruner<Node, Residual, Price>::expandSolution() {
    const std::vector<int32_t>& position = coreNetwork.arcPosition;
    for (int32_t i = 0; i < keptArcCount; ++i) {
        const size_t s = size_t(activeArcs[size_t(i)]);
        residual[s] = coreResidual[size_t(position[size_t(i)])];
        flow[s] = coreFlow[size_t(position[size_t(i)])];
    }
    const auto startOf = [this](int32_t code) {
        return code >= 0 ? int32_t(network.tails[size_t(code)]) : int32_t(network.heads[size_t(~code)]);
    };
    const auto endOf = [this](int32_t code) {
        return code >= 0 ? int32_t(network.heads[size_t(code)]) : int32_t(network.tails[size_t(~code)]);
    };
    const auto travelCost = [this](int32_t code) {
        return code >= 0 ? cost[size_t(code)] : Price(-cost[size_t(~code)]);
    };
    for (int32_t i = keptArcCount; i < coreNetwork.arcCount; ++i) {
        const ChainArc<Residual, Price>& chain = chains[size_t(i - keptArcCount)];
        const size_t q = size_t(position[size_t(i)]);
        // Unsigned 16-bit changes wrap, and so do the updates: the results are those of
        // signed arithmetic.
        const Residual delta = Residual(coreFlow[q] - chain.flow);
        for (int32_t code : chain.arcs) {
            const size_t a = size_t(code >= 0 ? code : ~code);
            if (code >= 0) {
                residual[a] = Residual(residual[a] - delta);
                flow[a] = Residual(flow[a] + delta);
            } else {
                residual[a] = Residual(residual[a] + delta);
                flow[a] = Residual(flow[a] - delta);
            }
        }
        bool atBound = false;
        int32_t u = chain.first;
        for (size_t k = 0; k + 1 < chain.arcs.size(); ++k) {
            const int32_t code = chain.arcs[k];
            const int32_t v = endOf(code);
            const size_t a = size_t(code >= 0 ? code : ~code);
            const Residual along = code >= 0 ? residual[a] : flow[a];
            const Residual against = code >= 0 ? flow[a] : residual[a];
            const Price reached = Price(travelCost(code) + prices[size_t(u)]);
            if (!atBound && !(present(along) && present(against))) {
                prices[size_t(v)] = Price(reached - coreReducedCost[q]);
                atBound = true;
            } else {
                prices[size_t(v)] = reached;
            }
            u = v;
        }
    }
    for (auto entry = removalLog.rbegin(); entry != removalLog.rend(); ++entry) {
        const int32_t removed = startOf(entry->code);
        const Price t = Price(prices[size_t(endOf(entry->code))] - travelCost(entry->code));
        Price& price = prices[size_t(removed)];
        if (entry->kind == 0) price = t;
        else if (entry->kind == 1 && price > t) price = t;
        else if (entry->kind == 2 && price < t) price = t;
    }
    for (int32_t j = 0; j < network.arcCount; ++j) reducedCost[size_t(j)] = priceReducedCost(j);
}

template <class Node, class Residual, class Price>
Price LeafPruner<Node, Residual, Price>::priceReducedCost(int32_t a) const {
    return Price(Price(prices[size_t(network.tails[size_t(a)])] + cost[size_t(a)]) -
                 prices[size_t(network.heads[size_t(a)])]);
}

#define NETFLOW_LEAF_PRUNER(Node, Residual, Price) template class LeafPruner<Node, Residual, Price>;
NETFLOW_FOR_EACH_COST_SCALING_VARIANT(NETFLOW_LEAF_PRUNER)
#undef NETFLOW_LEAF_PRUNER

}  // namespace Tarvo
