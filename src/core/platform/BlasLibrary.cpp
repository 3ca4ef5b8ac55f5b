// The BLAS and LAPACK routines of the library, defined here and forwarded to OpenBLAS, which
// is loaded on the first call of any of them. Linked, OpenBLAS with the Fortran run time it
// brings would cost every start of the program about half its start-up, also for the many
// runs (simplex, network flow) that never call it.
#include <cblas.h>

#include <string>

#include "core/Exceptions.h"
#include "core/platform/BlasSymbols.h"
#include "core/platform/BlasUnderLimit.h"
#include "core/platform/Platform.h"

#ifndef TARVEX_OPENBLAS_LIBRARY
#error "TARVEX_OPENBLAS_LIBRARY must name the OpenMP variant of OpenBLAS"
#endif

namespace Tarvo::platform {
namespace {

// The routines, in one table bound at once.
struct BlasApi {
    decltype(&::cblas_daxpby) daxpby;
    decltype(&::cblas_daxpy) daxpy;
    decltype(&::cblas_dcopy) dcopy;
    decltype(&::cblas_ddot) ddot;
    decltype(&::cblas_dgemm) dgemm;
    decltype(&::cblas_dgemv) dgemv;
    decltype(&::cblas_dnrm2) dnrm2;
    decltype(&::cblas_drot) drot;
    decltype(&::cblas_drotg) drotg;
    decltype(&::cblas_dscal) dscal;
    decltype(&::cblas_dtrsv) dtrsv;
    decltype(&::cblas_dtrmv) dtrmv;
    decltype(&::cblas_idamax) idamax;
    decltype(&::cblas_dsyrk) dsyrk;
    decltype(&::cblas_dsyr2k) dsyr2k;
    decltype(&::cblas_dtrsm) dtrsm;
    decltype(&::cblas_zgemm) zgemm;
    decltype(&::cblas_zgemv) zgemv;
    decltype(&::cblas_zherk) zherk;
    decltype(&::cblas_ztrsm) ztrsm;
    decltype(&::cblas_ztrsv) ztrsv;
    decltype(&::dtrsm_) dtrsmF;
    decltype(&::dtrmm_) dtrmmF;
    decltype(&::dtrsv_) dtrsvF;
    decltype(&::dsyrk_) dsyrkF;
    decltype(&::dgemm_) dgemmF;
    decltype(&::dgemv_) dgemvF;
    decltype(&::dsyr_) dsyrF;
    decltype(&::dscal_) dscalF;
    decltype(&::dcopy_) dcopyF;
    decltype(&::daxpy_) daxpyF;
    decltype(&::idamax_) idamaxF;
    decltype(&::ilaenv_) ilaenvF;
    decltype(&::dgetrf_) dgetrfF;
    decltype(&::dgetrs_) dgetrsF;
    decltype(&::dtrtri_) dtrtriF;
    decltype(&::dtrtrs_) dtrtrsF;
    decltype(&::dgeqrf_) dgeqrfF;
    decltype(&::dgeqp3_) dgeqp3F;
    decltype(&::dormqr_) dormqrF;
    decltype(&::dpotrf_) dpotrfF;
    decltype(&::dpotrs_) dpotrsF;
    decltype(&::dsytrf_) dsytrfF;
    decltype(&::dsytrs_) dsytrsF;
    decltype(&::dsytrf_rook_) dsytrfRookF;
    decltype(&::dsytrs_rook_) dsytrsRookF;
    decltype(&::dsyev_) dsyevF;
    decltype(&::dsyevd_) dsyevdF;
    decltype(&::dsyevx_) dsyevxF;
    decltype(&::zpotrf_) zpotrfF;
};

template <typename F>
bool bind(const DynamicLibrary& library, const char* name, F& function) {
    function = reinterpret_cast<F>(library.symbol(name));
    return function != nullptr;
}

bool bindAll(const DynamicLibrary& l, BlasApi& a) {
    return bind(l, "cblas_daxpby", a.daxpby) && bind(l, "cblas_daxpy", a.daxpy) && bind(l, "cblas_dcopy", a.dcopy) &&
           bind(l, "cblas_ddot", a.ddot) && bind(l, "cblas_dgemm", a.dgemm) && bind(l, "cblas_dgemv", a.dgemv) &&
           bind(l, "cblas_dnrm2", a.dnrm2) && bind(l, "cblas_drot", a.drot) && bind(l, "cblas_drotg", a.drotg) &&
           bind(l, "cblas_dscal", a.dscal) && bind(l, "cblas_dtrsv", a.dtrsv) &&
           bind(l, "cblas_dtrmv", a.dtrmv) && bind(l, "cblas_idamax", a.idamax) &&
           bind(l, "dtrsm_", a.dtrsmF) && bind(l, "dtrsv_", a.dtrsvF) && bind(l, "dsyrk_", a.dsyrkF) &&
           bind(l, "dgemm_", a.dgemmF) && bind(l, "dgemv_", a.dgemvF) && bind(l, "dsyr_", a.dsyrF) &&
           bind(l, "dscal_", a.dscalF) && bind(l, "dcopy_", a.dcopyF) && bind(l, "daxpy_", a.daxpyF) &&
           bind(l, "idamax_", a.idamaxF) && bind(l, "ilaenv_", a.ilaenvF) && bind(l, "dgetrf_", a.dgetrfF) &&
           bind(l, "dgetrs_", a.dgetrsF) && bind(l, "dtrtri_", a.dtrtriF) && bind(l, "dpotrf_", a.dpotrfF) &&
           bind(l, "dpotrs_", a.dpotrsF) && bind(l, "dsytrf_", a.dsytrfF) && bind(l, "dsytrs_", a.dsytrsF) &&
           bind(l, "dsytrf_rook_", a.dsytrfRookF) && bind(l, "dsytrs_rook_", a.dsytrsRookF) &&
           bind(l, "dsyev_", a.dsyevF) && bind(l, "dsyevd_", a.dsyevdF) && bind(l, "dsyevx_", a.dsyevxF) &&
           bind(l, "zpotrf_", a.zpotrfF) && bind(l, "cblas_dsyrk", a.dsyrk) &&
           bind(l, "cblas_dsyr2k", a.dsyr2k) && bind(l, "cblas_dtrsm", a.dtrsm) &&
           bind(l, "cblas_zgemm", a.zgemm) && bind(l, "cblas_zgemv", a.zgemv) && bind(l, "cblas_zherk", a.zherk) &&
           bind(l, "cblas_ztrsm", a.ztrsm) && bind(l, "cblas_ztrsv", a.ztrsv) && bind(l, "dtrmm_", a.dtrmmF) &&
           bind(l, "dtrtrs_", a.dtrtrsF) && bind(l, "dgeqrf_", a.dgeqrfF) && bind(l, "dormqr_", a.dormqrF) &&
           bind(l, "dgeqp3_", a.dgeqp3F);
}

// The loaded routines, and the same routines in limited mode (core/platform/BlasUnderLimit.h):
// every call on one thread, and those that may take a work buffer (levels 2 and 3, LAPACK) one
// at a time.
const BlasApi* gLoaded = nullptr;

template <auto Slot, bool TakesBuffer, typename R, typename... A>
R limitedCall(A... args) {
    const Tarvo::blas::CallScope scope(TakesBuffer);
    return (gLoaded->*Slot)(args...);
}

template <auto Slot, bool TakesBuffer, typename R, typename... A>
void limit(R (*&function)(A...)) {
    function = &limitedCall<Slot, TakesBuffer, R, A...>;
}

BlasApi limitedApi() {
    BlasApi a{};
    limit<&BlasApi::daxpby, false>(a.daxpby);
    limit<&BlasApi::daxpy, false>(a.daxpy);
    limit<&BlasApi::dcopy, false>(a.dcopy);
    limit<&BlasApi::ddot, false>(a.ddot);
    limit<&BlasApi::dgemm, true>(a.dgemm);
    limit<&BlasApi::dgemv, true>(a.dgemv);
    limit<&BlasApi::dnrm2, false>(a.dnrm2);
    limit<&BlasApi::drot, false>(a.drot);
    limit<&BlasApi::drotg, false>(a.drotg);
    limit<&BlasApi::dscal, false>(a.dscal);
    limit<&BlasApi::dtrsv, true>(a.dtrsv);
    limit<&BlasApi::dtrmv, true>(a.dtrmv);
    limit<&BlasApi::idamax, false>(a.idamax);
    limit<&BlasApi::dtrsmF, true>(a.dtrsmF);
    limit<&BlasApi::dtrmmF, true>(a.dtrmmF);
    limit<&BlasApi::dtrsvF, true>(a.dtrsvF);
    limit<&BlasApi::dsyrkF, true>(a.dsyrkF);
    limit<&BlasApi::dgemmF, true>(a.dgemmF);
    limit<&BlasApi::dgemvF, true>(a.dgemvF);
    limit<&BlasApi::dsyrF, true>(a.dsyrF);
    limit<&BlasApi::dscalF, false>(a.dscalF);
    limit<&BlasApi::dcopyF, false>(a.dcopyF);
    limit<&BlasApi::daxpyF, false>(a.daxpyF);
    limit<&BlasApi::idamaxF, false>(a.idamaxF);
    limit<&BlasApi::ilaenvF, false>(a.ilaenvF);
    limit<&BlasApi::dgetrfF, true>(a.dgetrfF);
    limit<&BlasApi::dgetrsF, true>(a.dgetrsF);
    limit<&BlasApi::dtrtriF, true>(a.dtrtriF);
    limit<&BlasApi::dtrtrsF, true>(a.dtrtrsF);
    limit<&BlasApi::dgeqrfF, true>(a.dgeqrfF);
    limit<&BlasApi::dgeqp3F, true>(a.dgeqp3F);
    limit<&BlasApi::dormqrF, true>(a.dormqrF);
    limit<&BlasApi::dpotrfF, true>(a.dpotrfF);
    limit<&BlasApi::dpotrsF, true>(a.dpotrsF);
    limit<&BlasApi::dsytrfF, true>(a.dsytrfF);
    limit<&BlasApi::dsytrsF, true>(a.dsytrsF);
    limit<&BlasApi::dsytrfRookF, true>(a.dsytrfRookF);
    limit<&BlasApi::dsytrsRookF, true>(a.dsytrsRookF);
    limit<&BlasApi::dsyevF, true>(a.dsyevF);
    limit<&BlasApi::dsyevdF, true>(a.dsyevdF);
    limit<&BlasApi::dsyevxF, true>(a.dsyevxF);
    limit<&BlasApi::zpotrfF, true>(a.zpotrfF);
    limit<&BlasApi::dsyrk, true>(a.dsyrk);
    limit<&BlasApi::dsyr2k, true>(a.dsyr2k);
    limit<&BlasApi::dtrsm, true>(a.dtrsm);
    limit<&BlasApi::zgemm, true>(a.zgemm);
    limit<&BlasApi::zgemv, true>(a.zgemv);
    limit<&BlasApi::zherk, true>(a.zherk);
    limit<&BlasApi::ztrsm, true>(a.ztrsm);
    limit<&BlasApi::ztrsv, true>(a.ztrsv);
    return a;
}

// OpenBLAS, loaded by its full path on the first call (thread-safe static initialisation) and
// kept for the life of the process. DllLoadException when it cannot be loaded or lacks a
// routine, std::bad_alloc when it cannot run under the process's address-space limit; the next
// call tries again.
const BlasApi& blas() {
    static const BlasApi* api = []() -> const BlasApi* {
        static auto* library = new DynamicLibrary;
        static BlasApi loaded;
        Tarvo::blas::LoadScope underLimit;
        // OpenBLAS binds its own symbols first: its some 14000 symbol relocations would else
        // each search every library of the process (a third of a small run's start-up).
        if (!library->open(TARVEX_OPENBLAS_LIBRARY, true) || !bindAll(*library, loaded)) throw DllLoadException();
        gLoaded = &loaded;
        underLimit.loaded(*library);
        return &loaded;
    }();
    static const BlasApi limited = limitedApi();
    return Tarvo::blas::limitedMode() ? limited : *api;
}

}  // namespace
}  // namespace Tarvo::platform

