// The strategy base with its step driver and final-step attempt, the holder, and the
// Newton-step strategy.
#include "ipm/action/TvxIpsStgy.h"

#include "ipm/action/TvxIpsDirect.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsStop.h"
#include "ipm/action/TvxIpsUpdate.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

void fatalOn(int code, int line) {
    if (code != 0) ipsFatal(kTvxIpsStgyUnit, line, code);
}

TvxMultiClock* makeClocks() {
    TvxMultiClock* clocks = nullptr;
    fatalOn(createMultiClock(&clocks), __LINE__);
    return clocks;
}

TvxIpsUpdate* updateAction(TvxIpsContext* ctx) {
    return ctx->solver->updateHolder ? static_cast<TvxIpsUpdate*>(ctx->solver->updateHolder->at(0)) : nullptr;
}

}  // namespace

TvxIpsStgy::TvxIpsStgy(int32_t stgyKind, TvxIpsContext* ctx, TvxIpsActionHolder* holder)
    : TvxIpsAction(kTvxIpsStgyUnit, holder, stgyKind, -1), context(ctx) {
    try {
        stepClock = makeClocks();
        directionClock = makeClocks();
        updateClock = makeClocks();
        fatalOn(createIpsIterate(&ownIterate, ctx), __LINE__);
    } catch (...) {
        destroyAndFreeObject(&stepClock);
        destroyAndFreeObject(&directionClock);
        destroyAndFreeObject(&updateClock);
        throw;
    }
}

TvxIpsStgy::~TvxIpsStgy() {
    destroyAndFreeObject(&stepClock);
    destroyAndFreeObject(&directionClock);
    destroyAndFreeObject(&updateClock);
}

