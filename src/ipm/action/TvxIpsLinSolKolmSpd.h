#pragma once
// The Kolm back end for symmetric positive-definite matrices: analyses once per model
// (racing three orderings and keeping the cheapest factor), factorises once per iteration
// and solves through the Kolm bridge. The matrix is one triangle in 0-based compressed
// columns; it is shifted to the solver's 1-based form around every call and back on every
// way out. Its work size grows in steps of 5000 from what the last factorisation needed.
#include <cstdint>

#include "core/ThreadChoice.h"
#include "ipm/action/KolmBridge.h"
#include "ipm/action/TvxIpsLinSol.h"

namespace Tarvo {

class TvxIpsLinSolKolmSpd;

// What one member of the ordering race calls: the permutation's allocation (n 4-byte
// entries with the run's alignment, null when memory is short), the ordering, the analysis
// and the release of a losing member's solver state. The built-in table holds the aligned
// allocator and kolmOrder, kolmAnalyze, kolmFree; tests put doubles in place. Permutations
// are released with ipsAlignedFree.
struct KolmRaceEntries {
    int32_t* (*allocate)(int32_t member, int32_t n);
    void (*order)(int32_t, const int32_t*, const int32_t*, int32_t*, const KolmControl*, KolmInfo*);
    void (*analyze)(int32_t, const int32_t*, const int32_t*, int32_t*, KolmHandle*, const KolmControl*, KolmInfo*);
    void (*release)(KolmHandle*, const KolmControl*);
};
extern const KolmRaceEntries kKolmBuiltInRaceEntries;

// One member of the race: its settings, outcome, solver state, 1-based permutation and label.
struct KolmRaceMember {
    KolmControl control;
    KolmInfo info;
    KolmHandle handle;
    int32_t* perm;
    const char* label;
};

// The body of the race for member i (0 "AMD + Heu(1)", 1 "METIS5 + Heu(1)", 2 "METIS5 +
// Heu(2)"): the solver's control with the member's ordering and heuristic, the permutation
// allocated (info code -1 when it cannot be), ordered, and on code 0 partitioned by the
// solver's row split and analysed. A warning of the ordering becomes a failure (negated).
// Writes member i only; the solver and the 1-based matrix are read.
void raceKolmOrderings(KolmRaceMember* members, int32_t i, int32_t n, const int32_t* colptr, const int32_t* rowind,
                       const TvxIpsLinSolKolmSpd& solver, const KolmRaceEntries& entries);

class TvxIpsLinSolKolmSpd : public TvxIpsLinSol {
public:
    TvxIpsLinSolKolmSpd();
    ~TvxIpsLinSolKolmSpd() override;

    int hasInit() override { return 1; }
    // Thread count from "Ips/Solver/NumThreads" (<= 0: the physical cores), bridge defaults,
    // then setControlDefaults.
    int init(TvxIpsContext* ctx) override;
    int hasRelease() override { return 1; }
    // Releases the handle and the arrays; the work size is kept.
    int release(TvxIpsContext* ctx) override;
    int hasAnalyze() override { return 1; }
    // `kept` is a 1-based permutation kept from an earlier back end (or null). Status 10002,
    // or -8000 with result -1 when no ordering could be analysed; -2 when memory is short.
    int analyze(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status, int32_t* kept) override;
    int hasFactorize() override { return 1; }
    // Status 10002, -8005 for a factorisation with dropped pivots, -8002 on failure.
    int factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) override;
    int hasSolve() override { return 1; }
    // nrhs right-hand sides of n entries; solveKind 0 A, 1 L, 2 L*D, 3 L', 4 D*L', 5 D
    // (kinds the factor has no part for are TvxFatalError -1). Status 10002 or -8003.
    int solve(TvxIpsContext* ctx, TvxMatCmp* matrix, const double* rhs, int32_t nrhs, double* solution,
              int32_t solveKind, int32_t* status) override;
    // Forward solve with L for a right-hand side given by its nnzIn 0-based positions: the
    // result's positions (0-based) and its values (dense, n entries). Status 10002 or -8003.
    int sparseSolveL(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t nnzIn, int32_t* indicesIn, const double* valuesIn,
                     int32_t* nnzOut, int32_t* indicesOut, double* valuesOut, int32_t* status);
    virtual int hasIncreaseAccuracy() { return 1; }
    // Status 10002; nothing later steps read changes.
    virtual int increaseAccuracy(TvxIpsContext* ctx, int32_t unused, int32_t* status);

    int isLdlt(int32_t, int32_t, int32_t) override { return control.llt == 0 ? 1 : 0; }
    const int32_t* permutation() override { return permutation_; }
    void factorTypeName(const char** out) override { *out = factorizationName(); }
    virtual const char* factorizationName() const { return control.llt == 1 ? "LLT" : "LDLT"; }
    // A Cholesky factor that skips small pivots skips negative ones too from now on (its
    // settings are read again at init).
    int skipFailingPivots() override;
    int pivotEventCount() override { return info.skippedPivots; }
    int perturbationCount() override { return info.perturbedPivots; }
    int delayCount() override { return info.delayedPivots; }
    // The counts of the last analysis or factorisation (a factorisation's delayed pivots
    // included); 0 before the first analysis.
    int operationCounts(double* factor, double* solve) override;
    // The settings of this kind of back end (run at the end of init).
    virtual int setControlDefaults(TvxIpsContext* ctx);

