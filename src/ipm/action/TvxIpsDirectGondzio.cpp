// The Gondzio multiple-corrector direction.
#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/ThreadChoice.h"
#include "ipm/action/TvxIpsDirectKinds.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsUpdate.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSys.h"

namespace Tarvo {
namespace {

void fatalOn(int code, int line) {
    if (code != 0) ipsFatal(kTvxIpsDirectGondzioUnit, line, code);
}

TvxIpsUpdate* updateAction(TvxIpsContext* ctx) {
    auto* update = static_cast<TvxIpsUpdate*>(ctx->solver->updateHolder->at(0));
    if (!update) ipsFatal(kTvxIpsDirectGondzioUnit, __LINE__, -1);
    return update;
}

// mu of an iterate; false when the information did not give 10002.
bool muOf(TvxIpsIterate* iterate, TvxIpsContext* ctx, double* mu) {
    int32_t status = kIpsStatusNormal;
    TvxIpsIterateInfoMu* info = nullptr;
    fatalOn(iterate->getInfoAs(kInfoMu, &info, ctx, &status), __LINE__);
    if (status != kIpsStatusNormal) return false;
    *mu = info->mu;
    return true;
}

// A factorisation does its operations in dense blocks, some three times as fast as a solve,
// which streams every factor entry for its few operations: a factorisation's operation count
// weighs a third against a solve's.
constexpr double kFactorOperationWeight = 1.0 / 3.0;

// The weighed operations of one factorisation (factor) or of one solve, averaged over the
// systems that are set up; a system that has made no such call, or whose back end keeps no
// counts, adds 0. Counts of the matrices' patterns: the same in every run of an input,
// whatever the machine's load (the wall times of the calls are not).
double meanOperations(const TvxIpsLinSysHolder* systems, bool factor) {
    double sum = 0.0;
    int32_t systemsSeen = 0;
    for (TvxIpsLinSys* system : systems->items) {
        if (!system || !system->initialised) continue;
        ++systemsSeen;
        double factorOps = 0.0, solveOps = 0.0;
        const int32_t calls = factor ? system->factorizeCount : system->solveCount;
        if (calls <= 0 || !system->linSol || system->linSol->operationCounts(&factorOps, &solveOps) != 1) continue;
        sum += factor ? kFactorOperationWeight * factorOps : solveOps;
    }
    return systemsSeen > 0 ? sum / systemsSeen : 0.0;
}

}  // namespace

void TvxIpsDirectGondzio::candidateWeights(double* weights) {
    weights[0] = 1.0;
    weights[1] = 0.2;
    for (int32_t k = 2; k < kWeightCount; ++k) weights[k] = weights[k - 1] + kWeightStep;
}

std::pair<int32_t, int32_t> TvxIpsDirectGondzio::weightRange(int32_t thread, int32_t threads) {
    const int32_t last = thread == threads - 1 ? kWeightCount : kWeightCount * (thread + 1) / threads;
    return {kWeightCount * thread / threads, last};
}

double TvxIpsDirectGondzio::deviation(double q, double lo, double hi) {
    const double d = q < lo ? lo - q : q > hi ? hi - q : 0.0;
    return std::max(d, -hi);
}

void TvxIpsDirectGondzio::freeWorkDirections(TvxIpsContext* ctx) {
    if (workDirections) {
        for (int32_t t = 0; t < threadCount; ++t) {
            if (workDirections[t] && workDirections[t]->dx && ctx && ctx->buffer)
                (void)workDirections[t]->releaseVectors(ctx);
            freeIpsDirect(&workDirections[t], ctx);
        }
        ipsAlignedFree(workDirections);
        workDirections = nullptr;
    }
    ipsAlignedFree(weightResults);
    weightResults = nullptr;
    threadCount = 0;
}

int TvxIpsDirectGondzio::release(TvxIpsContext* ctx) {
    if (ctx && ctx->buffer) (void)ipsStatusOf([&] { return releasePassVectors(ctx); });
    if (trialIterate) freeIpsIterate(&trialIterate, ctx);
    freeIpsDirect(&baseDirection, ctx);
    freeWorkDirections(ctx);
    return 0;
}

int TvxIpsDirectGondzio::init(TvxIpsContext* ctx) {
    return ipsStatusOf([&] {
        int code = infos[kDirectInfoRhs]->prepare(ctx);
        if (code != 0) return code;
        freeWorkDirections(ctx);
        const int32_t threads = std::max<int32_t>(ctx->solver->numThreads, 1);
        workDirections = ipsAllocArray<TvxIpsDirect*>(threads);
        weightResults = ipsAllocArray<WeightResult>(threads);
        if (!workDirections || !weightResults) {
            ipsAlignedFree(workDirections);
            ipsAlignedFree(weightResults);
            workDirections = nullptr;
            weightResults = nullptr;
            return -2;
        }
        std::fill_n(workDirections, threads, nullptr);
        threadCount = threads;
        for (int32_t t = 0; t < threads; ++t)
            if ((code = createIpsDirectBase(&workDirections[t], ctx, directHolder)) != 0) return code;
        maxCorrections = -1;
        ctx->params->getInteger("Ips/Action/DirectGondzio/MaxCorrections", maxCorrections);
        corrections = totalCorrections = acceptedCount = 0;
        int32_t composite = -1;
        ctx->params->getInteger("Ips/Action/Direct/CompositeRule", composite);
        switch (composite) {
            case -1:
            case 1:
            case 2: compositeRule = 1; break;
            case 0: compositeRule = 0; break;
            default: ipsFatal(kTvxIpsDirectGondzioUnit, __LINE__, -1);
        }
        if (iterateShape(ctx).kind == kIpsModelConic) maxCorrections = 0;
        qualityType = -1;
        ctx->params->getInteger("Ips/Action/DirectGondzio/QualityType", qualityType);
        if (qualityType == -1) qualityType = 0;
        return 0;
    });
}

int TvxIpsDirectGondzio::reset(TvxIpsContext* ctx) {
    int code = trialIterate ? trialIterate->resetInfos(ctx) : 0;
    if (code == 0 && baseDirection) code = baseDirection->resetInfos(ctx);
    for (int32_t t = 0; code == 0 && t < threadCount; ++t)
        if (workDirections[t]) code = workDirections[t]->resetInfos(ctx);
    return code;
}

int TvxIpsDirectGondzio::clear(TvxIpsContext* ctx) {
    maxCorrections = -1;
    ctx->params->getInteger("Ips/Action/DirectGondzio/MaxCorrections", maxCorrections);
    // The correctors push entry-wise products into a box, which means nothing inside a cone:
    // a conic model stays without corrections after every iteration too (else the timing
    // rule of adaptMaxCorrections could switch them on in the middle of a run).
    if (iterateShape(ctx).kind == kIpsModelConic) maxCorrections = 0;
    corrections = 0;
    return releasePassVectors(ctx);
}

void TvxIpsDirectGondzio::acquirePassVectors(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    if (!baseDirection->dx) fatalOn(baseDirection->acquireVectors(ctx), __LINE__);
    if (!trialIterate->x) fatalOn(trialIterate->acquireVectors(ctx), __LINE__);
    if (!target) fatalOn(ctx->buffer->getVector(ctx, &target, s.n), __LINE__);
    if (!boundTarget && s.nub > 0) fatalOn(ctx->buffer->getVector(ctx, &boundTarget, s.nub), __LINE__);
}

int TvxIpsDirectGondzio::releasePassVectors(TvxIpsContext* ctx) {
    int code = 0;
    if (trialIterate && trialIterate->x) code = trialIterate->releaseVectors(ctx);
    if (baseDirection && baseDirection->dx) {
        const int c = baseDirection->releaseVectors(ctx);
        if (code == 0) code = c;
    }
    if (target || boundTarget) {
        const IterateShape s = iterateShape(ctx);
        if (target) ctx->buffer->putVector(target, s.n);
        if (boundTarget) ctx->buffer->putVector(boundTarget, s.nub);
        target = boundTarget = nullptr;
    }
    return code;
}

bool TvxIpsDirectGondzio::trialUpdate(TvxIpsContext* ctx, TvxIpsIterate* from, TvxIpsDirect* along) {
    int32_t equal = 0;
    ctx->params->getBool("Ips/Action/UpdateToBoundary/EqualStep", equal);
    TvxIpsUpdate* update = updateAction(ctx);
    fatalOn(update->ensureInitialized(ctx), __LINE__);
    update->saveFlags();
    if (!equal) {
        update->equalStep = iterateShape(ctx).formulation() == kIpsPrimalDual ? 0 : 1;
        update->nearFeasible = 0;
    }
    update->useMaxScalar = 1;
    update->useLineSearch = 0;
    int32_t flag = 0;
    const int code = runIpsUpdateAction(ctx->solver->updateHolder, 0, ctx, from, along, trialIterate, &flag);
    update->restoreFlags();
    return code == 0 && flag == 1;
}

void TvxIpsDirectGondzio::adaptMaxCorrections(TvxIpsContext* ctx) {
    if (maxCorrections != -1) return;
    const TvxIpsLinSysHolder* systems = ctx->solver->linSysHolder;
    double ratio = 0.0;
    if (systems) {
        const double factor = meanOperations(systems, true);
        const double solve = meanOperations(systems, false);
        if (factor != 0.0 && solve != 0.0) ratio = factor / solve;
    }
    const IterateShape s = iterateShape(ctx);
    const double threshold = double(s.n) / double(s.m) > 10.0 ? 10.0 : 5.0;
    maxCorrections = ratio > threshold ? 1 : 0;
    if (ctx->messenger)
        ctx->messenger->printf(10, 4, "Factor/Solve ratio = %f; Set max corrections to <%d>.\n", ratio,
                               maxCorrections);
    fatalOn(ctx->params->setInteger("Ips/Action/DirectGondzio/MaxCorrections", maxCorrections, 1, 0), __LINE__);
}

int TvxIpsDirectGondzio::formCorrectorRhs(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    adaptMaxCorrections(ctx);
    double betaMin = 0.1, betaMax = 10.0;
    ctx->params->getNumber("Ips/Action/DirectGondzio/CentralityLower", betaMin);
    ctx->params->getNumber("Ips/Action/DirectGondzio/CentralityUpper", betaMax);
    auto* mehrotra = static_cast<TvxIpsDirectMehrotra*>(directHolder->direct(kDirectMehrotra));
    if (!mehrotra) return -1;
    int32_t infoStatus = kIpsStatusNormal;
    fatalOn(infos[kDirectInfoRhs]->current(ctx, &infoStatus), __LINE__);
    if (maxCorrections == 0) {
        copyVectors(ctx, mehrotra);
        return 0;
    }
    TvxIpsStat* stat = ctx->solver->currentStat();
    TvxIpsIterate* cur = stat ? stat->currentIterate : nullptr;
    if (!cur) return -1;
    double mu = kIpsUnset;
    if (!muOf(cur, ctx, &mu)) return -1;

    const IterateShape s = iterateShape(ctx);
    const bool selfDual = s.formulation() == kIpsSelfDual;
    TvxIpsDirect* base = baseDirection;
    if (corrections == 0) {
        acquirePassVectors(ctx);
        base->copyVectors(ctx, mehrotra);
        copyVectors(ctx, mehrotra);
        fatalOn(trialIterate->assign(cur, ctx), __LINE__);
        if (!trialUpdate(ctx, cur, base)) return 0;
    } else {
        base->copyVectors(ctx, this);
        base->stepX = base->stepW = stepX;
        base->stepZ = base->stepV = base->stepY = stepZ;
    }
    base->markInfosStale();
    markInfosStale();

    // Enlarged steps; from the third pass on of the weight search they reach 1.
    double f = 1.08, g = 0.08;
    if (compositeRule == 1) {
        f = 1.5;
        g = 0.3;
        if (corrections >= 2) {
            f = std::max(1.5 - 0.1 * corrections, 1.1);
            g = std::max(f, 0.1);
        }
    }
    if (!selfDual) {
        baseStepPrimal = base->stepX;
        baseStepDual = base->stepZ;
        const double ap = std::min(f * baseStepPrimal + g, 1.0), ad = std::min(f * baseStepDual + g, 1.0);
        base->stepX = base->stepW = ap;
        base->stepZ = base->stepV = base->stepY = ad;
        fatalOn(trialIterate->assign(cur, ctx), __LINE__);
        fatalOn(trialIterate->addStep(base->stepVectors(), ctx), __LINE__);
    } else {
        const double a = std::max(base->stepX, base->stepZ);
        baseStepPrimal = baseStepDual = a;
        const double enlarged = std::min(f * a + g, 1.0);
        if (enlarged != a) {
            base->setStepValues(enlarged);
            fatalOn(trialIterate->assign(cur, ctx), __LINE__);
            fatalOn(trialIterate->addStep(base->stepVectors(), ctx), __LINE__);
            baseStepPrimal = enlarged;
        }
    }
    if (!muOf(trialIterate, ctx, &trialMu)) return 0;
    TvxIpsIterateInfoPrimMulDual* products = nullptr;
    fatalOn(trialIterate->getInfoAs(kInfoPrimMulDual, &products, ctx, &infoStatus), __LINE__);
    if (infoStatus != kIpsStatusNormal) return 0;

    const double c = mehrotra->computeSigma(ctx, trialMu, mu, base) * trialMu;
    if (corrections >= 3) {
        betaMin = 0.2;
        betaMax = 5.0;
    }
    const double lo = c * betaMin, hi = c * betaMax;
    std::fill_n(target, s.nfree, 0.0);
    for (int32_t j = s.nfree; j < s.n; ++j) target[j] = deviation(products->primalPart[j], lo, hi);
    for (int32_t i = 0; i < s.nub; ++i) boundTarget[i] = deviation(products->boundPart[i], lo, hi);
    homogeneousTarget = selfDual ? deviation(*products->homogeneousPart, lo, hi) : 0.0;

    TvxIpsDirectInfoRhs* r = rhs();
    for (int32_t j = 0; j < s.n; ++j) r->rhsDual[j] = -target[j] / cur->x[j];
    std::fill_n(r->rhsDual, s.nfree, 0.0);
    double boundSum = 0.0;
    for (int32_t i = 0; i < s.nub; ++i) {
        r->rhsBound[i] = boundTarget[i] / cur->wView[i];
        r->rhsDual[s.boxedColumn(i)] += r->rhsBound[i];
        boundSum += r->rhsBound[i] * s.model->u[i];
    }
    if (selfDual) *r->rhsTau = homogeneousTarget / *cur->tauView + boundSum;
    if (s.m > 0) std::fill_n(r->rhsPrimal, s.m, 0.0);
    if (s.nub > 0) std::fill_n(r->rhsBound, s.nub, 0.0);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsDirectGondzio::completeCorrector(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusNeutral;
    TvxIpsIterateInfoDualDivPrim* ratio = nullptr;
    int32_t infoStatus = kIpsStatusNormal;
    fatalOn(iterate->getInfoAs(kInfoDualDivPrim, &ratio, ctx, &infoStatus), __LINE__);
    if (infoStatus != kIpsStatusNormal) return 0;
    const IterateShape s = iterateShape(ctx);
    const TvxIpsIterate* cur = ctx->solver->currentStat()->currentIterate;
    std::fill_n(dzView, s.nfree, 0.0);
    for (int32_t j = s.nfree; j < s.n; ++j) dzView[j] = target[j] / cur->x[j] - ratio->primalPart[j] * dx[j];
    for (int32_t i = 0; i < s.nub; ++i)
        dvView[i] = boundTarget[i] / cur->wView[i] - ratio->boundPart[i] * dwView[i];
    if (s.selfDual())
        *dkappaView = homogeneousTarget / *cur->tauView - *ratio->homogeneousPart * *dtauView;
    fatalOn(assessCorrector(ctx, iterate, status), __LINE__);
    ++corrections;
    ++totalCorrections;
    return 0;
}

bool TvxIpsDirectGondzio::searchWeights(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* primalStep,
                                        double* dualStep) {
    // Each weight costs a few passes over the iterate: threads pay only on long iterates.
    // The best weight is the first of the highest score whatever the split.
    const IterateShape shape = iterateShape(ctx);
    const int32_t T = threadsToUse(double(kWeightCount) * (int64_t(shape.n) + shape.m + shape.nub),
                                     scanWorkPerThread, threadCount);
    searchThreads = T;
    for (int32_t t = 0; t < T; ++t) fatalOn(workDirections[t]->acquireVectors(ctx), __LINE__);
    double weights[kWeightCount];
    candidateWeights(weights);
    std::fill_n(weightResults, T, WeightResult{});
    std::vector<int> faults(size_t(T), 0);
    TvxIpsAction* update = updateAction(ctx);
    auto scan = [&](int32_t t) {
        faults[size_t(t)] = ipsStatusOf([&] {
            const BlasThreadGuard oneThread(1);
            TvxIpsDirect* work = workDirections[t];
            WeightResult& best = weightResults[t];
            const auto [first, last] = weightRange(t, T);
            for (int32_t k = first; k < last; ++k) {
                work->copyVectors(ctx, baseDirection);
                work->combineVectors(ctx, this, weights[k], 1.0);
                double ap = 0.0, ad = 0.0;
                const int code = computeStepLengths(update, ctx, iterate, work, &ap, &ad, 1.0, 1.0);
                if (code != 0) return code;
                const double score = std::sqrt(ap * ad);
                if (score > best.score) best = {score, ap, ad, weights[k]};
            }
            return 0;
        });
    };
    std::vector<std::thread> workers;
    workers.reserve(size_t(T));
    int fault = 0;
    if (T == 1) scan(0);
    for (int32_t t = 0; T > 1 && t < T && fault == 0; ++t) {
        if (weightRange(t, T).first == weightRange(t, T).second) continue;  // nothing to scan
        try {
            workers.emplace_back(scan, t);
        } catch (const std::system_error&) {
            fault = -1;
        }
    }
    for (std::thread& w : workers) w.join();
    for (int32_t t = 0; t < T && fault == 0; ++t) fault = faults[size_t(t)];
    int32_t winner = -1;
    if (fault == 0)
        for (int32_t t = 0; t < T; ++t)
            if (weightResults[t].score > 0.0 && (winner < 0 || weightResults[t].score > weightResults[winner].score))
                winner = t;
    if (winner >= 0) {
        TvxIpsDirect* work = workDirections[0];
        work->copyVectors(ctx, baseDirection);
        work->combineVectors(ctx, this, weightResults[winner].weight, 1.0);
        copyVectors(ctx, work);
        *primalStep = weightResults[winner].primalStep;
        *dualStep = weightResults[winner].dualStep;
    }
    int released = 0;
    for (int32_t t = 0; t < T; ++t)
        if (workDirections[t]->dx) {
            const int code = workDirections[t]->releaseVectors(ctx);
            if (released == 0) released = code;
        }
    fatalOn(fault, __LINE__);
    fatalOn(released, __LINE__);
    return winner >= 0;
}

int TvxIpsDirectGondzio::assessCorrector(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) {
    *status = kIpsStatusStop;
    if (qualityType == 0) {
        double gamma = 1.01;
        ctx->params->getNumber("Ips/Action/DirectGondzio/StepImprovement", gamma);
        if (corrections >= 2) gamma += 0.1 * corrections;
        double ap = 0.0, ad = 0.0;
        bool candidate = true;
        if (compositeRule == 0) {
            combineVectors(ctx, baseDirection, 1.0, 1.0);
            fatalOn(computeStepLengths(updateAction(ctx), ctx, iterate, this, &ap, &ad, 1.0, 1.0), __LINE__);
        } else {
            candidate = searchWeights(ctx, iterate, &ap, &ad);
        }
        if (candidate && ap >= std::min(gamma * baseStepPrimal, 1.0) && ad >= std::min(gamma * baseStepDual, 1.0)) {
            baseStepPrimal = ap;
            baseStepDual = ad;
            stepX = stepW = ap;
            stepZ = stepV = stepY = ad;
            *status = kIpsStatusNormal;
        }
    } else if (qualityType == 1) {
        double rho = 0.9;
        ctx->params->getNumber("Ips/Action/DirectGondzio/MuImprovement", rho);
        combineVectors(ctx, baseDirection, 1.0, 1.0);
        double muTrial = kIpsUnset;
        if (trialUpdate(ctx, iterate, this) && muOf(trialIterate, ctx, &muTrial) && muTrial / trialMu < rho)
            *status = kIpsStatusNormal;
    } else {
        ipsFatal(kTvxIpsDirectGondzioUnit, __LINE__, -1);
    }
    if (*status == kIpsStatusStop) {
        copyVectors(ctx, baseDirection);
        markInfosStale();
    } else {
        ++acceptedCount;
    }
    return 0;
}

int createIpsDirectGondzio(TvxIpsDirect** out, TvxIpsContext* ctx, TvxIpsDirectHolder* holder) {
    TvxIpsDirectGondzio* d = nullptr;
    int code = createObject(&d, holder);
    *out = d;
    if (code != 0) return code;
    code = ipsStatusOf([&] { return d->createInfos(ctx); });
    if (code == 0) code = createIpsIterate(&d->trialIterate, ctx);
    if (code == 0) code = createIpsDirectBase(&d->baseDirection, ctx, holder);
    return code;
}

int declareGondzioParams(TvxParams& params) {
    const std::string p = "Ips/Action/DirectGondzio/";
    int code = params.declareIntegerRange(p + "QualityType", "", -1, 1, -1, "");
    if (code == 0) code = params.declareIntegerLower(p + "MaxCorrections", "", -1, -1, "");
    if (code == 0) code = params.declareNumberRange(p + "CentralityLower", "", 0.0, 0, 1.0, 0, 0.1, "");
    if (code == 0) code = params.declareNumberLower(p + "CentralityUpper", "", 1.0, 0, 10.0, "");
    if (code == 0) code = params.declareNumberLower(p + "StepImprovement", "", 0.1, 0, 1.01, "");
    if (code == 0) code = params.declareNumberUpper(p + "MuImprovement", "", 1.0, 0, 0.9, "");
    return code;
}

}  // namespace Tarvo
