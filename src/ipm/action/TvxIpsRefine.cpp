#include "ipm/action/TvxIpsRefine.h"

#include "ipm/misc/TvxIpsContext.h"
#include "ipm/model/TvxIpsModel.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

AlignedPtr<TvxMultiClock> makeClocks() {
    TvxMultiClock* clocks = nullptr;
    const int code = createMultiClock(&clocks);
    if (code != 0) ipsFatal(kTvxIpsRefineUnit, __LINE__, code);
    return AlignedPtr<TvxMultiClock>(clocks);
}

}  // namespace

TvxIpsRefine::TvxIpsRefine(TvxIpsActionHolder* holder, int32_t kind)
    : TvxIpsAction(kTvxIpsRefineUnit, holder, kind, -1), clocks(makeClocks()) {}

int TvxIpsRefine::refine(TvxIpsContext*, TvxIpsIterate*, int32_t, int32_t*) { notProvided(__LINE__); }
int TvxIpsRefine::finalRefine(TvxIpsContext*, TvxIpsIterate*, int32_t, int32_t*) { notProvided(__LINE__); }

void TvxIpsRefine::clearRunState() {
    for (TvxClock* c : clocks->clocks) c->reset();
    callCount = 0;
}

void TvxIpsRefine::startClocks(int32_t) {
    for (TvxClock* c : clocks->clocks) c->start(c->kind);
}

void TvxIpsRefine::stopClocks() {
    for (TvxClock* c : clocks->clocks) c->stop();
}

int prepareIpsRefine(TvxIpsActionHolder* holder, TvxIpsContext* ctx) {
    for (int32_t k = 0; k < holder->count; ++k)
        if (holder->items[k] && holder->items[k]->initialised) return 0;
    const TvxIpsModelHolder* models = ctx->solver ? ctx->solver->modelHolder : nullptr;
    const int32_t kind = models ? models->kind : kIpsModelNone;
    if (kind < 0 || kind >= kRefineKinds || !holder->at(kind)) return -1;
    holder->kind = kind;
    return initIpsAction(holder->at(kind), ctx);
}

int runIpsRefineAction(TvxIpsActionHolder* holder, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNormal;
    const int code = prepareIpsRefine(holder, ctx);
    if (code != 0) return code;
    *status = kIpsStatusNeutral;
    auto* action = static_cast<TvxIpsRefine*>(holder->current());
    if (!action) return -1;
    action->startClocks(ctx->clockKind);
    const int result = action->refine(ctx, iterate, 0, status);
    if (result != 0) return result;
    ++action->callCount;
    action->stopClocks();
    return 0;
}

}  // namespace Tarvo
