// Grading and improvement of normal-equations solves: the quality classification, the
// improvement stage that escalates from iterative refinement to regularisation, an
// indefinite back end and column repartitioning, and the repartitioning itself.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"

namespace Tarvo {

using spd::fault;

int TvxIpsLinSysSpd::classifySolveQuality(double err, double tol, int32_t plain, double mu) {
    if (err < tol) return kSpdQualityGood;
    if (plain != 0) {
        const double limit = std::min(0.1, 50 * std::max(1000 * std::sqrt(mu) * tol, tol));
        if (err < limit) return kSpdQualityNeutral;
        return err < 1 ? kSpdQualityTryIterRef : kSpdQualityTryRepartition;
    }
    if (err < 50 * tol) return kSpdQualityNeutral;
    return err < std::max(1000 * tol, 0.01) ? kSpdQualityTryIterRef : kSpdQualityTryRepartition;
}

namespace {

const char* factorName(TvxIpsLinSol* solver) {
    const char* name = "";
    if (solver) solver->factorTypeName(&name);
    return name ? name : "";
}

}  // namespace

int TvxIpsLinSysSpd::measureSolveQuality(TvxIpsContext* ctx, const double* rhs, const double* x, double* quality) {
    return residualByModel(ctx, rhs, x, quality);
}

int TvxIpsLinSysSpd::iterativeRefinement(TvxIpsContext* ctx, const double* rhs, double* x, int32_t precision128,
                                         int32_t* steps, double* quality) {
    int32_t status = 0;
    return refineOwnSolution(ctx, rhs, x, precision128, steps, quality, &status);
}

int TvxIpsLinSysSpd::refine(TvxIpsContext* ctx, const double* rhs, int32_t, double* x, int32_t* status) {
    *status = kIpsStatusNeutral;
    TvxIpsIterateInfoMu* muInfo = nullptr;
    int32_t muStatus = 0;
    int code = spd::currentIterate(ctx)->getInfoAs(kInfoMu, &muInfo, ctx, &muStatus);
    if (code != 0) return code;
    const double mu = muInfo->mu;
    if (irIterLimit == 0) return 0;
    if (spd::readInt(ctx, "Ips/Model/LinSys/IrIterLimit") < 0) {
        TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
        if (!ctx->solver || !ctx->solver->iterating || !stat || stat->iterationCount <= 5) return 0;
    }
    // The improvement stage grades linear and quadratic systems only: a conic direction is
    // taken as the direct solve and its PCG refinement left it.
    if (spd::linearModel(ctx)->kind == kIpsModelConic) return 0;
    return ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        const int32_t n = model->n, L = n + model->m;
        spd::Work saved(ctx, L);
        spd::WorkInts candidates(ctx, std::max(n, 1)), flags(ctx, std::max(n, 1));
        double q0 = 0.0;
        int rc = measureSolveQuality(ctx, rhs, x, &q0);
        if (rc != 0) fault(__LINE__, rc);
        int32_t index = q0 < residErrTol ? kSpdQualityGood : q0 < 10 ? kSpdQualityTryIterRef : kSpdQualityTryRepartition;
        const bool monitoring = diagSelectMode == 0;
        TvxIpsIterateInfoDiagDMod* modified = nullptr;
        auto requestModified = [&] {
            const int c = spd::currentIterate(ctx)->getInfoAs(kInfoDiagDMod, &modified, ctx, status);
            if (c != 0) fault(__LINE__, c);
        };
        if (index == kSpdQualityGood) {
            ++goodSolveStreak;
            *status = kIpsStatusNeutral;
            failedImprovementStreak = 0;
            const double R = spd::readReal(ctx, "Ips/Model/LinSysSpd/Reg");
            if (reg != R && goodSolveStreak >= 2 && R > 1e-16) reg = R;
            if (monitoring) {
                requestModified();
                raiseConditionBound(modified);
            }
        } else if (index == kSpdQualityTryIterRef) {
            goodSolveStreak = 0;
            requestModified();
            rc = refineGradedSolution(ctx, rhs, x, saved.data(), q0, modified, pivotSetting, &index, status);
            if (rc != 0) return rc;
        } else {
            goodSolveStreak = 0;
        }
        if (index == kSpdQualityTryRepartition) {
            if (spd::readInt(ctx, "Ips/Model/LinSys/SparseSolver") == 0) {
                rc = repartitionColumns(ctx, mu, candidates.data(), flags.data(), status);
                if (rc != 0) fault(__LINE__, rc);
            } else {
                // A dense back end cannot repartition: the poor direction is not accepted.
                *status = kIpsStepFailedFloored;
            }
        }
        return 0;
    });
}

void TvxIpsLinSysSpd::raiseConditionBound(TvxIpsIterateInfoDiagDMod* modified) {
    if (modified && modified->ratio != kIpsUnset)
        modified->ratioCap =
            modified->ratioCap == kIpsUnset ? modified->ratio : std::max(modified->ratioCap, modified->ratio);
}

