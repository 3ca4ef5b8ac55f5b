#include "ipm/model/TvxSdpIpsLinSys.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Lapack.h"
#include "core/platform/BlasSymbols.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/model/TvxSdpIpsMath.h"

namespace Tarvo {
namespace {

[[noreturn]] void linSysFault(int line) { ipsFatal(kTvxSdpIpsLinSysUnit, line, -1); }

// True for a dense block, false for a diagonal one; any other kind is fatal.
bool denseBlock(const SdpDataBlock& b, int line) {
    if (b.kind == SdpBlockKind::Dense) return true;
    if (b.kind != SdpBlockKind::Diagonal) linSysFault(line);
    return false;
}

// True for "U", false for "L"; any other letter is fatal.
bool upperOf(const char* uplo, int line) {
    if (uplo && uplo[0] == 'U') return true;
    if (!uplo || uplo[0] != 'L') linSysFault(line);
    return false;
}

int64_t squareOf(int32_t n) { return int64_t(n) * n; }

// For every block pair of `from` and `to`: diagonal(entries of from, entries of to, n) on
// diagonal blocks, dense(from block, to block, n) on dense blocks of positive order.
template <class Diagonal, class Dense>
void eachBlockPair(const SdpBlockStructure& from, SdpBlockStructure& to, Diagonal&& diagonal, Dense&& dense) {
    for (int32_t k = 1; k <= from.blockCount; ++k) {
        const SdpDataBlock& a = from.blocks[k];
        SdpDataBlock& b = to.blocks[k];
        const int32_t n = a.order;
        if (!denseBlock(a, __LINE__)) {
            for (int32_t i = 1; i <= n; ++i) b.data[i] = diagonal(a.data[i]);
            continue;
        }
        b.uniformValue = kSdpGeneralBlock;
        if (n > 0) dense(a, b, n);
    }
}

// The 1 x 1 step: a tiny (or negative) pivot becomes the huge one; a NaN fails.
int32_t factorPivot(double* a, double tol, int32_t& replaced) {
    double d = a[0];
    if (d <= tol * 1e-30) {
        replaced = 1;
        d = kSdpHugePivot;
    } else if (std::isnan(d) || d <= 0.0) {
        return 1;
    }
    a[0] = std::sqrt(d);
    return 0;
}

int32_t recursiveKernel(bool rowMajor, bool upper, int32_t n, double* A, int32_t lda, double tol, int32_t& replaced) {
    if (n == 0) return 0;
    if (n == 1) return factorPivot(A, tol, replaced);
    const int32_t k1 = n / 2, k2 = n - k1;
    if (const int32_t failed = recursiveKernel(rowMajor, upper, k1, A, lda, tol, replaced)) return failed;
    const CBLAS_ORDER order = rowMajor ? CblasRowMajor : CblasColMajor;
    // The off-diagonal block sits k1 columns on (column-major upper, row-major lower), else k1 rows on.
    const int64_t offset = (upper != rowMajor) ? int64_t(k1) * lda : k1;
    double* off = A + offset;
    double* A22 = A + int64_t(k1) * lda + k1;
    if (upper) {
        cblas_dtrsm(order, CblasLeft, CblasUpper, CblasTrans, CblasNonUnit, k1, k2, 1.0, A, lda, off, lda);
        cblas_dsyrk(order, CblasUpper, CblasTrans, k2, k1, -1.0, off, lda, 1.0, A22, lda);
    } else {
        cblas_dtrsm(order, CblasRight, CblasLower, CblasTrans, CblasNonUnit, k2, k1, 1.0, A, lda, off, lda);
        cblas_dsyrk(order, CblasLower, CblasNoTrans, k2, k1, -1.0, off, lda, 1.0, A22, lda);
    }
    if (const int32_t failed = recursiveKernel(rowMajor, upper, k2, A22, lda, tol, replaced)) return k1 + failed;
    return 0;
}

// In place, the triangle of W W' (upper W) or W'W (lower W) over the triangle of W, by halves:
// for W = [W11 W12; 0 W22], W W' = [W11 W11' + W12 W12', W12 W22'; ., W22 W22'] (the lower
// case is its transpose), in n^3 / 3 multiplications.
void triangleTimesTranspose(bool upper, int32_t n, double* W, int32_t ld) {
    if (n <= 16) {
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i; j < n; ++j) {
                double sum = 0.0;
                // upper: (W W')(i, j) = sum over k >= j of W(i, k) W(j, k); lower: (W'W)(j, i).
                for (int32_t k = j; k < n; ++k)
                    sum += upper ? W[int64_t(k) * ld + i] * W[int64_t(k) * ld + j]
                                 : W[int64_t(i) * ld + k] * W[int64_t(j) * ld + k];
                if (upper)
                    W[int64_t(j) * ld + i] = sum;
                else
                    W[int64_t(i) * ld + j] = sum;
            }
        return;
    }
    const int32_t k1 = n / 2, k2 = n - k1;
    double* W22 = W + int64_t(k1) * ld + k1;
    const double one = 1.0;
    triangleTimesTranspose(upper, k1, W, ld);
    if (upper) {
        double* W12 = W + int64_t(k1) * ld;
        cblas_dsyrk(CblasColMajor, CblasUpper, CblasNoTrans, k1, k2, 1.0, W12, ld, 1.0, W, ld);
        dtrmm_("R", "U", "T", "N", &k1, &k2, &one, W22, &ld, W12, &ld, 1, 1, 1, 1);
    } else {
        double* W21 = W + k1;
        cblas_dsyrk(CblasColMajor, CblasLower, CblasTrans, k1, k2, 1.0, W21, ld, 1.0, W, ld);
        dtrmm_("L", "L", "T", "N", &k2, &k1, &one, W22, &ld, W21, &ld, 1, 1, 1, 1);
    }
    triangleTimesTranspose(upper, k2, W22, ld);
}

}  // namespace

