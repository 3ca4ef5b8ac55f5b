// The solve driver on models built through the C interface, with scripted flows.
#include <omp.h>

#include <cmath>
#include <stdexcept>

#include "DriverFixture.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "core/platform/Platform.h"
#include "simplex/Simplex.h"

using namespace drivertest;
using Tarvo::FlowKind;
using Tarvo::ModelResult;
using Tarvo::RunContext;
namespace ModelStatus = Tarvo::ModelStatus;

namespace {

// Problem data of a kind that no flow solves.
class UnknownKindProblem : public Tarvo::ProblemData {
public:
    UnknownKindProblem() : ProblemData(1, 0, 0, 0.0) {}
    int32_t modelType() const override { return 7; }
};

}  // namespace

TEST_F(DriverTest, FlowByModelTypeAndMethod) {
    buildLp();
    const std::pair<int, FlowKind> lp[] = {{-1, FlowKind::AutoConcurrent}, {0, FlowKind::Simplex},
                                           {1, FlowKind::Simplex},         {-2, FlowKind::Simplex},
                                           {2, FlowKind::InteriorLp}};
    for (const auto& [method, kind] : lp) {
        ASSERT_EQ(Tvx_setIntParam(model, "Method", method), 0);
        EXPECT_EQ(Tvx_solveProb(model), 0);  // no result: every solve runs the flow again
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.back(), kind) << method;
    }
    EXPECT_EQ(kinds.size(), 5u);

    // A quadratic objective: only the interior flow, and a refused method runs nothing; the
    // log names the method.
    const int col[] = {0};
    const double q[] = {2};
    ASSERT_EQ(Tvx_setQuadraticElements(model, 1, col, col, q), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 0), 0);
    log.clear();
    EXPECT_EQ(Tvx_solveProb(model), -9011);
    EXPECT_EQ(kinds.size(), 5u);
    EXPECT_EQ(log, "Method 0 does not solve a quadratic model (-1 or 2 do): refused.\n");
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 2), 0);
    EXPECT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(kinds.back(), FlowKind::InteriorQp);

    // Problem data of a kind without a flow.
    object().problem = std::make_unique<UnknownKindProblem>();
    object().storeIsStale = true;
    EXPECT_EQ(Tvx_solveProb(model), -9012);
    EXPECT_EQ(kinds.size(), 6u);
}

TEST_F(DriverTest, MixedIntegerOutcomes) {
    addColumns(2);
    const int col[] = {1}, one[] = {1};
    ASSERT_EQ(Tvx_setIntegers(model, 1, col, one), 0);
    struct Case {
        int outcome;
        TvxResult code;
        bool kept;
    };
    const Case cases[] = {{-10000, 0, true},     {-10001, -9001, true}, {-10002, -9002, true},
                          {-10003, -9003, true}, {-10004, -9004, true}, {-10007, -1, true},
                          {-1, -1, false}};
    for (const Case& c : cases) {
        object().result.reset();
        body = [&](RunContext& ctx) {
            ModelResult& r = runResult(ctx, ModelStatus::Terminated);
            r.auxCode = c.outcome;
            ctx.control->setOptimizerName("Branch-and-cut method");
        };
        EXPECT_EQ(Tvx_solveProb(model), c.code) << c.outcome;
        EXPECT_EQ(kinds.back(), FlowKind::MixedInteger);
        ASSERT_EQ(object().result != nullptr, c.kept) << c.outcome;
        if (c.kept) {
            // Kept with the incumbent's times and sense written.
            EXPECT_EQ(object().result->sense, 1.0);
            EXPECT_EQ(object().result->optimizerName, "Branch-and-cut method");
            EXPECT_GT(object().result->solutionTime, 0.0);
        }
    }
}

