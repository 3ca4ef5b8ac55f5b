// The linear-system base, its holder and the solve driver of the Newton systems.
#include "ipm/model/TvxIpsLinSys.h"

#include <algorithm>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsLinSolDense.h"
#include "ipm/action/TvxIpsLinSolKolmSpd.h"
#include "ipm/action/TvxIpsLinSolKolmSqd.h"
#include "ipm/action/TvxIpsLinSolLorrin.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysKkt.h"
#include "ipm/model/TvxIpsLinSysSid.h"
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "ipm/model/TvxIpsLinSysSqd.h"
#include "ipm/model/TvxIpsModel.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

// The driver repeats a solve on its own object when the refinement asks for it, and the
// holder repeats after a change of formulation; both are bounded so that an outcome that
// keeps coming back ends as an unhandled one instead of looping.
constexpr int32_t kMaxAgain = 8;
constexpr int32_t kMaxHolderRounds = 16;

[[noreturn]] void linSysFault(int line, int code = -1) { ipsFatal(kTvxIpsLinSysUnit, line, code); }

bool selfDual(const TvxIpsContext* ctx) {
    return ctx->solver && ctx->solver->flags > 0 && (ctx->solver->flags & kIpsSelfDual) != 0;
}

int32_t readInteger(TvxIpsContext* ctx, const char* name) {
    int32_t v = 0;
    ctx->params->getInteger(name, v);
    return v;
}

double readReal(TvxIpsContext* ctx, const char* name) {
    double v = 0;
    ctx->params->getNumber(name, v);
    return v;
}

const TvxIpsModel* solverModel(const TvxIpsContext* ctx) {
    const TvxIpsBase* solver = ctx->solver;
    return solver && solver->modelHolder ? solver->modelHolder->model : nullptr;
}

