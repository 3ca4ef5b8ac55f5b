// The augmented-Lagrangian SDP solver: its start (the identity), the fixed Schur matrix
// O = [<A_i, A_j>] formed, scaled and factorised once, the y-solves with it and the loop of
// symmetric Gauss-Seidel sweeps with the multiplier update.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/RunControl.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsLinSolKolmSpd.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/solver/TvxSdpBase.h"
#include "ipm/solver/TvxSdpFirstOrder.h"

namespace Tarvo {
namespace {

constexpr int32_t kCategory = 4;
constexpr int32_t kLevel = 6;
constexpr int32_t kStatusNormal = 10002;
constexpr int32_t kStepsPerIteration = 20;
constexpr int32_t kLinearSolveFailed = -8003;
constexpr int32_t kSchurAnalysisFailed = -8000;
constexpr int32_t kSchurGivenUp = -8222;
constexpr int32_t kBreakdown = -8280;

void fatalOn(int code, int line) {
    if (code != 0) ipsFatal(kTvxSdpAlsUnit, line, code);
}

double norm2(int32_t m, const double* v) { return m > 0 ? cblas_dnrm2(m, v + 1, 1) : 0.0; }

// Rows of the largest dense block per member of the BLAS team of the first-order steps.
constexpr int32_t kOrderPerThread = 200;

// The BLAS team for the first-order steps on X: one thread per kOrderPerThread rows of its
// largest block, at least 1 and at most `threads`. Each step eigen-decomposes every dense
// block, and the tridiagonal reduction of an order-n block opens a parallel region per
// column: on a small block a team spends more in its barriers than it gains, and on a
// loaded machine each barrier can wait a time slice for a member that lost its core, which
// stretches one unpolled step (and the answer to Ctrl-C) to seconds.
int32_t firstOrderTeam(const SdpBlockStructure& X, int32_t threads) {
    int32_t largest = 1;
    for (int32_t k = 1; k <= X.blockCount; ++k) largest = std::max(largest, X.blocks[k].order);
    return std::clamp(largest / kOrderPerThread, 1, std::max(threads, 1));
}

// The factor's non-zero count (one triangle with the diagonal) and operation count of the
// analysed pattern; a back end that keeps neither raises TvxFatalError -1.
void factorStatistics(TvxIpsLinSol* solver, int64_t& nonzeros, double& flops) {
    const auto* kolm = dynamic_cast<const TvxIpsLinSolKolmSpd*>(solver);
    if (!kolm) ipsFatal(kTvxSdpAlsUnit, __LINE__, -1);
    nonzeros = kolm->info.factorNonzeros;
    flops = double(kolm->info.factorFlops);
}

// O := M M' as the lower triangle by columns (M is m x N by columns, row i = vec(A_i)).
int gramMatrix(const TvxMatCmp& M, TvxMatCmp& O) {
    const int32_t m = M.rows, N = M.cols;
    TvxMatCmp* Mt = nullptr;
    if (const int code = M.transpose(&Mt, 1)) return code;
    AlignedPtr<TvxMatCmp> transposed(Mt);
    if (!Mt) {
        // No entries at all: the diagonal of zeros.
        if (const int code = O.resize(m, m, m)) return code;
        for (int32_t i = 0; i < m; ++i) {
            O.starts[i] = i;
            O.indices[i] = i;
            O.values[i] = 0.0;
        }
        if (m > 0) O.starts[m] = m;
        return 0;
    }
    const int32_t size = std::max(std::max(m, N), 1);
    AlignedArray<double> ones(ipsAllocArray<double>(size)), work(ipsAllocArray<double>(size)),
        zeros(ipsAllocArray<double>(size)), scattered(ipsAllocArray<double>(size)),
        compact(ipsAllocArray<double>(size));
    AlignedArray<int32_t> keepDiagonal(ipsAllocArray<int32_t>(std::max(m, 1)));
    if (!ones || !work || !zeros || !scattered || !compact || !keepDiagonal) return -2;
    std::fill_n(ones.get(), size, 1.0);
    std::fill_n(zeros.get(), size, 0.0);
    std::fill_n(keepDiagonal.get(), std::max(m, 1), 1);
    M.multiplyADAt(Mt, O, work.get(), ones.get(), keepDiagonal.get(), 1, nullptr, nullptr);
    double* w = work.get();
    double* s = scattered.get();
    double* c = compact.get();
    M.multiplyADAtNumeric(Mt, O, ones.get(), zeros.get(), &w, &s, &c, 0, nullptr, nullptr);
    return 0;
}

// An identity matrix within 1e-4: diagonal, every stored value near the first and that
// value near 1.
bool nearIdentity(const TvxMatCmp& O, const int32_t* diagonal, int32_t count) {
    if (O.isDiagonal() != 1 || count == 0) return false;
    const double first = O.values[diagonal[0]];
    for (int32_t k = 0; k < count; ++k)
        if (std::fabs(O.values[diagonal[k]] - first) > 1e-4) return false;
    return std::fabs(first - 1.0) <= 1e-4;
}

}  // namespace

TvxSdpAls::~TvxSdpAls() {
    SdpEigenBlockMatrix::free(eigen);
    ipsFreeArray(eigenVector);
}

int TvxSdpAls::iterate() {
    if (flags <= 0 || !(flags & kIpsMainLoop)) ipsFatal(kTvxSdpAlsUnit, __LINE__, -1);
    return runAlm();
}

int32_t TvxSdpAls::startKind(int32_t type) { return firstOrderStartKind(type, kTvxSdpAlsUnit); }

int TvxSdpAls::prepare() {
    if (const int code = TvxSdpBase::prepare()) return code;
    return allocateEigenWork(eigen, eigenVector);
}

int TvxSdpAls::freeWork() {
    const int code = TvxSdpBase::freeWork();
    SdpEigenBlockMatrix::free(eigen);
    ipsFreeArray(eigenVector);
    return code;
}

void TvxSdpAls::makeStartingPoint(int32_t) { identityStart(); }

int TvxSdpAls::solveForY(const SdpBlockStructure& x, double* yOut, const SdpBlockStructure& z, double t,
                         TvxIpsLinSol* linSol, int32_t identity, SdpBlockStructure& work, double* q, double* r,
                         int32_t qCurrent, const double* D, int32_t* outStatus) {
    const int32_t m = constraintCount;
    TvxIpsLinSys* system = currentLinSys();
    if (system) {
        system->formClock->startAll();
        system->factorizeClock->startAll();
        system->solveClock->startAll();
    }
    auto stopClocksOf = [&] {
        if (!system) return;
        system->formClock->stopRunning();
        system->factorizeClock->stopRunning();
        system->solveClock->stopRunning();
    };
    if (!qCurrent) {
        sdpConstraintApply(m, constraintLists, x, q);
        for (int32_t i = 1; i <= m; ++i) q[i] -= rhs[i];
        negateVector(m, q + 1);
    }
    sdpMatCombine(1.0, objectiveMatrix, -1.0, z, work);
    sdpConstraintApply(m, constraintLists, work, r);
    for (int32_t i = 1; i <= m; ++i) r[i] = (r[i] + t * q[i]) * D[i];
    if (identity) {
        for (int32_t i = 1; i <= m; ++i) yOut[i] = r[i];
    } else if (m > 0) {
        int32_t solveStatus = 0;
        const int code = linSol->solve(ctx, &schurSparse, r + 1, 1, yOut + 1, 0, &solveStatus);
        if (code != 0 || solveStatus != kStatusNormal) {
            stopClocksOf();
            *outStatus = solveStatus;
            return code;
        }
    }
    for (int32_t i = 1; i <= m; ++i) yOut[i] *= D[i];
    *outStatus = kStatusNormal;
    stopClocksOf();
    return 0;
}

int TvxSdpAls::formSchurMatrix(TvxIpsLinSol** linSolOut, int32_t* identity, int32_t* method) {
    TvxMessenger* out = ctx->messenger;
    const int32_t m = constraintCount;
    *identity = 0;
    *method = sdpParams.denseFactorMethod;
    sdpMatIdentity(workMatrices[3]);
    if (m == 0) {
        // No constraint: y stays empty.
        *identity = 1;
        return 0;
    }
    {
        TvxMatCmp M(nullptr);
        if (const int code = sdpVectorizeConstraints(m, constraintLists, objectiveMatrix, M)) return code;
        if (const int code = gramMatrix(M, schurSparse)) return code;
    }
    const BlasThreadGuard threads(numThreads);

    linSysHolder->approach = kLinSysSid;
    TvxIpsLinSys* system = linSysHolder->current();
    TvxIpsLinSol* linSol = system ? system->linSol : nullptr;
    if (!linSol) ipsFatal(kTvxSdpAlsUnit, __LINE__, -1);
    *linSolOut = linSol;
    linSol->initialised = 1;
    if (linSol->hasInit() == 1)
        if (const int code = linSol->init(ctx)) return code;
    int32_t st = 0;
    if (const int code = linSol->analyze(ctx, &schurSparse, &st, nullptr)) return code;
    if (out) out->printf(kCategory, kLevel, "Sparse solver analysis status: %d\n", st);
    if (st != kStatusNormal) return kSchurAnalysisFailed;
    int64_t factorNonzeros = 0;
    double flops = 0.0;
    factorStatistics(linSol, factorNonzeros, flops);
    if (out) {
        const double mm = double(m) * double(m);
        out->printf(kCategory, kLevel, " - Dim. of SC matrix      : %d\n", m);
        out->printf(kCategory, kLevel, " - Density of factor      : %.4f\n",
                    m > 0 ? (2.0 * double(factorNonzeros) - m) / mm : 0.0);
        out->printf(kCategory, kLevel, " - FLOPs                  : %.4f\n", flops);
    }

    int32_t* diagonal = workIndices;
    double* saved = workVectors[3];
    double* D = eigenVector;
    int32_t count = 0;
    schurSparse.findDiagonalPositions(diagonal, &count);
    double minDiag = 1e20, maxDiag = -1e20, sum = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        const double v = schurSparse.values[diagonal[k]];
        saved[k + 1] = v;
        minDiag = std::min(minDiag, v);
        maxDiag = std::max(maxDiag, v);
        sum += v * v;
    }
    const double diagnrm = std::sqrt(sum);
    const double root = std::sqrt(double(std::max(m, 1)));
    std::vector<double> factors(size_t(std::max(m, 1)));
    for (int32_t i = 1; i <= m; ++i) D[i] = 1.0;

