#include "ipm/TvxIpsBase.h"

#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"

namespace Tarvo {
namespace {

const char* const kSolutionStatusNames[] = {
    "ENM_SOL_STATUS_OPTIMAL",          "ENM_SOL_STATUS_NEAR_OPTIMAL",          "ENM_SOL_STATUS_PRIM_INFEAS_CER",
    "ENM_SOL_STATUS_DUAL_INFEAS_CER",  "ENM_SOL_STATUS_NEAR_PRIM_INFEAS_CER",  "ENM_SOL_STATUS_NEAR_DUAL_INFEAS_CER",
    "ENM_SOL_STATUS_NOT_AVAILABLE",    "ENM_SOL_STATUS_PRIM_FEAS",             "ENM_SOL_STATUS_DUAL_FEAS",
};

// Prepares the action and runs its computation under its clock; no action means no point.
int runStart(TvxIpsStart* action, TvxIpsContext& context, TvxIpsIterate* iterate, int32_t& status) {
    if (!action) {
        status = kIpsNoStartPoint;
        return 0;
    }
    int code = action->prepare(context);
    if (code != 0) return code;
    action->clock->start(context.clockKind);
    code = action->compute(context, iterate, status);
    action->clock->stop();
    ++action->callCount;
    return code;
}

}  // namespace

const char* solutionStatusName(int32_t status) {
    return status >= 0 && status <= 8 ? kSolutionStatusNames[status] : "ENM_SOL_STATUS_UNKNOWN";
}

TvxIpsAction::TvxIpsAction() {
    const int status = createClock(&clock, kClockIdle);
    if (status != 0) ipsFatal(kTvxIpsBaseUnit, __LINE__, status);
}

TvxIpsAction::~TvxIpsAction() { freeClock(clock); }

int TvxIpsAction::prepare(TvxIpsContext& context) {
    if (initialized) return 0;
    initialized = 1;
    clock->reset();
    callCount = 0;
    return hasInitialize() ? initialize(context) : 0;
}

int TvxIpsBase::copyUnsupported(double*) { ipsFatal(kTvxIpsBaseUnit, __LINE__, -1); }

int TvxIpsBase::computeStartPoint(TvxIpsIterate* iterate) {
    int32_t result = kIpsStatusNormal;
    int code = runStart(startHolder.current(), *context, iterate, result);
    if (code != 0) return code;
    if (result == kIpsStatusNormal) return 0;
    if (startHolder.kind != 0) {
        if (context->messenger) context->messenger->printf(kMsgStart, 2, "%s", "Use [trivial] start.\n");
        result = kIpsStatusNormal;
        startHolder.kind = 0;
        code = runStart(startHolder.current(), *context, iterate, result);
        if (code != 0) return code;
        if (result == kIpsStatusNormal) return 0;
    }
    if (context->messenger) context->messenger->printf(kMsgModel, 1, "%s", "Failed to compute the starting point.\n");
    status = kIpsNoStartPoint;
    return 0;
}

}  // namespace Tarvo
