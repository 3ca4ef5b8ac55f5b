// Reading ahead of an indexed walk: a pass over the entries of a large sparse matrix meets
// the rows (or columns) of its entries in no order, and each such access would otherwise
// wait for memory once the arrays no longer fit the caches. The walk asks for the element
// of an entry a fixed distance ahead while it works on the current one.
#pragma once

#include <cstdint>

namespace Tarvo {

// How many entries ahead the walks ask for their elements.
constexpr int64_t kPrefetchDistance = 32;

// Asks for base[index[k + kPrefetchDistance]] when that entry lies before `end` and its index
// in [0, bound); a hint only (it never faults and changes no value).
template <class T>
inline void prefetchIndexed(const T* base, const int32_t* index, int64_t k, int64_t end, int32_t bound) {
    if (k + kPrefetchDistance >= end) return;
    const int32_t i = index[k + kPrefetchDistance];
    if (uint32_t(i) < uint32_t(bound)) __builtin_prefetch(base + i);
}

// The same for a walk towards lower k: asks for base[index[k - kPrefetchDistance]].
template <class T>
inline void prefetchIndexedBackward(const T* base, const int32_t* index, int64_t k, int32_t bound) {
    if (k < kPrefetchDistance) return;
    const int32_t i = index[k - kPrefetchDistance];
    if (uint32_t(i) < uint32_t(bound)) __builtin_prefetch(base + i);
}

// The scatter form: entry k + kPrefetchDistance / 2 goes to position slot[index[...]] of the
// arrays `a` and `b`; asks for those positions (slot itself was asked for by prefetchIndexed
// at the full distance). Positions beyond the arrays' ends are never formed: `slot` holds
// positions up to their sizes.
template <class A, class B>
inline void prefetchScatter(A* a, B* b, const int32_t* slot, const int32_t* index, int64_t k, int64_t end,
                            int32_t bound) {
    constexpr int64_t kHalf = kPrefetchDistance / 2;
    if (k + kHalf >= end) return;
    const int32_t i = index[k + kHalf];
    if (uint32_t(i) >= uint32_t(bound)) return;
    __builtin_prefetch(a + slot[i], 1);
    __builtin_prefetch(b + slot[i], 1);
}

}  // namespace Tarvo