    double N = 0.0, shift = 0.0, added = 0.0;
    int32_t attempt = 0;
    *method = sdpParams.denseFactorMethod;
    for (;;) {
        shift = N * 1e-17 * diagnrm / root;
        if (diagnrm > 0.0) {
            while (shift + minDiag <= 0.0) {
                ++attempt;
                if (N == 0.0) {
                    N = 0.1;
                    shift = 1e-18 * diagnrm / root;
                } else {
                    N *= 100.0;
                    shift *= 10.0;
                }
            }
            if (out) out->printf(kCategory, 4, "diagnrm is %.10e, adding diagadd %.10e \n", diagnrm, shift);
        }
        for (int32_t k = 0; k < count; ++k) schurSparse.values[diagonal[k]] += shift - added;
        added = shift;
        if (out) {
            out->printf(kCategory, kLevel, "BGN scale O.\n");
            out->printf(kCategory, 4, "Diag [%e, %e].\n", minDiag, maxDiag);
        }
        // The factors of this scaling multiply those of the earlier ones: a retry scales the
        // already scaled O again, and y must be scaled back by the whole product.
        fatalOn(computeMatCmpScaling(schurSparse, sdpParams.scaling, factors.data(), factors.data(), sdpParams.eqNorm,
                                     diagonal),
                __LINE__);
        for (int32_t i = 1; i <= m; ++i) D[i] *= factors[size_t(i - 1)];
        if (out) out->printf(kCategory, kLevel, "END scale O.\n");
        if (nearIdentity(schurSparse, diagonal, count)) {
            if (out) out->printf(kCategory, 4, "Scaled SC matrix is an identity matrix -- skip Cholesky factorization.\n");
            *identity = 1;
            return 0;
        }
        if (out) out->printf(kCategory, kLevel, "BGN Cholesky O.\n");
        fatalOn(linSol->factorize(ctx, &schurSparse, &st), __LINE__);
        if (out) out->printf(kCategory, 4, "Sparse solver factorization status: %d\n", st);
        if (st == kStatusNormal) {
            if (out) out->printf(kCategory, kLevel, "END Cholesky O.\n");
            return 0;
        }
        if (out) out->printf(kCategory, kLevel, "Factorization of the system matrix failed!\n");
        if (attempt > 5 || *method == 2) break;
        switch (attempt) {
            case 0: *method = 1; N = 10.0; break;
            case 1:
            case 2: *method = 1; N *= 100.0; break;
            case 3: *method = sdpParams.denseFactorMethod2; N = 0.0; break;
            case 4: *method = sdpParams.denseFactorMethod2; N = 10.0; break;
            default: *method = sdpParams.denseFactorMethod3; N *= 100.0; break;
        }
        ++attempt;
    }
    if (out) out->printf(kCategory, kLevel, "Factorization of the system matrix failed, giving up. \n");
    terminationCode = kTermNumerical;
    status = kSchurGivenUp;
    return 0;
}

