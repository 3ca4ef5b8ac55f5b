// The indefinite analysis: the caller's lower-triangle pattern is copied, expanded to both
// triangles and handed with the pivot order to the symbolic analysis; from its supernodes
// the state gets its column blocks and blocks, the dependency counters of the blocks
// (updates from earlier column blocks of the same supernode and from descendants), and
// the map of every caller entry into the factor storage.
#include <algorithm>
#include <limits>

#include "supernodal/analysis/LowerPattern.h"
#include "supernodal/analysis/SymbolicAnalysis.h"
#include "supernodal/sid/SidFactor.h"

namespace Tarvo::Kolm::sid {

namespace {

// Supernodes from the symbolic analysis; columns it left out (empty ones, placed last)
// become supernodes of their own, whose single pivot the factorisation finds zero.
int32_t buildSupernodes(KOLM_SID_INTERNAL_STRUCT& st, int32_t n, int32_t nsuper,
                        Arr1<const int32_t> xsuper, Arr1<const int32_t> sparent,
                        Arr1<const int64_t> xlindx, Arr1<const int32_t> lindx,
                        int32_t block_size) {
    const int32_t covered = nsuper > 0 ? xsuper[nsuper + 1] - 1 : 0;
    const int32_t total = nsuper + (n - covered);
    if (int32_t rc = st.supernodes.allocate(-1, total)) return rc;
    st.supernodes[0].last_block = 0;
    for (int32_t s = 1; s <= total; ++s) {
        SUPERNODE_STRUCT& S = st.supernodes[s];
        if (s <= nsuper) {
            S.first_col = xsuper[s];
            S.last_col = xsuper[s + 1] - 1;
            S.parent = sparent[s] > nsuper ? -1 : sparent[s];
            const int64_t nrows = xlindx[s + 1] - xlindx[s];
            if (int32_t rc = S.rows.allocate(nrows)) return rc;
            for (int64_t k = 1; k <= nrows; ++k) S.rows[k] = lindx[xlindx[s] + k - 1];
        } else {
            S.first_col = S.last_col = covered + (s - nsuper);
            S.parent = -1;
            if (int32_t rc = S.rows.allocate(1)) return rc;
            S.rows[1] = S.first_col;
        }
        if (S.parent > 0) ++st.supernodes[S.parent].num_children;
        S.block_size = sidBlockSize(block_size, S.width());
        const int64_t nrb = S.num_row_blocks(), ncb = S.num_col_blocks();
        S.first_block = st.supernodes[s - 1].last_block + 1;
        S.last_block = S.first_block - 1 + ncb * nrb - ncb * (ncb - 1) / 2;
    }
    st.num_blocks = total > 0 ? st.supernodes[total].last_block : 0;
    for (int32_t s = 1; s <= total; ++s) {
        SUPERNODE_STRUCT& S = st.supernodes[s];
        if (int32_t rc = S.children.allocate(S.num_children)) return rc;
        S.num_children = 0;
    }
    for (int32_t s = 1; s <= total; ++s) {
        const int32_t p = st.supernodes[s].parent;
        if (p > 0) st.supernodes[p].children[++st.supernodes[p].num_children] = s;
    }
    for (int32_t k = -1; k <= total; ++k) st.supernodes[k].first_descendant = k;
    for (int32_t s = 1; s <= total; ++s) {
        SUPERNODE_STRUCT& P = st.supernodes[st.supernodes[s].parent];
        P.first_descendant = std::min(P.first_descendant, st.supernodes[s].first_descendant);
    }
    return 0;
}

// Blocks with their counters (the j-1 earlier column blocks of the supernode update every
// block of column block j; an off-diagonal block also waits for its diagonal block) and
// initialised locks.
int32_t buildBlocks(KOLM_SID_INTERNAL_STRUCT& st) {
    if (int32_t rc = st.blocks.allocate(st.num_blocks)) return rc;
    st.num_blk_cols = 0;
    st.max_block_rows = st.max_block_cols = 0;
    int64_t b = 1;
    for (int32_t s = 1; s <= st.num_supernodes(); ++s) {
        const SUPERNODE_STRUCT& S = st.supernodes[s];
        const int32_t nrb = S.num_row_blocks(), h = S.block_size;
        for (int32_t j = 1; j <= S.num_col_blocks(); ++j) {
            ++st.num_blk_cols;
            const int32_t cw = std::min(h, S.width() - (j - 1) * h);
            const int64_t f = b, l = b + (nrb - j);
            int64_t offset = 1;
            for (int32_t i = j; i <= nrb; ++i, ++b) {
                COL_BLK_STRUCT& blk = st.blocks[b];
                blk.blk_col = st.num_blk_cols;
                blk.num_rows = std::min(h, S.num_rows() - (i - 1) * h);
                blk.num_cols = cw;
                blk.diag_block = f;
                blk.last_in_blk_col = l;
                blk.self = b;
                blk.supernode = s;
                blk.offset = offset;
                blk.pending = j;
                blk.done = kFalse;
                omp_init_lock(&blk.lock);
                st.blocks_with_locks = b;
                st.max_block_rows = std::max(st.max_block_rows, blk.num_rows);
                st.max_block_cols = std::max(st.max_block_cols, cw);
                offset += int64_t(blk.num_rows) * cw;
            }
            st.blocks[f].pending = j - 1;
        }
    }
    return 0;
}

}  // namespace

int32_t sidBlockSize(int32_t target_block_size, int32_t width) {
    const int64_t nb = target_block_size < 1 ? 256 : target_block_size;
    int64_t q = nb * nb / std::min<int64_t>(width, nb);
    q = std::min<int64_t>(q, 1073741823);
    return int32_t((q + 7) / 8 * 8);
}

void KOLM_SID_SOLVER_mp_COUNT_BLOCK_UPDATES(int32_t& position, int32_t s, int32_t p,
                                            KOLM_SID_INTERNAL_STRUCT& state,
                                            Arr1<const int32_t> lookup) {
    const SUPERNODE_STRUCT& S = state.supernodes[s];
    const SUPERNODE_STRUCT& P = state.supernodes[p];
    const int32_t nrows = S.num_rows(), ncb = S.num_col_blocks();
    while (position <= nrows) {
        const int32_t r = S.rows[position];
        if (r > P.last_col) return;
        const int32_t m = (r - P.first_col) / P.block_size;
        int64_t t = P.first_block;
        for (int32_t step = 0; step < m; ++step) t = state.blocks[t].last_in_blk_col + 1;
        int32_t previous = 0;
        for (int32_t i = position; i <= nrows; ++i) {
            const int32_t a = lookup[S.rows[i]];
            if (a != previous) {
                state.blocks[t - (m + 1) + a].pending += ncb;
                previous = a;
            }
        }
        const int32_t last = std::min(P.first_col + (m + 1) * P.block_size - 1, P.last_col);
        while (position <= nrows && S.rows[position] <= last) ++position;
    }
}

int32_t KOLM_SID_SOLVER_mp_BUILD_FACTOR_MAPS(Arr1<const int32_t> pcolptr,
                                             Arr1<const int32_t> prowind,
                                             KOLM_SID_INTERNAL_STRUCT& state,
                                             Arr1<int32_t> lookup, Arr1<const int64_t> source) {
    for (int32_t s = 1; s <= state.num_supernodes(); ++s) {
        const SUPERNODE_STRUCT& S = state.supernodes[s];
        for (int32_t i = 1; i <= S.num_rows(); ++i) lookup[S.rows[i]] = i - 1;
        int64_t d = S.first_block;
        for (int32_t D = S.first_col; D <= S.last_col; D += S.block_size) {
            const int32_t E = std::min(D + S.block_size - 1, S.last_col);
            const COL_BLK_STRUCT& diag = state.blocks[d];
            MAP_SID_TO_FACTOR_STRUCT& map = state.maps[diag.blk_col];
            map.num_entries = pcolptr[E + 1] - pcolptr[D];
            if (int32_t rc = map.entries.allocate(2 * map.num_entries)) return rc;
            const bool leafFront = S.num_children == 0 && D == S.first_col;
            const int64_t cw = diag.num_cols;
            int64_t t = 0;
            for (int32_t c = D; c <= E; ++c)
                for (int32_t q = pcolptr[c]; q < pcolptr[c + 1]; ++q, ++t) {
                    const int64_t r = lookup[prowind[q]], kc = c - D;
                    map.entries[2 * t + 1] = leafFront ? 1 + kc * S.num_rows() + r
                                                       : diag.offset + (r - (D - S.first_col)) * cw + kc;
                    map.entries[2 * t + 2] = source[q];
                }
            d = diag.last_in_blk_col + 1;
        }
    }
    return 0;
}

void KOLM_SID_SOLVER_mp_ANALYZE_SID_MATRIX(int32_t n, Arr1<const int32_t> colptr,
                                           Arr1<const int32_t> rowind, Arr1<int32_t> perm,
                                           KOLM_SID_INTERNAL_STRUCT& state,
                                           const SID_OPTIONS_STRUCT& options, KOLM_SID_INFO& info) {
    resetSidState(state);
    info.nnz_factor = info.op_count = 0;
    info.flag = info.num_supernodes = info.reserved_20 = info.stat = 0;
    state.n = std::max(n, 0);
    // Whatever went wrong, the state keeps the default structure with n set.
    auto finish = [&] {
        if (info.flag < 0 && info.flag != -1) {
            KOLM_SID_SOLVER_mp_FREE_SID(state);
            state.maps.release();
        }
        state.structure_ready = info.flag >= 0;
        state.saved_info.flag = info.flag;
        state.saved_info.stat = info.stat;
        state.saved_info.nnz_factor = info.nnz_factor;
        state.saved_info.op_count = info.op_count;
        state.saved_info.num_supernodes = info.num_supernodes;
        state.saved_info.reserved_20 = info.reserved_20;
    };
    auto allocationFailed = [&](int32_t st) {
        info.flag = -1;
        info.stat = st;
        finish();
    };
    auto fail = [&](int32_t code) {
        info.flag = code;
        finish();
    };
    if (n < 0) return fail(-2);
    if (n == 0) return finish();
    if (!colptr || !rowind || !perm) return fail(-2);
    // The expanded pattern needs up to 2*nnz row indices, counted in 64 bits: a pattern
    // whose expansion does not fit 32-bit positions cannot be had.
    const int64_t nnz = int64_t(colptr[n + 1]) - 1;
    const int64_t expanded = 2 * nnz;
    if (expanded >= std::numeric_limits<int32_t>::max()) return allocationFailed(kAllocFailed);
    if (!lowerPatternValid(n, colptr, rowind)) return fail(-2);
    KArray<int32_t> patRow, patCol, work, marker;
    if (int32_t st = patRow.allocate(std::max<int64_t>(expanded, 1))) return allocationFailed(st);
    if (int32_t st = patCol.allocate(int64_t(n) + 3)) return allocationFailed(st);
    if (int32_t st = work.allocate(int64_t(n) + 1)) return allocationFailed(st);
    for (int64_t k = 1; k <= nnz; ++k) patRow[k] = rowind[k];
    for (int32_t j = 1; j <= n + 1; ++j) patCol[j] = colptr[j];
    KOLM_EXPAND_SYMMETRIC_PATTERN(n, patRow.at(1), patCol.at(1), work.at(1));
    work.release();

    ANA_OPTIONS_STRUCT ana;
    ana.amalg_method = uint32_t(options.amalg_method) <= 3u ? options.amalg_method : 1;
    ana.zero_scale = options.amalg_zero_scale > 0.0 ? options.amalg_zero_scale : 1.0;
    ana.max_small_cols = options.amalg_small_cols >= 1 ? options.amalg_small_cols : 32;
    ana.msg_unit = ana.msg_unit2 = -1;
    ana.empty_col_error = kFalse;
    ana.sort_rows = kTrue;
    ana.reorder_columns = kTrue;

    // perm must be a permutation of 1..n.
    if (int32_t st = marker.allocateFilled(1, n, 0)) return allocationFailed(st);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t p = perm[i];
        if (p < 1 || p > n || marker[p] != 0) return fail(-2);
        marker[p] = 1;
    }
    marker.release();

