#pragma once
// Symbolic analysis of the Kolm solver: the expansion of a one-triangle pattern to both
// triangles, and the analysis that turns a full symmetric pattern and a fill-reducing
// order into the supernodal structure of its Cholesky-type factor (final order, supernodes
// with their tree and row lists, size figures). Integer work only; all indices 1-based.
#include <cstdint>

#include "supernodal/KolmMemory.h"
#include "supernodal/interface/KolmRecords.h"

namespace Tarvo::Kolm {

// Expands, in place, a lower-triangle pattern (every row index at least its column index)
// into the pattern of both triangles: every off-diagonal entry also stands mirrored in
// the column named by its row, every diagonal entry stays once. `rowind` (and `values`)
// need room for 2*nnz - d entries, d being the number of diagonal entries; `work` holds
// n entries. Mirrored values are copies, sign-inverted when `negate` points to 1.
// No checks, nothing allocated.
void KOLM_EXPAND_SYMMETRIC_PATTERN(int32_t n, Arr1<int32_t> rowind, Arr1<int32_t> colptr,
                                   Arr1<int32_t> work, Arr1<double> values = {},
                                   const int32_t* negate = nullptr);

// Options of the analysis. The real defaults are single-precision values widened.
struct ANA_OPTIONS_STRUCT {
    int32_t amalg_method = 1;
    int32_t nrelax1 = 4;
    int32_t nrelax2 = 16;
    int32_t nrelax3 = 48;
    double zrelax1 = double(0.8f);
    double zrelax2 = double(0.1f);
    double zrelax3 = double(0.05f);
    double zero_scale = double(1.15f);
    int32_t max_small_cols = 16;
    int32_t msg_unit = 6;
    int32_t msg_unit2 = 6;
    logical32 empty_col_error = kFalse;
    logical32 compress = kFalse;
    logical32 sort_rows = kFalse;
    logical32 reorder_columns = kFalse;
};

// The symbolic analysis of the full symmetric pattern (colptr, rowind) in the order perm
// (perm(i) = position of column i), which it overwrites with the final order. Outputs,
// allocated here (released first when they hold storage): nsuper; xsuper(1..nsuper+1),
// first position of each supernode; sparent(1..nsuper), parent supernode or nsuper+1 for
// a root; xlindx(1..nsuper+1) and lindx, the row list of each supernode (its own
// positions first). info: 0; +1 empty columns placed last (they belong to no supernode);
// -1 allocation failure (stat set when given); -2 empty columns with empty_col_error;
// -99 internal inconsistency (a row list whose count differs from the column counts).
// nnzl and opcount receive the entries of L and the sum of squared column counts.
// With anaopt.compress, columns with identical patterns are grouped and the smaller
// weighted graph is analysed when that removes more than a third of the nodes. block_len
// (by column, optional): on entry the length of each block at its first column in the
// order perm; the columns of a block stay consecutive and in one supernode; on return
// the length of the final block of every column. block_len switches compression off
// (info + 2).
void KOLM_ANA_mp_SYMBOLIC_ANALYSIS(int32_t n, Arr1<const int32_t> colptr,
                                   Arr1<const int32_t> rowind, Arr1<int32_t> perm,
                                   int32_t& nsuper, KArray<int32_t>& xsuper,
                                   KArray<int32_t>& sparent, KArray<int64_t>& xlindx,
                                   KArray<int32_t>& lindx, const ANA_OPTIONS_STRUCT& anaopt,
                                   int32_t& info, int32_t* stat = nullptr,
                                   int64_t* nnzl = nullptr, int64_t* opcount = nullptr,
                                   int32_t* block_len = nullptr);

// Steps of the analysis, exposed for tests. Positions 1..n; node n+1 is the virtual root.

// Gathers the row list of every supernode into xlindx/lindx (allocated by the caller with
// nsuper+1 and sum(rowcount) entries) and checks each against rowcount; a mismatch writes
// one line to anaopt.msg_unit (when positive) and sets info = -99. Never writes past
// the end of lindx. With xnode (compressed graph: position q stands for the expanded
// positions xnode(q)..xnode(q+1)-1) the lists and counts are in expanded positions.
void build_row_lists(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                     Arr1<const int32_t> perm, Arr1<const int32_t> iperm, int32_t nsuper,
                     Arr1<const int32_t> xsuper, Arr1<const int32_t> sparent,
                     Arr1<const int32_t> rowcount, Arr1<int64_t> xlindx, Arr1<int32_t> lindx,
                     const ANA_OPTIONS_STRUCT& anaopt, int32_t& info, int32_t& stat,
                     Arr1<const int32_t> xnode = {});

// The factor's entries and operation count from the supernode partition and row counts.
void factor_statistics(int32_t nsuper, Arr1<const int32_t> xsuper,
                       Arr1<const int32_t> rowcount, int64_t* nnzl, int64_t* opcount);

}  // namespace Tarvo::Kolm
