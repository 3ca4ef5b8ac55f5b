// The interior-point driver with a recording solver: sinks, parameter choice, model data,
// solver choice, start point, time budget, status and copy-out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "DriverTestSupport.h"
#include "IpmTestSupport.h"
#include "model/ProblemFixtures.h"

using namespace Tarvo;
using ipmtest::DriverRun;
using ipmtest::Script;
using ipmtest::expectFatal;

namespace {

// m rows and n columns, no entries; columns in [0, 1], rows in [-1, 1].
fixtures::LinearParts emptyLp(int32_t m, int32_t n) {
    fixtures::LinearParts p;
    p.n = n;
    p.m = m;
    p.columnLower.assign(size_t(n), 0.0);
    p.columnUpper.assign(size_t(n), 1.0);
    p.objective.assign(size_t(n), 1.0);
    p.rowLower.assign(size_t(m), -1.0);
    p.rowUpper.assign(size_t(m), 1.0);
    p.starts.assign(size_t(n) + 1, 0);
    return p;
}

// A small LP whose first column's rows are stored descending.
fixtures::LinearParts smallLp() {
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 2;
    p.objective = {1.0, -2.0, 0.5};
    p.columnLower = {5.0, -1e300, -1e100};
    p.columnUpper = {5.0 + 1e-11, 1e300, 4.0};
    p.rowLower = {5.0, -2e100};
    p.rowUpper = {5.0 + 1e-11, 3.0};
    p.values = {2.0, 1.0, 3.0, -1.0};
    p.rows = {1, 0, 0, 1};
    p.starts = {0, 2, 3, 4};
    p.constant = 7.5;
    return p;
}

TEST(Driver, SinksMirrorTheLogChannel) {
    {
        DriverRun run(emptyLp(1, 1).linear());
        run.build();
        EXPECT_TRUE(run.driver->messenger().sinks().empty());  // no console, file or callback
    }
    DriverRun run(emptyLp(1, 1).linear(), true);
    const auto path = std::filesystem::temp_directory_path() / "tvx_driver_sinks.log";
    run.logger.channel().openFile(path.string());
    run.logger.channel().setCallback([](const char*, void*) {}, nullptr);
    run.build();
    std::vector<std::string> names;
    for (const TvxMessage* sink : run.driver->messenger().sinks()) names.push_back(sink->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"stream", "fstream", "cbstream"}));
    TvxMessage* sink = nullptr;
    ASSERT_EQ(run.driver->messenger().findSink("cbstream", &sink), 0);
    EXPECT_EQ(static_cast<TvxMessageCallback*>(sink)->channelIndex(), run.logger.channelIndex());
    ASSERT_EQ(run.driver->messenger().findSink("fstream", &sink), 0);
    EXPECT_EQ(static_cast<TvxMessageStream*>(sink)->stream(), run.logger.channel().fileStream());

    run.logger.setMuted(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run.driver->solve(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.integer("Model/Verbose"), 0);
    for (const char* name : {"stream", "fstream", "cbstream"}) {
        ASSERT_EQ(run.driver->messenger().findSink(name, &sink), 0);
        int32_t level = -1;
        sink->getLevel(kMsgIps, &level);
        EXPECT_EQ(level, 0) << name;
    }
    run.logger.channel().closeFile();
    run.logger.channel().clearCallback();
    std::filesystem::remove(path);
}

