// Attributes by name and the solution of an installed result.
#include "ApiFixture.h"

using namespace apitest;

class Attributes : public ApiTest {
protected:
    // Two columns, one linear row and one indicator row.
    void build() {
        addColumns(2);
        const int cols[] = {0, 1};
        const double vals[] = {1, 1};
        ASSERT_EQ(Tvx_addRow(model, 1, 5, 2, cols, vals, "lin"), 0);
        ASSERT_EQ(Tvx_addIndicator(model, 1, 1, 0, 1, 1, cols, vals, "ind"), 0);
    }

    // An optimal maximisation result: primal {1, 2 | 3, 4}, dual {5, 6 | 7, 8}.
    Tarvo::ModelResult& optimalMax() {
        Tarvo::ModelResult& r = installResult(Tarvo::ModelStatus::Optimal, -1.0);
        r.primal = {1, 2, 3, 4};
        r.dual = {5, 6, 7, 8};
        r.primalObjective = -10;
        r.dualObjective = -9;
        r.simplexIterations = 12;
        return r;
    }
};

TEST_F(Attributes, NamesAreExact) {
    build();
    int value = 0;
    double real = 0;
    EXPECT_EQ(Tvx_getIntAttr(model, "minsense", &value), -2011);
    EXPECT_EQ(Tvx_getIntAttr(model, "MinSense", &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Tvx_getRealAttr(model, "objconst", &real), -2012);
    char text[8];
    EXPECT_EQ(Tvx_getStrAttr(model, "probname", sizeof text, text), -2010);
    EXPECT_EQ(Tvx_getStrAttr(model, "probname", sizeof text, nullptr), 0);
    double values[2];
    EXPECT_EQ(Tvx_getRealAttrArray(model, "NoSuchName", 0, 0, values), 0);
    EXPECT_EQ(Tvx_setRealAttrArray(model, "NoSuchName", 0, 0, values), -2012);
    EXPECT_EQ(Tvx_getRealAttrSymMat(model, "Anything", 0, 0, nullptr, nullptr, values), 0);
}

TEST_F(Attributes, ModelDataThroughAttributes) {
    build();
    EXPECT_EQ(Tvx_setStrAttr(model, "ProbName", "example"), 0);
    char text[4];
    ASSERT_EQ(Tvx_getStrAttr(model, "ProbName", sizeof text, text), 0);
    EXPECT_STREQ(text, "exa");
    char name[8];
    ASSERT_EQ(Tvx_getStrAttrIndex(model, "RowName", 0, sizeof name, name), 0);
    EXPECT_STREQ(name, "lin");
    EXPECT_EQ(Tvx_getStrAttrIndex(model, "RowName", 1, sizeof name, name), -2002);
    EXPECT_EQ(Tvx_setStrAttrIndex(model, "ColName", 1, "y"), 0);
    EXPECT_EQ(Tvx_getColIndex(model, "y"), 1);

    int count = 0;
    ASSERT_EQ(Tvx_getIntAttr(model, "NumVars", &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(Tvx_getIntAttr(model, "NumConss", &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(Tvx_getIntAttr(model, "NumEnts", &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Tvx_getIntAttr(model, "SPX/NumIters", &count), -3002);

    const double bounds[] = {-1e25, 3};
    ASSERT_EQ(Tvx_setRealAttrArray(model, "LB", 0, 2, bounds), 0);
    double read[2];
    ASSERT_EQ(Tvx_getRealAttrArray(model, "LB", 0, 2, read), 0);
    EXPECT_EQ(read[0], -1e20);
    EXPECT_EQ(read[1], 0.0);  // the indicator's binary column refuses 3
    EXPECT_EQ(Tvx_setRealAttrIndex(model, "RHS", 0, 7), 0);
    double rhs = 0;
    ASSERT_EQ(Tvx_getRealAttrIndex(model, "RHS", 0, &rhs), 0);
    EXPECT_EQ(rhs, 7.0);
    EXPECT_EQ(Tvx_setIntAttr(model, "MinSense", 0), 0);
    EXPECT_EQ(Tvx_isMaxObjSense(model), 1);
    EXPECT_EQ(Tvx_setRealAttr(model, "ObjConst", 2.5), 0);
    double constant = 0;
    ASSERT_EQ(Tvx_getRealAttr(model, "ObjConst", &constant), 0);
    EXPECT_EQ(constant, 2.5);
    EXPECT_EQ(Tvx_setIntAttrIndex(model, "IsInteger", 0, 1), 0);
    int flag = 0;
    ASSERT_EQ(Tvx_getIntAttrIndex(model, "IsInteger", 0, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(Tvx_getIntAttrIndex(model, "IsInteger", 2, &flag), -2003);
}

TEST_F(Attributes, SolutionOfAMaximisation) {
    build();
    optimalMax();
    double value = 0;
    ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &value), 0);
    EXPECT_EQ(value, 10.0);
    ASSERT_EQ(Tvx_getRealAttr(model, "DualObjVal", &value), 0);
    EXPECT_EQ(value, 9.0);
    ASSERT_EQ(Tvx_getRealAttrIndex(model, "PrimalSoln", 1, &value), 0);
    EXPECT_EQ(value, 2.0);
    ASSERT_EQ(Tvx_getRealAttrIndex(model, "DualSoln", 0, &value), 0);
    EXPECT_EQ(value, -7.0);
    ASSERT_EQ(Tvx_getRealAttrIndex(model, "Activity", 0, &value), 0);
    EXPECT_EQ(value, 3.0);
    double costs[2];
    ASSERT_EQ(Tvx_getRealAttrArray(model, "ReducedCost", 0, 2, costs), 0);
    EXPECT_EQ(costs[0], -5.0);
    EXPECT_EQ(costs[1], -6.0);
    double primal[2];
    ASSERT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, 2, primal), 0);
    EXPECT_EQ(primal[1], 2.0);
    value = 42;
    EXPECT_EQ(Tvx_getRealAttrIndex(model, "DualSoln", 1, &value), -2002);  // indicator row
    EXPECT_EQ(value, 42.0);
    EXPECT_EQ(Tvx_getRealAttrArray(model, "DualSoln", 0, 2, costs), -2002);
    EXPECT_EQ(Tvx_getRealAttrIndex(model, "PrimalSoln", 2, &value), -2003);
    int iterations = 0;
    ASSERT_EQ(Tvx_getIntAttr(model, "SPX/NumIters", &iterations), 0);
    EXPECT_EQ(iterations, 12);

    ASSERT_EQ(Tvx_getIntAttrIndex(model, "IsInteger", 1, &iterations), 0);
    EXPECT_EQ(iterations, 1);  // the indicator made column 1 binary
    double gap = 0;
    ASSERT_EQ(Tvx_getRealAttr(model, "MIP/GapAbs", &gap), 0);
    EXPECT_EQ(gap, 1.0);
}

TEST_F(Attributes, GapOfAnIntegerSolution) {
    addColumns(1);
    installResult(Tarvo::ModelStatus::Optimal);
    double gap = 0;
    EXPECT_EQ(Tvx_getRealAttr(model, "MIP/GapAbs", &gap), -3000);  // no integer column
    EXPECT_EQ(gap, 1e20);
    const int col[] = {0}, one[] = {1};
    ASSERT_EQ(Tvx_setIntegers(model, 1, col, one), 0);
    Tarvo::ModelResult& r = installResult(Tarvo::ModelStatus::Optimal);
    r.primalObjective = 8;
    r.dualObjective = 6;
    ASSERT_EQ(Tvx_getRealAttr(model, "MIP/GapAbs", &gap), 0);
    EXPECT_EQ(gap, 2.0);
    ASSERT_EQ(Tvx_getRealAttr(model, "MIP/GapRel", &gap), 0);
    EXPECT_EQ(gap, 0.25);
    r.primalObjective = 0;
    ASSERT_EQ(Tvx_getRealAttr(model, "MIP/GapRel", &gap), 0);
    EXPECT_EQ(gap, 1e20);
}

TEST_F(Attributes, SolutionAvailabilityByStatus) {
    build();
    int has = -1;
    double value = 0;
    ASSERT_EQ(Tvx_getIntAttr(model, "HasSolution", &has), 0);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &value), -3000);
    int basis = 0;
    EXPECT_EQ(Tvx_getIntAttrIndex(model, "ColBasis", 0, &basis), -3000);
    installResult(Tarvo::ModelStatus::SubOptimal);
    ASSERT_EQ(Tvx_getIntAttr(model, "HasSolution", &has), 0);
    EXPECT_EQ(has, 1);
    installResult(Tarvo::ModelStatus::Infeasible);
    ASSERT_EQ(Tvx_getIntAttr(model, "HasSolution", &has), 0);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, 1, &value), -3000);
}