    int32_t nsuper = 0, ainfo = 0, astat = 0;
    KArray<int32_t> xsuper, sparent, lindx;
    KArray<int64_t> xlindx;
    KOLM_ANA_mp_SYMBOLIC_ANALYSIS(n, patCol.at(1), patRow.at(1), perm, nsuper, xsuper, sparent,
                                  xlindx, lindx, ana, ainfo, &astat, &info.nnz_factor,
                                  &info.op_count);
    if (ainfo == -1) return allocationFailed(astat);
    if (ainfo == 1) {
        if (!isTrue(options.accept_singular)) return fail(-3);
        info.flag = 2;
    } else if (ainfo != 0) {
        return fail(-99);
    }

    if (int32_t st = buildSupernodes(state, n, nsuper, xsuper.at(1), sparent.at(1), xlindx.at(1),
                                     lindx.at(1), options.block_size))
        return allocationFailed(st);
    info.num_supernodes = state.num_supernodes();
    if (int32_t st = buildBlocks(state)) return allocationFailed(st);
    xsuper.release();
    sparent.release();
    xlindx.release();
    lindx.release();

    // Updates from descendants: every column block of s sends one update to every block
    // of an ancestor that the rows of s reach.
    KArray<int32_t> lookup;
    if (int32_t st = lookup.allocate(n)) return allocationFailed(st);
    for (int32_t s = 1; s <= state.num_supernodes(); ++s) {
        const SUPERNODE_STRUCT& S = state.supernodes[s];
        int32_t position = S.width() + 1;
        for (int32_t p = S.parent; p != -1 && position <= S.num_rows();
             p = state.supernodes[p].parent) {
            const SUPERNODE_STRUCT& P = state.supernodes[p];
            if (S.rows[position] > P.last_col) continue;
            for (int32_t i = 1; i <= P.num_rows(); ++i)
                lookup[P.rows[i]] = (i - 1) / P.block_size + 1;
            KOLM_SID_SOLVER_mp_COUNT_BLOCK_UPDATES(position, s, p, state, lookup.at(1));
        }
    }

    KArray<int64_t> source;
    if (int32_t st = source.allocate(std::max<int64_t>(nnz, 1))) return allocationFailed(st);
    if (int32_t st = state.maps.allocate(state.num_blk_cols)) return allocationFailed(st);
    permuteLowerPattern(n, perm, colptr, rowind, patCol.at(1), patRow.at(1), source.at(1));
    if (int32_t st = KOLM_SID_SOLVER_mp_BUILD_FACTOR_MAPS(patCol.at(1), patRow.at(1), state,
                                                          lookup.at(1), source.at(1)))
        return allocationFailed(st);
    finish();
}

}  // namespace Tarvo::Kolm::sid
