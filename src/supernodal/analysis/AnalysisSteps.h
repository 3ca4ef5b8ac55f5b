#pragma once
// Steps of the symbolic analysis shared between its source files.
#include <cstdint>

#include "supernodal/analysis/SymbolicAnalysis.h"

namespace Tarvo::Kolm {

// Groups the positions 1..n_nonempty of the postordered tree into supernodes (merging
// children into parents by the amalgamation rule of anaopt) and numbers them: newpos(k)
// is the new position of node k, xsuper/sparent/rowcount describe the supernodes.
// Allocation failure: info = -1 with stat. weight (by position, optional) counts the
// columns a node stands for; code (by position, optional) holds block codes (1 start,
// 2 end, 3 both, 0 inside): a block is contracted onto its end and never split.
void find_supernodes(int32_t n, int32_t n_nonempty, Arr1<const int32_t> etree_parent,
                     Arr1<const int32_t> colcount, Arr1<int32_t> newpos, int32_t& nsuper,
                     Arr1<int32_t> xsuper, Arr1<int32_t> sparent, Arr1<int32_t> rowcount,
                     const ANA_OPTIONS_STRUCT& anaopt, int32_t& info, int32_t& stat,
                     Arr1<const int32_t> weight = {}, Arr1<const int32_t> code = {});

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

// Groups indistinguishable columns (held by the same columns, their own included) into
// nsv supervariables of sizes svar_size(1..nsv), in the order of their first positions,
// and reorders perm/iperm so that the members of each are consecutive; columns no column
// holds (empty ones) go last and lower n_nonempty. Returns an allocation status.
int32_t find_supervariables(int32_t n, int32_t& n_nonempty, Arr1<const int32_t> colptr,
                            Arr1<const int32_t> rowind, Arr1<int32_t> perm,
                            Arr1<int32_t> iperm, int32_t& nsv, Arr1<int32_t> svar_size);

// The pattern of the compressed graph: node k lists the supervariables met in the column
// of its representative, each once. 0 done, -1 allocation failure (stat), -3 capacity
// exceeded.
int32_t compress_pattern(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                         Arr1<const int32_t> iperm, int32_t nsv, Arr1<const int32_t> svar_size,
                         Arr1<int32_t> colptr_c, int64_t capacity, Arr1<int32_t> rowind_c,
                         int32_t& stat);

// Expands the order and the supernode partition of the compressed graph (iperm_c) back to
// the columns. Returns an allocation status.
int32_t expand_supernodes(int32_t n, int32_t nsv, Arr1<const int32_t> svar_size,
                          Arr1<int32_t> perm, Arr1<int32_t> iperm, int32_t nsuper,
                          Arr1<const int32_t> iperm_c, Arr1<int32_t> xsuper);

// Block lengths (by column, at each block's first column in the order) to codes by
// position: 1 start, 2 end, 3 both, 0 inside.
void mark_blocks(int32_t n, Arr1<const int32_t> iperm, Arr1<const int32_t> block_len,
                 Arr1<int32_t> code);

// Moves the empty columns out of their blocks (to the end, as blocks of one) and builds,
// in bigColptr/bigRowind, the pattern with each block's consecutive columns linked.
// Returns an allocation status.
int32_t link_block_columns(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                           KArray<int32_t>& bigColptr, KArray<int32_t>& bigRowind,
                           Arr1<int32_t> perm, Arr1<int32_t> iperm, Arr1<int32_t> code);

// Codes by position to the length of each column's block (lengthByPosition is work).
void unmark_blocks(int32_t n, Arr1<const int32_t> perm, Arr1<const int32_t> code,
                   Arr1<int32_t> lengthByPosition, Arr1<int32_t> block_len);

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