using Tarvo::platform::blas;

extern "C" {

// CBLAS
void cblas_daxpby(const blasint n, const double alpha, const double* x, const blasint incx, const double beta,
                  double* y, const blasint incy) {
    blas().daxpby(n, alpha, x, incx, beta, y, incy);
}
void cblas_daxpy(const blasint n, const double alpha, const double* x, const blasint incx, double* y,
                 const blasint incy) {
    blas().daxpy(n, alpha, x, incx, y, incy);
}
void cblas_dcopy(const blasint n, const double* x, const blasint incx, double* y, const blasint incy) {
    blas().dcopy(n, x, incx, y, incy);
}
double cblas_ddot(const blasint n, const double* x, const blasint incx, const double* y, const blasint incy) {
    return blas().ddot(n, x, incx, y, incy);
}
void cblas_dgemm(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE transA, const enum CBLAS_TRANSPOSE transB,
                 const blasint m, const blasint n, const blasint k, const double alpha, const double* a,
                 const blasint lda, const double* b, const blasint ldb, const double beta, double* c,
                 const blasint ldc) {
    blas().dgemm(order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void cblas_dgemv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE trans, const blasint m, const blasint n,
                 const double alpha, const double* a, const blasint lda, const double* x, const blasint incx,
                 const double beta, double* y, const blasint incy) {
    blas().dgemv(order, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
double cblas_dnrm2(const blasint n, const double* x, const blasint incx) { return blas().dnrm2(n, x, incx); }
void cblas_drot(const blasint n, double* x, const blasint incx, double* y, const blasint incy, const double c,
                const double s) {
    blas().drot(n, x, incx, y, incy, c, s);
}
void cblas_drotg(double* a, double* b, double* c, double* s) { blas().drotg(a, b, c, s); }
void cblas_dscal(const blasint n, const double alpha, double* x, const blasint incx) {
    blas().dscal(n, alpha, x, incx);
}
void cblas_dtrsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo, const enum CBLAS_TRANSPOSE transA,
                 const enum CBLAS_DIAG diag, const blasint n, const double* a, const blasint lda, double* x,
                 const blasint incx) {
    blas().dtrsv(order, uplo, transA, diag, n, a, lda, x, incx);
}
void cblas_dtrmv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo, const enum CBLAS_TRANSPOSE transA,
                 const enum CBLAS_DIAG diag, const blasint n, const double* a, const blasint lda, double* x,
                 const blasint incx) {
    blas().dtrmv(order, uplo, transA, diag, n, a, lda, x, incx);
}
CBLAS_INDEX cblas_idamax(const blasint n, const double* x, const blasint incx) { return blas().idamax(n, x, incx); }
void cblas_dsyrk(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo, const enum CBLAS_TRANSPOSE trans,
                 const blasint n, const blasint k, const double alpha, const double* a, const blasint lda,
                 const double beta, double* c, const blasint ldc) {
    blas().dsyrk(order, uplo, trans, n, k, alpha, a, lda, beta, c, ldc);
}
void cblas_dsyr2k(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo, const enum CBLAS_TRANSPOSE trans,
                  const blasint n, const blasint k, const double alpha, const double* a, const blasint lda,
                  const double* b, const blasint ldb, const double beta, double* c, const blasint ldc) {
    blas().dsyr2k(order, uplo, trans, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void cblas_dtrsm(const enum CBLAS_ORDER order, const enum CBLAS_SIDE side, const enum CBLAS_UPLO uplo,
                 const enum CBLAS_TRANSPOSE transA, const enum CBLAS_DIAG diag, const blasint m, const blasint n,
                 const double alpha, const double* a, const blasint lda, double* b, const blasint ldb) {
    blas().dtrsm(order, side, uplo, transA, diag, m, n, alpha, a, lda, b, ldb);
}
void cblas_zgemm(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE transA, const enum CBLAS_TRANSPOSE transB,
                 const blasint m, const blasint n, const blasint k, const void* alpha, const void* a,
                 const blasint lda, const void* b, const blasint ldb, const void* beta, void* c, const blasint ldc) {
    blas().zgemm(order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void cblas_zgemv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE trans, const blasint m, const blasint n,
                 const void* alpha, const void* a, const blasint lda, const void* x, const blasint incx,
                 const void* beta, void* y, const blasint incy) {
    blas().zgemv(order, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
void cblas_zherk(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo, const enum CBLAS_TRANSPOSE trans,
                 const blasint n, const blasint k, const double alpha, const void* a, const blasint lda,
                 const double beta, void* c, const blasint ldc) {
    blas().zherk(order, uplo, trans, n, k, alpha, a, lda, beta, c, ldc);
}
void cblas_ztrsm(const enum CBLAS_ORDER order, const enum CBLAS_SIDE side, const enum CBLAS_UPLO uplo,
                 const enum CBLAS_TRANSPOSE transA, const enum CBLAS_DIAG diag, const blasint m, const blasint n,
                 const void* alpha, const void* a, const blasint lda, void* b, const blasint ldb) {
    blas().ztrsm(order, side, uplo, transA, diag, m, n, alpha, a, lda, b, ldb);
}
void cblas_ztrsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo, const enum CBLAS_TRANSPOSE transA,
                 const enum CBLAS_DIAG diag, const blasint n, const void* a, const blasint lda, void* x,
                 const blasint incx) {
    blas().ztrsv(order, uplo, transA, diag, n, a, lda, x, incx);
}

// Fortran BLAS
void dtrsm_(const char* side, const char* uplo, const char* trans, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, size_t l1, size_t l2,
            size_t l3, size_t l4) {
    blas().dtrsmF(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb, l1, l2, l3, l4);
}
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a, const int* lda,
            double* x, const int* incx, size_t l1, size_t l2, size_t l3) {
    blas().dtrsvF(uplo, trans, diag, n, a, lda, x, incx, l1, l2, l3);
}
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, size_t l1, size_t l2) {
    blas().dsyrkF(uplo, trans, n, k, alpha, a, lda, beta, c, ldc, l1, l2);
}
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, size_t l1, size_t l2) {
    blas().dgemmF(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, l1, l2);
}
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, size_t l1) {
    blas().dgemvF(trans, m, n, alpha, a, lda, x, incx, beta, y, incy, l1);
}
void dsyr_(const char* uplo, const int* n, const double* alpha, const double* x, const int* incx, double* a,
           const int* lda, size_t l1) {
    blas().dsyrF(uplo, n, alpha, x, incx, a, lda, l1);
}
void dscal_(const int* n, const double* alpha, double* x, const int* incx) { blas().dscalF(n, alpha, x, incx); }
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy) {
    blas().dcopyF(n, x, incx, y, incy);
}
void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y, const int* incy) {
    blas().daxpyF(n, alpha, x, incx, y, incy);
}
int idamax_(const int* n, const double* x, const int* incx) { return blas().idamaxF(n, x, incx); }

