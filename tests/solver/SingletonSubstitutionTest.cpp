// Singleton substitution: the builders of both branches, the module's forward and backward
// steps with a real solve of the reduced problem, and the reset to a slack basis.
#include <gtest/gtest.h>

#include <cmath>

#include "SimplexTestSupport.h"
#include "simplex/SimplexMatrix.h"
#include "solver/SimplexModules.h"
#include "solver/SingletonSubstitutionModule.h"

using namespace Tarvo;

namespace {

// min x0 - x1 + 3 x2 + x3 + 2 x4
//   row 0:  x0 +  x1 + 2 x2        = 4   (x2 is a costed singleton: substituted)
//   row 1:  x0 -  x1        +  x3 >= 1   (x3 singleton of an inequality: kept)
//   row 2:  x0 +  x1          + x4 = 5   (x4 singleton: substituted in the dual branch)
// 0 <= x <= 10.
fixtures::LinearParts singletonLp() {
    fixtures::LinearParts p;
    p.n = 5;
    p.m = 3;
    p.objective = {1, -1, 3, 1, 2};
    p.columnLower = {0, 0, 0, 0, 0};
    p.columnUpper = {10, 10, 10, 10, 10};
    p.rowLower = {4, 1, 5};
    p.rowUpper = {4, 1e101, 5};
    p.starts = {0, 3, 6, 7, 8, 9};
    p.rows = {0, 1, 2, 0, 1, 2, 0, 1, 2};
    p.values = {1, 1, 1, 1, -1, 1, 2, 1, 1};
    return p;
}

double objectiveOf(const ProblemData& p, const ModelResult& r) {
    double sum = -p.objectiveConstant;
    for (int32_t v = 0; v < p.numColumns() + p.numRows(); ++v) sum += p.objective()[v] * r.primal[size_t(v)];
    return sum;
}

int basicCount(const ModelResult& r) {
    int count = 0;
    for (uint8_t s : r.basis) count += s == BasisStatus::Basic;
    return count;
}

TEST(SingletonReduction, DualBranchSubstitutesCostedSingletonsOfEqualityRows) {
    simplextest::SimplexRun run(singletonLp().linear());
    run.problem->objective()[5 + 1] = 0.7;  // a row objective entry survives the reduction
    const auto module = createSingletonSubstitutionModule(*run.problem, run.params);
    ASSERT_TRUE(module);
    const auto& records = module->content.records;
    ASSERT_EQ(records.size(), 2u);  // x2 in row 0, x4 in row 2; x3 sits in an inequality
    EXPECT_EQ(records[0].column, 2);
    EXPECT_DOUBLE_EQ(records[0].newRowLower, 4.0 - 2 * 10);  // [t, w] = [b - a u, b - a l]
    EXPECT_DOUBLE_EQ(records[0].newRowUpper, 4.0);
    const ProblemData& reduced = *module->content.reduced;
    ASSERT_EQ(reduced.numColumns(), 3);
    EXPECT_DOUBLE_EQ(reduced.lower()[3 + 0], -16.0);
    EXPECT_DOUBLE_EQ(reduced.upper()[3 + 0], 4.0);
    EXPECT_DOUBLE_EQ(reduced.objective()[3 + 0], -1.5);  // -c/a on the slack
    EXPECT_DOUBLE_EQ(reduced.objective()[3 + 2], -2.0);
    EXPECT_DOUBLE_EQ(reduced.objective()[3 + 1], 0.7);
    EXPECT_DOUBLE_EQ(reduced.objectiveConstant, -(3.0 * 4 / 2 + 2.0 * 5 / 1));  // K - sum c b / a
}

TEST(SingletonReduction, PrimalBranchSpreadsTheCostOverTheRow) {
    simplextest::SimplexRun run(singletonLp().linear());
    const auto module = createSingletonReductionModule(*run.problem, run.params);
    ASSERT_TRUE(module);
    // Both pass: row 0's range [-16, 4] holds 0 with |c/a| = 1.5, row 2's [-5, 5] with 2.
    const auto& records = module->content.records;
    ASSERT_EQ(records.size(), 2u);
    const ProblemData& reduced = *module->content.reduced;
    // x0 gets 1 + 1*(-1.5) + 1*(-2), x1 gets -1 + 1*(-1.5) + 1*(-2); slacks carry nothing.
    EXPECT_DOUBLE_EQ(reduced.objective()[0], 1.0 - 1.5 - 2.0);
    EXPECT_DOUBLE_EQ(reduced.objective()[1], -1.0 - 1.5 - 2.0);
    EXPECT_DOUBLE_EQ(reduced.objective()[2], 1.0);
    EXPECT_DOUBLE_EQ(reduced.objective()[3], 0.0);
}

TEST(SingletonReduction, NoModuleForSmallModelsSwitchesOrTooFewSubstitutions) {
    struct Case {
        const char* what;
        int generalInt18, solutionTarget;
        bool expectModule;
    };
    for (const Case& c : {Case{"defaults", 1, 0, true}, Case{"int 18 off", 0, 0, false},
                          Case{"SolutionTarget 1", 1, 1, false}}) {
        SCOPED_TRACE(c.what);
        simplextest::SimplexRun run(singletonLp().linear());
        run.params.setGeneralInt(GenInt::SingletonSubstitution, c.generalInt18);
        run.params.setGeneralInt(GenInt::SolutionTarget, c.solutionTarget);
        EXPECT_EQ(createSingletonSubstitutionModule(*run.problem, run.params) != nullptr, c.expectModule);
        EXPECT_EQ(createSingletonReductionModule(*run.problem, run.params) != nullptr, c.expectModule);
    }
    // One row: no module.
    simplextest::SimplexRun narrow(simplextest::oneRow(4, 4).linear());
    EXPECT_FALSE(createSingletonSubstitutionModule(*narrow.problem, narrow.params));
    // Nine rows and only the two substitutions above: fewer than floor(9/3) in the dual branch.
    fixtures::LinearParts wide = singletonLp();
    wide.m = 9;
    for (int k = 0; k < 6; ++k) {
        wide.rowLower.push_back(0.0);
        wide.rowUpper.push_back(20.0);
    }
    // x0 also enters the six new rows.
    wide.starts = {0, 9, 12, 13, 14, 15};
    wide.rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 0, 1, 2};
    wide.values = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 1, 2, 1, 1};
    simplextest::SimplexRun many(wide.linear());
    EXPECT_FALSE(createSingletonSubstitutionModule(*many.problem, many.params));
    EXPECT_TRUE(createSingletonReductionModule(*many.problem, many.params));
}

