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

    // Fills the iterate with a starting point; the status is 10002 for a usable one. 0 or a
    // fault code.
    virtual int run(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) = 0;
};

// Runs the Start holder's current action (initialised once, timed, counted) on the iterate;
// when its point is not usable and its kind is not 0, says "Use [trivial] start." and runs
// kind 0 the same way; when that fails too, says "Failed to compute the starting point." and
// sets the solver's status to -8206. Returns 0 or the fault code of an action (the status
// untouched then).
int computeStartingPoint(TvxIpsBase* solver, TvxIpsIterate* iterate);

}  // namespace Tarvo
