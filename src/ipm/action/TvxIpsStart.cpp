#include "ipm/action/TvxIpsStart.h"

#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

// Prepares the action and runs it under its clock; no action means no point.
int runStart(TvxIpsAction* action, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNormal;
    auto* start = static_cast<TvxIpsStart*>(action);
    if (!start) {
        *status = kIpsNoStartingPoint;
        return 0;
    }
    int code = initIpsAction(start, ctx);
    if (code != 0) return code;
    if (start->clock) start->clock->start(ctx->clockKind);
    code = start->run(ctx, iterate, status);
    if (start->clock) start->clock->stop();
    ++start->callCount;
    return code;
}

}  // namespace

int computeStartingPoint(TvxIpsBase* solver, TvxIpsIterate* iterate) {
    TvxIpsContext* ctx = solver->ctx;
    TvxIpsActionHolder* holder = solver->startHolder;
    int32_t status = kIpsStatusNormal;
    int code = runStart(holder ? holder->current() : nullptr, ctx, iterate, &status);
    if (code != 0) return code;
    if (status == kIpsStatusNormal) return 0;
    if (holder && holder->kind != 0) {
        if (ctx->messenger) ctx->messenger->printf(kMsgStart, 2, "%s", "Use [trivial] start.\n");
        holder->kind = 0;
        code = runStart(holder->current(), ctx, iterate, &status);
        if (code != 0) return code;
        if (status == kIpsStatusNormal) return 0;
    }
    if (ctx->messenger) ctx->messenger->printf(kMsgModel, 1, "%s", "Failed to compute the starting point.\n");
    solver->status = kIpsNoStartingPoint;
    return 0;
}

}  // namespace Tarvo
