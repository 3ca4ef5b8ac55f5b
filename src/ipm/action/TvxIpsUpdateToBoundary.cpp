#include "ipm/action/TvxIpsUpdateToBoundary.h"

#include <algorithm>
#include <cmath>

#include "ipm/action/TvxIpsDirect.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsModelKinds.h"

namespace Tarvo {
namespace {

constexpr double kStartBound = 1e20;

void fatalOn(int code, int line) {
    if (code != 0) ipsFatal(kTvxIpsUpdateToBoundaryUnit, line, code);
}

void printIterateLine(TvxIpsContext* ctx, int32_t category, int32_t level, const char* name, int32_t tag) {
    TvxMessenger* messenger = ctx->messenger;
    if (!messenger) return;
    messenger->printf(category, level, "Print out iterate <%s>, quality <%d>.\n", name, tag);
    messenger->printf(1, level, "\nPrint out iterate infos.\n");
    messenger->printf(1, level, "\n");
}

void setPrimalSteps(TvxIpsDirect* d, double v) { d->stepX = d->stepW = d->stepTau = v; }
void setDualSteps(TvxIpsDirect* d, double v) { d->stepZ = d->stepV = d->stepKappa = d->stepY = v; }

// First index of a moving entry, -1 when none.
int32_t firstMoving(int32_t n, const double* d) {
    for (int32_t i = 0; i < n; ++i)
        if (d[i] != 0.0) return i;
    return -1;
}

// Step taken at the first moving entry of a part; 0 when it does not move.
double takenStep(int32_t n, const double* from, const double* to, const double* d) {
    const int32_t r = d ? firstMoving(n, d) : -1;
    return r < 0 ? 0.0 : (to[r] - from[r]) / d[r];
}

// Pool vectors of a tentative iterate for one comparison, given back on every way out.
class TentativeVectors {
public:
    TentativeVectors(TvxIpsIterate* iterate, TvxIpsContext* ctx) : iterate_(iterate), ctx_(ctx) {
        fatalOn(iterate->acquireVectors(ctx), __LINE__);
        held_ = true;
    }
    ~TentativeVectors() {
        if (held_) (void)iterate_->releaseVectors(ctx_);
    }
    TentativeVectors(const TentativeVectors&) = delete;
    TentativeVectors& operator=(const TentativeVectors&) = delete;

private:
    TvxIpsIterate* iterate_;
    TvxIpsContext* ctx_;
    bool held_ = false;
};

double candidateValue(TvxIpsIterate* candidate, TvxIpsContext* ctx, int32_t rule, bool* ok) {
    int32_t status = kIpsStatusNormal;
    double value = 0.0;
    if (rule == 1) {
        TvxIpsIterateInfoMu* mu = nullptr;
        fatalOn(candidate->getInfoAs(kInfoMu, &mu, ctx, &status), __LINE__);
        if (status == kIpsStatusNormal) value = mu->mu;
    } else {
        TvxIpsIterateInfoMerit* merit = nullptr;
        fatalOn(candidate->getInfoAs(kInfoMerit, &merit, ctx, &status), __LINE__);
        if (status == kIpsStatusNormal) value = merit->merit;
    }
    *ok = status == kIpsStatusNormal;
    return std::isfinite(value) ? value : kStartBound;
}

}  // namespace

int TvxIpsUpdateToBoundary::release(TvxIpsContext* ctx) {
    if (tentEqIterate) freeIpsIterate(&tentEqIterate, ctx);
    if (tentDiffIterate) freeIpsIterate(&tentDiffIterate, ctx);
    return 0;
}

int TvxIpsUpdateToBoundary::init(TvxIpsContext* ctx) {
    ctx->params->getNumber("Ips/Action/UpdateToBoundary/MinDirectScalar", minDirectScalar);
    ctx->params->getNumber("Ips/Action/UpdateToBoundary/MaxDirectScalar", maxDirectScalar);
    if (maxDirectScalar < minDirectScalar) std::swap(minDirectScalar, maxDirectScalar);
    int32_t equal = 0;
    ctx->params->getBool("Ips/Action/UpdateToBoundary/EqualStep", equal);
    equalStep = equal != 0 ? 1 : 0;
    ctx->params->getInteger("Ips/Action/UpdateToBoundary/UpdateRule", updateRule);
    return updateRule >= 0 && updateRule <= 2 ? 0 : -1;
}

int TvxIpsUpdateToBoundary::reset(TvxIpsContext* ctx) {
    for (TvxIpsIterate* it : {tentEqIterate, tentDiffIterate})
        if (it)
            if (const int code = it->resetInfos(ctx)) return code;
    updateRule = 3;
    minDirectScalar = maxDirectScalar = kIpsUnset;
    return 0;
}

int TvxIpsUpdateToBoundary::clear() {
    minDirectScalar = maxDirectScalar = kIpsUnset;
    return 0;
}

int TvxIpsUpdateToBoundary::updatePrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                         TvxIpsIterate* trial, int32_t* status) {
    return ipsStatusOf([&] {
        *status = kIpsStatusNormal;
        const IterateShape s = iterateShape(ctx);
        double bound = kStartBound;
        int32_t index = -1;
        int code = ratioTestToBoundary(s.N - s.nfree, s.nfree, iterate->x, direction->dx, &bound, &index);
        if (code != 0) return code;
        direction->stepY = direction->stepZ = direction->stepV = 1.0;
        direction->stepX = direction->stepW = bound * maxDirectScalar;
        blasFill(s.N, iterate->z, 0.0);
        blasFill(s.m, iterate->y, 0.0);
        iterate->markInfosStale();
        code = checkUpdateStep(this, ctx, iterate, direction, status, 1e-60);
        if (code != 0 || *status != kIpsStatusNormal) return code;
        if (hasAdjustStepPrimal() == 1) {
            code = adjustStepPrimal(ctx, iterate, direction, status);
            if (code != 0 || *status != kIpsStatusNormal) return code;
        }
        if (trial != iterate) fatalOn(trial->assign(iterate, ctx), __LINE__);
        return trial->addStep(direction->stepVectors(), ctx);
    });
}