TEST_F(Attributes, BasisStatusAsAStartingBasis) {
    build();
    EXPECT_EQ(Tvx_setIntAttrIndex(model, "RowBasis", 0, 6), -3003);
    ASSERT_NE(object().result, nullptr);  // made before the value was refused
    EXPECT_EQ(Tvx_setIntAttrIndex(model, "ColBasis", 0, -1), -3003);
    EXPECT_EQ(Tvx_setIntAttrIndex(model, "RowBasis", 1, 1), -2002);  // indicator row
    const int statuses[] = {3, 1};
    ASSERT_EQ(Tvx_setIntAttrArray(model, "ColBasis", 0, 2, statuses), 0);
    ASSERT_EQ(Tvx_setIntAttrIndex(model, "RowBasis", 0, 1), 0);
    EXPECT_EQ(object().result->basis[1], 1);
    EXPECT_EQ(object().result->basis[2], 1);
    object().result->status = Tarvo::ModelStatus::Optimal;
    int read[2];
    ASSERT_EQ(Tvx_getIntAttrArray(model, "ColBasis", 0, 2, read), 0);
    EXPECT_EQ(read[0], 3);

    const double start[] = {4.5};
    Tvx_Mdl* other = nullptr;
    ASSERT_EQ(Tvx_createMdl(&other), 0);
    EXPECT_EQ(Tvx_setRealAttrArray(other, "PrimalSoln", 0, 1, start), -2003);
    Tvx_freeMdl(&other);
    object().result.reset();
    ASSERT_EQ(Tvx_setRealAttrArray(model, "PrimalSoln", 0, 1, start), 0);
    EXPECT_EQ(Tvx_getStatus(model), 0);
    EXPECT_EQ(object().result->primal[0], 4.5);
}

