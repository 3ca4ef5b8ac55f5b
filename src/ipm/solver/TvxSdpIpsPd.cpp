// The primal-dual iteration of the interior-point SDP solver: a predictor (Newton direction
// with an optional centring term) and a corrector (second-order term and centring target)
// on the Schur complement O = (trace(A_i Z^-1 A_j X)), an early stop at a good predicted
// point, step lengths from the Lanczos search, a back-tracking that keeps X and Z positive
// definite, the best point kept for the summary, and the progress tests.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "core/RunControl.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxSdpExtended.h"
#include "ipm/model/TvxSdpIpsLinSys.h"
#include "ipm/model/TvxSdpIpsMath.h"
#include "ipm/solver/TvxSdpIps.h"
#include "ipm/solver/TvxSdpIpsRun.h"
#include "ipm/solver/TvxSdpStepLength.h"

namespace Tarvo {
namespace {

using namespace sdpips;

constexpr int32_t kDebug = kRunDebug;
constexpr int32_t kInfo = kRunInfo;
constexpr int32_t kNote = kRunNote;
constexpr int32_t kRing = kMeasureRing;
constexpr int32_t kMaxReductions = kPositiveDefiniteCuts;
// Iterations the extended-precision path is given once switched on.
constexpr int32_t kExtendedBudget = 10;

using Measures = RunMeasures;

// Work vectors of the run (m + 1 doubles each).
enum Vec { kDy, kDy1, kRhs, kRes, kWork, kBest, kSaved, kPcg1, kPcg2, kPcg3, kYTrial, kResidualP, kVecCount };

// One primal-dual run: the local state of the iteration and its named steps.
class PrimalDualRun : public RunBase {
public:
    explicit PrimalDualRun(TvxSdpIps& s) : RunBase(s, kVecCount, std::max(s.constraintCount, 1)) {}

    // The whole run; the status. The caller ends it through the summary; startFailed()
    // tells a run that ended in its start checks.
    int run();
    // Releases the linear solver of a sparse Schur matrix.
    void releaseSparseSolver();
    SdpSchurSystem& schur() { return schur_; }

private:
    enum class Next { Continue, End, Redo };

    void measure(const SdpBlockStructure& x, const SdpBlockStructure& z, const double* y, Measures& r);
    double perturbationFactor() const;
    // The perturbation of C (perturbation 1: I, 2: the fixed random diagonal) written into
    // the work matrix W, whose contents are not needed; W. Made where it is added, so that
    // the run holds no matrix for it.
    const SdpBlockStructure& perturbationIn(SdpBlockStructure& W) const;
    bool iteration();
    void predictor();
    Next earlyStop(double& alphaP1, double& alphaD1);
    void corrector(double target);
    Next feasibilityBacktracking(double& alphaP, double& alphaD);
    bool positiveDefiniteUpdate(double& alphaP, double& alphaD, int32_t& primalCuts);
    void finalPrimalSearch(double& alphaP);
    void updateBest();
    bool progressTests();
    // After a factorisation of O: the extended-precision path is switched on once a small
    // model near feasibility had a tiny pivot replaced (double precision no longer holds O's
    // smallest eigenvalues), for kExtendedBudget iterations, and its O formed and factorised
    // for this pass. While it is ready, both solves and both directions are made by it.
    void prepareExtended();

