#pragma once
// The direction family: a direction action computes the search direction (dx, dz, dy) of one
// iteration at an iterate in two stages. `computeDirection` lets the kind form the right-hand
// side of the Newton system and checks its magnitude; `correctDirection` solves the system
// through the solver's current linear system, lets the kind complete the dual parts and
// checks the result. The base owns the vectors, the step values the update actions fill and
// the direction informations (right-hand side, products, inner products and the shared
// homogeneous solve), each computed lazily once per direction state.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"
#include "ipm/model/TvxIpsIterate.h"

namespace Tarvo {

class TvxIpsDirect;
class TvxIpsDirectInfoHomo;
class TvxIpsLinSys;
class TvxMessenger;
class TvxMultiClock;
class TvxParams;

inline constexpr const char* kTvxIpsDirectUnit = "src/Ips/Action/TvxIpsDirect";

// Kinds of the Direct holder.
enum TvxIpsDirectKind : int32_t {
    kDirectPlain = -1,
    kDirectNewton = 0,
    kDirectMehrotra = 1,
    kDirectGondzio = 2,
    kDirectComplementarity = 3,
    kDirectCentrality = 4,
};

// The Direct holder: the action holder of the five directions plus the homogeneous
// information they share.
struct TvxIpsDirectHolder : TvxIpsActionHolder {
    TvxIpsDirectInfoHomo* shared;

    TvxIpsDirect* direct(int32_t k) const;
};

// ---- Direction informations ----------------------------------------------------------------

enum TvxIpsDirectInfoKind : int32_t {
    kDirectInfoRhs = 0,
    kDirectInfoPrimMulDual = 1,
    kDirectInfoPrimDirectsDotDualVars = 2,
    kDirectInfoDualDirectsDotPrimVars = 3,
    kDirectInfoHomo = 4,
};

class TvxIpsDirectInfo {
public:
    // Creates the clock with the context's clock kind (TvxFatalError with its code).
    TvxIpsDirectInfo(int32_t kind, TvxIpsContext* ctx, TvxIpsDirect* owner);
    virtual ~TvxIpsDirectInfo();
    TvxIpsDirectInfo(const TvxIpsDirectInfo&) = delete;
    TvxIpsDirectInfo& operator=(const TvxIpsDirectInfo&) = delete;

    virtual int hasRelease() { return ipsAnswerNo(); }
    virtual int release(TvxIpsContext* ctx);
    virtual int hasInit() { return ipsAnswerNo(); }
    virtual int init(TvxIpsContext* ctx);
    virtual int hasReset() { return ipsAnswerNo(); }
    virtual int reset(TvxIpsContext* ctx);
    virtual int hasClear() { return ipsAnswerNo(); }
    virtual int clear(TvxIpsContext* ctx);
    virtual int hasCompute() { return ipsAnswerNo(); }
    virtual int compute(TvxIpsContext* ctx, int32_t* status);

    // The computed value: 10002 at once when computed or nothing to compute; else the
    // computation, timed and counted (a fault returned, leaving it not computed).
    int update(TvxIpsContext* ctx, int32_t* status);
    // First use: clock reset, initialised, not computed, count 0, the init pair. 0 or its
    // code; nothing when initialised.
    int prepare(TvxIpsContext* ctx);
    // prepare, then update.
    int current(TvxIpsContext* ctx, int32_t* status);

    TvxIpsDirectHolder* holder = nullptr;  // the homogeneous information's holder
    TvxIpsDirect* owner;
    int32_t initialized = 0;
    int32_t computed = 0;
    int32_t kind;
    TvxClock* clock = nullptr;
    int32_t count = 0;

protected:
    [[noreturn]] void notProvided(int line) const { ipsFatal(kTvxIpsDirectUnit, line, -1); }
};

// The right-hand side: one buffer of nub + L entries with the bound, primal, dual and tau
// rows, and the centring parameter it was formed with.
class TvxIpsDirectInfoRhs : public TvxIpsDirectInfo {
public:
    TvxIpsDirectInfoRhs(TvxIpsContext* ctx, TvxIpsDirect* owner) : TvxIpsDirectInfo(kDirectInfoRhs, ctx, owner) {}
    ~TvxIpsDirectInfoRhs() override;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasClear() override { return ipsAnswerYes(); }
    int clear(TvxIpsContext* ctx) override;

