// The Newton family of directions: right-hand sides of the primal, primal-dual and self-dual
// Newton systems and the completion of the dual parts from the complementarity rows.
#include <cblas.h>

#include <algorithm>
#include <cmath>

#include "ipm/action/TvxIpsDirectConic.h"
#include "ipm/action/TvxIpsDirectKinds.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"

namespace Tarvo {
namespace {

// An iterate information of the given class; false (status left) when it did not compute.
template <class Info>
bool readInfo(TvxIpsIterate* iterate, int32_t index, Info** out, TvxIpsContext* ctx, int32_t* status) {
    const int code = iterate->getInfoAs(index, out, ctx, status);
    if (code != 0) ipsFatal(kTvxIpsDirectNewtonUnit, __LINE__, code);
    return *status == kIpsStatusNormal;
}

// omega, the weight of the centring term: mu under a main loop. False when the information
// did not compute; -1 raised without loop flag.
bool readOmega(TvxIpsIterate* iterate, TvxIpsContext* ctx, int32_t* status, double* omega) {
    if (!(ctx->solver->flags & (kIpsMainLoop | 0x20))) ipsFatal(kTvxIpsDirectNewtonUnit, __LINE__, -1);
    TvxIpsIterateInfoMu* mu = nullptr;
    if (!readInfo(iterate, kInfoMu, &mu, ctx, status)) return false;
    *omega = mu->mu;
    return true;
}

PoolVector::Kind plain() { return PoolVector::kPlain; }

double* poolData(PoolVector& v) {
    if (v.code() != 0) ipsFatal(kTvxIpsDirectNewtonUnit, __LINE__, v.code());
    return v.data();
}

template <class Direction>
int createNewtonKind(TvxIpsDirect** out, TvxIpsContext* ctx, Direction* (*make)(TvxIpsDirectHolder*),
                     TvxIpsDirectHolder* holder) {
    *out = nullptr;
    Direction* d = nullptr;
    int code = ipsStatusOf([&] {
        d = make(holder);
        return d ? 0 : -2;
    });
    if (code != 0) return code;
    *out = d;
    code = ipsStatusOf([&] { return d->createInfos(ctx); });
    if (code == 0) code = createIpsIterate(&d->workIterate, ctx);
    return code;
}

template <class T, class... Args>
T* makeAligned(Args&&... args) {
    T* object = nullptr;
    const int code = createObject(&object, std::forward<Args>(args)...);
    if (code != 0) ipsFatal(kTvxIpsDirectNewtonUnit, __LINE__, code);
    return object;
}

}  // namespace

double ipsDirectNewtonZero() { return 0.0; }

int TvxIpsDirectNewton::release(TvxIpsContext* ctx) {
    if (workIterate) freeIpsIterate(&workIterate, ctx);
    return 0;
}

int TvxIpsDirectNewton::init(TvxIpsContext* ctx) {
    return ipsStatusOf([&] {
        TvxIpsDirectInfo* info = infos[kDirectInfoRhs];
        int code = info->prepare(ctx);
        if (code != 0) return code;
        residualFactorOverride = kIpsUnset;
        int32_t status = kIpsStatusNormal;
        code = info->update(ctx, &status);
        if (code != 0) return code;
        double sigma = 0.5;
        ctx->params->getNumber("Ips/Action/DirectNewton/Centrality", sigma);
        rhs()->sigma = sigma;
        return 0;
    });
}

int TvxIpsDirectNewton::reset(TvxIpsContext* ctx) {
    if ((ctx->solver->flags & kIpsPrimal) && workIterate) return workIterate->resetInfos(ctx);
    return 0;
}

double TvxIpsDirectNewton::currentSigma(TvxIpsContext* ctx) {
    int32_t status = kIpsStatusNormal;
    return currentInfo<TvxIpsDirectInfoRhs>(ctx, kDirectInfoRhs, &status, kTvxIpsDirectNewtonUnit, __LINE__)->sigma;
}

double TvxIpsDirectNewton::residualFactor(TvxIpsContext* ctx, double sigma) {
    if (residualFactorOverride != kIpsUnset) return -residualFactorOverride;
    const int32_t flags = ctx->solver->flags;
    if (flags & kIpsPrimal) return -1.0;
    if (flags & kIpsSelfDual) return sigma - 1.0;
    if (flags & kIpsPrimalDual) return -1.0;
    ipsFatal(kTvxIpsDirectNewtonUnit, __LINE__, -1);
}

void TvxIpsDirectNewton::setSigma(TvxIpsContext* ctx, double sigma) {
    int32_t status = kIpsStatusNormal;
    currentInfo<TvxIpsDirectInfoRhs>(ctx, kDirectInfoRhs, &status, kTvxIpsDirectNewtonUnit, __LINE__)->sigma = sigma;
}

double TvxIpsDirectCentrality::residualFactor(TvxIpsContext*, double) { return ipsDirectNewtonZero(); }
double TvxIpsDirectComplementarity::currentSigma(TvxIpsContext*) { return ipsDirectNewtonZero(); }
double TvxIpsDirectComplementarity::residualFactor(TvxIpsContext*, double) { return ipsDirectNewtonZero(); }

int TvxIpsDirectNewton::directionPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    return ipsStatusOf([&] { return formPrimalDual(ctx, iterate, status); });
}
int TvxIpsDirectNewton::directionPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    return ipsStatusOf([&] { return formPrimal(ctx, iterate, status); });
}
int TvxIpsDirectNewton::completePrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    return ipsStatusOf([&] { return completeBoth(ctx, iterate, status); });
}
int TvxIpsDirectNewton::completePrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    return ipsStatusOf([&] { return completeFromDuals(ctx, iterate, status); });
}

