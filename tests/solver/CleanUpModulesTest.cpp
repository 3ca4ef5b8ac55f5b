#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "SimplexTestSupport.h"
#include "solver/CleanUpModules.h"
#include "solver/SimplexModules.h"
#include "core/Exceptions.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

std::vector<double> bounds(const double* a, const ProblemData& p) {
    return std::vector<double>(a, a + p.numColumns() + p.numRows());
}

// ---------------------------------------------------------------------------------------------
// PushingFree

TEST(PushingFree, FreeEntryNearZeroIsFixedAndGivenBackWhenNothingElseMoves) {
    auto parts = fixtures::columnsOnly({-fixtures::kInf, 0.0}, {fixtures::kInf, 1.0}, {0.0, 1.0});
    SimplexRun run(parts.linear());
    ModelResult& r = run.makeResult(ModelStatus::Optimal);
    const double t = 1e-6;
    r.basis = {BasisStatus::Free, BasisStatus::AtLower};
    r.primal = {0.5 * t, 0.0};
    PushingFree pushing;
    pushing.forward(run.ctx());
    EXPECT_FALSE(pushing.pushed);
    EXPECT_TRUE(pushing.savedLower.empty());
    EXPECT_EQ(r.basis[0], BasisStatus::Free);
    EXPECT_EQ(run.problem->lower()[0], -fixtures::kInf);
    EXPECT_EQ(run.problem->upper()[0], fixtures::kInf);
    EXPECT_EQ(r.status, ModelStatus::Optimal);
    pushing.backward(run.ctx());  // only the two tolerances are rewritten
    EXPECT_EQ(run.params.spxReal(SpxReal::PrimalTolerance).value, 1e-6);
}

TEST(PushingFree, OffZeroFreeEntriesArePushedAndRestored) {
    auto parts = fixtures::columnsOnly({-fixtures::kInf, -fixtures::kInf, -fixtures::kInf},
                                       {fixtures::kInf, fixtures::kInf, fixtures::kInf}, {0.0, 0.0, 0.0});
    SimplexRun run(parts.linear());
    ModelResult& r = run.makeResult(ModelStatus::Optimal);
    r.basis = {BasisStatus::Free, BasisStatus::Free, BasisStatus::Free};
    r.primal = {2.0, -3.0, 1e-9};
    PushingFree pushing;
    pushing.forward(run.ctx());
    EXPECT_TRUE(pushing.pushed);
    EXPECT_EQ(r.status, ModelStatus::Unknown);
    EXPECT_EQ(r.basis, (std::vector<uint8_t>{BasisStatus::Superbasic, BasisStatus::Superbasic, BasisStatus::Fixed}));
    EXPECT_EQ(run.problem->lower()[0], 0.0);
    EXPECT_EQ(run.problem->upper()[1], 0.0);
    EXPECT_EQ(run.problem->lower()[2], 0.0);
    EXPECT_EQ(run.problem->upper()[2], 1e-9);
    EXPECT_EQ(run.params.spxInt(SpxInt::PushedFree).value, 1);
    EXPECT_EQ(run.params.spxReal(SpxReal::PrimalTolerance).value, 1e-7);
    EXPECT_EQ(run.params.spxReal(SpxReal::LuDropTolerance).value, 1e-25);

    r.basis = {BasisStatus::Basic, BasisStatus::AtUpper, BasisStatus::Fixed};  // after a crossover
    pushing.backward(run.ctx());
    EXPECT_FALSE(pushing.pushed);
    EXPECT_EQ(bounds(run.problem->lower(), *run.problem), std::vector<double>(3, -fixtures::kInf));
    EXPECT_EQ(bounds(run.problem->upper(), *run.problem), std::vector<double>(3, fixtures::kInf));
    EXPECT_EQ(r.basis, (std::vector<uint8_t>{BasisStatus::Basic, BasisStatus::Free, BasisStatus::Free}));
    EXPECT_EQ(run.params.spxInt(SpxInt::PushedFree).value, 0);
    EXPECT_EQ(run.params.spxReal(SpxReal::PrimalTolerance).value, 1e-6);
    EXPECT_EQ(run.params.spxReal(SpxReal::LuDropTolerance).value, 1e-13);
}

TEST(PushingFree, TargetSolutionAndArguments) {
    auto parts = fixtures::columnsOnly({-fixtures::kInf}, {fixtures::kInf}, {0.0});
    SimplexRun run(parts.linear());
    PushingFree pushing;
    EXPECT_THROW(pushing.forward(run.ctx()), ArgumentNullException);
    // Backward without forward writes the unset tolerances, which fail their range check.
    run.makeResult(ModelStatus::Optimal);
    EXPECT_THROW(pushing.backward(run.ctx()), ArgumentOutOfRangeException);
    run.params.setGeneralInt(GenInt::SolutionTarget, 1);
    run.result->primal[0] = 5.0;
    pushing.forward(run.ctx());
    EXPECT_FALSE(pushing.pushed);
    EXPECT_EQ(run.problem->lower()[0], -fixtures::kInf);
}

