#include "ipm/action/TvxIpsStopLinear.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "ipm/IpsRunView.h"
#include "ipm/action/TvxIpsStatOpt.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModel.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIps.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

constexpr const char* kPrefix = "Ips/Action/StopLinear/";

const TvxIpsStatDataOpt* asOpt(const TvxIpsStatData* record) { return dynamic_cast<const TvxIpsStatDataOpt*>(record); }

// Record 0 of the history (the starting iterate), null when absent.
const TvxIpsStatDataOpt* firstRecord(const TvxIpsStat* stat) {
    return stat && stat->history && stat->historyCapacity > 0 ? asOpt(stat->history[0]) : nullptr;
}

// (previous - current) / (|previous| + 1): a negative value is a rise.
double relativeDrop(double previous, double current) { return (previous - current) / (std::fabs(previous) + 1.0); }

double muOfRecord(const TvxIpsStatData* record) {
    const TvxIpsStatDataOpt* r = asOpt(record);
    return r ? r->muValue() : kIpsUnset;
}

// The statistics action of the solver, selected when it is not initialised yet.
int statOf(TvxIpsContext* ctx, TvxIpsStat** out) {
    *out = ctx->solver->currentStat();
    if (*out && (*out)->initialised) return 0;
    if (const int code = selectIpsStatAction(ctx->solver->statHolder, ctx)) return code;
    *out = ctx->solver->currentStat();
    return *out ? 0 : -1;
}

}  // namespace

int TvxIpsStopTolerances::readParams(TvxIpsContext* ctx) {
    TvxParamsList& params = *ctx->params;
    const std::string p = prefix_;
    params.getNumber(p + "PrimFeas", primFeasTol);
    params.getNumber(p + "DualFeas", dualFeasTol);
    params.getNumber(p + "GapFeas", gapFeasTol);
    params.getNumber(p + "Infeas", infeasTol);
    params.getNumber(p + "MuTol", muTol);
    params.getNumber(p + "RatioTol", ratioTol);
    params.getNumber(p + "NearFeasFac", nearFeasFactor);
    params.getInteger(p + "IterLimit", iterLimit);
    return 0;
}

int TvxIpsStopLinear::init(TvxIpsContext* ctx) {
    readParams(ctx);
    riseCount = stallCount = bandCount = bandIteration = collapsedCount = 0;
    countdown = -1;
    handOverAllowed_ = handOverAllowed(ctx);
    rayChecks_ = trendChecks_ = divergedChecks_ = leastIteration_ = 0;
    lastDual_ = lastGap_ = leastResidual_ = lastResidual_ = kIpsUnset;
    return 0;
}

int TvxIpsStopLinear::update(TvxIpsContext* ctx) { return readParams(ctx); }

int TvxIpsStopTolerances::readMeasures(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status, bool selfDual,
                                       Measures* m, bool* ready) {
    *ready = false;
    *status = kIpsStatusNeutral;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    TvxIpsIterateInfoMu* mu = nullptr;
    TvxIpsIterateInfoMerit* merit = nullptr;
    TvxIpsIterateInfoObj* obj = nullptr;
    TvxIpsIterateInfoConsInfeas* infeas = nullptr;
    if (int code = it->getInfoAs(kInfoConsFeas, &feas, ctx, status); code || *status != kIpsStatusNormal) return code;
    if (int code = it->getInfoAs(kInfoMu, &mu, ctx, status); code || *status != kIpsStatusNormal) return code;
    if (int code = it->getInfoAs(kInfoMerit, &merit, ctx, status); code || *status != kIpsStatusNormal) return code;
    if (int code = it->getInfoAs(kInfoObj, &obj, ctx, status); code || *status != kIpsStatusNormal) return code;
    if (int code = it->getInfoAs(kInfoConsInfeas, &infeas, ctx, status); code || *status != kIpsStatusNormal)
        return code;
    *status = kIpsStatusNeutral;
    m->u = feas->boundFeas;
    m->p = feas->primalFeas;
    m->d = feas->dualFeas;
    m->g = feas->gapFeas;
    m->mu = mu->mu;
    m->merit = merit->merit;
    // The ray rules read the objectives of the minimisation the iterate solves: a maximised
    // model's objectives, reported in its own sense, are negated here.
    const TvxIpsModel* model = ctx->solver && ctx->solver->modelHolder ? ctx->solver->modelHolder->model : nullptr;
    const double sense = model && model->objSense == 0 ? -1.0 : 1.0;
    m->P = sense * obj->primalObjective;
    m->D = sense * obj->dualObjective;
    m->rp = infeas->primalRayMeasure;
    m->rd = infeas->dualRayMeasure;
    m->h = infeas->homogeneousGapMeasure;
    if (selfDual) {
        const double kappa = it->kappaView[0];
        m->ratio = kappa <= 0.0 ? kIpsUnset : it->tauView[0] / kappa;
    }
    if (const int code = statOf(ctx, &m->stat)) return code;
    m->t = m->stat->iterationCount;
    m->k = m->t + m->stat->previousIterations;
    m->f = m->stat->firstCheck;
    *ready = true;
    return 0;
}