// Resets the solver holder's active system, sets approach k and selects again.
void changeApproach(TvxIpsContext* ctx, int32_t k) {
    TvxIpsLinSysHolder* holder = ctx->solver ? ctx->solver->linSysHolder : nullptr;
    if (!holder) linSysFault(__LINE__);
    if (TvxIpsLinSys* active = holder->current()) {
        const int code = active->reset(ctx);
        if (code != 0) linSysFault(__LINE__, code);
    }
    holder->approach = k;
    const int code = selectIpsLinSysApproach(holder, ctx);
    if (code != 0) linSysFault(__LINE__, code);
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

TvxIpsLinSys::TvxIpsLinSys() { createClocks(); }

TvxIpsLinSys::TvxIpsLinSys(TvxIpsLinSysHolder* owner, int32_t approachCode, int32_t backEndCode)
    : holder(owner), approach(approachCode) {
    createClocks();
    const int code = createIpsLinSol(this, backEndCode);
    if (code != 0) {
        destroyClocks();  // a throwing constructor runs no destructor
        linSysFault(__LINE__, code);
    }
}

void TvxIpsLinSys::destroyClocks() {
    for (TvxMultiClock** clock : {&analyzeClock, &formClock, &factorizeClock, &factorizeClockB, &solveClock, &refineClock})
        destroyAndFreeObject(clock);
}

void TvxIpsLinSys::createClocks() {
    for (TvxMultiClock** clock : {&analyzeClock, &formClock, &factorizeClock, &factorizeClockB, &solveClock, &refineClock}) {
        const int code = createMultiClock(clock);
        if (code != 0) {
            destroyClocks();
            linSysFault(__LINE__, code);
        }
    }
}

TvxIpsLinSys::~TvxIpsLinSys() {
    destroyClocks();
    freeBorder(nullptr);
    ipsFreeArray(ordering);
}

int TvxIpsLinSys::rebuildAndFactorize(TvxIpsContext*, int32_t*) { notProvided(__LINE__); }
int TvxIpsLinSys::reanalyze(TvxIpsContext*, int32_t*) { notProvided(__LINE__); }
int TvxIpsLinSys::free(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsLinSys::setUp(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsLinSys::resetHook(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsLinSys::printMatrix(TvxIpsContext*, TvxMessenger*, int32_t, int32_t) { notProvided(__LINE__); }
int TvxIpsLinSys::auxiliary() { notProvided(__LINE__); }
int TvxIpsLinSys::analyze(TvxIpsContext*, int32_t*) { notProvided(__LINE__); }
int TvxIpsLinSys::form(TvxIpsContext*, int32_t*) { notProvided(__LINE__); }
int TvxIpsLinSys::factorize(TvxIpsContext*, int32_t*) { notProvided(__LINE__); }
int TvxIpsLinSys::relaxPivoting(TvxIpsContext*, int32_t*) { notProvided(__LINE__); }
int TvxIpsLinSys::solveCore(TvxIpsContext*, const double*, int32_t, double*, int32_t*) { notProvided(__LINE__); }
int TvxIpsLinSys::refine(TvxIpsContext*, const double*, int32_t, double*, int32_t*) { notProvided(__LINE__); }

int TvxIpsLinSys::keepOrdering(TvxIpsContext*, const int32_t* source, int32_t n) {
    if (!source) return 0;
    ipsFreeArray(ordering);
    orderingLength = 0;
    if (ipsCopyArray(ordering, source, std::max(n, 0)) != 0) return -2;
    orderingLength = std::max(n, 0);
    return 0;
}

int TvxIpsLinSys::needsRefactorization(int32_t n, int32_t count) {
    const double x = n > 0 ? double(count) / double(n) : 0.0;
    if (n <= 5000) return x > 0.06 ? 1 : 0;
    if (n > 200000) return x > 0.01 ? 1 : 0;
    if (n > 100000) return x > 0.02 ? 1 : 0;
    return x > 0.03 ? 1 : 0;
}

int TvxIpsLinSys::refactorIfNeeded(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) {
    if (!linSol) return -1;
    if (needsRefactorization(matrix->cols, linSol->pivotEventCount()) == 1) {
        if (linSol->lowerPivotThreshold() == 0) return 0;
        const int code = linSol->factorize(ctx, matrix, status);
        if (code != 0) return code;
    }
    *status = kIpsStatusNormal;
    return 0;
}

void TvxIpsLinSys::releaseLinSol(TvxIpsContext* ctx) {
    if (linSol) {
        if (linSol->hasRelease() == 1) (void)linSol->release(ctx);
        destroyAndFreeObject(&linSol);
    }
    linSol = nullptr;
}

// ---- Set-up and reset -----------------------------------------------------------------------

int TvxIpsLinSys::initialize(TvxIpsContext* ctx) {
    initialised = 1;
    analysed = formed = factorised = 0;
    diagSelectMode = failedImprovementStreak = scalingSwitchCount = 0;
    formCount = factorizeCount = solveCount = refineOutcomeCount = refineRunCount = 0;
    extraVector = upperLeftDiag = lowerRightDiag = nullptr;
    if (selfDual(ctx)) {
        const TvxIpsModel* model = solverModel(ctx);
        const int64_t length = model ? int64_t(model->n) + model->m : 0;
        ipsFreeArray(borderFirst);
        ipsFreeArray(borderSecond);
        borderFirst = ipsAllocArray<double>(length);
        borderSecond = ipsAllocArray<double>(length);
        if (!borderFirst || !borderSecond) return -2;
    }
    borderCorner = 0.0;
    skipBorder = 0;
    if (linSol) {
        linSol->initialised = 1;
        if (linSol->hasInit() == 1) {
            const int code = linSol->init(ctx);
            if (code != 0) return code;
        }
    }
    residErrTol = readReal(ctx, "Ips/Model/LinSys/ResidErrTol");
    irRegUL = readReal(ctx, "Ips/Model/LinSys/IrRegUL");
    irRegLR = readReal(ctx, "Ips/Model/LinSys/IrRegLR");
    irIterLimit = readInteger(ctx, "Ips/Model/LinSys/IrIterLimit");
    irIterLimitES = readInteger(ctx, "Ips/Model/LinSys/IrIterLimitES");
    irPrecision = readInteger(ctx, "Ips/Model/LinSys/IrPrecision");
    irMethod = readInteger(ctx, "Ips/Model/LinSys/IrMethod");
    return hasSetUp() == 1 ? setUp(ctx) : 0;
}

void TvxIpsLinSys::freeBorder(TvxIpsContext*) {
    // The border is owned only in the self-dual formulation; a caller's arrays are not freed.
    ipsFreeArray(borderFirst);
    ipsFreeArray(borderSecond);
}

int TvxIpsLinSys::reset(TvxIpsContext* ctx) {
    if (linSol) {
        if (linSol->hasReset() == 1 && linSol->initialised) {
            const int code = linSol->reset(ctx);
            if (code != 0) return code;
        }
        linSol->initialised = 0;
    }
    if (hasResetHook() == 1) {
        const int code = resetHook(ctx);
        if (code != 0) return code;
    }
    initialised = analysed = formed = factorised = 0;
    formCount = factorizeCount = solveCount = refineOutcomeCount = refineRunCount = 0;
    diagSelectMode = failedImprovementStreak = scalingSwitchCount = 0;
    ++factorSerial;
    freeBorder(ctx);
    ipsFreeArray(ordering);
    orderingLength = 0;
    borderCorner = 0.0;
    skipBorder = 0;
    return 0;
}

// ---- The per-iterate steps ------------------------------------------------------------------

int TvxIpsLinSys::computeHomogeneousBorder(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    if (!selfDual(ctx) || skipBorder == 1) {
        *status = kIpsStatusNormal;
        return 0;
    }
    const TvxIpsModel* model = solverModel(ctx);
    TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
    TvxIpsIterate* it = stat ? stat->currentIterate : nullptr;
    if (!model || !it || !borderFirst || !borderSecond) linSysFault(__LINE__);
    const int32_t n = model->n, m = model->m, u = model->nub, p0 = model->nfree + model->nlo;
    const double* c = model->kind <= kIpsModelConic ? static_cast<const TvxIpsModelLinear*>(model)->c : nullptr;
    auto info = [&](int32_t index, auto** out) {
        const int code = it->getInfoAs(index, out, ctx, status);
        if (code != 0) linSysFault(__LINE__, code);
        return *status == kIpsStatusNormal;
    };
    TvxIpsIterateInfoQx* qx = nullptr;
    if (model->kind == kIpsModelQuadratic && !info(kInfoQx, &qx)) return 0;
    TvxIpsIterateInfoDualDivPrim* ratio = nullptr;
    if (!info(kInfoDualDivPrim, &ratio)) return 0;
    TvxIpsIterateInfoUbdMul* bounds = nullptr;
    if (u > 0 && !info(kInfoUbdMul, &bounds)) return 0;
    const double tau = it->tauView ? *it->tauView : 1.0;
    for (int32_t j = 0; j < n; ++j) borderFirst[j] = borderSecond[j] = c ? -c[j] : 0.0;
    for (int32_t k = 0; k < u; ++k) {
        const double w = bounds->boundRatioDual[k], cj = c ? c[p0 + k] : 0.0;
        borderFirst[p0 + k] = w - cj;
        borderSecond[p0 + k] = -(w + cj);
    }
    if (qx)
        for (int32_t j = 0; j < n; ++j) borderSecond[j] -= qx->qx[j] / tau;
    for (int32_t i = 0; i < m; ++i) {
        borderFirst[n + i] = -model->b[i];
        borderSecond[n + i] = model->b[i];
    }
    borderCorner = ratio->homogeneousPart ? *ratio->homogeneousPart : 0.0;
    if (u > 0) borderCorner += bounds->boundWeightedSum;
    if (qx && qx->xQx != 0.0) borderCorner += qx->xQx / (tau * tau);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsLinSys::prepare(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    if (!initialised) {
        const int code = initialize(ctx);
        if (code != 0) return code;
        // Setting up builds the system's pattern, forming it passes over the model again.
        if (pendingInterruption(ctx) != kTermUnknown) return kIpsInterrupted;
    }
    if (!formed) {
        formClock->startAll();
        int code = computeHomogeneousBorder(ctx, status);
        if (code != 0) return code;
        if (*status == kIpsStatusNormal) {
            code = form(ctx, status);
            if (code != 0) return code;
        }
        ++formCount;
        formed = 1;
        formClock->stopRunning();
    }
    *status = kIpsStatusNormal;
    if (!analysed) {
        analyzeClock->startAll();
        const int code = analyze(ctx, status);
        // An ordering cut short by an interruption is no failure of the system.
        if (code != 0) return pendingInterruption(ctx) != kTermUnknown ? kIpsInterrupted : code;
        analysed = 1;
        analyzeClock->stopRunning();
    }
    return 0;
}

int TvxIpsLinSys::formAndFactorize(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNormal;
    int code = prepare(ctx, status);
    if (code != 0) return code;
    if (factorised == 1 || *status != kIpsStatusNormal) return 0;
    // The first analysis of a large model costs about as much as a factorisation.
    if (pendingInterruption(ctx) != kTermUnknown) return kIpsInterrupted;
    factorizeClock->startAll();
    factorizeClockB->startAll();
    code = factorize(ctx, status);
    ++factorSerial;
    if (code != 0) return code;
    ++factorizeCount;
    if (*status == kIpsNoRecovery) *status = kIpsStatusNormal;
    factorised = 1;
    factorizeClock->stopRunning();
    factorizeClockB->stopRunning();
    return 0;
}

// ---- The driver -----------------------------------------------------------------------------

int TvxIpsLinSys::handleRefineOutcome(TvxIpsContext* ctx, int32_t* status) {
    if (approach == kLinSysSid) linSysFault(__LINE__);
    const bool normal = approach == kLinSysSpd, reduced = approach == kLinSysSqdReducedKKT;
    switch (*status) {
        case kIpsStatusNeutral: *status = kIpsStatusNormal; return 0;
        case kIpsStatusNormal: ++refineOutcomeCount; return 0;
        case kIpsFinalStepRejected:  // form and factorise again
            ++refineOutcomeCount;
            formed = factorised = 0;
            return 1;
        case kIpsStepFailedFloored:  // another formulation
            changeApproach(ctx, normal || reduced ? kLinSysSqd : kLinSysSid);
            *status = kIpsStatusRetry;
            return 0;
        case kIpsStatusStop:  // start the object over
            if (!normal) {
                *status = kIpsNoRecovery;
                return 0;
            }
            initialised = analysed = formed = factorised = 0;
            return 1;
        case kIpsStatusRetry:
            if (normal) {
                changeApproach(ctx, kLinSysSqdReducedKKT);
                return 0;
            }
            ++refineOutcomeCount;
            analysed = formed = factorised = 0;
            return 1;
        default: *status = kIpsNoRecovery; return 0;
    }
}

int TvxIpsLinSys::solve(TvxIpsContext* ctx, const double* rhs, int32_t, double* sol, int32_t* status,
                        int32_t refineFlag) {
    for (int32_t round = 0;; ++round) {
        *status = kIpsStatusNormal;
        // An interruption ends the run here rather than after the rest of the iteration: a
        // factorisation of a large model takes a good part of it.
        if (pendingInterruption(ctx) != kTermUnknown) return kIpsInterrupted;
        int code = formAndFactorize(ctx, status);
        if (code != 0) {
            if (round > 0 && code != kIpsInterrupted) linSysFault(__LINE__, code);
            return code;
        }
        if (pendingInterruption(ctx) != kTermUnknown) return kIpsInterrupted;
        if (*status != kIpsStatusNormal) {
            if (approach == kLinSysSpd || approach == kLinSysSqdReducedKKT) {
                changeApproach(ctx, kLinSysSqd);
                TvxIpsLinSys* active = ctx->solver->linSysHolder->current();
                if (active && active->linSol) {
                    code = active->linSol->useIndefinitePivoting(ctx);
                    if (code != 0) linSysFault(__LINE__, code);
                }
                *status = kIpsStatusRetry;
            } else if (approach == kLinSysSqd) {
                changeApproach(ctx, kLinSysSid);
                *status = kIpsStatusRetry;
            }
            return 0;
        }
        solveClock->startAll();
        code = solveCore(ctx, rhs, 1, sol, status);
        if (code != 0) {
            if (round > 0) linSysFault(__LINE__, code);
            return code;
        }
        ++solveCount;
        bool again = false;
        if (*status == kIpsStatusNormal && refineFlag != 0 && hasRefine() == 1) {
            code = refine(ctx, rhs, 1, sol, status);
            if (code != 0) {
                if (round > 0) linSysFault(__LINE__, code);
                return code;
            }
            again = handleRefineOutcome(ctx, status) == 1;
        }
        solveClock->stopRunning();
        if (!again) return 0;
        if (round + 1 >= kMaxAgain) {
            *status = kIpsNoRecovery;
            return 0;
        }
        refineFlag = 1;
    }
}

// ---- The holder -----------------------------------------------------------------------------

void initIpsLinSysHolder(TvxIpsLinSysHolder* holder) {
    holder->enabled = 0;
    holder->approach = kLinSysNone;
    std::fill(std::begin(holder->items), std::end(holder->items), nullptr);
    std::fill(std::begin(holder->kinds), std::end(holder->kinds), int32_t(kLinSolUnset));
    holder->factories = nullptr;
}

int createIpsLinSysHolder(TvxIpsLinSysHolder** out, TvxIpsContext* ctx, const TvxIpsLinSysFactory* factories) {
    *out = static_cast<TvxIpsLinSysHolder*>(ipsAlignedAlloc(sizeof(TvxIpsLinSysHolder)));
    if (!*out) return -2;
    initIpsLinSysHolder(*out);
    (*out)->factories = factories;
    return createIpsLinSysObjects(*out, ctx);
}

int createIpsLinSysObjects(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx) {
    const int32_t s = readInteger(ctx, "Ips/Model/LinSys/SparseSolver");
    const bool kolm = s == 0;
    int32_t* k = holder->kinds;
    k[0] = kolm ? kLinSolKolmSid : kLinSolDenseSid;
    k[1] = kolm ? kLinSolKolmSpd : kLinSolDenseSpd;
    k[2] = k[3] = kolm ? kLinSolKolmSqd : kLinSolDenseSqd;
    k[4] = kLinSolNone;
    k[5] = kolm ? kLinSolKolmSqd : kLinSolDenseSid;
    if (readInteger(ctx, "Ips/Model/LinSys/PreferredSparseSolver") == 1) k[1] = kLinSolLorrinSpd;
    if (!holder->factories) return 0;
    for (int32_t i = 0; i < kLinSysApproachCount; ++i) {
        if (holder->items[i] || !holder->factories[i]) continue;
        const int code = holder->factories[i](&holder->items[i], ctx, holder, i, k[i]);
        if (code != 0) return code;
    }
    return 0;
}

int selectIpsLinSysApproach(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx) {
    holder->enabled = 1;
    TvxIpsModelHolder* models = ctx->solver ? ctx->solver->modelHolder : nullptr;
    if (!models || !models->model || models->kind < kIpsModelLinear || models->kind > kIpsModelConic)
        linSysFault(__LINE__);
    const auto* model = static_cast<const TvxIpsModelLinear*>(models->model);
    const int32_t n = model->n, F = model->nfree;
    int32_t freeMarked = 0;
    for (int32_t j = 0; j < F && model->inDenseList; ++j) freeMarked += model->inDenseList[j] != 0 ? 1 : 0;
    const double r = n > 0 ? double(model->numDenseCols) / n : 0.0;
    const double s = n > 0 ? double(freeMarked) / n : 0.0;
    if (holder->approach == kLinSysNone) {
        const int chosen = chooseLinSysApproach(models, ctx, F, n, r, s);
        if (chosen < 0) linSysFault(__LINE__, chosen);
        holder->approach = chosen;
    }
    if (holder->approach == kLinSysSqdReducedKKT) {
        if (r == 0.0) holder->approach = kLinSysSpd;
        else if (r == 1.0) holder->approach = kLinSysSqd;
    }
    return 0;
}

int resetIpsLinSysHolder(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx) {
    if (!holder) return 0;
    holder->enabled = 0;
    for (TvxIpsLinSys* item : holder->items) {
        if (!item || !item->initialised) continue;
        const int code = item->reset(ctx);
        if (code != 0) return code;
    }
    holder->approach = kLinSysNone;
    return 0;
}

int currentIpsLinSys(const TvxIpsLinSysHolder* holder, TvxIpsLinSys** out) {
    *out = holder ? holder->current() : nullptr;
    return 0;
}

void freeIpsLinSysObjects(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx) {
    for (TvxIpsLinSys*& item : holder->items) {
        if (!item) continue;
        if (item->hasFree() == 1) (void)item->free(ctx);
        item->releaseLinSol(ctx);
        destroyAndFreeObject(&item);
    }
}

void freeIpsLinSysHolder(TvxIpsLinSysHolder** holder, TvxIpsContext* ctx) {
    if (!*holder) return;
    freeIpsLinSysObjects(*holder, ctx);
    ipsAlignedFree(*holder);
    *holder = nullptr;
}

void releaseIpsLinSysHolderArrays(TvxIpsLinSysHolder* holder) {
    std::fill(std::begin(holder->items), std::end(holder->items), nullptr);
    std::fill(std::begin(holder->kinds), std::end(holder->kinds), int32_t(kLinSolUnset));
}

int rebuildIpsLinSysItems(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx) {
    freeIpsLinSysObjects(holder, ctx);
    return createIpsLinSysObjects(holder, ctx);
}

const TvxIpsLinSysFactory* builtInIpsLinSysFactories() {
    // The concrete systems join here as they are built.
    static const TvxIpsLinSysFactory factories[kLinSysApproachCount] = {
        createIpsLinSysSid, createIpsLinSysSpd, createIpsLinSysSqd, createIpsLinSysSqdReducedKKT, createIpsLinSysBbd};
    return factories;
}

int solveIpsLinSysHolder(TvxIpsLinSysHolder* holder, TvxIpsContext* ctx, const double* rhs, double* sol,
                         int32_t* status, int32_t refine) {
    for (int32_t round = 0; round < kMaxHolderRounds; ++round) {
        TvxIpsLinSys* system = holder ? holder->current() : nullptr;
        if (!system) return -1;
        const int code = system->solve(ctx, rhs, 1, sol, status, refine);
        if (code != 0 || *status != kIpsStatusRetry) return code;
    }
    *status = kIpsNoRecovery;
    return 0;
}

// ---- Back ends ------------------------------------------------------------------------------

int createIpsLinSol(TvxIpsLinSys* system, int32_t code) {
    using Creator = int (*)(TvxIpsLinSol**);
    Creator creator = nullptr;
    switch (code) {
        case kLinSolNone:
        case kLinSolNoneAlt: return 0;
        case kLinSolDenseSid: creator = createDenseSidLinSol; break;
        case kLinSolDenseSpd: creator = createDenseSpdLinSol; break;
        case kLinSolDenseSqd: creator = createDenseSqdLinSol; break;
        case kLinSolKolmSpd: creator = createKolmSpdLinSol; break;
        case kLinSolKolmSid: creator = createKolmSidLinSol; break;
        case kLinSolKolmSqd: creator = createKolmSqdLinSol; break;
        case kLinSolLorrinSid: creator = createLorrinSidLinSol; break;
        case kLinSolLorrinSpd: creator = createLorrinSpdLinSol; break;
        case kLinSolLorrinSqd: creator = createLorrinSqdLinSol; break;
        default: linSysFault(__LINE__);
    }
    return creator(&system->linSol);
}

int selectScalingDiagonal(const TvxIpsLinSys* system, TvxIpsIterate* iterate, TvxIpsContext* ctx, int32_t* status,
                          double threshold, double** primary, double** secondary) {
    TvxIpsIterateInfoMu* mu = nullptr;
    TvxIpsIterateInfoDiagD* diag = nullptr;
    TvxIpsIterateInfoDiagDMod* modified = nullptr;
    int code = iterate->getInfoAs(kInfoMu, &mu, ctx, status);
    if (code != 0) return code;
    if (*status != kIpsStatusNormal) return -1;
    code = iterate->getInfoAs(kInfoDiagD, &diag, ctx, status);
    if (code != 0) return code;
    if (*status != kIpsStatusNormal) return -1;
    code = iterate->getInfoAs(kInfoDiagDMod, &modified, ctx, status);
    if (code != 0) return code;
    if (*status != kIpsStatusNormal) return -1;
    const int32_t mode = system->diagSelectMode;
    const bool plain = mode == 0 || (mode == 1 && mu->mu > threshold);
    *primary = plain ? diag->diagInv : modified->diagInv;
    *secondary = plain ? diag->diag : modified->diag;
    return 0;
}

// ---- Parameters and kernels -----------------------------------------------------------------

int declareIpsLinSysRefinementParameters(TvxParams& p) {
    int code = p.declareIntegerLower("Ips/Model/LinSys/IrIterLimit", "", -2, 10, "");
    if (code == 0) code = p.declareNumberRange("Ips/Model/LinSys/ResidErrTol", "", 0.0, 0, 1.0, 1, 1e-6, "");
    if (code == 0) code = p.declareIntegerRange("Ips/Model/LinSys/IrPrecision", "", -1, 1, -1, "");
    if (code == 0) code = p.declareIntegerRange("Ips/Model/LinSys/IrMethod", "", 0, 1, 1, "");
    if (code == 0) code = p.declareIntegerLower("Ips/Model/LinSys/IrIterLimitES", "", 0, 5, "");
    if (code == 0) code = p.declareNumberRange("Ips/Model/LinSys/IrRegUL", "", 0.0, 0, 1.0, 1, 0.0, "");
    if (code == 0) code = p.declareNumberRange("Ips/Model/LinSys/IrRegLR", "", 0.0, 0, 1.0, 1, 0.0, "");
    if (code == 0) code = p.declareNumberRange("Ips/Model/LinSys/ResidsTol", "", 0.0, 0, 100000.0, 1, 1e-3, "");
    return code;
}

int declareIpsLinSysParameters(TvxParams& p) {
    p.setCurrentCategory("Ips/Model/LinSys");
    int code = p.declareIntegerRange("Ips/Model/LinSys/Approach", "", -1, 4, -1, "");
    if (code == 0) code = p.declareIntegerRange("Ips/Model/LinSys/SparseSolver", "", -1, 1, -1, "");
    if (code == 0) code = p.declareIntegerRange("Ips/Model/LinSys/PreferredSparseSolver", "", -1, 1, -1, "");
    if (code == 0) code = p.declareNumberRange("Ips/Model/LinSys/SkipPivotTol", "", -1.0, 1, 1.0, 1, 1e-8, "");
    if (code == 0) code = p.declareNumberRange("Ips/Model/LinSys/StaticPivotTol", "", -2.0, 1, 1.0, 1, 1e-9, "");
    if (code == 0) code = declareIpsLinSysRefinementParameters(p);
    if (code == 0) code = p.declareIntegerRange("Ips/Model/LinSysSid/Scaling", "", 0, 1, 1, "");
    if (code == 0) code = TvxIpsLinSysSpd::declareParameters(p);
    if (code == 0) code = TvxIpsLinSysSqd::declareParameters(p);
    if (code == 0) code = TvxIpsLinSysSqdReducedKKT::declareParameters(p);
    return code;
}

int addIndexSequence(int32_t n, int32_t* array, int32_t start) {
    if (n <= 0) return 0;
    for (int32_t i = 0; i < n; ++i) array[i] += start + i;
    return n;
}

void fillSequence(int32_t n, int32_t* array, int32_t start) {
    for (int32_t i = 0; i < n; ++i) array[i] = start + i;
}

}  // namespace Tarvo
