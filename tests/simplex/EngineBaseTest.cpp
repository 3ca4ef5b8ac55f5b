#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "simplex/pricing/Pricing.h"

using namespace enginetest;

namespace {

// An engine bound to a run by setup, for the base operations.
struct Bound {
    LpRun run;
    PrimalSimplexEngine engine;

    explicit Bound(const DenseLp& lp) : run(lp), engine(lp.m, lp.n) {}
    void setup(bool computeSolution = true) {
        engine.setup(*run.problem, *run.result, run.factor, *run.matrix, run.pool, run.params, &run.control,
                     run.logger, computeSolution);
    }
};

DenseLp unitRow(double rowLower) {
    DenseLp lp(1, 2);
    lp.a = {{1.0, 1.0}};
    lp.colUpper = {1.0, 1.0};
    lp.rowLower = {rowLower};
    return lp;
}

// Collects the lines written to a message channel.
struct ChannelCapture {
    static void collect(const char* line, void* data) { static_cast<std::vector<std::string>*>(data)->push_back(line); }
    MessageChannel& channel;
    std::vector<std::string> lines;
    bool console;
    explicit ChannelCapture(MessageChannel& c) : channel(c), console(c.console()) {
        channel.setConsole(0);
        channel.setCallback(&collect, &lines);
    }
    ~ChannelCapture() {
        channel.clearCallback();
        channel.setConsole(console ? 1 : 0);
    }
};

}  // namespace

TEST(EngineBase, TerminationChecksInTheirOrder) {
    {
        Bound b(unitRow(0.5));
        b.setup();
        b.engine.settings.maxIterations = 0;  // the limit as the run read it at setup
        onCtrlCSignal(SIGINT);
        try {
            b.engine.checkTermination();
            ADD_FAILURE() << "no exception";
        } catch (const IterationLimitException& e) {
            EXPECT_EQ(e.code(), -9000);
            EXPECT_STREQ(e.what(), "Iteration limit was reached in optimization.");
        }
        b.engine.settings.maxIterations = 100;
        EXPECT_THROW(b.engine.checkTermination(), CtrlCException);
        resetCtrlCCount();
        EXPECT_NO_THROW(b.engine.checkTermination());
    }
    {
        Bound b(unitRow(0.5));
        b.setup();
        RunControl peer;
        b.run.control.setPeers({&peer});
        peer.requestStop(1);
        b.run.control.setCrossoverFinished(true);
        EXPECT_THROW(b.engine.checkTermination(), ConOptimizationTeminationException);
        peer.requestStop(0);
        EXPECT_THROW(b.engine.checkTermination(), ConCrossoverTeminationException);
    }
    {
        Bound b(unitRow(0.5));
        b.run.params.setFirstGeneralReal(0.0);
        b.setup();
        try {
            b.engine.checkTermination();
            ADD_FAILURE() << "no exception";
        } catch (const TimeLimitException& e) {
            EXPECT_STREQ(e.what(), "Time limit was reached in optimization.");
        }
    }
}

TEST(EngineBase, SetupNormalisesStatusesAndRecoversFromBadBases) {
    {  // A status byte 6 is refused before any factorisation.
        Bound b(unitRow(0.5));
        b.run.result->basis[0] = BasisStatus::NoBasis;
        EXPECT_THROW(b.setup(), InvalidOperationException);
        EXPECT_EQ(b.run.factor.status, -1);
    }
    {  // A nonbasic variable whose bounds lie within the primal tolerance becomes fixed.
        DenseLp lp = unitRow(0.5);
        lp.colLower[1] = 0.3;
        lp.colUpper[1] = 0.3 + 1e-7;
        Bound b(lp);
        b.run.result->basis[1] = BasisStatus::AtUpper;
        b.setup();
        EXPECT_EQ(b.run.result->basis[1], BasisStatus::Fixed);
        EXPECT_EQ(b.run.result->basis[0], BasisStatus::AtLower);
    }
    {  // No rows at all.
        DenseLp lp(0, 2);
        lp.colUpper = {1.0, 2.0};
        Bound b(lp);
        EXPECT_NO_THROW(b.setup());
        EXPECT_EQ(b.run.factor.status, -1);
    }
    {  // An inconsistent start without history: message and a slack basis.
        Bound b(unitRow(0.5));
        b.run.result->basis[0] = BasisStatus::Basic;  // two basic variables for one row
        ChannelCapture capture(getMessageChannel(-1));
        b.setup();
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_EQ(capture.lines[0], "ERR    Factorization error; creating a new solution.\n");
        EXPECT_EQ(b.run.result->basis[0], BasisStatus::AtLower);
        EXPECT_EQ(b.run.result->basis[2], BasisStatus::Basic);
        EXPECT_EQ(b.run.result->basisHeader[0], 2);
    }
}

