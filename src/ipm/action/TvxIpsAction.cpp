#include "ipm/action/TvxIpsAction.h"

#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"

namespace Tarvo {

TvxIpsAction::TvxIpsAction(const char* unit, TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind)
    : kind(kind), holder(holder), unit_(unit) {
    if (clockKind >= 0) {
        const int code = createClock(&clock, clockKind);
        if (code != 0) ipsFatal(unit, __LINE__, code);
    }
}

TvxIpsAction::~TvxIpsAction() { freeClock(clock); }

int TvxIpsAction::release(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsAction::init(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsAction::reset(TvxIpsContext*) { notProvided(__LINE__); }

void TvxIpsAction::clearRunState() {
    if (clock) clock->reset();
    callCount = 0;
}

int initIpsAction(TvxIpsAction* action, TvxIpsContext* ctx) {
    if (action->initialised) return 0;
    action->initialised = 1;
    action->clearRunState();
    return action->hasInit() == 1 ? action->init(ctx) : 0;
}

int createIpsActionHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx, int32_t count,
                          const TvxIpsActionFactory* factories, int32_t initialKind) {
    *out = nullptr;
    auto* holder = static_cast<TvxIpsActionHolder*>(ipsAlignedAlloc(sizeof(TvxIpsActionHolder)));
    if (!holder) return -2;
    holder->enabled = 0;
    holder->kind = initialKind;
    holder->count = count > 0 ? count : 0;
    holder->items = ipsAllocArray<TvxIpsAction*>(holder->count);
    if (!holder->items) {
        ipsAlignedFree(holder);
        return -2;
    }
    for (int32_t k = 0; k < holder->count; ++k) holder->items[k] = nullptr;
    *out = holder;
    const int32_t clockKind = ctx ? ctx->clockKind : kClockWall;
    for (int32_t k = 0; k < holder->count; ++k) {
        if (!factories || !factories[k] || holder->items[k]) continue;
        const int code = factories[k](&holder->items[k], ctx, holder, clockKind);
        if (code != 0) return code;
    }
    return 0;
}

void freeIpsActionHolder(TvxIpsActionHolder** holder, TvxIpsContext* ctx) {
    TvxIpsActionHolder* h = *holder;
    if (!h) return;
    for (int32_t k = 0; k < h->count; ++k) {
        TvxIpsAction*& item = h->items[k];
        if (!item) continue;
        if (item->hasRelease() == 1) (void)item->release(ctx);
        destroyAndFreeObject(&item);
    }
    ipsAlignedFree(h->items);
    ipsAlignedFree(h);
    *holder = nullptr;
}

int resetIpsActionHolder(TvxIpsActionHolder* holder, TvxIpsContext* ctx, int32_t newKind, bool kindAfterwards) {
    if (!holder) return 0;
    holder->enabled = 0;
    if (!kindAfterwards) holder->kind = newKind;
    for (int32_t k = 0; k < holder->count; ++k) {
        TvxIpsAction* item = holder->items[k];
        if (!item || !item->initialised) continue;
        if (item->hasReset() == 1) {
            const int code = item->reset(ctx);
            if (code != 0) return code;
        }
        item->initialised = 0;
        item->clearRunState();
    }
    if (kindAfterwards) holder->kind = newKind;
    return 0;
}

}  // namespace Tarvo
