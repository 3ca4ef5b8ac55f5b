#include "ipm/solver/TvxSdpIpsRun.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxSdpIpsLinSys.h"
#include "ipm/solver/TvxSdpStepLength.h"

namespace Tarvo::sdpips {

RunBase::RunBase(TvxSdpIps& solver, int32_t count, int32_t length)
    : s_(solver),
      p_(solver.sdpParams),
      out_(solver.ctx->messenger),
      m_(solver.constraintCount),
      n_(solver.totalOrder),
      vectors_(size_t(count), std::vector<double>(size_t(std::max(length, 1)) + 1, 0.0)) {}

void RunBase::log(int32_t level, const char* format, ...) {
    if (!out_) return;
    va_list args;
    va_start(args, format);
    out_->vprintf(kRunCategory, level, format, args);
    va_end(args);
}

void RunBase::end(int32_t termination, int32_t status) {
    s_.terminationCode = termination;
    s_.status = status;
    ended_ = true;
}

bool RunBase::factorPoint(const SdpBlockStructure& point, SdpBlockStructure& packed, SdpBlockStructure* inverse) {
    SdpBlockStructure& U = *s_.scratch[0];
    SdpBlockStructure& W = *s_.scratch[1];
    sdpMatCopy(point, U);
    if (s_.factorTrialPoint(U) != 0) return false;
    if (sdpMatInvertFactor(U, W, s_.numThreads, "U", p_.useTrmm) != 0) return false;
    packBlockMatrix(W, packed, "U", "U");
    if (inverse) sdpMatInverseFromFactor(W, *s_.scratch[2], *inverse, s_.numThreads, "U", p_.useTrmm);
    return true;
}

bool RunBase::startFactors() {
    SdpBlockStructure& U = *s_.scratch[0];
    SdpBlockStructure& W = *s_.scratch[1];
    for (const bool primal : {true, false}) {
        sdpMatCopy(primal ? s_.X : s_.Z, U);
        if (sdpMatCholesky(U, "U") != 0) {
            log(kRunDebug, primal ? "X was singular!\n" : "S was singular!\n");
            end(kTermNumerical, primal ? kSdpXSingular : kSdpZSingular);
            return false;
        }
        if (sdpMatInvertFactor(U, W, s_.numThreads, "U", p_.useTrmm) != 0) {
            log(kRunDebug, "Tvx_cholnv: Factorization of the system matrix failed!\n");
            end(kTermNumerical, kSdpXSingular);
            return false;
        }
        packBlockMatrix(W, primal ? s_.inverseFactorX : s_.inverseFactorZ, "U", "U");
        if (!primal) sdpMatInverseFromFactor(W, *s_.scratch[2], *s_.Zinv, s_.numThreads, "U", p_.useTrmm);
    }
    return true;
}

double RunBase::stepLength(const SdpBlockStructure& d, const SdpBlockStructure& packed, double f, double cap) {
    double alpha = cap;
    double* const* w = s_.workVectors + 7;
    const int32_t code = lanczosStepLength(out_, n_, d, *s_.scratch[0], *s_.scratch[1], *s_.scratch[2], packed, w[0],
                                           w[1], w[2], f, cap, alpha, s_.stepLengthBasis(n_));
    if (code != 0) ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
    return alpha;
}

double RunBase::stepFactor(int32_t k, double alphaP, double alphaD) const {
    const double share = k < 2 ? 1.0 : std::min(alphaP, alphaD);
    return p_.stepFactorLower + (p_.stepFactorUpper - p_.stepFactorLower) * share;
}

void RunBase::beginRun(const char* banner, int32_t level) {
    s_.iterations = 0;
    s_.terminationCode = kTermUnknown;
    s_.resultClass = ENM_SOL_STATUS_NOT_AVAILABLE;
    s_.status = 10001;
    s_.setDebugLevel(0);
    s_.runClock->resetAll();
    s_.runClock->startAll();
    log(kRunDebug, banner, s_.numThreads);
    perturbFactor_ = p_.perturbation >= 1 ? s_.normC * 1e-6 / std::sqrt(double(n_)) : 0.0;
    s_.purePrimalFeasibility = s_.normC == 0.0 ? 1 : 0;
    s_.pureDualFeasibility = s_.normB == 0.0 ? 1 : 0;
    if (s_.purePrimalFeasibility) log(level, "This is a pure primal feasibility problem.\n");
    if (s_.pureDualFeasibility) log(level, "This is a pure dual feasibility problem.\n");
}

void RunBase::recordStartMeasures() {
    pinf0_ = now_.pinf;
    dinf0_ = now_.dinf;
    everPrimalFeasible_ = now_.pinf < p_.primalFeasTol ? 1 : 0;
    everDualFeasible_ = now_.dinf < p_.dualFeasTol ? 1 : 0;
}

void RunBase::nextIteration() {
    ++s_.iterations;
    if (headerEvery_ > 0 && s_.iterations % headerEvery_ == 0) s_.printIterationHeader();
    printLine();
}

void RunBase::endAtBest(const RunMeasures& plus, double tau) {
    log(kRunInfo, "Terminate at early stop phase.\n");
    ++s_.iterations;
    now_ = plus;
    printLine();
    unpackBlockMatrix(s_.bestX, s_.X, "U");
    unpackBlockMatrix(s_.bestZ, s_.Z, "U");
    std::copy(s_.bestY + 1, s_.bestY + m_ + 1, s_.y + 1);
    double inner = 0.0;
    s_.primalObjective = s_.primalObjectiveOf(s_.X, &inner, tau, 1);
    s_.dualObjective = s_.dualObjectiveOf(s_.y, &inner, tau, 1);
    s_.resultClass = ENM_SOL_STATUS_OPTIMAL;
    end(kTermOptimal, 0);
}

bool RunBase::endsBeforeStep(int32_t k) {
    if (interruptedOrLimited(k)) return true;
    if (s_.finishFeasibilityProblem(&now_.pinf, &now_.dinf, &pinf0_, &dinf0_) ||
        s_.checkInfeasibilityCertificates(now_.primalCertificate, now_.dualCertificate))
        ended_ = true;
    return ended_;
}

bool RunBase::certificateFalling() {
    constexpr double kCertificateBand = 1000.0;
    const double certificate = std::min(now_.primalCertificate, now_.dualCertificate);
    const bool falling = certificate < kCertificateBand * p_.infeasTol && certificate < 0.9 * bestCertificate_;
    bestCertificate_ = std::min(bestCertificate_, certificate);
    return falling;
}

bool RunBase::stoppedMidIteration() {
    if (pendingInterruption(s_.ctx) == kTermUnknown && !(s_.elapsedSeconds() > s_.timeLimit)) return false;
    return interruptedOrLimited(s_.iterations);
}

bool RunBase::interruptedOrLimited(int32_t k) {
    const int32_t interruption = pendingInterruption(s_.ctx);
    if (interruption == kTermCtrlC) {
        log(kRunDebug, "CTRL-C captured. \n");
        end(kTermCtrlC, 0);
        return true;
    }
    if (interruption == kTermStopRequested) {
        end(kTermStopRequested, 0);
        return true;
    }
    if (s_.elapsedSeconds() > s_.timeLimit) {
        log(kRunDebug, "Time limit reached. \n");
        end(kTermTimeLimit, 0);
        return true;
    }
    if (k >= p_.maxIterations && k >= 1) {
        log(kRunDebug, "Maximum iterations reached. \n");
        end(kTermIterationLimit, 0);
        return true;
    }
    return false;
}

// X := X + s I.
void addIdentity(SdpBlockStructure& X, double s) {
    for (int32_t b = 1; b <= X.blockCount; ++b) {
        SdpDataBlock& blk = X.blocks[b];
        blk.uniformValue = kSdpUniformGeneral;
        for (int32_t i = 1; i <= blk.order; ++i) {
            if (blk.kind == SdpBlockKind::Dense)
                blk.data[int64_t(i - 1) * blk.order + (i - 1)] += s;
            else
                blk.data[i] += s;
        }
    }
}

}  // namespace Tarvo::sdpips
