#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "ProblemFixtures.h"

using namespace Tarvo;
using fixtures::kInf;

namespace {

class CollectingLogger : public SolverLogger {
public:
    void writeLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// The optimum of the small LP: x = (0, 5/3, 3), rows at 6 (upper side) and 2 (fixed),
// row duals -1/12 and -2/3, reduced cost of x0 13/12; objective -10/3 after the constant.
ModelResult optimalSmallLp() {
    ModelResult r(2, 3);
    r.primal = {0.0, 5.0 / 3.0, 3.0, 6.0, 2.0};
    r.dual = {13.0 / 12.0, 0.0, 0.0, -1.0 / 12.0, -2.0 / 3.0};
    r.basis = {3, 1, 1, 2, 5};
    r.basisHeader = {1, 2, -1};
    r.status = ModelStatus::Optimal;
    return r;
}

std::vector<std::string> summaryOf(const ModelResult& r) {
    CollectingLogger logger;
    r.printSummary(logger);
    return logger.lines;
}

}  // namespace

TEST(ModelResult, InitialState) {
    ModelResult empty(0, 0);
    EXPECT_EQ(empty.basisHeader, std::vector<int32_t>{-1});
    EXPECT_TRUE(empty.primal.empty());

    ModelResult r(2, 3);
    EXPECT_EQ(r.numRows(), 2);
    EXPECT_EQ(r.numColumns(), 3);
    EXPECT_EQ(r.primal.size(), 5u);
    EXPECT_EQ(r.marks.size(), 5u);
    EXPECT_EQ(r.basisHeader, (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.primalResidual, -1.0);
    EXPECT_EQ(r.numSuperbasicDualInfeasibilities, -1);
    EXPECT_EQ(r.auxCode, -1);
    EXPECT_EQ(r.sense, 0.0);
    EXPECT_FALSE(r.dualRay.has_value());
    EXPECT_THROW(ModelResult(-1, 2), std::bad_alloc);
}

TEST(ModelResult, StatusTexts) {
    const std::pair<int, const char*> table[] = {
        {0, "UNKNOWN"},       {1, "OPTIMAL"}, {2, "INFEASIBLE"}, {3, "UNBOUNDED"},
        {4, "INFEASIBLE or UNBOUNDED"}, {5, "SUB-OPTIMAL"}, {-1, "TERMINATED"},
        {6, ""},              {-2, ""}};
    for (auto [status, text] : table) EXPECT_STREQ(statusText(status), text) << status;
}

TEST(ModelResult, SummaryOfAnEmptyResult) {
    EXPECT_EQ(summaryOf(ModelResult(0, 0)),
              (std::vector<std::string>{"Optimizer summary.", " - Optimizer used     : none",
                                        " - Optimizer status   : UNKNOWN",
                                        " - Total time         : 0.000s",
                                        "Solution not available."}));
}

TEST(ModelResult, SummaryOfSolutions) {
    ModelResult r(0, 1);
    r.status = ModelStatus::Optimal;
    r.optimizerName = "Dual simplex";
    r.solutionTime = 1.23456;
    r.sense = 1.0;
    r.primalObjective = -2.5;
    EXPECT_EQ(summaryOf(r),
              (std::vector<std::string>{"Optimizer summary.",
                                        " - Optimizer used     : Dual simplex",
                                        " - Optimizer status   : OPTIMAL",
                                        " - Total time         : 1.235s", "",
                                        "Solution summary.       Primal solution",
                                        " - Objective          : -2.5000000000e+00"}));
    // A maximising run shows the objective with the sense applied: one blank after it.
    r.sense = -1.0;
    EXPECT_EQ(summaryOf(r).back(), " - Objective          : 2.5000000000e+00 ");
    r.primalObjective = 0.0;  // -0 after the sense is shown as 0
    EXPECT_EQ(summaryOf(r).back(), " - Objective          : 0.0000000000e+00 ");

    // The mixed-integer form with the best bound.
    r.status = ModelStatus::SubOptimal;
    r.sense = 1.0;
    r.auxCode = -15000;
    r.primalObjective = 12.0;
    r.dualObjective = -1e-7;
    auto lines = summaryOf(r);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], "Solution summary.");
    EXPECT_EQ(lines[6], " - Primal objective   : 1.2000000000e+01 ");
    EXPECT_EQ(lines[7], " - Dual bound         : -1.0000000000e-07");

