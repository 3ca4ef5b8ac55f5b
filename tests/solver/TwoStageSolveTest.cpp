// Two-stage models solved by decomposition ("EnableStochasticLP" 1) against the ordinary
// path, every answer checked from the model itself; and the decomposition module on its own
// for the ways out without a result.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SimplexTestSupport.h"
#include "SolutionCheck.h"
#include "TwoStageModels.h"
#include "api/ApiFixture.h"
#include "solver/FlowCounters.h"
#include "solver/StochasticDecomposition.h"
#include "solver/StochasticPass.h"
#include "core/Exceptions.h"

using namespace Tarvo;

namespace {

constexpr double kInf = DBL_MAX;
constexpr int kTimeLimit = -9001;

std::unique_ptr<ProblemData> toProblem(const twostage::LpArrays& lp) {
    return std::make_unique<ProblemData>(lp.numColumns, lp.numRows, lp.objective.data(), lp.columnUpper.data(),
                                         lp.columnLower.data(), lp.rowUpper.data(), lp.rowLower.data(),
                                         int32_t(lp.values.size()), lp.values.data(), lp.starts.data(),
                                         lp.rows.data(), 0.0);
}

struct Answer {
    int status = -1;
    double objective = NAN;
    bool decomposed = false;
    std::vector<double> x, y;
    std::vector<int> columnCodes, rowCodes;
};

class TwoStageSolve : public apitest::ApiTest {
protected:
    void load(const twostage::LpArrays& lp) {
        Tvx_freeMdl(&model);
        ASSERT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        ASSERT_EQ(Tvx_loadModel(model, lp.numColumns, lp.numRows, lp.starts.data(), lp.rows.data(), lp.values.data(),
                                lp.columnLower.data(), lp.columnUpper.data(), lp.objective.data(), nullptr, 0.0, 1,
                                lp.rowLower.data(), lp.rowUpper.data(), nullptr, nullptr),
                  0);
    }

    // Solves a fresh copy of the model and checks the answer independently: a basic solution
    // with m basic entries, feasible and of the right dual signs.
    Answer solve(const twostage::LpArrays& lp, int stochastic, int threads = 0) {
        Answer a;
        load(lp);
        EXPECT_EQ(Tvx_setIntParam(model, "EnableStochasticLP", stochastic), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "NumThreads", threads), 0);
        const int64_t before = simplexFlowCounters().decomposedSolves;
        EXPECT_EQ(Tvx_solveProb(model), 0);
        a.decomposed = simplexFlowCounters().decomposedSolves > before;
        a.status = Tvx_getStatus(model);
        if (a.status != 1) return a;
        Tvx_getRealAttr(model, "PrimalObjVal", &a.objective);
        const int n = lp.numColumns, m = lp.numRows;
        a.x.resize(size_t(n));
        a.y.resize(size_t(m));
        a.columnCodes.resize(size_t(n));
        a.rowCodes.resize(size_t(m));
        EXPECT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, a.x.data()), 0);
        EXPECT_EQ(Tvx_getRealAttrArray(model, "DualSoln", 0, m, a.y.data()), 0);
        EXPECT_EQ(Tvx_getIntAttrArray(model, "ColBasis", 0, n, a.columnCodes.data()), 0);
        EXPECT_EQ(Tvx_getIntAttrArray(model, "RowBasis", 0, m, a.rowCodes.data()), 0);
        const std::unique_ptr<ProblemData> p = toProblem(lp);
        const solutioncheck::Violations v = solutioncheck::measure(*p, a.x, a.y, a.columnCodes, a.rowCodes);
        EXPECT_LE(v.columnBound, 1e-6);
        EXPECT_LE(v.rowSide, 1e-6);
        EXPECT_LE(v.nonbasicOff, 1e-6);
        EXPECT_LE(v.dualSign, 1e-6);
        EXPECT_EQ(v.basicCount, m);
        return a;
    }

    // The decomposition's answer against the ordinary path's.
    void compare(const twostage::Options& options) { compare(twostage::makeModel(options)); }
    void compare(const twostage::LpArrays& lp) {
        const Answer ordinary = solve(lp, 0);
        const Answer decomposed = solve(lp, 1);
        ASSERT_EQ(ordinary.status, 1);
        ASSERT_EQ(decomposed.status, 1);
        EXPECT_FALSE(ordinary.decomposed);
        EXPECT_TRUE(decomposed.decomposed);
        EXPECT_NEAR(decomposed.objective, ordinary.objective, 1e-7 * std::fabs(ordinary.objective));
    }
};

TEST_F(TwoStageSolve, FirstStageLastMatchesTheOrdinaryPath) {
    twostage::Options options;
    options.firstStageLast = true;
    compare(options);
}

