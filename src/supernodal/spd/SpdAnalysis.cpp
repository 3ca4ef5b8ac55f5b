// The positive-definite analysis: pattern expansion, symbolic analysis, and the solver
// state built from its result (supernodes, blocks with their dependency counts, maps of
// the caller's values into the factor).
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "supernodal/analysis/LowerPattern.h"
#include "supernodal/analysis/SymbolicAnalysis.h"
#include "supernodal/spd/SpdState.h"

namespace Tarvo::Kolm {

namespace {

// Calls fn(f) for every block f of ancestor p that descendant s updates, from row position
// pos of s on (each block column of s sends f one update); band_of_row holds the band of
// every row of p.
template <class Fn>
void count_block_updates(int32_t& pos, int32_t s, int32_t p, const KOLM_SPD_INTERNAL_STRUCT& st,
                         Arr1<const int32_t> band_of_row, Fn fn) {
    const SUPERNODE_STRUCT& S = st.supernodes[s];
    const SUPERNODE_STRUCT& P = st.supernodes[p];
    const int32_t nrows = S.nrows();
    while (pos <= nrows && S.rows[pos] < P.first_col) ++pos;
    while (pos <= nrows && S.rows[pos] <= P.last_col) {
        const int32_t c = (S.rows[pos] - P.first_col) / P.blk_size;
        int64_t f = P.first_block;
        for (int32_t step = 0; step < c; ++step) f = st.blocks[f].last_block + 1;
        int32_t prevBand = 0;
        for (int32_t k = pos; k <= nrows; ++k) {
            const int32_t band = band_of_row[S.rows[k]];
            if (band != prevBand) {
                fn(f + (band - c - 1));
                prevBand = band;
            }
        }
        const int32_t last = std::min(P.first_col + (c + 1) * P.blk_size - 1, P.last_col);
        while (pos <= nrows && S.rows[pos] <= last) ++pos;
    }
}

// Calls fn(f, s) for every block f and every descendant s whose block columns update it,
// descendants in increasing order; band_of_row is scratch of n entries.
template <class Fn>
void forEachDescendantUpdate(const KOLM_SPD_INTERNAL_STRUCT& st, Arr1<int32_t> band_of_row,
                             Fn fn) {
    for (int32_t s = 1; s <= st.nsuper(); ++s) {
        const SUPERNODE_STRUCT& S = st.supernodes[s];
        int32_t pos = S.ncols() + 1;
        for (int32_t p = S.parent; p > 0; p = st.supernodes[p].parent) {
            if (pos > S.nrows()) break;
            const SUPERNODE_STRUCT& P = st.supernodes[p];
            if (S.rows[pos] > P.last_col) continue;
            for (int32_t k = 1; k <= P.nrows(); ++k)
                band_of_row[P.rows[k]] = (k - 1) / P.blk_size + 1;
            count_block_updates(pos, s, p, st, band_of_row, [&](int64_t f) { fn(f, s); });
        }
    }
}

// The place of every block column (1-based) in the order in which a block adds the updates
// it receives: supernodes in the reverse of the tree's preorder (children in increasing
// order), which is a postorder that visits the later children first, and block columns of
// one supernode left to right. A factorisation on one thread takes the leaves from the
// last one down and a parent after its children, so its updates mostly come in this order
// and few wait for their turn. Returns an allocation status.
int32_t order_source_columns(const KOLM_SPD_INTERNAL_STRUCT& st, KArray<int32_t>& key) {
    const int32_t nsuper = st.nsuper();
    KArray<int32_t> stack, preorder;
    if (int32_t rc = key.allocate(std::max(st.n_blk_cols, 1))) return rc;
    if (int32_t rc = stack.allocate(std::max(nsuper, 1))) return rc;
    if (int32_t rc = preorder.allocate(std::max(nsuper, 1))) return rc;
    int32_t top = 0, visited = 0;
    for (int32_t s = nsuper; s >= 1; --s)
        if (st.supernodes[s].parent < 1) stack[++top] = s;
    while (top > 0) {
        const int32_t s = stack[top--];
        preorder[++visited] = s;
        const SUPERNODE_STRUCT& S = st.supernodes[s];
        for (int32_t k = S.n_children; k >= 1; --k) stack[++top] = S.children[k];
    }
    int32_t place = 0;
    for (int32_t k = visited; k >= 1; --k) {
        const SUPERNODE_STRUCT& S = st.supernodes[preorder[k]];
        const int32_t first = st.blocks[S.first_block].blk_col;
        for (int32_t c = 0; c < S.nblkcols(); ++c) key[first + c] = place++;
    }
    return 0;
}

// Dependency counts between supernodes and every block's list of the block columns that
// update it (descendants in postorder, then the block columns to the block's left in its
// own supernode), with the place of each in the order of order_source_columns. Returns an
// allocation status.
int32_t build_update_lists(KOLM_SPD_INTERNAL_STRUCT& st, Arr1<int32_t> band_of_row) {
    forEachDescendantUpdate(st, band_of_row, [&](int64_t f, int32_t s) {
        st.blocks[f].n_deps += st.supernodes[s].nblkcols();
    });
    // Updates of a block: its dependency count, less the wait of an off-diagonal block for
    // its own diagonal block.
    if (int32_t rc = st.update_start.allocate(st.n_blocks + 1)) return rc;
    st.update_start[1] = 1;
    for (int64_t b = 1; b <= st.n_blocks; ++b) {
        const COL_BLK_STRUCT& blk = st.blocks[b];
        st.update_start[b + 1] = st.update_start[b] + blk.n_deps - (b == blk.diag_block ? 0 : 1);
    }
    if (int32_t rc = st.update_src.allocate(std::max<int64_t>(st.update_start[st.n_blocks + 1] - 1, 1)))
        return rc;
    KArray<int64_t> fill;
    if (int32_t rc = fill.allocate(std::max<int64_t>(st.n_blocks, 1))) return rc;
    for (int64_t b = 1; b <= st.n_blocks; ++b) fill[b] = st.update_start[b];
    forEachDescendantUpdate(st, band_of_row, [&](int64_t f, int32_t s) {
        const SUPERNODE_STRUCT& S = st.supernodes[s];
        const int32_t first = st.blocks[S.first_block].blk_col;
        for (int32_t c = 0; c < S.nblkcols(); ++c) st.update_src[fill[f]++] = first + c;
    });
    for (int64_t b = 1; b <= st.n_blocks; ++b) {
        const COL_BLK_STRUCT& blk = st.blocks[b];
        const int32_t first = st.blocks[st.supernodes[blk.supernode].first_block].blk_col;
        for (int32_t c = first; c < blk.blk_col; ++c) st.update_src[fill[b]++] = c;
    }
    KArray<int32_t> key;
    if (int32_t rc = order_source_columns(st, key)) return rc;
    if (int32_t rc = st.update_rank.allocate(st.update_src.size())) return rc;
    std::vector<std::pair<int32_t, int64_t>> byKey;
    for (int64_t b = 1; b <= st.n_blocks; ++b) {
        byKey.clear();
        for (int64_t k = st.update_start[b]; k < st.update_start[b + 1]; ++k)
            byKey.emplace_back(key[st.update_src[k]], k);
        std::sort(byKey.begin(), byKey.end());
        for (size_t r = 0; r < byKey.size(); ++r) st.update_rank[byKey[r].second] = int32_t(r);
    }
    return 0;
}

int32_t build_factor_maps(Arr1<const int32_t> pcolptr, Arr1<const int32_t> prow,
                          KOLM_SPD_INTERNAL_STRUCT& st, Arr1<int32_t> position,
                          Arr1<const int64_t> entry_src) {
    for (int32_t s = 1; s <= st.nsuper(); ++s) {
        const SUPERNODE_STRUCT& S = st.supernodes[s];
        for (int32_t k = 1; k <= S.nrows(); ++k) position[S.rows[k]] = k - 1;
        int64_t b = S.first_block;
        for (int32_t c = 0; c < S.nblkcols(); ++c) {
            const int32_t j0 = S.first_col + c * S.blk_size;
            const int32_t j1 = std::min(j0 + S.blk_size - 1, S.last_col);
            const int64_t w = j1 - j0 + 1;
            MAP_SPD_TO_FACTOR_STRUCT& map = st.maps[st.blocks[b].blk_col];
            map.n_entries = pcolptr[j1 + 1] - pcolptr[j0];
            if (int32_t rc = map.entries.allocate(2 * map.n_entries)) return rc;
            int64_t t = 0;
            for (int32_t j = j0; j <= j1; ++j)
                for (int32_t q = pcolptr[j]; q < pcolptr[j + 1]; ++q) {
                    map.entries[2 * t + 1] =
                        (int64_t(position[prow[q]]) - int64_t(c) * S.blk_size) * w + (j - j0) + 1;
                    map.entries[2 * t + 2] = entry_src[q];
                    ++t;
                }
            b = st.blocks[b].last_block + 1;
        }
    }
    return 0;
}

// Supernodes, tree links and blocks from the symbolic analysis; returns an allocation
// status.
int32_t build_blocks(KOLM_SPD_INTERNAL_STRUCT& st, int32_t nsuper, Arr1<const int32_t> xsuper,
                     Arr1<const int32_t> sparent, Arr1<const int64_t> xlindx,
                     Arr1<const int32_t> lindx, int32_t block_size) {
    if (int32_t rc = st.supernodes.allocate(-1, nsuper)) return rc;
    st.supernodes[0].last_block = 0;
    for (int32_t s = 1; s <= nsuper; ++s) {
        SUPERNODE_STRUCT& S = st.supernodes[s];
        S.first_col = xsuper[s];
        S.last_col = xsuper[s + 1] - 1;
        S.parent = sparent[s] > nsuper ? -1 : sparent[s];
        if (S.parent > 0) ++st.supernodes[S.parent].n_children;
        S.blk_size = supernodeBlockSize(block_size, S.ncols());
        const int64_t nrows = xlindx[s + 1] - xlindx[s];
        if (int32_t rc = S.rows.allocate(nrows)) return rc;
        for (int64_t k = 1; k <= nrows; ++k) S.rows[k] = lindx[xlindx[s] + k - 1];
        if (int32_t rc = S.children.allocate(S.n_children)) return rc;
        const int64_t nbands = S.nbands(), nblkcols = S.nblkcols();
        S.first_block = st.supernodes[s - 1].last_block + 1;
        S.last_block = S.first_block - 1 + nblkcols * nbands - nblkcols * (nblkcols - 1) / 2;
    }
    st.n_blocks = nsuper > 0 ? st.supernodes[nsuper].last_block : 0;

    for (int32_t s = 1; s <= nsuper; ++s) st.supernodes[s].n_children = 0;
    for (int32_t s = 1; s <= nsuper; ++s) {
        const int32_t p = st.supernodes[s].parent;
        if (p > 0) st.supernodes[p].children[++st.supernodes[p].n_children] = s;
    }
    for (int32_t k = -1; k <= nsuper; ++k) st.supernodes[k].first_desc = k;
    for (int32_t s = 1; s <= nsuper; ++s) {
        SUPERNODE_STRUCT& P = st.supernodes[st.supernodes[s].parent];
        P.first_desc = std::min(P.first_desc, st.supernodes[s].first_desc);
    }
    st.supernodes[-1].first_desc = -1;

    if (int32_t rc = st.blocks.allocate(st.n_blocks)) return rc;
    st.n_blk_cols = 0;
    st.max_block_dim = 0;
    int64_t b = 1;
    for (int32_t s = 1; s <= nsuper; ++s) {
        const SUPERNODE_STRUCT& S = st.supernodes[s];
        const int32_t nbands = S.nbands(), nrows = S.nrows();
        for (int32_t c = 0; c < S.nblkcols(); ++c) {
            ++st.n_blk_cols;
            const int32_t w = std::min(S.blk_size, S.ncols() - c * S.blk_size);
            const int64_t first = b, last = b + (nbands - c) - 1;
            int64_t offset = 1;
            for (int32_t t = c + 1; t <= nbands; ++t, ++b) {
                COL_BLK_STRUCT& blk = st.blocks[b];
                blk.blk_col = st.n_blk_cols;
                blk.n_rows = std::min(S.blk_size, nrows - (t - 1) * S.blk_size);
                blk.n_cols = w;
                blk.diag_block = first;
                blk.last_block = last;
                blk.self = b;
                blk.supernode = s;
                blk.offset = offset;
                blk.n_deps = c + 1;
                st.max_block_dim = std::max({st.max_block_dim, blk.n_rows, w});
                offset += int64_t(blk.n_rows) * w;
            }
            st.blocks[first].n_deps = c;
        }
    }
    return 0;
}

}  // namespace

void KOLM_SPD_SOLVER_mp_ANALYZE_SPD_MATRIX(int32_t n, Arr1<const int32_t> colptr,
                                           Arr1<const int32_t> rowind, Arr1<int32_t> perm,
                                           KOLM_SPD_INTERNAL_STRUCT& state,
                                           const SPD_OPTIONS_STRUCT& options,
                                           KOLM_SPD_INFO& info) {
    resetSpdState(state);
    state.n = n;
    info.flag = info.reserved_12 = info.num_supernodes = info.stat = 0;
    info.nnz_factor = info.op_count = 0;
    auto finish = [&] {
        state.stats.flag = info.flag;
        state.stats.stat = info.stat;
        state.stats.nnz_factor = info.nnz_factor;
        state.stats.op_count = info.op_count;
        state.stats.num_supernodes = info.num_supernodes;
        state.stats.reserved_12 = info.reserved_12;
    };
    auto allocationFailed = [&](int32_t st) {
        info.flag = -1;
        info.stat = st;
        finish();
    };
    if (n < 0) {
        info.flag = -2;
        return finish();
    }
    if (n == 0) return;
    if (!colptr || !rowind || !perm || !lowerPatternValid(n, colptr, rowind)) {
        info.flag = -2;
        return finish();
    }

    // The expanded pattern needs 2*nnz - d places, d being the diagonal entries present.
    const int64_t nnz = int64_t(colptr[n + 1]) - 1;
    int64_t diagonals = 0;
    for (int32_t j = 1; j <= n; ++j)
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) diagonals += rowind[k] == j;
    const int64_t fullLength = 2 * nnz - diagonals;
    if (fullLength >= std::numeric_limits<int32_t>::max()) return allocationFailed(kAllocFailed);
    KArray<int32_t> fullRowind, fullColptr, expandWork, permMark;
    KArray<int64_t> entrySrc;
    if (int32_t st = fullRowind.allocate(std::max<int64_t>(0, fullLength)))
        return allocationFailed(st);
    if (int32_t st = fullColptr.allocate(int64_t(n) + 3)) return allocationFailed(st);
    if (int32_t st = expandWork.allocate(int64_t(n) + 1)) return allocationFailed(st);
    if (int32_t st = entrySrc.allocate(std::max<int64_t>(0, nnz))) return allocationFailed(st);
    for (int64_t k = 1; k <= nnz; ++k) fullRowind[k] = rowind[k];
    for (int32_t j = 1; j <= n + 1; ++j) fullColptr[j] = colptr[j];
    KOLM_EXPAND_SYMMETRIC_PATTERN(n, fullRowind.at(1), fullColptr.at(1), expandWork.at(1));
    expandWork.release();

