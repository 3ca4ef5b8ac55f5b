#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "solver/BaseFlow.h"
#include "solver/FlowDispatch.h"
#include "solver/Flows.h"
#include "SolverTestSupport.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemFixtures.h"

using namespace Tarvo;
using Tarvo::testing::CapturingLogger;

namespace {

// The objects a run context points to, without the work space (these flows do not use it).
struct FlowRun {
    explicit FlowRun(ProblemData* problem) : slot(problem) {
        ctx.problem = &slot;
        ctx.result = &result;
        ctx.params = &params;
        ctx.control = &control;
        ctx.logger = &logger;
    }
    ProblemData* slot;
    ResultSlot result;
    ParameterTable params;
    RunControl control;
    CapturingLogger logger;
    RunContext ctx;
};

// A transforming module that swaps in a problem of its own and records its steps.
class SwappingModule : public IModule {
public:
    SwappingModule(std::vector<std::string>& log, std::string name, int* alive)
        : log_(log), name_(std::move(name)), alive_(alive) {
        ++*alive_;
    }
    ~SwappingModule() override { --*alive_; }
    void forward(RunContext& ctx) override {
        log_.push_back(name_ + ".forward");
        if (throwInForward) throw TimeLimitException();
        taken_ = *ctx.problem;
        own_ = fixtures::columnsOnly({0.0}, {1.0}, {1.0}).linear();
        *ctx.problem = own_.get();
    }
    void backward(RunContext& ctx) override {
        log_.push_back(name_ + ".backward");
        EXPECT_EQ(*ctx.problem, own_.get());
        *ctx.problem = taken_;
    }
    bool throwInForward = false;

private:
    std::vector<std::string>& log_;
    std::string name_;
    int* alive_;
    ProblemData* taken_ = nullptr;
    std::unique_ptr<ProblemData> own_;
};

// A flow with three presolve modules and a solver step between the presolve and the restores.
class ScriptedFlow : public BaseFlow {
public:
    ScriptedFlow(std::vector<std::string>& log, int* alive) : BaseFlow("Scripted method"), log_(log), alive_(alive) {}
    void configure(RunContext& ctx) override {
        log_.push_back("configure");
        ctx.control->setOptimizerName(name());
    }
    void buildPresolveModules(ParameterTable&) override {
        log_.push_back("build");
        presolveModules[0] = std::make_unique<SwappingModule>(log_, "a", alive_);
        presolveModules[2] = std::make_unique<SwappingModule>(log_, "c", alive_);
        presolveModules[3] = std::make_unique<SwappingModule>(log_, "d", alive_);
        if (failAt) static_cast<SwappingModule&>(*presolveModules[3]).throwInForward = true;
    }
    void solveStage(RunContext& ctx) override {
        log_.push_back("solve:" + std::to_string(appliedCount()));
        restoreDownTo(1, ctx);
        log_.push_back("clean-up");
        restoreApplied(ctx);
    }
    void backward(RunContext& ctx) override { runStandardOrder(ctx); }
    bool failAt = false;

private:
    std::vector<std::string>& log_;
    int* alive_;
};

}  // namespace

TEST(FlowProtocol, StandardOrderRestoresInReverse) {
    auto problem = fixtures::smallLp().linear();
    FlowRun run(problem.get());
    std::vector<std::string> log;
    int alive = 0;
    {
        ScriptedFlow flow(log, &alive);
        static_cast<IModule&>(flow).forward(run.ctx);  // does nothing
        EXPECT_TRUE(log.empty());
        static_cast<IModule&>(flow).backward(run.ctx);
        EXPECT_EQ(alive, 3);  // created modules live until the flow goes
    }
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(run.slot, problem.get());
    const std::vector<std::string> expected = {"configure", "build", "a.forward", "c.forward", "d.forward", "solve:3",
                                               "d.backward", "c.backward", "clean-up", "a.backward"};
    EXPECT_EQ(log, expected);
    const auto& lines = run.logger.lines;
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Model summary.");
    EXPECT_EQ(lines[8], "Presolver started.");
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], "Scripted method started.");
    EXPECT_EQ(lines[12].rfind("Scripted method terminated. Time : ", 0), 0u);
}

TEST(FlowProtocol, ExceptionInPresolveFreesEveryModule) {
    auto problem = fixtures::smallLp().linear();
    FlowRun run(problem.get());
    std::vector<std::string> log;
    int alive = 0;
    {
        ScriptedFlow flow(log, &alive);
        flow.failAt = true;
        EXPECT_THROW(static_cast<IModule&>(flow).backward(run.ctx), TimeLimitException);
        EXPECT_EQ(alive, 3);
    }
    EXPECT_EQ(alive, 0);
    // The slot was left at the module's problem; the caller's problem itself is untouched.
    EXPECT_NE(run.slot, problem.get());
    EXPECT_EQ(problem->numColumns(), 3);
}

