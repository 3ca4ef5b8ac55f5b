#pragma once
// The stopping test of linear models: after every iteration it classifies the iterate by
// its quality tag, ends the run with a termination code (optimal, infeasible, unbounded,
// ill-posed, limits, instability, slow convergence) or asks for a restart when progress
// stalls, and sets the progress flag the linear systems read.
#include <cstdint>

#include "ipm/action/TvxIpsStop.h"

namespace Tarvo {

class TvxParams;

class TvxIpsStopLinear : public TvxIpsStop {
public:
    TvxIpsStopLinear(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsStop(0, holder, clockKind) {}

    int hasInit() override { return ipsAnswerYes(); }
    // Reads the parameters and clears the counters. 0.
    int init(TvxIpsContext* ctx) override;
    int hasUpdate() override { return ipsAnswerYes(); }
    // Reads the parameters again; the counters stay. 0.
    int update(TvxIpsContext* ctx) override;

    int hasTestPrimal() override { return ipsAnswerYes(); }
    // Optimal on the four feasibility tolerances, else the limits with the history count.
    int testPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination) override;
    int hasTestPrimalDual() override { return ipsAnswerYes(); }
    int testPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination) override;
    int hasTestSelfDual() override { return ipsAnswerYes(); }
    int testSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination) override;
    // accepted 1 when the four feasibility measures and mu relative to the starting mu are
    // below the tolerances; the decision and the measures are logged (category 9, level 4).
    int checkOptimality(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* accepted) override;

    double primFeasTol = kIpsUnset;
    double dualFeasTol = kIpsUnset;
    double gapFeasTol = kIpsUnset;
    double infeasTol = kIpsUnset;
    double muTol = kIpsUnset;
    double ratioTol = kIpsUnset;
    double nearFeasFactor = kIpsUnset;
    int32_t iterLimit = 2147483647;
    int32_t riseCount = 0;      // checks at which the merit rose in the final phase
    int32_t stallCount = 0;     // checks at which the iterate stalled
    int32_t bandCount = 0;      // checks spent near the tolerances
    int32_t bandIteration = 0;  // iteration of the last check counted in bandCount
    int32_t countdown = -1;     // checks left before slow convergence; -1 not armed

private:
    int readParams(TvxIpsContext* ctx);
    // The tests' common reading of the iterate; *ready 0 when an information gave no value.
    struct Measures;
    int prepare(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, bool selfDual, Measures* m, bool* ready);
    // The limits in order: iteration limit, stop request, Ctrl-C, time. true when one holds.
    bool limitReached(TvxIpsContext* ctx, int32_t iterations, int32_t* termination) const;
    // The rules the primal-dual and self-dual tests share after their optimality and
    // infeasibility rules: progress flag, instability, stall. true when the test ends.
    bool progressRules(const Measures& m, double rho, TvxIpsIterate* iterate, int32_t* status, int32_t* termination);
    // u, p below primal x PrimFeas, d below dual x DualFeas, g below gap x GapFeas.
    bool feasibleWithin(const Measures& m, double primal, double dual, double gap) const;
    void nearInfeasibleTags(const Measures& m, TvxIpsIterate* iterate) const;
};

// Declares the eight "Ips/Action/StopLinear/..." parameters. 0 or the first failing code.
int declareStopLinearParameters(TvxParams& params);
// Factory of the Stop holder's kind 0.
int createIpsStopLinear(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);

}  // namespace Tarvo
