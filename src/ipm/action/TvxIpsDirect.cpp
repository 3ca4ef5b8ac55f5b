#include "ipm/action/TvxIpsDirect.h"

#include <cblas.h>

#include <cmath>

#include "ipm/action/TvxIpsDirectKinds.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsLinSys.h"

namespace Tarvo {
namespace {

constexpr double kRangeLimit = 1e128;
constexpr double kRangeFloor = 1e-128;

TvxMultiClock* makeClocks() {
    TvxMultiClock* clocks = nullptr;
    const int code = createMultiClock(&clocks);
    if (code != 0) ipsFatal(kTvxIpsDirectUnit, __LINE__, code);
    return clocks;
}

// Largest magnitude among n entries (0 for n <= 0 or no vector).
double largestMagnitude(int32_t n, const double* v) {
    if (n <= 0 || !v) return 0.0;
    return std::fabs(v[cblas_idamax(n, v, 1)]);
}

constexpr TvxIpsDirectFactory kFactories[] = {
    createIpsDirectNewton,          createIpsDirectMehrotra,    createIpsDirectGondzio,
    createIpsDirectComplementarity, createIpsDirectCentrality,
};
constexpr int32_t kDirectCount = 5;

}  // namespace

TvxIpsDirect* TvxIpsDirectHolder::direct(int32_t k) const { return static_cast<TvxIpsDirect*>(at(k)); }

int ipsDirectNoOp(int32_t* status) {
    *status = kIpsStatusNormal;
    return 0;
}

int32_t currentIterationCount(TvxIpsContext* ctx) {
    TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
    return stat ? stat->iterationCount : -1;
}

TvxIpsDirect::TvxIpsDirect(int32_t directKind, TvxIpsDirectHolder* holder)
    : TvxIpsAction(kTvxIpsDirectUnit, holder, directKind, -1), directHolder(holder) {
    infos = ipsAllocArray<TvxIpsDirectInfo*>(5);
    if (!infos) ipsFatal(kTvxIpsDirectUnit, __LINE__, -2);
    for (int32_t i = 0; i < 5; ++i) infos[i] = nullptr;
    try {
        computeClocks = makeClocks();
        correctClocks = makeClocks();
    } catch (...) {
        destroyAndFreeObject(&computeClocks);
        ipsAlignedFree(infos);
        throw;
    }
}

TvxIpsDirect::~TvxIpsDirect() {
    if (ownsVectors_) {
        ipsAlignedFree(dx);
        ipsAlignedFree(dz);
        ipsAlignedFree(dy);
    }
    destroyAndFreeObject(&computeClocks);
    destroyAndFreeObject(&correctClocks);
    ipsAlignedFree(infos);
}

int TvxIpsDirect::clear(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsDirect::print(TvxIpsContext*, TvxMessenger*, int32_t, int32_t) { notProvided(__LINE__); }
int TvxIpsDirect::directionPrimal(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsDirect::directionDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsDirect::directionPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsDirect::directionSelfDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsDirect::check(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsDirect::completePrimal(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsDirect::completeDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsDirect::completePrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsDirect::completeSelfDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsDirect::finish(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }

// ---- Stages ----------------------------------------------------------------------------------

int TvxIpsDirect::computeDirection(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNormal;
    const int32_t flags = ctx->solver->flags;
    if (!(flags & (kIpsPrimal | kIpsDual | kIpsPrimalDual | kIpsSelfDual))) ipsFatal(kTvxIpsDirectUnit, __LINE__, -1);
    if (computed) return 0;
    computeClocks->startAll();
    int code = byFormulation(
        flags, kTvxIpsDirectUnit, __LINE__, [&] { return directionPrimal(ctx, iterate, status); },
        [&] { return directionDual(ctx, iterate, status); },
        [&] { return directionPrimalDual(ctx, iterate, status); },
        [&] { return directionSelfDual(ctx, iterate, status); });
    if (code != 0) return code;
    code = checkRhs(ctx, iterate, status);
    if (code != 0) return code;
    valid = *status == kIpsStatusNormal ? 1 : 0;
    computed = 1;
    ++computeCount;
    computeClocks->stopRunning();
    return 0;
}

int TvxIpsDirect::checkRhs(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    if (*status != kIpsStatusNormal) return 0;
    const int code = infos[kDirectInfoRhs]->current(ctx, status);
    if (code != 0) return code;
    if (*status != kIpsStatusNormal) return -1;
    const int32_t length = ctx->solver->modelHolder->model->systemLength;
    if (length > 0 && largestMagnitude(length, rhs()->values) > kRangeLimit) {
        *status = kIpsStepFailedFloored;
        return 0;
    }
    return hasCheck() == 1 ? check(ctx, iterate, status) : 0;
}

int TvxIpsDirect::correctDirection(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNormal;
    if (!computed) return -1;
    if (corrected) return 0;
    if (!valid) {
        corrected = 1;
        *status = kIpsStatusNeutral;
        return 0;
    }
    correctClocks->startAll();
    bool checked = false;
    int code = solve(ctx, iterate, status);
    if (code == 0 && *status == kIpsStatusNormal) {
        const int32_t flags = ctx->solver->flags;
        code = byFormulation(
            flags, kTvxIpsDirectUnit, __LINE__, [&] { return completePrimal(ctx, iterate, status); },
            [&] { return completeDual(ctx, iterate, status); },
            [&] { return completePrimalDual(ctx, iterate, status); },
            [&] { return completeSelfDual(ctx, iterate, status); });
    }
    if (code != 0) return code;
    if (*status == kIpsStatusNormal) {
        const IterateShape s = iterateShape(ctx);
        const double largest = std::fmax(std::fmax(largestMagnitude(s.N, dx), largestMagnitude(s.N, dz)),
                                         largestMagnitude(s.m, dy));
        if (largest < kRangeFloor || largest > kRangeLimit || std::isnan(largest)) {
            if (hasPrint() == 1) (void)print(ctx, ctx->messenger, 10, 7);
            *status = kIpsStepFailedFloored;
        } else {
            checked = true;
            if (hasFinish() == 1) code = finish(ctx, iterate, status);
            if (code != 0) return code;
        }
    }
    valid = checked && *status == kIpsStatusNormal ? 1 : 0;
    corrected = 1;
    ++correctCount;
    correctClocks->stopRunning();
    return 0;
}

int TvxIpsDirect::solve(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    const IterateShape s = iterateShape(ctx);
    const int32_t length = s.n + s.m;
    PoolVector rhsVector(ctx, length), solVector(ctx, length);
    if (rhsVector.code() != 0) ipsFatal(kTvxIpsDirectUnit, __LINE__, rhsVector.code());
    if (solVector.code() != 0) ipsFatal(kTvxIpsDirectUnit, __LINE__, solVector.code());
    double* r = rhsVector.data();
    double* sol = solVector.data();

    TvxIpsDirectInfoRhs* info = currentInfo<TvxIpsDirectInfoRhs>(ctx, kDirectInfoRhs, status, kTvxIpsDirectUnit, __LINE__);
    double eps = 0.0;
    ctx->params->getNumber("Ips/Action/Direct/PrimDualCrossoverEps", eps);
    copyDoubleVector(s.n, info->rhsDual, 1, r, 1);
    if (s.m > 0) copyDoubleVector(s.m, info->rhsPrimal, 1, r + s.n, 1);

    TvxIpsLinSysHolder* systems = ctx->solver->linSysHolder;
    int code = solveIpsLinSysHolder(systems, ctx, r, sol, status, refineSolve());
    if (code != 0) ipsFatal(kTvxIpsDirectUnit, __LINE__, code);
    if (*status != kIpsStatusNormal) return 0;

    const int32_t formulation = s.formulation();
    if (formulation == 0) ipsFatal(kTvxIpsDirectUnit, __LINE__, -1);
    double dtau = 0.0;
    if (formulation == kIpsSelfDual) {
        TvxIpsLinSys* system = systems->current();
        if (!system->tauFrozen) {
            const int32_t iteration = currentIterationCount(ctx);
            auto* h = static_cast<TvxIpsDirectInfoHomo*>(infos[kDirectInfoHomo]);
            // The shared solution stays valid only as long as the system that gave it keeps
            // its factorisation (a change of system or a new factorisation within the
            // iteration makes it stale).
            if (h->computed && !h->solvedWith(system)) h->computed = 0;
            code = h->current(ctx, status);
            if (code != 0) ipsFatal(kTvxIpsDirectUnit, __LINE__, code);
            if (*status != kIpsStatusNormal) return 0;
            // The homogeneous solve may have gone over to another system, resetting this one.
            system = systems->current();
            dtau = (*info->rhsTau - cblas_ddot(length, system->borderSecond, 1, sol, 1)) / h->homogeneousValue;
            const double e = length >= 500 ? eps : 0.0;
            const bool small = std::fabs(dtau / *iterate->tauView) < e && iteration > 10;
            if ((!std::isfinite(dtau) || small) && s.kind >= kIpsModelLinear && s.kind <= kIpsModelConic) {
                dtau = 0.0;
                system->tauFrozen = 1;
            }
            *dtauView = dtau;
            if (dtau != 0.0) cblas_daxpy(length, -dtau, h->homogeneousSolution, 1, sol, 1);
        } else {
            *dtauView = 0.0;
        }
    }
    copyDoublesIfDistinct(s.n, sol, dxView);
    if (s.m > 0) copyDoublesIfDistinct(s.m, sol + s.n, dy);
    if (s.nub > 0) {
        vecSub(s.nub, info->rhsBound, dx + s.nfree + s.nlo, dwView);
        if (formulation == kIpsSelfDual && dtau != 0.0) cblas_daxpy(s.nub, dtau, s.model->u, 1, dwView, 1);
    }
    return 0;
}

// ---- Informations and vectors -------------------------------------------------------------

int TvxIpsDirect::createInfos(TvxIpsContext* ctx) {
    using Factory = int (*)(TvxIpsDirectInfo**, TvxIpsContext*, TvxIpsDirect*);
    static constexpr Factory kInfoFactories[] = {
        createIpsDirectInfoRhs, createIpsDirectInfoPrimMulDual, createIpsDirectInfoPrimDirectsDotDualVars,
        createIpsDirectInfoDualDirectsDotPrimVars};
    for (int32_t i = 0; i < 4; ++i) {
        if (infos[i]) continue;
        const int code = kInfoFactories[i](&infos[i], ctx, this);
        if (code != 0) return code;
    }
    infos[kDirectInfoHomo] = directHolder ? directHolder->shared : nullptr;
    return 0;
}

int TvxIpsDirect::resetInfos(TvxIpsContext* ctx) {
    for (int32_t i = 4; i >= 0; --i) {
        TvxIpsDirectInfo* info = infos[i];
        if (!info || !info->initialized) continue;
        if (info->hasReset() == 1) {
            const int code = info->reset(ctx);
            if (code != 0) return code;
        }
        info->initialized = 0;
    }
    return 0;
}

void TvxIpsDirect::markInfosStale() {
    for (int32_t i = 0; i < 4; ++i)
        if (infos[i]) infos[i]->computed = 0;
}

void TvxIpsDirect::setViews(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    dxView = dx;
    dzView = dz;
    dwView = s.nub > 0 ? dx + s.n : nullptr;
    dvView = s.nub > 0 ? dz + s.n : nullptr;
    dtauView = s.selfDual() ? dx + s.n + s.nub : nullptr;
    dkappaView = s.selfDual() ? dz + s.n + s.nub : nullptr;
    vectorLength_ = s.N;
    rowLength_ = s.m;
}

void TvxIpsDirect::clearVectors() {
    dx = dz = dy = nullptr;
    dxView = dzView = dwView = dvView = dtauView = dkappaView = nullptr;
    setStepValues(kIpsUnset);
}

int TvxIpsDirect::allocateVectors(TvxIpsContext* ctx) {
    if (initialised) return 0;
    initialised = 1;
    computed = corrected = valid = 0;
    computeClocks->resetAll();
    correctClocks->resetAll();
    computeCount = correctCount = 0;
    const IterateShape s = iterateShape(ctx);
    dx = ipsAllocZeroedArray<double>(s.N > 0 ? s.N : 1);
    dz = ipsAllocZeroedArray<double>(s.N > 0 ? s.N : 1);
    dy = s.m > 0 ? ipsAllocArray<double>(s.m) : nullptr;
    ownsVectors_ = true;
    if (!dx || !dz || (s.m > 0 && !dy)) return -2;
    setViews(ctx);
    setStepValues(kIpsUnset);
    if (s.selfDual() && infos[kDirectInfoHomo]) {
        const int code = infos[kDirectInfoHomo]->prepare(ctx);
        if (code != 0) return code;
    }
    return hasInit() == 1 ? init(ctx) : 0;
}

int TvxIpsDirect::acquireVectors(TvxIpsContext* ctx) {
    initialised = 1;
    computed = corrected = valid = 0;
    computeClocks->resetAll();
    correctClocks->resetAll();
    computeCount = correctCount = 0;
    const IterateShape s = iterateShape(ctx);
    int code = ctx->buffer->getVector(ctx, &dx, s.N);
    if (code == 0) code = ctx->buffer->getVector(ctx, &dz, s.N);
    if (code == 0 && s.m > 0) code = ctx->buffer->getVector(ctx, &dy, s.m);
    if (code != 0) return code;
    setViews(ctx);
    setStepValues(kIpsUnset);
    if (s.selfDual() && infos[kDirectInfoHomo]) {
        code = infos[kDirectInfoHomo]->prepare(ctx);
        if (code != 0) return code;
    }
    return hasInit() == 1 ? init(ctx) : 0;
}

int TvxIpsDirect::releaseVectors(TvxIpsContext* ctx) {
    if (dx) ctx->buffer->putVector(dx, vectorLength_);
    if (dz) ctx->buffer->putVector(dz, vectorLength_);
    if (dy) ctx->buffer->putVector(dy, rowLength_);
    clearVectors();
    return 0;
}

void TvxIpsDirect::copyVectors(TvxIpsContext* ctx, const TvxIpsDirect* other) {
    if (!other) return;
    const IterateShape s = iterateShape(ctx);
    if (dx && other->dx) copyDoublesIfDistinct(s.N, other->dx, dx);
    if (dz && other->dz) copyDoublesIfDistinct(s.N, other->dz, dz);
    if (dy && other->dy) copyDoublesIfDistinct(s.m, other->dy, dy);
}

void TvxIpsDirect::combineVectors(TvxIpsContext* ctx, const TvxIpsDirect* other, double alpha, double beta) {
    if (!other) return;
    const IterateShape s = iterateShape(ctx);
    if (dx && other->dx) daxpby(s.N, alpha, other->dx, 1, beta, dx, 1);
    if (dz && other->dz) daxpby(s.N, alpha, other->dz, 1, beta, dz, 1);
    if (dy && other->dy) daxpby(s.m, alpha, other->dy, 1, beta, dy, 1);
}

int TvxIpsDirect::resetState(TvxIpsContext* ctx) {
    computed = corrected = valid = 0;
    computeClocks->resetAll();
    correctClocks->resetAll();
    computeCount = correctCount = 0;
    setStepValues(kIpsUnset);
    return hasClear() == 1 ? clear(ctx) : 0;
}

TvxIpsStepVectors TvxIpsDirect::stepVectors() const {
    TvxIpsStepVectors v;
    v.dx = dx;
    v.dz = dz;
    v.dy = dy;
    v.dxView = dxView;
    v.dwView = dwView;
    v.dtauView = dtauView;
    v.dzView = dzView;
    v.dvView = dvView;
    v.dkappaView = dkappaView;
    v.stepX = stepX;
    v.stepZ = stepZ;
    v.stepW = stepW;
    v.stepV = stepV;
    v.stepTau = stepTau;
    v.stepKappa = stepKappa;
    v.stepY = stepY;
    return v;
}

void TvxIpsDirect::takeStepValues(const TvxIpsStepVectors& v) {
    stepX = v.stepX;
    stepZ = v.stepZ;
    stepW = v.stepW;
    stepV = v.stepV;
    stepTau = v.stepTau;
    stepKappa = v.stepKappa;
    stepY = v.stepY;
}

void TvxIpsDirect::setStepValues(double value) {
    stepX = stepZ = stepW = stepV = stepTau = stepKappa = stepY = value;
}

// ---- Holder --------------------------------------------------------------------------------

int createIpsDirects(TvxIpsDirectHolder* holder, TvxIpsContext* ctx) {
    if (!holder->shared) {
        const int code = createIpsDirectInfoHomo(&holder->shared, ctx, holder);
        if (code != 0) return code;
    }
    for (int32_t k = 0; k < kDirectCount; ++k) {
        if (holder->items[k] || !kFactories[k]) continue;
        TvxIpsDirect* direction = nullptr;
        const int code = kFactories[k](&direction, ctx, holder);
        holder->items[k] = direction;
        if (code != 0) return code;
    }
    return 0;
}

int createIpsDirectHolder(TvxIpsDirectHolder** out, TvxIpsContext* ctx) {
    *out = static_cast<TvxIpsDirectHolder*>(ipsAlignedAlloc(sizeof(TvxIpsDirectHolder)));
    if (!*out) return -2;
    TvxIpsDirectHolder& h = **out;
    h.enabled = 0;
    h.kind = 0;
    h.count = kDirectCount;
    h.shared = nullptr;
    h.items = ipsAllocArray<TvxIpsAction*>(kDirectCount);
    if (!h.items) return -2;
    for (int32_t k = 0; k < kDirectCount; ++k) h.items[k] = nullptr;
    return ipsStatusOf([&] { return createIpsDirects(&h, ctx); });
}

void freeIpsDirect(TvxIpsDirect** direction, TvxIpsContext* ctx) {
    TvxIpsDirect* d = *direction;
    if (!d) return;
    for (int32_t i = 0; i < 4; ++i) freeIpsDirectInfo(&d->infos[i], ctx);
    d->infos[kDirectInfoHomo] = nullptr;
    if (d->hasRelease() == 1) (void)d->release(ctx);
    destroyAndFreeObject(direction);
}

void freeIpsDirectHolder(TvxIpsDirectHolder** holder, TvxIpsContext* ctx) {
    TvxIpsDirectHolder* h = *holder;
    if (!h) return;
    for (int32_t k = 0; h->items && k < h->count; ++k) {
        auto* d = static_cast<TvxIpsDirect*>(h->items[k]);
        freeIpsDirect(&d, ctx);
        h->items[k] = nullptr;
    }
    freeIpsDirectInfo(&h->shared, ctx);
    ipsAlignedFree(h->items);
    ipsAlignedFree(h);
    *holder = nullptr;
}

int createIpsDirectBase(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder) {
    int code = createObject(out, kDirectPlain, holder);
    if (code == 0) code = ipsStatusOf([&] { return (*out)->createInfos(ctx); });
    return code;
}

int resetIpsDirectAction(TvxIpsDirectHolder* holder, int32_t index, TvxIpsContext* ctx) {
    TvxIpsDirect* d = holder ? holder->direct(index) : nullptr;
    if (!d || !d->initialised) return 0;
    int code = d->resetInfos(ctx);
    if (code != 0) return code;
    if (d->hasReset() == 1 && (code = d->reset(ctx)) != 0) return code;
    if (d->dx || d->dz || d->dy) {
        d->initialised = d->computed = d->corrected = d->valid = 0;
        d->computeClocks->resetAll();
        d->correctClocks->resetAll();
        d->computeCount = d->correctCount = 0;
        ipsAlignedFree(d->dx);
        ipsAlignedFree(d->dz);
        ipsAlignedFree(d->dy);
        d->dx = d->dz = d->dy = nullptr;
        d->dxView = d->dzView = d->dwView = d->dvView = d->dtauView = d->dkappaView = nullptr;
        d->setStepValues(kIpsUnset);
    }
    d->initialised = 0;
    return 0;
}

int runIpsDirectAction(TvxIpsDirectHolder* holder, int32_t index, TvxIpsDirect** out, TvxIpsIterate* iterate,
                       TvxIpsContext* ctx, int32_t* status, int32_t* valid, int32_t* failed) {
    *out = nullptr;
    *status = kIpsStatusNormal;
    TvxIpsDirect* d = holder->direct(index);
    if (!d || !d->initialised) return -1;
    int code = d->computeDirection(ctx, iterate, status);
    if (code == 0 && *status == kIpsStatusNormal) code = d->correctDirection(ctx, iterate, status);
    if (code != 0) return code;
    *out = d;
    *valid = d->valid && d->corrected ? 1 : 0;
    if (d->hasPrint() == 1) (void)d->print(ctx, ctx->messenger, 10, 7);
    switch (*status) {
        case kIpsStatusNeutral:
        case kIpsStatusNormal:
        case kIpsStepFailedFloored:
        case kIpsStatusStop:
        case kIpsNoDirection:
            *failed = 0;
            return 0;
        default:
            if (*status >= -8005 && *status <= -8000) {
                *failed = 1;
                return 0;
            }
            return -1;
    }
}

int declareDirectParams(TvxParams& params) {
    params.setCurrentCategory("Ips/Action/Direct");
    int code = params.declareNumberRange("Ips/Action/Direct/PrimDualCrossoverEps", "", 0.0, 0, 1.0, 0, 1e-6, "");
    if (code == 0) code = params.declareIntegerRange("Ips/Action/Direct/CompositeRule", "", -1, 2, -1, "");
    if (code == 0) code = params.declareNumberRange("Ips/Action/DirectNewton/Centrality", "", 0.0, 0, 1.0, 0, 0.5, "");
    if (code == 0) code = declareMehrotraParams(params);
    if (code == 0) code = declareGondzioParams(params);
    return code;
}

}  // namespace Tarvo
