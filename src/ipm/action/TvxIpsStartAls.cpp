#include <algorithm>
#include <cmath>

#include "core/RunControl.h"
#include "ipm/action/TvxIpsStartKinds.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

constexpr const char* kAlsUnit = "src/Ips/Action/TvxIpsStartAls";
constexpr double kMinimumMu = 1e-12;
constexpr int32_t kOuterLimit = 300;
constexpr double kChangeTolerance = 1e-5;
constexpr double kNonzeroTolerance = 1e-8;
constexpr double kFeasibleResidual = 1e-3;
constexpr int32_t kHeaderEvery = 50;

double largestMagnitude(int32_t count, const double* v) {
    double largest = 0.0;
    for (int32_t i = 0; i < count; ++i) largest = std::max(largest, std::fabs(v[i]));
    return largest;
}

double dot(int32_t count, const double* a, const double* b) {
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) sum += a[i] * b[i];
    return sum;
}

// The working vectors of one crash run; freed on every way out.
struct CrashData {
    AlignedArray<double> w, v, colNorm, r, ru, prev;
    CrashData(int32_t n, int32_t m, int32_t nb)
        : w(allocArrayOrFail<double>(std::max(m, 1), kAlsUnit, __LINE__)),
          v(allocArrayOrFail<double>(std::max(nb, 1), kAlsUnit, __LINE__)),
          colNorm(allocArrayOrFail<double>(std::max(n, 1), kAlsUnit, __LINE__)),
          r(allocArrayOrFail<double>(std::max(m, 1), kAlsUnit, __LINE__)),
          ru(allocArrayOrFail<double>(std::max(nb, 1), kAlsUnit, __LINE__)),
          prev(allocArrayOrFail<double>(std::max(int64_t(n) + nb, int64_t(1)), kAlsUnit, __LINE__)) {}
};

}  // namespace