int TvxIpsStgy::update(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsStgy::print() { notProvided(__LINE__); }
int TvxIpsStgy::step(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStgy::switchTurn(TvxIpsContext*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStgy::checkStep(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStgy::endIteration(TvxIpsContext*) { notProvided(__LINE__); }

void TvxIpsStgy::clearRunState() {
    stepClock->resetAll();
    directionClock->resetAll();
    updateClock->resetAll();
    stepCount = tries = totalTries = 0;
    callCount = 0;
}

int TvxIpsStgy::releaseOwnVectors(TvxIpsContext* ctx) {
    if (!vectorsHeld) return 0;
    vectorsHeld = 0;
    return ownIterate->releaseVectors(ctx);
}

int initIpsStgyAction(TvxIpsStgy* strategy, TvxIpsContext* ctx) {
    strategy->initialised = 1;
    strategy->clearRunState();
    ctx->params->getNumber("Ips/Action/Stgy/GapTol", strategy->gapTol);
    return strategy->hasInit() == 1 ? strategy->init(ctx) : 0;
}

int runIpsStgyStep(TvxIpsStgy* strategy, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    int code = strategy->ownIterate->acquireVectors(ctx);
    if (code == 0) {
        strategy->vectorsHeld = 1;
        code = strategy->ownIterate->assign(iterate, ctx);
    }
    if (code != 0) {
        (void)strategy->releaseOwnVectors(ctx);
        return code;
    }
    strategy->stepClock->startAll();
    strategy->tries = 0;
    *status = kIpsStatusRetry;
    if (TvxIpsUpdate* update = updateAction(ctx)) update->useLineSearch = 0;
    code = ipsStatusOf([&] {
        while (*status == kIpsStatusRetry) {
            int result = strategy->step(ctx, iterate, status);
            if (result != 0) return result;
            if (*status != kIpsStatusNormal) break;
            if (strategy->hasCheckStep() == 1 && ctx->solver->terminationCode == kTermUnknown) {
                result = strategy->checkStep(ctx, iterate, status);
                if (result != 0) return result;
            }
            switch (*status) {
                case kIpsFinalStepRejected:
                    ++strategy->tries;
                    *status = kIpsStatusNormal;
                    break;
                case kIpsStatusNormal:
                    break;
                case kIpsStepFailedFloored:
                    ++strategy->tries;
                    break;
                case kIpsStatusRetry:
                    ++strategy->tries;
                    fatalOn(iterate->assign(strategy->ownIterate, ctx), __LINE__);
                    break;
                default:
                    ++strategy->tries;
                    *status = kIpsStepFailedFloored;
            }
        }
        return 0;
    });
    const int released = strategy->releaseOwnVectors(ctx);
    if (code != 0) return released != 0 ? released : code;
    if (released != 0) return released;
    strategy->totalTries += strategy->tries;
    ++strategy->stepCount;
    strategy->stepClock->stopRunning();
    if (*status == kIpsStepFailedFloored) *status = kIpsStatusRetry;
    return 0;
}

int tryFinalStep(TvxIpsStgy* strategy, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                 int32_t* status) {
    *status = kIpsStatusNeutral;
    TvxIpsStat* stat = ctx->solver->currentStat();
    if (!stat || stat->iterationCount <= 10) return 0;
    int32_t infoStatus = kIpsStatusNormal;
    TvxIpsIterateInfoMu* mu = nullptr;
    fatalOn(iterate->getInfoAs(kInfoMu, &mu, ctx, &infoStatus), __LINE__);
    if (infoStatus != kIpsStatusNormal || !(mu->mu < 1e-6)) return 0;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    int code = iterate->getInfoAs(kInfoConsFeas, &feas, ctx, &infoStatus);
    if (code != 0) return code;
    if (infoStatus != kIpsStatusNormal || !(feas->gapFeas <= strategy->gapTol)) return 0;

    const bool took = !strategy->vectorsHeld;
    if (took) {
        fatalOn(strategy->ownIterate->acquireVectors(ctx), __LINE__);
        strategy->vectorsHeld = 1;
        fatalOn(strategy->ownIterate->assign(iterate, ctx), __LINE__);
    }
    double ap = 0.0, ad = 0.0;
    fatalOn(computeStepLengths(updateAction(ctx), ctx, iterate, direction, &ap, &ad, 1.0, 1.0), __LINE__);
    direction->stepX = direction->stepW = direction->stepTau = ap;
    direction->stepZ = direction->stepV = direction->stepKappa = direction->stepY = ad;
    fatalOn(iterate->addStep(direction->stepVectors(), ctx), __LINE__);
    iterate->markInfosStale();
    fatalOn(iterate->getInfoAs(kInfoConsFeas, &feas, ctx, &infoStatus), __LINE__);
    auto* stop = static_cast<TvxIpsStop*>(ctx->solver->stopHolder ? ctx->solver->stopHolder->current() : nullptr);
    int32_t accepted = 1;
    if (!stop) ipsFatal(kTvxIpsStgyUnit, __LINE__, -1);
    fatalOn(stop->checkOptimality(ctx, iterate, &accepted), __LINE__);
    if (accepted) {
        ctx->solver->terminationCode = kTermOptimal;
        iterate->tag = 0;
        *status = kIpsStatusNormal;
    } else {
        fatalOn(iterate->assign(strategy->ownIterate, ctx), __LINE__);
        direction->setStepValues(kIpsUnset);
        *status = kIpsFinalStepRejected;
    }
    if (took) fatalOn(strategy->releaseOwnVectors(ctx), __LINE__);
    return 0;
}

// ---- Holder and parameters -----------------------------------------------------------------

int createIpsStgyHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx) {
    static const TvxIpsActionFactory kFactories[] = {
        [](TvxIpsAction** slot, TvxIpsContext* c, TvxIpsActionHolder* h, int32_t) {
            return createIpsAction<TvxIpsStgySimple>(slot, c, h);
        },
        [](TvxIpsAction** slot, TvxIpsContext* c, TvxIpsActionHolder* h, int32_t) {
            return createIpsAction<TvxIpsStgyPreCor>(slot, c, h);
        }};
    return createIpsActionHolder(out, ctx, 2, kFactories, 2);
}

void freeIpsStgyHolder(TvxIpsActionHolder** holder, TvxIpsContext* ctx) {
    TvxIpsActionHolder* h = *holder;
    if (!h) return;
    // The own iterates first (the strategies' release does nothing), then the holder frees
    // and destroys the strategies.
    for (int32_t k = 0; k < h->count; ++k) {
        auto* strategy = static_cast<TvxIpsStgy*>(h->items[k]);
        if (!strategy) continue;
        (void)strategy->releaseOwnVectors(ctx);
        freeIpsIterate(&strategy->ownIterate, ctx);
    }
    freeIpsActionHolder(holder, ctx);
}

int declareStgyParams(TvxParams& params) {
    params.setCurrentCategory("Ips/Action/Stgy");
    int code = params.declareIntegerRange("Ips/Action/Stgy/Strategy", "", 0, 1, 1, "");
    if (code == 0) code = params.declareNumberRange("Ips/Action/Stgy/GapTol", "", 0.0, 0, 1.0, 0, 1e-7, "");
    if (code == 0) code = params.declareIntegerRange("Ips/Action/StgySimple/UpdateType", "", 0, 0, 0, "");
    if (code == 0) code = params.declareIntegerRange("Ips/Action/StgyPerCor/UpdateType", "", 0, 0, 0, "");
    return code;
}

// ---- Shared pieces of the two strategies -----------------------------------------------------

namespace {

// Clears the stage flags and the computed informations of every initialised direction.
int clearDirections(TvxIpsContext* ctx) {
    TvxIpsDirectHolder* holder = ctx->solver->directHolder;
    for (int32_t k = 0; holder && k < holder->count; ++k) {
        TvxIpsDirect* d = holder->direct(k);
        if (!d || !d->initialised) continue;
        d->computed = d->corrected = d->valid = 0;
        for (int32_t i = 0; i < 5; ++i)
            if (d->infos[i] && d->infos[i]->initialized) d->infos[i]->computed = 0;
    }
    return 0;
}

}  // namespace

int TvxIpsStgySimple::endIteration(TvxIpsContext* ctx) { return clearDirections(ctx); }
int TvxIpsStgyPreCor::endIteration(TvxIpsContext* ctx) { return clearDirections(ctx); }

int TvxIpsStgySimple::init(TvxIpsContext* ctx) {
    directionKind = 0;
    ctx->params->getInteger("Ips/Action/StgySimple/UpdateType", updateType);
    TvxIpsDirect* newton = ctx->solver->directHolder->direct(kDirectNewton);
    return newton && !newton->initialised ? newton->allocateVectors(ctx) : 0;
}

int TvxIpsStgySimple::reset(TvxIpsContext* ctx) { return releaseOwnVectors(ctx); }
int TvxIpsStgyPreCor::reset(TvxIpsContext* ctx) { return releaseOwnVectors(ctx); }

int TvxIpsStgySimple::step(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNeutral;
    directionClock->startAll();
    *status = kIpsStatusNormal;
    TvxIpsDirect* d = ctx->solver->directHolder->direct(kDirectNewton);
    if (!d || !d->initialised) {
        directionClock->stopRunning();
        return -1;
    }
    int code = d->computeDirection(ctx, iterate, status);
    if (code == 0 && *status == kIpsStatusNormal) code = d->correctDirection(ctx, iterate, status);
    if (code != 0) {
        directionClock->stopRunning();
        return code;
    }
    const bool usable = d->corrected && d->valid;
    if (d->hasPrint() == 1) (void)d->print(ctx, ctx->messenger, 10, 7);
    const int32_t s = *status;
    const bool clean = (s >= kIpsStatusNeutral && s <= kIpsStatusStop) || s == kIpsNoDirection;
    const bool solverFailure = s >= -8005 && s <= -8000;
    directionClock->stopRunning();
    if (!clean && !solverFailure) return -1;
    if (usable && clean) {
        TvxIpsStat* stat = ctx->solver->currentStat();
        fatalOn(stat->workIterate->assign(iterate, ctx), __LINE__);
        updateClock->startAll();
        int32_t flag = 0;
        code = runIpsUpdateAction(ctx->solver->updateHolder, updateType, ctx, iterate, d, iterate, &flag);
        updateClock->stopRunning();
        if (code != 0) return code;
        if (!flag) {
            *status = kIpsNotInterior;
            return 0;
        }
        if (d->hasPrint() == 1 && (code = d->print(ctx, ctx->messenger, 10, 7)) != 0) return code;
        *status = kIpsStatusNormal;
        return 0;
    }
    if (*status >= kIpsFinalStepRejected) *status = kIpsNoDirection;
    return 0;
}

}  // namespace Tarvo