// ---------------------------------------------------------------------------------------------
// FinalCleanUp

TEST(FinalCleanUp, CorrectsCodesAndMarksAVerifiedSolutionOptimal) {
    auto parts = fixtures::columnsOnly({3.0, 0.0}, {3.0 + 1e-11, 1e-7}, {1.0, -1.0});
    SimplexRun run(parts.linear());
    ModelResult& r = run.makeResult(ModelStatus::Unknown);
    r.basis = {BasisStatus::AtLower, BasisStatus::AtLower};
    r.primal = {3.0, 0.0};
    r.dual = {1.0, -1.0};  // the second sits at its lower bound with a negative reduced cost
    r.primal[1] = 1e-7;    // ... and at its upper bound within the tolerance
    FinalCleanUp().backward(run.ctx());
    EXPECT_EQ(r.basis[0], BasisStatus::Fixed);
    EXPECT_EQ(r.basis[1], BasisStatus::AtUpper);
    EXPECT_EQ(r.status, ModelStatus::Optimal);
    EXPECT_DOUBLE_EQ(r.primalObjective, 3.0 - 1e-7);
}

TEST(FinalCleanUp, DecidedStatusesReturnAtOnce) {
    SimplexRun run(fixtures::smallLp().linear());
    InstalledEngines engines;
    ModelResult& r = run.makeResult(ModelStatus::Infeasible);
    r.primal[0] = 100.0;  // far outside its bounds: nothing is checked
    FinalCleanUp().backward(run.ctx());
    EXPECT_EQ(r.status, ModelStatus::Infeasible);
    EXPECT_EQ(engines->primalCalls, 0);
    run.result.reset();
    EXPECT_THROW(FinalCleanUp().backward(run.ctx()), ArgumentNullException);
}

TEST(FinalCleanUp, RepairThatLeavesABetweenBoundEntryFails) {
    auto parts = fixtures::columnsOnly({0.0}, {10.0}, {1.0});
    SimplexRun run(parts.linear());
    InstalledEngines engines;
    ModelResult& r = run.makeResult(ModelStatus::Unknown);
    r.basis = {BasisStatus::Superbasic};
    r.primal = {5.0};
    r.dual = {1.0};
    // The repair's simplex runs end optimal by their record, but the entry stays between its
    // bounds: one repair is all there is.
    engines->primal = [](RunContext& ctx, ParameterTable&, double, PrimalPricingKind) { finishOptimal(ctx); };
    engines->cross = [](RunContext& ctx, int) { setRecord(**ctx.result, 0, 1); };
    r.status = ModelStatus::Unknown;
    try {
        FinalCleanUp().backward(run.ctx());
        FAIL() << "no exception";
    } catch (const SimplexVertexException& e) {
        EXPECT_EQ(e.resultCode(), -10002);
        EXPECT_STREQ(e.what(), "Failed to obtain a vertex solution.");
    }
    EXPECT_EQ(run.problem->lower()[0], 0.0);
    EXPECT_EQ(run.problem->upper()[0], 10.0);
}

TEST(FinalCleanUp, RepairRunsPrimalPushAndCrossoverInOrder) {
    auto parts = fixtures::columnsOnly({-fixtures::kInf}, {fixtures::kInf}, {0.0});
    SimplexRun run(parts.linear());
    InstalledEngines engines;
    ModelResult& r = run.makeResult(ModelStatus::Unknown);
    r.basis = {BasisStatus::Free};
    r.primal = {4.0};  // a free entry off its zero bound is no vertex
    std::vector<std::string> calls;
    engines->primal = [&](RunContext& ctx, ParameterTable&, double, PrimalPricingKind) {
        calls.push_back("primal");
        ModelResult& result = **ctx.result;
        if (calls.size() == 1) {
            result.status = ModelStatus::Optimal;
        } else {
            result.basis[0] = BasisStatus::Free;
            result.primal[0] = 0.0;
            finishOptimal(ctx);
        }
        throw CannotFindEnteringVarException();
    };
    engines->cross = [&](RunContext& ctx, int variant) {
        calls.push_back("crossover " + std::to_string(variant));
        EXPECT_EQ(ctx.currentProblem().lower()[0], 0.0);  // pushed
        setRecord(**ctx.result, 0, 1);
    };
    FinalCleanUp().backward(run.ctx());
    EXPECT_EQ(calls, (std::vector<std::string>{"primal", "crossover 0", "primal"}));
    EXPECT_EQ(r.status, ModelStatus::Optimal);
    EXPECT_EQ(run.problem->lower()[0], -fixtures::kInf);
    EXPECT_EQ(r.basis[0], BasisStatus::Free);
}

