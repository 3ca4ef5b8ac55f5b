#pragma once
// The push-relabel refine phases of the cost-scaling solver and the bulk relabel they call.
// Included by the solver's source file only, which instantiates the variants.
//
// A phase saturates the arcs outside the band, computes the excesses and scans the active
// nodes largest excess first. A scan pushes along admissible arcs from the node's current
// arc; an emptying push into a node whose excess is exactly 0 goes on with that node at
// once. A node without admissible arcs is relabelled (by -eps, or exactly to its best arc on
// every fifth scan), except on every K-th scan, where a global check ends the phase once the
// open deficits fall below 1e-6 and otherwise runs a bulk relabel. The scans test a node's
// out-arcs and in-arcs four at a time on the phase's residual view (ArcViews.h).
#include <algorithm>
#include <cmath>

#include "netflow/AdmissibleScan.h"
#include "netflow/ArcViews.h"
#include "netflow/CostScalingScans.h"
#include "netflow/NetFlowKernels.h"

namespace Tarvo {

namespace cost_scaling_detail {

// Heap key of an excess: its integer part, saturated at the largest int32.
inline int32_t excessKey(double e) { return e >= 2147483647.0 ? INT32_MAX : int32_t(e); }

}  // namespace cost_scaling_detail

template <class Node, class Residual, class Price>
bool CostScalingSolver<Node, Residual, Price>::initialRefine(int32_t round, const Network& network,
                                                             const std::vector<double>& supply, double stepBase,
                                                             double eps, std::vector<Price>& price,
                                                             const std::vector<Price>&, std::vector<Price>& rc,
                                                             std::vector<Residual>& fwd,
                                                             std::vector<Residual>& bwd, bool zeroBand) {
    return pushRelabel<false>(round, network, supply, stepBase, eps, price.data(), rc.data(), fwd.data(),
                              bwd.data(), zeroBand);
}

template <class Node, class Residual, class Price>
double CostScalingSolver<Node, Residual, Price>::refine(int32_t round, const Network& network,
                                                        const std::vector<double>& supply, double stepBase,
                                                        double eps, std::vector<Price>& price,
                                                        const std::vector<Price>& cost, std::vector<Price>& rc,
                                                        std::vector<Residual>& fwd, std::vector<Residual>& bwd,
                                                        bool zeroBand) {
    pushRelabel<true>(round, network, supply, stepBase, eps, price.data(), rc.data(), fwd.data(), bwd.data(),
                      zeroBand);
    return flowCost(bwd, cost.data());
}

template <class Node, class Residual, class Price>
template <bool Later>
bool CostScalingSolver<Node, Residual, Price>::pushRelabel(int32_t round, const Network& network,
                                                           const std::vector<double>& supply, double stepBase,
                                                           double eps, Price* price, Price* rc, Residual* fwd,
                                                           Residual* bwd, bool zeroBand) {
    using cost_scaling_detail::excessKey;
    const int32_t n = network.nodeCount;
    std::fill(currentArc.begin(), currentArc.end(), Node(0));
    activeHeap.clear();
    nodeMarks.clear();
    // One pass over the arcs saturates them (as saturateArcs) into the packed entries and
    // sums each node's net inflow. With 16-bit flows every partial sum is a whole number far
    // below 2^53, exact in any order: the sums in integers are those the in-list and
    // out-range walk gives in double. The other types take that walk over the saturated
    // backward residuals, which the packing leaves in the array.
    constexpr bool wholeInflows = std::is_same_v<Residual, uint16_t>;
    if constexpr (wholeInflows) inflow_.assign(size_t(n), 0);
    int64_t* const inflow = inflow_.data();
    const Residual cap = cost_scaling_detail::saturationCap<Residual>(flowStep(round, stepBase));
    const double band = zeroBand ? 0.0 : eps;
    const Node* const heads = network.heads.data();
    const Node* const tails = network.tails.data();
    const auto saturate = [&](int32_t a, Price arcRc, Residual& arcFwd, Residual& arcBwd) {
        cost_scaling_detail::saturateArc(double(arcRc), cap, band, arcFwd, arcBwd);
        if constexpr (wholeInflows) {
            inflow[size_t(heads[a])] += int64_t(arcBwd);
            inflow[size_t(tails[a])] -= int64_t(arcBwd);
        }
    };
    const SeparateArcs<Node, Residual, Price> separate{rc, fwd, bwd, heads, tails};
    const View residual = View::pack(network, entries_, entryRanges_, separate, saturate);

    if constexpr (Later) excess.assign(supply.begin(), supply.end());
    else if (excess.size() < size_t(n)) excess.resize(size_t(n), 0.0);
    std::vector<int32_t>& deficits = deficits_;
    deficits.clear();
    const auto inflowOf = [&](int32_t v) {
        if constexpr (wholeInflows) return double(inflow_[size_t(v)]);
        else return network.netInflow(v, bwd);
    };
    for (int32_t v = 0; v < n; ++v) {
        const double e = Later ? excess[size_t(v)] + inflowOf(v) : inflowOf(v) + supply[size_t(v)];
        excess[size_t(v)] = e;
        if (e > 1e-8) activeHeap.pushOrUpdate({excessKey(e), v});
        else if (e < 0.0) deficits.push_back(v);
    }

    const ScanView view{excess.data(), currentArc.data(), residual};
    const bool ended = scanPhase<Later>(network, eps, price, view);
    residual.unpack(network, separate);
    return ended;
}

template <class Node, class Residual, class Price>
template <bool Later>
bool CostScalingSolver<Node, Residual, Price>::scanPhase(const Network& network, double eps, Price* price,
                                                         const ScanView& view) {
    const int32_t n = network.nodeCount;
    std::vector<int32_t> relabelCount;
    if constexpr (!Later) relabelCount.assign(size_t(n), 0);
    int64_t strandedTestAt = 16;
    std::vector<int32_t>& deficits = deficits_;
    // Scans between global checks (at least 1, so that tiny networks have a period).
    int32_t period;
    if constexpr (Later) {
        const double q = double(n) / options.priceUpdateDivisor;
        period = q >= 2147483647.0 ? INT32_MAX : q >= 1.0 ? int32_t(q) : 1;
    } else {
        period = std::max(1, n / 3);
    }
    // The scan counter modulo the period and modulo 5, kept in step with every scan.
    int32_t checkPhase = scanCount % period;
    int32_t exactPhase = scanCount % 5;

    const View& residual = view.residual;
    double* const nodeExcess = view.excess;
    int32_t o = -1;  // the current node
    for (;;) {
        if (o < 0 || !(nodeExcess[o] > 1e-8)) {
            o = -1;
            while (activeHeap.size > 0) {
                const int32_t v = activeHeap.entries[0].node;
                // The scan of v reads these; they are asked for while the heap is restored.
                __builtin_prefetch(nodeExcess + v);
                __builtin_prefetch(residual.ranges + v);
                __builtin_prefetch(view.currentArc + v);
                activeHeap.popTop();
                if (nodeExcess[v] > 1e-8) {
                    o = v;
                    break;
                }
            }
            if (o < 0) return true;
        }
        double t = nodeExcess[o];
        for (;;) {
            const ScanEnd end = scanNode<Later>(view, o, t);
            if (++checkPhase == period) checkPhase = 0;
            if (++exactPhase == 5) exactPhase = 0;
            if (end == ScanEnd::Chain) continue;
            if (end == ScanEnd::Left) {
                o = -1;
                break;
            }
            if (checkPhase == 0) {
                double open = 0.0;
                std::erase_if(deficits, [&](int32_t v) { return !(nodeExcess[v] < 0.0); });
                for (int32_t v : deficits) open -= nodeExcess[v];
                if (open < 1e-6) return true;
                nodeExcess[o] = t;
                // With a check on every scan no single relabel is ever counted: a node that
                // reaches no deficit along residual arcs shows the problem infeasible.
                if (!Later && period == 1 && !reachesDeficitOn(network, o, residual)) return false;
                bulkRelabelOn(network, eps, price, residual);
                break;  // o stays current and is scanned again while it has excess
            }
            Price delta = Price(-eps);
            if (exactPhase == 1) {
                const EntryRange range = residual.ranges[o];
                const auto* const entries = residual.entries + range.first;
                const Price b = bestRelabelValueBy(
                    range.inFirst - range.first, range.end - range.first,
                    [entries](int32_t k) { return std::pair<Residual, Price>(entries[k].along, entries[k].seen); },
                    price[o]);
                delta = Price(Price(double(b) - eps) - price[o]);
            }
            price[o] = Price(price[o] + delta);
            view.currentArc[o] = Node(residual.shiftNode(o, delta, true));
            if constexpr (!Later) {
                // Past n relabels a node that reaches no deficit along residual arcs shows the
                // problem infeasible. One that does may need more: starting from prices 0 a
                // node falls by at most about 4 n eps before it can deliver (arcs cost at most
                // 2 eps), so it gets room up to 8 n + 8 relabels before the phase gives up.
                const int64_t count = ++relabelCount[size_t(o)];
                if (count == int64_t(n) + 1 ? !reachesDeficitOn(network, o, residual) : count > 8 * int64_t(n) + 8)
                    return false;
                // A node relabelled again and again may be cut off from every deficit: one
                // search of the whole network tells, each time some node's count reaches
                // the next power of two from 16 on (so at most about log n searches).
                if (count >= strandedTestAt) {
                    nodeExcess[o] = t;
                    if (excessStrandedOn(network, residual)) return false;
                    strandedTestAt *= 2;
                }
            }
        }
    }
}

template <class Node, class Residual, class Price>
template <bool Later>
typename CostScalingSolver<Node, Residual, Price>::ScanEnd CostScalingSolver<Node, Residual, Price>::scanNode(
    const ScanView& view, int32_t& o, double& t) {
    using cost_scaling_detail::excessKey;
    ++scanCount;
    double* const excessOf = view.excess;
    const View& residual = view.residual;
    const EntryRange range = residual.ranges[o];
    const int32_t first = range.first;
    const int32_t d = range.inFirst - first;
    const int32_t count = range.end - first;
    const int32_t p = int32_t(view.currentArc[o]);

    // Pushes along a direction of residual `along` (the opposite residual `against`) to w.
    // Continue: the scan goes on with the next arc.
    enum class Push { Continue, Chain, Left };
    const auto push = [&](Residual& along, Residual& against, int32_t w, int32_t offset, double threshold) {
        // An emptying push goes on with w: its range and current arc are asked for while the
        // push works out whether it empties.
        __builtin_prefetch(residual.ranges + w);
        __builtin_prefetch(view.currentArc + w);
        if (w == o) {
            // A self-loop moves no excess: its residual simply turns round.
            against = Residual(against + along);
            along = Residual(0);
            return Push::Continue;
        }
        const double r = double(along);
        if (r >= t) {
            along = Residual(r - t);
            against = Residual(double(against) + t);
            excessOf[o] = 0.0;
            view.currentArc[o] = Node(offset);
            if (excessOf[w] == 0.0) {
                o = w;
                return Push::Chain;
            }
            excessOf[w] += t;
            if (excessOf[w] > threshold) activeHeap.pushOrUpdate({excessKey(excessOf[w]), w});
            return Push::Left;
        }
        against = Residual(against + along);
        t -= r;
        excessOf[w] += r;
        along = Residual(0);
        if (excessOf[w] > threshold) activeHeap.pushOrUpdate({excessKey(excessOf[w]), w});
        if (t < 1e-8) {
            excessOf[o] = 0.0;
            return Push::Left;
        }
        return Push::Continue;
    };
    const auto finish = [](Push result) { return result == Push::Chain ? ScanEnd::Chain : ScanEnd::Left; };

    // Four entries at a time (the view's padding covers the last node): the out-arcs, then
    // the in-arcs; a set bit past the node's entries only ends the search.
    const auto directions = residual.directions();
    for (int32_t j = p;; ++j) {
        j = firstAdmissiblePadded(directions, first, j, count);
        if (j >= count) break;
        auto& entry = residual.entries[first + j];
        // The first phase adds an in-arc's tail to the heap only past 1e-8.
        const double threshold = !Later && j >= d ? 1e-8 : 0.0;
        const Push result = push(entry.along, residual.entries[entry.mirror].along, entry.other, j, threshold);
        if (result != Push::Continue) return finish(result);
    }
    return ScanEnd::NoArc;
}

template <class Node, class Residual, class Price>
bool CostScalingSolver<Node, Residual, Price>::reachesDeficitOn(const Network& network, int32_t o,
                                                                const View& view) const {
    using cost_scaling_detail::present;
    std::vector<uint8_t> seen(size_t(network.nodeCount), 0);
    std::vector<int32_t> open{o};
    seen[size_t(o)] = 1;
    while (!open.empty()) {
        const int32_t v = open.back();
        open.pop_back();
        if (excess[size_t(v)] < 0.0) return true;
        const EntryRange range = view.ranges[v];
        for (int32_t i = range.first; i < range.end; ++i) {
            const auto& entry = view.entries[i];
            const int32_t w = int32_t(entry.other);
            if (!present(entry.along) || seen[size_t(w)] != 0) continue;
            seen[size_t(w)] = 1;
            open.push_back(w);
        }
    }
    return false;
}

template <class Node, class Residual, class Price>
bool CostScalingSolver<Node, Residual, Price>::excessStrandedOn(const Network& network, const View& view) {
    using cost_scaling_detail::present;
    const int32_t n = network.nodeCount;
    reachedScratch_.assign(size_t(n), 0);
    openScratch_.clear();
    for (int32_t v = 0; v < n; ++v)
        if (excess[size_t(v)] < 0.0) {
            reachedScratch_[size_t(v)] = 1;
            openScratch_.push_back(v);
        }
    // Backward: w reaches v when the entry w -> v (the mirror of v's entry to w) has residual.
    while (!openScratch_.empty()) {
        const int32_t v = openScratch_.back();
        openScratch_.pop_back();
        const EntryRange range = view.ranges[v];
        for (int32_t i = range.first; i < range.end; ++i) {
            const auto& entry = view.entries[i];
            const int32_t w = int32_t(entry.other);
            if (reachedScratch_[size_t(w)] != 0 || !present(view.entries[entry.mirror].along)) continue;
            reachedScratch_[size_t(w)] = 1;
            openScratch_.push_back(w);
        }
    }
    for (int32_t v = 0; v < n; ++v)
        if (excess[size_t(v)] > 1e-8 && reachedScratch_[size_t(v)] == 0) return true;
    return false;
}

template <class Node, class Residual, class Price>
void CostScalingSolver<Node, Residual, Price>::bulkRelabel(const Network& network, double eps, Price* price,
                                                           Price* rc, const Residual* fwd, const Residual* bwd) {
    const SeparateArcs<Node, Residual, Price> arcs{rc, const_cast<Residual*>(fwd), const_cast<Residual*>(bwd),
                                                   network.heads.data(), network.tails.data()};
    // Packed without saturation: the arrays get back their own residuals.
    const View view = View::pack(network, entries_, entryRanges_, arcs, [](int32_t, Price, Residual&, Residual&) {});
    bulkRelabelOn(network, eps, price, view);
    view.unpack(network, arcs);
}

template <class Node, class Residual, class Price>
void CostScalingSolver<Node, Residual, Price>::bulkRelabelOn(const Network& network, double eps, Price* price,
                                                             const View& view) {
    nodeMarks.clear();
    const int32_t n = network.nodeCount;
    const auto admissible = [](const ResidualEntry<Node, Residual, Price>& entry) {
        return admissibleForward(entry.along, entry.seen);
    };

    if (scanCount % 5 < 3) {
        // Closed set: heap nodes (in slot order) none of whose examined admissible arcs
        // (from the current arc on) leaves the set; each slot is examined once. The
        // admissible entries are found four at a time, as in the scans.
        const auto directions = view.directions();
        for (int32_t i = 0; i < activeHeap.size; ++i) {
            const int32_t v = activeHeap.entries[size_t(i)].node;
            if (nodeMarks.contains(v) || excess[size_t(v)] < 0.0) continue;
            const EntryRange range = view.ranges[v];
            const int32_t count = range.end - range.first;
            bool leaves = false;
            for (int32_t j = int32_t(currentArc[size_t(v)]); !leaves; ++j) {
                j = firstAdmissiblePadded(directions, range.first, j, count);
                if (j >= count) break;
                leaves = !nodeMarks.contains(view.entries[range.first + j].other);
            }
            if (!leaves) nodeMarks.add(v);
        }
        const Price step = Price(-eps);
        for (int32_t i = 0; i < nodeMarks.count; ++i) {
            const int32_t u = int32_t(nodeMarks.members[size_t(i)]);
            price[u] = Price(double(price[u]) - eps);
            currentArc[size_t(u)] = Node(view.shiftNode(u, step, true));
        }
        return;
    }

    // Deficit reach: the deficit nodes and every node that reaches one along admissible arcs
    // (those whose entry at the other end is admissible). That entry holds the negated
    // value, so with whole residuals it can only be admissible where this one's value is
    // above 0: the test on the entry at hand spares most loads of the other.
    for (int32_t v = 0; v < n; ++v)
        if (excess[size_t(v)] < 0.0) nodeMarks.add(v);
    for (int32_t i = 0; i < nodeMarks.count; ++i) {
        const EntryRange range = view.ranges[int32_t(nodeMarks.members[size_t(i)])];
        for (int32_t j = range.first; j < range.end; ++j) {
            const auto& entry = view.entries[j];
            const bool mayEnter = !std::is_integral_v<Residual> || entry.seen > Price(0);
            const int32_t w = int32_t(entry.other);
            if (mayEnter && admissible(view.entries[entry.mirror]) && !nodeMarks.contains(w)) nodeMarks.add(w);
        }
    }
    std::fill(currentArc.begin(), currentArc.end(), Node(0));
    const int32_t reached = nodeMarks.count;
    if (reached > n / 10) {
        // Every node outside the set falls by eps.
        std::vector<float>& change = priceChange_;
        change.assign(size_t(n), float(-eps));
        for (int32_t i = 0; i < reached; ++i) change[size_t(nodeMarks.members[size_t(i)])] = 0.0f;
        view.applyPriceChange(change, price);
        return;
    }
    const Price step = Price(eps);
    for (int32_t i = 0; i < reached; ++i) {
        const int32_t u = int32_t(nodeMarks.members[size_t(i)]);
        price[u] = Price(double(price[u]) + eps);
        view.shiftNode(u, step, false);
    }
}

}  // namespace Tarvo
