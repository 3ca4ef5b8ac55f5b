#include <gtest/gtest.h>

#include <vector>

#include "SimplexTestSupport.h"
#include "solver/FlowHelpers.h"
#include "simplex/Simplex.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

// min x0 + x1 with x0, x1 in [0, 10] and the row x0 + x1 >= 2, solved: x0 = 2 basic.
SimplexRun& solvedRun(SimplexRun& run) {
    ModelResult& r = run.makeResult(ModelStatus::Unknown);
    r.primal = {2.0, 0.0, 2.0};
    r.dual = {0.0, 0.0, 1.0};
    r.basis = {BasisStatus::Basic, BasisStatus::AtLower, BasisStatus::AtLower};
    return run;
}

fixtures::LinearParts coveringRow() { return oneRow(2.0, fixtures::kInf, {1.0, 1.0}); }

TEST(FlowHelpers, PromotionNeedsACleanUnknownResult) {
    {
        SimplexRun run(coveringRow().linear());
        promoteToOptimalIfWithinTolerances(solvedRun(run).ctx());
        EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    }
    {
        SimplexRun run(coveringRow().linear());
        solvedRun(run).result->basis[1] = BasisStatus::Superbasic;
        promoteToOptimalIfWithinTolerances(run.ctx());
        EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    }
    {
        SimplexRun run(coveringRow().linear());
        solvedRun(run).result->dual[1] = -1e-5;  // a reduced cost of the wrong sign
        promoteToOptimalIfWithinTolerances(run.ctx());
        EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    }
    {
        SimplexRun run(coveringRow().linear());
        solvedRun(run).result->status = ModelStatus::Infeasible;
        promoteToOptimalIfWithinTolerances(run.ctx());
        EXPECT_EQ(run.result->status, ModelStatus::Infeasible);
    }
    SimplexRun empty(coveringRow().linear());
    promoteToOptimalIfWithinTolerances(empty.ctx());  // no result: nothing happens
    EXPECT_EQ(empty.result, nullptr);
}

TEST(FlowHelpers, LargeSolutionSearchesTheFirstThresholdThatFactorises) {
    SimplexRun run(coveringRow().linear());
    solvedRun(run).result->primal[1] = 2e6;
    std::vector<std::pair<double, double>> attempts;
    auto factorize = [&](SimplexBasisFactor&, UnpackedVector& work, const ProblemData&, ModelResult& copy,
                         const ParameterTable& p, RunControl*) {
        EXPECT_GE(work.dimension, 3 + 10000);
        EXPECT_EQ(copy.primal[1], 2e6);
        attempts.emplace_back(p.spxReal(SpxReal::LuPivotThreshold).value, p.spxReal(SpxReal::LuDropTolerance).value);
        return p.spxReal(SpxReal::LuPivotThreshold).value < 0.01 ? 0 : -1;
    };
    tuneFactorTolerancesForLargeSolution(run.ctx(), factorize);
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts[0], std::make_pair(0.3, 1e-25));
    EXPECT_DOUBLE_EQ(attempts[1].first, 0.03);
    EXPECT_DOUBLE_EQ(attempts[2].first, 0.003);
    EXPECT_DOUBLE_EQ(run.params.spxReal(SpxReal::LuPivotThreshold).value, 0.003);
    EXPECT_LE(run.params.spxReal(SpxReal::LuDropTolerance).value, 1e-20);
}

TEST(FlowHelpers, FactorisableLargeSolutionAndExactLimitChangeNothing) {
    {
        SimplexRun run(coveringRow().linear());
        solvedRun(run).result->dual[2] = -3e6;
        int calls = 0;
        tuneFactorTolerancesForLargeSolution(run.ctx(), [&](SimplexBasisFactor&, UnpackedVector&, const ProblemData&,
                                                            ModelResult&, const ParameterTable&, RunControl*) {
            ++calls;
            return 0;
        });
        EXPECT_EQ(calls, 2);  // with both drop tolerances
        EXPECT_EQ(run.params.spxReal(SpxReal::LuPivotThreshold).value, 0.3);
        EXPECT_EQ(run.params.spxReal(SpxReal::LuDropTolerance).value, 1e-13);
    }
    {
        SimplexRun run(coveringRow().linear());
        solvedRun(run).result->primal[1] = 1e6;
        run.result->dual[0] = -1e6;
        int calls = 0;
        tuneFactorTolerancesForLargeSolution(run.ctx(), [&](SimplexBasisFactor&, UnpackedVector&, const ProblemData&,
                                                            ModelResult&, const ParameterTable&, RunControl*) {
            ++calls;
            return -1;
        });
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(run.params.spxReal(SpxReal::LuPivotThreshold).value, 0.3);
    }
}

TEST(FlowHelpers, LargeSolutionWithTheLibraryFactorisation) {
    // The real factorisation of this basis succeeds at once: nothing changes.
    SimplexRun run(coveringRow().linear());
    solvedRun(run).result->primal[1] = 2e6;
    tuneFactorTolerancesForLargeSolution(run.ctx());
    EXPECT_EQ(run.params.spxReal(SpxReal::LuPivotThreshold).value, 0.3);
}

TEST(FlowHelpers, FreeColumnsAndStatusLine) {
    auto parts = fixtures::columnsOnly({-fixtures::kInf, -1e100, 0.0, -fixtures::kInf},
                                       {fixtures::kInf, fixtures::kInf, 1.0, 1e100}, {0, 0, 0, 0});
    EXPECT_EQ(countFreeVariables(*parts.linear()), 1);
    Tarvo::testing::CapturingLogger logger;
    logStatusDeterminedByPresolver(logger);
    EXPECT_EQ(logger.lines, std::vector<std::string>{"Problem status is determined by presolver."});
}

TEST(SimplexBasisFactorSolves, WithoutAFactorisationNothingChanges) {
    SimplexBasisFactor factor;
    UnpackedVector work, rhs;
    work.reserve(4);
    rhs.reserve(4);
    const int32_t index[] = {1, 3};
    const double value[] = {2.5, -1.0};
    rhs.assign(2, index, value);
    factor.ftranUnpacked(work, rhs);
    factor.btranUnpacked(work, rhs);
    EXPECT_EQ(rhs.count, 2);
    EXPECT_EQ(rhs.values[1], 2.5);
    EXPECT_EQ(rhs.values[3], -1.0);
    EXPECT_EQ(work.count, 0);
}

}  // namespace
