// The semi-smooth Newton solver of linear models: an augmented-Lagrangian method on the dual
// whose y-systems share the fixed matrix A A' (the Newton system with the diagonals -1 and 0)
// and whose x- and z-steps project onto the column bounds.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/RunControl.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/solver/TvxFirstOrderLinear.h"

namespace Tarvo {
namespace {

constexpr int32_t kLogCategory = 17;
constexpr int32_t kLogLevel = 3;
constexpr int32_t kFailureCategory = 23;
constexpr int32_t kIterationLimit = 100;
constexpr double kWallLimit = 900.0;
constexpr double kTolerance = 1e-9;

}  // namespace

int TvxSsn::runMainLoop() {
    TvxMessenger* out = ctx->messenger;
    runClock->startAll();
    int result = 0;
    const int code = ipsStatusOf([&] {
        const FirstOrderModel d = linearData(kTvxSsnUnit);
        TvxIpsIterate& it = workingIterate(kTvxSsnUnit);
        TvxIpsStat* stat = currentStat();
        const int32_t m = d.m, n = d.n, boxedFrom = d.nfree + d.nlow;
        double* x = it.x;
        double* y = it.y;
        const AlignedArray<double> zArray = allocArrayOrFail<double>(std::max(n, 1), kTvxSsnUnit, __LINE__),
                                   wArray = allocArrayOrFail<double>(std::max(n, 1), kTvxSsnUnit, __LINE__),
                                   nWork = allocArrayOrFail<double>(std::max(n, 1), kTvxSsnUnit, __LINE__),
                                   mWork = allocArrayOrFail<double>(std::max(m, 1), kTvxSsnUnit, __LINE__),
                                   rhs = allocArrayOrFail<double>(std::max(n + m, 1), kTvxSsnUnit, __LINE__),
                                   sol = allocArrayOrFail<double>(std::max(n + m, 1), kTvxSsnUnit, __LINE__),
                                   primalDiag = allocArrayOrFail<double>(std::max(n, 1), kTvxSsnUnit, __LINE__),
                                   dualDiag = allocArrayOrFail<double>(std::max(m, 1), kTvxSsnUnit, __LINE__);
        double* z = zArray.get();
        double* w = wArray.get();
        double* v = nWork.get();
        double* r = mWork.get();
        double measures[kMeasureCount];
        std::fill_n(measures, kMeasureCount, 1e20);
        std::fill_n(x, n, 0.0);
        std::fill_n(y, m, 0.0);
        std::fill_n(z, n, 0.0);
        std::fill_n(primalDiag.get(), n, -1.0);
        std::fill_n(dualDiag.get(), m, 0.0);
        // Infeasibilities relative to max(1, norm): b = 0 or c = 0 stays finite.
        const double bScale = std::max(1.0, firstOrderNormInf(m, d.b)), cScale = std::max(1.0, firstOrderNormInf(n, d.c));
        if (TvxIpsLinSys* system = currentLinSys()) {
            if (const int init = system->initialize(ctx)) ipsFatal(kTvxSsnUnit, __LINE__, init);
            system->upperLeftDiag = primalDiag.get();
            system->lowerRightDiag = dualDiag.get();
        }
        auto A = [&](double alpha, const double* in, double beta, double* to) {
            cscMultiply(false, m, n, alpha, d.A->values, d.A->indices, d.A->starts, in, beta, to);
        };
        auto At = [&](double alpha, const double* in, double beta, double* to) {
            cscMultiply(true, m, n, alpha, d.A->values, d.A->indices, d.A->starts, in, beta, to);
        };
        auto wall = [&] { return runClock->clocks[kClockWall]->elapsed(); };
        auto logLine = [&](int32_t j, double sigma) {
            if (!out) return;
            out->printf(kLogCategory, kLogLevel,
                        "%6d %+8.4E %+12.8E %+13.8E %+8.4E %+8.4E %+12.8E %+12.8E %+12.8E %+12.8E %+12.8E %8.2f\n", j,
                        sigma, measures[kPrimObj] + d.objConstant, measures[kDualObj] + d.objConstant,
                        measures[kPrimFeas], measures[kDualFeas], measures[kRelGap], measures[kDualAlmFeas], 0.0, 0.0,
                        0.0, wall());
        };
        double sigma = 1.0;
        for (int32_t j = 0;; ++j) {
            // y-step: A A' y = (b - A x) / sigma + A (c - z).
            for (int32_t k = 0; k < n; ++k) v[k] = z[k] - d.c[k] + x[k] / sigma;
            for (int32_t i = 0; i < m; ++i) r[i] = d.b[i] / sigma;
            A(-1.0, v, 1.0, r);
            std::fill_n(rhs.get(), n, 0.0);
            std::copy_n(r, m, rhs.get() + n);
            int32_t solveStatus = kIpsStatusNormal;
            if (const int solved = solveWithDiagonals(linSysHolder, primalDiag.get(), dualDiag.get(), rhs.get(),
                                                      sol.get(), &solveStatus)) {
                // A solve that an interruption cut short ends the run for that reason.
                if (solved == kIpsInterrupted && pendingInterruption(ctx) != kTermUnknown) {
                    terminationCode = pendingInterruption(ctx);
                    break;
                }
                ipsFatal(kTvxSsnUnit, __LINE__, solved);
            }
            if (solveStatus == kIpsStatusNormal) {
                std::copy_n(sol.get() + n, m, y);
            } else if (out) {
                out->printf(kFailureCategory, 1, "Failed to solve the KKT system. <%d>.\n", solveStatus);
            }
            // x- and z-steps: x := the projection of x + sigma (A'y - c), z := (x - that) / sigma.
            At(1.0, y, 0.0, w);
            for (int32_t k = 0; k < n; ++k) {
                w[k] -= d.c[k];
                const double q = x[k] + sigma * w[k];
                double p = q;
                if (k >= d.nfree) p = std::max(p, 0.0);
                if (k >= boxedFrom) p = std::min(p, d.u[k - boxedFrom]);
                x[k] = p;
                z[k] = k < d.nfree ? 0.0 : (p - q) / sigma;
            }
            int32_t statStatus = kIpsStatusNormal;
            if (const int failed = stat->update(ctx, &it, &statStatus)) {
                if (out)
                    out->printf(kFailureCategory, 5, "Failed to update the statistics <%d, %d>.\n", failed, statStatus);
                terminationCode = kTermNumerical;
                result = failed;
                return failed;
            }
            if (j % 50 == 0 && out)
                out->printf(kLogCategory, kLogLevel, "%6s %10s %16s %15s %11s %11s %15s %15s %15s %15s %15s %10s\n",
                            "Iter", "Sigma", "PrimObj", "DualObj", "PrimFeas", "DualFeas", "RelGap", "DualALMFeas",
                            "SpxPrimFeas", "SpxDualFeas", "NumInteriors", "WallTime");
            // Measures.
            std::copy_n(d.b, m, r);
            A(1.0, x, -1.0, r);
            measures[kPrimFeas] = firstOrderNormInf(m, r) / bScale;
            for (int32_t k = 0; k < n; ++k) v[k] = w[k] + z[k];
            measures[kDualFeas] = firstOrderNormInf(n, v) / cScale;
            measures[kDualAlmFeas] = measures[kDualFeas];
            double primal = 0.0, dual = 0.0;
            for (int32_t k = 0; k < n; ++k) primal += d.c[k] * x[k];
            for (int32_t i = 0; i < m; ++i) dual += d.b[i] * y[i];
            for (int32_t k = boxedFrom; k < n; ++k) dual += std::min(0.0, d.u[k - boxedFrom] * z[k]);
            measures[kPrimObj] = primal;
            measures[kDualObj] = dual;
            measures[kRelGap] = std::fabs(primal - dual) / (1.0 + std::fabs(primal) + std::fabs(dual));
            logLine(j, sigma);

            int32_t end = kTermUnknown;
            if (measures[kPrimFeas] <= kTolerance && measures[kDualAlmFeas] <= kTolerance &&
                measures[kRelGap] <= kTolerance) {
                logLine(j, sigma);
                if (out) out->printf(kLogCategory, kLogLevel, "Done optimization. Time: %g\n", wall());
                end = kTermOptimal;
            } else if (j >= kIterationLimit) {
                logLine(j, sigma);
                if (out) out->printf(kLogCategory, kLogLevel, "maximum iterations reached\n");
                end = kTermIterationLimit;
            } else if (wall() >= kWallLimit) {
                logLine(j, sigma);
                if (out) out->printf(kLogCategory, kLogLevel, "maximum time reached\n");
                end = kTermTimeLimit;
            } else if (const int32_t interruption = pendingInterruption(ctx); interruption != kTermUnknown) {
                logLine(j, sigma);
                end = interruption;
            } else if (solverElapsed(ctx) > timeLimit) {
                logLine(j, sigma);
                end = kTermTimeLimit;
            }
            if (end != kTermUnknown) {
                terminationCode = end;
                break;
            }
            if (j % 10 == 0 && j > 1) {
                if (measures[kPrimFeas] > 10.0 * measures[kDualFeas]) sigma = std::max(1e-6, sigma / 5.0);
                else if (measures[kDualFeas] > 10.0 * measures[kPrimFeas]) sigma = std::min(1e6, 5.0 * sigma);
            }
        }
        // y solves A'y + z = c: the framework's own sign of the dual (its residual A'y + z - c,
        // its gap b'y - c'x), so it is handed over as it is.
        return 0;
    });
    if (code != 0 && result == 0) {
        (void)finish(-1);
        return code;
    }
    (void)finish(code);
    return code;
}

}  // namespace Tarvo