int TvxIpsDirectNewton::formPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    PoolVector tVector(ctx, s.n, plain());
    double* t = poolData(tVector);
    TvxIpsDirectInfoRhs* r = currentInfo<TvxIpsDirectInfoRhs>(ctx, kDirectInfoRhs, status, kTvxIpsDirectNewtonUnit, __LINE__);
    *status = kIpsStatusNeutral;

    const double sigma = currentSigma(ctx);
    TvxIpsIterateInfoConsResids* res = nullptr;
    TvxIpsIterateInfoDualDivPrim* ratio = nullptr;
    TvxIpsIterateInfoInvPrimSubInvBound* g = nullptr;
    TvxIpsIterateInfoDualSubBound* h = nullptr;
    TvxIpsIterateInfoUbdMul* ubd = nullptr;
    TvxIpsIterateInfoObj* obj = nullptr;
    if (!readInfo(iterate, kInfoConsResids, &res, ctx, status)) return 0;
    if (s.nub > 0 && !readInfo(iterate, kInfoDualDivPrim, &ratio, ctx, status)) return 0;
    if (!readInfo(iterate, kInfoInvPrimSubInvBound, &g, ctx, status)) return 0;
    if (!readInfo(iterate, kInfoDualSubBound, &h, ctx, status)) return 0;
    if (s.nub > 0 && !readInfo(iterate, kInfoUbdMul, &ubd, ctx, status)) return 0;
    if (s.nub > 0 && !readInfo(iterate, kInfoObj, &obj, ctx, status)) return 0;
    double omega = 0.0;
    if (!readOmega(iterate, ctx, status, &omega)) return 0;

    const double rho = residualFactor(ctx, sigma);
    const double beta = -sigma * omega;
    if (s.nub > 0) daxpby(s.nub, rho, res->boundResidual, 1, 0.0, r->rhsBound, 1);
    if (s.m > 0) daxpby(s.m, rho, res->primalResidual, 1, 0.0, r->rhsPrimal, 1);
    double boundSum = 0.0;
    if (s.nub > 0) {
        vecMul(s.nub, ratio->boundPart, r->rhsBound, t);
        boundSum = cblas_ddot(s.nub, ubd->boundRatioDual, 1, r->rhsBound, 1);
    }
    copyDoubleVector(s.n, h->values, 1, r->rhsDual, 1);
    if (s.nub > 0) {
        double* boxed = r->rhsDual + s.boxedColumn(0);
        vecSub(s.nub, boxed, t, boxed);
    }
    cblas_daxpy(s.n, beta, g->values, 1, r->rhsDual, 1);
    cblas_daxpy(s.n, rho, res->dualResidual, 1, r->rhsDual, 1);
    if (s.selfDual()) {
        const double tau = *iterate->tauView;
        const double kappa = *iterate->kappaView;
        double value = rho * res->gapResidual - beta / tau - kappa;
        if (s.nub > 0) value += -beta * ubd->boundRatioSum - obj->boundDotBoundDual - boundSum;
        *r->rhsTau = value;
    }
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsDirectNewton::formPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    PoolVector tVector(ctx, s.n, plain());
    double* t = poolData(tVector);
    TvxIpsDirectInfoRhs* r = currentInfo<TvxIpsDirectInfoRhs>(ctx, kDirectInfoRhs, status, kTvxIpsDirectNewtonUnit, __LINE__);
    *status = kIpsStatusNeutral;

    const double sigma = currentSigma(ctx);
    TvxIpsIterateInfoConsResids* res = nullptr;
    TvxIpsIterateInfoInvPrimSubInvBound* g = nullptr;
    TvxIpsIterateInfoInvPrimSq* inverseSquare = nullptr;
    if (!readInfo(iterate, kInfoConsResids, &res, ctx, status)) return 0;
    if (!readInfo(iterate, kInfoInvPrimSubInvBound, &g, ctx, status)) return 0;
    if (s.nub > 0 && !readInfo(iterate, kInfoInvPrimSq, &inverseSquare, ctx, status)) return 0;
    const double* c = s.kind == kIpsModelConic ? nullptr : static_cast<TvxIpsModelLinear*>(s.model)->c;
    double omega = 0.0;
    if (!readOmega(iterate, ctx, status, &omega)) return 0;
    omega = std::min(1.0, omega);
    const double beta = -sigma * omega;
    const double rho = residualFactor(ctx, sigma);

    if (s.nub > 0) daxpby(s.nub, rho, res->boundResidual, 1, 0.0, r->rhsBound, 1);
    if (s.m > 0) daxpby(s.m, rho, res->primalResidual, 1, 0.0, r->rhsPrimal, 1);
    if (s.nub > 0) {
        blasFill(s.nfree + s.nlo, t, 0.0);
        vecMul(s.nub, inverseSquare->boundPart, res->boundResidual, t + s.boxedColumn(0));
        cblas_daxpy(s.n, beta, g->values, 1, t, 1);
    } else {
        daxpby(s.n, beta, g->values, 1, 0.0, t, 1);
    }
    if (c)
        vecSub(s.n, c, t, r->rhsDual);
    else
        daxpby(s.n, -1.0, t, 1, 0.0, r->rhsDual, 1);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsDirectNewton::completeBoth(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNormal;
    const IterateShape s = iterateShape(ctx);
    TvxIpsIterateInfoDualDivPrim* ratio = nullptr;
    if (!readInfo(iterate, kInfoDualDivPrim, &ratio, ctx, status)) return 0;
    (void)currentInfo<TvxIpsDirectInfoRhs>(ctx, kDirectInfoRhs, status, kTvxIpsDirectNewtonUnit, __LINE__);
    const double sigma = currentSigma(ctx);
    double omega = 0.0;
    if (!readOmega(iterate, ctx, status, &omega)) return 0;
    const double q = sigma * omega;
    // dz = q/x - z - (z/x) dx on the non-free columns; the same for the bounds and kappa.
    auto complete = [q](int32_t count, const double* x, const double* z, const double* zOverX, const double* d,
                        double* out) {
        for (int32_t j = 0; j < count; ++j) out[j] = q / x[j] - z[j] - zOverX[j] * d[j];
    };
    const int32_t f = s.nfree;
    if (s.kind == kIpsModelConic) {
        const int code = conicDualCompletion(ctx, iterate, this, q, true, nullptr, status);
        if (code != 0 || *status != kIpsStatusNormal) return code;
    } else {
        complete(s.n - f, iterate->x + f, iterate->z + f, ratio->values + f, dxView + f, dzView + f);
    }
    if (s.nub > 0) complete(s.nub, iterate->wView, iterate->vView, ratio->boundPart, dwView, dvView);
    if (s.selfDual()) complete(1, iterate->tauView, iterate->kappaView, ratio->homogeneousPart, dtauView, dkappaView);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsDirectNewton::completeFromDuals(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    int code = workIterate->acquireVectors(ctx);
    if (code != 0) return code;
    struct Release {
        TvxIpsIterate* it;
        TvxIpsContext* ctx;
        ~Release() { (void)it->releaseVectors(ctx); }
    } release{workIterate, ctx};
    // The point: the iterate's x (the quadratic term reads it), y = dy, all duals zero.
    copyDoubleVector(s.N, iterate->x, 1, workIterate->x, 1);
    if (s.m > 0) copyDoubleVector(s.m, dy, 1, workIterate->y, 1);
    blasFill(s.N, workIterate->z, 0.0);
    workIterate->markInfosStale();
    TvxIpsIterateInfoConsResids* res = nullptr;
    if (!readInfo(workIterate, kInfoConsResids, &res, ctx, status)) return 0;
    const double* r = res->dualResidual;
    for (int32_t j = s.nfree; j < s.nfree + s.nlo; ++j) dzView[j] = std::max(0.0, r[j]);
    for (int32_t k = 0; k < s.nub; ++k) {
        const int32_t j = s.boxedColumn(k);
        dzView[j] = r[j] >= 0.0 ? r[j] : 0.0;
        dvView[k] = r[j] >= 0.0 ? 0.0 : -r[j];
    }
    *status = kIpsStatusNormal;
    return 0;
}

int createIpsDirectNewton(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder) {
    return createNewtonKind<TvxIpsDirectNewton>(
        out, ctx, [](TvxIpsDirectHolder* h) { return makeAligned<TvxIpsDirectNewton>(kDirectNewton, h); }, holder);
}
int createIpsDirectComplementarity(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder) {
    return createNewtonKind<TvxIpsDirectComplementarity>(
        out, ctx, [](TvxIpsDirectHolder* h) { return makeAligned<TvxIpsDirectComplementarity>(h); }, holder);
}
int createIpsDirectCentrality(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder) {
    return createNewtonKind<TvxIpsDirectCentrality>(
        out, ctx, [](TvxIpsDirectHolder* h) { return makeAligned<TvxIpsDirectCentrality>(h); }, holder);
}

}  // namespace Tarvo
