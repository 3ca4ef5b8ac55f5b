#include "ipm/model/TvxIpsIterate.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>

#include "ipm/algebra/TvxBlas.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"

namespace Tarvo {
namespace {

[[noreturn]] void iterateFault(int line, int code = -1) { ipsFatal(kTvxIpsIterateUnit, line, code); }

void axpy(int32_t n, double alpha, const double* x, double* y) {
    if (n > 0) cblas_daxpy(n, alpha, x, 1, y, 1);
}

double dot(int32_t n, const double* x, const double* y) { return n > 0 ? cblas_ddot(n, x, 1, y, 1) : 0.0; }

// The cone value det(u) of a block: u0² - (u1² + ...) for a quadratic cone, 2 u0 u1 - (u2² +
// ...) for a rotated one, computed as the inner product of the block with a copy whose tail
// is negated (and, rotated, whose first two entries are swapped).
double coneValue(const double* u, int32_t size, bool rotated, double* work) {
    for (int32_t k = 0; k < size; ++k) work[k] = -u[k];
    if (rotated) {
        if (size >= 2) {
            work[0] = u[1];
            work[1] = u[0];
        }
    } else if (size >= 1) {
        work[0] = u[0];
    }
    return dot(size, u, work);
}

// The requested information or TvxFatalError with its result.
template <class Info>
Info* infoOrFault(TvxIpsIterate* iterate, int32_t index, TvxIpsContext* ctx, int line) {
    Info* info = nullptr;
    int32_t status = kIpsStatusNormal;
    const int code = iterate->getInfoAs(index, &info, ctx, &status);
    if (code != 0) iterateFault(line, code);
    return info;
}

}  // namespace

// ---- Information base ----------------------------------------------------------------------

TvxIpsIterateInfo::TvxIpsIterateInfo(int32_t infoIndex, TvxIpsIterate* ownerIterate, int32_t clockKind)
    : owner(ownerIterate), index(infoIndex) {
    const int code = createClock(&clock, clockKind);
    if (code != 0) ipsFatal(kTvxIpsIterateInfoUnit, __LINE__, code);
}

TvxIpsIterateInfo::~TvxIpsIterateInfo() { freeClock(clock); }

int TvxIpsIterateInfo::release(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsIterateInfo::init(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsIterateInfo::reset(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsIterateInfo::clear(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsIterateInfo::compute(TvxIpsContext*, int32_t*) { notProvided(__LINE__); }

// ---- Iterate ------------------------------------------------------------------------------

TvxIpsIterate::TvxIpsIterate() {
    infos = ipsAllocArray<TvxIpsIterateInfo*>(kIterateInfoCount);
    if (!infos) iterateFault(__LINE__, -2);
    std::fill_n(infos, kIterateInfoCount, nullptr);
}

TvxIpsIterate::~TvxIpsIterate() { ipsAlignedFree(infos); }

int TvxIpsIterate::createInfo(int32_t i, TvxIpsContext*, int32_t clockKind) {
    if (i < 0 || i >= kIterateInfoCount || infos[i]) return -1;
    return iterateInfoCreators()[i](&infos[i], this, i, clockKind);
}

void TvxIpsIterate::setViews(const TvxIpsModel& model, int32_t flags) {
    xView = x;
    zView = z;
    wView = model.nub > 0 ? x + model.n : nullptr;
    vView = model.nub > 0 ? z + model.n : nullptr;
    const bool selfDual = (flags & kIpsSelfDual) != 0;
    tauView = selfDual ? x + model.n + model.nub : nullptr;
    kappaView = selfDual ? z + model.n + model.nub : nullptr;
}

void TvxIpsIterate::clearViews() { xView = zView = wView = vView = tauView = kappaView = nullptr; }

int TvxIpsIterate::allocateVectors(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    freeVectors();
    x = ipsAllocArray<double>(s.N);
    z = ipsAllocArray<double>(s.N);
    if (s.m > 0) y = ipsAllocArray<double>(s.m);
    if (!x || !z || (s.m > 0 && !y)) {
        freeVectors();
        return -2;
    }
    length_ = s.N;
    rows_ = s.m;
    assigned = 0;
    setViews(*s.model, s.flags);
    return 0;
}

void TvxIpsIterate::freeVectors() {
    ipsAlignedFree(x);
    ipsAlignedFree(z);
    ipsAlignedFree(y);
    x = z = y = nullptr;
    assigned = 0;
    clearViews();
}

int TvxIpsIterate::acquireVectors(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    if (!ctx->buffer) return -1;
    length_ = s.N;
    rows_ = s.m;
    int code = ctx->buffer->getVector(ctx, &x, s.N);
    if (code == 0) code = ctx->buffer->getVector(ctx, &z, s.N);
    if (code == 0 && s.m > 0) code = ctx->buffer->getVector(ctx, &y, s.m);
    if (code != 0) {
        releaseVectors(ctx);
        return code;
    }
    assigned = 0;
    setViews(*s.model, s.flags);
    return 0;
}

int TvxIpsIterate::releaseVectors(TvxIpsContext* ctx) {
    if (ctx->buffer) {
        ctx->buffer->putVector(x, length_);
        ctx->buffer->putVector(z, length_);
        ctx->buffer->putVector(y, rows_);
    }
    x = z = y = nullptr;
    assigned = 0;
    clearViews();
    markInfosStale();
    return 0;
}

int TvxIpsIterate::assign(const TvxIpsIterate* source, TvxIpsContext* ctx) {
    if (source == this) return 0;
    const IterateShape s = iterateShape(ctx);
    copyDoubleVector(s.N, source->x, 1, x, 1);
    copyDoubleVector(s.N, source->z, 1, z, 1);
    if (s.m > 0) copyDoubleVector(s.m, source->y, 1, y, 1);
    tag = source->tag;
    assigned = 1;
    markInfosStale();
    return 0;
}

int TvxIpsIterate::addStep(const TvxIpsStepVectors& d, TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    const int32_t formulation = s.formulation();
    if (formulation == 0) iterateFault(__LINE__);
    // Whole vectors exclude tau and kappa in the self-dual formulation.
    const int32_t whole = formulation == kIpsSelfDual ? s.N - 1 : s.N;
    if (formulation != kIpsDual) {
        if (s.nub == 0 || d.stepW == d.stepX) {
            axpy(whole, d.stepX, d.dx, x);
        } else {
            axpy(s.n, d.stepX, d.dxView, xView);
            axpy(s.nub, d.stepW, d.dwView, wView);
        }
    }
    if (s.nub == 0 || d.stepV == d.stepZ) {
        axpy(whole, d.stepZ, d.dz, z);
    } else {
        axpy(s.n, d.stepZ, d.dzView, zView);
        axpy(s.nub, d.stepV, d.dvView, vView);
    }
    axpy(s.m, d.stepY, d.dy, y);
    if (formulation == kIpsSelfDual) {
        *tauView += d.stepTau * *d.dtauView;
        *kappaView += d.stepKappa * *d.dkappaView;
    }
    markInfosStale();
    return 0;
}

int TvxIpsIterate::normalizeHomogeneous(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    if (s.selfDual()) {
        const double r = 1.0 / *tauView;
        cblas_dscal(s.N, r, x, 1);
        cblas_dscal(s.N, r, z, 1);
        if (s.m > 0) cblas_dscal(s.m, r, y, 1);
        if (*tauView != 1.0) *tauView = 1.0;
    }
    markInfosStale();
    return 0;
}

int TvxIpsIterate::getInfo(int32_t i, TvxIpsIterateInfo** out, TvxIpsContext* ctx, int32_t* status) {
    if (i < 0 || i >= kIterateInfoCount || !infos[i]) iterateFault(__LINE__);
    TvxIpsIterateInfo* info = infos[i];
    if (!info->initialised) {
        info->clock->reset();
        info->initialised = 1;
        info->computed = 0;
        info->callCount = 0;
        if (info->hasInit() == 1) {
            const int code = info->init(ctx);
            if (code != 0) return code;
        }
    }
    if (!info->computed) {
        info->clock->start(ctx->clockKind);
        const int code = info->compute(ctx, status);
        if (code != 0) return code;
        info->clock->stop();
        ++info->callCount;
        info->computed = 1;
    } else {
        *status = kIpsStatusNormal;
    }
    *out = info;
    return 0;
}

int TvxIpsIterate::resetInfos(TvxIpsContext* ctx) {
    for (int32_t i = 0; i < kIterateInfoCount; ++i) {
        TvxIpsIterateInfo* info = infos[i];
        if (!info || !info->initialised) continue;
        if (info->hasReset() == 1) {
            const int code = info->reset(ctx);
            if (code != 0) return code;
        }
        info->initialised = 0;
    }
    return 0;
}

int TvxIpsIterate::markInfosStale() {
    for (int32_t i = 0; i < kIterateInfoCount; ++i)
        if (infos[i] && infos[i]->initialised) infos[i]->computed = 0;
    return 0;
}

int createIpsIterate(TvxIpsIterate** out, TvxIpsContext* ctx) {
    const int code = createObject(out);
    if (code != 0) return code;
    const int32_t clockKind = ctx->clockKind;
    for (int32_t i = 0; i < kIterateInfoCount; ++i) {
        const int created = ipsStatusOf([&] { return (*out)->createInfo(i, ctx, clockKind); });
        if (created != 0) {
            freeIpsIterate(out, ctx);
            return created;
        }
    }
    return 0;
}

void freeIpsIterate(TvxIpsIterate** iterate, TvxIpsContext* ctx) {
    TvxIpsIterate* it = *iterate;
    if (!it) return;
    (void)it->resetInfos(ctx);  // informations still initialised give their arrays back first
    for (int32_t i = 0; i < kIterateInfoCount; ++i) {
        TvxIpsIterateInfo*& info = it->infos[i];
        if (!info) continue;
        if (info->hasRelease() == 1) (void)info->release(ctx);
        destroyAndFreeObject(&info);
    }
    destroyAndFreeObject(iterate);
}

// ---- Interior and neighbourhood tests -------------------------------------------------------

namespace {

bool allAbove(const double* v, int32_t from, int32_t to, double t) {
    for (int32_t i = from; i < to; ++i)
        if (!(v[i] > t)) return false;
    return true;
}

}  // namespace

int isIterateInterior(const TvxIpsIterate* it, TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    const double tol = ctx->zeroTolerance;
    const double t = std::min(tol, 1e-96);
    if (s.kind == kIpsModelLinear || s.kind == kIpsModelQuadratic) {
        switch (s.formulation()) {
            case kIpsPrimal: return allAbove(it->x, s.nfree, s.N, t);
            case kIpsDual: return allAbove(it->z, s.nfree, s.N, t);
            case 0: iterateFault(__LINE__);
            default: return allAbove(it->x, s.nfree, s.N, t) && allAbove(it->z, s.nfree, s.N, t);
        }
    }
    if (s.kind != kIpsModelConic) return 1;
    if (!s.bothSides()) iterateFault(__LINE__);
    const TvxIpsModelConic& cone = s.conic();
    const int32_t L = cone.orthantEnd;
    if (!allAbove(it->x, s.nfree, L, t) || !allAbove(it->z, s.nfree, L, t)) return 0;
    if (!allAbove(it->x, s.n, s.n + s.nub, t) || !allAbove(it->z, s.n, s.n + s.nub, t)) return 0;
    if (s.selfDual() && !(*it->tauView > t && *it->kappaView > t)) return 0;
    PoolVector work(ctx, s.n);
    if (work.code() != 0) iterateFault(__LINE__, work.code());
    for (int32_t c = 0; c < cone.quadConeCount; ++c) {
        const int32_t first = cone.quadConeFirst[c], size = cone.quadConeSizes[c];
        if (!(it->x[first] > tol) || !(it->z[first] > tol)) return 0;
        if (!(coneValue(it->x + first, size, false, work.data()) > t)) return 0;
        if (!(coneValue(it->z + first, size, false, work.data()) > t)) return 0;
    }
    for (int32_t c = 0; c < cone.rotConeCount; ++c) {
        const int32_t first = cone.rotConeFirst[c], size = cone.rotConeSizes[c];
        if (!allAbove(it->x, first, first + 2, t) || !allAbove(it->z, first, first + 2, t)) return 0;
        if (!(coneValue(it->x + first, size, true, work.data()) > t)) return 0;
        if (!(coneValue(it->z + first, size, true, work.data()) > t)) return 0;
    }
    return 1;
}

int isIterateInNeighbourhood(TvxIpsIterate* it, TvxIpsContext* ctx, double gamma) {
    if (gamma == 0.0) return 1;
    const IterateShape s = iterateShape(ctx);
    if (s.kind != kIpsModelLinear && s.kind != kIpsModelQuadratic && s.kind != kIpsModelConic) return 1;
    if (!s.bothSides()) iterateFault(__LINE__);
    const double mu = infoOrFault<TvxIpsIterateInfoMu>(it, kInfoMu, ctx, __LINE__)->mu;
    const double* p = infoOrFault<TvxIpsIterateInfoPrimMulDual>(it, kInfoPrimMulDual, ctx, __LINE__)->values;
    const double level = gamma * mu;
    const double tauKappa = s.selfDual() ? *it->tauView * *it->kappaView : 0.0;
    if (s.kind != kIpsModelConic) {
        for (int32_t i = s.nfree; i < s.N; ++i)
            if (level > p[i]) return 0;
        return s.selfDual() && level > tauKappa ? 0 : 1;
    }
    const TvxIpsModelConic& cone = s.conic();
    for (int32_t i = s.nfree; i < cone.orthantEnd; ++i)
        if (level > p[i]) return 0;
    for (int32_t i = s.n; i < s.n + s.nub; ++i)
        if (level > p[i]) return 0;
    if (s.selfDual() && level > tauKappa) return 0;
    PoolVector work(ctx, s.n);
    if (work.code() != 0) iterateFault(__LINE__, work.code());
    auto coneFails = [&](int32_t first, int32_t size, bool rotated) {
        const double dx = coneValue(it->x + first, size, rotated, work.data());
        const double dz = coneValue(it->z + first, size, rotated, work.data());
        return level > dx * dz / dot(size, it->x + first, it->z + first);
    };
    for (int32_t c = 0; c < cone.quadConeCount; ++c)
        if (coneFails(cone.quadConeFirst[c], cone.quadConeSizes[c], false)) return 0;
    for (int32_t c = 0; c < cone.rotConeCount; ++c)
        if (coneFails(cone.rotConeFirst[c], cone.rotConeSizes[c], true)) return 0;
    return 1;
}

void computeCentralityDeviation(TvxIpsIterate* it, TvxIpsContext* ctx, double* meanSquare, double* maxAbs) {
    *meanSquare = 0.0;
    *maxAbs = 0.0;
    const IterateShape s = iterateShape(ctx);
    if (s.kind == kIpsModelConic) iterateFault(__LINE__);
    if (s.kind != kIpsModelLinear && s.kind != kIpsModelQuadratic) return;
    if (!s.bothSides()) iterateFault(__LINE__);
    const double mu = infoOrFault<TvxIpsIterateInfoMu>(it, kInfoMu, ctx, __LINE__)->mu;
    const double* p = infoOrFault<TvxIpsIterateInfoPrimMulDual>(it, kInfoPrimMulDual, ctx, __LINE__)->values;
    double sum = 0.0;
    int64_t count = 0;
    auto add = [&](double value) {
        const double d = std::fabs(value - mu);
        *maxAbs = std::max(*maxAbs, d);
        sum += d * d;
        ++count;
    };
    for (int32_t i = s.nfree; i < s.N; ++i) add(p[i]);
    if (s.selfDual()) add(*it->tauView * *it->kappaView);
    if (count != 0) *meanSquare = sum / double(count);
}

int declareIterateParams(TvxParams& params) {
    params.setCurrentCategory("Ips/Model/Iterate");
    const TvxParams::AllowedValues yesNo = {{"YES", ""}, {"NO", ""}};
    int code = params.declareIntegerRange("Ips/Model/IterateInfo/NormType", "", 0, 1, 1, "");
    if (code == 0) code = params.declareIntegerRange("Ips/Model/IterateInfo/FeasType", "", 0, 3, 2, "");
    if (code == 0) code = params.declareStringValues("Ips/Model/IterateInfo/FeasPrimAndUbd", "", "YES", yesNo, "");
    if (code == 0) code = params.declareIntegerRange("Ips/Model/IterateInfo/CenType", "", 0, 2, 0, "");
    return code;
}

}  // namespace Tarvo