TEST(EngineBase, CertificatesFromTheSlackBasis) {
    {  // x1 + x2 >= 3 with 0 <= x <= 1: g = 2 < f = 3.
        Bound b(unitRow(3.0));
        b.run.params.setSpxInt(SpxInt::StoreRays, 1);
        b.setup();
        b.engine.proveRowInfeasible(-1);
        EXPECT_EQ(b.run.result->status, ModelStatus::Infeasible);
        ASSERT_TRUE(b.run.result->dualRay.has_value());
        const std::vector<double>& ray = *b.run.result->dualRay;
        ASSERT_EQ(ray.size(), 3u);
        EXPECT_DOUBLE_EQ(ray[0], -1.0);  // the row value first
        EXPECT_DOUBLE_EQ(ray[1], 1.0);
        EXPECT_DOUBLE_EQ(ray[2], 1.0);
    }
    {  // Without simplex integer 15 the status only.
        Bound b(unitRow(3.0));
        b.setup();
        b.engine.proveRowInfeasible(-1);
        EXPECT_EQ(b.run.result->status, ModelStatus::Infeasible);
        EXPECT_FALSE(b.run.result->dualRay.has_value());
        EXPECT_FALSE(b.run.result->primalRay.has_value());
    }
    {  // A feasible row proves nothing.
        Bound b(unitRow(1.5));
        b.setup();
        b.engine.proveRowInfeasible(-1);
        EXPECT_EQ(b.run.result->status, ModelStatus::Unknown);
    }
    {  // min -x1 s.t. -x1 + x2 <= 1, x >= 0.
        DenseLp lp(1, 2);
        lp.a = {{-1.0, 1.0}};
        lp.cost = {-1.0, 0.0};
        lp.rowUpper = {1.0};
        Bound b(lp);
        b.run.params.setSpxInt(SpxInt::StoreRays, 1);
        b.setup();
        b.engine.proveUnbounded(-1);
        EXPECT_EQ(b.run.result->status, ModelStatus::Unbounded);
        ASSERT_TRUE(b.run.result->primalRay.has_value());
        const std::vector<double>& ray = *b.run.result->primalRay;
        EXPECT_DOUBLE_EQ(ray[0], 100.0);  // t g with t = 100 / max(1, 1)
        EXPECT_DOUBLE_EQ(ray[1], 0.0);
        EXPECT_DOUBLE_EQ(ray[2], -100.0);
    }
}

TEST(EngineBase, StatusUpdatesPivotChecksAndTightening) {
    DenseLp lp = unitRow(0.5);
    lp.colUpper = {4.0, 1.0};
    Bound b(lp);
    b.setup();
    ModelResult& r = *b.run.result;
    SimplexEngine& e = b.engine;

    // A bound flip of column 0 to 2.0, exactly halfway in [0, 4]: status 2.
    r.primal[0] = 2.0;
    e.enteringVariable = e.leavingVariable = 0;
    e.leavingRow = -2;
    const int iterations = r.simplexIterations;
    e.updateBasisStatus();
    EXPECT_EQ(r.basis[0], BasisStatus::AtUpper);
    EXPECT_EQ(r.simplexIterations, iterations + 1);
    // A bound flip of a basic variable changes nothing.
    e.enteringVariable = e.leavingVariable = 2;
    e.updateBasisStatus();
    EXPECT_EQ(r.basis[2], BasisStatus::Basic);
    // A pivot: entering basic, leaving by its position.
    r.primal[2] = 0.5;
    e.enteringVariable = 1;
    e.leavingVariable = 2;
    e.leavingRow = 0;
    e.updateBasisStatus();
    EXPECT_EQ(r.basis[1], BasisStatus::Basic);
    EXPECT_EQ(r.basis[2], BasisStatus::AtLower);
    EXPECT_EQ(r.basisHeader[0], 1);

    // Storage short at 199 updates grows the storage factor; at 200 not.
    b.run.factor.maxUpdates = 500;
    b.run.factor.storageFactor = 2.0;
    e.pivot = 1.0;
    bool slight = true;
    b.run.factor.updateCount = 199;
    EXPECT_FALSE(e.checkPivot(3, slight));
    EXPECT_FALSE(slight);
    EXPECT_DOUBLE_EQ(b.run.factor.storageFactor, 2.2);
    b.run.factor.updateCount = 200;
    EXPECT_FALSE(e.checkPivot(3, slight));
    EXPECT_DOUBLE_EQ(b.run.factor.storageFactor, 2.2);
    EXPECT_FALSE(e.checkPivot(5, slight));
    EXPECT_TRUE(e.checkPivot(0, slight));
    b.run.factor.updateCount = 3;
    EXPECT_THROW(e.checkPivot(2, slight), FactorizationMajorError);
    EXPECT_THROW(e.checkPivot(1, slight), FactorizationMajorError);  // few updates
    b.run.factor.updateCount = 20;
    EXPECT_THROW(e.checkPivot(1, slight), SimplexSlightError);

    // Tightening from the defaults.
    ParameterTable& p = b.run.params;
    b.run.factor.searchLimit = 4;
    e.tightenFactorParameters();
    EXPECT_GE(b.run.factor.searchLimit, 10);
    // The run's settings change and the snapshot with them (the flow reads them there).
    EXPECT_EQ(e.settings.factor.maxUpdates, 4000);
    EXPECT_EQ(p.spxInt(SpxInt::MaxUpdates).value, 4000);
    EXPECT_DOUBLE_EQ(e.settings.factor.pivotThreshold, 0.3 * 1.03);
    EXPECT_DOUBLE_EQ(p.spxReal(SpxReal::LuPivotThreshold).value, 0.3 * 1.03);
    EXPECT_DOUBLE_EQ(e.settings.factor.dropTolerance, 1e-25);
    EXPECT_DOUBLE_EQ(p.spxReal(SpxReal::LuDropTolerance).value, 1e-25);

    // The working tolerance doubles up to 1e-6.
    EXPECT_TRUE(e.raisePrimalTolerance());
    EXPECT_DOUBLE_EQ(e.settings.harrisTolerance, 2e-8);
    EXPECT_DOUBLE_EQ(p.spxReal(SpxReal::HarrisTolerance).value, 2e-8);
    e.setHarrisTolerance(1e-6);
    EXPECT_FALSE(e.raisePrimalTolerance());
}

