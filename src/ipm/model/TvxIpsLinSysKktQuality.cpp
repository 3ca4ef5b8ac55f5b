// The reduced KKT system's quality control: the relative residual of a solution in the full
// Newton system graded by the normal equations' quality rule, then refinement, refinement in
// extended precision, the modified scaling diagonal with a growing cap, indefinite or
// delayed pivoting, a repartition of the lists, and finally the quasi-definite augmented
// system.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsStop.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysKkt.h"
#include "ipm/model/TvxIpsLinSysKktSupport.h"

namespace Tarvo {

using kkt::fault;

namespace {

const char* factorName(TvxIpsLinSol* solver) {
    const char* name = "";
    if (solver) solver->factorTypeName(&name);
    return name ? name : "";
}

TvxIpsStop* currentStop(const TvxIpsContext* ctx) {
    TvxIpsActionHolder* h = ctx->solver ? ctx->solver->stopHolder : nullptr;
    return h ? dynamic_cast<TvxIpsStop*>(h->current()) : nullptr;
}

// r = b - K_full x of the Newton system [-(d + Q + irRegUL)  Aᵀ; A  irRegLR] and its
// relative size (‖r_x‖ + ‖r_y‖) / max(1, ‖b_x‖ + ‖b_y‖).
double fullResidual(TvxIpsContext* ctx, const TvxIpsLinSysSqdReducedKKT& sys, const double* diag, const double* b,
                    const double* x, double* r) {
    TvxIpsModelLinear* model = kkt::linearModel(ctx);
    const int32_t n = model->n, m = model->m;
    const TvxIpsModelQuadratic* quad =
        model->kind == kIpsModelQuadratic ? static_cast<const TvxIpsModelQuadratic*>(model) : nullptr;
    const double* q = quad ? quad->qDiagonal : nullptr;
    for (int32_t j = 0; j < n; ++j) r[j] = b[j] + (diag[j] + (q ? q[j] : 0.0) + sys.irRegUL) * x[j];
    if (quad && quad->qColStarts) {
        // The entries off Q's diagonal, both triangles from the stored lower one.
        for (int32_t j = 0; j < n; ++j)
            for (int32_t p = quad->qColStarts[j]; p < quad->qColStarts[j + 1]; ++p) {
                const int32_t i = quad->qRowIndices[p];
                if (i == j) continue;
                r[i] += quad->qValues[p] * x[j];
                r[j] += quad->qValues[p] * x[i];
            }
    }
    const TvxMatCmp& A = *model->matrix;
    if (m > 0) csrMultiply(false, n, m, -1.0, A.values, A.indices, A.starts, x + n, 1.0, r);
    const TvxMatCmp& rows = *sys.matrixRows(model);
    copyDoubleVector(m, b + n, 1, r + n, 1);
    if (m > 0) csrMultiply(false, m, n, -1.0, rows.values, rows.indices, rows.starts, x, 1.0, r + n);
    if (sys.irRegLR != 0)
        for (int32_t i = 0; i < m; ++i) r[n + i] -= sys.irRegLR * x[n + i];
    const double top = cblas_dnrm2(n, r, 1) + cblas_dnrm2(m, r + n, 1);
    const double bottom = cblas_dnrm2(n, b, 1) + cblas_dnrm2(m, b + n, 1);
    return top / std::max(bottom, 1.0);
}

}  // namespace

int TvxIpsLinSysSqdReducedKKT::measureSolveQuality(TvxIpsContext* ctx, const double* rhs, const double* x,
                                                   double* quality) {
    TvxIpsModelLinear* model = kkt::linearModel(ctx);
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    const int code = kkt::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
    if (code != 0) return code;
    PoolVector r(ctx, int64_t(model->n) + model->m);
    if (r.code() != 0) return r.code();
    *quality = fullResidual(ctx, *this, info->diag, rhs, x, r.data());
    return 0;
}

int TvxIpsLinSysSqdReducedKKT::iterativeRefinement(TvxIpsContext* ctx, const double* rhs, double* x, int32_t,
                                                   int32_t* steps, double* quality) {
    *steps = 0;
    TvxIpsModelLinear* model = kkt::linearModel(ctx);
    const int64_t L = int64_t(model->n) + model->m;
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    int code = kkt::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
    if (code != 0) return code;
    PoolVector r(ctx, L), d(ctx, L), trial(ctx, L);
    if (r.code() != 0 || d.code() != 0 || trial.code() != 0) return -2;
    double q = fullResidual(ctx, *this, info->diag, rhs, x, r.data());
    for (int32_t k = 0; k < irIterLimit && q >= residErrTol; ++k) {
        int32_t status = 0;
        code = solveCore(ctx, r.data(), 1, d.data(), &status);
        if (code != 0) return code;
        if (status != kIpsStatusNormal) break;
        vecAdd(int32_t(L), x, d.data(), trial.data());
        const double next = fullResidual(ctx, *this, info->diag, rhs, trial.data(), r.data());
        ++*steps;
        if (!(next < q)) break;
        copyDoubleVector(int32_t(L), trial.data(), 1, x, 1);
        q = next;
    }
    *quality = q;
    return 0;
}

int TvxIpsLinSysSqdReducedKKT::refine(TvxIpsContext* ctx, const double* rhs, int32_t, double* sol, int32_t* status) {
    return controlQuality(ctx, rhs, sol, status);
}

int TvxIpsLinSysSqdReducedKKT::controlQuality(TvxIpsContext* ctx, const double* rhs, double* sol, int32_t* status) {
    *status = kIpsStatusNeutral;
    if (!ctx->solver || !ctx->solver->iterating) return 0;
    TvxIpsIterateInfoMu* muInfo = nullptr;
    int32_t muStatus = 0;
    int code = spd::currentIterate(ctx)->getInfoAs(kInfoMu, &muInfo, ctx, &muStatus);
    if (code != 0) return code;
    const double mu = muInfo->mu;
    if (upperLeftDiag || lowerRightDiag) return 0;
    if (irIterLimit == 0) return 0;
    TvxIpsStat* stat = ctx->solver->currentStat();
    TvxIpsStop* stop = currentStop(ctx);
    if (kkt::readInt(ctx, "Ips/Model/LinSys/IrIterLimit") < 0) {
        if (!stat || stat->historyCount < 6) return 0;
        if (mu > 0.001 && (!stop || (stop->progressFlag != 0 && !spd::hasBestIterate(ctx)))) return 0;
    }
    if (stop && stop->progressFlag != 0) failedImprovementStreak = 0;
    code = ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = kkt::linearModel(ctx);
        if (model->kind != kIpsModelLinear && model->kind != kIpsModelQuadratic) fault(__LINE__);
        const int32_t n = model->n, L = n + model->m;
        kkt::Work backup(ctx, L);
        spd::WorkInts candidates(ctx, std::max(n, 1)), flags(ctx, std::max(n, 1));
        double rho0 = 0.0;
        int rc = measureSolveQuality(ctx, rhs, sol, &rho0);
        if (rc != 0) fault(__LINE__, rc);
        int32_t index = classifySolveQuality(rho0, residErrTol, irRegUL == 0 && irRegLR == 0 ? 1 : 0, mu);
        TvxIpsIterateInfoDiagDMod* modified = nullptr;
        auto requestModified = [&] {
            int32_t s = 0;
            const int c = spd::currentIterate(ctx)->getInfoAs(kInfoDiagDMod, &modified, ctx, &s);
            if (c != 0) fault(__LINE__, c);
        };
        auto raiseCap = [&] {
            if (modified && modified->ratio != kIpsUnset)
                modified->ratioCap =
                    modified->ratioCap == kIpsUnset ? modified->ratio : std::max(modified->ratioCap, modified->ratio);
        };
        if (index == kSpdQualityGood) {
            ++goodSolveStreak;
            failedImprovementStreak = 0;
            if (regUL != 0) {
                const double ul = kkt::readReal(ctx, "Ips/Model/LinSysSqdReducedKKT/RegUL");
                const double lr = kkt::readReal(ctx, "Ips/Model/LinSysSqdReducedKKT/RegLR");
                if (regUL != ul && regLR != lr && goodSolveStreak > 1) {
                    regUL = ul;
                    regLR = lr;
                }
            }
            if (diagSelectMode == 0) {
                requestModified();
                raiseCap();
            }
        } else if (index == kSpdQualityTryIterRef) {
            requestModified();
            copyDoubleVector(L, sol, 1, backup.data(), 1);
            if (irIterLimit < 0) irIterLimit = 25;
            int32_t steps = 0;
            double rho = rho0;
            rc = iterativeRefinement(ctx, rhs, sol, irPrecision == 1 ? 1 : 0, &steps, &rho);
            if (rc != 0) fault(__LINE__, rc);
            auto improved = [&] { return rho - rho0 < -1e-6 && rho < 1e-4; };
            if (irPrecision == -1 && !improved()) {
                irIterLimit += 50;
                irPrecision = 1;
                if (rho > rho0) copyDoubleVector(L, backup.data(), 1, sol, 1);
                rc = iterativeRefinement(ctx, rhs, sol, 1, &steps, &rho);
                if (rc != 0) fault(__LINE__, rc);
            }
            if (improved()) {
                *status = kIpsStatusNormal;
                failedImprovementStreak = 0;
                if (diagSelectMode == 0 && steps < 10) raiseCap();
            } else {
                ++failedImprovementStreak;
                irIterLimit += 100;
                if (rho > rho0) copyDoubleVector(L, backup.data(), 1, sol, 1);
                if (diagSelectMode == 0) {
                    diagSelectMode = 1;
                    *status = kIpsFinalStepRejected;
                } else if (failedImprovementStreak <= 3) {
                    if (modified && modified->ratio != kIpsUnset) {
                        modified->ratioCap *= 10;
                        modified->computed = 0;
                    }
                    *status = kIpsFinalStepRejected;
                } else {
                    index = kSpdQualityTryRepartition;
                    bool switched = false;
                    if (linSol && std::strcmp(linSol->name, "Kolm") == 0) {
                        const bool lblt = std::strcmp(factorName(linSol), "LBLT") == 0;
                        if (kktPivotSetting >= 2 && !lblt) {
                            rc = rebuildAndFactorize(ctx, status);
                            if (rc != 0) return rc;
                            switched = true;
                        } else if (kktPivotSetting >= 4 && lblt && linSol->isDelayedPivoting() == 0) {
                            rc = linSol->enableDelayedPivoting(ctx);
                            if (rc != 0) return rc;
                            switched = true;
                        }
                    }
                    if (switched) {
                        failedImprovementStreak = 0;
                        ++refineOutcomeCount;
                        *status = kIpsStatusStop;
                        index = kSpdQualitySwitched;
                    }
                }
            }
        }
        if (index == kSpdQualityTryRepartition && kkt::readInt(ctx, "Ips/Model/LinSys/SparseSolver") == 0)
            return repartition(ctx, mu, candidates.data(), flags.data(), status);
        return 0;
    });
    if (code != 0) return code;
    const int32_t maxResets = kkt::readInt(ctx, "Ips/Model/LinSysSqdReducedKKT/MaxResets");
    if (regResetCount < maxResets && (*status == kIpsStatusNeutral || *status == kIpsStatusNormal)) {
        regUL = kkt::readReal(ctx, "Ips/Model/LinSysSqdReducedKKT/RegUL");
        regLR = kkt::readReal(ctx, "Ips/Model/LinSysSqdReducedKKT/RegLR");
        ++regResetCount;
    }
    return 0;
}

