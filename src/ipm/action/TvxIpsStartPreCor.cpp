// The predictor-corrector start (start kind 3): the trivial point moved by one damped
// predictor-corrector step taken with the solver's own directions and update action.
#include <algorithm>

#include "ipm/action/TvxIpsDirectKinds.h"
#include "ipm/action/TvxIpsStartKinds.h"
#include "ipm/action/TvxIpsUpdate.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

constexpr const char* kPreCorUnit = "Ips/Action/TvxIpsStartPreCor";

void fatalOn(int code, int line) {
    if (code != 0) ipsFatal(kPreCorUnit, line, code);
}

// Both stages of a direction at the iterate, printed when it prints. True when the status
// is an ordinary one and the direction is complete; a linear-solver failure or an ordinary
// status other than 10002 gives false; any other status is TvxFatalError -1.
bool runStage(TvxIpsContext* ctx, TvxIpsDirect* d, TvxIpsIterate* iterate, int32_t* status) {
    if (!d || !d->initialised) ipsFatal(kPreCorUnit, __LINE__, -1);
    *status = kIpsStatusNormal;
    int code = d->computeDirection(ctx, iterate, status);
    if (code == 0 && *status == kIpsStatusNormal) code = d->correctDirection(ctx, iterate, status);
    fatalOn(code, __LINE__);
    if (d->hasPrint() == 1) (void)d->print(ctx, ctx->messenger, 10, 7);
    const int32_t s = *status;
    const bool ordinary = (s >= kIpsStatusNeutral && s <= kIpsStatusStop) || s == kIpsNoDirection;
    const bool solverFailure = s >= -8005 && s <= -8000;
    if (!ordinary && !solverFailure) ipsFatal(kPreCorUnit, __LINE__, -1);
    return !solverFailure && s == kIpsStatusNormal && d->computed && d->corrected && d->valid;
}

// Whatever the build changed outside the iterate, put back on every way out: the presets of
// both directions, their stage flags (the first iteration computes them afresh at its own
// point), the scratch iterate and the linear system's forming.
struct PresetGuard {
    TvxIpsContext* ctx;
    TvxIpsDirectNewton* newton;
    TvxIpsDirectMehrotra* mehrotra;
    TvxIpsIterate* scratch;
    bool scratchHeld = false;

    ~PresetGuard() {
        (void)ipsStatusOf([&] {
            newton->setSigma(ctx, 0.0);
            return 0;
        });
        newton->residualFactorOverride = kIpsUnset;
        if (mehrotra) mehrotra->sigmaOverride = mehrotra->residualFactorOverride = kIpsUnset;
        for (TvxIpsDirect* d : {static_cast<TvxIpsDirect*>(newton), static_cast<TvxIpsDirect*>(mehrotra)}) {
            if (!d) continue;
            d->computed = d->corrected = d->valid = 0;
            d->markInfosStale();
        }
        if (TvxIpsLinSys* system = ctx->solver->currentLinSys()) system->formed = system->factorised = 0;
        if (scratchHeld) (void)scratch->releaseVectors(ctx);
        (void)scratch->resetInfos(ctx);
    }
};

}  // namespace

int TvxIpsStartPreCor::buildPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNeutral;
    if (const int code = fill(ctx, iterate, status)) return code;
    return ipsStatusOf([&] { return improve(ctx, iterate, status); });
}

int TvxIpsStartPreCor::improve(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    TvxIpsBase* solver = ctx->solver;
    if (const int code = workIterate->acquireVectors(ctx)) return code;
    TvxIpsDirectHolder* directs = solver->directHolder;
    auto* newton = static_cast<TvxIpsDirectNewton*>(directs ? directs->direct(kDirectNewton) : nullptr);
    auto* mehrotra = static_cast<TvxIpsDirectMehrotra*>(directs ? directs->direct(kDirectMehrotra) : nullptr);
    if (!newton) {
        (void)workIterate->releaseVectors(ctx);
        ipsFatal(kPreCorUnit, __LINE__, -1);
    }
    PresetGuard guard{ctx, newton, nullptr, workIterate, true};
    if (!solver->stgyHolder || solver->stgyHolder->kind == 0) ipsFatal(kPreCorUnit, __LINE__, -1);

    // Predictor: the Newton direction with full centring and the whole residual.
    newton->setSigma(ctx, 1.0);
    newton->residualFactorOverride = 1.0;
    if (!runStage(ctx, newton, iterate, status)) return 0;

    auto* update = static_cast<TvxIpsUpdate*>(solver->updateHolder->at(0));
    if (!update) ipsFatal(kPreCorUnit, __LINE__, -1);
    double primal = kIpsUnset, dual = kIpsUnset;
    fatalOn(computeStepLengths(update, ctx, iterate, newton, &primal, &dual, 1.0, 1.0), __LINE__);
    double c = std::min(primal, dual);
    if (!(c > 1e-4)) c = 1e-4;
    const IterateShape s = iterateShape(ctx);
    blasScale(s.N, c, newton->dx, 1);
    blasScale(s.N, c, newton->dz, 1);
    newton->markInfosStale();

    // Corrector along the damped predictor.
    if (!mehrotra) ipsFatal(kPreCorUnit, __LINE__, -1);
    guard.mehrotra = mehrotra;
    mehrotra->sigmaOverride = (1.0 - c) * 10.0;
    mehrotra->residualFactorOverride = 1.0;
    if (!runStage(ctx, mehrotra, iterate, status)) return 0;

    fatalOn(update->ensureInitialized(ctx), __LINE__);
    const int32_t equalStep = update->equalStep, lineSearch = update->useLineSearch;
    update->equalStep = update->useLineSearch = 1;
    int32_t moved = 0;
    const int code =
        runIpsUpdateAction(solver->updateHolder, 0, ctx, iterate, mehrotra, iterate, &moved);
    update->equalStep = equalStep;
    update->useLineSearch = lineSearch;
    if (code != 0 || !moved) return 0;  // the status stays 10002: the interior test decides

    fatalOn(centerStartingIterate(this, ctx, iterate, workIterate), __LINE__);
    printInitialPoint(ctx, iterate);
    *status = kIpsStatusNormal;
    return 0;
}

int createIpsStartPreCor(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind) {
    int code = createIpsAction<TvxIpsStartPreCor>(slot, holder, clockKind);
    if (code == 0) code = static_cast<TvxIpsStartPreCor*>(*slot)->createScratch(ctx);
    return code;
}

}  // namespace Tarvo
