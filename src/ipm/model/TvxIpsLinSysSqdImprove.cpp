// The augmented system's improvement stage: the residual of a solution in the Newton system
// (with the refinement regularisation), classic refinement with this system's solves, and
// when that does not help a regularisation ladder, indefinite pivoting, delayed pivoting,
// scaling switches and finally a restart with zero regularisation.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsStop.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysSqd.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"

namespace Tarvo {
namespace {

[[noreturn]] void fault(int line, int code = -1) { ipsFatal(kTvxIpsLinSysSqdUnit, line, code); }

bool isLblt(TvxIpsLinSol* solver) {
    const char* name = "";
    if (solver) solver->factorTypeName(&name);
    return name && std::strcmp(name, "LBLT") == 0;
}

TvxIpsStop* currentStop(const TvxIpsContext* ctx) {
    TvxIpsActionHolder* h = ctx->solver ? ctx->solver->stopHolder : nullptr;
    return h ? dynamic_cast<TvxIpsStop*>(h->current()) : nullptr;
}

// r = b - K x for [-(D + Q + irRegUL)  Aᵀ; A  irRegLR]; returns the relative size.
double newtonResidual(TvxIpsContext* ctx, const TvxIpsLinSys& sys, const double* D, const double* b, const double* x,
                      double* r) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const int32_t n = model->n, m = model->m, nf = model->nfree;
    const TvxIpsModelQuadratic* quad =
        model->kind == kIpsModelQuadratic ? static_cast<const TvxIpsModelQuadratic*>(model) : nullptr;
    const double* q = quad ? quad->qDiagonal : nullptr;
    for (int32_t j = 0; j < n; ++j) r[j] = b[j] + ((j < nf ? 0.0 : D[j]) + (q ? q[j] : 0.0) + sys.irRegUL) * x[j];
    if (quad && quad->qColStarts)
        for (int32_t j = 0; j < n; ++j)
            for (int32_t p = quad->qColStarts[j]; p < quad->qColStarts[j + 1]; ++p) {
                const int32_t i = quad->qRowIndices[p];
                if (i == j) continue;
                r[i] += quad->qValues[p] * x[j];
                r[j] += quad->qValues[p] * x[i];
            }
    const TvxMatCmp& A = *model->matrix;
    copyDoubleVector(m, b + n, 1, r + n, 1);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = A.starts[j]; p < A.starts[j + 1]; ++p) {
            r[j] -= A.values[p] * x[n + A.indices[p]];
            r[n + A.indices[p]] -= A.values[p] * x[j];
        }
    if (sys.irRegLR != 0)
        for (int32_t i = 0; i < m; ++i) r[n + i] -= sys.irRegLR * x[n + i];
    const double top = cblas_dnrm2(n, r, 1) + cblas_dnrm2(m, r + n, 1);
    const double bottom = cblas_dnrm2(n, b, 1) + cblas_dnrm2(m, b + n, 1);
    return top / std::max(bottom, 1.0);
}

}  // namespace

int TvxIpsLinSysSqd::measureSolveQuality(TvxIpsContext* ctx, const double* rhs, const double* x, double* quality) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    const int code = spd::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
    if (code != 0) return code;
    PoolVector r(ctx, int64_t(model->n) + model->m);
    if (r.code() != 0) return r.code();
    *quality = newtonResidual(ctx, *this, info->diag, rhs, x, r.data());
    return 0;
}

int TvxIpsLinSysSqd::iterativeRefinement(TvxIpsContext* ctx, const double* rhs, double* x, int32_t, double* quality,
                                         int32_t* refineStatus) {
    *refineStatus = kIpsStatusNeutral;
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const int64_t L = int64_t(model->n) + model->m;
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    int code = spd::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
    if (code != 0) return code;
    PoolVector r(ctx, L), d(ctx, L), trial(ctx, L);
    if (r.code() != 0 || d.code() != 0 || trial.code() != 0) return -2;
    double q = newtonResidual(ctx, *this, info->diag, rhs, x, r.data());
    for (int32_t k = 0; k < std::max(irIterLimit, 0) && q >= residErrTol; ++k) {
        int32_t status = 0;
        code = solveCore(ctx, r.data(), 1, d.data(), &status);
        if (code != 0) return code;
        if (status != kIpsStatusNormal) break;
        vecAdd(int32_t(L), x, d.data(), trial.data());
        const double next = newtonResidual(ctx, *this, info->diag, rhs, trial.data(), r.data());
        if (!(next < q)) {
            *refineStatus = kIpsStepFailedFloored;  // stalled
            break;
        }
        copyDoubleVector(int32_t(L), trial.data(), 1, x, 1);
        q = next;
        *refineStatus = kIpsStatusNormal;
    }
    *quality = q;
    return 0;
}

int TvxIpsLinSysSqd::restartWithPivoting(TvxIpsContext* ctx) {
    int code = resetHook(ctx);
    if (code == 0) code = setUp(ctx);
    if (code == 0 && linSol && linSol->usesIndefinitePivoting() == 0) code = linSol->useIndefinitePivoting(ctx);
    return code;
}