TEST_F(Attributes, IisMarks) {
    build();
    int mark = 0;
    EXPECT_EQ(Tvx_getIntAttrIndex(model, "ColIIS", 0, &mark), -3004);
    Tarvo::ModelResult& r = installResult(Tarvo::ModelStatus::Infeasible);
    EXPECT_FALSE(object().hasIis());
    EXPECT_FALSE(object().hasIis());
    EXPECT_EQ(r.auxCode, -1);
    r.basis[0] = 5;
    EXPECT_TRUE(object().hasIis());
    EXPECT_EQ(r.auxCode, -20000);
    ASSERT_EQ(Tvx_getIntAttrIndex(model, "ColIIS", 0, &mark), 0);
    EXPECT_EQ(mark, 5);
    EXPECT_EQ(Tvx_getIntAttrIndex(model, "RowIIS", 1, &mark), -2002);
}

TEST_F(Attributes, SymmetricMatrixValues) {
    addColumns(1);
    ASSERT_EQ(Tvx_addSymMat(model, 2, "X"), 0);
    double values[4] = {0, 0, 0, 0};
    const int rows[] = {1, 0, 2}, cols[] = {0, 1, 0};
    EXPECT_EQ(Tvx_getRealAttrSymMat(model, "SymMatPrimalSoln", 0, 2, rows, cols, values), -3000);
    Tarvo::ModelResult& r = installResult(Tarvo::ModelStatus::Optimal);
    r.primal = {9, 1, 2, 3, 4};  // column, then X row by row
    EXPECT_EQ(Tvx_getRealAttrSymMat(model, "Other", 0, 2, rows, cols, values), -2013);
    ASSERT_EQ(Tvx_getRealAttrSymMat(model, "SymMatPrimalSoln", 0, 2, rows, cols, values), 0);
    EXPECT_EQ(values[0], 3.0);
    EXPECT_EQ(values[1], 2.0);
    ASSERT_EQ(Tvx_getRealAttrSymMat(model, "SymMatPrimalSoln", 0, 4, nullptr, nullptr, values), 0);
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(Tvx_getRealAttrSymMat(model, "SymMatPrimalSoln", 1, 2, rows, cols, values), -2006);
    EXPECT_EQ(Tvx_getRealAttrSymMat(model, "SymMatPrimalSoln", 0, 3, rows, cols, values), -2007);
    const int badCols[] = {0, 5};
    EXPECT_EQ(Tvx_getRealAttrSymMat(model, "SymMatPrimalSoln", 0, 2, rows, badCols, values), -2008);
    EXPECT_EQ(Tvx_replaceSymMatObjs(model, 1, 0, nullptr, nullptr, nullptr), -2006);
}

TEST_F(Attributes, DisplayedSummary) {
    addColumns(1);
    ASSERT_EQ(Tvx_displayResults(model), 0);
    EXPECT_EQ(log,
              "Optimizer summary.\n"
              " - Optimizer used     : none\n"
              " - Optimizer status   : UNKNOWN\n"
              " - Total time         : 0.000s\n"
              "Solution not available.\n");
    log.clear();
    Tarvo::ModelResult& r = installResult(Tarvo::ModelStatus::Optimal, -1.0);
    r.primalObjective = -3;
    r.optimizerName = "Dual simplex";
    ASSERT_EQ(Tvx_displayResults(model), 0);
    EXPECT_EQ(log.rfind("Optimizer summary.\n - Optimizer used     : Dual simplex\n"
                        " - Optimizer status   : OPTIMAL\n", 0),
              0u);
    EXPECT_NE(log.find("\nSolution summary.       Primal solution\n - Objective          : "),
              std::string::npos);
}