int TvxIpsUpdateToBoundary::updatePrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                             TvxIpsIterate* trial, int32_t* status) {
    return ipsStatusOf([&] { return updateBoth(ctx, iterate, direction, trial, status); });
}

int TvxIpsUpdateToBoundary::updateSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                           TvxIpsIterate* trial, int32_t* status) {
    return ipsStatusOf([&] { return updateBoth(ctx, iterate, direction, trial, status); });
}

int TvxIpsUpdateToBoundary::updateBoth(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                       TvxIpsIterate* trial, int32_t* status) {
    const IterateShape s = iterateShape(ctx);
    const bool selfDual = s.formulation() == kIpsSelfDual;
    const double lower = useMaxScalar ? maxDirectScalar : minDirectScalar;
    double primal = kStartBound, dual = kStartBound;
    int code = computeStepLengths(this, ctx, iterate, direction, &primal, &dual, lower, maxDirectScalar);
    if (code != 0) return code;

    bool common = equalStep || primal == dual;
    if (!common && updateRule == 0 && !selfDual && s.kind == kIpsModelQuadratic) {
        code = limitLongerStep(ctx, iterate, direction, &primal, &dual);
        if (code != 0) return code;
        common = primal == dual;
    }

    if (common) {
        direction->setStepValues(std::min(primal, dual));
        int32_t r = firstMoving(s.N, direction->dx);
        if (r < 0) r = s.N - 1;
        const double x0 = iterate->x[r];
        code = takeStep(ctx, iterate, direction, trial, status);
        if (code != 0) return code;
        if (*status != kIpsStatusNormal) {
            printIterateLine(ctx, 4, 5, selfDual ? "iterate not int cone" : "iterate not in cone", iterate->tag);
            return 0;
        }
        if (trial->x[r] == x0 && direction->dx[r] == 0.0) return kIpsUpdateFailed;
        direction->setStepValues((trial->x[r] - x0) / direction->dx[r]);
    } else if (updateRule == 0) {
        TvxIpsDirectInfo* info = direction->infos[primal > dual ? kDirectInfoDualDirectsDotPrimVars
                                                                 : kDirectInfoPrimDirectsDotDualVars];
        if (info->prepare(ctx) == 0) {
            code = info->update(ctx, status);
            if (code != 0) return code;
        }
        if (*status != kIpsStatusNormal) return 0;
        setPrimalSteps(direction, primal);
        setDualSteps(direction, dual);
        if (!selfDual) {
            code = takeStep(ctx, iterate, direction, trial, status);
            if (code != 0) return code;
        } else {
            TentativeVectors held(tentEqIterate, ctx);
            fatalOn(tentEqIterate->assign(iterate, ctx), __LINE__);
            code = takeStep(ctx, iterate, direction, tentEqIterate, status);
            if (code != 0 || *status != kIpsStatusNormal) return code;
            recoverStepLengths(ctx, iterate, direction, tentEqIterate);
            fatalOn(trial->assign(tentEqIterate, ctx), __LINE__);
            if (!isIterateInterior(trial, ctx)) printIterateLine(ctx, 1, 1, "Invalid new_iterate (A)", trial->tag);
        }
    } else if (updateRule == 1 || updateRule == 2) {
        TentativeVectors heldEq(tentEqIterate, ctx), heldDiff(tentDiffIterate, ctx);
        direction->setStepValues(std::min(primal, dual));
        int32_t statusEq = kIpsStatusNeutral, statusDiff = kIpsStatusNeutral;
        code = takeStep(ctx, iterate, direction, tentEqIterate, &statusEq);
        if (code != 0) return code;
        setPrimalSteps(direction, primal);
        setDualSteps(direction, dual);
        code = takeStep(ctx, iterate, direction, tentDiffIterate, &statusDiff);
        if (code != 0) return code;
        if (statusEq != kIpsStatusNormal && statusDiff != kIpsStatusNormal) {
            *status = kIpsBoundaryStepFailed;
            return 0;
        }
        if (selfDual) {
            if (!isIterateInterior(tentEqIterate, ctx))
                printIterateLine(ctx, 1, 1, "Invalid tent_eq_iterate_ (A)", tentEqIterate->tag);
            if (!isIterateInterior(tentDiffIterate, ctx))
                printIterateLine(ctx, 1, 1, "Invalid tent_diff_iterate_ (A)", tentDiffIterate->tag);
        }
        bool okEq = false, okDiff = false;
        const double valueEq = candidateValue(tentEqIterate, ctx, updateRule, &okEq);
        if (!okEq) return -1;
        const double valueDiff = candidateValue(tentDiffIterate, ctx, updateRule, &okDiff);
        if (!okDiff) return -1;
        TvxIpsIterate* chosen = valueEq <= valueDiff ? tentEqIterate : tentDiffIterate;
        recoverStepLengths(ctx, iterate, direction, chosen);
        fatalOn(trial->assign(chosen, ctx), __LINE__);
        *status = kIpsStatusNormal;
    } else {
        return -1;
    }

    if (*status == kIpsStatusNormal && !isIterateInterior(trial, ctx)) {
        if (selfDual) printIterateLine(ctx, 1, 1, "Invalid iterate", trial->tag);
        return kIpsNotInterior;
    }
    return 0;
}

