#pragma once
// Base of the stopping tests: after every iteration the test of the model kind decides
// whether the run ends and with which termination code. The concrete tests (linear,
// quadratic, conic) provide one test per formulation and the optimality check of a candidate.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsIterate;

inline constexpr const char* kTvxIpsStopUnit = "src/Ips/Action/TvxIpsStop";

class TvxIpsStop : public TvxIpsAction {
public:
    TvxIpsStop(int32_t kind, TvxIpsActionHolder* holder, int32_t clockKind)
        : TvxIpsAction(kTvxIpsStopUnit, holder, kind, clockKind) {}

    // Re-reads the test's parameters without clearing its counters.
    virtual int hasUpdate() { return ipsAnswerNo(); }
    virtual int update(TvxIpsContext* ctx);
    virtual int hasPrint() { return ipsAnswerNo(); }
    virtual int print(TvxIpsContext* ctx);
    // The test of one formulation: status 10002 when it ran; a termination code written when
    // the run must end, left unchanged otherwise.
    virtual int hasTestPrimal() { return ipsAnswerNo(); }
    virtual int testPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination);
    virtual int hasTestDual() { return ipsAnswerNo(); }
    virtual int testDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination);
    virtual int hasTestPrimalDual() { return ipsAnswerNo(); }
    virtual int testPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination);
    virtual int hasTestSelfDual() { return ipsAnswerNo(); }
    virtual int testSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination);
    // The start of an iteration: the progress flag back to 0.
    virtual int hasPrepareIteration() { return ipsAnswerYes(); }
    virtual int prepareIteration(TvxIpsContext* ctx);
    // 1 in accepted when the iterate meets the test's optimality tolerances, else 0.
    virtual int checkOptimality(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* accepted) = 0;

    // Runs the test of the solver's formulation (first bit of 1, 2, 4, 8; none is
    // TvxFatalError -1) timed and counted. 0 or the test's code (returned at once, uncounted).
    int check(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination);
    // Clock, call count, progress flag and progress counter back to zero.
    void clearRunState() override;

    int32_t progressFlag = 0;  // 0 when the merit stalled in the final phase; the linear systems read it
    int32_t progressCount = 0;
};

// The Stop holder: disabled, kind 3 (none), the tests of kinds 0 (linear), 1 (quadratic) and
// 2 (conic) from the factory table (a null factory leaves its slot empty). 0 or a code.
int createIpsStopHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx, const TvxIpsActionFactory* factories);
// Makes the test of the model kind current and initialises it once; an initialised current
// test stands whatever the model kind. 0, -1 for another model kind (nothing changed), or
// the code of init.
int prepareIpsStop(TvxIpsActionHolder* holder, TvxIpsContext* ctx);

}  // namespace Tarvo
