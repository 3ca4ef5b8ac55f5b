#pragma once
// Dense kernels of the positive-definite factorisation and solves. Matrices are
// column-major with explicit leading dimensions; integer positions (first, pos) are
// 1-based. A block of a block column of width w with r rows is the w x r matrix U = L^T
// (leading dimension w).
#include <cstdint>

#include "supernodal/spd/SpdState.h"

namespace Tarvo::Kolm {

// ---- L*D*L^T without interchanges, pivots tested against a rejection window ----

// LWORK = ILAENV(1, "DSYTRF", uplo, n, -1, -1, -1) * n.
void KOLM_DSYTRF_WORKSIZE(char uplo, int32_t n, int32_t& lwork);
// Blocked factorisation of the uplo triangle of the n x n matrix A: on return the triangle
// holds the unit factor (1.0 on the diagonal), d the pivots (1.0 for a replaced pivot),
// iflag -1 for a replaced pivot and 0 otherwise, nrepl grows by the replacements. A pivot
// inside [pivlo, pivhi], a NaN pivot, and a zero pivot that would be divided by are
// replaced by 1.0 with the rest of their column cleared. With pivhi = 0.0 a column found
// exactly zero is reported in info (its smallest index); the factorisation goes on.
// work holds lwork reals (at least one); work[0] receives n*nb. With perturb > 0 (lower form)
// a rejected pivot that is not NaN becomes +-perturb (its sign, + for zero) and is
// eliminated as usual instead: iflag 0, counted in nrepl.
void KOLM_DSYTRF(char uplo, int32_t n, double* a, int32_t lda, double* work, int32_t lwork,
                 double* d, int32_t& info, double pivhi, double pivlo, int32_t* iflag,
                 int32_t& nrepl, double perturb = 0.0);
// Unblocked form; the pivots stay on the diagonal. In the lower form the last column is
// not window-tested.
void KOLM_DSYTF2(char uplo, int32_t n, double* a, int32_t lda, int32_t& info, double pivhi,
                 double pivlo, int32_t* iflag, int32_t& nrepl, double perturb = 0.0);
// Lower panel: factorises up to nb - 1 leading columns (kb on return) of the n x n
// matrix and updates the rest of the triangle, with the n x nb workspace w.
void KOLM_DLASYF(char uplo, int32_t n, int32_t nb, int32_t& kb, double* a, int32_t lda,
                 double* w, int32_t ldw, int32_t& info, double pivhi, double pivlo,
                 int32_t* iflag, int32_t& nrepl, double perturb = 0.0);

// ---- Diagonal blocks ----

// Factorises the diagonal block A (w x r, leading dimension w) of a block column: the
// w x w triangle by Cholesky (plain, with pivot dropping, or regularised when reg > 0) or
// by L*D*L^T (factor_kind 0, pivots into d), then the rows below it. dropped is the block
// column's slice of the state's flags. info: 0, k > 0 when pivot k broke down, -1 when
// the workspace could not be had. buffer (optional) lends the L*D*L^T workspace.
void factor_diag_block(int32_t w, int32_t r, double* A, double* d, logical32* dropped,
                       const SPD_OPTIONS_STRUCT& options, int32_t& info, double& logdet,
                       int32_t& n_dropped, double reg, THREADED_BUFFER* buffer = nullptr);
// Cholesky of the upper triangle with pivots in (lower, upper] dropped (1.0, row cleared)
// and pivots <= lower failing (info = their column).
void chol_drop_recursive(int32_t n, double* A, int32_t lda, logical32* dropped, double lower,
                         double upper, int32_t& info, int32_t& n_dropped);
// Cholesky of the upper triangle with pivots <= 1e-30 * reg replaced by 1e128.
void chol_regularized_recursive(int32_t n, double* A, int32_t lda, logical32* dropped,
                                double reg, int32_t& info, int32_t& n_dropped);

// ---- Off-diagonal blocks and updates ----

// B (w x r) := rows of U for an off-diagonal block: solve with the diagonal block's
// triangle T11, D scaling (factor_kind 0), dropped rows zeroed.
void solve_offdiag_block(int32_t r, int32_t w, double* B, const double* d, const double* T11,
                         const logical32* dropped, const SPD_OPTIONS_STRUCT& options);

// Where the product W of an update goes in its target block T (leading dimension ld, its
// width): W is n_cols x n_rows with leading dimension n_cols; its column i adds into target
// row row_map[i] (i + 1 without a map), entry j of that column into target column
// col_map[j] (j + 1 without a map), 1-based. The first `tri` columns of W add only their
// entries j <= i (the stored triangle of a diagonal target). n_cols or n_rows 0: nothing.
struct UpdateShape {
    int32_t ld = 0;
    int32_t n_cols = 0;
    int32_t n_rows = 0;
    int32_t tri = 0;
    const int32_t* row_map = nullptr;
    const int32_t* col_map = nullptr;
};
// T += W as the shape places it.
void add_update(double* T, const UpdateShape& shape, const double* W);

// The product -X^T D Y of two blocks X (w x a) and Y (w x b) of one block column into
// buffer.prod, for the target (a x b, contiguous) of the update inside a supernode; only
// the stored triangle of a diagonal target. False (status -1, stat) when the buffer could
// not grow.
bool internal_update_product(int32_t b, int32_t a, const COL_BLK_STRUCT& target, int32_t w,
                             const double* X, const double* Y, const double* d,
                             const SPD_OPTIONS_STRUCT& options, int32_t& status, int32_t& stat,
                             THREADED_BUFFER& buffer, UpdateShape& shape);

// The product -S1^T D S2 of the update of target block t (r_T rows, n_T columns) of an
// ancestor into buffer.prod, where S1 and S2 are ranges of rows of the source block s's
// block column (w columns): the source rows that are target columns and those that are
// target rows, placed through relative index maps held in buffer.col_map and row_map.
// Narrow sources (w below the option small_update_width) by direct dot products, others by
// BLAS. An update that meets no target entry gets an empty shape. False (status -1, stat)
// when a buffer could not grow.
bool external_update_product(int32_t r_T, int32_t n_T, const COL_BLK_STRUCT& target,
                             const SUPERNODE_STRUCT& target_sn, int32_t w,
                             const COL_BLK_STRUCT& source, const SUPERNODE_STRUCT& source_sn,
                             const double* S1, const double* S2,
                             const KArray<COL_BLK_STRUCT>& blocks, THREADED_BUFFER& buffer,
                             const SPD_OPTIONS_STRUCT& options, int32_t& status, int32_t& stat,
                             const double* d, UpdateShape& shape);

// ---- Right-hand sides ----

// B(first.., 1..nrhs) := op(A)^-1 B with A upper triangular (n x n, leading dimension lda).
void solve_diag_block(int32_t lda, int32_t n, int32_t first, const double* A, char trans,
                      char diag, int32_t nrhs, double* B, int32_t ldb);
// out(i, j) = -sum_k U(k, i) x(first+k-1, j), i = 1..m (out m x nrhs, leading dimension
// ldout >= m): the forward products of a block's rows (U: n x m, leading dimension lda).
// One right-hand side by a matrix-vector product or plain loops, several by one
// matrix-matrix product.
void rhs_block_product(int32_t m, int32_t n, int32_t first, const double* U, int32_t lda,
                       int32_t nrhs, const double* x, int32_t ldx, double* out, int32_t ldout);
// z(rows(pos+i-1), j) -= sum_k U(k, i) x(first+k-1, j), i = 1..m: the forward update of
// the right-hand sides from a block (U: n x m, leading dimension lda); work holds m*nrhs.
void rhs_update_block(int32_t m, int32_t n, int32_t first, int32_t pos, const int32_t* rows,
                      const double* U, int32_t lda, int32_t nrhs, double* z, int32_t ldz,
                      const double* x, int32_t ldx, double* work);
// acc(f+l-1, j) -= sum_i U(l, i) x(rows(p+i-1), j), l = 1..cw: the backward update from a
// block (U: cw x m, leading dimension ldu; x leading dimension ldx, acc ldacc); buffer
// holds m*nrhs (the gathered rows of x).
void backward_block_update(int32_t m, int32_t cw, int32_t f, int32_t p, const int32_t* rows,
                           const double* U, int32_t ldu, int32_t nrhs, const double* x,
                           int32_t ldx, double* acc, int32_t ldacc, double* buffer);
// v(i) /= d(i), and 0 where d(i) is exactly 0.
void divide_by_diagonal(int32_t count, double* v, const double* d);

// Grows an array to at least `needed` entries (contents not kept); an allocation status.
template <class T>
int32_t ensureCapacity(KArray<T>& a, int64_t needed) {
    if (a.allocated() && a.size() >= needed) return 0;
    return a.allocate(needed < 1 ? 1 : needed);
}

}  // namespace Tarvo::Kolm
