#pragma once
// Steps of the symbolic analysis shared between its source files.
#include <cstdint>

#include "supernodal/analysis/SymbolicAnalysis.h"

namespace Tarvo::Kolm {

// Groups the positions 1..n_nonempty of the postordered tree into supernodes (merging
// children into parents by the amalgamation rule of anaopt) and numbers them: newpos(k)
// is the new position of node k, xsuper/sparent/rowcount describe the supernodes.
// Allocation failure: info = -1 with stat.
void find_supernodes(int32_t n, int32_t n_nonempty, Arr1<const int32_t> etree_parent,
                     Arr1<const int32_t> colcount, Arr1<int32_t> newpos, int32_t& nsuper,
                     Arr1<int32_t> xsuper, Arr1<int32_t> sparent, Arr1<int32_t> rowcount,
                     const ANA_OPTIONS_STRUCT& anaopt, int32_t& info, int32_t& stat);

// Sorts every row list ascending (double transpose). Returns an allocation status.
int32_t sort_supernode_rows(int32_t n, int32_t nsuper, Arr1<const int64_t> xlindx,
                            Arr1<int32_t> lindx);

// Renumbers the positions inside every supernode in the order a postorder of the
// supernodal tree (children with the most rows below first) first meets them, rewriting
// the row lists, iperm and perm; sorts the lists afterwards when `sort` is set.
// Returns an allocation status.
int32_t reorder_supernode_columns(int32_t n, int32_t n_nonempty, Arr1<int32_t> perm,
                                  Arr1<int32_t> iperm, int32_t nsuper,
                                  Arr1<const int32_t> xsuper, Arr1<const int32_t> sparent,
                                  Arr1<const int64_t> xlindx, Arr1<int32_t> lindx, bool sort);

// Stable sort of list(0..count-1) by key, largest key first: insertion sort below 16
// entries, else merge sort through `buffer` (at least count/2 + 1 entries).
template <class Key>
void stableSortDescending(int32_t* list, int32_t count, Key key, int32_t* buffer) {
    if (count < 16) {
        for (int32_t i = 1; i < count; ++i) {
            const int32_t v = list[i];
            const auto kv = key(v);
            int32_t j = i - 1;
            while (j >= 0 && key(list[j]) < kv) {
                list[j + 1] = list[j];
                --j;
            }
            list[j + 1] = v;
        }
        return;
    }
    const int32_t half = (count - 1) / 2 + 1;
    stableSortDescending(list, half, key, buffer);
    stableSortDescending(list + half, count - half, key, buffer);
    for (int32_t i = 0; i < half; ++i) buffer[i] = list[i];
    int32_t a = 0, b = half, out = 0;
    while (a < half && b < count) {
        if (key(list[b]) > key(buffer[a]))
            list[out++] = list[b++];
        else
            list[out++] = buffer[a++];
    }
    while (a < half) list[out++] = buffer[a++];
}

}  // namespace Tarvo::Kolm