int TvxIpsStopLinear::prepare(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status, bool selfDual, Measures* m,
                              bool* ready) {
    if (const int code = readMeasures(ctx, it, status, selfDual, m, ready); code || !*ready) return code;
    TvxIpsStat* stat = m->stat;
    double meritPrev = m->merit, muPrev = m->mu;
    if (m->f == 1) {
        stat->firstCheck = 0;
        m->mu0 = m->mu;
        m->ratio0 = m->ratio;
    } else {
        const TvxIpsStatDataOpt* r0 = firstRecord(stat);
        m->mu0 = r0 ? r0->muValue() : kIpsUnset;
        m->ratio0 = r0 ? r0->ratioValue() : kIpsUnset;
        const TvxIpsStatDataOpt* last = nullptr;
        for (int32_t k = std::min(stat->iterationCount, stat->historyCapacity) - 1; k >= 0 && !last; --k)
            if (stat->history[k]) last = asOpt(stat->history[k]);
        meritPrev = last ? last->meritValue() : kIpsUnset;
        muPrev = last ? last->muValue() : kIpsUnset;
    }
    m->deltaMerit = relativeDrop(meritPrev, m->merit);
    m->deltaMu = relativeDrop(muPrev, m->mu);
    return 0;
}

bool TvxIpsStopTolerances::limitReached(TvxIpsContext* ctx, int32_t iterations, int32_t* termination,
                                        bool pollStopRequest) const {
    if (iterLimit >= 0 && iterations >= iterLimit)
        *termination = kTermIterationLimit;
    else if (pollStopRequest && ctx->runControl && ctx->runControl->isStopRequested())
        *termination = kTermStopRequested;
    else if (isCtrlCPressed())
        *termination = kTermCtrlC;
    else if (solverElapsed(ctx) > ctx->solver->timeLimit)
        *termination = kTermTimeLimit;
    else
        return false;
    return true;
}

bool TvxIpsStopLinear::complementarityCollapsed(const Measures& m, double rho, int32_t pairs, bool flatMerit) {
    const bool collapsed = rho < 0.01 && m.f == 0 && (!flatMerit || std::fabs(m.deltaMerit) <= 0.001) &&
                           m.g > 100.0 * gapFeasTol &&
                           pairs > 0 && double(pairs) * m.mu < 1e-3 * std::fabs(m.P - m.D);
    collapsedCount = collapsed ? collapsedCount + 1 : 0;
    return collapsedCount >= 5;
}

bool TvxIpsStopLinear::progressRules(const Measures& m, double rho, TvxIpsIterate* it, int32_t* status,
                                     int32_t* termination, int32_t stallLimit, double muStall, bool trapped) {
    const bool finalPhase = rho < 0.01;
    const bool meritFlat = std::fabs(m.deltaMerit) <= 0.001;
    progressFlag = m.f == 0 && finalPhase && meritFlat ? 0 : 1;
    if (finalPhase && m.deltaMerit <= -1e-6 && m.f == 0) {
        ++riseCount;
        if (riseCount >= 20 && m.k >= 100 && it->tag == 6) {
            *termination = kTermNumerical;
            *status = kIpsStatusNormal;
            return true;
        }
    }
    if (trapped) {
        // Restarts land in the same place: the run ends as converged slowly, and the caller's
        // fallback (crossover, another corrector count) takes over from here.
        *termination = kTermSlowConvergence;
        *status = kIpsStatusNormal;
        return true;
    }
    if ((m.u < 1e-7 && m.p < 1e-7 && m.d < 1e-7 && m.deltaMu < muStall) || meritFlat) {
        ++stallCount;
        if (stallCount >= stallLimit && (it->tag == 1 || m.k >= 150)) {
            if (m.f == 1) {
                *termination = kTermSlowConvergence;
                *status = kIpsStatusNormal;
            } else {
                stallCount = 0;
                *status = kIpsStatusRetry;
            }
            return true;
        }
    }
    return false;
}

bool TvxIpsStopLinear::nearBandRule(const Measures& m, double rho, double gapFactor, bool afterIteration75,
                                    bool doubleWeight, TvxIpsIterate* it, int32_t* status, int32_t* termination) {
    if (!feasibleWithin(m, 10.0, 10.0, gapFactor) || !(rho < 100.0 * muTol) || (afterIteration75 && m.k <= 75) ||
        bandIteration == m.k)
        return false;
    ++bandCount;
    if (doubleWeight && m.g < 2.0 * gapFeasTol) ++bandCount;
    bandIteration = m.k;
    if (bandCount < 20 || it->tag != 1) return false;
    *termination = kTermSlowConvergence;
    *status = kIpsStatusNormal;
    return true;
}

bool TvxIpsStopLinear::illPosedRule(TvxIpsContext* ctx, const Measures& m, double rho, bool restartOnRays,
                                    TvxIpsIterate* it, int32_t* status, int32_t* termination) {
    if (!(std::max(m.p, std::max(m.d, m.g)) > 100.0 && rho < 0.01 && m.t >= 75 && m.f == 0)) return false;
    const double limit = std::max(100.0 * infeasTol, 100.0);
    const int32_t tag = !restartOnRays                 ? -1
                        : m.rp < limit && m.P < 0.0 ? 5
                        : m.rd < limit && m.D > 0.0 ? 4
                                                    : -1;
    if (tag < 0) {
        *termination = kTermIllPosed;
        *status = kIpsStatusNormal;
        return true;
    }
    ctx->solver->restartState = 1;
    it->tag = tag;
    *status = kIpsStatusRetry;
    return true;
}

bool TvxIpsStopLinear::countdownRule(int32_t* status, int32_t* termination) {
    if (countdown < 0) return false;
    if (countdown > 0) --countdown;
    if (countdown != 0) return false;
    *termination = kTermSlowConvergence;
    *status = kIpsStatusNormal;
    return true;
}

bool TvxIpsStopTolerances::feasibleWithin(const Measures& m, double primal, double dual, double gap) const {
    return m.u < primal * primFeasTol && m.p < primal * primFeasTol && m.d < dual * dualFeasTol && m.g < gap * gapFeasTol;
}