    SdpSchurSystem schur_;
    SdpExtendedSchur extended_;
    bool extendedFits_ = false;   // a small dense model whose work is sized
    int32_t extendedFrom_ = -1;   // the iteration it was switched on at (-1: not yet)
    bool extendedReady_ = false;  // its O factorised for the current pass
    std::vector<double> bestHistory_, currentHistory_;
    // The best measure with the complementarity <X, Z> itself as its gap (not relative to the
    // objectives), and its ring: while the objectives fall with mu the relative gap stays near
    // 1 and hides the progress that this measure shows.
    std::vector<double> bestUnscaledHistory_;
    double bestUnscaledMeasure_ = 1e100;
    double currentMeasure_ = 1e100;
    // The best measure with the complementarity alone as its gap: the dual perturbation
    // follows it, so that an objective gap held by the residuals does not keep the
    // perturbation at its full size while complementarity converges.
    double bestXzMeasure_ = 1e100;
    int32_t smallSteps_ = 0;
    int32_t heldGap_ = 0;  // consecutive iterations held short of the tolerances (progressTests)
    double lastResidual_ = 0.0;
    int32_t primalFeasibleNow_ = 0, dualFeasibleNow_ = 0;
    double sigmaMu_ = 0.0;
    bool skippedDualResidual_ = false;
    double rho_ = 0.0;
};

void PrimalDualRun::measure(const SdpBlockStructure& x, const SdpBlockStructure& z, const double* y, Measures& r) {
    double inner = 0.0;
    r.primal = s_.primalObjectiveOf(x, &inner, 1.0, 1);
    r.dual = s_.dualObjectiveOf(y, &inner, 1.0, 1);
    const double by = inner;
    r.mu = s_.sdpComplementarityMu(x, z, &r.inner);
    r.gap = s_.relativeGap(r.primal, r.dual, r.inner, 1.0);
    double* v = vec(kResidualP);
    r.pinf = s_.primalInfeasibility(x, 1.0, v, 1);
    SdpBlockStructure& R = *s_.scratch[0];
    r.dinf = s_.dualInfeasibility(y, z, 1.0, R, 1);
    r.primalCertificate = by > 1e-11 ? s_.primalCertificateMeasure(by, R, *s_.scratch[1]) : 1e100;
    const double cx = sdpMatDot(s_.objectiveMatrix, x);
    r.dualCertificate = cx < -1e-11 ? s_.dualCertificateMeasure(cx, v, vec(kWork)) : 1e100;
}

double PrimalDualRun::perturbationFactor() const {
    const double r = std::min(bestMeasure_, bestXzMeasure_);
    return r <= 1000.0 ? perturbFactor_ * std::pow(r / 1000.0, 1.5) : perturbFactor_;
}

const SdpBlockStructure& PrimalDualRun::perturbationIn(SdpBlockStructure& W) const {
    for (int32_t k = 1; k <= W.blockCount; ++k) W.blocks[k].uniformValue = kSdpUniformGeneral;
    if (p_.perturbation == 1)
        sdpMatIdentity(W);
    else
        sdpMatRandomDiagonal(W, 0);
    return W;
}

int PrimalDualRun::run() {
    TvxIpsContext* ctx = s_.ctx;
    bestHistory_.assign(kRing, 0.0);
    currentHistory_.assign(kRing, 0.0);
    bestUnscaledHistory_.assign(kRing, 0.0);
    // Start 1-3.
    ctx->params->getInteger("Ips/Action/DispOptGen/InitFreq", headerEvery_);
    beginRun("BGN primal-dual SDP IPM with %d threads.\n", kDebug);
    // Start 4-5.
    if (!startFactors()) {
        startFailed_ = true;
        return s_.status;
    }
    // Start 6.
    measure(s_.X, s_.Z, s_.y, now_);
    recordStartMeasures();
    s_.saveBestIterate(s_.X, s_.Z, s_.y, 1.0, 0.0);
    // Start 7.
    if (const int code = s_.setUpSchurSystem(schur_, m_)) ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
    extendedFits_ =
        !schur_.sparse && SdpExtendedSchur::fits(m_, s_.X) && extended_.prepare(m_, s_.constraintLists, s_.X);
    s_.printIterationHeader();
    printLine();
    while (iteration()) {
    }
    return s_.status;
}

void PrimalDualRun::releaseSparseSolver() {
    TvxIpsLinSol* solver = schur_.solver;
    if (!schur_.sparse || !solver || !solver->initialised) return;
    if (solver->hasRelease() == 1)
        if (const int code = solver->release(s_.ctx)) ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
    solver->initialised = 0;
}

// ---- One iteration -----------------------------------------------------------------------

bool PrimalDualRun::iteration() {
    const int32_t k = s_.iterations;
    // 1-2.
    bestHistory_[size_t(k % kRing)] = bestMeasure_;
    currentHistory_[size_t(k % kRing)] = currentMeasure_;
    bestUnscaledHistory_[size_t(k % kRing)] = bestUnscaledMeasure_;
    log(kInfo, "Best_meas=%g curr_meas=%g\n", bestMeasure_, currentMeasure_);
    stepFactor_ = stepFactor(k, alphaP_, alphaD_);
    log(kDebug, "Current step-factor is %.14e \n", stepFactor_);
    log(kDebug, "Relative primal infeasibility is %.14e \n", now_.pinf);
    log(kDebug, "Relative dual infeasibility: %.14e \n", now_.dinf);
    log(kDebug, "Relative duality gap is %.14e \n", now_.gap);
    log(kDebug, "XZ relative duality gap is %.14e \n", now_.inner / (std::fabs(now_.dual) + 1.0));
    // 3: converged.
    if (now_.gap <= p_.gapFeasTol && now_.pinf <= p_.primalFeasTol && now_.dinf <= p_.dualFeasTol) {
        log(kInfo, "Done.\n");
        s_.resultClass = ENM_SOL_STATUS_OPTIMAL;
        end(kTermOptimal, 0);
        return false;
    }
    // 4: the solution status.
    primalFeasibleNow_ = dualFeasibleNow_ = 0;
    const bool primalOk = now_.pinf <= p_.primalFeasTol, dualOk = now_.dinf <= p_.dualFeasTol;
    if (primalOk && !dualOk) {
        s_.resultClass = ENM_SOL_STATUS_PRIM_FEAS;
        primalFeasibleNow_ = 1;
    } else if (!primalOk && dualOk) {
        s_.resultClass = ENM_SOL_STATUS_DUAL_FEAS;
        dualFeasibleNow_ = 1;
    } else if (primalOk && dualOk) {
        s_.resultClass = 9;
        primalFeasibleNow_ = dualFeasibleNow_ = 1;
    }
    if (s_.resultClass != 9 && now_.pinf <= 10.0 * p_.primalFeasTol && now_.dinf <= 10.0 * p_.dualFeasTol)
        s_.resultClass = 10;
    // 5, 6: interruptions and limits, feasibility problems and certificates.
    if (endsBeforeStep(k)) return false;
    // 7: O formed once; factorised, and again after each escalation.
    s_.formSchur(schur_, m_, *s_.Zinv, s_.X);
    if (stoppedMidIteration()) return false;
    bool fresh = true;
    double alphaP = 0.0, alphaD = 0.0;
    enum class Lowering { None, Trial, Done } lowering = Lowering::None;
    double stepsBefore = 0.0, residualBefore = 0.0;
    for (;;) {
        if (!s_.factorSchurComplement(schur_, !fresh)) {
            log(kDebug, "Factorization of the system matrix failed, giving up. \n");
            end(kTermNumerical, kSdpSchurGivenUp);
            return false;
        }
        fresh = false;
        if (stoppedMidIteration()) return false;
        prepareExtended();
        predictor();
        if (ended_ || stoppedMidIteration()) return false;
        double alphaP1 = 0.9, alphaD1 = 0.9;
        double target = 0.0;
        if (p_.algoStrategy == 0) {
            // 13: predictor step lengths.
            if (p_.predictorStep == 0) {
                const double primalCap = p_.maxStep * (now_.pinf >= p_.primalFeasTol ? 0.9999 : 1.0);
                const double dualCap = p_.maxStep * (now_.pinf >= p_.dualFeasTol ? 0.9999 : 1.0);
                alphaP1 = stepLength(*s_.dX, s_.inverseFactorX, stepFactor_, primalCap);
                alphaD1 = stepLength(*s_.dZ, s_.inverseFactorZ, stepFactor_, dualCap);
                if (p_.tuneStepFinal)
                    s_.alignStepLengths(primalFeasibleNow_, dualFeasibleNow_, *s_.dX, vec(kDy), alphaP1, alphaD1);
            }
            // 14-15: early stop, or the predicted point.
            if (earlyStop(alphaP1, alphaD1) == Next::End) return false;
            // 16: centring.
            double dummy = 0.0;
            const double muPlus = s_.sdpComplementarityMu(*s_.trialX, *s_.trialZ, &dummy);
            double gamma = 0.0;
            target = target_;
            s_.estimateGamma(alphaP_, alphaD_, now_.mu, muPlus, now_.pinf, now_.dinf, target, gamma);
            target_ = target;
            // 17-22: the corrector and the combined direction.
            corrector(target);
            if (ended_ || stoppedMidIteration()) return false;
            // A direction whose primal residual exceeds the current one a thousand times is
            // lost to the Schur system's accuracy: again with stronger regularisation while
            // the retry budget lasts.
            if (lastResidual_ > 1000.0 * std::max(now_.pinf, p_.primalFeasTol) && schur_.retries <= 5) {
                log(kDebug, "Inaccurate direction: relative error in A(X+dX)=a is %.14e.\n", lastResidual_);
                s_.prepareFactorRetry(schur_);
                continue;
            }
        }
        // 23: line searches.
        alphaP = stepLength(*s_.dX, s_.inverseFactorX, stepFactor_, p_.maxStep);
        alphaD = stepLength(*s_.dZ, s_.inverseFactorZ, stepFactor_, p_.maxStep);
        if (p_.stepFactorFinal < 1.0) {
            alphaP *= p_.stepFactorFinal;
            alphaD *= p_.stepFactorFinal;
        }
        log(kDebug, "After line-searches, alphap=%.14e alphad=%.14e \n", alphaP, alphaD);
        // A replaced pivot that cost the direction its primal accuracy: the iteration again
        // with a smaller pivot threshold, kept for the run when its direction is more accurate
        // without halving the steps.
        if (lowering == Lowering::Trial) {
            lowering = Lowering::Done;
            if (lastResidual_ >= residualBefore || std::min(alphaP, alphaD) < 0.5 * stepsBefore) {
                s_.raisePivotThreshold(schur_);
                continue;
            }
        } else if (lowering == Lowering::None && lastResidual_ > p_.primalFeasTol &&
                   s_.lowerPivotThreshold(schur_)) {
            lowering = Lowering::Trial;
            stepsBefore = std::min(alphaP, alphaD);
            residualBefore = lastResidual_;
            continue;
        }
        // 24: feasibility back-tracking.
        const Next next = feasibilityBacktracking(alphaP, alphaD);
        if (next == Next::End) return false;
        if (next == Next::Redo) continue;
        // 25: steps too short.
        log(kDebug, "BGN Combined direction: Check reduced step-size.\n");
        log(kDebug, "After feas check, alphap=%.14e alphad=%.14e \n", alphaP, alphaD);
        if (alphaP <= p_.neighborhoodPrimal || alphaD <= p_.neighborhoodDual) {
            log(kDebug, "line search failure in corrector step.\n");
            if (schur_.retries > 5) {
                log(kNote, "Line search failed.\n");
                end(kTermSlowConvergence, 0);
                return false;
            }
            s_.prepareFactorRetry(schur_);
            continue;
        }
        log(kDebug, "END Combined direction: Check reduced step-size.\n");
        break;
    }
    // 26: equal and tuned steps.
    if (p_.equalStep) alphaP = alphaD = std::min(alphaP, alphaD);
    if (p_.tuneStepFinal) s_.alignStepLengths(primalFeasibleNow_, dualFeasibleNow_, *s_.dX, vec(kDy), alphaP, alphaD);
    // 27-28: positive definite new points, then the final primal search.
    int32_t primalCuts = 0;
    if (stoppedMidIteration()) return false;
    if (!positiveDefiniteUpdate(alphaP, alphaD, primalCuts)) return false;
    finalPrimalSearch(alphaP);
    // 29: the step.
    log(kDebug, "Final update: prim-step=%.8e dual-step = %.8e\n", alphaP, alphaD);
    sdpMatCopy(*s_.trialX, s_.X);
    sdpMatCopy(*s_.trialZ, s_.Z);
    const double* dy = vec(kDy);
    for (int32_t i = 1; i <= m_; ++i) s_.y[i] += alphaD * dy[i];
    alphaP_ = alphaP;
    alphaD_ = alphaD;
    // 30: small steps.
    if (alphaP <= 1000.0 * p_.neighborhoodPrimal ||
        (alphaD <= 1000.0 * p_.neighborhoodDual && bestMeasure_ < 1e-5 && primalCuts >= 75)) {
        log(kDebug, "Small step detected.\n");
        if (smallSteps_ > 9) {
            log(kNote, "Too many small steps.\n");
            end(kTermSlowConvergence, 0);
            return false;
        }
        ++smallSteps_;
    }
    // 31: measures.
    measure(s_.X, s_.Z, s_.y, now_);
    log(kDebug, "pobj is %.14e \n", now_.primal);
    log(kDebug, "dobj is %.14e \n", now_.dual);
    log(kDebug, "relgap is %.14e \n", now_.gap);
    if (now_.pinf < p_.primalFeasTol) everPrimalFeasible_ = 1;
    if (now_.dinf < p_.dualFeasTol) everDualFeasible_ = 1;
    // 32: projection refinement near convergence.
    if (now_.gap < 10.0 * p_.gapFeasTol && now_.pinf < 10.0 * p_.primalFeasTol && now_.dinf < 10.0 * p_.dualFeasTol &&
        p_.projectionRefineMaxIterations > 0) {
        log(kNote, "BGN Refining solution.\n");
        s_.tau = 1.0;
        s_.kappa = 0.0;
        SdpEigenBlockMatrix eigen;
        if (s_.X.allocateEigen(eigen) != 0) {
            SdpEigenBlockMatrix::free(eigen);
            ipsFatal(kTvxSdpIpsUnit, __LINE__, -2);
        }
        int code = 0;
        for (int32_t r = 0; r < p_.projectionRefineMaxIterations && code == 0; ++r)
            code = s_.coneProjectionStep(s_.X, s_.y, s_.tau, eigen, *s_.scratch[0], *s_.scratch[1], *s_.scratch[2],
                                         vec(kWork));
        SdpEigenBlockMatrix::free(eigen);
        if (code != 0) ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
        measure(s_.X, s_.Z, s_.y, now_);
        log(kNote, "END Refining solution.\n");
    }
    // 33: breakdown.
    if (std::isnan(now_.mu) || std::fabs(now_.mu) > 1e100) {
        end(kTermNumerical, kSdpBreakdown);
        return false;
    }
    // 34-35.
    updateBest();
    if (!progressTests()) return false;
    // 36.
    nextIteration();
    return true;
}

// Steps 8-11: the predictor right-hand side, its solve and refinement, the direction.
void PrimalDualRun::predictor() {
    const int32_t k = s_.iterations;
    SdpBlockStructure& Fd = *s_.residual;
    SdpBlockStructure& E = *s_.scratch[0];
    SdpBlockStructure& F = *s_.scratch[1];
    SdpBlockStructure& G = *s_.scratch[2];
    // 8. Fd, like Z, C and the constraint matrices, lies in the aggregate pattern: the
    // products with it are formed where they are read (T = -Zi Fd X only through A).
    sdpMatCombine(1.0, s_.objectiveMatrix, -1.0, s_.Z, Fd);
    if (p_.perturbation > 0) {
        const double f = perturbationFactor();
        log(kDebug, "Perturbing C_ (fac = %e).\n", f);
        sdpMatAxpy(f, perturbationIn(E), Fd);
    }
    sdpConstraintAdjoint(m_, s_.y, s_.constraintLists, E);
    sdpMatAxpy(-1.0, E, Fd);
    const bool early = s_.resultClass == ENM_SOL_STATUS_NOT_AVAILABLE || s_.resultClass == ENM_SOL_STATUS_PRIM_FEAS ||
                       s_.resultClass == ENM_SOL_STATUS_DUAL_FEAS;
    sigmaMu_ = early || p_.algoStrategy == 1 ? p_.newtonGamma * std::min(0.1, now_.mu) : 0.0;
    log(kDebug, "Gamma*mu (Newton) is: %.14e \n", sigmaMu_);
    // The dual residual within its tolerance is left out only while its share of the objective
    // gap, <Fd, X>, is negligible against the gap tolerance: a large X (one that lies far out
    // along a direction of no cost, as in a model whose dual has no interior point) turns a
    // residual of 1e-8 into a gap that the left-out residual would hold at 1e-5 for good.
    const double objectiveScale = std::max(1.0, 0.5 * (std::fabs(now_.primal) + std::fabs(now_.dual)));
    const double share = std::fabs(double(s_.objectiveScaler) * sdpMatDot(Fd, s_.X));
    const double limit = 0.1 * p_.gapFeasTol * objectiveScale;
    skippedDualResidual_ = p_.skipDualResidualNewton && dualFeasibleNow_ && share <= limit;
    double* r = vec(kRhs);
    double* v = vec(kRes);
    // r = b - A(T) with T = -Zi Fd X (unless skipped) + sigma mu Zi.
    std::copy(s_.rhs + 1, s_.rhs + m_ + 1, r + 1);
    if (skippedDualResidual_) {
        log(kDebug, "Skip rD computations in Newton (solution status is %d).\n", s_.resultClass);
    } else {
        log(kDebug, "Perform rD computations in Newton (solution status is %d).\n", s_.resultClass);
        s_.applyPatternProduct(m_, Fd, v, *s_.Zinv, s_.X, F, G);
        for (int32_t i = 1; i <= m_; ++i) r[i] += v[i];
    }
    if (sigmaMu_ != 0.0) {
        sdpConstraintApply(m_, s_.constraintLists, *s_.Zinv, v);
        for (int32_t i = 1; i <= m_; ++i) r[i] -= sigmaMu_ * v[i];
    }
    // 9.
    double* dy = vec(kDy);
    if (extendedReady_) {
        extended_.solve(s_.constraintLists, *s_.Zinv, s_.X, r, dy);
        extended_.direction(s_.constraintLists, dy, &Fd, *s_.Zinv, s_.X, nullptr, sigmaMu_, skippedDualResidual_, true,
                            *s_.dZ, *s_.dX);
        return;
    }
    if (s_.solveSchurSystem(schur_, r, dy) != 0) {
        log(kDebug, "Failed to solve dy.\n");
        end(kTermNumerical, kSdpSchurSolveFailed);
        return;
    }
    // 10.
    if (k > 1 && lastResidual_ > p_.primalFeasTol && p_.maxRefinementSteps != 0) {
        const int code = p_.refinementType == 0
                             ? s_.refineSchurSolve(schur_, *s_.Zinv, s_.X, *s_.scratch[0], *s_.scratch[1],
                                                   *s_.scratch[2], r, dy, vec(kRes), vec(kWork), vec(kBest))
                             : s_.pcgSchurSolve(schur_, *s_.Zinv, s_.X, *s_.scratch[0], *s_.scratch[1],
                                                *s_.scratch[2], r, dy, vec(kRes), vec(kPcg1), vec(kPcg2), vec(kPcg3),
                                                vec(kSaved));
        if (code != 0) ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
    }
    // 11: dZ = Fd - A'(dy); dX = -(I - W3 - W1) X + sigma mu Zi, symmetrised, with W1 = Zi A'(dy)
    // and W3 = -Zi Fd (left out when skipped): dX = -X - N X with N = Zi dZ, or -Zi A'(dy).
    sdpConstraintAdjoint(m_, dy, s_.constraintLists, E);
    sdpMatCombine(1.0, Fd, -1.0, E, *s_.dZ);
    SdpBlockStructure& N = *s_.scratch[1];
    if (skippedDualResidual_)
        sdpPatternMultiplyRight(-1.0, 0.0, *s_.Zinv, E, N, s_.blockPatterns);
    else
        sdpPatternMultiplyRight(1.0, 0.0, *s_.Zinv, *s_.dZ, N, s_.blockPatterns);
    sdpMatMultiply(-1.0, 0.0, N, s_.X, *s_.dX);
    sdpMatAxpy(-1.0, s_.X, *s_.dX);
    if (sigmaMu_ != 0.0) sdpMatAxpy(sigmaMu_, *s_.Zinv, *s_.dX);
    sdpMatSymmetrize(*s_.dX);
}

void PrimalDualRun::prepareExtended() {
    // Only near feasibility: the path is for the last iterations, where mu is small enough for
    // double precision to lose O's smallest eigenvalues.
    const bool near = now_.pinf <= 10.0 * p_.primalFeasTol && now_.dinf <= 10.0 * p_.dualFeasTol;
    if (extendedFits_ && extendedFrom_ < 0 && schur_.replacedPivot && near) {
        extendedFrom_ = s_.iterations;
        log(kDebug, "Extended-precision Schur system from iteration %d.\n", s_.iterations);
    }
    // A run the path has not brought to the tolerances within its budget is held by what the
    // path cannot mend (the rounding of the iterate's y itself): it goes on in double
    // precision, whose progress tests then end it, rather than creeping on.
    const bool on = extendedFrom_ >= 0 && s_.iterations - extendedFrom_ < kExtendedBudget;
    extendedReady_ = on && extended_.factor(s_.constraintLists, *s_.Zinv, s_.X);
}

// Step 14 (and 15): the early-stop phase around the predicted point. End when it finished
// the run; the predicted point is in trialX, trialZ and the trial y afterwards.
PrimalDualRun::Next PrimalDualRun::earlyStop(double& alphaP1, double& alphaD1) {
    const double* dy = vec(kDy);
    double* yPlus = vec(kYTrial);
    if (p_.pureNewtonTol > bestMeasure_) {
        const int32_t found = s_.backtrackToInterior(s_.X, s_.Z, s_.y, *s_.dX, *s_.dZ, dy, *s_.trialX, *s_.trialZ, yPlus,
                                                     *s_.scratch[0], p_.earlyStopReduction, alphaP1, alphaD1);
        if (!found) return Next::Continue;
        Measures plus;
        measure(*s_.trialX, *s_.trialZ, yPlus, plus);
        log(kNote, "Early Stop: prim_obj_newton is %.14e \n", plus.primal);
        log(kNote, "Early Stop: dual_obj_newton is %.14e \n", plus.dual);
        log(kNote, "Early Stop: gap_feas_newton is %.14e \n", plus.gap);
        log(kNote, "Early Stop: prim_feas_newton is %.14e \n", plus.pinf);
        log(kNote, "Early Stop: dual_feas_newton is %.14e \n", plus.dinf);
        const double g = plus.gap / p_.gapFeasTol, pr = plus.pinf / p_.primalFeasTol, du = plus.dinf / p_.dualFeasTol;
        if (bestMeasure_ > g && bestMeasure_ > pr && bestMeasure_ > du) {
            bestMeasure_ = std::max({g, pr, du});
            s_.saveBestIterate(*s_.trialX, *s_.trialZ, yPlus, 1.0, 0.0);
            log(kInfo, "Affine step: New best solution, %.14e \n", bestMeasure_);
        }
        if (s_.purePrimalFeasibility && bestMeasure_ > pr) {
            bestMeasure_ = pr;
            SdpBlockStructure& tiny = *s_.scratch[1];
            sdpMatCopy(*s_.trialX, tiny);
            sdpMatScale(tiny, 1e-50);
            std::vector<double> zeros(size_t(m_) + 1, 0.0);
            s_.saveBestIterate(*s_.trialX, tiny, zeros.data(), 1.0, 0.0);
            log(kDebug, "Affine step: New best solution, %.14e \n", bestMeasure_);
        }
        if (s_.pureDualFeasibility && bestMeasure_ > du) {
            bestMeasure_ = du;
            sdpMatIdentity(*s_.trialX);
            sdpMatScale(*s_.trialX, 1e-40);
            s_.saveBestIterate(*s_.trialX, *s_.trialZ, yPlus, 1.0, 0.0);
            log(kDebug, "Affine step: New best solution, %.14e \n", bestMeasure_);
        }
        if (bestMeasure_ < 1.0) {
            endAtBest(plus, 1.0);
            return Next::End;
        }
        return Next::Continue;
    }
    log(kDebug, "alphap1 = %.14e.\n", alphaP1);
    log(kDebug, "alphad1 = %.14e.\n", alphaD1);
    sdpMatSumInto(s_.X, alphaP1, *s_.dX, *s_.trialX);
    sdpMatSumInto(s_.Z, alphaD1, *s_.dZ, *s_.trialZ);
    for (int32_t i = 1; i <= m_; ++i) yPlus[i] = s_.y[i] + alphaD1 * dy[i];
    return Next::Continue;
}

// Steps 17-22: the corrector's right-hand side and solve, the combined direction.
void PrimalDualRun::corrector(double target) {
    const int32_t k = s_.iterations;
    SdpBlockStructure& Fdhat = *s_.residual;
    SdpBlockStructure& K = *s_.dX1;
    SdpBlockStructure& dZ1 = *s_.dZ1;
    SdpBlockStructure& A = *s_.scratch[0];
    SdpBlockStructure& B = *s_.scratch[1];
    double* r = vec(kRhs);
    const double* dy = vec(kDy);
    // 17.
    if (p_.correctorPrimalResidual) {
        sdpMatSumInto(s_.X, 1.0, *s_.dX, A);
        sdpConstraintApply(m_, s_.constraintLists, A, r);
        for (int32_t i = 1; i <= m_; ++i) r[i] = s_.rhs[i] - r[i];
        rho_ = (m_ > 0 ? cblas_dnrm2(m_, r + 1, 1) : 0.0) / (1.0 + s_.normB);
        log(kDebug, "Relative error in Fphat := A(X+dX) - a is: %.14e.\n", rho_);
    } else {
        std::fill_n(r + 1, m_, 0.0);
        rho_ = 0.0;
    }
    if (p_.correctorDualResidual) {
        log(kInfo, "Corrector: Correct duals: BGN Step 1.\n");
        sdpMatCombine(1.0, s_.objectiveMatrix, -1.0, s_.Z, Fdhat);
        sdpMatAxpy(-1.0, *s_.dZ, Fdhat);
        if (p_.perturbation > 0) {
            log(kDebug, "Perturbing C.\n");
            sdpMatAxpy(perturbationFactor(), perturbationIn(A), Fdhat);
        }
        double* yy = vec(kWork);
        for (int32_t i = 1; i <= m_; ++i) yy[i] = s_.y[i] + dy[i];
        sdpConstraintAdjoint(m_, yy, s_.constraintLists, A);
        sdpMatAxpy(-1.0, A, Fdhat);
        log(kInfo, "Corrector: Correct duals: END Step 1.\n");
    }
    // 18: K = sigma mu I - dZ dX (- Fdhat X); r = Fphat - A(Zi K). dZ, Fdhat and dZ1 lie in
    // the aggregate pattern, dX and X are symmetric: their products are pattern products,
    // and Zi K is formed where A reads it.
    sdpMatIdentity(K);
    sdpMatScale(K, target);
    sdpPatternMultiplyLeft(-1.0, 1.0, *s_.dZ, *s_.dX, K, s_.blockPatterns);
    if (p_.correctorDualResidual) {
        log(kInfo, "Corrector: Correct duals: BGN Step 2.\n");
        sdpPatternMultiplyLeft(-1.0, 1.0, Fdhat, s_.X, K, s_.blockPatterns);
        log(kInfo, "Corrector: Correct duals: END Step 2.\n");
    }
    sdpPatternProductOnPattern(1.0, 0.0, *s_.Zinv, K, B, s_.blockPatterns);
    double* v = vec(kRes);
    sdpConstraintApply(m_, s_.constraintLists, B, v);
    for (int32_t i = 1; i <= m_; ++i) r[i] -= v[i];
    // 19.
    double* dy1 = vec(kDy1);
    if (extendedReady_) {
        // 19-20 in extended precision: dZ1 = (Fdhat) - A'(dy1), dX1 = sym(Zi (K - dZ1 X)).
        extended_.solve(s_.constraintLists, *s_.Zinv, s_.X, r, dy1);
        extended_.direction(s_.constraintLists, dy1, p_.correctorDualResidual ? &Fdhat : nullptr, *s_.Zinv, s_.X, &K,
                            0.0, false, false, dZ1, A);
    } else {
        if (s_.solveSchurSystem(schur_, r, dy1) != 0) {
            log(kDebug, "Solving for dy1_ failed! \n");
            end(kTermNumerical, kSdpSchurSolveFailed);
            return;
        }
        if (k > 1 && lastResidual_ > 0.01 * p_.primalFeasTol && p_.maxRefinementSteps != 0) {
            const int code = p_.refinementType == 0
                                 ? s_.refineSchurSolve(schur_, *s_.Zinv, s_.X, *s_.scratch[0], *s_.scratch[1],
                                                       *s_.scratch[2], r, dy1, vec(kRes), vec(kWork), vec(kBest))
                                 : s_.pcgSchurSolve(schur_, *s_.Zinv, s_.X, *s_.scratch[0], *s_.scratch[1],
                                                    *s_.scratch[2], r, dy1, vec(kRes), vec(kPcg1), vec(kPcg2),
                                                    vec(kPcg3), vec(kSaved));
            if (code != 0) ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
        }
        // 20: dZ1 = -A'(dy1) (+ Fdhat); dX1 = Zi (K - dZ1 X), symmetrised.
        sdpConstraintAdjoint(m_, dy1, s_.constraintLists, dZ1);
        sdpMatScale(dZ1, -1.0);
        if (p_.correctorDualResidual) {
            log(kInfo, "Corrector: Correct duals: BGN Step 3.\n");
            sdpMatAddTo(Fdhat, dZ1);
            log(kInfo, "Corrector: Correct duals: END Step 3.\n");
        }
        sdpPatternMultiplyLeft(-1.0, 1.0, dZ1, s_.X, K, s_.blockPatterns);
        sdpMatMultiply(1.0, 0.0, *s_.Zinv, K, A);
        sdpMatSymmetrize(A);
    }
    // 21.
    sdpMatAddTo(A, *s_.dX);
    sdpMatAddTo(dZ1, *s_.dZ);
    double* dyAll = vec(kDy);
    for (int32_t i = 1; i <= m_; ++i) dyAll[i] += dy1[i];
    // 22.
    if (p_.maxRefinementSteps != 0) {
        sdpMatSumInto(s_.X, 1.0, *s_.dX, A);
        double* w = vec(kWork);
        sdpConstraintApply(m_, s_.constraintLists, A, w);
        for (int32_t i = 1; i <= m_; ++i) w[i] -= s_.rhs[i];
        lastResidual_ = (m_ > 0 ? cblas_dnrm2(m_, w + 1, 1) : 0.0) / (1.0 + s_.normB);
        log(kDebug, "COMBINED DIR: After adjust dX, relative error in A(X+dX)=a is: %.14e (previous=%.14e).\n",
            lastResidual_, rho_);
    }
}

// Step 24: the feasibility back-tracking (with tuneStepPrimalDual).
PrimalDualRun::Next PrimalDualRun::feasibilityBacktracking(double& alphaP, double& alphaD) {
    if (p_.tuneStepPrimalDual == 0) return Next::Continue;
    const int32_t k = s_.iterations;
    SdpBlockStructure& A = *s_.scratch[0];
    double* v = vec(kWork);
    auto primalAt = [&](double a) {
        sdpMatSumInto(s_.X, a, *s_.dX, A);
        return s_.primalInfeasibility(A, 1.0, v, 1);
    };
    double limit = 1000.0 * now_.pinf;
    if (k > 9 && now_.pinf <= 0.01 && p_.infeasTol <= 0.001 * now_.dualCertificate)
        limit = now_.gap > 0.0 && now_.gap < 100.0 * pinf0_ ? std::min(100.0 * pinf0_, now_.gap) : 100.0 * pinf0_;
    limit = std::max(limit, p_.primalFeasTol);
    if (!everDualFeasible_ && now_.dualCertificate > 10000.0) limit = 1e30;
    double pr = primalAt(alphaP);
    log(kDebug, "new_rel_prim_infeas is %.14e\n", pr);
    log(kDebug, "lim_rel_prim_infeas is %.14e\n", limit);
    for (int32_t cuts = 0; pr > limit; ++cuts) {
        if (cuts == 20) {
            log(kDebug, "Stuck at edge of primal feasibility.\n");
            if (schur_.retries > 5) {
                log(kNote, "Halting at primal space.\n");
                end(kTermSlowConvergence, 0);
                return Next::End;
            }
            s_.prepareFactorRetry(schur_);
            return Next::Redo;
        }
        alphaP *= p_.backtracking;
        pr = primalAt(alphaP);
    }
    if (s_.terminationCode == kTermSlowConvergence) return Next::Continue;
    double* yy = vec(kYTrial);
    auto dualAt = [&](double a) {
        sdpMatSumInto(s_.Z, a, *s_.dZ, A);
        for (int32_t i = 1; i <= m_; ++i) yy[i] = s_.y[i] + a * vec(kDy)[i];
        return s_.dualInfeasibility(yy, A, 1.0, *s_.scratch[1], 1);
    };
    double dlimit;
    if (k < 10 || now_.pinf > 0.01 || p_.infeasTol > 0.001 * now_.dualCertificate)
        dlimit = 1000.0 * now_.dinf;
    else
        dlimit = now_.gap > 0.0 && now_.gap < 100.0 * dinf0_ ? now_.gap : 100.0 * dinf0_;
    dlimit = std::max(dlimit, p_.dualFeasTol);
    double du = dualAt(alphaD);
    log(kDebug, "new_rel_dual_infeas is %.14e\n", du);
    log(kDebug, "lim_rel_dual_infeas is %.14e\n", dlimit);
    for (int32_t cuts = 0; du > dlimit; ++cuts) {
        if (cuts == 15) {
            log(kDebug, "Stuck at edge of dual feasibility.\n");
            if (schur_.retries > 5) {
                log(kNote, "Halting at dual space.\n");
                end(kTermSlowConvergence, 0);
                return Next::End;
            }
            s_.prepareFactorRetry(schur_);
            return Next::Redo;
        }
        alphaD *= p_.backtracking;
        du = dualAt(alphaD);
    }
    return Next::Continue;
}

// Step 27: Z + alphaD dZ and X + alphaP dX made positive definite by cutting the steps; their
// inverse factors (and Z's inverse) stored. False when the run ended.
bool PrimalDualRun::positiveDefiniteUpdate(double& alphaP, double& alphaD, int32_t& primalCuts) {
    log(kDebug, "BGN Update Cholesky -- reduce step-size if needed.\n");
    int32_t cuts = 0;
    sdpMatSumInto(s_.Z, alphaD, *s_.dZ, *s_.trialZ);
    while (!factorPoint(*s_.trialZ, s_.inverseFactorZ, s_.Zinv)) {
        if (cuts == kMaxReductions) {
            // Still not positive definite: the step cannot be inverted.
            log(kDebug, "Tvx_cholnv: Factorization of the system matrix failed!\n");
            end(kTermNumerical, kSdpXSingular);
            return false;
        }
        alphaD *= 0.9;
        ++cuts;
        sdpMatSumInto(s_.Z, alphaD, *s_.dZ, *s_.trialZ);
        log(kDebug, "1. eigsearch missed! Adjusting alphad; iter=%d.\n", cuts);
    }
    primalCuts = 0;
    sdpMatSumInto(s_.X, alphaP, *s_.dX, *s_.trialX);
    while (!factorPoint(*s_.trialX, s_.inverseFactorX, nullptr)) {
        if (primalCuts == kMaxReductions) {
            log(kDebug, "Tvx_cholnv: Factorization of the system matrix failed!\n");
            end(kTermNumerical, kSdpXSingular);
            return false;
        }
        alphaP *= 0.9;
        ++primalCuts;
        sdpMatSumInto(s_.X, alphaP, *s_.dX, *s_.trialX);
        log(kDebug, "2. eigsearch missed! Adjusting alphap; iter=%d.\n", primalCuts);
    }
    log(kDebug, "END Update Cholesky -- reduce step-size if needed.\n");
    return true;
}

// Step 28: a shorter primal step when it is much more feasible (the new point's inverse
// factor follows the step taken).
void PrimalDualRun::finalPrimalSearch(double& alphaP) {
    if (!(now_.pinf > 1.0) || p_.maxFinalLineSearch <= 0) return;
    SdpBlockStructure& A = *s_.scratch[0];
    double* v = vec(kWork);
    const double best = leastOnTenths(alphaP, p_.maxFinalLineSearch, [&](double a) {
        if (a == alphaP) return s_.primalInfeasibility(*s_.trialX, 1.0, v, 1);
        sdpMatSumInto(s_.X, a, *s_.dX, A);
        return s_.primalInfeasibility(A, 1.0, v, 1);
    });
    if (best < alphaP) {
        log(kDebug, "Feasibility Adjusting alphap to %.14e \n", best);
        alphaP = best;
        sdpMatSumInto(s_.X, alphaP, *s_.dX, *s_.trialX);
        // Between X and a positive definite point: positive definite again.
        if (!factorPoint(*s_.trialX, s_.inverseFactorX, nullptr)) ipsFatal(kTvxSdpIpsUnit, __LINE__, -1);
    }
}

// Step 34: the best point.
void PrimalDualRun::updateBest() {
    // A pure feasibility problem is measured by its one infeasibility (the other side is
    // not part of the problem), also for the progress tests.
    if (s_.purePrimalFeasibility)
        currentMeasure_ = now_.pinf / p_.primalFeasTol;
    else if (s_.pureDualFeasibility)
        currentMeasure_ = now_.dinf / p_.dualFeasTol;
    else
        currentMeasure_ =
            std::max({now_.dinf / p_.dualFeasTol, now_.pinf / p_.primalFeasTol, now_.gap / p_.gapFeasTol});
    if (!s_.purePrimalFeasibility && !s_.pureDualFeasibility) {
        const double xzGap = now_.inner / std::max(1.0, 0.5 * (std::fabs(now_.primal) + std::fabs(now_.dual)));
        bestXzMeasure_ = std::min(bestXzMeasure_, std::max({now_.dinf / p_.dualFeasTol, now_.pinf / p_.primalFeasTol,
                                                            xzGap / p_.gapFeasTol}));
    }
    bestUnscaledMeasure_ =
        std::min(bestUnscaledMeasure_, std::max({now_.dinf / p_.dualFeasTol, now_.pinf / p_.primalFeasTol,
                                                 std::fabs(now_.inner) / p_.gapFeasTol}));
    if (currentMeasure_ < bestMeasure_ && !s_.purePrimalFeasibility && !s_.pureDualFeasibility) {
        bestMeasure_ = currentMeasure_;
        s_.saveBestIterate(s_.X, s_.Z, s_.y, 1.0, 0.0);
        log(kInfo, "New best solution measure = %.14e \n", bestMeasure_);
    }
    if (s_.purePrimalFeasibility && now_.pinf / p_.primalFeasTol < bestMeasure_) {
        bestMeasure_ = now_.pinf / p_.primalFeasTol;
        SdpBlockStructure& I = *s_.scratch[0];
        sdpMatIdentity(I);
        const double trace = sdpMatDot(s_.X, I);
        sdpMatScale(I, 0.005 * p_.gapFeasTol / trace);
        std::vector<double> zeros(size_t(m_) + 1, 0.0);
        s_.saveBestIterate(s_.X, I, zeros.data(), 1.0, 0.0);
        log(kDebug, "New best solution, %.14e \n", bestMeasure_);
    }
    if (s_.pureDualFeasibility && now_.dinf / p_.dualFeasTol < bestMeasure_) {
        bestMeasure_ = now_.dinf / p_.dualFeasTol;
        SdpBlockStructure& I = *s_.scratch[0];
        sdpMatIdentity(I);
        sdpMatScale(I, 1e-40);
        s_.saveBestIterate(I, s_.Z, s_.y, 1.0, 0.0);
        log(kDebug, "New best solution, %.14e \n", bestMeasure_);
    }
}

// Step 35: slow convergence, deterioration and divergence.
bool PrimalDualRun::progressTests() {
    const int32_t h = s_.iterations;
    // A point held short of the tolerances: complementarity has converged (the XZ gap within
    // the gap tolerance, or within a hundredth of the objective gap, which then lies in the
    // residual term), yet the best measure gains less than 10 % in an iteration, while both
    // infeasibilities are within ten times theirs or the best point so far is not. What is
    // left is an objective gap y'(A(X) - b) or an infeasibility that directions accurate to
    // the Schur system's precision no longer reduce (a model without a strictly feasible
    // point on one side, whose other iterates grow without bound): further iterations lower
    // only mu. Three such iterations in a row end the run, and the summary reports the best
    // point. The slow-convergence test below needs thirty. (A best point within ten times
    // the tolerances whose current infeasibility strays beyond them is still moving: such
    // runs converge after a few iterations more.)
    const double xzGap = now_.inner / (std::fabs(now_.dual) + 1.0);
    const bool nearNow = now_.pinf <= 10.0 * p_.primalFeasTol && now_.dinf <= 10.0 * p_.dualFeasTol;
    const bool held = xzGap <= std::max(p_.gapFeasTol, 0.01 * now_.gap) && (nearNow || bestMeasure_ > 10.0) &&
                      bestMeasure_ > 0.9 * bestHistory_[size_t(h % kRing)];
    heldGap_ = held ? heldGap_ + 1 : 0;
    if (heldGap_ >= 3) {
        log(kDebug, "Progress held short of the tolerances. Now terminating..\n");
        log(kDebug, "best_meas: %f\n", bestMeasure_);
        log(kDebug, "gap: %e, XZ gap: %e\n", now_.gap, xzGap);
        end(kTermSlowConvergence, 0);
        return false;
    }
    // The extended-precision path spent its budget short of the tolerances: what holds the
    // run is beyond that path (the rounding of y itself), and the double-precision directions
    // it replaced lose O's smallest eigenvalues again, so further iterations only creep. The
    // run ends with its best point.
    if (extendedFrom_ >= 0 && h - extendedFrom_ >= kExtendedBudget) {
        log(kDebug, "Extended-precision budget spent short of the tolerances. Now terminating..\n");
        log(kDebug, "best_meas: %f\n", bestMeasure_);
        end(kTermSlowConvergence, 0);
        return false;
    }
    // A run whose best point has never come within a tenth of the tolerances' scale (a
    // measure above 1e6) and has gained less than 10 % in ten iterations heads for no
    // optimum (an infeasible or unbounded model): it ends, without a near-optimal point, so
    // that the self-dual run can certify the model without thirty iterations spent first.
    // The gain counts by the unscaled complementarity too: a run whose objectives fall with
    // mu keeps a relative gap near 1 while it converges (control6: mu 2.4 to 0.46 and the
    // primal infeasibility 0.12 to 1e-3 in ten iterations at a relative gap of 0.9).
    const size_t tenBack = size_t((h - 10) % kRing);
    if (h >= 11 && bestMeasure_ > 1e6 && bestMeasure_ / bestHistory_[tenBack] > 0.9 &&
        bestUnscaledMeasure_ / bestUnscaledHistory_[tenBack] > 0.9) {
        log(kDebug, "No progress far from the tolerances. Now terminating..\n");
        log(kDebug, "best_meas: %f\n", bestMeasure_);
        end(kTermSlowConvergence, 0);
        return false;
    }
    if (h >= 31 && bestMeasure_ / bestHistory_[size_t((h - 30) % kRing)] > 0.9) {
        log(kDebug, "Slow convergence detected. Now terminating..\n");
        log(kDebug, "best_meas: %f\n", bestMeasure_);
        log(kDebug, "comp meas: %f\n", bestHistory_[size_t((h - 30) % kRing)]);
        end(kTermSlowConvergence, 0);
        return false;
    }
    if (h >= 31 && currentMeasure_ < 1000.0 && currentMeasure_ / currentHistory_[size_t((h - 3) % kRing)] > 100.0) {
        log(kDebug, "Deteriorated solution detected. Now terminating..\n");
        log(kDebug, "curr_meas: %f\n", currentMeasure_);
        log(kDebug, "comp meas: %f\n", currentHistory_[size_t((h - 3) % kRing)]);
        end(kTermNumerical, 0);
        return false;
    }
    if (bestMeasure_ < 1000.0 && currentMeasure_ > 100000.0) {
        log(kDebug, "Diverged solution detected. Now terminating..\n");
        log(kDebug, "best_meas: %f\n", bestMeasure_);
        log(kDebug, "curr_meas: %f\n", currentMeasure_);
        end(kTermSlowConvergence, 0);
        return false;
    }
    return true;
}

}  // namespace

int TvxSdpIps::runPrimalDual() {
    PrimalDualRun run(*this);
    return runThroughSummary(*this, run, [](PrimalDualRun& r) { r.releaseSparseSolver(); });
}

}  // namespace Tarvo
