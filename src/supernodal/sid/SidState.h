#pragma once
// The state of the indefinite solver (P A P^T = L D L^T with 1x1 and 2x2 pivots): the
// supernodal structure from the analysis, every supernode cut into column blocks and
// blocks with their dependency counters, the maps of the caller's values into the factor
// storage, the factor itself and the results of the last call.
//
// Blocked layout (pivot order, 1-based). A supernode of width w and block size h has
// ceil(w/h) column blocks of h columns (the last one narrower) and its row list is cut
// into row blocks of h positions; column block j consists of the blocks of row blocks
// j..nrb, its diagonal block first. Blocks are numbered over the whole factor supernode by
// supernode, column block by column block, downwards; column blocks likewise.
//
// Storage of a column block before its factorisation: its `values` hold its rows one
// after the other, `num_cols` entries each (row position r, column c at 1 + r*width + c).
// The first column block of a supernode without children is instead assembled straight
// into a column-major front (leading dimension the supernode's row count). After its
// factorisation a column block's `values` hold, for each of the m rows of its front in
// the order of `front_rows`, the `num_eliminated` entries of that row of L, followed by
// the columns it left uneliminated (m entries each), which the next column block of the
// supernode or the parent takes over as delayed columns.
#include <omp.h>

#include <cstdint>

#include "supernodal/KolmMemory.h"
#include "supernodal/interface/KolmRecords.h"

namespace Tarvo::Kolm::sid {

struct SUPERNODE_STRUCT {
    int64_t first_block = 0;
    int64_t last_block = 0;
    int32_t block_size = 0;  // h, a multiple of 8
    int32_t first_col = 0;
    int32_t last_col = 0;
    KArray<int32_t> rows;  // own columns first, then the rows below, ascending
    int32_t num_children = 0;
    KArray<int32_t> children;  // ascending
    int32_t num_delayed = 0;   // columns passed on to the parent by the last factorisation
    int32_t parent = -1;       // -1 for a root
    int32_t first_descendant = 0;
    int32_t next_in_child_list = -1;

    int32_t num_rows() const { return int32_t(rows.size()); }
    int32_t width() const { return last_col - first_col + 1; }
    int32_t num_row_blocks() const { return (num_rows() - 1) / block_size + 1; }
    int32_t num_col_blocks() const { return (width() - 1 + block_size) / block_size; }
};

struct COL_BLK_STRUCT {
    int32_t blk_col = 0;
    int32_t num_rows = 0;
    int32_t num_cols = 0;
    int64_t diag_block = 0;
    int32_t pending = 0;  // operations that must reach the block (from the analysis)
    int64_t self = 0;
    int64_t last_in_blk_col = 0;
    int32_t supernode = 0;
    int64_t offset = 0;        // 1-based start in its column block's values (analysis layout)
    logical32 done = kFalse;   // its values hold data
    int64_t front_offset = 0;  // 1-based start once the column block's front has n columns a row
    omp_lock_t lock;           // guards additions into the block
};

struct BLK_COL_IN_FACTOR {
    int32_t num_front_cols = 0;
    int64_t diag_block = 0;
    int32_t pending_updates = 0;  // update jobs still to come; -1 once its own job is pushed
    int32_t index_in_supernode = 0;
    int32_t num_eliminated = 0;
    int32_t num_rows = 0;
    int32_t solve_offset = 0;
    int32_t child_list = -1;
    KArray<int32_t> front_rows;
    omp_lock_t lock;  // guards pending_updates
    bool lock_ready = false;
    KArray<double> values;
    KArray<double> d_inverse;  // two values per eliminated pivot
};

struct MAP_SID_TO_FACTOR_STRUCT {
    int64_t num_entries = 0;
    // Pair k: entries[2k-1] = destination position, entries[2k] = caller's value index.
    KArray<int64_t> entries;
};

// The statistics of one factorisation thread.
struct FACTOR_STATS_STRUCT {
    int32_t num_delayed = 0;
    int64_t factor_ops = 0;
    int64_t factor_entries = 0;
    int32_t num_negative = 0;
    int32_t num_forced = 0;
    int32_t num_perturbed = 0;
    int32_t num_two_by_two = 0;
    int32_t num_zero = 0;
    double min_pivot_ratio = -1.0;
    double log_abs_det = 0.0;
    int32_t det_sign = 1;
};

struct KOLM_SID_INTERNAL_STRUCT {
    KArray<COL_BLK_STRUCT> blocks;
    KArray<int32_t> thread_info;  // 0..T-1
    int64_t num_blocks = 0;
    KOLM_SID_INFO saved_info = defaultSidInfo();
    int32_t max_block_rows = 0;
    int32_t max_block_cols = 0;
    int32_t n = 0;
    KArray<SUPERNODE_STRUCT> supernodes;  // -1..num_supernodes; -1 and 0 are sentinels
    int32_t num_blk_cols = 0;
    KArray<BLK_COL_IN_FACTOR> blk_cols;
    KArray<MAP_SID_TO_FACTOR_STRUCT> maps;
    int64_t blocks_with_locks = 0;
    bool structure_ready = false;  // the last analysis completed (status 0 or 2)

    KOLM_SID_INTERNAL_STRUCT() = default;
    KOLM_SID_INTERNAL_STRUCT(const KOLM_SID_INTERNAL_STRUCT&) = delete;
    KOLM_SID_INTERNAL_STRUCT& operator=(const KOLM_SID_INTERNAL_STRUCT&) = delete;
    ~KOLM_SID_INTERNAL_STRUCT();

    int32_t num_supernodes() const {
        return int32_t(supernodes.allocated() ? supernodes.hi() : 0);
    }
};

// Destroys the locks of the column blocks and blocks and releases the factor, the blocks,
// the supernodes and the per-thread codes; the maps and saved_info stay.
void KOLM_SID_SOLVER_mp_FREE_SID(KOLM_SID_INTERNAL_STRUCT& state);
// Everything, back to the default record.
void resetSidState(KOLM_SID_INTERNAL_STRUCT& state);
int32_t KOLM_SID_GET_ORDER(const KOLM_SID_INTERNAL_STRUCT& state);

// Releases blk_cols with the locks of those that hold them.
void releaseColumnBlocks(KOLM_SID_INTERNAL_STRUCT& state);

// The info fields a factorisation keeps in the state and every later call reports.
void copyKeptStatistics(const KOLM_SID_INFO& from, KOLM_SID_INFO& to);

}  // namespace Tarvo::Kolm::sid