int32_t choleskyRecursive(int32_t layout, char uplo, int32_t n, double* A, int32_t lda, double tol,
                          int32_t& replaced) {
    replaced = 0;
    const bool upper = uplo == 'U' || uplo == 'u';
    if (!upper && uplo != 'L' && uplo != 'l') return -1;
    if (n < 0) return -2;
    if (lda < std::max(1, n)) return -4;
    return recursiveKernel(layout == kSdpRowMajor, upper, n, A, lda, tol, replaced);
}

int32_t choleskyBlocked(int32_t, char, int32_t n, double* A, int32_t lda, double tol, int32_t& replaced) {
    replaced = 0;
    if (tol <= 0.0) return lapack::potrf('U', n, A, lda);
    if (n < 0) return -2;
    if (lda < std::max(1, n)) return -4;
    if (n == 0) return 0;
    // Right-looking in panels of kPanel columns: the diagonal block by the recursive kernel
    // (pivots in order, as the tiny-pivot test needs), the panel's row block by DTRSM, and the
    // trailing triangle by one DSYRK of depth kPanel. LAPACK's left-looking order with its
    // block size of 64 repacks the whole trailing block row at every step, which costs a
    // tenth of the factorisation at the Schur orders of a few thousand.
    constexpr int32_t kPanel = 256;
    if (n <= kPanel) return recursiveKernel(false, true, n, A, lda, tol, replaced);
    for (int32_t j = 0; j < n; j += kPanel) {
        const int32_t jb = std::min(kPanel, n - j);
        double* diagonal = A + int64_t(j) * lda + j;
        int32_t stepReplaced = 0;
        const int32_t failed = recursiveKernel(false, true, jb, diagonal, lda, tol, stepReplaced);
        replaced |= stepReplaced;
        if (failed) return j + failed;
        const int32_t rest = n - j - jb;
        if (rest > 0) {
            double* right = diagonal + int64_t(jb) * lda;  // rows j..j+jb-1 of the columns to the right
            cblas_dtrsm(CblasColMajor, CblasLeft, CblasUpper, CblasTrans, CblasNonUnit, jb, rest, 1.0, diagonal, lda,
                        right, lda);
            cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, rest, jb, -1.0, right, lda, 1.0, right + jb, lda);
        }
    }
    return 0;
}

void sdpSolveUpperTransposed(int32_t n, int32_t lda, const double* U, double* b, int32_t threads) {
    if (n <= 0) return;
    BlasThreadGuard guard(threads);
    const int one = 1;
    const double alpha = 1.0;
    dtrsm_("L", "U", "T", "N", &n, &one, &alpha, U, &lda, b + 1, &n, 1, 1, 1, 1);
}