TEST_F(TwoStageSolve, UnboundedFirstStageGetsAnExplicitBlock) {
    twostage::Options options;
    options.firstStageUnbounded = true;
    compare(options);
}

TEST_F(TwoStageSolve, IncompleteRecourseThroughFeasibilityCuts) {
    twostage::Options options;
    options.completeRecourse = false;
    options.firstStageLast = true;
    compare(options);
}

// Blocks tied by linking rows (with ranged rows and boxed columns) are solved through the
// model's dual; the answer comes back in the model's own terms: values, row duals and a
// basis checked independently (m basic entries, feasible, dual signs).
TEST_F(TwoStageSolve, LinkingRowsThroughTheDual) { compare(twostage::makeLinkingRowModel(twostage::Options())); }

// The split form (every scenario with its own first-stage copies, tied by zero-slack
// equalities) is solved through the merged problem; copies, ties and slacks come back with
// values, duals and codes that pass the same independent checks.
TEST_F(TwoStageSolve, SplitFormThroughTheMergedProblem) { compare(twostage::makeSplitModel(twostage::Options())); }

// Ctrl-C pressed while the blocks of the first pass are being solved ends the solve with its
// code in every form the decomposition takes, on one thread and on several: no block pass
// after it, no finishing crossover and no ordinary path (no engine run on anything near the
// model's size), the model's data as it was.
TEST_F(TwoStageSolve, CtrlCInTheBlockSolvesEndsTheRun) {
    twostage::Options firstLast;
    firstLast.firstStageLast = true;
    const std::pair<const char*, twostage::LpArrays> forms[] = {
        {"first-stage columns", twostage::makeModel(firstLast)},
        {"linking rows, through the dual", twostage::makeLinkingRowModel(twostage::Options())},
        {"split form, through the merged problem", twostage::makeSplitModel(twostage::Options())},
    };
    for (const auto& [name, lp] : forms) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(name) + ", threads " + std::to_string(threads));
            load(lp);
            ASSERT_EQ(Tvx_setIntParam(model, "EnableStochasticLP", 1), 0);
            ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", threads), 0);
            const int32_t small = std::min(lp.numRows, lp.numColumns) / 10;
            simplextest::CtrlCAtDualRun press(40);
            EXPECT_EQ(Tvx_solveProb(model), -9002);
            ASSERT_TRUE(press.pressed);
            EXPECT_LT(press.pressedOn, small) << "pressed outside the block solves";
            // Only the blocks already being solved on the other threads go on (a dual and a
            // primal run each).
            EXPECT_LE(press.runsAfter, 2 * threads) << "block solves went on after the press";
            EXPECT_LT(press.largestAfter, small) << "a solve of the whole model ran after the press";
            EXPECT_FALSE(press.crossoverAfter);
            EXPECT_FALSE(isCtrlCPressed());
            EXPECT_EQ(Tvx_getNumRows(model), lp.numRows);
            EXPECT_EQ(Tvx_getNumCols(model), lp.numColumns);
        }
    }
}

// The log says whether the decomposition ran, in which form, or why not.
TEST_F(TwoStageSolve, TheLogSaysWhetherTheDecompositionRan) {
    twostage::Options few;
    few.scenarios = 20;
    twostage::LpArrays unlike = twostage::makeModel(twostage::Options());
    // One recourse coefficient of scenario 7 differs: the blocks are no longer identical.
    unlike.values[size_t(unlike.starts[size_t(twostage::kFirstColumns + 7 * twostage::kBlockColumns)])] *= 1.5;
    const struct {
        const char* what;
        twostage::LpArrays lp;
        int presolve;
        bool decomposed;
        const char* line;
        int method = -1;
    } cases[] = {
        {"first-stage columns", twostage::makeModel(twostage::Options()), -1, true,
         "Two-stage decomposition: 300 identical blocks of 10 rows and 20 columns tied by 5 first-stage columns."},
        {"linking rows", twostage::makeLinkingRowModel(twostage::Options()), -1, true,
         "Two-stage decomposition: 300 identical blocks tied by linking rows, solved through the model's LP dual."},
        {"split form", twostage::makeSplitModel(twostage::Options()), -1, true,
         "Two-stage decomposition: 300 identical blocks in split form, solved through their merged problem."},
        {"20 scenarios", twostage::makeModel(few), -1, false,
         "Two-stage decomposition not applied: the density (nonzeros + 1) / ((rows + 1)(columns + 1)) = 1.23e-02 is "
         "above 1.00e-03."},
        {"blocks that differ", unlike, -1, false,
         "Two-stage decomposition not applied: no 300 identical blocks holding 60% of the entries, tied by "
         "first-stage columns or by linking rows, were found."},
        {"no presolve", twostage::makeModel(twostage::Options()), 0, false,
         "Two-stage decomposition not applied: it runs on the presolve path, and the model is solved without presolve "
         "(\"Presolve\" 0)."},
        {"interior point", twostage::makeModel(twostage::Options()), -1, false,
         "Two-stage decomposition not applied: it runs in the simplex flow, and the model is solved by the "
         "interior-point method (\"Method\" 2).",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.lp);
        std::string lines;
        Tvx_setLogCallback(model, apitest::collectLine, &lines);
        ASSERT_EQ(Tvx_setIntParam(model, "EnableStochasticLP", 1), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Presolve", c.presolve), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Method", c.method), 0);
        const int64_t before = simplexFlowCounters().decomposedSolves;
        ASSERT_EQ(Tvx_solveProb(model), 0);
        EXPECT_EQ(Tvx_getStatus(model), 1);
        EXPECT_EQ(simplexFlowCounters().decomposedSolves > before, c.decomposed);
        EXPECT_NE(lines.find(std::string(c.line) + "\n"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("without an optimal answer"), std::string::npos) << lines;
    }
}

