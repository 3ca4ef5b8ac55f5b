// The predictor-corrector strategy.
#include <cmath>

#include "ipm/action/TvxIpsDirectKinds.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsStgy.h"
#include "ipm/action/TvxIpsUpdate.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

void fatalOn(int code, int line) {
    if (code != 0) ipsFatal(kTvxIpsStgyPreCorUnit, line, code);
}

TvxIpsUpdate* updateAction(TvxIpsContext* ctx) { return static_cast<TvxIpsUpdate*>(ctx->solver->updateHolder->at(0)); }

// How a direction ended: usable, a linear-solver failure; a status that is neither clean nor
// a solver failure is the fault -1.
struct Outcome {
    TvxIpsDirect* direction = nullptr;
    bool usable = false;
    bool failed = false;
};

Outcome runDirection(TvxIpsContext* ctx, int32_t kind, TvxIpsIterate* iterate, int32_t* status) {
    TvxIpsDirect* d = ctx->solver->directHolder->direct(kind);
    if (!d || !d->initialised) ipsFatal(kTvxIpsStgyPreCorUnit, __LINE__, -1);
    *status = kIpsStatusNormal;
    int code = d->computeDirection(ctx, iterate, status);
    if (code == 0 && *status == kIpsStatusNormal) code = d->correctDirection(ctx, iterate, status);
    fatalOn(code, __LINE__);
    Outcome out{d, d->corrected && d->valid, false};
    if (d->hasPrint() == 1) (void)d->print(ctx, ctx->messenger, 10, 7);
    const int32_t s = *status;
    const bool clean = (s >= kIpsStatusNeutral && s <= kIpsStatusStop) || s == kIpsNoDirection;
    out.failed = s >= -8005 && s <= -8000;
    if (!clean && !out.failed) ipsFatal(kTvxIpsStgyPreCorUnit, __LINE__, -1);
    return out;
}

// Stage flags and computed informations of a direction cleared for a new computation.
void clearStages(TvxIpsDirect* d) {
    d->computed = d->corrected = d->valid = 0;
    d->markInfosStale();
}

}  // namespace

int TvxIpsStgyPreCor::init(TvxIpsContext* ctx) {
    ctx->params->getInteger("Ips/Action/StgyPerCor/UpdateType", updateType);
    TvxIpsDirectHolder* directs = ctx->solver->directHolder;
    for (int32_t k = 0; k < directs->count; ++k) {
        TvxIpsDirect* d = directs->direct(k);
        if (!d || d->initialised) continue;
        if (const int code = d->allocateVectors(ctx)) return code;
    }
    if (TvxIpsUpdate* update = updateAction(ctx)) update->useLineSearch = update->equalStep = 0;
    turn = 0;
    return 0;
}

int TvxIpsStgyPreCor::switchTurn(TvxIpsContext*, int32_t* status) {
    if (turn == 2) {
        *status = kIpsStepFailedFloored;
    } else {
        turn = 2;
        *status = kIpsStatusNormal;
    }
    return 0;
}

int TvxIpsStgyPreCor::checkStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    TvxIpsStat* stat = ctx->solver->currentStat();
    if (!stat || stat->iterationCount <= 5) return 0;
    int32_t infoStatus = kIpsStatusNormal;
    TvxIpsIterateInfoMu* mu = nullptr;
    fatalOn(iterate->getInfoAs(kInfoMu, &mu, ctx, &infoStatus), __LINE__);
    if (infoStatus != kIpsStatusNormal || !(mu->mu < 0.5)) return 0;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    if (const int code = iterate->getInfoAs(kInfoConsFeas, &feas, ctx, &infoStatus)) return code;
    if (infoStatus != kIpsStatusNormal) return 0;
    double gamma = 0.01;
    ctx->params->getNumber("Ips/Action/UpdateToBoundary/NeighborhoodSize", gamma);
    TvxIpsUpdate* update = updateAction(ctx);
    if (isIterateInNeighbourhood(iterate, ctx, gamma)) {
        update->useLineSearch = update->equalStep = 0;
        if (turn == 1) turn = 0;
        return 0;
    }
    TvxIpsDirect* mehrotra = ctx->solver->directHolder->direct(kDirectMehrotra);
    const bool mehrotraUsable = mehrotra && mehrotra->corrected && mehrotra->valid;
    if (tries == 0 && mehrotraUsable) {
        *status = kIpsStatusRetry;
        update->useLineSearch = update->equalStep = 1;
        return 0;
    }
    if (tries == 0) tries = 1;
    if (tries == 1) {
        update->useLineSearch = update->equalStep = 1;
        turn = 1;
        return 0;
    }
    *status = kIpsStepFailedFloored;
    return 0;
}

int TvxIpsStgyPreCor::step(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    const int code = ipsStatusOf([&] { return stepBody(ctx, iterate, status); });
    directionClock->stopRunning();
    updateClock->stopRunning();
    return code;
}

