#pragma once
// The step-length routines shared by the update actions, the directions and the starting
// points: the ratio test to the boundary, the largest primal and dual steps with their
// blocking entries, the fraction rule that turns them into step lengths, and the rescaling
// of a homogeneous trial point after unequal primal and dual steps. The direction is given
// by its step vectors; the routines write its seven step values.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsIterate;
struct TvxIpsStepVectors;

inline constexpr const char* kTvxIpsUpdateUnit = "src/Ips/Action/TvxIpsUpdate";

// Over entries start .. start + count - 1: the largest step <= 1 keeping v + step d >= 0 and
// the first entry attaining it (step 1, index -1 without a negative d). count 0 leaves the
// outputs as they are; a negative count returns -1. 0 otherwise.
int ratioTestToBoundary(int32_t count, int32_t start, const double* v, const double* d, double* step,
                        int32_t* index);
// The largest primal and dual steps (at most 1) with their blocking indices and, in the
// self-dual formulation, the limits of tau and kappa. Linear and quadratic models under the
// primal-dual and self-dual formulations test x and z from the first non-free entry (tau and
// kappa apart); conic models test the orthant and the cone heads. The direction's step values
// are 1e99 afterwards. 0 or a ratio test's code.
int maxStepsToBoundary(TvxIpsAction* action, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsStepVectors& direction,
                       double* primalBound, double* dualBound, int32_t* primalIndex, int32_t* dualIndex,
                       double* tauLimit, double* kappaLimit);
// The primal and dual step lengths: the largest steps times fractions between lower and
// upper chosen from the complementarity of the blocking pairs at the full step (the midpoint
// when the fractions are equal or nothing blocks); in the self-dual formulation the steps are
// also capped by the tau and kappa limits. The direction's step values are 1e99 afterwards.
// 0, -1 under the primal or dual formulation, or the code of a failing step.
int computeStepLengths(TvxIpsAction* action, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsStepVectors& direction,
                       double* primalStep, double* dualStep, double lower, double upper);
// Self-dual formulation: after a step with primal length a and dual length b, brings the
// trial point's primal and dual parts to one tau (the smaller one). Nothing otherwise. 0.
int scaleHomogeneousStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, const TvxIpsStepVectors& direction,
                         TvxIpsIterate* trial, double primalStep, double dualStep);

}  // namespace Tarvo