// ---------------------------------------------------------------------------------------------
// Equalizer

TEST(Equalizer, InequalityRowsGetSlackColumns) {
    struct Case {
        double lower, upper, coefficient, slackUpper, side;
    };
    for (const Case& c : {Case{1, 5, 1.0, 4.0, 5.0}, Case{-5, 1, -1.0, 6.0, -5.0},
                          Case{2, fixtures::kInf, -1.0, DBL_MAX, 2.0}, Case{-fixtures::kInf, 7, 1.0, DBL_MAX, 7.0}}) {
        SCOPED_TRACE(c.lower);
        SimplexRun run(oneRow(c.lower, c.upper).linear());
        Equalizer equalizer;
        equalizer.forward(run.ctx());
        EXPECT_EQ(equalizer.slackCount, 1);
        const ProblemData& e = run.current();
        ASSERT_NE(&e, run.problem.get());
        ASSERT_EQ(e.numColumns(), 3);
        ASSERT_EQ(e.numNonzeros(), 3);
        EXPECT_EQ(e.values()[2], c.coefficient);
        EXPECT_EQ(e.rowIndices()[2], 0);
        EXPECT_EQ(e.lower()[2], 0.0);
        EXPECT_EQ(e.upper()[2], c.slackUpper);
        EXPECT_EQ(e.objective()[2], 0.0);
        EXPECT_EQ(e.lower()[3], c.side);
        EXPECT_EQ(e.upper()[3], c.side);
        equalizer.backward(run.ctx());  // no result: the problem goes back
        EXPECT_EQ(&run.current(), run.problem.get());
    }
}

TEST(Equalizer, EqualityModelIsLeftAlone) {
    SimplexRun run(oneRow(3, 3).linear());
    Equalizer equalizer;
    equalizer.forward(run.ctx());
    EXPECT_EQ(equalizer.slackCount, 0);
    EXPECT_EQ(&run.current(), run.problem.get());
    equalizer.backward(run.ctx());
    EXPECT_EQ(&run.current(), run.problem.get());
}

TEST(Equalizer, RoundTripMapsTheSolutionBack) {
    // min x0 + 2 x1 with 1 <= x0 + x1 <= 5: optimum x0 = 1 on the lower side.
    SimplexRun run(oneRow(1, 5).linear());
    Equalizer equalizer;
    equalizer.forward(run.ctx());
    const ProblemData& e = run.current();
    ModelResult solved(e.numRows(), e.numColumns());
    solved.status = ModelStatus::Optimal;
    solved.primal = {1.0, 0.0, 4.0, 5.0};  // x0, x1, slack (x0 + x1 + s = 5), row activity
    solved.dual = {0.0, 1.0, 1.0, 1.0};
    solved.basis = {BasisStatus::Basic, BasisStatus::AtLower, BasisStatus::AtUpper, BasisStatus::Fixed};
    solved.simplexIterations = 3;
    *run.ctx().result = std::make_unique<ModelResult>(solved);
    equalizer.backward(run.ctx());
    EXPECT_EQ(&run.current(), run.problem.get());
    ModelResult& r = *run.result;
    EXPECT_EQ(r.numColumns(), 2);
    EXPECT_EQ(r.status, ModelStatus::Unknown);
    EXPECT_EQ(r.simplexIterations, 3);
    EXPECT_EQ(r.primal, (std::vector<double>{1.0, 0.0, 1.0}));
    EXPECT_EQ(r.dual, (std::vector<double>{0.0, 1.0, 1.0}));
    // The slack at its upper bound with coefficient +1 puts the row at its lower side.
    EXPECT_EQ(r.basis, (std::vector<uint8_t>{BasisStatus::Basic, BasisStatus::AtLower, BasisStatus::AtLower}));
    EXPECT_EQ(*run.ctx().matrix, nullptr);
}

TEST(Equalizer, RowSideClasses) {
    EXPECT_EQ(classifyRowSides(2.0, 2.0 + 1e-11), 0);
    EXPECT_EQ(classifyRowSides(-1e101, 1e101), 4);
    EXPECT_EQ(classifyRowSides(-1e101, 3.0), 2);
    EXPECT_EQ(classifyRowSides(3.0, 1e101), 1);
    EXPECT_EQ(classifyRowSides(1.0, 3.0), 3);
}

