#pragma once
// Base of the starting-point actions (kinds 0 trivial, 1 balance, 2 given, 3
// predictor-corrector, 4 Als; 5 = none) and the start-point routine every solver runs.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsBase;
class TvxIpsIterate;

inline constexpr const char* kTvxIpsStartUnit = "src/Ips/Action/TvxIpsStart";

class TvxIpsStart : public TvxIpsAction {
public:
    TvxIpsStart(TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind)
        : TvxIpsAction(kTvxIpsStartUnit, holder, kind, clockKind) {}

    // Status 10002 when the iterate lies strictly inside its cone, else -8207. 0.
    virtual int checkStart(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasUpdate() { return ipsAnswerNo(); }
    virtual int update(TvxIpsContext* ctx);
    virtual int hasPrint() { return ipsAnswerNo(); }
    virtual int print(TvxIpsContext* ctx);
    // Fill the iterate for one formulation.
    virtual int hasBuildPrimal() { return ipsAnswerNo(); }
    virtual int buildPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasBuildDual() { return ipsAnswerNo(); }
    virtual int buildDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasBuildPrimalDual() { return ipsAnswerNo(); }
    virtual int buildPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasBuildSelfDual() { return ipsAnswerNo(); }
    virtual int buildSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // Post-process an accepted start for one formulation.
    virtual int hasAdjustPrimal() { return ipsAnswerNo(); }
    virtual int adjustPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasAdjustDual() { return ipsAnswerNo(); }
    virtual int adjustDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasAdjustPrimalDual() { return ipsAnswerNo(); }
    virtual int adjustPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasAdjustSelfDual() { return ipsAnswerNo(); }
    virtual int adjustSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);

    // Fills the iterate with a starting point; the status is 10002 for a usable one. The
    // build of the solver's formulation (first bit of 1, 2, 4, 8; none is TvxFatalError -1),
    // then finish when it gave 10002. 0 or the first fault code.
    virtual int run(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // checkStart, then the adjust operation of the first formulation that provides one while
    // the status is 10002. 0 or a fault code.
    int finish(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);

    double startValue = 1.0;  // dual slacks of the plain dual guess; primal and dual of the balanced start
    double freeValue = 0.0;   // multipliers and free variables of the balanced start
    TvxIpsIterate* workIterate = nullptr;  // created and freed by the kinds that use it
};

// Enables the holder and sets its kind from "Ips/Action/Start/Type"; -1 follows the
// formulation: primal-dual 1, self-dual 3, primal or dual 0 (none: TvxFatalError -1). 0.
int readIpsStartType(TvxIpsActionHolder* holder, TvxIpsContext* ctx);
// The dual slacks of a start whose x and y are set: with t = c - Aᵀy (plus Qx), z_j =
// max(t_j, 0) on the lower-bounded columns, and on a boxed column z_j = t_j, v = 0 for t_j >=
// 0, else z_j = 0, v = -t_j; free columns untouched. The work iterate takes pool vectors for
// the evaluation and gives them back. Status 10002 (10001 when the residual was not usable).
// 0 or a code; pool and information failures are TvxFatalError with their code.
int buildStartingIterate(TvxIpsStart* start, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsIterate* work,
                         int32_t* status);
// Tries a plain dual part (y from the signs of b so that bᵀy is the sum of the upper bounds,
// z the start value, free columns 0) and keeps it only when it cuts the objective gap a
// thousandfold or brings mu a hundred times closer to 1 (with -100 < mu < 1); otherwise the
// iterate is restored from the work iterate, which must hold vectors. 0 or a code.
int centerStartingIterate(TvxIpsStart* start, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsIterate* work);
// "Print out iterate <Initial point>, quality <tag>." and the empty iterate-information block
// through the context's messenger (level 7), as the starting points end.
void printInitialPoint(TvxIpsContext* ctx, const TvxIpsIterate* iterate);

// Runs the Start holder's current action (initialised once, timed, counted) on the iterate;
// when its point is not usable and its kind is not 0, says "Use [trivial] start." and runs
// kind 0 the same way; when that fails too, says "Failed to compute the starting point." and
// sets the solver's status to -8206. Returns 0 or the fault code of an action (the status
// untouched then).
int computeStartingPoint(TvxIpsBase* solver, TvxIpsIterate* iterate);

}  // namespace Tarvo
