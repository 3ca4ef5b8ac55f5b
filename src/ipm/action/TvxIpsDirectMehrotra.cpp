// The Mehrotra predictor-corrector direction.
#include <cblas.h>

#include <algorithm>
#include <cmath>

#include "ipm/action/TvxIpsDirectConic.h"
#include "ipm/action/TvxIpsDirectKinds.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsUpdate.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"

namespace Tarvo {
namespace {

void fatalOn(int code, int line) {
    if (code != 0) ipsFatal(kTvxIpsDirectMehrotraUnit, line, code);
}

// An iterate information; false when it left a status other than 10002.
template <class Info>
bool readInfo(TvxIpsIterate* iterate, int32_t index, Info** out, TvxIpsContext* ctx, int32_t* status) {
    fatalOn(iterate->getInfoAs(index, out, ctx, status), __LINE__);
    return *status == kIpsStatusNormal;
}

// Pool vectors held by an iterate or a direction while in scope.
template <class Holder>
class HeldVectors {
public:
    HeldVectors(Holder* holder, TvxIpsContext* ctx) : holder_(holder), ctx_(ctx) {
        fatalOn(holder->acquireVectors(ctx), __LINE__);
    }
    ~HeldVectors() {
        if (holder_) (void)holder_->releaseVectors(ctx_);
    }
    // Gives the vectors back now: the release's result.
    int release() {
        Holder* h = holder_;
        holder_ = nullptr;
        return h->releaseVectors(ctx_);
    }
    HeldVectors(const HeldVectors&) = delete;
    HeldVectors& operator=(const HeldVectors&) = delete;

private:
    Holder* holder_;
    TvxIpsContext* ctx_;
};

double* poolData(PoolVector& v) {
    fatalOn(v.code(), __LINE__);
    return v.data();
}

TvxIpsActionHolder* updateHolder(TvxIpsContext* ctx) { return ctx->solver->updateHolder; }

}  // namespace

int TvxIpsDirectMehrotra::release(TvxIpsContext* ctx) {
    if (trialIterate) freeIpsIterate(&trialIterate, ctx);
    freeIpsDirect(&workDirection, ctx);
    return 0;
}

int TvxIpsDirectMehrotra::init(TvxIpsContext* ctx) {
    return ipsStatusOf([&] {
        const int32_t flags = ctx->solver->flags;
        int32_t rule = -1;
        ctx->params->getInteger("Ips/Action/DirectMehrotra/GammaRule", rule);
        if (rule == -1) {
            if (flags & kIpsSelfDual && !(flags & (kIpsPrimal | kIpsDual | kIpsPrimalDual)))
                rule = 4;
            else if ((flags & kIpsPrimalDual) && !(flags & (kIpsPrimal | kIpsDual)))
                rule = 0;
            else
                ipsFatal(kTvxIpsDirectMehrotraUnit, __LINE__, -1);
        }
        gammaRule = rule;
        int32_t composite = -1;
        ctx->params->getInteger("Ips/Action/Direct/CompositeRule", composite);
        const bool primalDual = iterateShape(ctx).formulation() == kIpsPrimalDual;
        switch (composite) {
            case 0: includeAffine = 1; fixedWeights = 1; break;
            case 1: includeAffine = 0; fixedWeights = 1; break;
            case 2:
            case -1: includeAffine = 0; fixedWeights = primalDual ? 1 : 0; break;
            default: ipsFatal(kTvxIpsDirectMehrotraUnit, __LINE__, -1);
        }
        sigmaOverride = residualFactorOverride = kIpsUnset;
        int code = infos[kDirectInfoRhs]->prepare(ctx);
        if (code != 0) return code;
        auto* newton = static_cast<TvxIpsDirectNewton*>(directHolder->direct(kDirectNewton));
        if (!newton) return -1;
        int32_t status = kIpsStatusNormal;
        code = newton->infos[kDirectInfoRhs]->current(ctx, &status);
        if (code != 0) return code;
        newton->rhs()->sigma = 0.0;
        return 0;
    });
}

int TvxIpsDirectMehrotra::reset(TvxIpsContext* ctx) {
    if (trialIterate) (void)trialIterate->resetInfos(ctx);
    if (workDirection) (void)workDirection->resetInfos(ctx);
    return 0;
}

double TvxIpsDirectMehrotra::computeSigma(TvxIpsContext* ctx, double muAffine, double mu,
                                          const TvxIpsDirect* predictor) {
    const double r = muAffine / mu;
    if (!std::isfinite(r)) return 0.1;
    const double q = r * r;
    const double c = std::max(1e-4, q * r);
    const double ax = predictor->stepX, az = predictor->stepZ;
    const int32_t kind = iterateShape(ctx).kind;
    auto linearValue = [&] { return q <= 0.01 ? q : c < 0.1 ? c : 0.1; };
    switch (gammaRule) {
        case 0:
            return c < 0.1 ? c : 0.1;
        case 1: {
            if (kind == kIpsModelLinear || kind == kIpsModelQuadratic) return linearValue();
            double f = std::min(ax, az);
            if (f == kIpsUnset || !(f > 0.0 && f < 1.0)) f = 0.1;
            const double g = 1.0 - f;
            return std::min(g * g, 0.5) * g;
        }
        case 2: {
            double sigma = 0.5;
            ctx->params->getNumber("Ips/Action/DirectMehrotra/Centrality", sigma);
            return sigma;
        }
        case 3: {
            const double d = 1.0 - (ax + az) / 2.0;
            return std::min(d, 0.1) * d * d;
        }
        case 4: {
            const double t = linearValue();
            const double d = 1.0 - std::min(ax, az);
            return (std::min(d, 0.1) * d * d + t) / 2.0;
        }
        default:
            return kIpsUnset;
    }
}

int TvxIpsDirectMehrotra::updateSigma(TvxIpsContext* ctx) {
    return ipsStatusOf([&] { return chooseSigma(ctx); });
}

int TvxIpsDirectMehrotra::chooseSigma(TvxIpsContext* ctx) {
    double sigma = sigmaOverride;
    auto store = [&] {
        int32_t status = kIpsStatusNormal;
        fatalOn(infos[kDirectInfoRhs]->current(ctx, &status), __LINE__);
        rhs()->sigma = sigma;
    };
    if (sigmaOverride != kIpsUnset) {
        store();
        return 0;
    }
    TvxIpsStat* stat = ctx->solver->currentStat();
    TvxIpsIterate* current = stat ? stat->currentIterate : nullptr;
    if (!current) return -1;
    int32_t status = kIpsStatusNormal;
    TvxIpsIterateInfoMu* muInfo = nullptr;
    if (!readInfo(current, kInfoMu, &muInfo, ctx, &status)) return -1;
    const double mu = muInfo->mu;
    HeldVectors<TvxIpsIterate> held(trialIterate, ctx);
    fatalOn(trialIterate->assign(current, ctx), __LINE__);
    const int32_t kind = iterateShape(ctx).kind;
    bool measured = false;
    switch (gammaRule) {
        case 0: measured = true; break;
        case 1:
        case 4: measured = kind == kIpsModelLinear || kind == kIpsModelQuadratic; break;
        case 2:
        case 3: measured = false; break;
        default: {
            const int code = held.release();
            return code != 0 ? code : -1;
        }
    }
    int32_t equal = 0;
    ctx->params->getBool("Ips/Action/UpdateToBoundary/EqualStep", equal);
    auto* update = static_cast<TvxIpsUpdate*>(updateHolder(ctx)->at(0));
    fatalOn(update->ensureInitialized(ctx), __LINE__);
    update->saveFlags();
    if (!equal) update->equalStep = iterateShape(ctx).selfDual() ? 1 : 0;
    update->nearFeasible = update->useLineSearch = update->useMaxScalar = 0;
    TvxIpsDirect* predictor = directHolder->direct(kDirectNewton);
    int32_t flag = 0;
    const int code = runIpsUpdateAction(updateHolder(ctx), 0, ctx, current, predictor, trialIterate, &flag);
    update->restoreFlags();
    if (code != 0 || flag != 1) {
        sigma = 0.1;
    } else {
        double muAffine = kIpsUnset;
        if (measured) {
            TvxIpsIterateInfoMu* trialMu = nullptr;
            if (!readInfo(trialIterate, kInfoMu, &trialMu, ctx, &status)) {
                if (ctx->messenger) {
                    ctx->messenger->printf(1, 1, "Print out iterate <%s>, quality <%d>.\n", "", trialIterate->tag);
                    ctx->messenger->printf(1, 1, "\nPrint out iterate infos.\n");
                    ctx->messenger->printf(1, 1, "\n");
                }
                const int released = held.release();
                return released != 0 ? released : -1;
            }
            muAffine = trialMu->mu;
        }
        sigma = computeSigma(ctx, muAffine, mu, predictor);
    }
    store();
    return held.release();
}

TvxIpsDirectInfoPrimMulDual* TvxIpsDirectMehrotra::predictorProducts(TvxIpsContext* ctx) {
    TvxIpsDirect* predictor = directHolder->direct(kDirectNewton);
    int32_t status = kIpsStatusNormal;
    fatalOn(predictor->infos[kDirectInfoPrimMulDual]->current(ctx, &status), __LINE__);
    if (status != kIpsStatusNormal) return nullptr;
    return static_cast<TvxIpsDirectInfoPrimMulDual*>(predictor->infos[kDirectInfoPrimMulDual]);
}

int TvxIpsDirectMehrotra::directionPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    return ipsStatusOf([&] { return formRhs(ctx, iterate, status); });
}

