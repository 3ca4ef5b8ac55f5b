// The optimality test of the scaling solvers: a label-correcting shortest-path search on
// the residual network whose settled labels are price corrections, and which cancels the
// first negative cycle it proves.
#include <algorithm>

#include "netflow/FlowNetwork.h"
#include "netflow/LabelCorrecting.h"

namespace Tarvo {

namespace {

// A forward residual above the first and a flow above the second make residual arcs.
constexpr double kForwardResidualFloor = 1e-8;
constexpr double kBackwardResidualFloor = 1e-6;

// A label is lowered only when it falls by more than the margin: 1e-5 in single
// precision, the product 10 * 1e-6 (one unit in the last place below 1e-5) in double.
template <class Price>
Price feasibilityMargin() {
    if constexpr (std::is_same_v<Price, float>) return 1e-5f;
    else return 10.0 * 1e-6;
}

}  // namespace

template <class Price, class Residual>
double augmentCycle(const Price* reducedCost, Residual* residual, Residual* flow,
                    const std::vector<int32_t>& cycle) {
    if (cycle.empty()) return 0.0;
    Residual bottleneck = std::numeric_limits<Residual>::max();
    double length = 0.0;
    for (int32_t code : cycle) {
        if (code >= 0) {
            bottleneck = std::min(bottleneck, residual[code]);
            length += double(reducedCost[code]);
        } else {
            bottleneck = std::min(bottleneck, flow[~code]);
            length -= double(reducedCost[~code]);
        }
    }
    for (int32_t code : cycle) {
        const int32_t a = code >= 0 ? code : ~code;
        if (code >= 0) {
            residual[a] = Residual(residual[a] - bottleneck);
            flow[a] = Residual(flow[a] + bottleneck);
        } else {
            flow[a] = Residual(flow[a] - bottleneck);
            residual[a] = Residual(residual[a] + bottleneck);
        }
    }
    return double(bottleneck) * length;
}

template <class Node>
template <class Price, class Residual>
bool FlowNetwork<Node>::findFeasiblePrices(const Price* reducedCost, std::vector<Price>& labels,
                                           Residual* residual, Residual* flow, Price eps,
                                           int32_t limit, double marginGiven) const {
    const int32_t n = nodeCount;
    const int32_t m = arcCount;
    const Price margin = marginGiven < 0.0 ? feasibilityMargin<Price>() : Price(marginGiven);
    const int64_t budget = std::max<int64_t>(limit, 30 * int64_t(n));

    // Backward residual arcs by in-arc slot, fixed for the whole call.
    std::vector<uint8_t> slotHasFlow(static_cast<size_t>(m));
    for (int32_t s = 0; s < m; ++s)
        slotHasFlow[size_t(s)] = double(flow[inArcs[size_t(s)]]) > kBackwardResidualFloor;

    LabelCorrecting<Node, Price> search(*this, labels, Price(n) * eps);
    for (int32_t a = 0; a < m; ++a) {
        const int32_t t = int32_t(tails[size_t(a)]);
        const int32_t h = int32_t(heads[size_t(a)]);
        const Price c = reducedCost[a];
        if (double(residual[a]) > kForwardResidualFloor && c < 0 &&
            labels[size_t(h)] > (labels[size_t(t)] + c) + margin)
            search.lower(h, labels[size_t(t)] + c, a, t);
        if (double(flow[a]) > kBackwardResidualFloor && c > 0 && labels[size_t(t)] > (labels[size_t(h)] - c) + margin)
            search.lower(t, labels[size_t(h)] - c, ~a, h);
    }

    for (int64_t i = 1; !search.open.empty(); ++i) {
        if (i > budget) return true;
        const std::vector<int32_t> cycle = search.cycleAtTop(i);
        if (!cycle.empty()) {
            augmentCycle(reducedCost, residual, flow, cycle);
            return true;
        }
        const int32_t v = int32_t(search.open.top().node);
        search.open.popTop();
        const Price base = labels[size_t(v)];
        const int32_t first = outOffsets[size_t(v)];
        for (int32_t a = first; a < first + outDegree[size_t(v)]; ++a) {
            if (!(double(residual[a]) > kForwardResidualFloor)) continue;
            const int32_t w = int32_t(heads[size_t(a)]);
            const Price label = base + reducedCost[a];
            if (labels[size_t(w)] > label + margin) search.lower(w, label, a, v);
        }
        for (int32_t s = inOffsets[size_t(v)]; s < inOffsets[size_t(v) + 1]; ++s) {
            if (slotHasFlow[size_t(s)] == 0) continue;
            const int32_t a = inArcs[size_t(s)];
            const int32_t w = int32_t(tails[size_t(a)]);
            const Price label = base - reducedCost[a];
            if (labels[size_t(w)] > label + margin) search.lower(w, label, ~a, v);
        }
    }
    return false;
}

template <class Node>
template <class Residual>
bool FlowNetwork<Node>::certifyPrices(const double* costs, double* prices, Residual* residual, Residual* flow,
                                      double presence, double tolerance, int32_t searches, int32_t budget) const {
    // Residual arcs as the search sees them, or fewer.
    const double forwardPresence = std::max(presence, kForwardResidualFloor);
    const double backwardPresence = std::max(presence, kBackwardResidualFloor);
    std::vector<double> rc(static_cast<size_t>(arcCount)), labels;
    for (int32_t search = 0; search < searches; ++search) {
        double worst = 0.0;
        for (int32_t a = 0; a < arcCount; ++a) {
            const double value = costs[a] + prices[size_t(tails[size_t(a)])] - prices[size_t(heads[size_t(a)])];
            rc[size_t(a)] = value;
            if (double(residual[a]) > forwardPresence) worst = std::max(worst, -value);
            if (double(flow[a]) > backwardPresence) worst = std::max(worst, value);
        }
        if (worst <= tolerance) return true;
        if (!findFeasiblePrices(rc.data(), labels, residual, flow, worst, budget, 0.25 * tolerance))
            for (int32_t v = 0; v < nodeCount; ++v) prices[v] += labels[size_t(v)];
    }
    return false;
}

template bool FlowNetwork<NodeN32>::certifyPrices(const double*, double*, uint16_t*, uint16_t*, double, double,
                                                  int32_t, int32_t) const;
template bool FlowNetwork<NodeN32>::certifyPrices(const double*, double*, int32_t*, int32_t*, double, double,
                                                  int32_t, int32_t) const;
template bool FlowNetwork<NodeN32>::certifyPrices(const double*, double*, double*, double*, double, double,
                                                  int32_t, int32_t) const;

#define NETFLOW_FEASIBLE_PRICES(Node, Price, Residual)                                        \
    template bool FlowNetwork<Node>::findFeasiblePrices(const Price*, std::vector<Price>&,     \
                                                        Residual*, Residual*, Price, int32_t, \
                                                        double) const;
// The seven cost-scaling tags: N16S, N16D, N16I, N16R, N32S, N32I, N32R.
NETFLOW_FEASIBLE_PRICES(NodeN16, float, uint16_t)
NETFLOW_FEASIBLE_PRICES(NodeN16, float, int32_t)
NETFLOW_FEASIBLE_PRICES(NodeN16, double, int32_t)
NETFLOW_FEASIBLE_PRICES(NodeN16, double, double)
NETFLOW_FEASIBLE_PRICES(NodeN32, double, uint16_t)
NETFLOW_FEASIBLE_PRICES(NodeN32, double, int32_t)
NETFLOW_FEASIBLE_PRICES(NodeN32, double, double)
#undef NETFLOW_FEASIBLE_PRICES

template double augmentCycle(const float*, uint16_t*, uint16_t*, const std::vector<int32_t>&);
template double augmentCycle(const float*, int32_t*, int32_t*, const std::vector<int32_t>&);
template double augmentCycle(const double*, uint16_t*, uint16_t*, const std::vector<int32_t>&);
template double augmentCycle(const double*, int32_t*, int32_t*, const std::vector<int32_t>&);
template double augmentCycle(const double*, double*, double*, const std::vector<int32_t>&);

}  // namespace Tarvo