TEST_F(DriverTest, ValidResultMakesTheNextSolveANoOp) {
    buildLp();
    // The optimum of min x0 + 2 x1 (+ c2), x0 + x1 >= 1: x0 = 1 with row dual 1, the others
    // at their lower bounds.
    body = [](RunContext& ctx) {
        ModelResult& r = runResult(ctx, ModelStatus::Optimal);
        const size_t n = size_t(ctx.currentProblem().numColumns());
        std::fill(r.basis.begin(), r.basis.end(), Tarvo::BasisStatus::AtLower);
        r.primal[0] = r.primal[n] = 1;
        r.basis[0] = Tarvo::BasisStatus::Basic;
        r.dual[n] = 1;
    };
    ASSERT_EQ(Tvx_solveProb(model), 0);
    double first = 0, second = -1;
    ASSERT_EQ(Tvx_getRealAttr(model, "SolutionTime", &first), 0);
    EXPECT_GT(first, 0.0);
    EXPECT_EQ(Tvx_solveProb(model), 0);
    ASSERT_EQ(Tvx_getRealAttr(model, "SolutionTime", &second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(kinds.size(), 1u);
    // Editing drops the result, and the model is solved again.
    ASSERT_EQ(Tvx_addCol(model, 0, 1, 1, 0, nullptr, nullptr, "c2", 0), 0);
    EXPECT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(kinds.size(), 2u);
}

TEST_F(DriverTest, InfeasibleOrUnboundedResultAndPresolve) {
    // A mixed-integer model: its "INFEASIBLE or UNBOUNDED" is the plug-in's and stays, so the
    // way of an attached result of that status shows. With "Presolve" -1 it goes to the flow;
    // with 0 it is dropped first.
    buildLp();
    const int col[] = {1}, one[] = {1};
    ASSERT_EQ(Tvx_setIntegers(model, 1, col, one), 0);
    std::vector<const ModelResult*> received;
    body = [&](RunContext& ctx) {
        received.push_back(ctx.currentResult());
        ModelResult& r = runResult(ctx, ModelStatus::InfeasibleOrUnbounded);
        r.auxCode = -10000;
        r.basis = {1, 3, 1};
    };
    ASSERT_EQ(Tvx_solveProb(model), 0);
    ASSERT_NE(object().result, nullptr);
    EXPECT_EQ(object().result->basis, (std::vector<uint8_t>{6, 6, 6}));
    const ModelResult* kept = object().result.get();
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::InfeasibleOrUnbounded);
    ASSERT_EQ(Tvx_setIntParam(model, "Presolve", 0), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(received, (std::vector<const ModelResult*>{nullptr, kept, nullptr}));
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::InfeasibleOrUnbounded);
}

// A linear model's "INFEASIBLE or UNBOUNDED" is settled on the model whether presolve ran (the
// presolver's claim, which neither its rows and bounds alone nor the model solved again without
// presolve settle here) or not: this one has a point (x0 + x1 = 1) and no ray (its columns lie
// in [0, 10]), so it is neither, and the model with its sides moved to that point is solved
// once more without presolve (from no result); its "INFEASIBLE or UNBOUNDED" again shows nothing.
TEST_F(DriverTest, InfeasibleOrUnboundedOfALinearModelIsSettledOnTheModel) {
    buildLp();
    std::vector<int> presolve;
    body = [&](RunContext& ctx) {
        presolve.push_back(ctx.params->intValue(Tarvo::kGeneralGroup, Tarvo::GenInt::Presolve));
        EXPECT_EQ(ctx.currentResult(), nullptr);
        runResult(ctx, ModelStatus::InfeasibleOrUnbounded);
    };
    for (const int setting : {-1, 0}) {
        SCOPED_TRACE(setting);
        log.clear();
        presolve.clear();
        object().result.reset();
        ASSERT_EQ(Tvx_setIntParam(model, "Presolve", setting), 0);
        ASSERT_EQ(Tvx_solveProb(model), 0);
        EXPECT_EQ(presolve, (setting == 0 ? std::vector<int>{0, 0} : std::vector<int>{setting, 0, 0, 0}));
        EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Unknown);
        EXPECT_NE(log.find("INFEASIBLE or UNBOUNDED not settled on the original model: a point within every bound "
                           "and side exists and no improving ray; the status is UNKNOWN."),
                  std::string::npos)
            << log;
    }
}

