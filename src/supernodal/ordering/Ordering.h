#pragma once
// Fill-reducing orderings of the Kolm solver: the adjacency graph of a one-triangle
// pattern, approximate minimum degree with dense-row detection (method 1), nested
// dissection by METIS (method 5), and the dispatcher behind the ordering entry. All
// indices 1-based; no state is kept, so concurrent calls are safe.
#include <cstdint>

#include "supernodal/KolmMemory.h"
#include "supernodal/interface/KolmRecords.h"

namespace Tarvo::Kolm {

// Result codes of the ordering service beyond those of the records: a method that is not
// available here, and a pattern with an index outside 1..n.
inline constexpr int32_t kOrderMethodUnavailable = -4;
inline constexpr int32_t kOrderInvalidInput = -3;

// The adjacency lists of both triangles without the diagonal: vertex i's neighbours are
// adjncy(xadj(i) .. xadj(i+1)-1), placed from the end of the list in the order met, so
// each list holds them in reverse order of (column, stored position).
void KOLM_ORD_BUILD_GRAPH(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                          Arr1<int32_t> xadj, Arr1<int32_t> adjncy);

// Approximate minimum degree with dense-row detection on the graph (pe, len) in iw;
// order(i) receives the position of vertex i. iw is destroyed; iwlen >= pfree + n.
void KOLM_ORD_APPROX_MIN_DEGREE(int32_t n, int64_t iwlen, Arr1<int32_t> pe, int32_t& pfree,
                                Arr1<int32_t> len, Arr1<int32_t> iw, Arr1<int32_t> order,
                                const int32_t* control, KOLM_ORDER_INFO& info);

// Count-prefixed lists of both triangles: list i is lstore(lptr(i)) = its length L, then
// its L entries, lists one after another; lptr(n+1) is the first free position. Bit 0 of
// list_opts set drops diagonal entries; clear keeps each as an entry of its own list,
// counts them in ndiag and sets diag_flag(i) = 1 (else -1) when given.
void KOLM_ORD_BUILD_LISTS(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                          Arr1<int32_t> lptr, Arr1<int32_t> lstore, int32_t list_opts,
                          int32_t* ndiag = nullptr, Arr1<int32_t> diag_flag = {});

// Drops repeated entries of each list (a pair stored twice), keeping the first of each
// and the lists contiguous; nothing changes for a valid one-triangle pattern. Returns an
// allocation status.
int32_t removeRepeatedListEntries(int32_t n, Arr1<int32_t> lptr, Arr1<int32_t> lstore);

// Compacts the lists (owners with lptr > 0) that start within lstore(1..used); returns the
// first free position after them and adds one to ncompress.
int32_t KOLM_ORD_COMPRESS_LISTS(int32_t n, Arr1<int32_t> lptr, Arr1<int32_t> lstore,
                                int32_t used, int32_t& ncompress);

// Minimum degree on the quotient graph in lptr/lstore (method 2). On return lptr(i) is
// -parent of a pivot, -r for a variable of the root supervariable r, 0 for a root; nv(i)
// the front order of a pivot, 0 for a merged variable. The storage grows (lstore_len
// follows) when a compression frees too little; a failed growth gives flag -1 or -2.
void KOLM_ORD_MINIMUM_DEGREE(int32_t n, Arr1<int32_t> lptr, KArray<int32_t>& lstore,
                             int64_t& lstore_len, int32_t& lfree, Arr1<int32_t> nv,
                             int32_t mark_max, int32_t& ncompress, double dense_ratio,
                             KOLM_ORDER_INFO& info);

// Postorder of the forest of method 2 (lptr: -parent, or minus the principal for nv = 0):
// perm(i) = position of i; each principal is followed by its merged variables.
void KOLM_ORD_TREE_ORDER(int32_t n, Arr1<int32_t> lptr, Arr1<int32_t> nv, Arr1<int32_t> perm,
                         int32_t tree_option, KOLM_ORDER_INFO& info);

// The pivot-pair ordering of method 4 on the lists of KOLM_ORD_BUILD_LISTS (diagonal
// kept): svsize enters as diag_flag (+1 / -1) and leaves as signed supervariable sizes;
// pdeg receives each pivot's degree (negated for the second variable of a 2x2 pivot),
// plink the tree links (minus the parent; minus the next chain member for a merged
// variable). lstore grows when compression is not enough (lstore_len follows).
void KOLM_ORD_PIVOT_PAIRS(int32_t n, Arr1<int32_t> lptr, KArray<int32_t>& lstore,
                          int64_t& lstore_len, int32_t& lfree, int32_t pair_search_limit,
                          Arr1<int32_t> pdeg, Arr1<int32_t> svsize, Arr1<int32_t> plink,
                          KOLM_ORDER_INFO& info);

// Positions of method 4 from the output of KOLM_ORD_PIVOT_PAIRS; the members of 2x2
// blocks get negative positions. tree_option is the small-node amalgamation threshold.
void KOLM_ORD_PAIR_TREE_ORDER(int32_t n, Arr1<int32_t> plink, Arr1<int32_t> pdeg,
                              Arr1<int32_t> svsize, Arr1<int32_t> perm, int32_t tree_option,
                              KOLM_ORDER_INFO& info);

// One left-to-right exchange pass over a sibling list: a node is exchanged with its next
// sibling when the sibling's key is smaller, so the largest key ends last.
void exchangePassOverSiblings(int32_t& first, Arr1<int32_t> next, Arr1<const int32_t> key);

// Depth-first walk of a forest (child heads `child`, sibling links `next`, 0 ending a
// list; roots(1..nroots) in the order given). enter(v, depth) is called when v is put on
// the path (depth 1 for a root), leave(v, parent, depth) after its subtree (parent 0 for a root).
// stack and cursor are work of n entries; the path is stack(1..depth).
template <class Enter, class Leave>
void walkForest(Arr1<const int32_t> roots, int32_t nroots, Arr1<const int32_t> child,
                Arr1<const int32_t> next, Arr1<int32_t> stack, Arr1<int32_t> cursor,
                Enter&& enter, Leave&& leave) {
    for (int32_t r = 1; r <= nroots; ++r) {
        int32_t top = 1;
        stack[1] = roots[r];
        cursor[roots[r]] = child[roots[r]];
        enter(roots[r], 1);
        while (top > 0) {
            const int32_t v = stack[top];
            const int32_t c = cursor[v];
            if (c != 0) {
                cursor[v] = next[c];
                stack[++top] = c;
                cursor[c] = child[c];
                enter(c, top);
            } else {
                --top;
                leave(v, top > 0 ? stack[top] : 0, top + 1);
            }
        }
    }
}

// Reallocates `array` (1-based) to `wanted` entries keeping entries 1..present. status
// receives (code, detail, run-time status): 0 success; 1 the new length could not be had
// and the array was restored at its present length (wanted reset to present); -11
// allocation failure; -12 release failure; -13 a negative length.
void KOLM_RESIZE_INT_ARRAY(KArray<int32_t>& array, int64_t present, int64_t& wanted,
                           int32_t* status);

// The dispatcher: checks n, sizes and runs the method's passes (1: approximate minimum
// degree; 2: quotient-graph minimum degree and its tree postorder; 4: pivot pairs and
// their tree order; 5: nested dissection after the METIS self-test). perm(i) receives the position
// of column i. min_workspace, when given, is a lower bound for the main workspace.
void KOLM_ORD_COMPUTE_ORDER(int32_t method, int32_t n, Arr1<const int32_t> colptr,
                            Arr1<const int32_t> rowind, Arr1<int32_t> perm,
                            const ORDER_OPTIONS_STRUCT& control, KOLM_ORDER_INFO& info,
                            const int32_t* min_workspace = nullptr);

// True when METIS orders the built-in 3 x 5 grid.
bool KOLM_ORD_METIS_SELF_TEST();

}  // namespace Tarvo::Kolm
