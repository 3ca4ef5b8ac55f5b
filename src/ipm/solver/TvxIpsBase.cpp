#include "ipm/solver/TvxIpsBase.h"

#include <omp.h>
#include <csignal>

#include "core/RunControl.h"
#include "core/platform/Platform.h"
#include "ipm/action/TvxIpsDirect.h"
#include "ipm/action/TvxIpsDisp.h"
#include "ipm/action/TvxIpsStgy.h"
#include "ipm/action/TvxIpsStop.h"
#include "ipm/action/TvxIpsRefine.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsUpdate.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsBuffer.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSys.h"

namespace Tarvo {
namespace {

constexpr int32_t kSummaryCategory = 17;
constexpr int32_t kSummaryLevel = 3;

int32_t readInteger(TvxIpsContext* ctx, const char* name) {
    int32_t value = 0;
    ctx->params->getInteger(name, value);
    return value;
}

// Runs one set-up operation of the model when its query answers 1, timed by the model's
// clock (stopped after a success). An interruption before it ends the set-up: each operation
// passes over the whole model.
template <class Query, class Operation>
int runSetupStep(TvxIpsModel* model, TvxIpsContext* ctx, Query&& query, Operation&& operation) {
    if (query() != 1) return 0;
    if (pendingInterruption(ctx) != kTermUnknown) return kIpsInterrupted;
    model->clock->start(ctx->clockKind);
    const int code = operation();
    if (code != 0) return code;
    model->clock->stop();
    return 0;
}

}  // namespace

TvxIpsBase::TvxIpsBase(TvxIpsContext* context) : ctx(context), previousOmpThreads_(omp_get_max_threads()) {
    int code = createMultiClock(&startClock);
    if (code != 0) ipsFatal(kTvxIpsBaseUnit, __LINE__, code);
    code = createMultiClock(&runClock);
    if (code != 0) {
        destroyAndFreeObject(&startClock);
        ipsFatal(kTvxIpsBaseUnit, __LINE__, code);
    }
}

TvxIpsBase::~TvxIpsBase() {
    destroyAndFreeObject(&startClock);
    destroyAndFreeObject(&runClock);
    omp_set_num_threads(previousOmpThreads_);
}

const char* solutionStatusName(int32_t status) {
    static const char* const kNames[] = {
        "ENM_SOL_STATUS_OPTIMAL",          "ENM_SOL_STATUS_NEAR_OPTIMAL",          "ENM_SOL_STATUS_PRIM_INFEAS_CER",
        "ENM_SOL_STATUS_DUAL_INFEAS_CER",  "ENM_SOL_STATUS_NEAR_PRIM_INFEAS_CER",  "ENM_SOL_STATUS_NEAR_DUAL_INFEAS_CER",
        "ENM_SOL_STATUS_NOT_AVAILABLE",    "ENM_SOL_STATUS_PRIM_FEAS",             "ENM_SOL_STATUS_DUAL_FEAS",
    };
    return status >= 0 && status <= 8 ? kNames[status] : "ENM_SOL_STATUS_UNKNOWN";
}

const char* TvxIpsBase::terminationText(int32_t code) {
    static const char* const kTexts[] = {
        "Solver terminated with an unknown status.",
        "Solver terminated with a primal/dual optimal status.",
        "Solver terminated with an infeasible status.",
        "Solver terminated with an unbounded status.",
        "Solver terminated with a dual infeasible status.",
        "The problem is ill-posted.",
        "Solver reached iteration limit.",
        "Solver detected numerical instability.",
        "Solver converged slowly.",
        "Solver captured CTRL+C signal.",
        "Solver reached time limit.",
    };
    if (code < 0 || code > kTermTimeLimit) return "Unknown optimization status.";
    return kTexts[code];
}

double solverElapsed(const TvxIpsContext* ctx, int32_t kind) {
    if (kind < 0 || kind > 2) return 0.0;
    double total = 0.0;
    for (TvxMultiClock* set : {ctx->solver->startClock, ctx->solver->runClock})
        if (set && set->clocks[kind]) total += set->clocks[kind]->elapsed();
    return total;
}

double solverElapsed(const TvxIpsContext* ctx) { return solverElapsed(ctx, ctx->clockKind); }

int32_t pendingInterruption(const TvxIpsContext* ctx) {
    if (isCtrlCPressed()) return kTermCtrlC;
    if (ctx && ctx->runControl && ctx->runControl->isStopRequested()) return kTermStopRequested;
    if (ctx && ctx->solver && solverElapsed(ctx) > ctx->solver->timeLimit) return kTermTimeLimit;
    return kTermUnknown;
}

int TvxIpsBase::readSolverParams() {
    const int32_t type = readInteger(ctx, "Ips/Solver/Type");
    static const int32_t kFlags[] = {0x11, 0x12, 0x14, 0x18};
    if (type < 0 || type > 3) return -1;
    flags = kFlags[type];
    samplingSeed = readInteger(ctx, "Ips/Solver/SamplingSeed");
    numThreads = readInteger(ctx, "Ips/Solver/NumThreads");
    if (numThreads == 0) numThreads = platform::countPhysicalCores();
    // BLAS runs on the calling thread's OpenMP team: one count serves both. Outside the
    // steps that choose their own team from their work (the products, factorisations and
    // solves of the linear systems) the solver runs on one thread, so that no vector
    // operation wakes a team (whose threads then spin on a busy machine). The previous
    // count comes back when the solver is destroyed.
    omp_set_num_threads(1);
    return 0;
}

int TvxIpsBase::loadModel(int32_t kind, const TvxIpsModelDataLinear* data) {
    if (!data) {
        status = kIpsNoModelData;
        return kIpsNoModelData;
    }
    TvxIpsModelHolder* holder = modelHolder;
    if (!holder) return -1;
    holder->loaded = 1;
    if (holder->model) return -1;
    holder->kind = kind;
    if (kind < kIpsModelLinear || kind > kIpsModelConic || !modelFactories || !modelFactories[kind]) return -1;
    TvxIpsModel* model = nullptr;
    int code = modelFactories[kind](&model, holder, ctx->clockKind);
    if (code != 0) return code;
    holder->model = model;

    model->initialised = 1;
    model->clock->start(ctx->clockKind);
    code = model->load(ctx, data);
    if (code != 0) return code;
    model->clock->stop();

    (void)countFreeForApproach(holder, ctx);

    auto step = [&](auto&& query, auto&& operation) { return runSetupStep(model, ctx, query, operation); };
    code = step([&] { return model->hasPlaceFreeVarsInCone(); }, [&] { return model->placeFreeVarsInCone(ctx, 0); });
    if (code == 0) code = step([&] { return model->hasMoveBoundsToRows(); }, [&] { return model->moveBoundsToRows(ctx, nullptr); });
    if (code == 0) code = step([&] { return model->hasMakeEqualityForm(); }, [&] { return model->makeEqualityForm(ctx); });
    if (code == 0 && readInteger(ctx, "Ips/Model/Model/MoveBound") == 1)
        code = step([] { return 1; }, [&] { return model->moveUpperBoundsToRows(ctx); });
    if (code == 0 && (holder->freeMode == 0 || holder->freeMode == 4))
        code = step([&] { return model->hasSplitFreeVariables(); }, [&] { return model->splitFreeVariables(ctx, nullptr); });
    if (code != 0) return code;

    if (!ctx->buffer) return -1;
    code = ctx->buffer->setup(ctx, model->m, model->n, 2 * int64_t(model->n) + model->m + 1);
    if (code != 0) return code;

    code = step([&] { return model->hasApplyPseudoBounds(); }, [&] { return model->applyPseudoBounds(ctx, nullptr); });
    if (code == 0) code = step([&] { return model->hasMakeStandardForm(); }, [&] { return model->makeStandardForm(ctx, nullptr); });
    if (code == 0) code = step([&] { return model->hasOrderVariables(); }, [&] { return model->orderVariables(ctx); });
    if (code == 0) code = step([&] { return model->hasBuildTranspose(); }, [&] { return model->buildTranspose(ctx); });
    if (code != 0) return code;
    double denseTol = 0.0;
    ctx->params->getNumber("Ips/Model/Model/DenseColumnTol", denseTol);
    if (denseTol > 1.0)
        code = step([&] { return model->hasPartitionDenseColumns(); }, [&] { return model->partitionDenseColumns(ctx, nullptr); });
    // The singleton step shares the query of the partition step.
    if (code == 0) code = step([&] { return model->hasPartitionDenseColumns(); }, [&] { return model->detectSingletons(ctx); });
    if (code == 0) code = step([&] { return model->hasCheckData(); }, [&] { return model->checkData(ctx); });
    return code;
}

void TvxIpsBase::freeEveryHolder() {
    (void)releaseModel();
    freeIpsModelHolder(&modelHolder);
    freeIpsLinSysHolder(&linSysHolder, ctx);
    freeIpsActionHolder(&freeHolder, ctx);
    freeIpsActionHolder(&startHolder, ctx);
    freeIpsActionHolder(&stopHolder, ctx);
    if (TvxIpsStat* stat = currentStat(); stat && stat->initialised) (void)resetIpsStatAction(stat, ctx);
    freeIpsActionHolder(&statHolder, ctx);
    freeIpsActionHolder(&progHolder, ctx);
    freeIpsActionHolder(&dispHolder, ctx);
    freeIpsActionHolder(&meritHolder, ctx);
    freeIpsStgyHolder(&stgyHolder, ctx);
    freeIpsDirectHolder(&directHolder, ctx);
    freeIpsActionHolder(&updateHolder, ctx);
    freeIpsActionHolder(&refineHolder, ctx);
}

int TvxIpsBase::releaseModel() {
    TvxIpsModelHolder* holder = modelHolder;
    if (!holder) return 0;
    TvxIpsModel* model = holder->model;
    if (model && model->initialised) {
        if (model->hasRelease() == 1) {
            const int code = model->release(ctx);
            if (code != 0) return code;
        }
        model->initialised = 0;
        model->clock->reset();
    }
    if (model) {
        if (model->hasUnload() == 1) (void)model->unload(ctx);
        destroyAndFreeObject(&holder->model);
    }
    holder->loaded = 0;
    return 0;
}

int TvxIpsBase::readFreeType() {
    if (!freeHolder) return -1;
    freeHolder->enabled = 1;
    freeHolder->kind = readInteger(ctx, "Ips/Action/Free/Type");
    return 0;
}

int TvxIpsBase::readMeritType() {
    if (!meritHolder) return -1;
    meritHolder->enabled = 1;
    meritHolder->kind = readInteger(ctx, "Ips/Action/Merit/MeritType");
    return 0;
}

int TvxIpsBase::readStgyStrategy() {
    if (!stgyHolder) return -1;
    stgyHolder->enabled = 1;
    stgyHolder->kind = readInteger(ctx, "Ips/Action/Stgy/Strategy");
    TvxIpsAction* strategy = stgyHolder->current();
    return strategy && !strategy->initialised ? initIpsAction(strategy, ctx) : 0;
}

TvxIpsLinSys* TvxIpsBase::currentLinSys() const { return linSysHolder ? linSysHolder->current() : nullptr; }
TvxIpsAction* TvxIpsBase::currentStgy() const { return stgyHolder ? stgyHolder->current() : nullptr; }
TvxIpsStat* TvxIpsBase::currentStat() const {
    return statHolder ? static_cast<TvxIpsStat*>(statHolder->current()) : nullptr;
}

int TvxIpsBase::resetFree() { return resetIpsActionHolder(freeHolder, ctx, kFreeKinds); }
int TvxIpsBase::resetStart() { return resetIpsActionHolder(startHolder, ctx, kStartKinds); }
int TvxIpsBase::resetStop() { return resetIpsActionHolder(stopHolder, ctx, kStopKinds); }
int TvxIpsBase::resetStat() {
    // The statistics action also gives back its history, iterates and records.
    for (int32_t k = 0; statHolder && k < statHolder->count; ++k) {
        auto* stat = static_cast<TvxIpsStat*>(statHolder->at(k));
        if (stat && stat->initialised)
            if (const int code = resetIpsStatAction(stat, ctx)) return code;
    }
    return resetIpsActionHolder(statHolder, ctx, kStatKinds);
}
int TvxIpsBase::resetProg() { return resetIpsActionHolder(progHolder, ctx, kProgKinds); }
int TvxIpsBase::resetDisp() { return resetIpsActionHolder(dispHolder, ctx, kDispKinds, true); }
int TvxIpsBase::resetMerit() { return resetIpsActionHolder(meritHolder, ctx, kMeritKinds); }
int TvxIpsBase::resetDirect() {
    for (int32_t k = 0; directHolder && k < directHolder->count; ++k)
        if (const int code = resetIpsDirectAction(directHolder, k, ctx)) return code;
    return 0;
}
int TvxIpsBase::resetUpdate() { return resetIpsUpdateHolder(updateHolder, ctx); }
int TvxIpsBase::resetRefine() { return resetIpsActionHolder(refineHolder, ctx, kRefineKinds); }
int TvxIpsBase::resetStgy() { return resetIpsActionHolder(stgyHolder, ctx, kStgyKinds); }

int TvxIpsBase::refreshStop() {
    stopHolder->kind = kStopKinds;
    for (int32_t k = 0; k < stopHolder->count; ++k) {
        auto* test = static_cast<TvxIpsStop*>(stopHolder->at(k));
        if (!test || !test->initialised) continue;
        test->clearRunState();
        if (test->hasUpdate() == 1)
            if (const int code = test->update(ctx)) return code;
    }
    return 0;
}

int TvxIpsBase::refreshStat() {
    statHolder->kind = kStatKinds;
    auto* stat = static_cast<TvxIpsStat*>(statHolder->at(0));
    return stat && stat->initialised && stat->hasUpdate() == 1 ? stat->update(ctx) : 0;
}

int TvxIpsBase::refreshDisp() {
    dispHolder->kind = kDispKinds;
    auto* disp = static_cast<TvxIpsDisp*>(dispHolder->at(0));
    return disp && disp->initialised && disp->hasUpdate() == 1 ? disp->update(ctx) : 0;
}

int TvxIpsBase::refreshRunActions() {
    int code = refreshStop();
    if (code == 0) code = refreshStat();
    if (code == 0) code = refreshDisp();
    return code;
}

void TvxIpsBase::printIterate(const TvxIpsIterate* iterate, const char* name) {
    TvxMessenger* messenger = ctx->messenger;
    if (!messenger) return;
    messenger->printf(4, 7, "Print out iterate <%s>, quality <%d>.\n", name, iterate->tag);
    messenger->printf(1, 7, "\nPrint out iterate infos.\n");
    messenger->printf(1, 7, "\n");
}

int TvxIpsBase::finish(int code) {
    TvxIpsStat* stat = currentStat();
    TvxIpsIterate* current = stat ? stat->currentIterate : nullptr;
    int32_t localStatus = code;
    if (terminationCode == kTermOptimal) {
        localStatus = kIpsStatusNormal;
        // The final refinement; its failures are ignored.
        if (refineHolder && prepareIpsRefine(refineHolder, ctx) == 0) {
            auto* refine = static_cast<TvxIpsRefine*>(refineHolder->current());
            if (refine && refine->hasFinalRefine() == 1) {
                localStatus = kIpsStatusNeutral;
                refine->startClocks(ctx->clockKind);
                if (refine->finalRefine(ctx, current, 1, &localStatus) == 0) {
                    ++refine->callCount;
                    refine->stopClocks();
                }
            }
        }
        if (current) {
            if (flags & kIpsSelfDual) current->normalizeHomogeneous(ctx);
            printIterate(current);
        }
        resultClass = ENM_SOL_STATUS_OPTIMAL;
    } else {
        TvxIpsIterate* best = stat ? stat->bestIterate : nullptr;
        if (!best) {
            resultClass = ENM_SOL_STATUS_NOT_AVAILABLE;
        } else if (best->tag == 1) {
            if (current) {
                current->assign(best, ctx);
                current->normalizeHomogeneous(ctx);
                printIterate(current);
            }
            resultClass = ENM_SOL_STATUS_NEAR_OPTIMAL;
        } else {
            resultClass = best->tag >= 2 && best->tag <= 5 ? best->tag : ENM_SOL_STATUS_NOT_AVAILABLE;
        }
    }
    status = terminationCode == kTermOptimal ? localStatus : code;

    for (TvxClock* clock : runClock->clocks)
        if (clock->depth > 0) clock->stop();
    // A press inside a solve that listens as well stays counted: that solve acts on it, also
    // when it came after this run's last poll.
    if (ctx->ctrlC) ctx->ctrlC->restore();

    if (stat) {
        if (stat->iterationCount >= 1) --stat->iterationCount;
        iterations = stat->iterationCount + stat->previousIterations;
    }
    printSummary();
    return 0;
}

void TvxIpsBase::printSummary() {
    TvxMessenger* messenger = ctx->messenger;
    if (!messenger) return;
    messenger->printf(kSummaryCategory, kSummaryLevel, "Terminated.\n");
    messenger->printf(kSummaryCategory, kSummaryLevel, " - Method             : %s.\n", methodName());
    if (resultClass == ENM_SOL_STATUS_OPTIMAL || resultClass == ENM_SOL_STATUS_NEAR_OPTIMAL) {
        TvxIpsStat* stat = currentStat();
        TvxIpsIterate* current = stat ? stat->currentIterate : nullptr;
        TvxIpsIterateInfoObj* obj = nullptr;
        int32_t infoStatus = kIpsStatusNormal;
        const int code = current ? current->getInfoAs(kInfoObj, &obj, ctx, &infoStatus) : -1;
        if (code != 0) ipsFatal(kTvxIpsBaseUnit, __LINE__, code);
        messenger->printf(kSummaryCategory, kSummaryLevel, " - Primal objective   : %.13E\n", obj->primalObjective);
        messenger->printf(kSummaryCategory, kSummaryLevel, " - Dual objective     : %.13E\n", obj->dualObjective);
    }
    messenger->printf(kSummaryCategory, kSummaryLevel, " - Num. threads       : %d\n", numThreads);
    messenger->printf(kSummaryCategory, kSummaryLevel, " - Num. iterations    : %d\n", iterations);
    messenger->printf(kSummaryCategory, kSummaryLevel, " - Solver details     : %s\n", terminationText(terminationCode));
    messenger->printf(kSummaryCategory, kSummaryLevel, "\n");
}

int TvxIpsBase::copyOut(int32_t which, double* out) {
    TvxIpsStat* stat = currentStat();
    TvxIpsModel* model = modelHolder ? modelHolder->model : nullptr;
    if (!stat || !stat->currentIterate || !model) return -1;
    TvxIpsIterateInfoOrig* orig = nullptr;
    int32_t infoStatus = kIpsStatusNormal;
    const int code = stat->currentIterate->getInfoAs(kInfoOrig, &orig, ctx, &infoStatus);
    if (code != 0) return code;
    if (infoStatus != kIpsStatusNormal) return -1;
    const int32_t length = model->handedColumnCount();
    switch (which) {
        case 0: copyDoubleVector(length, orig->primal, 1, out, 1); break;
        case 1: copyDoubleVector(length, orig->reducedCost, 1, out, 1); break;
        case 3: copyDoubleVector(model->m - model->boundRowCount(), orig->dual, 1, out, 1); break;
        default:
            if (model->boundRowCount() > 0)
                copyDoubleVector(length, orig->boundDual, 1, out, 1);
            else
                blasFill(length, out, 0.0);
    }
    return 0;
}

int TvxIpsBase::copyPrimal(double* out) { return copyOut(0, out); }
int TvxIpsBase::copyReducedCost(double* out) { return copyOut(1, out); }
int TvxIpsBase::copyBoundDual(double* out) { return copyOut(2, out); }
int TvxIpsBase::copyRowDual(double* out) { return copyOut(3, out); }
int TvxIpsBase::copyUnavailable(double*) { ipsFatal(kTvxIpsBaseUnit, __LINE__, -1); }

int declareIpsSolverParams(TvxParams& params) {
    params.setCurrentCategory("Ips/Solver");
    const TvxParams::AllowedValues yesNo = {{"YES", ""}, {"NO", ""}};
    int code = params.declareIntegerRange("Ips/Solver/Type", "", 0, 3, 3, "");
    if (code == 0) code = params.declareIntegerRange("Ips/Solver/NumThreads", "", 0, 2147483647, 0, "");
    if (code == 0) code = params.declareIntegerRange("Ips/Solver/SamplingSeed", "", 1, 2147483647, 1, "");
    if (code == 0) code = params.declareStringValues("Ips/Solver/DeterministicMode", "", "YES", yesNo, "");
    if (code == 0) code = params.declareStringValues("Ips/Solver/Restart", "", "NO", yesNo, "");
    return code;
}

int declareIpsParams(TvxParams& params, const TvxIpsParamFamilies& families) {
    int code = declareIpsSolverParams(params);
    if (code != 0) return code;
    params.setCurrentCategory("Ips/Solver");
    if (families.actions && (code = families.actions(params)) != 0) return code;
    if ((code = declareModelParams(params)) != 0) return code;
    if (families.linearSystems && (code = families.linearSystems(params)) != 0) return code;
    if ((code = declareIterateParams(params)) != 0) return code;
    params.setCurrentCategory("Ics/Solver");
    params.setCurrentCategory("Drs/Solver");
    params.setCurrentCategory("Ssn/Solver");
    return 0;
}

int declareIpsParams(TvxParams& params) { return declareIpsParams(params, TvxIpsParamFamilies{}); }

}  // namespace Tarvo