int32_t sdpMatCholesky(SdpBlockStructure& X, const char* uplo) {
    const bool upper = upperOf(uplo, __LINE__);
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        SdpDataBlock& b = X.blocks[k];
        const int32_t n = b.order;
        if (!denseBlock(b, __LINE__)) {
            for (int32_t i = 1; i <= n; ++i) {
                if (!(b.data[i] > 0.0)) return 1;
                b.data[i] = std::sqrt(b.data[i]);
            }
            continue;
        }
        if (lapack::potrf(upper ? 'U' : 'L', n, b.data, std::max(1, n)) != 0) return 1;
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = j + 1; i < n; ++i) (upper ? b.data[j * n + i] : b.data[i * n + j]) = 0.0;
    }
    return 0;
}

int32_t isFiniteAbove(double x, double bound) { return std::isfinite(x) && x > bound ? 1 : 0; }

int32_t sdpMatInvertFactorParallel(const SdpBlockStructure& X, SdpBlockStructure& Y, int32_t threads,
                                   const char* uplo) {
    upperOf(uplo, __LINE__);
    for (int32_t k = 1; k <= X.blockCount; ++k) denseBlock(X.blocks[k], __LINE__);
    BlasThreadGuard guard(threads);  // the team size is restored on the way out
    const int32_t info = invertTriangularBlocks(Y, X, threads, uplo);
    for (int32_t k = 1; k <= Y.blockCount; ++k)
        if (Y.blocks[k].kind == SdpBlockKind::Dense) Y.blocks[k].uniformValue = kSdpGeneralBlock;
    return info;
}

int32_t sdpMatInvertFactorTrsm(const SdpBlockStructure& X, SdpBlockStructure& Y, int32_t threads, const char* uplo) {
    const bool upper = upperOf(uplo, __LINE__);
    BlasThreadGuard guard(threads);
    // The inverse of each triangular block by LAPACK on the solver's BLAS threads: a third of
    // the work of solving against the identity, the same inverse.
    eachBlockPair(X, Y, [](double x) { return 1.0 / x; },
                  [&](const SdpDataBlock& x, SdpDataBlock& y, int32_t n) {
                      if (y.data != x.data) std::copy(x.data, x.data + squareOf(n), y.data);
                      for (int64_t j = 0; j < n; ++j)
                          for (int64_t i = j + 1; i < n; ++i) (upper ? y.data[j * n + i] : y.data[i * n + j]) = 0.0;
                      lapack::trtri(upper ? 'U' : 'L', 'N', n, y.data, n);
                  });
    return 0;
}

int32_t sdpMatInvertFactor(const SdpBlockStructure& X, SdpBlockStructure& Y, int32_t threads, const char* uplo,
                           int32_t trmm) {
    return trmm ? sdpMatInvertFactorTrsm(X, Y, threads, uplo) : sdpMatInvertFactorParallel(X, Y, threads, uplo);
}

void sdpMatInverseFromFactorGemm(const SdpBlockStructure& W, SdpBlockStructure& S, SdpBlockStructure& R,
                                 int32_t threads, const char* uplo) {
    const bool upper = upperOf(uplo, __LINE__);
    BlasThreadGuard guard(threads);
    sdpMatCopy(W, S);
    sdpMatMoveTriangle(S, uplo);  // S = W'
    // X^-1 = W W' for an upper factor, W'W for a lower one.
    if (upper)
        sdpMatMultiply(1.0, 0.0, W, S, R);
    else
        sdpMatMultiply(1.0, 0.0, S, W, R);
}

void sdpMatInverseFromFactorTrmm(const SdpBlockStructure& W, SdpBlockStructure&, SdpBlockStructure& R,
                                 int32_t threads, const char* uplo) {
    const bool upper = upperOf(uplo, __LINE__);
    BlasThreadGuard guard(threads);
    // W W' (upper) or W'W (lower) of a triangular W, in a third of the work of a general
    // triangular product, then mirrored into the other triangle.
    eachBlockPair(W, R, [](double w) { return w * w; }, [&](const SdpDataBlock& w, SdpDataBlock& r, int32_t n) {
        if (r.data != w.data) std::copy(w.data, w.data + squareOf(n), r.data);
        triangleTimesTranspose(upper, n, r.data, n);
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = j + 1; i < n; ++i) {
                if (upper)
                    r.data[j * n + i] = r.data[i * n + j];
                else
                    r.data[i * n + j] = r.data[j * n + i];
            }
    });
}

