// The homogeneous self-dual iteration of the interior-point SDP solver. The pair is embedded
// with two scalars tau and kappa:
//
//     A(X) = tau b,   A'(y) + Z = tau C,   b'y - <C, X> = kappa,   X, Z psd, tau, kappa >= 0,
//
// and a solution is the point divided by tau (tau -> 0 shows infeasibility). The Newton
// system of the HKM direction reduces to order L = m + 1 in w = (dy, t) with t = -dtau:
//
//     [ O    u + b      ] [dy]   [h_1..m]      O(i, j) = <A_i, Z^-1 A_j X>,
//     [ u'-b' c + k/t   ] [ t] = [h_L   ],     u_i = <A_i, Z^-1 C X>, c = <C, Z^-1 C X>,
//
// whose symmetric part is the Schur matrix over the L lists (list L holds C) plus kappa/tau
// on its last diagonal entry; it is factorised (with 1 more on that entry, taken back by the
// correction) and the border [[0, b], [-b', 0]] is solved for by a rank-two correction of the
// factor with a 2 x 2 capacitance matrix.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxSdpIpsLinSys.h"
#include "ipm/model/TvxSdpIpsMath.h"
#include "ipm/model/TvxSdpSchurKernels.h"
#include "ipm/solver/TvxSdpIps.h"
#include "ipm/solver/TvxSdpIpsRun.h"

