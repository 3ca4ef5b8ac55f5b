#pragma once
// The statistics action of the optimisation solvers: the record of the current iterate (its
// feasibility and infeasibility measures, mu, merit, objectives and the homogeneous ratio),
// the start snapshot, the best iterate and the latest good one, and one record per update.
#include <cstdint>

#include "ipm/action/TvxIpsStat.h"

namespace Tarvo {

// A full statistics record. Every value is 1e99 and every flag 0 until the record is
// filled; `quality` 11 marks a record never filled.
class TvxIpsStatDataOpt : public TvxIpsStatData {
public:
    // Value when its flag is 1, else 1e99.
    double meritValue() const { return meritSet == 1 ? merit : kIpsUnset; }
    double muValue() const { return muSet == 1 ? mu : kIpsUnset; }
    double ratioValue() const { return ratioSet == 1 ? ratio : kIpsUnset; }
    // max of the four relative feasibility measures / of the four ray measures.
    double feasibilityMetric() const;
    double infeasibilityMetric() const;

    int32_t iteration = 0;
    int32_t quality = 11;
    double gapFeas = kIpsUnset;
    int32_t gapFeasSet = 0;
    double boundFeasAbs = kIpsUnset, primalFeasAbs = kIpsUnset, dualFeasAbs = kIpsUnset, gapFeasAbs = kIpsUnset;
    int32_t boundFeasAbsSet = 0, primalFeasAbsSet = 0, dualFeasAbsSet = 0, gapFeasAbsSet = 0;
    double boundRay = kIpsUnset, primalRay = kIpsUnset, dualRay = kIpsUnset, homoResidual = kIpsUnset;
    int32_t boundRaySet = 0, primalRaySet = 0, dualRaySet = 0, homoResidualSet = 0;
    double merit = kIpsUnset;
    double mu = kIpsUnset;
    double ratio = kIpsUnset;         // tau/kappa of a homogeneous iterate
    double ratioMeasure = kIpsUnset;  // tanh(ln(tau/kappa)); 1 when kappa <= 0
    double tau = kIpsUnset, kappa = kIpsUnset;
    int32_t meritSet = 0, muSet = 0, ratioSet = 0;
    double primalObj = kIpsUnset, dualObj = kIpsUnset;
    int32_t primalObjSet = 0, dualObjSet = 0;
};

// An empty record: 0 or -2.
int createIpsStatDataOpt(TvxIpsStatData** out);
// A copy of every field of the source (a null source gives null): 0, -2 or a code.
int cloneIpsStatDataOpt(TvxIpsStatData** out, const TvxIpsStatData* source);

// The statistics action (kind 0 of the Stat holder) for the primal, primal-dual and
// self-dual formulations; the dual one reaches the base and is a TvxFatalError -1.
class TvxIpsStatOpt : public TvxIpsStat {
public:
    TvxIpsStatOpt(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsStat(holder, 0, clockKind) {}

    int hasInit() override { return ipsAnswerYes(); }
    // Creates the backup, current and previous iterates with their vectors and the current
    // record; the first failing code at once.
    int init(TvxIpsContext* ctx) override;

    int hasUpdateCurrentPrimal() override { return ipsAnswerYes(); }
    int updateCurrentPrimal(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status) override {
        return computeCurrent(ctx, it, status);
    }
    int hasUpdateCurrentPrimalDual() override { return ipsAnswerYes(); }
    int updateCurrentPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status) override {
        return computeCurrent(ctx, it, status);
    }
    int hasUpdateCurrentSelfDual() override { return ipsAnswerYes(); }
    int updateCurrentSelfDual(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t* status) override {
        return computeCurrent(ctx, it, status);
    }
    int hasUpdateBestPrimal() override { return ipsAnswerYes(); }
    int updateBestPrimal(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t*) override { return updateBest(ctx, it); }
    int hasUpdateBestPrimalDual() override { return ipsAnswerYes(); }
    int updateBestPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t*) override { return updateBest(ctx, it); }
    int hasUpdateBestSelfDual() override { return ipsAnswerYes(); }
    int updateBestSelfDual(TvxIpsContext* ctx, TvxIpsIterate* it, int32_t*) override { return updateBest(ctx, it); }
    int hasRecordPrimal() override { return ipsAnswerYes(); }
    int recordPrimal(TvxIpsStatData** entry, TvxIpsStatData* current, TvxIpsContext*, TvxIpsIterate*,
                     int32_t*) override {
        return recordHistory(entry, current);
    }
    int hasRecordPrimalDual() override { return ipsAnswerYes(); }
    int recordPrimalDual(TvxIpsStatData** entry, TvxIpsStatData* current, TvxIpsContext*, TvxIpsIterate*,
                         int32_t*) override {
        return recordHistory(entry, current);
    }
    int hasRecordSelfDual() override { return ipsAnswerYes(); }
    int recordSelfDual(TvxIpsStatData** entry, TvxIpsStatData* current, TvxIpsContext*, TvxIpsIterate*,
                       int32_t*) override {
        return recordHistory(entry, current);
    }

    // Fills currentData from the iterate's ConsFeas, ConsInfeas, Mu, Merit and Obj
    // informations; status 10002 when filled. An information that did not give 10002
    // leaves the record unchanged with its status (result 0); its fault code is returned.
    int computeCurrent(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // The start snapshot on first call, then the best and the latest good iterate by the
    // current record's quality tag. 0 or the first failing code.
    int updateBest(TvxIpsContext* ctx, TvxIpsIterate* iterate);
    // A copy of the record into the history slot (the slot's old record freed).
    static int recordHistory(TvxIpsStatData** entry, const TvxIpsStatData* record);

    const TvxIpsStatDataOpt* current() const { return static_cast<const TvxIpsStatDataOpt*>(currentData); }
    const TvxIpsStatDataOpt* best() const { return static_cast<const TvxIpsStatDataOpt*>(bestData); }
    // History record k (null when absent).
    const TvxIpsStatDataOpt* record(int32_t k) const {
        return history && k >= 0 && k < historyCapacity ? static_cast<const TvxIpsStatDataOpt*>(history[k]) : nullptr;
    }
};

// Factory of the Stat holder's kind 0.
int createIpsStatOpt(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);

}  // namespace Tarvo
