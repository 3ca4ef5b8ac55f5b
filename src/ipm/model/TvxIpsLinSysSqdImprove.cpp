// The augmented system's improvement stage: the residual of a solution in the Newton system
// and its refinement with this system's solves (both the shared ones of every linear system),
// and when that does not help a regularisation ladder, indefinite pivoting, delayed pivoting,
// scaling switches and finally a restart with zero regularisation.
#include <algorithm>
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

}  // namespace

int TvxIpsLinSysSqd::measureSolveQuality(TvxIpsContext* ctx, const double* rhs, const double* x, double* quality) {
    return residualByModel(ctx, rhs, x, quality);
}

int TvxIpsLinSysSqd::iterativeRefinement(TvxIpsContext* ctx, const double* rhs, double* x, int32_t precision128,
                                         double* quality, int32_t* refineStatus) {
    int32_t steps = 0;
    return refineOwnSolution(ctx, rhs, x, precision128, &steps, quality, refineStatus);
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
            RefineResult refined;
            rc = refineWithEscalation(L, sol, backup.data(), res0, 0, false, [&](int32_t extended, RefineResult* r) {
                return iterativeRefinement(ctx, rhs, sol, extended, &r->quality, &r->status);
            }, &refined);
            if (rc != 0) fault(__LINE__, rc);
            res = refined.quality;
            refineStatus = refined.status;
            if (refinementImproved(res0, res)) {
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
