// The Schur-complement system of the SDP interior-point iterations: its storage for the run,
// its formation, the regularisation, scaling and factorisation with the escalation after a
// failure, the solves and their refinement (iterative refinement and conjugate gradients,
// both computing residuals from the operator A(Q A'(v) P) without O).
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxSdpIpsLinSys.h"
#include "ipm/model/TvxSdpIpsMath.h"
#include "ipm/model/TvxSdpSchurKernels.h"
#include "ipm/solver/TvxSdpIps.h"

namespace Tarvo {
namespace {

constexpr int32_t kLogCategory = 4;
constexpr int32_t kLogLevel = 6;
constexpr int32_t kDetailLevel = 5;
constexpr int32_t kPcgCategory = 12;
constexpr int32_t kPcgLevel = 4;
constexpr int32_t kStatusNormal = 10002;
constexpr int32_t kStatusPending = 10001;
constexpr int32_t kStatusInvalid = 10003;
// Escalations after which a failing factorisation is given up.
constexpr int32_t kRetryBudget = 5;
// Passes of the regularisation loop before it gives up on a diagonal it cannot lift.
constexpr int32_t kRegularisationPasses = 400;
// The smallest tolerance of the tiny-pivot replacement (pivots up to 1e-18 are replaced).
constexpr double kLowestPivotTol = 1e12;
// Steps of an iterative refinement at most, whatever its gains.
constexpr int32_t kRefineStepCap = 100;

double norm2(int32_t n, const double* v) { return n > 0 ? cblas_dnrm2(n, v + 1, 1) : 0.0; }

// v := v * s entry by entry (1-based, n entries).
void scaleBy(int32_t n, double* v, const double* s) {
    for (int32_t i = 1; i <= n; ++i) v[i] *= s[i];
}

// The packed upper triangle of O row by row (positions i <= j).
void packUpperRows(int32_t m, int32_t ld, const double* O, double* packed) {
    int64_t at = 0;
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = i; j < m; ++j) packed[at++] = O[int64_t(j) * ld + i];
}
void unpackUpperRows(int32_t m, int32_t ld, double* O, const double* packed) {
    int64_t at = 0;
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = i; j < m; ++j) O[int64_t(j) * ld + i] = packed[at++];
}

}  // namespace

