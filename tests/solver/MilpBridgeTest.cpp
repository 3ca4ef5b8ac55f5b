// The mixed-integer plug-in bridge and flows against the stand-in plug-in of tests/fixtures:
// hand-over, status table, result completion, callbacks, IIS marks, broken answers, and the
// loader's failures (each in a process of its own: the loader tries each file once).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "MilpTestSupport.h"
#include "api/ApiFixture.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "core/platform/Platform.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/Flows.h"
#include "solver/MilpBridge.h"
#include "solver/RunObjects.h"

using namespace Tarvo;
using milptest::Script;
using milptest::standInRecord;
using Tarvo::testing::CapturingLogger;
using Tarvo::testing::ScopedEnv;

namespace {

std::string paramName(const IntParamDef& d) { return d.name; }

// ---------------------------------------------------------------------------------- unit level

TEST(MilpBridge, ParameterListsFollowTheTableWithTheirRules) {
    ParameterTable table;
    MilpIntParams ints;
    MilpRealParams reals;
    MilpStringParams strings;
    buildMilpParameterLists(table, 0.0, ints, reals, strings);
    const auto publicInts = table.listPublicInts();
    const auto publicReals = table.listPublicDoubles();
    const auto publicStrings = table.listPublicStrings();
    ASSERT_EQ(ints.size(), publicInts.size());
    ASSERT_EQ(reals.size(), publicReals.size());
    ASSERT_EQ(strings.size(), publicStrings.size());
    for (size_t k = 0; k < ints.size(); ++k) EXPECT_EQ(ints[k].first, paramName(publicInts[k]));
    for (size_t k = 0; k < reals.size(); ++k) EXPECT_EQ(reals[k].first, publicReals[k].get().name);
    for (size_t k = 0; k < strings.size(); ++k) {
        EXPECT_EQ(strings[k].first, publicStrings[k].get().name);
        EXPECT_EQ(strings[k].second, publicStrings[k].get().value);
    }

    auto intOf = [](const MilpIntParams& list, const std::string& name) {
        for (const auto& [n, v] : list)
            if (n == name) return v;
        return -12345;
    };
    auto realOf = [](const MilpRealParams& list, const std::string& name) {
        for (const auto& [n, v] : list)
            if (n == name) return v;
        return -12345.0;
    };
    // Thread and presolve rules.
    EXPECT_EQ(intOf(ints, "NumThreads"), std::min(platform::countPhysicalCores(), 256));
    EXPECT_EQ(intOf(ints, "Presolve"), 1);
    struct IntCase {
        int threads, presolve, wantThreads, wantPresolve;
    };
    for (const IntCase& c : {IntCase{1000, 0, 256, 0}, IntCase{3, 2, 3, 1}, IntCase{256, -1, 256, 1}}) {
        table.setGeneralInt(GenInt::NumThreads, c.threads);
        table.setGeneralInt(GenInt::Presolve, c.presolve);
        MilpIntParams list;
        MilpRealParams r;
        MilpStringParams s;
        buildMilpParameterLists(table, 0.0, list, r, s);
        EXPECT_EQ(intOf(list, "NumThreads"), c.wantThreads) << c.threads;
        EXPECT_EQ(intOf(list, "Presolve"), c.wantPresolve) << c.presolve;
    }
    // The time left of MaxTime.
    struct TimeCase {
        double maxTime, elapsed, passed;
    };
    for (const TimeCase& c : {TimeCase{60, 15, 45}, TimeCase{60, 70, 0}, TimeCase{0, 5, DBL_MAX},
                              TimeCase{DBL_MAX, 5, DBL_MAX}}) {
        table.setFirstGeneralReal(c.maxTime);
        MilpIntParams i;
        MilpRealParams list;
        MilpStringParams s;
        buildMilpParameterLists(table, c.elapsed, i, list, s);
        EXPECT_EQ(realOf(list, "MaxTime"), c.passed) << c.maxTime << " " << c.elapsed;
    }
}

// A run over a problem of its own, with the result slot, snapshot and run control it needs.
struct BridgeRun {
    explicit BridgeRun(ProblemData* problem) : run(problem, result, table, control, logger) {}
    ResultSlot result;
    ParameterTable table;
    RunControl control;
    CapturingLogger logger;
    RunObjects run;
    RunContext& ctx() { return run.context(); }
};

// Columns x0 in [0, 4], x1 in [1, 1e30) and x2 fixed at 2; rows x0 + x1 in [1, 5], x0 - x2 in
// [-1e30, 3].
std::unique_ptr<ProblemData> completionProblem() {
    const double cost[] = {1, 1, 1}, colUpper[] = {4, 1e30, 2}, colLower[] = {0, 1, 2 - 5e-11};
    const double rowUpper[] = {5, 3}, rowLower[] = {1, -1e30};
    const double values[] = {1, 1, 1, -1};
    const int32_t starts[] = {0, 2, 3, 4}, rows[] = {0, 1, 0, 1};
    return std::make_unique<ProblemData>(3, 2, cost, colUpper, colLower, rowUpper, rowLower, 4, values, starts,
                                         rows, 0.0);
}

TEST(MilpBridge, CopyMilpSolutionCompletesSolvedResultsOnly) {
    auto problem = completionProblem();
    BridgeRun run(problem.get());
    // No result: nothing to complete.
    EXPECT_THROW(copyMilpSolution(run.ctx()), ArgumentNullException);

    run.result = std::make_unique<ModelResult>(2, 3);
    ModelResult& r = *run.result;
    r.primal = {4 - 5e-7, 1 + 5e-7, 2, -7, -7};
    r.dual = {0.5, 0.5, 0.5, 0.5, 0.5};
    r.basis = {1, 1, 1, 1, 1};
    // A proof without a solution: nothing changes.
    r.status = ModelStatus::Infeasible;
    copyMilpSolution(run.ctx());
    EXPECT_EQ(r.primal[3], -7);
    EXPECT_EQ(r.dual[0], 0.5);
    EXPECT_EQ(r.basis, (std::vector<uint8_t>{1, 1, 1, 1, 1}));

    r.status = ModelStatus::SubOptimal;
    copyMilpSolution(run.ctx());
    EXPECT_DOUBLE_EQ(r.primal[3], 5.0);
    EXPECT_DOUBLE_EQ(r.primal[4], 2 - 5e-7);
    EXPECT_EQ(r.dual[0], 1e99);
    EXPECT_EQ(r.dual[2], 1e99);
    EXPECT_EQ(r.dual[3], 0.5);  // row duals stay
    // x0 just below its upper bound: 2; x1 just above its lower bound: 3; x2 with l = u - 5e-11:
    // 5; row 0 at its upper side 5: 2; row 1 with an infinite lower side, below its upper: 4.
    EXPECT_EQ(r.basis, (std::vector<uint8_t>{2, 3, 5, 2, 4}));
    // Column duals of 1e99 never pass the dual tests: a sub-optimal incumbent stays one.
    EXPECT_EQ(r.status, ModelStatus::SubOptimal);

    // A column with an infinite upper bound, inside it: 4.
    r.primal[1] = 3;
    copyMilpSolution(run.ctx());
    EXPECT_EQ(r.basis[1], BasisStatus::Superbasic);
    EXPECT_EQ(r.basis[3], BasisStatus::AtUpper);  // row 0 at 7 - 5e-7, beyond its side: 2 as well

    // Without columns the four measures are zero: the status becomes OPTIMAL.
    const double rowUpper[] = {1}, rowLower[] = {-1};
    const int32_t starts[] = {0};
    ProblemData empty(0, 1, nullptr, nullptr, nullptr, rowUpper, rowLower, 0, nullptr, starts, nullptr, 0.0);
    BridgeRun second(&empty);
    second.result = std::make_unique<ModelResult>(1, 0);
    second.result->status = ModelStatus::SubOptimal;
    copyMilpSolution(second.ctx());
    EXPECT_EQ(second.result->status, ModelStatus::Optimal);
}

TEST(MilpBridge, FlowsHaveNoPresolver) {
    EXPECT_THROW(MilpFlowBB().installPresolver(31), ErrorException);
    EXPECT_THROW(MilpFlowIIS().installPresolver(-1), ErrorException);
    EXPECT_EQ(MilpFlowIIS().name(), "IIS method");
}

TEST(MilpBridge, WithoutEitherVariableNoPluginIsLookedFor) {
    ScopedEnv home("TARVEX_HOME", nullptr);
    ScopedEnv path("LIBMILP_PATH", nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(loadMilpPlugin(), EnvNotFoundException);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ERROR] Both 'TARVEX_HOME' and 'LIBMILP_PATH' are not defined.\n");
}

// A model that is mixed-integer only through its integrality flags, run through MilpFlowBB on
// the stand-in: the summary counts no integer column.
TEST(MilpBridge, FlowSummaryAndNameOnAModelWithoutIntegerColumns) {
    ScopedEnv path("LIBMILP_PATH", milptest::kStandInDirectory.c_str());
    ScopedEnv home("TARVEX_HOME", nullptr);
    standInRecord();
    Script script({"status 1 1 1", "solution 1 2", "objective 3", "bound 3"});
    const double cost[] = {1, 1}, upper[] = {4, 4}, lower[] = {1, 0}, rowUpper[] = {10}, rowLower[] = {0};
    const double values[] = {1, 1};
    const int32_t starts[] = {0, 1, 2}, rows[] = {0, 0};
    const uint8_t integrality[] = {0, 0};
    MilpProblemData problem(2, 1, cost, upper, lower, rowUpper, rowLower, 2, values, starts, rows, 0.0, integrality,
                            0, nullptr, 0, nullptr);
    BridgeRun run(&problem);
    MilpFlowBB flow;
    static_cast<IModule&>(flow).backward(run.ctx());
    const std::vector<std::string> head(run.logger.lines.begin(), run.logger.lines.begin() + 9);
    EXPECT_EQ(head, (std::vector<std::string>{"Model summary.", " - Num. variables     : 2",
                                              " - Num. constraints   : 1", " - Num. nonzeros      : 2",
                                              " - Num. integer vars. : 0", " - Bound range        : [1.0e+00,1.0e+01]",
                                              " - Objective range    : [1.0e+00,1.0e+00]", "",
                                              "Branch-and-cut method started."}));
    EXPECT_EQ(run.control.optimizerName(), "Branch-and-cut method");
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_EQ(run.result->primal, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(run.result->auxCode, -10000);
}

// ------------------------------------------------------------------- through the C interface

// Three binary columns and a fixed one; rows 2 <= x0 + x1 + x2 <= 2 and x1 + x3 >= 1.
class MilpSolve : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        path_ = std::make_unique<ScopedEnv>("LIBMILP_PATH", milptest::kStandInDirectory.c_str());
        record_ = &standInRecord();
        *record_ = milpstandin::Record();
    }
    void TearDown() override {
        path_.reset();
        ApiTest::TearDown();
    }