// ---------------------------------------------------------------------------------------------
// BoundCorrection and BoundFixing

TEST(BoundCorrection, ExtremeBoundsAndCostsAreCorrectedAndComeBack) {
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 2;
    p.objective = {5e8, -2e9, 1.0};
    p.columnLower = {-1e8, 1e9, 0.0};
    p.columnUpper = {1.0, 1e9, 2e8};
    p.rowLower = {-1e9, 0.0};
    p.rowUpper = {5.0, 1.0};
    p.starts = {0, 2, 3, 4};
    p.rows = {0, 1, 0, 1};
    p.values = {1.0, 2.0, 1.0, 1.0};
    SimplexRun run(p.linear());
    const std::vector<double> lower = bounds(run.problem->lower(), *run.problem);
    const std::vector<double> upper = bounds(run.problem->upper(), *run.problem);
    BoundCorrection correction;
    correction.forward(run.ctx());
    const ProblemData& d = *run.problem;
    EXPECT_EQ(d.lower()[0], -DBL_MAX);
    EXPECT_EQ(d.lower()[1], 1e9);  // fixed: unchanged
    EXPECT_EQ(d.upper()[1], 1e9);
    EXPECT_EQ(d.upper()[2], DBL_MAX);
    EXPECT_EQ(d.lower()[3], -DBL_MAX);
    EXPECT_EQ(d.objective()[0], 1e7);
    EXPECT_EQ(d.objective()[1], -1e7);
    EXPECT_TRUE(run.hasLine("A numerically extreme bound value was detected."));
    EXPECT_TRUE(run.hasLine("A numerically extreme objective coefficient was detected."));
    EXPECT_FALSE(run.hasLine("A numerically extreme matrix value was detected."));

    run.makeResult(ModelStatus::Unknown);
    correction.backward(run.ctx());
    EXPECT_EQ(bounds(d.lower(), d), lower);
    EXPECT_EQ(bounds(d.upper(), d), upper);
    EXPECT_EQ(d.objective()[0], 5e8);
    EXPECT_EQ(d.objective()[1], -2e9);
}

TEST(BoundCorrection, ExtremeCoefficientFreesItsRowUntilBackward) {
    SimplexRun run(oneRow(1, 5).linear());
    run.problem->editMatrixValues()[1] = -2e15;
    BoundCorrection correction;
    correction.forward(run.ctx());
    const ProblemData& d = *run.problem;
    EXPECT_EQ(d.values()[1], 0.0);
    EXPECT_EQ(d.lower()[2], -DBL_MAX);
    EXPECT_EQ(d.upper()[2], DBL_MAX);
    EXPECT_EQ(correction.extremeRows, std::vector<int32_t>{0});
    EXPECT_TRUE(run.hasLine("A numerically extreme matrix value was detected."));
    run.makeResult(ModelStatus::Unknown);
    correction.backward(run.ctx());
    EXPECT_EQ(d.values()[1], -2e15);
    EXPECT_EQ(d.lower()[2], 1.0);
    EXPECT_EQ(d.upper()[2], 5.0);
}

TEST(BoundCorrection, SizeTestKeepsOrdinaryBounds) {
    SimplexRun run(oneRow(1, 5).linear());
    run.problem->upper()[0] = 5e7;
    BoundCorrection correction;
    correction.forward(run.ctx());
    EXPECT_TRUE(correction.savedUpper.empty());
    EXPECT_TRUE(run.logger.lines.empty());
    EXPECT_THROW(correction.backward(run.ctx()), ArgumentNullException);
}

TEST(BoundFixing, CodesFromThePointThenPrimalSimplex) {
    auto parts = fixtures::columnsOnly({0.0, 0.0, 0.0, -fixtures::kInf}, {10.0, 10.0, 10.0, fixtures::kInf},
                                       {1.0, 1.0, 1.0, 0.0});
    SimplexRun run(parts.linear());
    InstalledEngines engines;
    ModelResult& r = run.makeResult(ModelStatus::Unknown);
    r.primal = {9.9999999, 5.0, 1e-8, 3.0};
    std::vector<uint8_t> seen;
    engines->primal = [&](RunContext& ctx, ParameterTable&, double, PrimalPricingKind) {
        seen = (**ctx.result).basis;
        finishOptimal(ctx);
    };
    BoundFixing().backward(run.ctx());
    EXPECT_EQ(seen, (std::vector<uint8_t>{BasisStatus::AtUpper, BasisStatus::Superbasic, BasisStatus::AtLower,
                                          BasisStatus::Free}));
    EXPECT_EQ(r.status, ModelStatus::Optimal);
}

}  // namespace
