#include "ipm/model/TvxIpsLinSys.h"

#include "ipm/model/TvxIpsModel.h"

namespace Tarvo {

int TvxIpsLinSys::release(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsLinSys::reset(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsLinSys::solve(TvxIpsContext*, const double*, int32_t, double*, int32_t*, int32_t) { notProvided(__LINE__); }

int solveIpsLinSysHolder(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx, const double* rhs, double* sol,
                         int32_t* status, int32_t refine) {
    int code = 0;
    do {
        TvxIpsLinSys* system = holder ? holder->current() : nullptr;
        if (!system) return -1;
        code = system->solve(ctx, rhs, 1, sol, status, refine);
    } while (code == 0 && *status == kIpsStatusRetry);
    return code;
}

namespace {

void freeItems(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx) {
    for (TvxIpsLinSys*& item : holder->items) {
        if (!item) continue;
        if (item->hasRelease() == 1) (void)item->release(ctx);
        destroyAndFreeObject(&item);
    }
}

int makeItems(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx) {
    if (!holder->factories) return 0;
    for (int32_t k = 0; k < kLinSysApproachCount; ++k) {
        if (!holder->factories[k] || holder->items[k]) continue;
        const int code = holder->factories[k](&holder->items[k], ctx);
        if (code != 0) return code;
    }
    return 0;
}

}  // namespace

int createIpsLinSysHolder(TvxIpsLinSysHolder** out, TvxIpsContext* ctx, const TvxIpsLinSysFactory* factories) {
    *out = static_cast<TvxIpsLinSysHolder*>(ipsAlignedAlloc(sizeof(TvxIpsLinSysHolder)));
    if (!*out) return -2;
    TvxIpsLinSysHolder& h = **out;
    h.enabled = 0;
    h.approach = kLinSysNone;
    for (TvxIpsLinSys*& item : h.items) item = nullptr;
    h.factories = factories;
    return makeItems(&h, ctx);
}

void freeIpsLinSysHolder(TvxIpsLinSysHolder** holder, TvxIpsContext* ctx) {
    if (!*holder) return;
    freeItems(*holder, ctx);
    ipsAlignedFree(*holder);
    *holder = nullptr;
}

int rebuildIpsLinSysItems(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx) {
    freeItems(holder, ctx);
    return makeItems(holder, ctx);
}

int resetIpsLinSysHolder(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx) {
    if (!holder) return 0;
    holder->enabled = 0;
    for (TvxIpsLinSys* item : holder->items) {
        if (!item || !item->initialised) continue;
        if (item->hasReset() == 1) {
            const int code = item->reset(ctx);
            if (code != 0) return code;
        }
    }
    holder->approach = kLinSysNone;
    return 0;
}

}  // namespace Tarvo