int TvxIpsUpdateToBoundary::limitLongerStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                            double* primal, double* dual) {
    const IterateShape s = iterateShape(ctx);
    int32_t status = kIpsStatusNormal;
    TvxIpsIterateInfoConsResids* now = nullptr;
    fatalOn(iterate->getInfoAs(kInfoConsResids, &now, ctx, &status), __LINE__);
    if (status != kIpsStatusNormal) return 0;
    // The dual residual after the steps (ap, ad) is r + ad g - ap h with g = Aᵀdy + dz' (dz
    // less dv at the boxed columns) and h = Q dx.
    PoolVector gWork(ctx, s.n), hWork(ctx, s.n);
    if (gWork.code() != 0) return gWork.code();
    if (hWork.code() != 0) return hWork.code();
    double* g = gWork.data();
    double* h = hWork.data();
    // z' as the residual reads it: z itself without boxed columns, else z from the first
    // column with a bound on.
    const int32_t from = s.nub > 0 ? s.nfree : 0;
    std::fill_n(g, from, 0.0);
    std::copy(direction->dz + from, direction->dz + s.n, g + from);
    for (int32_t k = 0; k < s.nub; ++k) g[s.boxedColumn(k)] -= direction->dvView[k];
    const auto& model = *static_cast<const TvxIpsModelQuadratic*>(s.model);
    if (s.m > 0) model.multiplyAt(1.0, direction->dy, 1.0, g);
    model.multiplyQ(direction->dx, h);

    // The residual goes from the common step's, (1 - m) r_d (what the Newton step leaves),
    // to the separate steps' as the longer step grows from m to its own length: the largest
    // fraction t of that way that keeps every entry within twice the common step's largest.
    const double shorter = std::min(*primal, *dual);
    double& longer = *primal > *dual ? *primal : *dual;
    const double keep = 1.0 - shorter;
    const double* r = now->dualResidual;
    const double bound = 2.0 * keep * now->dualResidualNormInf;
    double t = 1.0;
    for (int32_t j = 0; j < s.n; ++j) {
        const double at = keep * r[j];
        const double change = r[j] + *dual * g[j] - *primal * h[j] - at;
        if (change > 0.0) t = std::min(t, (bound - at) / change);
        else if (change < 0.0) t = std::min(t, (bound + at) / -change);
    }
    t = std::isnan(t) ? 0.0 : std::max(0.0, t);
    if (t < 1.0) longer = shorter + t * (longer - shorter);
    return 0;
}