TEST(SingletonSubstitutionModule, BackwardMapsTheReducedOptimumOntoTheFullProblem) {
    simplextest::SimplexRun run(singletonLp().linear());
    run.problem->objective()[5 + 0] = 0.5;  // row costs on a substituted and on a kept row
    run.problem->objective()[5 + 1] = 0.25;
    run.logger.setMuted(true);
    auto module = createSingletonSubstitutionModule(*run.problem, run.params);
    ASSERT_TRUE(module);
    module->forward(run.ctx());
    ASSERT_NE(&run.current(), run.problem.get());
    ASSERT_EQ(run.current().numColumns(), 3);
    PrimalSimplex().backward(run.ctx());
    ASSERT_EQ(run.result->status, ModelStatus::Optimal);
    const ModelResult reducedResult = *run.result;
    const std::unique_ptr<ProblemData> reduced = run.current().clone();
    const double reducedObjective = objectiveOf(*reduced, reducedResult);

    module->backward(run.ctx());
    EXPECT_EQ(&run.current(), run.problem.get());
    EXPECT_EQ(*run.ctx().matrix, nullptr);
    const ModelResult& full = *run.result;
    EXPECT_EQ(full.status, ModelStatus::Unknown);  // optimal becomes 0
    EXPECT_EQ(basicCount(full), 3);
    // x2 = (b - s) / a from the reduced row activity; the row slack is fixed at b.
    EXPECT_DOUBLE_EQ(full.primal[2], (4.0 - reducedResult.primal[3 + 0]) / 2.0);
    EXPECT_EQ(full.basis[5 + 0], BasisStatus::Fixed);
    EXPECT_DOUBLE_EQ(full.primal[5 + 0], 4.0);
    const double y = reducedResult.dual[3 + 0] - reduced->objective()[3 + 0];
    EXPECT_DOUBLE_EQ(full.dual[2], 3.0 - y * 2.0);
    EXPECT_NEAR(objectiveOf(*run.problem, full), reducedObjective, 1e-9);
    // The full problem's own solve confirms the optimum.
    PrimalSimplex().backward(run.ctx());
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_NEAR(objectiveOf(*run.problem, *run.result), reducedObjective, 1e-9);
}

TEST(SingletonSubstitutionModule, ExistingResultWithStatusZeroLeavesTheProblemAlone) {
    simplextest::SimplexRun run(singletonLp().linear());
    auto module = createSingletonSubstitutionModule(*run.problem, run.params);
    run.makeResult(ModelStatus::Unknown);
    module->forward(run.ctx());
    EXPECT_EQ(&run.current(), run.problem.get());
    EXPECT_FALSE(module->active());
    const std::vector<uint8_t> before = run.result->basis;
    module->backward(run.ctx());
    EXPECT_EQ(run.result->basis, before);
}

TEST(SingletonSubstitutionModule, FreeRowSlackResetsToAConsistentSlackBasis) {
    simplextest::SimplexRun run(singletonLp().linear());
    auto module = createSingletonSubstitutionModule(*run.problem, run.params);
    module->forward(run.ctx());
    // A reduced result in which the slack of row 0 ended between its bounds.
    run.result = makeSlackBasisResult(run.current(), run.params);
    run.result->status = ModelStatus::Optimal;
    run.result->basis[0] = BasisStatus::Basic;
    run.result->basis[3 + 0] = BasisStatus::Superbasic;
    run.result->primal[3 + 0] = 1.0;
    module->backward(run.ctx());
    const ModelResult& full = *run.result;
    EXPECT_EQ(basicCount(full), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(full.basis[size_t(5 + i)], BasisStatus::Basic);
    EXPECT_DOUBLE_EQ(full.primal[2], (4.0 - 1.0) / 2.0);  // values are still carried
}

}  // namespace
