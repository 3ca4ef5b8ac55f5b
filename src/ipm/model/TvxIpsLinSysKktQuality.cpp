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

TvxIpsStop* currentStop(const TvxIpsContext* ctx) {
    TvxIpsActionHolder* h = ctx->solver ? ctx->solver->stopHolder : nullptr;
    return h ? dynamic_cast<TvxIpsStop*>(h->current()) : nullptr;
}

}  // namespace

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
                raiseConditionBound(modified);
            }
        } else if (index == kSpdQualityTryIterRef) {
            requestModified();
            rc = refineGradedSolution(ctx, rhs, sol, backup.data(), rho0, modified, kktPivotSetting, &index, status);
            if (rc != 0) return rc;
            if (index == kSpdQualitySwitched) ++refineOutcomeCount;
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
