// Dense kernels of the indefinite solves: the forward step of one column block (gather,
// unit-triangular solve, scatter, updates of its other rows into the calling thread's
// accumulator column), the backward block update, and the smaller kernels of the module.
#include <algorithm>
#include <cmath>

#include "supernodal/KolmBlas.h"
#include "supernodal/sid/SidFactor.h"

namespace Tarvo::Kolm::sid {

namespace {

bool opensPair(const double* pairs, int32_t i) {
    const double c = pairs[2 * (i - 1) + 1];
    return c != 0.0 || std::isnan(c);
}

}  // namespace

void KOLM_SID_SOLVER_mp_FORWARD_UPDATE_ROWS(int32_t count, int32_t k, int32_t p, int32_t q,
                                            const int32_t* front_rows, const double* V,
                                            int32_t ldV, int32_t nrhs, double* A, int32_t n,
                                            const double* Y, int32_t ldY, double* G) {
    if (k == 0 || count <= 0) return;
    const int32_t* rows = front_rows + (q - 1);
    const double* y = Y + (p - 1);
    if (nrhs != 1) {
        blas::gemm('T', 'N', count, nrhs, k, -1.0, V, ldV, y, ldY, 0.0, G, count);
        for (int32_t r = 0; r < nrhs; ++r)
            for (int32_t i = 0; i < count; ++i)
                A[int64_t(r) * n + rows[i] - 1] += G[int64_t(r) * count + i];
    } else if (count - k > 10 && k > 4) {
        blas::gemv('T', k, count, -1.0, V, ldV, y, 1, 0.0, G, 1);
        for (int32_t i = 0; i < count; ++i) A[rows[i] - 1] += G[i];
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const double* v = V + int64_t(i) * ldV;
            double s = 0.0;
            for (int32_t j = 0; j < k; ++j) s -= v[j] * y[j];
            A[rows[i] - 1] += s;
        }
    }
}

void KOLM_SID_SOLVER_mp_FORWARD_SOLVE_BLOCK(int32_t c, int64_t& b, int32_t p,
                                            KOLM_SID_INTERNAL_STRUCT& state, int32_t nrhs,
                                            double* x, int32_t n, double* Y, int32_t ldY,
                                            double* G, double* acc, int32_t t, int32_t W) {
    const BLK_COL_IN_FACTOR& C = state.blk_cols[c];
    const COL_BLK_STRUCT& B = state.blocks[b];
    const int32_t k = C.num_eliminated, w = C.num_front_cols;
    const int32_t* rows = C.front_rows.data();
    const int64_t accLen = int64_t(n) * nrhs;
    for (int32_t r = 0; r < nrhs; ++r)
        for (int32_t i = 1; i <= k; ++i) {
            const int64_t at = int64_t(r) * n + rows[i - 1] - 1;
            double s = x[at];
            for (int32_t h = 0; h < W; ++h) s += acc[h * accLen + at];
            Y[int64_t(r) * ldY + p + i - 2] = s;
        }
    if (k > 0) {
        if (nrhs == 1)
            blas::trsv('U', 'T', 'U', k, C.values.data(), k, Y + (p - 1), 1);
        else
            blas::trsm('L', 'U', 'T', 'U', k, nrhs, 1.0, C.values.data(), k, Y + (p - 1), ldY);
    }
    for (int32_t r = 0; r < nrhs; ++r)
        for (int32_t i = 1; i <= k; ++i)
            x[int64_t(r) * n + rows[i - 1] - 1] = Y[int64_t(r) * ldY + p + i - 2];
    double* A = acc + int64_t(t) * accLen;
    const int32_t o = w + B.num_rows - B.num_cols;
    if (o > k)
        KOLM_SID_SOLVER_mp_FORWARD_UPDATE_ROWS(o - k, k, p, k + 1, rows, C.values.data() + int64_t(k) * k, k,
                                               nrhs, A, n, Y, ldY, G);
    int32_t q = o + 1;
    for (int64_t bb = B.diag_block + 1; bb <= B.last_in_blk_col; ++bb) {
        const COL_BLK_STRUCT& Bb = state.blocks[bb];
        KOLM_SID_SOLVER_mp_FORWARD_UPDATE_ROWS(
            Bb.num_rows, k, p, q, rows, C.values.data() + int64_t(k) * ((Bb.front_offset - 1) / w), k,
            nrhs, A, n, Y, ldY, G);
        q += Bb.num_rows;
    }
    b = B.last_in_blk_col + 1;
}

