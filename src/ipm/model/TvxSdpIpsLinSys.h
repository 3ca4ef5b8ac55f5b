#pragma once
// Factorisations and solves of the SDP interior-point method: the dense Cholesky that
// replaces tiny pivots by a huge one (which in effect drops that unknown from the Schur
// system), the block factorisations that test X or Z for positive definiteness and form
// their inverse factors and inverses, and the factorise / solve pair of the dense
// Schur-complement matrix by one of five methods.
//
// Block matrices passed to one operation share one layout (not checked). A block kind other
// than diagonal or dense, an uplo other than "U" / "L" in the block kernels and an unknown
// dense method raise TvxFatalError -1 (empty message, this unit). Kernels taking `threads`
// run BLAS on that many OpenMP threads of the calling thread and restore the previous count
// on every way out. Nothing here allocates a block matrix.
#include <cstdint>

#include "model/SdpDataBlockMatrix.h"

namespace Tarvo {

inline constexpr const char* kTvxSdpIpsLinSysUnit = "src/Ips/Model/TvxSdpIpsLinSys";

// Storage layouts of the dense Cholesky kernels (as in CBLAS).
inline constexpr int32_t kSdpRowMajor = 101;
inline constexpr int32_t kSdpColMajor = 102;

// The pivot that replaces a tiny one (the factor's diagonal entry becomes its square root, 1e64).
inline constexpr double kSdpHugePivot = 1e128;
// The tolerance the Schur system passes: pivots up to tol * 1e-30 = 1e-12 are replaced.
inline constexpr double kSdpSchurPivotTol = 1e18;

// Cholesky A = U'U (uplo 'U') or LL' ('L', either letter case) of the order-n matrix with
// leading dimension lda in the given layout, recursively halved; only that triangle is read
// and overwritten. A pivot d <= tol * 1e-30 (negative ones included) becomes 1e128 and sets
// replaced to 1. Returns 0, -1 for another uplo, -2 for n < 0, -4 for lda < max(1, n) (A
// untouched), or the 1-based index of a NaN pivot (the factor partly written).
int32_t choleskyRecursive(int32_t layout, char uplo, int32_t n, double* A, int32_t lda, double tol,
                          int32_t& replaced);
// The same for the upper triangle of a column-major matrix (layout and uplo are not read),
// right-looking in panels of 256 columns over the recursive kernel. tol <= 0: LAPACK's potrf
// unchanged (its failing pivot, or its argument codes).
int32_t choleskyBlocked(int32_t layout, char uplo, int32_t n, double* A, int32_t lda, double tol,
                        int32_t& replaced);
// Solves U'y = b in place for b used from entry 1 (entries 1..n), U upper with leading
// dimension lda.
void sdpSolveUpperTransposed(int32_t n, int32_t lda, const double* U, double* b, int32_t threads);

// Factorises every block in place: "U" X = U'U (strict lower triangle cleared), "L" X = LL'
// (strict upper cleared), a diagonal entry x becomes sqrt(x). 0 when every block is positive
// definite, else 1 at the first block that is not (earlier blocks stay factorised). A NaN
// entry counts as not positive definite.
int32_t sdpMatCholesky(SdpBlockStructure& X, const char* uplo);
// 1 when x is finite and x > bound, else 0.
int32_t isFiniteAbove(double x, double bound);
// Y := the inverse of the factor X (U^-1 or L^-1, a diagonal entry 1/x), the blocks
// distributed over `threads` OpenMP threads with one BLAS thread each. 0, or the non-zero
// LAPACK info of a failed block.
int32_t sdpMatInvertFactorParallel(const SdpBlockStructure& X, SdpBlockStructure& Y, int32_t threads,
                                   const char* uplo);
// The same by triangular solves against the identity; returns 0.
int32_t sdpMatInvertFactorTrsm(const SdpBlockStructure& X, SdpBlockStructure& Y, int32_t threads, const char* uplo);
// trmm != 0: the solve variant, else the parallel one.
int32_t sdpMatInvertFactor(const SdpBlockStructure& X, SdpBlockStructure& Y, int32_t threads, const char* uplo,
                           int32_t trmm);
// R := X^-1 from the inverse factor W (W W' for "U", W'W for "L"; a diagonal entry w^2) by a
// general product; S is overwritten as scratch.
void sdpMatInverseFromFactorGemm(const SdpBlockStructure& W, SdpBlockStructure& S, SdpBlockStructure& R,
                                 int32_t threads, const char* uplo);
// The same by a triangular product; S is not written. R may be W itself.
void sdpMatInverseFromFactorTrmm(const SdpBlockStructure& W, SdpBlockStructure& S, SdpBlockStructure& R,
                                 int32_t threads, const char* uplo);
// trmm != 0: the triangular variant, else the general one.
void sdpMatInverseFromFactor(const SdpBlockStructure& W, SdpBlockStructure& S, SdpBlockStructure& R,
                             int32_t threads, const char* uplo, int32_t trmm);

// Methods of the dense Schur-complement matrix.
enum DenseSchurMethod : int32_t {
    kSchurCholesky = 0,         // LAPACK Cholesky
    kSchurCholeskyReplace = 1,  // Cholesky with tiny-pivot replacement (tol 1e18)
    kSchurBunchKaufman = 2,     // symmetric indefinite LDL'
    kSchurLu = 3,               // LU with partial pivoting
    kSchurQr = 4,               // QR
};

// Factorises the column-major matrix A (order n, leading dimension lda) by `method`; pivots
// (n entries) serve methods 2 and 3, *tau (n reflector scalars) method 4: allocated with the
// aligned allocator when null, and left to the caller, who frees it with ipsAlignedFree.
// info receives LAPACK's info (method 1: the failing pivot index), 0 meaning success. Method 1
// replaces pivots up to pivotTolerance * 1e-30 and, with `replaced`, tells whether it did.
// Returns 0, or -2 when storage of method 4 cannot be allocated.
int32_t schurFactorDense(int32_t n, int32_t lda, double* A, int32_t* pivots, double** tau, int32_t method,
                         int32_t& info, int32_t threads, double pivotTolerance = kSdpSchurPivotTol,
                         int32_t* replaced = nullptr);
// Solves with schurFactorDense's factors in place for b used from entry 1. 0, or 6 when LAPACK
// reports a non-zero info (or method 4's work storage cannot be allocated).
int32_t schurSolveDense(int32_t n, int32_t lda, const double* A, double* b, const int32_t* pivots, const double* tau,
                        int32_t method, int32_t threads);

}  // namespace Tarvo
