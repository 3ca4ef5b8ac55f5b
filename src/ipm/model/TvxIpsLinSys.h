#pragma once
// The Newton-system layer: the linear-system base class and the solver's holder of the five
// formulations (indefinite augmented, normal equations, quasi-definite augmented, reduced
// KKT, bordered), each owning its factorisation back end. The base holds the per-iterate
// state and clocks, the lazy initialisation, the homogeneous border and the solve driver that
// changes formulation when a factorisation fails; the subclasses form, analyse, factorise,
// solve and refine.
#include <cstdint>
#include <functional>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsLinSol;
struct TvxIpsLinSysHolder;
class TvxMatCmp;
class TvxMessenger;
class TvxMultiClock;
class TvxParams;
class TvxIpsIterate;

inline constexpr const char* kTvxIpsLinSysUnit = "src/Ips/Model/TvxIpsLinSys";
inline constexpr int32_t kLinSysApproachCount = 5;
inline constexpr int32_t kLinSolKindCount = 6;

// Back-end codes (LinSolKind): dense, Lorrin and Kolm by matrix class; 60 and 61 none; 62
// never set.
enum LinSolKind : int32_t {
    kLinSolDenseSid = 4,
    kLinSolLorrinSid = 6,
    kLinSolKolmSid = 8,
    kLinSolDenseSpd = 26,
    kLinSolLorrinSpd = 28,
    kLinSolKolmSpd = 30,
    kLinSolDenseSqd = 43,
    kLinSolLorrinSqd = 45,
    kLinSolKolmSqd = 47,
    kLinSolNone = 60,
    kLinSolNoneAlt = 61,
    kLinSolUnset = 62,
};

class TvxIpsLinSys {
public:
    // A system without holder or back end (test doubles and subclasses that set them later).
    TvxIpsLinSys();
    // The base construction: holder and approach stored, the six clocks made, the back end
    // of the code created (TvxFatalError with a failing code).
    TvxIpsLinSys(TvxIpsLinSysHolder* holder, int32_t approach, int32_t backEndCode);
    // Deletes the clocks; the back end is released by releaseLinSol.
    virtual ~TvxIpsLinSys();
    TvxIpsLinSys(const TvxIpsLinSys&) = delete;
    TvxIpsLinSys& operator=(const TvxIpsLinSys&) = delete;

    // Virtual operations in slot order; in the base every query answers 0 and every
    // operation raises TvxFatalError -1.
    virtual int rebuildAndFactorize(TvxIpsContext* ctx, int32_t* status);
    // 1 when the regularisation was raised / revised, else 0.
    virtual int increaseRegularization(TvxIpsContext*) { return 0; }
    virtual int reviseRegularization(TvxIpsContext*) { return 0; }
    virtual int hasFree() { return ipsAnswerNo(); }
    virtual int free(TvxIpsContext* ctx);
    virtual int hasSetUp() { return ipsAnswerNo(); }
    virtual int setUp(TvxIpsContext* ctx);
    virtual int hasResetHook() { return ipsAnswerNo(); }
    virtual int resetHook(TvxIpsContext* ctx);
    virtual int hasPrintMatrix() { return ipsAnswerNo(); }
    virtual int printMatrix(TvxIpsContext* ctx, TvxMessenger* messenger, int32_t category, int32_t level);
    virtual int hasAuxiliary() { return ipsAnswerNo(); }
    virtual int auxiliary();
    virtual int hasAnalyze() { return ipsAnswerNo(); }
    virtual int analyze(TvxIpsContext* ctx, int32_t* status);
    virtual int hasForm() { return ipsAnswerNo(); }
    virtual int form(TvxIpsContext* ctx, int32_t* status);
    virtual int hasFactorize() { return ipsAnswerNo(); }
    virtual int factorize(TvxIpsContext* ctx, int32_t* status);
    virtual int hasRelaxPivoting() { return ipsAnswerNo(); }
    virtual int relaxPivoting(TvxIpsContext* ctx, int32_t* status);
    virtual int hasSolveCore() { return ipsAnswerNo(); }
    virtual int solveCore(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status);
    virtual int hasRefine() { return ipsAnswerNo(); }
    virtual int refine(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status);
    // Keeps a copy of n ordering entries for the next analysis (null keeps the earlier one).
    // 0 or -2.
    virtual int keepOrdering(TvxIpsContext* ctx, const int32_t* ordering, int32_t n);
    // 1 when count pivot events among n call for a refactorisation with a lower threshold.
    virtual int needsRefactorization(int32_t n, int32_t count);
    // After a small-pivot factorisation: refactorise with a lower pivot threshold when the
    // back end counted too many events. Status 10002 unless the back end has no lower
    // threshold; 0 or the back end's code.
    virtual int refactorIfNeeded(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status);

