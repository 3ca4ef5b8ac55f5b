#include "ipm/action/TvxIpsStop.h"

#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/model/IterateShape.h"

namespace Tarvo {

int TvxIpsStop::update(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsStop::print(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsStop::testPrimal(TvxIpsContext*, TvxIpsIterate*, int32_t*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStop::testDual(TvxIpsContext*, TvxIpsIterate*, int32_t*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStop::testPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStop::testSelfDual(TvxIpsContext*, TvxIpsIterate*, int32_t*, int32_t*) { notProvided(__LINE__); }

int TvxIpsStop::prepareIteration(TvxIpsContext*) {
    progressFlag = 0;
    return 0;
}

void TvxIpsStop::clearRunState() {
    TvxIpsAction::clearRunState();
    progressFlag = 0;
    progressCount = 0;
}

int TvxIpsStop::check(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination) {
    if (clock) clock->start(ctx->clockKind);
    const int code = byFormulation(
        iterateShape(ctx).flags, kTvxIpsStopUnit, __LINE__, [&] { return testPrimal(ctx, iterate, status, termination); },
        [&] { return testDual(ctx, iterate, status, termination); },
        [&] { return testPrimalDual(ctx, iterate, status, termination); },
        [&] { return testSelfDual(ctx, iterate, status, termination); });
    if (code != 0) return code;
    ++callCount;
    if (clock) clock->stop();
    return 0;
}

int createIpsStopHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx, const TvxIpsActionFactory* factories) {
    return createIpsActionHolder(out, ctx, kStopKinds, factories, kStopKinds);
}

int prepareIpsStop(TvxIpsActionHolder* holder, TvxIpsContext* ctx) {
    TvxIpsAction* current = holder->current();
    if (holder->kind != kStopKinds && current && current->initialised) return 0;
    const TvxIpsModelHolder* model = ctx->solver ? ctx->solver->modelHolder : nullptr;
    const int32_t kind = model ? model->kind : -1;
    if (kind < kIpsModelLinear || kind > kIpsModelConic) return -1;
    holder->kind = kind;
    TvxIpsAction* chosen = holder->current();
    if (!chosen) return -1;
    return initIpsAction(chosen, ctx);
}

}  // namespace Tarvo
