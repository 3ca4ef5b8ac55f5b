// The postsolve protocol: the chain from its empty head, the workspace built from a
// reduced result, and the result of the presolved model that the replay gives back.
#include <gtest/gtest.h>

#include "SimplexPresolverFixtures.h"
#include "api/ApiFixture.h"
#include "core/Exceptions.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

// x0 in [0, 4], x1 fixed at 2, x2 free; rows x0 + x1 <= 6 and x1 - x2 = 1.
DenseLp smallModel() {
    return DenseLp{{1, -1, 0}, {0, 2, -kInf}, {4, 2, kInf}, {{1, 1, 0}, {0, 1, -1}}, {-kInf, 1}, {6, 1}};
}

// A solution of the model as a solver might report it, x1 at status 5.
std::unique_ptr<ModelResult> solverResult(const ProblemData& p, double x1ReducedCost) {
    auto r = std::make_unique<ModelResult>(p.numRows(), p.numColumns());
    r->status = ModelStatus::Optimal;
    r->primal = {0, 2, 1, 2, 1};
    r->dual = {1, x1ReducedCost, 0, 0, 0};
    r->basis = {BasisStatus::AtLower, BasisStatus::Fixed, BasisStatus::Basic, BasisStatus::Basic, BasisStatus::AtLower};
    r->simplexIterations = 7;
    r->interiorIterations = 3;
    return r;
}

TEST(SimplexPostsolve, OnlyTheEmptyHeadGivesTheReducedSolutionBack) {
    for (double x1ReducedCost : {0.0, 1.5}) {
        SCOPED_TRACE(x1ReducedCost);
        Presolved p(smallModel());
        p.reduced = buildReducedProblemB(*p.state, *p.original);
        auto reducedResult = solverResult(*p.reduced, x1ReducedCost);
        auto r = p.postsolve(reducedResult.get());
        EXPECT_EQ(p.head, nullptr);  // the chain is released
        EXPECT_EQ(r->status, ModelStatus::Optimal);
        EXPECT_EQ(r->primal, reducedResult->primal);
        EXPECT_EQ(r->dual, reducedResult->dual);
        EXPECT_EQ(r->simplexIterations, 7);
        EXPECT_EQ(r->interiorIterations, 3);
        // A fixed column comes back at upper for a zero reduced cost, at lower above it.
        const std::vector<uint8_t> expected = {BasisStatus::AtLower,
                                               x1ReducedCost > 0.0 ? BasisStatus::AtLower : BasisStatus::AtUpper,
                                               BasisStatus::Basic, BasisStatus::Basic, BasisStatus::AtLower};
        EXPECT_EQ(r->basis, expected);
    }
}

TEST(SimplexPostsolve, WithoutStatusesTheResultKeepsTheSlackBasis) {
    Presolved p(smallModel());
    p.params.setGeneralInt(GenInt::SolutionTarget, 1);
    p.reduced = buildReducedProblemB(*p.state, *p.original);
    auto reducedResult = solverResult(*p.reduced, 0.0);
    auto r = p.postsolve(reducedResult.get());
    EXPECT_EQ(r->primal, reducedResult->primal);
    EXPECT_EQ(r->basis, makeSlackBasisResult(*p.original, p.params)->basis);
}

TEST(SimplexPostsolve, StatusCheckLeavesSolvedLinearModelsToTheCleanUp) {
    // With the check on, a linear model that an algorithm solved ends at status 0; one that
    // presolve alone solved keeps status 1 with activities and reduced costs recomputed.
    for (int presolveAlone : {0, 1}) {
        SCOPED_TRACE(presolveAlone);
        Presolved p(smallModel());
        p.reduced = buildReducedProblemB(*p.state, *p.original);
        auto reducedResult = solverResult(*p.reduced, 0.0);
        reducedResult->dual[0] = 5.0;  // inconsistent with the model: recomputed away
        if (presolveAlone) reducedResult->auxCode = -9999;
        PresolveSettings settings;
        auto r = postsolveResult(p.head, std::move(p.state), *p.reduced, *p.original, *reducedResult, p.params,
                                 settings);
        EXPECT_EQ(r->status, presolveAlone ? ModelStatus::Optimal : ModelStatus::Unknown);
        EXPECT_EQ(r->dual[0], presolveAlone ? 1.0 : 5.0);
    }
}

TEST(SimplexPostsolve, MismatchedSizesAreRefused) {
    Presolved p(smallModel());
    p.reduced = buildReducedProblemB(*p.state, *p.original);
    ModelResult wrong(1, 3);
    EXPECT_THROW(buildPostsolveProblem(*p.reduced, *p.original, std::move(p.state), wrong, p.params, 2.5),
                 ErrorException);
}

TEST(SimplexPresolveChain, LongChainsAreReleasedWithoutRecursion) {
    PresolveActionPtr head = makeEmptyChain();
    std::weak_ptr<PresolveAction> oldest = head;
    for (int k = 0; k < 1000000; ++k) head = std::make_shared<PresolveTinyValuesAction>(std::move(head));
    head.reset();
    EXPECT_TRUE(oldest.expired());
}

// Huge finite entries may give a restored row an activity beyond the largest double (1e308 x1
// at x1 = 2.5): the checking build's measure of the restored solution takes it as no violation
// of the row's infinite side, and the model solves to its optimum, as it does without the
// checks. min x1 + 2 x2 - x3 with 1.5 <= x1 + x2 <= 4, 1e308 x1 >= 1, x3 - x2 = 7.
class SimplexPostsolveSolve : public apitest::ApiTest {};

TEST_F(SimplexPostsolveSolve, RowActivityBeyondTheLargestDoubleViolatesNoInfiniteSide) {
    ASSERT_EQ(Tvx_addRow(model, 1.5, 4, 0, nullptr, nullptr, "LIM1"), 0);
    ASSERT_EQ(Tvx_addRow(model, 1, 1e20, 0, nullptr, nullptr, "LIM2"), 0);
    ASSERT_EQ(Tvx_addRow(model, 7, 7, 0, nullptr, nullptr, "MYEQN"), 0);
    const int x1Rows[] = {0, 1}, x2Rows[] = {0, 2}, x3Rows[] = {2};
    const double x1Values[] = {1, 1e308}, x2Values[] = {1, -1}, x3Values[] = {1};
    ASSERT_EQ(Tvx_addCol(model, 0, 4, 1, 2, x1Rows, x1Values, "X1", 0), 0);
    ASSERT_EQ(Tvx_addCol(model, -1, 1, 2, 2, x2Rows, x2Values, "X2", 0), 0);
    ASSERT_EQ(Tvx_addCol(model, -1e20, 1e20, -1, 1, x3Rows, x3Values, "X3", 0), 0);
    for (const int method : {-1, 0, 1}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(Tvx_setIntParam(model, "Method", method), 0);
        ASSERT_EQ(Tvx_solveProb(model), 0) << log;
        EXPECT_EQ(Tvx_getStatus(model), 1) << log;
        double objective = 0;
        ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
        EXPECT_NEAR(objective, -5.5, 1e-9);
        EXPECT_EQ(log.find("Internal check failed"), std::string::npos) << log;
    }
}

}  // namespace
