#pragma once
// Test versions of the actions the control layer provides, for runs of the interior-point
// solver on small linear programs in equality form: a model that installs dense data at
// load, a trivial start (x = z = 1, y = 0), statistics that keep the current, work, scratch,
// first and best iterates, a stopping test on the relative measures, a refinement that does
// nothing, and the dense linear system of the direction tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DirectionTestSupport.h"
#include "ipm/action/TvxIpsRefine.h"
#include "ipm/action/TvxIpsRefineKinds.h"
#include "ipm/action/TvxIpsStart.h"
#include "ipm/action/TvxIpsStartKinds.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsStgy.h"
#include "ipm/action/TvxIpsStop.h"
#include "ipm/action/TvxIpsStopLinear.h"
#include "ipm/action/TvxIpsStatOpt.h"
#include "ipm/action/TvxIpsDisp.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/solver/TvxIps.h"
#include "model/ProblemData.h"

namespace ipmtest {

// The data the next loaded model installs.
inline FakeModelData& nextModelData() {
    static FakeModelData data;
    return data;
}

class LoadingModel : public FakeLinear {
public:
    LoadingModel(Tarvo::TvxIpsModelHolder* holder, int32_t clockKind) : FakeLinear(0, holder, clockKind) {}
    int hasLoad() override { return 1; }
    // The data is installed in its final form: no set-up step runs.
    int hasPlaceFreeVarsInCone() override { return 0; }
    int hasMoveBoundsToRows() override { return 0; }
    int hasMakeEqualityForm() override { return 0; }
    int hasSplitFreeVariables() override { return 0; }
    int hasApplyPseudoBounds() override { return 0; }
    int hasMakeStandardForm() override { return 0; }
    int hasOrderVariables() override { return 0; }
    int hasBuildTranspose() override { return 0; }
    int hasPartitionDenseColumns() override { return 0; }
    int hasCheckData() override { return 0; }
    int load(Tarvo::TvxIpsContext* ctx, const Tarvo::TvxIpsModelDataLinear*) override {
        data_ = nextModelData();
        install(data_, ctx->solver->flags);
        return 0;
    }
    static int create(Tarvo::TvxIpsModel** out, Tarvo::TvxIpsModelHolder* holder, int32_t clockKind) {
        LoadingModel* model = nullptr;
        const int code = Tarvo::createObject(&model, holder, clockKind);
        *out = model;
        return code;
    }

private:
    FakeModelData data_;
};

class TrivialStart : public Tarvo::TvxIpsStart {
public:
    using TvxIpsStart::TvxIpsStart;
    int hasBuildPrimalDual() override { return 1; }
    int buildPrimalDual(Tarvo::TvxIpsContext* ctx, Tarvo::TvxIpsIterate* it, int32_t* status) override {
        const Tarvo::IterateShape s = Tarvo::iterateShape(ctx);
        Tarvo::blasFill(s.N, it->x, 1.0);
        Tarvo::blasFill(s.N, it->z, 1.0);
        Tarvo::blasFill(s.m, it->y, 0.0);
        it->markInfosStale();
        *status = Tarvo::kIpsStatusNormal;
        return 0;
    }
    int hasBuildSelfDual() override { return 1; }
    int buildSelfDual(Tarvo::TvxIpsContext* ctx, Tarvo::TvxIpsIterate* it, int32_t* status) override {
        return buildPrimalDual(ctx, it, status);
    }
    static int create(Tarvo::TvxIpsAction** slot, Tarvo::TvxIpsContext*, Tarvo::TvxIpsActionHolder* holder, int32_t clockKind) {
        return Tarvo::createIpsAction<TrivialStart>(slot, holder, 0, clockKind);
    }
};

class KeepingStat : public Tarvo::TvxIpsStat {
public:
    KeepingStat(Tarvo::TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsStat(holder, 0, clockKind) {}
    int hasInit() override { return 1; }
    int init(Tarvo::TvxIpsContext* ctx) override {
        for (Tarvo::TvxIpsIterate** it : {&scratchIterate, &currentIterate, &workIterate, &firstIterate, &bestIterate}) {
            if (const int code = Tarvo::createIpsIterate(it, ctx)) return code;
            if (const int code = (*it)->allocateVectors(ctx)) return code;
        }
        return Tarvo::createIpsStatDataOpt(&currentData);
    }
    // Records hold only the iteration (the display shows their lines).
    int hasUpdateCurrentPrimalDual() override { return 1; }
    int updateCurrentPrimalDual(Tarvo::TvxIpsContext*, Tarvo::TvxIpsIterate*, int32_t* status) override {
        static_cast<Tarvo::TvxIpsStatDataOpt*>(currentData)->iteration = iterationCount;
        *status = Tarvo::kIpsStatusNormal;
        return 0;
    }
    int hasUpdateBestPrimalDual() override { return 1; }
    int updateBestPrimalDual(Tarvo::TvxIpsContext* ctx, Tarvo::TvxIpsIterate* it, int32_t* status) override {
        if (iterationCount == 0) (void)firstIterate->assign(it, ctx);
        (void)bestIterate->assign(it, ctx);
        *status = bestStatus;
        return 0;
    }
    int hasRecordPrimalDual() override { return 1; }
    int recordPrimalDual(Tarvo::TvxIpsStatData** entry, Tarvo::TvxIpsStatData* record, Tarvo::TvxIpsContext*,
                         Tarvo::TvxIpsIterate*, int32_t* status) override {
        *status = Tarvo::kIpsStatusNormal;
        return Tarvo::TvxIpsStatOpt::recordHistory(entry, record);
    }
    int hasUpdateCurrentSelfDual() override { return 1; }
    int updateCurrentSelfDual(Tarvo::TvxIpsContext* c, Tarvo::TvxIpsIterate* it, int32_t* s) override {
        return updateCurrentPrimalDual(c, it, s);
    }
    int hasUpdateBestSelfDual() override { return 1; }
    int updateBestSelfDual(Tarvo::TvxIpsContext* c, Tarvo::TvxIpsIterate* it, int32_t* s) override {
        return updateBestPrimalDual(c, it, s);
    }
    int hasRecordSelfDual() override { return 1; }
    int recordSelfDual(Tarvo::TvxIpsStatData** e, Tarvo::TvxIpsStatData* d, Tarvo::TvxIpsContext* c,
                       Tarvo::TvxIpsIterate* it, int32_t* s) override {
        return recordPrimalDual(e, d, c, it, s);
    }
    static int create(Tarvo::TvxIpsAction** slot, Tarvo::TvxIpsContext*, Tarvo::TvxIpsActionHolder* holder, int32_t clockKind) {
        return Tarvo::createIpsAction<KeepingStat>(slot, holder, clockKind);
    }
    int32_t bestStatus = Tarvo::kIpsStatusNormal;
};

// Optimal when the relative primal, dual and gap measures are below the tolerance; an
// iteration limit of 200 ends with code 6. Hooks let a test end the run at a given point.
class MeasureStop : public Tarvo::TvxIpsStop {
public:
    MeasureStop(Tarvo::TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsStop(0, holder, clockKind) {}
    int checkOptimality(Tarvo::TvxIpsContext* ctx, Tarvo::TvxIpsIterate* it, int32_t* accepted) override {
        int32_t status = 0;
        Tarvo::TvxIpsIterateInfoConsFeas* feas = nullptr;
        if (const int code = it->getInfoAs(Tarvo::kInfoConsFeas, &feas, ctx, &status)) return code;
        *accepted = status == Tarvo::kIpsStatusNormal && feas->primalFeas < tolerance && feas->dualFeas < tolerance &&
                            feas->gapFeas < tolerance
                        ? 1
                        : 0;
        return 0;
    }
    int hasTestPrimalDual() override { return 1; }
    int testPrimalDual(Tarvo::TvxIpsContext* ctx, Tarvo::TvxIpsIterate* it, int32_t* status, int32_t* termination) override {
        ++tests;
        if (tests == retryAtTest) {
            retryAtTest = -1;
            *status = Tarvo::kIpsStatusRetry;
            return 0;
        }
        if (stopAtTest >= 0 && tests > stopAtTest) {
            *termination = Tarvo::kTermOptimal;
            *status = Tarvo::kIpsStatusNormal;
            return 0;
        }
        int32_t accepted = 0;
        if (const int code = checkOptimality(ctx, it, &accepted)) return code;
        if (accepted) {
            it->tag = 0;
            *termination = Tarvo::kTermOptimal;
        } else if (ctx->solver->currentStat()->iterationCount > 200) {
            *termination = Tarvo::kTermIterationLimit;
        }
        *status = Tarvo::kIpsStatusNormal;
        return 0;
    }
    int hasTestSelfDual() override { return 1; }
    int testSelfDual(Tarvo::TvxIpsContext* c, Tarvo::TvxIpsIterate* it, int32_t* s, int32_t* t) override {
        return testPrimalDual(c, it, s, t);
    }
    static int create(Tarvo::TvxIpsAction** slot, Tarvo::TvxIpsContext*, Tarvo::TvxIpsActionHolder* holder, int32_t clockKind) {
        return Tarvo::createIpsAction<MeasureStop>(slot, holder, clockKind);
    }
    double tolerance = 1e-8;
    int32_t tests = 0;
    int32_t stopAtTest = -1;  // >= 0: end the run at that many tests
    int32_t retryAtTest = -1;  // that test asks for a retry (a restart), once
};

class QuietRefine : public Tarvo::TvxIpsRefine {
public:
    QuietRefine(Tarvo::TvxIpsActionHolder* holder, int32_t kind) : TvxIpsRefine(holder, kind) {}
    int hasRefine() override { return 1; }
    int refine(Tarvo::TvxIpsContext*, Tarvo::TvxIpsIterate*, int32_t, int32_t* status) override {
        *status = Tarvo::kIpsStatusNeutral;
        return 0;
    }
    static int create(Tarvo::TvxIpsAction** slot, Tarvo::TvxIpsContext*, Tarvo::TvxIpsActionHolder* holder, int32_t) {
        return Tarvo::createIpsAction<QuietRefine>(slot, holder, 0);
    }
};

inline Tarvo::TvxIpsActionKinds testActionKinds() {
    static const Tarvo::TvxIpsActionFactory start[] = {TrivialStart::create, TrivialStart::create, nullptr, TrivialStart::create,
                                                       nullptr};
    static const Tarvo::TvxIpsActionFactory stop[] = {MeasureStop::create, nullptr, nullptr};
    static const Tarvo::TvxIpsActionFactory stat[] = {KeepingStat::create};
    static const Tarvo::TvxIpsActionFactory refine[] = {QuietRefine::create, nullptr, nullptr};
    static const Tarvo::TvxIpsLinSysFactory linSys[] = {DenseLinSys::create, DenseLinSys::create, DenseLinSys::create,
                                                        DenseLinSys::create, DenseLinSys::create};
    static const Tarvo::TvxIpsModelFactory models[] = {LoadingModel::create, nullptr, nullptr};
    Tarvo::TvxIpsActionKinds kinds;
    kinds.start = start;
    kinds.stop = stop;
    kinds.stat = stat;
    kinds.refine = refine;
    kinds.linSys = linSys;
    kinds.models = models;
    return kinds;
}

// The test kinds with the library's linear model, starts (trivial, balanced, given, crash),
// statistics and linear stopping test.
inline Tarvo::TvxIpsActionKinds libraryLinearActionKinds() {
    static const Tarvo::TvxIpsModelFactory models[] = {Tarvo::createIpsModelLinear, nullptr, nullptr};
    static const Tarvo::TvxIpsActionFactory stat[] = {Tarvo::createIpsStatOpt};
    static const Tarvo::TvxIpsActionFactory stop[] = {Tarvo::createIpsStopLinear, nullptr, nullptr};
    static const Tarvo::TvxIpsActionFactory start[] = {Tarvo::createIpsStartTrivial, Tarvo::createIpsStartBalance,
                                                       Tarvo::createIpsStartGiven, nullptr, Tarvo::createIpsStartAls};
    Tarvo::TvxIpsActionKinds kinds = testActionKinds();
    kinds.models = models;
    kinds.start = start;
    kinds.stat = stat;
    kinds.stop = stop;
    return kinds;
}

// A run of the interior-point solver with the test kinds over the shared services.
struct SolverRun : FrameworkRun {
    Tarvo::TvxIps* solver = nullptr;
    Tarvo::TvxIpsModelDataLinear handed{};
    CaptureSink* verbose = nullptr;  // every level