TEST_F(TwoStageSolve, TinyTimeLimitLeavesTheModelsProblem) {
    twostage::Options options;
    options.firstStageLast = true;
    const twostage::LpArrays lp = twostage::makeModel(options);
    load(lp);
    ASSERT_EQ(Tvx_setIntParam(model, "EnableStochasticLP", 1), 0);
    ASSERT_EQ(Tvx_setRealParam(model, "MaxTime", 1e-6), 0);
    EXPECT_EQ(Tvx_solveProb(model), kTimeLimit);
}

// The module on its own: a time limit leaves backward with the run's own
// problem back in place (the module then owns nothing of the run's).
TEST(TwoStageModule, TimeLimitRestoresTheRunsProblem) {
    twostage::Options options;
    options.firstStageLast = true;
    simplextest::SimplexRun run(toProblem(twostage::makeModel(options)));
    ProblemData* own = run.problem.get();
    const std::unique_ptr<ProblemData> before = own->clone();
    run.params.setDoubleByName("MaxTime", 1e-9);
    {
        ModulePtr module = makeTwoStageDecomposition(run.ctx());
        ASSERT_TRUE(module);
        module->forward(run.ctx());
        EXPECT_NE(*run.ctx().problem, own);
        EXPECT_THROW(module->backward(run.ctx()), TimeLimitException);
        EXPECT_EQ(*run.ctx().problem, own);
        EXPECT_FALSE(*run.ctx().result);
    }
    // The module is gone and the run's problem is intact.
    ASSERT_EQ(own->numNonzeros(), before->numNonzeros());
    for (int32_t k = 0; k < own->numColumns() + own->numRows(); ++k) {
        ASSERT_EQ(own->lower()[k], before->lower()[k]);
        ASSERT_EQ(own->upper()[k], before->upper()[k]);
    }
}

// K = 2 blocks: x0 (cost -1, no upper bound) is bounded only by block 1, so the master
// stays unbounded with block 0 stated explicitly and no block can be added after it.
TEST(TwoStageModule, SecondUnboundedMasterGivesNoResult) {
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 3;
    p.objective = {-1.0, 0.0, 0.0};
    p.columnLower = {0.0, 0.0, 0.0};
    p.columnUpper = {kInf, 1.0, 1.0};
    p.rowLower = {0.0, -kInf, -kInf};
    p.rowUpper = {kInf, 5.0, 5.0};
    // x0 in rows 0 (1), 1 (-1), 2 (1); y_k in row 1 + k.
    p.starts = {0, 3, 4, 5};
    p.rows = {0, 1, 2, 1, 2};
    p.values = {1.0, -1.0, 1.0, 1.0, 1.0};
    simplextest::SimplexRun run(p.linear());
    std::unique_ptr<StochasticDecomposition> module =
        createStochasticDecomposition(*run.problem, BlockShape{1, 1, 1, 1, 2}, nullptr, nullptr, 10);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->cutGroups, 2);
    module->forward(run.ctx());
    module->backward(run.ctx());
    EXPECT_EQ(module->explicitBlocks, 1);
    EXPECT_FALSE(*run.ctx().result);
    EXPECT_EQ(*run.ctx().problem, run.problem.get());
}

// The library's engines, with the dual ray of every run's result dropped: infeasible blocks
// then come without a certificate.
class RaylessEngines : public SimplexEngineSet {
public:
    explicit RaylessEngines(std::shared_ptr<SimplexEngineSet> library) : library_(std::move(library)) {}
    void solvePrimal(RunContext& ctx, ParameterTable& params, const RunLabel& label, double scale,
                     PrimalPricingKind pricing) override {
        const DropRay drop{ctx, infeasibleWithoutRay};
        library_->solvePrimal(ctx, params, label, scale, pricing);
    }
    void solveDual(RunContext& ctx, const RunLabel& label, double scale) override {
        const DropRay drop{ctx, infeasibleWithoutRay};
        library_->solveDual(ctx, label, scale);
    }
    bool hasCrossover() const override { return library_->hasCrossover(); }
    void crossover(RunContext& ctx, const RunLabel& label, int variant) override {
        library_->crossover(ctx, label, variant);
    }

