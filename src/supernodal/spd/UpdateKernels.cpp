// Kernels on blocks other than the diagonal-block factorisation: off-diagonal solves,
// updates inside a supernode and towards ancestors, and the right-hand-side kernels of
// the forward and backward substitutions.
#include <algorithm>

#include "supernodal/KolmBlas.h"
#include "supernodal/spd/SpdKernels.h"

namespace Tarvo::Kolm {

namespace {

// Below this many rows beyond the width, or at this width and narrower, a single
// right-hand side is updated by plain dot products instead of a matrix-vector product.
constexpr int32_t kGemvMinExtraRows = 11;
constexpr int32_t kGemvMinWidth = 5;

// A copy of the w x count block X with row p scaled by d(p), in the buffer's scaled array.
const double* scaledCopy(const double* X, int32_t w, int64_t count, const double* d,
                         THREADED_BUFFER& buffer, int32_t& status, int32_t& stat) {
    if (int32_t st = ensureCapacity(buffer.scaled, int64_t(w) * count)) {
        status = -1;
        stat = st;
        return nullptr;
    }
    double* out = buffer.scaled.data();
    for (int64_t i = 0; i < count; ++i)
        for (int32_t p = 0; p < w; ++p) out[i * w + p] = X[i * w + p] * d[p];
    return out;
}

// -S1^T D S2 by direct dot products into W (n_R1 x n_R2, leading dimension n_R1): entry
// (j, i) pairs source row j of S1 with source row i of S2; the first tri columns only for
// j <= i.
void small_update_product(int32_t w, const double* S1, const double* S2, int32_t n_R2,
                          int32_t n_R1, int32_t tri, const double* d,
                          const SPD_OPTIONS_STRUCT& options, double* W) {
    const bool weighted = options.factor_kind != 1;
    auto dot = [&](const double* x, const double* y) {
        double s = 0.0;
        if (weighted)
            for (int32_t p = 0; p < w; ++p) s += x[p] * y[p] * d[p];
        else
            for (int32_t p = 0; p < w; ++p) s += x[p] * y[p];
        return s;
    };
    for (int32_t i = 0; i < tri; ++i)
        for (int32_t j = 0; j <= i; ++j)
            W[int64_t(i) * n_R1 + j] = -dot(S1 + int64_t(j) * w, S2 + int64_t(i) * w);
    for (int32_t i = tri; i < n_R2; ++i) {
        const double* y = S2 + int64_t(i) * w;
        double* out = W + int64_t(i) * n_R1;
        int32_t j = 0;
        for (; j + 4 <= n_R1; j += 4) {
            const double* x0 = S1 + int64_t(j) * w;
            const double *x1 = x0 + w, *x2 = x1 + w, *x3 = x2 + w;
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (int32_t p = 0; p < w; ++p) {
                const double yp = weighted ? y[p] * d[p] : y[p];
                s0 += x0[p] * yp;
                s1 += x1[p] * yp;
                s2 += x2[p] * yp;
                s3 += x3[p] * yp;
            }
            out[j] = -s0;
            out[j + 1] = -s1;
            out[j + 2] = -s2;
            out[j + 3] = -s3;
        }
        for (; j < n_R1; ++j) out[j] = -dot(S1 + int64_t(j) * w, y);
    }
}

}  // namespace

void solve_offdiag_block(int32_t r, int32_t w, double* B, const double* d, const double* T11,
                         const logical32* dropped, const SPD_OPTIONS_STRUCT& options) {
    blas::trsm('L', 'U', 'T', 'N', w, r, 1.0, T11, w, B, w);
    if (options.factor_kind == 0)
        for (int64_t j = 0; j < r; ++j)
            for (int32_t i = 0; i < w; ++i) B[j * w + i] /= d[i];
    if (options.pivot_drop_tol > options.pivot_fail_tol)
        for (int32_t i = 0; i < w; ++i)
            if (isTrue(dropped[i]))
                for (int64_t j = 0; j < r; ++j) B[j * w + i] = 0.0;
}

void add_update(double* T, const UpdateShape& shape, const double* W) {
    const int32_t nc = shape.n_cols;
    if (nc == 0) return;
    const int32_t* colMap = shape.col_map;
    // Product entries that are consecutive target columns (the common case) add as one
    // contiguous run per target row.
    const bool contiguous = !colMap || colMap[nc - 1] - colMap[0] == nc - 1;
    const int32_t first = colMap ? colMap[0] - 1 : 0;
    for (int32_t i = 0; i < shape.n_rows; ++i) {
        double* row = T + int64_t(shape.row_map ? shape.row_map[i] - 1 : i) * shape.ld;
        const double* wcol = W + int64_t(i) * nc;
        const int32_t jEnd = i < shape.tri ? i + 1 : nc;
        if (contiguous) {
            double* run = row + first;
            for (int32_t j = 0; j < jEnd; ++j) run[j] += wcol[j];
        } else {
            for (int32_t j = 0; j < jEnd; ++j) row[colMap[j] - 1] += wcol[j];
        }
    }
}

bool internal_update_product(int32_t b, int32_t a, const COL_BLK_STRUCT& target, int32_t w,
                             const double* X, const double* Y, const double* d,
                             const SPD_OPTIONS_STRUCT& options, int32_t& status, int32_t& stat,
                             THREADED_BUFFER& buffer, UpdateShape& shape) {
    if (int32_t st = ensureCapacity(buffer.prod, int64_t(a) * b)) {
        status = -1;
        stat = st;
        return false;
    }
    double* W = buffer.prod.data();
    const bool triangle = target.diag_block == target.self && options.factor_kind != 0;
    if (triangle) {
        blas::syrk('U', 'T', a, w, -1.0, X, w, 0.0, W, a);
        if (b > a)
            blas::gemm('T', 'N', a, b - a, w, -1.0, X, w, Y + int64_t(a) * w, w, 0.0,
                       W + int64_t(a) * a, a);
    } else {
        const double* left = X;
        if (options.factor_kind == 0) {
            left = scaledCopy(X, w, a, d, buffer, status, stat);
            if (!left) return false;
        }
        blas::gemm('T', 'N', a, b, w, -1.0, left, w, Y, w, 0.0, W, a);
    }
    shape = UpdateShape{a, a, b, triangle ? a : 0, nullptr, nullptr};
    return true;
}

bool external_update_product(int32_t r_T, int32_t n_T, const COL_BLK_STRUCT& target,
                             const SUPERNODE_STRUCT& A, int32_t w, const COL_BLK_STRUCT& source,
                             const SUPERNODE_STRUCT& S, const double* S1, const double* S2,
                             const KArray<COL_BLK_STRUCT>& blocks, THREADED_BUFFER& buffer,
                             const SPD_OPTIONS_STRUCT& options, int32_t& status, int32_t& stat,
                             const double* d, UpdateShape& shape) {
    shape = UpdateShape{};
    auto failed = [&](int32_t st) {
        status = -1;
        stat = st;
        return false;
    };
    if (int32_t st = ensureCapacity(buffer.col_map, n_T)) return failed(st);
    if (int32_t st = ensureCapacity(buffer.row_map, r_T)) return failed(st);
    // The target's pivot columns and the row positions of its band in A's row list.
    const int32_t G = target.blk_col - blocks[A.first_block].blk_col;
    const int32_t firstPivot = A.first_col + G * A.blk_size;
    const int32_t lastPivot = std::min(firstPivot + A.blk_size - 1, A.last_col);
    const int64_t band = G + 1 + (target.self - target.diag_block);
    const int32_t bandFirst = int32_t(int64_t(A.blk_size) * (band - 1) + 1);
    const int32_t bandLast = int32_t(std::min<int64_t>(int64_t(A.blk_size) * band, A.nrows()));

    // R1: source rows that are target columns.
    const int32_t cs = source.blk_col - blocks[S.first_block].blk_col;
    const int32_t m = S.nrows();
    int32_t pos = cs * S.blk_size + 1;
    while (pos <= m && S.rows[pos] < firstPivot) ++pos;
    if (pos > m) return true;
    const int32_t r1Start = pos;
    int32_t nR1 = 0;
    int32_t* colMap = buffer.col_map.data();
    for (; pos <= m && S.rows[pos] <= lastPivot; ++pos) colMap[nR1++] = S.rows[pos] - firstPivot + 1;
    if (nR1 == 0) return true;

    // R2: source rows inside the target's band, mapped by a merge walk along A's rows.
    pos = r1Start;
    const int32_t firstRow = A.rows[bandFirst], lastRow = A.rows[bandLast];
    while (pos <= m && S.rows[pos] < firstRow) ++pos;
    int32_t nR2 = 0, q = bandFirst;
    int32_t* rowMap = buffer.row_map.data();
    for (; pos <= m && S.rows[pos] <= lastRow; ++pos) {
        while (A.rows[q] < S.rows[pos]) ++q;
        rowMap[nR2++] = q - bandFirst + 1;
    }
    if (nR2 == 0) return true;
    const int32_t tri = target.diag_block == target.self ? nR1 : 0;

    if (int32_t st = ensureCapacity(buffer.prod, int64_t(nR1) * nR2)) return failed(st);
    double* W = buffer.prod.data();
    if (w < options.small_update_width) {
        small_update_product(w, S1, S2, nR2, nR1, tri, d, options, W);
    } else if (tri > 0 && options.factor_kind != 0) {
        blas::syrk('U', 'T', tri, w, -1.0, S1, w, 0.0, W, nR1);
        if (nR2 > tri)
            blas::gemm('T', 'N', tri, nR2 - tri, w, -1.0, S1, w, S2 + int64_t(tri) * w, w, 0.0,
                       W + int64_t(tri) * nR1, nR1);
    } else {
        const double* left = S1;
        if (options.factor_kind == 0) {
            left = scaledCopy(S1, w, nR1, d, buffer, status, stat);
            if (!left) return false;
        }
        blas::gemm('T', 'N', nR1, nR2, w, -1.0, left, w, S2, w, 0.0, W, nR1);
    }
    shape = UpdateShape{n_T, nR1, nR2, tri, rowMap, colMap};
    return true;
}

void solve_diag_block(int32_t lda, int32_t n, int32_t first, const double* A, char trans,
                      char diag, int32_t nrhs, double* B, int32_t ldb) {
    if (n == 0) return;
    if (nrhs == 1)
        blas::trsv('U', trans, diag, n, A, lda, B + (first - 1), 1);
    else
        blas::trsm('L', 'U', trans, diag, n, nrhs, 1.0, A, lda, B + (first - 1), ldb);
}

void rhs_block_product(int32_t m, int32_t n, int32_t first, const double* U, int32_t lda,
                       int32_t nrhs, const double* x, int32_t ldx, double* out, int32_t ldout) {
    if (m == 0) return;
    const double* xf = x + (first - 1);
    if (n == 0) {
        for (int32_t j = 0; j < nrhs; ++j) std::fill_n(out + int64_t(j) * ldout, m, 0.0);
        return;
    }
    if (nrhs > 1) {
        blas::gemm('T', 'N', m, nrhs, n, -1.0, U, lda, xf, ldx, 0.0, out, ldout);
    } else if (m - n >= kGemvMinExtraRows && n >= kGemvMinWidth) {
        blas::gemv('T', n, m, -1.0, U, lda, xf, 1, 0.0, out, 1);
    } else {
        for (int32_t i = 0; i < m; ++i) {
            const double* u = U + int64_t(i) * lda;
            double s = 0.0;
            for (int32_t k = 0; k < n; ++k) s += u[k] * xf[k];
            out[i] = -s;
        }
    }
}

void rhs_update_block(int32_t m, int32_t n, int32_t first, int32_t pos, const int32_t* rows,
                      const double* U, int32_t lda, int32_t nrhs, double* z, int32_t ldz,
                      const double* x, int32_t ldx, double* work) {
    if (n == 0 || m == 0) return;
    const int32_t* r = rows + (pos - 1);  // r[i] = row of the block's (i+1)-th row
    rhs_block_product(m, n, first, U, lda, nrhs, x, ldx, work, m);
    for (int32_t j = 0; j < nrhs; ++j)
        for (int32_t i = 0; i < m; ++i) z[int64_t(j) * ldz + r[i] - 1] += work[int64_t(j) * m + i];
}

void backward_block_update(int32_t m, int32_t cw, int32_t f, int32_t p, const int32_t* rows,
                           const double* U, int32_t ldu, int32_t nrhs, const double* x,
                           int32_t ldx, double* acc, int32_t ldacc, double* buffer) {
    if (cw == 0 || m == 0) return;
    const int32_t* r = rows + (p - 1);
    double* af = acc + (f - 1);
    if (nrhs > 1) {
        for (int32_t j = 0; j < nrhs; ++j)
            for (int32_t i = 0; i < m; ++i) buffer[int64_t(j) * m + i] = x[int64_t(j) * ldx + r[i] - 1];
        blas::gemm('N', 'N', cw, nrhs, m, -1.0, U, ldu, buffer, m, 1.0, af, ldacc);
        return;
    }
    if (m - cw < kGemvMinExtraRows || cw < kGemvMinWidth) {
        for (int32_t i = 0; i < m; ++i) {
            const double xi = x[r[i] - 1];
            const double* u = U + int64_t(i) * ldu;
            for (int32_t l = 0; l < cw; ++l) af[l] -= xi * u[l];
        }
        return;
    }
    for (int32_t i = 0; i < m; ++i) buffer[i] = x[r[i] - 1];
    blas::gemv('N', cw, m, -1.0, U, ldu, buffer, 1, 1.0, af, 1);
}

void divide_by_diagonal(int32_t count, double* v, const double* d) {
    for (int32_t i = 0; i < count; ++i) v[i] = d[i] == 0.0 ? 0.0 : v[i] / d[i];
}

}  // namespace Tarvo::Kolm