int TvxIpsStgyPreCor::stepBody(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    int32_t infoStatus = kIpsStatusNormal;
    TvxIpsIterateInfo* info = nullptr;
    int code = iterate->getInfo(kInfoMu, &info, ctx, &infoStatus);
    if (code == 0) code = iterate->getInfo(kInfoConsFeas, &info, ctx, &infoStatus);
    if (code != 0) return code;
    int32_t maxCorrections = 0;
    ctx->params->getInteger("Ips/Action/DirectGondzio/MaxCorrections", maxCorrections);
    *status = kIpsStatusNeutral;
    directionClock->startAll();

    TvxIpsDirectHolder* directs = ctx->solver->directHolder;
    auto* newton = static_cast<TvxIpsDirectNewton*>(directs->direct(kDirectNewton));
    TvxIpsDirectInfoRhs* rhs = nullptr;
    Outcome last;
    bool retried = false;

    auto resetCentring = [&] {
        if (rhs && rhs->sigma != 0.0) newton->setSigma(ctx, 0.0);
    };
    auto giveUp = [&] {
        if (*status >= kIpsFinalStepRejected) *status = kIpsNoDirection;
        directionClock->stopRunning();
        resetCentring();
        return 0;
    };
    auto updateAlong = [&](TvxIpsDirect* d) {
        directionClock->stopRunning();
        fatalOn(ctx->solver->currentStat()->workIterate->assign(iterate, ctx), __LINE__);
        updateClock->startAll();
        int32_t flag = 0;
        (void)runIpsUpdateAction(ctx->solver->updateHolder, 0, ctx, iterate, d, iterate, &flag);
        updateClock->stopRunning();
        if (!flag) {
            *status = kIpsNotInterior;
            return 0;
        }
        if (d->hasPrint() == 1) (void)d->print(ctx, ctx->messenger, 10, 7);
        *status = kIpsStatusNormal;
        return 0;
    };

    if (turn == 0) {
        fatalOn(newton->infos[kDirectInfoRhs]->current(ctx, &infoStatus), __LINE__);
        rhs = newton->rhs();
        last = runDirection(ctx, kDirectNewton, iterate, status);
        fatalOn(tryFinalStep(this, ctx, iterate, newton, status), __LINE__);
        if (*status == kIpsStatusNormal) {
            directionClock->stopRunning();
            return 0;
        }
    }
    for (;;) {
        if (last.failed) return giveUp();
        if (!last.usable) {
            if (retried) return giveUp();
            clearStages(newton);
            newton->setSigma(ctx, 0.0);
            last = runDirection(ctx, kDirectNewton, iterate, status);
            retried = true;
            continue;
        }
        if (last.direction == newton) {
            if (retried) break;  // finish with the predictor
            last = runDirection(ctx, kDirectMehrotra, iterate, status);
            if (last.usable) {
                fatalOn(tryFinalStep(this, ctx, iterate, last.direction, status), __LINE__);
                if (*status == kIpsStatusNormal) {
                    directionClock->stopRunning();
                    return 0;
                }
            } else {
                turn = 2;
            }
            continue;
        }
        if (retried) break;
        // Gondzio corrections.
        if (maxCorrections == 0) return updateAlong(last.direction);
        TvxIpsDirect* gondzio = directs->direct(kDirectGondzio);
        if (!gondzio) return updateAlong(last.direction);
        for (;;) {
            int32_t gondzioStatus = kIpsStatusNormal;
            Outcome outcome;
            const int fault = ipsStatusOf([&] {
                outcome = runDirection(ctx, kDirectGondzio, iterate, &gondzioStatus);
                return 0;
            });
            *status = gondzioStatus;
            if (fault != 0) {
                (void)gondzio->resetState(ctx);
                resetCentring();
                return fault;
            }
            if (outcome.failed) {
                (void)gondzio->resetState(ctx);
                return giveUp();
            }
            if (*status == kIpsStatusNeutral || *status == kIpsStatusStop || !outcome.usable) {
                (void)gondzio->resetState(ctx);
                gondzio->markInfosStale();
                return updateAlong(gondzio);
            }
            if (*status == kIpsStatusNormal) {
                if (static_cast<TvxIpsDirectGondzio*>(gondzio)->corrections >= maxCorrections) {
                    (void)gondzio->resetState(ctx);
                    return updateAlong(gondzio);
                }
                clearStages(gondzio);
                continue;
            }
            return -1;
        }
    }
    // Finish with the predictor.
    code = newton->infos[kDirectInfoRhs]->current(ctx, &infoStatus);
    fatalOn(tryFinalStep(this, ctx, iterate, newton, status), __LINE__);
    if (*status == kIpsStatusNormal) {
        directionClock->stopRunning();
        return 0;
    }
    newton->setSigma(ctx, 0.0);
    fatalOn(code, __LINE__);
    return updateAlong(newton);
}

}  // namespace Tarvo