    std::atomic<int> infeasibleWithoutRay{0};  // block solves run on worker threads

private:
    // Every engine run ends by an exception: the ray goes when the run is left either way.
    struct DropRay {
        ~DropRay() {
            ModelResult* r = ctx.currentResult();
            if (!r || !r->dualRay) return;
            r->dualRay.reset();
            if (r->status == ModelStatus::Infeasible) ++count;
        }
        RunContext& ctx;
        std::atomic<int>& count;
    };
    std::shared_ptr<SimplexEngineSet> library_;
};

// K = 2 blocks tied by x in [0, 10] (cost 1): block 0 is y0 - x <= -1 (y0 in [0, 5], cost
// 0), infeasible while x < 1; block 1 is y1 - x <= 0 (y1 in [0, 5], cost -2). Optimum x = 5,
// y1 = 5, objective -5. The first master puts x at 0, so block 0 is infeasible in the first
// pass: without a dual ray it only marks its group, block 1's cut moves x, and the solve
// reaches the optimum with optimality cuts alone; with the ray it also adds a feasibility cut.
TEST(TwoStageModule, InfeasibleBlockWithoutARayOnlyMarksItsGroup) {
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 3;
    p.objective = {1.0, 0.0, -2.0};
    p.columnLower = {0.0, 0.0, 0.0};
    p.columnUpper = {10.0, 5.0, 5.0};
    p.rowLower = {-kInf, -kInf, -kInf};
    p.rowUpper = {10.0, -1.0, 0.0};
    p.starts = {0, 3, 4, 5};
    p.rows = {0, 1, 2, 1, 2};
    p.values = {1.0, -1.0, -1.0, 1.0, 1.0};
    for (bool rays : {false, true}) {
        auto spy = std::make_shared<RaylessEngines>(currentSimplexEngines());
        const std::shared_ptr<SimplexEngineSet> previous = rays ? nullptr : setSimplexEngines(spy);
        simplextest::SimplexRun run(p.linear());
        std::unique_ptr<StochasticDecomposition> module =
            createStochasticDecomposition(*run.problem, BlockShape{1, 1, 1, 1, 2}, nullptr, nullptr, 10);
        ASSERT_TRUE(module);
        module->forward(run.ctx());
        module->backward(run.ctx());
        if (!rays) setSimplexEngines(previous);
        EXPECT_EQ(spy->infeasibleWithoutRay > 0, !rays);
        EXPECT_EQ(module->statistics.feasibilityCuts, rays ? 1 : 0) << rays;
        EXPECT_GT(module->statistics.optimalityCuts, 0) << rays;
        EXPECT_EQ(module->explicitBlocks, 0) << rays;
        ASSERT_TRUE(*run.ctx().result) << rays;
        const ModelResult& r = **run.ctx().result;
        EXPECT_EQ(r.status, ModelStatus::Optimal) << rays;
        EXPECT_NEAR(r.primal[0], 5.0, 1e-9) << rays;
        EXPECT_NEAR(r.primal[2], 5.0, 1e-9) << rays;
        EXPECT_LE(r.primal[1], 4.0 + 1e-9) << rays;
    }
}

// What the decomposition did on its way: an explicit block for an unbounded first stage,
// feasibility cuts without complete recourse.
TEST(TwoStageModule, ExplicitBlocksAndFeasibilityCuts) {
    struct Case {
        const char* name;
        bool unbounded, complete;
        int32_t explicitBlocks;
        bool feasibilityCuts;
    } cases[] = {
        {"unbounded first stage", true, true, 1, false},
        {"incomplete recourse", false, false, 0, true},
    };
    for (const Case& c : cases) {
        twostage::Options options;
        options.scenarios = 40;
        options.firstStageUnbounded = c.unbounded;
        options.completeRecourse = c.complete;
        simplextest::SimplexRun run(toProblem(twostage::makeModel(options)));
        std::unique_ptr<StochasticDecomposition> decomposition = createStochasticDecomposition(
            *run.problem, BlockShape{twostage::kFirstColumns, twostage::kFirstRows, twostage::kBlockColumns,
                                     twostage::kBlockRows, options.scenarios},
            nullptr, nullptr, 10);
        ASSERT_TRUE(decomposition) << c.name;
        decomposition->forward(run.ctx());
        decomposition->backward(run.ctx());
        EXPECT_EQ(decomposition->explicitBlocks, c.explicitBlocks) << c.name;
        EXPECT_EQ(decomposition->statistics.feasibilityCuts > 0, c.feasibilityCuts) << c.name;
        EXPECT_GT(decomposition->statistics.optimalityCuts, 0) << c.name;
        ASSERT_TRUE(*run.ctx().result) << c.name;
        EXPECT_EQ((*run.ctx().result)->status, ModelStatus::Optimal) << c.name;
    }
}

