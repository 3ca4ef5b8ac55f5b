#include "ipm/action/TvxIpsFree.h"

#include <algorithm>
#include <cmath>

#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"

namespace Tarvo {

int TvxIpsFree::applyPrimal(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsFree::applyDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsFree::applyPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsFree::applySelfDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsFree::finishPrimal(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsFree::finishDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsFree::finishPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsFree::finishSelfDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }

int TvxIpsFree::run(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    if (enabled == 0) return 0;
    if (clock) clock->start(ctx->clockKind);
    int code = byFormulation(
        iterateShape(ctx).flags, kTvxIpsFreeUnit, __LINE__, [&] { return applyPrimal(ctx, iterate, status); },
        [&] { return applyDual(ctx, iterate, status); }, [&] { return applyPrimalDual(ctx, iterate, status); },
        [&] { return applySelfDual(ctx, iterate, status); });
    if (code != 0) return code;
    if (*status == kIpsStatusNormal) {
        if ((code = finishRun(ctx, iterate, status)) != 0) return code;
        iterate->markInfosStale();
    }
    ++callCount;
    if (clock) clock->stop();
    return 0;
}

int TvxIpsFree::finishRun(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = isIterateInterior(iterate, ctx) == 1 ? kIpsStatusNormal : kIpsNotInterior;
    const bool go = *status == kIpsStatusNormal;
    return byFormulation(
        iterateShape(ctx).flags, kTvxIpsFreeUnit, __LINE__,
        [&] { return go && hasFinishPrimal() == 1 ? finishPrimal(ctx, iterate, status) : 0; },
        [&] { return go && hasFinishDual() == 1 ? finishDual(ctx, iterate, status) : 0; },
        [&] { return go && hasFinishPrimalDual() == 1 ? finishPrimalDual(ctx, iterate, status) : 0; },
        [&] { return go && hasFinishSelfDual() == 1 ? finishSelfDual(ctx, iterate, status) : 0; });
}

// ---- The shift of split free pairs ---------------------------------------------------------

TvxIpsFreeShift::~TvxIpsFreeShift() {
    ipsAlignedFree(firstParts);
    ipsAlignedFree(secondParts);
}

int TvxIpsFreeShift::init(TvxIpsContext* ctx) {
    int32_t flag = 1;
    ctx->params->getBool("Ips/Action/FreeShift/Enable", flag);
    enabled = flag != 0 ? 1 : 0;
    ctx->params->getNumber("Ips/Action/FreeShift/Goal", goal);
    const TvxIpsModel& model = *iterateShape(ctx).model;
    pairCount = 0;
    const int32_t t = model.splitFreeCount;
    if (t <= 0) return 0;
    ipsAlignedFree(firstParts);
    ipsAlignedFree(secondParts);
    firstParts = ipsAllocArray<int32_t>(t);
    secondParts = ipsAllocArray<int32_t>(t);
    if (!firstParts || !secondParts) return -2;
    const int32_t* map = model.columnPermutation;
    for (int32_t i = 0; i < t; ++i) {
        firstParts[i] = map ? map[model.splitFreeFirst[i]] : model.splitFreeFirst[i];
        secondParts[i] = map ? map[model.splitFreeSecond[i]] : model.splitFreeSecond[i];
    }
    pairCount = t;
    return 0;
}

int TvxIpsFreeShift::reset(TvxIpsContext*) {
    ipsAlignedFree(firstParts);
    ipsAlignedFree(secondParts);
    firstParts = secondParts = nullptr;
    pairCount = 0;
    return 0;
}

int TvxIpsFreeShift::applyPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    return shift(ctx, iterate, status);
}

int TvxIpsFreeShift::applySelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    return shift(ctx, iterate, status);
}

int TvxIpsFreeShift::shift(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    if ((s.flags & kIpsMainLoop) == 0 || pairCount == 0) return 0;
    TvxIpsIterateInfoMu* mu = nullptr;
    int32_t muStatus = kIpsStatusNormal;
    const int code = iterate->getInfoAs(kInfoMu, &mu, ctx, &muStatus);
    if (code != 0) ipsFatal(kTvxIpsFreeShiftUnit, __LINE__, code);
    if (muStatus != kIpsStatusNormal) {
        *status = muStatus;
        return -1;
    }
    double* x = iterate->x;
    double* z = iterate->z;
    const int32_t length = s.N;
    double sum = blasSum(length, x), products = mu->mu * length;
    for (int32_t i = 0; i < pairCount; ++i) {
        const int32_t a = firstParts[i], b = secondParts[i];
        sum -= x[a] + x[b];
        products -= x[a] * z[a] + x[b] * z[b];
    }
    // The averages over the entries outside the pairs; with none left, or averages that are
    // not finite, there is nothing to aim at and the iterate stays as it is.
    const int32_t others = length - 2 * pairCount;
    if (others <= 0) return 0;
    const double xbar = sum / others, mubar = products / others;
    if (!std::isfinite(xbar) || !std::isfinite(mubar)) return 0;
    bool changed = false;
    for (int32_t i = 0; i < pairCount; ++i) {
        const int32_t a = firstParts[i], b = secondParts[i];
        const double lo = std::min(x[a], x[b]), d = std::max(x[a], x[b]) - lo;
        const double r = (std::sqrt(d * d + 4.0 * xbar * xbar) - d) / 2.0;
        const double target = std::max(10.0, std::min(100.0, r));
        const double delta = lo - target;
        if (!std::isfinite(delta)) continue;  // never move x by a value that is not finite
        if (delta != 0.0) {
            x[a] -= delta;
            x[b] -= delta;
            changed = true;
        }
    }
    const double floor = mubar * goal;
    for (int32_t i = 0; i < pairCount; ++i)
        for (int32_t j : {firstParts[i], secondParts[i]})
            if (floor > x[j] * z[j]) {
                z[j] = floor / x[j];
                changed = true;
            }
    *status = changed ? kIpsStatusNormal : kIpsStatusNeutral;
    return 0;
}

int createIpsFreeHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx) {
    static const TvxIpsActionFactory factories[] = {
        [](TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t clockKind) {
            return createIpsAction<TvxIpsFreeShift>(slot, holder, clockKind);
        }};
    return createIpsActionHolder(out, ctx, kFreeKinds, factories, kFreeKinds);
}

int declareFreeShiftParams(TvxParams& params) {
    const TvxParams::AllowedValues onOff = {{"YES", "ON"}, {"NO", "OFF"}};
    int code = params.declareStringValues("Ips/Action/FreeShift/Enable", "", "YES", onOff, "");
    if (code == 0) code = params.declareNumberRange("Ips/Action/FreeShift/Goal", "", 0.0, 1, 1.0, 0, 0.01, "");
    return code;
}

}  // namespace Tarvo
