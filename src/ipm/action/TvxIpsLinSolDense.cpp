// The dense LAPACK back ends of the interior-point linear systems.
#include "ipm/action/TvxIpsLinSolDense.h"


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

int TvxIpsLinSolDense::solve(TvxIpsContext* ctx, TvxMatCmp*, const double* rhs, int32_t, double* solution, int32_t,
                             int32_t* status) {
    const int32_t n = dimension;
    if (!dense) return -1;
    copyDoublesIfDistinct(n, rhs, solution);
    if (n == 0) {
        *status = kStatusNormal;
        return 0;
    }
    const int info = factor_ == kCholesky ? lapack::potrs('L', n, 1, dense, n, solution, n)
                                          : lapack::sytrs('L', n, 1, dense, n, pivots, solution, n);
    if (info != 0) {
        if (factor_ == kBunchKaufman) message(ctx, "SYTRF: illegal value, info <%d>.\n", info);
        return kSolveFailed;
    }
    // A singular D left by the Bunch-Kaufman factorisation shows here: never hand on a
    // non-finite direction as a success.
    for (int32_t i = 0; i < n; ++i)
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
