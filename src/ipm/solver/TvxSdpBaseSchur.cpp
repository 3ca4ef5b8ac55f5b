// The storage of the Schur matrix, chosen once per run: dense, or a sparse pattern that the
// linear solver of the holder's interior-point system analyses and factorises (rules SP1 to
// SP4 on the data's density, the constraints' entry counts, the pattern's density and the
// factor's density and cost); and the scaling of the matrix in either storage.
#include <cmath>
#include <cstring>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsLinSolKolmSpd.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {
namespace {

constexpr int32_t kSchurCategory = 4;
constexpr int32_t kSchurLevel = 6;
constexpr int32_t kStatusNormal = 10002;
constexpr const char* kIpmName = "Interior point method";
constexpr const char* kAlmName = "Augmented Lagrangian method";
constexpr const char* kSkipPivotTol = "Ips/Model/LinSys/SkipPivotTol";

// The factor's non-zero count (one triangle with the diagonal) and operation count after an
// analysis, from the back ends that keep them; -1 when the back end does not.
void factorStatistics(TvxIpsLinSol* solver, int64_t& nonzeros, double& flops) {
    nonzeros = -1;
    flops = -1.0;
    if (auto* kolm = dynamic_cast<TvxIpsLinSolKolmSpd*>(solver)) {
        nonzeros = kolm->info.factorNonzeros;
        flops = double(kolm->info.factorFlops);
    }
}

}  // namespace

int TvxSdpBase::analyseSchurPattern(TvxIpsLinSol*& linSol, TvxIpsLinSys*& linSys, double& factorDensity,
                                    double& flops) {
    TvxMessenger* out = ctx->messenger;
    const int32_t m = constraintCount;
    linSysHolder->approach = std::strcmp(methodName(), kIpmName) == 0 ? 1 : 0;
    linSys = linSysHolder->current();
    linSol = linSys ? linSys->linSol : nullptr;
    if (!linSol) ipsFatal(kTvxSdpBaseUnit, __LINE__, -1);
    linSol->initialised = 1;
    if (linSol->hasInit() == 1)
        if (const int code = linSol->init(ctx)) return code;
    int32_t status = 0;
    if (const int code = linSol->analyze(ctx, &schurSparse, &status, nullptr)) return code;
    if (out) out->printf(kSchurCategory, kSchurLevel, "Sparse solver analysis status: %d\n", status);
    if (status != kStatusNormal) return kSdpSchurAnalysisFailed;
    int64_t z = 0;
    factorStatistics(linSol, z, flops);
    const double mm = double(m) * double(m);
    // A back end that keeps no counts: the factor counts as full and the cost as dense.
    if (z < 0) z = int64_t(m) * (int64_t(m) + 1) / 2;
    if (flops < 0.0) flops = double(m) * double(m) * double(m) / 3.0;
    factorDensity = m > 0 ? (2.0 * double(z) - m) / mm : 0.0;
    const int64_t fullCount = 2 * int64_t(schurSparse.nnz) - m;
    if (out) {
        out->printf(kSchurCategory, kSchurLevel, " - Dim. of SC matrix      : %d\n", m);
        out->printf(kSchurCategory, kSchurLevel, " - Density of SC matrix   : %.4f\n", m > 0 ? double(fullCount) / mm : 0.0);
        out->printf(kSchurCategory, kSchurLevel, " - Density of factor      : %.4f\n", factorDensity);
        out->printf(kSchurCategory, kSchurLevel, " - FLOPs                  : %.4f\n", flops);
    }
    return 0;
}

int TvxSdpBase::buildSchurPattern(int64_t& fullCount, double& hash) {
    const char* method = methodName();
    int code = 0;
    if (std::strcmp(method, kIpmName) == 0)
        code = sdpScPatternIpm(constraintCount, schurOrder, constraintLists, objectiveMatrix, schurSparse, fullCount,
                               hash, numThreads, sdpParams.parallelism);
    else if (std::strcmp(method, kAlmName) == 0)
        code = sdpScPatternAlm(constraintCount, schurOrder, constraintLists, workMatrices[0], schurSparse, fullCount,
                               hash, numThreads, sdpParams.parallelism);
    else
        ipsFatal(kTvxSdpBaseUnit, __LINE__, -1);
    if (code == 0 && ctx->messenger)
        ctx->messenger->printf(kSchurCategory, kSchurLevel, "Checking num_ents = %lld, hash = %.15E\n",
                               static_cast<long long>(fullCount), hash);
    return code;
}