// LAPACK
int ilaenv_(const int* ispec, const char* name, const char* opts, const int* n1, const int* n2, const int* n3,
            const int* n4, size_t l1, size_t l2) {
    return blas().ilaenvF(ispec, name, opts, n1, n2, n3, n4, l1, l2);
}
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info) {
    blas().dgetrfF(m, n, a, lda, ipiv, info);
}
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, size_t l1) {
    blas().dgetrsF(trans, n, nrhs, a, lda, ipiv, b, ldb, info, l1);
}
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info, size_t l1,
             size_t l2) {
    blas().dtrtriF(uplo, diag, n, a, lda, info, l1, l2);
}
void dtrmm_(const char* side, const char* uplo, const char* trans, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, size_t l1, size_t l2,
            size_t l3, size_t l4) {
    blas().dtrmmF(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb, l1, l2, l3, l4);
}
void dtrtrs_(const char* uplo, const char* trans, const char* diag, const int* n, const int* nrhs, const double* a,
             const int* lda, double* b, const int* ldb, int* info, size_t l1, size_t l2, size_t l3) {
    blas().dtrtrsF(uplo, trans, diag, n, nrhs, a, lda, b, ldb, info, l1, l2, l3);
}
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info) {
    blas().dgeqrfF(m, n, a, lda, tau, work, lwork, info);
}
void dgeqp3_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau, double* work,
             const int* lwork, int* info) {
    blas().dgeqp3F(m, n, a, lda, jpvt, tau, work, lwork, info);
}
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, const int* lwork, int* info,
             size_t l1, size_t l2) {
    blas().dormqrF(side, trans, m, n, k, a, lda, tau, c, ldc, work, lwork, info, l1, l2);
}
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t l1) {
    blas().dpotrfF(uplo, n, a, lda, info, l1);
}
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info, size_t l1) {
    blas().dpotrsF(uplo, n, nrhs, a, lda, b, ldb, info, l1);
}
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work, const int* lwork,
             int* info, size_t l1) {
    blas().dsytrfF(uplo, n, a, lda, ipiv, work, lwork, info, l1);
}
void dsytrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, size_t l1) {
    blas().dsytrsF(uplo, n, nrhs, a, lda, ipiv, b, ldb, info, l1);
}
void dsytrf_rook_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work,
                  const int* lwork, int* info, size_t l1) {
    blas().dsytrfRookF(uplo, n, a, lda, ipiv, work, lwork, info, l1);
}
void dsytrs_rook_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
                  double* b, const int* ldb, int* info, size_t l1) {
    blas().dsytrsRookF(uplo, n, nrhs, a, lda, ipiv, b, ldb, info, l1);
}
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, size_t l1, size_t l2) {
    blas().dsyevF(jobz, uplo, n, a, lda, w, work, lwork, info, l1, l2);
}
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, size_t l1, size_t l2) {
    blas().dsyevdF(jobz, uplo, n, a, lda, w, work, lwork, iwork, liwork, info, l1, l2);
}
void dsyevx_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m,
             double* w, double* z, const int* ldz, double* work, const int* lwork, int* iwork, int* ifail, int* info,
             size_t l1, size_t l2, size_t l3) {
    blas().dsyevxF(jobz, range, uplo, n, a, lda, vl, vu, il, iu, abstol, m, w, z, ldz, work, lwork, iwork, ifail,
                   info, l1, l2, l3);
}
void zpotrf_(const char* uplo, const int* n, void* a, const int* lda, int* info, size_t l1) {
    blas().zpotrfF(uplo, n, a, lda, info, l1);
}

}  // extern "C"
