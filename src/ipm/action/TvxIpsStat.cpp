#include "ipm/action/TvxIpsStat.h"

#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/IterateShape.h"

namespace Tarvo {
namespace {

constexpr int32_t kInitialHistory = 401;
constexpr int32_t kHistoryGrowth = 50;

void logStat(TvxIpsContext* ctx, const char* format, int32_t status) {
    if (ctx->messenger) ctx->messenger->printf(15, 1, format, status);
}

// Frees an iterate of the action: informations reset, its heap vectors (the action's
// iterates always own theirs, loaded model or not), then the record.
void freeStatIterate(TvxIpsIterate*& iterate, TvxIpsContext* ctx) {
    if (!iterate) return;
    iterate->resetInfos(ctx);
    iterate->freeVectors();
    freeIpsIterate(&iterate, ctx);
    iterate = nullptr;
}

void freeStatData(TvxIpsStatData*& data) {
    if (data) destroyAndFreeObject(&data);
    data = nullptr;
}

}  // namespace

int TvxIpsStat::update(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsStat::print(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsStat::updateCurrentPrimal(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStat::updateCurrentDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStat::updateCurrentPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStat::updateCurrentSelfDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStat::updateBestPrimal(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStat::updateBestDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStat::updateBestPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStat::updateBestSelfDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }
int TvxIpsStat::recordPrimal(TvxIpsStatData**, TvxIpsStatData*, TvxIpsContext*, TvxIpsIterate*, int32_t*) {
    notProvided(__LINE__);
}
int TvxIpsStat::recordDual(TvxIpsStatData**, TvxIpsStatData*, TvxIpsContext*, TvxIpsIterate*, int32_t*) {
    notProvided(__LINE__);
}
int TvxIpsStat::recordPrimalDual(TvxIpsStatData**, TvxIpsStatData*, TvxIpsContext*, TvxIpsIterate*, int32_t*) {
    notProvided(__LINE__);
}
int TvxIpsStat::recordSelfDual(TvxIpsStatData**, TvxIpsStatData*, TvxIpsContext*, TvxIpsIterate*, int32_t*) {
    notProvided(__LINE__);
}

int TvxIpsStat::update(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNeutral;
    if (clock) clock->start(ctx->clockKind);
    const int32_t flags = iterateShape(ctx).flags;
    int code = byFormulation(
        flags, kTvxIpsStatUnit, __LINE__, [&] { return updateCurrentPrimal(ctx, iterate, status); },
        [&] { return updateCurrentDual(ctx, iterate, status); },
        [&] { return updateCurrentPrimalDual(ctx, iterate, status); },
        [&] { return updateCurrentSelfDual(ctx, iterate, status); });
    if (code != 0) return code;
    if (*status != kIpsStatusNormal) logStat(ctx, "Failed to update the current stat <%d>.\n", *status);
    code = byFormulation(
        flags, kTvxIpsStatUnit, __LINE__, [&] { return updateBestPrimal(ctx, iterate, status); },
        [&] { return updateBestDual(ctx, iterate, status); }, [&] { return updateBestPrimalDual(ctx, iterate, status); },
        [&] { return updateBestSelfDual(ctx, iterate, status); });
    if (code != 0) return code;
    if (*status == kIpsStatusNormal) {
        if (keepHistory || iterationCount <= 0) {
            if (iterationCount + 1 > historyCapacity) {
                const int32_t grown = historyCapacity + kHistoryGrowth;
                TvxIpsStatData** larger = ipsReallocArray(history, grown);
                if (!larger) return -2;
                std::fill(larger + historyCapacity, larger + grown, nullptr);
                history = larger;
                historyCapacity = grown;
            }
            TvxIpsStatData** entry = history + iterationCount;
            code = byFormulation(
                flags, kTvxIpsStatUnit, __LINE__,
                [&] { return recordPrimal(entry, currentData, ctx, iterate, status); },
                [&] { return recordDual(entry, currentData, ctx, iterate, status); },
                [&] { return recordPrimalDual(entry, currentData, ctx, iterate, status); },
                [&] { return recordSelfDual(entry, currentData, ctx, iterate, status); });
            if (code != 0) return code;
            historyCount = std::max(historyCount, iterationCount + 1);
        }
        ++iterationCount;
    } else {
        logStat(ctx, "Failed to update the best stat <%d>.\n", *status);
    }
    if (clock) clock->stop();
    return 0;
}

int selectIpsStatAction(TvxIpsActionHolder* holder, TvxIpsContext* ctx) {
    TvxIpsAction* current = holder->current();
    if (holder->kind != 1 && current && current->initialised) return 0;
    if (!ctx->solver || (ctx->solver->flags & kIpsMainLoop) == 0) return -1;
    holder->kind = 0;
    auto* stat = static_cast<TvxIpsStat*>(holder->current());
    if (!stat) return -1;
    if (stat->initialised) return 0;
    stat->initialised = 1;
    stat->keepHistory = 1;
    stat->history = ipsAllocArray<TvxIpsStatData*>(kInitialHistory);
    if (!stat->history) return -2;
    std::fill_n(stat->history, kInitialHistory, nullptr);
    stat->historyCapacity = kInitialHistory;
    stat->historyCount = 0;
    if (stat->clock) stat->clock->reset();
    return stat->init(ctx);
}

void releaseIpsStatStepIterates(TvxIpsStat* action, TvxIpsContext* ctx) {
    if (!action) return;
    freeStatIterate(action->scratchIterate, ctx);
    freeStatIterate(action->workIterate, ctx);
}

int keepIpsStatIterate(TvxIpsIterate** target, const TvxIpsIterate* source, TvxIpsContext* ctx) {
    if (!*target) {
        if (const int code = createIpsIterate(target, ctx)) return code;
        if (const int code = (*target)->allocateVectors(ctx)) return code;
    }
    return (*target)->assign(source, ctx);
}

int resetIpsStatAction(TvxIpsStat* action, TvxIpsContext* ctx) {
    if (action->hasReset() == 1)
        if (const int code = action->reset(ctx)) return code;
    action->initialised = 0;
    if (action->history) {
        for (int32_t k = 0; k < action->historyCapacity; ++k) freeStatData(action->history[k]);
        ipsAlignedFree(action->history);
        action->history = nullptr;
    }
    action->historyCapacity = 0;
    action->historyCount = 0;
    freeStatIterate(action->scratchIterate, ctx);
    freeStatData(action->currentData);
    freeStatIterate(action->currentIterate, ctx);
    freeStatIterate(action->workIterate, ctx);
    freeStatData(action->firstData);
    freeStatIterate(action->firstIterate, ctx);
    freeStatData(action->bestData);
    freeStatIterate(action->bestIterate, ctx);
    freeStatData(action->lastGoodData);
    freeStatIterate(action->lastGoodIterate, ctx);
    freeStatIterate(action->checkedIterate, ctx);
    action->iterationCount = 0;
    if (action->clock) action->clock->reset();
    return 0;
}

}  // namespace Tarvo
