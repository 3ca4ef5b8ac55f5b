#pragma once
// The LAPACK routines of the library, called through their standard Fortran symbols in
// OpenBLAS (arguments by reference, 32-bit integers, hidden string lengths) with thin
// by-value wrappers. Each returns LAPACK's info: 0 done, -i argument i illegal, i > 0 the
// routine's own failure (a zero pivot, a singular triangle). The OpenMP variant of OpenBLAS
// runs them on the calling thread's OpenMP count.
#include <cstddef>
#include <cstdint>

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, size_t);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info,
             size_t, size_t);
}

namespace Tarvo::lapack {

static_assert(sizeof(int) == sizeof(int32_t), "LAPACK's integers are 32-bit here");

// LU with partial pivoting of the column-major m x n matrix a; pivots 1-based.
inline int getrf(int m, int n, double* a, int lda, int32_t* pivots) {
    int info = 0;
    dgetrf_(&m, &n, a, &lda, pivots, &info);
    return info;
}

// Solves A X = B ('N') or A^T X = B ('T') with getrf's factors and pivots.
inline int getrs(char trans, int n, int nrhs, const double* a, int lda, const int32_t* pivots, double* b,
                 int ldb) {
    int info = 0;
    dgetrs_(&trans, &n, &nrhs, a, &lda, pivots, b, &ldb, &info, 1);
    return info;
}

// Inverts the upper ('U') or lower ('L') triangle of a in place; diag 'N' or 'U' (unit).
inline int trtri(char uplo, char diag, int n, double* a, int lda) {
    int info = 0;
    dtrtri_(&uplo, &diag, &n, a, &lda, &info, 1, 1);
    return info;
}

}  // namespace Tarvo::lapack
