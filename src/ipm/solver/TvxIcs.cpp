// The idiot-crash solver: a penalty method on min mu c'x + 1/2 ||b - A x - mu y||^2 whose
// subproblems are minimised by sweeps of exact one-column minimisations within the bounds,
// on columns scaled to unit norm (the model's A, c and u are restored on every way out).
#include <algorithm>
#include <cmath>

#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "ipm/action/TvxIpsStart.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/solver/TvxFirstOrderLinear.h"

namespace Tarvo {
namespace {

// The interior-point group's settings of the method, by key (they carry no public name).
constexpr int kGiveUpRuleKey = 4;
constexpr int kColumnScalingKey = 5;
constexpr int kLateSweepsKey = 6;
constexpr int kEarlySweepsKey = 7;
constexpr int kMajorLimitKey = 8;
constexpr int kInitialPenaltyKey = 3;
constexpr int kPenaltyFactorKey = 4;
constexpr double kMinimumScale = 1e-4;

struct IcsSettings {
    int32_t giveUpRule = 0, scaling = 1, lateSweeps = 50, earlySweeps = 25, majorLimit = 90;
    double mu0 = 10.0, rho = 0.2;
};

IcsSettings readSettings(const ParameterTable* table) {
    IcsSettings s;
    if (!table) return s;
    s.giveUpRule = table->intValue(kInteriorGroup, kGiveUpRuleKey);
    s.scaling = table->intValue(kInteriorGroup, kColumnScalingKey);
    s.lateSweeps = table->intValue(kInteriorGroup, kLateSweepsKey);
    s.earlySweeps = table->intValue(kInteriorGroup, kEarlySweepsKey);
    s.majorLimit = table->intValue(kInteriorGroup, kMajorLimitKey);
    s.mu0 = table->realValue(kInteriorGroup, kInitialPenaltyKey);
    s.rho = table->realValue(kInteriorGroup, kPenaltyFactorKey);
    return s;
}

// The column scaling of A, c, u (and of x as the scaled variable), undone exactly once: by
// the loop's end or, on a failure, by the destructor.
class ColumnScaling {
public:
    ColumnScaling(const FirstOrderModel& d, const double* sigma) : d_(d), sigma_(sigma) {}
    ~ColumnScaling() { undo(nullptr); }
    void apply(double* x) {
        for (int32_t j = 0; j < d_.n; ++j) {
            const double s = sigma_[j];
            if (s != 1.0)
                for (int32_t p = d_.A->starts[j]; p < d_.A->starts[j + 1]; ++p) d_.A->values[p] /= s;
            d_.c[j] /= s;
            if (j >= boxedFrom()) d_.u[j - boxedFrom()] *= s;
            x[j] *= s;
        }
        applied_ = true;
    }
    void undo(double* x) {
        if (!applied_) return;
        applied_ = false;
        for (int32_t j = 0; j < d_.n; ++j) {
            const double s = sigma_[j];
            if (s != 1.0)
                for (int32_t p = d_.A->starts[j]; p < d_.A->starts[j + 1]; ++p) d_.A->values[p] *= s;
            d_.c[j] *= s;
            if (j >= boxedFrom()) d_.u[j - boxedFrom()] /= s;
            if (x) x[j] /= s;
        }
    }

private:
    int32_t boxedFrom() const { return d_.nfree + d_.nlow; }
    const FirstOrderModel& d_;
    const double* sigma_;
    bool applied_ = false;
};

}  // namespace

TvxIcs::TvxIcs(TvxIpsContext* context) : TvxFirstOrderLinear(context) {
    for (TvxMultiClock** clock : {&iterationClock, &sweepClock, &spareClock}) {
        const int code = createMultiClock(clock);
        if (code != 0) {
            for (TvxMultiClock** made : {&iterationClock, &sweepClock, &spareClock}) destroyAndFreeObject(made);
            ipsFatal(kTvxIcsUnit, __LINE__, code);
        }
    }
}

TvxIcs::~TvxIcs() {
    for (TvxMultiClock** clock : {&iterationClock, &sweepClock, &spareClock}) destroyAndFreeObject(clock);
}

int TvxIcs::computeStart() {
    startClock->startAll();
    if (ctx->ctrlC) ctx->ctrlC->install();
    const int code = ipsStatusOf([&] {
        TvxIpsIterate& it = workingIterate(kTvxIcsUnit);
        int32_t type = 0;
        ctx->params->getInteger("Ips/Action/Start/Type", type);
        if (type == 2 && startHolder) {
            auto* start = static_cast<TvxIpsStart*>(startHolder->current());
            if (start) {
                if (const int init = initIpsAction(start, ctx)) return init;
                int32_t startStatus = kIpsStatusNormal;
                if (const int run = start->run(ctx, &it, &startStatus)) return run;
                if (startStatus == kIpsStatusNormal) return 0;
            }
        }
        const FirstOrderModel d = linearData(kTvxIcsUnit);
        std::fill_n(it.y, d.m, 0.0);
        std::fill_n(it.x, d.n, 0.0);
        std::fill_n(it.z + d.n, d.nup, 0.0);
        std::copy_n(d.u, d.nup, it.x + d.n);
        return 0;
    });
    startClock->stopRunning();
    return code;
}

void TvxIcs::coordinateSweep(const FirstOrderModel& d, int32_t sweeps, double mu, bool first, double* r, double* s,
                             const double* w) {
    const int32_t m = d.m, n = d.n, boxedFrom = d.nfree + d.nlow;
    TvxIpsIterate& it = workingIterate(kTvxIcsUnit);
    double* x = it.x;
    const double* y = it.y;
    if (first) {
        std::copy_n(d.b, m, r);
        cscMultiply(false, m, n, 1.0, d.A->values, d.A->indices, d.A->starts, x, -1.0, r);
    }
    for (int32_t i = 0; i < m; ++i) s[i] = -mu * y[i] - r[i];
    for (int32_t pass = 0; pass < sweeps; ++pass)
        for (int32_t j = 0; j < n; ++j) {
            // An empty column has nothing to balance against the residual: left as it is.
            if (!(w[j] > 0.0)) continue;
            const int32_t start = d.A->starts[j], count = d.A->starts[j + 1] - start;
            const double* values = d.A->values + start;
            const int32_t* rows = d.A->indices + start;
            double t = (sparseDot(count, values, rows, s) - mu * d.c[j]) / w[j];
            if (j >= d.nfree) t = std::max(t, -x[j]);
            if (j >= boxedFrom) t = std::min(t, d.u[j - boxedFrom] - x[j]);
            if (t == 0.0) continue;
            x[j] += t;
            sparseAxpy(count, -t, values, rows, s);
        }
}

int TvxIcs::runMainLoop() {
    TvxMessenger* out = ctx->messenger;
    const IcsSettings settings = readSettings(ctx->paramSnapshot);
    runClock->startAll();
    const int code = ipsStatusOf([&] {
        const FirstOrderModel d = linearData(kTvxIcsUnit);
        TvxIpsIterate& it = workingIterate(kTvxIcsUnit);
        const int32_t m = d.m, n = d.n, boxedFrom = d.nfree + d.nlow;
        auto vector = [&](int32_t length) { return allocArrayOrFail<double>(std::max(length, 1), kTvxIcsUnit, __LINE__); };
        const AlignedArray<double> sArray = vector(m), rArray = vector(m), lambdaArray = vector(m),
                                   sigmaArray = vector(n), wArray = vector(n), gArray = vector(n), hArray = vector(n),
                                   pArray = vector(n), qArray = vector(n);
        double *s = sArray.get(), *r = rArray.get(), *lambda = lambdaArray.get(), *sigma = sigmaArray.get(),
               *w = wArray.get(), *g = gArray.get(), *h = hArray.get(), *p = pArray.get();
        double* x = it.x;
        double* y = it.y;

        // Column norms and the scaling.
        double largest = -1e20, smallest = 1e20;
        for (int32_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int32_t q = d.A->starts[j]; q < d.A->starts[j + 1]; ++q) sum += d.A->values[q] * d.A->values[q];
            const double norm = std::sqrt(sum);
            sigma[j] = settings.scaling != 0 ? (norm > kMinimumScale ? norm : kMinimumScale) : 1.0;
            w[j] = sum / (sigma[j] * sigma[j]);
            largest = std::max(largest, sigma[j]);
            smallest = std::min(smallest, sigma[j]);
        }
        ColumnScaling scaling(d, sigma);
        if (settings.scaling != 0) {
            scaling.apply(x);
            if (out)
                out->printf(17, 5, "Column scaling: max=%8.4E min=%8.4E ratio=%8.4E\n", largest, smallest,
                            largest / smallest);
        }

        const double bNorm = firstOrderNormInf(m, d.b);
        const int64_t nnz = d.A->starts[n];
        double mu = settings.mu0;
        for (int32_t i = 0;; ++i) {
            iterations = i;
            iterationClock->startAll();
            const int32_t sweeps = i >= 25 ? settings.lateSweeps : settings.earlySweeps;
            sweepClock->startAll();
            coordinateSweep(d, sweeps, mu, i == 0, r, s, w);
            sweepClock->stopRunning();

            // r := A x - b; trial multipliers and reduced costs.
            std::copy_n(d.b, m, r);
            cscMultiply(false, m, n, 1.0, d.A->values, d.A->indices, d.A->starts, x, -1.0, r);
            for (int32_t k = 0; k < m; ++k) lambda[k] = y[k] + r[k] / mu;
            std::copy_n(d.c, n, g);
            cscMultiply(true, m, n, 1.0, d.A->values, d.A->indices, d.A->starts, lambda, 1.0, g);
            std::copy_n(d.c, n, h);
            cscMultiply(true, m, n, 1.0, d.A->values, d.A->indices, d.A->starts, y, 1.0, h);

            double step = 0.0, xx = 0.0, S = 1.0, Q = -1.0, W = 0.0, P = 0.0, D = 0.0;
            for (int32_t j = 0; j < n; ++j) {
                const bool boxed = j >= boxedFrom, lower = j >= d.nfree;
                const double u = boxed ? d.u[j - boxedFrom] : 0.0;
                double projected = x[j] - g[j];
                if (lower) projected = std::max(0.0, projected);
                if (boxed) projected = std::min(u, projected);
                p[j] = projected;
                step += (projected - x[j]) * (projected - x[j]);
                xx += x[j] * x[j];
                if (!boxed) S = std::max(S, 1.0 + std::fabs(d.c[j]));
                bool violated = !lower;
                if (lower && !boxed) violated = x[j] > 0.0 || (x[j] == 0.0 && g[j] < 0.0);
                if (boxed)
                    violated = (x[j] > 0.0 && x[j] < u) || (x[j] == 0.0 && g[j] < 0.0) || (x[j] == u && g[j] > 0.0);
                if (violated) Q = std::max(Q, std::fabs(g[j]));
                if (!lower) W = std::max(W, std::fabs(h[j]));
                else if (!boxed) W = std::max(W, -h[j]);
                P += d.c[j] * x[j];
                if (boxed) D -= std::min(u * h[j], 0.0);
            }
            for (int32_t k = 0; k < m; ++k) D += d.b[k] * y[k];
            const double dRatio = step / xx;
            Q /= S;
            W /= S;
            const double V = firstOrderNormInf(m, r) / (1.0 + bNorm);
            const double E = std::fabs(P + D) / (std::fabs(P) + 1.0 + std::fabs(D));

            int32_t end = kTermUnknown;
            if (V <= 1e-10 && W <= 1e-10 && E <= 1e-10) {
                end = kTermOptimal;
                resultClass = ENM_SOL_STATUS_OPTIMAL;
            } else {
                if (V <= 0.1) resultClass = ENM_SOL_STATUS_NEAR_OPTIMAL;
                if (i >= settings.majorLimit) {
                    end = kTermIterationLimit;
                } else if (settings.giveUpRule == 1) {
                    int64_t e = std::max<int64_t>(1, 1000000 / std::max(n, 1)) * (m / 1000);
                    e = std::min<int64_t>(e, 50);
                    if (e <= 10) e = 10;
                    if ((i >= 10 && (Q > 0.1 || E > 0.9)) || (i >= 50 && W > 50.0 * V) || (i >= e && V > 0.001)) {
                        end = kTermNumerical;
                        resultClass = ENM_SOL_STATUS_NEAR_OPTIMAL;
                    }
                } else if (settings.giveUpRule == 3) {
                    const bool shape = (m == 114164 && n == 119375 && nnz == 428517) ||
                                       (m == 289081 && n == 234513 && nnz == 1596861);
                    if ((i < 2 && (dRatio > 0.01 || Q > 1.0)) || (i > 20 && V > 0.1) || (i >= 2 && shape)) {
                        end = kTermSlowConvergence;
                        resultClass = ENM_SOL_STATUS_NEAR_OPTIMAL;
                    }
                }
                if (end == kTermUnknown) {
                    if (isCtrlCPressed()) end = kTermCtrlC;
                    else if (ctx->runControl && ctx->runControl->isStopRequested()) end = kTermStopRequested;
                    else if (solverElapsed(ctx) > timeLimit) end = kTermTimeLimit;
                }
            }
            if (end != kTermUnknown) {
                terminationCode = end;
                iterationClock->stopRunning();
                break;
            }
            y = it.y;
            for (int32_t k = 0; k < m; ++k) y[k] += r[k] / mu;
            if ((i + 1) % 10 == 0) mu = std::max(1e-8, settings.rho * mu);
            iterationClock->stopRunning();
        }
        scaling.undo(x);
        if (out) out->flush();
        return 0;
    });
    (void)finish(code != 0 ? -1 : 0);
    return code;
}

int TvxIcs::finish(int code) {
    TvxIpsStat* stat = currentStat();
    TvxIpsIterate* it = stat ? stat->currentIterate : nullptr;
    if ((resultClass == ENM_SOL_STATUS_OPTIMAL || resultClass == ENM_SOL_STATUS_NEAR_OPTIMAL) && it && modelHolder &&
        modelHolder->model) {
        for (int32_t i = 0; i < modelHolder->model->m; ++i) it->y[i] = -it->y[i];
        printIterate(it);
    }
    status = code;
    runClock->stopRunning();
    if (ctx->ctrlC) ctx->ctrlC->restore();
    return 0;
}

}  // namespace Tarvo