double TvxSdpAls::stepWork() const {
    // Flops of one step: two eigen-decompositions of the argument's blocks (with vectors),
    // the block algebra, the constraint products and the two solves. An eigen-decomposition
    // reaches the dense kernels' speed only on large blocks: its reduction to tridiagonal
    // form is half matrix-vector work, which dominates a small block; its weight falls from
    // the scalar rate at order 60 to the dense rate at order 250 and above.
    double dense = 0.0, vector = 8.0 * double(storedEntryCount);
    for (int32_t k = 1; k <= objectiveMatrix.blockCount; ++k) {
        const double d = objectiveMatrix.blocks[k].order;
        if (objectiveMatrix.blocks[k].kind == SdpBlockKind::Dense) {
            const double weight = std::clamp(std::pow(60.0 / d, 1.6), kDenseKernelWeight, 1.0);
            dense += weight * 9.0 * d * d * d;
            vector += 20.0 * d * d;
        } else {
            vector += 20.0 * d;
        }
    }
    vector += 8.0 * double(schurSparse.nnz) + 20.0 * constraintCount;
    return (dense + vector) * kSecondsPerFlop + 2e-5;
}

int TvxSdpAls::runAlm() {
    TvxMessenger* out = ctx->messenger;
    const int32_t m = constraintCount;
    TvxSdpIpsParams& p = sdpParams;
    applyFirstOrderTolerances(*this);
    p.perturbation = 0;
    p.scaling = 1;
    p.dualFeasType = 1;
    p.gapType = 0;
    p.gapTweak = 0;
    p.sparsityLevel = 1;
    p.admmUseCg = 0;
    p.debugLevel = 0;
    status = kIpsStatusNeutral;
    terminationCode = kTermUnknown;
    resultClass = ENM_SOL_STATUS_NOT_AVAILABLE;
    iterations = 0;
    eigen.setPartialMode(0);

    SdpBlockStructure& W = workMatrices[0];
    SdpBlockStructure& T = workMatrices[1];
    SdpBlockStructure& R = workMatrices[2];
    SdpBlockStructure& U = workMatrices[3];
    // The certified point: X on the cone, y moved so that Z = C - A'(y) lies in it.
    SdpBlockStructure& Xc = workMatrices[4];
    SdpBlockStructure& Zc = workMatrices[5];
    double* yc = workVectors[4];
    double* q = workVectors[1];
    double* r = workVectors[2];
    double* D = eigenVector;
    TvxIpsLinSol* linSol = nullptr;
    runClock->startAll();

    const int32_t team = firstOrderTeam(X, numThreads);
    const int result = ipsStatusOf([&] {
        const BlasThreadGuard teamGuard(team);
        if (out) {
            const bool accelerated = modelColumnCount > 100000 && modelColumnCount != 250000 && modelColumnCount != 360000;
            out->printf(kCategory, kLevel, "BGN ALM (%s) for SDP.\n",
                        accelerated ? "with acceleration" : "without acceleration");
        }
        normB = norm2(m, rhs);
        purePrimalFeasibility = normC == 0.0 ? 1 : 0;
        pureDualFeasibility = normB == 0.0 ? 1 : 0;
        if (out && purePrimalFeasibility) out->printf(kCategory, kLevel, "This is a pure primal feasibility problem.\n");
        if (out && pureDualFeasibility) out->printf(kCategory, kLevel, "This is a pure dual feasibility problem.\n");

        double inner = 0.0;
        auto measureGap = [&] {
            recomputeObjectives(X, y, 1.0);
            return relativeGap(primalObjective, dualObjective, 0.0, 1.0);
        };
        double mu = sdpComplementarityMu(X, Z, &inner);
        double G = measureGap();
        double Up = primalInfeasibility(X, 1.0, q, 1);
        double V = dualInfeasibility(y, Z, 1.0, R, 1);
        saveBestIterate(X, Z, y, 1.0, 0.0);
        double beta = 1e100;
        FirstOrderDualCertificate certificate;
        certificate.prepare(*this);
        // The measures of the certified point of the current iterate (they also become the
        // reported objectives): X projected onto the cone where it leaves it, the dual
        // certified.
        double Gc = 0.0, Uc = 0.0, Vc = 0.0;
        std::vector<double> scratch;
        auto certify = [&] {
            sdpMatCopy(X, Xc);
            for (int32_t k = 1; k <= Xc.blockCount; ++k) projectBlockOntoCone(Xc.blocks[k]);
            for (int32_t i = 0; i <= m; ++i) yc[i] = y[i];
            primalObjective = primalObjectiveOf(Xc, &inner, 1.0, 1);
            Uc = primalInfeasibility(Xc, 1.0, r, 1);
            const FirstOrderDualCertificate::Measures c = certificate.certify(
                *this, yc, Zc, T,
                [&](int32_t k, double shift) { return denseBlockDefinite(Zc.blocks[k], shift, scratch); });
            dualObjective = c.dualObjective;
            Gc = c.gap;
            Vc = c.certified ? c.dualInfeasibility : std::numeric_limits<double>::infinity();
        };

        int32_t identity = 0, method = 0;
        fatalOn(formSchurMatrix(&linSol, &identity, &method), __LINE__);
        if (status == kSchurGivenUp) return 0;
        FirstOrderProgress progress(interiorWorkEstimate(*this));
        const double work = stepWork();
        printIterationHeader();
        printIterationLine(iterations, primalObjective, dualObjective, Up, V, G, mu);

        int32_t initFreq = 50;
        ctx->params->getInteger("Ips/Action/DispOptGen/InitFreq", initFreq);
        double t = problemClass == kSdpClassBoundedOffDiagonal ? 1.0 : 1e4;
        double j = 1.0;
        int64_t lastCertified = -5;
        auto end = [&](int32_t termination, const char* text) {
            if (out && text) out->printf(kCategory, kLevel, "%s", text);
            terminationCode = termination;
            status = 0;
        };
        for (int64_t k = 0;; ++k) {
            // The iterate meets the tolerances, or its certified point does (tested at the
            // end of every iteration): the certified point is the answer.
            const bool pure = purePrimalFeasibility || pureDualFeasibility;
            const bool plain = G <= p.gapFeasTol && Up <= p.primalFeasTol && V <= p.dualFeasTol;
            if (!pure && ((plain && k >= lastCertified + 5) || (k > 0 && k % kStepsPerIteration == 0))) {
                lastCertified = k;
                certify();
                keepBestFirstOrderIterate(*this, beta, Gc, Uc, Vc, 0.0, U, Xc, Zc, yc);
                if (toleranceRatio(p, Gc, Uc, Vc) <= 1.0) {
                    sdpMatCopy(Xc, X);
                    sdpMatCopy(Zc, Z);
                    for (int32_t i = 0; i <= m; ++i) y[i] = yc[i];
                    if (out) out->printf(kCategory, 5, "Done.\n");
                    terminationCode = kTermOptimal;
                    resultClass = ENM_SOL_STATUS_OPTIMAL;
                    status = 0;
                    return 0;
                }
                // A run that at its present rate cannot meet the tolerances within the
                // interior point's work ends for the hand-over.
                if (mayHandOver && k % kStepsPerIteration == 0 && progress.handOver(toleranceRatio(p, Gc, Uc, Vc)))
                    return end(kTermSlowConvergence, "Progress too slow for the tolerances. \n"), 0;
            } else if (pure && plain) {
                if (out) out->printf(kCategory, 5, "Done.\n");
                terminationCode = kTermOptimal;
                resultClass = ENM_SOL_STATUS_OPTIMAL;
                status = 0;
                return 0;
            }
            // The interruptions include the time limit on the solver's clock; its own clock
            // is tested after them.
            if (const int32_t interruption = pendingInterruption(ctx); interruption != kTermUnknown)
                return end(interruption, interruption == kTermCtrlC       ? "CTRL-C captured. \n"
                                         : interruption == kTermTimeLimit ? "Time limit reached. \n"
                                                                          : nullptr),
                       0;
            if (elapsedSeconds() > timeLimit) return end(kTermTimeLimit, "Time limit reached. \n"), 0;
            if (iterations >= p.maxIterations && iterations >= 1)
                return end(kTermIterationLimit, "Maximum iterations reached. \n"), 0;
            double bestUp = Up, bestV = V;
            if (finishFeasibilityProblem(&Up, &V, &bestUp, &bestV)) return 0;

            if (k >= 1 && problemClass != kSdpClassBoundedOffDiagonal) {
                // A'(y) + Z = R + C from the last measures.
                sdpMatSumInto(R, 1.0, objectiveMatrix, U);
                const double rho = sdpMatNormF(U) / sdpMatNormF(X);
                if ((iterations + 1) % 10 == 0) {
                    const double c = 1.0 + 1.0 / j;
                    t = std::max(std::min(rho, c * t), t / c);
                    j += 1.0;
                }
            }

            int32_t st = 0;
            fatalOn(solveForY(X, y, Z, t, linSol, identity, W, q, r, 1, D, &st), __LINE__);
            auto failedY = [&] {
                if (out) out->printf(kCategory, kLevel, "Failed to compute y(S, X). \n");
                status = kLinearSolveFailed;
                terminationCode = kTermNumerical;
            };
            if (st != kStatusNormal) {
                failedY();
                return 0;
            }
            sdpMatCopy(objectiveMatrix, W);
            sdpConstraintAdjoint(m, y, constraintLists, T);
            sdpMatAccumulate(-1.0, T, -t, X, W);
            int32_t eigenStatus = kStatusNormal;
            fatalOn(sdpEigenDecompose(W, T, eigen, team, &eigenStatus), __LINE__);
            if (eigenStatus == kStatusNormal) sdpProjectPsd(W, Z, T, eigen, team);
            if (eigenStatus != kStatusNormal) {
                if (out) out->printf(kCategory, kLevel, "Failed to update  S. \n");
                status = eigenStatus;
                terminationCode = kTermNumerical;
                return 0;
            }
            fatalOn(solveForY(X, y, Z, t, linSol, identity, W, q, r, 0, D, &st), __LINE__);
            if (st != kStatusNormal) {
                failedY();
                return 0;
            }
            sdpMatCopy(objectiveMatrix, W);
            sdpConstraintAdjoint(m, y, constraintLists, T);
            sdpMatAxpy(-1.0, T, W);
            sdpMatAccumulate(1.0 / t, Z, -1.0 / t, W, X);
            progress.addWork(work);

            mu = sdpComplementarityMu(X, Z, &inner);
            G = measureGap();
            if (out) {
                out->printf(kCategory, kLevel, "pobj is %.8e \n", primalObjective);
                out->printf(kCategory, kLevel, "dobj is %.8e \n", dualObjective);
                out->printf(kCategory, kLevel, "relgap is %.8e \n", G);
            }
            Up = primalInfeasibility(X, 1.0, q, 1);
            V = dualInfeasibility(y, Z, 1.0, R, 1);
            if (std::isnan(mu) || std::fabs(mu) > 1e100) {
                status = kBreakdown;
                terminationCode = kTermNumerical;
                return 0;
            }
            // Pure feasibility problems keep their best point by the plain measures; the
            // others by those of the certified point.
            if (pure) keepBestFirstOrderIterate(*this, beta, G, Up, V, 0.0, U);

            const int64_t steps = k + 1;
            iterations = int32_t(steps / kStepsPerIteration);
            if (steps % kStepsPerIteration == 0) {
                if (initFreq > 0 && iterations % initFreq == 0) printIterationHeader();
                printIterationLine(iterations, primalObjective, dualObjective, Up, V, G, mu);
            }
        }
    });
    if (result != 0) status = result;

    // The end sequence, whatever the reason.
    const int released = ipsStatusOf([&] {
        if (!linSol) return 0;
        TvxIpsLinSol* solver = currentLinSys() ? currentLinSys()->linSol : nullptr;
        if (solver && solver->initialised && solver->hasRelease() == 1) fatalOn(solver->release(ctx), __LINE__);
        if (solver) solver->initialised = 0;
        return 0;
    });
    if (released != 0) status = released;
    // The summary frees the iteration matrices before the solution is handed over.
    releaseAtHandOver = true;
    printSummary(status);
    releaseAtHandOver = false;
    return 0;
}

}  // namespace Tarvo