    r.status = ModelStatus::Infeasible;
    EXPECT_EQ(summaryOf(r).back(), "Solution not available.");
}

TEST(ModelResult, CopyAndAssignment) {
    ModelResult source = optimalSmallLp();
    source.simplexIterations = 7;
    source.auxCode = 3;
    source.primalObjective = -1.0;
    source.numMarks = 2;
    source.dualRay = std::vector<double>(5, 1.0);
    source.presolverTime = source.solverTime = source.solutionTime = 2.0;
    source.optimizerName = "Primal simplex";
    source.sense = -1.0;
    source.quality.maxAbsPrimal = 9.0;

    ModelResult copy(source);
    EXPECT_EQ(copy.primal, source.primal);
    EXPECT_EQ(copy.basis, source.basis);
    EXPECT_EQ(copy.basisHeader, source.basisHeader);
    EXPECT_EQ(copy.simplexIterations, 7);
    EXPECT_EQ(copy.auxCode, 3);
    EXPECT_EQ(copy.primalObjective, -1.0);
    EXPECT_EQ(copy.numMarks, 2);
    ASSERT_TRUE(copy.dualRay.has_value());
    EXPECT_FALSE(copy.primalRay.has_value());
    // Times, name, sense and quality start afresh in a copy.
    EXPECT_EQ(copy.solutionTime, 0.0);
    EXPECT_TRUE(copy.optimizerName.empty());
    EXPECT_EQ(copy.sense, 0.0);
    EXPECT_EQ(copy.quality.maxAbsPrimal, 0.0);

    // Assignment between sizes reallocates and keeps the target's own times and name.
    ModelResult target(1, 1);
    target.optimizerName = "Barrier";
    target.solverTime = 4.0;
    target.sense = 1.0;
    target.primalRay = std::vector<double>(2, 0.0);
    target = source;
    EXPECT_EQ(target.numColumns(), 3);
    EXPECT_EQ(target.numRows(), 2);
    EXPECT_EQ(target.primal, source.primal);
    EXPECT_EQ(target.optimizerName, "Barrier");
    EXPECT_EQ(target.solverTime, 4.0);
    EXPECT_EQ(target.sense, 1.0);
    EXPECT_TRUE(target.dualRay.has_value());
    EXPECT_FALSE(target.primalRay.has_value());

    // Same sizes reuse the arrays.
    const double* storage = target.primal.data();
    source.primal[0] = 0.5;
    target = source;
    EXPECT_EQ(target.primal.data(), storage);
    EXPECT_EQ(target.primal[0], 0.5);
    target = target;
    EXPECT_EQ(target.primal[0], 0.5);
}

TEST(ModelResult, SlackBasisFromProblemData) {
    ParameterTable table;  // primal tolerance 1e-6
    auto p = fixtures::columnsOnly({-kInf, 2.0, -1e101, 0.0, 1.0},
                                   {kInf, 2.0 + 1e-7, 5.0, kInf, 3.0}, std::vector<double>(5))
                 .linear();
    auto r = makeSlackBasisResult(*p, table);
    EXPECT_EQ(r->basis, (std::vector<uint8_t>{0, 5, 2, 3, 3}));
    EXPECT_EQ(r->primal, std::vector<double>(5, 0.0));

    auto lp = fixtures::smallLp().linear();
    r = makeSlackBasisResult(*lp, table);
    EXPECT_EQ(r->basis, (std::vector<uint8_t>{3, 2, 3, 1, 1}));
}

TEST(ModelResult, SlackBasisFromBounds) {
    ParameterTable table;  // dual tolerance 1e-6: the cost threshold is 1e-11
    const std::vector<double> lower{-kInf, 0, -kInf, 0, -4, -4, 1};
    const std::vector<double> upper{kInf, kInf, 5, 3, 2, 6, 3};
    const std::vector<double> cost{7, -1, 0, -1, 0, 0, 1e-12};
    auto r = makeSlackBasisResultFromBounds(7, 2, lower.data(), upper.data(), cost.data(), table);
    // Free; upper infinite; lower infinite; negative cost; |u| < |l|; |u| > |l|; tiny cost
    // with |u| > |l|.
    EXPECT_EQ(r->basis, (std::vector<uint8_t>{0, 3, 2, 2, 2, 3, 3, 1, 1}));
    EXPECT_EQ(r->primal, (std::vector<double>{0, 0, 5, 3, 2, -4, 1, 0, 0}));
    EXPECT_EQ(r->dual, (std::vector<double>{0, -1, 0, -1, 0, 0, 1e-12, 0, 0}));
}

