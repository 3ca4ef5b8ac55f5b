#include "supernodal/spd/SpdState.h"

#include <algorithm>

namespace Tarvo::Kolm {

int32_t supernodeBlockSize(int32_t block_size, int32_t ncols) {
    const int64_t b = block_size < 1 ? 256 : block_size;
    int64_t q = b * b / std::min<int64_t>(ncols, b);
    q = std::min<int64_t>(q, 1073741823);
    return int32_t((q + 7) / 8 * 8);
}

void KOLM_SPD_SOLVER_mp_FREE_SPD(KOLM_SPD_INTERNAL_STRUCT& state) {
    state.blk_cols.release();
    state.n_blk_cols = 0;
    state.blocks.release();
    state.supernodes.release();
    state.thread_status.release();
    state.update_start.release();
    state.update_src.release();
    state.update_rank.release();
}

void resetSpdState(KOLM_SPD_INTERNAL_STRUCT& state) {
    KOLM_SPD_SOLVER_mp_FREE_SPD(state);
    state.maps.release();
    state.dropped.release();
    state.n_blocks = 0;
    state.stats = defaultSpdInfo();
    state.max_block_dim = 0;
    state.n = 0;
}

KOLM_SPD_INTERNAL_STRUCT::~KOLM_SPD_INTERNAL_STRUCT() { KOLM_SPD_SOLVER_mp_FREE_SPD(*this); }

int64_t updateRank(const KOLM_SPD_INTERNAL_STRUCT& state, int64_t b, int32_t src) {
    const int32_t* first = state.update_src.data() + (state.update_start[b] - 1);
    const int32_t* last = state.update_src.data() + (state.update_start[b + 1] - 1);
    const int32_t* at = std::lower_bound(first, last, src);
    return at != last && *at == src ? state.update_rank[state.update_start[b] + (at - first)] : -1;
}

int32_t KOLM_SPD_GET_ORDER(const KOLM_SPD_INTERNAL_STRUCT& state) { return state.n; }

}  // namespace Tarvo::Kolm