    void buildModel() {
        const double costs[] = {3, 1, 2, 5};
        const double upper[] = {1, 1, 1, 1}, lower[] = {0, 0, 0, 1};
        for (int j = 0; j < 4; ++j) {
            const std::string name = "x" + std::to_string(j);
            ASSERT_EQ(Tvx_addCol(model, lower[j], upper[j], costs[j], 0, nullptr, nullptr, name.c_str(), j < 3),
                      0);
        }
        const int first[] = {0, 1, 2}, second[] = {1, 3};
        const double ones[] = {1, 1, 1};
        ASSERT_EQ(Tvx_addRow(model, 2, 2, 3, first, ones, "pick"), 0);
        ASSERT_EQ(Tvx_addRow(model, 1, 1e30, 2, second, ones, "cover"), 0);
    }

    std::vector<double> columnValues(int n) {
        std::vector<double> values(size_t(n), -1);
        EXPECT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, values.data()), 0);
        return values;
    }

    // What a failed run must leave: no result that a later solve would take as final, and the
    // model as it was.
    void expectModelAsBuilt() {
        const Model& m = object();
        EXPECT_TRUE(!m.result || m.result->status == ModelStatus::Unknown);
        int flags[4] = {-1, -1, -1, -1};
        ASSERT_EQ(Tvx_getIntAttrArray(model, "IsInteger", 0, 4, flags), 0);
        EXPECT_EQ(std::vector<int>(flags, flags + 4), (std::vector<int>{1, 1, 1, 0}));
        double cost = 0;
        ASSERT_EQ(Tvx_getRealAttrIndex(model, "Obj", 3, &cost), 0);
        EXPECT_EQ(cost, 5);
    }

    milpstandin::Record* record_ = nullptr;