    ANA_OPTIONS_STRUCT anaopt;
    anaopt.amalg_method = options.amalg_method >= 0 && options.amalg_method <= 3
                              ? options.amalg_method
                              : 1;
    anaopt.zero_scale = options.amalg_zero_scale > 0.0 ? options.amalg_zero_scale : 1.0;
    anaopt.max_small_cols = options.amalg_small_cols >= 1 ? options.amalg_small_cols : 32;
    anaopt.msg_unit = -1;
    anaopt.msg_unit2 = -1;
    anaopt.empty_col_error = kTrue;
    anaopt.sort_rows = kTrue;
    anaopt.reorder_columns = kTrue;

    // The permutation check: every entry in 1..n, none repeated.
    if (int32_t st = permMark.allocateFilled(1, n, 0)) return allocationFailed(st);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t p = perm[i];
        if (p < 1 || p > n || permMark[p] != 0) {
            info.flag = -2;
            return finish();
        }
        permMark[p] = i;
    }

    int32_t nsuper = 0, ainfo = 0, astat = 0;
    KArray<int32_t> xsuper, sparent, lindx;
    KArray<int64_t> xlindx;
    KOLM_ANA_mp_SYMBOLIC_ANALYSIS(n, fullColptr.at(1), fullRowind.at(1), perm, nsuper, xsuper,
                                  sparent, xlindx, lindx, anaopt, ainfo, &astat,
                                  &info.nnz_factor, &info.op_count);
    if (ainfo == -1) return allocationFailed(astat);
    if (ainfo == -2) {
        info.flag = -3;
        return finish();
    }
    if (ainfo < 0) {
        info.flag = -99;
        return finish();
    }
    info.num_supernodes = nsuper;

    if (int32_t st = build_blocks(state, nsuper, xsuper.at(1), sparent.at(1), xlindx.at(1),
                                  lindx.at(1), options.block_size))
        return allocationFailed(st);

    KArray<int32_t> bandOfRow;
    if (int32_t st = bandOfRow.allocate(n)) return allocationFailed(st);
    if (int32_t st = build_update_lists(state, bandOfRow.at(1))) return allocationFailed(st);

    if (int32_t st = state.maps.allocate(state.n_blk_cols)) return allocationFailed(st);
    // The permuted lower triangle reuses the expansion's arrays.
    permuteLowerPattern(n, perm, colptr, rowind, fullColptr.at(1), fullRowind.at(1),
                          entrySrc.at(1));
    if (int32_t st = build_factor_maps(fullColptr.at(1), fullRowind.at(1), state,
                                       bandOfRow.at(1), entrySrc.at(1)))
        return allocationFailed(st);
    finish();
}

}  // namespace Tarvo::Kolm
