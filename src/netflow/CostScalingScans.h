#pragma once
// The arc scans of the cost-scaling solver: the flow step and arc saturation that start a
// refine phase, the epsilon measure, the best relabel value, the split into fixed and free
// arcs and the admissible-cycle search. Included by the solver's source file only, which
// instantiates the variants.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "netflow/AdmissibleScan.h"
#include "netflow/CostScalingSolver.h"
#include "netflow/NetFlowKernels.h"

namespace Tarvo {

namespace cost_scaling_detail {

// "Present" residual: non-zero for the unsigned 16-bit type, positive for the others.
template <class Residual>
inline bool present(Residual r) {
    if constexpr (std::is_unsigned_v<Residual>) return r != 0;
    else return r > Residual(0);
}

// The largest value a residual of the type may take in a saturation.
template <class Residual>
inline Residual saturationCap(double bound) {
    if constexpr (std::is_floating_point_v<Residual>) {
        return bound < DBL_MAX ? Residual(bound) : Residual(DBL_MAX);  // NaN gives the largest
    } else {
        constexpr double largest = double(std::numeric_limits<Residual>::max());
        return bound < largest ? Residual(int64_t(bound)) : std::numeric_limits<Residual>::max();
    }
}

// One arc of saturateArcs, with reduced cost r and the saturation cap.
template <class Residual>
inline void saturateArc(double r, Residual cap, double band, Residual& fwd, Residual& bwd) {
    if (r < -band) {
        if (bwd < cap) {
            const Residual d = std::min<Residual>(Residual(cap - bwd), fwd);
            bwd = Residual(bwd + d);
            fwd = Residual(fwd - d);
        }
    } else if (r > band) {
        fwd = Residual(fwd + bwd);
        bwd = Residual(0);
    }
}

}  // namespace cost_scaling_detail

template <class Node, class Residual, class Price>
double CostScalingSolver<Node, Residual, Price>::flowStep(int32_t round, double stepBase) {
    double x = stepBase;
    for (int32_t k = round / 2; k > 0; --k) x *= 0.5;
    const double step = std::trunc(x + 0.9999);
    return step > 1.0 ? step : 1.0;
}

template <class Node, class Residual, class Price>
void CostScalingSolver<Node, Residual, Price>::saturateArcs(const Price* rc, double bound, int32_t arcCount,
                                                            Residual* fwd, Residual* bwd, double band) {
    const Residual cap = cost_scaling_detail::saturationCap<Residual>(bound);
    for (int32_t a = 0; a < arcCount; ++a) cost_scaling_detail::saturateArc(double(rc[a]), cap, band, fwd[a], bwd[a]);
}

template <class Node, class Residual, class Price>
Price CostScalingSolver<Node, Residual, Price>::measureEpsilon(int32_t arcCount, const Price* rc,
                                                               const Residual* fwd, const Residual* bwd,
                                                               Price bound) {
    using cost_scaling_detail::present;
    const auto violation = [&](int32_t a) {
        Price v = Price(0);
        if (present(fwd[a]) && -rc[a] > v) v = -rc[a];
        if (present(bwd[a]) && rc[a] > v) v = rc[a];
        return v;
    };
    Price largest = (arcCount & 1) != 0 ? violation(arcCount - 1) : Price(0);
    const int32_t paired = arcCount & ~1;
    for (int32_t a = 0; a < paired; ++a) {
        const Price v = violation(a);
        largest = std::max(largest, v);
        if (v >= bound) break;
    }
    return largest;
}

template <class Node, class Residual, class Price>
Price CostScalingSolver<Node, Residual, Price>::bestRelabelValue(int32_t first, int32_t end, const Residual* fwd,
                                                                 const Residual* bwd, int32_t inCount,
                                                                 const int32_t* inList, const Price* rc, Price p) {
    const int32_t outCount = end - first;
    return bestRelabelValueBy(
        outCount, outCount + inCount,
        [&](int32_t k) {
            if (k < outCount) return std::pair<Residual, Price>(fwd[first + k], rc[first + k]);
            const int32_t a = inList[k - outCount];
            return std::pair<Residual, Price>(bwd[a], Price(-rc[a]));
        },
        p);
}

template <class Node, class Residual, class Price>
template <class DirectionAt>
Price CostScalingSolver<Node, Residual, Price>::bestRelabelValueBy(int32_t outCount, int32_t count,
                                                                   DirectionAt&& at, Price p) {
    using cost_scaling_detail::present;
    // Without a branch per arc: a direction without residual offers -1e10, which never
    // beats the best so far (it starts there).
    constexpr Price none = Price(-1e10);
    const auto better = [&](Price best, int32_t k) {
        const auto [along, seen] = at(k);
        const Price candidate = selectWithoutBranch(present(along), Price(p - seen), none);
        return candidate > best ? candidate : best;
    };
    Price out = none;
    for (int32_t k = outCount - 1; k >= 0; --k) out = better(out, k);
    Price in = none;
    for (int32_t k = outCount; k < count; ++k) in = better(in, k);
    return std::max(out, in);
}

template <class Node, class Residual, class Price>
ArcSplit CostScalingSolver<Node, Residual, Price>::fixArcs(const Network& network, const Price* cost,
                                                           const Price* rc, const Residual* flowValues,
                                                           std::vector<double>& supplyValues, double threshold,
                                                           const Residual* keepViolating) {
    const ArcSplit split = splitArcs(network, cost, rc, flowValues, threshold, keepViolating);
    takeFixedFlows(network, flowValues, split.fixedCount, supplyValues);
    return split;
}

template <class Node, class Residual, class Price>
ArcSplit CostScalingSolver<Node, Residual, Price>::splitArcs(const Network& network, const Price* cost,
                                                             const Price* rc, const Residual* flowValues,
                                                             double threshold, const Residual* keepViolating) {
    using cost_scaling_detail::present;
    ArcSplit split;
    if (keepViolating == nullptr) {
        // Without a branch per arc: each arc is written to both lists and counted in one, and
        // the fixed arcs with flow to a third. Only those add to the cost: the others' terms
        // are zeros, which change no sum in order (one starting at +0 never becomes -0).
        carryingArcs_.resize(freeArcs.size());
        int32_t freeCount = 0, fixedCount = 0, carryingCount = 0;
        int32_t* const freeList = freeArcs.data();
        int32_t* const fixedList = fixedArcs.data();
        int32_t* const carryingList = carryingArcs_.data();
        const int32_t m = network.arcCount;
        for (int32_t a = 0; a < m; ++a) {
            const int32_t fixed = int32_t(!(std::fabs(double(rc[a])) < threshold));
            freeList[freeCount] = a;
            fixedList[fixedCount] = a;
            carryingList[carryingCount] = a;
            freeCount += 1 - fixed;
            fixedCount += fixed;
            carryingCount += fixed & int32_t(flowValues[a] != Residual(0));
        }
        double fixedCost = 0.0;
        for (int32_t k = 0; k < carryingCount; ++k) {
            const int32_t a = carryingArcs_[size_t(k)];
            fixedCost += double(cost[a]) * double(flowValues[a]);
        }
        return {freeCount, fixedCount, fixedCost};
    }
    for (int32_t a = 0; a < network.arcCount; ++a) {
        const bool violating = keepViolating != nullptr && ((present(keepViolating[a]) && rc[a] < Price(0)) ||
                                                            (present(flowValues[a]) && rc[a] > Price(0)));
        if (violating || std::fabs(double(rc[a])) < threshold) {
            freeArcs[size_t(split.freeCount++)] = a;
            continue;
        }
        fixedArcs[size_t(split.fixedCount++)] = a;
        split.fixedCost += double(cost[a]) * double(flowValues[a]);
    }
    return split;
}

template <class Node, class Residual, class Price>
void CostScalingSolver<Node, Residual, Price>::takeFixedFlows(const Network& network, const Residual* flowValues,
                                                              int32_t fixedCount,
                                                              std::vector<double>& supplyValues) const {
    for (int32_t k = 0; k < fixedCount; ++k) {
        const int32_t a = fixedArcs[size_t(k)];
        const double f = double(flowValues[a]);
        supplyValues[size_t(network.tails[size_t(a)])] -= f;
        supplyValues[size_t(network.heads[size_t(a)])] += f;
    }
}

template <class Node, class Residual, class Price>
std::vector<int32_t> CostScalingSolver<Node, Residual, Price>::findAdmissibleCycle(
    const Network& network, const Residual* fwd, const Residual* bwd, const Price* rc, int32_t s,
    NodeMarkList<Node>& marks) {
    const int32_t none = network.noneCode();
    std::vector<int32_t> pred(size_t(network.nodeCount), none);
    marks.clear();
    marks.add(s);
    bool found = false;
    for (int32_t i = 0; i < marks.count && !found; ++i) {
        const int32_t x = int32_t(marks.members[size_t(i)]);
        // Follows one admissible direction to y; true when it closes the cycle at s.
        const auto reach = [&](int32_t y, int32_t code) {
            if (!marks.contains(y)) {
                marks.add(y);
                pred[size_t(y)] = code;
                return false;
            }
            if (y != s) return false;
            pred[size_t(s)] = code;
            return true;
        };
        const int32_t first = network.outOffsets[size_t(x)];
        for (int32_t a = first; a < network.outOffsets[size_t(x) + 1] && !found; ++a)
            if (admissibleForward(fwd[a], rc[a])) found = reach(int32_t(network.heads[size_t(a)]), a);
        for (int32_t k = network.inOffsets[size_t(x)]; k < network.inOffsets[size_t(x) + 1] && !found; ++k) {
            const int32_t a = network.inArcs[size_t(k)];
            if (admissibleReverse(bwd[a], rc[a])) found = reach(int32_t(network.tails[size_t(a)]), ~a);
        }
    }
    marks.clear();
    if (!found) return {};
    return network.tracePredecessorCycle(s, pred.data(), none);
}

}  // namespace Tarvo
