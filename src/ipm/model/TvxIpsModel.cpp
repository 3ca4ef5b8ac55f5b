#include "ipm/model/TvxIpsModel.h"

#include <cblas.h>

#include <cmath>

#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsModelKinds.h"

namespace Tarvo {

int createIpsModelHolder(TvxIpsModelHolder** out) {
    *out = static_cast<TvxIpsModelHolder*>(ipsAlignedAlloc(sizeof(TvxIpsModelHolder)));
    if (!*out) return -2;
    **out = TvxIpsModelHolder{0, nullptr, kIpsModelNone, kLinSysNone, 5};
    return 0;
}

void freeIpsModelHolder(TvxIpsModelHolder** holder) {
    ipsAlignedFree(*holder);
    *holder = nullptr;
}

TvxIpsModel::TvxIpsModel(int32_t kindValue, TvxIpsModelHolder* owner, int32_t clockKind)
    : holder(owner), kind(kindValue) {
    clearCachedNorms();
    const int code = createClock(&clock, clockKind);
    if (code != 0) ipsFatal(kTvxIpsModelUnit, __LINE__, code);
}

TvxIpsModel::~TvxIpsModel() { freeClock(clock); }

int TvxIpsModel::unload(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsModel::load(TvxIpsContext*, const TvxIpsModelDataLinear*) { notProvided(__LINE__); }
int TvxIpsModel::placeFreeVarsInCone(TvxIpsContext*, int32_t) { notProvided(__LINE__); }
int TvxIpsModel::spareA() { notProvided(__LINE__); }
int TvxIpsModel::moveBoundsToRows(TvxIpsContext*, const int32_t*) { notProvided(__LINE__); }
int TvxIpsModel::moveUpperBoundsToRows(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsModel::makeEqualityForm(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsModel::splitFreeVariables(TvxIpsContext*, const int32_t*) { notProvided(__LINE__); }
int TvxIpsModel::applyPseudoBounds(TvxIpsContext*, const int32_t*) { notProvided(__LINE__); }
int TvxIpsModel::makeStandardForm(TvxIpsContext*, const int32_t*) { notProvided(__LINE__); }
int TvxIpsModel::orderVariables(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsModel::partitionDenseColumns(TvxIpsContext*, const int32_t*) { notProvided(__LINE__); }
int TvxIpsModel::detectSingletons(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsModel::buildTranspose(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsModel::checkData(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsModel::release(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsModel::releaseData(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsModel::spareB() { notProvided(__LINE__); }
int TvxIpsModel::spareC() { notProvided(__LINE__); }

void TvxIpsModel::clearCachedNorms() {
    for (int32_t k = 0; k < kCachedNormCount; ++k) {
        cachedNorm[k] = kIpsUnset;
        cachedNormSet[k] = 0;
    }
}

namespace {

// Largest magnitude of n entries (the entry BLAS idamax selects), 0 for n <= 0.
double normInf(int32_t n, const double* x) {
    if (n <= 0 || !x) return 0.0;
    return std::fabs(x[cblas_idamax(n, x, 1)]);
}

template <class Compute>
double cached(double* value, int32_t* set, Compute&& compute) {
    if (!*set) {
        *value = compute();
        *set = 1;
    }
    return *value;
}

}  // namespace

double TvxIpsModel::rhsNormInf() {
    return cached(&cachedNorm[kRhsNormInf], &cachedNormSet[kRhsNormInf], [&] { return normInf(m, b); });
}

double TvxIpsModel::rhsNorm2() {
    return cached(&cachedNorm[kRhsNorm2], &cachedNormSet[kRhsNorm2], [&] { return m > 0 && b ? cblas_dnrm2(m, b, 1) : 0.0; });
}

double TvxIpsModel::primalDataNorm(int32_t normType) {
    const int32_t slot = normType != 0 ? kPrimalDataNormInf : kPrimalDataNorm2;
    return cached(&cachedNorm[slot], &cachedNormSet[slot], [&] {
        if (normType != 0) return nub > 0 ? std::max(upperBoundNormInf(), rhsNormInf()) : rhsNormInf();
        if (nub == 0) return rhsNorm2();
        const double a = upperBoundNorm(), r = rhsNorm2();
        return std::sqrt(a * a + r * r);
    });
}

double TvxIpsModel::upperBoundNorm() {
    return cached(&cachedNorm[kUpperNorm2], &cachedNormSet[kUpperNorm2],
                  [&] { return nub > 0 && u ? cblas_dnrm2(nub, u, 1) : 0.0; });
}

double TvxIpsModel::upperBoundNormInf() {
    return cached(&cachedNorm[kUpperNormInf], &cachedNormSet[kUpperNormInf], [&] { return normInf(nub, u); });
}

TvxMatCmp* getIpsModelMatrix(const TvxIpsModelHolder* holder) {
    const int32_t kind = holder ? holder->kind : kIpsModelNone;
    if (kind < kIpsModelLinear || kind > kIpsModelConic || !holder->model) ipsFatal(kTvxIpsModelUnit, __LINE__, -1);
    return static_cast<TvxIpsModelLinear*>(holder->model)->matrix;
}

int hasNoQuadraticMatrix(const TvxIpsModelHolder* holder) {
    if (!holder || holder->kind != kIpsModelQuadratic || !holder->model) ipsFatal(kTvxIpsModelUnit, __LINE__, -1);
    return static_cast<TvxIpsModelQuadratic*>(holder->model)->hasNoQuadraticMatrix();
}

int declareModelParams(TvxParams& params) {
    params.setCurrentCategory("Ips/Model/Model");
    int code = params.declareIntegerRange("Ips/Model/Model/PseudoBoundType", "", 0, 1, 0, "");
    if (code == 0) code = params.declareIntegerRange("Ips/Model/Model/FreeVariable", "", -1, 4, -1, "");
    if (code == 0) code = params.declareNumberLower("Ips/Model/Model/DenseColumnTol", "", 1.0, 0, 3.0, "");
    if (code == 0) code = params.declareInteger("Ips/Model/Model/DenseColumnSize", "", 10, "");
    if (code == 0) code = params.declareNumberRange("Ips/Model/Model/DenseColumnProp", "", 0.0, 0, 1.0, 0, 0.03, "");
    if (code == 0) code = params.declareIntegerRange("Ips/Model/Model/MoveBound", "", 0, 1, 0, "");
    if (code == 0)
        code = params.declareIntegerRange("Ips/Model/TvxIpsModelConic/DetectSingleton",
                                          "Select if the singleton shall be extracted\n", 0, 2, 2, "");
    return code;
}

}  // namespace Tarvo