// The final check of the assembled point: how far from complementary its worst entry is.
TEST(TwoStageModule, AssembledPointVerdicts) {
    fixtures::LinearParts p = simplextest::oneRow(1.0, kInf);
    std::unique_ptr<ProblemData> problem = p.linear();
    ParameterTable params;
    struct Case {
        double x0, reducedCost;
        AssembledPoint verdict;
    } cases[] = {
        {0.0, 1.0, AssembledPoint::Complementary},  // at its bound
        {0.5, 0.0, AssembledPoint::Complementary},  // no reduced cost
        {0.005, 1.0, AssembledPoint::Rough},
        {0.02, 1.0, AssembledPoint::Rejected},
        {9.995, -3.0, AssembledPoint::Rough},        // near the upper bound
    };
    for (const Case& c : cases) {
        std::unique_ptr<ModelResult> point = makeSlackBasisResult(*problem, params);
        point->primal[0] = c.x0;
        point->dual[0] = c.reducedCost;
        point->primal[2] = 5.0;  // the row far from its bound, dual 0
        EXPECT_EQ(judgeAssembledPoint(*problem, *point), c.verdict) << c.x0;
    }
    // A free entry counts at distance 1: its dual alone decides.
    p.columnLower[1] = -kInf;
    p.columnUpper[1] = kInf;
    std::unique_ptr<ProblemData> free = p.linear();
    std::unique_ptr<ModelResult> point = makeSlackBasisResult(*free, params);
    point->primal[2] = 5.0;
    point->dual[1] = 0.005;
    EXPECT_EQ(judgeAssembledPoint(*free, *point), AssembledPoint::Rough);
    // The rough point's crossover runs variant 1, except at exactly 1259121 columns.
    EXPECT_EQ(crossoverVariant(true, 6005), 1);
    EXPECT_EQ(crossoverVariant(true, 1259121), 0);
    EXPECT_EQ(crossoverVariant(false, 6005), 0);
}

// The blocks are dealt once to a fixed set of chains, each solved in a fixed order on its own
// warm solver, and the per-block outputs (dual objectives, feasibility cuts) are combined in
// block order, so the answer is the same bit for bit whatever the number of threads. 40
// scenarios with the first stage placed last: complete recourse and incomplete recourse
// (feasibility cuts, blocks skipped after an infeasible one of their group), each on 1, 2, 3
// (chains dealt unevenly to the threads) and 8 threads.
TEST(TwoStageModule, ResultsDoNotDependOnTheThreadCount) {
    for (const bool complete : {true, false}) {
        twostage::Options options;
        options.scenarios = 40;
        options.firstStageLast = true;
        options.completeRecourse = complete;
        const twostage::LpArrays lp = twostage::makeModel(options);
        std::unique_ptr<ModelResult> first;
        DecompositionStatistics firstStatistics;
        for (int threads : {1, 2, 3, 8}) {
            simplextest::SimplexRun run(toProblem(lp));
            run.params.setGeneralInt(GenInt::NumThreads, threads);
            std::unique_ptr<StochasticDecomposition> module = createStochasticDecomposition(
                *run.problem,
                BlockShape{lp.firstStageColumns, lp.firstStageRows, lp.columnsPerBlock, lp.rowsPerBlock, lp.blocks},
                lp.rowOrder.data(), lp.columnOrder.data(), 10);
            ASSERT_TRUE(module);
            module->forward(run.ctx());
            module->backward(run.ctx());
            ASSERT_TRUE(*run.ctx().result) << complete << " " << threads;
            std::unique_ptr<ModelResult> r = std::move(*run.ctx().result);
            ASSERT_EQ(r->status, ModelStatus::Optimal) << complete << " " << threads;
            EXPECT_EQ(module->statistics.threads, threads);
            if (!first) {
                first = std::move(r);
                firstStatistics = module->statistics;
                EXPECT_EQ(firstStatistics.feasibilityCuts > 0, !complete);
                continue;
            }
            EXPECT_EQ(r->primal, first->primal) << complete << " " << threads;
            EXPECT_EQ(r->dual, first->dual) << complete << " " << threads;
            EXPECT_EQ(r->basis, first->basis) << complete << " " << threads;
            EXPECT_EQ(module->statistics.passes, firstStatistics.passes) << complete << " " << threads;
            EXPECT_EQ(module->statistics.iterations, firstStatistics.iterations) << complete << " " << threads;
            EXPECT_EQ(module->statistics.feasibilityCuts, firstStatistics.feasibilityCuts) << complete << " " << threads;
        }
    }
}

