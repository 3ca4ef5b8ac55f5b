#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SimplexTestSupport.h"
#include "simplex/BlockPartition.h"
#include "solver/SimplexModules.h"
#include "solver/SolutionPolishing.h"
#include "io/MpsProblemData.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

// n columns and m rows with one entry `a` per column (rows taken in turn).
std::unique_ptr<ProblemData> sized(int32_t n, int32_t m, double a) {
    fixtures::LinearParts p;
    p.n = n;
    p.m = m;
    p.objective.assign(size_t(n), 1.0);
    p.columnLower.assign(size_t(n), 0.0);
    p.columnUpper.assign(size_t(n), 1.0);
    p.rowLower.assign(size_t(m), -fixtures::kInf);
    p.rowUpper.assign(size_t(m), 1.0);
    for (int32_t j = 0; j < n; ++j) {
        p.rows.push_back(j % m);
        p.values.push_back(j == 0 ? a : 1.0);
        p.starts.push_back(j + 1);
    }
    return p.linear();
}

TEST(SolutionPolishing, SizeAndCoefficientGate) {
    struct Case {
        int32_t n, m;
        double a;
        int32_t status, target;
        bool applies;
    } cases[] = {
        {2000, 1000, 1.0, ModelStatus::Optimal, 0, true},   {2001, 1000, 1.0, ModelStatus::Optimal, 0, false},
        {20, 10, 5.0, ModelStatus::Optimal, 0, true},       {20, 10, -5.0, ModelStatus::Optimal, 0, true},
        {20, 10, 5.000001, ModelStatus::Optimal, 0, false}, {20, 10, 1.0, ModelStatus::SubOptimal, 0, false},
        {20, 10, 1.0, ModelStatus::Optimal, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n + c.m) + " " + std::to_string(c.a));
        SimplexRun run(sized(c.n, c.m, c.a));
        run.makeResult(c.status);
        run.params.intDef(kGeneralGroup, GenInt::SolutionTarget).value = c.target;
        EXPECT_EQ(polishingApplies(*run.problem, run.result.get(), run.params), c.applies);
    }
    SimplexRun none(sized(20, 10, 1.0));
    EXPECT_FALSE(polishingApplies(*none.problem, nullptr, none.params));
}

struct Snapshot {
    std::vector<double> lower, upper;
    double primalTolerance;
};
Snapshot snapshot(const ProblemData& p, const ParameterTable& params) {
    const size_t total = size_t(p.numColumns() + p.numRows());
    return {{p.lower(), p.lower() + total}, {p.upper(), p.upper() + total},
            params.realValue(kSimplexGroup, SpxReal::PrimalTolerance)};
}

double objectiveOf(const ProblemData& p, const ModelResult& r) {
    double cx = 0.0;
    for (int32_t j = 0; j < p.numColumns(); ++j) cx += p.objective()[j] * r.primal[size_t(j)];
    return cx - p.objectiveConstant;
}

// Netlib problems small enough for polishing, with their known optima.
struct Known {
    const char* file;
    double optimum;
};
const Known kPolished[] = {{"afiro.mps.gz", -4.6475314286e+02},   {"sc50a.mps.gz", -6.4575077059e+01},
                           {"sc105.mps.gz", -5.2202061212e+01},   {"adlittle.mps.gz", 2.2549496316e+05},
                           {"sc50b.mps.gz", -7.0000000000e+01},   {"share2b.mps.gz", -4.1573224074e+02},
                           {"stocfor1.mps.gz", -4.1131976219e+04}, {"scagr7.mps.gz", -2.3313892548e+06},
                           {"sc205.mps.gz", -5.2202061212e+01}};

TEST(SolutionPolishing, BracketAroundDualSimplexKeepsOptimumAndRestoresEverything) {
    for (const Known& k : kPolished) {
        SCOPED_TRACE(k.file);
        SimplexRun run(readMpsProblemData(tarvexBenchFile("netlib", k.file)));
        DualSimplex().backward(run.ctx());
        ASSERT_EQ(run.result->status, ModelStatus::Optimal);
        const Snapshot before = snapshot(*run.problem, run.params);
        SolutionPolishStep step;
        step.forward(run.ctx());
        const bool tookPart = step.savedResult != nullptr;
        if (tookPart) {
            EXPECT_EQ(run.result->status, ModelStatus::Unknown);
            EXPECT_NE(&run.current(), run.problem.get());  // the loosening works on a copy
            EXPECT_EQ(snapshot(*run.problem, run.params).lower, before.lower);
            EXPECT_TRUE(run.logger.muted());
        }
        run.params.setSpxReal(SpxReal::PrimalTolerance, 1e-7);  // a change the solve in between makes
        DualSimplex().backward(run.ctx());
        step.backward(run.ctx());
        EXPECT_TRUE(run.objects.problemRestored());
        const Snapshot after = snapshot(*run.problem, run.params);
        EXPECT_EQ(after.lower, before.lower);
        EXPECT_EQ(after.upper, before.upper);
        if (tookPart) { EXPECT_EQ(after.primalTolerance, before.primalTolerance); }
        EXPECT_FALSE(run.logger.muted());
        ASSERT_EQ(run.result->status, ModelStatus::Optimal);
        EXPECT_NEAR(objectiveOf(*run.problem, *run.result), k.optimum, 1e-6 * std::fabs(k.optimum));
    }
}