int TvxIpsLinSysSqd::refine(TvxIpsContext* ctx, const double* rhs, int32_t, double* sol, int32_t* status) {
    *status = kIpsStatusNeutral;
    if (!ctx->solver || !ctx->solver->iterating) return 0;
    TvxIpsIterateInfoMu* muInfo = nullptr;
    int32_t muStatus = 0;
    int code = spd::currentIterate(ctx)->getInfoAs(kInfoMu, &muInfo, ctx, &muStatus);
    if (code != 0) return code;
    const double mu = muInfo->mu;
    if (irIterLimit == 0) return 0;
    TvxIpsStat* stat = ctx->solver->currentStat();
    TvxIpsStop* stop = currentStop(ctx);
    if (spd::readInt(ctx, "Ips/Model/LinSys/IrIterLimit") == -2) {
        const bool late = stat && stat->iterationCount > 5;
        const bool ready = mu <= 1e-3 || (stop && stat && (stop->progressFlag == 0 || spd::hasBestIterate(ctx)));
        if (!late || !ready) return 0;
    }
    if (stop && stop->progressFlag != 0) failedImprovementStreak = 0;
    code = ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        const int32_t L = model->n + model->m;
        int32_t s0 = scaling;
        savedRegUL = regUL;
        savedRegLR = regLR;
        spd::Work backup(ctx, L, PoolVector::kPlain, kTvxIpsLinSysSqdUnit);
        double res = 0.0;
        int rc = measureSolveQuality(ctx, rhs, sol, &res);
        if (rc != 0) fault(__LINE__, rc);
        bool reform = false;
        auto exit = [&] {
            regUL = savedRegUL;
            regLR = savedRegLR;
            savedRegUL = savedRegLR = 1e99;
            scaling = s0;
            if (reform) constraintBlockStale = 1;
        };
        if (residErrTol > res) {
            exit();
            return 0;
        }
        copyDoubleVector(L, sol, 1, backup.data(), 1);
        const double res0 = res;
        int32_t refineStatus = kIpsStatusNeutral;
        if (irIterLimit > 0) {
            rc = iterativeRefinement(ctx, rhs, sol, irPrecision == 1 ? 1 : 0, &res, &refineStatus);
            if (rc != 0) fault(__LINE__, rc);
            auto good = [&] { return res - res0 < -1e-6 && res < 1e-4; };
            if (irPrecision == -1 && !good()) {
                irPrecision = 1;
                rc = iterativeRefinement(ctx, rhs, sol, 1, &res, &refineStatus);
                if (rc != 0) fault(__LINE__, rc);
            }
            if (good()) {
                *status = kIpsStatusNormal;
                exit();
                return 0;
            }
        }
        ++improveFailCount;
        if (irIterLimit > 0) {
            if (irIterLimit < 20) irIterLimit += 10;
            copyDoubleVector(L, backup.data(), 1, sol, 1);
        }
        if (improveFailCount > 1 && irIterLimit < 0) irIterLimit = 10;
        if (irIterLimit > 0 && refineStatus != kIpsStepFailedFloored) {
            exit();
            return 0;
        }
        if (savedRegUL <= 1e-12) {
            exit();
            return 0;
        }
        const double u = regAdjusted == 0 ? std::max(savedRegUL / 10, 1e-5) : std::min(savedRegUL * 10, 1e-4);
        const double l = regAdjusted == 0 ? std::max(savedRegLR / 10, 1e-5) : std::min(savedRegLR * 10, 1e-4);
        regAdjusted = 1;
        if (pivotSetting >= 2 && linSol && linSol->usesIndefinitePivoting() == 0 && !isLblt(linSol)) {
            rc = restartWithPivoting(ctx);
            if (rc != 0) fault(__LINE__, rc);
            s0 = scaling;
            savedRegUL = u;
            savedRegLR = l;
            *status = kIpsStatusRetry;
            exit();
            return 0;
        }
        if (u != savedRegUL || l != savedRegLR) {
            savedRegUL = u;
            savedRegLR = l;
            *status = kIpsFinalStepRejected;
            exit();
            return 0;
        }
        if (linSol && std::strcmp(linSol->name, "Kolm") == 0 && pivotSetting >= 4 && linSol->isDelayedPivoting() == 0 &&
            isLblt(linSol)) {
            rc = linSol->enableDelayedPivoting(ctx);
            if (rc != 0) fault(__LINE__, rc);
            *status = kIpsFinalStepRejected;
            exit();
            return 0;
        }
        bool switched = false;
        const int32_t p = spd::readInt(ctx, "Ips/Model/LinSysSqd/Scaling");
        if (scalingSwitchCount > 1 || s0 == -1) {
            ++failedImprovementStreak;
        } else {
            s0 = scalingSwitchCount == 0 ? (s0 == 0 ? 1 : 0) : p;
            ++scalingSwitchCount;
            reform = switched = true;
        }
        if (failedImprovementStreak > 5) {
            rc = restartWithPivoting(ctx);
            if (rc != 0) fault(__LINE__, rc);
            s0 = scaling;
            savedRegUL = savedRegLR = 0.0;
            *status = kIpsStatusRetry;
            exit();
            return 0;
        }
        *status = switched ? kIpsFinalStepRejected : kIpsStatusNeutral;
        exit();
        return 0;
    });
    if (code != 0) return code;
    const int32_t maxResets = spd::readInt(ctx, "Ips/Model/LinSysSqd/MaxResets");
    if (regResetCount < maxResets && (*status == kIpsStatusNeutral || *status == kIpsStatusNormal)) {
        regUL = spd::readReal(ctx, "Ips/Model/LinSysSqd/RegUL");
        regLR = spd::readReal(ctx, "Ips/Model/LinSysSqd/RegLR");
        ++regResetCount;
    }
    return 0;
}

}  // namespace Tarvo