    double* values = nullptr;
    double* rhsBound = nullptr;   // nub, null when nub = 0
    double* rhsPrimal = nullptr;  // m, null when m = 0
    double* rhsDual = nullptr;    // n
    double* rhsTau = nullptr;     // 1, self-dual only
    double sigma = kIpsUnset;
};

// dx·dz and dx·dz/x over the non-free entries of the full primal length.
class TvxIpsDirectInfoPrimMulDual : public TvxIpsDirectInfo {
public:
    TvxIpsDirectInfoPrimMulDual(TvxIpsContext* ctx, TvxIpsDirect* owner)
        : TvxIpsDirectInfo(kDirectInfoPrimMulDual, ctx, owner) {}
    ~TvxIpsDirectInfoPrimMulDual() override;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double* product = nullptr;
    double* productX = nullptr;
    double* productW = nullptr;
    double* productTau = nullptr;
    double* scaledProduct = nullptr;
    double* scaledProductX = nullptr;
    double* scaledProductW = nullptr;
    double* scaledProductTau = nullptr;
};

// dx'z (kind 2) or dz'x (kind 3) with the current iterate.
class TvxIpsDirectInfoDot : public TvxIpsDirectInfo {
public:
    TvxIpsDirectInfoDot(int32_t kind, TvxIpsContext* ctx, TvxIpsDirect* owner) : TvxIpsDirectInfo(kind, ctx, owner) {}
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext*) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext*) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double value = kIpsUnset;
};
class TvxIpsDirectInfoPrimDirectsDotDualVars : public TvxIpsDirectInfoDot {
public:
    TvxIpsDirectInfoPrimDirectsDotDualVars(TvxIpsContext* ctx, TvxIpsDirect* owner)
        : TvxIpsDirectInfoDot(kDirectInfoPrimDirectsDotDualVars, ctx, owner) {}
};
class TvxIpsDirectInfoDualDirectsDotPrimVars : public TvxIpsDirectInfoDot {
public:
    TvxIpsDirectInfoDualDirectsDotPrimVars(TvxIpsContext* ctx, TvxIpsDirect* owner)
        : TvxIpsDirectInfoDot(kDirectInfoDualDirectsDotPrimVars, ctx, owner) {}
};

// The homogeneous solve p = K⁻¹q of the current linear system and g = c0 − h'p.
class TvxIpsDirectInfoHomo : public TvxIpsDirectInfo {
public:
    TvxIpsDirectInfoHomo(TvxIpsContext* ctx, TvxIpsDirectHolder* directHolder);
    ~TvxIpsDirectInfoHomo() override;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    // Whether the solution is that of the given system's current factorisation: a solution of
    // another system, or of an earlier factorisation, is to be computed again.
    bool solvedWith(const TvxIpsLinSys* system) const;

    double homogeneousValue = kIpsUnset;
    double* homogeneousSolution = nullptr;
    // The system and the factorisation the solution came from.
    const TvxIpsLinSys* solvedBy = nullptr;
    int64_t solvedFactorization = 0;
};

int createIpsDirectInfoRhs(TvxIpsDirectInfo** out, TvxIpsContext* ctx, TvxIpsDirect* owner);
int createIpsDirectInfoPrimMulDual(TvxIpsDirectInfo** out, TvxIpsContext* ctx, TvxIpsDirect* owner);
int createIpsDirectInfoPrimDirectsDotDualVars(TvxIpsDirectInfo** out, TvxIpsContext* ctx, TvxIpsDirect* owner);
int createIpsDirectInfoDualDirectsDotPrimVars(TvxIpsDirectInfo** out, TvxIpsContext* ctx, TvxIpsDirect* owner);
int createIpsDirectInfoHomo(TvxIpsDirectInfoHomo** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);
// The release pair, destruction, storage; the pointer ends null. Null does nothing.
template <class Info>
void freeIpsDirectInfo(Info** info, TvxIpsContext* ctx) {
    if (!*info) return;
    if ((*info)->hasRelease() == 1) (void)(*info)->release(ctx);
    destroyAndFreeObject(info);
}

