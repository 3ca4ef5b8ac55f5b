#include "ipm/action/TvxIpsRefineKinds.h"

#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsStop.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

const char* const kGapTolNames[] = {"Ips/Action/RefineLinear/GapTol", "Ips/Action/RefineQuadratic/GapTol",
                                    "Ips/Action/RefineConic/GapTol"};

// The stop action's optimality check on the iterate (flag preset to 1); a fault is fatal.
int32_t passesOptimality(TvxIpsContext* ctx, TvxIpsIterate* iterate) {
    auto* stop = static_cast<TvxIpsStop*>(ctx->solver->stopHolder->current());
    if (!stop) ipsFatal(kTvxIpsRefineUnit, __LINE__, -1);
    int32_t accepted = 1;
    if (const int code = stop->checkOptimality(ctx, iterate, &accepted)) ipsFatal(kTvxIpsRefineUnit, __LINE__, code);
    return accepted;
}

// The run ends solved on this iterate.
void markSolved(TvxIpsContext* ctx, TvxIpsIterate* iterate) {
    ctx->solver->terminationCode = kTermOptimal;
    iterate->tag = 0;
}

}  // namespace

int TvxIpsRefineLinear::init(TvxIpsContext* ctx) {
    ctx->params->getNumber(kGapTolNames[kind], gapTolerance);
    return 0;
}

int TvxIpsRefineLinear::refine(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t forced, int32_t* status) {
    *status = kIpsNotRefined;
    return projectSolution(ctx, iterate, forced, status);
}

int TvxIpsRefineLinear::checkEligibility(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    const TvxIpsStat* stat = ctx->solver->currentStat();
    if (!stat || stat->iterationCount <= 2) {
        *status = kIpsStatusNeutral;
        return 0;
    }
    if (iterate->tag == 0) {
        *status = kIpsStatusStop;
        return 0;
    }
    if (iterateShape(ctx).selfDual() && iterate->kappaView[0] > iterate->tauView[0]) {
        *status = kIpsStatusNeutral;
        return 0;
    }
    int32_t infoStatus = kIpsStatusNormal;
    TvxIpsIterateInfoMu* mu = nullptr;
    if (const int code = iterate->getInfoAs(kInfoMu, &mu, ctx, &infoStatus)) return code;
    if (mu->mu > gapTolerance) {
        *status = kIpsStatusNeutral;
        return 0;
    }
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    if (const int code = iterate->getInfoAs(kInfoConsFeas, &feas, ctx, &infoStatus)) return code;
    if (feas->gapFeas >= gapTolerance) {
        *status = kIpsStatusNeutral;
        return 0;
    }
    if (passesOptimality(ctx, iterate)) {
        markSolved(ctx, iterate);
        *status = kIpsStatusStop;
    }
    return 0;
}

int TvxIpsRefineConic::refine(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t, int32_t* status) {
    *status = kIpsStatusNeutral;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    if (int code = iterate->getInfoAs(kInfoConsFeas, &feas, ctx, status); code || *status != kIpsStatusNormal)
        return code;
    const double gap = feas->gapFeas;
    TvxIpsIterateInfoMu* mu = nullptr;
    if (int code = iterate->getInfoAs(kInfoMu, &mu, ctx, status); code || *status != kIpsStatusNormal) return code;
    if (ctx->messenger) ctx->messenger->printf(7, 5, "Checking duality gap: <%e>.\n", gap);
    return 0;
}

int decideRefinedSolution(const char* method, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t forced,
                          int32_t* status) {
    const bool accepted = passesOptimality(ctx, iterate) != 0 || forced != 0;
    if (ctx->messenger) {
        ctx->messenger->printf(7, 4, "Refining solution\n");
        ctx->messenger->printf(7, 4, " - Method            : %s (%s)\n", method,
                               forced ? "Forced" : accepted ? "Accepted" : "Rejected");
    }
    if (accepted) {
        markSolved(ctx, iterate);
        *status = kIpsStatusNormal;
        return 0;
    }
    const TvxIpsStat* stat = ctx->solver->currentStat();
    const int code = stat && stat->scratchIterate ? iterate->assign(stat->scratchIterate, ctx) : -1;
    if (code != 0) ipsFatal(kTvxIpsRefineUnit, __LINE__, code);
    *status = kIpsNotRefined;
    return 0;
}

int createIpsRefineLinear(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t) {
    return createIpsAction<TvxIpsRefineLinear>(slot, holder, 0);
}

int createIpsRefineQuadratic(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t) {
    return createIpsAction<TvxIpsRefineLinear>(slot, holder, 1);
}

int createIpsRefineConic(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t) {
    return createIpsAction<TvxIpsRefineConic>(slot, holder);
}

int declareIpsRefineParameters(TvxParams& params) {
    params.setCurrentCategory("Ips/Action/Refine");
    for (const char* name : kGapTolNames)
        if (const int code = params.declareNumberRange(name, "", 0.0, 0, 1.0, 0, 1e-7, "")) return code;
    return 0;
}

}  // namespace Tarvo
