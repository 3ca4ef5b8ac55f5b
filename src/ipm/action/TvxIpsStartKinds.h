#pragma once
// The starting points of linear, quadratic and conic runs: the trivial fill (kind 0), the
// balanced start from two solves of the Newton system (kind 1) and the start the model data
// carries (kind 2). Each owns a scratch iterate whose vectors come from the pool only while
// it runs. The primal formulation completes every start's dual part from its residual.
#include <cstdint>

#include "ipm/action/TvxIpsStart.h"

namespace Tarvo {

class TvxParams;
struct IterateShape;

// What every start kind here shares: the scratch iterate (created with the action, freed by
// release), the interior test, the reset of the scratch informations and the primal
// formulation's dual completion.
class TvxIpsStartWithScratch : public TvxIpsStart {
public:
    TvxIpsStartWithScratch(TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind)
        : TvxIpsStart(holder, kind, clockKind) {}

    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    // Primal formulation: the scratch iterate's initialised informations released. 0 or the code.
    int reset(TvxIpsContext* ctx) override;

    int hasBuildPrimal() override { return ipsAnswerYes(); }
    // The fill of the kind, then the dual completion when it gave 10002.
    int buildPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int hasBuildPrimalDual() override { return ipsAnswerYes(); }
    int buildPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override {
        return fill(ctx, iterate, status);
    }
    int hasBuildSelfDual() override { return ipsAnswerYes(); }
    int buildSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override {
        return fill(ctx, iterate, status);
    }

    // The kind's point; status 10002 when it made one.
    virtual int fill(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) = 0;
    // Creates the scratch iterate (vectors come later from the pool). 0 or the code.
    int createScratch(TvxIpsContext* ctx);
};

// x = z = StartNormal (-1e99: 1.0), y and the free x = StartFree, free z = 0; cone heads 1
// (quadratic) or 1/sqrt(2) (rotated), other members 0. tau and kappa keep StartNormal.
class TvxIpsStartTrivial : public TvxIpsStartWithScratch {
public:
    TvxIpsStartTrivial(TvxIpsActionHolder* holder, int32_t clockKind, int32_t kind = 0)
        : TvxIpsStartWithScratch(holder, kind, clockKind) {}
    int hasInit() override { return ipsAnswerYes(); }
    // Reads StartNormal and StartFree. 0.
    int init(TvxIpsContext* ctx) override;
    int fill(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;

    double startNormal = kIpsUnset;
    double startFree = kIpsUnset;
};

// Two solves of the current linear system, [0; b - A x0] and [-c; 0], give x and (z, -y);
// both are shifted into the interior so that they balance, and the dual part is revised.
// A solve that fails leaves the plain fill (x = z = 1, y = 0) with the solve's status.
class TvxIpsStartBalance : public TvxIpsStartWithScratch {
public:
    TvxIpsStartBalance(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsStartWithScratch(holder, 1, clockKind) {}
    int fill(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
};

// The model's primal and row vectors (missing: 0; both missing: status 10001), upper slacks
// from the bounds, bound duals 0, tau = kappa = 1; never tested for interiority.
class TvxIpsStartGiven : public TvxIpsStartWithScratch {
public:
    TvxIpsStartGiven(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsStartWithScratch(holder, 2, clockKind) {}
    int checkStart(TvxIpsContext*, TvxIpsIterate*, int32_t* status) override {
        *status = kIpsStatusNormal;
        return 0;
    }
    int fill(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
};

// Kind 3, the start of the self-dual runs: the trivial fill improved by one damped
// predictor-corrector step with the solver's own Newton and Mehrotra directions and its
// update action, then the dual part revised (centerStartingIterate). The presets it gives
// the directions (Newton centring 1 and residual weight 1; Mehrotra centring (1 - c) 10 and
// residual weight 1) and the update's two flags live only during one build. The primal
// formulation takes the trivial fill and the dual completion.
class TvxIpsStartPreCor : public TvxIpsStartTrivial {
public:
    TvxIpsStartPreCor(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsStartTrivial(holder, clockKind, 3) {}
    int buildPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;
    int buildSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override {
        return buildPrimalDual(ctx, iterate, status);
    }

private:
    // The damped step from the trivial point; status 10002 with the iterate filled, any
    // other status when a direction or the update gave nothing (the interior test decides).
    int improve(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
};

// Kind 4, the crash start of linear programs (quadratic and conic terms ignored): an
// augmented-Lagrangian iteration on A x = b, x >= 0 outside the free block, x + xu = u for
// the boxed columns, whose subproblems are solved approximately by cyclic coordinate descent
// over the columns while the penalty mu shrinks geometrically. It writes its own log and a
// summary. The row duals are the negated multipliers; the primal formulation completes the dual
// slacks as every start does, the primal-dual and self-dual ones also move the point into the
// interior (the interior test is not run).
class TvxIpsStartAls : public TvxIpsStartWithScratch {
public:
    TvxIpsStartAls(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsStartWithScratch(holder, 4, clockKind) {}
    int checkStart(TvxIpsContext*, TvxIpsIterate*, int32_t* status) override {
        *status = kIpsStatusNormal;
        return 0;
    }
    // The crash iteration; status 10002 after a normal end (also after Ctrl-C or the time
    // limit). A failure writes the summary and returns its code (-1 when it carries none).
    int fill(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;

    int32_t state = 6;        // 6, or 7 once the largest row residual was at most 1e-3
    int32_t termination = 0;  // termination code: 6 iteration limit, 9 Ctrl-C, 10 time limit

private:
    int crash(TvxIpsContext* ctx, TvxIpsIterate* iterate);
    // Primal-dual and self-dual runs: dual slacks from the reduced costs, then x and z moved
    // into the interior. 0 or the code; status 10002 when it made the point.
    int placeInInterior(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    void printSummary(TvxIpsContext* ctx, const TvxIpsIterate* iterate) const;
};

// The shifts dx and dz that move x and z (with the upper slacks and their duals), outside the
// free block, into the interior and balance them: each part first lifted to at least 0.01
// above zero (1.5 times its most negative entry), then by half the shifted complementarity
// over the other side's sum.
void interiorShifts(const TvxIpsContext* ctx, const IterateShape& s, const TvxIpsIterate* it, double* dx, double* dz);

// The plain fill of x, z and y shared by the trivial and balanced starts (cone heads
// included). 0 or a pool code.
int fillTrivialIterate(TvxIpsContext* ctx, TvxIpsIterate* iterate, double normal, double free);

// Factories of the Start holder's kinds 0, 1, 2, 3 and 4.
int createIpsStartTrivial(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);
int createIpsStartBalance(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);
int createIpsStartGiven(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);
int createIpsStartPreCor(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);
int createIpsStartAls(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);
// Declares "Ips/Action/StartTrivial/StartNormal" (-1e99) and "StartFree" (0). 0 or the code.
int declareStartTrivialParams(TvxParams& params);

}  // namespace Tarvo
