#include "ipm/solver/TvxIps.h"

#include "ipm/action/TvxIpsDirect.h"
#include "ipm/action/TvxIpsDisp.h"
#include "ipm/action/TvxIpsFree.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsMerit.h"
#include "ipm/action/TvxIpsRefine.h"
#include "ipm/action/TvxIpsRefineKinds.h"
#include "ipm/action/TvxIpsProgOpt.h"
#include "ipm/action/TvxIpsStart.h"
#include "ipm/action/TvxIpsStartKinds.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsStgy.h"
#include "ipm/action/TvxIpsStop.h"
#include "ipm/action/TvxIpsStopLinear.h"
#include "ipm/action/TvxIpsStatOpt.h"
#include "ipm/action/TvxIpsUpdate.h"
#include "ipm/action/TvxIpsUpdateToBoundary.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "core/RunControl.h"

namespace Tarvo {
namespace {

constexpr int32_t kStepCategory = 4;
constexpr int32_t kStepLevel = 5;

void fatalOn(int code, int line) {
    if (code != 0) ipsFatal(kTvxIpsUnit, line, code);
}

TvxIpsStgy* strategyOf(const TvxIpsBase* solver) { return static_cast<TvxIpsStgy*>(solver->currentStgy()); }
TvxIpsStop* stopOf(const TvxIpsBase* solver) {
    return solver->stopHolder ? static_cast<TvxIpsStop*>(solver->stopHolder->current()) : nullptr;
}

}  // namespace

TvxIpsProg::TvxIpsProg(TvxIpsActionHolder* holder, int32_t progKind, int32_t clockKind)
    : TvxIpsAction("src/Ips/Action/TvxIpsProg", holder, progKind, clockKind) {}

int TvxIpsProg::progress(TvxIpsContext*, TvxIpsIterate*, int32_t*) { notProvided(__LINE__); }

int runIpsProgAction(TvxIpsActionHolder* holder, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNormal;
    if (!holder || !holder->at(0)) return 0;
    TvxIpsAction* current = holder->current();
    if (!current || !current->initialised) {
        if (!(ctx->solver->flags & kIpsMainLoop)) return -1;
        holder->kind = 0;
        current = holder->current();
        if (!current->initialised) {
            current->initialised = 1;
            current->clearRunState();
            if (current->hasInit() == 1)
                if (const int code = current->init(ctx)) return code;
        }
    }
    *status = kIpsStatusNeutral;
    auto* prog = static_cast<TvxIpsProg*>(current);
    return prog->hasProgress() == 1 ? prog->progress(ctx, iterate, status) : 0;
}

const TvxIpsActionKinds& builtInIpsActionKinds() {
    static const TvxIpsActionFactory start[kStartKinds] = {createIpsStartTrivial, createIpsStartBalance,
                                                           createIpsStartGiven, createIpsStartPreCor, createIpsStartAls};
    static const TvxIpsActionFactory stop[kStopKinds] = {createIpsStopLinear, createIpsStopQuadratic, createIpsStopConic};
    static const TvxIpsActionFactory stat[kStatKinds] = {createIpsStatOpt};
    static const TvxIpsActionFactory prog[kProgKinds] = {createIpsProgOpt};
    static const TvxIpsActionFactory refine[kRefineKindsOfIps] = {createIpsRefineLinear, createIpsRefineQuadratic,
                                                                  createIpsRefineConic};
    static const TvxIpsModelFactory models[] = {createIpsModelLinear, createIpsModelQuadratic, createIpsModelConic};
    static const TvxIpsActionKinds kinds = [] {
        TvxIpsActionKinds k;
        k.start = start;
        k.stop = stop;
        k.stat = stat;
        k.prog = prog;
        k.refine = refine;
        k.linSys = builtInIpsLinSysFactories();
        k.models = models;
        return k;
    }();
    return kinds;
}

TvxIps::TvxIps(TvxIpsContext* context, const TvxIpsActionKinds& kinds) : TvxIpsBase(context), kinds_(kinds) {
    status = 0;
    modelFactories = kinds.models;
}

TvxIps::~TvxIps() { freeHolders(); }

int createIpsHolderSet(TvxIpsBase& s, const TvxIpsActionKinds& kinds, bool withProgress, bool withRefine) {
    TvxIpsContext* ctx = s.ctx;
    int code = createIpsModelHolder(&s.modelHolder);
    if (code == 0) code = createIpsLinSysHolder(&s.linSysHolder, ctx, kinds.linSys);
    if (code == 0) code = createIpsFreeHolder(&s.freeHolder, ctx);
    if (code == 0) code = createIpsActionHolder(&s.startHolder, ctx, kStartKinds, kinds.start, kStartKinds);
    if (code == 0) code = createIpsStopHolder(&s.stopHolder, ctx, kinds.stop);
    if (code == 0) code = createIpsActionHolder(&s.statHolder, ctx, kStatKinds, kinds.stat, kStatKinds);
    if (code == 0 && withProgress)
        code = createIpsActionHolder(&s.progHolder, ctx, kProgKinds, kinds.prog, kProgKinds);
    if (code == 0) code = createIpsDispHolder(&s.dispHolder, ctx);
    if (code == 0) code = createIpsMeritHolder(&s.meritHolder, ctx);
    if (code == 0) code = createIpsDirectHolder(&s.directHolder, ctx);
    if (code == 0) code = createIpsUpdateHolder(&s.updateHolder, ctx);
    if (code == 0 && withRefine)
        code = createIpsActionHolder(&s.refineHolder, ctx, kRefineKindsOfIps, kinds.refine, kRefineKindsOfIps);
    if (code == 0) code = createIpsStgyHolder(&s.stgyHolder, ctx);
    return code;
}

int selectIpsStandardActions(TvxIpsBase& s, bool withRefine, bool withStrategy) {
    int code = selectIpsLinSysApproach(s.linSysHolder, s.ctx);
    if (code == 0) code = s.readFreeType();
    if (code == 0) code = readIpsStartType(s.startHolder, s.ctx);
    if (code == 0) {
        s.stopHolder->enabled = 1;
        s.statHolder->enabled = 1;
        code = selectIpsStatAction(s.statHolder, s.ctx);
    }
    if (code == 0) {
        s.dispHolder->enabled = 1;
        code = s.readMeritType();
    }
    if (code == 0) {
        s.directHolder->enabled = 1;
        s.updateHolder->enabled = 1;
        if (withRefine) s.refineHolder->enabled = 1;
        if (withStrategy) code = s.readStgyStrategy();
    }
    return code;
}

int TvxIps::createHolders() { return createIpsHolderSet(*this, kinds_, true, true); }

int TvxIps::freeHolders() {
    freeEveryHolder();
    return 0;
}

int TvxIps::selectActions() {
    fatalOn(selectIpsLinSysApproach(linSysHolder, ctx), __LINE__);
    fatalOn(readFreeType(), __LINE__);
    fatalOn(readIpsStartType(startHolder, ctx), __LINE__);
    stopHolder->enabled = 1;
    statHolder->enabled = 1;
    fatalOn(selectIpsStatAction(statHolder, ctx), __LINE__);
    progHolder->enabled = 1;
    dispHolder->enabled = 1;
    fatalOn(readMeritType(), __LINE__);
    directHolder->enabled = 1;
    updateHolder->enabled = 1;
    refineHolder->enabled = 1;
    fatalOn(readStgyStrategy(), __LINE__);
    return 0;
}

int TvxIps::loadModel(int32_t kind, const TvxIpsModelDataLinear* data) {
    (void)readSolverParams();
    const int code = ipsStatusOf([&] {
        fatalOn(TvxIpsBase::loadModel(kind, data), __LINE__);
        return selectActions();
    });
    if (code != 0) status = code;
    return code;
}

int TvxIps::computeStart() {
    iterating = 0;
    startClock->startAll();
    if (ctx->ctrlC) ctx->ctrlC->install();
    TvxIpsStat* stat = currentStat();
    const int code = computeStartingPoint(this, stat ? stat->currentIterate : nullptr);
    startClock->stopRunning();
    return code;
}

int TvxIps::iterate() { return (flags & kIpsMainLoop) ? runMainLoop() : 0; }

int TvxIps::resume() {
    (void)readSolverParams();
    const int code = refreshRunActions();
    return code != 0 ? code : iterate();
}

int TvxIps::resetActions() {
    int code = linSysHolder ? resetIpsLinSysHolder(linSysHolder, ctx) : 0;
    if (code == 0) code = resetFree();
    if (code == 0) code = resetStart();
    if (code == 0) code = resetStop();
    if (code == 0) code = resetStat();
    if (code == 0) code = resetProg();
    if (code == 0) code = resetDisp();
    if (code == 0) code = resetMerit();
    if (code == 0) code = resetUpdate();
    if (code == 0) code = resetRefine();
    if (code == 0) code = resetDirect();
    if (code == 0) code = resetStgy();
    if (code == 0) code = releaseModel();
    return code;
}

int TvxIps::failStep(int32_t step, int result, int32_t stepStatus) {
    if (ctx->messenger) ctx->messenger->printf(kStepCategory, kStepLevel, "Step %d <%d, %d>.\n", step, result, stepStatus);
    // A step that an interruption cut short ends the run for that reason, not as a failure.
    const int32_t interruption = result == kIpsInterrupted ? pendingInterruption(ctx) : kTermUnknown;
    terminationCode = interruption != kTermUnknown ? interruption : kTermNumerical;
    (void)finish(result);
    return result;
}

void TvxIps::restartTail() {
    if (TvxIpsLinSys* system = currentLinSys()) system->formed = system->factorised = 0;
    TvxIpsStgy* strategy = strategyOf(this);
    if (strategy && strategy->initialised && strategy->hasEndIteration() == 1) (void)strategy->endIteration(ctx);
}

int TvxIps::runMainLoop() {
    terminationCode = kTermUnknown;
    TvxIpsStat* stat = currentStat();
    TvxIpsIterate* it = stat ? stat->currentIterate : nullptr;
    if (!it) return -1;
    int32_t localStatus = kIpsStatusNormal;
    TvxIpsIterateInfo* indicator = nullptr;
    if (const int code = it->getInfo(kInfoIndicator, &indicator, ctx, &localStatus)) return code;
    runClock->startAll();

    // Steps 1 to 3 on the starting point.
    localStatus = kIpsStatusNormal;
    int result = prepareIpsStop(stopHolder, ctx);
    if (result == 0) result = stopOf(this)->check(ctx, it, &localStatus, &terminationCode);
    if (result != 0) return failStep(1, result, localStatus);
    localStatus = kIpsStatusNormal;
    if ((result = stat->update(ctx, it, &localStatus)) != 0) return failStep(2, result, localStatus);
    if ((result = printIpsDisp(dispHolder, ctx, it, &localStatus, ctx->messenger)) != 0)
        return failStep(3, result, localStatus);
    printIterate(it, "initial iterate");
    iterating = 1;

    while (terminationCode == kTermUnknown) {
        // A restart in another formulation replaces the statistics action and its iterate:
        // the loop always works on the current one.
        stat = currentStat();
        it = stat ? stat->currentIterate : nullptr;
        if (!it) return failStep(4, -1, localStatus);
        // Step 4.
        TvxIpsStop* stop = stopOf(this);
        if (stop && stop->hasPrepareIteration() == 1 && (result = stop->prepareIteration(ctx)) != 0)
            return failStep(4, result, localStatus);
        // Step 5.
        if (auto* free = static_cast<TvxIpsFree*>(freeHolder->current())) {
            result = initIpsAction(free, ctx);
            if (result == 0) result = free->run(ctx, it, &localStatus);
            if (result != 0) return failStep(5, result, localStatus);
        }
        // Step 6.
        localStatus = kIpsStatusNormal;
        TvxIpsStgy* strategy = strategyOf(this);
        if (!strategy) return failStep(6, -1, localStatus);
        result = strategy->initialised ? 0 : initIpsStgyAction(strategy, ctx);
        if (result == 0) result = runIpsStgyStep(strategy, ctx, it, &localStatus);
        // A fault of the step fails it even when the status still asks for a retry: a step
        // that raised leaves 10005 behind, and restarting on it would loop without end.
        int stepResult = result;
        result = handleStatus(result, &localStatus);
        if (stepResult == 0 && localStatus == kIpsStatusRetry) {
            restartTail();
            continue;
        }
        if (result != 0) return failStep(6, result, localStatus);
        // Step 7.
        if ((result = runIpsRefineAction(refineHolder, ctx, it, &localStatus)) != 0)
            return failStep(7, result, localStatus);
        // Step 8.
        if (TvxIpsLinSys* system = currentLinSys(); system && system->initialised)
            system->formed = system->factorised = 0;
        // Step 9.
        strategy = strategyOf(this);
        if (!strategy || !strategy->initialised) return failStep(9, -1, localStatus);
        if (strategy->hasEndIteration() == 1 && (result = strategy->endIteration(ctx)) != 0)
            return failStep(9, result, localStatus);
        // Step 10.
        localStatus = kIpsStatusNormal;
        result = 0;
        if (terminationCode == kTermUnknown) {
            result = prepareIpsStop(stopHolder, ctx);
            if (result == 0) result = stopOf(this)->check(ctx, it, &localStatus, &terminationCode);
        }
        stepResult = result;
        result = handleStatus(result, &localStatus);
        if (stepResult == 0 && localStatus == kIpsStatusRetry) {
            restartTail();
            continue;
        }
        if (result != 0) return failStep(10, result, localStatus);
        // Step 11.
        result = runIpsProgAction(progHolder, ctx, it, &localStatus);
        if (result == 0 && localStatus == kIpsStatusRetry) {
            restartTail();
            continue;
        }
        if (result != 0) return failStep(11, result, localStatus);
        // Steps 12 and 13.
        localStatus = kIpsStatusNormal;
        stat = currentStat();
        if ((result = stat->update(ctx, it, &localStatus)) != 0) return failStep(12, result, localStatus);
        if ((result = printIpsDisp(dispHolder, ctx, it, &localStatus, ctx->messenger)) != 0)
            return failStep(13, result, localStatus);
        it->markInfosStale();
        if (ctx->messenger) ctx->messenger->flush();
    }
    (void)finish(0);
    return 0;
}

int TvxIps::handleStatus(int result, int32_t* localStatus) {
    if (result != 0) return result;
    int32_t restartAllowed = 0;
    ctx->params->getBool("Ips/Solver/Restart", restartAllowed);
    if (*localStatus == kIpsStatusNormal) return 0;
    int32_t iterationLimit = 400;
    ctx->params->getInteger("Ips/Action/StopLinear/IterLimit", iterationLimit);
    TvxIpsStat* stat = currentStat();
    const int32_t count = stat ? stat->iterationCount : 0;
    const bool usableBest = stat && stat->bestIterate && stat->bestIterate->tag != 6;
    if (usableBest || (count > 10 && count < 150)) {
        if (usableBest && *localStatus == kIpsMeritFailed) restartState = 2;
    } else {
        restartState = restartState > 0 ? 2 : 1;
    }
    const int32_t approach = linSysHolder ? linSysHolder->approach : kLinSysNone;
    if (restartState == 0 && approach != kLinSysSpd && approach != kLinSysSqdReducedKKT) restartState = 1;
    const int ret = *localStatus < 0 ? *localStatus : 0;
    if (restartState >= 2) {
        *localStatus = kIpsStatusStop;
        return kIpsNoRecovery;
    }
    if (restartState == 1) {
        if (iterationLimit - count < 100 || !restartAllowed) {
            restartState = 2;
            *localStatus = kIpsStatusStop;
            return kIpsNoRecovery;
        }
        const int code = ipsStatusOf([&] { return switchFormulation(); });
        if (code != 0) return code;
        ++restartState;
        *localStatus = kIpsStatusRetry;
        return ret;
    }
    if (const int code = restoreIterate()) return code;
    if (modelHolder && modelHolder->kind == kIpsModelConic) {
        *localStatus = kIpsStatusStop;
        return ret;
    }
    if (const int code = linearSolverFallback()) return code;
    restartState = 1;
    *localStatus = kIpsStatusRetry;
    return ret;
}

int TvxIps::restoreIterate() {
    TvxIpsStat* stat = currentStat();
    if (!stat || !stat->currentIterate) return -1;
    TvxIpsIterate* source = stat->lastGoodIterate ? stat->lastGoodIterate : stat->firstIterate;
    if (source) (void)stat->currentIterate->assign(source, ctx);
    stat->currentIterate->markInfosStale();
    TvxIpsStop* stop = stopOf(this);
    return stop && stop->hasPrepareIteration() == 1 ? stop->prepareIteration(ctx) : 0;
}

int TvxIps::linearSolverFallback() {
    TvxIpsLinSys* system = currentLinSys();
    TvxIpsLinSol* solver = system ? system->linSol : nullptr;
    if (!solver) return 0;
    if (solver->usesIndefinitePivoting() == 0) {
        int32_t scratch = 0;
        return system->reanalyze(ctx, &scratch);
    }
    if (solver->isDelayedPivoting() == 0) return solver->enableDelayedPivoting(ctx);
    return 0;
}

int TvxIps::switchFormulation() {
    TvxIpsStat* stat = currentStat();
    fatalOn(ctx->params->setInteger("Ips/Model/LinSys/Approach", linSysHolder->approach, 1, 0), __LINE__);
    if (stat && stat->bestIterate && stat->bestIterate->tag != 6) fatalOn(stat->bestIterate->normalizeHomogeneous(ctx), __LINE__);
    const int32_t total = stat ? stat->iterationCount + stat->previousIterations : 0;
    fatalOn(resetIpsLinSysHolder(linSysHolder, ctx), __LINE__);
    fatalOn(resetFree(), __LINE__);
    fatalOn(resetStart(), __LINE__);
    fatalOn(resetStop(), __LINE__);
    fatalOn(resetStat(), __LINE__);
    fatalOn(resetProg(), __LINE__);
    fatalOn(resetMerit(), __LINE__);
    fatalOn(resetDisp(), __LINE__);
    fatalOn(resetDirect(), __LINE__);
    fatalOn(resetUpdate(), __LINE__);
    fatalOn(resetRefine(), __LINE__);
    fatalOn(resetStgy(), __LINE__);
    const bool wasSelfDual = (flags & kIpsSelfDual) != 0;
    flags = wasSelfDual ? 0x14 : 0x18;
    TvxIpsModel* model = modelHolder->model;
    model->fullLength += wasSelfDual ? -1 : 1;
    model->systemLength += wasSelfDual ? -1 : 1;
    selectActions();
    fatalOn(prepareIpsStop(stopHolder, ctx), __LINE__);
    if (!statHolder->current() || !statHolder->current()->initialised) fatalOn(selectIpsStatAction(statHolder, ctx), __LINE__);
    stat = currentStat();
    stat->previousIterations = total;
    stat->currentIterate->markInfosStale();
    TvxIpsStgy* strategy = strategyOf(this);
    if (!strategy || !strategy->initialised) ipsFatal(kTvxIpsUnit, __LINE__, -1);
    if (strategy->hasEndIteration() == 1) fatalOn(strategy->endIteration(ctx), __LINE__);
    fatalOn(computeStartingPoint(this, stat->currentIterate), __LINE__);
    stat->firstCheck = 1;
    return 0;
}

int createIps(TvxIpsBase** out, TvxIpsContext* ctx, const TvxIpsActionKinds& kinds) {
    TvxIps* solver = nullptr;
    const int code = createObject(&solver, ctx, kinds);
    *out = solver;
    return code;
}

int declareIpsActionParams(TvxParams& params) {
    int code = declareDirectParams(params);
    if (code != 0) return code;
    params.setCurrentCategory("Ips/Action/Disp");
    if ((code = declareIpsDispParams(params)) != 0) return code;
    params.setCurrentCategory("Ips/Action/Free");
    if ((code = params.declareIntegerRange("Ips/Action/Free/Type", "", 0, 0, 0, "")) != 0) return code;
    if ((code = declareFreeShiftParams(params)) != 0) return code;
    if ((code = declareStgyParams(params)) != 0) return code;
    params.setCurrentCategory("Ips/Action/Stop");
    if ((code = declareStopLinearParameters(params)) != 0) return code;
    if ((code = declareStopQuadraticParameters(params)) != 0) return code;
    if ((code = declareStopConicParameters(params)) != 0) return code;
    params.setCurrentCategory("Ips/Action/Update");
    if ((code = declareUpdateToBoundaryParams(params)) != 0) return code;
    if ((code = declareIpsRefineParameters(params)) != 0) return code;
    params.setCurrentCategory("Ips/Action/Merit");
    if ((code = params.declareIntegerRange("Ips/Action/Merit/MeritType", "", 0, 0, 0, "")) != 0) return code;
    if ((code = declareMeritInfPotParams(params)) != 0) return code;
    params.setCurrentCategory("Ips/Action/Start");
    if ((code = params.declareIntegerRange("Ips/Action/Start/Type", "", -1, 4, -1, "")) != 0) return code;
    return declareStartTrivialParams(params);
}

}  // namespace Tarvo
