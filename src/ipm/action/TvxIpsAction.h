#pragma once
// The action protocol of the interior-point framework. Every step of an iteration is an
// exchangeable action: an object of a family (starting point, stopping test, statistics,
// ...) selected in its holder by an integer kind and called through query/operation pairs.
// A caller asks the query (`hasInit`) first and calls the operation (`init`) only on 1; the
// base body of an operation raises TvxFatalError -1 with the family's declaration unit.
//
// Results travel in two channels: every operation returns an int result (0 success, else a
// fault passed upward unchanged) and computations report how they went in a separate
// TvxIpsStatusCode out-parameter.
#include <cstdint>

#include "ipm/algebra/IpsObjects.h"

namespace Tarvo {

struct TvxClock;
struct TvxIpsContext;
struct TvxIpsActionHolder;

// How a step went (the status out-parameter of the framework's computations).
enum TvxIpsStatusCode : int32_t {
    kIpsFinalStepRejected = 10000,  // trial final step not accepted
    kIpsStatusNeutral = 10001,      // nothing done or not applicable
    kIpsStatusNormal = 10002,       // done, continue
    kIpsStepFailedFloored = 10003,  // step failed without retry; a value was floored
    kIpsStatusStop = 10004,         // stop: no recovery
    kIpsStatusRetry = 10005,        // retry the step or restart
    kIpsLinSysFailure = -8000,      // -8000 to -8005: linear-system failures
    kIpsFactorizationFailed = -8002,
    kIpsSolveFailed = -8003,
    kIpsNoRecovery = -8005,
    kIpsUpdateFailed = -8201,       // -8201, -8202: iterate update failed
    kIpsUpdateFailed2 = -8202,
    kIpsNoDirection = -8203,
    kIpsBoundaryStepFailed = -8204,
    kIpsNoStartingPoint = -8206,
    kIpsNotInterior = -8207,
    kIpsConeScalingFailed = -8208,
    kIpsMeritFailed = -8280,        // step or merit evaluation failed
    kIpsInterrupted = -8290,        // Ctrl-C or a stop request came between two checks
};

// The result of a model load without data.
inline constexpr int32_t kIpsNoModelData = -9004;
// A double that has not been computed or set.
inline constexpr double kIpsUnset = 1e99;
// An infinite measure.
inline constexpr double kIpsInfiniteMeasure = 1e100;

// The two shared query bodies: the class provides the operation / does not. ipsAnswerNo
// also serves as the body of an operation with no work to do.
inline int ipsAnswerYes() { return 1; }
inline int ipsAnswerNo() { return 0; }

// Common state and first three pairs of the action families. A family base passes its
// declaration unit (the file its stubs name) and appends its own pairs.
class TvxIpsAction {
public:
    // With clockKind 0..3 the action owns a clock of that kind (TvxFatalError with the clock's
    // creation code when it cannot be had); a negative clockKind gives none (families that
    // time with multiclocks).
    TvxIpsAction(const char* unit, TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind);
    virtual ~TvxIpsAction();
    TvxIpsAction(const TvxIpsAction&) = delete;
    TvxIpsAction& operator=(const TvxIpsAction&) = delete;

    virtual int hasRelease() { return ipsAnswerNo(); }
    virtual int release(TvxIpsContext* ctx);
    virtual int hasInit() { return ipsAnswerNo(); }
    virtual int init(TvxIpsContext* ctx);
    virtual int hasReset() { return ipsAnswerNo(); }
    virtual int reset(TvxIpsContext* ctx);

    // Timing and counters back to zero (the bookkeeping of a first use and of a reset).
    // Families with more clocks or counters extend it.
    virtual void clearRunState();

    int32_t kind;                  // index in the holder
    TvxIpsActionHolder* holder;    // the holder that created it
    int32_t initialised = 0;
    TvxClock* clock = nullptr;     // owned; null for families timed otherwise
    int32_t callCount = 0;

protected:
    // The base body of an operation the class does not provide.
    [[noreturn]] void notProvided(int line) const { ipsFatal(unit_, line, -1); }

private:
    const char* unit_;
};

// One-time initialisation on first use: initialised := 1, timing and counters cleared, then
// `init` when the query answers 1; its result is returned (the flag stays set on failure).
// An action already initialised is left alone (0).
int initIpsAction(TvxIpsAction* action, TvxIpsContext* ctx);

// Creates an action of class T in aligned storage into *slot with the protocol of the
// creators: 0, -2 when the storage cannot be had, the code of a TvxFatalError, the value of a
// thrown TvxResult, -1 for any other exception; *slot stays null on failure.
template <class T, class... Args>
int createIpsAction(TvxIpsAction** slot, Args&&... args) {
    T* object = nullptr;
    const int status = createObject(&object, std::forward<Args>(args)...);
    *slot = object;
    return status;
}

// The factory of one kind of a family: (slot, ctx, holder, clock kind).
using TvxIpsActionFactory = int (*)(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder,
                                    int32_t clockKind);

// One record per action family of a solver.
struct TvxIpsActionHolder {
    int32_t enabled;
    int32_t kind;                 // 0..count-1, count = none
    int32_t count;                // the family's object count
    TvxIpsAction** items;         // count entries, owned

    // The action of the current kind, null for none (or a kind outside the table).
    TvxIpsAction* current() const { return at(kind); }
    TvxIpsAction* at(int32_t k) const { return k >= 0 && k < count && items ? items[k] : nullptr; }
};

// Creates a holder of `count` kinds: allocated aligned (-2 on failure), disabled, kind
// `initialKind` (count = none for most families, 0 for Direct and Update), then the factory of
// every kind in index order with the context's clock kind (a null factory leaves its slot
// null). Returns 0 or the first non-zero factory result at once; the holder is handed out
// in every case where it was allocated so that the caller frees it.
int createIpsActionHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx, int32_t count,
                          const TvxIpsActionFactory* factories, int32_t initialKind);
// For each object: `release` when provided (result ignored), destruction, slot nulled; then
// the array and the holder. A null holder does nothing; the pointer ends null.
void freeIpsActionHolder(TvxIpsActionHolder** holder, TvxIpsContext* ctx);
// Step 5 of the life cycle on every initialised object in index order: `reset` when
// provided (a non-zero result returned at once), initialised := 0, timing and counters
// cleared. The holder is disabled; its kind becomes `newKind` first, or, with
// kindAfterwards set, only after every object was reset. A null holder does nothing.
int resetIpsActionHolder(TvxIpsActionHolder* holder, TvxIpsContext* ctx, int32_t newKind,
                         bool kindAfterwards = false);

}  // namespace Tarvo
