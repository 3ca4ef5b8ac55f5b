#include "ipm/action/TvxIpsStartKinds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

constexpr const char* kBalanceUnit = "src/Ips/Action/TvxIpsStartBalance";
constexpr double kInteriorTolerance = 1e-11;

// Quadratic cone heads 1, rotated heads 1/sqrt(2), other members 0, in x and in z.
void fillConeHeads(const IterateShape& s, TvxIpsIterate* it) {
    const TvxIpsModelConic& cone = s.conic();
    for (int32_t i = 0; i < cone.quadConeCount; ++i) {
        const int32_t h = cone.quadConeFirst[i];
        for (int32_t k = 0; k < cone.quadConeSizes[i]; ++k) it->x[h + k] = it->z[h + k] = k == 0 ? 1.0 : 0.0;
    }
    for (int32_t i = 0; i < cone.rotConeCount; ++i) {
        const int32_t h = cone.rotConeFirst[i];
        for (int32_t k = 0; k < cone.rotConeSizes[i]; ++k)
            it->x[h + k] = it->z[h + k] = k < 2 ? 0.7071067811865476 : 0.0;
    }
}

// The shift that makes a cone head strictly interior: 0 when q already exceeds the interior
// tolerance, else what brings q to 0.01 (q and the head value of one side).
double coneLift(double q, double numerator, double denominator) {
    return q > kInteriorTolerance ? 0.0 : numerator / denominator;
}

// Conic shifts: dx2/dz2 on the ordinary and upper parts and on the cone heads, then each cone
// head lifted until its cone holds the point strictly.
void shiftConic(const IterateShape& s, TvxIpsIterate* it, double dx2, double dz2) {
    for (int32_t j = s.nfree; j < s.nfree + s.nlo + s.nub; ++j) it->x[j] += dx2, it->z[j] += dz2;
    for (int32_t k = 0; k < s.nub; ++k) it->wView[k] += dx2, it->vView[k] += dz2;
    const TvxIpsModelConic& cone = s.conic();
    auto squares = [](const double* v, int32_t h, int32_t size) {
        double sum = 0.0;
        for (int32_t k = 0; k < size; ++k) sum += v[h + k] * v[h + k];
        return sum;
    };
    for (int32_t i = 0; i < cone.quadConeCount; ++i) {
        const int32_t h = cone.quadConeFirst[i], size = cone.quadConeSizes[i];
        it->x[h] += dx2;
        it->z[h] += dz2;
        auto lift = [&](const double* v) {
            const double q = 2.0 * v[h] * v[h] - squares(v, h, size);
            return coneLift(q, 0.01 - q + v[h] * v[h], 2.0 * v[h]);
        };
        const double a = std::max(lift(it->x), lift(it->z));
        if (a > 0.0) it->x[h] += a + 0.5, it->z[h] += a + 0.5;
    }
    for (int32_t i = 0; i < cone.rotConeCount; ++i) {
        const int32_t h = cone.rotConeFirst[i], size = cone.rotConeSizes[i];
        it->x[h] += dx2, it->x[h + 1] += dx2;
        it->z[h] += dz2, it->z[h + 1] += dz2;
        auto lift = [&](const double* v) {
            const double sum = v[h] + v[h + 1];
            const double q = sum * sum - squares(v, h, size);
            return coneLift(q, 2.0 * v[h] * v[h + 1] + 0.01 - q, 2.0 * sum);
        };
        const double a = std::max(lift(it->x), lift(it->z));
        if (a > 0.0)
            for (double* v : {&it->x[h], &it->x[h + 1], &it->z[h], &it->z[h + 1]}) *v += a + 0.5;
    }
}

// min over the non-free entries nfree..end-1; +inf when there are none.
double minimumOf(const double* v, int32_t first, int32_t end) {
    double least = std::numeric_limits<double>::infinity();
    for (int32_t j = first; j < end; ++j) least = std::min(least, v[j]);
    return least;
}

// A sum whose magnitude is within the zero tolerance counts as 1.
double guardedSum(double sum, double zeroTolerance) { return std::fabs(sum) <= zeroTolerance ? 1.0 : sum; }

}  // namespace

