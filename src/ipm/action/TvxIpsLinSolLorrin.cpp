// The Lorrin back ends: analysis, factorisation and refined solves through quarn.
#include "ipm/action/TvxIpsLinSolLorrin.h"

#include <algorithm>
#include <cmath>

#include "core/ThreadChoice.h"
#include "core/platform/Platform.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"

namespace Tarvo {
namespace {

// What a solve writes when there is no numeric factor to solve with.
constexpr double kNoFactorPlaceholder = 1000000.0;

// Operations of a factorisation that each of its threads must have to pay: below some 1.5e8
// a factor's largest dense blocks, which its critical path runs through, take most of the
// time, and a team's threads mostly wait (the Kolm back end measured the same on Netlib).
constexpr double kFactorFlopsPerThread = 1.5e8;

[[noreturn]] void fault(int line, int code = -1) { ipsFatal(kTvxIpsLinSolLorrinUnit, line, code); }

// The library's solve system of a back-end solve kind (0 A, 1 L, 2 L*D, 3 L', 4 D*L', 5 D);
// -1 for another kind.
int32_t librarySystem(int32_t kind) {
    static const int32_t kSystem[6] = {quarn::SOLVE_A, quarn::SOLVE_L, quarn::SOLVE_LD,
                                       quarn::SOLVE_LT, quarn::SOLVE_DLT, quarn::SOLVE_D};
    return kind >= 0 && kind <= 5 ? kSystem[kind] : -1;
}

// The settings of every refined solve after an analysis: the library's defaults with the
// greedy refinement and the residuals taken through the full copy.
quarn::RefineSolveParameter refinementSettings(int32_t kind) {
    quarn::RefineSolveParameter p;
    p.residualBar = 1e-15;
    p.kind = kind;
    p.useFullProduct = true;
    return p;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

TvxIpsLinSolLorrinSpd::TvxIpsLinSolLorrinSpd() : TvxIpsLinSolLorrinSpd("Lorrin direct LDLT solver", kLinSolPositiveDefinite) {}

TvxIpsLinSolLorrinSpd::TvxIpsLinSolLorrinSpd(const char* description, int32_t type)
    : TvxIpsLinSol("Lorrin", description, type) {
    common.supernodalSwitch = 1e-5;
    common.supernodalMode = 2;
    refineParameter = refinementSettings(0);
    triangle.stype = matrixKind;
}

TvxIpsLinSolLorrinSpd::~TvxIpsLinSolLorrinSpd() {
    quarn::freeFactor(&factor, common);
    freeFullMatrix();
    quarn::finishCommon(common);
}

TvxIpsLinSolLorrinSqd::TvxIpsLinSolLorrinSqd() : TvxIpsLinSolLorrinSqd("Lorrin direct SQD solver", kLinSolQuasiDefinite) {
    matrixKind = -7;
    triangle.stype = matrixKind;
}

TvxIpsLinSolLorrinSqd::TvxIpsLinSolLorrinSqd(const char* description, int32_t type)
    : TvxIpsLinSolLorrinSpd(description, type) {
    ldltFlag = 1;
    common.diagBound = 1e-12;
}

TvxIpsLinSolLorrinSid::TvxIpsLinSolLorrinSid() : TvxIpsLinSolLorrinSqd("Lorrin direct SID solver", kLinSolIndefinite) {
    matrixKind = -8;
    triangle.stype = matrixKind;
    common.supernodalMode = 0;  // always simplicial
}

int createLorrinSpdLinSol(TvxIpsLinSol** out) {
    TvxIpsLinSolLorrinSpd* object = nullptr;
    const int code = createObject(&object);
    *out = object;
    return code;
}

int createLorrinSqdLinSol(TvxIpsLinSol** out) {
    TvxIpsLinSolLorrinSqd* object = nullptr;
    const int code = createObject(&object);
    *out = object;
    return code;
}

int createLorrinSidLinSol(TvxIpsLinSol** out) {
    TvxIpsLinSolLorrinSid* object = nullptr;
    const int code = createObject(&object);
    *out = object;
    return code;
}

// ---- Set-up and release -----------------------------------------------------------------

int TvxIpsLinSolLorrinSpd::loadParameters(TvxIpsContext*) { return 0; }

int TvxIpsLinSolLorrinSpd::init(TvxIpsContext* ctx) {
    threads = 0;
    if (ctx && ctx->params) {
        double tolerance = 0.0;
        ctx->params->getNumber("Ips/Model/LinSys/ResidErrTol", tolerance);
        if (tolerance > 0.0) residualTolerance = tolerance;
        ctx->params->getInteger("Ips/Solver/NumThreads", threads);
    }
    if (threads <= 0) threads = platform::countPhysicalCores();
    threads = std::max(threads, 1);
    // The analysis gives a supernodal factor scratch for this many threads (at least two).
    common.threadCount = threads;
    return loadParameters(ctx);
}

int32_t TvxIpsLinSolLorrinSpd::factorThreads() const {
    if (!factor || !factor->isSuper) return 1;
    const int32_t sets = int32_t(factor->schedule.threadWork.size());
    return std::max(1, std::min(sets, threadsToUse(factor->flops, kFactorFlopsPerThread, threads)));
}

bool TvxIpsLinSolLorrinSpd::missesTolerance(const quarn::RefineSolveReturn& result, double tolerance) {
    return result.status == quarn::REFINE_RESIDUAL_LARGE && !(result.residual <= tolerance);
}

int TvxIpsLinSolLorrinSqd::init(TvxIpsContext* ctx) {
    if (ctx && ctx->params) {
        double tolerance = 0.0;
        ctx->params->getNumber("Ips/Model/LinSys/SkipPivotTol", tolerance);
        if (tolerance == 0.0) ctx->params->setNumber("Ips/Model/LinSys/SkipPivotTol", 1e-8, 1, 0);
    }
    return TvxIpsLinSolLorrinSpd::init(ctx);
}

void TvxIpsLinSolLorrinSpd::freeFullMatrix() {
    quarn::freeSparse(&fullMatrix, common);
    ipsFreeArray(fullMap);
    fullMapLength = fullSourceEntries = 0;
}

int TvxIpsLinSolLorrinSpd::release(TvxIpsContext*) {
    keptMatrix = nullptr;
    quarn::freeFactor(&factor, common);
    freeFullMatrix();
    quarn::finishCommon(common);
    return 0;
}

int TvxIpsLinSolLorrinSpd::print(TvxIpsContext*, TvxMessenger* messenger, int32_t category, int32_t level) {
    if (messenger) messenger->printf(category, level, "Solver name : %s.\n", "Lorrin");
    return 0;
}

int TvxIpsLinSolLorrinSpd::factorNonzeros() { fault(__LINE__); }
int TvxIpsLinSolLorrinSpd::factorFlops() { fault(__LINE__); }

int TvxIpsLinSolLorrinSpd::operationCounts(double* factorOps, double* solveOps) {
    if (!factor || !factor->colCounts || factor->n == 0) return 0;
    double entries = 0.0;
    for (uint64_t j = 0; j < factor->n; ++j) entries += double(factor->colCounts[j]);
    *factorOps = factor->flops;
    *solveOps = 4.0 * entries;
    return 1;
}

void TvxIpsLinSolLorrinSpd::wrapMatrix(TvxMatCmp* matrix) {
    const int32_t n = matrix->cols;
    quarn::CSCMatrix::wrap(&triangle, uint64_t(n), uint64_t(n), uint64_t(matrix->starts[n]), matrix->starts,
                           matrix->indices, matrix->values, true, true);
    triangle.stype = matrixKind;
    dimension = n;
}

// ---- Analysis ---------------------------------------------------------------------------

int TvxIpsLinSolLorrinSpd::analyze(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status, int32_t*) {
    *status = kIpsStatusNeutral;
    TvxMultiClock clock;
    clock.startAll();
    if (!keptMatrix) keptMatrix = matrix;
    freeFullMatrix();
    wrapMatrix(keptMatrix);
    quarn::freeFactor(&factor, common);
    quarn::AnalyzeParameter parameter;
    parameter.ordering = quarn::ORDERING_METIS;
    parameter.deepAnalyze = true;
    parameter.maxQuasiSuperCols = 1024;
    parameter.maxSuperCols = 8096;
    factor = quarn::analyzeMatrix(&triangle, parameter, common);
    if (!factor) {
        *status = kIpsLinSysFailure;
        return common.status == -2 ? -2 : -1;
    }
    factorParameter = quarn::FactorParameter();
    refineParameter = refinementSettings(4);
    history.clear();
    failingFactor = false;
    if (ctx && ctx->messenger) {
        TvxMessenger& m = *ctx->messenger;
        const int32_t kind = ctx->clockKind >= 0 && ctx->clockKind <= 2 ? ctx->clockKind : kClockWall;
        m.printf(17, 3, "Done symbolic factorization.\n");
        m.printf(17, 3, " - Method             : %s (%s; %s)\n", factorizationName(), factor->isLL ? "LLT" : "LDLT",
                 factor->isSuper ? "Supernodal" : "Simplicial");
        m.printf(17, 3, " - Ordering           : %s\n", quarn::orderingMethodName(factor->ordering));
        m.printf(17, 3, " - Num. rows          : %d\n", keptMatrix->rows);
        m.printf(17, 3, " - NNZs in factor     : %d (before)\n", keptMatrix->starts[keptMatrix->cols]);
        m.printf(17, 3, " - FLOPS              : %.4e\n", factor->flops);
        m.printf(17, 3, " - Time used          : %f sec.\n", clock.clocks[kind]->elapsed());
    }
    ldltFlag = factor->isLL ? 0 : 1;
    // Solves run on the calling thread with the BLAS on one thread: a team's solve merges
    // per-thread sums in an order that follows the team. Each factorisation takes the threads
    // its operations pay for (factorThreads).
    factor->threadCount = 1;
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsLinSolLorrinSqd::analyze(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status, int32_t* ordering) {
    const int code = TvxIpsLinSolLorrinSpd::analyze(ctx, matrix, status, ordering);
    // The class stays LDL' whatever kind of factor the analysis made.
    ldltFlag = 1;
    if (code == 0) analysed = 1;
    return code;
}

// ---- Factorisation ------------------------------------------------------------------------

int TvxIpsLinSolLorrinSpd::refreshFullMatrix() {
    // The map belongs to the pattern it was built from: a matrix of another order or entry
    // count gets a new copy instead of reads through a stale map.
    if (fullMatrix && (fullMatrix->ncol != triangle.ncol || fullSourceEntries != int64_t(triangle.nzmax)))
        freeFullMatrix();
    if (fullMatrix) {
        quarn::CSCMatrix::gatherValues(&triangle, fullMap, fullMatrix);
        return 0;
    }
    fullMatrix = quarn::copySymmetricToFull(&triangle, 1, common);
    if (!fullMatrix) return -2;
    // The copy places every entry (r, i) of column i into column i and, off the diagonal, into
    // column r, column after column: the same walk finds where each copied value came from.
    const int64_t n = int64_t(triangle.ncol), count = int64_t(fullMatrix->nzmax);
    fullMap = ipsAllocArray<int32_t>(std::max<int64_t>(count, 1));
    std::vector<int32_t> filled(static_cast<size_t>(n), 0);
    if (!fullMap) {
        freeFullMatrix();
        return -2;
    }
    fullMapLength = count;
    fullSourceEntries = int64_t(triangle.nzmax);
    for (int64_t i = 0; i < n; ++i)
        for (int32_t j = triangle.colPtr[i]; j < triangle.colPtr[i + 1]; ++j) {
            const int32_t r = triangle.rowIndex[j];
            fullMap[fullMatrix->colPtr[i] + filled[size_t(i)]++] = j;
            if (r != i) fullMap[fullMatrix->colPtr[r] + filled[size_t(r)]++] = j;
        }
    return 0;
}

int TvxIpsLinSolLorrinSpd::factorize(TvxIpsContext*, TvxMatCmp* matrix, int32_t* status) {
    *status = kIpsStatusNeutral;
    if (stepsStopped() || !factor) {
        *status = kIpsFactorizationFailed;
        return 0;
    }
    keptMatrix = matrix;
    wrapMatrix(matrix);
    const int code = refreshFullMatrix();
    if (code != 0) return code;
    // The factor is the same to the bit on every team (quarn's tiles and level order); the
    // solves after it work on one thread again.
    factor->threadCount = factorThreads();
    const bool done = quarn::factorizeMatrix(&triangle, factor, factorParameter, common);
    factor->threadCount = 1;
    history.pushFactorization(factor->beta, factorParameter.betaScale, factor->attemptCount,
                              factor->modifiedColumnCount());
    if (!done && common.status == -2) return -2;
    *status = done && factor->numericState == 2 && !failingFactor ? kIpsStatusNormal : kIpsFactorizationFailed;
    failingFactor = false;
    return 0;
}

int TvxIpsLinSolLorrinSid::factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) {
    if (!analysed) {
        const int code = TvxIpsLinSolLorrinSqd::analyze(ctx, matrix, status, nullptr);
        if (code != 0) return code;
    }
    return TvxIpsLinSolLorrinSqd::factorize(ctx, matrix, status);
}

int TvxIpsLinSolLorrinSpd::tightenPivot(TvxIpsContext*, TvxMatCmp*, int32_t* status) {
    *status = kIpsStatusNormal;
    return 0;
}

// ---- Solves -----------------------------------------------------------------------------

bool TvxIpsLinSolLorrinSpd::runSolve(const double* rhs, int32_t nrhs, double* solution, int32_t kind,
                                     int32_t* status) {
    const int32_t system = librarySystem(kind);
    if (system < 0) fault(__LINE__);
    if (stepsStopped()) {
        *status = kIpsSolveFailed;
        return false;
    }
    const int64_t n = dimension, total = n * std::max(nrhs, 0);
    if (!factor || factor->numericState != 2) {
        std::fill_n(solution, n, kNoFactorPlaceholder);
        *status = kIpsSolveFailed;
        return false;
    }
    // The partial systems act on the factor's permuted order: a forward solve permutes its
    // right-hand side into it, a backward solve its solution out of it.
    const bool forward = kind == 1 || kind == 2, backward = kind == 3 || kind == 4;
    std::vector<double> permuted;
    if (forward) {
        permuted.resize(size_t(total));
        for (int64_t c = 0; c < nrhs; ++c)
            for (int64_t k = 0; k < n; ++k) permuted[size_t(c * n + k)] = rhs[c * n + factor->perm[k]];
    }
    quarn::DenseMatrix b{static_cast<uint64_t>(n), static_cast<uint64_t>(nrhs)};
    b.xtype = 1;
    b.values = const_cast<double*>(forward ? permuted.data() : rhs);
    refineParameter.rhsNorm = quarn::normDense(&b, 0, false, common);
    common.status = quarn::kStatusOk;
    quarn::RefineSolveReturn result = quarn::refineSolve(system, &triangle, fullMatrix, factor, &b, refineParameter, common);
    if (missesTolerance(result, residualTolerance)) failingFactor = true;
    // A solve that failed inside the library returns no solution: nothing to copy from.
    if (!result.x) {
        history.pushSolve(result);
        *status = kIpsSolveFailed;
        return common.status == quarn::kStatusOutOfMemory;
    }
    const double* x = result.x->realValues();
    if (backward) {
        for (int64_t c = 0; c < nrhs; ++c)
            for (int64_t k = 0; k < n; ++k) solution[c * n + factor->perm[k]] = x[c * n + k];
    } else {
        std::copy(x, x + total, solution);
    }
    // The history records the outcome without the solution, which is freed here (freeing
    // nulls the record's pointer).
    quarn::freeDense(&result.x, common);
    history.pushSolve(result);
    *status = kIpsStatusNormal;
    return false;
}

int TvxIpsLinSolLorrinSpd::solve(TvxIpsContext*, TvxMatCmp*, const double* rhs, int32_t nrhs, double* solution,
                                 int32_t solveKind, int32_t* status) {
    *status = kIpsStatusNeutral;
    // A solve the library gave up for lack of memory ends the run as such.
    return runSolve(rhs, nrhs, solution, solveKind, status) ? -2 : 0;
}

int TvxIpsLinSolLorrinSpd::sparseSolveTriangular(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t kind,
                                                const double* rhs, int32_t* nnzOut, int32_t* indicesOut,
                                                double* solution, int32_t* status) {
    *status = kIpsStatusNeutral;
    *nnzOut = 0;
    const int code = solve(ctx, matrix, rhs, 1, solution, kind, status);
    if (code != 0) fault(__LINE__, code);
    if (*status != kIpsStatusNormal) return 0;
    for (int32_t i = 0; i < dimension; ++i)
        if (solution[i] != 0.0) indicesOut[(*nnzOut)++] = i;  // NaN counts as not 0
    *status = kIpsStatusNormal;
    return 0;
}

}  // namespace Tarvo