int TvxIpsLinSysSpd::refineGradedSolution(TvxIpsContext* ctx, const double* rhs, double* x, double* saved, double q0,
                                          TvxIpsIterateInfoDiagDMod* modified, int32_t pivot, int32_t* index,
                                          int32_t* status) {
    const int32_t L = spd::linearModel(ctx)->n + spd::linearModel(ctx)->m;
    const bool monitoring = diagSelectMode == 0;
    *index = kSpdQualityTryIterRef;
    copyDoubleVector(L, x, 1, saved, 1);
    if (irIterLimit < 0) irIterLimit = 25;
    RefineResult refined;
    int rc = refineWithEscalation(L, x, saved, q0, 50, true, [&](int32_t extended, RefineResult* r) {
        return iterativeRefinement(ctx, rhs, x, extended, &r->steps, &r->quality);
    }, &refined);
    if (rc != 0) fault(__LINE__, rc);
    if (refinementImproved(q0, refined.quality)) {
        *status = kIpsStatusNormal;
        failedImprovementStreak = 0;
        if (monitoring && refined.steps < 10) raiseConditionBound(modified);
        return 0;
    }
    ++failedImprovementStreak;
    irIterLimit += 100;
    if (refined.quality > q0) copyDoubleVector(L, saved, 1, x, 1);
    if (monitoring) {
        diagSelectMode = 1;
        *status = kIpsFinalStepRejected;
        return 0;
    }
    if (failedImprovementStreak <= 3) {
        if (modified && modified->ratio != kIpsUnset) {
            modified->ratioCap *= 10;
            modified->computed = 0;
        }
        *status = kIpsFinalStepRejected;
        return 0;
    }
    *index = kSpdQualityTryRepartition;
    if (!linSol || std::strcmp(linSol->name, "Kolm") != 0) return 0;
    const bool lblt = std::strcmp(factorName(linSol), "LBLT") == 0;
    if (pivot >= 2 && !lblt) {
        rc = rebuildAndFactorize(ctx, status);
        if (rc != 0 && !keptOldBackEnd) return rc;
        if (rc != 0) return 0;  // the old back end stayed: nothing was switched
    } else if (pivot >= 4 && lblt && linSol->isDelayedPivoting() == 0) {
        rc = linSol->enableDelayedPivoting(ctx);
        if (rc != 0) return rc;
    } else {
        return 0;
    }
    failedImprovementStreak = 0;
    *status = kIpsStatusStop;
    *index = kSpdQualitySwitched;
    return 0;
}

int TvxIpsLinSysSpd::repartitionColumns(TvxIpsContext* ctx, double, int32_t* candidates, int32_t* flags,
                                        int32_t* status) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const int32_t n = model->n;
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    const int code = spd::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
    if (code != 0) return code;
    const bool split = model->numDenseCols > 0 && model->sparseCols;
    const TvxMatCmp& M = split ? *sparseCols : *model->matrix;
    const double* q = model->kind == kIpsModelQuadratic ? static_cast<TvxIpsModelQuadratic*>(model)->qDiagonal : nullptr;
    const TvxMatCmp* QS = model->kind == kIpsModelQuadratic &&
                                  (split || static_cast<TvxIpsModelQuadratic*>(model)->qColStarts)
                              ? sparseQuadBlock
                              : nullptr;
    auto ratioOf = [&](int32_t j) {
        const int32_t g = split ? model->sparseCols[j] : j;
        const double d = info->diag[g] + (q ? q[g] : 0.0);
        double s = 1 + cblas_dnrm2(M.starts[j + 1] - M.starts[j], M.values + M.starts[j], 1);
        if (QS && j < QS->cols && QS->starts[j + 1] > QS->starts[j])
            s += cblas_dnrm2(QS->starts[j + 1] - QS->starts[j], QS->values + QS->starts[j], 1);
        else if (q)
            s += std::fabs(q[g]);
        return d / s;
    };
    double t = spd::readReal(ctx, "Ips/Model/LinSysSqdReducedKKT/SqdLRTol");
    double smallest = 1e99;
    int32_t k = 0;
    for (int32_t pass = 0; pass < 3 && k == 0; ++pass) {
        if (smallest != 1e99 && smallest > t) {
            t *= 100;
            continue;
        }
        for (int32_t j = 0; j < M.cols; ++j) {
            if (columnMask[j] != 0) continue;
            const double ratio = ratioOf(j);
            if (ratio < smallest) smallest = ratio;  // NaN never lowers it
            if (ratio < t) {
                candidates[k++] = split ? model->sparseCols[j] : j;
                columnMask[j] = -1;
            }
        }
        t *= 100;
    }
    if (k > 0 && double(model->numDenseCols + k) / n < 0.9) {
        const int32_t c = M.cols;
        int32_t kept = 0;
        std::copy_n(columnMask, c, flags);
        for (int32_t j = 0; j < c; ++j)
            if (flags[j] != -1) columnMask[kept++] = flags[j];
        *status = kIpsStatusRetry;
        std::fill_n(flags, n, 0);
        for (int32_t j = 0; j < n; ++j)
            if (model->inDenseList && model->inDenseList[j]) flags[j] = 1;
        for (int32_t i = 0; i < k; ++i) flags[candidates[i]] = 1;
        return model->setDenseColumnsFromFlags(ctx, flags);
    }
    *status = kIpsStepFailedFloored;
    return 0;
}

}  // namespace Tarvo