int TvxIpsUpdateToBoundary::takeStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                     TvxIpsIterate* trial, int32_t* status) {
    return useLineSearch ? takeNeighbourhoodStep(ctx, iterate, direction, trial, status)
                         : takeSimpleStep(ctx, iterate, direction, trial, status);
}

int TvxIpsUpdateToBoundary::takeSimpleStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                           TvxIpsIterate* trial, int32_t* status) {
    return ipsStatusOf([&] {
        const IterateShape s = iterateShape(ctx);
        if (s.kind == kIpsModelConic) return conicSimpleStep(ctx, iterate, direction, trial, status);
        *status = kIpsStatusNormal;
        const double sx = direction->stepX, sz = direction->stepZ;
        int code = trial->assign(iterate, ctx);
        if (code == 0) code = trial->addStep(direction->stepVectors(), ctx);
        if (code == 0) code = scaleHomogeneousStep(ctx, iterate, direction, trial, sx, sz);
        if (code != 0) return code;
        *status = kIpsStatusNormal;
        return 0;
    });
}

int TvxIpsUpdateToBoundary::conicSimpleStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                            TvxIpsIterate* trial, int32_t* status) {
    TvxIpsStat* stat = ctx->solver->currentStat();
    TvxIpsIterate* scratch = stat ? stat->scratchIterate : nullptr;
    if (!scratch) return -1;
    fatalOn(scratch->assign(iterate, ctx), __LINE__);
    double beta = 0.9;
    ctx->params->getNumber("Ips/Action/UpdateToBoundary/LineSearchStepSize", beta);
    if (nearFeasible) beta = std::min(beta, 0.9);
    scaleSteps(ctx, direction, beta);
    fatalOn(trial->assign(scratch, ctx), __LINE__);
    fatalOn(trial->addStep(direction->stepVectors(), ctx), __LINE__);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsUpdateToBoundary::takeNeighbourhoodStep(TvxIpsContext* ctx, TvxIpsIterate* iterate,
                                                  TvxIpsDirect* direction, TvxIpsIterate* trial, int32_t* status) {
    return ipsStatusOf([&] { return lineSearch(ctx, iterate, direction, trial, status); });
}

int TvxIpsUpdateToBoundary::lineSearch(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                       TvxIpsIterate* trial, int32_t* status) {
    const IterateShape s = iterateShape(ctx);
    int32_t limit = 1000;
    double beta = 0.9, gamma = 0.01;
    ctx->params->getInteger("Ips/Action/UpdateToBoundary/LineSearchMaxIters", limit);
    ctx->params->getNumber("Ips/Action/UpdateToBoundary/LineSearchStepSize", beta);
    ctx->params->getNumber("Ips/Action/UpdateToBoundary/NeighborhoodSize", gamma);
    int32_t infoStatus = kIpsStatusNormal;
    TvxIpsIterateInfoMu* mu = nullptr;
    fatalOn(iterate->getInfoAs(kInfoMu, &mu, ctx, &infoStatus), __LINE__);
    gamma = std::max(gamma, std::min(mu->mu / 100.0, std::sqrt(gamma)));
    TvxIpsStat* stat = ctx->solver->currentStat();
    TvxIpsIterate* scratch = stat ? stat->scratchIterate : nullptr;
    if (!scratch) return -1;
    fatalOn(scratch->assign(iterate, ctx), __LINE__);
    if (s.kind == kIpsModelConic && !nearFeasible) {
        // A conic iterate close to feasibility takes shorter trials from now on.
        TvxIpsIterateInfoConsFeas* feas = nullptr;
        const int code = iterate->getInfoAs(kInfoConsFeas, &feas, ctx, &infoStatus);
        if (code != 0) return code;
        if (infoStatus != kIpsStatusNormal) return 0;
        double pf = 1e-7, df = 1e-7, gf = 1e-7, c = 1e4;
        ctx->params->getNumber("Ips/Action/StopConic/PrimFeas", pf);
        ctx->params->getNumber("Ips/Action/StopConic/DualFeas", df);
        ctx->params->getNumber("Ips/Action/StopConic/GapFeas", gf);
        ctx->params->getNumber("Ips/Action/StopLinear/NearFeasFac", c);
        if ((feas->boundFeas < c * pf && feas->primalFeas < c * pf && feas->dualFeas < c * df) || feas->gapFeas < c * gf)
            nearFeasible = 1;
    }
    if (nearFeasible) {
        beta = std::min(beta, 0.9);
        gamma = std::min(gamma, 0.2);
    }
    double f = maxDirectScalar;
    for (;;) {
        for (int32_t k = 0;; ++k) {
            scaleSteps(ctx, direction, f);
            const double sx = direction->stepX, sz = direction->stepZ;
            fatalOn(trial->assign(scratch, ctx), __LINE__);
            fatalOn(trial->addStep(direction->stepVectors(), ctx), __LINE__);
            const int code = scaleHomogeneousStep(ctx, scratch, direction, trial, sx, sz);
            if (code != 0) return code;
            if (isIterateInterior(trial, ctx) && isIterateInNeighbourhood(trial, ctx, gamma)) {
                *status = kIpsStatusNormal;
                return 0;
            }
            if (k == limit) break;
            scaleSteps(ctx, direction, 1.0 / f);
            f *= beta;
        }
        if (gamma == 0.0) {
            *status = kIpsBoundaryStepFailed;
            return 0;
        }
        scaleSteps(ctx, direction, 1.0 / f);
        gamma = 0.0;
        f = 1.0;
    }
}

int recoverStepLengths(TvxIpsContext* ctx, const TvxIpsIterate* from, TvxIpsDirect* d, const TvxIpsIterate* to) {
    if (from == to) return 0;
    const IterateShape s = iterateShape(ctx);
    d->stepX = takenStep(s.n, from->x, to->x, d->dx);
    d->stepZ = takenStep(s.n, from->z, to->z, d->dz);
    d->stepY = takenStep(s.m, from->y, to->y, d->dy);
    if (s.nub > 0) {
        d->stepW = takenStep(s.nub, from->wView, to->wView, d->dwView);
        d->stepV = takenStep(s.nub, from->vView, to->vView, d->dvView);
    }
    if (s.selfDual()) {
        const double dtau = *d->dtauView, dkappa = *d->dkappaView;
        d->stepTau = dtau < 1e-128 ? 0.0 : (*to->tauView - *from->tauView) / dtau;
        d->stepKappa = dkappa < 1e-128 ? 0.0 : (*to->kappaView - *from->kappaView) / dkappa;
    }
    return 0;
}

void scaleSteps(TvxIpsContext* ctx, TvxIpsDirect* d, double f) {
    if (f == 1.0) return;
    const IterateShape s = iterateShape(ctx);
    const int32_t formulation = s.formulation();
    if (formulation == kIpsPrimal) d->stepX = d->stepY = kIpsUnset;
    if (formulation == kIpsDual) d->stepZ = kIpsUnset;
    if (formulation == kIpsPrimal || s.nub == 0) d->stepW = kIpsUnset;
    if (formulation == kIpsDual || s.nub == 0) d->stepV = kIpsUnset;
    if (formulation != kIpsSelfDual) d->stepTau = d->stepKappa = kIpsUnset;
    for (double* v : {&d->stepX, &d->stepZ, &d->stepW, &d->stepV, &d->stepTau, &d->stepKappa, &d->stepY}) *v *= f;
}

int createIpsUpdateToBoundary(TvxIpsAction** out, TvxIpsContext* ctx, TvxIpsActionHolder* holder) {
    TvxIpsUpdateToBoundary* update = nullptr;
    int code = createObject(&update, holder);
    *out = update;
    if (code != 0) return code;
    code = createIpsIterate(&update->tentEqIterate, ctx);
    if (code == 0) code = createIpsIterate(&update->tentDiffIterate, ctx);
    return code;
}

int declareUpdateToBoundaryParams(TvxParams& params) {
    params.setCurrentCategory("Ips/Action/UpdateToBoundary");
    const std::string p = "Ips/Action/UpdateToBoundary/";
    int code = params.declareNumberRange(p + "PrimDirectScaler", "", 0.0, 0, 1.0, 0, 0.999, "");
    if (code == 0) code = params.declareNumberRange(p + "DualDirectScaler", "", 0.0, 0, 1.0, 0, 0.999, "");
    if (code == 0) code = params.declareNumberRange(p + "MinStepFrac", "", 0.0, 0, 1.0, 0, 0.925, "");
    if (code == 0) code = params.declareNumberRange(p + "MaxStepFrac", "", 0.0, 0, 1.0, 0, 0.975, "");
    if (code == 0) code = params.declareNumberRange(p + "MinDirectScalar", "", 0.0, 1, 1.0, 1, 0.9, "");
    if (code == 0) code = params.declareNumberRange(p + "MaxDirectScalar", "", 0.0, 1, 1.0, 1, 0.99995, "");
    if (code == 0)
        code = params.declareStringValues(p + "EqualStep", "", "NO", {{"YES", ""}, {"NO", ""}}, "");
    if (code == 0) code = params.declareIntegerRange(p + "UpdateRule", "", 0, 2, 1, "");
    if (code == 0) code = params.declareNumberRange(p + "NeighborhoodSize", "", 0.0, 0, 1.0, 0, 0.01, "");
    if (code == 0) code = params.declareNumberRange(p + "LineSearchStepSize", "", 0.0, 1, 1.0, 1, 0.9, "");
    if (code == 0) code = params.declareIntegerLower(p + "LineSearchMaxIters", "", 0, 1000, "");
    return code;
}

}  // namespace Tarvo