TEST(Driver, LinearDefaultsEndAtTheirFinalValues) {
    struct Case {
        fixtures::LinearParts parts;
        int32_t irIterLimit, solverType;
    };
    fixtures::LinearParts manyFree = emptyLp(0, 4097);
    manyFree.columnLower.assign(4097, -fixtures::kInf);
    manyFree.columnUpper.assign(4097, fixtures::kInf);
    fixtures::LinearParts fewFree = emptyLp(120, 4096);
    fewFree.columnLower.assign(4096, -fixtures::kInf);
    fewFree.columnUpper.assign(4096, fixtures::kInf);
    const Case cases[] = {
        {emptyLp(150, 200), -2, 2},  // sparse
        {emptyLp(60, 40), 0, 2},     // n + m <= 100: dense
        {fewFree, -2, 2},
        {manyFree, -2, 3},
    };
    for (const Case& c : cases) {
        DriverRun run(c.parts.linear());
        run.build();
        ASSERT_EQ(run.driver->setParamsV3(), 0);
        SCOPED_TRACE(std::to_string(c.parts.m) + " x " + std::to_string(c.parts.n));
        EXPECT_EQ(run.integer("Ips/Model/LinSys/Approach"), 3);
        EXPECT_EQ(run.number("Ips/Model/LinSys/SkipPivotTol"), 1e-8);
        EXPECT_EQ(run.number("Ips/Model/LinSys/StaticPivotTol"), 1e-9);
        EXPECT_EQ(run.integer("Ips/Action/DirectGondzio/MaxCorrections"), -1);
        EXPECT_EQ(run.integer("Ips/Model/LinSys/IrIterLimit"), c.irIterLimit);
        EXPECT_EQ(run.integer("Ips/Action/Start/Type"), 1);
        EXPECT_EQ(run.integer("Ips/Model/Model/DenseColumnSize"), -14);
        EXPECT_EQ(run.integer("Ips/Solver/Type"), c.solverType);
        EXPECT_EQ(run.integer("Model/Solver"), 0);
        EXPECT_EQ(run.integer("Model/Verbose"), 3);
        EXPECT_EQ(run.number("Model/TimeLimit"), 1.79769e+308);  // "MaxTime" at its default, as "%g" keeps it
        EXPECT_EQ(run.number("Ips/Action/StopLinear/PrimFeas"), 1e-8);
        EXPECT_EQ(run.integer("Ips/Action/StopConic/IterLimit"), 400);
    }
    DriverRun dense(emptyLp(60, 40).linear());
    dense.build();
    ASSERT_EQ(dense.driver->setParamsV3(), 0);
    EXPECT_EQ(dense.integer("Ips/Model/LinSys/SparseSolver"), 1);
    EXPECT_EQ(dense.integer("Ips/Model/Model/FreeVariable"), 3);
    EXPECT_EQ(dense.number("Ips/Model/Model/DenseColumnProp"), 0.0);
}

