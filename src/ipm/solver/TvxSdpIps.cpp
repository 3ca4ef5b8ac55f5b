// The interior-point SDP solver: its start choice, the dispatch to the primal-dual or the
// homogeneous self-dual iterations, its work matrices, the model profile with the presets of
// the primal-dual iterations, the centring rules and the summary's gap tweak.
#include "ipm/solver/TvxSdpIps.h"

#include <algorithm>
#include <cmath>

#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsIterate.h"

namespace Tarvo {
namespace {

constexpr int32_t kProfileCategory = 0;
constexpr int32_t kProfileLevel = 4;
constexpr int32_t kLogCategory = 4;
constexpr int32_t kLogLevel = 6;
constexpr int32_t kStatusNormal = 10002;

}  // namespace

SdpSchurSystem::~SdpSchurSystem() { ipsAlignedFree(qrTau); }

void SdpSchurSystem::releaseArrays() {
    diagonal.reset();
    scaling.reset();
    packed.reset();
    pivots.reset();
    diagonalPositions.reset();
    formed.reset();
    ipsAlignedFree(qrTau);
    qrTau = nullptr;
    dense = nullptr;
}

TvxSdpIps::~TvxSdpIps() {
    SdpBlockStructure::free(ownScratch);
    SdpBlockStructure::free(runMatrix);
}

int TvxSdpIps::iterate() {
    if (flags <= 0 || !(flags & kIpsMainLoop)) ipsFatal(kTvxSdpIpsUnit, __LINE__, -1);
    if (flags & kIpsPrimalDual) return runPrimalDual();
    // The self-dual iterations need the matrices prepare gave the primal-dual ones less of.
    if ((flags & kIpsSelfDual) && dX1 == trialX) ipsFatal(kTvxSdpIpsUnit, __LINE__, -1);
    if (flags & kIpsSelfDual) return runSelfDual();
    ipsFatal(kTvxSdpIpsUnit, __LINE__, -1);
}

int32_t TvxSdpIps::startKind(int32_t type) {
    if (type != -1) return type;
    switch (problemClass) {
        case kSdpClassMaxCut: return constraintCount >= 1 && rhs[1] >= 0.1 ? kSdpStartMaxCut : kSdpStartTrivial;
        case kSdpClassBisection: return constraintCount >= 2 && rhs[2] >= 0.1 ? kSdpStartBisection : kSdpStartTrivial;
        case kSdpClassBoundedOffDiagonal:
        case kSdpClassUnitTrace:
        case kSdpClassUnitTraceDenseC: return kSdpStartTrivial;
        default: return denseBlockCount != 1 ? kSdpStartAggressive : kSdpStartTrivial;
    }
}

double TvxSdpIps::objectiveListSign() const {
    if (flags > 0 && (flags & kIpsSelfDual) && !(flags & kIpsPrimalDual)) return 1.0;
    return TvxSdpBase::objectiveListSign();
}

int TvxSdpIps::prepare() {
    profileSpectrum = ProfileSpectrum{};
    if (runsPrimalDual()) decomposeObjectiveForProfile();
    if (const int code = TvxSdpBase::prepare()) return code;
    if (SdpBlockStructure::allocateLike(objectiveMatrix, ownScratch) != 0) return -2;
    bindIterationMatrices();
    return 0;
}

int TvxSdpIps::freeWork() {
    const int code = TvxSdpBase::freeWork();
    SdpBlockStructure::free(ownScratch);
    SdpBlockStructure::free(runMatrix);
    return code;
}

bool TvxSdpIps::runsPrimalDual() const { return flags > 0 && (flags & kIpsPrimalDual); }

int32_t TvxSdpIps::extraWorkMatrixCount() const { return runsPrimalDual() ? 1 : 3; }

void TvxSdpIps::releaseForHandOver() {
    TvxSdpBase::releaseForHandOver();
    SdpBlockStructure::free(ownScratch);
    SdpBlockStructure::free(runMatrix);
}

void TvxSdpIps::bindIterationMatrices() {
    Zinv = &extraWorkMatrices[0];
    dX = &workMatrices[1];
    dZ = &workMatrices[2];
    trialX = &workMatrices[3];
    trialZ = &workMatrices[4];
    residual = &workMatrices[5];
    scratch[0] = &workMatrices[0];
    scratch[1] = threadWorkCount > 0 ? &threadWorkMatrices[0] : &ownScratch;
    scratch[2] = &ownScratch;
    if (threadWorkCount > 1) scratch[2] = &threadWorkMatrices[1];
    // The primal-dual corrector's K lives between the predicted point's last reading
    // (centring) and the step, which writes the trial point whole: it shares trialX. Its
    // dZ1 lives from its solve's refinement (the last use of the third scratch matrix in
    // the corrector) to its addition to dZ: it shares the third scratch matrix.
    dX1 = runsPrimalDual() ? trialX : &extraWorkMatrices[1];
    dZ1 = runsPrimalDual() ? scratch[2] : &extraWorkMatrices[2];
}

bool TvxSdpIps::gapTweak() {
    // The gap of the minimisation the solver runs: the reported objectives of a maximised
    // model have the other sign.
    double by = 0.0, cx = 0.0;
    (void)dualObjectiveOf(y, &by, 1.0, 1);
    (void)primalObjectiveOf(X, &cx, 1.0, 1);
    const double g = by - cx;
    SdpBlockStructure& packed = inverseFactorZ;
    return TvxSdpBase::gapTweak(g, *dZ, *scratch[0], *scratch[1], *scratch[2], packed) == 0 && g < 0.0;
}

// ---- Model profile and presets ---------------------------------------------------------

int TvxSdpIps::printProfile() {
    if (flags > 0 && (flags & kIpsPrimalDual)) return profileSdpModel();
    return 0;
}

namespace {

// Dense blocks up to this order are decomposed for the profile on one thread: the reduction
// to tridiagonal form makes one threaded matrix-vector product per column, and on a busy
// machine a team of threads waits a time slice at each of them (801 columns took 15 to 55 s
// on 6 threads, 0.13 s on one). Nothing polls for a stop inside the decomposition.
constexpr int32_t kProfileOneThreadOrder = 1200;

}  // namespace

void TvxSdpIps::decomposeObjectiveForProfile() {
    ProfileSpectrum& f = profileSpectrum;
    f.found = true;
    SdpEigenBlockMatrix eigen;
    SdpBlockStructure work;
    // The whole decomposition (mode 0) leaves the work matrix untouched.
    if (objectiveMatrix.allocateEigen(eigen) != 0 || SdpBlockStructure::allocateLike(objectiveMatrix, work) != 0) {
        f.noMemory = true;
    } else {
        eigen.setPartialMode(0);
        f.status = kStatusNormal;
        int32_t largest = 0;
        for (int32_t k = 1; k <= objectiveMatrix.blockCount; ++k)
            if (objectiveMatrix.blocks[k].kind == SdpBlockKind::Dense)
                largest = std::max(largest, objectiveMatrix.blocks[k].order);
        const int32_t threads = largest <= kProfileOneThreadOrder ? 1 : numThreads;
        f.code = sdpEigenDecompose(objectiveMatrix, work, eigen, threads, &f.status);
        if (f.code == 0 && f.status == kStatusNormal) {
            f.minEig = eigen.minEigenvalue();
            f.rank = eigen.rankRatio(1);
        }
    }
    SdpBlockStructure::free(work);
    SdpEigenBlockMatrix::free(eigen);
}

int TvxSdpIps::profileSdpModel() {
    TvxMessenger* out = ctx->messenger;
    if (!profileSpectrum.found) decomposeObjectiveForProfile();
    const ProfileSpectrum f = profileSpectrum;
    profileSpectrum = ProfileSpectrum{};
    if (f.noMemory) return -2;
    if (out) out->printf(kProfileCategory, kProfileLevel, "Started eigendecomposition.\n");
    if (f.code != 0) return f.code;
    if (out) out->printf(kProfileCategory, kProfileLevel, "Completed eigendecomposition.\n");
    const double rank = f.rank, minEig = f.minEig;
    double linMin, linMax, linAvg, sdMin, sdMax, sdAvg;
    objectiveMatrix.entryStatistics(linMin, linMax, linAvg, sdMin, sdMax, sdAvg);
    const int32_t m = constraintCount, n = totalOrder;
    const int32_t linear = diagonalBlockCount, cones = denseBlockCount;
    if (out) {
        out->printf(kProfileCategory, kProfileLevel, "Model profile.\n");
        out->printf(kProfileCategory, kProfileLevel, " - Num. rows        : %d\n", m);
        out->printf(kProfileCategory, kProfileLevel, " - Num. cols        : %d\n", n);
        out->printf(kProfileCategory, kProfileLevel, " - Num. linear cones: %d\n", linear);
        out->printf(kProfileCategory, kProfileLevel, " - Num. SDP cones   : %d\n", cones);
        out->printf(kProfileCategory, kProfileLevel, " - C matrix.\n");
        out->printf(kProfileCategory, kProfileLevel, "   - Rank/mineigen  : %.4E (%.4E)\n", rank, minEig);
        if (linear > 0)
            out->printf(kProfileCategory, kProfileLevel, "   - Lin Min/Max/Avg: %.6E; %.6E; %.6E\n", linMin, linMax,
                        linAvg);
        out->printf(kProfileCategory, kProfileLevel, "   - SD Min/Max/Avg : %.6E; %.6E; %.6E\n", sdMin, sdMax, sdAvg);
        if (sdMax == -1.0) out->printf(kProfileCategory, kProfileLevel, "   - Null SD objective.\n");
        out->printf(kProfileCategory, kProfileLevel, "   - SD Fnorm(C)    : %.8E\n", normC);
        out->printf(kProfileCategory, kProfileLevel, "   - Obj. sense     : Solver (%s), Original (%s)\n", "MIN",
                    objectiveSense != 0 ? "MIN" : "MAX");
        out->printf(kProfileCategory, kProfileLevel, "   - Obj. scaler    : %g (1 means no scaling)\n",
                    double(objectiveScaler));
    }
    TvxSdpIpsParams& p = sdpParams;
    p.denseFactorMethod = 1;
    // The presets of models without a dense objective and of the most general shapes. Their
    // gap is the larger of the complementarity and the objective gap: the smaller one let a
    // point whose complementarity had converged be reported optimal while its objectives were
    // still apart by the residual times a growing y (an ill-posed model), far beyond the gap
    // tolerance on the model itself.
    auto noDenseObjective = [&] {
        p.gapType = -1;
        p.dualFeasType = 0;
        p.correctorPrimalResidual = 1;
        p.correctorDualResidual = 0;
        p.skipDualResidualNewton = 0;
        p.perturbation = 2;
        p.scaling = 1;
        p.useTrmm = 0;
    };
    auto aggressive = [&] {
        p.gapType = -1;
        p.dualFeasType = 0;
        p.scaling = 1;
        p.correctorPrimalResidual = 1;
        p.correctorDualResidual = 0;
        p.skipDualResidualNewton = 0;
        p.perturbation = 2;
    };
    switch (problemClass) {
        case kSdpClassGeneral: {
            p.gammaRule = 0;
            if ((cones == 1 && sdMax > 100000.0 && sdMax / sdMin > 1000.0) || (cones == 1 && m == 200 && n == 400)) {
                aggressive();
                break;
            }
            if (sdMax < 0.0) {
                noDenseObjective();
                break;
            }
            if (cones == 1 && rank < 0.2) {
                p.gapType = -1;
                p.dualFeasType = 0;
                p.scaling = 1;
                p.correctorPrimalResidual = 1;
                p.correctorDualResidual = 0;
                p.skipDualResidualNewton = 0;
                p.perturbation = 1;
                if (sdMax < 0.01) {
                    p.useTrmm = 1;
                    p.maxRefinementSteps = 10;
                    p.scaling = 0;
                } else {
                    p.useTrmm = 0;
                    if (linear == 0) p.maxRefinementSteps = 0;
                }
                break;
            }
            bool rankRule = false;
            if (linear == 1 && cones == 2) {
                if (rank < 0.01) {
                    noDenseObjective();
                    break;
                }
                rankRule = true;
            } else if (cones <= 20) {
                rankRule = true;
            }
            if (rankRule && rank < 0.2) {
                aggressive();
                break;
            }
            if ((cones > 40 || rank >= 0.05) && rank >= 1e-4) break;
            aggressive();
            break;
        }
        case kSdpClassBoundedOffDiagonal:
            p.gammaRule = 2;
            p.maxRefinementSteps = 0;
            p.refinementType = 0;
            p.startingScalar = 100.0;
            p.useTrmm = 0;
            break;
        case kSdpClassShape4:
            p.stepFactorUpper = 0.9;
            p.stepFactorLower = 0.8;
            p.maxRefinementSteps = 10;
            p.equalStep = 0;
            p.gapType = 1;
            p.scaling = 4;
            p.perturbation = 0;
            p.newtonGamma = 0.0;
            p.correctorGammaBound1 = 0.1;
            p.correctorGammaBound2 = 0.2;
            p.gammaRule = 1;
            break;
        case kSdpClassShape5:
            p.gammaRule = 1;
            p.maxRefinementSteps = 0;
            p.refinementType = 0;
            p.startingScalar = 100.0;
            p.scaling = 1;
            p.useTrmm = 0;
            break;
        case kSdpClassMaxCut:
        case kSdpClassBisection:
        case kSdpClassUnitTrace:
        case kSdpClassUnitTraceDenseC:
        case kSdpClassUnitTraceLarge:
            p.gammaRule = m < 6101 ? 2 : 0;
            p.newtonGamma = 0.0;
            p.correctorGammaBound1 = 0.1;
            p.correctorGammaBound2 = 0.2;
            p.correctorPrimalResidual = 0;
            p.correctorDualResidual = 0;
            p.skipDualResidualNewton = 1;
            if (rank < 0.05) p.perturbation = 0;
            p.maxRefinementSteps = 0;
            break;
        default: ipsFatal(kTvxSdpIpsUnit, __LINE__, -1);
    }
    return 0;
}

// ---- Centring --------------------------------------------------------------------------

double TvxSdpIps::predictorGamma() const {
    const bool early = resultClass == ENM_SOL_STATUS_NOT_AVAILABLE || resultClass == ENM_SOL_STATUS_PRIM_FEAS ||
                       resultClass == ENM_SOL_STATUS_DUAL_FEAS;
    return early || sdpParams.algoStrategy == 1 ? sdpParams.newtonGamma : 0.0;
}

int32_t TvxSdpIps::estimateGamma(double alpha1, double alpha2, double mu, double muPlus, double p, double q,
                                 double& target, double& gamma) {
    const TvxSdpIpsParams& s = sdpParams;
    mu = std::fabs(mu);
    if (muPlus < 0.0) muPlus = mu / 2.0;
    const double f = muPlus / mu;
    int32_t code = 0;
    double g = 0.0;
    switch (s.gammaRule) {
        case 1:
            if (f < 0.01) {
                code = 2;
                g = f * f * mu;
            } else {
                code = 1;
                g = std::min(std::max(1e-4, f * f * f), 0.1) * mu;
            }
            break;
        case 2:
            if (f < 1.0) {
                gamma = f * f;
                code = 2;
            } else {
                code = 0;
            }
            if (resultClass == 10)
                gamma = std::min(std::max(gamma, s.correctorGammaBound1), 1.0);
            else
                gamma = std::max(gamma, s.correctorGammaBound2);
            g = gamma * mu;
            break;
        case 0:
            if (alpha2 > 0.2 && alpha1 > 0.2 && alpha1 + alpha2 > 1.0 && target > 10.0 * s.gapFeasTol && f < 1.0) {
                code = 1;
                g = std::pow(f, alpha1 + alpha2) * mu;
            } else if (flags > 0 && (flags & kIpsPrimalDual)) {
                g = 0.9 * mu;
                if (muPlus < g) {
                    g = muPlus;
                    code = 2;
                } else {
                    code = 3;
                }
            } else if (muPlus < 0.75 * mu) {
                code = 1;
                g = std::pow(f, alpha1 + alpha2) * mu;
            } else if (muPlus < 0.95 * mu) {
                code = 2;
                g = muPlus;
            } else {
                code = 3;
                g = 0.85 * mu;
            }
            break;
        default: ipsFatal(kTvxSdpIpsUnit, __LINE__, -1);
    }
    target = g;
    if (p < 0.9 * s.primalFeasTol && q < 0.9 * s.dualFeasTol && g > mu / 2.0) target = g = mu / 2.0;
    gamma = g / mu;
    if (TvxMessenger* out = ctx->messenger) {
        out->printf(kLogCategory, kLogLevel, "Done estimating gamma.\n");
        out->printf(kLogCategory, kLogLevel, " - mu_k                      : %.14e \n", mu);
        out->printf(kLogCategory, kLogLevel, " - mu_plus                   : %.14e \n", muPlus);
        out->printf(kLogCategory, kLogLevel, " - gamma                     : %.14e \n", gamma);
        out->printf(kLogCategory, kLogLevel, " - mu gamma                  : %.14e \n", target);
        out->printf(kLogCategory, kLogLevel, " - mu*n (target duality gap) : %.14e \n", double(totalOrder) * target);
    }
    return code;
}

}  // namespace Tarvo
