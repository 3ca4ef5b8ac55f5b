#pragma once
// The direction kinds of the Direct holder: the Newton family (Newton, complementarity and
// centrality directions, which differ only in their centring parameter sigma and residual
// factor rho), the Mehrotra predictor-corrector and the Gondzio multiple-corrector direction.
#include <cstdint>

#include "ipm/action/TvxIpsDirect.h"

namespace Tarvo {

inline constexpr const char* kTvxIpsDirectNewtonUnit = "src/Ips/Action/TvxIpsDirectNewton";

// The Newton step of the perturbed optimality conditions with sigma from the right-hand-side
// information and rho = -1 (primal, primal-dual) or sigma - 1 (self-dual) unless overridden.
class TvxIpsDirectNewton : public TvxIpsDirect {
public:
    TvxIpsDirectNewton(int32_t kind, TvxIpsDirectHolder* holder) : TvxIpsDirect(kind, holder) {}

    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext* ctx) override;
    int hasInit() override { return ipsAnswerYes(); }
    // Prepares the right-hand side, clears the override and reads the initial sigma.
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasClear() override { return ipsAnswerYes(); }
    int clear(TvxIpsContext*) override { return 0; }
    int hasPrint() override { return ipsAnswerYes(); }
    int print(TvxIpsContext*, TvxMessenger*, int32_t, int32_t) override { return 0; }
    int hasDirectionPrimal() override { return ipsAnswerYes(); }
    int directionPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int hasDirectionPrimalDual() override { return ipsAnswerYes(); }
    int directionPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int hasDirectionSelfDual() override { return ipsAnswerYes(); }
    int directionSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override {
        return directionPrimalDual(ctx, iterate, status);
    }
    int hasCheck() override { return ipsAnswerYes(); }
    int check(TvxIpsContext*, TvxIpsIterate*, int32_t* status) override { return ipsDirectNoOp(status); }
    int hasCompletePrimal() override { return ipsAnswerYes(); }
    int completePrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int hasCompletePrimalDual() override { return ipsAnswerYes(); }
    int completePrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int hasCompleteSelfDual() override { return ipsAnswerYes(); }
    int completeSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override {
        return completePrimalDual(ctx, iterate, status);
    }
    int hasFinish() override { return ipsAnswerYes(); }
    int finish(TvxIpsContext*, TvxIpsIterate*, int32_t* status) override { return ipsDirectNoOp(status); }
    int32_t refineSolve() const override { return 1; }

    // The centring parameter and the residual factor of the kind.
    virtual double currentSigma(TvxIpsContext* ctx);
    virtual double residualFactor(TvxIpsContext* ctx, double sigma);
    // Stores sigma into the right-hand-side information (prepared and made current first).
    void setSigma(TvxIpsContext* ctx, double sigma);

    TvxIpsIterate* workIterate = nullptr;
    double residualFactorOverride = kIpsUnset;

private:
    // The operations' bodies; they return codes and may raise TvxFatalError.
    int formPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    int formPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    int completeBoth(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    int completeFromDuals(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
};

// The pure centring step: sigma 1, rho 0.
class TvxIpsDirectCentrality : public TvxIpsDirectNewton {
public:
    explicit TvxIpsDirectCentrality(TvxIpsDirectHolder* holder) : TvxIpsDirectNewton(kDirectCentrality, holder) {}
    double currentSigma(TvxIpsContext*) override { return 1.0; }
    double residualFactor(TvxIpsContext*, double) override;
};

// The pure complementarity (affine-scaling) step: sigma 0, rho 0.
class TvxIpsDirectComplementarity : public TvxIpsDirectNewton {
public:
    explicit TvxIpsDirectComplementarity(TvxIpsDirectHolder* holder)
        : TvxIpsDirectNewton(kDirectComplementarity, holder) {}
    double currentSigma(TvxIpsContext*) override;
    double residualFactor(TvxIpsContext*, double) override;
};

// The zero of the complementarity kind's sigma and rho and of the centrality kind's rho.
double ipsDirectNewtonZero();

inline constexpr const char* kTvxIpsDirectMehrotraUnit = "src/Ips/Action/TvxIpsDirectMehrotra";

// The predictor-corrector direction: sigma from a trial step along the holder's Newton
// direction (the affine predictor, centring 0), a right-hand side carrying the predictor's
// second-order term and, unless the affine terms are included, the composition with the
// predictor (and the complementarity direction under the self-dual formulation).
class TvxIpsDirectMehrotra : public TvxIpsDirect {
public:
    explicit TvxIpsDirectMehrotra(TvxIpsDirectHolder* holder) : TvxIpsDirect(kDirectMehrotra, holder) {}

    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext* ctx) override;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasClear() override { return ipsAnswerYes(); }
    int clear(TvxIpsContext*) override { return 0; }
    int hasPrint() override { return ipsAnswerYes(); }
    int print(TvxIpsContext*, TvxMessenger*, int32_t, int32_t) override { return 0; }
    int hasDirectionPrimalDual() override { return ipsAnswerYes(); }
    int directionPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int hasDirectionSelfDual() override { return ipsAnswerYes(); }
    int directionSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override {
        return directionPrimalDual(ctx, iterate, status);
    }
    int hasCheck() override { return ipsAnswerYes(); }
    int check(TvxIpsContext*, TvxIpsIterate*, int32_t* status) override { return ipsDirectNoOp(status); }
    int hasCompletePrimalDual() override { return ipsAnswerYes(); }
    int completePrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int hasCompleteSelfDual() override { return ipsAnswerYes(); }
    int completeSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override {
        return completePrimalDual(ctx, iterate, status);
    }
    int hasFinish() override { return ipsAnswerYes(); }
    int finish(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;

    // Chooses sigma (the override, or the rule from a trial step along the predictor) and
    // stores it in the right-hand-side information. 0 or a code.
    int updateSigma(TvxIpsContext* ctx);
    // sigma of the rule from the affine and current mu and the predictor's step values.
    double computeSigma(TvxIpsContext* ctx, double muAffine, double mu, const TvxIpsDirect* predictor);

    TvxIpsIterate* trialIterate = nullptr;
    TvxIpsDirect* workDirection = nullptr;
    int32_t gammaRule = 1;
    double sigmaOverride = kIpsUnset;
    double residualFactorOverride = kIpsUnset;
    int32_t includeAffine = 1;
    int32_t fixedWeights = 0;

private:
    int formRhs(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    int completeDuals(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    int compose(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    int chooseSigma(TvxIpsContext* ctx);
    // The Newton direction's products, made current (-1 when they did not compute).
    TvxIpsDirectInfoPrimMulDual* predictorProducts(TvxIpsContext* ctx);
};

int createIpsDirectMehrotra(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);
// "Ips/Action/DirectMehrotra/GammaRule" and "Centrality". 0 or the first failing code.
int declareMehrotraParams(TvxParams& params);
// "Ips/Action/DirectGondzio/...". 0 or the first failing code.
int declareGondzioParams(TvxParams& params);

int createIpsDirectNewton(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);
int createIpsDirectComplementarity(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);
int createIpsDirectCentrality(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);

}  // namespace Tarvo