    // The solve driver: one Newton system (count 1, n + m entries, dual rows last) formed and
    // factorised for the current iterate when not yet done. A failed factorisation changes
    // the holder's formulation (1 and 3 to 2, 2 to 0) with status 10005; the refinement's
    // outcome may ask for a new factorisation, another formulation or a fresh start. 0 or a
    // code; test doubles override it.
    virtual int solve(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status,
                      int32_t refine);
    // Sets the system up again and analyses and factorises it anew (the restart's fallback).
    // 0 or a fault code; the base raises TvxFatalError -1.
    virtual int reanalyze(TvxIpsContext* ctx, int32_t* scratch);

    // Lazy set-up: flags and counters cleared, border vectors (self-dual formulation), the
    // back end's init, the refinement settings, the subclass set-up. 0 or a code.
    int initialize(TvxIpsContext* ctx);
    // Back to uninitialised: the back end's arrays and the subclass's part released, the
    // border and the kept ordering freed. 0 or the first failing code.
    int reset(TvxIpsContext* ctx);
    // Releases and deletes the back end.
    void releaseLinSol(TvxIpsContext* ctx);
    // Initialise on first use, border and form once per iterate, analyse once. 0 or a code.
    int prepare(TvxIpsContext* ctx, int32_t* status);
    // prepare, then factorise once per iterate (a small-pivot warning counts as success).
    int formAndFactorize(TvxIpsContext* ctx, int32_t* status);
    // The homogeneous border [q; h; corner] of the self-dual formulation from the statistics
    // action's current iterate; nothing without flag 8 or with the skip-border flag set.
    int computeHomogeneousBorder(TvxIpsContext* ctx, int32_t* status);

    // ---- Refinement of Newton-system solutions (n + m entries, dual rows last) ----------
    // Every vector has N = n + m entries; the relative residual of x for rhs is
    // rho = (‖r₁‖ + ‖r₂‖) / max(1, ‖rhs₁‖ + ‖rhs₂‖) with r = K x − rhs and K the refinement
    // matrix [−(D + Q) − irRegUL² I, Aᵀ; A, E + irRegLR² I] (D the iterate's DiagD, or minus
    // the supplied upperLeftDiag; E the supplied lowerRightDiag or 0).
    //
    // Refines x against K with sys's factorised solve (sys->solve with refinement off):
    // method 0 the classic loop (double-double when extended), 1 restarted GMRES right-
    // preconditioned by that solve. K null: assembled for the current iterate and freed here.
    // residual: in rho of x, out rho of the x returned. status: 10001 on entry (and on the
    // GMRES path), the classic loops' 10002 / 10003 / 10004. irIterLimit <= 0 returns 0
    // touching nothing but status. 0 or a code; another method is TvxFatalError -1.
    int refineSolution(TvxIpsContext* ctx, TvxIpsLinSys* sys, const TvxMatCmp* K, const double* rhs, double* x,
                       double tol, int32_t* iterations, int32_t method, int32_t extended, double* residual,
                       int32_t* status);
    // K for the iterate as a new lower-triangle matrix by columns owned by the caller: column
    // j < n its diagonal, then A's column j (rows + n), then Q's strictly lower entries; column
    // n + i its diagonal. 0 or a code (-1 when DiagD is not available); a conic model is
    // TvxFatalError -1.
    int assembleRefinementMatrix(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxMatCmp** K);
    // rho(x) with the given K. 0 or the pool's code.
    static int residualByMatrix(TvxIpsContext* ctx, const TvxMatCmp* K, const double* rhs, const double* x,
                                double* residual);
    // rho(x) from the model, the current iterate and the supplied diagonals, without K.
    // 0, -1 when DiagD is not available, or the pool's code.
    int residualByModel(TvxIpsContext* ctx, const double* rhs, const double* x, double* residual);
    // The classic loop c ← c − S(K c) + x₀ keeping the best iterate, in double and in
    // double-double precision.
    int refineClassic(TvxIpsContext* ctx, TvxIpsLinSys* sys, const TvxMatCmp* K, const double* rhs, double* x,
                      double tol, int32_t* iterations, double* residual, int32_t* status);
    int refineClassicExtended(TvxIpsContext* ctx, TvxIpsLinSys* sys, const TvxMatCmp* K, const double* rhs,
                              double* x, double tol, int32_t* iterations, double* residual, int32_t* status);
    // GMRES from x (products with K in double or double-double); x becomes the Krylov
    // solution only when its backward error beats ‖K x − rhs‖ / ‖rhs‖ of the x handed in.
    // residual ← ‖K x_G − rhs‖ / max(1, ‖rhs₁‖ + ‖rhs₂‖); iterations the Krylov count.
    int refineGmres(TvxIpsContext* ctx, TvxIpsLinSys* sys, const TvxMatCmp* K, const double* rhs, double* x,
                    double tol, int32_t* iterations, double* residual);
    int refineGmresExtended(TvxIpsContext* ctx, TvxIpsLinSys* sys, const TvxMatCmp* K, const double* rhs, double* x,
                            double tol, int32_t* iterations, double* residual);

