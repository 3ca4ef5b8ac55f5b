// Measures of an SDP iterate (objectives, gap, complementarity, infeasibilities), the stops
// of pure feasibility problems, the infeasibility certificates, the saved best point, the
// hand-over to the framework's iterate, the projection step and the iteration log.
#include <cblas.h>

#include <algorithm>
#include <cmath>

#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsModel.h"
#include "ipm/solver/TvxSdpBase.h"
#include "ipm/solver/TvxSdpFirstOrder.h"

namespace Tarvo {
namespace {

constexpr int32_t kLogCategory = 4;
constexpr int32_t kLogLevel = 4;
// The projection refinement's progress lines and matrix dumps.
constexpr int32_t kDumpLevel = 6;
constexpr int32_t kRunLogCategory = 17;
constexpr int32_t kRunLogLevel = 3;
constexpr int32_t kStatusNormal = 10002;
// The plain primal certificate measure below this many infeasibility tolerances lets the
// certificate try its own Z.
constexpr double kCertificateBand = 1000.0;

[[noreturn]] void baseFault(int line, int code = -1) { ipsFatal(kTvxSdpBaseUnit, line, code); }

double norm2(int32_t m, const double* v) { return m > 0 ? cblas_dnrm2(m, v + 1, 1) : 0.0; }

}  // namespace

double TvxSdpBase::primalObjectiveOf(const SdpBlockStructure& x, double* inner, double s, int32_t modelSense) {
    *inner = sdpMatDot(objectiveMatrix, x);
    const double v = objectiveSense != 0 || modelSense == 0 ? objectiveOffset + *inner / s : objectiveOffset - *inner / s;
    return double(objectiveScaler) * v;
}

double TvxSdpBase::dualObjectiveOf(const double* yv, double* inner, double s, int32_t modelSense) {
    const int32_t m = constraintCount;
    *inner = m > 0 ? cblas_ddot(m, rhs + 1, 1, yv + 1, 1) : 0.0;
    const double v = objectiveSense != 0 || modelSense == 0 ? objectiveOffset + *inner / s : objectiveOffset - *inner / s;
    return double(objectiveScaler) * v;
}

double TvxSdpBase::relativeGap(double primal, double dual, double complementarity, double s) const {
    const double c = complementarity / (s * s);
    const double g = std::fabs(dual - primal);
    const double a = 0.5 * (std::fabs(primal) + std::fabs(dual));
    switch (sdpParams.gapType) {
        case 0: return std::max(0.0, g) / std::max(1.0, a);
        case 1: return std::max(0.0, c) / std::max(1.0, a);
        case -1: return std::max(0.0, std::max(c, g)) / std::max(1.0, a);
        case -2: return std::max(0.0, std::min(c, g)) / std::max(1.0, std::min(std::fabs(primal), std::fabs(dual)));
        default: baseFault(__LINE__);
    }
}

double TvxSdpBase::sdpComplementarityMu(const SdpBlockStructure& x, const SdpBlockStructure& z, double* inner) {
    *inner = sdpMatDot(x, z);
    return std::fabs(*inner) / totalOrder;
}

double TvxSdpBase::sdpHomogeneousMu(const SdpBlockStructure& x, const SdpBlockStructure& z, double t, double k,
                                    double* inner) {
    *inner = sdpMatDot(x, z) + t * k;
    return *inner / (totalOrder + 1.0);
}

double TvxSdpBase::primalInfeasibility(const SdpBlockStructure& x, double t, double* v, int32_t relative) {
    const int32_t m = constraintCount;
    sdpConstraintApply(m, constraintLists, x, v);
    for (int32_t i = 1; i <= m; ++i) v[i] = t * rhs[i] - v[i];
    const double norm = norm2(m, v);
    return relative != 0 ? norm / std::max(normB, 1.0) : norm;
}

double TvxSdpBase::dualInfeasibility(const double* yv, const SdpBlockStructure& z, double t, SdpBlockStructure& R,
                                     int32_t relative) {
    sdpConstraintAdjoint(constraintCount, yv, constraintLists, R);
    sdpMatAccumulate(1.0, z, -t, objectiveMatrix, R);
    if (sdpParams.debugLevel > 0 && ctx->messenger) {
        TvxMessenger& out = *ctx->messenger;
        double ySum = 0.0;
        for (int32_t i = 1; i <= constraintCount; ++i) ySum += yv[i];
        out.printf(kLogCategory, kLogLevel, "Sum of R_d is %.14e \n", Tvx_sdp_mat_sum(R));
        out.printf(kLogCategory, kLogLevel, "Sum of y is %.14e \n", ySum);
        out.printf(kLogCategory, kLogLevel, "Sum of Z is %.14e \n", Tvx_sdp_mat_sum(z));
        out.printf(kLogCategory, kLogLevel, "Sum of C is %.14e \n", Tvx_sdp_mat_sum(objectiveMatrix));
    }
    switch (sdpParams.dualFeasType) {
        case 0: {
            const double norm = sdpMatNormF(R);
            return relative != 0 ? norm / std::max(1.0, sdpMatNormF(objectiveMatrix)) : norm;
        }
        case 1: {
            const double sum = sdpMatNormSum(R);
            return relative != 0 ? sum / (maxAbsC + 1.0) : sum;
        }
        default: baseFault(__LINE__);
    }
}

void TvxSdpBase::computeDualFeasWithPerturbations(double progress, double base, SdpBlockStructure& E,
                                                  SdpBlockStructure& R) {
    sdpMatCombine(1.0, Z, -tau, objectiveMatrix, R);
    if (sdpParams.perturbation > 0) {
        sdpMatIdentity(E);
        const double d = progress > 1000.0 ? 1.0 : std::pow(progress / 1000.0, 1.5);
        sdpMatSumInto(R, -base * d, E, R);
        if (ctx->messenger)
            ctx->messenger->printf(kLogCategory, kLogLevel,
                                   "computeDualFeasWithPerturbations: Perturbing diagonals <%f>.\n", -base * d);
    }
    sdpConstraintAdjoint(constraintCount, y, constraintLists, E);
    sdpMatAddTo(E, R);
    if (sdpParams.debugLevel > 0 && ctx->messenger) {
        ctx->messenger->printf(kLogCategory, kLogLevel, "Sum of ATy is %e \n", Tvx_sdp_mat_sum(E));
        ctx->messenger->printf(kLogCategory, kLogLevel, "Sum of R_d is %e \n", Tvx_sdp_mat_sum(R));
    }
}

void TvxSdpBase::homogeneousGapResidual(const SdpBlockStructure& x, const double* yv, double k, double* g) {
    double by = 0.0, cx = 0.0;
    (void)dualObjectiveOf(yv, &by, 1.0, 1);
    cx = sdpMatDot(objectiveMatrix, x);
    *g = by - cx - k;
}

void TvxSdpBase::recomputeObjectives(const SdpBlockStructure& x, const double* yv, double t) {
    double inner = 0.0;
    primalObjective = primalObjectiveOf(x, &inner, t, 1);
    dualObjective = dualObjectiveOf(yv, &inner, t, 1);
}

int TvxSdpBase::finishFeasibilityProblem(double* p, double* q, double* bestP, double* bestQ) {
    const bool primalCase = purePrimalFeasibility == 1 && *p < sdpParams.primalFeasTol;
    const bool dualCase = !primalCase && pureDualFeasibility == 1 && *q < sdpParams.dualFeasTol;
    if (!primalCase && !dualCase) return 0;
    TvxMessenger* out = ctx->messenger;
    const double n = totalOrder;
    SdpBlockStructure& identity = workMatrices[0];
    sdpMatIdentity(identity);
    if (primalCase) {
        if (out) out->printf(kLogCategory, kLogLevel, "Got primal feasibility, so stopping.\n");
        for (int32_t i = 1; i <= constraintCount; ++i) y[i] = 0.0;
        const double trace = sdpMatDot(X, identity);
        double f = sdpParams.dualFeasTol / (200.0 * std::sqrt(n));
        if (sdpParams.gapFeasTol < f * trace) f = 0.005 * sdpParams.gapFeasTol / trace;
        sdpMatIdentity(Z);
        sdpMatScale(Z, f);
    } else {
        if (out) out->printf(kLogCategory, kLogLevel, "Got dual feasibility, so stopping.\n");
        double* v = workVectors[0];
        sdpConstraintApply(constraintCount, constraintLists, identity, v);
        const double trace = sdpMatDot(identity, Z);
        double f = sdpParams.dualFeasTol / (200.0 * norm2(constraintCount, v));
        if (sdpParams.gapFeasTol < f * trace) f = 0.005 * sdpParams.gapFeasTol / trace;
        sdpMatIdentity(X);
        sdpMatScale(X, f);
    }
    *p = primalInfeasibility(X, tau, workVectors[0], 1);
    *q = dualInfeasibility(y, Z, tau, workMatrices[0], 1);
    *bestP = std::min(*bestP, *p);
    *bestQ = std::min(*bestQ, *q);
    recomputeObjectives(X, y, tau);
    if (out) {
        if (primalCase)
            out->printf(kLogCategory, kLogLevel, "(Primal feasible) New best solution, %e \n",
                        *p / sdpParams.primalFeasTol);
        else
            out->printf(kLogCategory, kLogLevel, "(Dual feasible) New best solution, %e \n",
                        *q / sdpParams.dualFeasTol);
    }
    terminationCode = kTermOptimal;
    resultClass = primalCase ? ENM_SOL_STATUS_PRIM_FEAS : ENM_SOL_STATUS_DUAL_FEAS;
    status = 0;
    return 1;
}

int TvxSdpBase::checkInfeasibilityCertificates(double primalMeasure, double dualMeasure) {
    if (!(tau / kappa < 0.001 || (tau == 1.0 && kappa == 1.0))) return 0;
    TvxMessenger* out = ctx->messenger;
    if (out) out->printf(kLogCategory, kLogLevel, "Primal certificate: ||A'(y)+Z|| / a'*y is %e \n", primalMeasure);
    // Near the tolerance, the certificate with its own Z in place of the iterate's.
    if (!(primalMeasure < sdpParams.infeasTol) && primalMeasure < kCertificateBand * sdpParams.infeasTol &&
        shiftedPrimalCertificate()) {
        primalMeasure = 0.5 * sdpParams.infeasTol;
        if (out) out->printf(kLogCategory, kLogLevel, "Primal certificate with Z = -A'(y) + d I: %e \n", primalMeasure);
    }
    if (primalMeasure < sdpParams.infeasTol) {
        if (out) out->printf(kLogCategory, kLogLevel, "Declaring primal infeasibility.\n");
        double h = 0.0;
        (void)dualObjectiveOf(y, &h, 1.0, 1);
        for (int32_t i = 1; i <= constraintCount; ++i) y[i] /= h;
        sdpMatCopy(Z, workMatrices[0]);
        sdpMatScale(workMatrices[0], 1.0 / h);
        sdpMatCopy(workMatrices[0], Z);
        terminationCode = kTermInfeasible;
        resultClass = ENM_SOL_STATUS_PRIM_INFEAS_CER;
        status = 0;
        return 1;
    }
    if (out) out->printf(kLogCategory, kLogLevel, "Dual certificate: ||A(X)||/<C_,X>=%e\n", dualMeasure);
    if (!(dualMeasure < sdpParams.infeasTol)) return 0;
    if (out) out->printf(kLogCategory, kLogLevel, "Declaring dual infeasibility.\n");
    const double cx = sdpMatDot(objectiveMatrix, X);
    sdpMatScale(X, -1.0 / cx);
    terminationCode = kTermUnbounded;
    resultClass = ENM_SOL_STATUS_DUAL_INFEAS_CER;
    status = 0;
    return 1;
}

bool TvxSdpBase::shiftedPrimalCertificate() {
    double h = 0.0;
    (void)dualObjectiveOf(y, &h, 1.0, 1);
    if (!(h > 0.0) || !std::isfinite(h) || totalOrder <= 0) return false;
    if (!certificateWork.blocks && SdpBlockStructure::allocateLike(objectiveMatrix, certificateWork) != 0) return false;
    SdpBlockStructure& W = certificateWork;
    sdpConstraintAdjoint(constraintCount, y, constraintLists, W);
    sdpMatScale(W, -1.0);
    const double delta = 0.5 * sdpParams.infeasTol * h / std::sqrt(double(totalOrder));
    for (int32_t k = 1; k <= W.blockCount; ++k) {
        SdpDataBlock& b = W.blocks[k];
        if (b.kind == SdpBlockKind::Dense) {
            if (!denseBlockDefinite(b, delta, certificateScratch_)) return false;
        } else {
            for (int32_t i = 1; i <= b.order; ++i)
                if (!(b.data[i] + delta > 0.0)) return false;
        }
    }
    sdpMatCopy(W, Z);
    for (int32_t k = 1; k <= Z.blockCount; ++k) {
        SdpDataBlock& b = Z.blocks[k];
        const bool dense = b.kind == SdpBlockKind::Dense;
        for (int32_t i = 0; i < b.order; ++i) b.data[dense ? size_t(i) * size_t(b.order) + size_t(i) : size_t(i) + 1] += delta;
    }
    return true;
}

void TvxSdpBase::saveBestIterate(const SdpBlockStructure& x, const SdpBlockStructure& z, const double* yv, double t,
                                 double k) {
    packBlockMatrix(x, bestX, "U", "U");
    packBlockMatrix(z, bestZ, "U", "U");
    for (int32_t i = 1; i <= constraintCount; ++i) bestY[i] = yv[i];
    bestTau = t;
    bestKappa = k;
    bestSaved = 1;
}

void TvxSdpBase::exportSolution(const SdpBlockStructure& x, const SdpBlockStructure& z, const double* yv, double t,
                                double k, TvxIpsIterate* iterate) {
    if (!iterate) baseFault(__LINE__);
    const TvxIpsModel* model = modelHolder ? modelHolder->model : nullptr;
    if (!model) baseFault(__LINE__);
    // The iterate of the statistics has no vectors during the iterations (setUp).
    if (!iterate->x)
        if (const int code = iterate->allocateVectors(ctx)) baseFault(__LINE__, code);
    // The block entries fill x and z of the iterate: the model's columns, then the slacks of
    // its bounded columns (the last diagonal block).
    int64_t entries = 0;
    for (int32_t b = 1; b <= objectiveMatrix.blockCount; ++b) {
        const SdpDataBlock& blk = objectiveMatrix.blocks[b];
        entries += blk.kind == SdpBlockKind::Dense ? int64_t(blk.order) * blk.order : blk.order;
    }
    if (entries > model->fullLength) baseFault(__LINE__);
    int64_t i = 0;
    for (int32_t b = 1; b <= objectiveMatrix.blockCount; ++b) {
        const SdpDataBlock& xb = x.blocks[b];
        const SdpDataBlock& zb = z.blocks[b];
        const int64_t n = xb.order;
        if (xb.kind == SdpBlockKind::Diagonal) {
            for (int64_t l = 1; l <= n; ++l, ++i) {
                iterate->x[i] = xb.data[l];
                iterate->z[i] = zb.data[l];
            }
        } else if (xb.kind == SdpBlockKind::Dense) {
            for (int64_t l = 0; l < n * n; ++l, ++i) {
                iterate->x[i] = xb.data[l];
                iterate->z[i] = zb.data[l];
            }
        } else {
            baseFault(__LINE__);
        }
    }
    // The rows of the model; the duals of the bound rows are the slacks' Z above.
    const int32_t rows = std::min(constraintCount, model->m);
    if (iterate->y != yv + 1) copyDoubleVector(rows, yv + 1, 1, iterate->y, 1);
    if (flags > 0 && (flags & kIpsSelfDual)) {
        if (iterate->tauView) iterate->tauView[0] = t;
        if (iterate->kappaView) iterate->kappaView[0] = k;
    }
}

void TvxSdpBase::projectionResiduals(const SdpBlockStructure& x, const double* yv, double t, double* v,
                                     SdpBlockStructure& W, double* g) {
    const int32_t m = constraintCount;
    sdpConstraintApply(m, constraintLists, x, v);
    for (int32_t i = 1; i <= m; ++i) v[i] -= t * rhs[i];
    sdpConstraintAdjoint(m, yv, constraintLists, W);
    sdpMatAxpy(-t, objectiveMatrix, W);
    double by = 0.0;
    (void)dualObjectiveOf(yv, &by, 1.0, 1);
    *g = by - sdpMatDot(objectiveMatrix, x);
}

int TvxSdpBase::coneProjectionStep(const SdpBlockStructure& xt, const double* yv, double t, SdpEigenBlockMatrix& E,
                                   SdpBlockStructure& W, SdpBlockStructure& D, SdpBlockStructure& PX, double* v) {
    // Its progress lines and matrices go to the messenger at the debug level.
    TvxMessenger* out = ctx->messenger;
    auto note = [&](const char* text) {
        if (out) out->printf(kLogCategory, kDumpLevel, "%s", text);
    };
    note("Perform eigendecomposition\n");
    int32_t eigenStatus = kStatusNormal;
    const int result = sdpEigenDecompose(xt, W, E, numThreads, &eigenStatus);
    if (result != 0) return result;
    if (eigenStatus != kStatusNormal) return 0;
    note("Done.\n");
    sdpMatPrint(xt, "X", 0, out, kLogCategory, kDumpLevel);
    sdpEigenPrint(E, "eigen(X)", out, kLogCategory, kDumpLevel);
    note("Started cone projection.\n");
    sdpProjectPsd(xt, PX, W, E, numThreads);
    const double positive = std::max(0.0, t);
    sdpMatPrint(PX, "Proj(X)", 0, out, kLogCategory, kDumpLevel);
    if (out) out->printf(kLogCategory, kDumpLevel, "Proj(t) = %e\n", positive);
    note("Compute Q ( y; proj(X); t ).\n");
    double g = 0.0;
    projectionResiduals(PX, yv, positive, v, W, &g);
    sdpMatAccumulate(-1.0, PX, 1.0, xt, W);
    const double scale = std::fabs(t);
    for (int32_t i = 1; i <= constraintCount; ++i) v[i] /= scale;
    sdpMatScale(W, 1.0 / scale);
    const double gN = (g - positive + t) / scale;
    sdpMatPrint(W, "NR_d", 0, out, kLogCategory, kDumpLevel);
    if (out) out->printf(kLogCategory, kDumpLevel, "Nr_g = %.4E\n", gN);
    note("Started derivative.\n");
    int32_t derivativeStatus = kStatusNormal;
    sdpProjectPsdDerivative(xt, PX, W, D, E, &derivativeStatus, numThreads);
    if (derivativeStatus != kStatusNormal) return 0;
    note("Done.\n");
    sdpMatPrint(PX, "D Proj_X (\\tilde{X})", 0, out, kLogCategory, kDumpLevel);
    if (out) out->printf(kLogCategory, kDumpLevel, "D Proj_K (t) = %e\n", std::max(0.0, t));
    return result;
}

// ---- Small operations --------------------------------------------------------------------

double TvxSdpBase::primalResidualNorm(const SdpBlockStructure& x, double* v, int32_t scaled) {
    return primalInfeasibility(x, 1.0, v, scaled);
}

double TvxSdpBase::dualResidualNorm(const double* yv, const SdpBlockStructure& z, SdpBlockStructure& W,
                                    int32_t relative) {
    return dualInfeasibility(yv, z, 1.0, W, relative);
}

double TvxSdpBase::primalCertificateMeasure(double x, const SdpBlockStructure& W, SdpBlockStructure& U) {
    if (!(x > ctx->zeroTolerance)) return ctx->infinity;
    sdpMatSumInto(W, tau, objectiveMatrix, U);
    return sdpMatNormF(U) / x;
}

double TvxSdpBase::dualCertificateMeasure(double x, const double* v, double* w) {
    if (!(x < -ctx->zeroTolerance)) return ctx->infinity;
    double largest = 0.0;
    for (int32_t i = 1; i <= constraintCount; ++i) {
        w[i] = v[i] - tau * rhs[i];
        largest = std::max(largest, std::fabs(w[i]));
    }
    return largest / (-x);
}

void TvxSdpBase::printIterationHeader() {
    if (!ctx->messenger) return;
    ctx->messenger->printf(kRunLogCategory, kRunLogLevel,
                           " Iter         PrimObj         DualObj PrimFea DualFea  GapFea      Mu   Time\n");
    ctx->messenger->flush();
}

void TvxSdpBase::printIterationLine(int32_t iteration, double p, double d, double primalFeas, double dualFeas,
                                    double gap, double mu) {
    if (!ctx->messenger) return;
    const double t = printedSeconds();
    ctx->messenger->printf(kRunLogCategory, kRunLogLevel, "%5d %+15.8E %+15.8E %6.1E %6.1E %6.1E %6.1E %6.*fs\n",
                           iteration, p, d, primalFeas, dualFeas, gap, mu, timeDecimals(t), t);
    ctx->messenger->flush();
}

}  // namespace Tarvo