private:
    std::unique_ptr<ScopedEnv> path_;
};

TEST_F(MilpSolve, EnumeratedOptimumAndTheHandOver) {
    buildModel();
    ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 1000), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Optimal);
    // x1 and x2 (cost 1 + 2) with the fixed x3 (5).
    EXPECT_EQ(columnValues(4), (std::vector<double>{0, 1, 1, 1}));
    double objective = 0;
    ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
    EXPECT_EQ(objective, 8);

    // The arguments in their order: the problem data's own arrays, upper before lower bounds,
    // column starts before row indices.
    const milpstandin::Record& r = *record_;
    const ProblemData& p = *object().problem;
    EXPECT_EQ(r.loadCalls, 1);
    EXPECT_EQ(r.n, 4);
    EXPECT_EQ(r.m, 2);
    EXPECT_EQ(r.objective, p.objective());
    EXPECT_EQ(r.columnUpper, p.upper());
    EXPECT_EQ(r.columnLower, p.lower());
    EXPECT_EQ(r.rowUpper, p.upper() + 4);
    EXPECT_EQ(r.rowLower, p.lower() + 4);
    EXPECT_EQ(r.nonzeros, 5);
    EXPECT_EQ(r.values, p.values());
    EXPECT_EQ(r.columnStarts, p.columnStarts());
    EXPECT_EQ(r.rowIndices, p.rowIndices());
    EXPECT_EQ(r.integrality, (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(r.numSos, 0);
    EXPECT_EQ(r.numIndicators, 0);
    EXPECT_EQ(r.argument17, nullptr);
    EXPECT_EQ(r.sense, 1.0);
    EXPECT_EQ(r.identification[0], kMilpHostIdentification[0]);
    EXPECT_EQ(r.identification[1], kMilpHostIdentification[1]);
    EXPECT_EQ(r.console, 0);
    EXPECT_TRUE(r.logFileNull);
    EXPECT_EQ(r.logCallback, reinterpret_cast<const void*>(&apitest::collectLine));
    EXPECT_EQ(r.logCallbackData, &log);
    EXPECT_TRUE(r.startNull);
    ASSERT_FALSE(r.ints.empty());
    EXPECT_EQ(r.ints.size(), ParameterTable().listPublicInts().size());
    for (const auto& [name, value] : r.ints) {
        if (name == "NumThreads") {
            EXPECT_EQ(value, 256);
        }
    }
    EXPECT_EQ(r.setCallbackCalls, 0);

    // Completed by copyMilpSolution: activities and basis codes.
    double activity[2] = {0, 0};
    ASSERT_EQ(Tvx_getRealAttrArray(model, "Activity", 0, 2, activity), 0);
    EXPECT_EQ(activity[0], 2);
    EXPECT_EQ(activity[1], 2);
    int colBasis[4], rowBasis[2];
    ASSERT_EQ(Tvx_getIntAttrArray(model, "ColBasis", 0, 4, colBasis), 0);
    ASSERT_EQ(Tvx_getIntAttrArray(model, "RowBasis", 0, 2, rowBasis), 0);
    EXPECT_EQ(std::vector<int>(colBasis, colBasis + 4), (std::vector<int>{3, 2, 2, 5}));
    EXPECT_EQ(std::vector<int>(rowBasis, rowBasis + 2), (std::vector<int>{5, 4}));
    EXPECT_EQ(object().result->optimizerName, "Branch-and-cut method");
    EXPECT_NE(log.find(" - Num. integer vars. : 3"), std::string::npos) << log;

    // The result display carries the mixed-integer summary.
    log.clear();
    ASSERT_EQ(Tvx_displayResults(model), 0);
    EXPECT_NE(log.find("Branch-and-cut method"), std::string::npos) << log;
    EXPECT_NE(log.find(" - Primal objective   : "), std::string::npos) << log;
    EXPECT_NE(log.find(" - Dual bound         : "), std::string::npos) << log;
}

TEST_F(MilpSolve, SecondSolvePassesTheFirstSolvesValues) {
    buildModel();
    {
        // A run that ends without a status but with values: the result stays undecided.
        Script script({"status 0 0 1", "solution 1 0 1 1", "objective 10"});
        ASSERT_EQ(Tvx_solveProb(model), 0);
    }
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Unknown);
    EXPECT_TRUE(record_->startNull);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(record_->loadCalls, 2);
    EXPECT_FALSE(record_->startNull);
    EXPECT_EQ(record_->start, (std::vector<double>{1, 0, 1, 1}));
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Optimal);
}