TEST_F(DriverTest, StartValuesReachTheFlow) {
    buildLp();
    const double start[] = {4.5, 0.5};
    ASSERT_EQ(Tvx_setRealAttrArray(model, "PrimalSoln", 0, 2, start), 0);
    double seen = 0;
    body = [&](RunContext& ctx) {
        ASSERT_NE(ctx.currentResult(), nullptr);
        EXPECT_EQ(ctx.currentResult()->status, ModelStatus::Unknown);
        seen = ctx.currentResult()->primal[0];
    };
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(seen, 4.5);
}

TEST_F(DriverTest, FailuresDropTheResultAndKeepTheModelsProblem) {
    loadLp();
    struct Case {
        const char* what;
        std::function<void()> raise;
        TvxResult code;
    };
    const Case cases[] = {
        {"time limit", [] { throw Tarvo::TimeLimitException(); }, -9001},
        {"iteration limit", [] { throw Tarvo::IterationLimitException(); }, -9000},
        {"simplex convergence", [] { throw Tarvo::SimplexConvergenceException(); }, -10003},
        {"interior numerical", [] { throw Tarvo::InteriorNumericalException(4, "x"); }, -20004},
        {"argument", [] { throw Tarvo::ArgumentNullException(); }, -1},
        {"runtime error", [] { throw std::runtime_error("boom"); }, -1},
        {"memory", [] { throw std::bad_alloc(); }, -2},  // wherever it happens
        {"fatal record", [] { throw Tarvo::TvxFatalError("m", "f", 1, -3); }, -1},
    };
    for (const Case& c : cases) {
        // A start value (the store becomes the primary form again: each solve builds anew).
        const double start[] = {1.0};
        ASSERT_EQ(Tvx_setRealAttrArray(model, "PrimalSoln", 0, 1, start), 0);
        // A stage has put a transformed problem of its own in the slot when the failure comes.
        Tarvo::ProblemData* given = nullptr;
        std::vector<double> lower, cost;
        std::unique_ptr<Tarvo::ProblemData> reduced;
        body = [&](RunContext& ctx) {
            given = *ctx.problem;
            lower.assign(given->lower(), given->lower() + 3);
            cost.assign(given->objective(), given->objective() + 3);
            reduced = given->clone();
            reduced->objective()[0] = 99;
            *ctx.problem = reduced.get();
            runResult(ctx, ModelStatus::Optimal);
            c.raise();
        };
        EXPECT_EQ(Tvx_solveProb(model), c.code) << c.what;
        EXPECT_EQ(object().result, nullptr) << c.what;
        EXPECT_EQ(Tvx_getStatus(model), 0);
        ASSERT_EQ(object().problem.get(), given) << c.what;
        EXPECT_EQ(std::vector<double>(given->lower(), given->lower() + 3), lower);
        EXPECT_EQ(std::vector<double>(given->objective(), given->objective() + 3), cost);
    }
    // Problem data given as arrays stays the very object through failing solves.
    loadLp();
    Tarvo::ProblemData* const loaded = object().problem.get();
    body = [](RunContext& ctx) { throw Tarvo::TimeLimitException(); };
    EXPECT_EQ(Tvx_solveProb(model), -9001);
    EXPECT_EQ(object().problem.get(), loaded);
}

TEST_F(DriverTest, StageThatLeavesItsProblemInTheRunIsAnError) {
    loadLp();
    Tarvo::ProblemData* const original = object().problem.get();
    std::unique_ptr<Tarvo::ProblemData> reduced;
    body = [&](RunContext& ctx) {
        reduced = ctx.currentProblem().clone();
        *ctx.problem = reduced.get();
        runResult(ctx, ModelStatus::Optimal);
    };
    EXPECT_EQ(Tvx_solveProb(model), -1);
    EXPECT_EQ(object().result, nullptr);
    EXPECT_EQ(object().problem.get(), original);
}