// Tags 5 then 4 when the ray measures are within a hundredfold of the tolerance.
void TvxIpsStopLinear::nearInfeasibleTags(const Measures& m, TvxIpsIterate* it) const {
    if (m.rp < 100.0 * infeasTol && m.P < 0.0) it->tag = 5;
    if (m.rd < 100.0 * infeasTol && m.D > 0.0) it->tag = 4;
}

bool TvxIpsStopLinear::dualRayTrend(const Measures& m, double rho) {
    constexpr double kOpenGap = 1e-2, kGrowth = 1e-2;
    constexpr int32_t kTrendChecks = 5;
    const bool trend = m.f == 0 && rho < 0.01 && m.p > primFeasTol && m.g > kOpenGap && m.D > m.P && m.D > 0.0 &&
                       m.D > (1.0 + kGrowth) * lastDual_ && m.g > lastGap_;
    trendChecks_ = trend ? trendChecks_ + 1 : 0;
    lastDual_ = m.D;
    lastGap_ = m.g;
    return trendChecks_ >= kTrendChecks;
}

bool TvxIpsStopLinear::handOverAllowed(const TvxIpsContext* ctx) {
    // "IPM/Emphasis" 1 leaves no simplex method behind the run: it keeps going to a verdict.
    const ParameterTable* outer = ctx->paramSnapshot;
    return outer && outer->intValue(kInteriorGroup, IpmInt::Emphasis) != 1;
}

bool TvxIpsStopLinear::primalRayHeld(const Measures& m) {
    constexpr double kRayDepth = 1e6;
    constexpr int32_t kRayChecks = 2;
    const bool ray = m.f == 0 && m.rp < infeasTol && m.P < 0.0 && -m.P > kRayDepth * (std::fabs(m.D) + 1.0);
    rayChecks_ = ray ? rayChecks_ + 1 : 0;
    return rayChecks_ >= kRayChecks;
}

bool TvxIpsStopLinear::noProgress(const Measures& m) {
    constexpr int32_t kNoProgressChecks = 30, kDivergedChecks = 3, kFirstDivergedCheck = 5;
    constexpr double kIllPosed = 100.0, kProgress = 0.5, kDiverged = 1e4;
    const double residual = std::max(m.p, std::max(m.d, m.g));
    if (!(residual >= 0.0)) return false;  // no number: the other rules decide
    if (leastResidual_ == kIpsUnset || residual < kProgress * leastResidual_) leastIteration_ = m.k;
    leastResidual_ = std::min(residual, leastResidual_);
    const bool illPosed = m.f == 0 && residual > kIllPosed;
    // Growing at every check: a bad start's spike that falls back again does not count.
    const bool growing = illPosed && residual > kDiverged * leastResidual_ && residual > lastResidual_;
    divergedChecks_ = growing ? divergedChecks_ + 1 : 0;
    lastResidual_ = residual;
    return illPosed && (m.k - leastIteration_ >= kNoProgressChecks ||
                        (divergedChecks_ >= kDivergedChecks && m.k >= kFirstDivergedCheck));
}

