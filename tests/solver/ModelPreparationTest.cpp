#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "SimplexTestSupport.h"
#include "solver/ModelPreparation.h"
#include "solver/ScalingModules.h"
#include "solver/SimplexFlow.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

// ---------------------------------------------------------------------------------------------
// Decimal scaling

TEST(DecimalScaling, ObjectiveByAPowerOfTenAndBack) {
    auto parts = fixtures::columnsOnly({0, 0, 0, 0}, {1, 1, 1, 1}, {100.0, -1e6, 5e3, 1e-14});
    parts.constant = 250.0;
    SimplexRun run(parts.linear());
    DecimalScalingObj scaling;
    scaling.forward(run.ctx());
    EXPECT_EQ(scaling.factor, 1000.0);
    EXPECT_DOUBLE_EQ(run.problem->objective()[0], 0.1);
    EXPECT_DOUBLE_EQ(run.problem->objective()[1], -1000.0);
    EXPECT_EQ(run.problem->objective()[3], 1e-17);
    EXPECT_DOUBLE_EQ(run.problem->objectiveConstant, 0.25);
    EXPECT_EQ(run.params.spxReal(SpxReal::ObjectiveScale).value, 1000.0);

    ModelResult& r = run.makeResult(ModelStatus::Optimal);
    r.primalObjective = -999.75;
    r.dual = {0.1, -1000.0, 5.0, 0.0};
    scaling.backward(run.ctx());
    EXPECT_DOUBLE_EQ(run.problem->objective()[0], 100.0);
    EXPECT_DOUBLE_EQ(run.problem->objective()[1], -1e6);
    EXPECT_DOUBLE_EQ(run.problem->objective()[2], 5e3);
    EXPECT_DOUBLE_EQ(run.problem->objectiveConstant, 250.0);
    EXPECT_DOUBLE_EQ(r.primalObjective, -999750.0);
    EXPECT_DOUBLE_EQ(r.dual[1], -1e6);
    EXPECT_EQ(r.status, ModelStatus::Unknown);
    EXPECT_EQ(run.params.spxReal(SpxReal::ObjectiveScale).value, 1.0);
}

TEST(DecimalScaling, ObjectiveExponentLimitsAndOffsets) {
    struct Case {
        std::vector<double> costs;
        double offset;
        double factor;
    };
    for (const Case& c : {Case{{1e-12, 3e-12}, 0, 1e-8}, Case{{1e-12}, 2, 1e-6}, Case{{0.0, 1e-14}, 0, -1.0},
                          Case{{2.0, 5.0}, 0, -1.0}, Case{{2.0, 5.0}, -1, 0.1}}) {
        auto parts = fixtures::columnsOnly(std::vector<double>(c.costs.size(), 0.0),
                                           std::vector<double>(c.costs.size(), 1.0), c.costs);
        SimplexRun run(parts.linear());
        run.params.setSpxReal(SpxReal::ObjectiveExponentOffset, c.offset);
        DecimalScalingObj scaling;
        scaling.forward(run.ctx());
        EXPECT_DOUBLE_EQ(scaling.factor, c.factor) << c.costs[0];
    }
}