namespace Tarvo {

using namespace sdpips;

namespace {

constexpr int32_t kDebug = kRunDebug;
constexpr int32_t kInfo = kRunInfo;
constexpr int32_t kNote = kRunNote;

double norm2(int32_t n, const double* v) { return n > 0 ? cblas_dnrm2(n, v + 1, 1) : 0.0; }
double dot(int32_t n, const double* a, const double* b) { return n > 0 ? cblas_ddot(n, a + 1, 1, b + 1, 1) : 0.0; }

}  // namespace

// ---- The bordered system -------------------------------------------------------------------

void TvxSdpIps::homogeneousPredictorRhs(double* h, const SdpBlockStructure& R, SdpBlockStructure& W1,
                                        SdpBlockStructure& G) {
    const int32_t m = constraintCount, L = m + 1;
    // G = Z^-1 R X (W1 = Z^-1 R, R lies in the data's pattern). A reads G only on the pattern
    // and alike in both triangles (here and in the corrector): there its transpose X (R Z^-1)
    // serves; whole with debug output.
    if (sdpParams.debugLevel > 0) {
        sdpPatternMultiplyRight(1.0, 0.0, *Zinv, R, W1, blockPatterns);
        sdpMatMultiply(1.0, 0.0, W1, X, G);
    } else {
        sdpPatternMultiplyLeft(1.0, 0.0, R, *Zinv, W1, blockPatterns);
        sdpPatternProductOnPattern(1.0, 0.0, X, W1, G, blockPatterns);
    }
    sdpConstraintApply(L, constraintLists, G, h);
    for (int32_t i = 1; i <= m; ++i) h[i] += tau * rhs[i];
    h[L] += dot(m, rhs, y);
    if (sdpParams.debugLevel > 0 && ctx->messenger) {
        ctx->messenger->printf(4, 6, "Sum of Zi_R_d is %e \n", Tvx_sdp_mat_sum(W1));
        ctx->messenger->printf(4, 6, "Sum of Zi_R_d_X is %e \n", Tvx_sdp_mat_sum(G));
    }
}

void TvxSdpIps::homogeneousCorrectorRhs(double* h, const SdpBlockStructure& F1, const SdpBlockStructure& F2,
                                        SdpBlockStructure& E1, SdpBlockStructure& E2, SdpBlockStructure& E3,
                                        const double* rp, const SdpBlockStructure& G, double rg, double gamma,
                                        double sigmaMu) {
    const int32_t m = constraintCount, L = m + 1;
    sdpMatIdentity(E1);
    sdpMatScale(E1, sigmaMu);
    sdpPatternMultiplyLeft(-1.0, 1.0, F1, F2, E1, blockPatterns);  // sigma mu I - dZ dX
    sdpPatternMultiplyLeft(-1.0, 0.0, Z, X, E2, blockPatterns);    // -Z X
    sdpMatAdd(E1, E2, E3);
    sdpPatternProductOnPattern(1.0, 0.0, *Zinv, E3, E1, blockPatterns);  // Z^-1 E3
    sdpMatCombine(1.0 - gamma, G, -1.0, E1, E2);
    sdpConstraintApply(L, constraintLists, E2, h);
    for (int32_t i = 1; i <= m; ++i) h[i] += (1.0 - gamma) * rp[i];
    h[L] += (1.0 - gamma) * rg - (sigmaMu - kappa * tau - dkappa * dtau) / tau;
}

double TvxSdpIps::prepareBorderedSolve(SdpSchurSystem& S, double x, double* u, SdpBorderedCorrection& K) {
    const int32_t m = constraintCount, L = m + 1;
    const double* D = S.scaling.get();
    const double beta = D[L] / S.dense[int64_t(L - 1) * S.ld + (L - 1)];
    // The border vector of this system is -b (its first m entries), scaled and half-solved.
    for (int32_t i = 1; i <= m; ++i) u[i] = -rhs[i] * D[i];
    u[L] = 0.0;
    sdpSolveUpperTransposed(L, S.ld, S.dense, u, numThreads);
    double* V1 = K.V;
    double* V2 = K.V + L + 1;
    double* W1 = K.Wc;
    double* W2 = K.Wc + L + 1;
    for (int32_t i = 1; i <= L; ++i) {
        V1[i] = 0.0;
        V2[i] = -u[i];
        W1[i] = u[i];
        W2[i] = 0.0;
    }
    V1[L] = beta;
    V2[L] -= beta * x;
    W2[L] = beta;
    const double f = 1.0 + dot(L, W1, V1), h2 = dot(L, W1, V2), l = dot(L, W2, V1), o = 1.0 + dot(L, W2, V2);
    const double t = o * f - l * h2;
    K.M[0] = o / t;
    K.M[1] = -h2 / t;
    K.M[2] = -l / t;
    K.M[3] = f / t;
    return K.M[0];
}

void TvxSdpIps::solveBordered(SdpSchurSystem& S, const double* r, const SdpBorderedCorrection& K, double* t,
                              double* work) {
    const int32_t L = constraintCount + 1;
    if (t != r) std::copy(r + 1, r + L + 1, t + 1);
    sdpSolveUpperTransposed(L, S.ld, S.dense, t, numThreads);
    const double* V1 = K.V;
    const double* V2 = K.V + L + 1;
    const double e = dot(L, K.Wc, t), g = dot(L, K.Wc + L + 1, t);
    const double c1 = K.M[0] * e + K.M[1] * g, c2 = K.M[2] * e + K.M[3] * g;
    for (int32_t i = 1; i <= L; ++i) work[i] = c1 * V1[i] + c2 * V2[i];
    for (int32_t i = 1; i <= L; ++i) t[i] -= work[i];
    BlasThreadGuard threads(numThreads);
    cblas_dtrsv(CblasColMajor, CblasUpper, CblasNoTrans, CblasNonUnit, L, S.dense, S.ld, t + 1, 1);
}

void TvxSdpIps::applyBorderedOperator(const double* v, double* out, SdpBlockStructure& E, SdpBlockStructure& F,
                                      SdpBlockStructure& G) {
    const int32_t m = constraintCount, L = m + 1;
    applySchurOperator(L, v, out, *Zinv, X, E, F, G);
    for (int32_t i = 1; i <= m; ++i) out[i] += v[L] * rhs[i];
    out[L] += kappa / tau * v[L] - dot(m, rhs, v);
}

void TvxSdpIps::refineBorderedSolve(SdpSchurSystem& S, const SdpBorderedCorrection& K, double c, const double* h,
                                    double* w, SdpBlockStructure& E, SdpBlockStructure& F, SdpBlockStructure& G,
                                    double* res, double* work, double* best) {
    TvxMessenger* out = ctx->messenger;
    const int32_t L = constraintCount + 1;
    const double* D = S.scaling.get();
    const double F0 = norm2(L, h) + 1.0;
    auto relativeError = [&] {
        applyBorderedOperator(w, res, E, F, G);
        for (int32_t i = 1; i <= L; ++i) res[i] = h[i] - res[i];
        return norm2(L, res) / F0;
    };
    double H = relativeError();
    std::copy(w + 1, w + L + 1, best + 1);
    if (out) {
        out->printf(kRunCategory, kInfo, "Start refinement.\n");
        out->printf(kRunCategory, kInfo, "Iter %d: Relative error <%e> *\n", 0, H);
    }
    int32_t bestStep = 0;
    std::vector<double> step(size_t(L) + 1);
    for (int32_t i = 0; i < sdpParams.maxRefinementSteps && i - bestStep < 3;) {
        if (H <= std::min(1e-14, c * sdpParams.primalFeasTol)) break;
        ++i;
        for (int32_t k = 1; k <= L; ++k) step[size_t(k)] = D[k] * res[k];
        solveBordered(S, step.data(), K, step.data(), work);
        for (int32_t k = 1; k <= L; ++k) w[k] += D[k] * step[size_t(k)];
        const double next = relativeError();
        if (next < H) {
            std::copy(w + 1, w + L + 1, best + 1);
            if (out) out->printf(kRunCategory, kInfo, "Iter %d: Relative error <%e> *\n", i, next);
            bestStep = i;
            H = next;
        } else if (out) {
            out->printf(kRunCategory, kInfo, "Iter %d: Relative error <%e>\n", i, next);
        }
    }
    if (out)
        out->printf(kRunCategory, kDebug, "Done refinement: Final relative error <%e> found after <%d> iterations.\n", H,
                    bestStep);
    std::copy(best + 1, best + L + 1, w + 1);
}

// ---- The iteration -------------------------------------------------------------------------

namespace {

enum SdVec { kW, kH, kRp, kRes, kWork, kBest, kU, kV, kWc, kYPlus, kSdVecCount };

using HomogeneousMeasures = RunMeasures;

class SelfDualRun : public RunBase {
public:
    explicit SelfDualRun(TvxSdpIps& s) : RunBase(s, kSdVecCount, 2 * (s.constraintCount + 1) + 2) {}
    int run();
    SdpSchurSystem& schur() { return schur_; }

private:
    enum class Next { Continue, End, Redo };