TEST_F(MilpSolve, StatusTableReasonsAndTimes) {
    buildModel();
    struct Case {
        const char* flags;
        int reason;
        int status;
        int outcome;
        TvxResult code;
    };
    const Case cases[] = {
        {"0 0 0", 0, ModelStatus::Unknown, -10000, 0},      {"0 1 1", 1, ModelStatus::Unknown, -10000, 0},
        {"1 1 1", 1, ModelStatus::Optimal, -10000, 0},      {"1 1 0", 1, ModelStatus::Infeasible, -10000, 0},
        {"1 0 1", 0, ModelStatus::SubOptimal, -10000, 0},   {"1 0 1", 1, ModelStatus::SubOptimal, -10001, -9001},
        {"1 0 1", 2, ModelStatus::SubOptimal, -10003, -9003}, {"1 0 1", 3, ModelStatus::SubOptimal, -10004, -9004},
        {"1 0 1", 4, ModelStatus::SubOptimal, -10002, -9002}, {"1 0 0", 1, ModelStatus::Unknown, -10001, -9001},
    };
    for (const Case& c : cases) {
        object().result.reset();
        Script script({std::string("status ") + c.flags, "reason " + std::to_string(c.reason), "times 1.5 2.5",
                       "solution 1 1 0 1", "objective 9", "bound 8"});
        EXPECT_EQ(Tvx_solveProb(model), c.code) << c.flags << " " << c.reason;
        ASSERT_TRUE(object().result) << c.flags << " " << c.reason;
        const ModelResult& r = *object().result;
        EXPECT_EQ(r.status, c.status) << c.flags << " " << c.reason;
        EXPECT_EQ(r.auxCode, c.outcome) << c.flags << " " << c.reason;
        const bool solution = std::string(c.flags).back() == '1';
        EXPECT_EQ(r.primal[1], solution ? 1.0 : 0.0) << c.flags << " " << c.reason;
        if (solution) {
            EXPECT_EQ(r.primalObjective, 9);
            EXPECT_EQ(r.dualObjective, 8);
        }
        if (c.code == 0) {
            double presolve = 0, solve = 0;
            ASSERT_EQ(Tvx_getRealAttr(model, "PresolverTime", &presolve), 0);
            ASSERT_EQ(Tvx_getRealAttr(model, "SolverTime", &solve), 0);
            EXPECT_EQ(presolve, 1.5);
            EXPECT_EQ(solve, 2.5);
        }
    }
    // The time-limit incumbent is kept, and a later solve takes it as final.
    object().result.reset();
    {
        Script script({"status 1 0 1", "reason 1", "solution 1 1 0 1", "objective 9", "bound 8"});
        ASSERT_EQ(Tvx_solveProb(model), -9001);
    }
    const int loads = record_->loadCalls;
    EXPECT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(record_->loadCalls, loads);
    EXPECT_EQ(columnValues(4), (std::vector<double>{1, 1, 0, 1}));
}

// The user's callback, called by the stand-in during optimize, reaches the stand-in's
// callback context through the Tvx_cb* functions.
struct CallbackSeen {
    Tvx_Mdl* model = nullptr;
    void* cbdata = nullptr;
    int where = -1;
    double queried = 0;
    double objective = 0;
    TvxResult codes[6] = {1, 1, 1, 1, 1, 1};
};

int userCallback(Tvx_Mdl* model, void* cbdata, int where, void* userdata) {
    auto& seen = *static_cast<CallbackSeen*>(userdata);
    seen.model = model;
    seen.cbdata = cbdata;
    seen.where = where;
    const double values[] = {0, 1, 1, 1};
    seen.codes[0] = Tvx_cbget(cbdata, 3, &seen.queried, nullptr);
    seen.codes[1] = Tvx_cbsolution(cbdata, values, &seen.objective, nullptr);
    seen.codes[2] = Tvx_cbcut(cbdata, nullptr, nullptr, nullptr, 'L', 4.0);
    seen.codes[3] = Tvx_cbcut(cbdata, nullptr, nullptr, nullptr, 'g', -2.0);
    seen.codes[4] = Tvx_cbbranch(cbdata, nullptr, nullptr, nullptr);
    seen.codes[5] = Tvx_cbget(cbdata, 6, nullptr, nullptr);
    return 17;
}