void interiorShifts(const TvxIpsContext* ctx, const IterateShape& s, const TvxIpsIterate* it, double* dxOut,
                    double* dzOut) {
    // Over the non-free part (columns nfree.. and the upper part); an empty part shifts by 0.01.
    const int32_t end = s.n + s.nub;
    const double xmin = minimumOf(it->x, s.nfree, end), zmin = minimumOf(it->z, s.nfree, end);
    const double dx = std::isinf(xmin) ? 0.01 : std::max(-1.5 * xmin, 0.01);
    const double dz = std::isinf(zmin) ? 0.01 : std::max(-1.5 * zmin, 0.01);
    double p = 0.0, sx = 0.0, sz = 0.0;
    for (int32_t j = s.nfree; j < end; ++j) {
        const double xs = it->x[j] + dx, zs = it->z[j] + dz;
        p += xs * zs;
        sx += xs;
        sz += zs;
    }
    p *= 0.5;
    sx = guardedSum(sx, ctx->zeroTolerance);
    sz = guardedSum(sz, ctx->zeroTolerance);
    *dxOut = dx + p / sz;
    *dzOut = dz + p / sx;
}

int TvxIpsStartWithScratch::createScratch(TvxIpsContext* ctx) { return createIpsIterate(&workIterate, ctx); }

int TvxIpsStartWithScratch::release(TvxIpsContext* ctx) {
    if (workIterate) freeIpsIterate(&workIterate, ctx);
    workIterate = nullptr;
    return 0;
}

int TvxIpsStartWithScratch::reset(TvxIpsContext* ctx) {
    if (!(ctx->solver->flags & kIpsPrimal) || !workIterate) return 0;
    return workIterate->resetInfos(ctx);
}

int TvxIpsStartWithScratch::buildPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    if (const int code = fill(ctx, iterate, status)) return code;
    if (*status != kIpsStatusNormal) return 0;
    return buildStartingIterate(this, ctx, iterate, workIterate, status);
}

int fillTrivialIterate(TvxIpsContext* ctx, TvxIpsIterate* it, double normal, double free) {
    const IterateShape s = iterateShape(ctx);
    blasFill(s.m, it->y, free);
    blasFill(s.N, it->x, normal);
    blasFill(s.N, it->z, normal);
    if (s.nfree > 0) {
        PoolVector zeros(ctx, s.nfree, PoolVector::kZeros);
        if (zeros.code() != 0) return zeros.code();
        blasFill(s.nfree, it->x, free);
        copyDoubleVector(s.nfree, zeros.data(), 1, it->z, 1);
    }
    if (s.kind == kIpsModelConic) fillConeHeads(s, it);
    it->markInfosStale();
    return 0;
}

int TvxIpsStartTrivial::init(TvxIpsContext* ctx) {
    ctx->params->getNumber("Ips/Action/StartTrivial/StartNormal", startNormal);
    if (startNormal == -1e99) startNormal = 1.0;
    ctx->params->getNumber("Ips/Action/StartTrivial/StartFree", startFree);
    return 0;
}