    explicit SolverRun(const Tarvo::TvxIpsActionKinds& kinds = testActionKinds()) {
        verbose = addCapture(messenger, 7, "verbose");
        // The linear stopping test's tolerances and limit (the restart rules read the limit).
        EXPECT_EQ(Tarvo::declareStopLinearParameters(registry), 0);
        EXPECT_EQ(Tarvo::declareStartTrivialParams(registry), 0);
        EXPECT_EQ(Tarvo::declareIpsRefineParameters(registry), 0);
        EXPECT_EQ(Tarvo::declareIpsDispParams(registry), 0);
        Tarvo::TvxIpsBase* base = nullptr;
        EXPECT_EQ(Tarvo::createIps(&base, &ctx, kinds), 0);
        solver = static_cast<Tarvo::TvxIps*>(base);
        ctx.solver = solver;
        EXPECT_EQ(params.setInteger("Ips/Solver/Type", 2, 1, 0), 0);
        EXPECT_EQ(params.setInteger("Ips/Model/Model/MoveBound", 0, 1, 0), 0);  // primal-dual: the dense system has no border
        EXPECT_EQ(solver->createHolders(), 0);
    }
    ~SolverRun() {
        if (solver) {
            (void)solver->resetActions();
            Tarvo::destroyAndFreeObject(&solver);
        }
        ctx.solver = nullptr;
    }
    // Loads the data, computes the start and iterates: the iterate result.
    int solve(const FakeModelData& data) {
        nextModelData() = data;
        int code = solver->loadModel(0, &handed);
        if (code != 0) return code;
        code = solver->computeStart();
        if (code != 0) return code;
        return solver->iterate();
    }
    MeasureStop* stop() { return static_cast<MeasureStop*>(solver->stopHolder->at(0)); }
};

// Checks a point copied out of a run against the problem alone: objective (constant
// included) within 1e-6 relative of the known optimum, bounds and row activities met to
// 1e-6 relative. Returns the objective.
inline double expectOptimalPoint(const Tarvo::ProblemData& p, const std::vector<double>& x, double optimum,
                                 const char* name) {
    const int32_t n = p.numColumns(), m = p.numRows();
    double objective = p.lpObjectiveConstant();
    for (int32_t j = 0; j < n; ++j) objective += p.objective()[j] * x[size_t(j)];
    EXPECT_NEAR(objective, optimum, 1e-6 * std::max(1.0, std::fabs(optimum))) << name;
    const double* lower = p.lower();
    const double* upper = p.upper();
    for (int32_t j = 0; j < n; ++j) {
        const double tol = 1e-6 * std::max(1.0, std::fabs(x[size_t(j)]));
        EXPECT_GE(x[size_t(j)], lower[j] - tol) << name << " column " << j;
        EXPECT_LE(x[size_t(j)], upper[j] + tol) << name << " column " << j;
    }
    std::vector<double> activity(static_cast<size_t>(m), 0.0), scale(static_cast<size_t>(m), 1.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k) {
            activity[size_t(p.rowIndices()[k])] += p.values()[k] * x[size_t(j)];
            scale[size_t(p.rowIndices()[k])] += std::fabs(p.values()[k] * x[size_t(j)]);
        }
    for (int32_t i = 0; i < m; ++i) {
        EXPECT_GE(activity[size_t(i)], lower[n + i] - 1e-6 * scale[size_t(i)]) << name << " row " << i;
        EXPECT_LE(activity[size_t(i)], upper[n + i] + 1e-6 * scale[size_t(i)]) << name << " row " << i;
    }
    return objective;
}

}  // namespace ipmtest