int TvxIpsLinSysSqdReducedKKT::repartition(TvxIpsContext* ctx, double, int32_t* candidates, int32_t* flags,
                                           int32_t* status) {
    TvxIpsModelLinear* model = kkt::linearModel(ctx);
    const int32_t n = model->n, nd = denseBlockSize, ns = n - nd;
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    int code = kkt::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
    if (code != 0) fault(__LINE__, code);
    const double* q = model->kind == kIpsModelQuadratic ? static_cast<TvxIpsModelQuadratic*>(model)->qDiagonal : nullptr;
    const TvxMatCmp& As = sparseA(model);
    const TvxMatCmp* QS = sparseQuadBlock && sparseQuadBlock->cols == ns ? sparseQuadBlock : nullptr;
    int32_t marked = 0;
    for (int32_t k = 0; k < ns; ++k) marked += columnMask[k] != 0 ? 1 : 0;
    auto variable = [&](int32_t k) { return nd > 0 ? model->sparseCols[k] : k; };
    double tau = sqdLRTol, smallest = 1e99;
    int32_t count = 0;
    for (int32_t pass = 0; pass < 3 && count == 0; ++pass) {
        if (smallest != 1e99 && smallest > tau) {
            tau *= 100;
            continue;
        }
        for (int32_t k = 0; k < ns; ++k) {
            const int32_t j = variable(k);
            double s = 1 + cblas_dnrm2(As.starts[k + 1] - As.starts[k], As.values + As.starts[k], 1);
            if (QS && QS->starts[k + 1] > QS->starts[k])
                s += cblas_dnrm2(QS->starts[k + 1] - QS->starts[k], QS->values + QS->starts[k], 1);
            else if (qDiagSparse)
                s += std::fabs(qDiagSparse[k]);
            const double ratio = (info->diag[j] + (q ? q[j] : 0.0)) / s;
            if (ratio < smallest) smallest = ratio;
            if (ratio < tau) {
                candidates[count++] = j;
                columnMask[k] = 1;
            }
        }
        if (count == 0) tau *= 100;
    }
    if (marked + count < 1 || repartitionCount >= 3 || double(nd + count) / n >= 0.8) {
        *status = kIpsStepFailedFloored;
        return 0;
    }
    const int32_t kept = repartitionCount + 1;
    *status = kIpsStatusRetry;
    std::fill_n(flags, n, 0);
    for (int32_t j = 0; j < n; ++j)
        if (model->inDenseList && model->inDenseList[j]) flags[j] = 1;
    for (int32_t i = 0; i < count; ++i) flags[candidates[i]] = 1;
    code = model->setDenseColumnsFromFlags(ctx, flags);
    if (code == 0) code = resetHook(ctx);
    if (code == 0) code = setUp(ctx);
    if (code != 0) fault(__LINE__, code);
    repartitionCount = kept;
    if (kktPivotSetting > 1 && linSol && linSol->usesIndefinitePivoting() == 0) {
        code = linSol->useIndefinitePivoting(ctx);
        if (code != 0) fault(__LINE__, code);
        failedImprovementStreak = 0;
    }
    ipsFreeArray(ordering);
    orderingLength = 0;
    return 0;
}

}  // namespace Tarvo