// The Jordan product of two members of a second-order cone of size k: out[0] = x'y,
// out[i] = y0 x_i + x0 y_i. out shares no storage with x or y.
void jordanProduct(int32_t k, const double* x, const double* y, double* out);

// ---- Directions ----------------------------------------------------------------------------

// The check and finish of the kinds that have nothing to do: status 10002, 0.
int ipsDirectNoOp(int32_t* status);

class TvxIpsDirect : public TvxIpsAction {
public:
    // Both multiclocks (TvxFatalError with their creation code) and the zeroed information
    // array (TvxFatalError -2).
    TvxIpsDirect(int32_t kind, TvxIpsDirectHolder* holder);
    ~TvxIpsDirect() override;

    virtual int hasClear() { return ipsAnswerNo(); }
    virtual int clear(TvxIpsContext* ctx);
    virtual int hasPrint() { return ipsAnswerNo(); }
    virtual int print(TvxIpsContext* ctx, TvxMessenger* messenger, int32_t category, int32_t level);
    virtual int hasDirectionPrimal() { return ipsAnswerNo(); }
    virtual int directionPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasDirectionDual() { return ipsAnswerNo(); }
    virtual int directionDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasDirectionPrimalDual() { return ipsAnswerNo(); }
    virtual int directionPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasDirectionSelfDual() { return ipsAnswerNo(); }
    virtual int directionSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasCheck() { return ipsAnswerNo(); }
    virtual int check(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // The solve of the Newton system through the current linear system, with the
    // elimination of the homogeneous column; every kind uses this one.
    int hasSolve() { return ipsAnswerYes(); }
    int solve(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasCompletePrimal() { return ipsAnswerNo(); }
    virtual int completePrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasCompleteDual() { return ipsAnswerNo(); }
    virtual int completeDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasCompletePrimalDual() { return ipsAnswerNo(); }
    virtual int completePrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasCompleteSelfDual() { return ipsAnswerNo(); }
    virtual int completeSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasFinish() { return ipsAnswerNo(); }
    virtual int finish(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    virtual int hasTrailing() { return ipsAnswerNo(); }
    // Whether the Newton system is solved with the linear system's refinement.
    virtual int32_t refineSolve() const { return 0; }

    // The first stage: the formulation's right-hand side and its check, once until the
    // flags are cleared. 0 or a fault code; the status tells how it went.
    int computeDirection(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // The second stage: solve, completion and the magnitude check. -1 before the first
    // stage; 0 without work when done; status 10001 after a first stage that failed.
    int correctDirection(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);

    // Informations 0-3 of this direction and entry 4 from the holder. 0 or a creation code.
    int createInfos(TvxIpsContext* ctx);
    // Reset pairs of the initialised informations from 4 down to 0. 0 or a code.
    int resetInfos(TvxIpsContext* ctx);
    // The direction's own information of a kind, made current (prepared and updated).
    template <class Info>
    Info* currentInfo(TvxIpsContext* ctx, int32_t index, int32_t* status, const char* unit, int line) {
        const int code = infos[index]->current(ctx, status);
        if (code != 0) ipsFatal(unit, line, code);
        return static_cast<Info*>(infos[index]);
    }
    TvxIpsDirectInfoRhs* rhs() const { return static_cast<TvxIpsDirectInfoRhs*>(infos[kDirectInfoRhs]); }
    // Marks the informations 0-3 stale (the vectors changed).
    void markInfosStale();

    // Heap vectors for the holder's directions (once); pool vectors for work directions;
    // giving pool vectors back. 0, -2 or the pool's code.
    int allocateVectors(TvxIpsContext* ctx);
    int acquireVectors(TvxIpsContext* ctx);
    int releaseVectors(TvxIpsContext* ctx);
    // dx, dz, dy from other; this = alpha other + beta this.
    void copyVectors(TvxIpsContext* ctx, const TvxIpsDirect* other);
    void combineVectors(TvxIpsContext* ctx, const TvxIpsDirect* other, double alpha, double beta);
    // Flags, clocks, counts, step values back to their start; then the clear pair.
    int resetState(TvxIpsContext* ctx);

    // The vectors and step values for the step-length routines and the iterate's step;
    // takeStepValues copies the values back.
    TvxIpsStepVectors stepVectors() const;
    void takeStepValues(const TvxIpsStepVectors& steps);
    void setStepValues(double value);

    TvxIpsDirectInfo** infos = nullptr;
    TvxIpsDirectHolder* directHolder;
    int32_t computed = 0;
    int32_t corrected = 0;
    int32_t valid = 0;
    TvxMultiClock* computeClocks = nullptr;
    TvxMultiClock* correctClocks = nullptr;
    int32_t computeCount = 0;
    int32_t correctCount = 0;
    double* dx = nullptr;
    double* dz = nullptr;
    double* dxView = nullptr;
    double* dzView = nullptr;
    double* dwView = nullptr;
    double* dvView = nullptr;
    double* dtauView = nullptr;
    double* dkappaView = nullptr;
    double* dy = nullptr;
    double stepX = kIpsUnset, stepZ = kIpsUnset, stepW = kIpsUnset, stepV = kIpsUnset, stepTau = kIpsUnset,
           stepKappa = kIpsUnset, stepY = kIpsUnset;

protected:
    // Sets the views over dx and dz for the run's sizes.
    void setViews(TvxIpsContext* ctx);
    void clearVectors();
    int checkRhs(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);

private:
    int32_t vectorLength_ = 0;
    int32_t rowLength_ = 0;
    // dx, dz, dy came from allocateVectors: this direction frees them when it goes.
    bool ownsVectors_ = false;
};

// The holder: record, arrays, the shared homogeneous information and the five directions.
// 0, -2 when the record cannot be had, or the first failing step's code (the holder is handed
// out for freeing whenever it was allocated).
int createIpsDirectHolder(TvxIpsDirectHolder** out, TvxIpsContext* ctx);
// The shared information when missing, then each missing direction by kind.
int createIpsDirects(TvxIpsDirectHolder* holder, TvxIpsContext* ctx);
void freeIpsDirectHolder(TvxIpsDirectHolder** holder, TvxIpsContext* ctx);
// A plain direction of kind -1 (work space of the correctors).
int createIpsDirectBase(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);
void freeIpsDirect(TvxIpsDirect** direction, TvxIpsContext* ctx);
// Resets item i: informations, the kind's reset, heap vectors freed, flags, clocks and step
// values back. 0 or the reset's code.
int resetIpsDirectAction(TvxIpsDirectHolder* holder, int32_t index, TvxIpsContext* ctx);
// Both stages of item i. -1 when it is not initialised or the status is none of the known
// ones; linear-system failures -8005..-8000 set failed.
int runIpsDirectAction(TvxIpsDirectHolder* holder, int32_t index, TvxIpsDirect** out, TvxIpsIterate* iterate,
                       TvxIpsContext* ctx, int32_t* status, int32_t* valid, int32_t* failed);
// Declares "Ips/Action/Direct/..." and "Ips/Action/DirectNewton/Centrality", then the
// correctors' parameters. 0 or the first failing declaration's code.
int declareDirectParams(TvxParams& params);

// The factory of a direction kind; the correctors register theirs here (null: not built).
using TvxIpsDirectFactory = int (*)(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder);
// The statistics action's iteration count, -1 without one.
int32_t currentIterationCount(TvxIpsContext* ctx);

}  // namespace Tarvo