TEST_F(MilpSolve, UserCallbackReachesTheCallbackContext) {
    buildModel();
    CallbackSeen seen;
    ASSERT_EQ(Tvx_setCallback(model, userCallback, &seen), 0);
    Script script({"status 1 1 1", "solution 0 1 1 1", "objective 8", "bound 8", "callback 5"});
    ASSERT_EQ(Tvx_solveProb(model), 0);
    const milpstandin::Record& r = *record_;
    ASSERT_EQ(r.setCallbackCalls, 1);
    EXPECT_EQ(r.callbackModel, model);
    EXPECT_EQ(r.callbackModelSlot, object().runControl->callbackModelSlot());
    EXPECT_EQ(*r.callbackModelSlot, model);
    EXPECT_EQ(r.callbackUserData, &seen);
    EXPECT_EQ(r.callbackFunction, reinterpret_cast<const void*>(&userCallback));
    EXPECT_EQ(r.callbackResult, 17);
    EXPECT_EQ(seen.model, model);
    EXPECT_EQ(seen.where, 5);
    EXPECT_EQ(std::vector<TvxResult>(seen.codes, seen.codes + 6), (std::vector<TvxResult>{0, 0, 0, 0, 0, -5000}));
    EXPECT_EQ(seen.queried, 42.0);
    EXPECT_EQ(seen.objective, 7.0);
    ASSERT_EQ(r.contextCalls.size(), 5u);
    EXPECT_EQ(r.contextCalls[0].operation, "query");
    EXPECT_EQ(r.contextCalls[0].what, 3);
    EXPECT_EQ(r.contextCalls[1].operation, "solution");
    EXPECT_EQ(r.contextCalls[1].objectiveOnEntry, 1e20);
    EXPECT_EQ(r.contextCalls[1].values, (std::vector<double>{0, 1, 1, 1}));
    EXPECT_EQ(r.contextCalls[2].operation, "cut");
    EXPECT_EQ(r.contextCalls[2].lower, -DBL_MAX);
    EXPECT_EQ(r.contextCalls[2].upper, 4.0);
    EXPECT_EQ(r.contextCalls[3].lower, -2.0);
    EXPECT_EQ(r.contextCalls[3].upper, DBL_MAX);
    EXPECT_EQ(r.contextCalls[4].operation, "branch");
}

TEST_F(MilpSolve, BrokenAnswersLeaveNothingFinal) {
    buildModel();
    CallbackSeen seen;
    ASSERT_EQ(Tvx_setCallback(model, userCallback, &seen), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "Presolve", 0), 0);
    const std::vector<std::vector<std::string>> scripts = {
        {"status 1 0 1", "reason 5", "solution 1 1 0 1"},  // a reason outside 0 to 4
        {"status 1 0 1", "reason -1", "solution 1 1 0 1"},
        {"status 1 1 1", "solution null"},                  // a solution without values
        {"status 1 1 1", "solution 1 1 0 1", "throw"},      // optimize fails
    };
    for (const auto& lines : scripts) {
        Script script(lines);
        EXPECT_EQ(Tvx_solveProb(model), -1) << lines[0] << " / " << lines[1];
        expectModelAsBuilt();
        int presolve = -5;
        ASSERT_EQ(Tvx_getIntParam(model, "Presolve", &presolve), 0);
        EXPECT_EQ(presolve, 0);
        Tvx_MipCallback callback = nullptr;
        ASSERT_EQ(Tvx_getCallback(model, &callback), 0);
        EXPECT_EQ(callback, &userCallback);
    }
    // A later solve runs the plug-in again and gets its answer.
    const int optimizes = record_->optimizeCalls;
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(record_->optimizeCalls, optimizes + 1);
    EXPECT_EQ(columnValues(4), (std::vector<double>{0, 1, 1, 1}));

    // The same model, its integer flags cleared, solves as a linear program: the two cheapest
    // of x0, x1, x2 at 1 with the fixed x3, 1 + 2 + 5.
    const int cols[] = {0, 1, 2}, zeros[] = {0, 0, 0};
    ASSERT_EQ(Tvx_setIntegers(model, 3, cols, zeros), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Optimal);
    EXPECT_NE(object().result->optimizerName, "Branch-and-cut method");
    double objective = 0;
    ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
    EXPECT_NEAR(objective, 8, 1e-9);
}

// An infeasible model: x0 + x1 >= 3 over binaries, and x0 + x1 <= 2 (redundant).
class MilpIis : public MilpSolve {
protected:
    void buildInfeasible() {
        for (int j = 0; j < 3; ++j) {
            const std::string name = "y" + std::to_string(j);
            ASSERT_EQ(Tvx_addCol(model, 0, 1, 1, 0, nullptr, nullptr, name.c_str(), 1), 0);
        }
        const int cols[] = {0, 1}, third[] = {2};
        const double ones[] = {1, 1};
        ASSERT_EQ(Tvx_addRow(model, 3, 1e30, 2, cols, ones, "need"), 0);
        ASSERT_EQ(Tvx_addRow(model, -1e30, 2, 2, cols, ones, "cap"), 0);
        ASSERT_EQ(Tvx_addRow(model, 0, 1, 1, third, ones, "free"), 0);
    }
    // The codes of the model's result: "ColBasis" or "RowBasis".
    std::vector<int> marks(const std::string& name, int count) {
        const ModelResult& r = *object().result;
        const size_t first = name == "ColBasis" ? 0 : size_t(r.numColumns());
        return std::vector<int>(r.basis.begin() + long(first), r.basis.begin() + long(first) + count);
    }
};

