// Reading ahead of an indexed walk: a pass over the entries of a large sparse matrix meets
// the rows (or columns) of its entries in no order, and each such access would otherwise
// wait for memory once the arrays no longer fit the caches. The walk asks for the element
// of an entry a fixed distance ahead while it works on the current one.
#pragma once

#include <cstdint>

namespace Tarvo {

// How many entries ahead the walks ask for their elements.
constexpr int64_t kPrefetchDistance = 16;

// Asks for base[index[k + kPrefetchDistance]] when that entry lies before `end` and its index
// in [0, bound); a hint only (it never faults and changes no value).
template <class T>
inline void prefetchIndexed(const T* base, const int32_t* index, int64_t k, int64_t end, int32_t bound) {
    if (k + kPrefetchDistance >= end) return;
    const int32_t i = index[k + kPrefetchDistance];
    if (uint32_t(i) < uint32_t(bound)) __builtin_prefetch(base + i);
}

}  // namespace Tarvo