// A stop of the run inside the finishing crossover or primal simplex ends backward at once with
// its own exception and the run's own problem back; a numerical failure there only leaves no
// result, for the flow to solve the model its ordinary way.
TEST(TwoStageModule, StopsInTheFinishingSolvesEndTheRun) {
    struct Case {
        const char* name;
        bool inPrimal;  // false: in the crossover
        std::function<void()> raise;
        int code;  // 0: no exception leaves backward
    };
    const Case cases[] = {
        {"Ctrl-C in the crossover", false, [] { throw CtrlCException(); }, -9002},
        {"time limit in the crossover", false, [] { throw TimeLimitException(); }, -9001},
        {"peer's stop in the crossover", false, [] { throw ConOptimizationTeminationException(); }, -9501},
        {"Ctrl-C in the primal simplex", true, [] { throw CtrlCException(); }, -9002},
        {"iteration limit in the primal simplex", true, [] { throw IterationLimitException(); }, -9000},
        {"numerical failure in the crossover", false, [] { throw SimplexVertexException(); }, 0},
        {"numerical failure in the primal simplex", true, [] { throw SimplexHistoryException(); }, 0},
    };
    twostage::Options options;
    options.scenarios = 40;
    options.firstStageLast = true;
    const twostage::LpArrays lp = twostage::makeModel(options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simplextest::SimplexRun run(toProblem(lp));
        std::unique_ptr<StochasticDecomposition> module = createStochasticDecomposition(
            *run.problem, BlockShape{lp.firstStageColumns, lp.firstStageRows, lp.columnsPerBlock, lp.rowsPerBlock, lp.blocks},
            lp.rowOrder.data(), lp.columnOrder.data(), 10);
        ASSERT_TRUE(module);
        simplextest::InstalledHooks hooks;
        bool finishing = false;  // the block solves run the primal simplex too
        if (c.inPrimal) {
            // The crossover runs and reports a primal infeasibility, so the primal simplex runs
            // after it, and fails.
            hooks->afterCrossover = [&](RunContext& ctx) {
                (*ctx.result)->numPrimalInfeasibilities = 1;
                finishing = true;
            };
            hooks->beforePrimal = [&](RunContext&) {
                if (finishing) c.raise();
            };
        } else {
            hooks->beforeCrossover = [&](RunContext&) { c.raise(); };
        }
        module->forward(run.ctx());
        int code = 0;
        try {
            module->backward(run.ctx());
        } catch (const SolverBaseException& e) {
            code = e.resultCode();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(*run.ctx().problem, run.problem.get());
        EXPECT_FALSE(*run.ctx().result);
    }
}

// The failure that decides a pass: a stop of the run from any chain before the lowest failing
// block, so that a block that merely failed to reach an answer cannot hide a Ctrl-C.
TEST(TwoStageModule, AStopOfTheRunDecidesThePass) {
    ParameterTable table;
    SolverLogger logger;
    std::vector<BlockChain> chains;
    for (int c = 0; c < 3; ++c) chains.emplace_back(table, logger, 1, 4);
    EXPECT_EQ(decidingFailure(chains), nullptr);
    chains[0].failedBlock = 3;  // no answer, no exception
    chains[1].failedBlock = 7;
    chains[1].error = std::make_exception_ptr(CtrlCException());
    chains[2].failedBlock = 5;
    chains[2].error = std::make_exception_ptr(SimplexHistoryException());
    EXPECT_EQ(decidingFailure(chains), &chains[1]);
    chains[1].failedBlock = INT32_MAX;
    chains[1].error = nullptr;
    EXPECT_EQ(decidingFailure(chains), &chains[0]);
}

// The block solves of a decomposed solve as the engines see them: each dual simplex run of a
// block-sized problem is recorded with the block it solves (told by its costs), the solver it
// runs on (the chain's own problem copy), whether it starts warm (the solver's warm-start word
// non-zero: the basis, and with it the factor, of the block solved before) and the pass it
// belongs to (the passes are told apart by the master's runs between them).
class BlockRunSpy {
public:
    struct Run {
        const ProblemData* solver;
        int32_t block;
        bool warm;
        int32_t pass;
    };

    // Block k's costs are costs[k * columns, (k + 1) * columns).
    BlockRunSpy(int32_t rows, int32_t columns, std::vector<double> costs)
        : rows_(rows), columns_(columns), costs_(std::move(costs)) {
        hooks_->beforeDual = [this](RunContext& ctx) {
            const ProblemData& p = ctx.currentProblem();
            const std::lock_guard<std::mutex> lock(mutex_);
            if (p.numRows() != rows_ || p.numColumns() != columns_) {
                masterSeen_ = true;
                return;
            }
            if (masterSeen_) ++pass_;
            masterSeen_ = false;
            runs.push_back({&p, blockOf(p), ctx.params->spxInt(SpxInt::SetupFlags).value != 0, pass_});
        };
    }

    // The runs of each solver in their order (solvers in the order of their first run).
    std::vector<std::vector<Run>> bySolver() const {
        std::vector<std::vector<Run>> out;
        std::map<const ProblemData*, size_t> index;
        for (const Run& run : runs) {
            auto [at, added] = index.emplace(run.solver, out.size());
            if (added) out.emplace_back();
            out[at->second].push_back(run);
        }
        return out;
    }

    std::vector<Run> runs;

private:
    int32_t blockOf(const ProblemData& p) const {
        for (size_t k = 0; k * size_t(columns_) < costs_.size(); ++k)
            if (std::equal(p.objective(), p.objective() + columns_, costs_.begin() + ptrdiff_t(k) * columns_))
                return int32_t(k);
        return -1;
    }

    simplextest::InstalledHooks hooks_;
    std::mutex mutex_;
    int32_t rows_, columns_;
    std::vector<double> costs_;
    bool masterSeen_ = false;
    int32_t pass_ = 0;
};

// Each chain solves its blocks in the order they were dealt to it, on its own solver, every
// block but the chain's first warm from the one before it, whatever the number of threads:
// in the first pass a chain starts cold once; with the blocks' costs alike, never again.
TEST(TwoStageModule, ChainsSolveTheirBlocksInOrderWarmFromTheBlockBefore) {
    for (const bool sameCosts : {false, true}) {
        twostage::Options options;
        options.scenarios = 40;
        options.firstStageLast = true;
        options.sameCosts = sameCosts;
        const twostage::LpArrays lp = twostage::makeModel(options);
        std::vector<double> costs;  // block by block, in block order
        for (int32_t k = 0; k < lp.blocks; ++k)
            for (int32_t j = 0; j < lp.columnsPerBlock; ++j)
                costs.push_back(lp.objective[size_t(lp.columnOrder[size_t(lp.firstStageColumns + k * lp.columnsPerBlock + j)])]);
        // Cut group g holds the blocks k with k mod 10 = g; the chains take them group by group.
        std::vector<std::vector<int32_t>> groups(10);
        for (int32_t k = 0; k < lp.blocks; ++k) groups[size_t(k % 10)].push_back(k);
        const std::vector<std::vector<int32_t>> dealt = dealBlocksToChains(groups, blockChainCount(lp.blocks));
        ASSERT_EQ(dealt.size(), 16u);
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::string(sameCosts ? "same costs" : "costs differ") + ", threads " + std::to_string(threads));
            simplextest::SimplexRun run(toProblem(lp));
            run.params.setGeneralInt(GenInt::NumThreads, threads);
            std::unique_ptr<StochasticDecomposition> module = createStochasticDecomposition(
                *run.problem,
                BlockShape{lp.firstStageColumns, lp.firstStageRows, lp.columnsPerBlock, lp.rowsPerBlock, lp.blocks},
                lp.rowOrder.data(), lp.columnOrder.data(), 10);
            ASSERT_TRUE(module);
            BlockRunSpy spy(lp.rowsPerBlock, lp.columnsPerBlock, costs);
            module->forward(run.ctx());
            module->backward(run.ctx());
            ASSERT_TRUE(*run.ctx().result);
            ASSERT_EQ((*run.ctx().result)->status, ModelStatus::Optimal);
            ASSERT_EQ(module->explicitBlocks, 0);
            EXPECT_EQ(module->statistics.chains, 16);
            EXPECT_GT(module->statistics.passes, 1);

            const std::vector<std::vector<BlockRunSpy::Run>> solvers = spy.bySolver();
            EXPECT_EQ(solvers.size(), dealt.size()) << "one solver per chain";
            std::vector<std::vector<int32_t>> firstPass;
            int cold = 0;
            for (const std::vector<BlockRunSpy::Run>& chain : solvers) {
                std::vector<int32_t> blocks;
                for (const BlockRunSpy::Run& r : chain) {
                    if (r.pass == chain.front().pass) {
                        blocks.push_back(r.block);
                        EXPECT_EQ(r.warm, blocks.size() > 1) << "block " << r.block << " of the first pass";
                    }
                    cold += !r.warm;
                }
                firstPass.push_back(blocks);
            }
            std::sort(firstPass.begin(), firstPass.end());
            std::vector<std::vector<int32_t>> expected = dealt;
            std::sort(expected.begin(), expected.end());
            if (sameCosts) {
                EXPECT_EQ(cold, 16) << "a block started cold after the first pass";
            } else {
                EXPECT_EQ(firstPass, expected);
            }
        }
    }
}

