#include "core/Lapack.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "core/platform/BlasSymbols.h"

namespace Tarvo::lapack {
namespace {

// A NaN among the m x n entries of a column-major matrix.
bool nanInGeneral(int m, int n, const double* a, int lda) {
    if (m <= 0 || n <= 0 || lda < m) return false;  // LAPACK itself reports the argument
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            if (std::isnan(a[int64_t(j) * lda + i])) return true;
    return false;
}

// A NaN in the uplo triangle of an order-n matrix (its diagonal left out when unit).
bool nanInTriangle(char uplo, bool unit, int n, const double* a, int lda) {
    if (n <= 0 || lda < n) return false;
    const bool upper = uplo == 'U' || uplo == 'u';
    for (int j = 0; j < n; ++j) {
        const int from = upper ? 0 : (unit ? j + 1 : j);
        const int to = upper ? (unit ? j : j + 1) : n;
        for (int i = from; i < to; ++i)
            if (std::isnan(a[int64_t(j) * lda + i])) return true;
    }
    return false;
}

// LAPACK's info in the LAPACKE numbering: an illegal argument counts the layout argument too.
int lapackeInfo(int info) { return info < 0 ? info - 1 : info; }

}  // namespace

int getrf(int m, int n, double* a, int lda, int32_t* pivots) {
    if (nanInGeneral(m, n, a, lda)) return -4;
    int info = 0;
    dgetrf_(&m, &n, a, &lda, pivots, &info);
    return lapackeInfo(info);
}

int getrs(char trans, int n, int nrhs, const double* a, int lda, const int32_t* pivots, double* b, int ldb) {
    if (nanInGeneral(n, n, a, lda)) return -5;
    if (nanInGeneral(n, nrhs, b, ldb)) return -8;
    int info = 0;
    dgetrs_(&trans, &n, &nrhs, a, &lda, pivots, b, &ldb, &info, 1);
    return lapackeInfo(info);
}

int trtri(char uplo, char diag, int n, double* a, int lda) {
    if (nanInTriangle(uplo, diag == 'U' || diag == 'u', n, a, lda)) return -5;
    int info = 0;
    dtrtri_(&uplo, &diag, &n, a, &lda, &info, 1, 1);
    return lapackeInfo(info);
}

int potrf(char uplo, int n, double* a, int lda) {
    if (nanInTriangle(uplo, false, n, a, lda)) return -4;
    int info = 0;
    dpotrf_(&uplo, &n, a, &lda, &info, 1);
    return lapackeInfo(info);
}

int potrs(char uplo, int n, int nrhs, const double* a, int lda, double* b, int ldb) {
    if (nanInTriangle(uplo, false, n, a, lda)) return -5;
    if (nanInGeneral(n, nrhs, b, ldb)) return -7;
    int info = 0;
    dpotrs_(&uplo, &n, &nrhs, a, &lda, b, &ldb, &info, 1);
    return lapackeInfo(info);
}

int trtrs(char uplo, char trans, char diag, int n, int nrhs, const double* a, int lda, double* b, int ldb) {
    if (nanInTriangle(uplo, diag == 'U' || diag == 'u', n, a, lda)) return -7;
    if (nanInGeneral(n, nrhs, b, ldb)) return -9;
    int info = 0;
    dtrtrs_(&uplo, &trans, &diag, &n, &nrhs, a, &lda, b, &ldb, &info, 1, 1, 1);
    return lapackeInfo(info);
}

int geqrf(int m, int n, double* a, int lda, double* tau, double* work, int lwork) {
    if (nanInGeneral(m, n, a, lda)) return -4;
    int info = 0;
    dgeqrf_(&m, &n, a, &lda, tau, work, &lwork, &info);
    return lapackeInfo(info);
}

int geqp3(int m, int n, double* a, int lda, int32_t* jpvt, double* tau, double* work, int lwork) {
    if (nanInGeneral(m, n, a, lda)) return -4;
    int info = 0;
    dgeqp3_(&m, &n, a, &lda, jpvt, tau, work, &lwork, &info);
    return lapackeInfo(info);
}

int ormqr(char side, char trans, int m, int n, int k, const double* a, int lda, const double* tau, double* c,
          int ldc, double* work, int lwork) {
    if (nanInGeneral(side == 'L' || side == 'l' ? m : n, k, a, lda)) return -7;
    if (nanInGeneral(m, n, c, ldc)) return -10;
    int info = 0;
    dormqr_(&side, &trans, &m, &n, &k, a, &lda, tau, c, &ldc, work, &lwork, &info, 1, 1);
    return lapackeInfo(info);
}

namespace {

using SytrfRoutine = void (*)(const char*, const int*, double*, const int*, int*, double*, const int*, int*, size_t);
using SytrsRoutine = void (*)(const char*, const int*, const int*, const double*, const int*, const int*, double*,
                              const int*, int*, size_t);

int runSytrf(SytrfRoutine routine, char uplo, int n, double* a, int lda, int32_t* pivots) {
    if (nanInTriangle(uplo, false, n, a, lda)) return -4;
    int info = 0;
    // Workspace query first, then the factorisation with the size LAPACK asked for.
    double query = 0.0;
    int lwork = -1;
    routine(&uplo, &n, a, &lda, pivots, &query, &lwork, &info, 1);
    if (info != 0) return lapackeInfo(info);
    lwork = query < 1.0 ? 1 : int(query);
    const std::unique_ptr<double[]> work(new double[size_t(lwork)]);
    routine(&uplo, &n, a, &lda, pivots, work.get(), &lwork, &info, 1);
    return lapackeInfo(info);
}

int runSytrs(SytrsRoutine routine, char uplo, int n, int nrhs, const double* a, int lda, const int32_t* pivots,
             double* b, int ldb) {
    if (nanInTriangle(uplo, false, n, a, lda)) return -5;
    if (nanInGeneral(n, nrhs, b, ldb)) return -8;
    int info = 0;
    routine(&uplo, &n, &nrhs, a, &lda, pivots, b, &ldb, &info, 1);
    return lapackeInfo(info);
}

}  // namespace

int sytrf(char uplo, int n, double* a, int lda, int32_t* pivots) { return runSytrf(dsytrf_, uplo, n, a, lda, pivots); }

int sytrs(char uplo, int n, int nrhs, const double* a, int lda, const int32_t* pivots, double* b, int ldb) {
    return runSytrs(dsytrs_, uplo, n, nrhs, a, lda, pivots, b, ldb);
}

int sytrfRook(char uplo, int n, double* a, int lda, int32_t* pivots) {
    return runSytrf(dsytrf_rook_, uplo, n, a, lda, pivots);
}

int sytrsRook(char uplo, int n, int nrhs, const double* a, int lda, const int32_t* pivots, double* b, int ldb) {
    return runSytrs(dsytrs_rook_, uplo, n, nrhs, a, lda, pivots, b, ldb);
}

int syev(char jobz, char uplo, int n, double* a, int lda, double* w, double* work, int lwork) {
    if (nanInTriangle(uplo, false, n, a, lda)) return -5;
    int info = 0;
    dsyev_(&jobz, &uplo, &n, a, &lda, w, work, &lwork, &info, 1, 1);
    return lapackeInfo(info);
}

int syevd(char jobz, char uplo, int n, double* a, int lda, double* w) {
    if (nanInTriangle(uplo, false, n, a, lda)) return -5;
    int info = 0;
    double query = 0.0;
    int iquery = 0, lwork = -1, liwork = -1;
    dsyevd_(&jobz, &uplo, &n, a, &lda, w, &query, &lwork, &iquery, &liwork, &info, 1, 1);
    if (info != 0) return lapackeInfo(info);
    lwork = query < 1.0 ? 1 : int(query);
    liwork = iquery < 1 ? 1 : iquery;
    const std::unique_ptr<double[]> work(new double[size_t(lwork)]);
    const std::unique_ptr<int[]> iwork(new int[size_t(liwork)]);
    dsyevd_(&jobz, &uplo, &n, a, &lda, w, work.get(), &lwork, iwork.get(), &liwork, &info, 1, 1);
    return lapackeInfo(info);
}

int syevx(char jobz, char range, char uplo, int n, double* a, int lda, double vl, double vu, int il, int iu,
          double abstol, int* found, double* w, double* z, int ldz, int32_t* ifail) {
    *found = 0;
    if (nanInTriangle(uplo, false, n, a, lda)) return -6;
    int info = 0;
    double query = 0.0;
    int lwork = -1;
    const std::unique_ptr<int[]> iwork(new int[size_t(5) * size_t(n > 0 ? n : 1)]);
    dsyevx_(&jobz, &range, &uplo, &n, a, &lda, &vl, &vu, &il, &iu, &abstol, found, w, z, &ldz, &query, &lwork,
            iwork.get(), ifail, &info, 1, 1, 1);
    if (info != 0) return lapackeInfo(info);
    lwork = query < 1.0 ? 1 : int(query);
    const std::unique_ptr<double[]> work(new double[size_t(lwork)]);
    dsyevx_(&jobz, &range, &uplo, &n, a, &lda, &vl, &vu, &il, &iu, &abstol, found, w, z, &ldz, work.get(), &lwork,
            iwork.get(), ifail, &info, 1, 1, 1);
    return lapackeInfo(info);
}

}  // namespace Tarvo::lapack