TEST_F(DriverTest, InterruptGuardBracketsTheFlow) {
    buildLp();
    TestSigintHandler ours;
    testHandlerCalls = 0;
    bool guardedInside = false;
    body = [&](RunContext&) {
        guardedInside = !TestSigintHandler::installed();
        ::raise(SIGINT);  // the solver's handler counts the press
        if (Tarvo::isCtrlCPressed()) throw Tarvo::CtrlCException();
    };
    EXPECT_EQ(Tvx_solveProb(model), -9002);
    EXPECT_TRUE(guardedInside);
    EXPECT_TRUE(TestSigintHandler::installed());
    EXPECT_FALSE(Tarvo::isCtrlCPressed());
    EXPECT_EQ(testHandlerCalls, 0);

    // Normal returns and refused methods leave the handler as they found it.
    body = nullptr;
    EXPECT_EQ(Tvx_solveProb(model), 0);
    EXPECT_TRUE(TestSigintHandler::installed());
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 2), 0);
    const int col[] = {0};
    const double q[] = {1};
    ASSERT_EQ(Tvx_setQuadraticElements(model, 1, col, col, q), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 1), 0);
    EXPECT_EQ(Tvx_solveProb(model), -9011);
    EXPECT_TRUE(TestSigintHandler::installed());
    ::raise(SIGINT);  // outside a solve the press is the host's
    EXPECT_EQ(testHandlerCalls, 1);
    EXPECT_FALSE(Tarvo::isCtrlCPressed());
}

TEST_F(DriverTest, ThreadCountAndSnapshotStayWithTheRun) {
    buildLp();
    int snapshotThreads = -1, openMpThreads = -1;
    body = [&](RunContext& ctx) {
        snapshotThreads = ctx.params->intValue(Tarvo::kGeneralGroup, Tarvo::GenInt::NumThreads);
        openMpThreads = omp_get_max_threads();
        ctx.params->setSpxInt(Tarvo::SpxInt::CrashStart, 0);
        ctx.params->setGeneralInt(Tarvo::GenInt::Method, 2);
    };
    const int before = omp_get_max_threads();
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(snapshotThreads, Tarvo::platform::countPhysicalCores());
    EXPECT_GE(snapshotThreads, 1);
    EXPECT_EQ(openMpThreads, snapshotThreads);
    EXPECT_EQ(omp_get_max_threads(), before);
    int value = 0;
    ASSERT_EQ(Tvx_getIntParam(model, "SPX/CrashStart", &value), 0);
    EXPECT_EQ(value, -1);
    ASSERT_EQ(Tvx_getIntParam(model, "Method", &value), 0);
    EXPECT_EQ(value, -1);
    ASSERT_EQ(Tvx_getIntParam(model, "NumThreads", &value), 0);
    EXPECT_EQ(value, 0);

    ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 3), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(snapshotThreads, 3);
    EXPECT_EQ(openMpThreads, 3);
}

