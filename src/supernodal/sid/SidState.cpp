#include "supernodal/sid/SidState.h"

namespace Tarvo::Kolm::sid {

void releaseColumnBlocks(KOLM_SID_INTERNAL_STRUCT& state) {
    if (state.blk_cols.allocated())
        for (int64_t k = state.blk_cols.lo(); k <= state.blk_cols.hi(); ++k)
            if (state.blk_cols[k].lock_ready) {
                omp_destroy_lock(&state.blk_cols[k].lock);
                state.blk_cols[k].lock_ready = false;
            }
    state.blk_cols.release();
}

void KOLM_SID_SOLVER_mp_FREE_SID(KOLM_SID_INTERNAL_STRUCT& state) {
    releaseColumnBlocks(state);
    state.num_blk_cols = 0;
    if (state.blocks.allocated()) {
        for (int64_t b = 1; b <= state.blocks_with_locks; ++b)
            omp_destroy_lock(&state.blocks[b].lock);
        state.blocks_with_locks = 0;
        state.blocks.release();
    }
    state.num_blocks = 0;
    state.supernodes.release();
    state.thread_info.release();
}

void resetSidState(KOLM_SID_INTERNAL_STRUCT& state) {
    KOLM_SID_SOLVER_mp_FREE_SID(state);
    state.maps.release();
    state.saved_info = defaultSidInfo();
    state.max_block_rows = state.max_block_cols = 0;
    state.n = 0;
    state.structure_ready = false;
}

KOLM_SID_INTERNAL_STRUCT::~KOLM_SID_INTERNAL_STRUCT() { KOLM_SID_SOLVER_mp_FREE_SID(*this); }

int32_t KOLM_SID_GET_ORDER(const KOLM_SID_INTERNAL_STRUCT& state) { return state.n; }

void copyKeptStatistics(const KOLM_SID_INFO& from, KOLM_SID_INFO& to) {
    to.rank = from.rank;
    to.reserved_20 = from.reserved_20;
    to.num_delayed = from.num_delayed;
    to.nnz_factor = from.nnz_factor;
    to.op_count = from.op_count;
    to.num_negative = from.num_negative;
    to.num_supernodes = from.num_supernodes;
    to.num_perturbed = from.num_perturbed;
    to.num_2x2 = from.num_2x2;
    to.job_pool_used = from.job_pool_used;
    to.stat = from.stat;
    to.min_pivot = from.min_pivot;
}

}  // namespace Tarvo::Kolm::sid