int TvxIpsDirectMehrotra::formRhs(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNeutral;
    fatalOn(updateSigma(ctx), __LINE__);
    const IterateShape s = iterateShape(ctx);
    PoolVector gVector(ctx, s.n);
    double* g = poolData(gVector);
    int32_t infoStatus = kIpsStatusNormal;
    fatalOn(infos[kDirectInfoRhs]->current(ctx, &infoStatus), __LINE__);
    TvxIpsDirectInfoRhs* r = rhs();
    const double sigma = r->sigma;
    TvxIpsDirectInfoPrimMulDual* products = predictorProducts(ctx);
    if (!products) return -1;

    TvxIpsIterateInfoConsResids* res = nullptr;
    TvxIpsIterateInfoDualDivPrim* ratio = nullptr;
    TvxIpsIterateInfoInvPrimSubInvBound* ix = nullptr;
    TvxIpsIterateInfoDualSubBound* zv = nullptr;
    TvxIpsIterateInfoUbdMul* ubd = nullptr;
    TvxIpsIterateInfoObj* obj = nullptr;
    TvxIpsIterateInfoMu* muInfo = nullptr;
    if (!readInfo(iterate, kInfoConsResids, &res, ctx, status)) return 0;
    if (s.nub > 0 && !readInfo(iterate, kInfoDualDivPrim, &ratio, ctx, status)) return 0;
    if (!readInfo(iterate, kInfoInvPrimSubInvBound, &ix, ctx, status)) return 0;
    if (!readInfo(iterate, kInfoDualSubBound, &zv, ctx, status)) return 0;
    double betaU = 0.0;
    if (s.nub > 0) {
        if (!readInfo(iterate, kInfoUbdMul, &ubd, ctx, status)) return 0;
        if (!readInfo(iterate, kInfoObj, &obj, ctx, status)) return 0;
        betaU = cblas_ddot(s.nub, s.model->u, 1, products->scaledProductW, 1);
    }
    if (!readInfo(iterate, kInfoMu, &muInfo, ctx, status)) return 0;
    const double mu = muInfo->mu;
    *status = kIpsStatusNeutral;

    const int32_t formulation = s.formulation();
    double rho;
    if (residualFactorOverride != kIpsUnset)
        rho = -residualFactorOverride;
    else if (formulation == kIpsSelfDual)
        rho = sigma - 1.0;
    else if (formulation == kIpsPrimalDual)
        rho = -1.0;
    else
        ipsFatal(kTvxIpsDirectMehrotraUnit, __LINE__, -1);
    if (!includeAffine) rho = 0.0;

    if (s.nub > 0) daxpby(s.nub, rho, res->boundResidual, 1, 0.0, r->rhsBound, 1);
    if (s.m > 0) daxpby(s.m, rho, res->primalResidual, 1, 0.0, r->rhsPrimal, 1);
    double beta = 0.0;
    if (s.nub > 0) {
        vecMul(s.nub, ratio->boundPart, r->rhsBound, g);
        beta = cblas_ddot(s.nub, ubd->boundRatioDual, 1, r->rhsBound, 1);
    }
    double* hd = r->rhsDual;
    double* boxed = hd + (s.nub > 0 ? s.boxedColumn(0) : 0);
    if (includeAffine) {
        copyDoubleVector(s.n, zv->values, 1, hd, 1);
        if (s.nub > 0) vecSub(s.nub, boxed, g, boxed);
    } else {
        blasFill(s.n, hd, 0.0);
    }
    const double centring = sigma * mu;
    cblas_daxpy(s.n, -centring, ix->values, 1, hd, 1);
    cblas_daxpy(s.n, 1.0, products->scaledProductX, 1, hd, 1);
    if (s.nub > 0) vecSub(s.nub, boxed, products->scaledProductW, boxed);
    cblas_daxpy(s.n, rho, res->dualResidual, 1, hd, 1);
    if (s.selfDual()) {
        const double tau = *iterate->tauView, kappa = *iterate->kappaView;
        double ht = rho * res->gapResidual + centring / tau;
        if (includeAffine) ht -= kappa;
        if (s.nub > 0) {
            ht += centring * ubd->boundRatioSum;
            if (includeAffine) ht -= obj->boundDotBoundDual;
            ht -= beta + betaU;
        }
        ht -= *products->scaledProductTau;
        *r->rhsTau = ht;
    }
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsDirectMehrotra::completePrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    return ipsStatusOf([&] { return completeDuals(ctx, iterate, status); });
}