int TvxIpsStartTrivial::fill(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status) {
    *status = kIpsStatusNeutral;
    if (const int code = fillTrivialIterate(ctx, it, startNormal, startFree)) return code;
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsStartGiven::fill(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    const TvxIpsModel& model = *s.model;
    if (model.primalPoint) {
        copyDoubleVector(s.n, model.primalPoint, 1, it->x, 1);
        blasFill(s.n, it->z, 0.0);
    } else if (!model.rowPoint) {
        return 0;
    } else {
        blasFill(s.n, it->x, 0.0);
        blasFill(s.n, it->z, 0.0);
    }
    for (int32_t k = 0; k < s.nub; ++k) {
        it->wView[k] = model.u[k] - it->x[s.boxedColumn(k)];
        it->vView[k] = 0.0;
    }
    if (model.rowPoint)
        copyDoubleVector(s.m, model.rowPoint, 1, it->y, 1);
    else
        blasFill(s.m, it->y, 0.0);
    if (s.selfDual()) it->tauView[0] = it->kappaView[0] = 1.0;
    it->markInfosStale();
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsStartBalance::fill(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    if (const int code = workIterate->acquireVectors(ctx)) return code;
    // Every way out: scratch vectors and informations back, the system not formed nor
    // factorised, the iterate's informations stale. The system is the one current at the
    // end: a solve may have gone over to another one, which holds the factors of this start.
    struct Cleanup {
        TvxIpsContext* ctx;
        TvxIpsIterate* work;
        TvxIpsIterate* it;
        ~Cleanup() {
            (void)work->releaseVectors(ctx);
            (void)work->resetInfos(ctx);
            if (TvxIpsLinSys* system = ctx->solver->currentLinSys()) system->formed = system->factorised = 0;
            it->markInfosStale();
        }
    } cleanup{ctx, workIterate, it};

    if (const int code = fillTrivialIterate(ctx, it, startValue, freeValue)) return code;
    const int64_t length = int64_t(s.n) + s.m;
    PoolVector r(ctx, length), sol(ctx, length), x0(ctx, s.n);
    for (const PoolVector* v : {&r, &sol, &x0})
        if (v->code() != 0) ipsFatal(kBalanceUnit, __LINE__, v->code());
    const auto& model = *static_cast<const TvxIpsModelLinear*>(s.model);
    double* rv = r.data();
    double* sv = sol.data();
    double* shift = x0.data();
    blasFill(s.n, shift, 0.0);
    for (int32_t k = 0; k < s.nub; ++k) shift[s.boxedColumn(k)] = model.u[k] * 0.5;
    blasFill(s.n, rv, 0.0);
    copyDoubleVector(s.m, model.b, 1, rv + s.n, 1);
    if (s.nub > 0) model.multiplyA(-1.0, shift, 1.0, rv + s.n);

    auto solveOnce = [&]() {
        const int code = solveIpsLinSysHolder(ctx->solver->linSysHolder, ctx, rv, sv, status, 1);
        if (code != 0) ipsFatal(kBalanceUnit, __LINE__, code);
        return *status == kIpsStatusNormal;
    };
    if (!solveOnce()) return 0;
    for (int32_t j = 0; j < s.n; ++j) it->x[j] = sv[j] + shift[j];

    for (int32_t j = 0; j < s.n; ++j) rv[j] = -model.c[j];
    blasFill(s.m, rv + s.n, 0.0);
    if (s.kind == kIpsModelQuadratic) {
        it->markInfosStale();
        TvxIpsIterateInfoQx* qx = nullptr;
        int32_t infoStatus = kIpsStatusNormal;
        if (const int code = it->getInfoAs(kInfoQx, &qx, ctx, &infoStatus)) ipsFatal(kBalanceUnit, __LINE__, code);
        for (int32_t j = 0; j < s.n; ++j) rv[j] -= qx->qx[j];
    }
    if (!solveOnce()) return 0;
    copyDoubleVector(s.n, sv, 1, it->z, 1);
    blasFill(s.nfree, it->z, 0.0);
    for (int32_t i = 0; i < s.m; ++i) it->y[i] = -sv[s.n + i];
    for (int32_t k = 0; k < s.nub; ++k) {
        it->wView[k] = model.u[k] - it->x[s.boxedColumn(k)];
        it->vView[k] = -it->z[s.boxedColumn(k)];
    }

    double dx2 = 0.0, dz2 = 0.0;
    interiorShifts(ctx, s, it, &dx2, &dz2);
    const int32_t end = s.n + s.nub;
    if (s.kind == kIpsModelConic) {
        shiftConic(s, it, dx2, dz2);
        if (isIterateInterior(it, ctx) != 1) {
            *status = kIpsStatusNeutral;
            return kIpsNoStartingPoint;
        }
    } else {
        // Only the bounded entries need the shift into the interior: the free entries of x
        // keep the values of the first solve (zeroing them would throw away the point that
        // meets the rows, the whole point when every column is free) and those of z stay 0.
        for (int32_t j = s.nfree; j < end; ++j) it->x[j] += dx2, it->z[j] += dz2;
        blasFill(s.nfree, it->z, 0.0);
    }
    if (s.selfDual()) it->tauView[0] = it->kappaView[0] = 1.0;
    it->markInfosStale();
    if (const int code = centerStartingIterate(this, ctx, it, workIterate)) ipsFatal(kBalanceUnit, __LINE__, code);
    printInitialPoint(ctx, it);
    *status = kIpsStatusNormal;
    return 0;
}

int createIpsStartTrivial(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind) {
    int code = createIpsAction<TvxIpsStartTrivial>(slot, holder, clockKind);
    if (code == 0) code = static_cast<TvxIpsStartTrivial*>(*slot)->createScratch(ctx);
    return code;
}

int createIpsStartBalance(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind) {
    int code = createIpsAction<TvxIpsStartBalance>(slot, holder, clockKind);
    if (code == 0) code = static_cast<TvxIpsStartBalance*>(*slot)->createScratch(ctx);
    return code;
}

int createIpsStartGiven(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind) {
    int code = createIpsAction<TvxIpsStartGiven>(slot, holder, clockKind);
    if (code == 0) code = static_cast<TvxIpsStartGiven*>(*slot)->createScratch(ctx);
    return code;
}

int declareStartTrivialParams(TvxParams& params) {
    const int code = params.declareNumber("Ips/Action/StartTrivial/StartNormal", "", -1e99, "");
    return code != 0 ? code : params.declareNumber("Ips/Action/StartTrivial/StartFree", "", 0.0, "");
}

}  // namespace Tarvo
