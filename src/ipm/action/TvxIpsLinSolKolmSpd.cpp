#include "ipm/action/TvxIpsLinSolKolmSpd.h"

#include <omp.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "core/ThreadChoice.h"
#include "core/platform/Platform.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/solver/TvxIpsBase.h"
#include "supernodal/KolmStop.h"

namespace Tarvo {
namespace {

inline constexpr const char* kKolmSpdUnit = "src/Ips/Action/TvxIpsLinSolKolmSpd";
constexpr int32_t kStatusNotDone = 10001;
constexpr int32_t kStatusDone = 10002;
// Matrix entries per thread below which the candidates of the ordering race run one after
// the other (an ordering of fewer entries takes a few milliseconds).
constexpr double kOrderingWorkPerThread = 30000.0;
// Operations of a factorisation, and of a solve, that one of its threads must have to pay.
// A factorisation's team pays only from some 1.5e8 operations a thread on: below that the
// critical path of its largest dense blocks, which one thread factorises, takes most of the
// time (maros-r7's 2e8 took as long on seven threads as on one), and the team's threads
// cost every step of the run.
constexpr double kFactorFlopsPerThread = 1.5e8;
constexpr double kSolveFlopsPerThread = 4e6;
// A solve carries further right-hand sides along in matrix-matrix products: each adds
// about this share of one right-hand side's time (8 and 32 right-hand sides take 1.6 to
// 1.9 and 4.7 to 5.4 times one on one thread, on Netlib normal equations and a 3-D grid).
constexpr double kFurtherRhsShare = 0.125;

// The matrix's column starts and row indices 1-based for the guard's lifetime.
class OneBasedMatrix {
public:
    explicit OneBasedMatrix(TvxMatCmp& m) : m_(m) { shift(1); }
    ~OneBasedMatrix() { shift(-1); }
    OneBasedMatrix(const OneBasedMatrix&) = delete;
    OneBasedMatrix& operator=(const OneBasedMatrix&) = delete;

private:
    void shift(int32_t by) {
        if (m_.starts) addToIntVector(m_.cols + 1, m_.starts, by);
        if (m_.indices) addToIntVector(m_.nnz, m_.indices, by);
    }
    TvxMatCmp& m_;
};

int32_t* allocatePermutation(int32_t, int32_t n) { return ipsAllocArray<int32_t>(n); }

// The stop probe of Kolm's long operations: Ctrl-C or the run's stop request.
bool interruptionPending(const void* ctx) {
    return pendingInterruption(static_cast<const TvxIpsContext*>(ctx)) != kTermUnknown;
}

}  // namespace

const KolmRaceEntries kKolmBuiltInRaceEntries = {allocatePermutation, kolmOrder, kolmAnalyze, kolmFree};

void raceKolmOrderings(KolmRaceMember* members, int32_t i, int32_t n, const int32_t* colptr, const int32_t* rowind,
                       const TvxIpsLinSolKolmSpd& solver, const KolmRaceEntries& entries) {
    static const int32_t kMethod[3] = {1, 5, 5};
    static const int32_t kLevel[3] = {1, 1, 2};
    static const char* const kLabel[3] = {"AMD + Heu(1)", "METIS5 + Heu(1)", "METIS5 + Heu(2)"};
    KolmRaceMember& c = members[i];
    c.control = solver.control;
    kolmCopyControl(&solver.control, &c.control);
    c.control.orderingMethod = kMethod[i];
    c.control.heuristicLevel = kLevel[i];
    c.label = kLabel[i];
    c.info = KolmInfo{};
    c.info.code = -1;
    c.handle = nullptr;
    c.perm = entries.allocate(i, n);
    if (!c.perm) return;
    entries.order(n, colptr, rowind, c.perm, &c.control, &c.info);
    if (c.info.code != 0) {
        if (c.info.code > 0) c.info.code = -c.info.code;
        return;
    }
    solver.partitionOrdering(1, n, c.perm);
    entries.analyze(n, colptr, rowind, c.perm, &c.handle, &c.control, &c.info);
}

TvxIpsLinSolKolmSpd::TvxIpsLinSolKolmSpd() : TvxIpsLinSolKolmSpd("Kolm LLT solver", kLinSolPositiveDefinite) {}

TvxIpsLinSolKolmSpd::TvxIpsLinSolKolmSpd(const char* description, int32_t type)
    : TvxIpsLinSol("Kolm", description, type) {
    kolmSetDefaultControl(&control);
}

TvxIpsLinSolKolmSpd::~TvxIpsLinSolKolmSpd() { release(nullptr); }

int TvxIpsLinSolKolmSpd::init(TvxIpsContext* ctx) {
    threads = 0;
    if (ctx && ctx->params) ctx->params->getInteger("Ips/Solver/NumThreads", threads);
    if (threads <= 0) threads = platform::countPhysicalCores();
    if (threads <= 0) threads = 1;
    kolmSetDefaultControl(&control);
    control.printLevel = -1;
    return setControlDefaults(ctx);
}

int TvxIpsLinSolKolmSpd::setControlDefaults(TvxIpsContext* ctx) {
    double t = 0.0;
    if (ctx && ctx->params) ctx->params->getNumber("Ips/Model/LinSys/SkipPivotTol", t);
    if (t != 0.0 || std::isnan(t)) {
        control.skipPivotTolerance = std::fabs(t);
        control.skipPivotParameter = -10.0;
    }
    control.kind = 0;
    control.llt = 1;
    control.oneBased = 1;
    control.orderingMethod = -1;
    control.sizeOptions[0] = 32;
    control.sizeOptions[1] = 256;
    control.heuristicLevel = 1;
    control.realOption = 1.0;
    control.workspaceSize = workspaceMemory;
    const int32_t trailing[4] = {100, 3, 1, 8};
    std::memcpy(control.trailingOptions, trailing, sizeof trailing);
    control.parallelSolve = 1;
    spdValue = 1e99;
    return 0;
}

void TvxIpsLinSolKolmSpd::releaseHandle() {
    if (!handle) return;
    KolmControl made = control;
    made.kind = handleKind;
    kolmFree(&handle, &made);
    handle = nullptr;
}

int TvxIpsLinSolKolmSpd::release(TvxIpsContext*) {
    releaseHandle();
    ipsAlignedFree(permutation_);
    ipsAlignedFree(inversePermutation);
    ipsAlignedFree(work);
    permutation_ = inversePermutation = nullptr;
    work = nullptr;
    n_ = 0;
    return 0;
}

int TvxIpsLinSolKolmSpd::analyze(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status, int32_t* kept) {
    *status = kStatusNotDone;
    const int32_t previous = n_;
    n_ = matrix->cols;
    if (n_ != previous) {
        ipsAlignedFree(permutation_);
        ipsAlignedFree(inversePermutation);
        ipsAlignedFree(work);
        permutation_ = inversePermutation = nullptr;
        work = nullptr;
    }
    if (!permutation_) permutation_ = ipsAllocArray<int32_t>(n_);
    if (!inversePermutation) inversePermutation = ipsAllocArray<int32_t>(n_);
    if (!work) work = ipsAllocArray<double>(n_);
    if (!permutation_ || !inversePermutation || !work) return -2;
    // A new analysis replaces the state of the last one.
    releaseHandle();
    handleKind = control.kind;

    if (!kept && (control.orderingMethod < -1 || control.orderingMethod > 5)) ipsFatal(kKolmSpdUnit, __LINE__, -1);
    info.code = -1;
    {
        OneBasedMatrix oneBased(*matrix);
        if (kept) {
            if (kept != permutation_) std::memcpy(permutation_, kept, size_t(n_) * sizeof(int32_t));
            partitionOrdering(1, n_, permutation_);
            kolmAnalyze(n_, matrix->starts, matrix->indices, permutation_, &handle, &control, &info);
        } else if (control.orderingMethod == -1) {
            orderingRace(ctx, matrix);
        } else {
            Kolm::ScopedStopProbe stop(ctx ? interruptionPending : nullptr, ctx);
            kolmOrder(n_, matrix->starts, matrix->indices, permutation_, &control, &info);
            if (info.code == 0) {
                partitionOrdering(1, n_, permutation_);
                kolmAnalyze(n_, matrix->starts, matrix->indices, permutation_, &handle, &control, &info);
            } else if (info.code > 0) {
                info.code = -info.code;  // a warning of the ordering leaves nothing analysed
            }
        }
    }
    if (info.code < 0) {
        *status = -8000;
        return kolmRanOutOfMemory(info) ? -2 : -1;
    }
    for (int32_t j = 0; j < n_; ++j) inversePermutation[permutation_[j] - 1] = j + 1;
    // The factorisation is the run's largest parallel step: its work names the run's team.
    // In a run, the threads the factorisation is worth join what its other steps are worth.
    factorTeam.reset();
    team_ = threadsToUse(double(info.factorFlops), kFactorFlopsPerThread, threads);
    if (TvxIpsBase* run = ctx ? ctx->solver : nullptr) {
        run->teamWanted = std::max(run->teamWanted, threadsForWork(double(info.factorFlops), kFactorFlopsPerThread, threads));
        team_ = run->teamThreads = teamForLoad(run->teamWanted);
    }
    *status = kStatusDone;
    return 0;
}

void TvxIpsLinSolKolmSpd::orderingRace(TvxIpsContext* ctx, TvxMatCmp* matrix) {
    KolmRaceMember cand[3];
    const KolmRaceEntries& entries = *raceEntries;
    const int32_t n = n_;
    const int32_t* starts = matrix->starts;
    const int32_t* indices = matrix->indices;
    // The three candidates run side by side only when the orderings are long enough to
    // pay for the threads; the choice does not depend on it.
    const int32_t raceTeam =
        std::min(std::max(raceThreads, 1), threadsToUse(double(starts[n] - 1), kOrderingWorkPerThread, threads));
#pragma omp parallel for schedule(static) num_threads(raceTeam)
    for (int i = 0; i < 3; ++i) {
        // An interrupted run needs no ordering: a member not started counts as failed.
        if (pendingInterruption(ctx) != kTermUnknown) {
            cand[i].info = KolmInfo{};
            cand[i].info.code = -1;
            cand[i].handle = nullptr;
            cand[i].perm = nullptr;
            cand[i].label = "";
            continue;
        }
        BlasThreadGuard single(1);
        // An ordering that cannot stop on its own (METIS) is left to finish by itself.
        Kolm::ScopedStopProbe stop(ctx ? interruptionPending : nullptr, ctx);
        raceKolmOrderings(cand, i, n, starts, indices, *this, entries);
    }
    // The cheapest successful candidate; ties keep the earlier one; failures never win.
    int pick = -1;
    for (int i = 0; i < 3; ++i)
        if (cand[i].info.code >= 0 && (pick < 0 || cand[i].info.factorFlops < cand[pick].info.factorFlops)) pick = i;
    if (ctx && ctx->messenger) {
        ctx->messenger->printf(17, 4, "FLOPs in factor.\n");
        for (int i = 0; i < 3; ++i) {
            const bool failed = cand[i].info.code < 0;
            ctx->messenger->printf(17, 4, " - %-18s : %" PRId64 " %s\n", cand[i].label,
                                   failed ? int64_t(0) : cand[i].info.factorFlops,
                                   i == pick ? "(picked)" : failed ? "(ordering error)" : "");
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (i == pick) continue;
        if (cand[i].handle) entries.release(&cand[i].handle, &cand[i].control);
        ipsAlignedFree(cand[i].perm);
    }
    if (pick < 0) {
        // Lack of memory is reported as such whichever member met it.
        info = cand[0].info;
        for (int i = 0; i < 3; ++i)
            if (kolmRanOutOfMemory(cand[i].info)) info = cand[i].info;
        return;
    }
    ipsAlignedFree(permutation_);
    permutation_ = cand[pick].perm;
    kolmCopyControl(&cand[pick].control, &control);
    info = cand[pick].info;
    handle = cand[pick].handle;
}

int32_t TvxIpsLinSolKolmSpd::factorThreads() const {
    return teamThreadsFor(double(info.factorFlops), kFactorFlopsPerThread, threads, team_);
}

int32_t TvxIpsLinSolKolmSpd::solveThreads(int32_t nrhs) const {
    // A solve reads every entry of the factor twice, forward and backward.
    if (!factorTeam.teamKept()) return 1;
    const double rhs = 1.0 + kFurtherRhsShare * (std::max(nrhs, 1) - 1);
    return teamThreadsFor(4.0 * double(info.factorNonzeros) * rhs, kSolveFlopsPerThread, threads, team_);
}

void TvxIpsLinSolKolmSpd::growWorkspace() {
    if (info.workspaceNeeded > workspaceMemory) {
        workspaceMemory = (info.workspaceNeeded / 5000 + 1) * 5000;
        control.workspaceSize = workspaceMemory;
    }
}

void TvxIpsLinSolKolmSpd::runFactorization(TvxMatCmp* matrix, double value, int32_t* status, TvxIpsContext* ctx) {
    *status = kStatusNotDone;
    // A state of the other kind is never read as this one: the factorisation fails, and the
    // recovery analyses again.
    if (handle && handleKind != control.kind) {
        *status = -8002;
        return;
    }
    // The run chooses its team again every iteration: the factorisation and the solves after
    // it take the team the run has.
    if (ctx && ctx->solver && ctx->solver->teamThreads > 0) team_ = ctx->solver->teamThreads;
    const int32_t team = factorThreads(), used = factorTeam.threads(team);
    const double t0 = omp_get_wtime();
    {
        OneBasedMatrix oneBased(*matrix);
        // Kolm runs its workers; BLAS inside them runs alone.
        BlasThreadGuard solverThreads(used);
        Kolm::ScopedStopProbe stop(ctx ? interruptionPending : nullptr, ctx);
        kolmFactorize(n_, matrix->starts, matrix->indices, matrix->values, permutation_, &handle, &control, &info,
                      value);
    }
    const double seconds = omp_get_wtime() - t0;
    factorTeam.record(team, used, seconds);
    factorSeconds += seconds;
    ++factorCount;
    *status = info.code == 2 ? -8005 : info.code < 0 ? -8002 : kStatusDone;
}

int TvxIpsLinSolKolmSpd::factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) {
    spdValue = 0.0;
    runFactorization(matrix, spdValue, status, ctx);
    spdValue = 1e99;
    growWorkspace();
    return memoryCode();
}

int TvxIpsLinSolKolmSpd::skipFailingPivots() {
    if (control.llt != 1 || !(control.skipPivotTolerance > 0)) return 0;
    control.skipPivotParameter = -HUGE_VAL;
    return 1;
}

int TvxIpsLinSolKolmSpd::increaseAccuracy(TvxIpsContext*, int32_t, int32_t* status) {
    *status = kStatusDone;
    return 0;
}

int TvxIpsLinSolKolmSpd::operationCounts(double* factor, double* solve) {
    if (!handle || info.factorNonzeros <= 0) return 0;
    *factor = double(info.factorFlops);
    *solve = 4.0 * double(info.factorNonzeros);
    return 1;
}

int32_t TvxIpsLinSolKolmSpd::chooseSolveThreading(int32_t completedSolves, double factorTime, int32_t factors,
                                                  double solveTime, int32_t solves, int32_t current) {
    if (completedSolves != 1) return current;
    const double a = factors > 0 ? factorTime / factors : 0.0;
    const double b = solves > 0 ? solveTime / solves : 0.0;
    const double q = b / a;
    return std::isfinite(q) && q <= 0.8 ? 1 : 0;
}

int TvxIpsLinSolKolmSpd::solve(TvxIpsContext*, TvxMatCmp*, const double* rhs, int32_t nrhs, double* solution,
                               int32_t solveKind, int32_t* status) {
    int32_t job = -1;
    const bool llt = control.llt == 1;
    switch (solveKind) {
    case 0: job = kKolmSolveAll; break;
    case 1: job = kKolmSolveL; break;
    case 2: job = llt ? kKolmSolveL : -1; break;
    case 3: job = kKolmSolveLt; break;
    case 4: job = llt ? kKolmSolveLt : kKolmSolveDLt; break;
    case 5: job = llt ? -1 : kKolmSolveD; break;
    default: break;
    }
    if (job < 0) ipsFatal(kKolmSpdUnit, __LINE__, -1);
    control.parallelSolve =
        chooseSolveThreading(solveCount, factorSeconds, factorCount, solveSeconds, solveCount, control.parallelSolve);
    runSolve(job, rhs, nrhs, solution, status);
    return memoryCode();
}

void TvxIpsLinSolKolmSpd::runSolve(int32_t job, const double* rhs, int32_t nrhs, double* solution, int32_t* status) {
    *status = kStatusNotDone;
    if (handle && handleKind != control.kind) {
        *status = -8003;
        return;
    }
    if (rhs != solution) copyDoubleVector(int32_t(int64_t(nrhs) * n_), rhs, 1, solution, 1);
    const double t0 = omp_get_wtime();
    {
        // Solver threads for a parallel solve, BLAS threads for a serial one: both follow
        // the calling thread's OpenMP count here.
        BlasThreadGuard guard(solveThreads(nrhs));
        kolmSolve(job, nrhs, n_, solution, permutation_, &handle, &control, &info);
    }
    solveSeconds += omp_get_wtime() - t0;
    ++solveCount;
    *status = info.code < 0 ? -8003 : kStatusDone;
}

int TvxIpsLinSolKolmSpd::sparseSolveL(TvxIpsContext*, TvxMatCmp*, int32_t nnzIn, int32_t* indicesIn,
                                      const double* valuesIn, int32_t* nnzOut, int32_t* indicesOut, double* valuesOut,
                                      int32_t* status) {
    *status = kStatusNotDone;
    blasFill(n_, valuesOut, 0.0);
    *nnzOut = 0;
    addToIntVector(nnzIn, indicesIn, 1);
    {
        BlasThreadGuard guard(solveThreads(1));
        kolmSparseSolve(nnzIn, indicesIn, valuesIn, permutation_, inversePermutation, nnzOut, indicesOut, valuesOut,
                        work, &handle, &control, &info);
    }
    addToIntVector(nnzIn, indicesIn, -1);
    if (info.code < 0) {
        *nnzOut = 0;
        *status = -8003;
        return memoryCode();
    }
    addToIntVector(*nnzOut, indicesOut, -1);
    *status = kStatusDone;
    return 0;
}

// ---- Indefinite -----------------------------------------------------------------------

TvxIpsLinSolKolmSid::TvxIpsLinSolKolmSid()
    : TvxIpsLinSolKolmSpd("Kolm symmetric indefinite solver", kLinSolIndefinite) {
    control.kind = 1;
}

TvxIpsLinSolKolmSid::TvxIpsLinSolKolmSid(const char* description, int32_t matrixType)
    : TvxIpsLinSolKolmSpd(description, matrixType) {}

int TvxIpsLinSolKolmSid::setControlDefaults(TvxIpsContext*) {
    control.kind = 1;
    control.oneBased = 1;
    control.orderingMethod = -1;
    control.heuristicLevel = 1;
    control.realOption = 1.0;
    control.sizeOptions[0] = 32;
    control.sizeOptions[1] = 256;
    control.workspaceSize = workspaceMemory;
    control.sidOptions[0] = 1;
    control.sidOptions[1] = 16;
    control.smallPivot = 1e-20;
    control.staticPivotTolerance = 0.0;
    control.sidTolerances[0] = 1e-8;
    control.sidTolerances[1] = 1e-12;
    return 0;
}

int TvxIpsLinSolKolmSid::factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) {
    runFactorization(matrix, 1e99, status, ctx);
    if (ctx && ctx->messenger) {
        TvxMessenger& m = *ctx->messenger;
        if (info.unstablePivots + info.perturbedPivots > 0)
            m.printf(13, 4, "Num. unstable <%d>, num. perturbations <%d>.\n", info.unstablePivots, info.perturbedPivots);
        if (info.delayedPivots > 0) m.printf(13, 4, "Num. delays <%d>.\n", info.delayedPivots);
        if (info.twoByTwoPivots > 0) m.printf(13, 4, "Num. 2x2 <%d>.\n", info.twoByTwoPivots);
    }
    growWorkspace();
    return memoryCode();
}

