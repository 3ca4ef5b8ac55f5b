#pragma once
// Dense products with a diagonal matrix between the factors, in the argument convention of
// the reference DGEMM and DSYRK (all arguments by reference, column-major) with the K
// diagonal entries D as the extra last argument:
//   KOLM_DGEMM_DIAG: C := ALPHA op(A) diag(D) op(B) + BETA C
//   KOLM_DSYRK_DIAG: C := ALPHA A diag(D) A' + BETA C (TRANS "N") or ALPHA A' diag(D) A +
//                    BETA C, only the UPLO triangle of C read and written.
// Argument errors go to the error hook under the reference routine's name and parameter
// number ("DGEMM ", "DSYRK "), and C is left unchanged.
#include <cstdint>

namespace Tarvo::Kolm {

// The argument-error hook: (six-character routine name, parameter number).
using BlasErrorHook = void (*)(const char* name, int32_t info);
// Installs a hook (null: the default, which writes the reference line to standard error
// and returns); returns the previous one.
BlasErrorHook setBlasErrorHook(BlasErrorHook hook);

void KOLM_DGEMM_DIAG(const char* transa, const char* transb, const int32_t* m, const int32_t* n,
                     const int32_t* k, const double* alpha, const double* a, const int32_t* lda,
                     const double* b, const int32_t* ldb, const double* beta, double* c,
                     const int32_t* ldc, const double* d);
void KOLM_DSYRK_DIAG(const char* uplo, const char* trans, const int32_t* n, const int32_t* k,
                     const double* alpha, const double* a, const int32_t* lda, const double* beta,
                     double* c, const int32_t* ldc, const double* d);

}  // namespace Tarvo::Kolm
