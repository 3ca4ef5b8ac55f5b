#pragma once
// The step to the boundary: primal and dual step lengths as fractions of the distance to the
// boundary of the orthant, an equal-step and a separate-steps candidate compared by Mu or
// Merit, and the step taken simply or by a backtracking line search that keeps the trial
// point in a neighbourhood of the central path. The step values of the direction end as the
// steps actually taken.
#include <cstdint>

#include "ipm/action/TvxIpsUpdate.h"

namespace Tarvo {

inline constexpr const char* kTvxIpsUpdateToBoundaryUnit = "src/Ips/Action/TvxIpsUpdateToBoundary";

class TvxIpsUpdateToBoundary : public TvxIpsUpdate {
public:
    explicit TvxIpsUpdateToBoundary(TvxIpsActionHolder* holder) : TvxIpsUpdate(holder, 0) {}

    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext* ctx) override;
    int hasInit() override { return ipsAnswerYes(); }
    // The fractions (swapped when max < min), EqualStep and the rule; -1 for a rule outside
    // 0..2.
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasClear() override { return ipsAnswerYes(); }
    int clear() override;
    int hasPrint() override { return ipsAnswerYes(); }
    int print() override { return 0; }
    int hasUpdatePrimal() override { return ipsAnswerYes(); }
    int updatePrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                     int32_t* status) override;
    int hasUpdatePrimalDual() override { return ipsAnswerYes(); }
    int updatePrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                         int32_t* status) override;
    int hasUpdateSelfDual() override { return ipsAnswerYes(); }
    int updateSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                       int32_t* status) override;

    // The line search when useLineSearch is set, else the simple step.
    int takeStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                 int32_t* status);
    int takeSimpleStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                       int32_t* status);
    int takeNeighbourhoodStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                              TvxIpsIterate* trial, int32_t* status);

    double minDirectScalar = kIpsUnset;
    double maxDirectScalar = kIpsUnset;
    int32_t updateRule = 3;
    TvxIpsIterate* tentEqIterate = nullptr;
    TvxIpsIterate* tentDiffIterate = nullptr;

private:
    // In a quadratic model x enters the dual residual through Q x: after separate steps P
    // (primal) and D (dual) it is (1 - D) r_d + (P - D) Q dx, after the common step
    // m = min(P, D) it is (1 - m) r_d. Separate steps buy primal (or dual) progress with a
    // dual residual that near the end stays stalled above its tolerance while mu vanishes. The
    // longer of the two steps is shortened, toward m, just as far as keeps every entry of
    // the dual residual within twice the common step's largest, (1 - m) ||r_d||: the residual
    // taken to move linearly from the common step's to the separate steps' (r_d + D (Aᵀdy +
    // dz') - P Q dx) as the longer step grows. 0, or a code.
    int limitLongerStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, double* primal,
                        double* dual);
    int updateBoth(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                   int32_t* status);
    int lineSearch(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                   int32_t* status);
    // The simple step of conic models: the step values shortened by LineSearchStepSize (at
    // most 0.9 once nearly feasible), no interior test.
    int conicSimpleStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                        int32_t* status);
};

int createIpsUpdateToBoundary(TvxIpsAction** out, TvxIpsContext* ctx, TvxIpsActionHolder* holder);
// Each step value becomes the step actually taken from `from` to `to` at the first entry
// where its part of the direction moves (0 when it does not move); nothing when from is to.
int recoverStepLengths(TvxIpsContext* ctx, const TvxIpsIterate* from, TvxIpsDirect* direction, const TvxIpsIterate* to);
// Multiplies the step values by f after replacing those that do not apply to the
// formulation by 1e99; nothing when f is exactly 1.
void scaleSteps(TvxIpsContext* ctx, TvxIpsDirect* direction, double f);
// "Ips/Action/UpdateToBoundary/...". 0 or the first failing declaration's code.
int declareUpdateToBoundaryParams(TvxParams& params);

}  // namespace Tarvo
