#pragma once
// The LAPACK routines of the library, called through their standard Fortran symbols in
// OpenBLAS itself (arguments by reference, 32-bit integers, hidden string lengths) with thin
// by-value wrappers over column-major storage. Linking OpenBLAS alone keeps Debian's LAPACKE
// wrapper, with the separate LAPACK and BLAS copies it loads, out of every start-up.
//
// Each returns LAPACK's info: 0 done, i > 0 the routine's own failure (a zero pivot, a
// singular triangle, a matrix not positive definite), -i argument i illegal, counted as in the
// LAPACKE form (whose first argument is the storage layout). As the LAPACKE
// forms did, a NaN in an input matrix is refused before any work: the result is minus the
// position that argument has in the LAPACKE form (getrf -4; getrs -5 for A, -8 for B; trtri
// -5; potrf -4; potrs -5 / -7; sytrf -4; sytrs -5 / -8; trtrs -7 / -9; geqrf -4; geqp3 -4; ormqr -7 /
// -10). A workspace that cannot be allocated (sytrf, syevd, syevx) raises std::bad_alloc, which
// the solve reports as lack of memory. The OpenMP variant of OpenBLAS runs them on the calling
// thread's OpenMP count.
#include <cstdint>

namespace Tarvo::lapack {

static_assert(sizeof(int) == sizeof(int32_t), "LAPACK's integers are 32-bit here");

// LU with partial pivoting of the m x n matrix a; pivots 1-based.
int getrf(int m, int n, double* a, int lda, int32_t* pivots);
// Solves A X = B ('N') or A^T X = B ('T') with getrf's factors and pivots.
int getrs(char trans, int n, int nrhs, const double* a, int lda, const int32_t* pivots, double* b, int ldb);
// Inverts the upper ('U') or lower ('L') triangle of a in place; diag 'N', or 'U' (unit).
int trtri(char uplo, char diag, int n, double* a, int lda);
// Cholesky factor of the symmetric positive definite a, in its uplo triangle.
int potrf(char uplo, int n, double* a, int lda);
// Solves A X = B with potrf's factor.
int potrs(char uplo, int n, int nrhs, const double* a, int lda, double* b, int ldb);
// Solves op(A) X = B with the uplo triangle of a (trans 'N' or 'T'; diag 'N', or 'U' unit).
// info i > 0: a zero diagonal entry at i.
int trtrs(char uplo, char trans, char diag, int n, int nrhs, const double* a, int lda, double* b, int ldb);
// QR factorisation of the m x n matrix a: R in the upper triangle, the reflectors below it
// with their scalars in tau (min(m, n)). work holds lwork doubles (at least max(1, n)).
int geqrf(int m, int n, double* a, int lda, double* tau, double* work, int lwork);
// QR factorisation with column pivoting of the m x n matrix a (A P = Q R): R in the upper
// triangle, the reflectors below it with their scalars in tau (min(m, n)); jpvt (n ints)
// enters with 0 for a free column and leaves with the 1-based permutation. work holds lwork
// doubles (at least 3 n + 1).
int geqp3(int m, int n, double* a, int lda, int32_t* jpvt, double* tau, double* work, int lwork);
// C := op(Q) C (side 'L') or C op(Q) ('R') for the Q of geqrf's k reflectors (trans 'N' or
// 'T'); work holds lwork doubles (at least max(1, n) for 'L').
int ormqr(char side, char trans, int m, int n, int k, const double* a, int lda, const double* tau, double* c,
          int ldc, double* work, int lwork);
// Bunch-Kaufman factorisation of the symmetric a, in its uplo triangle; pivots as LAPACK's.
int sytrf(char uplo, int n, double* a, int lda, int32_t* pivots);
// Solves A X = B with sytrf's factor and pivots.
int sytrs(char uplo, int n, int nrhs, const double* a, int lda, const int32_t* pivots, double* b, int ldb);
// The same pair with bounded (rook) pivoting; its pivots are only valid for sytrsRook.
int sytrfRook(char uplo, int n, double* a, int lda, int32_t* pivots);
int sytrsRook(char uplo, int n, int nrhs, const double* a, int lda, const int32_t* pivots, double* b, int ldb);
// Eigenvalues of the symmetric a from its uplo triangle, ascending into w, and with jobz 'V'
// the orthonormal eigenvectors over a (QR iteration), with the caller's work array of lwork
// doubles (at least max(1, 3n - 1)). A NaN in the triangle gives -5.
int syev(char jobz, char uplo, int n, double* a, int lda, double* w, double* work, int lwork);
// Eigenvalues of the symmetric a from its uplo triangle, ascending into w, and with jobz 'V'
// the orthonormal eigenvectors over a (divide and conquer). A NaN in the triangle gives -5;
// -1010 when the workspace cannot be allocated.
int syevd(char jobz, char uplo, int n, double* a, int lda, double* w);
// Selected eigenvalues (range 'A' all, 'V' those in (vl, vu], 'I' indices il..iu), ascending
// into w, and with jobz 'V' their eigenvectors into the first columns of z; a is destroyed.
// found receives their number, ifail (n ints) the indices of vectors that did not converge.
// A NaN in the triangle gives -6; -1010 when the workspace cannot be allocated.
int syevx(char jobz, char range, char uplo, int n, double* a, int lda, double vl, double vu, int il, int iu,
          double abstol, int* found, double* w, double* z, int ldz, int32_t* ifail);

}  // namespace Tarvo::lapack
