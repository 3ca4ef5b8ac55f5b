#pragma once
// The late steps of the cost-scaling epsilon loop: network shrinking (arcs whose reduced
// cost is far from zero keep their flow for the rest of the solve and leave the working
// network) and epsilon tightening (an epsilon-optimal flow made epsilon/2-optimal by price
// changes alone, through relabels of admissibly reachable node sets). Included by the
// solver's source file only, which instantiates the variants.
#include <algorithm>
#include <cmath>
#include <vector>

#include "netflow/AdmissibleScan.h"
#include "netflow/CostScalingScans.h"
#include "netflow/CostScalingSolver.h"

namespace Tarvo {

namespace cost_scaling_detail {

// True when a residual arc with reduced cost below -h enters w: an in-arc with forward
// residual and rc < -h, or an out-arc with backward residual and rc > h. Nodes beyond the
// network have no arcs.
template <class Node, class Residual, class Price>
bool nodeViolated(const FlowNetwork<Node>& network, const Residual* fwd, const Residual* bwd, const Price* rc,
                  int32_t w, Price h) {
    if (w >= network.nodeCount) return false;
    for (int32_t k = network.inOffsets[size_t(w)]; k < network.inOffsets[size_t(w) + 1]; ++k) {
        const int32_t a = network.inArcs[size_t(k)];
        if (present(fwd[a]) && rc[a] < -h) return true;
    }
    for (int32_t a = network.outOffsets[size_t(w)]; a < network.outOffsets[size_t(w) + 1]; ++a)
        if (present(bwd[a]) && rc[a] > h) return true;
    return false;
}

}  // namespace cost_scaling_detail

template <class Node, class Residual, class Price>
void CostScalingSolver<Node, Residual, Price>::relabelReachableSet(const Network& network, const Residual* fwd,
                                                                   const Residual* bwd, Price* rc, Price* price,
                                                                   int32_t root, NodeMarkList<Node>& work,
                                                                   Price delta) {
    work.clear();
    work.add(root);
    for (int32_t i = 0; i < work.count; ++i) {
        const int32_t u = int32_t(work.members[size_t(i)]);
        for (int32_t a = network.outOffsets[size_t(u)]; a < network.outOffsets[size_t(u) + 1]; ++a)
            if (admissibleForward(fwd[a], rc[a])) work.add(int32_t(network.heads[size_t(a)]));
        for (int32_t k = network.inOffsets[size_t(u)]; k < network.inOffsets[size_t(u) + 1]; ++k) {
            const int32_t a = network.inArcs[size_t(k)];
            if (admissibleReverse(bwd[a], rc[a])) work.add(int32_t(network.tails[size_t(a)]));
        }
    }
    if (work.count > network.nodeCount / 10) {
        // A large set: one sweep over every arc.
        std::vector<float> change(size_t(network.nodeCount), 0.0f);
        const float step = -float(delta);
        for (int32_t i = 0; i < work.count; ++i) change[size_t(work.members[size_t(i)])] = step;
        network.applyPriceChange(change, price, rc);
        return;
    }
    for (int32_t i = 0; i < work.count; ++i) {
        const int32_t v = int32_t(work.members[size_t(i)]);
        price[v] = price[v] - delta;
        for (int32_t a = network.outOffsets[size_t(v)]; a < network.outOffsets[size_t(v) + 1]; ++a)
            rc[a] = rc[a] - delta;
        for (int32_t k = network.inOffsets[size_t(v)]; k < network.inOffsets[size_t(v) + 1]; ++k) {
            const int32_t a = network.inArcs[size_t(k)];
            rc[a] = delta + rc[a];
        }
    }
}

template <class Node, class Residual, class Price>
Price CostScalingSolver<Node, Residual, Price>::tightenEpsilon(const Network& network,
                                                               const std::vector<Price>& costs,
                                                               std::vector<Price>& rc, std::vector<Residual>& fwd,
                                                               std::vector<Residual>& bwd,
                                                               std::vector<Price>& price, Price eps) {
    using cost_scaling_detail::nodeViolated;
    using cost_scaling_detail::present;
    const Price h = Price(eps * Price(0.5));
    const int32_t n = network.nodeCount;
    const int32_t m = network.arcCount;
    // A network without nodes (everything shrunk away) has nothing to violate.
    if (n == 0) return h;

    NodeMarkList<Node> violated(n);
    NodeMarkList<Node> work(n);
    for (int32_t a = 0; a < m; ++a) {
        if (present(fwd[size_t(a)]) && rc[size_t(a)] < -h) violated.add(int32_t(network.heads[size_t(a)]));
        if (present(bwd[size_t(a)]) && rc[size_t(a)] > h) violated.add(int32_t(network.tails[size_t(a)]));
    }

    // Relabels w until no violating arc enters it on the given network; false when an
    // admissible cycle through w shows that prices alone cannot repair it.
    const auto repair = [&](const Network& net, Residual* f, Residual* b, Price* r, int32_t w, int32_t& relabels) {
        while (nodeViolated(net, f, b, r, w, h)) {
            relabelReachableSet(net, f, b, r, price.data(), w, work, h);
            ++relabels;
            if (nodeViolated(net, f, b, r, w, h) && !findAdmissibleCycle(net, f, b, r, w, work).empty())
                return false;
        }
        return true;
    };

    if (m / n > options.denseArcsPerNode) {
        const int32_t limit = std::min(n / 10, violated.count);
        const Price nearBound = Price(Price(limit - 1) * h);
        int32_t nearCount = 0;
        int32_t farCount = 0;
        for (int32_t a = 0; a < m; ++a) {
            if (std::fabs(rc[size_t(a)]) >= nearBound) fixedArcs[size_t(farCount++)] = a;
            else freeArcs[size_t(nearCount++)] = a;
        }
        if (farCount >= nearCount) {
            SubNetwork<Node, Price, Residual>& sub = workSubnetwork_;
            sub.assignArcs(freeArcs.data(), nearCount, network, costs.data(), rc.data(), fwd.data(), bwd.data());
            Price result = h;
            int32_t relabels = 0;
            for (int32_t i = 0; i < violated.count; ++i) {
                if (!repair(sub.network, sub.residual.data(), sub.flow.data(), sub.reducedCost.data(),
                            int32_t(violated.members[size_t(i)]), relabels) ||
                    relabels >= limit) {
                    result = eps;
                    break;
                }
            }
            sub.writeBack();
            for (int32_t j = 0; j < farCount; ++j) {
                const int32_t a = fixedArcs[size_t(j)];
                rc[size_t(a)] = Price(Price(price[size_t(network.tails[size_t(a)])] + costs[size_t(a)]) -
                                      price[size_t(network.heads[size_t(a)])]);
            }
            return result;
        }
    }
    int32_t relabels = 0;
    for (int32_t i = 0; i < violated.count; ++i)
        if (!repair(network, fwd.data(), bwd.data(), rc.data(), int32_t(violated.members[size_t(i)]), relabels))
            return eps;
    return h;
}

template <class Node, class Residual, class Price>
void CostScalingSolver<Node, Residual, Price>::shrinkNetwork(Network& network, std::vector<Residual>& fwd,
                                                             std::vector<Residual>& bwd,
                                                             std::vector<Residual>& fullFlows,
                                                             std::vector<Price>& rc, std::vector<Price>& costs,
                                                             std::vector<double>& supplyValues,
                                                             std::vector<int32_t>& arcMap, double& costOffset) {
    using cost_scaling_detail::present;
    const int32_t n = network.nodeCount;
    const int32_t m = network.arcCount;
    for (int32_t j = 0; j < m; ++j) fullFlows[size_t(arcMap[size_t(j)])] = bwd[size_t(j)];

    std::vector<Price> violations;
    for (int32_t j = 0; j < m; ++j) {
        if (present(fwd[size_t(j)]) && rc[size_t(j)] < Price(0)) violations.push_back(rc[size_t(j)]);
        else if (present(bwd[size_t(j)]) && rc[size_t(j)] > Price(0)) violations.push_back(-rc[size_t(j)]);
    }
    std::sort(violations.begin(), violations.end());
    const double share = double(n) * options.reductionFraction;
    const size_t k = double(violations.size()) <= share ? violations.size() : size_t(share);
    // With violations but none to sum, a threshold of 0 would fix the violating arcs too.
    if (k == 0 && !violations.empty()) return;
    double sum = 0.0;
    for (size_t i = 0; i < k; ++i) sum += double(violations[i]);
    if constexpr (std::is_same_v<Price, float>) sum = double(float(sum));
    const double threshold = -sum;

    const ArcSplit split = fixArcs(network, costs.data(), rc.data(), bwd.data(), supplyValues, threshold, fwd.data());
    const int32_t kept = split.freeCount;
    for (int32_t i = 0; i < kept; ++i) arcMap[size_t(i)] = arcMap[size_t(freeArcs[size_t(i)])];
    costOffset += split.fixedCost;

    const ArcIndexMap keptMap{freeArcs.data(), kept};
    costs = keptMap.gather(costs.data());
    rc = keptMap.gather(rc.data());
    fwd = keptMap.gather(fwd.data());
    bwd = keptMap.gather(bwd.data());
    Network smaller = network.extractSubnetwork(freeArcs.data(), kept);
    network.assign(smaller);
}

}  // namespace Tarvo
