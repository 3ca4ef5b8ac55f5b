// The Douglas-Rachford splitting solver of linear models: the dual's affine part (a
// regularised KKT solve) and a log barrier on z (closed form) in a diagonal metric D on z and
// a scalar one on y, with the barrier weight lowered as the fixed-point residual falls and
// the metric retuned when progress stalls. The framework's stopping test, statistics and
// display judge the point (x, z, y) derived from the iterates every tenth iteration.
#include <algorithm>
#include <cmath>

#include "core/RunControl.h"
#include "ipm/action/TvxIpsDisp.h"
#include "ipm/action/TvxIpsRefine.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsStop.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/solver/TvxFirstOrderLinear.h"
#include "ipm/solver/TvxIps.h"

namespace Tarvo {
namespace {

constexpr int32_t kTrace = 17;       // category of the iteration trace (level 7)
constexpr int32_t kFailure = 22;     // category of failures and tuning reports
constexpr double kMuY = 0.001;
constexpr int32_t kNotTuned = 10000;
constexpr int32_t kBreakdown = -8280;
constexpr int32_t kTuneErrorLimit = 10;
constexpr int32_t kAttempts = 10;
// The safeguard halves the distance of the new metric from the old one in logarithms; this
// many halvings bring any finite pair together.
constexpr int32_t kSafeguardRounds = 64;

double squaredNorm(int32_t n, const double* v) {
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum += v[k] * v[k];
    return sum;
}

// The vectors of one run (each of max(1, length) doubles, aligned).
struct DrsVectors {
    DrsVectors(int32_t n, int32_t m) {
        auto make = [](int32_t length) { return allocArrayOrFail<double>(std::max(length, 1), kTvxDrsUnit, __LINE__); };
        vz = make(n), vy = make(m), vzPrev = make(n), s = make(m), qz = make(n), qy = make(m), D = make(n);
        Dold = make(n), kx = make(n), ky = make(m), unitKx = make(n), unitKy = make(m), rhs = make(n + m);
        sol = make(n + m);
        for (auto& w : scratch) w = make(std::max(n, m));
    }
    AlignedArray<double> vz, vy, vzPrev, s, qz, qy, D, Dold, kx, ky, unitKx, unitKy, rhs, sol;
    AlignedArray<double> scratch[10];
};

// The second linear-system holder of a run (the residual checks), reset and freed on every
// way out.
struct SecondHolder {
    explicit SecondHolder(TvxIpsContext* context) : ctx(context) {}
    ~SecondHolder() { release(); }
    void release() {
        if (!holder) return;
        (void)resetIpsLinSysHolder(holder, ctx);
        freeIpsLinSysHolder(&holder, ctx);
    }
    TvxIpsContext* ctx;
    TvxIpsLinSysHolder* holder = nullptr;
};

}  // namespace

int TvxDrs::runMainLoop() {
    TvxMessenger* out = ctx->messenger;
    // A message without values is text, not a format.
    auto say = [&](int32_t category, int32_t level, const char* format, auto... values) {
        if (!out) return;
        if constexpr (sizeof...(values) == 0) out->printf(category, level, "%s", format);
        else out->printf(category, level, format, values...);
    };
    int result = 0;
    bool finished = false;
    SecondHolder second(ctx);
    const int code = ipsStatusOf([&] {
        const FirstOrderModel d = linearData(kTvxDrsUnit);
        if (d.nup > 0) ipsFatal(kTvxDrsUnit, __LINE__, -1);
        const int32_t m = d.m, n = d.n;
        terminationCode = kTermUnknown;
        runClock->startAll();
        TvxIpsIterate& it = workingIterate(kTvxDrsUnit);
        TvxIpsStat* stat = currentStat();
        auto failWith = [&](const char* text, int failedCode, int32_t failedStatus) {
            say(kFailure, 5, text, failedCode, failedStatus);
            terminationCode = kTermNumerical;
            second.release();
            (void)finish(failedCode);
            finished = true;
            result = failedCode;
            return failedCode;
        };
        // The stopping test (unless a code is set), the statistics and the display of the
        // current point; a failure's message, or 0.
        auto judge = [&](const char* stopText) -> int {
            int32_t st = kIpsStatusNormal;
            int c = 0;
            if (terminationCode == kTermUnknown) {
                c = prepareIpsStop(stopHolder, ctx);
                if (c == 0) c = static_cast<TvxIpsStop*>(stopHolder->current())->check(ctx, &it, &st, &terminationCode);
                if (c != 0) return failWith(stopText, c, st);
            }
            st = kIpsStatusNormal;
            if ((c = stat->update(ctx, &it, &st)) != 0)
                return failWith("Failed to update the statistics <%d, %d>.\n", c, st);
            st = kIpsStatusNormal;
            if ((c = printIpsDisp(dispHolder, ctx, &it, &st, out)) != 0)
                return failWith("Failed to display the statistics <%d, %d>.\n", c, st);
            return 0;
        };
        if (const int failed = judge("Failed to check terminate criteria <%d, %d>.\n")) return failed;
        it.markInfosStale();

        DrsVectors v(n, m);
        double *vz = v.vz.get(), *vy = v.vy.get(), *vzPrev = v.vzPrev.get(), *s = v.s.get(), *qz = v.qz.get();
        double *qy = v.qy.get(), *D = v.D.get(), *Dold = v.Dold.get(), *kx = v.kx.get(), *ky = v.ky.get();
        double* p = it.z;  // the barrier point lives in the iterate's z
        std::fill_n(vz, n, 0.0);
        std::fill_n(vy, m, 0.0);
        double mu = 1.0, dy = 1.0, a = 0.001, dySaved = 1.0, fprDprev = 1e10, fprIprev = 1e10;
        bool tuned = false;
        int32_t lastTune = 0, tuneErrors = 0;
        for (int32_t j = 0; j < n; ++j) D[j] = mu / (p[j] * p[j]);

        const TvxIpsActionKinds& kinds = builtInIpsActionKinds();
        auto fatalOn = [](int c, int line) {
            if (c != 0) ipsFatal(kTvxDrsUnit, line, c);
        };
        fatalOn(createIpsLinSysHolder(&second.holder, ctx, kinds.linSys), __LINE__);
        fatalOn(selectIpsLinSysApproach(second.holder, ctx), __LINE__);
        TvxIpsLinSys* checkSystem = second.holder->current();
        TvxIpsLinSys* ownSystem = currentLinSys();
        if (!checkSystem || !ownSystem) ipsFatal(kTvxDrsUnit, __LINE__, -1);
        fatalOn(checkSystem->initialize(ctx), __LINE__);
        fatalOn(ownSystem->initialize(ctx), __LINE__);

        // kx = -1/D (negative zero on the free columns), ky = d_y, handed to the solver's own
        // system. The residual checks measure in the unit metric: their system keeps kx = -1
        // and ky = 1 (a matrix formed from the run's changing metric would make the check
        // residual depend on the metric the check system happened to be formed with).
        double* unitKx = v.unitKx.get();
        double* unitKy = v.unitKy.get();
        for (int32_t j = 0; j < n; ++j) unitKx[j] = j < d.nfree ? -0.0 : -1.0;
        std::fill_n(unitKy, m, 1.0);
        checkSystem->upperLeftDiag = unitKx;
        checkSystem->lowerRightDiag = unitKy;
        auto setKktDiagonals = [&](const double* metric, double dual) {
            for (int32_t j = 0; j < n; ++j) kx[j] = j < d.nfree ? -0.0 : -1.0 / metric[j];
            std::fill_n(ky, m, dual);
            if (TvxIpsLinSys* system = linSysHolder->current()) {
                system->upperLeftDiag = kx;
                system->lowerRightDiag = ky;
            }
        };
        setKktDiagonals(D, 1.0);
        std::copy_n(D, n, Dold);
        iterating = 1;

        // The barrier step: p from v_z in the metric, s from v_y.
        auto proxBarrier = [&](const double* fromZ, const double* fromY, const double* metric, double dual, double* pOut,
                               double* sOut) {
            // p = (v + sqrt(v^2 + 4 mu / D)) / 2, for v < 0 in the form without cancellation
            // (2 (mu / D) / (sqrt(v^2 + 4 mu / D) - v)), so that p stays positive.
            for (int32_t j = 0; j < n; ++j) {
                if (j < d.nfree) {
                    pOut[j] = 0.0;
                    continue;
                }
                const double v0 = fromZ[j], q = mu / metric[j], root = std::sqrt(v0 * v0 + 4.0 * q);
                pOut[j] = v0 >= 0.0 ? 0.5 * (v0 + root) : 2.0 * q / (root - v0);
            }
            const double l = dual > 0.0 ? mu * kMuY / dual : mu;
            if (dual > 0.0 && dual < 1e-16) say(kFailure, 2, "Unstable d_y scalar <%E>.\n", dual);
            for (int32_t i = 0; i < m; ++i) sOut[i] = fromY[i] / (1.0 + l);
        };
        // The affine step: the KKT solve with the right-hand side of (w_z, w_y) = (2p - v_z,
        // 2s - v_y); q_y its dual rows and q_z = c - A'q_y (left as they were on failure).
        double* t = v.scratch[0].get();
        double* wz = v.scratch[1].get();
        double* wy = v.scratch[2].get();
        auto proxF = [&](const double* fromZ, const double* fromY, const double* pIn, const double* sIn, double dual,
                         const double* metric, TvxIpsLinSysHolder* holder, double* qzOut, double* qyOut,
                         int32_t* st) -> int {
            for (int32_t j = 0; j < n; ++j) {
                wz[j] = 2.0 * pIn[j] - fromZ[j];
                t[j] = (metric ? metric[j] : 1.0) * (d.c[j] - wz[j]);
            }
            double* r = v.rhs.get() + n;
            for (int32_t i = 0; i < m; ++i) {
                wy[i] = 2.0 * sIn[i] - fromY[i];
                r[i] = d.b[i] + (dual != 0.0 ? dual * wy[i] : 0.0);
            }
            cscMultiply(false, m, n, 1.0, d.A->values, d.A->indices, d.A->starts, t, 1.0, r);
            std::fill_n(v.rhs.get(), n, 0.0);
            *st = kIpsStatusNormal;
            const bool check = holder == second.holder;
            if (const int c = solveWithDiagonals(holder, check ? unitKx : kx, check ? unitKy : ky, v.rhs.get(),
                                                 v.sol.get(), st))
                return c;
            if (*st != kIpsStatusNormal) {
                say(kFailure, 1, "Failed to solve the KKT system. <%d>.\n", *st);
                return 0;
            }
            std::copy_n(v.sol.get() + n, m, qyOut);
            std::copy_n(d.c, n, qzOut);
            cscMultiply(true, m, n, -1.0, d.A->values, d.A->indices, d.A->starts, qyOut, 1.0, qzOut);
            return 0;
        };
        auto updateGoverning = [&](const double* pIn, const double* sIn) {
            for (int32_t i = 0; i < m; ++i) vy[i] += qy[i] - sIn[i];
            for (int32_t j = 0; j < n; ++j) vz[j] += qz[j] - pIn[j];
        };
        // The check residual on the second system: x := D (p - v_z,prev) and fpr_I.
        double* checkZ = v.scratch[3].get();
        double* checkY = v.scratch[4].get();
        double* checkQz = v.scratch[5].get();
        double* checkQy = v.scratch[6].get();
        auto computeFprI = [&](const double* pIn, const double* sIn, const double* previous, const double* metric,
                               double* xOut, double* fpr) -> int {
            for (int32_t i = 0; i < m; ++i) checkY[i] = (1.0 + mu * kMuY) * sIn[i];
            // x = D (p - v_z,prev), and w_z = p - x. p is the barrier point of v_z,prev in the
            // metric D, so on a column with a barrier D (p - v_z,prev) = mu / p: that form keeps
            // x positive where p and v_z,prev agree in most of their digits.
            for (int32_t j = 0; j < n; ++j) {
                xOut[j] = j < d.nfree ? metric[j] * (pIn[j] - previous[j]) : mu / pIn[j];
                checkZ[j] = pIn[j] - xOut[j];
            }
            std::copy_n(qz, n, checkQz);
            std::copy_n(qy, m, checkQy);
            int32_t st = kIpsStatusNormal;
            if (const int c = proxF(checkZ, checkY, pIn, sIn, 1.0, nullptr, second.holder, checkQz, checkQy, &st))
                return c;
            if (st != kIpsStatusNormal) return kBreakdown;
            double top = 0.0;
            for (int32_t i = 0; i < m; ++i) top += (checkQy[i] - sIn[i]) * (checkQy[i] - sIn[i]);
            for (int32_t j = 0; j < n; ++j) top += (checkQz[j] - pIn[j]) * (checkQz[j] - pIn[j]);
            *fpr = std::sqrt(top) / std::sqrt(1.0 + squaredNorm(m, checkY) + squaredNorm(n, checkZ));
            say(kFailure, 7, "residuals: fpr_I = %e.\n", *fpr);
            return 0;
        };

        while (terminationCode == kTermUnknown) {
            const int32_t N = stat->iterationCount;
            say(kTrace, 7, "getStat()->getNumIters() = %d.\n", N);
            const double dPrevious = dy;
            std::copy_n(vz, n, vzPrev);
            say(kTrace, 7, "d_y_pre = %e.\n", dySaved);
            proxBarrier(vz, vy, D, dPrevious, p, s);
            int32_t st = kIpsStatusNormal;
            if (const int c = proxF(vz, vy, p, s, dPrevious, D, linSysHolder, qz, qy, &st)) {
                // A solve that an interruption cut short ends the run for that reason.
                if (c == kIpsInterrupted && pendingInterruption(ctx) != kTermUnknown) {
                    terminationCode = pendingInterruption(ctx);
                    break;
                }
                return failWith("Failed to compute proximal point in f space <%d, %d>.\n", c, st);
            }
            updateGoverning(p, s);
            double fprD = 0.0;
            {
                double sz = 0.0, sy = 0.0;
                for (int32_t j = 0; j < n; ++j) sz += D[j] * (qz[j] - p[j]) * (qz[j] - p[j]);
                for (int32_t i = 0; i < m; ++i) sy += (qy[i] - s[i]) * (qy[i] - s[i]);
                fprD = std::sqrt(sz + dPrevious * sy);
            }
            say(kTrace, 7, "fpr_D = %e.\n", fprD);
            const int32_t k = N - 1;
            if (k % 10 != 0) {
                ++stat->iterationCount;
                dy = dPrevious;
            } else {
                double fprI = 0.0;
                fatalOn(computeFprI(p, s, vzPrev, D, it.x, &fprI), __LINE__);
                std::copy_n(s, m, it.y);
                if (isIterateInterior(&it, ctx) != 1) {
                    say(kTrace, 1, "ERROR: DRS generated an invalid iterate.\n");
                    ipsFatal(kTvxDrsUnit, __LINE__, -1);
                }
                if (const int failed = judge("Failed to pass the termination criteria <%d, %d>.\n")) return failed;
                if (terminationCode != kTermUnknown) break;
                it.markInfosStale();
                if (out) {
                    out->printf(kFailure, 7, "Print out iterate <%s>, quality <%d>.\n", "current iterate", it.tag);
                    out->printf(1, 7, "\nPrint out iterate infos.\n");
                    out->printf(1, 7, "\n");
                }
                bool tune = false;
                if (k >= 100) {
                    const double rhoD = fprD / fprDprev, rhoI = fprI / fprIprev;
                    say(kTrace, 7, "Tune: fpr_D / fpr_D_pre = %e | fpr_I / fpr_I_pre  = %e.\n", rhoD, rhoI);
                    if (rhoD > 1.00001) {
                        a = std::pow(a, 0.75);
                        tuned = true;
                        say(kTrace, 7, "Tune and break: (1) minD= %e.\n", a);
                        tune = true;
                    } else if (rhoD > 0.9 && rhoI > 0.9 && k - lastTune >= 300) {
                        tune = true;
                    }
                }
                if (!tune) {
                    fprDprev = fprD;
                    fprIprev = fprI;
                    dy = dPrevious;
                } else {
                    // Tuning: a new metric from the barrier point, clipped, kept close to the
                    // old one, then tried.
                    dySaved = dPrevious;
                    std::copy_n(D, n, Dold);
                    for (int32_t j = 0; j < n; ++j) D[j] = mu / (p[j] * p[j]);
                    double centre = 1.0;
                    clipMetric(n, v.scratch[7].get(), D, a, &centre, out, numThreads);
                    lastTune = k;
                    dy = 0.001 * mu;
                    double* r1 = v.scratch[7].get();
                    double* r2 = v.scratch[8].get();
                    double* both = v.scratch[9].get();
                    for (int32_t round = 0; round < kSafeguardRounds; ++round) {
                        // Ratios over the columns with a barrier (the free ones carry none).
                        int32_t at = -1;
                        double D1 = 0.0, D2 = 0.0;
                        const int32_t bounded = n - d.nfree;
                        for (int32_t j = d.nfree; j < n; ++j) {
                            r1[j - d.nfree] = D[j] / Dold[j];
                            r2[j - d.nfree] = Dold[j] / D[j];
                            if (at < 0 || std::fabs(r1[j - d.nfree]) > std::fabs(D1)) {
                                at = j - d.nfree;
                                D1 = r1[at];
                            }
                        }
                        if (at >= 0) D2 = r2[at];
                        elementwiseMax(bounded, r1, r2, both);
                        const double D3 = dy / dPrevious, D4 = dPrevious / dy;
                        const double D5 = bounded > 0 ? std::sqrt(squaredNorm(bounded, both)) / std::sqrt(double(n)) : 0.0;
                        say(kTrace, 7, "D1 = %e | D2 = %e | D3 = %e | D4 = %e | D5 = %e | d_y = %e\n", D1, D2, D3, D4,
                            D5, dy);
                        if (std::max({D1, D2, D3, D4, D5}) < 1000.0) break;
                        for (int32_t j = 0; j < n; ++j) D[j] = std::sqrt(D[j] * Dold[j]);
                        dy = std::sqrt(dySaved * dy);
                    }
                    const AlignedArray<double> sTrial = allocArrayOrFail<double>(std::max(m, 1), kTvxDrsUnit, __LINE__),
                                               pTrial = allocArrayOrFail<double>(std::max(n, 1), kTvxDrsUnit, __LINE__),
                                               xTrial = allocArrayOrFail<double>(std::max(n, 1), kTvxDrsUnit, __LINE__);
                    int32_t tuneStatus = kNotTuned;
                    bool giveUp = false;
                    for (int32_t attempt = 0;; ++attempt) {
                        if (attempt >= kAttempts) {
                            if (tuneStatus == kNotTuned) {
                                ++tuneErrors;
                                if (tuneErrors >= kTuneErrorLimit) {
                                    say(kFailure, 2, "Failed to tune KKT system (%d erros) -- give up.\n", tuneErrors);
                                    terminationCode = kTermNumerical;
                                    giveUp = true;
                                } else {
                                    say(kFailure, 2, "Failed to tune KKT system (%d erros) -- continue.\n", tuneErrors);
                                }
                            }
                            break;
                        }
                        // The trial: v_z kept as x = D (p - v_z), v_y as sigma s, the own system
                        // formed anew with the metric. A failing KKT solve shrinks the clipping
                        // factor, at most kTuningShrinks times; the attempt then counts as failed.
                        bool solved = false;
                        for (int32_t shrink = 0; shrink <= kTuningShrinks; ++shrink) {
                            say(kTrace, 7, "TUNING KKT D_sr_min = %e D_sr_mean = %e.\n", a, centre);
                            for (int32_t j = 0; j < n; ++j) vz[j] = p[j] + (Dold[j] / D[j]) * (vzPrev[j] - p[j]);
                            const double sigma = mu * kMuY / dy + 1.0;
                            if (sigma > 1e32) say(kFailure, 2, "Unstable scalar <%E>.\n", sigma);
                            for (int32_t i = 0; i < m; ++i) vy[i] = sigma * s[i];
                            // Formed and factorised anew with the new diagonals.
                            if (TvxIpsLinSys* own = linSysHolder->current()) own->formed = own->factorised = 0;
                            setKktDiagonals(D, dy);
                            int32_t trialStatus = kIpsStatusNormal;
                            fatalOn(proxF(vz, vy, p, s, dy, D, linSysHolder, qz, qy, &trialStatus), __LINE__);
                            if (trialStatus == kIpsStatusNormal) {
                                updateGoverning(p, s);
                                solved = true;
                                break;
                            }
                            if (shrink == kTuningShrinks) break;
                            a = std::pow(a, 0.75);
                            clipMetric(n, v.scratch[7].get(), D, a, &centre, out, numThreads);
                        }
                        bool progress = false;
                        if (solved) {
                            say(kFailure, 4, "Tuned KKT matrix successfully. D_sr_min = %e D_sr_mean = %e.\n", a, centre);
                            say(kTrace, 7, "mu = %e | mu_y = %e.\n", mu, kMuY);
                            say(kTrace, 7, "d_y = %e.\n", dy);
                            say(kTrace, 7, "mu = %e.\n", mu);
                            say(kTrace, 7, "mu_y = %e.\n", kMuY);
                            say(kTrace, 7, "d_y = %e.\n", dy);
                            proxBarrier(vz, vy, D, dy, pTrial.get(), sTrial.get());
                            double fprTrial = 0.0;
                            fatalOn(computeFprI(pTrial.get(), sTrial.get(), vz, D, xTrial.get(), &fprTrial), __LINE__);
                            say(kTrace, 7, "fpr_I_trial = %e.\n", fprTrial);
                            say(kTrace, 7, "fpr_I = %e.\n", fprI);
                            say(kTrace, 7, "fpr_I_trial/fpr_I = %e.\n", fprTrial / fprI);
                            progress = fprTrial / fprI < 10.0;
                        }
                        if (progress) {
                            tuneStatus = kIpsStatusNormal;
                            break;
                        }
                        tuneStatus = kNotTuned;
                        for (int32_t j = 0; j < n; ++j) D[j] = std::sqrt(D[j] * Dold[j]);
                        dy = std::sqrt(dySaved * dy);
                        say(kFailure, 4, "Tuned KKT matrix does not generate sufficient progress -- continue tuning.\n");
                    }
                    if (giveUp) break;
                    fprDprev = fprIprev = 1e10;
                }
                // The barrier weight falls with the check residual.
                say(kTrace, 7, "mu = %e | fpr_I = %e | fpr_D = %e\n", mu, fprI, fprD);
                if (fprI < 0.1 * mu) {
                    mu *= 0.8;
                    say(kTrace, 7, "Updated mu = %f.\n", mu);
                    if (!tuned) a = 1e-5 * mu;
                    if (mu < 0.001) {
                        double* x = it.x;
                        double* W = v.scratch[7].get();
                        for (int32_t j = 0; j < n; ++j) x[j] = p[j] - vz[j];
                        for (int32_t i = 0; i < m; ++i) W[i] = s[i] - vy[i];
                        for (int32_t j = 0; j < n; ++j) {
                            if (x[j] > p[j]) p[j] *= 0.8;
                            else x[j] *= 0.8;
                            vz[j] = p[j] - x[j];
                        }
                        for (int32_t i = 0; i < m; ++i) vy[i] = s[i] - 0.8 * W[i];
                    }
                    fprDprev = fprIprev = 1e10;
                }
            }
            say(kTrace, 7, "=============================\n");
            say(kTrace, 7, "iter = %d.\n", k);
            say(kTrace, 7, "=============================\n");
            if (out) out->flush();
        }
        return 0;
    });
    if (finished) return result;
    if (code != 0) {
        second.release();
        (void)finish(-1);
        return code;
    }
    (void)finish(0);
    second.release();
    return 0;
}

int TvxDrs::finish(int code) {
    TvxMessenger* out = ctx->messenger;
    TvxIpsStat* stat = currentStat();
    TvxIpsIterate* it = stat ? stat->currentIterate : nullptr;
    int32_t runStatus = code;
    if (terminationCode == kTermOptimal && it) {
        if (const int refined = runIpsRefineAction(refineHolder, ctx, it, &runStatus))
            ipsFatal(kTvxDrsUnit, __LINE__, refined);
        it->normalizeHomogeneous(ctx);
        printIterate(it);
        resultClass = ENM_SOL_STATUS_OPTIMAL;
    } else {
        TvxIpsIterate* best = stat ? stat->bestIterate : nullptr;
        if (best && best->tag == 1 && it) {
            it->assign(best, ctx);
            it->normalizeHomogeneous(ctx);
            printIterate(it);
            resultClass = ENM_SOL_STATUS_NEAR_OPTIMAL;
        } else if (best && best->tag >= 2 && best->tag <= 5) {
            resultClass = best->tag;
        } else {
            resultClass = ENM_SOL_STATUS_NOT_AVAILABLE;
        }
    }
    status = runStatus;
    runClock->stopRunning();
    if (ctx->ctrlC) ctx->ctrlC->restore();
    if (stat && stat->iterationCount > 0) --stat->iterationCount;
    if (stat) iterations = stat->iterationCount + stat->previousIterations;
    if (resultClass <= ENM_SOL_STATUS_NEAR_OPTIMAL && it) {
        TvxIpsIterateInfoObj* obj = nullptr;
        int32_t infoStatus = kIpsStatusNormal;
        if (const int failed = it->getInfoAs(kInfoObj, &obj, ctx, &infoStatus)) ipsFatal(kTvxDrsUnit, __LINE__, failed);
        if (out) {
            out->printf(17, 2, " - Primal objective   : %.13E\n", obj->primalObjective);
            out->printf(17, 2, " - Dual objective     : %.13E\n", obj->dualObjective);
        }
    }
    if (out) {
        const double cpu = startClock->clocks[kClockCpu]->elapsed() + runClock->clocks[kClockCpu]->elapsed();
        const double wall = startClock->clocks[kClockWall]->elapsed() + runClock->clocks[kClockWall]->elapsed();
        out->printf(17, 2, " - Num. threads       : %d\n", numThreads);
        out->printf(17, 2, " - Num. iterations    : %d\n", iterations);
        out->printf(17, 2, " - Solver status      : %d\n", terminationCode);
        out->printf(17, 2, " - Total time         : %7.2f sec (CPU), %7.2f sec (Wall)\n", cpu, wall);
        out->printf(17, 2, "\n");
    }
    return 0;
}

}  // namespace Tarvo