    // ---- Refinement inside the improvement stages -------------------------------------------
    // What one refinement of a graded solution gave: the residual of the x returned, the
    // correction steps taken and the refinement status.
    struct RefineResult {
        double quality = 0.0;
        int32_t steps = 0;
        int32_t status = 0;
    };
    // One refinement at the given precision; result->quality holds the residual of x on entry.
    using RefineStep = std::function<int(int32_t extended, RefineResult* result)>;
    // Refines x against the Newton system of the current iterate with this system's own
    // solves: refineSolution with no matrix, tolerance residErrTol and method irMethod.
    // quality: in the residual of x, out that of the x returned. 0 or a code.
    int refineOwnSolution(TvxIpsContext* ctx, const double* rhs, double* x, int32_t extended, int32_t* steps,
                          double* quality, int32_t* status);
    // A refinement counts when it lowered the residual by more than 1e-6 to below 1e-4.
    static bool refinementImproved(double before, double after) { return after - before < -1e-6 && after < 1e-4; }
    // The improvement stages' refinement of a solution x of residual `before` (backup: its
    // copy, `length` entries): once in the precision irPrecision asks for; with irPrecision
    // -1 a refinement that did not count turns extended precision on for good, raises
    // irIterLimit by limitGain, puts the backup back when restoreWorse and x got worse, and
    // refines again in extended precision. 0 or the step's code.
    int refineWithEscalation(int32_t length, double* x, const double* backup, double before, int32_t limitGain,
                             bool restoreWorse, const RefineStep& step, RefineResult* result);

    int32_t initialised = 0;
    int32_t analysed = 0;
    int32_t formed = 0;       // per-iteration flags, cleared at every new iterate
    int32_t factorised = 0;
    // Clocks of analysis, formation, factorisation (two), solve and refinement.
    TvxMultiClock* analyzeClock = nullptr;
    TvxMultiClock* formClock = nullptr;
    TvxMultiClock* factorizeClock = nullptr;
    TvxMultiClock* factorizeClockB = nullptr;
    TvxMultiClock* solveClock = nullptr;
    TvxMultiClock* refineClock = nullptr;
    int32_t formCount = 0;
    int32_t factorizeCount = 0;
    int32_t solveCount = 0;
    int32_t refineOutcomeCount = 0;
    int32_t refineRunCount = 0;
    // Factorisations since construction, never reset: tells a result of an earlier
    // factorisation (or of the object before a reset) from one of the current.
    int64_t factorSerial = 0;
    TvxIpsLinSysHolder* holder = nullptr;
    int32_t approach = 5;
    // The homogeneous border of the self-dual formulation [K q; h' c0]: the column q and the
    // row h (n + m entries each, owned only in that formulation) and the corner c0.
    double* borderFirst = nullptr;
    double borderCorner = 0.0;
    double* borderSecond = nullptr;
    int32_t skipBorder = 0;   // set by the corrector step of a direction
    int32_t tauFrozen = 0;    // the self-dual directions keep tau fixed from now on
    // Caller-supplied arrays (not owned): a further vector and the upper-left and lower-right
    // diagonals used in place of the iterate's scaling.
    const double* extraVector = nullptr;
    const double* upperLeftDiag = nullptr;
    const double* lowerRightDiag = nullptr;
    TvxIpsLinSol* linSol = nullptr;
    int32_t* ordering = nullptr;
    int32_t orderingLength = 0;
    // Refinement settings read by initialize.
    int32_t irPrecision = -1;
    int32_t irMethod = 1;
    int32_t irIterLimit = 0;
    int32_t irIterLimitES = 0;
    double irRegUL = 0.0;
    double irRegLR = 0.0;
    double residErrTol = 1e-4;
    // Regularization mode of the normal-matrix diagonal: 0 monitoring (DiagD), 1 DiagDMod
    // while mu is at most the threshold, other values DiagDMod.
    int32_t diagSelectMode = 0;
    // Consecutive failed improvements of a solve, and switches of the scaling decision; both
    // 0 after initialize and reset.
    int32_t failedImprovementStreak = 0;
    int32_t scalingSwitchCount = 0;

private:
    void createClocks();
    void destroyClocks();
    void freeBorder(TvxIpsContext* ctx);
    // Applies the refinement outcome; 1 when the driver must run again.
    int handleRefineOutcome(TvxIpsContext* ctx, int32_t* status);
    [[noreturn]] void notProvided(int line) const { ipsFatal(kTvxIpsLinSysUnit, line, -1); }
};

