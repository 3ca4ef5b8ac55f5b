#pragma once
// A recording solver for the driver tests: it keeps what the driver handed to it (a copy of
// the model data), counts the calls, and runs start points with scripted Start actions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "ipm/Ipm.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "model/ProblemData.h"

namespace ipmtest {

// A copy of one model load.
struct LoadRecord {
    Tarvo::TvxSolverKind solver;
    int32_t kind = -1;
    int32_t rows = 0, columns = 0, minimise = -1;
    double constant = 0.0, multiplier1 = 0.0, multiplier2 = 0.0, multiplier3 = 0.0;
    std::vector<double> objective, rowLower, rowUpper, columnLower, columnUpper;
    bool arraysNonNull = false;
    std::vector<int32_t> starts, indices;
    std::vector<double> values;
    int32_t matrixOrientation = -1;
    bool hasQMatrix = false, hasQDiagonal = false;
    std::vector<double> qDiagonal;
    std::vector<Tarvo::ColumnCone> cones;
    double timeOffset = -1.0;
};

// What the test sets before a solve and reads afterwards.
struct Script {
    std::vector<Tarvo::TvxSolverKind> created;
    std::vector<LoadRecord> loads;
    int createActions = 0, startPoints = 0, runLoops = 0, resetActions = 0, freeActions = 0;
    // Start actions: the status each kind reports (kind 0 trivial, kind 1 the selected one).
    int32_t trivialStatus = Tarvo::kIpsStatusNormal, selectedStatus = Tarvo::kIpsStatusNormal;
    int startCode = 0, loopCode = 0, loadCode = 0;
    // Nonzero: the main loop raises a fatal error with this code.
    int loopFatal = 0;
    int32_t sdpClass = 0;
    int copyCode = 0;
    double solutionValue = 2.5;
    int32_t finalSolutionStatus = Tarvo::ENM_SOL_STATUS_OPTIMAL;
    // Runs at the end of each main loop with the solver (it may change its fields).
    std::function<void(Tarvo::TvxIpsBase&)> loop;
    double timeBudgetSeen = -1.0;

    static Script& current() {
        static Script script;
        return script;
    }
    static void reset() { current() = Script(); }
};

class ScriptedStart : public Tarvo::TvxIpsStart {
public:
    ScriptedStart(Tarvo::TvxIpsActionHolder* holder, int32_t kind) : TvxIpsStart(holder, kind, Tarvo::kClockWall) {}
    int run(Tarvo::TvxIpsContext*, Tarvo::TvxIpsIterate*, int32_t* status) override {
        ++computations;
        *status = kind == 0 ? Script::current().trivialStatus : Script::current().selectedStatus;
        return Script::current().startCode;
    }
    int computations = 0;
};

class RecordingSolver : public Tarvo::TvxIpsBase {
public:
    RecordingSolver(Tarvo::TvxIpsContext* context, Tarvo::TvxSolverKind kind) : TvxIpsBase(context), kind(kind) {
        status = 0;
        Script::current().created.push_back(kind);
    }
    ~RecordingSolver() override { freeHolders(); }

    int createHolders() override {
        ++Script::current().createActions;
        Tarvo::freeIpsActionHolder(&startHolder, ctx);
        static const Tarvo::TvxIpsActionFactory factories[2] = {makeStart, makeStart};
        return Tarvo::createIpsActionHolder(&startHolder, ctx, 2, factories, 2);
    }
    int loadModel(int32_t modelKind, const Tarvo::TvxIpsModelDataLinear* data) override;
    int computeStart() override {
        ++Script::current().startPoints;
        Script::current().timeBudgetSeen = timeLimit;
        int32_t type = -1;
        ctx->params->getInteger("Ips/Action/Start/Type", type);
        startHolder->kind = type < 0 ? 0 : type;
        return Tarvo::computeStartingPoint(this, nullptr);
    }
    int iterate() override {
        ++Script::current().runLoops;
        iterations = 12;
        terminationCode = Tarvo::kTermOptimal;
        resultClass = Script::current().finalSolutionStatus;
        if (Script::current().loop) Script::current().loop(*this);
        if (Script::current().loopFatal != 0) Tarvo::ipsFatal("test", __LINE__, Script::current().loopFatal);
        return Script::current().loopCode;
    }
    int resume() override { return 0; }
    int resetActions() override {
        ++Script::current().resetActions;
        return 0;
    }
    int freeHolders() override {
        ++Script::current().freeActions;
        Tarvo::freeIpsActionHolder(&startHolder, ctx);
        return 0;
    }
    const char* methodName() override { return "Recording"; }
    int copyPrimal(double* x) override { return fill(x, columns); }
    int copyRowDual(double* y) override { return fill(y, rows); }
    int copyReducedCost(double* z) override { return fill(z, columns); }
    int copyBoundDual(double* w) override { return fill(w, columns); }
    int32_t sdpStructureClass() const override { return Script::current().sdpClass; }

    ScriptedStart* start(int32_t k) { return static_cast<ScriptedStart*>(startHolder->at(k)); }

