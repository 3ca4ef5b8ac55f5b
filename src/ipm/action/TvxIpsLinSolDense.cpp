// The dense LAPACK back ends of the interior-point linear systems.
#include "ipm/action/TvxIpsLinSolDense.h"

#include <cblas.h>

#include <algorithm>


#include <cmath>
#include <cstring>

#include "core/Lapack.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"

namespace Tarvo {
namespace {

constexpr int32_t kLinSysCategory = 12;
constexpr int32_t kLapackMessageLevel = 4;
constexpr int32_t kFactorFailed = -8002;
constexpr int32_t kSolveFailed = -8003;
constexpr int32_t kStatusNeutral = 10001;
constexpr int32_t kStatusNormal = 10002;

void message(TvxIpsContext* ctx, const char* format, int64_t value) {
    if (ctx && ctx->messenger) ctx->messenger->printf(kLinSysCategory, kLapackMessageLevel, format, int(value));
}

}  // namespace

TvxIpsLinSolDense::TvxIpsLinSolDense(Factor factor, const char* nameText, int32_t matrixClass, const char* unit)
    : TvxIpsLinSol(nameText, nameText, matrixClass), factor_(factor), unit_(unit) {}

TvxIpsLinSolDense::~TvxIpsLinSolDense() { freeArrays(); }

void TvxIpsLinSolDense::freeArrays() {
    ipsFreeArray(dense);
    ipsFreeArray(pivots);
}

int TvxIpsLinSolDense::reset(TvxIpsContext*) {
    freeArrays();
    return 0;
}

int TvxIpsLinSolDense::print(TvxIpsContext*, TvxMessenger* messenger, int32_t category, int32_t level) {
    if (messenger) messenger->printf(category, level, "Solver name : %s.\n", name);
    return 0;
}

void TvxIpsLinSolDense::factorTypeName(const char** out) {
    static const char* const kNames[] = {"LLT", "LDLT", "LBLT"};
    *out = kNames[factor_];
}

int TvxIpsLinSolDense::operationCounts(double* factor, double* solve) {
    if (!dense || dimension <= 0) return 0;
    const double n = dimension;
    *factor = n * (n + 1.0) * (2.0 * n + 1.0) / 6.0;
    *solve = 2.0 * n * (n + 1.0);
    return 1;
}

int TvxIpsLinSolDense::analyze(TvxIpsContext*, TvxMatCmp* matrix, int32_t* status, int32_t*) {
    freeArrays();
    const int32_t n = matrix ? matrix->rows : 0;
    if (n < 0) return -1;
    dimension = n;
    // n * n in 64 bits: the order of an augmented system can pass 46340.
    const int64_t entries = int64_t(n) * int64_t(n);
    dense = ipsAllocArray<double>(entries);
    pivots = ipsAllocArray<int32_t>(n);
    if (!dense || !pivots) {
        freeArrays();
        return -2;
    }
    *status = kStatusNormal;
    return 0;
}

int TvxIpsLinSolDense::factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) {
    *status = kStatusNeutral;
    const int32_t n = matrix->cols;
    if (!dense || n != dimension || matrix->rows != n) return -1;
    const int64_t ld = n;
    std::memset(dense, 0, size_t(n) * size_t(n) * sizeof(double));
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = matrix->starts[j]; p < matrix->starts[j + 1]; ++p)
            dense[matrix->indices[p] + j * ld] = matrix->values[p];
    if (n == 0) {
        ++factorizationCount;
        *status = kStatusNormal;
        return 0;
    }
    if (factor_ == kCholesky) {
        const int info = lapack::potrf('L', n, dense, n);
        if (info < 0) return kSolveFailed;
        ++factorizationCount;
        *status = info > 0 ? kFactorFailed : kStatusNormal;
        return 0;
    }
    const int info = lapack::sytrf('L', n, dense, n, pivots);
    if (info < 0) {
        if (factor_ == kBunchKaufman) message(ctx, "SYTRF: <%d>-th parameter had an illegal value.\n", info);
        return kSolveFailed;
    }
    ++factorizationCount;
    if (info > 0 && factor_ == kLdlt) {
        // An exactly singular D would divide by zero in the solve: the driver changes the
        // formulation instead.
        *status = kFactorFailed;
        return 0;
    }
    if (info > 0) {
        ctx && ctx->messenger ? ctx->messenger->printf(kLinSysCategory, kLapackMessageLevel, "SYTRF: D[%d, %d] is 0.\n",
                                                       int(info), int(info))
                              : void();
    }
    *status = kStatusNormal;
    return 0;
}

int TvxIpsLinSolDense::tightenPivot(TvxIpsContext*, TvxMatCmp*, int32_t* status) {
    *status = kStatusNormal;
    return 0;
}

