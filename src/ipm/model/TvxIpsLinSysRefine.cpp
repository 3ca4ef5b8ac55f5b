// Refinement of Newton-system solutions shared by every linear system: the refinement matrix
// (the augmented KKT matrix of the iterate), the relative residual with and without it, the
// classic correction loop in double and double-double precision, and restarted GMRES on the
// refinement matrix preconditioned on the right by the system's own factorised solve.
#include <cblas.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/RunControl.h"
#include "ipm/action/KolmBridge.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/algebra/DoubleDouble.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"
#include "krylov/Krylov.h"

namespace Tarvo {
namespace {

[[noreturn]] void refineFault(int line, int code = -1) { ipsFatal(kTvxIpsLinSysUnit, line, code); }

// The solve's model as a linear model (kinds 0 to 2); TvxFatalError -1 without one.
TvxIpsModelLinear* refinementModel(const TvxIpsContext* ctx) {
    TvxIpsModel* model = ctx->solver && ctx->solver->modelHolder ? ctx->solver->modelHolder->model : nullptr;
    if (!model || model->kind < kIpsModelLinear || model->kind > kIpsModelConic) refineFault(__LINE__);
    return static_cast<TvxIpsModelLinear*>(model);
}

TvxIpsIterate* refinementIterate(const TvxIpsContext* ctx) {
    TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
    if (!stat || !stat->currentIterate) refineFault(__LINE__);
    return stat->currentIterate;
}

// The iterate's DiagD (n entries), or -1 when the information is not available.
int scalingDiagonal(TvxIpsContext* ctx, TvxIpsIterate* iterate, const double** diag) {
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t status = 0;
    const int code = iterate->getInfoAs(kInfoDiagD, &info, ctx, &status);
    if (code != 0) return code;
    if (status != kIpsStatusNormal || !info || !info->diag) return -1;
    *diag = info->diag;
    return 0;
}

// A regularisation of the refinement matrix counts when it is nonzero or not a number.
bool announced(const TvxIpsContext* ctx, const char* which, double v) {
    if (v == 0.0) return false;
    if (ctx && ctx->messenger) ctx->messenger->printf(kMsgPlain, 4, "<IR>: ir_reg_%s_ <%.8E> != 0.\n", which, v);
    return true;
}

// max(1, ‖v₁‖ + ‖v₂‖) over the blocks of n and m entries.
double blockDenominator(int32_t n, int32_t m, const double* v) {
    const double s = cblas_dnrm2(n, v, 1) + cblas_dnrm2(m, v + n, 1);
    return s > 1.0 ? s : 1.0;
}

// (‖r₁‖ + ‖r₂‖) / max(1, ‖b₁‖ + ‖b₂‖).
double blockResidual(int32_t n, int32_t m, const double* r, const double* b) {
    return (cblas_dnrm2(n, r, 1) + cblas_dnrm2(m, r + n, 1)) / blockDenominator(n, m, b);
}

// y = K x for the lower triangle by columns.
void multiplyRefinementMatrix(const TvxMatCmp& K, const double* x, double* y) {
    symCscMatVec(0, K.cols, K.cols, K.starts, K.indices, K.values, x, y);
}

// A pooled vector that raises TvxFatalError with the pool's code when it cannot be had.
struct RefineWork : PoolVector {
    RefineWork(TvxIpsContext* ctx, int64_t length) : PoolVector(ctx, length) {
        if (code() != 0) refineFault(__LINE__, code());
    }
};

// sys's factorised solve of one right-hand side with refinement off; its code is raised.
void correctionSolve(TvxIpsContext* ctx, TvxIpsLinSys* sys, const double* rhs, double* sol) {
    int32_t status = 0;
    const int code = sys->solve(ctx, rhs, 1, sol, &status, 0);
    if (code != 0) refineFault(__LINE__, code);
}

// The block split of K's order: n from the model, the rest dual.
int32_t primalBlock(const TvxIpsContext* ctx, const TvxMatCmp& K) {
    const int32_t n = refinementModel(ctx)->n;
    return n < K.cols ? n : K.cols;
}

// The values of K as double-double numbers with low parts 0; null when memory is short.
DoubleDouble* extendedValues(const TvxMatCmp& K) {
    const int64_t nnz = K.cols > 0 ? K.starts[K.cols] : 0;
    DoubleDouble* v = ipsAllocArray<DoubleDouble>(nnz);
    if (v)
        for (int64_t k = 0; k < nnz; ++k) v[k] = {K.values[k], 0.0};
    return v;
}

// y = K x in double-double with K's extended values.
void multiplyExtended(const TvxMatCmp& K, const DoubleDouble* values, const DoubleDouble* x, DoubleDouble* y) {
    const int32_t N = K.cols;
    ddCscMatVec('N', &N, &N, DoubleDouble{1.0, 0.0}, "SLNC", values, K.indices, K.starts, K.starts + 1, x,
                DoubleDouble{0.0, 0.0}, y);
}

// Status of a stopped classic loop before the final comparison with the residual handed in.
// True when the run was told to stop (a peer of a race finished first): a refinement then
// ends with its best solution so far, and the iteration's stop check ends the run. Refinement
// in extended precision can take long enough that a race would wait on it.
bool runStopRequested(const TvxIpsContext* ctx) {
    return ctx && ctx->runControl && ctx->runControl->isStopRequested();
}

int32_t stopStatus(bool tolReached, double current, int32_t steps, int32_t limit, int32_t stall, int32_t earlyStop,
                   bool decreased, bool* stop) {
    *stop = true;
    if (tolReached) return kIpsStatusStop;
    if (current > 100.0) return kIpsStepFailedFloored;
    if (steps >= limit || (earlyStop > 0 && stall > earlyStop)) return decreased ? kIpsStatusStop : kIpsStepFailedFloored;
    *stop = false;
    return kIpsStatusNeutral;
}

constexpr double kNoPrevious = 1e99;

// Restarted GMRES on K from x with the Krylov module, answering its requests; see
// TvxIpsLinSys::refineGmres.
int gmresRefinement(TvxIpsContext* ctx, TvxIpsLinSys* sys, const TvxMatCmp& K, const double* rhs, double* x,
                    int32_t limit, double tol, int32_t* iterations, double* residual, bool extended) {
    return ipsStatusOf([&]() -> int {
        const int32_t N = K.cols;
        const int32_t n = primalBlock(ctx, K), m = N - n;
        KolmControl control;
        kolmSetDefaultControl(&control);
        const int32_t M = gmresRefinementRestart(N);
        const int32_t side = control.gmresScheme, orth = control.gmresVariant;
        int32_t ic[8];
        double rc[5];
        gmresSetDefaults(ic, rc);
        const int32_t settings[8] = {0, 0, 0, side, orth, 1, limit, 1};
        std::copy(settings, settings + 8, ic);
        rc[0] = tol;
        std::fill(rc + 1, rc + 5, 0.0);
        const int64_t lwork = gmresWorkspaceSize(N, M, orth, 1);
        if (lwork > INT32_MAX) return -2;  // the module counts its workspace in 32 bits
        AlignedArray<double> work(ipsAllocArray<double>(lwork));
        if (!work) return -2;
        AlignedArray<DoubleDouble> values, xe, ye;
        if (extended) {
            values.reset(extendedValues(K));
            xe.reset(ipsAllocArray<DoubleDouble>(N));
            ye.reset(ipsAllocArray<DoubleDouble>(N));
            if (!values || !xe || !ye) return -1;
        }
        double* w = work.get();
        double* third = w + 2 * int64_t(N);
        copyDoubleVector(N, x, 1, w, 1);
        copyDoubleVector(N, rhs, 1, w + N, 1);
        const double d = blockDenominator(n, m, rhs);
        const double B = cblas_dnrm2(N, rhs, 1);
        auto residualInto = [&](const double* v) {
            multiplyRefinementMatrix(K, v, third);
            cblas_daxpy(N, -1.0, rhs, 1, third, 1);
            return cblas_dnrm2(N, third, 1);
        };
        const double G = residualInto(x);

        GmresSolver solver;
        int32_t request[5] = {0, 0, 0, 0, 0};
        int32_t info[3] = {0, 0, 0};
        double rinfo[2] = {0.0, 0.0};
        bool stopped = false;
        for (;;) {
            if (runStopRequested(ctx)) {
                stopped = true;
                break;
            }
            solver.step(N, N, M, int32_t(lwork), w, request, ic, rc, info, rinfo);
            double* in = w + (request[1] - 1);
            double* out = w + (request[3] - 1);
            if (request[0] == kGmresMatVec) {
                if (extended) {
                    for (int32_t k = 0; k < N; ++k) xe[k] = {in[k], 0.0};
                    multiplyExtended(K, values.get(), xe.get(), ye.get());
                    ddRenormalize(N, ye.get());
                    for (int32_t k = 0; k < N; ++k) out[k] = ye[k].hi + ye[k].lo;
                } else {
                    multiplyRefinementMatrix(K, in, out);
                }
            } else if (request[0] == kGmresLeftPrecond || request[0] == kGmresRightPrecond) {
                if (side == 3) refineFault(__LINE__);
                correctionSolve(ctx, sys, in, out);
            } else if (request[0] == kGmresDotProducts) {
                cblas_dgemv(CblasColMajor, CblasTrans, N, request[4], 1.0, in, N, w + (request[2] - 1), 1, 0.0, out, 1);
            } else {
                break;
            }
        }
        // A run told to stop keeps x as handed in.
        if (stopped) {
            *residual = G / d;
        } else {
            *residual = residualInto(w) / d;
            if (G / B > rinfo[1]) copyDoubleVector(N, w, 1, x, 1);
        }
        *iterations = info[1];
        return 0;
    });
}

}  // namespace

int32_t gmresRefinementRestart(int32_t N) {
    KolmControl control;
    kolmSetDefaultControl(&control);
    int32_t M = control.gmresRestart;
    if (M < 1) M = std::max(1, int32_t(0.25 * std::sqrt(double(N))));
    return std::min(M, 1000);
}

int TvxIpsLinSys::assembleRefinementMatrix(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxMatCmp** out) {
    *out = nullptr;
    TvxIpsModelLinear* model = refinementModel(ctx);
    if (model->kind == kIpsModelConic) refineFault(__LINE__);  // conic systems have no refinement matrix
    const int32_t n = model->n, m = model->m;
    const TvxMatCmp* A = model->matrix;
    const int32_t* aStart = A ? A->starts : nullptr;
    const int64_t nnzA = n > 0 && aStart ? aStart[n] : 0;
    // Q: its lower triangle by columns, or its diagonal.
    const TvxIpsModelQuadratic* quadratic =
        model->kind == kIpsModelQuadratic ? static_cast<const TvxIpsModelQuadratic*>(model) : nullptr;
    const bool qMatrix = quadratic && quadratic->hasNoQuadraticMatrix() == 0;
    int64_t qLower = 0;
    if (qMatrix)
        for (int32_t j = 0; j < n; ++j)
            for (int32_t p = quadratic->qColStarts[j]; p < quadratic->qColStarts[j + 1]; ++p)
                qLower += quadratic->qRowIndices[p] > j ? 1 : 0;
    const int64_t N = int64_t(n) + m;
    const int64_t nnz = N + nnzA + qLower;
    if (N > INT32_MAX || nnz > INT32_MAX) return -2;

    PoolVector f(ctx, n);
    if (f.code() != 0) return f.code();
    double* diag = f.data();
    if (upperLeftDiag) {
        copyDoubleVector(n, upperLeftDiag, 1, diag, 1);
    } else {
        const double* d = nullptr;
        const int code = scalingDiagonal(ctx, iterate, &d);
        if (code != 0) return code;  // no DiagD: no matrix (rather than an empty one)
        for (int32_t j = 0; j < n; ++j) diag[j] = -d[j];
    }
    if (announced(ctx, "ul", irRegUL)) blasAddScalar(n, diag, -irRegUL * irRegUL);
    if (quadratic && !qMatrix && quadratic->qDiagonal)
        for (int32_t j = 0; j < n; ++j) diag[j] -= quadratic->qDiagonal[j];

    TvxMatCmp* K = nullptr;
    int code = createMatCmp(&K, int32_t(N), int32_t(N), int32_t(nnz), ctx->matrixOwner, 1);
    if (code != 0) return code;
    AlignedPtr<TvxMatCmp> owner(K);
    int32_t* start = K->starts;
    int32_t* row = K->indices;
    double* value = K->values;
    int32_t next = 0;
    for (int32_t j = 0; j < n; ++j) {
        start[j] = next;
        const int32_t diagonalSlot = next++;
        row[diagonalSlot] = j;
        value[diagonalSlot] = diag[j];
        for (int32_t p = aStart ? aStart[j] : 0; aStart && p < aStart[j + 1]; ++p, ++next) {
            row[next] = A->indices[p] + n;
            value[next] = A->values[p];
        }
        if (qMatrix)
            for (int32_t p = quadratic->qColStarts[j]; p < quadratic->qColStarts[j + 1]; ++p) {
                const int32_t r = quadratic->qRowIndices[p];
                if (r == j) {
                    value[diagonalSlot] -= quadratic->qValues[p];
                } else if (r > j) {
                    row[next] = r;
                    value[next++] = -quadratic->qValues[p];
                }
            }
    }
    const bool regLR = announced(ctx, "lr", irRegLR);
    for (int32_t i = 0; i < m; ++i) {
        start[n + i] = next;
        row[next] = n + i;
        value[next++] = (lowerRightDiag ? lowerRightDiag[i] : 0.0) + (regLR ? irRegLR * irRegLR : 0.0);
    }
    start[N] = next;
    if (ctx->messenger) {
        if (A) A->print("A", *ctx->messenger, 12, 7);
        K->print("KKT", *ctx->messenger, 12, 7);
    }
    *out = owner.release();
    return 0;
}

int TvxIpsLinSys::residualByMatrix(TvxIpsContext* ctx, const TvxMatCmp* K, const double* rhs, const double* x,
                                   double* residual) {
    return ipsStatusOf([&] {
        const int32_t N = K->cols;
        RefineWork y(ctx, N);
        multiplyRefinementMatrix(*K, x, y.data());
        cblas_daxpy(N, -1.0, rhs, 1, y.data(), 1);
        const int32_t n = primalBlock(ctx, *K);
        *residual = blockResidual(n, N - n, y.data(), rhs);
        return 0;
    });
}

int TvxIpsLinSys::residualByModel(TvxIpsContext* ctx, const double* rhs, const double* x, double* residual) {
    return ipsStatusOf([&] {
        TvxIpsModelLinear* model = refinementModel(ctx);
        const int32_t n = model->n, m = model->m;
        RefineWork v(ctx, int64_t(n) + m);
        double* g = v.data();
        double* h = g + n;
        if (upperLeftDiag) {
            for (int32_t j = 0; j < n; ++j) g[j] = -upperLeftDiag[j];
        } else {
            const double* d = nullptr;
            const int code = scalingDiagonal(ctx, refinementIterate(ctx), &d);
            if (code != 0) return code;
            copyDoubleVector(n, d, 1, g, 1);
        }
        if (announced(ctx, "ul", irRegUL)) blasAddScalar(n, g, irRegUL * irRegUL);
        // g = (D + regUL² + Q) x₁ (a conic model keeps no product here).
        if (model->kind != kIpsModelConic) {
            const auto* quadratic =
                model->kind == kIpsModelQuadratic ? static_cast<const TvxIpsModelQuadratic*>(model) : nullptr;
            if (quadratic && quadratic->hasNoQuadraticMatrix() == 0) {
                for (int32_t j = 0; j < n; ++j) g[j] *= x[j];
                RefineWork qx(ctx, n);
                symCscMatVec(0, n, n, quadratic->qColStarts, quadratic->qRowIndices, quadratic->qValues, x,
                             qx.data());
                cblas_daxpy(n, 1.0, qx.data(), 1, g, 1);
            } else {
                const double* q = quadratic ? quadratic->qDiagonal : nullptr;
                for (int32_t j = 0; j < n; ++j) g[j] = (g[j] + (q ? q[j] : 0.0)) * x[j];
            }
        }
        if (n > 0 && m > 0) model->multiplyAt(-1.0, x + n, 1.0, g);
        cblas_daxpy(n, 1.0, rhs, 1, g, 1);
        for (int32_t i = 0; i < m; ++i) h[i] = rhs[n + i] - (lowerRightDiag ? lowerRightDiag[i] * x[n + i] : 0.0);
        if (announced(ctx, "lr", irRegLR)) cblas_daxpy(m, -irRegLR * irRegLR, x + n, 1, h, 1);
        if (n > 0 && m > 0) model->multiplyA(-1.0, x, 1.0, h);
        *residual = (cblas_dnrm2(n, g, 1) + cblas_dnrm2(m, h, 1)) / blockDenominator(n, m, rhs);
        return 0;
    });
}

int TvxIpsLinSys::refineSolution(TvxIpsContext* ctx, TvxIpsLinSys* sys, const TvxMatCmp* K, const double* rhs,
                                 double* x, double tol, int32_t* iterations, int32_t method, int32_t extended,
                                 double* residual, int32_t* status) {
    *status = kIpsStatusNeutral;
    if (irIterLimit <= 0) return 0;
    AlignedPtr<TvxMatCmp> assembled;
    if (!K) {
        TvxMatCmp* made = nullptr;
        const int code = assembleRefinementMatrix(ctx, refinementIterate(ctx), &made);
        if (code != 0) return code;
        assembled.reset(made);
        K = made;
    }
    struct ClockStop {
        TvxMultiClock* clock;
        ~ClockStop() {
            if (clock) clock->stopRunning();
        }
    } stop{refineClock};
    if (refineClock) refineClock->startAll();
    ++refineRunCount;
    *iterations = 0;
    switch (method) {
        case 0:
            return extended ? refineClassicExtended(ctx, sys, K, rhs, x, tol, iterations, residual, status)
                            : refineClassic(ctx, sys, K, rhs, x, tol, iterations, residual, status);
        case 1:
            return extended ? refineGmresExtended(ctx, sys, K, rhs, x, tol, iterations, residual)
                            : refineGmres(ctx, sys, K, rhs, x, tol, iterations, residual);
        default: refineFault(__LINE__);
    }
}

int TvxIpsLinSys::refineOwnSolution(TvxIpsContext* ctx, const double* rhs, double* x, int32_t extended,
                                    int32_t* steps, double* quality, int32_t* status) {
    *steps = 0;
    return refineSolution(ctx, this, nullptr, rhs, x, residErrTol, steps, irMethod, extended, quality, status);
}

int TvxIpsLinSys::refineWithEscalation(int32_t length, double* x, const double* backup, double before,
                                       int32_t limitGain, bool restoreWorse, const RefineStep& step,
                                       RefineResult* result) {
    *result = RefineResult{before, 0, kIpsStatusNeutral};
    int code = step(irPrecision == 1 ? 1 : 0, result);
    if (code != 0 || irPrecision != -1 || refinementImproved(before, result->quality)) return code;
    irIterLimit += limitGain;
    irPrecision = 1;
    if (restoreWorse && result->quality > before) {
        copyDoubleVector(length, backup, 1, x, 1);
        result->quality = before;  // the residual of the x handed on
    }
    return step(1, result);
}

int TvxIpsLinSys::refineClassic(TvxIpsContext* ctx, TvxIpsLinSys* sys, const TvxMatCmp* K, const double* rhs,
                                double* x, double tol, int32_t* iterations, double* residual, int32_t* status) {
    return ipsStatusOf([&] {
        const int32_t N = K->cols;
        const int32_t n = primalBlock(ctx, *K), m = N - n;
        RefineWork cv(ctx, N), bestv(ctx, N), pv(ctx, N), rv(ctx, N);
        double *c = cv.data(), *xs = bestv.data(), *p = pv.data(), *r = rv.data();
        copyDoubleVector(N, x, 1, c, 1);
        copyDoubleVector(N, x, 1, xs, 1);
        const double handedIn = *residual;
        double best = handedIn, previous = kNoPrevious;
        int32_t stall = 0;
        bool decreased = false, stop = false;
        *status = kIpsStatusNeutral;
        for (;;) {
            multiplyRefinementMatrix(*K, c, p);
            blasSub(N, p, rhs, r);
            const double current = blockResidual(n, m, r, rhs);
            if (best > current) {
                best = current;
                copyDoubleVector(N, c, 1, xs, 1);
                stall = 0;
            } else {
                ++stall;
            }
            if (previous != kNoPrevious && previous > current) decreased = true;
            previous = current;
            *status = stopStatus(tol > best, current, *iterations, irIterLimit, stall, irIterLimitES, decreased, &stop);
            if (stop || runStopRequested(ctx)) break;
            ++*iterations;
            correctionSolve(ctx, sys, p, r);
            blasSub(N, c, r, p);
            blasAdd(N, x, p, c);
        }
        copyDoubleVector(N, xs, 1, x, 1);
        if (best - handedIn < -1e-14) *status = kIpsStatusNormal;
        *residual = best;
        return 0;
    });
}

int TvxIpsLinSys::refineClassicExtended(TvxIpsContext* ctx, TvxIpsLinSys* sys, const TvxMatCmp* K,
                                        const double* rhs, double* x, double tol, int32_t* iterations,
                                        double* residual, int32_t* status) {
    return ipsStatusOf([&] {
        const int32_t N = K->cols;
        const int32_t n = primalBlock(ctx, *K), m = N - n;
        AlignedArray<DoubleDouble> vectors(ipsAllocArray<DoubleDouble>(6 * int64_t(N)));
        AlignedArray<double> plain(ipsAllocArray<double>(2 * int64_t(N)));
        AlignedArray<DoubleDouble> values(extendedValues(*K));
        if (!vectors || !plain || !values) return -1;
        DoubleDouble* c = vectors.get();
        DoubleDouble *xs = c + N, *p = xs + N, *r = p + N, *x0 = r + N, *b = x0 + N;
        double* solveRhs = plain.get();
        double* solveSol = solveRhs + N;
        for (int32_t k = 0; k < N; ++k) {
            c[k] = xs[k] = x0[k] = {x[k], 0.0};
            b[k] = {rhs[k], 0.0};
        }
        const double handedIn = *residual;
        DoubleDouble best{handedIn, 0.0}, previous{kNoPrevious, 0.0};
        auto rounded = [](const DoubleDouble& v) { return v.hi + v.lo; };
        int32_t stall = 0;
        bool decreased = false, stop = false;
        *status = kIpsStatusNeutral;
        for (;;) {
            multiplyExtended(*K, values.get(), c, p);
            ddRenormalize(N, p);
            ddSubtract(N, p, b, r);
            ddRenormalize(N, r);
            const DoubleDouble current = ddRelativeResidual(n, m, r, b);
            if (rounded(best) > rounded(current)) {
                best = current;
                ddCopy(N, c, xs);
                stall = 0;
            } else {
                ++stall;
            }
            if (rounded(previous) != kNoPrevious && rounded(previous) > rounded(current)) decreased = true;
            previous = current;
            *status = stopStatus(tol > rounded(best), rounded(current), *iterations, irIterLimit, stall, irIterLimitES,
                                 decreased, &stop);
            if (stop || runStopRequested(ctx)) break;
            ++*iterations;
            for (int32_t k = 0; k < N; ++k) solveRhs[k] = rounded(p[k]);
            correctionSolve(ctx, sys, solveRhs, solveSol);
            for (int32_t k = 0; k < N; ++k) r[k] = {solveSol[k], 0.0};
            ddSubtract(N, c, r, p);
            ddAdd(N, p, x0, c);
            ddRenormalize(N, c);
        }
        for (int32_t k = 0; k < N; ++k) x[k] = rounded(xs[k]);
        if (rounded(best) - handedIn < -1e-14) *status = kIpsStatusNormal;
        *residual = rounded(best);
        return 0;
    });
}

int TvxIpsLinSys::refineGmres(TvxIpsContext* ctx, TvxIpsLinSys* sys, const TvxMatCmp* K, const double* rhs,
                              double* x, double, int32_t* iterations, double* residual) {
    return gmresRefinement(ctx, sys, *K, rhs, x, irIterLimit, residErrTol, iterations, residual, false);
}

int TvxIpsLinSys::refineGmresExtended(TvxIpsContext* ctx, TvxIpsLinSys* sys, const TvxMatCmp* K, const double* rhs,
                                      double* x, double, int32_t* iterations, double* residual) {
    return gmresRefinement(ctx, sys, *K, rhs, x, irIterLimit, residErrTol, iterations, residual, true);
}

}  // namespace Tarvo