TEST_F(MilpIis, MarksFromThePluginsLists) {
    buildInfeasible();
    ASSERT_EQ(Tvx_solveProb(model), 0);
    ASSERT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);
    const int optimizes = record_->optimizeCalls;
    {
        Script script({"list 9 0 1", "list 10 0", "list 11 2", "list 12 1 2", "list 1 99", "list 8 -4"});
        ASSERT_EQ(Tvx_computeIIS(model), 0);
    }
    EXPECT_EQ(record_->optimizeCalls, optimizes);
    EXPECT_EQ(record_->iisCalls, 1);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);
    EXPECT_EQ(object().runControl->optimizerName(), "IIS method");
    // Row 0 in lists 9 and 10: 5; row 1 in list 9: 3; row 2 in neither: 6. Column 1 in list
    // 12: 2; column 2 in lists 11 and 12: 5; column 0: 6.
    EXPECT_EQ(marks("RowBasis", 3), (std::vector<int>{5, 3, 6}));
    EXPECT_EQ(marks("ColBasis", 3), (std::vector<int>{6, 2, 5}));

    // Without a script the stand-in's deletion filter keeps the lower side of "need" alone.
    ASSERT_EQ(Tvx_computeIIS(model), 0);
    EXPECT_EQ(marks("RowBasis", 3), (std::vector<int>{3, 6, 6}));
    EXPECT_EQ(marks("ColBasis", 3), (std::vector<int>{6, 6, 6}));
    EXPECT_EQ(record_->optimizeCalls, optimizes);
}

TEST_F(MilpIis, IndexOutsideTheModelMarksNothing) {
    buildInfeasible();
    ASSERT_EQ(Tvx_solveProb(model), 0);
    for (const char* list : {"list 9 0 3", "list 10 -1", "list 11 0 3", "list 12 7"}) {
        Script script({"list 9 1", list});
        EXPECT_EQ(Tvx_computeIIS(model), -1) << list;
        ASSERT_TRUE(object().result);
        EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);
        EXPECT_EQ(marks("RowBasis", 3), (std::vector<int>{6, 6, 6})) << list;
        EXPECT_EQ(marks("ColBasis", 3), (std::vector<int>{6, 6, 6})) << list;
    }
}

// ------------------------------------------------------------------ models from MPS files

std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name + "_" + std::to_string(::getpid()) + ".mps";
    std::ofstream(path) << text;
    return path;
}

// A 0-1 knapsack, maximised: values 10 13 7 8 4, weights 5 7 4 5 3, capacity 14.
const double kKnapsackValues[] = {10, 13, 7, 8, 4};
const double kKnapsackWeights[] = {5, 7, 4, 5, 3};

std::string knapsackMps() {
    std::ostringstream text;
    text << "NAME          KNAPSACK\nOBJSENSE\n    MAX\nROWS\n N  VALUE\n L  CAP\nCOLUMNS\n"
         << "    MARKER                 'MARKER'                 'INTORG'\n";
    for (int j = 0; j < 5; ++j)
        text << "    X" << j << "  VALUE  " << kKnapsackValues[j] << "  CAP  " << kKnapsackWeights[j] << "\n";
    text << "    MARKER                 'MARKER'                 'INTEND'\nRHS\n    RHS  CAP  14\nBOUNDS\n";
    for (int j = 0; j < 5; ++j) text << " UP BND  X" << j << "  1\n";
    text << "ENDATA\n";
    return text.str();
}

// The best knapsack by trying every subset.
double bestKnapsack() {
    double best = 0;
    for (int subset = 0; subset < 32; ++subset) {
        double value = 0, weight = 0;
        for (int j = 0; j < 5; ++j)
            if (subset & (1 << j)) {
                value += kKnapsackValues[j];
                weight += kKnapsackWeights[j];
            }
        if (weight <= 14) best = std::max(best, value);
    }
    return best;
}

// A 3 x 3 assignment: costs c[i][j], each worker and each job once.
const double kAssignmentCost[3][3] = {{4, 2, 8}, {4, 3, 7}, {3, 1, 6}};

std::string assignmentMps() {
    std::ostringstream text;
    text << "NAME          ASSIGN\nROWS\n N  COST\n";
    for (int i = 0; i < 3; ++i) text << " E  W" << i << "\n";
    for (int j = 0; j < 3; ++j) text << " E  J" << j << "\n";
    text << "COLUMNS\n    MARKER                 'MARKER'                 'INTORG'\n";
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            text << "    A" << i << j << "  COST  " << kAssignmentCost[i][j] << "  W" << i << "  1\n"
                 << "    A" << i << j << "  J" << j << "  1\n";
    text << "    MARKER                 'MARKER'                 'INTEND'\nRHS\n";
    for (int i = 0; i < 3; ++i) text << "    RHS  W" << i << "  1\n    RHS  J" << i << "  1\n";
    text << "BOUNDS\n";
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) text << " UP BND  A" << i << j << "  1\n";
    text << "ENDATA\n";
    return text.str();
}