TEST_F(DriverTest, ResultIsCompletedAfterTheFlow) {
    loadInfeasibleLp();
    Tvx_setMaxObjSense(model);
    body = [](RunContext& ctx) {
        ctx.control->setOptimizerName("Scripted method");
        ModelResult& r = runResult(ctx, ModelStatus::Infeasible);
        r.basis = {1, 3, 2};
    };
    ASSERT_EQ(Tvx_solveProb(model), 0);
    const ModelResult& infeasible = *object().result;
    EXPECT_EQ(infeasible.basis, (std::vector<uint8_t>{6, 6, 6}));
    EXPECT_EQ(infeasible.sense, -1.0);
    EXPECT_EQ(infeasible.optimizerName, "Scripted method");
    EXPECT_EQ(infeasible.quality.maxAbsPrimal, 0.0);  // no quality record without a solution
    EXPECT_GT(infeasible.solutionTime, 0.0);

    // The optimum of max x0 + 2 x1 (in minimisation form): x = (0, 5) with the row at its
    // upper side, row dual -2 and reduced costs (1, 0).
    loadLp();
    Tvx_setMaxObjSense(model);
    body = [](RunContext& ctx) {
        ModelResult& r = runResult(ctx, ModelStatus::Optimal);
        r.primal = {0, 5, 5};
        r.dual = {1, 0, -2};
        r.basis = {3, 1, 2};
    };
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(object().result->quality.maxAbsPrimal, 5.0);
    EXPECT_EQ(object().result->basis, (std::vector<uint8_t>{3, 1, 2}));
}

// No flow reports OPTIMAL for values that fail on the model: the driver's last check measures
// them from the model itself and ends the solve with -10004 (the flow has nothing behind it
// here, and the model is feasible, so no certificate answers it either), naming the failure in
// the log; values that meet the model within the tolerances with duals that fail it end
// SUB-OPTIMAL. SUB-OPTIMAL holds only at a point within the tolerances: the same point that
// misses the row is UNKNOWN, one that meets it stays SUB-OPTIMAL.
TEST_F(DriverTest, OptimalThatFailsTheFinalCheckEndsWithAFailureCode) {
    buildLp();
    struct Case {
        const char* what;
        std::vector<double> primal, dual;
    } cases[] = {
        {"row side", {0, 0, 0}, {1, 2, 0}},             // 1 <= x0 + x1 violated
        {"column bound", {12, 0, 12}, {0, 1, 1}},       // x0 above 10, and the row above 5
        {"not a number", {1, std::nan(""), 1}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        body = [&](RunContext& ctx) {
            ModelResult& r = runResult(ctx, ModelStatus::Optimal);
            r.primal = c.primal;
            r.dual = c.dual;
            r.basis = {1, 3, 3};
        };
        log.clear();
        EXPECT_EQ(Tvx_solveProb(model), -10004) << c.what;
        EXPECT_EQ(object().result, nullptr) << c.what;
        EXPECT_NE(log.find("Solution check failed on the original model: primal infeasibility"), std::string::npos)
            << c.what;
    }
    body = [](RunContext& ctx) { runResult(ctx, ModelStatus::SubOptimal).primal = {0, 0, 0}; };
    log.clear();
    EXPECT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Unknown);
    EXPECT_NE(log.find("SUB-OPTIMAL not shown on the model: its point misses a bound or side by 5.0e-01 relative; "
                       "the status is UNKNOWN."),
              std::string::npos)
        << log;
    body = [](RunContext& ctx) { runResult(ctx, ModelStatus::SubOptimal).primal = {0, 1, 1}; };
    EXPECT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::SubOptimal);
}

// An OPTIMAL answer whose values meet the model within the tolerances while its duals fail
// the check, and that nothing mends: SUB-OPTIMAL, said in the log.
TEST_F(DriverTest, OptimalWhoseDualsFailTheCheckEndsSubOptimal) {
    buildLp();
    // Row dual 2: x0 at 0 would gain by growing; the point itself meets the model.
    body = [](RunContext& ctx) {
        ModelResult& r = runResult(ctx, ModelStatus::Optimal);
        r.primal = {1, 0, 1};
        r.dual = {0, 0, 2};
        r.basis = {1, 3, 3};
    };
    log.clear();
    EXPECT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::SubOptimal);
    EXPECT_NE(log.find("The answer's point lies within the tolerances, its optimality is not shown; the status is "
                       "SUB-OPTIMAL."),
              std::string::npos)
        << log;
}