int TvxIpsLinSolKolmSid::increaseAccuracy(TvxIpsContext* ctx, int32_t, int32_t* status) {
    *status = kStatusNotDone;
    if (accuracyRetry == 1) {
        const double lowered = control.smallPivot / 10.0;
        if (ctx && ctx->messenger)
            ctx->messenger->printf(13, 4,
                                   "Now increase the accuracy and refactorize the matrix.\nsmall pivot is changed "
                                   "from <%.4E> to <%.4E>.\n",
                                   control.smallPivot, lowered);
        control.smallPivot = lowered;
        if (lowered > 1e-6 || lowered < 1e-40) accuracyRetry = 0;
    }
    *status = kStatusDone;
    return 0;
}

int TvxIpsLinSolKolmSid::solve(TvxIpsContext*, TvxMatCmp*, const double* rhs, int32_t nrhs, double* solution,
                               int32_t solveKind, int32_t* status) {
    static const int32_t kJob[6] = {kKolmSolveAll, kKolmSolveL, -1, kKolmSolveLt, kKolmSolveDLt, kKolmSolveD};
    const int32_t job = solveKind >= 0 && solveKind <= 5 ? kJob[solveKind] : -1;
    if (job < 0) ipsFatal(kKolmSpdUnit, __LINE__, -1);
    runSolve(job, rhs, nrhs, solution, status);
    return memoryCode();
}

int createKolmSidLinSol(TvxIpsLinSol** out) {
    TvxIpsLinSolKolmSid* object = nullptr;
    const int code = createObject(&object);
    *out = object;
    return code;
}

int createKolmSpdLinSol(TvxIpsLinSol** out) {
    TvxIpsLinSolKolmSpd* object = nullptr;
    const int code = createObject(&object);
    *out = object;
    return code;
}

}  // namespace Tarvo