TEST(FlowProtocol, InstallPresolverIsRefusedByDefault) {
    std::vector<std::string> log;
    int alive = 0;
    ScriptedFlow flow(log, &alive);
    try {
        flow.installPresolver(31);
        FAIL();
    } catch (const ErrorException& e) {
        EXPECT_EQ(e.resultCode(), -1);
        EXPECT_STREQ(e.what(), "Internal error.");
    }
}

TEST(ModelSummary, HeaderCountsAndRanges) {
    fixtures::LinearParts parts = fixtures::columnsOnly({0.0, -1.0}, {1e20, 4.0}, {0.5, -250.0});
    parts.m = 1;
    parts.rowLower = {-1e101};
    parts.rowUpper = {8.0};
    parts.starts = {0, 1, 2};
    parts.rows = {0, 0};
    parts.values = {3.0, -0.001};
    auto problem = parts.linear();
    FlowRun run(problem.get());
    std::vector<std::string> log;
    int alive = 0;
    ScriptedFlow flow(log, &alive);
    flow.printModelSummary(run.ctx, "");
    flow.printModelSummary(run.ctx, "x");
    const std::vector<std::string> expected = {"Model summary.",
                                               " - Num. variables     : 2",
                                               " - Num. constraints   : 1",
                                               " - Num. nonzeros      : 2",
                                               " - Bound range        : [1.0e+00,1.0e+20]",
                                               " - Objective range    : [5.0e-01,2.5e+02]",
                                               " - Matrix range       : [1.0e-03,3.0e+00]",
                                               ""};
    ASSERT_EQ(run.logger.lines.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(run.logger.lines.begin(), run.logger.lines.begin() + 8), expected);
    EXPECT_EQ(run.logger.lines[8], "Model summary (x).");
    // Without problem data the step refuses to run.
    ProblemData* none = nullptr;
    run.ctx.problem = &none;
    EXPECT_THROW(flow.printModelSummary(run.ctx, ""), ArgumentNullException);
}

TEST(FlowDispatch, ModelTypeAndMethod) {
    struct Case {
        int type, method;
        TvxResult code;
        FlowKind kind;
    };
    const Case cases[] = {
        {0, 0, 0, FlowKind::Simplex},         {0, 1, 0, FlowKind::Simplex},
        {0, -2, 0, FlowKind::Simplex},        {0, 2, 0, FlowKind::InteriorLp},
        {0, -1, 0, FlowKind::AutoConcurrent}, {0, 3, -9011, FlowKind::Simplex},
        {1, -1, 0, FlowKind::InteriorQp},     {1, 2, 0, FlowKind::InteriorQp},
        {1, 0, -9011, FlowKind::Simplex},     {1, 1, -9011, FlowKind::Simplex},
        {2, 2, 0, FlowKind::InteriorConic},   {2, -2, -9011, FlowKind::Simplex},
        {3, 0, 0, FlowKind::InteriorSdp},     {3, -2, 0, FlowKind::InteriorSdp},
        {4, -1, 0, FlowKind::InteriorQcp},    {4, 1, -9011, FlowKind::Simplex},
        {10, 0, 0, FlowKind::MixedInteger},   {10, 2, 0, FlowKind::MixedInteger},
        {5, -1, -9012, FlowKind::Simplex},    {-1, 0, -9012, FlowKind::Simplex},
    };
    for (const Case& c : cases) {
        FlowKind kind = FlowKind::Simplex;
        EXPECT_EQ(selectFlow(c.type, c.method, kind), c.code) << c.type << " " << c.method;
        if (c.code == 0) {
            EXPECT_EQ(kind, c.kind) << c.type << " " << c.method;
        }
    }
}

TEST(FlowDispatch, FlowNames) {
    // Every flow kind has its algorithms now: their runs are tested with the flows.
    EXPECT_EQ(AutoSimplexFlow().name(), "Simplex method");
    EXPECT_EQ(InteriorFlowIps2().name(), "Interior point method");
    EXPECT_EQ(InteriorFlowConicIps().name(), "Interior point method");
    EXPECT_EQ(InteriorFlowSdpIps().name(), "Conic optimization method");
    EXPECT_EQ(MilpFlowBB().name(), "Branch-and-cut method");
    EXPECT_EQ(AutoConcurrentOptimization().name(), "AutoConcurrentOptimization");
}
