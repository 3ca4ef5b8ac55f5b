// Starting points of the SDP solvers and the run summary with the six DIMACS measures.
#include <algorithm>
#include <cmath>

#include "core/RunControl.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {
namespace {

constexpr int32_t kStartCategory = 5;
constexpr int32_t kStartLevel = 6;
constexpr int32_t kSummaryCategory = 17;
constexpr int32_t kStatusNormal = 10002;

// Entry (i, i), 1-based, of a block of either kind.
double& diagonalEntry(SdpDataBlock& b, int32_t i) {
    return b.kind == SdpBlockKind::Dense ? b.data[int64_t(i - 1) * b.order + (i - 1)] : b.data[i];
}

// The smallest eigenvalue of a decomposed matrix: dense blocks their first (whole spectrum),
// diagonal blocks their signed entries; the largest double when there is none.
double smallestEigenvalue(const SdpEigenBlockMatrix& E) {
    double smallest = 1.7976931348623157e308;
    for (int32_t k = 1; k <= E.blockCount; ++k) {
        const SdpEigenBlock& e = E.blocks[k];
        for (int32_t i = 1; i <= e.order; ++i) {
            const double value = e.kind == SdpBlockKind::Dense ? e.eigenvalues[i] : e.eigenvectors[i] * e.eigenvalues[i];
            if (value != kSdpEigenUnset) smallest = std::min(smallest, value);
        }
    }
    return smallest;
}

}  // namespace

// ---- Starting points ---------------------------------------------------------------------

void TvxSdpBase::makeStartingPoint(int32_t kind) {
    TvxMessenger* out = ctx->messenger;
    const int32_t m = constraintCount;
    const double n = totalOrder;
    auto scaledIdentity = [](SdpBlockStructure& M, double s) {
        sdpMatIdentity(M);
        sdpMatScale(M, s);
    };
    switch (kind) {
        case kSdpStartBisection:
        case kSdpStartMaxCut: {
            const bool bisection = kind == kSdpStartBisection;
            if (out)
                out->printf(kStartCategory, kStartLevel, bisection ? "Generated starting point for [BISECTION] problems.\n"
                                                                   : "Generated starting point for [MAX-CUT] problems.\n");
            if (objectiveMatrix.blockCount < 1) ipsFatal(kTvxSdpBaseUnit, __LINE__, -1);
            sdpMatZero(X);
            sdpMatCopy(objectiveMatrix, Z);
            SdpDataBlock& x = X.blocks[1];
            SdpDataBlock& z = Z.blocks[1];
            const int32_t order = std::min(x.order, m);
            for (int32_t i = 1; i <= order; ++i) {
                diagonalEntry(x, i) = bisection ? std::max(rhs[i], 1.0) : rhs[i];
                double& zi = diagonalEntry(z, i);
                zi += normC;
                if (bisection) zi = std::max(zi, 1.0);
            }
            for (int32_t i = 1; i <= m; ++i) y[i] = -normC;
            // tau and kappa stay as prepare left them (1 and 0), except that the self-dual
            // iteration needs a positive kappa to start from: it gets the trivial start's 1.
            if (flags > 0 && (flags & kIpsSelfDual) && !(kappa > 0.0)) kappa = 1.0;
            return;
        }
        case kSdpStartTrivial:
            if (out) out->printf(kStartCategory, kStartLevel, "Generated a [trivial] starting point.\n");
            scaledIdentity(X, sdpParams.startingScalar);
            scaledIdentity(Z, sdpParams.startingScalar);
            break;
        case kSdpStartAggressive:
        case kSdpStartAggressiveAlt: {
            if (out) out->printf(kStartCategory, kStartLevel, "Generated an [aggressive] starting point.\n");
            // Norms of the constraint matrices; an off-diagonal entry stands for two.
            double D = 0.0, E = 0.0;
            for (int32_t i = 1; i <= m; ++i) {
                double sum = 0.0;
                for (const SdpConstraintBlock* rec = constraintLists[i]; rec; rec = rec->next)
                    for (int32_t p = 1; p <= rec->entryCount; ++p)
                        sum += rec->values[p] * rec->values[p] * (rec->rows[p] == rec->cols[p] ? 1.0 : 2.0);
                const double norm = std::sqrt(sum);
                D = std::max(D, norm);
                E = std::max(E, (std::fabs(rhs[i]) + 1.0) / (norm + 1.0));
            }
            E *= n;
            const double L = (std::max(D, normC) + 1.0) / std::sqrt(n);
            if (flags > 0 && (flags & kIpsPrimalDual)) {
                scaledIdentity(X, 10.0 * E);
                scaledIdentity(Z, 10.0 * L);
                double* v = workVectors[0];
                sdpConstraintApply(m, constraintLists, X, v);
                double vNorm = 0.0;
                for (int32_t i = 1; i <= m; ++i) vNorm += v[i] * v[i];
                vNorm = std::sqrt(vNorm);
                double w = (normB + 1.0) * m / (vNorm + 1.0);
                double u = (normC + 1.0) * n / (sdpMatNormF(Z) + 1.0);
                auto clamp = [](double value) {
                    if (std::min(value, 10.0) <= 0.1) return 0.1;
                    return value >= 10.0 ? 10.0 : value;
                };
                w = clamp(w);
                u = clamp(u);
                if (u * w > 1.0) {
                    w = std::min(w, 1.0);
                    u = std::min(u, 1.0);
                }
                scaledIdentity(X, 9.5 * E * w);
                scaledIdentity(Z, 9.5 * L * u);
            } else {
                scaledIdentity(X, E);
                scaledIdentity(Z, 1.0 / L);
            }
            break;
        }
        default: ipsFatal(kTvxSdpBaseUnit, __LINE__, -1);
    }
    for (int32_t i = 1; i <= m; ++i) y[i] = 0.0;
    tau = 1.0;
    kappa = 1.0;
}