int TvxSdpBase::prepareSchurMatrix(TvxIpsLinSol*& linSol, TvxIpsLinSys*& linSys) {
    TvxMessenger* out = ctx->messenger;
    const int32_t m = constraintCount, L = constraintListCount;
    int32_t& level = sdpParams.sparsityLevel;
    const TvxSdpIpsParams& p = sdpParams;
    const double mm = double(m) * double(m);
    int64_t fullCount = 0;
    double hash = 0.0, factorDensity = 0.0, flops = 0.0;
    if (level > 0) {
        if (out) out->printf(kSchurCategory, kSchurLevel, "Started forming the structure of the SC matrix.\n");
        ctx->params->setNumber(kSkipPivotTol, 0.0, 1, 0);
        if (const int code = buildSchurPattern(fullCount, hash)) return code;
        if (out) out->printf(kSchurCategory, kSchurLevel, "Started analyzing the SC matrix.\n");
        if (const int code = analyseSchurPattern(linSol, linSys, factorDensity, flops)) return code;
        if (out) out->printf(kSchurCategory, kSchurLevel, "Completed checking sparsity. Final level : %d\n", level);
        return 0;
    }
    if (level == -1) {
        if (out) out->printf(kSchurCategory, kSchurLevel, "Started checking sparsity. Initial level : %d\n", level);
        const double dA = L > 0 ? double(storedEntryCount) / (double(L) * double(L)) : 0.0;
        if (out) {
            out->printf(kSchurCategory, kSchurLevel, " - Density  : %.8f\n", dA);
            out->printf(kSchurCategory, kSchurLevel, " - NNZ      : %lld\n", static_cast<long long>(storedEntryCount));
            out->printf(kSchurCategory, kSchurLevel, " - # Cons   : %d\n", m);
            out->printf(kSchurCategory, kSchurLevel, " - # Blocks : %d\n", X.blockCount);
        }
        // SP1: few constraints; SP1.1 to SP1.3: the density of the data.
        if (m > p.sparsityConstraints) {
            if (out)
                out->printf(kSchurCategory, kSchurLevel, "SP1: Rejected dense => m_ = %d < threshold = %d\n", m,
                            p.sparsityConstraints);
        } else {
            if (out)
                out->printf(kSchurCategory, kSchurLevel, "SP1: Accepted dense => m_ = %d < threshold = %d\n", m,
                            p.sparsityConstraints);
            level = 0;
        }
        bool scanEntries = true;
        if (dA > 0.01) {
            if (out) out->printf(kSchurCategory, kSchurLevel, "SP1.1: Accepted dense. density = %f > 0.01\n", dA);
            level = 0;
            scanEntries = false;
        } else if (dA > 0.001) {
            if (m < 2000) {
                if (out) out->printf(kSchurCategory, kSchurLevel, "SP1.2: Accepted dense. density = %f\n", dA);
                level = 0;
            }
        } else if (dA <= 1e-4 && m <= 25000 && X.blockCount <= 1) {
            if (out) out->printf(kSchurCategory, kSchurLevel, "SP1.3: Accepted dense. Density = %f\n", dA);
            level = 0;
            scanEntries = false;
        }
        // SP2: a constraint whose first record holds many entries.
        if (scanEntries && level == -1) {
            const double t = std::sqrt(p.coneEps) * m;
            int32_t rejected = 0;
            for (int32_t j = 1; j <= L; ++j) {
                const SdpConstraintBlock* first = constraintLists[j];
                if (!first) continue;
                const int32_t e = first->entryCount;
                if (e > t) {
                    if (out) {
                        out->printf(kSchurCategory, kSchurLevel, "SP2: Sparsity of constraint blocks: %d,%d,%d, size=%d eps=%g.\n",
                                    j, first->blockIndex, first->isSparse, e, t);
                        out->printf(kSchurCategory, kSchurLevel, "  Accepted dense => p->numentries = %d > threshold.\n", e);
                    }
                    level = 0;
                    break;
                }
                if (rejected < 10) {
                    if (out) {
                        out->printf(kSchurCategory, kSchurLevel, "SP2: Sparsity of constraint blocks: %d,%d,%d, size=%d eps=%g.\n",
                                    j, first->blockIndex, first->isSparse, e, t);
                        out->printf(kSchurCategory, kSchurLevel, "  Rejected dense => p->numentries = %d > threshold.\n", e);
                    }
                } else if (rejected == 10 && out) {
                    out->printf(kSchurCategory, kSchurLevel, "SP2: Skip output ...\n");
                }
                ++rejected;
            }
        }
        // SP3: the density of the pattern itself.
        if (level == -1) {
            if (out) out->printf(kSchurCategory, kSchurLevel, "SP3: Started forming the structure of the SC matrix.\n");
            if (const int code = buildSchurPattern(fullCount, hash)) return code;
            const double dC = mm > 0.0 ? double(fullCount) / mm : 0.0;
            if ((dC > 0.55 && m < 10000) || dC > p.schurEps) {
                if (out)
                    out->printf(kSchurCategory, kSchurLevel, "  Accepted dense => Density of sparse O = %g > %g\n", dC,
                                p.schurEps);
                level = 0;
                schurSparse.clear();
            } else if (out) {
                out->printf(kSchurCategory, kSchurLevel, "  Rejected dense => Density of sparse O = %g < %g\n", dC,
                            p.schurEps);
            }
            if (fullCount > 100000000) {
                if (out)
                    out->printf(kSchurCategory, kSchurLevel, "  Accepted dense => Large num ents = %d\n",
                                static_cast<int32_t>(fullCount));
                level = 0;
                schurSparse.clear();
            }
        }
        // SP4: the density and cost of the factor.
        if (level == -1) {
            if (out) out->printf(kSchurCategory, kSchurLevel, "SP4: Started analyzing the SC matrix.\n");
            ctx->params->setNumber(kSkipPivotTol, 0.0, 1, 0);
            if (const int code = analyseSchurPattern(linSol, linSys, factorDensity, flops)) return code;
            const double cost = m > 0 ? 1.15 * flops / (double(m) * mm / 3.0) : 0.0;
            if (factorDensity > p.factorEps || cost > p.flopEps) {
                if (out)
                    out->printf(kSchurCategory, kSchurLevel,
                                "SP4: Accepted dense => Density of sparse F = %g > %g or sp/de op cost = %g > eps = %g\n",
                                factorDensity, p.factorEps, cost, p.flopEps);
                level = 0;
                schurSparse.clear();
                linSys = linSysHolder->current();
                TvxIpsLinSol* solver = linSys ? linSys->linSol : nullptr;
                if (solver) {
                    if (solver->hasRelease() == 1 && solver->initialised)
                        if (const int code = solver->release(ctx)) return code;
                    solver->initialised = 0;
                }
                linSol = nullptr;
                linSys = nullptr;
            } else {
                level = 1;
            }
        }
        if (out) out->printf(kSchurCategory, kSchurLevel, "Completed checking sparsity. Final level : %d\n", level);
    }
    if (level != 0) return 0;
    int code = schurDense.normalizeLayout();
    if (code == 0) code = schurDense.resize(schurOrder, schurOrder);
    if (code != 0) ipsFatal(kTvxSdpBaseUnit, __LINE__, code);
    schurData = schurDense.values;
    return 0;
}

int TvxSdpBase::scaleSchurMatrix(int32_t sparse, int32_t scaling, int32_t norm, TvxMatGen& dense, TvxMatCmp& pattern,
                                 double* s) {
    if (sparse) return computeMatCmpScaling(pattern, scaling, s + 1, s + 1, norm, nullptr);
    return computeMatGenScaling(dense, scaling, s + 1, s + 1, norm);
}

}  // namespace Tarvo
