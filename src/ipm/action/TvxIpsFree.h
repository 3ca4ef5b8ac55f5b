#pragma once
// The free-variable family: once per main-loop iteration, before the strategy step, the
// current kind treats the free columns at the iterate. The only kind shifts the split pairs
// of free columns (each free column kept as a non-negative part plus an appended negated
// part): both parts move by one amount so that the smaller one reaches a target, and the
// duals of pair members far below the average complementarity are raised.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsIterate;
class TvxParams;

inline constexpr const char* kTvxIpsFreeUnit = "src/Ips/Action/TvxIpsFree";
inline constexpr const char* kTvxIpsFreeShiftUnit = "src/Ips/Action/TvxIpsFreeShift";

class TvxIpsFree : public TvxIpsAction {
public:
    TvxIpsFree(TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind)
        : TvxIpsAction(kTvxIpsFreeUnit, holder, kind, clockKind) {}

    // The treatment of one formulation (called without asking the query).
    virtual int hasApplyPrimal() { return ipsAnswerNo(); }
    virtual int applyPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasApplyDual() { return ipsAnswerNo(); }
    virtual int applyDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasApplyPrimalDual() { return ipsAnswerNo(); }
    virtual int applyPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasApplySelfDual() { return ipsAnswerNo(); }
    virtual int applySelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // A follow-up after a treatment that changed the iterate and left it interior.
    virtual int hasFinishPrimal() { return ipsAnswerNo(); }
    virtual int finishPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasFinishDual() { return ipsAnswerNo(); }
    virtual int finishDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasFinishPrimalDual() { return ipsAnswerNo(); }
    virtual int finishPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasFinishSelfDual() { return ipsAnswerNo(); }
    virtual int finishSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);

    // Nothing while disabled (status untouched, uncounted). Otherwise the treatment of the
    // solver's formulation, timed; when it leaves 10002, finishRun and the iterate's
    // informations marked stale; then counted. 0 or the first fault code.
    int run(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // Status 10002 when the iterate is strictly interior, else -8207; then the formulation's
    // finish when provided and the status is 10002. 0 or its code.
    int finishRun(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);

    int32_t enabled = 1;
};

class TvxIpsFreeShift : public TvxIpsFree {
public:
    TvxIpsFreeShift(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsFree(holder, 0, clockKind) {}
    ~TvxIpsFreeShift() override;

    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext*) override { return 0; }
    int hasInit() override { return ipsAnswerYes(); }
    // Reads "Ips/Action/FreeShift/Enable" and "Goal" and the split pairs in internal column
    // order. 0 or -2.
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasApplyPrimal() override { return ipsAnswerYes(); }
    int applyPrimal(TvxIpsContext*, TvxIpsIterate*, int32_t*) override { return 0; }
    int hasApplyDual() override { return ipsAnswerYes(); }
    int applyDual(TvxIpsContext*, TvxIpsIterate*, int32_t*) override { return 0; }
    int hasApplyPrimalDual() override { return ipsAnswerYes(); }
    int applyPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int hasApplySelfDual() override { return ipsAnswerYes(); }
    int applySelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;

    double goal = 1e99;
    int32_t pairCount = 0;
    int32_t* firstParts = nullptr;
    int32_t* secondParts = nullptr;

private:
    int shift(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
};

// The Free holder: disabled, kind 1 (none), slot 0 the shift. 0 or a code.
int createIpsFreeHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx);
// Declares "Ips/Action/FreeShift/Enable" ("YES") and "Ips/Action/FreeShift/Goal" (0.01 in
// (0, 1]). 0 or the first failing declaration's code.
int declareFreeShiftParams(TvxParams& params);

}  // namespace Tarvo