// Creates the system of one approach: (out, ctx, holder, approach, back-end code) -> 0, -2 or
// a fault code. The registry of the holder holds one per approach; an empty entry leaves the
// approach without a system.
using TvxIpsLinSysFactory = int (*)(TvxIpsLinSys** out, TvxIpsContext* ctx, TvxIpsLinSysHolder* holder,
                                    int32_t approach, int32_t backEndCode);

struct TvxIpsLinSysHolder {
    int32_t enabled;
    int32_t approach;  // LinSysApproach, 5 = none
    TvxIpsLinSys* items[kLinSysApproachCount];  // the systems by approach
    int32_t kinds[kLinSolKindCount];  // back-end codes: approaches 0..4, then the normal equations' rebuild
    const TvxIpsLinSysFactory* factories;  // the registry the systems are made from (may be null)

    // The system of the current approach, null for none.
    TvxIpsLinSys* current() const { return approach >= 0 && approach < kLinSysApproachCount ? items[approach] : nullptr; }
};

// The registry of the systems the library has built, one entry per approach (0 SID, 1 SPD,
// 2 SQD, 3 reduced KKT, 4 bordered); an empty entry refuses its approach.
const TvxIpsLinSysFactory* builtInIpsLinSysFactories();

// Fills a fresh holder: disabled, approach 5, five empty slots, six codes 62.
void initIpsLinSysHolder(TvxIpsLinSysHolder* holder);
// Creates the holder and its systems from the registry. 0, -2, or the first creator's code
// (the holder is handed out for freeing whenever it was allocated).
int createIpsLinSysHolder(TvxIpsLinSysHolder** out, TvxIpsContext* ctx, const TvxIpsLinSysFactory* factories);
// Sets the back-end codes from "Ips/Model/LinSys/SparseSolver" and
// "Ips/Model/LinSys/PreferredSparseSolver" and creates each missing system from the registry.
// 0 or the first creator's code.
int createIpsLinSysObjects(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx);
// Enables the holder and fixes the approach: the model's choice when none is set; a reduced
// KKT choice without dense columns becomes 1, with every column dense 2. 0; a model kind
// other than 0..2 is TvxFatalError -1.
int selectIpsLinSysApproach(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx);
// Disables the holder, resets every initialised system (first non-zero code returned) and
// sets the approach back to 5.
int resetIpsLinSysHolder(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx);
// 0; out receives the active system (null for none).
int currentIpsLinSys(const TvxIpsLinSysHolder* holder, TvxIpsLinSys** out);
// Frees every system (free step, back end, storage); the holder and its arrays stay.
void freeIpsLinSysObjects(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx);
// Frees the systems, the arrays and the holder; the pointer ends null; null does nothing.
void freeIpsLinSysHolder(TvxIpsLinSysHolder** holder, TvxIpsContext* ctx);
// Forgets the systems and codes without freeing the systems (their owner frees them).
void releaseIpsLinSysHolderArrays(TvxIpsLinSysHolder* holder);
// Frees the systems and makes them anew under the current parameters, keeping the holder's
// enabled flag and approach. 0 or the first creator's code.
int rebuildIpsLinSysItems(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx);
// Solves with the active system, reading the approach afresh, as long as the result is 0
// and the status 10005 (a bounded number of rounds: then status -8005). The last result;
// -1 without an active system.
int solveIpsLinSysHolder(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx, const double* rhs, double* sol,
                         int32_t* status, int32_t refine);
// Creates the back end of a code into the system (60 and 61: none). 0 or the creator's code;
// a code outside the table is TvxFatalError -1.
int createIpsLinSol(TvxIpsLinSys* system, int32_t code);
// The scaling diagonal of the normal-equations forms: DiagD or DiagDMod of the iterate by the
// system's selection mode (mode 1: DiagD above the mu threshold). Their second array goes to
// primary, the first to secondary. 0, -1 when an information is not valid, or its code.
int selectScalingDiagonal(const TvxIpsLinSys* system, TvxIpsIterate* iterate, TvxIpsContext* ctx, int32_t* status,
                          double threshold, double** primary, double** secondary);
// Declares the group "Ips/Model/LinSys" with its refinement parameters and
// "Ips/Model/LinSysSid/Scaling". 0 or the first failing declaration's code.
int declareIpsLinSysParameters(TvxParams& params);
int declareIpsLinSysRefinementParameters(TvxParams& params);

// Restart length of the GMRES refinement of a system of order N: the Kolm default when set,
// else the integer part of 0.25 sqrt(N), at least 1, at most 1000.
int32_t gmresRefinementRestart(int32_t N);

// Kernels: array[i] += start + i (returns n, 0 for n <= 0); array[i] = start + i.
int addIndexSequence(int32_t n, int32_t* array, int32_t start);
void fillSequence(int32_t n, int32_t* array, int32_t start);

}  // namespace Tarvo
