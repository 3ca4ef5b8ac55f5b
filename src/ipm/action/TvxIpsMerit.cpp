#include "ipm/action/TvxIpsMerit.h"

#include <cmath>

#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"

namespace Tarvo {

int TvxIpsMerit::clear() { notProvided(__LINE__); }
int TvxIpsMerit::print() { notProvided(__LINE__); }
int TvxIpsMerit::meritPrimal(TvxIpsContext*, TvxIpsIterate*, double*, int32_t*) { notProvided(__LINE__); }
int TvxIpsMerit::postMeritPrimal(TvxIpsContext*, TvxIpsIterate*, double*, int32_t*) { notProvided(__LINE__); }
int TvxIpsMerit::meritDual(TvxIpsContext*, TvxIpsIterate*, double*, int32_t*) { notProvided(__LINE__); }
int TvxIpsMerit::postMeritDual(TvxIpsContext*, TvxIpsIterate*, double*, int32_t*) { notProvided(__LINE__); }
int TvxIpsMerit::meritPrimalDual(TvxIpsContext*, TvxIpsIterate*, double*, int32_t*) { notProvided(__LINE__); }
int TvxIpsMerit::postMeritPrimalDual(TvxIpsContext*, TvxIpsIterate*, double*, int32_t*) { notProvided(__LINE__); }
int TvxIpsMerit::meritSelfDual(TvxIpsContext*, TvxIpsIterate*, double*, int32_t*) { notProvided(__LINE__); }
int TvxIpsMerit::postMeritSelfDual(TvxIpsContext*, TvxIpsIterate*, double*, int32_t*) { notProvided(__LINE__); }

int TvxIpsMerit::evaluate(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status) {
    *status = kIpsStatusNormal;
    *value = kIpsUnset;
    if (clock) clock->start(ctx->clockKind);
    const int32_t flags = iterateShape(ctx).flags;
    int code = byFormulation(
        flags, kTvxIpsMeritUnit, __LINE__, [&] { return meritPrimal(ctx, iterate, value, status); },
        [&] { return meritDual(ctx, iterate, value, status); },
        [&] { return meritPrimalDual(ctx, iterate, value, status); },
        [&] { return meritSelfDual(ctx, iterate, value, status); });
    if (code != 0) return code;
    if (*status == kIpsStatusNormal && (code = checkValue(ctx, iterate, value, status)) != 0) return code;
    ++callCount;
    if (clock) clock->stop();
    return 0;
}

int TvxIpsMerit::checkValue(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status) {
    if (!std::isfinite(*value) || std::fabs(*value) > kIpsUnset) {
        *status = kIpsMeritFailed;
        return 0;
    }
    return byFormulation(
        iterateShape(ctx).flags, kTvxIpsMeritUnit, __LINE__,
        [&] { return hasPostMeritPrimal() == 1 ? postMeritPrimal(ctx, iterate, value, status) : 0; },
        [&] { return hasPostMeritDual() == 1 ? postMeritDual(ctx, iterate, value, status) : 0; },
        [&] { return hasPostMeritPrimalDual() == 1 ? postMeritPrimalDual(ctx, iterate, value, status) : 0; },
        [&] { return hasPostMeritSelfDual() == 1 ? postMeritSelfDual(ctx, iterate, value, status) : 0; });
}

// ---- The infeasibility-potential merit -------------------------------------------------------

namespace {

// Requests an information of the iterate; the status says whether it is usable.
template <class Info>
int infoOf(TvxIpsIterate* iterate, int32_t index, TvxIpsContext* ctx, Info** out, int32_t* status) {
    *status = kIpsStatusNormal;
    return iterate->getInfoAs(index, out, ctx, status);
}

// The four infeasibility measures (bound, primal, dual, gap) of the chosen source; the
// bound and primal ones are 0 without boxed columns or rows.
struct Measures {
    double fb = 0.0, fp = 0.0, fd = 0.0, fg = 0.0;
};

Measures measuresOf(const IterateShape& s, int32_t feasType, const TvxIpsIterateInfoConsFeas* feas,
                    const TvxIpsIterateInfoConsResids* resids) {
    Measures v;
    if (feasType == 0) {
        v = {feas->boundFeas, feas->primalFeas, feas->dualFeas, feas->gapFeas};
    } else {
        v = {resids->boundResidualNorm2, resids->primalResidualNorm2, resids->dualResidualNorm2,
             resids->gapResidualAbs};
    }
    if (s.nub < 1) v.fb = 0.0;
    if (s.m < 1) v.fp = 0.0;
    return v;
}

}  // namespace

int TvxIpsMeritInfPot::init(TvxIpsContext* ctx) {
    TvxParamsList& p = *ctx->params;
    p.getInteger("Ips/Action/MeritInfPot/FeasType", feasType);
    p.getInteger("Ips/Action/MeritInfPot/ScaleType", scaleType);
    p.getNumber("Ips/Action/MeritInfPot/Theta", theta);
    p.getNumber("Ips/Action/MeritInfPot/Rho", rho);
    return 0;
}

int TvxIpsMeritInfPot::meritPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    TvxIpsIterateInfoMu* mu = nullptr;
    int code = infoOf(iterate, kInfoMu, ctx, &mu, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    TvxIpsIterateInfoConsResids* resids = nullptr;
    if (feasType == 0)
        code = infoOf(iterate, kInfoConsFeas, ctx, &feas, status);
    else if (feasType == 1)
        code = infoOf(iterate, kInfoConsResids, ctx, &resids, status);
    else
        return -1;
    if (code != 0 || *status != kIpsStatusNormal) return code;
    const Measures v = measuresOf(s, feasType, feas, resids);
    const double p = double(s.N - s.nfree);
    const double sum = v.fp * v.fp + v.fb * v.fb + v.fd * v.fd + v.fg * v.fg;
    *value = (p * rho) * std::log(theta * sum + (p * mu->mu) * (p * mu->mu));
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsMeritInfPot::meritPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status) {
    return meritBothSides(ctx, iterate, value, status, false);
}

int TvxIpsMeritInfPot::meritSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status) {
    return meritBothSides(ctx, iterate, value, status, true);
}