// ---- Summary -----------------------------------------------------------------------------

void TvxSdpBase::printSummary(int32_t finalStatus) {
    double nu = 0.0;
    ctx->params->getNumber("Ips/Action/StopConic/NearFeasFac", nu);
    if (const int code = selectIpsStatAction(statHolder, ctx)) ipsFatal(kTvxSdpBaseUnit, __LINE__, code);
    TvxIpsStat* stat = currentStat();
    const int32_t m = constraintCount;
    const TvxSdpIpsParams& p = sdpParams;
    double* v = workVectors[0];
    SdpBlockStructure& W = workMatrices[0];

    if (terminationCode == kTermOptimal) {
        resultClass = ENM_SOL_STATUS_OPTIMAL;
        recomputeObjectives(X, y, tau);
    } else if (terminationCode < kTermInfeasible || terminationCode > kTermDualInfeasible) {
        // The run stopped without converging: report its best point (the current one when it
        // saved none).
        if (bestSaved) {
            unpackBlockMatrix(bestX, X, "U");
            unpackBlockMatrix(bestZ, Z, "U");
            for (int32_t i = 1; i <= m; ++i) y[i] = bestY[i];
            tau = bestTau;
            kappa = bestKappa;
        }
        recomputeObjectives(X, y, tau);
        double gap = relativeGap(primalObjective, dualObjective, sdpMatDot(X, Z) + tau * kappa, tau);
        if (p.gapType == 0 && p.gapTweak != 0 && purePrimalFeasibility == 0 && pureDualFeasibility == 0 && flags > 0 &&
            (flags & kIpsPrimalDual) && gapTweak()) {
            recomputeObjectives(X, y, tau);
            gap = relativeGap(primalObjective, dualObjective, sdpMatDot(X, Z) + tau * kappa, tau);
        }
        // The infeasibilities of the solution the point stands for (X, y, Z divided by tau,
        // as the objectives and the gap are): a homogeneous point with a small tau hides
        // them otherwise, and its solution was reported optimal beyond the tolerances.
        const double unscale = std::isfinite(tau) && tau > 0.0 ? 1.0 / tau : 1.0;
        const double N = primalInfeasibility(X, tau, v, 0) / std::max(normB, 1.0) * unscale;
        const double M = dualInfeasibility(y, Z, tau, W, 1) * unscale;
        if (gap < p.gapFeasTol && N < p.primalFeasTol && M < p.dualFeasTol) {
            terminationCode = kTermOptimal;
            resultClass = ENM_SOL_STATUS_OPTIMAL;
            status = 0;
        } else {
            const bool smallRatio = tau / kappa < 0.001;
            if (purePrimalFeasibility == 1) {
                const double Q = N / p.primalFeasTol;
                if (Q > 1.0 && nu > Q)
                    resultClass = ENM_SOL_STATUS_NEAR_OPTIMAL;
                else if (smallRatio && N < nu * p.infeasTol && primalObjective < 0.0)
                    resultClass = ENM_SOL_STATUS_NEAR_DUAL_INFEAS_CER;
            } else if (pureDualFeasibility == 0) {
                const double Q = std::max({M / p.dualFeasTol, N / p.primalFeasTol, gap / p.gapFeasTol});
                if (Q > 1.0 && Q < 10.0 * nu) {
                    resultClass = ENM_SOL_STATUS_NEAR_OPTIMAL;
                } else if (smallRatio) {
                    if (N < nu * p.infeasTol && primalObjective < 0.0) resultClass = ENM_SOL_STATUS_NEAR_DUAL_INFEAS_CER;
                    if (M < nu * p.infeasTol && dualObjective > 0.0) resultClass = ENM_SOL_STATUS_NEAR_PRIM_INFEAS_CER;
                }
            }
            if (pureDualFeasibility == 1) {
                const double Q = M / p.dualFeasTol;
                if (Q > 1.0 && nu > Q)
                    resultClass = ENM_SOL_STATUS_NEAR_OPTIMAL;
                else if (smallRatio && M < nu * p.infeasTol && dualObjective > 0.0)
                    resultClass = ENM_SOL_STATUS_NEAR_PRIM_INFEAS_CER;
            }
        }
    }
    // A homogeneous point that is a solution, not a certificate, is reported divided by tau,
    // so that the measures below and the hand-over describe the solution itself.
    if (resultClass < ENM_SOL_STATUS_PRIM_INFEAS_CER && std::isfinite(tau) && tau > 0.0 && tau != 1.0) {
        sdpMatScale(X, 1.0 / tau);
        sdpMatScale(Z, 1.0 / tau);
        for (int32_t i = 1; i <= m; ++i) y[i] /= tau;
        kappa /= tau;
        tau = 1.0;
    }
    // The iteration matrices the rest of the summary does not need go first (when the run
    // asks for it), then the smallest eigenvalue of X for the DIMACS errors of a point that
    // may leave the cone is found: the decomposition's storage is given back before the
    // hand-over's vectors take theirs.
    if (releaseAtHandOver) {
        releaseAtHandOver = false;
        releaseForHandOver();
    }
    const bool measureCone = resultClass < ENM_SOL_STATUS_PRIM_INFEAS_CER && iteratesStayInterior() != 1;
    int eigenCode = 0;
    int32_t eigenStatus = kStatusNormal;
    double lambda = 0.0;
    if (measureCone) {
        SdpEigenBlockMatrix E;
        if (X.allocateEigen(E) != 0) {
            SdpEigenBlockMatrix::free(E);
            ipsFatal(kTvxSdpBaseUnit, __LINE__, -2);
        }
        E.setPartialMode(0);
        eigenCode = sdpEigenDecompose(X, W, E, numThreads, &eigenStatus);
        if (eigenCode == 0 && eigenStatus == kStatusNormal) lambda = smallestEigenvalue(E);
        SdpEigenBlockMatrix::free(E);
    }
    TvxIpsIterate* iterate = stat ? stat->currentIterate : nullptr;
    exportSolution(X, Z, y, tau, kappa, iterate);
    iterate->normalizeHomogeneous(ctx);
    if (terminationCode >= kTermOptimal && terminationCode <= kTermDualInfeasible) printIterate(iterate);

    status = finalStatus;
    stopClocks(runClock);
    if (ctx->ctrlC) ctx->ctrlC->restore();
    stat->iterationCount = std::max(iterations, 0);
    iterations = stat->iterationCount + stat->previousIterations;

    TvxMessenger* out = ctx->messenger;
    if (out) {
        out->printf(kSummaryCategory, 3, "Terminated.\n");
        out->printf(kSummaryCategory, 3, " - Method             : %s.\n", methodName());
    }
    if (resultClass < ENM_SOL_STATUS_PRIM_INFEAS_CER) {
        recomputeObjectives(X, y, tau);
        double e2 = 0.0, e4 = 0.0;
        if (measureCone) {
            if (eigenCode != 0) ipsFatal(kTvxSdpBaseUnit, __LINE__, eigenCode);
            if (eigenStatus == kStatusNormal) {
                double bNorm1 = 0.0;
                for (int32_t i = 1; i <= m; ++i) bNorm1 += std::fabs(rhs[i]);
                if (lambda < 0.0) {
                    e2 = -lambda / (1.0 + bNorm1);
                    e4 = -lambda / (1.0 + maxAbsC);
                }
            }
        }
        const double D = 1.0 + std::fabs(primalObjective) + std::fabs(dualObjective);
        const double e1 = primalInfeasibility(X, tau, v, 0) / (1.0 + maxAbsB);
        sdpConstraintAdjoint(m, y, constraintLists, W);
        sdpMatAccumulate(-1.0, objectiveMatrix, 1.0, Z, W);
        const double e3 = sdpMatNormSum(W) / (1.0 + maxAbsC);
        const double e5 = std::fabs(dualObjective - primalObjective) / D;
        const double e6 = sdpMatDot(X, Z) / D;
        if (out) {
            out->printf(kSummaryCategory, 3, " - Primal objective   : %.13E\n", primalObjective);
            out->printf(kSummaryCategory, 3, " - Dual objective     : %.13E\n", dualObjective);
            out->printf(kSummaryCategory, 3, " - DIMACS             : %.4E %.4E %.4E %.4E %.4E %.4E\n", e1, e2, e3, e4,
                        e5, e6);
        }
    }
    if (!out) return;
    const double cpu = startClock->clocks[kClockCpu]->elapsed() + runClock->clocks[kClockCpu]->elapsed();
    const double wall = startClock->clocks[kClockWall]->elapsed() + runClock->clocks[kClockWall]->elapsed();
    out->printf(kSummaryCategory, 3, " - Num. threads       : %d\n", numThreads);
    out->printf(kSummaryCategory, 3, " - Num. iterations    : %d\n", stat->iterationCount);
    out->printf(kSummaryCategory, 3, " - Solver details     : %s\n", terminationText(terminationCode));
    out->printf(kSummaryCategory, 4, " - Solver code        : %d\n", terminationCode);
    out->printf(kSummaryCategory, 4, " - Solver time        : %7.2f sec (CPU), %7.2f sec (Wall)\n", cpu, wall);
    out->printf(kSummaryCategory, 4, " - Total time         : %7.2f sec (CPU), %7.2f sec (Wall)\n", cpu + ctx->timeOffset,
                wall + ctx->timeOffset);
    out->printf(kSummaryCategory, 2, "\n");
}

}  // namespace Tarvo