namespace {

// Parts of the factor P L D Lᵀ Pᵀ that LAPACK's sytrf leaves in the lower triangle of a (order
// n, pivots as LAPACK's, 1-based), applied to one vector b in place; LAPACK's own solve split
// after its elimination and its division steps.
void swapRows(double* b, int32_t i, int32_t j) {
    if (i != j) std::swap(b[i], b[j]);
}

// b := L⁻¹ Pᵀ b (the pivot interchanges and eliminations, no division by D).
void sytrfForward(int32_t n, const double* a, const int32_t* piv, double* b) {
    for (int32_t k = 0; k < n;) {
        const double* col = a + int64_t(k) * n;
        if (piv[k] > 0) {
            swapRows(b, k, piv[k] - 1);
            for (int32_t i = k + 1; i < n; ++i) b[i] -= col[i] * b[k];
            k += 1;
        } else {
            swapRows(b, k + 1, -piv[k] - 1);
            const double* next = col + n;
            for (int32_t i = k + 2; i < n; ++i) b[i] -= col[i] * b[k] + next[i] * b[k + 1];
            k += 2;
        }
    }
}

// b := D⁻¹ b with the 1 x 1 and 2 x 2 blocks of D.
void sytrfDiagonal(int32_t n, const double* a, const int32_t* piv, double* b) {
    for (int32_t k = 0; k < n;) {
        if (piv[k] > 0) {
            b[k] /= a[int64_t(k) * n + k];
            k += 1;
        } else {
            const double akm1k = a[int64_t(k) * n + k + 1];
            const double akm1 = a[int64_t(k) * n + k] / akm1k, ak = a[int64_t(k + 1) * n + k + 1] / akm1k;
            const double denom = akm1 * ak - 1.0;
            const double bkm1 = b[k] / akm1k, bk = b[k + 1] / akm1k;
            b[k] = (ak * bkm1 - bk) / denom;
            b[k + 1] = (akm1 * bk - bkm1) / denom;
            k += 2;
        }
    }
}

// b := P L⁻ᵀ b.
void sytrfBackward(int32_t n, const double* a, const int32_t* piv, double* b) {
    for (int32_t k = n - 1; k >= 0;) {
        if (piv[k] > 0) {
            const double* col = a + int64_t(k) * n;
            for (int32_t i = k + 1; i < n; ++i) b[k] -= col[i] * b[i];
            swapRows(b, k, piv[k] - 1);
            k -= 1;
        } else {
            const double* col = a + int64_t(k) * n;
            const double* prev = col - n;
            for (int32_t i = k + 1; i < n; ++i) {
                b[k] -= col[i] * b[i];
                b[k - 1] -= prev[i] * b[i];
            }
            swapRows(b, k, -piv[k] - 1);
            k -= 2;
        }
    }
}

}  // namespace

int TvxIpsLinSolDense::solve(TvxIpsContext* ctx, TvxMatCmp*, const double* rhs, int32_t count, double* solution,
                             int32_t part, int32_t* status) {
    const int32_t n = dimension;
    if (!dense) return -1;
    const int32_t nrhs = std::max(count, 1);
    if (rhs != solution) std::copy_n(rhs, int64_t(n) * nrhs, solution);
    if (n == 0) {
        *status = kStatusNormal;
        return 0;
    }
    if (part < 0 || part > 5) ipsFatal(unit_, __LINE__, -1);
    const bool cholesky = factor_ == kCholesky;
    for (int32_t r = 0; r < nrhs; ++r) {
        double* b = solution + int64_t(r) * n;
        if (part == 0) {
            const int info = cholesky ? lapack::potrs('L', n, 1, dense, n, b, n)
                                      : lapack::sytrs('L', n, 1, dense, n, pivots, b, n);
            if (info != 0) {
                if (factor_ == kBunchKaufman) message(ctx, "SYTRF: illegal value, info <%d>.\n", info);
                return kSolveFailed;
            }
            continue;
        }
        // Parts of the factor: 1 L, 2 L D, 3 Lᵀ, 4 D Lᵀ, 5 D (D the identity for Cholesky).
        if (cholesky) {
            if (part == 1 || part == 2) cblas_dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasNonUnit, n, dense, n, b, 1);
            if (part == 3 || part == 4) cblas_dtrsv(CblasColMajor, CblasLower, CblasTrans, CblasNonUnit, n, dense, n, b, 1);
            continue;
        }
        if (part == 1 || part == 2) sytrfForward(n, dense, pivots, b);
        if (part == 2 || part == 4 || part == 5) sytrfDiagonal(n, dense, pivots, b);
        if (part == 3 || part == 4) sytrfBackward(n, dense, pivots, b);
    }
    // A singular D left by the Bunch-Kaufman factorisation shows here: never hand on a
    // non-finite direction as a success.
    for (int64_t i = 0; i < int64_t(n) * nrhs; ++i)
        if (!std::isfinite(solution[i])) return kSolveFailed;
    *status = kStatusNormal;
    return 0;
}

int TvxIpsLinSolDense::sparseSolve(TvxIpsContext*, TvxMatCmp*, int32_t, const int32_t*, const int32_t*, const double*,
                                   int32_t*) {
    ipsFatal(unit_, __LINE__, -1);
}

int TvxIpsLinSolDense::sparseSolveAlt(TvxIpsContext*, TvxMatCmp*, int32_t, const int32_t*, const int32_t*,
                                      const double*, int32_t*) {
    ipsFatal(unit_, __LINE__, -1);
}

int createDenseSpdLinSol(TvxIpsLinSol** out) {
    TvxIpsLinSolDense* s = nullptr;
    const int code = createObject(&s, TvxIpsLinSolDense::kCholesky, "Dense Cholesky", int32_t(kLinSolPositiveDefinite),
                                  kTvxIpsLinSolDenseSpdUnit);
    *out = s;
    return code;
}

int createDenseSqdLinSol(TvxIpsLinSol** out) {
    TvxIpsLinSolDense* s = nullptr;
    const int code =
        createObject(&s, TvxIpsLinSolDense::kLdlt, "Dense LDLT", int32_t(kLinSolQuasiDefinite), kTvxIpsLinSolDenseSqdUnit);
    *out = s;
    return code;
}

int createDenseSidLinSol(TvxIpsLinSol** out) {
    TvxIpsLinSolDense* s = nullptr;
    const int code = createObject(&s, TvxIpsLinSolDense::kBunchKaufman, "Dense B-K", int32_t(kLinSolIndefinite),
                                  kTvxIpsLinSolDenseSidUnit);
    *out = s;
    return code;
}

}  // namespace Tarvo