    void measure(const SdpBlockStructure& x, const SdpBlockStructure& z, const double* yv, double t, double k,
                 HomogeneousMeasures& r);
    bool startChecks();
    bool finiteAboveTiny(double v) const { return isFiniteAbove(v, tiny_); }
    bool iteration();
    bool factorSchur(bool again);
    void escalate(bool primalRule);
    void solve(double* h, double* w, double refineTolerance, bool refine);
    void directionFrom(const double* w, const SdpBlockStructure& Rd, double residualShare, double sigmaMu,
                       bool secondOrder);
    void lineSearch(double f, double& alphaP, double& alphaD);
    Next earlyStop(double& alphaP, double& alphaD);
    Next feasibilityBacktracking(double& alphaP, double& alphaD);
    bool positiveDefiniteRepair(double& alphaP, double& alphaD);
    void finalPrimalSearch(double& alphaP);
    bool refactorPoint();
    void updateBest(const HomogeneousMeasures& r, const SdpBlockStructure& x, const SdpBlockStructure& z,
                    const double* yv, double t, double k, const char* general, const char* feasibility,
                    double pureScale);

    SdpSchurSystem schur_;
    SdpBorderedCorrection border_;
    std::vector<double> bestHistory_;
    int32_t localEqual_ = 0;
    double rho_ = 0.0;
    double tiny_ = 1e-96;
    double predictorTau_ = 0.0, predictorKappa_ = 0.0;  // the predictor's dtau and dkappa
};

void SelfDualRun::measure(const SdpBlockStructure& x, const SdpBlockStructure& z, const double* yv, double t,
                          double k, HomogeneousMeasures& r) {
    double inner = 0.0;
    r.primal = s_.primalObjectiveOf(x, &inner, t, 1);
    r.dual = s_.dualObjectiveOf(yv, &inner, t, 1);
    const double by = inner;
    r.mu = s_.sdpHomogeneousMu(x, z, t, k, &r.inner);
    r.gap = s_.relativeGap(r.primal, r.dual, r.inner, t);
    double* v = vec(kRes);
    // The infeasibilities of the solution the point stands for (divided by tau, like the
    // objectives and the gap): a small tau must not hide them.
    r.pinf = s_.primalInfeasibility(x, t, v, 1) / t;
    SdpBlockStructure& R = *s_.scratch[0];
    const double savedTau = s_.tau;
    r.dinf = s_.dualInfeasibility(yv, z, t, R, 1) / t;
    s_.tau = t;  // the certificate measures read the point's tau
    r.primalCertificate = by > 1e-11 ? s_.primalCertificateMeasure(by, R, *s_.scratch[1]) : 1e100;
    const double cx = sdpMatDot(s_.objectiveMatrix, x);
    r.dualCertificate = cx < -1e-11 ? s_.dualCertificateMeasure(cx, v, vec(kWork)) : 1e100;
    s_.tau = savedTau;
}

bool SelfDualRun::startChecks() {
    if (!startFactors()) return false;
    // tau and kappa belong to the point as well.
    if (!finiteAboveTiny(s_.tau) || !finiteAboveTiny(s_.kappa)) {
        log(kDebug, "Tvx_cholnv: Factorization of the system matrix failed!\n");
        end(kTermNumerical, kSdpXSingular);
        return false;
    }
    return true;
}

int SelfDualRun::run() {
    TvxIpsContext* ctx = s_.ctx;
    log(kDebug, "Sparsity level = %d\n", 1);
    bestHistory_.assign(kMeasureRing, 0.0);
    ctx->params->getInteger("Ips/Action/DispOptGen/InitFreq", headerEvery_);
    tiny_ = std::min(ctx->tolerance1, 1e-96);
    localEqual_ = p_.equalStep;
    s_.normB = norm2(m_, s_.rhs);
    beginRun("BGN self-dual SDP IPM.\n", kNote);
    if (!startChecks()) {
        startFailed_ = true;
        return s_.status;
    }
    measure(s_.X, s_.Z, s_.y, s_.tau, s_.kappa, now_);
    recordStartMeasures();
    s_.saveBestIterate(s_.X, s_.Z, s_.y, s_.tau, s_.kappa);
    if (SdpBlockStructure::allocateLike(s_.objectiveMatrix, s_.runMatrix) != 0)
        ipsFatal(kTvxSdpIpsUnit, __LINE__, -2);
    // The homogeneous Schur matrix is always dense, of order m + 1.
    p_.sparsityLevel = 0;
    if (const int code = s_.setUpSchurSystem(schur_, m_ + 1)) ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
    border_.V = vec(kV);
    border_.Wc = vec(kWc);
    s_.printIterationHeader();
    printLine();
    while (iteration()) {
    }
    return s_.status;
}

// The Schur matrix of order L: mirrored and saved (first pass), regularised by a value lifted
// until the smallest diagonal entry is overcome, scaled by 1 / sqrt(O(i, i)) (or not), and
// factorised with tiny pivots replaced; each failure escalates and starts over from the
// saved matrix. False once more than five escalations failed.
bool SelfDualRun::factorSchur(bool again) {
    SdpSchurSystem& S = schur_;
    const int32_t L = S.order;
    double* O = S.dense;
    double* d = S.diagonal.get();
    auto at = [&](int32_t i, int32_t j) -> double& { return O[int64_t(j - 1) * S.ld + (i - 1)]; };
    if (!again) {
        mirrorUpperToLower(L, S.ld, O, s_.numThreads);
        S.dmin = 1e30;
        for (int32_t i = 1; i <= L; ++i) {
            d[i] = at(i, i);
            S.dmin = std::min(S.dmin, d[i]);
        }
        S.delta = norm2(L, d);
    }
    for (;;) {
        const double c = s_.liftRegularisation(S);
        log(kDebug, "diag_nrm is %.10e, adding diag_add %.10e \n", S.delta, c);
        double* s = S.scaling.get();
        for (int32_t i = 1; i <= L; ++i) {
            at(i, i) += c;
            s[i] = p_.scaling != 0 ? std::min(1.0 / std::sqrt(at(i, i)), 1e30) : 1.0;
            if (!(s[i] > 0.0)) s[i] = 1e30;
        }
#pragma omp parallel for schedule(dynamic, 64) if (L > 64)
        for (int32_t k = 1; k <= L; ++k)
            for (int32_t j = 1; j <= k; ++j) O[int64_t(k - 1) * S.ld + (j - 1)] *= s[j] * s[k];
        int32_t info = 0;
        if (const int code = s_.factorDenseSchur(S, kSchurCholeskyReplace, info))
            ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
        if (info == 0) return true;
        log(kNote, "Factorization of the system matrix failed!, info=%d\n", info);
        if (S.retries > 5) {
            restoreSchurMatrix(L, S.ld, O, d, s_.numThreads);
            return false;
        }
        escalate(true);
    }
}

// The escalation after a failed factorisation or step: a new base (by the primal rule of the
// factorisation, else only from 0 to 0.1), one more retry, equal steps from now on, and O
// back from its lower triangle and saved diagonal.
void SelfDualRun::escalate(bool primalRule) {
    SdpSchurSystem& S = schur_;
    if (primalRule) {
        if (S.retries == 0 || S.retries == 4) S.base = 0.1;
        if (S.retries == 3) S.base = 0.0;
    } else if (S.retries == 0) {
        S.base = 0.1;
    }
    ++S.retries;
    S.base *= 100.0;
    log(kDebug, "diag_fact = %e\n", S.base);
    restoreSchurMatrix(S.order, S.ld, S.dense, S.diagonal.get(), s_.numThreads);
    p_.equalStep = 1;
    localEqual_ = 1;
}

// w := the solution of the bordered system for h; refined when asked.
void SelfDualRun::solve(double* h, double* w, double refineTolerance, bool refine) {
    const int32_t L = m_ + 1;
    const double* D = schur_.scaling.get();
    for (int32_t i = 1; i <= L; ++i) w[i] = D[i] * h[i];
    s_.solveBordered(schur_, w, border_, w, vec(kWork));
    for (int32_t i = 1; i <= L; ++i) w[i] *= D[i];
    if (refine)
        s_.refineBorderedSolve(schur_, border_, refineTolerance, h, w, *s_.scratch[0], *s_.scratch[1], *s_.scratch[2],
                               vec(kRes), vec(kWork), vec(kBest));
}

// The direction from the solution w: dy, dtau = -w_L, dZ = share Rd - A'(dy) + dtau C,
// dX = sigma mu Z^-1 - X - Z^-1 (dZ X [+ dZp dXp]) symmetrised, dkappa from the
// complementarity of tau and kappa (with the predictor's second-order term).
void SelfDualRun::directionFrom(const double* w, const SdpBlockStructure& Rd, double residualShare, double sigmaMu,
                                bool secondOrder) {
    const int32_t L = m_ + 1;
    double* dy = vec(kW);
    if (dy != w) std::copy(w + 1, w + L + 1, dy + 1);
    s_.dtau = -w[L];
    SdpBlockStructure& E = *s_.scratch[0];
    SdpBlockStructure& T = *s_.scratch[1];
    sdpConstraintAdjoint(m_, w, s_.constraintLists, E);
    sdpMatCombine(residualShare, Rd, -1.0, E, *s_.dZ);
    sdpMatAxpy(s_.dtau, s_.objectiveMatrix, *s_.dZ);
    // dZ and the predictor's dZ lie in the aggregate pattern, X and dX are symmetric.
    sdpPatternMultiplyLeft(1.0, 0.0, *s_.dZ, s_.X, T, s_.blockPatterns);
    if (secondOrder) sdpPatternMultiplyLeft(1.0, 1.0, *s_.dZ1, *s_.dX1, T, s_.blockPatterns);
    sdpMatMultiply(-1.0, 0.0, *s_.Zinv, T, *s_.dX);
    sdpMatAxpy(-1.0, s_.X, *s_.dX);
    if (sigmaMu != 0.0) sdpMatAxpy(sigmaMu, *s_.Zinv, *s_.dX);
    sdpMatSymmetrize(*s_.dX);
    const double t = s_.tau, k = s_.kappa;
    const double second = secondOrder ? predictorTau_ * predictorKappa_ : 0.0;
    s_.dkappa = (sigmaMu - t * k - second) / t - k * s_.dtau / t;
}

void SelfDualRun::lineSearch(double f, double& alphaP, double& alphaD) {
    const int32_t code = s_.homogeneousStepLengths(n_, *s_.dX, *s_.dZ, *s_.scratch[0], *s_.scratch[1], *s_.scratch[2],
                                                   s_.inverseFactorX, s_.inverseFactorZ, f, localEqual_, alphaP,
                                                   alphaD);
    if (code != 0) ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
    s_.rescaleSeparateSteps(m_, s_.X, s_.Z, s_.tau, s_.kappa, *s_.dX, *s_.dZ, s_.dtau, s_.dkappa, *s_.trialX,
                            *s_.trialZ, vec(kYPlus), alphaP, alphaD);
}

void SelfDualRun::updateBest(const HomogeneousMeasures& r, const SdpBlockStructure& x, const SdpBlockStructure& z,
                             const double* yv, double t, double k, const char* general, const char* feasibility,
                             double pureScale) {
    const double g = r.gap / p_.gapFeasTol, pr = r.pinf / p_.primalFeasTol, du = r.dinf / p_.dualFeasTol;
    if (!s_.purePrimalFeasibility && !s_.pureDualFeasibility) {
        if (bestMeasure_ > g && bestMeasure_ > pr && bestMeasure_ > du) {
            bestMeasure_ = std::max({g, pr, du});
            s_.saveBestIterate(x, z, yv, t, k);
            log(kInfo, general, bestMeasure_);
        }
        return;
    }
    SdpBlockStructure& W = *s_.scratch[1];
    if (s_.purePrimalFeasibility && pr < bestMeasure_) {
        bestMeasure_ = pr;
        if (pureScale > 0.0) {
            sdpMatCopy(x, W);
            sdpMatScale(W, pureScale);
        } else {
            sdpMatIdentity(W);
            sdpMatIdentity(*s_.scratch[2]);
            sdpMatScale(W, 0.005 * p_.gapFeasTol / sdpMatDot(x, *s_.scratch[2]));
        }
        std::vector<double> zeros(size_t(m_) + 1, 0.0);
        s_.saveBestIterate(x, W, zeros.data(), t, k);
        log(kDebug, feasibility, bestMeasure_);
    }
    if (s_.pureDualFeasibility && du < bestMeasure_) {
        bestMeasure_ = du;
        sdpMatIdentity(W);
        sdpMatScale(W, pureScale > 0.0 ? 1e-36 : 1e-40);
        s_.saveBestIterate(W, z, yv, t, k);
        log(kDebug, feasibility, bestMeasure_);
    }
}

SelfDualRun::Next SelfDualRun::earlyStop(double& alphaP, double& alphaD) {
    if (!(p_.pureNewtonTol > bestMeasure_)) {
        log(kDebug, "Skip early-stop phase.\n");
        return Next::Continue;
    }
    log(kInfo, "Start early-stop phase.\n");
    if (!s_.backtrackHomogeneous(s_.X, s_.Z, s_.tau, s_.kappa, *s_.dX, *s_.dZ, s_.dtau, s_.dkappa, *s_.scratch[0],
                                 p_.earlyStopReduction, alphaP, alphaD))
        return Next::Continue;
    s_.rescaleSeparateSteps(m_, s_.X, s_.Z, s_.tau, s_.kappa, *s_.dX, *s_.dZ, s_.dtau, s_.dkappa, *s_.trialX,
                            *s_.trialZ, vec(kYPlus), alphaP, alphaD);
    double tauPlus = 0.0, kappaPlus = 0.0;
    s_.applyHomogeneousStep(m_, s_.X, s_.Z, s_.tau, s_.kappa, s_.y, *s_.dX, *s_.dZ, s_.dtau, s_.dkappa, vec(kW),
                            *s_.trialX, *s_.trialZ, tauPlus, kappaPlus, vec(kYPlus), alphaP, alphaD);
    HomogeneousMeasures plus;
    measure(*s_.trialX, *s_.trialZ, vec(kYPlus), tauPlus, kappaPlus, plus);
    log(kInfo, "Early Stop: prim_obj_newton is %.10e \n", plus.primal);
    log(kInfo, "Early Stop: dual_obj_newton is %.10e \n", plus.dual);
    log(kInfo, "Early Stop: gap_feas_newton is %.10e \n", plus.gap);
    log(kInfo, "Early Stop: prim_feas_newton is %.10e \n", plus.pinf);
    log(kInfo, "Early Stop: dual_feas_newton is %.10e \n", plus.dinf);
    updateBest(plus, *s_.trialX, *s_.trialZ, vec(kYPlus), tauPlus, kappaPlus,
               "Early stop: Update new best solution, measure: %.10e\n",
               s_.purePrimalFeasibility ? "Early stop: Update new best solution for primal feasibility problem, %.10e \n"
                                        : "Early stop: Update new best solution for dual feasibility problem, %.10e \n",
               1e-36);
    if (bestMeasure_ < 1.0) {
        s_.tau = s_.bestTau;
        s_.kappa = s_.bestKappa;
        endAtBest(plus, s_.tau);
        return Next::End;
    }
    return Next::Continue;
}

SelfDualRun::Next SelfDualRun::feasibilityBacktracking(double& alphaP, double& alphaD) {
    const int32_t k = s_.iterations;
    SdpBlockStructure& A = *s_.scratch[2];
    double* v = vec(kWork);
    // Primal.
    double limit = 100.0 * pinf0_;
    if (p_.primalFeasTol > limit) limit = 1.0;
    if (now_.gap > 0.0 && now_.gap < limit) limit = now_.gap;
    if (k < 10 || now_.pinf > 0.01 || p_.infeasTol > 0.001 * now_.dualCertificate)
        limit = k > 4 || 1000.0 * now_.pinf > 1.0 ? 1000.0 * now_.pinf : 1.0;
    else
        limit *= 5.0;
    limit = std::max(limit, p_.primalFeasTol);
    if (!everDualFeasible_ && now_.dualCertificate < 1e-4) limit = 1e30;
    auto primalAt = [&](double a, double& tauPlus) {
        tauPlus = s_.tau + a * s_.dtau;
        sdpMatSumInto(s_.X, a, *s_.dX, A);
        return s_.primalInfeasibility(A, tauPlus, v, 1);
    };
    double tauPlus = 0.0;
    double pr = primalAt(alphaP, tauPlus);
    log(kInfo, "new_rel_prim_infeas is %.10e\n", pr);
    log(kInfo, "lim_rel_prim_infeas is %.10e\n", limit);
    log(kInfo, "work1_t is %.10e\n", tauPlus);
    for (int32_t cuts = 0; pr > limit || !finiteAboveTiny(tauPlus); ++cuts) {
        if (cuts == 20) {
            log(kNote, "Stuck at edge of primal feasibility.\n");
            log(kNote, "Restart Cholesky -- Primal step is not available.\n");
            if (schur_.retries > 5) {
                log(kInfo, "Halting at primal space.\n");
                end(kTermSlowConvergence, 0);
                return Next::End;
            }
            escalate(true);
            return Next::Redo;
        }
        alphaP *= p_.backtracking;
        pr = primalAt(alphaP, tauPlus);
    }
    // Dual.
    if (s_.terminationCode == kTermSlowConvergence) return Next::Continue;
    double dlimit = 100.0 * dinf0_;
    if (now_.gap > 0.0 && now_.gap < dlimit) dlimit = now_.gap;
    if (k < 10 || now_.dinf > 0.01 || p_.infeasTol > 0.001 * now_.primalCertificate)
        dlimit = k > 4 || 1000.0 * now_.dinf > 0.1 ? 1000.0 * now_.dinf : 0.1;
    else
        dlimit *= 5.0;
    dlimit = std::max(dlimit, p_.dualFeasTol);
    double* yy = vec(kYPlus);
    const double* dy = vec(kW);
    auto dualAt = [&](double a) {
        const double t = s_.tau + a * s_.dtau;
        sdpMatSumInto(s_.Z, a, *s_.dZ, A);
        for (int32_t i = 1; i <= m_; ++i) yy[i] = s_.y[i] + a * dy[i];
        return s_.dualInfeasibility(yy, A, t, *s_.scratch[1], 1);
    };
    double du = dualAt(alphaD);
    log(kInfo, "new_rel_dual_infeas is %.10e\n", du);
    log(kInfo, "lim_rel_dual_infeas is %.10e\n", dlimit);
    for (int32_t cuts = 0; du > dlimit; ++cuts) {
        if (cuts == 20) {
            log(kNote, "Stuck at edge of dual feasibility.\n");
            log(kNote, "Restart Cholesky -- Dual step is not available.\n");
            if (schur_.retries > 14) {
                log(kInfo, "Halting at dual space.\n");
                end(kTermSlowConvergence, 0);
                return Next::End;
            }
            escalate(false);
            return Next::Redo;
        }
        alphaD *= p_.backtracking;
        du = dualAt(alphaD);
    }
    return Next::Continue;
}

// Z + alphaD dZ (kappa, tau along) first, then X + alphaP dX (tau along), cut by 0.9 until
// positive definite with tau and kappa finite above tiny. A side still not positive definite
// after 101 cuts cannot be factorised: the run ends (Z -8221, X -8220) through the summary,
// which reports the best point. False when it ended.
bool SelfDualRun::positiveDefiniteRepair(double& alphaP, double& alphaD) {
    SdpBlockStructure& U = *s_.scratch[0];
    auto dualOk = [&](double a) {
        sdpMatSumInto(s_.Z, a, *s_.dZ, U);
        return finiteAboveTiny(s_.tau + a * s_.dtau) && finiteAboveTiny(s_.kappa + a * s_.dkappa) &&
               s_.factorTrialPoint(U) == 0;
    };
    auto primalOk = [&](double a) {
        sdpMatSumInto(s_.X, a, *s_.dX, U);
        return finiteAboveTiny(s_.tau + a * s_.dtau) && s_.factorTrialPoint(U) == 0;
    };
    const struct Side {
        bool dual;
        const char* missed;
        const char* failed;
    } sides[] = {{true, "eigsearch missed! Adjusting alpha_dual\n", "Tvx_sdp_chol: Failed to find a step-size in dual space!\n"},
                 {false, "eigsearch missed! Adjusting alpha_prim\n",
                  "Tvx_sdp_chol: Failed to find a step-size in primal space!\n"}};
    for (const Side& side : sides) {
        double& alpha = side.dual ? alphaD : alphaP;
        for (int32_t cuts = 0; !(side.dual ? dualOk(alpha) : primalOk(alpha));) {
            if (++cuts > kPositiveDefiniteCuts) {
                log(kDebug, "%s", side.failed);
                log(kDebug, "Tvx_cholnv: Factorization of the system matrix failed!\n");
                end(kTermNumerical, side.dual ? kSdpZSingular : kSdpXSingular);
                return false;
            }
            alpha *= 0.9;
            log(kRunNote - 1, "%s", side.missed);
        }
    }
    return true;
}

void SelfDualRun::finalPrimalSearch(double& alphaP) {
    if (!(now_.pinf > 1.0)) return;
    SdpBlockStructure& A = *s_.scratch[0];
    double* v = vec(kWork);
    auto at = [&](double a) {
        sdpMatSumInto(s_.X, a, *s_.dX, A);
        return s_.primalInfeasibility(A, s_.tau + a * s_.dtau, v, 1);
    };
    const double best = leastOnTenths(alphaP, 9, at);
    if (best < alphaP) {
        log(kDebug, "Feasibility Adjusting alphap to %.10e \n", best);
        alphaP = best;
    }
}

// The inverse factors of the new X and Z and the inverse of Z. False (the run ended) when
// one of them cannot be had.
bool SelfDualRun::refactorPoint() {
    if (!factorPoint(s_.Z, s_.inverseFactorZ, s_.Zinv)) {
        log(kDebug, "Tvx_cholnv: Factorization of the system matrix failed!\n");
        end(kTermNumerical, kSdpZSingular);
        return false;
    }
    if (!factorPoint(s_.X, s_.inverseFactorX, nullptr)) {
        log(kDebug, "Tvx_cholnv: Factorization of the system matrix failed!\n");
        end(kTermNumerical, kSdpXSingular);
        return false;
    }
    return true;
}

bool SelfDualRun::iteration() {
    const int32_t k = s_.iterations, L = m_ + 1;
    // 1.
    bestHistory_[size_t(k % kMeasureRing)] = bestMeasure_;
    stepFactor_ = stepFactor(k, alphaP_, alphaD_);
    log(kDebug, "Current step-factor is %.10e \n", stepFactor_);
    log(kDebug, "Relative primal feasibility is %.7e \n", now_.pinf);
    log(kDebug, "Relative dual nfeasibility: %.7e \n", now_.dinf);
    log(kDebug, "Relative duality gap is %.7e \n", now_.gap);
    log(kDebug, "XZ relative duality gap is %.7e \n", sdpMatDot(s_.X, s_.Z) / (std::fabs(now_.dual) + 1.0));
    // 2.
    if (now_.gap <= p_.gapFeasTol && now_.pinf <= p_.primalFeasTol && now_.dinf <= p_.dualFeasTol) {
        log(kInfo, "Done.\n");
        s_.resultClass = ENM_SOL_STATUS_OPTIMAL;
        end(kTermOptimal, 0);
        return false;
    }
    // 3: interruptions and limits, feasibility problems and certificates.
    if (endsBeforeStep(k)) return false;
    // 4: the Schur matrix, formed once per iteration.
    s_.formSchur(schur_, L, *s_.Zinv, s_.X);
    SdpBlockStructure& Rd = *s_.residual;
    SdpBlockStructure& G = s_.runMatrix;  // Z^-1 Rd X, read by the corrector
    bool again = false;
    double alphaP = 0.0, alphaD = 0.0;
    double* w = vec(kW);
    double* h = vec(kH);
    for (;;) {
        if (!factorSchur(again)) {
            log(kDebug, "Factorization of the system matrix failed, giving up. \n");
            end(kTermNumerical, kSdpSchurGivenUp);
            return false;
        }
        again = true;
        s_.prepareBorderedSolve(schur_, 1.0, vec(kU), border_);
        // 5: the predictor.
        s_.computeDualFeasWithPerturbations(bestMeasure_, perturbFactor_, *s_.scratch[0], Rd);
        sdpMatScale(Rd, -1.0);  // Rd = tau C - Z - A'(y) (+ f I)
        s_.homogeneousPredictorRhs(h, Rd, *s_.scratch[0], G);
        const bool refine = k > 1 && rho_ > now_.mu * p_.primalFeasTol && p_.maxRefinementSteps > 0;
        solve(h, w, 1.0, refine);
        directionFrom(w, Rd, 1.0, 0.0, false);
        predictorTau_ = s_.dtau;
        predictorKappa_ = s_.dkappa;
        // 6.
        double alphaP1 = 0.0, alphaD1 = 0.0;
        lineSearch(stepFactor_, alphaP1, alphaD1);
        log(kInfo, "Initial round: alpha_prim = %.10e.\n", alphaP1);
        log(kInfo, "             : alpha_dual = %.10e.\n", alphaD1);
        // 7.
        if (earlyStop(alphaP1, alphaD1) == Next::End) return false;
        // X+, Z+ of the predictor (the early stop's when it found them).
        double tauPlus = 0.0, kappaPlus = 0.0;
        sdpMatCopy(*s_.dZ, *s_.dZ1);
        sdpMatCopy(*s_.dX, *s_.dX1);
        s_.applyHomogeneousStep(m_, s_.X, s_.Z, s_.tau, s_.kappa, s_.y, *s_.dX, *s_.dZ, s_.dtau, s_.dkappa, w,
                                *s_.trialX, *s_.scratch[2], tauPlus, kappaPlus, vec(kYPlus), alphaP1, alphaD1);
        // 8: centring.
        const double muPlus =
            (sdpMatDot(*s_.trialX, *s_.scratch[2]) + tauPlus * kappaPlus) / (double(n_) + 1.0);
        double gamma = 0.0, target = target_;
        const int32_t rule = s_.estimateGamma(alphaP_, alphaD_, now_.mu, muPlus, now_.pinf, now_.dinf, target, gamma);
        target_ = target;
        if (rule < 3) localEqual_ = 1;
        // 9: the corrector, and the combined direction from it.
        double* rp = vec(kRp);
        (void)s_.primalInfeasibility(s_.X, s_.tau, rp, 0);
        double rg = 0.0;
        s_.homogeneousGapResidual(s_.X, s_.y, s_.kappa, &rg);
        s_.homogeneousCorrectorRhs(h, *s_.dZ1, *s_.dX1, *s_.scratch[0], *s_.scratch[1], *s_.scratch[2], rp, G, rg,
                                   gamma, target);
        solve(h, w, 1.0, refine);
        directionFrom(w, Rd, 1.0 - gamma, target, true);
        {
            double* r = vec(kRes);
            sdpConstraintApply(m_, s_.constraintLists, *s_.dX, r);
            for (int32_t i = 1; i <= m_; ++i) r[i] -= s_.dtau * s_.rhs[i] + (1.0 - gamma) * rp[i];
            rho_ = norm2(m_, r) / std::max(1.0, s_.normB);
            log(kInfo, "Refinement: Current relative error in A(dX) - a dt = (1 - gamma) a is %.10e \n", rho_);
        }
        // 10.
        lineSearch(stepFactor_, alphaP, alphaD);
        log(kInfo, "After line-searches, alphap=%.10e alphad=%.10e curr_step_frac=%.10e\n", alphaP, alphaD,
            stepFactor_);
        // 11.
        const Next next = feasibilityBacktracking(alphaP, alphaD);
        if (next == Next::End) return false;
        if (next == Next::Redo) continue;
        // 12.
        log(kInfo, "After feas check, alphap=%.10e alphad=%.10e \n", alphaP, alphaD);
        if (alphaP <= p_.neighborhoodPrimal || alphaD <= p_.neighborhoodDual) {
            log(kRunNote - 1, "line search failure in combined step.\n");
            if (schur_.retries > 14) {
                log(kInfo, "Line search failed.\n");
                end(kTermSlowConvergence, 0);
                return false;
            }
            escalate(false);
            continue;
        }
        break;
    }
    // 13-15.
    if (!positiveDefiniteRepair(alphaP, alphaD)) return false;
    finalPrimalSearch(alphaP);
    {
        double newTau = 0.0, newKappa = 0.0;
        s_.rescaleSeparateSteps(m_, s_.X, s_.Z, s_.tau, s_.kappa, *s_.dX, *s_.dZ, s_.dtau, s_.dkappa, *s_.trialX,
                                *s_.trialZ, vec(kYPlus), alphaP, alphaD);
        s_.applyHomogeneousStep(m_, s_.X, s_.Z, s_.tau, s_.kappa, s_.y, *s_.dX, *s_.dZ, s_.dtau, s_.dkappa, w,
                                *s_.trialX, *s_.trialZ, newTau, newKappa, vec(kYPlus), alphaP, alphaD);
        sdpMatCopy(*s_.trialX, s_.X);
        sdpMatCopy(*s_.trialZ, s_.Z);
        std::copy(vec(kYPlus) + 1, vec(kYPlus) + m_ + 1, s_.y + 1);
        s_.tau = newTau;
        s_.kappa = newKappa;
    }
    alphaP_ = alphaP;
    alphaD_ = alphaD;
    if (!refactorPoint()) return false;
    // 16.
    measure(s_.X, s_.Z, s_.y, s_.tau, s_.kappa, now_);
    log(kDebug, "pobj is %.10e \n", now_.primal);
    log(kDebug, "dobj is %.10e \n", now_.dual);
    log(kDebug, "relgap is %.10e \n", now_.gap);
    if (now_.pinf < p_.primalFeasTol) everPrimalFeasible_ = 1;
    if (now_.dinf < p_.dualFeasTol) everDualFeasible_ = 1;
    if (!std::isfinite(now_.mu) || std::fabs(now_.mu) > 1e100) {
        end(kTermNumerical, kSdpBreakdown);
        return false;
    }
    // 17.
    updateBest(now_, s_.X, s_.Z, s_.y, s_.tau, s_.kappa, "New best solution, %.10e \n", "New best solution, %.10e \n",
               0.0);
    // 18.
    const bool closingIn = certificateFalling();
    if (k >= 31 && !closingIn && bestMeasure_ > 0.9 * bestHistory_[size_t((k - 30) % kMeasureRing)]) {
        log(kDebug, "Lack of progress. Giving up!\n");
        log(kDebug, "best_meas: %f\n", bestMeasure_);
        log(kDebug, "comp meas: %f\n", 0.9 * bestHistory_[size_t((k - 30) % kMeasureRing)]);
        end(kTermSlowConvergence, 0);
        return false;
    }
    // 19.
    nextIteration();
    return true;
}

}  // namespace

int TvxSdpIps::runSelfDual() {
    SelfDualRun run(*this);
    return runThroughSummary(*this, run, [](SelfDualRun&) {});
}

}  // namespace Tarvo
