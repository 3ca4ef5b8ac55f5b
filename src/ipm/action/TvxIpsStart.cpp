#include "ipm/action/TvxIpsStart.h"

#include <cmath>

#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

// Prepares the action and runs it under its clock; no action means no point.
int runStart(TvxIpsAction* action, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNormal;
    auto* start = static_cast<TvxIpsStart*>(action);
    if (!start) {
        *status = kIpsNoStartingPoint;
        return 0;
    }
    int code = initIpsAction(start, ctx);
    if (code != 0) return code;
    if (start->clock) start->clock->start(ctx->clockKind);
    code = start->run(ctx, iterate, status);
    if (start->clock) start->clock->stop();
    ++start->callCount;
    return code;
}

}  // namespace

int TvxIpsStart::checkStart(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = isIterateInterior(iterate, ctx) == 1 ? kIpsStatusNormal : kIpsNotInterior;
    return 0;
}

int TvxIpsStart::update(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsStart::print(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsStart::buildPrimal(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStart::buildDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStart::buildPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStart::buildSelfDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStart::adjustPrimal(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStart::adjustDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStart::adjustPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStart::adjustSelfDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }

int TvxIpsStart::run(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    int code = byFormulation(
        iterateShape(ctx).flags, kTvxIpsStartUnit, __LINE__, [&] { return buildPrimal(ctx, iterate, status); },
        [&] { return buildDual(ctx, iterate, status); }, [&] { return buildPrimalDual(ctx, iterate, status); },
        [&] { return buildSelfDual(ctx, iterate, status); });
    if (code == 0 && *status == kIpsStatusNormal) code = finish(ctx, iterate, status);
    return code;
}

int TvxIpsStart::finish(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    if (const int code = checkStart(ctx, iterate, status)) return code;
    const int32_t flags = iterateShape(ctx).flags;
    if (*status == kIpsStatusNormal) {
        if ((flags & kIpsPrimal) && hasAdjustPrimal() == 1) return adjustPrimal(ctx, iterate, status);
        if ((flags & kIpsDual) && hasAdjustDual() == 1) return adjustDual(ctx, iterate, status);
        if ((flags & kIpsPrimalDual) && hasAdjustPrimalDual() == 1) return adjustPrimalDual(ctx, iterate, status);
        if ((flags & kIpsSelfDual) && hasAdjustSelfDual() == 1) return adjustSelfDual(ctx, iterate, status);
    }
    if ((flags & (kIpsPrimal | kIpsDual | kIpsPrimalDual | kIpsSelfDual)) == 0) ipsFatal(kTvxIpsStartUnit, __LINE__, -1);
    return 0;
}

int readIpsStartType(TvxIpsActionHolder* holder, TvxIpsContext* ctx) {
    int32_t type = -1;
    ctx->params->getInteger("Ips/Action/Start/Type", type);
    if (type == -1) {
        const int32_t flags = iterateShape(ctx).flags;
        if (flags & kIpsPrimalDual)
            type = 1;
        else if (flags & kIpsSelfDual)
            type = 3;
        else if (flags & (kIpsPrimal | kIpsDual))
            type = 0;
        else
            ipsFatal(kTvxIpsStartUnit, __LINE__, -1);
    }
    holder->enabled = 1;
    holder->kind = type;
    return 0;
}

int buildStartingIterate(TvxIpsStart*, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsIterate* work,
                         int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    PoolVector t(ctx, s.n);
    if (t.code() != 0) ipsFatal(kTvxIpsStartUnit, __LINE__, t.code());
    int code = work->acquireVectors(ctx);
    if (code != 0) ipsFatal(kTvxIpsStartUnit, __LINE__, code);
    // x from the iterate (it enters the residual only through Qx), y from the iterate, z = 0.
    copyDoubleVector(s.N, iterate->x, 1, work->x, 1);
    copyDoubleVector(s.m, iterate->y, 1, work->y, 1);
    blasFill(s.N, work->z, 0.0);
    work->markInfosStale();
    TvxIpsIterateInfoConsResids* resids = nullptr;
    int32_t infoStatus = kIpsStatusNormal;
    code = work->getInfoAs(kInfoConsResids, &resids, ctx, &infoStatus);
    if (code != 0) ipsFatal(kTvxIpsStartUnit, __LINE__, code);
    if (infoStatus == kIpsStatusNormal) {
        double* c = t.data();
        copyDoubleVector(s.n, resids->dualResidual, 1, c, 1);
        negateVector(s.n, c);  // c - Aᵀy (+ Qx)
        for (int32_t j = s.nfree; j < s.nfree + s.nlo; ++j) iterate->z[j] = c[j] >= 0.0 ? c[j] : 0.0;
        for (int32_t k = 0; k < s.nub; ++k) {
            const int32_t j = s.boxedColumn(k);
            iterate->z[j] = c[j] >= 0.0 ? c[j] : 0.0;
            iterate->vView[k] = c[j] >= 0.0 ? 0.0 : -c[j];
        }
        iterate->markInfosStale();
        *status = kIpsStatusNormal;
    }
    return work->releaseVectors(ctx);
}

namespace {

// mu and |P - D| of the iterate at its current point.
int muAndGap(TvxIpsIterate* iterate, TvxIpsContext* ctx, double* mu, double* gap) {
    iterate->markInfosStale();
    int32_t status = kIpsStatusNormal;
    TvxIpsIterateInfoMu* muInfo = nullptr;
    int code = iterate->getInfoAs(kInfoMu, &muInfo, ctx, &status);
    if (code != 0) return code;
    TvxIpsIterateInfoObj* obj = nullptr;
    if ((code = iterate->getInfoAs(kInfoObj, &obj, ctx, &status)) != 0) return code;
    *mu = muInfo->mu;
    *gap = std::fabs(obj->primalObjective - obj->dualObjective);
    return 0;
}

}  // namespace

void printInitialPoint(TvxIpsContext* ctx, const TvxIpsIterate* iterate) {
    if (TvxMessenger* msg = ctx->messenger) {
        msg->printf(kMsgStart, 7, "Print out iterate <%s>, quality <%d>.\n", "Initial point", iterate->tag);
        msg->printf(kMsgPlain, 7, "\nPrint out iterate infos.\n");
        msg->printf(kMsgPlain, 7, "\n");
    }
}

int centerStartingIterate(TvxIpsStart* start, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsIterate* work) {
    const IterateShape s = iterateShape(ctx);
    const TvxIpsModel& model = *s.model;
    double mu0 = 0.0, gap0 = 0.0, mu1 = 0.0, gap1 = 0.0;
    int code = muAndGap(iterate, ctx, &mu0, &gap0);
    if (code != 0) return code;
    if ((code = work->assign(iterate, ctx)) != 0) return code;
    double bPlus = 0.0, bMinus = 0.0;
    for (int32_t i = 0; i < s.m; ++i) {
        if (model.b[i] >= 0.0)
            bPlus += model.b[i];
        else
            bMinus += -model.b[i];
    }
    const double uSum = s.nub > 0 ? blasSum(s.nub, model.u) : 0.0;
    double a = 0.0, c = 0.0;
    if (bMinus == 0.0) {
        a = uSum / bPlus;
    } else if (bPlus == 0.0) {
        c = uSum / bMinus;
    } else {
        a = uSum / (2.0 * bPlus);
        c = uSum / (2.0 * bMinus);
    }
    for (int32_t i = 0; i < s.m; ++i) iterate->y[i] = model.b[i] > 0.0 ? a : model.b[i] < 0.0 ? -c : 0.0;
    blasFill(s.N, iterate->z, start->startValue);
    if (s.nfree > 0) {
        PoolVector zeros(ctx, s.nfree, PoolVector::kZeros);
        if (zeros.code() != 0) return zeros.code();
        copyDoubleVector(s.nfree, zeros.data(), 1, iterate->z, 1);
    }
    if ((code = muAndGap(iterate, ctx, &mu1, &gap1)) != 0) return code;
    const bool keep = (gap1 + 1.0) / (gap0 + 1.0) < 0.001 ||
                      (std::fabs(1.0 - mu0) > 100.0 * std::fabs(1.0 - mu1) && -100.0 < mu1 && mu1 < 1.0);
    if (keep) {
        iterate->markInfosStale();
    } else if ((code = iterate->assign(work, ctx)) != 0) {
        ipsFatal(kTvxIpsStartUnit, __LINE__, code);
    }
    return 0;
}

int computeStartingPoint(TvxIpsBase* solver, TvxIpsIterate* iterate) {
    TvxIpsContext* ctx = solver->ctx;
    TvxIpsActionHolder* holder = solver->startHolder;
    int32_t status = kIpsStatusNormal;
    int code = runStart(holder ? holder->current() : nullptr, ctx, iterate, &status);
    if (code != 0) return code;
    if (status == kIpsStatusNormal) return 0;
    if (holder && holder->kind != 0) {
        if (ctx->messenger) ctx->messenger->printf(kMsgStart, 2, "%s", "Use [trivial] start.\n");
        holder->kind = 0;
        code = runStart(holder->current(), ctx, iterate, &status);
        if (code != 0) return code;
        if (status == kIpsStatusNormal) return 0;
    }
    if (ctx->messenger) ctx->messenger->printf(kMsgModel, 1, "%s", "Failed to compute the starting point.\n");
    solver->status = kIpsNoStartingPoint;
    return 0;
}

}  // namespace Tarvo
