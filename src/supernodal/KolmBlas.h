#pragma once
// The BLAS and LAPACK routines of the Kolm kernels, called through their standard Fortran
// symbols (arguments by reference, 32-bit integers, hidden string lengths) with thin
// by-value wrappers. Inside a factorisation or solve worker the OpenMP variant of the
// library runs them on the calling thread alone.
#include <cstddef>
#include <cstdint>

#include "core/platform/BlasSymbols.h"

namespace Tarvo::Kolm::blas {

inline void potrf(char uplo, int n, double* a, int lda, int& info) {
    dpotrf_(&uplo, &n, a, &lda, &info, 1);
}
inline void trsm(char side, char uplo, char trans, char diag, int m, int n, double alpha,
                 const double* a, int lda, double* b, int ldb) {
    if (m <= 0 || n <= 0) return;
    dtrsm_(&side, &uplo, &trans, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}
inline void trsv(char uplo, char trans, char diag, int n, const double* a, int lda, double* x,
                 int incx) {
    if (n <= 0) return;
    dtrsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}
inline void syrk(char uplo, char trans, int n, int k, double alpha, const double* a, int lda,
                 double beta, double* c, int ldc) {
    if (n <= 0) return;
    dsyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}
inline void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda,
                 const double* b, int ldb, double beta, double* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void gemv(char trans, int m, int n, double alpha, const double* a, int lda,
                 const double* x, int incx, double beta, double* y, int incy) {
    if (m <= 0 || n <= 0) return;
    dgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}
inline void syr(char uplo, int n, double alpha, const double* x, int incx, double* a, int lda) {
    if (n <= 0) return;
    dsyr_(&uplo, &n, &alpha, x, &incx, a, &lda, 1);
}
inline void scal(int n, double alpha, double* x, int incx) {
    if (n > 0) dscal_(&n, &alpha, x, &incx);
}
inline void copy(int n, const double* x, int incx, double* y, int incy) {
    if (n > 0) dcopy_(&n, x, &incx, y, &incy);
}
inline void axpy(int n, double alpha, const double* x, int incx, double* y, int incy) {
    if (n > 0) daxpy_(&n, &alpha, x, &incx, y, &incy);
}
// 1-based index of the entry of largest magnitude; 0 when n < 1.
inline int iamax(int n, const double* x, int incx) { return n > 0 ? idamax_(&n, x, &incx) : 0; }
// LAPACK's environment enquiry for a routine name such as "DSYTRF".
int ilaenv(int ispec, const char* name, const char* opts, int n1, int n2, int n3, int n4);

// The last argument error that a BLAS or LAPACK routine reported on this thread through
// the library's error handler (routine name and argument position; position 0 if none).
struct ArgumentError {
    char routine[8];
    int position;
};
ArgumentError lastArgumentError();
void clearArgumentError();

}  // namespace Tarvo::Kolm::blas