int TvxIpsDirectMehrotra::completeDuals(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNormal;
    const IterateShape s = iterateShape(ctx);
    TvxIpsIterateInfoDualDivPrim* ratio = nullptr;
    TvxIpsIterateInfoMu* muInfo = nullptr;
    if (!readInfo(iterate, kInfoDualDivPrim, &ratio, ctx, status)) return 0;
    if (!readInfo(iterate, kInfoMu, &muInfo, ctx, status)) return 0;
    const double q = rhs()->sigma * muInfo->mu;
    TvxIpsDirectInfoPrimMulDual* products = predictorProducts(ctx);
    if (!products) return -1;
    const double affine = includeAffine ? 1.0 : 0.0;
    // d = q/x - (z/x) dx - affine z - P over a part.
    auto complete = [&](int32_t count, const double* x, const double* z, const double* zOverX, const double* dPrimal,
                        const double* second, double* out) {
        for (int32_t j = 0; j < count; ++j) out[j] = q / x[j] - zOverX[j] * dPrimal[j] - affine * z[j] - second[j];
    };
    const int32_t f = s.nfree;
    if (s.kind == kIpsModelConic) {
        const int code = conicDualCompletion(ctx, iterate, this, q, includeAffine != 0, products->scaledProductX, status);
        if (code != 0 || *status != kIpsStatusNormal) return code;
    } else {
        complete(s.n - f, iterate->x + f, iterate->z + f, ratio->values + f, dxView + f, products->scaledProductX + f,
                 dzView + f);
    }
    if (s.nub > 0)
        complete(s.nub, iterate->wView, iterate->vView, ratio->boundPart, dwView, products->scaledProductW, dvView);
    if (s.selfDual())
        complete(1, iterate->tauView, iterate->kappaView, ratio->homogeneousPart, dtauView, products->scaledProductTau,
                 dkappaView);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsDirectMehrotra::finish(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    return ipsStatusOf([&] { return compose(ctx, iterate, status); });
}

int TvxIpsDirectMehrotra::compose(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    if (includeAffine) {
        *status = kIpsStatusNormal;
        return 0;
    }
    const IterateShape s = iterateShape(ctx);
    const bool primalDual = s.formulation() == kIpsPrimalDual;
    int32_t infoStatus = kIpsStatusNormal;
    TvxIpsIterateInfoMu* muInfo = nullptr;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    int code = iterate->getInfoAs(kInfoMu, &muInfo, ctx, &infoStatus);
    if (code == 0) code = iterate->getInfoAs(kInfoConsFeas, &feas, ctx, &infoStatus);
    if (code != 0) return code;
    const double mu = muInfo->mu, gap = feas->gapFeas;

    TvxIpsDirect* predictor = nullptr;
    TvxIpsDirect* complementarity = nullptr;
    int32_t directStatus = kIpsStatusNormal, valid = 0, failed = 0;
    code = runIpsDirectAction(directHolder, kDirectNewton, &predictor, iterate, ctx, &directStatus, &valid, &failed);
    if (code != 0) return code;
    if (!primalDual) {
        code = runIpsDirectAction(directHolder, kDirectComplementarity, &complementarity, iterate, ctx, &directStatus,
                                  &valid, &failed);
        if (code != 0) return code;
    }
    if (!valid || failed) {
        *status = kIpsStepFailedFloored;
        return 0;
    }
    HeldVectors<TvxIpsDirect> held(workDirection, ctx);
    fatalOn(infos[kDirectInfoRhs]->current(ctx, &infoStatus), __LINE__);
    const double sigma = rhs()->sigma;
    double shift = 0.0;
    if (!fixedWeights) {
        shift = std::log10(mu / gap) / 10.0;
        if (shift < -0.5) shift = -0.5;
        if (!(shift < 0.5)) shift = 0.5;
    }
    const double e = primalDual ? 1.0 : 1.0 - sigma + shift;
    auto* update = updateHolder(ctx)->at(0);
    workDirection->copyVectors(ctx, this);
    workDirection->combineVectors(ctx, predictor, e, 1.0);
    if (complementarity) workDirection->combineVectors(ctx, complementarity, 1.0 - e, 1.0);
    double ap = 0.0, ad = 0.0;
    fatalOn(computeStepLengths(update, ctx, iterate, workDirection, &ap, &ad, 1.0, 1.0), __LINE__);
    const double combined = std::sqrt(ap * ad);
    bool predictorOnly = false;
    if (sigma > 0.0 && sigma < 1.0) {
        workDirection->copyVectors(ctx, predictor);
        fatalOn(computeStepLengths(update, ctx, iterate, workDirection, &ap, &ad, 1.0, 1.0), __LINE__);
        if (std::sqrt(ap * ad) / combined > 5.0) {
            copyVectors(ctx, predictor);
            predictorOnly = true;
        }
    }
    if (!predictorOnly) {
        const double o = primalDual ? 1.0 : 1.0 - sigma + shift;
        combineVectors(ctx, predictor, o, 1.0);
        if (complementarity) combineVectors(ctx, complementarity, sigma, 1.0);
    }
    code = held.release();
    if (code != 0) return code;
    *status = kIpsStatusNormal;
    return 0;
}

int createIpsDirectMehrotra(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder) {
    TvxIpsDirectMehrotra* d = nullptr;
    int code = createObject(&d, holder);
    *out = d;
    if (code != 0) return code;
    code = ipsStatusOf([&] { return d->createInfos(ctx); });
    if (code == 0) code = createIpsIterate(&d->trialIterate, ctx);
    if (code == 0) code = createIpsDirectBase(&d->workDirection, ctx, holder);
    return code;
}

int declareMehrotraParams(TvxParams& params) {
    int code = params.declareIntegerRange("Ips/Action/DirectMehrotra/GammaRule", "", -1, 4, -1, "");
    if (code == 0) code = params.declareNumberRange("Ips/Action/DirectMehrotra/Centrality", "", 0.0, 0, 1.0, 0, 0.5, "");
    return code;
}

}  // namespace Tarvo
