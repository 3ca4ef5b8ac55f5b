// The direction informations: right-hand side, products, inner products with the iterate
// and the homogeneous solve shared by the directions of a holder.
#include <cblas.h>

#include "ipm/action/TvxIpsDirect.h"
#include "ipm/action/TvxIpsDirectConic.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsLinSys.h"

namespace Tarvo {
namespace {

// The iterate of the solver's current statistics action.
TvxIpsIterate* currentIterate(TvxIpsContext* ctx) {
    TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
    if (!stat || !stat->currentIterate) ipsFatal(kTvxIpsDirectUnit, __LINE__, -1);
    return stat->currentIterate;
}

template <class Info, class... Args>
int createInfo(TvxIpsDirectInfo** out, Args&&... args) {
    Info* info = nullptr;
    const int code = createObject(&info, std::forward<Args>(args)...);
    *out = info;
    return code;
}

}  // namespace

TvxIpsDirectInfo::TvxIpsDirectInfo(int32_t infoKind, TvxIpsContext* ctx, TvxIpsDirect* ownerDirection)
    : owner(ownerDirection), kind(infoKind) {
    const int code = createClock(&clock, ctx ? ctx->clockKind : kClockWall);
    if (code != 0) ipsFatal(kTvxIpsDirectUnit, __LINE__, code);
}

TvxIpsDirectInfo::~TvxIpsDirectInfo() { freeClock(clock); }

int TvxIpsDirectInfo::release(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsDirectInfo::init(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsDirectInfo::reset(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsDirectInfo::clear(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsDirectInfo::compute(TvxIpsContext*, int32_t*) { notProvided(__LINE__); }

int TvxIpsDirectInfo::update(TvxIpsContext* ctx, int32_t* status) {
    if (computed || hasCompute() != 1) {
        *status = kIpsStatusNormal;
        return 0;
    }
    clock->start(ctx->clockKind);
    const int code = compute(ctx, status);
    if (code != 0) return code;
    clock->stop();
    ++count;
    computed = 1;
    return 0;
}

int TvxIpsDirectInfo::prepare(TvxIpsContext* ctx) {
    if (initialized) return 0;
    clock->reset();
    initialized = 1;
    computed = 0;
    count = 0;
    return hasInit() == 1 ? init(ctx) : 0;
}

int TvxIpsDirectInfo::current(TvxIpsContext* ctx, int32_t* status) {
    const int code = prepare(ctx);
    return code != 0 ? code : update(ctx, status);
}

// ---- Rhs -----------------------------------------------------------------------------------

TvxIpsDirectInfoRhs::~TvxIpsDirectInfoRhs() { ipsAlignedFree(values); }

int TvxIpsDirectInfoRhs::init(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    const int32_t length = s.n + s.m + (s.selfDual() ? 1 : 0);
    ipsAlignedFree(values);
    values = ipsAllocArray<double>(int64_t(s.nub) + length > 0 ? int64_t(s.nub) + length : 1);
    sigma = kIpsUnset;
    if (!values) {
        rhsBound = rhsPrimal = rhsDual = rhsTau = nullptr;
        return -2;
    }
    rhsBound = s.nub > 0 ? values : nullptr;
    rhsPrimal = s.m > 0 ? values + s.nub : nullptr;
    rhsDual = values + s.nub + s.m;
    rhsTau = s.selfDual() ? values + s.nub + s.m + s.n : nullptr;
    return 0;
}

int TvxIpsDirectInfoRhs::reset(TvxIpsContext*) {
    ipsAlignedFree(values);
    values = rhsBound = rhsPrimal = rhsDual = rhsTau = nullptr;
    sigma = kIpsUnset;
    return 0;
}

int TvxIpsDirectInfoRhs::clear(TvxIpsContext*) {
    sigma = kIpsUnset;
    return 0;
}

// ---- PrimMulDual ---------------------------------------------------------------------------

TvxIpsDirectInfoPrimMulDual::~TvxIpsDirectInfoPrimMulDual() {
    ipsAlignedFree(product);
    ipsAlignedFree(scaledProduct);
}

int TvxIpsDirectInfoPrimMulDual::init(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    const int64_t length = s.N > 0 ? s.N : 1;
    product = ipsAllocArray<double>(length);
    scaledProduct = ipsAllocArray<double>(length);
    if (!product || !scaledProduct) return -2;
    blasFill(s.nfree, product, 0.0);
    blasFill(s.nfree, scaledProduct, 0.0);
    productX = product;
    scaledProductX = scaledProduct;
    productW = s.nub > 0 ? product + s.n : nullptr;
    scaledProductW = s.nub > 0 ? scaledProduct + s.n : nullptr;
    productTau = s.selfDual() ? product + s.n + s.nub : nullptr;
    scaledProductTau = s.selfDual() ? scaledProduct + s.n + s.nub : nullptr;
    return 0;
}

int TvxIpsDirectInfoPrimMulDual::reset(TvxIpsContext*) {
    ipsAlignedFree(product);
    ipsAlignedFree(scaledProduct);
    product = productX = productW = productTau = nullptr;
    scaledProduct = scaledProductX = scaledProductW = scaledProductTau = nullptr;
    return 0;
}

int TvxIpsDirectInfoPrimMulDual::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    if (s.kind == kIpsModelConic) return conicDirectionProducts(ctx, owner, product, scaledProduct, status);
    if (s.kind == kIpsModelLinear || s.kind == kIpsModelQuadratic) {
        const double* x = currentIterate(ctx)->x;
        const int32_t count = s.N - s.nfree;
        vecMul(count, owner->dx + s.nfree, owner->dz + s.nfree, product + s.nfree);
        vecDiv(count, product + s.nfree, x + s.nfree, scaledProduct + s.nfree);
    }
    *status = kIpsStatusNormal;
    return 0;
}

// ---- Inner products ------------------------------------------------------------------------

int TvxIpsDirectInfoDot::init(TvxIpsContext*) {
    value = kIpsUnset;
    return 0;
}

int TvxIpsDirectInfoDot::reset(TvxIpsContext*) {
    value = kIpsUnset;
    return 0;
}

int TvxIpsDirectInfoDot::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    const TvxIpsIterate* it = currentIterate(ctx);
    value = kind == kDirectInfoPrimDirectsDotDualVars ? cblas_ddot(s.N, owner->dx, 1, it->z, 1)
                                                      : cblas_ddot(s.N, owner->dz, 1, it->x, 1);
    *status = kIpsStatusNormal;
    return 0;
}

// ---- Homo ----------------------------------------------------------------------------------

TvxIpsDirectInfoHomo::TvxIpsDirectInfoHomo(TvxIpsContext* ctx, TvxIpsDirectHolder* directHolder)
    : TvxIpsDirectInfo(kDirectInfoHomo, ctx, nullptr) {
    holder = directHolder;
}

TvxIpsDirectInfoHomo::~TvxIpsDirectInfoHomo() { ipsAlignedFree(homogeneousSolution); }

int TvxIpsDirectInfoHomo::init(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    ipsAlignedFree(homogeneousSolution);
    homogeneousSolution = ipsAllocArray<double>(s.n + s.m > 0 ? int64_t(s.n) + s.m : 1);
    return homogeneousSolution ? 0 : -2;
}

int TvxIpsDirectInfoHomo::reset(TvxIpsContext*) {
    ipsAlignedFree(homogeneousSolution);
    homogeneousSolution = nullptr;
    solvedBy = nullptr;
    return 0;
}

int TvxIpsDirectInfoHomo::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    TvxIpsLinSys* system = ctx->solver ? ctx->solver->currentLinSys() : nullptr;
    if (!system || system->tauFrozen || !system->borderFirst || !system->borderSecond) return -1;
    const IterateShape s = iterateShape(ctx);
    const int32_t length = s.n + s.m;
    // The holder may go over to another system during the solve, which resets this one and
    // frees its border: the solve reads a copy of q, and h and c0 come from the system that
    // solved (its border is formed at the same iterate, so q is the same).
    PoolVector column(ctx, length);
    if (column.code() != 0) return column.code();
    copyDoubleVector(length, system->borderFirst, 1, column.data(), 1);
    const int code =
        solveIpsLinSysHolder(ctx->solver->linSysHolder, ctx, column.data(), homogeneousSolution, status, 1);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    system = ctx->solver->currentLinSys();
    if (!system || !system->borderSecond) return -1;
    homogeneousValue = system->borderCorner - cblas_ddot(length, system->borderSecond, 1, homogeneousSolution, 1);
    solvedBy = system;
    solvedFactorization = system->factorSerial;
    *status = kIpsStatusNormal;
    return 0;
}

bool TvxIpsDirectInfoHomo::solvedWith(const TvxIpsLinSys* system) const {
    return system && solvedBy == system && solvedFactorization == system->factorSerial;
}

// ---- Factories -----------------------------------------------------------------------------

int createIpsDirectInfoRhs(TvxIpsDirectInfo** out, TvxIpsContext* ctx, TvxIpsDirect* owner) {
    return createInfo<TvxIpsDirectInfoRhs>(out, ctx, owner);
}
int createIpsDirectInfoPrimMulDual(TvxIpsDirectInfo** out, TvxIpsContext* ctx, TvxIpsDirect* owner) {
    return createInfo<TvxIpsDirectInfoPrimMulDual>(out, ctx, owner);
}
int createIpsDirectInfoPrimDirectsDotDualVars(TvxIpsDirectInfo** out, TvxIpsContext* ctx, TvxIpsDirect* owner) {
    return createInfo<TvxIpsDirectInfoPrimDirectsDotDualVars>(out, ctx, owner);
}
int createIpsDirectInfoDualDirectsDotPrimVars(TvxIpsDirectInfo** out, TvxIpsContext* ctx, TvxIpsDirect* owner) {
    return createInfo<TvxIpsDirectInfoDualDirectsDotPrimVars>(out, ctx, owner);
}
int createIpsDirectInfoHomo(TvxIpsDirectInfoHomo** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder) {
    return createObject(out, ctx, holder);
}

void jordanProduct(int32_t k, const double* x, const double* y, double* out) {
    if (k < 1) return;
    out[0] = cblas_ddot(k, x, 1, y, 1);
    if (k < 2) return;
    copyDoubleVector(k - 1, y + 1, 1, out + 1, 1);
    daxpby(k - 1, y[0], x + 1, 1, x[0], out + 1, 1);
}

}  // namespace Tarvo