// 17 blocks y_k - x <= b_k (y_k in [0, 5], cost -(2 + k/100)) tied by x in [0, 10] (cost 1),
// in one cut group: 16 chains, the last holding blocks 15 and 16. Block 15 (b = -1) is
// infeasible while x < 1, which the first master allows: in the first pass its chain skips
// block 16, which is solved from the second pass on, once the feasibility cut moved x.
TEST(TwoStageModule, ABlockAfterAnInfeasibleOneOfItsGroupIsSkippedInThePass) {
    constexpr int32_t K = 17;
    fixtures::LinearParts p;
    p.n = 1 + K;
    p.m = 1 + K;
    p.objective = {1.0};
    p.columnLower.assign(size_t(p.n), 0.0);
    p.columnUpper = {10.0};
    p.rowLower.assign(size_t(p.m), -kInf);
    p.rowUpper = {10.0};
    p.starts = {0};
    p.rows.push_back(0);
    p.values.push_back(1.0);
    for (int32_t k = 0; k < K; ++k) {
        p.rows.push_back(1 + k);
        p.values.push_back(-1.0);
    }
    p.starts.push_back(int32_t(p.rows.size()));
    std::vector<double> costs;
    for (int32_t k = 0; k < K; ++k) {
        costs.push_back(-(2.0 + k / 100.0));
        p.objective.push_back(costs.back());
        p.columnUpper.push_back(5.0);
        p.rowUpper.push_back(k == 15 ? -1.0 : 0.0);
        p.rows.push_back(1 + k);
        p.values.push_back(1.0);
        p.starts.push_back(int32_t(p.rows.size()));
    }
    EXPECT_EQ(dealBlocksToChains({[] {
                                     std::vector<int32_t> all(K);
                                     for (int32_t k = 0; k < K; ++k) all[size_t(k)] = k;
                                     return all;
                                 }()},
                                 blockChainCount(K))
                  .back(),
              (std::vector<int32_t>{15, 16}));
    simplextest::SimplexRun run(p.linear());
    const double optimum = simplextest::storedOptimum(*run.problem);
    std::unique_ptr<StochasticDecomposition> module =
        createStochasticDecomposition(*run.problem, BlockShape{1, 1, 1, 1, K}, nullptr, nullptr, 1);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->cutGroups, 1);
    BlockRunSpy spy(1, 1, costs);
    module->forward(run.ctx());
    module->backward(run.ctx());
    ASSERT_TRUE(*run.ctx().result);
    const ModelResult& r = **run.ctx().result;
    ASSERT_EQ(r.status, ModelStatus::Optimal);
    double objective = 0.0;
    for (int32_t j = 0; j < p.n; ++j) objective += p.objective[size_t(j)] * r.primal[size_t(j)];
    EXPECT_NEAR(objective, optimum, 1e-9 * std::fabs(optimum));
    EXPECT_EQ(module->statistics.feasibilityCuts, 1);

    const int32_t firstPass = spy.runs.front().pass;
    std::vector<int32_t> solvedFirst, lastChain;
    for (const BlockRunSpy::Run& run : spy.runs)
        if (run.pass == firstPass) solvedFirst.push_back(run.block);
    std::sort(solvedFirst.begin(), solvedFirst.end());
    std::vector<int32_t> allButTheLast(K - 1);
    for (int32_t k = 0; k < K - 1; ++k) allButTheLast[size_t(k)] = k;
    EXPECT_EQ(solvedFirst, allButTheLast) << "block 16 solved after block 15 was found infeasible";
    const bool sixteenLater = std::any_of(spy.runs.begin(), spy.runs.end(),
                                          [&](const BlockRunSpy::Run& run) { return run.block == 16; });
    EXPECT_TRUE(sixteenLater);
}

// Every chain holds a table, a solver and work arrays: a huge "NumThreads" runs one thread
// per implicit block, not billions.
TEST(TwoStageModule, ThreadsAreCappedAtTheImplicitBlocks) {
    twostage::Options options;
    options.scenarios = 4;
    const twostage::LpArrays lp = twostage::makeModel(options);
    simplextest::SimplexRun run(toProblem(lp));
    run.params.setGeneralInt(GenInt::NumThreads, 2147483647);
    std::unique_ptr<StochasticDecomposition> module = createStochasticDecomposition(
        *run.problem, BlockShape{lp.firstStageColumns, lp.firstStageRows, lp.columnsPerBlock, lp.rowsPerBlock, 4},
        nullptr, nullptr, 10);
    ASSERT_TRUE(module);
    module->forward(run.ctx());
    module->backward(run.ctx());
    EXPECT_EQ(module->statistics.threads, 4 - module->explicitBlocks);
    ASSERT_TRUE(*run.ctx().result);
    EXPECT_EQ((*run.ctx().result)->status, ModelStatus::Optimal);
}

}  // namespace