int TvxIpsStopLinear::testPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status, int32_t* termination) {
    Measures m{};
    bool ready = false;
    if (const int code = prepare(ctx, it, status, false, &m, &ready); code || !ready) return code;
    const double rho = m.mu / std::min(std::max(m.mu0, 1.0), 1e4);
    auto decide = [&](int32_t code, int32_t tag) {
        *termination = code;
        if (tag >= 0) it->tag = tag;
        *status = kIpsStatusNormal;
        return 0;
    };
    if (feasibleWithin(m, 1.0, 1.0, 1.0)) return decide(kTermOptimal, 0);
    if (rho < 0.01) {
        if (m.g > 1e-4 && m.k >= 15) {
            if (m.rp < infeasTol && m.P < 0.0 && m.p > 1e-4) return decide(kTermUnbounded, 3);
            if (m.rd < infeasTol && m.D > 0.0 && m.d > 1e-4) return decide(kTermInfeasible, 2);
        }
        nearInfeasibleTags(m, it);
    }
    // The first-order solvers run through this test too: their iterates take other paths.
    const bool interior = dynamic_cast<const TvxIps*>(ctx->solver) != nullptr;
    if (interior && primalRayHeld(m)) return decide(kTermUnbounded, 3);
    if (interior && handOverAllowed_ && (dualRayTrend(m, rho) || noProgress(m))) {
        ctx->solver->handOver = true;
        return decide(kTermIllPosed, -1);
    }
    if (feasibleWithin(m, nearFeasFactor, nearFeasFactor, nearFeasFactor)) it->tag = 1;
    if (feasibleWithin(m, 10.0, 10.0, 5.0)) countdown = 15;
    const TvxIpsModel* model = ctx->solver && ctx->solver->modelHolder ? ctx->solver->modelHolder->model : nullptr;
    const bool trapped = complementarityCollapsed(m, rho, model ? model->fullLength : 0);
    if (progressRules(m, rho, it, status, termination, 30, 1e-9, trapped)) return 0;
    if (nearBandRule(m, rho, 100.0, true, false, it, status, termination)) return 0;
    if (illPosedRule(ctx, m, rho, true, it, status, termination)) return 0;
    (void)limitReached(ctx, m.k, termination);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsStopLinear::testSelfDual(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status, int32_t* termination) {
    Measures m{};
    bool ready = false;
    if (const int code = prepare(ctx, it, status, true, &m, &ready); code || !ready) return code;
    it->tag = 6;
    const double rho = m.mu / std::max(m.mu0, 1.0);
    const double sigma = m.ratio / m.ratio0;
    auto decide = [&](int32_t code, int32_t tag) {
        *termination = code;
        if (tag >= 0) it->tag = tag;
        *status = kIpsStatusNormal;
        return 0;
    };
    if (feasibleWithin(m, 1.0, 1.0, 1.0) && rho < muTol) return decide(kTermOptimal, 0);
    if (rho < 0.01) {
        if (sigma < 0.01 && m.k >= 5) {
            if (m.h < 10.0 * gapFeasTol && rho < 100.0 * muTol && sigma < 10.0 * ratioTol) {
                if (m.rp < infeasTol && m.P < 0.0) return decide(kTermUnbounded, 3);
                if (m.rd < infeasTol && m.D > 0.0) return decide(kTermInfeasible, 2);
            }
            if (rho < muTol && sigma < ratioTol)
                return m.P < 0.0 ? decide(kTermUnbounded, 3) : decide(kTermInfeasible, 2);
        }
        if (sigma < 0.01) nearInfeasibleTags(m, it);
    }
    if (feasibleWithin(m, nearFeasFactor, nearFeasFactor, nearFeasFactor)) it->tag = 1;
    if (feasibleWithin(m, 10.0, 10.0, 5.0)) countdown = 15;
    if (progressRules(m, rho, it, status, termination)) return 0;
    if (nearBandRule(m, rho, 10.0, false, false, it, status, termination)) return 0;
    if (illPosedRule(ctx, m, rho, false, it, status, termination)) return 0;
    if (countdownRule(status, termination)) return 0;
    (void)limitReached(ctx, m.k, termination);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsStopLinear::testPrimal(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status, int32_t* termination) {
    *status = kIpsStatusNeutral;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    for (int32_t index : {kInfoConsFeas, kInfoMu, kInfoMerit, kInfoObj}) {
        TvxIpsIterateInfo* info = nullptr;
        if (int code = it->getInfo(index, &info, ctx, status); code || *status != kIpsStatusNormal) return code;
        if (index == kInfoConsFeas) feas = static_cast<TvxIpsIterateInfoConsFeas*>(info);
    }
    TvxIpsStat* stat = nullptr;
    if (const int code = statOf(ctx, &stat)) return code;
    if (feas->boundFeas < primFeasTol && feas->primalFeas < primFeasTol && feas->dualFeas < dualFeasTol &&
        feas->gapFeas < gapFeasTol) {
        *termination = kTermOptimal;
        it->tag = 0;
    } else {
        (void)limitReached(ctx, stat->iterationCount, termination);
    }
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsStopLinear::checkOptimality(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* accepted) {
    *accepted = 0;
    int32_t status = kIpsStatusNeutral;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    TvxIpsIterateInfoMu* mu = nullptr;
    if (int code = it->getInfoAs(kInfoConsFeas, &feas, ctx, &status); code || status != kIpsStatusNormal) return code;
    if (int code = it->getInfoAs(kInfoMu, &mu, ctx, &status); code || status != kIpsStatusNormal) return code;
    const TvxIpsStat* stat = ctx->solver->currentStat();
    double mu0 = mu->mu;
    if (stat && stat->firstCheck != 1)
        mu0 = muOfRecord(stat->history && stat->historyCapacity > 0 ? stat->history[0] : nullptr);
    *accepted = feasibleWithin(Measures{feas->boundFeas, feas->primalFeas, feas->dualFeas, feas->gapFeas}, 1.0, 1.0, 1.0) &&
                        mu->mu / std::max(mu0, 1.0) < muTol
                    ? 1
                    : 0;
    printOptimalityCheck(ctx, *accepted, feas->primalFeas, feas->dualFeas, feas->gapFeas, mu->mu);
    return 0;
}

void TvxIpsStopTolerances::printOptimalityCheck(TvxIpsContext* ctx, int32_t accepted, double p, double d, double g,
                                                double mu) const {
    TvxMessenger* msg = ctx->messenger;
    if (!msg) return;
    double primShown = 0.0, dualShown = 0.0, gapShown = 0.0, muShown = 0.0;
    const std::string prefix = prefix_;
    ctx->params->getNumber(prefix + "PrimFeas", primShown);
    ctx->params->getNumber(prefix + "DualFeas", dualShown);
    ctx->params->getNumber(prefix + "GapFeas", gapShown);
    ctx->params->getNumber(prefix + "MuTol", muShown);
    msg->printf(9, 4, "Checking optimality condition.\n");
    msg->printf(9, 4, "Decision          : %s.\n", accepted ? "Accepted" : "Rejected");
    msg->printf(9, 4, "Prim feas         : %e (tol: <%e>).\n", p, primShown);
    msg->printf(9, 4, "Dual feas         : %e (tol: <%e>).\n", d, dualShown);
    msg->printf(9, 4, "Gap feas          : %e (tol: <%e>).\n", g, gapShown);
    msg->printf(9, 4, "Mu                : %e (tol: <%e>).\n", mu, muShown);
}

// ---- Quadratic models ------------------------------------------------------------------------

void TvxIpsStopQuadratic::nearOptimalTags(const Measures& m, TvxIpsIterate* it) const {
    if (feasibleWithin(m, nearFeasFactor, nearFeasFactor, nearFeasFactor)) it->tag = 1;
    const double tenth = nearFeasFactor / 10.0;
    if (feasibleWithin(m, tenth, tenth, 5.0 * nearFeasFactor)) it->tag = 1;
}

int TvxIpsStopQuadratic::originalPoint(TvxIpsContext* ctx, TvxIpsIterate* it, TvxIpsIterateInfoOrig** orig) {
    *orig = nullptr;
    TvxIpsIterate* point = it;
    if (it->tauView) {
        TvxIpsStat* stat = ctx->solver->currentStat();
        point = stat ? stat->scratchIterate : nullptr;
        if (!point) return -1;
        if (const int code = point->assign(it, ctx)) return code;
        if (const int code = point->normalizeHomogeneous(ctx)) return code;
    }
    int32_t status = kIpsStatusNormal;
    TvxIpsIterateInfoOrig* info = nullptr;
    if (const int code = point->getInfoAs(kInfoOrig, &info, ctx, &status)) return code;
    if (status == kIpsStatusNormal) *orig = info;
    return 0;
}

int TvxIpsStopQuadratic::answerGrade(TvxIpsContext* ctx, TvxIpsIterate* it, IpsAnswerCheck::Grade* grade) {
    *grade = IpsAnswerCheck::Grade{};
    TvxIpsIterateInfoOrig* orig = nullptr;
    if (const int code = originalPoint(ctx, it, &orig); code || !orig) return code;
    // The check's figures are put in words only for a log that shows them.
    std::string figures;
    const bool logged = ctx->messenger && ctx->messenger->accepts(9, 4);
    *grade = ctx->answerCheck->grade(orig->primal, orig->dual, logged ? &figures : nullptr);
    if (!grade->passes && logged)
        ctx->messenger->printf(9, 4, "Optimality held back: on the handed problem %s.\n", figures.c_str());
    return 0;
}

int TvxIpsStopQuadratic::optimumReached(TvxIpsContext* ctx, const Measures& m, TvxIpsIterate* it, bool* reached) {
    // The run's dual measure relates the reduced costs' residual to 1 + the norm of the costs:
    // where Q x dwarfs the costs (CVXQP3_L has none) it asks for more digits than a double
    // holds, and stalls above its tolerance on a point that the check, which measures a
    // reduced cost against c + Q x on the problem it was handed, accepts. With a check the
    // point is therefore measured once the bounds, rows and gap meet the run's tolerances and
    // the dual measure lies within kDualBand of its own, and taken at the first iteration
    // that meets the check. A point within the check's tolerances but not its room is kept,
    // the nearest one; once kStallIterations follow it without a nearer one or a pass, the
    // run has stopped making progress on the check's figures and ends with that point.
    constexpr double kDualBand = 10.0;
    constexpr int32_t kStallIterations = 3;
    *reached = false;
    const bool checked = ctx->answerCheck && ctx->solver && ctx->solver->modelHolder && ctx->solver->modelHolder->model;
    if (!checked) {
        *reached = feasibleWithin(m, 1.0, 1.0, 1.0);
        return 0;
    }
    TvxIpsStat* stat = m.stat;
    if (keptIteration_ >= 0 && (!stat->checkedIterate || keptIteration_ > m.k)) keptIteration_ = -1;  // a restart
    if (feasibleWithin(m, 1.0, kDualBand, 1.0)) {
        IpsAnswerCheck::Grade grade;
        if (const int code = answerGrade(ctx, it, &grade)) return code;
        if (grade.passes) return *reached = true, 0;
        if (grade.withinTolerances && (keptIteration_ < 0 || grade.shortfall < keptShortfall_)) {
            if (const int code = keepIpsStatIterate(&stat->checkedIterate, it, ctx)) return code;
            keptIteration_ = m.k;
            keptShortfall_ = grade.shortfall;
            return 0;
        }
    }
    if (keptIteration_ < 0 || m.k - keptIteration_ < kStallIterations) return 0;
    if (const int code = it->assign(stat->checkedIterate, ctx)) return code;
    if (ctx->messenger)
        ctx->messenger->printf(9, 3,
                               "Optimal: the point of iteration %d, the nearest to the handed problem's check, meets "
                               "its tolerances; no iteration since came nearer.\n",
                               keptIteration_);
    keptIteration_ = -1;
    *reached = true;
    return 0;
}

int TvxIpsStopQuadratic::infeasibilityShown(TvxIpsContext* ctx, const Measures& m, TvxIpsIterate* it, bool* shown) {
    // The ray is probed from the fifth check on, once it shows in the measures: the dual
    // objective lies above the primal one by a hundredth (which no feasible pair allows; a
    // slow feasible run keeps it below, or close) and has grown a millionfold past what
    // Aᵀy + z holds, or (a slight infeasibility, whose ray grows slowly) mu has fallen in the
    // final phase. A probe measures the whole handed model: after kFreeProbes refusals a run
    // probes only at the last two iterations of every kProbeSpacing (the second with the
    // step), so that a slow feasible run does not pay for one at every iteration.
    constexpr int32_t kFirstProbe = 5, kFreeProbes = 10, kProbeSpacing = 10;
    constexpr double kRayProbe = 1e-6, kOpenGap = 1e-2;
    *shown = false;
    const IpsAnswerCheck* check = ctx->answerCheck;
    const double rho = m.mu / std::max(m.mu0, 1.0);
    const bool rayLike = m.D > m.P && m.g > kOpenGap && (m.rd < kRayProbe || rho < 0.01);
    const bool due = refusedProbes_ < kFreeProbes || (m.k + 1) % kProbeSpacing <= 1;
    if (!check || m.f != 0 || m.k < kFirstProbe || !(m.D > 0.0) || !rayLike || !(m.p > primFeasTol) || !due)
        return 0;
    TvxIpsIterateInfoOrig* orig = nullptr;
    if (const int code = originalPoint(ctx, it, &orig); code || !orig) return code;
    const size_t rows = size_t(iterateShape(ctx).m);
    *shown = check->showsInfeasible(orig->dual);
    // Along a ray the duals grow by a step that the bounded part of Aᵀy + z leaves out: the
    // step since the last check is the cleaner certificate.
    const bool stepShows = !*shown && probedDuals_.size() == rows && probedIteration_ == m.k - 1 && [&] {
        for (size_t i = 0; i < rows; ++i) probedStep_[i] = orig->dual[i] - probedDuals_[i];
        return check->showsInfeasible(probedStep_.data());
    }();
    *shown = *shown || stepShows;
    probedDuals_.assign(orig->dual, orig->dual + rows);
    probedStep_.resize(rows);
    probedIteration_ = m.k;
    refusedProbes_ += *shown ? 0 : 1;
    if (*shown && ctx->messenger)
        ctx->messenger->printf(9, 4, stepShows ? "The row duals of the last step show the handed problem infeasible.\n"
                                               : "The row duals show the handed problem infeasible.\n");
    return 0;
}

bool TvxIpsStopQuadratic::boundaryTrapped(TvxIpsContext* ctx, const Measures& m, double rho) {
    // A quadratic run's merit keeps falling by a few percent an iteration while its rows stay
    // missed (LISWET1 from its tenth iteration on): the collapse is counted whatever the merit
    // does.
    const TvxIpsModel* model = ctx->solver && ctx->solver->modelHolder ? ctx->solver->modelHolder->model : nullptr;
    const bool collapsed = complementarityCollapsed(m, rho, model ? model->fullLength : 0, false);
    const TvxIpsLinSysHolder* systems = ctx->solver ? ctx->solver->linSysHolder : nullptr;
    const bool fallback = systems && systems->approach != kLinSysSid && systems->approach != kLinSysNone;
    const bool still = rowsStandStill(m);
    return collapsed || (fallback && still);
}

bool TvxIpsStopQuadratic::rowsStandStill(const Measures& m) {
    constexpr int32_t kStillChecks = 3;
    const bool next = m.f == 0 && lastIteration_ == m.k - 1;
    const bool still = next && m.p > 100.0 * primFeasTol && m.p >= 0.999 * lastPrimal_ && m.mu <= 0.75 * lastMu_;
    stillChecks_ = still ? stillChecks_ + 1 : 0;
    lastPrimal_ = m.p;
    lastMu_ = m.mu;
    lastIteration_ = m.k;
    return stillChecks_ >= kStillChecks;
}

int TvxIpsStopQuadratic::testPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status, int32_t* termination) {
    Measures m{};
    bool ready = false;
    if (const int code = prepare(ctx, it, status, false, &m, &ready); code || !ready) return code;
    const double rho = m.mu / std::max(m.mu0, 1.0);
    auto decide = [&](int32_t code, int32_t tag) {
        *termination = code;
        if (tag >= 0) it->tag = tag;
        *status = kIpsStatusNormal;
        return 0;
    };
    bool answered = false;
    if (const int code = optimumReached(ctx, m, it, &answered)) return code;
    if (answered) return decide(kTermOptimal, 0);
    bool infeasible = false;
    if (const int code = infeasibilityShown(ctx, m, it, &infeasible)) return code;
    if (infeasible) return decide(kTermInfeasible, 2);
    // Residuals held far from zero without progress (a model without an optimum, say): the
    // run ends ill-posed at once, not run again with other corrections; the flow's own runs
    // and its certificate search decide the model.
    if (dynamic_cast<const TvxIps*>(ctx->solver) != nullptr && handOverAllowed_ && noProgress(m)) {
        ctx->solver->handOver = true;
        return decide(kTermIllPosed, -1);
    }
    nearOptimalTags(m, it);
    if (feasibleWithin(m, 10.0, 10.0, 5.0)) countdown = 30;
    if (progressRules(m, rho, it, status, termination, 50, 1e-12, boundaryTrapped(ctx, m, rho))) return 0;
    if (nearBandRule(m, rho, 100.0, true, true, it, status, termination)) return 0;
    if (illPosedRule(ctx, m, rho, true, it, status, termination)) return 0;
    if (countdownRule(status, termination)) return 0;
    (void)limitReached(ctx, m.k, termination);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsStopQuadratic::testSelfDual(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status, int32_t* termination) {
    auto* model = ctx->solver->modelHolder ? dynamic_cast<TvxIpsModelLinear*>(ctx->solver->modelHolder->model) : nullptr;
    const double costNorm2 = model ? model->costNorm(0) : 0.0;
    const double costNormInf = model ? model->costNormInf() : 0.0;
    Measures m{};
    bool ready = false;
    if (const int code = prepare(ctx, it, status, true, &m, &ready); code || !ready) return code;
    it->tag = 6;
    const double rho = m.mu / std::max(m.mu0, 1.0);
    const double sigma = m.ratio / m.ratio0;
    auto decide = [&](int32_t code, int32_t tag) {
        *termination = code;
        if (tag >= 0) it->tag = tag;
        *status = kIpsStatusNormal;
        return 0;
    };
    bool answered = false;
    if (rho < muTol)
        if (const int code = optimumReached(ctx, m, it, &answered)) return code;
    if (answered) return decide(kTermOptimal, 0);
    bool infeasible = false;
    if (const int code = infeasibilityShown(ctx, m, it, &infeasible)) return code;
    if (infeasible) return decide(kTermInfeasible, 2);
    if (rho < 0.01 && sigma < 0.01) {
        // Early on, a large cost vector keeps tau/kappa small for a while without infeasibility.
        const double factor = m.k <= 20 && costNorm2 > 5e7 && costNormInf > 1e6 ? 0.01 : 1.0;
        if (rho < muTol && sigma < factor * ratioTol)
            return m.P < 0.0 ? decide(kTermUnbounded, 3) : decide(kTermInfeasible, 2);
        nearInfeasibleTags(m, it);
    }
    nearOptimalTags(m, it);
    if (feasibleWithin(m, 10.0, 10.0, 5.0)) countdown = 30;
    if (progressRules(m, rho, it, status, termination, 50, 1e-12, boundaryTrapped(ctx, m, rho))) return 0;
    if (nearBandRule(m, rho, 10.0, false, true, it, status, termination)) return 0;
    if (illPosedRule(ctx, m, rho, false, it, status, termination)) return 0;
    if (countdownRule(status, termination)) return 0;
    (void)limitReached(ctx, m.k, termination);
    *status = kIpsStatusNormal;
    return 0;
}

int createIpsStopQuadratic(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t clockKind) {
    return createIpsAction<TvxIpsStopQuadratic>(slot, holder, clockKind);
}

// ---- Conic models ---------------------------------------------------------------------------

bool TvxIpsStopConic::meritRules(TvxIpsContext* ctx, const Measures& m, TvxIpsIterate* it, int32_t* status,
                                 int32_t* termination, bool message) {
    if (m.deltaMerit <= -5e-4 && m.f == 0) {
        ++riseCount;
        if (riseCount >= 2 && it->tag == 1) {
            *status = kIpsStatusRetry;
            return true;
        }
        if (riseCount >= 5 && it->tag == 6) {
            if (message && ctx->messenger)
                ctx->messenger->printf(9, 5, "Terminate. %d max unstable limit reached.\n", riseCount);
            *termination = kTermNumerical;
            *status = kIpsStatusNormal;
            return true;
        }
    }
    // A merit close to 0 changes little in absolute terms while the run still converges: a
    // check is flat only when mu did not fall to half its previous value either.
    if (std::fabs(m.deltaMerit) <= 0.001 && m.f == 0 && !(m.mu < 0.5 * muPrevious)) {
        ++stallCount;
        if (stallCount >= 5 && it->tag == 1) {
            *status = kIpsStatusRetry;
            return true;
        }
    }
    return false;
}

bool TvxIpsStopConic::restartOrLimit(TvxIpsContext* ctx, const Measures& m, int32_t count, TvxIpsIterate* it,
                                     int32_t* status, int32_t* termination, bool message) {
    if (!meritRules(ctx, m, it, status, termination, message)) return false;
    // A restart puts an earlier iterate back: the limits still end a run that keeps asking.
    if (*status == kIpsStatusRetry && limitReached(ctx, count, termination, false)) *status = kIpsStatusNormal;
    return true;
}

int TvxIpsStopConic::testPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status, int32_t* termination) {
    muPrevious = kIpsUnset;
    Measures m{};
    bool ready = false;
    if (const int code = readMeasures(ctx, it, status, false, &m, &ready); code || !ready) return code;
    double meritPrev = m.merit;
    if (m.f == 1) {
        m.stat->firstCheck = 0;
        m.mu0 = m.mu;
    } else {
        const TvxIpsStatDataOpt* r0 = firstRecord(m.stat);
        m.mu0 = r0 ? r0->muValue() : kIpsUnset;
        const TvxIpsStatDataOpt* last =
            m.t > 0 && m.t <= m.stat->historyCapacity ? asOpt(m.stat->history[m.t - 1]) : nullptr;
        meritPrev = last ? last->meritValue() : kIpsUnset;
        muPrevious = last ? last->muValue() : kIpsUnset;
    }
    m.deltaMerit = relativeDrop(meritPrev, m.merit);
    const double rho = m.mu / std::max(m.mu0, 1.0);
    auto decide = [&](int32_t code, int32_t tag) {
        *termination = code;
        if (tag >= 0) it->tag = tag;
        *status = kIpsStatusNormal;
        return 0;
    };
    if (feasibleWithin(m, 1.0, 1.0, 1.0)) return decide(kTermOptimal, -1);
    const bool finalPhase = rho < 0.001;
    const double nearRay = nearFeasFactor * infeasTol;
    if (finalPhase) {
        if (m.rp < infeasTol && m.P < 0.0) return decide(kTermUnbounded, 3);
        if (m.rd < infeasTol && m.D > 0.0) return decide(kTermInfeasible, 2);
        if (m.rp < nearRay && m.P < 0.0) it->tag = 5;
        if (m.rd < nearRay && m.D > 0.0) it->tag = 4;
    }
    if (feasibleWithin(m, nearFeasFactor, nearFeasFactor, nearFeasFactor)) it->tag = 1;
    if (finalPhase && restartOrLimit(ctx, m, m.k, it, status, termination, true)) return 0;
    (void)limitReached(ctx, m.k, termination, false);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsStopConic::testSelfDual(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status, int32_t* termination) {
    muPrevious = kIpsUnset;
    Measures m{};
    bool ready = false;
    if (const int code = readMeasures(ctx, it, status, true, &m, &ready); code || !ready) return code;
    it->tag = 6;
    double meritPrev = m.merit;
    if (m.t == 0) {
        m.mu0 = m.mu;
        m.ratio0 = m.ratio;
    } else {
        const TvxIpsStatDataOpt* r0 = firstRecord(m.stat);
        m.mu0 = r0 ? r0->muValue() : kIpsUnset;
        m.ratio0 = r0 ? r0->ratioValue() : kIpsUnset;
        const TvxIpsStatDataOpt* last = m.t <= m.stat->historyCapacity ? asOpt(m.stat->history[m.t - 1]) : nullptr;
        meritPrev = last ? last->meritValue() : kIpsUnset;
        muPrevious = last ? last->muValue() : kIpsUnset;
    }
    m.deltaMerit = relativeDrop(meritPrev, m.merit);
    const double rho = m.mu / m.mu0;
    const double sigma = m.ratio / m.ratio0;
    auto decide = [&](int32_t code, int32_t tag) {
        *termination = code;
        if (tag >= 0) it->tag = tag;
        *status = kIpsStatusNormal;
        return 0;
    };
    if (feasibleWithin(m, 1.0, 1.0, 1.0)) return decide(kTermOptimal, 0);
    const bool finalPhase = rho < 0.001 && sigma < 0.001;
    if (finalPhase && m.h < 100.0 * gapFeasTol) {
        if (m.rp < infeasTol && m.P < 0.0) return decide(kTermUnbounded, 3);
        if (m.rd < infeasTol && m.D > 0.0) return decide(kTermInfeasible, 2);
    }
    const double tau = it->tauView[0], kappa = it->kappaView[0];
    if (rho < muTol && tau / std::min(kappa, 1.0) < ratioTol) return decide(kTermIllPosed, -1);
    const double nearRay = nearFeasFactor * infeasTol;
    if (finalPhase) {
        if (m.rp < nearRay && m.P < 0.0) {
            it->tag = 5;
            riseCount = 0;
        }
        if (m.rd < nearRay && m.D > 0.0) {
            it->tag = 4;
            riseCount = 0;
        }
    }
    if (feasibleWithin(m, nearFeasFactor, nearFeasFactor, nearFeasFactor)) it->tag = 1;
    if (rho < 0.001 && restartOrLimit(ctx, m, m.t, it, status, termination, false)) return 0;
    (void)limitReached(ctx, m.t, termination, false);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsStopConic::checkOptimality(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* accepted) {
    *accepted = 0;
    int32_t status = kIpsStatusNeutral;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    TvxIpsIterateInfoMu* mu = nullptr;
    if (int code = it->getInfoAs(kInfoConsFeas, &feas, ctx, &status); code || status != kIpsStatusNormal) return code;
    if (int code = it->getInfoAs(kInfoMu, &mu, ctx, &status); code || status != kIpsStatusNormal) return code;
    *accepted = feasibleWithin(Measures{feas->boundFeas, feas->primalFeas, feas->dualFeas, feas->gapFeas}, 1.0, 1.0, 1.0)
                    ? 1
                    : 0;
    printOptimalityCheck(ctx, *accepted, feas->primalFeas, feas->dualFeas, feas->gapFeas, mu->mu);
    return 0;
}

int createIpsStopConic(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t clockKind) {
    return createIpsAction<TvxIpsStopConic>(slot, holder, clockKind);
}

int declareStopConicParameters(TvxParams& params) {
    const std::string p = "Ips/Action/StopConic/";
    struct Real {
        const char* name;
        double lower, upper, value;
        const char* text;
    };
    static const Real reals[] = {
        {"PrimFeas", 0.0, 1.0, 1e-7, "Select the primal feasibility tolerance (default: 1.E-7)"},
        {"DualFeas", 0.0, 1.0, 1e-7, "Select the dual feasibility tolerance (default: 1.E-7)"},
        {"GapFeas", 0.0, 1.0, 1e-7, "Select the gap feasibility tolerance (default: 1.E-7)"},
        {"MuTol", 0.0, 1.0, 1e-10, "Select the mu tolerance (default: 1.E-10)"},
        {"RatioTol", 0.0, 1.0, 1e-8, "Select the t/k ratio tolerance (default: 1.E-8)"},
        {"Infeas", 0.0, 1.0, 1e-9, "Select infeasibility tolerance (default: 1.E-9)"},
        {"NearFeasFac", 1.0, 1e8, 1e4, "Select factor that defines the near feasibility (default: 1.E+4)"}};
    for (const Real& r : reals)
        if (const int code = params.declareNumberRange(p + r.name, r.text, r.lower, 1, r.upper, 1, r.value, ""))
            return code;
    return params.declareIntegerLower(p + "IterLimit", "Select the iteration limit (default: 400)", 0, 400, "");
}

namespace {

// The eight parameters of the linear and quadratic classes under `p`, short descriptions empty.
int declareStopParametersWithoutTexts(TvxParams& params, const std::string& p) {
    struct Real {
        const char* name;
        double lower, upper, value;
    };
    static const Real reals[] = {{"PrimFeas", 0.0, 1.0, 1e-8}, {"DualFeas", 0.0, 1.0, 1e-8}, {"GapFeas", 0.0, 1.0, 1e-8},
                                 {"MuTol", 0.0, 1.0, 1e-8},    {"RatioTol", 0.0, 1.0, 1e-8}, {"Infeas", 0.0, 1.0, 1e-10},
                                 {"NearFeasFac", 1.0, 1e8, 1e4}};
    for (const Real& r : reals)
        if (const int code = params.declareNumberRange(p + r.name, "", r.lower, 1, r.upper, 1, r.value, ""))
            return code;
    return params.declareIntegerLower(p + "IterLimit", "", 0, 400, "");
}

}  // namespace

int declareStopLinearParameters(TvxParams& params) { return declareStopParametersWithoutTexts(params, kPrefix); }

int declareStopQuadraticParameters(TvxParams& params) {
    return declareStopParametersWithoutTexts(params, "Ips/Action/StopQuadratic/");
}

int createIpsStopLinear(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t clockKind) {
    return createIpsAction<TvxIpsStopLinear>(slot, holder, clockKind);
}

}  // namespace Tarvo
