#pragma once
// The strategy family: how one iteration moves the iterate. A strategy computes directions
// in its own order with its fallbacks, takes the step through the update action and may ask
// for a retry. The step driver saves the iterate before a step and restores it for a retry;
// a strategy that gives up asks the main loop for a restart.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsDirect;
class TvxIpsIterate;
class TvxMultiClock;
class TvxParams;

inline constexpr const char* kTvxIpsStgyUnit = "src/Ips/Action/TvxIpsStgy";
inline constexpr const char* kTvxIpsStgyPreCorUnit = "src/Ips/Action/TvxIpsStgyPreCor";

class TvxIpsStgy : public TvxIpsAction {
public:
    // The three multiclocks and the own iterate (TvxFatalError with the failing code).
    TvxIpsStgy(int32_t kind, TvxIpsContext* ctx, TvxIpsActionHolder* holder);
    ~TvxIpsStgy() override;

    virtual int hasUpdate() { return ipsAnswerNo(); }
    virtual int update(TvxIpsContext* ctx);
    virtual int hasPrint() { return ipsAnswerNo(); }
    virtual int print();
    virtual int hasStep() { return ipsAnswerNo(); }
    virtual int step(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasSwitchTurn() { return ipsAnswerNo(); }
    virtual int switchTurn(TvxIpsContext* ctx, int32_t* status);
    virtual int hasCheckStep() { return ipsAnswerNo(); }
    virtual int checkStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasEndIteration() { return ipsAnswerNo(); }
    virtual int endIteration(TvxIpsContext* ctx);

    void clearRunState() override;
    // Gives back the own iterate's pool vectors when held.
    int releaseOwnVectors(TvxIpsContext* ctx);

    TvxMultiClock* stepClock = nullptr;
    TvxMultiClock* directionClock = nullptr;
    TvxMultiClock* updateClock = nullptr;
    int32_t stepCount = 0;
    int32_t tries = 0;
    int32_t totalTries = 0;
    TvxIpsIterate* ownIterate = nullptr;
    int32_t vectorsHeld = 0;
    double gapTol = 0.0;
    TvxIpsContext* context;
};

// The Newton step: one Newton direction, one update.
class TvxIpsStgySimple : public TvxIpsStgy {
public:
    TvxIpsStgySimple(TvxIpsContext* ctx, TvxIpsActionHolder* holder) : TvxIpsStgy(0, ctx, holder) {}
    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext*) override { return 0; }
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasUpdate() override { return ipsAnswerYes(); }
    int update(TvxIpsContext*) override { return 0; }
    int hasPrint() override { return ipsAnswerYes(); }
    int print() override { return 0; }
    int hasStep() override { return ipsAnswerYes(); }
    int step(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int hasCheckStep() override { return ipsAnswerYes(); }
    int checkStep(TvxIpsContext*, TvxIpsIterate*, int32_t*) override { return 0; }
    int hasEndIteration() override { return ipsAnswerYes(); }
    int endIteration(TvxIpsContext* ctx) override;

    int32_t directionKind = 5;
    int32_t updateType = 1;
};

// The predictor-corrector strategy: affine predictor, final-step attempt, Mehrotra
// direction, Gondzio corrections, the predictor as fallback, and the neighbourhood check of
// accepted steps with a retry by line search.
class TvxIpsStgyPreCor : public TvxIpsStgy {
public:
    TvxIpsStgyPreCor(TvxIpsContext* ctx, TvxIpsActionHolder* holder) : TvxIpsStgy(1, ctx, holder) {}
    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext*) override { return 0; }
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasUpdate() override { return ipsAnswerYes(); }
    int update(TvxIpsContext*) override { return 0; }
    int hasPrint() override { return ipsAnswerYes(); }
    int print() override { return 0; }
    int hasStep() override { return ipsAnswerYes(); }
    int step(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int hasSwitchTurn() override { return ipsAnswerYes(); }
    int switchTurn(TvxIpsContext* ctx, int32_t* status) override;
    int hasCheckStep() override { return ipsAnswerYes(); }
    int checkStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int hasEndIteration() override { return ipsAnswerYes(); }
    int endIteration(TvxIpsContext* ctx) override;

    int32_t updateType = 1;
    int32_t turn = 0;

private:
    int stepBody(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
};

// One-time initialisation: flag, clocks, counters, GapTol, then init.
int initIpsStgyAction(TvxIpsStgy* strategy, TvxIpsContext* ctx);
// One step with the save/retry protocol; status 10003 is reported as 10005. 0 or a fault.
int runIpsStgyStep(TvxIpsStgy* strategy, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
// Finishes the run along the direction when the iterate is near optimal and the stopping
// test accepts the full step to the boundary (status 10002, termination 1); a rejected step
// is undone (status 10000); 10001 when not applicable. 0 or a fault.
int tryFinalStep(TvxIpsStgy* strategy, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                 int32_t* status);
// The Stgy holder (kind 2 = none; 0 simple, 1 predictor-corrector). 0 or a code.
int createIpsStgyHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx);
// Releases, frees every own iterate and the strategies, then the holder.
void freeIpsStgyHolder(TvxIpsActionHolder** holder, TvxIpsContext* ctx);
// "Ips/Action/Stgy/..." and the two update types. 0 or the first failing code.
int declareStgyParams(TvxParams& params);

}  // namespace Tarvo
