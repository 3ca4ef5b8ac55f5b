#pragma once
// The direction kinds of the Direct holder: the Newton family (Newton, complementarity and
// centrality directions, which differ only in their centring parameter sigma and residual
// factor rho), the Mehrotra predictor-corrector and the Gondzio multiple-corrector direction.
#include <cstdint>
#include <utility>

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

inline constexpr const char* kTvxIpsDirectGondzioUnit = "src/Ips/Action/TvxIpsDirectGondzio";

// Multiple centrality correctors on top of the Mehrotra direction. One pass (both stages)
// takes an enlarged trial step along the last accepted direction, forms a corrector pushing
// every complementarity product into a box around sigma mu, solves it with the current
// factorisation and keeps base + corrector (weight 1, or the best of eight weights scanned on
// worker threads) when it lengthens the steps or lowers mu enough; a rejected pass restores
// the last accepted direction. Statuses after a pass: 10002 accepted, 10004 rejected, 10001
// no correction made (the direction holds the Mehrotra one, or the last accepted one).
class TvxIpsDirectGondzio : public TvxIpsDirect {
public:
    // The eight weights of the search, accumulated by repeated addition of the step.
    static constexpr int32_t kWeightCount = 8;
    static constexpr double kWeightStep = 0.1143857142857143;

    explicit TvxIpsDirectGondzio(TvxIpsDirectHolder* holder) : TvxIpsDirect(kDirectGondzio, holder) {}

    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext* ctx) override;
    int hasInit() override { return ipsAnswerYes(); }
    // Right-hand side prepared, one work direction per solver thread, the parameters read
    // (no corrections on conic models). 0, -2 or a creation code.
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasClear() override { return ipsAnswerYes(); }
    // After each iteration: the correction limit re-read, the count 0, pool vectors back.
    int clear(TvxIpsContext* ctx) override;
    int hasPrint() override { return ipsAnswerYes(); }
    int print(TvxIpsContext*, TvxMessenger*, int32_t, int32_t) override { return 0; }
    int hasDirectionPrimalDual() override { return ipsAnswerYes(); }
    int directionPrimalDual(TvxIpsContext* ctx, TvxIpsIterate*, int32_t* status) override {
        return ipsStatusOf([&] { return formCorrectorRhs(ctx, status); });
    }
    int hasDirectionSelfDual() override { return ipsAnswerYes(); }
    int directionSelfDual(TvxIpsContext* ctx, TvxIpsIterate*, int32_t* status) override {
        return ipsStatusOf([&] { return formCorrectorRhs(ctx, status); });
    }
    int hasCheck() override { return ipsAnswerYes(); }
    int check(TvxIpsContext*, TvxIpsIterate*, int32_t* status) override { return ipsDirectNoOp(status); }
    int hasCompletePrimalDual() override { return ipsAnswerYes(); }
    int completePrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override {
        return ipsStatusOf([&] { return completeCorrector(ctx, iterate, status); });
    }
    int hasCompleteSelfDual() override { return ipsAnswerYes(); }
    int completeSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override {
        return ipsStatusOf([&] { return completeCorrector(ctx, iterate, status); });
    }
    int hasFinish() override { return ipsAnswerYes(); }
    int finish(TvxIpsContext*, TvxIpsIterate*, int32_t* status) override { return ipsDirectNoOp(status); }

    // First stage of a pass: trial point, targets and the corrector's right-hand side.
    // 0 or a code (faults raise TvxFatalError); -1 when mu of the current iterate is missing.
    int formCorrectorRhs(TvxIpsContext* ctx, int32_t* status);
    // Second stage: the dual parts of the corrector, then the assessment.
    int completeCorrector(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // Keeps base + corrector (status 10002) or restores the base (10004).
    int assessCorrector(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // With the limit still -1: 1 correction when a factorisation costs more than a threshold
    // number of solves (10 when n/m > 10, else 5), else 0; logged and stored in the
    // parameter list. The costs are the back ends' operation counts (a factorisation's
    // weighed by a third), never wall times: one input gives one choice on any machine load.
    void adaptMaxCorrections(TvxIpsContext* ctx);
    // The eight candidate weights in scan order; the range [first, last) of them a worker
    // thread scans (the last thread up to the end).
    static void candidateWeights(double* weights);
    static std::pair<int32_t, int32_t> weightRange(int32_t thread, int32_t threads);
    // Target deviation of one product from the box [lo, hi], floored at -hi.
    static double deviation(double q, double lo, double hi);

    // Results of the weight search, one entry per solver thread.
    struct WeightResult {
        double score = 0.0, primalStep = 0.0, dualStep = 0.0, weight = 0.0;
    };

    TvxIpsIterate* trialIterate = nullptr;
    TvxIpsDirect* baseDirection = nullptr;
    TvxIpsDirect** workDirections = nullptr;
    int32_t threadCount = 0;  // entries of workDirections (the solver's threads at init)
    int32_t corrections = 0;
    int32_t maxCorrections = 0;
    int32_t totalCorrections = 0;
    int32_t acceptedCount = 0;
    double* target = nullptr;       // n
    double* boundTarget = nullptr;  // nub
    double homogeneousTarget = 0.0;
    int32_t qualityType = 2;
    double baseStepPrimal = kIpsUnset, baseStepDual = kIpsUnset;
    double trialMu = kIpsUnset;
    int32_t compositeRule = 0;
    WeightResult* weightResults = nullptr;  // threadCount entries
    int32_t searchThreads = 0;              // threads of the last weight search
    // Entries of the iterate times weights that one thread of the search must have: below
    // it a thread costs more than it saves (tests lower it to split a small search).
    static inline double scanWorkPerThread = 4e5;

private:
    // Pool vectors of the pass (base, trial iterate, targets), taken once per iteration.
    void acquirePassVectors(TvxIpsContext* ctx);
    int releasePassVectors(TvxIpsContext* ctx);
    // U on (from, along) into the trial iterate with the corrector's flags (maximal scaled
    // steps, no line search, unequal steps unless EqualStep). true when a trial point came.
    bool trialUpdate(TvxIpsContext* ctx, TvxIpsIterate* from, TvxIpsDirect* along);
    // this = base + w this with the best weight of the eight (false: no positive score).
    bool searchWeights(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* primalStep, double* dualStep);
    void freeWorkDirections(TvxIpsContext* ctx);
};

int createIpsDirectGondzio(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);

int createIpsDirectMehrotra(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);
// "Ips/Action/DirectMehrotra/GammaRule" and "Centrality". 0 or the first failing code.
int declareMehrotraParams(TvxParams& params);
// "Ips/Action/DirectGondzio/...". 0 or the first failing code.
int declareGondzioParams(TvxParams& params);

int createIpsDirectNewton(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);
int createIpsDirectComplementarity(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);
int createIpsDirectCentrality(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);

}  // namespace Tarvo
