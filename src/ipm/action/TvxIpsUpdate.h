#pragma once
// The step-length routines shared by the update actions, the directions and the starting
// points: the ratio test to the boundary, the largest primal and dual steps with their
// blocking entries, the fraction rule that turns them into step lengths, and the rescaling
// of a homogeneous trial point after unequal primal and dual steps. The direction is given
// by its step vectors; the routines write its seven step values.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsDirect;
class TvxIpsIterate;
class TvxMultiClock;
class TvxParams;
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

// The same routines on a direction of the Direct family: its vectors, with its step values
// written back.
int maxStepsToBoundary(TvxIpsAction* action, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                       double* primalBound, double* dualBound, int32_t* primalIndex, int32_t* dualIndex,
                       double* tauLimit, double* kappaLimit);
int computeStepLengths(TvxIpsAction* action, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                       double* primalStep, double* dualStep, double lower, double upper);
int scaleHomogeneousStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, const TvxIpsDirect* direction,
                         TvxIpsIterate* trial, double primalStep, double dualStep);
// The smallest step value that applies to the formulation below threshold: the direction's
// print (category 6, level 7) and status -8201. Otherwise 10002 (linear and quadratic
// models). 0.
int checkUpdateStep(TvxIpsAction* action, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                    int32_t* status, double threshold);
// Whether the iterate stepped along the direction with its step values (into the statistics
// action's scratch iterate) keeps every cone's x and z beyond the interior tolerance.
bool conicStepStaysInside(TvxIpsContext* ctx, const TvxIpsIterate* iterate, const TvxIpsDirect* direction);

// Base of the update actions: chooses step lengths along a direction, writes them into the
// direction's step values and produces the trial iterate. Callers override the behaviour
// flags for one update and restore them (savedFlags is their save area).
class TvxIpsUpdate : public TvxIpsAction {
public:
    // Creates the multiclock (TvxFatalError with its creation code).
    TvxIpsUpdate(TvxIpsActionHolder* holder, int32_t kind);
    ~TvxIpsUpdate() override;

    virtual int hasClear() { return ipsAnswerNo(); }
    virtual int clear();
    virtual int hasPrint() { return ipsAnswerNo(); }
    virtual int print();
    virtual int hasAdjustStepPrimal() { return ipsAnswerNo(); }
    virtual int adjustStepPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, int32_t* status);
    virtual int hasAdjustStepDual() { return ipsAnswerNo(); }
    virtual int adjustStepDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, int32_t* status);
    virtual int hasAdjustStepPrimalDual() { return ipsAnswerNo(); }
    virtual int adjustStepPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                     int32_t* status);
    virtual int hasAdjustStepSelfDual() { return ipsAnswerNo(); }
    virtual int adjustStepSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                   int32_t* status);
    virtual int hasUpdatePrimal() { return ipsAnswerNo(); }
    virtual int updatePrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                             int32_t* status);
    virtual int hasUpdateDual() { return ipsAnswerNo(); }
    virtual int updateDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                           int32_t* status);
    virtual int hasUpdatePrimalDual() { return ipsAnswerNo(); }
    virtual int updatePrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                                 TvxIpsIterate* trial, int32_t* status);
    virtual int hasUpdateSelfDual() { return ipsAnswerNo(); }
    virtual int updateSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                               TvxIpsIterate* trial, int32_t* status);

    // First use: initialised, clocks and count cleared, the four flags 0 (the save area
    // kept), then init. 0 or its code; nothing when initialised.
    int ensureInitialized(TvxIpsContext* ctx);
    // The formulation's update, timed and counted. 0 or its code (clocks left running).
    int runUpdate(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                  int32_t* status);
    void clearRunState() override;
    // The four flags into and out of the save area.
    void saveFlags();
    void restoreFlags();

    TvxMultiClock* clocks = nullptr;
    int32_t updateCount = 0;
    int32_t equalStep = 0;
    int32_t nearFeasible = 0;
    int32_t useLineSearch = 0;
    int32_t useMaxScalar = 0;
    int32_t savedFlags[4] = {0, 0, 0, 0};
};

// The Update holder with kind 0, the step to the boundary. 0, -2 or a creation code.
int createIpsUpdateHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx);
// Runs item `kind` once (initialising it on first use) and marks the trial iterate's
// informations stale. flag 1 and 0 on status 10002; any other status is returned as the
// result (flag 0); faults are returned.
int runIpsUpdateAction(TvxIpsActionHolder* holder, int32_t kind, TvxIpsContext* ctx, TvxIpsIterate* iterate,
                       TvxIpsDirect* direction, TvxIpsIterate* trial, int32_t* flag);
// Resets the holder's actions: disabled, reset pairs, initialised 0, clocks, count, flags and
// save area cleared.
int resetIpsUpdateHolder(TvxIpsActionHolder* holder, TvxIpsContext* ctx);

}  // namespace Tarvo
