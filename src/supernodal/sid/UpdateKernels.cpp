// Updates of the indefinite factorisation: the contribution -L D L^T of a factorised
// column block to a block of a later column block of its own supernode (inner update) or
// of an ancestor supernode (outer update). Several workers may update one target at a
// time from different sources; the target's lock makes each contribution atomic and the
// first one initialises the block.
#include <algorithm>
#include <cmath>

#include "supernodal/KolmBlas.h"
#include "supernodal/sid/SidFactor.h"

namespace Tarvo::Kolm::sid {

namespace {

// D of order n rebuilt from its stored inverse pairs: dd(1, i), dd(2, i) per column, a
// 2x2 block stored as (d11, d21) in its first column and (d22, -) in its second.
void rebuildD(int32_t n, const double* dinv, double* dd) {
    for (int32_t i = 0; i < n;) {
        const double x = dinv[2 * i], c = dinv[2 * i + 1];
        if (c != 0.0 || std::isnan(c)) {
            const double y = dinv[2 * (i + 1)];
            const double f = x * y - c * c;
            dd[2 * i] = y / f;
            dd[2 * i + 1] = -c / f;
            dd[2 * (i + 1)] = x / f;
            dd[2 * (i + 1) + 1] = 0.0;
            i += 2;
        } else {
            dd[2 * i] = x == 0.0 ? 0.0 : 1.0 / x;
            dd[2 * i + 1] = 0.0;
            i += 1;
        }
    }
}

// Y(:, j) = D X(:, j), D given as rebuilt pairs.
void applyD(int32_t m, int32_t n, int32_t lda, const double* X, const double* dd, double* Y,
            int32_t ldy) {
    for (int32_t j = 0; j < m; ++j) {
        const double* x = X + int64_t(j) * lda;
        double* y = Y + int64_t(j) * ldy;
        for (int32_t i = 0; i < n;) {
            if (dd[2 * i + 1] != 0.0 || std::isnan(dd[2 * i + 1])) {
                const double a = dd[2 * i], c = dd[2 * i + 1], e = dd[2 * (i + 1)];
                y[i] = a * x[i] + c * x[i + 1];
                y[i + 1] = c * x[i] + e * x[i + 1];
                i += 2;
            } else {
                y[i] = dd[2 * i] * x[i];
                i += 1;
            }
        }
    }
}

void zeroIfNew(COL_BLK_STRUCT& T, double* target) {
    if (isTrue(T.done)) return;
    std::fill(target + T.offset - 1, target + T.offset - 1 + int64_t(T.num_rows) * T.num_cols, 0.0);
    T.done = kTrue;
}

}  // namespace

void KOLM_SID_SOLVER_mp_APPLY_D_FROM_INVERSE(int32_t m, int32_t n, int32_t lda, const double* X,
                                             const double* d_inverse, double* Y, double* scratch) {
    rebuildD(n, d_inverse, scratch);
    applyD(m, n, lda, X, scratch, Y, n);
}

void KOLM_SID_SOLVER_mp_OUTER_UPDATE_BY_DOTS(double* target, const double* source,
                                             const double* work, int64_t offset, int32_t ncols,
                                             int64_t first_source, int32_t k,
                                             const int32_t* row_map, int32_t nrows,
                                             const int32_t* col_map, int32_t ncolumns,
                                             int32_t ntri) {
    auto dot = [&](const double* a, const double* b) {
        double s = 0.0;
        for (int32_t q = 0; q < k; ++q) s += a[q] * b[q];
        return s;
    };
    auto T = [&](int32_t i, int32_t j) -> double& {
        return target[offset - 1 + int64_t(row_map[i - 1] - 1) * ncols + col_map[j - 1] - 1];
    };
    const double* S = source + first_source - 1;
    for (int32_t i = 1; i <= ntri; ++i) {
        const double* s = S + int64_t(i - 1) * k;
        for (int32_t j = 1; j <= i; ++j) T(i, j) -= dot(work + int64_t(j - 1) * k, s);
    }
    for (int32_t i = ntri + 1; i <= nrows; ++i) {
        const double* s = S + int64_t(i - 1) * k;
        int32_t j = 1;
        for (; j + 3 <= ncolumns; j += 4) {
            const double* w0 = work + int64_t(j - 1) * k;
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            for (int32_t q = 0; q < k; ++q) {
                a0 += w0[q] * s[q];
                a1 += w0[k + q] * s[q];
                a2 += w0[2 * k + q] * s[q];
                a3 += w0[3 * k + q] * s[q];
            }
            T(i, j) -= a0;
            T(i, j + 1) -= a1;
            T(i, j + 2) -= a2;
            T(i, j + 3) -= a3;
        }
        for (; j <= ncolumns; ++j) T(i, j) -= dot(work + int64_t(j - 1) * k, s);
    }
}

void KOLM_SID_SOLVER_mp_APPLY_OUTER_UPDATE(int64_t Tn, const SUPERNODE_STRUCT& N,
                                           const BLK_COL_IN_FACTOR& S, double* target_values,
                                           KArray<COL_BLK_STRUCT>& blocks, UpdateBuffers& buf,
                                           const SID_OPTIONS_STRUCT& options, int32_t& status,
                                           int32_t& stat) {
    COL_BLK_STRUCT& T = blocks[Tn];
    const int32_t k = S.num_eliminated;
    const int32_t len = int32_t(S.front_rows.size());
    const int32_t h = N.block_size;
    const int32_t d = T.blk_col - blocks[N.first_block].blk_col;
    const int32_t c0 = N.first_col + h * d, c1 = std::min(c0 + h - 1, N.last_col);
    const int32_t q0 = int32_t(int64_t(h) * (d + (Tn - T.diag_block)) + 1);
    const int32_t q1 = std::min(q0 + h - 1, N.num_rows());
    const int32_t r0 = N.rows[q0], r1 = N.rows[q1];
    const int32_t* rows = S.front_rows.data();  // 0-based view below

    int32_t o = 1;
    while (o <= len && rows[o - 1] < c0) ++o;
    if (o > len) return;
    int32_t nc = 0;
    for (int32_t j = o; j <= len && rows[j - 1] <= c1; ++j) buf.col_map[++nc] = rows[j - 1] - c0 + 1;
    int32_t F = o;
    while (F <= len && rows[F - 1] < r0) ++F;
    if (F > len) return;
    int32_t nr = 0;
    for (int32_t i = F, q = q0; i <= len && rows[i - 1] <= r1; ++i) {
        while (N.rows[q] != rows[i - 1]) ++q;
        buf.row_map[++nr] = q - q0 + 1;
    }

    // The scaled columns, then D rebuilt (two values per pivot).
    const int64_t need = int64_t(k) * nc + 2 * int64_t(k);
    if (buf.work_buffer.size() < need) {
        if (int32_t st = buf.work_buffer.allocate(need)) {
            status = -1;
            stat = st;
            return;
        }
    }
    const double* src = S.values.data();
    if (nc > 0)
        KOLM_SID_SOLVER_mp_APPLY_D_FROM_INVERSE(nc, k, k, src + int64_t(o - 1) * k,
                                                S.d_inverse.data(), buf.work_buffer.data(),
                                                buf.work_buffer.data() + int64_t(k) * nc);
    const int32_t tri = T.self == T.diag_block ? nc : 0;

    if (S.num_front_cols < options.small_update_width) {
        omp_set_lock(&T.lock);
        zeroIfNew(T, target_values);
        KOLM_SID_SOLVER_mp_OUTER_UPDATE_BY_DOTS(target_values, src, buf.work_buffer.data(), T.offset,
                                                T.num_cols, int64_t(F - 1) * k + 1, k,
                                                buf.row_map.at(1), nr, buf.col_map.at(1), nc, tri);
        omp_unset_lock(&T.lock);
        return;
    }
    double* ub = buf.update_buffer.data();
    blas::gemm('T', 'N', nc, nr, k, -1.0, buf.work_buffer.data(), k, src + int64_t(F - 1) * k, k,
               0.0, ub, std::max(nc, 1));
    omp_set_lock(&T.lock);
    zeroIfNew(T, target_values);
    double* base = target_values + T.offset - 1;
    for (int32_t i = 1; i <= nr; ++i) {
        double* row = base + int64_t(buf.row_map[i] - 1) * T.num_cols - 1;
        const double* u = ub + int64_t(i - 1) * nc - 1;
        const int32_t last = i <= tri ? i : nc;
        for (int32_t j = 1; j <= last; ++j) row[buf.col_map[j]] += u[j];
    }
    omp_unset_lock(&T.lock);
}

void KOLM_SID_SOLVER_mp_APPLY_INNER_UPDATE(int32_t n, int32_t m, int32_t e, double* target,
                                           COL_BLK_STRUCT& T, const double* s1, const double* s2,
                                           const double* d_inverse, double* work) {
    KOLM_SID_SOLVER_mp_APPLY_D_FROM_INVERSE(m, e, e, s1, d_inverse, work, work + int64_t(m) * e);
    omp_set_lock(&T.lock);
    double beta = 1.0;
    if (!isTrue(T.done)) {
        T.done = kTrue;
        beta = 0.0;
    }
    blas::gemm('T', 'N', m, n, e, -1.0, work, e, s2, e, beta, target, m);
    omp_unset_lock(&T.lock);
}

int64_t KOLM_SID_SOLVER_mp_RESCALE_BLOCK_OFFSET(int64_t p, int32_t q, int32_t r) {
    return ((p - 1) / q) * int64_t(r) + 1;
}

}  // namespace Tarvo::Kolm::sid