void KOLM_SID_SOLVER_mp_BACKWARD_UPDATE_ROWS(int32_t m, int32_t k, int32_t p, int32_t first,
                                             const int32_t* row_list, const double* V,
                                             int32_t ldv, int32_t nrhs, const double* x,
                                             double* scratch, int32_t n, double* gather_buffer) {
    if (k == 0) return;
    const int32_t* rows = row_list + (first - 1);
    double* s = scratch + (p - 1);
    if (nrhs > 1) {
        for (int32_t r = 0; r < nrhs; ++r)
            for (int32_t j = 0; j < m; ++j)
                gather_buffer[int64_t(r) * m + j] = x[int64_t(r) * n + rows[j] - 1];
        if (m > 0)
            blas::gemm('N', 'N', k, nrhs, m, -1.0, V, ldv, gather_buffer, m, 1.0, s, n);
    } else if (m - k > 10 && k > 4) {
        for (int32_t j = 0; j < m; ++j) gather_buffer[j] = x[rows[j] - 1];
        blas::gemv('N', k, m, -1.0, V, ldv, gather_buffer, 1, 1.0, s, 1);
    } else {
        for (int32_t j = 0; j < m; ++j) {
            const double tv = x[rows[j] - 1];
            const double* v = V + int64_t(j) * ldv;
            for (int32_t i = 0; i < k; ++i) s[i] -= tv * v[i];
        }
    }
}

void KOLM_SID_SOLVER_mp_APPLY_D_INVERSE(int32_t ignored, int32_t k, double* y,
                                        const double* pairs) {
    (void)ignored;
    for (int32_t i = 1; i <= k;) {
        if (i < k && opensPair(pairs, i)) {
            const double y1 = y[i - 1], y2 = y[i];
            const double d1 = pairs[2 * (i - 1)], d2 = pairs[2 * (i - 1) + 1], d3 = pairs[2 * i];
            y[i - 1] = d1 * y1 + d2 * y2;
            y[i] = d2 * y1 + d3 * y2;
            i += 2;
        } else {
            y[i - 1] *= pairs[2 * (i - 1)];
            i += 1;
        }
    }
}

void KOLM_SID_SOLVER_mp_ADD_D_INVERSE_PRODUCT(int32_t k, const double* pairs, const double* x,
                                              double* y, const int32_t* rows) {
    for (int32_t i = 1; i <= k;) {
        const double x1 = x[rows[i - 1] - 1];
        if (i < k && opensPair(pairs, i)) {
            const double x2 = x[rows[i] - 1];
            const double d1 = pairs[2 * (i - 1)], d2 = pairs[2 * (i - 1) + 1], d3 = pairs[2 * i];
            y[i - 1] += d1 * x1 + d2 * x2;
            y[i] += d2 * x1 + d3 * x2;
            i += 2;
        } else {
            y[i - 1] += pairs[2 * (i - 1)] * x1;
            i += 1;
        }
    }
}

void KOLM_SID_SOLVER_mp_SOLVE_UNIT_UPPER_TRANSPOSED(int32_t ldu, int32_t k, int32_t offset,
                                                    const double* U, int32_t nrhs, double* B,
                                                    int32_t ldb) {
    if (k == 0) return;
    if (nrhs == 1)
        blas::trsv('U', 'T', 'U', k, U, ldu, B + (offset - 1), 1);
    else
        blas::trsm('L', 'U', 'T', 'U', k, nrhs, 1.0, U, ldu, B + (offset - 1), ldb);
}

void KOLM_SID_SOLVER_mp_SOLVE_UNIT_UPPER(int32_t ldu, int32_t k, int32_t offset, const double* U,
                                         int32_t nrhs, double* B, int32_t ldb) {
    if (k == 0) return;
    if (nrhs == 1)
        blas::trsv('U', 'N', 'U', k, U, ldu, B + (offset - 1), 1);
    else
        blas::trsm('L', 'U', 'N', 'U', k, nrhs, 1.0, U, ldu, B + (offset - 1), ldb);
}

int64_t KOLM_SID_SOLVER_mp_INNER_UPDATE_TARGET(const COL_BLK_STRUCT& A, const COL_BLK_STRUCT& B) {
    int64_t a = A.diag_block, b = A.last_in_blk_col - A.diag_block + 1;
    for (int64_t i = A.diag_block + 1; i <= A.self; ++i) {
        a += b;
        b -= 1;
    }
    return B.self + a - A.self;
}

void KOLM_SID_SOLVER_mp_TRANSPOSE_LOWER_BLOCKS(int32_t r, int32_t c, const double* S, double* T) {
    const int32_t groups = c / 4;
    for (int32_t u = 0; u < groups; ++u)
        for (int32_t j = 4 * u + 1; j <= 4 * u + 4; ++j)
            for (int32_t i = 4 * u + 1; i <= r; ++i)
                T[(i - 1) + int64_t(j - 1) * r] = S[(j - 1) + int64_t(i - 1) * c];
    for (int32_t j = 4 * groups + 1; j <= c; ++j)
        blas::copy(r, S + (j - 1), c, T + int64_t(j - 1) * r, 1);
}

void KOLM_SID_SOLVER_mp_EXTEND_ADD(double* T, int32_t ldt, const int32_t* col_map, int32_t ncol,
                                   const int32_t* row_map, int32_t nrow, int32_t ntri,
                                   const double* W) {
    for (int32_t i = 1; i <= ncol; ++i) {
        const int32_t last = i <= ntri ? i : nrow;
        for (int32_t j = 1; j <= last; ++j)
            T[(row_map[j - 1] - 1) + int64_t(col_map[i - 1] - 1) * ldt] += W[(j - 1) + int64_t(i - 1) * nrow];
    }
}

}  // namespace Tarvo::Kolm::sid