void sdpMatInverseFromFactor(const SdpBlockStructure& W, SdpBlockStructure& S, SdpBlockStructure& R,
                             int32_t threads, const char* uplo, int32_t trmm) {
    if (trmm)
        sdpMatInverseFromFactorTrmm(W, S, R, threads, uplo);
    else
        sdpMatInverseFromFactorGemm(W, S, R, threads, uplo);
}

namespace {

struct AlignedFree {
    void operator()(double* p) const { ipsAlignedFree(p); }
};
using WorkArray = std::unique_ptr<double[], AlignedFree>;

}  // namespace

int32_t schurFactorDense(int32_t n, int32_t lda, double* A, int32_t* pivots, double** tau, int32_t method,
                         int32_t& info, int32_t threads, double pivotTolerance, int32_t* replacedOut) {
    BlasThreadGuard guard(threads);
    info = 0;
    if (replacedOut) *replacedOut = 0;
    switch (method) {
        case kSchurCholesky:
            info = lapack::potrf('U', n, A, lda);
            break;
        case kSchurCholeskyReplace: {
            int32_t replaced = 0;
            info = choleskyBlocked(kSdpColMajor, 'U', n, A, lda, pivotTolerance, replaced);
            if (replacedOut) *replacedOut = replaced;
            break;
        }
        case kSchurBunchKaufman:
            info = lapack::sytrf('U', n, A, lda, pivots);
            break;
        case kSchurLu:
            info = lapack::getrf(n, n, A, lda, pivots);
            break;
        case kSchurQr: {
            if (!*tau) *tau = ipsAllocArray<double>(n);
            WorkArray work(ipsAllocArray<double>(n));
            if (!*tau || !work) return -2;
            info = lapack::geqrf(n, n, A, lda, *tau, work.get(), std::max(1, n));
            break;
        }
        default:
            linSysFault(__LINE__);
    }
    return 0;
}

int32_t schurSolveDense(int32_t n, int32_t lda, const double* A, double* b, const int32_t* pivots, const double* tau,
                        int32_t method, int32_t threads) {
    BlasThreadGuard guard(threads);
    double* rhs = b + 1;
    const int32_t ldb = std::max(1, n);
    int info = 0;
    switch (method) {
        case kSchurCholesky:
        case kSchurCholeskyReplace: {
            // A NaN in the factor reaches its diagonal (the factorisations fail on a NaN pivot)
            // or the solution: the diagonal, the right-hand side and the solution are looked at,
            // not the whole triangle at every solve.
            auto nan = [](double v) { return std::isnan(v); };
            if (std::any_of(rhs, rhs + std::max(n, 0), nan)) return 6;
            for (int32_t i = 0; i < n; ++i)
                if (std::isnan(A[int64_t(i) * lda + i])) return 6;
            // U'U x = b by two triangular solves on the vector: DPOTRS goes through DTRSM,
            // which packs the whole triangle for its one column at every solve.
            if (n > 0) {
                cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, n, A, lda, rhs, 1);
                cblas_dtrsv(CblasColMajor, CblasUpper, CblasNoTrans, CblasNonUnit, n, A, lda, rhs, 1);
            }
            if (std::any_of(rhs, rhs + std::max(n, 0), nan)) info = 1;
            break;
        }
        case kSchurBunchKaufman:
            info = lapack::sytrs('U', n, 1, A, lda, pivots, rhs, ldb);
            break;
        case kSchurLu:
            info = lapack::getrs('N', n, 1, A, lda, pivots, rhs, ldb);
            break;
        case kSchurQr: {
            WorkArray work(ipsAllocArray<double>(n));
            if (!work) return 6;
            // Q'b, then R x = Q'b; R is not applied after a failed Q'.
            info = lapack::ormqr('L', 'T', n, 1, n, A, lda, tau, rhs, ldb, work.get(), std::max(1, n));
            if (info == 0) info = lapack::trtrs('U', 'N', 'N', n, 1, A, lda, rhs, ldb);
            break;
        }
        default:
            linSysFault(__LINE__);
    }
    return info != 0 ? 6 : 0;
}

}  // namespace Tarvo