int TvxSdpIps::setUpSchurSystem(SdpSchurSystem& S, int32_t order) {
    TvxIpsLinSol* solver = nullptr;
    TvxIpsLinSys* system = nullptr;
    if (const int code = prepareSchurMatrix(solver, system)) return code;
    S.order = order;
    S.ld = schurOrder;
    S.sparse = sdpParams.sparsityLevel > 0 ? 1 : 0;
    S.solver = S.sparse ? solver : nullptr;
    S.system = S.sparse ? system : nullptr;
    S.dense = S.sparse ? nullptr : schurData;
    // The dense matrix is the system's whole order (the scaling reads its dimensions).
    if (!S.sparse && (!S.dense || S.ld != order || schurDense.cols != order)) ipsFatal(kTvxSdpIpsUnit, __LINE__, -1);
    const int64_t room = int64_t(order) + 1;
    S.diagonal.reset(ipsAllocArray<double>(room));
    S.scaling.reset(ipsAllocArray<double>(room));
    S.pivots.reset(ipsAllocArray<int32_t>(room));
    if (!S.diagonal || !S.scaling || !S.pivots) return -2;
    std::fill_n(S.scaling.get(), room, 1.0);
    if (S.sparse) {
        S.diagonalPositions.reset(ipsAllocArray<int32_t>(room));
        if (!S.diagonalPositions) return -2;
    }
    S.base = S.reg = S.applied = 0.0;
    S.retries = 0;
    S.method = sdpParams.denseFactorMethod;
    S.scalingKind = sdpParams.scaling;
    try {
        S.tables = sdpScBuildTables(objectiveMatrix, firstBlockRecord);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    return 0;
}

void TvxSdpIps::formSchur(SdpSchurSystem& S, int32_t lists, const SdpBlockStructure& P, const SdpBlockStructure& Q) {
    int code = 0;
    if (lists == constraintCount) {
        // The third scratch matrix holds nothing across the assembly: it takes the rows of P.
        SdpBlockStructure* room = scratch[2] != scratch[0] && scratch[2] != scratch[1] && scratch[2] != &P &&
                                          scratch[2] != &Q
                                      ? scratch[2]
                                      : nullptr;
        code = sdpScAssemble(lists, S.ld, constraintLists, firstBlockRecord, P, Q, S.sparse, S.dense, &schurSparse,
                             *scratch[0], *scratch[1], numThreads, sdpParams.parallelism, S.tables.get(), room);
        S.lowerIsMirror = code == 0 && !S.sparse;
    } else {
        S.lowerIsMirror = false;
        int64_t count = 0;
        double checksum = 0.0;
        code = sdpScAssembleSelfDual(lists, S.ld, constraintLists, firstBlockRecord, P, Q, tau, kappa, 1, 1.0, S.dense,
                                     &schurSparse, *scratch[0], *scratch[1], count, checksum, numThreads,
                                     sdpParams.parallelism, S.tables.get());
    }
    if (code != 0) ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
}

bool TvxSdpIps::factorSchurComplement(SdpSchurSystem& S, bool again) {
    TvxMessenger* out = ctx->messenger;
    const int32_t m = S.order;
    double* d = S.diagonal.get();
    // Step 1: the lower triangle keeps the untouched matrix (sparse: a copy of the values);
    // d its diagonal.
    if (!again) {
        if (S.sparse) {
            int32_t count = 0;
            schurSparse.findDiagonalPositions(S.diagonalPositions.get() + 1, &count);
            for (int32_t i = 1; i <= m; ++i) d[i] = i <= count ? schurSparse.values[S.diagonalPositions[i]] : 0.0;
            S.formed.reset(ipsAllocArray<double>(std::max(schurSparse.nnz, 1)));
            if (!S.formed) ipsFatal(kTvxSdpIpsUnit, __LINE__, -2);
            std::copy(schurSparse.values, schurSparse.values + schurSparse.nnz, S.formed.get());
        } else {
            if (!S.lowerIsMirror) mirrorUpperToLower(m, S.ld, S.dense, numThreads);
            S.lowerIsMirror = false;
            for (int32_t i = 1; i <= m; ++i) d[i] = S.dense[int64_t(i - 1) * S.ld + (i - 1)];
        }
        // Step 2.
        S.dmin = 1e20;
        S.dmax = -1e20;
        for (int32_t i = 1; i <= m; ++i) {
            S.dmin = std::min(S.dmin, d[i]);
            S.dmax = std::max(S.dmax, d[i]);
        }
        S.delta = norm2(m, d);
    }
    const double dmin = S.dmin, dmax = S.dmax, delta = S.delta;
    bool packedSaved = false;
    for (;;) {
        // Step 3: a copy the factorisation cannot reach, for methods that overwrite both
        // triangles and for a scaling that changes the whole square.
        const bool wholeSquare = S.method > 2 || S.scalingKind == kMatGenEquilibrate;
        packedSaved = false;
        if (!S.sparse && wholeSquare) {
            if (!S.packed) {
                S.packed.reset(ipsAllocArray<double>(int64_t(m) * (m + 1) / 2));
                if (!S.packed) ipsFatal(kTvxSdpIpsUnit, __LINE__, -2);
            }
            packUpperRows(m, S.ld, S.dense, S.packed.get());
            packedSaved = true;
        }
        // Step 4: the regularisation value.
        S.reg = liftRegularisation(S);
        if (out) out->printf(kLogCategory, kLogLevel, "diagnrm is %.14e. Now adding regularization: %.14e.\n", delta, S.reg);
        if (S.sparse) {
            // The formed values with the whole regularisation: a scaling of an earlier attempt
            // is not carried into this one.
            std::copy(S.formed.get(), S.formed.get() + schurSparse.nnz, schurSparse.values);
            for (int32_t i = 1; i <= m; ++i) schurSparse.values[S.diagonalPositions[i]] += S.reg;
            S.applied = S.reg;
        } else if (S.reg != 0.0) {
            // The dense diagonal (restored from d after every failure) with the regularisation:
            // an escalation regularises the dense system as it does the sparse one, and the
            // refinement measures its solutions against O itself.
            for (int32_t i = 0; i < m; ++i) S.dense[int64_t(i) * S.ld + i] += S.reg;
        }
        // Step 5: scaling.
        if (out) {
            out->printf(kLogCategory, kLogLevel, "BGN scale O.\n");
            out->printf(kLogCategory, kLogLevel, "Diag [%.14e, %.14e].\n", dmin, dmax);
        }
        if (const int code = scaleSchurMatrix(S.sparse, S.scalingKind, sdpParams.eqNorm, schurDense, schurSparse,
                                              S.scaling.get()))
            ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
        if (out) out->printf(kLogCategory, kLogLevel, "END scale O.\n");
        // Step 6: the factorisation.
        if (out) out->printf(kLogCategory, kLogLevel, "BGN Cholesky O.\n");
        bool factored = false;
        if (S.sparse) {
            int32_t status = 0;
            if (const int code = S.solver->factorize(ctx, &schurSparse, &status)) ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
            if (out) out->printf(kLogCategory, 4, "Sparse solver factorization status: %d\n", status);
            factored = status == kStatusNormal;
        } else {
            int32_t info = 0;
            if (const int code = factorDenseSchur(S, S.method, info))
                ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
            factored = info == 0;
        }
        if (factored) {
            if (out) out->printf(kLogCategory, kLogLevel, "END Cholesky O.\n");
            return true;
        }
        if (out) out->printf(kLogCategory, kLogLevel, "Cholesky factorization failed!\n");
        if (S.retries > kRetryBudget) {
            // Put the matrix back so that it is whole for whoever reads it next.
            if (!S.sparse) restoreSchurMatrix(S, packedSaved);
            return false;
        }
        prepareFactorRetry(S);
    }
}

int32_t TvxSdpIps::factorDenseSchur(SdpSchurSystem& S, int32_t method, int32_t& info) {
    return schurFactorDense(S.order, S.ld, S.dense, S.pivots.get(), &S.qrTau, method, info, numThreads,
                            S.pivotTolerance, &S.replacedPivot);
}

int32_t TvxSdpIps::factorTrialPoint(SdpBlockStructure& M) { return sdpMatCholesky(M, "U"); }

double TvxSdpIps::liftRegularisation(SdpSchurSystem& S) {
    const double root = std::sqrt(double(std::max(S.order, 1)));
    double reg = S.base * 1e-14 * S.delta / root;
    for (int32_t pass = 0; reg + S.dmin <= 0.0 && pass < kRegularisationPasses; ++pass) {
        ++S.retries;
        if (S.base != 0.0) {
            S.base *= 100.0;
            reg = std::max(reg * 10.0, 1e-15);
        } else {
            // A zero diagonal norm (a zero matrix) takes an absolute floor: without it the
            // value stayed 0 and the loop never ended.
            S.base = 0.1;
            reg = S.delta > 0.0 ? S.delta * 1e-15 / root : 1e-15;
        }
    }
    return reg;
}

int TvxSdpIps::prepareFactorRetry(SdpSchurSystem& S) {
    TvxSdpIpsParams& p = sdpParams;
    const int32_t k = S.retries, before = S.method;
    const bool packedCopy = !S.sparse && S.packed && (before > 2 || S.scalingKind == kMatGenEquilibrate);
    if (k == 0) {
        S.base = 0.1;
        S.method = 1;
        p.maxRefinementSteps = std::max(p.maxRefinementSteps, 10);
    } else if (k <= 2) {
        S.method = 1;
    } else if (k == 3) {
        S.base = 0.0;
        S.method = p.denseFactorMethod2;
        S.scalingKind = p.scaling2;
    } else if (k == 4) {
        S.base = 0.1;
        S.method = p.denseFactorMethod2;
        S.scalingKind = p.scaling2;
    } else {
        S.method = p.denseFactorMethod3;
        S.scalingKind = p.scaling2;
    }
    S.retries = k + 1;
    S.base *= 100.0;
    if (!S.sparse) restoreSchurMatrix(S, packedCopy);
    return 0;
}

bool TvxSdpIps::lowerPivotThreshold(SdpSchurSystem& S) {
    // Only a matrix scaled to a unit diagonal has a threshold that measures its pivots.
    if (S.sparse || !S.replacedPivot || S.pivotLoweringOff || S.method != kSchurCholeskyReplace ||
        S.scalingKind != kMatGenDiagonal || S.pivotTolerance <= kLowestPivotTol)
        return false;
    S.pivotTolerance *= 0.01;
    if (TvxMessenger* out = ctx->messenger)
        out->printf(kLogCategory, kLogLevel, "Replaced pivots lost the direction; pivot threshold %.1e.\n",
                    S.pivotTolerance * 1e-30);
    restoreSchurMatrix(S, S.packed && (S.method > 2 || S.scalingKind == kMatGenEquilibrate));
    return true;
}

void TvxSdpIps::raisePivotThreshold(SdpSchurSystem& S) {
    S.pivotTolerance *= 100.0;
    S.pivotLoweringOff = 1;
    if (TvxMessenger* out = ctx->messenger)
        out->printf(kLogCategory, kLogLevel, "The smaller threshold shortened the steps; pivot threshold %.1e.\n",
                    S.pivotTolerance * 1e-30);
    restoreSchurMatrix(S, S.packed && (S.method > 2 || S.scalingKind == kMatGenEquilibrate));
}

void TvxSdpIps::restoreSchurMatrix(SdpSchurSystem& S, bool packedCopy) {
    const int32_t m = S.order;
    if (packedCopy)
        unpackUpperRows(m, S.ld, S.dense, S.packed.get());
    else
        restoreUpperFromLower(m, S.ld, S.dense, numThreads);
    const double* d = S.diagonal.get();
    for (int32_t i = 1; i <= m; ++i) S.dense[int64_t(i - 1) * S.ld + (i - 1)] = d[i];
}

int TvxSdpIps::solveSchurSystem(SdpSchurSystem& S, const double* r, double* dy) {
    const int32_t m = S.order;
    const double* s = S.scaling.get();
    for (int32_t i = 1; i <= m; ++i) dy[i] = r[i] * s[i];
    if (S.sparse) {
        int32_t status = 0;
        if (const int code = S.solver->solve(ctx, &schurSparse, dy + 1, 1, dy + 1, 0, &status))
            ipsFatal(kTvxSdpIpsUnit, __LINE__, code);
        if (status != kStatusNormal) return kSdpSchurSolveFailed;
    } else if (schurSolveDense(m, S.ld, S.dense, dy, S.pivots.get(), S.qrTau, S.method, numThreads) != 0) {
        return kSdpSchurSolveFailed;
    }
    scaleBy(m, dy, s);
    return 0;
}

void TvxSdpIps::applyPatternProduct(int32_t m, const SdpBlockStructure& W, double* out, const SdpBlockStructure& P,
                                    const SdpBlockStructure& Q, SdpBlockStructure& F, SdpBlockStructure& G) {
    sdpPatternMultiplyLeft(1.0, 0.0, W, P, F, blockPatterns);
    sdpPatternProductOnPattern(1.0, 0.0, Q, F, G, blockPatterns);
    sdpConstraintApply(m, constraintLists, G, out);
}

void TvxSdpIps::applySchurOperator(int32_t m, const double* v, double* out, const SdpBlockStructure& P,
                                   const SdpBlockStructure& Q, SdpBlockStructure& E, SdpBlockStructure& F,
                                   SdpBlockStructure& G) {
    sdpConstraintAdjoint(m, v, constraintLists, E);
    applyPatternProduct(m, E, out, P, Q, F, G);
}

int TvxSdpIps::refineSchurSolve(SdpSchurSystem& S, const SdpBlockStructure& P, const SdpBlockStructure& Q,
                                SdpBlockStructure& E, SdpBlockStructure& F, SdpBlockStructure& G, const double* h,
                                double* dy, double* res, double* work, double* best) {
    TvxMessenger* out = ctx->messenger;
    const int32_t m = S.order;
    const double t = norm2(m, h) + 1.0;
    auto relativeError = [&] {
        applySchurOperator(m, dy, res, P, Q, E, F, G);
        for (int32_t i = 1; i <= m; ++i) res[i] = h[i] - res[i];
        return norm2(m, res) / t;
    };
    if (out) out->printf(kLogCategory, kLogLevel, "REFINEMENT: BGN.\n");
    double error = relativeError();
    std::copy(dy + 1, dy + m + 1, best + 1);
    if (out) out->printf(kLogCategory, kDetailLevel, "REFINEMENT: Initial relative error=%.10e.\n", error);
    // The best dy is kept at every gain; the loop ends after three steps without one, or,
    // once the error is a hundredth of the primal tolerance, after three steps that did not
    // halve it (a slowly converging refinement, as with a strongly regularised factor, is not
    // followed for gains that no longer matter).
    int32_t bestStep = 0, gainStep = 0;
    double gainError = error;
    for (int32_t k = 0; sdpParams.maxRefinementSteps >= 1 && k - gainStep < 3 && error > 1e-14 && k < kRefineStepCap;) {
        if (solveSchurSystem(S, res, work) != 0) return kSdpRefineSolveFailed;
        for (int32_t i = 1; i <= m; ++i) dy[i] += work[i];
        ++k;
        const double next = relativeError();
        if (next < error) {
            std::copy(dy + 1, dy + m + 1, best + 1);
            bestStep = k;
            error = next;
        }
        if (next < (gainError > 0.01 * sdpParams.primalFeasTol ? 1.0 : 0.5) * gainError) {
            gainStep = k;
            gainError = next;
        }
        if (out) out->printf(kLogCategory, kDetailLevel, "          : ITER=%d; relative error=%.10e.\n", k, error);
    }
    if (out) out->printf(kLogCategory, kDetailLevel, "REFINEMENT: Final relative error=%.10e; BestIter=%d.\n", error, bestStep);
    std::copy(best + 1, best + m + 1, dy + 1);
    if (out) out->printf(kLogCategory, kLogLevel, "REFINEMENT: END\n");
    return 0;
}

int TvxSdpIps::pcgSchurSolve(SdpSchurSystem& S, const SdpBlockStructure& P, const SdpBlockStructure& Q,
                             SdpBlockStructure& E, SdpBlockStructure& F, SdpBlockStructure& G, const double* h,
                             double* dy, double* res, double* work1, double* work2, double* work3, double* saved) {
    TvxMessenger* out = ctx->messenger;
    const int32_t m = S.order;
    if (out) out->printf(kLogCategory, kLogLevel, "PCG: BGN.\n");
    const double t = norm2(m, h) + 1.0;
    auto residualNorm = [&] {
        applySchurOperator(m, dy, res, P, Q, E, F, G);
        for (int32_t i = 1; i <= m; ++i) res[i] = h[i] - res[i];
        return norm2(m, res);
    };
    const double initial = residualNorm();
    const double* s = S.scaling.get();
    if (out) {
        out->printf(kLogCategory, kLogLevel, "workvec8 = %g %g %g % g %g \n", m >= 1 ? s[1] : 0.0, m >= 2 ? s[2] : 0.0,
                    m >= 3 ? s[3] : 0.0, m >= 4 ? s[4] : 0.0, m >= 5 ? s[5] : 0.0);
        out->printf(kLogCategory, kLogLevel, "Initial relerr=%.8E relrnorm=%g\n", initial / t, initial / t);
    }
    std::copy(dy + 1, dy + m + 1, saved + 1);
    if (out) out->printf(kLogCategory, kLogLevel, "Init  ||y||=%.14E\n", norm2(m, dy));
    double relerr = 0.0;
    int32_t status = 0;
    if (const int code = pcgIterate(S, sdpParams.maxRefinementSteps, P, Q, E, F, G, res, work1, work2, work3, 1e-14, t,
                                    relerr, dy, status))
        return code;
    if (out) out->printf(kLogCategory, kLogLevel, "Final ||y||=%.14E\n", norm2(m, dy));
    if (status == kStatusInvalid) std::copy(saved + 1, saved + m + 1, dy + 1);
    const double final = residualNorm();
    if (out) {
        out->printf(kLogCategory, kLogLevel, "Final relerr=%.8E relrnorm=%g\n", final / t, final / t);
        out->printf(kLogCategory, kLogLevel, "PCG: Comleted with status %d.\n", status);
    }
    return 0;
}

int TvxSdpIps::pcgIterate(SdpSchurSystem& S, int32_t limit, const SdpBlockStructure& P, const SdpBlockStructure& Q,
                          SdpBlockStructure& E, SdpBlockStructure& F, SdpBlockStructure& G, double* res, double* z,
                          double* p, double* q, double tol, double normaliser, double& relerr, double* y,
                          int32_t& pcgStatus) {
    TvxMessenger* out = ctx->messenger;
    const int32_t m = S.order;
    pcgStatus = kStatusPending;
    double rnorm = norm2(m, res);
    relerr = rnorm / normaliser;
    if (out)
        out->printf(kPcgCategory, kPcgLevel, "<PCG>: Iter=%4d relerr=%.14e ||dy||=%.14e alpha=%.14e.\n", 0, relerr,
                    norm2(m, y), 0.0);
    if (limit < 1) {
        if (out) out->printf(kPcgCategory, kPcgLevel, "<PCG>: Max iterations exceeded.\n");
    }
    double wPrevious = 0.0;
    for (int32_t i = 0; limit >= 1 && relerr > tol && i < limit; ++i) {
        if (solveSchurSystem(S, res, z) != 0) return kSdpRefineSolveFailed;
        const double w = cblas_ddot(m, res + 1, 1, z + 1, 1);
        if (i == 0) {
            std::copy(z + 1, z + m + 1, p + 1);
        } else {
            if (1e-15 * std::fabs(w) > std::fabs(wPrevious)) {
                if (out)
                    out->printf(kPcgCategory, kPcgLevel,
                                "<PCG>: Failed to perform PCG (due to increase tolerance in step 1, from <%.4E> to "
                                "<%.4E>).\n",
                                std::fabs(wPrevious), 1e-15 * std::fabs(w));
                return kSdpSchurSolveFailed;
            }
            const double beta = w / wPrevious;
            for (int32_t k = 1; k <= m; ++k) p[k] = z[k] + beta * p[k];
        }
        applySchurOperator(m, p, q, P, Q, E, F, G);
        const double kappaP = cblas_ddot(m, p + 1, 1, q + 1, 1);
        if (1e-15 * std::fabs(w) > std::fabs(kappaP)) {
            if (std::fabs(kappaP) >= 1e-30) {
                if (out)
                    out->printf(kPcgCategory, kPcgLevel,
                                "<PCG>: Failed to perform PCG (due to increase tolerance in step 2, from <%.4E> to "
                                "<%.4E>).\n",
                                std::fabs(kappaP), 1e-15 * std::fabs(w));
                return kSdpSchurSolveFailed;
            }
            if (i + 1 >= limit && out) out->printf(kPcgCategory, kPcgLevel, "<PCG>: Max iterations exceeded.\n");
            break;
        }
        const double alpha = w / kappaP;
        for (int32_t k = 1; k <= m; ++k) {
            y[k] += alpha * p[k];
            res[k] -= alpha * q[k];
        }
        rnorm = norm2(m, res);
        relerr = rnorm / normaliser;
        if (out)
            out->printf(kPcgCategory, kPcgLevel, "<PCG>: Iter=%4d relerr=%.14e ||dy||=%.14e alpha=%.14e.\n", i + 1,
                        relerr, norm2(m, y), alpha);
        wPrevious = w;
        if (i + 1 == limit && out) out->printf(kPcgCategory, kPcgLevel, "<PCG>: Max iterations exceeded.\n");
    }
    relerr = rnorm;
    pcgStatus = kStatusNormal;
    for (int32_t k = 1; k <= m; ++k)
        if (!std::isfinite(y[k])) {
            if (out) out->printf(kPcgCategory, kPcgLevel, "<PCG>: Generated an invalid solution.\n");
            pcgStatus = kStatusInvalid;
            break;
        }
    return 0;
}

}  // namespace Tarvo
