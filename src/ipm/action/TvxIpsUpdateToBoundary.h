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
    // min(P, D) it is (1 - min(P, D)) r_d. *spoilt when the separate steps would leave more
    // than twice the common step's residual (measured at the separate-steps point, in the
    // statistics action's scratch iterate); the primal progress they buy then costs the dual
    // residual more than it gains, and near the end leaves it stalled above its tolerance
    // while mu vanishes. The direction's step values are left at P and D. 0, or a code.
    int separateStepsSpoilDualResidual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                       double primal, double dual, bool* spoilt);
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