double bestAssignment() {
    int perm[] = {0, 1, 2};
    double best = 1e30;
    do {
        best = std::min(best, kAssignmentCost[0][perm[0]] + kAssignmentCost[1][perm[1]] + kAssignmentCost[2][perm[2]]);
    } while (std::next_permutation(perm, perm + 3));
    return best;
}

// The same two models built through the interface, rows and columns in the files' order.
void buildKnapsack(Tvx_Mdl* m) {
    Tvx_setMaxObjSense(m);
    for (int j = 0; j < 5; ++j) ASSERT_EQ(Tvx_addCol(m, 0, 1, kKnapsackValues[j], 0, nullptr, nullptr, nullptr, 1), 0);
    const int columns[] = {0, 1, 2, 3, 4};
    ASSERT_EQ(Tvx_addRow(m, -1e30, 14, 5, columns, kKnapsackWeights, "CAP"), 0);
}

void buildAssignment(Tvx_Mdl* m) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            ASSERT_EQ(Tvx_addCol(m, 0, 1, kAssignmentCost[i][j], 0, nullptr, nullptr, nullptr, 1), 0);
    const double ones[] = {1, 1, 1};
    for (int i = 0; i < 3; ++i) {
        const int worker[] = {3 * i, 3 * i + 1, 3 * i + 2};
        ASSERT_EQ(Tvx_addRow(m, 1, 1, 3, worker, ones, nullptr), 0);
    }
    for (int j = 0; j < 3; ++j) {
        const int job[] = {j, 3 + j, 6 + j};
        ASSERT_EQ(Tvx_addRow(m, 1, 1, 3, job, ones, nullptr), 0);
    }
}

TEST_F(MilpSolve, KnapsackAndAssignmentFromMpsFiles) {
    struct Case {
        std::string path;  // empty: built through the interface
        void (*build)(Tvx_Mdl*);
        int n, m;
        double optimum;
    };
    const Case cases[] = {{writeFile("knapsack", knapsackMps()), nullptr, 5, 1, bestKnapsack()},
                          {writeFile("assignment", assignmentMps()), nullptr, 9, 6, bestAssignment()},
                          {"", buildKnapsack, 5, 1, bestKnapsack()},
                          {"", buildAssignment, 9, 6, bestAssignment()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.empty() ? "built" : c.path);
        Tvx_Mdl* m = nullptr;
        ASSERT_EQ(Tvx_createMdl(&m), 0);
        Tvx_setLogToConsole(m, 0);
        std::string lines;
        Tvx_setLogCallback(m, apitest::collectLine, &lines);
        if (c.build) c.build(m);
        else ASSERT_EQ(Tvx_readProb(m, c.path.c_str()), 0) << c.path;
        ASSERT_EQ(Tvx_solveProb(m), 0) << c.path;
        EXPECT_EQ(Tvx_getStatus(m), ModelStatus::Optimal) << c.path;
        double objective = 0;
        ASSERT_EQ(Tvx_getRealAttr(m, "PrimalObjVal", &objective), 0);
        EXPECT_EQ(objective, c.optimum) << c.path;

        // Values integral within their bounds; activities A x and the basis codes of the rules.
        std::vector<double> x(size_t(c.n)), activity(size_t(c.m));
        std::vector<int> colBasis(size_t(c.n)), rowBasis(size_t(c.m));
        ASSERT_EQ(Tvx_getRealAttrArray(m, "PrimalSoln", 0, c.n, x.data()), 0);
        ASSERT_EQ(Tvx_getRealAttrArray(m, "Activity", 0, c.m, activity.data()), 0);
        ASSERT_EQ(Tvx_getIntAttrArray(m, "ColBasis", 0, c.n, colBasis.data()), 0);
        ASSERT_EQ(Tvx_getIntAttrArray(m, "RowBasis", 0, c.m, rowBasis.data()), 0);
        const ProblemData& p = *Tarvo::toModel(m)->problem;
        std::vector<double> ax(size_t(c.m), 0.0);
        for (int j = 0; j < c.n; ++j) {
            EXPECT_TRUE(x[size_t(j)] == 0 || x[size_t(j)] == 1) << x[size_t(j)];
            EXPECT_EQ(colBasis[size_t(j)], x[size_t(j)] == 0 ? 3 : 2) << j;
            for (int k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
                ax[size_t(p.rowIndices()[k])] += p.values()[k] * x[size_t(j)];
        }
        for (int i = 0; i < c.m; ++i) {
            EXPECT_EQ(activity[size_t(i)], ax[size_t(i)]) << i;
            const double lower = p.lower()[c.n + i], upper = p.upper()[c.n + i];
            const int expected = lower == upper ? 5 : activity[size_t(i)] > upper - 1e-6 ? 2 : 4;
            EXPECT_EQ(rowBasis[size_t(i)], expected) << c.path << " row " << i;
        }
        lines.clear();
        ASSERT_EQ(Tvx_displayResults(m), 0);
        EXPECT_NE(lines.find(" - Dual bound         : "), std::string::npos) << lines;
        Tvx_freeMdl(&m);
    }

    // The command-line front end solves the same file.
    const std::string output = ::testing::TempDir() + "milp_cli_" + std::to_string(::getpid()) + ".txt";
    const std::string command = std::string(TARVEX_PROGRAM) + " " + cases[0].path +
                                " --disable_file_output > " + output + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(" - Num. integer vars. : 5"), std::string::npos) << text;
    EXPECT_NE(text.find("Branch-and-cut method started."), std::string::npos) << text;
    EXPECT_NE(text.find(" - Optimizer status   : OPTIMAL"), std::string::npos) << text;
    EXPECT_NE(text.find(" - Primal objective   : "), std::string::npos) << text;
    for (const Case& c : cases)
        if (!c.path.empty()) std::remove(c.path.c_str());
    std::remove(output.c_str());
}