TEST(ModelResult, ObjectivesOfAKnownOptimum) {
    auto lp = fixtures::smallLp().linear();
    ModelResult r = optimalSmallLp();
    EXPECT_NEAR(r.computePrimalObjective(*lp), -10.0 / 3.0, 1e-12);
    EXPECT_NEAR(r.primalObjective, -10.0 / 3.0, 1e-12);
    EXPECT_NEAR(r.dualObjective, -10.0 / 3.0, 1e-12);

    // ½ xᵀQx joins the primal objective and leaves the dual one, for Q = diag(2, 0, 4).
    auto qp = fixtures::smallLp().quadratic({2.0, 4.0}, {0, 1, 1, 2}, {0, 2});
    ModelResult q = optimalSmallLp();
    q.primal[0] = 1.0;
    const double dual = q.computePrimalObjective(*qp);
    const double quadratic = 0.5 * (2.0 * 1.0 + 4.0 * 9.0);
    EXPECT_NEAR(q.primalObjective, 1.0 - 10.0 / 3.0 + 1.5 + quadratic - 1.5, 1e-12);
    EXPECT_NEAR(dual, -11.0 / 6.0 - quadratic - 1.5, 1e-12);
}

TEST(ModelResult, ViolationStats) {
    auto lp = fixtures::smallLp().linear();
    ModelResult r = optimalSmallLp();
    SolutionQuality q = r.computeViolationStats(*lp);
    EXPECT_NEAR(q.maxBoundViolation, 0.0, 1e-12);
    EXPECT_NEAR(q.maxRowResidual, 0.0, 1e-12);
    EXPECT_NEAR(q.maxReducedCostResidual, 0.0, 1e-12);
    EXPECT_EQ(q.maxDualSignViolation, 0.0);  // 13/12 at lower, -1/12 at upper are fine
    EXPECT_NEAR(q.maxAbsRowDual, 2.0 / 3.0, 1e-15);
    EXPECT_EQ(q.maxAbsPrimal, 3.0);
    EXPECT_EQ(q.countBetweenBounds, 0);

    r.primal[2] = 3.5;   // row 0 now misses its activity by 1
    r.dual[0] = -0.25;   // wrong sign at the lower bound
    r.basis[1] = BasisStatus::Superbasic;
    q = r.computeViolationStats(*lp);
    EXPECT_NEAR(q.maxRowResidual, 1.0, 1e-12);
    EXPECT_EQ(q.maxDualSignViolation, 0.25);
    EXPECT_NEAR(q.maxReducedCostResidual, 0.25 + 13.0 / 12.0, 1e-12);
    EXPECT_EQ(q.countBetweenBounds, 1);

    r.basis[4] = 7;
    EXPECT_THROW(r.computeViolationStats(*lp), InvalidOperationException);
    ModelResult wrongSize(3, 3);
    EXPECT_THROW(wrongSize.computeViolationStats(*lp), InvalidOperationException);
}

TEST(ModelResult, ActivitiesReducedCostsAndSnapping) {
    auto lp = fixtures::smallLp().linear();
    ModelResult r = optimalSmallLp();
    r.primal[3] = r.primal[4] = 99.0;
    r.computeRowActivities(*lp);
    EXPECT_NEAR(r.primal[3], 6.0, 1e-15);
    EXPECT_NEAR(r.primal[4], 2.0, 1e-15);

    r.dual[0] = r.dual[1] = r.dual[2] = 5.0;
    r.computeReducedCosts(*lp);
    EXPECT_NEAR(r.dual[0], 13.0 / 12.0, 1e-15);
    EXPECT_NEAR(r.dual[1], 0.0, 1e-15);
    EXPECT_NEAR(r.dual[2], 0.0, 1e-15);
    // With row costs, the row dual holds its cost plus y.
    lp->objective()[4] = 1.0;
    r.dual[4] += 1.0;
    r.computeReducedCosts(*lp);
    EXPECT_NEAR(r.dual[1], 0.0, 1e-15);

    r.primal = {1e-7, 4.0, 3.0, 5.5, 2.0};  // x0 near its lower bound, row 0 off its upper
    r.basis = {3, 2, 1, 2, 5};
    r.snapNonbasicToBounds(*lp, 1e-6);
    EXPECT_EQ(r.primal, (std::vector<double>{1e-7, 10.0, 3.0, 6.0, 2.0}));
    EXPECT_EQ(r.nonbasicNonzeros, 2);  // columns 0 and 1
}

