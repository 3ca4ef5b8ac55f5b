#include "ipm/action/TvxIpsProgOpt.h"

#include <algorithm>
#include <cstring>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsStatOpt.h"
#include "ipm/action/TvxIpsStgy.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSys.h"

namespace Tarvo {
namespace {

// The largest of the best record's four feasibility measures, an unset one counting as 0;
// set is 1 when the winning measure was recorded.
double bestMeasure(const TvxIpsStatDataOpt& r, bool* set) {
    const double a = r.boundFeasSet == 1 ? r.boundFeas : 0.0, b = r.primalFeasSet == 1 ? r.primalFeas : 0.0;
    const double c = r.dualFeasSet == 1 ? r.dualFeas : 0.0, d = r.gapFeasSet == 1 ? r.gapFeas : 0.0;
    const bool firstPairSet = a >= b ? r.boundFeasSet == 1 : r.primalFeasSet == 1;
    const bool secondPairSet = c >= d ? r.dualFeasSet == 1 : r.gapFeasSet == 1;
    const double first = std::max(a, b), second = std::max(c, d);
    *set = first >= second ? firstPairSet : secondPairSet;
    return std::max(first, second);
}

}  // namespace

int TvxIpsProgOpt::progress(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = 10000;
    TvxIpsBase* solver = ctx->solver;
    TvxIpsStat* stat = solver->currentStat();
    if (!stat || !stat->bestIterate || stat->bestIterate->tag == 6) return 0;
    const auto* best = dynamic_cast<const TvxIpsStatDataOpt*>(stat->bestData);
    if (!best) return 0;
    int32_t infoStatus = kIpsStatusNormal;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    if (const int code = iterate->getInfoAs(kInfoConsFeas, &feas, ctx, &infoStatus)) return code;
    if (infoStatus != kIpsStatusNormal) return 0;
    const double d = std::max(std::max(feas->boundFeas, feas->primalFeas), std::max(feas->dualFeas, feas->gapFeas));
    bool set = false;
    if (bestMeasure(*best, &set) >= 1e-6 && set) return 0;
    if (d <= 1e-5) return 0;
    if (lastRestartIteration != 0 && stat->iterationCount - lastRestartIteration < 20) return 0;

    ++restartCount;
    bool changed = false;
    TvxIpsLinSys* system = solver->currentLinSys();
    // A system without back end does not count as a Kolm one.
    TvxIpsLinSol* backEnd = system ? system->linSol : nullptr;
    if (backEnd && backEnd->usesIndefinitePivoting() == 0 && backEnd->name && std::strcmp(backEnd->name, "Kolm") == 0) {
        if (const int code = system->rebuildAndFactorize(ctx, status)) return code;
        changed = true;
    }
    auto* strategy = static_cast<TvxIpsStgy*>(solver->currentStgy());
    if (strategy && strategy->hasSwitchTurn() == 1) {
        if (const int code = strategy->switchTurn(ctx, status)) return code;
        changed = changed || *status == kIpsStatusNormal;
    } else {
        *status = kIpsStepFailedFloored;
    }
    if (system && restartCount == 1) changed = system->increaseRegularization(ctx) == 1 || changed;
    if (system && restartCount == 2 && system->reviseRegularization(ctx) == 1) changed = true;

    TvxIpsIterate* from = nullptr;
    if (changed) {
        if (restartCount == 1 && stat->lastGoodIterate)
            from = stat->lastGoodIterate;
        else
            from = stat->bestIterate ? stat->bestIterate : stat->firstIterate;
    }
    if (from) {
        if (const int code = iterate->assign(from, ctx)) return code;
        lastRestartIteration = stat->iterationCount;
        *status = kIpsStatusRetry;
        return 0;
    }
    solver->terminationCode = kTermSlowConvergence;
    *status = kIpsStatusStop;
    return 0;
}

int createIpsProgOpt(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t clockKind) {
    return createIpsAction<TvxIpsProgOpt>(slot, holder, clockKind);
}

}  // namespace Tarvo