TEST(Driver, SizeRuleAndMethodChoices) {
    for (const auto& [rows, matches] : {std::pair{1601, true}, std::pair{1600, false}}) {
        DriverRun run(emptyLp(rows, 1201).linear());
        run.build();
        ASSERT_EQ(run.driver->setParamsV3(), 0);
        EXPECT_EQ(run.number("Ips/Model/LinSysSqdReducedKKT/RegUL"), matches ? 1e-4 : 4e-4) << rows;
        EXPECT_EQ(run.number("Ips/Model/LinSysSqdReducedKKT/RegLR"), matches ? 1e-4 : 4e-4) << rows;
    }
    {
        DriverRun run(emptyLp(3, 3).linear());
        run.params.setInt(kInteriorGroup, IpmInt::Method, 4);
        run.build();
        expectFatal([&] { run.driver->solve(); }, kTvxIpsDriverParamsUnit, 0, -1);
    }
    {
        DriverRun run(emptyLp(3, 3).linear());
        run.params.setInt(kInteriorGroup, IpmInt::Method, 2);
        run.build();
        std::string lines;
        run.logger.channel().setConsole(0);
        run.logger.channel().setCallback([](const char* line, void* to) { static_cast<std::string*>(to)->append(line); },
                                         &lines);
        testing::internal::CaptureStdout();
        EXPECT_EQ(run.driver->setParamsV3(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the run's log channel, not standard output
        EXPECT_NE(lines.find("MOVING BOUND."), std::string::npos) << lines;
        EXPECT_EQ(run.integer("Model/Solver"), 2);
        EXPECT_EQ(run.integer("Ips/Model/Model/MoveBound"), 1);
        EXPECT_EQ(run.integer("Ips/Action/StopLinear/IterLimit"), 20000);
    }
    {
        // The Ics solver the method names replaces the first solver at the load.
        DriverRun run(emptyLp(3, 3).linear());
        run.params.setInt(kInteriorGroup, IpmInt::Method, 1);
        run.build();
        EXPECT_EQ(run.driver->solve(), 0);
        EXPECT_EQ(Script::current().created, (std::vector<TvxSolverKind>{TvxSolverKind::Ips, TvxSolverKind::Ics}));
        EXPECT_EQ(Script::current().freeActions, 2);  // the replaced solver: by the driver, then its destructor
    }
}

TEST(Driver, ParameterChoiceStopsAtTheFirstFailingWrite) {
    DriverRun run(emptyLp(3, 3).linear());
    TvxSolverFactory factory = ipmtest::recordingFactory();
    factory.declarers.push_back([](TvxParams& registry) {
        // A family that admits only 0..0 for the strategy: the fixed value 1 is refused.
        return registry.declareIntegerRange("Ips/Action/Stgy/Strategy", "strategy", 0, 0, 0, "");
    });
    run.build(factory);
    EXPECT_EQ(run.driver->solve(), kParamNotAdmitted);
    std::string stored;
    EXPECT_EQ(run.driver->valueList().getStringCanonical("Ips/Solver/DeterministicMode", stored), 1);  // written before
    EXPECT_EQ(stored, "yes");
    int32_t type = 0;
    EXPECT_EQ(run.driver->valueList().getInteger("Ips/Solver/Type", type), 0);  // never reached
    EXPECT_TRUE(Script::current().loads.empty());
}

TEST(Driver, ModelDataAsTheSolverReceivesIt) {
    DriverRun run(smallLp().linear());
    run.problem->maximise = 1;
    run.params.setSpxReal(SpxReal::IpsModelMultiplier, 0.0);
    run.params.setReal(kInteriorGroup, IpmReal::ModelMultiplier2, 0.0);
    run.params.setReal(kInteriorGroup, IpmReal::ModelMultiplier3, 2.5);
    run.build();
    EXPECT_EQ(run.driver->solve(), 0);
    ASSERT_EQ(Script::current().loads.size(), 1u);
    const ipmtest::LoadRecord& r = Script::current().loads[0];
    EXPECT_EQ(r.kind, kIpsModelLinear);
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.columns, 3);
    EXPECT_EQ(r.constant, -7.5);
    EXPECT_EQ(r.minimise, 0);
    EXPECT_EQ(r.multiplier1, 1.0);
    EXPECT_EQ(r.multiplier2, 1.0);
    EXPECT_EQ(r.multiplier3, 2.5);
    EXPECT_EQ(r.columnLower, (std::vector<double>{5.0, -1e100, -1e100}));
    EXPECT_EQ(r.columnUpper, (std::vector<double>{5.0, 1e100, 4.0}));  // a fixed column gets upper = lower
    EXPECT_EQ(r.rowLower, (std::vector<double>{5.0, -1e100}));
    EXPECT_EQ(r.rowUpper, (std::vector<double>{5.0 + 1e-11, 3.0}));  // rows keep their bounds
    EXPECT_EQ(r.objective, (std::vector<double>{1.0, -2.0, 0.5}));
    EXPECT_EQ(r.matrixOrientation, 1);
    EXPECT_EQ(r.starts, (std::vector<int32_t>{0, 2, 3, 4}));
    EXPECT_EQ(r.indices, (std::vector<int32_t>{0, 1, 0, 1}));  // sorted within the column
    EXPECT_EQ(r.values, (std::vector<double>{1.0, 2.0, 3.0, -1.0}));
    EXPECT_GE(r.timeOffset, 0.0);
    EXPECT_EQ(Script::current().startPoints, 1);
    EXPECT_EQ(Script::current().runLoops, 1);

    DriverRun empty(emptyLp(0, 0).linear());
    empty.build();
    EXPECT_EQ(empty.driver->solve(), 0);
    EXPECT_TRUE(Script::current().loads.at(0).arraysNonNull);
}

TEST(Driver, QuadraticObjectiveAsDiagonalOrMatrix) {
    auto parts = emptyLp(1, 3);
    {
        DriverRun run(parts.quadratic({2.0, 4.0, 6.0}, {0, 2, 2, 3}, {0, 0, 2}));  // two entries on (0, 0)
        run.build();
        EXPECT_EQ(run.driver->solve(), 0);
        const ipmtest::LoadRecord& r = Script::current().loads.at(0);
        EXPECT_EQ(r.kind, kIpsModelQuadratic);
        EXPECT_TRUE(r.hasQDiagonal);
        EXPECT_FALSE(r.hasQMatrix);
        EXPECT_EQ(r.qDiagonal, (std::vector<double>{4.0, 0.0, 6.0}));  // the later entry wins
    }
    {
        DriverRun run(parts.quadratic({2.0, 1.0, 1.0, 6.0}, {0, 2, 3, 4}, {0, 1, 0, 2}));
        run.build();
        EXPECT_EQ(run.driver->solve(), 0);
        const ipmtest::LoadRecord& r = Script::current().loads.at(0);
        EXPECT_TRUE(r.hasQMatrix);
        EXPECT_FALSE(r.hasQDiagonal);
        EXPECT_EQ(run.integer("Ips/Model/LinSys/Approach"), 3);
    }
    {
        auto noRows = emptyLp(0, 2);
        DriverRun run(noRows.quadratic({1.0, 1.0}, {0, 1, 2}, {0, 1}));
        run.build();
        ASSERT_EQ(run.driver->setParamsV3(), 0);
        EXPECT_EQ(run.integer("Ips/Model/LinSys/Approach"), 0);
        EXPECT_EQ(run.integer("Ips/Model/LinSys/IrIterLimit"), 0);
    }
}

TEST(Driver, AllFreeDiagonalQuadraticTakesTheLongStepMethodOnlyOffTheAugmentedSystem) {
    // Every column free, one diagonal entry of Q per column: the long-step Newton strategy
    // (0) with the normal equations, the predictor-corrector (1) when the run is on the
    // augmented system, as the flow's retry is.
    auto parts = emptyLp(1, 3);
    parts.columnLower.assign(3, -fixtures::kInf);
    parts.columnUpper.assign(3, fixtures::kInf);
    for (const auto& [approach, strategy] : {std::pair{3, 0}, std::pair{1, 0}, std::pair{0, 1}}) {
        DriverRun run(parts.quadratic({1.0, 2.0, 3.0}, {0, 1, 2, 3}, {0, 1, 2}));
        run.params.setInt(kInteriorGroup, IpmInt::LinSysApproach, approach);
        run.build();
        ASSERT_EQ(run.driver->setParamsV3(), 0);
        SCOPED_TRACE(approach);
        EXPECT_EQ(run.integer("Ips/Action/Stgy/Strategy"), strategy);
        EXPECT_EQ(run.integer("Ips/Model/Model/FreeVariable"), 4);
        EXPECT_EQ(run.integer("Ips/Model/LinSys/Approach"), approach);
    }
    // A bounded column leaves the rule out: the default strategy stays.
    parts.columnLower[1] = 0.0;
    DriverRun bounded(parts.quadratic({1.0, 2.0, 3.0}, {0, 1, 2, 3}, {0, 1, 2}));
    bounded.build();
    ASSERT_EQ(bounded.driver->setParamsV3(), 0);
    EXPECT_EQ(bounded.integer("Ips/Action/Stgy/Strategy"), 1);
}

TEST(Driver, SemidefiniteModelsSwitchSolverByStructure) {
    auto parts = emptyLp(1, 3);
    const std::vector<ColumnCone> cones = {{ConeKind::SymMatEntry, 0, 0, 0}, {ConeKind::SymMatEntry, 0, 1, 0},
                                           {ConeKind::None, -1, 3, 3}};
    struct Case {
        int32_t structure;
        std::vector<TvxSolverKind> created;
        int32_t modelSolver;
    };
    // The low-rank solver's load classifies; a class it does not keep goes on to its solver.
    const Case cases[] = {
        {3, {TvxSolverKind::Ips, TvxSolverKind::SdpLrs, TvxSolverKind::SdpAls}, 4},
        {7, {TvxSolverKind::Ips, TvxSolverKind::SdpLrs, TvxSolverKind::SdpAls}, 4},
        {1, {TvxSolverKind::Ips, TvxSolverKind::SdpLrs}, 5},
        {2, {TvxSolverKind::Ips, TvxSolverKind::SdpLrs}, 5},
        {6, {TvxSolverKind::Ips, TvxSolverKind::SdpLrs}, 5},
        {0, {TvxSolverKind::Ips, TvxSolverKind::SdpLrs, TvxSolverKind::SdpIps}, 0},
    };
    for (const Case& c : cases) {
        DriverRun run(parts.conic(cones));
        run.build();
        Script::current().sdpClass = c.structure;
        EXPECT_EQ(run.driver->solve(), 0);
        EXPECT_EQ(Script::current().created, c.created) << c.structure;
        EXPECT_EQ(run.integer("Model/Solver"), c.modelSolver);
        EXPECT_EQ(Script::current().loads.size(), c.created.size() - 1);
        EXPECT_EQ(Script::current().loads.back().kind, kIpsModelConic);
        EXPECT_EQ(Script::current().loads.back().cones, cones);
        EXPECT_EQ(run.integer("Ips/Action/Start/Type"), -1);  // no formulation step for semidefinite models
    }
    // A factory that offers no solver for the structure keeps the interior-point solver.
    {
        TvxSolverFactory held = ipmtest::recordingFactory();
        held.structureTargets.fill(false);
        DriverRun run(parts.conic(cones));
        run.build(held);
        Script::current().sdpClass = 7;
        EXPECT_EQ(run.driver->solve(), 0);
        EXPECT_EQ(Script::current().created, (std::vector<TvxSolverKind>{TvxSolverKind::Ips, TvxSolverKind::SdpIps}));
        EXPECT_EQ(run.integer("Model/Solver"), 0);
    }
    // A conic model without matrix variables keeps its solver.
    DriverRun soc(parts.conic({{ConeKind::Quadratic, 0, 0, 3}, {ConeKind::Quadratic, 0, 1, 3}, {ConeKind::None, -1, 3, 3}}));
    soc.build();
    Script::current().sdpClass = 3;
    EXPECT_EQ(soc.driver->solve(), 0);
    EXPECT_EQ(Script::current().created, (std::vector<TvxSolverKind>{TvxSolverKind::Ips}));
}

TEST(Driver, StartPointFallsBackToTheTrivialStartThenGivesUp) {
    DriverRun run(emptyLp(2, 2).linear());
    run.build();
    std::ostringstream out;
    TvxMessageStream* sink = nullptr;
    ASSERT_EQ(run.driver->messenger().addStreamSink("stream", 3, &sink), 0);
    sink->setStream(&out);
    Script::current().selectedStatus = kIpsNotInterior;
    Script::current().trivialStatus = kIpsNotInterior;
    EXPECT_EQ(run.driver->solve(), 0);
    EXPECT_EQ(out.str(), "<START >: Use [trivial] start.\n<MODEL >: Failed to compute the starting point.\n");
    EXPECT_EQ(run.driver->status(), kIpsNoStartingPoint);
    EXPECT_EQ(run.driver->solutionStatus(), ENM_SOL_STATUS_NOT_AVAILABLE);
    EXPECT_EQ(Script::current().runLoops, 0);

    // The fallback stays: a second start runs the trivial one without the fallback line.
    TvxIpsBase& solver = *run.driver->solver();
    EXPECT_EQ(solver.startHolder->kind, 0);
    out.str("");
    Script::current().trivialStatus = kIpsStatusNormal;
    solver.status = 0;
    EXPECT_EQ(computeStartingPoint(&solver, nullptr), 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(solver.status, 0);

    // A selected start that fails but a trivial one that works: the loop runs.
    DriverRun second(emptyLp(2, 2).linear());
    second.build();
    Script::current().selectedStatus = kIpsNotInterior;
    EXPECT_EQ(second.driver->solve(), 0);
    EXPECT_EQ(Script::current().runLoops, 1);
    EXPECT_EQ(second.driver->iterationCount(), 12);
    EXPECT_TRUE(second.driver->hasSolution());

    // Start kind 0 selected: only the failure line.
    DriverRun third(emptyLp(2, 2).linear());
    third.params.setInt(kInteriorGroup, IpmInt::StartType, 0);
    third.build();
    std::ostringstream out3;
    ASSERT_EQ(third.driver->messenger().addStreamSink("stream", 3, &sink), 0);
    sink->setStream(&out3);
    Script::current().trivialStatus = kIpsNotInterior;
    EXPECT_EQ(third.driver->solve(), 0);
    EXPECT_EQ(out3.str(), "<MODEL >: Failed to compute the starting point.\n");
}

TEST(Driver, SolverFailuresComeBackAsCodes) {
    DriverRun run(emptyLp(2, 2).linear());
    run.build();
    Script::current().startCode = -3;  // fails without setting a status
    EXPECT_EQ(run.driver->solve(), -3);
    EXPECT_EQ(Script::current().runLoops, 0);

    DriverRun load(emptyLp(2, 2).linear());
    load.build();
    Script::current().loadCode = -5;
    EXPECT_EQ(load.driver->solve(), -5);

    // A fatal error inside the main loop comes back as its code, never out of solve.
    DriverRun fatal(emptyLp(2, 2).linear());
    fatal.build();
    Script::current().loopFatal = -8003;
    EXPECT_EQ(fatal.driver->solve(), -8003);
    EXPECT_EQ(Script::current().runLoops, 1);

    DriverRun four(emptyLp(2, 2).linear());
    four.build();
    ASSERT_EQ(four.driver->valueList().setInteger("Model/Solver", 4, 1, 0), 0);
    EXPECT_EQ(four.driver->loadModel(), -1);  // not semidefinite
}

// The timing rule chose one Gondzio correction (the parameter was -1 and the run set it) and
// the run ended without a verdict: the driver solves once more from the start with none, and
// the iteration count adds both runs. A count the parameters fix, a verdict (a slow end at a
// near-optimal point among them), or a run that Ctrl-C stopped is not solved again.
TEST(Driver, RunWithoutAVerdictIsSolvedAgainWithTheOtherCorrectorCount) {
    constexpr const char* kCorrections = "Ips/Action/DirectGondzio/MaxCorrections";
    struct Case {
        int32_t parameter, firstTermination;
        std::vector<int32_t> countsSeen;
        int32_t termination, iterations;
        int32_t firstClass = ENM_SOL_STATUS_OPTIMAL;
    } cases[] = {
        {-1, kTermSlowConvergence, {-1, 0}, kTermOptimal, 24, ENM_SOL_STATUS_NOT_AVAILABLE},
        {-1, kTermSlowConvergence, {-1}, kTermSlowConvergence, 12, ENM_SOL_STATUS_NEAR_OPTIMAL},
        {-1, kTermNumerical, {-1, 0}, kTermOptimal, 24},
        {-1, kTermIllPosed, {-1, 0}, kTermOptimal, 24},
        {-1, kTermOptimal, {-1}, kTermOptimal, 12},
        {-1, kTermInfeasible, {-1}, kTermInfeasible, 12},
        {-1, kTermCtrlC, {-1}, kTermCtrlC, 12},
        {-1, kTermIterationLimit, {-1}, kTermIterationLimit, 12},
        {1, kTermSlowConvergence, {1}, kTermSlowConvergence, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parameter) + " " + std::to_string(c.firstTermination));
        DriverRun run(emptyLp(2, 2).linear(), true);
        run.params.setInt(kInteriorGroup, IpmInt::MaxCorrections, c.parameter);
        run.build();
        std::vector<int32_t> seen;
        Script::current().loop = [&](TvxIpsBase& solver) {
            int32_t count = -2;
            solver.ctx->params->getInteger(kCorrections, count);
            seen.push_back(count);
            if (count == -1) { ASSERT_EQ(solver.ctx->params->setInteger(kCorrections, 1, 1, 0), 0); }  // the rule
            if (seen.size() == 1) {
                solver.terminationCode = c.firstTermination;
                if (c.firstTermination != kTermOptimal) solver.resultClass = c.firstClass;
            }
        };
        testing::internal::CaptureStdout();
        EXPECT_EQ(run.driver->solve(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(seen, c.countsSeen);
        EXPECT_EQ(run.driver->terminationCode(), c.termination);
        EXPECT_EQ(run.driver->iterationCount(), c.iterations);
        EXPECT_EQ(Script::current().loads.size(), c.countsSeen.size());
        EXPECT_EQ(out.find("The run with 1 corrections ended without a verdict; solving with 0.") != std::string::npos,
                  c.countsSeen.size() == 2);
    }
}

TEST(Driver, SolverChoiceOutsideTheRangeAndTheTimeBudget) {
    DriverRun run(emptyLp(2, 2).linear());
    run.build();
    ASSERT_EQ(run.driver->valueList().setInteger("Model/Solver", 6, 1, 0), 0);
    EXPECT_EQ(run.driver->status(), -1);
    EXPECT_EQ(run.driver->terminationCode(), 0);
    EXPECT_EQ(run.driver->solutionStatus(), 6);
    EXPECT_EQ(run.driver->iterationCount(), -1);
    EXPECT_FALSE(run.driver->hasSolution());

    DriverRun stream(emptyLp(2, 2).linear());
    stream.build();
    std::istringstream in("Model/Solver 6\n");
    ASSERT_EQ(stream.driver->valueList().readStream(nullptr, in), 0);
    EXPECT_EQ(stream.driver->solve(), -1);  // the protected value survives the parameter choice
    EXPECT_TRUE(Script::current().loads.empty());

    DriverRun unlimited(emptyLp(2, 2).linear());
    unlimited.params.setFirstGeneralReal(0.0);
    unlimited.build();
    EXPECT_EQ(unlimited.driver->solve(), 0);
    EXPECT_EQ(Script::current().timeBudgetSeen, 1e100);

    DriverRun limited(emptyLp(2, 2).linear());
    limited.params.setFirstGeneralReal(100.0);
    limited.build();
    EXPECT_EQ(limited.driver->solve(), 0);
    EXPECT_LE(Script::current().timeBudgetSeen, 100.0);
    EXPECT_GT(Script::current().timeBudgetSeen, 90.0);
    EXPECT_EQ(limited.driver->context().clockKind, kClockWall);
    EXPECT_EQ(limited.driver->context().driverFlag, 1);
    EXPECT_EQ(limited.driver->context().runControl, &limited.control);
}

TEST(Driver, CopyOutResetAndRelease) {
    DriverRun run(smallLp().linear());
    run.build();
    ASSERT_EQ(run.driver->solve(), 0);
    std::vector<double> x(3), y(2), z(3), w(3);
    EXPECT_EQ(run.driver->copyPrimal(x.data()), ENM_SOL_STATUS_OPTIMAL);
    EXPECT_EQ(run.driver->copyDual(y.data()), ENM_SOL_STATUS_OPTIMAL);
    EXPECT_EQ(run.driver->copyDualSlacks(z.data()), ENM_SOL_STATUS_OPTIMAL);
    EXPECT_EQ(run.driver->copyUpperBoundDuals(w.data()), ENM_SOL_STATUS_OPTIMAL);
    EXPECT_EQ(x, (std::vector<double>{2.5, 3.5, 4.5}));
    EXPECT_EQ(y, (std::vector<double>{2.5, 3.5}));
    expectFatal([&] { run.driver->copyUnsupported(x.data()); }, kTvxIpsBaseUnit, 0, -1);
    Script::current().copyCode = -1;
    expectFatal([&] { run.driver->copyPrimal(x.data()); }, kTvxIpsDriverUnit, 0, -1);

    EXPECT_EQ(run.driver->reset(), 0);
    EXPECT_EQ(Script::current().resetActions, 1);
    run.driver->release();
    EXPECT_EQ(run.driver->solver(), nullptr);
    EXPECT_EQ(Script::current().freeActions, 2);  // by release, then by the solver's destruction
    run.driver->release();                        // repeating is harmless
    EXPECT_EQ(run.driver->status(), -1);
}

TEST(Driver, ConstructionFailuresLeaveNothingBehind) {
    DriverRun run(emptyLp(2, 2).linear());
    TvxSolverFactory none;  // no TvxIps creator
    try {
        run.build(none);
        ADD_FAILURE() << "constructed without a solver";
    } catch (const TvxFatalError& e) {
        EXPECT_EQ(e.code(), kSolverNotBuilt);
        EXPECT_EQ(e.file(), kTvxIpsDriverUnit);
    }
    // Every allocation of the construction failing in turn.
    for (int64_t allowed = 0;; ++allowed) {
        int64_t blocksBefore = 0;
        {
            int32_t blocks = 0;
            mathAllocatedBytes(&blocks);
            blocksBefore = blocks;
        }
        try {
            ipmtest::AllocationFailures fail(allowed);
            run.build();
            break;
        } catch (const TvxFatalError& e) {
            EXPECT_EQ(e.code(), -2) << "after " << allowed << " allocations";
        }
        int32_t blocks = 0;
        mathAllocatedBytes(&blocks);
        EXPECT_EQ(blocks, blocksBefore) << "storage left after failure " << allowed;
        ASSERT_LT(allowed, 1000);
    }
    EXPECT_EQ(run.driver->solve(), 0);
}

TEST(Driver, FullRegistryPrints) {
    DriverRun run(emptyLp(2, 2).linear());
    run.build();
    TvxMessenger& m = run.driver->messenger();
    auto* out = ipmtest::addCapture(m, 3, "print");
    std::set<std::string> categories;
    for (const auto& [name, param] : run.driver->registry().getParams()) categories.insert(param->getCategory());
    run.driver->registry().printText(m, std::vector<std::string>(categories.begin(), categories.end()));
    const std::string text = out->text;
    out->text.clear();
    run.driver->registry().printLatex(m, {});
    const std::string latex = out->text;
    out->text.clear();
    for (const auto& [name, param] : run.driver->registry().getParams()) {
        EXPECT_NE(text.find("### " + name + " ("), std::string::npos) << name;
        EXPECT_NE(latex.find("\\label{sec:" + name + "}"), std::string::npos) << name;
        param->printLine(m);
    }
    EXPECT_NE(text.find("### Model/Misc ###"), std::string::npos);
    EXPECT_NE(out->text.find("Model/TimeLimit                        0 <= (       7200) <  +inf      \n"
                             "   Time limit in seconds\n\n"),
              std::string::npos);
    EXPECT_GT(run.driver->registry().getParams().size(), 90u);
}

}  // namespace