int TvxIpsStartAls::fill(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNeutral;
    state = 6;
    termination = kTermUnknown;
    const int code = ipsStatusOf([&] { return crash(ctx, iterate); });
    printSummary(ctx, iterate);
    if (code != 0) return code;
    // The iteration's multipliers belong to A x - b in c'x + y'(A x - b); the iterate's row
    // duals meet A'y + z = c, so they are the negated multipliers.
    const IterateShape s = iterateShape(ctx);
    negateVector(s.m, iterate->y);
    iterate->markInfosStale();
    if (s.bothSides()) return placeInInterior(ctx, iterate, status);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsStartAls::placeInInterior(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status) {
    // The crash point lies on its bounds (x_j = 0 for many columns) and carries no dual slacks,
    // from which no primal-dual step can be taken: the dual slacks come from the reduced costs
    // at y, then both sides are shifted into the interior outside the free block.
    if (const int code = buildStartingIterate(this, ctx, it, workIterate, status)) return code;
    if (*status != kIpsStatusNormal) return 0;
    const IterateShape s = iterateShape(ctx);
    std::fill(it->z, it->z + s.nfree, 0.0);
    double dx = 0.0, dz = 0.0;
    interiorShifts(ctx, s, it, &dx, &dz);
    for (int32_t j = s.nfree; j < s.n + s.nub; ++j) it->x[j] += dx, it->z[j] += dz;
    if (s.selfDual()) it->tauView[0] = it->kappaView[0] = 1.0;
    it->markInfosStale();
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsStartAls::crash(TvxIpsContext* ctx, TvxIpsIterate* it) {
    const IterateShape s = iterateShape(ctx);
    const auto& model = *static_cast<const TvxIpsModelLinear*>(s.model);
    const TvxMatCmp& A = *model.matrix;
    const int32_t n = s.n, m = s.m, nb = s.nub, firstBoxed = s.nfree + s.nlo;
    const double* b = model.b;
    const double* c = model.c;
    const double* u = model.u;
    double* x = it->x;
    double* y = it->y;
    double* xu = it->wView;
    double* zu = it->vView;

    // Start: tau = kappa = 1, y = 0, x = 0, zu = 0, xu = u; z of the columns untouched.
    if (s.selfDual()) it->tauView[0] = it->kappaView[0] = 1.0;
    std::fill(y, y + m, 0.0);
    std::fill(x, x + n, 0.0);
    std::fill(zu, zu + nb, 0.0);
    std::copy(u, u + nb, xu);

    CrashData data(n, m, nb);
    double* w = data.w.get();
    double* v = data.v.get();
    double* colNorm = data.colNorm.get();
    double* r = data.r.get();
    double* ru = data.ru.get();
    double* prev = data.prev.get();
    for (int32_t j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int32_t p = A.starts[j]; p < A.starts[j + 1]; ++p) sum += A.values[p] * A.values[p];
        colNorm[j] = j >= firstBoxed ? sum + 1.0 : sum;
    }

    double mu = 1.0;
    auto residuals = [&] {
        std::copy(b, b + m, r);
        if (m > 0) model.multiplyA(1.0, x, -1.0, r);
        for (int32_t k = 0; k < nb; ++k) ru[k] = x[firstBoxed + k] + xu[k] - u[k];
    };
    // One coordinate step on column j: the step d along x_j that minimises the subproblem,
    // cut at the bound; w (and v for a boxed column) follow.
    auto step = [&](int32_t j) {
        // A column without entries has no curvature: the step is 0 and x_j stays.
        if (colNorm[j] == 0.0) return;
        double ajw = 0.0;
        for (int32_t p = A.starts[j]; p < A.starts[j + 1]; ++p) ajw += A.values[p] * w[A.indices[p]];
        double d = 0.0;
        if (j < firstBoxed) {
            d = (ajw - mu * c[j]) / colNorm[j];
            double t = x[j] + d;
            if (j >= s.nfree && !(t >= 0.0)) d = -x[j], t = 0.0;
            x[j] = t;
        } else {
            const int32_t k = j - firstBoxed;
            d = (ajw + v[k] - mu * c[j]) / colNorm[j];
            if (x[j] + d >= 0.0)
                x[j] += d;
            else
                d = -x[j], x[j] = 0.0;
            v[k] -= d;
        }
        for (int32_t p = A.starts[j]; p < A.starts[j + 1]; ++p) w[A.indices[p]] -= d * A.values[p];
    };

    TvxMessenger* msg = ctx->messenger;
    int32_t period = 3;
    int32_t i = 0;
    for (;; ++i) {
        const int32_t passes = i < 10 ? 25 : 50;
        if (i == 0 || period >= i + 1 || i % period != 0) {
            residuals();
            if (i > 0) {
                for (int32_t row = 0; row < m; ++row) y[row] += mu * r[row];
                for (int32_t k = 0; k < nb; ++k) zu[k] = mu * ru[k];
            }
        } else {
            // A penalty iteration: residuals and multipliers stay as they were.
            mu = std::max(mu / 3.0, kMinimumMu);
            period = int32_t(12.0 - 9.0 * (kOuterLimit - i) / kOuterLimit);
        }

        int32_t nonzeros = 0;
        for (int32_t j = 0; j < n; ++j) nonzeros += std::fabs(x[j]) > kNonzeroTolerance ? 1 : 0;
        const double primFeas = largestMagnitude(m, r);
        const double ubdFeas = largestMagnitude(nb, ru);
        const double cx = dot(n, c, x);
        const double primObj = cx + model.objConstant;
        const double lagrangian = dot(nb, zu, ru) + dot(m, y, r) + cx + (dot(m, r, r) + dot(nb, ru, ru)) * 0.5 / mu;
        if (primFeas <= kFeasibleResidual) state = 7;

        if (i >= kOuterLimit) {
            termination = kTermIterationLimit;
            break;
        }
        if (isCtrlCPressed()) {
            termination = kTermCtrlC;
            break;
        }
        if (solverElapsed(ctx) > ctx->solver->timeLimit) {
            termination = kTermTimeLimit;
            break;
        }

        for (int32_t row = 0; row < m; ++row) w[row] = -(r[row] + mu * y[row]);
        for (int32_t k = 0; k < nb; ++k) v[k] = -(ru[k] + mu * zu[k]);

        int32_t inner = passes;
        for (int32_t pass = 0; pass < passes; ++pass) {
            std::copy(x, x + n, prev);
            std::copy(xu, xu + nb, prev + n);
            for (int32_t j = 0; j < n; ++j) step(j);
            for (int32_t k = 0; k < nb; ++k) {
                if (v[k] + xu[k] >= 0.0) {
                    xu[k] += v[k];
                    v[k] = 0.0;
                } else {
                    v[k] += xu[k];
                    xu[k] = 0.0;
                }
            }
            double change = 0.0;
            for (int32_t j = 0; j < n; ++j) change += (x[j] - prev[j]) * (x[j] - prev[j]);
            for (int32_t k = 0; k < nb; ++k) change += (xu[k] - prev[n + k]) * (xu[k] - prev[n + k]);
            if (double(pass) / passes > 0.1 && std::sqrt(change) < kChangeTolerance) {
                inner = pass;
                break;
            }
        }

        if (msg) {
            if (i % kHeaderEvery == 0)
                msg->printf(kMsgPlain17, 3, "%6s %6s %10s %16s %11s %11s %15s %8s %8s\n", "Iter", "InIter", "Mu",
                            "PrimObj", "PrimFeas", "UbdFeas", "LaGrangian", "Nonzeros", "WallTime");
            msg->printf(kMsgPlain17, 3, "%6d %6d %+8.4E %+12.8E %+8.4E %+8.4E %+12.8E %8d %8.2f\n", i, inner, mu,
                        primObj, primFeas, ubdFeas, lagrangian, nonzeros, solverElapsed(ctx));
        }
    }
    if (i > 0 && msg)
        msg->printf(kMsgPlain17, 3, "%13.2f%% %8.2fs\n", double(i) / kOuterLimit * 100.0, solverElapsed(ctx));
    return 0;
}

void TvxIpsStartAls::printSummary(TvxIpsContext* ctx, const TvxIpsIterate* iterate) const {
    TvxMessenger* msg = ctx->messenger;
    if (!msg) return;
    if (state == 7) {
        msg->printf(kMsgIps, 3, "Print out iterate <%s>, quality <%d>.\n", "(PD) iterate", iterate->tag);
        msg->printf(kMsgPlain, 3, "\nPrint out iterate infos.\n");
        msg->printf(kMsgPlain, 3, "\n");
    }
    msg->printf(kMsgPlain17, 3, "Done optimization.\n");
    msg->printf(kMsgPlain17, 3, " - Method             : Intellectual-crash.\n");
    msg->printf(kMsgPlain17, 3, " - Solver status      : %d\n", termination);
    msg->printf(kMsgPlain17, 3, " - Total time         : %7.2f sec (CPU), %7.2f sec (Wall)\n",
                solverElapsed(ctx, kClockCpu), solverElapsed(ctx, kClockWall));
    msg->printf(kMsgPlain17, 3, "\n");
}

int createIpsStartAls(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind) {
    int code = createIpsAction<TvxIpsStartAls>(slot, holder, clockKind);
    if (code == 0) code = static_cast<TvxIpsStartAls*>(*slot)->createScratch(ctx);
    return code;
}

}  // namespace Tarvo
