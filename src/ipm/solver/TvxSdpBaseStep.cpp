// Step lengths of the SDP interior-point iterations: the Lanczos bounds of both steps, their
// combination with tau and kappa in the self-dual method, the back-tracking that keeps the
// trial matrices positive definite, the equalising of the two steps and the final gap tweak.
#include <cblas.h>

#include <algorithm>
#include <cmath>

#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxSdpIpsLinSys.h"
#include "ipm/model/TvxSdpIpsMath.h"
#include "ipm/solver/TvxSdpBase.h"
#include "ipm/solver/TvxSdpStepLength.h"

namespace Tarvo {
namespace {

constexpr int32_t kStepCategory = 4;
constexpr int32_t kStepLevel = 6;
constexpr int32_t kMaxCuts = 100;

// t such that v + t dv stays non-negative for the homogeneous scalars (at most 1).
double scalarStepBound(double v, double dv) { return dv < 0.0 ? std::min(v / -dv, 1.0) : 1.0; }

// trial := base + alpha d; then the trial's Cholesky factor in `into` (which may be trial itself).
bool factorsAlong(const SdpBlockStructure& base, double alpha, const SdpBlockStructure& d, SdpBlockStructure& trial,
                  SdpBlockStructure& into) {
    sdpMatSumInto(base, alpha, d, trial);
    if (&into != &trial) sdpMatCopy(trial, into);
    return sdpMatCholesky(into, "U") == 0;
}

// Cuts alpha by r until accepted(alpha) holds, at most 100 times, logging each cut and a
// failure for the named side ("primal" or "dual"). True when a step was accepted.
template <class Accepted>
bool cutUntilAccepted(TvxMessenger* out, const char* side, double r, double& alpha, Accepted&& accepted) {
    for (int32_t k = 0; k < kMaxCuts; ++k) {
        if (accepted(alpha)) return true;
        alpha *= r;
        if (out) out->printf(kStepCategory, kStepLevel, "Reducing %s step; <%d> iterations.\n", side, k);
    }
    if (out)
        out->printf(kStepCategory, kStepLevel, "Failed to find a valid %s step after <%d> iterations.\n", side,
                    kMaxCuts);
    return false;
}

}  // namespace

int32_t TvxSdpBase::homogeneousStepLengths(int32_t n, const SdpBlockStructure& dX, const SdpBlockStructure& dZ,
                                           SdpBlockStructure& M, SdpBlockStructure& S, SdpBlockStructure& T,
                                           const SdpBlockStructure& px, const SdpBlockStructure& pz, double f,
                                           int32_t equal, double& alphaP, double& alphaD) {
    TvxMessenger* out = ctx ? ctx->messenger : nullptr;
    double* const* w = workVectors + 7;
    double* const basis = stepLengthBasis(n);
    if (const int32_t r = lanczosStepLength(out, n, dX, M, S, T, px, w[0], w[1], w[2], f, sdpParams.stepScalarPrimal,
                                            alphaP, basis))
        return r;
    if (const int32_t r = lanczosStepLength(out, n, dZ, M, S, T, pz, w[0], w[1], w[2], f, sdpParams.stepScalarDual,
                                            alphaD, basis))
        return r;
    const double t = std::min(scalarStepBound(tau, dtau), scalarStepBound(kappa, dkappa));
    const double scale = std::min(sdpParams.stepScalarPrimal, f);
    alphaP = scale * std::min(alphaP, t);
    alphaD = scale * std::min(alphaD, t);
    if (equal) alphaP = alphaD = std::min(alphaP, alphaD);
    return 0;
}

void TvxSdpBase::rescaleSeparateSteps(int32_t m, const SdpBlockStructure& x, const SdpBlockStructure& z, double t,
                                      double k, const SdpBlockStructure& dX, const SdpBlockStructure& dZ, double dt,
                                      double dk, SdpBlockStructure& trialX, SdpBlockStructure& trialZ, double* trialY,
                                      double& alphaP, double& alphaD) {
    if (alphaP == alphaD) return;
    const double common = std::min(alphaP, alphaD);
    sdpMatSumInto(x, alphaP, dX, trialX);
    sdpMatSumInto(z, alphaD, dZ, trialZ);
    const double tauP = t + alphaP * dt, tauD = t + alphaD * dt;
    const double ratio = tauP / tauD;
    if (!(ratio >= 0.2 && ratio <= 5.0)) {
        alphaP = alphaD = common;
        return;
    }
    const double tauMin = std::min(tauP, tauD);
    const double kappaSep = k + (tauP <= tauD ? alphaD : alphaP) * dk;
    if (tauP > tauMin) sdpMatScale(trialX, tauMin / tauP);
    if (tauD > tauMin) {
        sdpMatScale(trialZ, tauMin / tauD);
        cblas_dscal(m, tauMin / tauD, trialY + 1, 1);
    }
    const double order = double(totalOrder) + 1.0;
    const double muSeparate = (sdpMatDot(trialX, trialZ) + kappaSep * tauMin) / order;
    sdpMatSumInto(x, common, dX, trialX);
    sdpMatSumInto(z, common, dZ, trialZ);
    const double muCommon = (sdpMatDot(trialX, trialZ) + (t + common * dt) * (k + common * dk)) / order;
    if (1.4 * muSeparate > muCommon) alphaP = alphaD = common;
}

void TvxSdpBase::applyHomogeneousStep(int32_t m, const SdpBlockStructure& x, const SdpBlockStructure& z, double t,
                                      double k, const double* yv, const SdpBlockStructure& dX,
                                      const SdpBlockStructure& dZ, double dt, double dk, const double* dy,
                                      SdpBlockStructure& newX, SdpBlockStructure& newZ, double& newTau,
                                      double& newKappa, double* newY, double alphaP, double alphaD) {
    sdpMatSumInto(x, alphaP, dX, newX);
    sdpMatSumInto(z, alphaD, dZ, newZ);
    for (int32_t i = 1; i <= m; ++i) newY[i] = yv[i] + alphaD * dy[i];
    if (alphaP == alphaD) {
        newTau = t + alphaP * dt;
        newKappa = k + alphaP * dk;
        return;
    }
    const double tauD = t + alphaD * dt, tauP = t + alphaP * dt;
    newTau = std::min(tauP, tauD);
    newKappa = k + (tauP == newTau ? alphaD : alphaP) * dk;
    if (tauP != newTau) sdpMatScale(newX, newTau / tauP);
    if (tauD != newTau) {
        sdpMatScale(newZ, newTau / tauD);
        cblas_dscal(m, newTau / tauD, newY + 1, 1);
    }
}

int32_t TvxSdpBase::backtrackToInterior(const SdpBlockStructure& x, const SdpBlockStructure& z, const double* yv,
                                        const SdpBlockStructure& dX, const SdpBlockStructure& dZ, const double* dy,
                                        SdpBlockStructure& trialX, SdpBlockStructure& trialZ, double* trialY,
                                        SdpBlockStructure& scratch, double r, double& alphaP, double& alphaD) {
    TvxMessenger* out = ctx ? ctx->messenger : nullptr;
    if (!cutUntilAccepted(out, "primal", r, alphaP,
                          [&](double a) { return factorsAlong(x, a, dX, trialX, scratch); }))
        return 0;
    return cutUntilAccepted(out, "dual", r, alphaD, [&](double a) {
               for (int32_t i = 1; i <= constraintCount; ++i) trialY[i] = yv[i] + a * dy[i];
               return factorsAlong(z, a, dZ, trialZ, scratch);
           })
               ? 1
               : 0;
}

void TvxSdpBase::alignStepLengths(int32_t primal, int32_t dual, const SdpBlockStructure& dX, const double* dy,
                                  double& alphaP, double& alphaD) {
    if (alphaP == alphaD) return;
    if (primal && alphaP > alphaD && sdpMatDot(objectiveMatrix, dX) > 0.0) alphaP = alphaD;
    if (dual && alphaD > alphaP && cblas_ddot(constraintCount, rhs + 1, 1, dy + 1, 1) != 0.0) alphaD = alphaP;
}

int32_t TvxSdpBase::backtrackHomogeneous(const SdpBlockStructure& x, const SdpBlockStructure& z, double t, double k,
                                         const SdpBlockStructure& dX, const SdpBlockStructure& dZ, double dt,
                                         double dk, SdpBlockStructure& scratch, double r, double& alphaP,
                                         double& alphaD) {
    TvxMessenger* out = ctx ? ctx->messenger : nullptr;
    const double floor = std::min(1e-96, ctx ? ctx->tolerance1 : 1e-11);
    if (!cutUntilAccepted(out, "primal", r, alphaP, [&](double a) {
            return factorsAlong(x, a, dX, scratch, scratch) && isFiniteAbove(t + a * dt, floor);
        }))
        return 0;
    return cutUntilAccepted(out, "dual", r, alphaD,
                            [&](double a) {
                                return factorsAlong(z, a, dZ, scratch, scratch) && isFiniteAbove(k + a * dk, floor);
                            })
               ? 1
               : 0;
}

int32_t TvxSdpBase::gapTweak(double g, SdpBlockStructure& E, SdpBlockStructure& M, SdpBlockStructure& S,
                             SdpBlockStructure& T, SdpBlockStructure& packed) {
    const int32_t m = constraintCount;
    const double beta = cblas_dnrm2(m, rhs + 1, 1);
    if (!(beta > 0.0) || !(g < 0.0)) return 0;
    // The bound needs the inverse factor of Z itself: Z not positive definite, no tweak.
    sdpMatCopy(Z, M);
    if (sdpMatCholesky(M, "U") != 0) return 0;
    if (sdpMatInvertFactor(M, T, numThreads, "U", sdpParams.useTrmm) != 0) return 0;
    packBlockMatrix(T, packed, "U", "U");
    // y + alpha b needs Z - alpha E with E = sum_i b_i A_i to keep A'(y) + Z = C: the step
    // along -E that keeps Z positive semidefinite, at most the one that closes the gap.
    sdpConstraintAdjoint(m, rhs, constraintLists, E);
    sdpMatScale(E, -1.0);
    double alpha = 0.0;
    double* const* w = workVectors + 7;
    TvxMessenger* out = ctx ? ctx->messenger : nullptr;
    const int32_t result = lanczosStepLength(out, totalOrder, E, M, S, T, packed, w[0], w[1], w[2], 1.0,
                                             -g / (beta * beta), alpha, stepLengthBasis(totalOrder));
    if (result != 0) return result;
    if (out) out->printf(kStepCategory, kStepLevel, "tweak: alpha is %e \n", alpha);
    cblas_daxpy(m, alpha, rhs + 1, 1, y + 1, 1);
    sdpMatAxpy(alpha, E, Z);
    return 0;
}

}  // namespace Tarvo
