#pragma once
// The state of the positive-definite solver: the supernodal structure from the analysis,
// every supernode cut into block columns and blocks with their dependency counts, the maps
// of the caller's values into the factor, the factor itself and the results of the last
// call.
//
// Vocabulary (permuted numbering, 1-based). A supernode's row list is cut into bands of
// blk_size positions; its columns into block columns of blk_size columns (the last one
// narrower). Block column c covers bands c..nbands; a block is its part in one band, the
// first one (its diagonal block) holding the triangle of its own columns. Each block
// column is one dense array holding U = L^T column-major with its width w as leading
// dimension: row position r (0-based from the block column's first row) and column k
// (0-based) at 1-based position r*w + k + 1. Its blocks are consecutive row ranges.
#include <omp.h>

#include <atomic>
#include <cstdint>

#include "supernodal/KolmLock.h"
#include "supernodal/KolmMemory.h"
#include "supernodal/interface/KolmRecords.h"

namespace Tarvo::Kolm {

struct SUPERNODE_STRUCT {
    int64_t first_block = 0;
    int64_t last_block = 0;
    int32_t blk_size = 0;
    int32_t first_col = 0;
    int32_t last_col = 0;
    KArray<int32_t> rows;  // own columns, then the rows below, ascending
    int32_t n_children = 0;
    KArray<int32_t> children;  // ascending
    int32_t parent = 0;        // -1 for a root
    int32_t first_desc = 0;    // smallest supernode of the subtree

    int32_t nrows() const { return int32_t(rows.size()); }
    int32_t ncols() const { return last_col - first_col + 1; }
    int32_t nbands() const { return (nrows() - 1) / blk_size + 1; }
    int32_t nblkcols() const { return (ncols() - 1) / blk_size + 1; }
};

// One block. deps_left counts the events the block still waits for during a
// factorisation (-1 once its own job is issued, -2 once done); the backward solve uses
// it as its dependency counter and leaves it at 0.
struct COL_BLK_STRUCT {
    int32_t blk_col = 0;
    int32_t n_rows = 0;
    int32_t n_cols = 0;
    int64_t diag_block = 0;
    int32_t n_deps = 0;
    int64_t self = 0;
    int64_t last_block = 0;
    int32_t supernode = 0;
    int64_t offset = 0;  // 1-based position of its first value in the block column
    std::atomic<int32_t> deps_left{0};
    KolmLock lock;   // deps_left and the issuing of the block's job
    KolmLock lock2;  // the turn of the updates added into the block's values
};

struct MAP_SPD_TO_FACTOR_STRUCT {
    int64_t n_entries = 0;
    // Pair k: entries[2k-1] = position in the block column's values, entries[2k] = index
    // of the caller's value.
    KArray<int64_t> entries;
};

struct BLK_COL_IN_FACTOR {
    KArray<double> values;
    KArray<double> d;  // pivots of the L*D*L^T kind
};

// A factorisation worker's buffers, grown on demand and never shrunk.
struct THREADED_BUFFER {
    KArray<double> prod;
    KArray<int32_t> col_map;
    KArray<int32_t> row_map;
    KArray<double> scaled;  // D-scaled copy of a source block (L*D*L^T kind)
    KArray<double> rhs;     // forward products of a block's rows (right-hand sides)
};

struct KOLM_SPD_INTERNAL_STRUCT {
    KArray<COL_BLK_STRUCT> blocks;
    KArray<int32_t> thread_status;  // 0..T-1
    int64_t n_blocks = 0;
    KOLM_SPD_INFO stats = defaultSpdInfo();
    int32_t max_block_dim = 0;
    int32_t n = 0;
    KArray<SUPERNODE_STRUCT> supernodes;  // -1..nsuper; -1 and 0 are sentinels
    int32_t n_blk_cols = 0;
    KArray<BLK_COL_IN_FACTOR> blk_cols;
    KArray<MAP_SPD_TO_FACTOR_STRUCT> maps;
    KArray<logical32> dropped;
    // The updates each block receives: the source block columns of block b are
    // update_src[update_start[b] .. update_start[b + 1] - 1], ascending (a block column
    // sends a block at most one update), and update_rank at the same places their places
    // in the order in which the factorisation adds them into b (0 first).
    KArray<int64_t> update_start;  // 1..n_blocks + 1
    KArray<int32_t> update_src;
    KArray<int32_t> update_rank;

    KOLM_SPD_INTERNAL_STRUCT() = default;
    KOLM_SPD_INTERNAL_STRUCT(const KOLM_SPD_INTERNAL_STRUCT&) = delete;
    KOLM_SPD_INTERNAL_STRUCT& operator=(const KOLM_SPD_INTERNAL_STRUCT&) = delete;
    ~KOLM_SPD_INTERNAL_STRUCT();

    int32_t nsuper() const { return int32_t(supernodes.allocated() ? supernodes.hi() : 0); }
};

// Releases the factor, the blocks (destroying their locks), the supernodes and the
// per-thread status array; the state's scalars and stats stay.
void KOLM_SPD_SOLVER_mp_FREE_SPD(KOLM_SPD_INTERNAL_STRUCT& state);
// Everything: FREE_SPD, the maps and dropped flags, and the default record.
void resetSpdState(KOLM_SPD_INTERNAL_STRUCT& state);
int32_t KOLM_SPD_GET_ORDER(const KOLM_SPD_INTERNAL_STRUCT& state);

// The positive-definite analysis (the lower triangle's pattern, 1-based, and a
// permutation that it overwrites with the final order); rebuilds the state.
void KOLM_SPD_SOLVER_mp_ANALYZE_SPD_MATRIX(int32_t n, Arr1<const int32_t> colptr,
                                           Arr1<const int32_t> rowind, Arr1<int32_t> perm,
                                           KOLM_SPD_INTERNAL_STRUCT& state,
                                           const SPD_OPTIONS_STRUCT& options,
                                           KOLM_SPD_INFO& info);

// The position of source block column src in the update list of block b: its rank among
// the updates of b, or -1 when src sends b nothing.
int64_t updateRank(const KOLM_SPD_INTERNAL_STRUCT& state, int64_t b, int32_t src);

// Block size of a supernode of ncols columns for the option block_size.
int32_t supernodeBlockSize(int32_t block_size, int32_t ncols);

}  // namespace Tarvo::Kolm