int TvxIpsMeritInfPot::meritBothSides(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status,
                                      bool selfDual) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    TvxIpsIterateInfoMu* mu = nullptr;
    int code = infoOf(iterate, kInfoMu, ctx, &mu, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    code = infoOf(iterate, kInfoConsFeas, ctx, &feas, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    TvxIpsIterateInfoConsResids* resids = nullptr;
    code = infoOf(iterate, kInfoConsResids, ctx, &resids, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    if (feasType != 0 && feasType != 1) return -1;
    Measures v = measuresOf(s, feasType, feas, resids);
    if (!selfDual) v.fg = 0.0;
    TvxIpsIterateInfoSumLogPrimMulDual* logs = nullptr;
    code = infoOf(iterate, kInfoSumLogPrimMulDual, ctx, &logs, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    const double p = double(s.N - s.nfree);
    double weight = 0.0;
    if (s.kind == kIpsModelLinear || s.kind == kIpsModelQuadratic) {
        weight = p;
    } else if (s.kind == kIpsModelConic) {
        const TvxIpsModelConic& cone = s.conic();
        weight = double(cone.orthantEnd - s.nfree + cone.quadConeCount + cone.rotConeCount + 1);
    }
    const double complementarity = weight * mu->mu;
    auto sq = [&](double a) { return scaleType == 1 ? a * a : a; };
    const double total = theta * (sq(v.fp) + sq(v.fb) + sq(v.fd) + sq(v.fg)) + sq(complementarity);
    *value = rho > 0.0 ? p * std::log(total) - logs->sumLog / rho : total;
    *status = kIpsStatusNormal;
    return 0;
}

int createIpsMeritInfPot(TvxIpsAction** slot, TvxIpsActionHolder* holder, int32_t clockKind) {
    return createIpsAction<TvxIpsMeritInfPot>(slot, holder, clockKind);
}

int createIpsMeritHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx) {
    static const TvxIpsActionFactory factories[] = {
        [](TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t clockKind) {
            return createIpsMeritInfPot(slot, holder, clockKind);
        }};
    return createIpsActionHolder(out, ctx, 1, factories, 1);
}

int declareMeritInfPotParams(TvxParams& params) {
    int code = params.declareIntegerRange("Ips/Action/MeritInfPot/FeasType", "", 0, 1, 0, "");
    if (code == 0) code = params.declareIntegerRange("Ips/Action/MeritInfPot/ScaleType", "", 0, 1, 0, "");
    if (code == 0) code = params.declareNumberLower("Ips/Action/MeritInfPot/Rho", "", 0.0, 0, 0.0, "");
    if (code == 0) code = params.declareNumberLower("Ips/Action/MeritInfPot/Theta", "", 0.0, 0, 1.0, "");
    return code;
}

}  // namespace Tarvo
