// Reading a solve's result through the interface: values after the driver completed it.
#include "DriverFixture.h"

using namespace drivertest;
using Tarvo::ModelResult;
using Tarvo::RunContext;
namespace ModelStatus = Tarvo::ModelStatus;

TEST_F(DriverTest, MaximisationDualsComeOutNegated) {
    buildLp();
    Tvx_setMaxObjSense(model);
    // The optimum of max x0 + 2 x1, x0 + x1 <= 5 in minimisation form: x = (0, 5), the row at
    // its upper side with dual -2, reduced costs (1, 0).
    body = [](RunContext& ctx) {
        ModelResult& r = runResult(ctx, ModelStatus::Optimal);
        r.primal = {0, 5, 5};
        r.dual = {1, 0, -2};  // minimisation form: reduced costs, then the row dual
        r.basis = {3, 1, 2};
    };
    double value = 0;
    EXPECT_EQ(Tvx_getRealAttrIndex(model, "PrimalSoln", 0, &value), -3000);  // no result yet
    ASSERT_EQ(Tvx_solveProb(model), 0);
    ASSERT_EQ(Tvx_getRealAttrIndex(model, "PrimalSoln", 1, &value), 0);
    EXPECT_EQ(value, 5.0);
    ASSERT_EQ(Tvx_getRealAttrIndex(model, "DualSoln", 0, &value), 0);
    EXPECT_EQ(value, 2.0);
    double costs[2] = {0, 0};
    ASSERT_EQ(Tvx_getRealAttrArray(model, "ReducedCost", 0, 2, costs), 0);
    EXPECT_EQ(costs[0], -1.0);
    EXPECT_EQ(costs[1], 0.0);
    value = 7;
    EXPECT_EQ(Tvx_getRealAttrIndex(model, "DualSoln", 1, &value), -2002);
    EXPECT_EQ(Tvx_getRealAttrIndex(model, "DualSoln", -1, &value), -2002);
    EXPECT_EQ(value, 7.0);

    // A start value makes a result of status 0: no solution to read.
    ASSERT_EQ(Tvx_addCol(model, 0, 1, 1, 0, nullptr, nullptr, "c2", 0), 0);
    const double start[] = {0.25};
    ASSERT_EQ(Tvx_setRealAttrArray(model, "PrimalSoln", 2, 1, start), 0);
    EXPECT_EQ(Tvx_getRealAttrIndex(model, "PrimalSoln", 2, &value), -3000);
}

TEST_F(DriverTest, SymmetricMatrixValuesOfASolve) {
    addColumns(1);
    ASSERT_EQ(Tvx_addSymMat(model, 2, "X"), 0);
    body = [](RunContext& ctx) {
        // The column at 0 and the semidefinite X = [2 1; 1 2], so that the answer passes the
        // driver's check.
        ModelResult& r = runResult(ctx, ModelStatus::Optimal);
        const double values[] = {0, 2, 1, 1, 2};
        std::copy(values, values + 5, r.primal.begin());
        std::fill(r.basis.begin(), r.basis.end(), Tarvo::BasisStatus::Basic);
    };
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(kinds.back(), Tarvo::FlowKind::InteriorSdp);
    double values[4] = {-1, -1, -1, -1};
    ASSERT_EQ(Tvx_getRealAttrSymMat(model, "SymMatPrimalSoln", 0, 4, nullptr, nullptr, values), 0);
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{2, 1, 1, 2}));
    // Entries before a bad index are written, the rest left alone.
    const int rows[] = {1, 0, 2}, cols[] = {1, 1, 0};
    std::fill(values, values + 4, -1.0);
    EXPECT_EQ(Tvx_getRealAttrSymMat(model, "SymMatPrimalSoln", 0, 3, rows, cols, values), -2007);
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{2, 1, -1, -1}));
}

TEST_F(DriverTest, SolvesThatEndEarlyFoldMatrixVariablesBack) {
    // Crossed row sides end the solve before any flow runs.
    addColumns(1);
    ASSERT_EQ(Tvx_addSymMat(model, 2, "X"), 0);
    const int col[] = {0};
    const double one[] = {1};
    ASSERT_EQ(Tvx_addRow(model, 3, 1, 1, col, one, "crossed"), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);
    EXPECT_EQ(Tvx_getNumCols(model), 1);
    int vars = 0;
    ASSERT_EQ(Tvx_getIntAttr(model, "NumVars", &vars), 0);
    EXPECT_EQ(vars, 1);

    // The IIS search refuses a conic model after building it.
    EXPECT_EQ(Tvx_computeIIS(model), -9012);
    EXPECT_EQ(Tvx_getNumCols(model), 1);
}

TEST_F(DriverTest, IisMarksOfAnInfeasibleSolve) {
    loadInfeasibleLp();
    body = [](RunContext& ctx) { runResult(ctx, ModelStatus::Infeasible); };
    ASSERT_EQ(Tvx_solveProb(model), 0);
    // The driver leaves code 6 everywhere after an infeasible outcome: no marks.
    EXPECT_FALSE(object().hasIis());
    EXPECT_FALSE(object().hasIis());
    EXPECT_EQ(object().result->auxCode, -1);
    object().result->basis[0] = Tarvo::BasisStatus::Fixed;  // as the IIS run marks a column
    EXPECT_TRUE(object().hasIis());
    EXPECT_EQ(object().result->auxCode, -20000);
}