TEST(EngineBase, LogSuffixAppearsOnExactlyOneProgressLine) {
    LpRun run(KnownOptimumLp(20, 30, 5).lp);
    const int channel = allocateLogChannel();
    ASSERT_GE(channel, 0);
    ChannelCapture capture(getMessageChannel(channel));
    run.logger.setMuted(false);
    run.logger.setChannelIndex(channel);
    PrimalSimplexEngine engine(20, 30);
    auto suffix = std::make_shared<std::string>("CG pass 3");
    engine.setLogSuffix(suffix);
    EXPECT_EQ(run.solveWith(engine), Ending::Entering);
    int progress = 0, withSuffix = 0;
    for (const std::string& line : capture.lines) {
        if (line.size() < 70 || line.find("Iteration") != std::string::npos) continue;
        ++progress;
        if (line.find("CG pass 3") != std::string::npos) ++withSuffix;
    }
    EXPECT_GE(progress, 2);
    EXPECT_EQ(withSuffix, 1);
    EXPECT_TRUE(suffix->empty());

    // A muted logger writes nothing and keeps the suffix for later.
    LpRun quiet(KnownOptimumLp(20, 30, 5).lp);
    PrimalSimplexEngine other(20, 30);
    auto kept = std::make_shared<std::string>("kept");
    other.setLogSuffix(kept);
    quiet.solveWith(other);
    EXPECT_EQ(*kept, "kept");
}

TEST(EngineBase, WorkMonitorChecksRatioAndAbsoluteRules) {
    ParameterTable params;
    params.setSpxReal(SpxReal::MonitorPeriod, 30.0);
    const SimplexSettings settings = SimplexSettings::read(params);
    {  // The ratio rule is checked at 30, 60, ...; the check at 30 only records.
        PrimalWorkStats stats(settings, 100, 50);
        stats.startPeriod(0.0, 0.0);
        for (int k = 1; k <= 59; ++k) {
            stats.engineWork = k <= 30 ? 1.0 : 1000.0;
            stats.endIteration();
            ASSERT_EQ(stats.monitorFlag, 0) << "iteration " << k;
        }
        stats.engineWork = 1000.0;
        stats.endIteration();
        EXPECT_EQ(stats.monitorFlag, 1);
    }
    {  // The absolute rule applies from iteration 201 on.
        DualWorkStats stats(settings, 100, 50);
        stats.startPeriod(0.0, 0.0);
        for (int k = 1; k <= 200; ++k) {
            stats.work[0] = k == 10 ? 1e9 : 0.0;
            stats.endIteration();
            ASSERT_EQ(stats.monitorFlag, 0) << "iteration " << k;
        }
        stats.endIteration();
        EXPECT_EQ(stats.monitorFlag, 1);
    }
}