    // Chooses solves by the solver's threads (parallelSolve 1) or by the BLAS library's at
    // the second solve: 1 when the first solve's time over the mean factorisation time is at
    // most 0.8; anything not a finite number gives 0. Other solve counts change nothing.
    static int32_t chooseSolveThreading(int32_t completedSolves, double factorSeconds, int32_t factorCount,
                                        double solveSeconds, int32_t solveCount, int32_t current);

    KolmHandle handle = nullptr;
    // The kind (control.kind) of the analysis that made `handle`: a switch to indefinite
    // pivoting changes control.kind while the old state is still held, and a state is freed
    // by the kind that made it.
    int32_t handleKind = 0;
    void releaseHandle();
    // Threads of a factorisation, from the operation count of the analysed factor, and of a
    // solve with nrhs right-hand sides, from the factor's entries: one, or the run's team (the
    // analysis chose it from the operation count, other steps may widen it; teamThreadsFor),
    // at most `threads`. A factorisation's team is the candidate of factorTeam; a solve takes
    // one thread while the factorisation does not keep its team.
    int32_t factorThreads() const;
    int32_t solveThreads(int32_t nrhs) const;
    // The factorisation keeps its team only while the team factorises faster than one thread
    // (from the analysis on); the solves after a factorisation follow its choice.
    TimedTeamChoice factorTeam;

    // The race's calls and the most threads of its region (three: one member per thread;
    // fewer on a small matrix or with fewer solver threads).
    const KolmRaceEntries* raceEntries = &kKolmBuiltInRaceEntries;
    int32_t raceThreads = 3;
    KolmInfo info{};
    KolmControl control{};
    int32_t* permutation_ = nullptr;  // 1-based
    int32_t threads = 0;
    // The team of the factorisations and solves: the run's team at the last analysis or
    // factorisation (0 before the first analysis).
    int32_t team_ = 0;
    int32_t workspaceMemory = 25000;
    int32_t* inversePermutation = nullptr;  // 1-based
    double* work = nullptr;
    double spdValue = 1e99;
    // Timing of this back end's factorisations and solves, for the thread choice.
    double factorSeconds = 0.0, solveSeconds = 0.0;
    int32_t factorCount = 0, solveCount = 0;

protected:
    TvxIpsLinSolKolmSpd(const char* description, int32_t matrixType);
    // The work-size rule after a factorisation.
    void growWorkspace();
    // Factorises (the matrix 1-based meanwhile, timed) and sets the status. With a context,
    // the factorisation stops early on Ctrl-C or the run's stop request
    // (status -8002; the caller sees the interruption).
    void runFactorization(TvxMatCmp* matrix, double value, int32_t* status, TvxIpsContext* ctx = nullptr);
    // Copies rhs into solution when they differ and solves job in place (timed).
    void runSolve(int32_t job, const double* rhs, int32_t nrhs, double* solution, int32_t* status);
    // What a factorisation or solve returns after the last Kolm call: -2 when it ran out of
    // memory (the run ends with the framework's out-of-memory code), else 0 and the status
    // tells the rest.
    int memoryCode() const { return kolmRanOutOfMemory(info) ? -2 : 0; }
    int32_t n_ = 0;

private:
    // The three-candidate race; its winner is analysed into this object.
    void orderingRace(TvxIpsContext* ctx, TvxMatCmp* matrix);
};

// The Kolm back end for symmetric indefinite matrices: LDL' with 1x1 and 2x2 pivots, delays
// and perturbed small pivots by Kolm's indefinite module; the analysis (with its race) is
// the positive-definite back end's.
class TvxIpsLinSolKolmSid : public TvxIpsLinSolKolmSpd {
public:
    TvxIpsLinSolKolmSid();

    int factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) override;
    int hasIncreaseAccuracy() override { return accuracyRetry; }
    // With accuracyRetry 1: the small-pivot threshold divided by 10 (reported); the retry
    // ends once the threshold is above 1e-6 or below 1e-40. Status 10002.
    int increaseAccuracy(TvxIpsContext* ctx, int32_t unused, int32_t* status) override;
    // Solve kinds 0, 1, 3, 4 and 5 (D); others are TvxFatalError -1.
    int solve(TvxIpsContext* ctx, TvxMatCmp* matrix, const double* rhs, int32_t nrhs, double* solution,
              int32_t solveKind, int32_t* status) override;
    int isLdlt(int32_t, int32_t, int32_t) override { return 1; }
    // It pivots with 1x1 and 2x2 blocks from the start: nothing to switch to.
    int usesIndefinitePivoting() override { return 1; }
    int isDelayedPivoting() override { return 1; }
    const char* factorizationName() const override { return "LBLT"; }
    int setControlDefaults(TvxIpsContext* ctx) override;

    int32_t accuracyRetry = 0;

protected:
    TvxIpsLinSolKolmSid(const char* description, int32_t matrixType);
};

// 0, -2 when memory is short, the code of a TvxFatalError raised in construction, else -1.
int createKolmSpdLinSol(TvxIpsLinSol** out);
int createKolmSidLinSol(TvxIpsLinSol** out);

}  // namespace Tarvo