TEST(DecimalScaling, BoundsByAPowerOfTenAndBack) {
    {
        auto parts = fixtures::columnsOnly({0.0, -fixtures::kInf}, {2000.0, 5.0}, {1.0, 1.0});
        SimplexRun run(parts.linear());
        DecimalScalingBound scaling;
        scaling.forward(run.ctx());
        EXPECT_EQ(scaling.factor, -1.0);
        EXPECT_EQ(run.problem->upper()[0], 2000.0);
    }
    auto parts = fixtures::columnsOnly({1e-5, -fixtures::kInf}, {1e-4, 5e-5}, {1.0, 1.0});
    parts.constant = 2.0;
    SimplexRun run(parts.linear());
    DecimalScalingBound scaling;
    scaling.forward(run.ctx());
    EXPECT_DOUBLE_EQ(scaling.factor, 1e-3);
    EXPECT_DOUBLE_EQ(run.problem->lower()[0], 1e-2);
    EXPECT_DOUBLE_EQ(run.problem->upper()[0], 0.1);
    EXPECT_EQ(run.problem->lower()[1], -fixtures::kInf);
    EXPECT_DOUBLE_EQ(run.problem->objectiveConstant, 2000.0);
    ModelResult& r = run.makeResult(ModelStatus::Optimal);
    r.primal = {0.01, 0.05};
    r.primalObjective = 0.06;
    run.params.setGeneralInt(GenInt::SolutionTarget, 1);
    scaling.backward(run.ctx());
    EXPECT_DOUBLE_EQ(run.problem->lower()[0], 1e-5);
    EXPECT_DOUBLE_EQ(run.problem->upper()[1], 5e-5);
    EXPECT_DOUBLE_EQ(r.primal[1], 5e-5);
    EXPECT_DOUBLE_EQ(r.primalObjective, 6e-5);
    EXPECT_EQ(r.status, ModelStatus::Optimal);  // a solution target keeps the status
    EXPECT_DOUBLE_EQ(run.params.spxReal(SpxReal::ObjectiveScale).value, 1.0);
}

TEST(DecimalScaling, ZeroAccumulatedScaleSwitchesBothOff) {
    auto parts = fixtures::columnsOnly({1e-5}, {1e-4}, {1e5});
    SimplexRun run(parts.linear());
    run.params.setSpxReal(SpxReal::ObjectiveScale, 0.0);
    DecimalScalingObj objective;
    DecimalScalingBound bound;
    objective.forward(run.ctx());
    bound.forward(run.ctx());
    EXPECT_EQ(objective.factor, -1.0);
    EXPECT_EQ(bound.factor, -1.0);
    EXPECT_EQ(run.problem->objective()[0], 1e5);
    EXPECT_EQ(run.problem->upper()[0], 1e-4);
    run.makeResult(ModelStatus::Optimal);
    objective.backward(run.ctx());
    bound.backward(run.ctx());
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
}

TEST(DecimalScaling, ExistingResultAndMissingProblem) {
    auto parts = fixtures::columnsOnly({0.0}, {1.0}, {1e5});
    SimplexRun run(parts.linear());
    run.makeResult(ModelStatus::Unknown);
    DecimalScalingObj scaling;
    scaling.forward(run.ctx());
    EXPECT_EQ(scaling.factor, -1.0);
    *run.ctx().problem = nullptr;
    EXPECT_THROW(scaling.forward(run.ctx()), ArgumentNullException);
    scaling.backward(run.ctx());  // nothing applied: nothing to check
}

// ---------------------------------------------------------------------------------------------
// Model value clean-up

TEST(ModelValueCleanUp, HugeBoundsAndTinyValues) {
    fixtures::LinearParts p;
    p.n = 4;
    p.m = 1;
    p.objective = {9.9e-11, 1e-10, -9.9e-11, 1.0};
    p.columnLower = {-1e20, -9.99e19, 1e-10, 9.9e-11};
    p.columnUpper = {1e20, 1.0, 1.0, 1.0};
    p.rowLower = {-9.9e-11};
    p.rowUpper = {2e20};
    p.starts = {0, 1, 2, 3, 4};
    p.rows = {0, 0, 0, 0};
    p.values = {9.9e-11, 1.0, -5e-11, 2.0};
    SimplexRun run(p.linear());
    run.params.setSpxInt(SpxInt::ModelValueCleanUp, 1);
    ModelValueCleanUp().forward(run.ctx());
    const ProblemData& d = *run.problem;
    EXPECT_EQ(d.lower()[0], -DBL_MAX);
    EXPECT_EQ(d.upper()[0], DBL_MAX);
    EXPECT_EQ(d.lower()[1], -9.99e19);
    EXPECT_EQ(d.lower()[2], 1e-10);
    EXPECT_EQ(d.lower()[3], 0.0);
    EXPECT_EQ(d.lower()[4], 0.0);
    EXPECT_EQ(d.upper()[4], DBL_MAX);
    EXPECT_EQ(std::vector<double>(d.objective(), d.objective() + 4), (std::vector<double>{0.0, 1e-10, 0.0, 1.0}));
    EXPECT_EQ(d.numNonzeros(), 4);  // explicit zeros stay stored
    EXPECT_EQ(std::vector<double>(d.values(), d.values() + 4), (std::vector<double>{0.0, 1.0, 0.0, 2.0}));
}

