#pragma once
// The merit actions: one number per iterate that says how good it is (smaller is better).
// The merit information of the iterate initialises the current action on first use and asks
// it through evaluate, which dispatches on the formulation and range-checks the value.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsIterate;
class TvxParams;

inline constexpr const char* kTvxIpsMeritUnit = "src/Ips/Action/TvxIpsMerit";

class TvxIpsMerit : public TvxIpsAction {
public:
    TvxIpsMerit(TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind)
        : TvxIpsAction(kTvxIpsMeritUnit, holder, kind, clockKind) {}

    virtual int hasClear() { return ipsAnswerNo(); }
    virtual int clear();
    virtual int hasPrint() { return ipsAnswerNo(); }
    virtual int print();
    // The value of one formulation (status 10002 when it is usable) and the hook run after
    // an accepted value, per formulation.
    virtual int hasMeritPrimal() { return ipsAnswerNo(); }
    virtual int meritPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status);
    virtual int hasPostMeritPrimal() { return ipsAnswerNo(); }
    virtual int postMeritPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status);
    virtual int hasMeritDual() { return ipsAnswerNo(); }
    virtual int meritDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status);
    virtual int hasPostMeritDual() { return ipsAnswerNo(); }
    virtual int postMeritDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status);
    virtual int hasMeritPrimalDual() { return ipsAnswerNo(); }
    virtual int meritPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status);
    virtual int hasPostMeritPrimalDual() { return ipsAnswerNo(); }
    virtual int postMeritPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status);
    virtual int hasMeritSelfDual() { return ipsAnswerNo(); }
    virtual int meritSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status);
    virtual int hasPostMeritSelfDual() { return ipsAnswerNo(); }
    virtual int postMeritSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status);

    // Status 10002 and value 1e99, then the value of the solver's formulation (first bit of
    // 1, 2, 4, 8; none is TvxFatalError -1), range-checked by checkValue when the status is
    // 10002; the call is counted and timed. 0 or a fault code (returned at once, uncounted).
    virtual int evaluate(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status);
    // A NaN, infinite or |value| > 1e99 gives status -8280 and 0; otherwise the formulation's
    // post hook when provided (its result), else 0.
    int checkValue(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status);
};

// The infeasibility-potential merit: the infeasibility measures, the total complementarity
// and optionally a logarithmic barrier of the complementarity products.
class TvxIpsMeritInfPot : public TvxIpsMerit {
public:
    TvxIpsMeritInfPot(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsMerit(holder, 0, clockKind) {}

    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasMeritPrimal() override { return ipsAnswerYes(); }
    int meritPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status) override;
    int hasMeritPrimalDual() override { return ipsAnswerYes(); }
    int meritPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status) override;
    int hasMeritSelfDual() override { return ipsAnswerYes(); }
    int meritSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status) override;

    double rho = 1e99;
    double theta = 1e99;
    int32_t feasType = 2;  // every value operation fails (-1) until init read the parameter
    int32_t scaleType = 0;

private:
    // The one body of the primal-dual and self-dual formulations.
    int meritBothSides(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* value, int32_t* status, bool selfDual);
};

// Creates the merit of kind 0 into *slot: 0, -2, a TvxFatalError code, a TvxResult value or -1.
int createIpsMeritInfPot(TvxIpsAction** slot, TvxIpsActionHolder* holder, int32_t clockKind);
// The Merit holder: disabled, kind 1 (none), slot 0 the infeasibility-potential merit.
// 0, -2, a TvxFatalError code, a TvxResult value or -1.
int createIpsMeritHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx);
// Declares "Ips/Action/MeritInfPot/FeasType", "ScaleType", "Rho" and "Theta". 0 or the
// first failing declaration's code.
int declareMeritInfPotParams(TvxParams& params);

}  // namespace Tarvo
