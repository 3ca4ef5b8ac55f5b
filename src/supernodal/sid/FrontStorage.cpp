// Fronts of the indefinite factorisation: the caller's entries added into a column
// block's storage, the dense front of a column block with the delayed columns it
// receives (from its previous column block and from the children on its child list,
// placed before its own columns), and the storing of a factorised front.
#include <algorithm>
#include <cstring>

#include "supernodal/KolmBlas.h"
#include "supernodal/sid/SidFactor.h"

namespace Tarvo::Kolm::sid {

void KOLM_SID_SOLVER_mp_ADD_INPUT_ENTRIES(const double* a, double* dest,
                                          const MAP_SID_TO_FACTOR_STRUCT& map) {
    for (int64_t l = 0; l < map.num_entries; ++l)
        dest[map.entries[2 * l + 1] - 1] += a[map.entries[2 * l + 2] - 1];
}

void KOLM_SID_SOLVER_mp_ASSEMBLE_LEAF_FRONT(const double* a, const MAP_SID_TO_FACTOR_STRUCT& map,
                                            int32_t width, double* front, int32_t m) {
    std::fill(front, front + int64_t(width) * m, 0.0);
    KOLM_SID_SOLVER_mp_ADD_INPUT_ENTRIES(a, front, map);
}

int32_t KOLM_SID_SOLVER_mp_FORM_FRONT(KOLM_SID_INTERNAL_STRUCT& state, Arr1<int32_t> row_position_map,
                                      int64_t t, int32_t& m, int32_t& n,
                                      FACTOR_STATS_STRUCT& stats, KArray<double>& front) {
    KArray<COL_BLK_STRUCT>& blocks = state.blocks;
    const COL_BLK_STRUCT& T = blocks[t];
    const int32_t k = T.blk_col;
    BLK_COL_IN_FACTOR& K = state.blk_cols[k];
    const SUPERNODE_STRUCT& S = state.supernodes[T.supernode];
    const int32_t cw = T.num_cols, r = K.num_rows;

    // Delayed columns: those of the previous column block, then the children's.
    const bool hasPrevious = K.index_in_supernode > 1;
    const int32_t K0 = hasPrevious ? state.blk_cols[k - 1].num_front_cols - state.blk_cols[k - 1].num_eliminated : 0;
    int32_t delayed = K0;
    for (int32_t c = K.child_list; c != -1; c = state.supernodes[c].next_in_child_list) {
        delayed += state.supernodes[c].num_delayed;
        stats.num_delayed += state.supernodes[c].num_delayed;
    }
    n = cw + delayed;
    m = r + delayed;
    K.num_front_cols = n;

    if (int32_t st = K.d_inverse.allocate(2 * (int64_t(delayed) + T.num_rows))) return st;
    if (int32_t st = K.front_rows.allocate(m)) return st;
    if (front.size() < int64_t(m) * n)
        if (int32_t st = front.allocate(int64_t(m) * n)) return st;

    // Rows of the front: the delayed ones in the order their columns come, then own rows.
    int32_t pos = 0;
    if (hasPrevious) {
        const BLK_COL_IN_FACTOR& Pc = state.blk_cols[k - 1];
        for (int32_t i = Pc.num_eliminated + 1; i <= Pc.num_front_cols; ++i)
            K.front_rows[++pos] = Pc.front_rows[i];
    }
    for (int32_t c = K.child_list; c != -1; c = state.supernodes[c].next_in_child_list) {
        const SUPERNODE_STRUCT& C = state.supernodes[c];
        if (C.num_delayed == 0) continue;
        const BLK_COL_IN_FACTOR& Q = state.blk_cols[blocks[C.last_block].blk_col];
        for (int32_t i = 1; i <= C.num_delayed; ++i) K.front_rows[++pos] = Q.front_rows[Q.num_eliminated + i];
    }
    for (int32_t i = 1; i <= r; ++i) K.front_rows[delayed + i] = S.rows[S.num_rows() - r + i];

    blocks[t].front_offset = 1;
    int64_t off = int64_t(n) * (delayed + T.num_rows) + 1;
    for (int64_t b = t + 1; b <= T.last_in_blk_col; ++b) {
        blocks[b].front_offset = off;
        off += int64_t(n) * blocks[b].num_rows;
    }

    double* F = front.data();
    auto at = [&](int64_t i, int64_t j) { return (i - 1) + (j - 1) * int64_t(m); };
    const double* own = K.values.data();
    if (delayed == 0) {
        for (int32_t j = 1; j <= cw; ++j)
            for (int32_t i = j; i <= m; ++i) F[at(i, j)] = own[int64_t(i - 1) * cw + j - 1];
        return 0;
    }
    if (K.child_list != -1) std::fill(F, F + int64_t(delayed) * m, 0.0);
    for (int32_t j = 1; j <= cw; ++j) {
        std::fill(F + at(1, delayed + j), F + at(delayed + 1, delayed + j), 0.0);
        for (int32_t i = 1; i <= r; ++i)
            F[at(delayed + i, delayed + j)] = own[int64_t(i - 1) * cw + j - 1];
    }
    if (hasPrevious && K0 > 0) {
        const BLK_COL_IN_FACTOR& Pc = state.blk_cols[k - 1];
        const int32_t e = Pc.num_eliminated, np = Pc.num_front_cols;
        const int64_t mp = Pc.front_rows.size();
        for (int32_t d = 1; d <= np - e; ++d) {
            const double* col = Pc.values.data() + int64_t(e) * mp + int64_t(d - 1) * mp;
            std::memcpy(F + at(1, d), col + e, sizeof(double) * size_t(np - e));
            std::memcpy(F + at(delayed + 1, d), col + np, sizeof(double) * size_t(mp - np));
        }
    }
    if (K.child_list != -1) {
        for (int32_t i = 1; i <= r; ++i) row_position_map[K.front_rows[delayed + i]] = delayed + i;
        int32_t Y = K0;
        for (int32_t c = K.child_list; c != -1; c = state.supernodes[c].next_in_child_list) {
            const int32_t R = state.supernodes[c].num_delayed;
            if (R == 0) continue;
            const BLK_COL_IN_FACTOR& Q = state.blk_cols[blocks[state.supernodes[c].last_block].blk_col];
            const int32_t eq = Q.num_eliminated, wq = Q.num_front_cols;
            const int32_t mq = int32_t(Q.front_rows.size());
            for (int32_t d = 1; d <= R; ++d) {
                const double* col = Q.values.data() + int64_t(eq) * mq + int64_t(d - 1) * mq;
                for (int32_t i = eq + d; i <= wq; ++i) F[at(Y + (i - eq), Y + d)] = col[i - 1];
                for (int32_t rho = wq + 1; rho <= mq; ++rho)
                    F[at(row_position_map[Q.front_rows[rho]], Y + d)] = col[rho - 1];
            }
            Y += R;
        }
        for (int32_t i = 1; i <= r; ++i) row_position_map[K.front_rows[delayed + i]] = 0;
    }
    return 0;
}

int32_t KOLM_SID_SOLVER_mp_STORE_FACTOR(int32_t m, int32_t e, BLK_COL_IN_FACTOR& col,
                                        const double* front) {
    const int32_t n = col.num_front_cols;
    const int64_t need = int64_t(m) * n;
    if (col.values.allocated() && col.values.size() < need) col.values.release();
    if (!col.values.allocated())
        if (int32_t st = col.values.allocate(std::max<int64_t>(need, 1))) return st;
    double* v = col.values.data();
    for (int32_t i = 1; i <= e; ++i)
        blas::copy(m - i + 1, front + (i - 1) + int64_t(i - 1) * m, 1, v + int64_t(i - 1) * e + (i - 1), e);
    if (n > e)
        std::memcpy(v + int64_t(e) * m, front + int64_t(e) * m, sizeof(double) * size_t(n - e) * size_t(m));
    return 0;
}

}  // namespace Tarvo::Kolm::sid
