#pragma once
// Base of the statistics actions: the run's working iterates and their records (the
// current, first, best and last good iterate and a history). The concrete class creates
// them in its init; pointers are null until created.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsIterate;

// One statistics record: the relative measures of the recorded iterate, each with a flag
// that is 1 when the value was recorded. Records live in aligned storage (createObject) and
// are destroyed through destroyAndFreeObject.
class TvxIpsStatData {
public:
    virtual ~TvxIpsStatData() = default;
    double boundFeas = kIpsUnset;
    double primalFeas = kIpsUnset;
    double dualFeas = kIpsUnset;
    int32_t boundFeasSet = 0;
    int32_t primalFeasSet = 0;
    int32_t dualFeasSet = 0;
};

inline constexpr const char* kTvxIpsStatUnit = "src/Ips/Action/TvxIpsStat";

// Base of the statistics actions. The concrete class computes the statistics of an iterate
// into currentData, keeps the first, best and last good iterates and stores history records,
// one group of operations per formulation.
class TvxIpsStat : public TvxIpsAction {
public:
    TvxIpsStat(TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind)
        : TvxIpsAction(kTvxIpsStatUnit, holder, kind, clockKind) {}

    virtual int hasUpdate() { return ipsAnswerNo(); }
    virtual int update(TvxIpsContext* ctx);
    virtual int hasPrint() { return ipsAnswerNo(); }
    virtual int print(TvxIpsContext* ctx);
    // The statistics of the iterate into currentData, per formulation.
    virtual int hasUpdateCurrentPrimal() { return ipsAnswerNo(); }
    virtual int updateCurrentPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasUpdateCurrentDual() { return ipsAnswerNo(); }
    virtual int updateCurrentDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasUpdateCurrentPrimalDual() { return ipsAnswerNo(); }
    virtual int updateCurrentPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasUpdateCurrentSelfDual() { return ipsAnswerNo(); }
    virtual int updateCurrentSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // currentData against the best and the first; copies of the first, best and last good.
    virtual int hasUpdateBestPrimal() { return ipsAnswerNo(); }
    virtual int updateBestPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasUpdateBestDual() { return ipsAnswerNo(); }
    virtual int updateBestDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasUpdateBestPrimalDual() { return ipsAnswerNo(); }
    virtual int updateBestPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasUpdateBestSelfDual() { return ipsAnswerNo(); }
    virtual int updateBestSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // Stores a record of currentData into a history entry.
    virtual int hasRecordPrimal() { return ipsAnswerNo(); }
    virtual int recordPrimal(TvxIpsStatData** entry, TvxIpsStatData* current, TvxIpsContext* ctx,
                             TvxIpsIterate* iterate, int32_t* status);
    virtual int hasRecordDual() { return ipsAnswerNo(); }
    virtual int recordDual(TvxIpsStatData** entry, TvxIpsStatData* current, TvxIpsContext* ctx,
                           TvxIpsIterate* iterate, int32_t* status);
    virtual int hasRecordPrimalDual() { return ipsAnswerNo(); }
    virtual int recordPrimalDual(TvxIpsStatData** entry, TvxIpsStatData* current, TvxIpsContext* ctx,
                                 TvxIpsIterate* iterate, int32_t* status);
    virtual int hasRecordSelfDual() { return ipsAnswerNo(); }
    virtual int recordSelfDual(TvxIpsStatData** entry, TvxIpsStatData* current, TvxIpsContext* ctx,
                               TvxIpsIterate* iterate, int32_t* status);

    // The current and best statistics of the iterate and, when the history is kept (or
    // nothing was recorded yet), its record at entry iterationCount; then the count grows.
    // A status other than 10002 from the current or best statistics is logged (category 15,
    // level 1) and is no fault; a best status other than 10002 records nothing. 0, -2 when
    // the history cannot grow (by 50 entries), or a fault code.
    int update(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);

    TvxIpsStatData** history = nullptr;
    int32_t historyCapacity = 0;
    int32_t historyCount = 0;
    TvxIpsIterate* scratchIterate = nullptr;
    TvxIpsStatData* currentData = nullptr;
    TvxIpsIterate* currentIterate = nullptr;  // the solver's working iterate
    TvxIpsIterate* workIterate = nullptr;     // the point a strategy steps from
    TvxIpsStatData* firstData = nullptr;
    TvxIpsIterate* firstIterate = nullptr;
    TvxIpsStatData* bestData = nullptr;
    TvxIpsIterate* bestIterate = nullptr;     // its tag is its quality class
    TvxIpsStatData* lastGoodData = nullptr;
    TvxIpsIterate* lastGoodIterate = nullptr;
    TvxIpsIterate* checkedIterate = nullptr;  // the stop test's kept point (TvxIpsStopQuadratic)
    int32_t iterationCount = 0;  // records so far: one more than the iterations done
    int32_t previousIterations = 0;
    int32_t keepHistory = 0;
    int32_t firstCheck = 1;  // 1 until the first stopping test after a start; set again by a full restart
};

// Prepares the statistics action: nothing when the current one is initialised; -1 unless
// the solver runs its main loop; else kind 0, and on first use a history of 401 null entries
// (-2 when it cannot be had), the clock reset and `init`, whose result is returned.
int selectIpsStatAction(TvxIpsActionHolder* holder, TvxIpsContext* ctx);
// Frees the scratch and step iterates of an action (null afterwards) for a solver that steps
// from its own data and hands only its result to the current iterate.
void releaseIpsStatStepIterates(TvxIpsStat* action, TvxIpsContext* ctx);
// `reset` when provided (its fault returned), then the history with its records and every
// iterate and record of the action freed (iterates' vectors while the model is loaded), the
// count 0 and the clock reset. previousIterations and firstCheck are kept. 0 or the code.
int resetIpsStatAction(TvxIpsStat* action, TvxIpsContext* ctx);
// *target (an iterate of the action's own, created when missing) := source; 0 or the fault.
int keepIpsStatIterate(TvxIpsIterate** target, const TvxIpsIterate* source, TvxIpsContext* ctx);

}  // namespace Tarvo
