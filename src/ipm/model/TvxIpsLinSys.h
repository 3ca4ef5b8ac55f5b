#pragma once
// The solver's holder of linear systems (the Newton-system layer): one system per approach,
// created together from a factory table under the current parameters, one of them current.
// The systems themselves derive from TvxIpsLinSys.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsLinSol;
class TvxMultiClock;

inline constexpr const char* kTvxIpsLinSysUnit = "src/Ips/Model/TvxIpsLinSys";
inline constexpr int32_t kLinSysApproachCount = 5;

// One linear system; it owns its back end.
class TvxIpsLinSys {
public:
    TvxIpsLinSys() = default;
    virtual ~TvxIpsLinSys() = default;
    TvxIpsLinSys(const TvxIpsLinSys&) = delete;
    TvxIpsLinSys& operator=(const TvxIpsLinSys&) = delete;

    virtual int hasRelease() { return ipsAnswerNo(); }
    virtual int release(TvxIpsContext* ctx);
    virtual int hasReset() { return ipsAnswerNo(); }
    virtual int reset(TvxIpsContext* ctx);
    // One solve of the Newton system for `count` right-hand sides of n + m entries (dual
    // rows first) into sol, formed and factorised for the current iterate when not yet done;
    // refine = 1 allows the system's refinement. The status: 10002, 10005 (repeat: the
    // system changed its approach or back end) or a failure status (-8000 to -8005, -8203).
    // 0 or a fault code. The base raises TvxFatalError -1.
    virtual int solve(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status,
                      int32_t refine);

    int32_t initialised = 0;  // set up
    int32_t formed = 0;       // per-iteration flags, cleared at every new iterate
    int32_t factorised = 0;
    int32_t tauFrozen = 0;    // the self-dual directions keep tau fixed from now on
    TvxIpsLinSol* linSol = nullptr;
    // The homogeneous border of the self-dual formulation [K q; h' c0]: the column q and
    // the row h (n + m entries each, null otherwise) and the corner c0.
    double* borderFirst = nullptr;
    double* borderSecond = nullptr;
    double borderCorner = 0.0;
    // Factorisation and solve timing and counts (the Gondzio direction weighs them); null
    // clocks when the system keeps none.
    TvxMultiClock* factorizeClock = nullptr;
    TvxMultiClock* solveClock = nullptr;
    int32_t factorizeCount = 0;
    int32_t solveCount = 0;

private:
    [[noreturn]] void notProvided(int line) const { ipsFatal(kTvxIpsLinSysUnit, line, -1); }
};

// The factory of one approach's system: (slot, ctx) -> 0, -2 or a fault code.
using TvxIpsLinSysFactory = int (*)(TvxIpsLinSys** slot, TvxIpsContext* ctx);

struct TvxIpsLinSysHolder {
    int32_t enabled;
    int32_t approach;  // LinSysApproach, 5 = none
    TvxIpsLinSys* items[kLinSysApproachCount];
    const TvxIpsLinSysFactory* factories;  // the table the systems are made from (may be null)

    // The system of the current approach, null for none.
    TvxIpsLinSys* current() const { return approach >= 0 && approach < kLinSysApproachCount ? items[approach] : nullptr; }
};

// Creates the holder (disabled, approach 5) and its systems from the factory table (null
// entries stay empty). 0, -2, or the first factory's fault code (the holder is handed out
// for freeing whenever it was allocated).
int createIpsLinSysHolder(TvxIpsLinSysHolder** out, TvxIpsContext* ctx, const TvxIpsLinSysFactory* factories);
// Frees the systems (release when provided, destruction) and the holder; the pointer ends
// null; a null holder does nothing.
void freeIpsLinSysHolder(TvxIpsLinSysHolder** holder, TvxIpsContext* ctx);
// Frees the holder's systems and makes them anew from its factory table under the current
// parameters, keeping the holder record (its enabled flag and approach) in place. 0 or the
// first factory's code.
int rebuildIpsLinSysItems(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx);
// Solves with the holder's current system (the approach re-read each time), repeating while
// the status is 10005. The last result and status; -1 without a current system.
int solveIpsLinSysHolder(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx, const double* rhs, double* sol,
                         int32_t* status, int32_t refine);
// Disables the holder, resets every set-up system (first non-zero code returned) and sets the
// approach back to 5.
int resetIpsLinSysHolder(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx);

}  // namespace Tarvo
