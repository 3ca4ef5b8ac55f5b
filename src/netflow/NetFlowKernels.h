#pragma once
// Small numeric routines of the min-cost-flow solvers: reduced-cost shifts around one node,
// the cost of a flow, the largest entry of an index array, the rounding digits of real
// data, and the vector and clock helpers the algorithms share.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/platform/Platform.h"

namespace Tarvo {

// `chosen ? a : b` through the values' bits, so that no branch decides it (a select of
// floating-point values otherwise compiles to one).
template <class Value>
inline Value selectWithoutBranch(bool chosen, Value a, Value b) {
    using Bits = std::conditional_t<sizeof(Value) == 4, uint32_t, uint64_t>;
    const Bits mask = Bits(0) - Bits(chosen);
    return std::bit_cast<Value>((std::bit_cast<Bits>(a) & mask) | (std::bit_cast<Bits>(b) & ~mask));
}

// The offset from start of the first arc of start .. end-1 whose value is below 0, or
// end - start when there is none; four arcs per branch while four remain.
template <class Value, class RcAt>
inline int32_t firstNegativeOffset(RcAt&& rcAt, int32_t start, int32_t end) {
    const auto negative = [&rcAt](int32_t a) { return unsigned(rcAt(a) < Value(0)); };
    int32_t i = start;
    for (; i + 3 < end; i += 4) {
        const unsigned mask = negative(i) | negative(i + 1) << 1 | negative(i + 2) << 2 | negative(i + 3) << 3;
        if (mask != 0) return i - start + __builtin_ctz(mask);
    }
    for (; i < end; ++i)
        if (negative(i) != 0) return i - start;
    return end - start;
}

// After the price of a node changed by d: adds d to rcAt(a) for the arcs a of the range
// start .. end-1 (the node's out-range) and subtracts d from rcAt(list[j]) for j < count (its
// in-arcs). With wantFirst set and start < end, returns the offset from start of the first
// range arc whose value is now below 0, or end - start when there is none; otherwise 0.
// `rcAt(a)` gives a reference to arc a's value. Inline: the refine phases call it on every
// relabel.
template <class Value, class RcAt>
inline int32_t shiftIncidentReducedCostsBy(RcAt&& rcAt, int32_t start, int32_t end, const int32_t* list,
                                           int32_t count, Value d, bool wantFirst) {
    for (int32_t i = start; i < end; ++i) rcAt(i) += d;
    for (int32_t j = 0; j < count; ++j) rcAt(list[j]) -= d;
    if (!wantFirst || start >= end) return 0;
    return firstNegativeOffset<Value>(rcAt, start, end);
}

// The same on an array of values.
template <class Value>
inline int32_t shiftIncidentReducedCosts(int32_t start, int32_t end, const int32_t* list, int32_t count,
                                         Value* values, Value d, bool wantFirst) {
    return shiftIncidentReducedCostsBy([values](int32_t a) -> Value& { return values[a]; }, start, end, list, count,
                                       d, wantFirst);
}

// Sum over every flow entry of flow * cost in double, as two partial sums (even positions,
// starting with the last term when the length is odd, and odd positions) added at the end.
template <class Flow, class Cost>
double flowCost(const std::vector<Flow>& flow, const Cost* cost);

// Largest entry; 2147483647 for an empty array.
int32_t maxValue_I32(const int32_t* values, int64_t count);

// Decimal places of real capacities, for the rounding step 0.3 / 10^places of the
// contraction solver. Always 10: the perturbation rounding is tuned to the step 3e-11.
int32_t decimalPlaces(const std::vector<double>& values);

// Multiplies every element by factor.
void scaleVector(double factor, std::vector<double>& values);

// Resizes to n entries (keeping storage when it shrinks) and sets entry i to i.
void resizeIota(std::vector<int32_t>& values, int32_t n);

// Seconds since a count of the run control's 100-ns ticks.
using platform::secondsSince;

}  // namespace Tarvo