TEST(SolutionPolishing, NothingHappensOutsideTheGate) {
    SimplexRun run(readMpsProblemData(tarvexBenchFile("netlib", "afiro.mps.gz")));
    DualSimplex().backward(run.ctx());
    run.params.intDef(kGeneralGroup, GenInt::SolutionTarget).value = 1;
    SolutionPolishStep step;
    step.forward(run.ctx());
    EXPECT_FALSE(step.partition);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    step.backward(run.ctx());
    EXPECT_TRUE(run.objects.problemRestored());
}

// Blocks of three columns in [0, 1] under their own row x1 + x2 + x3 <= 1, and one linking
// row over every column that the optimum holds at its bound (half the blocks may be used).
std::unique_ptr<ProblemData> linkedBlocks(int32_t blocks) {
    fixtures::LinearParts p;
    p.n = 3 * blocks;
    p.m = blocks + 1;
    for (int32_t b = 0; b < blocks; ++b)
        for (int32_t k = 0; k < 3; ++k) {
            p.objective.push_back(-1.0 - 0.1 * k - 0.01 * b);
            p.columnLower.push_back(0.0);
            p.columnUpper.push_back(1.0);
            p.rows.push_back(b);
            p.values.push_back(1.0);
            p.rows.push_back(blocks);
            p.values.push_back(1.0);
            p.starts.push_back(int32_t(p.rows.size()));
        }
    p.rowLower.assign(size_t(p.m), -fixtures::kInf);
    p.rowUpper.assign(size_t(blocks), 1.0);
    p.rowUpper.push_back(0.5 * blocks);
    return p.linear();
}

TEST(SolutionPolishing, LinkedBlocksTakePartAndComeBackAtTheOptimum) {
    SimplexRun run(linkedBlocks(40));
    DualSimplex().backward(run.ctx());
    ASSERT_EQ(run.result->status, ModelStatus::Optimal);
    const double optimum = objectiveOf(*run.problem, *run.result);
    const Snapshot before = snapshot(*run.problem, run.params);
    SolutionPolishStep step;
    step.forward(run.ctx());
    ASSERT_NE(step.savedResult, nullptr);  // takes part: a loosened copy is in the run
    ASSERT_TRUE(step.partition);
    EXPECT_FALSE(step.partition->linkingRows.empty());
    EXPECT_NE(&run.current(), run.problem.get());
    EXPECT_FALSE(step.savedLowers.empty() && step.savedUppers.empty());
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    DualSimplex().backward(run.ctx());
    step.backward(run.ctx());
    EXPECT_TRUE(run.objects.problemRestored());
    const Snapshot after = snapshot(*run.problem, run.params);
    EXPECT_EQ(after.lower, before.lower);
    EXPECT_EQ(after.upper, before.upper);
    ASSERT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_NEAR(objectiveOf(*run.problem, *run.result), optimum, 1e-9);
}

TEST(SolutionPolishingFaults, ALoosenedSolveThatIsNotOptimalBringsTheSavedOptimumBack) {
    // The loosened model's solution answers nothing about the real one: whatever that solve
    // left (no result, or another status), backward hands back the optimum it saved.
    const int32_t outcomes[] = {-99, ModelStatus::Unbounded, ModelStatus::Unknown};
    for (int32_t outcome : outcomes) {
        SCOPED_TRACE(outcome);
        SimplexRun run(linkedBlocks(40));
        DualSimplex().backward(run.ctx());
        const double optimum = objectiveOf(*run.problem, *run.result);
        SolutionPolishStep step;
        step.forward(run.ctx());
        ASSERT_NE(step.savedResult, nullptr);
        const std::vector<double> saved = step.savedResult->primal;
        if (outcome == -99) run.result.reset();
        else run.result->status = outcome;
        step.backward(run.ctx());
        EXPECT_TRUE(run.objects.problemRestored());
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->status, ModelStatus::Optimal);
        EXPECT_EQ(run.result->primal, saved);
        EXPECT_NEAR(objectiveOf(*run.problem, *run.result), optimum, 1e-9);
        EXPECT_FALSE(run.logger.muted());
    }
}

TEST(SolutionPolishingFaults, EndingBetweenForwardAndBackwardLeavesTheCallersProblemAlone) {
    // A limit or stop in the dual simplex solve drops the run first and then the step, without
    // its backward: the caller's problem was never written to, and the step's end must not
    // reach into the run that is gone (the sanitizer build checks that).
    SolutionPolishStep step;
    {
        SimplexRun run(linkedBlocks(40));
        DualSimplex().backward(run.ctx());
        const Snapshot before = snapshot(*run.problem, run.params);
        step.forward(run.ctx());
        ASSERT_NE(step.savedResult, nullptr);
        EXPECT_NE(&run.current(), run.problem.get());
        EXPECT_EQ(snapshot(*run.problem, run.params).upper, before.upper);
        EXPECT_EQ(snapshot(*run.problem, run.params).lower, before.lower);
    }
}

}  // namespace