    Tarvo::TvxSolverKind kind;
    int32_t rows = 0, columns = 0;

private:
    static int makeStart(Tarvo::TvxIpsAction** slot, Tarvo::TvxIpsContext*, Tarvo::TvxIpsActionHolder* holder, int32_t) {
        const int32_t k = holder->items[0] ? 1 : 0;
        return Tarvo::createIpsAction<ScriptedStart>(slot, holder, k);
    }
    int fill(double* out, int32_t n) {
        for (int32_t i = 0; i < n; ++i) out[i] = Script::current().solutionValue + i;
        return Script::current().copyCode;
    }
};

inline int RecordingSolver::loadModel(int32_t modelKind, const Tarvo::TvxIpsModelDataLinear* loaded) {
    const Tarvo::TvxIpsModelDataLinear& data = *loaded;
    LoadRecord r;
    r.solver = kind;
    r.kind = modelKind;
    r.rows = rows = data.rows;
    r.columns = columns = data.columns;
    r.minimise = data.minimise;
    r.constant = data.constant;
    r.multiplier1 = data.multiplier1;
    r.multiplier2 = data.multiplier2;
    r.multiplier3 = data.multiplier3;
    const size_t n = size_t(data.columns), m = size_t(data.rows);
    r.arraysNonNull = data.objective && data.rowLower && data.rowUpper && data.columnLower && data.columnUpper;
    r.objective.assign(data.objective.get(), data.objective.get() + n);
    r.rowLower.assign(data.rowLower.get(), data.rowLower.get() + m);
    r.rowUpper.assign(data.rowUpper.get(), data.rowUpper.get() + m);
    r.columnLower.assign(data.columnLower.get(), data.columnLower.get() + n);
    r.columnUpper.assign(data.columnUpper.get(), data.columnUpper.get() + n);
    const Tarvo::TvxMatCmp& a = *data.matrix;
    r.matrixOrientation = a.orientation;
    if (a.starts) r.starts.assign(a.starts, a.starts + a.cols + 1);
    r.indices.assign(a.indices, a.indices + a.nnz);
    r.values.assign(a.values, a.values + a.nnz);
    if (modelKind == Tarvo::kIpsModelQuadratic) {
        const auto& q = dynamic_cast<const Tarvo::TvxIpsModelDataQuadratic&>(data);
        r.hasQMatrix = q.qMatrix != nullptr;
        r.hasQDiagonal = q.qDiagonal != nullptr;
        if (q.qDiagonal) r.qDiagonal.assign(q.qDiagonal.get(), q.qDiagonal.get() + n);
    }
    if (modelKind == Tarvo::kIpsModelConic) {
        const auto& c = dynamic_cast<const Tarvo::TvxIpsModelDataConic&>(data);
        r.cones.assign(c.coneRecords(), c.coneRecords() + n);
    }
    r.timeOffset = ctx->timeOffset;
    Script::current().loads.push_back(std::move(r));
    return Script::current().loadCode;
}

template <Tarvo::TvxSolverKind K>
int createRecording(Tarvo::TvxIpsBase** out, Tarvo::TvxIpsContext* context) {
    RecordingSolver* solver = nullptr;
    const int code = Tarvo::createObject(&solver, context, K);
    *out = solver;
    return code;
}

inline Tarvo::TvxSolverFactory recordingFactory() {
    using Tarvo::TvxSolverKind;
    Tarvo::TvxSolverFactory f;
    f.set(TvxSolverKind::Ips, createRecording<TvxSolverKind::Ips>);
    f.set(TvxSolverKind::Ics, createRecording<TvxSolverKind::Ics>);
    f.set(TvxSolverKind::Drs, createRecording<TvxSolverKind::Drs>);
    f.set(TvxSolverKind::Ssn, createRecording<TvxSolverKind::Ssn>);
    f.set(TvxSolverKind::SdpIps, createRecording<TvxSolverKind::SdpIps>);
    f.set(TvxSolverKind::SdpSsn, createRecording<TvxSolverKind::SdpSsn>);
    f.set(TvxSolverKind::SdpAls, createRecording<TvxSolverKind::SdpAls>);
    f.set(TvxSolverKind::SdpLrs, createRecording<TvxSolverKind::SdpLrs>);
    f.structureTargets[size_t(TvxSolverKind::SdpAls)] = true;
    f.structureTargets[size_t(TvxSolverKind::SdpLrs)] = true;
    return f;
}

// One driver run: the run's objects, a logger on its own silent channel, and a driver
// built on the recording factory.
struct DriverRun {
    std::unique_ptr<Tarvo::ProblemData> problem;
    Tarvo::ParameterTable params;
    Tarvo::RunControl control;
    Tarvo::SolverLogger logger;
    std::unique_ptr<Tarvo::TvxIpsDriver> driver;

    explicit DriverRun(std::unique_ptr<Tarvo::ProblemData> p, bool console = false) : problem(std::move(p)) {
        Script::reset();
        Tarvo::attachLogChannel(logger);
        logger.channel().setConsole(console ? 1 : 0);
    }
    ~DriverRun() {
        driver.reset();
        Tarvo::releaseLogChannel(logger);
    }
    Tarvo::IpsRunView view() { return {problem.get(), &params, &control, &logger}; }
    Tarvo::TvxIpsDriver& build(const Tarvo::TvxSolverFactory& factory = recordingFactory()) {
        driver = std::make_unique<Tarvo::TvxIpsDriver>(view(), factory);
        return *driver;
    }
    int32_t integer(const std::string& name) {
        int32_t v = 0;
        EXPECT_EQ(driver->valueList().getInteger(name, v), 1) << name;
        return v;
    }
    double number(const std::string& name) {
        double v = 0;
        EXPECT_EQ(driver->valueList().getNumber(name, v), 1) << name;
        return v;
    }
};

}  // namespace ipmtest