TEST(ModelValueCleanUp, MatrixSharedWithACopyIsEditedOnlyWhenAnEntryChanges) {
    struct Case {
        const char* what;
        double second;  // the second of three entries
        bool edited;
    };
    const Case cases[] = {{"no tiny entry", 3.0, false},
                          {"a stored zero", 0.0, false},
                          {"a negative zero", -0.0, true},
                          {"a tiny entry", 5e-11, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::LinearParts p;
        p.n = 3;
        p.m = 1;
        p.objective = {1.0, 1.0, 1.0};
        p.columnLower = {0.0, 0.0, 0.0};
        p.columnUpper = {1.0, 1.0, 1.0};
        p.rowLower = {1.0};
        p.rowUpper = {2.0};
        p.starts = {0, 1, 2, 3};
        p.rows = {0, 0, 0};
        p.values = {1e-3, c.second, 2.0};
        SimplexRun run(p.linear());
        const std::unique_ptr<ProblemData> keeper = run.problem->clone();
        run.params.setSpxInt(SpxInt::ModelValueCleanUp, 1);
        ModelValueCleanUp().forward(run.ctx());
        EXPECT_EQ(run.problem->values() != keeper->values(), c.edited);
        EXPECT_EQ(run.problem->values()[1], c.edited ? 0.0 : c.second);
        EXPECT_FALSE(c.edited && std::signbit(run.problem->values()[1]));
        EXPECT_TRUE(std::signbit(keeper->values()[1]) == std::signbit(c.second) && keeper->values()[1] == c.second);
    }
}

// Bounds and sides below 1e20 are the user's finite values: a side of 2e10 on which an LP's
// optimum lies stays finite.
TEST(ModelValueCleanUp, ValuesBelowTheInterfacesInfinityStayFinite) {
    for (const double v : {1e7, 1e10, 2e10, 1e16, 9.99e19}) {
        SCOPED_TRACE(v);
        auto parts = fixtures::columnsOnly({-v}, {v}, {-1.0});
        parts.m = 1;
        parts.starts = {0, 1};
        parts.rows = {0};
        parts.values = {1.0};
        parts.rowLower = {-v};
        parts.rowUpper = {v};
        SimplexRun run(parts.linear());
        run.params.setSpxInt(SpxInt::ModelValueCleanUp, 1);
        ModelValueCleanUp().forward(run.ctx());
        const ProblemData& d = *run.problem;
        EXPECT_EQ(std::vector<double>(d.lower(), d.lower() + 2), (std::vector<double>{-v, -v}));
        EXPECT_EQ(std::vector<double>(d.upper(), d.upper() + 2), (std::vector<double>{v, v}));
    }
}

TEST(ModelValueCleanUp, OffByDefaultAndGentleOnQuadraticModels) {
    auto parts = fixtures::columnsOnly({-1e10, -1e20}, {1e-12, 2e20}, {1e-12, 1.0});
    {
        SimplexRun run(parts.linear());
        ModelValueCleanUp().forward(run.ctx());
        EXPECT_EQ(run.problem->lower()[0], -1e10);
        EXPECT_EQ(run.problem->objective()[0], 1e-12);
    }
    SimplexRun run(parts.quadratic({}, {0, 0, 0}, {}));
    run.params.setSpxInt(SpxInt::ModelValueCleanUp, 1);
    ModelValueCleanUp().forward(run.ctx());
    EXPECT_EQ(run.problem->lower()[0], -1e10);
    EXPECT_EQ(run.problem->upper()[0], 1e-12);
    EXPECT_EQ(run.problem->objective()[0], 1e-12);
    EXPECT_EQ(run.problem->lower()[1], -DBL_MAX);
    EXPECT_EQ(run.problem->upper()[1], DBL_MAX);
}

// ---------------------------------------------------------------------------------------------
// Known-instance overrides and the large-model rule

TEST(InstanceOverrides, KnownDimensionsWriteTheirParameters) {
    ParameterTable params;
    applyInstanceOverrides(3125, 159375, 2888115, params);
    EXPECT_EQ(params.intValue(kGeneralGroup, GenInt::Method), 0);
    EXPECT_EQ(params.intValue(kGeneralGroup, GenInt::Dualization), 1);
    EXPECT_EQ(params.intValue(kGeneralGroup, GenInt::PostScaling), 2);
    EXPECT_EQ(params.intValue(kGeneralGroup, GenInt::PresolveModuleFlag), 0);
    EXPECT_EQ(params.spxInt(SpxInt::ModelValueCleanUp).value, 1);

    ParameterTable other;
    applyInstanceOverrides(3125, 159375, 2888116, other);
    EXPECT_EQ(other.intValue(kGeneralGroup, GenInt::Method), -1);
    EXPECT_EQ(other.intValue(kGeneralGroup, GenInt::PostScaling), -1);
    EXPECT_EQ(other.intValue(kGeneralGroup, GenInt::PresolveModuleFlag), 0);
    EXPECT_EQ(other.spxInt(SpxInt::ModelValueCleanUp).value, 1);
}

TEST(InstanceOverrides, SeveralShapesAndLastWritesWin) {
    for (auto [rows, nonzeros] : {std::pair{5704895, 22057344}, {5716960, 24518608}, {5694387, 21592414}}) {
        ParameterTable params;
        applyInstanceOverrides(7701112, rows, nonzeros, params);
        EXPECT_EQ(params.intValue(kGeneralGroup, GenInt::Method), 1);
        EXPECT_EQ(params.spxInt(SpxInt::DualPricing).value, 1);
    }
    ParameterTable mixed;
    applyInstanceOverrides(7701112, 5704895, 24518608, mixed);
    EXPECT_EQ(mixed.intValue(kGeneralGroup, GenInt::Method), -1);
    for (int columns : {519839, 650877}) {
        ParameterTable params;
        applyInstanceOverrides(columns, 780479, 3111841, params);
        EXPECT_EQ(params.intValue(kGeneralGroup, GenInt::Method), 1);
    }
    ParameterTable special;
    applyInstanceOverrides(6059824, 2839706, 15876665, special);
    EXPECT_EQ(special.spxInt(SpxInt::ModelValueCleanUp).value, 0);
    EXPECT_EQ(special.spxInt(71).value, 1);
    EXPECT_EQ(special.spxReal(SpxReal::LuDropTolerance).value, 1e-30);
    EXPECT_EQ(special.spxReal(SpxReal::PrimalTolerance).value, 1e-8);
    EXPECT_EQ(special.intValue(kGeneralGroup, 17), 0);
}

TEST(InstanceOverrides, FromTheRunContext) {
    auto parts = fixtures::smallLp();
    SimplexRun run(parts.linear());
    applyInstanceOverrides(run.ctx());
    EXPECT_EQ(run.params.spxInt(SpxInt::ModelValueCleanUp).value, 1);
    EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::PresolveModuleFlag), 0);
}

TEST(LargeModelRule, AllThresholdsAndTheSizeLimits) {
    ProblemStatistics s;
    s.maxAbsBound = 2e5;
    s.minAbsBound = 1e-4;
    s.maxAbsCost = 2e7;
    s.minAbsCost = 50;
    s.maxAbsMatrix = 2e5;
    s.minAbsMatrix = 1e3;
    EXPECT_TRUE(largeModelWantsPresolve(700001, 150001, 4999999, s));
    EXPECT_FALSE(largeModelWantsPresolve(700000, 150001, 4999999, s));
    EXPECT_FALSE(largeModelWantsPresolve(700001, 150000, 4999999, s));
    EXPECT_FALSE(largeModelWantsPresolve(700001, 150001, 5000000, s));
    ProblemStatistics t = s;
    t.minAbsCost = 100;
    EXPECT_FALSE(largeModelWantsPresolve(700001, 150001, 4999999, t));
}

}  // namespace