TEST(ModelResult, MeasureInfeasibilities) {
    ParameterTable table;  // tolerances 1e-6, factor 1e-12
    auto lp = fixtures::smallLp().linear();
    ModelResult r = optimalSmallLp();
    r.primalResidual = r.dualResidual = 0.0;
    r.measureInfeasibilities(lp->objective(), lp->upper(), lp->lower(), table, true);
    EXPECT_EQ(r.numPrimalInfeasibilities, 0);
    EXPECT_EQ(r.numDualInfeasibilities, 0);
    EXPECT_EQ(r.sumPrimalInfeasibilities, 0.0);
    EXPECT_EQ(r.auxCode, 0);
    EXPECT_NEAR(r.primalObjective, -11.0 / 6.0, 1e-12);  // c·x, no constant

    // Basic x2 above a temporary upper bound of 2 by 1; x0 at its lower bound with d < 0;
    // a superbasic x1 strictly inside with a large d.
    std::vector<double> upper(lp->upper(), lp->upper() + 5);
    upper[2] = 2.0;
    r.dual[0] = -0.5;
    r.basis[1] = BasisStatus::Superbasic;
    r.dual[1] = 1.0;
    r.measureInfeasibilities(lp->objective(), upper.data(), lp->lower(), table, false);
    const double p = 1e-6 + 1e-13, q = 1e-6 + 1e-13;
    EXPECT_EQ(r.numPrimalInfeasibilities, 1);
    EXPECT_NEAR(r.sumPrimalInfeasibilities, 1.0 - p, 1e-15);
    EXPECT_NEAR(r.sumWidePrimalInfeasibilities, 1.0 - p, 1e-15);
    EXPECT_EQ(r.numDualInfeasibilities, 1);
    EXPECT_EQ(r.numSuperbasicDualInfeasibilities, 1);
    EXPECT_EQ(r.numFreeDualInfeasibilities, 0);
    EXPECT_NEAR(r.sumDualInfeasibilities, (0.5 - q) + (0.01 - q), 1e-15);
    EXPECT_EQ(r.auxCode, 1);

    // A residual widens the wide threshold: 2 × 0.25 joins it.
    r.primalResidual = 0.25;
    r.measureInfeasibilities(lp->objective(), upper.data(), lp->lower(), table, false);
    EXPECT_NEAR(r.sumWidePrimalInfeasibilities, 1.0 - p - 0.5, 1e-15);

    r.remeasureInfeasibilities(lp->objective(), upper.data(), lp->lower(), table);
    EXPECT_EQ(r.primalResidual, -1.0);
    EXPECT_EQ(r.dualResidual, -1.0);
    EXPECT_EQ(r.numPrimalInfeasibilities, 1);
}

TEST(ModelResult, FinishResult) {
    auto lp = fixtures::smallLp().linear();
    lp->maximise = 1;
    RunControl run;
    run.setOptimizerName("Dual simplex");

    ModelResult optimal = optimalSmallLp();
    optimal.primal[2] = 3.25;
    finishResult(*lp, optimal, run);
    EXPECT_EQ(optimal.sense, -1.0);
    EXPECT_EQ(optimal.optimizerName, "Dual simplex");
    EXPECT_GE(optimal.solutionTime, 0.0);
    EXPECT_NEAR(optimal.quality.maxRowResidual, 0.5, 1e-12);
    EXPECT_EQ(optimal.basis, (std::vector<uint8_t>{3, 1, 1, 2, 5}));

    for (int status : {ModelStatus::Infeasible, ModelStatus::InfeasibleOrUnbounded}) {
        ModelResult r = optimalSmallLp();
        r.status = status;
        finishResult(*lp, r, run);
        EXPECT_EQ(r.basis, std::vector<uint8_t>(5, BasisStatus::NoBasis));
        EXPECT_EQ(r.quality.maxAbsPrimal, 0.0);  // no solution, no quality
    }
    ModelResult unbounded = optimalSmallLp();
    unbounded.status = ModelStatus::Unbounded;
    finishResult(*lp, unbounded, run);
    EXPECT_EQ(unbounded.basis[0], 3);
}
