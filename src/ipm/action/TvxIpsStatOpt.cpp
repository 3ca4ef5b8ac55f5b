#include "ipm/action/TvxIpsStatOpt.h"

#include <algorithm>
#include <cmath>

#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"

namespace Tarvo {
namespace {

bool isGood(int32_t tag) { return tag == 0 || tag == 1; }
bool isInfeasibilityTag(int32_t tag) { return tag >= 2 && tag <= 5; }

// An iterate of the action with its own heap vectors.
int createOwnedIterate(TvxIpsIterate** out, TvxIpsContext* ctx) {
    if (const int code = createIpsIterate(out, ctx)) return code;
    return (*out)->allocateVectors(ctx);
}

// The record becomes a copy of the current one.
int replaceRecord(TvxIpsStatData** record, const TvxIpsStatData* current) {
    return TvxIpsStatOpt::recordHistory(record, current);
}

// Record := copy of the current record; the iterate (created when missing) := the source.
int snapshot(TvxIpsStatData** record, TvxIpsIterate** iterate, const TvxIpsStatData* current,
             const TvxIpsIterate* source, TvxIpsContext* ctx) {
    if (const int code = replaceRecord(record, current)) return code;
    return keepIpsStatIterate(iterate, source, ctx);
}

}  // namespace

double TvxIpsStatDataOpt::feasibilityMetric() const {
    return std::max(std::max(boundFeas, primalFeas), std::max(dualFeas, gapFeas));
}

double TvxIpsStatDataOpt::infeasibilityMetric() const {
    return std::max(std::max(boundRay, primalRay), std::max(dualRay, homoResidual));
}

int createIpsStatDataOpt(TvxIpsStatData** out) {
    TvxIpsStatDataOpt* record = nullptr;
    const int code = createObject(&record);
    *out = record;
    return code;
}

int cloneIpsStatDataOpt(TvxIpsStatData** out, const TvxIpsStatData* source) {
    *out = nullptr;
    if (!source) return 0;
    TvxIpsStatDataOpt* record = nullptr;
    const int code = createObject(&record, *static_cast<const TvxIpsStatDataOpt*>(source));
    *out = record;
    return code;
}

int TvxIpsStatOpt::init(TvxIpsContext* ctx) {
    for (TvxIpsIterate** it : {&scratchIterate, &currentIterate, &workIterate})
        if (const int code = createOwnedIterate(it, ctx)) return code;
    return createIpsStatDataOpt(&currentData);
}

int TvxIpsStatOpt::computeCurrent(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNeutral;
    const int32_t iteration = iterationCount;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    TvxIpsIterateInfoConsInfeas* infeas = nullptr;
    TvxIpsIterateInfoMu* mu = nullptr;
    TvxIpsIterateInfoMerit* merit = nullptr;
    TvxIpsIterateInfoObj* obj = nullptr;
    if (int code = iterate->getInfoAs(kInfoConsFeas, &feas, ctx, status); code || *status != kIpsStatusNormal) return code;
    if (int code = iterate->getInfoAs(kInfoConsInfeas, &infeas, ctx, status); code || *status != kIpsStatusNormal)
        return code;
    if (int code = iterate->getInfoAs(kInfoMu, &mu, ctx, status); code || *status != kIpsStatusNormal) return code;
    if (int code = iterate->getInfoAs(kInfoMerit, &merit, ctx, status); code || *status != kIpsStatusNormal) return code;
    if (int code = iterate->getInfoAs(kInfoObj, &obj, ctx, status); code || *status != kIpsStatusNormal) return code;

    auto& r = *static_cast<TvxIpsStatDataOpt*>(currentData);
    if (iterateShape(ctx).selfDual()) {
        const double tau = iterate->tauView[0], kappa = iterate->kappaView[0];
        r.tau = tau;
        r.kappa = kappa;
        r.ratio = kappa <= 0.0 ? kIpsUnset : tau / kappa;
        r.ratioMeasure = kappa <= 0.0 ? 1.0 : std::tanh(std::log(tau / kappa));
    } else {
        r.ratio = r.ratioMeasure = kIpsUnset;
        r.tau = r.kappa = 1.0;
    }
    r.iteration = iteration;
    r.quality = iterate->tag;
    r.boundFeas = feas->boundFeas;
    r.primalFeas = feas->primalFeas;
    r.dualFeas = feas->dualFeas;
    r.gapFeas = feas->gapFeas;
    r.boundFeasAbs = feas->boundFeasAbs;
    r.primalFeasAbs = feas->primalFeasAbs;
    r.dualFeasAbs = feas->dualFeasAbs;
    r.gapFeasAbs = feas->gapAbs;
    r.boundRay = infeas->boundRayMeasure;
    r.primalRay = infeas->primalRayMeasure;
    r.dualRay = infeas->dualRayMeasure;
    r.homoResidual = infeas->homogeneousGapMeasure;
    r.merit = merit->merit;
    r.mu = mu->mu;
    r.primalObj = obj->primalObjective;
    r.dualObj = obj->dualObjective;
    for (int32_t* flag : {&r.boundFeasSet, &r.primalFeasSet, &r.dualFeasSet, &r.gapFeasSet, &r.boundFeasAbsSet,
                          &r.primalFeasAbsSet, &r.dualFeasAbsSet, &r.gapFeasAbsSet, &r.boundRaySet, &r.primalRaySet,
                          &r.dualRaySet, &r.homoResidualSet, &r.meritSet, &r.muSet, &r.ratioSet, &r.primalObjSet,
                          &r.dualObjSet})
        *flag = 1;
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsStatOpt::updateBest(TvxIpsContext* ctx, TvxIpsIterate* iterate) {
    const auto* c = static_cast<const TvxIpsStatDataOpt*>(currentData);
    if (!firstIterate)
        if (const int code = snapshot(&firstData, &firstIterate, c, iterate, ctx)) return code;
    const int32_t q = c->quality;
    const auto* b = best();
    bool replace = false;
    if (isGood(q)) {
        if (b && isGood(b->quality)) {
            if (b->feasibilityMetric() > c->feasibilityMetric() || q == 0) {
                if (ctx->messenger) {
                    ctx->messenger->printf(15, 4, "Updating incumbent best solution.\n");
                    ctx->messenger->printf(15, 4, " - Best metric    : %.4E\n", b->feasibilityMetric());
                    ctx->messenger->printf(15, 4, " - Updated metric : %.4E\n", c->feasibilityMetric());
                }
                replace = true;
            }
        } else if (b && isInfeasibilityTag(b->quality)) {
            replace = b->infeasibilityMetric() > c->feasibilityMetric() || c->feasibilityMetric() < 1e-6 || q == 0;
        } else {
            replace = !b;
        }
        if (replace)
            if (const int code = snapshot(&bestData, &bestIterate, c, iterate, ctx)) return code;
        return snapshot(&lastGoodData, &lastGoodIterate, c, iterate, ctx);
    }
    if (isInfeasibilityTag(q)) {
        if (b && isInfeasibilityTag(b->quality))
            replace = b->infeasibilityMetric() > c->infeasibilityMetric() || q == 2 || q == 3;
        else if (b && isGood(b->quality))
            replace = b->feasibilityMetric() > c->infeasibilityMetric() || q == 2 || q == 3;
        else
            replace = !b;
        if (replace) return snapshot(&bestData, &bestIterate, c, iterate, ctx);
    }
    return 0;
}

int TvxIpsStatOpt::recordHistory(TvxIpsStatData** entry, const TvxIpsStatData* record) {
    TvxIpsStatData* copy = nullptr;
    if (const int code = cloneIpsStatDataOpt(&copy, record)) return code;
    if (*entry) destroyAndFreeObject(entry);
    *entry = copy;
    return 0;
}

int createIpsStatOpt(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t clockKind) {
    return createIpsAction<TvxIpsStatOpt>(slot, holder, clockKind);
}

}  // namespace Tarvo
