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

// r = b - K x for the Newton system of the iterate; returns (‖r_x‖ + ‖r_y‖) / max(1, ‖b_x‖ + ‖b_y‖).
double newtonResidual(TvxIpsContext* ctx, const TvxIpsLinSysSpd& sys, const TvxIpsIterateInfoDiagD& info,
                      const double* b, const double* x, double* r) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const int32_t n = model->n, m = model->m;
    const double* q = model->kind == kIpsModelQuadratic ? static_cast<TvxIpsModelQuadratic*>(model)->qDiagonal : nullptr;
    for (int32_t j = 0; j < n; ++j) r[j] = b[j] + (info.diag[j] + (q ? q[j] : 0.0) + sys.irRegUL) * x[j];
    csrMultiply(false, n, m, -1.0, model->matrix->values, model->matrix->indices, model->matrix->starts, x + n, 1.0, r);
    const TvxMatCmp& rows = *sys.matrixRows(model);
    copyDoubleVector(m, b + n, 1, r + n, 1);
    csrMultiply(false, m, n, -1.0, rows.values, rows.indices, rows.starts, x, 1.0, r + n);
    if (sys.irRegLR != 0)
        for (int32_t i = 0; i < m; ++i) r[n + i] -= sys.irRegLR * x[n + i];
    const double top = cblas_dnrm2(n, r, 1) + cblas_dnrm2(m, r + n, 1);
    const double bottom = cblas_dnrm2(n, b, 1) + cblas_dnrm2(m, b + n, 1);
    return top / (bottom > 1 ? bottom : 1.0);
}

const char* factorName(TvxIpsLinSol* solver) {
    const char* name = "";
    if (solver) solver->factorTypeName(&name);
    return name ? name : "";
}

}  // namespace

int TvxIpsLinSysSpd::measureSolveQuality(TvxIpsContext* ctx, const double* rhs, const double* x, double* quality) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    const int code = spd::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
    if (code != 0) return code;
    PoolVector r(ctx, int64_t(model->n) + model->m);
    if (r.code() != 0) return r.code();
    *quality = newtonResidual(ctx, *this, *info, rhs, x, r.data());
    return 0;
}

int TvxIpsLinSysSpd::iterativeRefinement(TvxIpsContext* ctx, const double* rhs, double* x, int32_t,
                                         int32_t* steps, double* quality) {
    *steps = 0;
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const int64_t L = int64_t(model->n) + model->m;
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    int code = spd::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
    if (code != 0) return code;
    PoolVector r(ctx, L), d(ctx, L), trial(ctx, L);
    if (r.code() != 0 || d.code() != 0 || trial.code() != 0) return -2;
    double q = newtonResidual(ctx, *this, *info, rhs, x, r.data());
    for (int32_t k = 0; k < irIterLimit; ++k) {
        int32_t status = 0;
        code = solveSplit(ctx, 0, r.data(), 1, d.data(), &status);
        if (code != 0 || status != kIpsStatusNormal) break;
        vecAdd(int32_t(L), x, d.data(), trial.data());
        const double next = newtonResidual(ctx, *this, *info, rhs, trial.data(), r.data());
        ++*steps;
        if (!(next < q)) break;
        copyDoubleVector(int32_t(L), trial.data(), 1, x, 1);
        q = next;
        if (q < residErrTol) break;
        (void)newtonResidual(ctx, *this, *info, rhs, x, r.data());
    }
    *quality = q;
    return 0;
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
    return ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        if (model->kind == kIpsModelConic) fault(__LINE__);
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
        auto updateBound = [&] {
            if (modified && modified->ratio != kIpsUnset)
                modified->ratioCap =
                    modified->ratioCap == kIpsUnset ? modified->ratio : std::max(modified->ratioCap, modified->ratio);
        };
        if (index == kSpdQualityGood) {
            ++goodSolveStreak;
            *status = kIpsStatusNeutral;
            failedImprovementStreak = 0;
            const double R = spd::readReal(ctx, "Ips/Model/LinSysSpd/Reg");
            if (reg != R && goodSolveStreak >= 2 && R > 1e-16) reg = R;
            if (monitoring) {
                requestModified();
                updateBound();
            }
        } else if (index == kSpdQualityTryIterRef) {
            goodSolveStreak = 0;
            requestModified();
            copyDoubleVector(L, x, 1, saved.data(), 1);
            if (irIterLimit < 0) irIterLimit = 25;
            int32_t steps = 0;
            double q = q0;
            rc = iterativeRefinement(ctx, rhs, x, irPrecision == 1 ? 1 : 0, &steps, &q);
            if (rc != 0) fault(__LINE__, rc);
            auto improved = [&] { return q - q0 < -1e-6 && q < 1e-4; };
            if (irPrecision == -1 && !improved()) {
                irIterLimit += 50;
                irPrecision = 1;
                if (q > q0) copyDoubleVector(L, saved.data(), 1, x, 1);
                rc = iterativeRefinement(ctx, rhs, x, 1, &steps, &q);
                if (rc != 0) fault(__LINE__, rc);
            }
            if (improved()) {
                *status = kIpsStatusNormal;
                failedImprovementStreak = 0;
                if (monitoring && steps < 10) updateBound();
            } else {
                ++failedImprovementStreak;
                irIterLimit += 100;
                if (q > q0) copyDoubleVector(L, saved.data(), 1, x, 1);
                if (monitoring) {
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
                    if (linSol && std::strcmp(linSol->name, "Kolm") == 0) {
                        bool done = false;
                        if (pivotSetting >= 2 && std::strcmp(factorName(linSol), "LBLT") != 0) {
                            rc = analyzeAndFactorize(ctx, status);
                            if (rc != 0 && !keptOldBackEnd) return rc;
                            done = rc == 0;
                        } else if (pivotSetting >= 4 && std::strcmp(factorName(linSol), "LBLT") == 0 &&
                                   linSol->isDelayedPivoting() == 0) {
                            rc = linSol->enableDelayedPivoting(ctx);
                            if (rc != 0) return rc;
                            done = true;
                        }
                        if (done) {
                            failedImprovementStreak = 0;
                            *status = kIpsStatusStop;
                            index = kSpdQualitySwitched;
                        }
                    }
                }
            }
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