TEST_F(DriverTest, CustomizerItemsReachTheRunOnly) {
    buildLp();
    Tarvo::testing::ScopedEnv path("TARVEX_CUSTOMIZER_PATH", Tarvo::testing::kItemsDirectory.c_str());
    Tarvo::testing::ItemsFile items(
        {Tarvo::testing::item("Method", "2"), Tarvo::testing::item("NumThreads", "0")});
    int snapshotThreads = -1;
    body = [&](RunContext& ctx) {
        snapshotThreads = ctx.params->intValue(Tarvo::kGeneralGroup, Tarvo::GenInt::NumThreads);
    };
    ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 2), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0], FlowKind::InteriorLp);
    EXPECT_EQ(snapshotThreads, Tarvo::platform::countPhysicalCores());
    EXPECT_NE(log.find("Customizer started.\n"), std::string::npos);
    int value = 0;
    ASSERT_EQ(Tvx_getIntParam(model, "Method", &value), 0);
    EXPECT_EQ(value, -1);
    ASSERT_EQ(Tvx_getIntParam(model, "NumThreads", &value), 0);
    EXPECT_EQ(value, 2);
}

namespace {
int liveFactors = 0;
class CountedFactor : public Tarvo::SimplexBasisFactor {
public:
    CountedFactor() { ++liveFactors; }
    ~CountedFactor() override { --liveFactors; }
};
}  // namespace

TEST_F(DriverTest, EachRunHasItsOwnWorkSpaceAndSlots) {
    buildLp();
    std::vector<std::vector<uint32_t>> draws;
    bool slotsEmpty = true;
    body = [&](RunContext& ctx) {
        slotsEmpty = slotsEmpty && !*ctx.matrix && !*ctx.factor;
        draws.emplace_back();
        for (int k = 0; k < 3; ++k) draws.back().push_back(ctx.statistics->random());
        *ctx.matrix = Tarvo::SimplexMatrixSlot(Tarvo::createSimplexMatrix(ctx.currentProblem()).release());
        *ctx.factor = Tarvo::BasisFactorSlot(new CountedFactor());
    };
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(liveFactors, 0);  // the driver destroyed what the flow made
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_TRUE(slotsEmpty);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0], draws[1]);  // the same seed in every run
    std::mt19937 reference(666);
    EXPECT_EQ(draws[0][0], reference());
}

// An INFEASIBLE or UNBOUNDED claim is measured on the model: one that fails becomes what the
// model shows, and where that is no verdict the simplex flow answers once more and is measured
// as well.
TEST_F(DriverTest, VerdictsThatFailTheCheckBecomeWhatTheModelShows) {
    // A feasible, bounded model claimed INFEASIBLE by every flow: UNKNOWN after the simplex
    // flow repeats the claim.
    loadLp();
    body = [](RunContext& ctx) { runResult(ctx, ModelStatus::Infeasible); };
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Unknown);
    EXPECT_EQ(kinds, (std::vector<Tarvo::FlowKind>{Tarvo::FlowKind::AutoConcurrent, Tarvo::FlowKind::Simplex}));
    EXPECT_NE(log.find("Verdict check failed on the original model: INFEASIBLE not shown, a point within every "
                       "bound and side exists; the status is UNKNOWN."),
              std::string::npos)
        << log;

    // An infeasible model claimed UNBOUNDED: INFEASIBLE with its row multipliers, no second run.
    loadInfeasibleLp();
    kinds.clear();
    body = [](RunContext& ctx) { runResult(ctx, ModelStatus::Unbounded); };
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);
    EXPECT_EQ(kinds.size(), 1u);
    ASSERT_TRUE(object().result->dualRay.has_value());
    // y (one row) then Aᵀy (two columns): y > 0 meets the lower side 25 that x0 + x1 <= 20 misses.
    const std::vector<double>& ray = *object().result->dualRay;
    ASSERT_EQ(ray.size(), 3u);
    EXPECT_GT(ray[0], 0.0);
    EXPECT_EQ(ray[1], ray[0]);
    EXPECT_EQ(ray[2], ray[0]);
}