// ------------------------------------------------------------- loader failures, fresh processes

int doNothing(Tvx_Mdl*, void*, int, void*) { return 0; }

// Solves a small integer model with the given variables in a process where the loader has
// tried nothing yet; exits 0 when the code is `expected`, the model is unchanged, and the model
// without its integer flags still solves as an LP.
[[noreturn]] void solveInFreshProcess(const char* home, const char* path, TvxResult expected) {
    Tvx_Mdl* m = nullptr;
    bool ok = false;
    {
        apitest::HomeGuard installation(apitest::installationHome().c_str());
        ok = Tvx_createMdl(&m) == 0;
    }
    ScopedEnv homeVariable("TARVEX_HOME", home);
    ScopedEnv pathVariable("LIBMILP_PATH", path);
    Tvx_setLogToConsole(m, 0);
    for (int j = 0; j < 2; ++j) ok = ok && Tvx_addCol(m, 0, 3, j + 1, 0, nullptr, nullptr, nullptr, 1) == 0;
    const int cols[] = {0, 1};
    const double ones[] = {1, 1};
    ok = ok && Tvx_addRow(m, 2, 1e30, 2, cols, ones, "r") == 0;
    ok = ok && Tvx_setCallback(m, doNothing, &ok) == 0 && Tvx_setRealParam(m, "MaxTime", 100) == 0;
    ok = ok && Tvx_solveProb(m) == expected;
    if (expected == 0) {
        double objective = 0;
        ok = ok && Tvx_getStatus(m) == ModelStatus::Optimal && Tvx_getRealAttr(m, "PrimalObjVal", &objective) == 0 &&
             objective == 2;
    } else {
        // The model as it was: integrality, costs, parameters and callback.
        int flags[2] = {0, 0};
        double cost = 0, maxTime = 0;
        Tvx_MipCallback callback = nullptr;
        ok = ok && !Tarvo::toModel(m)->result && Tvx_getIntAttrArray(m, "IsInteger", 0, 2, flags) == 0 &&
             flags[0] == 1 && flags[1] == 1;
        ok = ok && Tvx_getRealAttrIndex(m, "Obj", 1, &cost) == 0 && cost == 2;
        ok = ok && Tvx_getRealParam(m, "MaxTime", &maxTime) == 0 && maxTime == 100;
        ok = ok && Tvx_getCallback(m, &callback) == 0 && callback == &doNothing;
        const int zeros[] = {0, 0};
        ok = ok && Tvx_setIntegers(m, 2, cols, zeros) == 0 && Tvx_solveProb(m) == 0 &&
             Tvx_getStatus(m) == ModelStatus::Optimal;
    }
    Tvx_freeMdl(&m);
    std::exit(ok ? 0 : 1);
}

class MilpLoad : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    const std::string fixtures_ = TARVEX_FIXTURE_DIR;
};

TEST_F(MilpLoad, NoVariableGivesEnvNotFound) {
    EXPECT_EXIT(solveInFreshProcess(nullptr, nullptr, -11), ::testing::ExitedWithCode(0),
                "^\\[ERROR\\] Both 'TARVEX_HOME' and 'LIBMILP_PATH' are not defined.\n$");
}

TEST_F(MilpLoad, DirectoriesWithoutTheLibraryAreNamed) {
    const std::string path = fixtures_ + "/customizer";
    EXPECT_EXIT(solveInFreshProcess("/nonexistent/home", path.c_str(), -12), ::testing::ExitedWithCode(0),
                "^\\[ERROR\\] Failed to load tarvexmilp DLL from \n/nonexistent/home/linux64-x86/lib/\n" + path +
                    "\n$");
}

TEST_F(MilpLoad, RelativeDirectoryIsNotSearched) {
    EXPECT_EXIT(solveInFreshProcess(nullptr, "tests/fixtures/milp", -12), ::testing::ExitedWithCode(0),
                "^\\[ERROR\\] Failed to load tarvexmilp DLL from \ntests/fixtures/milp\n$");
}

TEST_F(MilpLoad, LibraryWithoutDestroyEntryIsRefused) {
    const std::string path = fixtures_ + "/milp_no_destroy";
    EXPECT_EXIT(solveInFreshProcess(nullptr, path.c_str(), -12), ::testing::ExitedWithCode(0),
                "^\\[ERROR\\] Failed to load tarvexmilp DLL from \n" + path + "\n$");
}

TEST_F(MilpLoad, NullObjectIsRefused) {
    const std::string path = fixtures_ + "/milp_null";
    EXPECT_EXIT(solveInFreshProcess(nullptr, path.c_str(), -12), ::testing::ExitedWithCode(0),
                "^\\[ERROR\\] Failed to load tarvexmilp DLL from \n" + path + "\n$");
}

TEST_F(MilpLoad, SecondDirectoryLoads) {
    const std::string path = fixtures_ + "/milp";
    EXPECT_EXIT(solveInFreshProcess("/nonexistent/home", path.c_str(), 0), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
