// Building and editing a model through the interface: columns, rows, bounds, blocks,
// indicator rows, quadratic parts, SOS sets and deleting.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ApiFixture.h"

using namespace apitest;

class Editing : public ApiTest {};

TEST_F(Editing, ColumnsDropExplicitZerosAndTakeDefaults) {
    const double none[] = {0, 0, 0};
    ASSERT_EQ(Tvx_addRows(model, 3, nullptr, none, nullptr, nullptr, nullptr, nullptr), 0);
    const int rows[] = {0, 1, 2};
    const double values[] = {1.0, 0.0, 2.0};
    ASSERT_EQ(Tvx_addCol(model, 0, 1, 1, 3, rows, values, "x", 0), 0);
    EXPECT_EQ(Tvx_getNumElements(model), 2);

    ASSERT_EQ(Tvx_addCols(model, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr),
              0);
    const int added[] = {1, 2};
    double lb[2], ub[2], obj[2];
    ASSERT_EQ(Tvx_getLbs(model, 2, added, lb), 0);
    ASSERT_EQ(Tvx_getUbs(model, 2, added, ub), 0);
    ASSERT_EQ(Tvx_getObjs(model, 2, added, obj), 0);
    EXPECT_EQ(lb[0], 0.0);
    EXPECT_EQ(ub[1], 1e20);
    EXPECT_EQ(obj[0], 0.0);
    char name[32];
    int length = 0;
    ASSERT_EQ(Tvx_getColName(model, 2, name, sizeof name, &length), 0);
    EXPECT_EQ(std::string(name).rfind("def_c_", 0), 0u);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(Tvx_getColIndex(model, "x"), 0);
    EXPECT_EQ(Tvx_getColIndex(model, "nope"), -1);
}

TEST_F(Editing, ColumnBlockWithCapacity) {
    ASSERT_EQ(Tvx_addRows(model, 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const int rows[] = {4, 0, 2, 1, 3};
    const double values[] = {5, 1, 3, 2, 4};
    ASSERT_EQ(Tvx_addCol(model, 0, 1, 0, 5, rows, values, nullptr, 0), 0);
    int starts[2] = {-1, -1}, indices[5] = {-1, -1, -1, -1, -1}, total = 0;
    double out[5] = {0, 0, 0, 0, 0};
    const int col[] = {0};
    ASSERT_EQ(Tvx_getCols(model, 1, col, starts, indices, out, 2, &total), 0);
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(starts[1], 5);
    EXPECT_EQ(total, 5);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(indices[2], -1);
    EXPECT_EQ(out[1], 2.0);
    const int bad[] = {0, 1};
    EXPECT_EQ(Tvx_getCols(model, 2, bad, starts, indices, out, 5, &total), -2003);
    EXPECT_EQ(total, 5);
}

TEST_F(Editing, BoundsKeepTheResultWhenNothingChanges) {
    addColumns(5);
    const int first[] = {0};
    const double minusInf[] = {-1e20};
    ASSERT_EQ(Tvx_setLbs(model, 1, first, minusInf), 0);
    installResult(Tarvo::ModelStatus::Optimal);
    const double below[] = {-1e30};
    EXPECT_EQ(Tvx_setLbs(model, 1, first, below), 0);
    EXPECT_EQ(Tvx_getStatus(model), Tarvo::ModelStatus::Optimal);
    double lb = 0;
    ASSERT_EQ(Tvx_getLbs(model, 1, first, &lb), 0);
    EXPECT_EQ(lb, -1e20);
    const double plusInf[] = {1e20}, above[] = {1e21};
    ASSERT_EQ(Tvx_setUbs(model, 1, first, plusInf), 0);  // the default upper bound here is 10
    installResult(Tarvo::ModelStatus::Optimal);
    EXPECT_EQ(Tvx_setUbs(model, 1, first, above), 0);
    EXPECT_EQ(Tvx_getStatus(model), Tarvo::ModelStatus::Optimal);
    Tvx_setMinObjSense(model);
    EXPECT_EQ(Tvx_getStatus(model), Tarvo::ModelStatus::Optimal);
    Tvx_setMaxObjSense(model);
    EXPECT_EQ(Tvx_getStatus(model), 0);

    // A list stops at its first bad column and keeps what came before.
    const int cols[] = {0, 7, 1};
    const double values[] = {2, 3, 4};
    EXPECT_EQ(Tvx_setLbs(model, 3, cols, values), -2003);
    double after[2];
    const int both[] = {0, 1};
    ASSERT_EQ(Tvx_getLbs(model, 2, both, after), 0);
    EXPECT_EQ(after[0], 2.0);
    EXPECT_EQ(after[1], 0.0);
}

TEST_F(Editing, IndicatorRowsAndTheirBinaryColumn) {
    addColumns(3);
    const int cols[] = {0, 1};
    const double vals[] = {1, 1};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Tvx_addRow(model, 0, 5, 2, cols, vals, nullptr), 0);
    for (int i = 0; i < 4; ++i) {
        std::string name = "ind" + std::to_string(i);
        ASSERT_EQ(Tvx_addIndicator(model, 2, 1, -1e20, 3, 2, cols, vals, name.c_str()), 0);
    }
    EXPECT_EQ(Tvx_getNumRows(model), 3);
    EXPECT_EQ(Tvx_getNumIndicators(model), 4);
    EXPECT_EQ(Tvx_getNumElementsIndicators(model), 8);

    int starts[2], indices[4], total = 0;
    double values[4];
    const int five[] = {5}, three[] = {3};
    EXPECT_EQ(Tvx_getRows(model, 1, five, starts, indices, values, 4, &total), -2002);
    EXPECT_EQ(Tvx_getIndicators(model, 1, three, starts, indices, values, 4, &total), 0);
    EXPECT_EQ(total, 2);

    testing::internal::CaptureStdout();
    EXPECT_EQ(Tvx_getRowIndex(model, "ind1"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR    Unmatch linear constraint type!\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tvx_getRowIndex(model, "unknown"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Tvx_getIndicatorIndex(model, "ind1"), 1);

    installResult(Tarvo::ModelStatus::Optimal);
    const int binary[] = {2};
    const double half[] = {0.5};
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tvx_setLbs(model, 1, binary, half), 0);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Illegal variable lower bound: Indicator variable must be binary!"),
              std::string::npos);
    double lb = -1;
    ASSERT_EQ(Tvx_getLbs(model, 1, binary, &lb), 0);
    EXPECT_EQ(lb, 0.0);
    EXPECT_EQ(Tvx_getStatus(model), 0);

    // Relaxing integrality is refused while indicator rows exist.
    int flag = 0;
    EXPECT_EQ(Tvx_relaxIntegrality(model), 0);
    ASSERT_EQ(Tvx_getIntegers(model, 1, binary, &flag), 0);
    EXPECT_EQ(flag, 1);
}

// A refused indicator call adds neither its row nor its record, and keeps the result; the
// log names the column it refused.
TEST_F(Editing, AddingIndicatorsIsAllOrNothing) {
    addColumns(3);
    const int cols[] = {0, 1}, far[] = {0, 5};
    const double vals[] = {1, 1};
    ASSERT_EQ(Tvx_addRow(model, 0, 5, 2, cols, vals, "r"), 0);
    ASSERT_EQ(Tvx_addIndicator(model, 2, 1, -1e20, 3, 2, cols, vals, "i"), 0);
    const int three[] = {0, 9, 1};
    const char required[] = {1, 1, 0};
    const double lower[] = {0, 0, 0}, upper[] = {1, 1, 1};
    const RefusedCall cases[] = {
        {"column -1", [&] { return Tvx_addIndicator(model, -1, 1, 0, 1, 2, cols, vals, "x"); }, -2022,
         "Indicator column index -1 is out of range (the model has 3 columns): refused."},
        {"column 3", [&] { return Tvx_addIndicator(model, 3, 1, 0, 1, 2, cols, vals, "x"); }, -2022,
         "Indicator column index 3 is out of range (the model has 3 columns): refused."},
        {"a bad row before a bad column", [&] { return Tvx_addIndicator(model, 9, 1, 1e30, 1, 2, cols, vals, "x"); },
         -2000, "Row 1: left-hand side 1e+30 is +infinity (at or above 1e20): refused."},
        {"an unknown column name", [&] { return Tvx_addIndicatorName(model, "nope", 1, 0, 1, 2, cols, vals, "x"); },
         -2022, "Indicator column [nope]: no such column: refused."},
        {"a null column name", [&] { return Tvx_addIndicatorName(model, nullptr, 1, 0, 1, 2, cols, vals, "x"); },
         -2022, "Indicator column name: a null pointer: refused."},
        {"one bad column of three",
         [&] { return Tvx_addIndicators(model, 3, three, required, lower, upper, nullptr, nullptr, nullptr, nullptr); },
         -2022, "Indicator column index 9 is out of range (the model has 3 columns): refused."},
    };
    for (const RefusedCall& c : cases) {
        SCOPED_TRACE(c.what);
        installResult(Tarvo::ModelStatus::Optimal);
        expectRefused(c);
        EXPECT_EQ(Tvx_getNumRows(model), 1);
        EXPECT_EQ(Tvx_getNumIndicators(model), 1);
        EXPECT_EQ(Tvx_getNumElements(model) + Tvx_getNumElementsIndicators(model), 4);
        EXPECT_EQ(Tvx_getNumCols(model), 3);
        EXPECT_EQ(Tvx_getStatus(model), Tarvo::ModelStatus::Optimal);
    }
    // A column that the row's own entries create is the row's to use.
    EXPECT_EQ(Tvx_addIndicator(model, 5, 1, 0, 1, 2, far, vals, "far"), 0);
    EXPECT_EQ(Tvx_getNumIndicators(model), 2);
    EXPECT_EQ(Tvx_getNumCols(model), 6);
    EXPECT_EQ(Tvx_addIndicatorName(model, "c1", 0, 0, 1, 2, cols, vals, "named"), 0);
    EXPECT_EQ(Tvx_getNumIndicators(model), 3);
}

TEST_F(Editing, QuadraticObjectiveIsKeptSymmetric) {
    addColumns(3);
    const int i01[] = {0}, j01[] = {1};
    const double v[] = {2.5};
    ASSERT_EQ(Tvx_setQuadraticElements(model, 1, i01, j01, v), 0);
    double out[2];
    const int is[] = {0, 1}, js[] = {1, 0};
    ASSERT_EQ(Tvx_getQuadraticElements(model, 2, is, js, out), 0);
    EXPECT_EQ(out[0], 2.5);
    EXPECT_EQ(out[1], 2.5);
    const int i10[] = {1}, j10[] = {0};
    ASSERT_EQ(Tvx_deleteQuadraticElements(model, 1, i10, j10), 0);
    ASSERT_EQ(Tvx_getQuadraticElements(model, 2, is, js, out), 0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    const int two[] = {2};
    ASSERT_EQ(Tvx_setQuadraticElements(model, 1, two, two, v), 0);
    EXPECT_EQ(object().store->countNonzeroQ(), 1);
    const int bad[] = {3};
    EXPECT_EQ(Tvx_setQuadraticElements(model, 1, bad, two, v), -2003);
}

TEST_F(Editing, QuadraticConstraintsByPositionAndName) {
    addColumns(2);
    const int cols[] = {0, 1};
    const double vals[] = {1, 1};
    ASSERT_EQ(Tvx_addRow(model, 0, 4, 2, cols, vals, "lin"), 0);
    ASSERT_EQ(Tvx_addIndicator(model, 1, 1, 0, 1, 1, cols, vals, "ind"), 0);
    const int i[] = {0}, j[] = {1};
    const double v[] = {3};
    ASSERT_EQ(Tvx_setQuadraticConstraintKElements(model, 1, 0, i, j, v), 0);
    double out = 0;
    ASSERT_EQ(Tvx_getQuadraticConstraintKElementsbyName(model, 1, "lin", j, i, &out), 0);
    EXPECT_EQ(out, 3.0);
    EXPECT_EQ(Tvx_getQuadraticConstraintKElementsbyName(model, 1, "ind", i, j, &out), -2002);
    EXPECT_EQ(Tvx_setQuadraticConstraintKElementsbyName(model, 1, "none", i, j, v), -2002);
    ASSERT_EQ(Tvx_deleteAllQuadraticConstraintKElements(model, 0), 0);
    EXPECT_EQ(object().store->qcCount(), 0);
    EXPECT_EQ(Tvx_getNumRows(model), 1);
}

TEST_F(Editing, SosSets) {
    addColumns(5);
    installResult(Tarvo::ModelStatus::Optimal);
    const int members[] = {0, 1, 2};
    EXPECT_EQ(Tvx_addSOS(model, 3, 3, members, nullptr), -2020);
    EXPECT_EQ(Tvx_getNumSOSs(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), 0);
    EXPECT_EQ(Tvx_addSOSs(model, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);

    const int types[] = {1, 2}, starts[] = {0, 3}, all[] = {0, 1, 2, 3, 4};
    const double weights[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(Tvx_addSOSs(model, 2, 5, types, starts, all, weights), 0);
    int total = 0, outTypes[2], outStarts[2], outMembers[5];
    double outWeights[5];
    ASSERT_EQ(Tvx_getSOSs(model, 0, 2, &total, outTypes, outStarts, outMembers, outWeights), 0);
    EXPECT_EQ(outStarts[0], 0);
    EXPECT_EQ(outStarts[1], 3);
    EXPECT_EQ(total, 5);
    EXPECT_EQ(outTypes[1], 2);
    EXPECT_EQ(outMembers[4], 4);
    EXPECT_EQ(outWeights[3], 4.0);
    EXPECT_EQ(Tvx_getSOSs(model, 1, 2, &total, outTypes, outStarts, outMembers, outWeights), -2021);
    const int del[] = {1, 1};
    ASSERT_EQ(Tvx_deleteSOSs(model, 2, del), 0);  // each named set once
    EXPECT_EQ(Tvx_getNumSOSs(model), 1);
}

TEST_F(Editing, DeletingByListNamesEachRowOnce) {
    addColumns(1);
    auto makeRows = [&] {
        for (int i = 0; i < 4; ++i) {
            std::string name = "r" + std::to_string(i);
            ASSERT_EQ(Tvx_addRow(model, 0, 1, 0, nullptr, nullptr, name.c_str()), 0);
        }
    };
    auto rowNames = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < Tvx_getNumRows(model); ++i) {
            char name[8];
            EXPECT_EQ(Tvx_getRowName(model, i, name, sizeof name, nullptr), 0);
            names.push_back(name);
        }
        return names;
    };
    makeRows();
    const int twoZero[] = {2, 0};
    ASSERT_EQ(Tvx_deleteRows(model, 2, twoZero), 0);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"r1", "r3"}));
    const int oneOne[] = {1, 1};
    ASSERT_EQ(Tvx_deleteRows(model, 2, oneOne), 0);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"r1"}));
    const int tooFar[] = {0, 5};
    EXPECT_EQ(Tvx_deleteRows(model, 2, tooFar), -2002);
    EXPECT_EQ(Tvx_getNumRows(model), 1);

    ASSERT_EQ(Tvx_addCol(model, 0, 1, 0, 0, nullptr, nullptr, "second", 0), 0);
    ASSERT_EQ(Tvx_addCol(model, 0, 1, 0, 0, nullptr, nullptr, "third", 0), 0);
    ASSERT_EQ(Tvx_deleteCol(model, 0), 0);
    char name[8];
    ASSERT_EQ(Tvx_getColName(model, 0, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "second");
    EXPECT_EQ(Tvx_getNumCols(model), 2);
}

TEST_F(Editing, DeletingAllEntriesKeepsEveryOtherPart) {
    addColumns(3);
    const int cols[] = {0, 1, 2};
    const double vals[] = {1, 2, 3};
    ASSERT_EQ(Tvx_addRow(model, 1, 4, 3, cols, vals, "r"), 0);
    ASSERT_EQ(Tvx_addIndicator(model, 2, 1, 0, 1, 2, cols, vals, "ind"), 0);
    ASSERT_EQ(Tvx_addSOS(model, 2, 1, cols, nullptr), 0);
    const int i[] = {0};
    const double q[] = {4};
    ASSERT_EQ(Tvx_setQuadraticElements(model, 1, i, i, q), 0);

    ASSERT_EQ(Tvx_deleteAllElements(model), 0);
    EXPECT_EQ(Tvx_getNumElements(model), 0);
    EXPECT_EQ(Tvx_getNumElementsIndicators(model), 0);
    EXPECT_EQ(Tvx_getNumSOSs(model), 1);
    EXPECT_EQ(Tvx_getNumIndicators(model), 1);
    EXPECT_EQ(Tvx_getNumRows(model), 1);
    double out = 0;
    ASSERT_EQ(Tvx_getQuadraticElements(model, 1, i, i, &out), 0);
    EXPECT_EQ(out, 4.0);
    double rhs = 0;
    ASSERT_EQ(Tvx_getRhss(model, 1, i, &rhs), 0);
    EXPECT_EQ(rhs, 4.0);

    ASSERT_EQ(Tvx_deleteAllQuadraticElements(model), 0);
    ASSERT_EQ(Tvx_getQuadraticElements(model, 1, i, i, &out), 0);
    EXPECT_EQ(out, 0.0);
    EXPECT_EQ(Tvx_getNumSOSs(model), 1);
    EXPECT_EQ(Tvx_getNumIndicators(model), 1);
}

TEST_F(Editing, NullArraysAreRefusedNotRead) {
    addColumns(2);
    EXPECT_EQ(Tvx_setLbs(model, 2, nullptr, nullptr), -2000);
    EXPECT_EQ(Tvx_deleteRows(model, 1, nullptr), -2000);
    EXPECT_NE(Tvx_addCol(model, 0, 1, 0, 2, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(Tvx_getNumCols(model), 2);
    EXPECT_EQ(Tvx_getNumCols(nullptr), 0);
    EXPECT_EQ(Tvx_setObjs(nullptr, 1, nullptr, nullptr), -2000);
}

// Values the model cannot hold (a NaN bound or side, a coefficient that is NaN or infinite)
// are refused with -2000 at the call, logged, and change nothing: not the model, not its result.
TEST_F(Editing, ValuesTheModelCannotHoldAreRefusedAtTheCall) {
    addColumns(2);
    const int cols[] = {0, 1};
    const double ones[] = {1, 1};
    ASSERT_EQ(Tvx_addRow(model, 1, 5, 2, cols, ones, "r0"), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 0), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    ASSERT_EQ(Tvx_getStatus(model), 1);
    const double nan = std::nan(""), inf = HUGE_VAL;
    const int zero[] = {0};
    struct Case {
        const char* what;
        std::function<TvxResult(double)> call;
        std::vector<double> refused;
    };
    const Case cases[] = {
        {"objective", [&](double v) { return Tvx_setObjs(model, 1, zero, &v); }, {nan, inf, -inf}},
        {"lower bound", [&](double v) { return Tvx_setLbs(model, 1, zero, &v); }, {nan}},
        {"upper bound", [&](double v) { return Tvx_setUbs(model, 1, zero, &v); }, {nan}},
        {"left-hand side", [&](double v) { return Tvx_setLhss(model, 1, zero, &v); }, {nan}},
        {"right-hand side", [&](double v) { return Tvx_setRhss(model, 1, zero, &v); }, {nan}},
        {"entry", [&](double v) { return Tvx_setElements(model, 1, zero, zero, &v); }, {nan, inf, -inf}},
        {"quadratic entry", [&](double v) { return Tvx_setQuadraticElements(model, 1, zero, zero, &v); }, {nan, inf}},
        {"quadratic constraint entry",
         [&](double v) { return Tvx_setQuadraticConstraintKElements(model, 1, 0, zero, zero, &v); },
         {nan, inf}},
        {"column bound", [&](double v) { return Tvx_addCol(model, v, 1, 0, 0, nullptr, nullptr, nullptr, 0); }, {nan}},
        {"column objective", [&](double v) { return Tvx_addCol(model, 0, 1, v, 0, nullptr, nullptr, nullptr, 0); },
         {nan, inf}},
        {"column entry", [&](double v) { return Tvx_addCol(model, 0, 1, 0, 1, zero, &v, nullptr, 0); }, {nan, inf}},
        {"row side", [&](double v) { return Tvx_addRow(model, v, 1, 0, nullptr, nullptr, nullptr); }, {nan}},
        {"row entry", [&](double v) { return Tvx_addRow(model, 0, 1, 1, zero, &v, nullptr); }, {nan, -inf}},
        {"SOS weight",
         [&](double v) {
             const double weights[] = {1.0, v};
             return Tvx_addSOS(model, 2, 1, cols, weights);
         },
         {nan, inf}},
    };
    for (const Case& c : cases) {
        for (double v : c.refused) {
            log.clear();
            EXPECT_EQ(c.call(v), -2000) << c.what << " " << v;
            EXPECT_NE(log.find(" refused.\n"), std::string::npos) << c.what << " " << v << ": " << log;
        }
    }
    // Nothing changed, and the result of the solve is still there.
    EXPECT_EQ(Tvx_getNumCols(model), 2);
    EXPECT_EQ(Tvx_getNumRows(model), 1);
    EXPECT_EQ(Tvx_getNumElements(model), 2);
    EXPECT_EQ(Tvx_getNumSOSs(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), 1);
    double value = 0;
    ASSERT_EQ(Tvx_getObjs(model, 1, zero, &value), 0);
    EXPECT_EQ(value, 1.0);
    // Infinite bounds and sides are infinite, not refused.
    EXPECT_EQ(Tvx_setUbs(model, 1, zero, &inf), 0);
    ASSERT_EQ(Tvx_getUbs(model, 1, zero, &value), 0);
    EXPECT_EQ(value, 1e20);

    // Arrays: one bad value refuses the whole model; an indicator value other than 0 or 1
    // refuses every row of the call.
    const int starts[] = {0, 1, 2}, rowIndex[] = {0, 0};
    const double values[] = {1, nan}, lower[] = {0, 0}, upper[] = {1, 1}, cost[] = {1, 1}, sides[] = {1};
    EXPECT_EQ(Tvx_loadModel(model, 2, 1, starts, rowIndex, values, lower, upper, cost, nullptr, 0, 1, sides, sides,
                            nullptr, nullptr),
              -2000);
    EXPECT_EQ(Tvx_getNumCols(model), 2);
    const double goodValues[] = {1, 1};
    EXPECT_EQ(Tvx_loadModel(model, 2, 1, starts, rowIndex, goodValues, lower, upper, cost, nullptr, nan, 1, sides,
                            sides, nullptr, nullptr),
              -2000);
    const int indicatorColumns[] = {0, 1};
    const char activating[] = {1, 7};
    const int rowStarts[] = {0, 1, 2};
    const double lhs[] = {0, 0}, rhs[] = {1, 1};
    EXPECT_EQ(Tvx_addIndicators(model, 2, indicatorColumns, activating, lhs, rhs, rowStarts, cols, ones, nullptr),
              -2000);
    EXPECT_EQ(Tvx_getNumIndicators(model), 0);
    EXPECT_EQ(Tvx_getNumRows(model), 1);
}

// A value no setter takes can still reach a solve (an objective constant, problem data from a
// task file): the solve ends with -2000 and a line that names the column or row.
TEST_F(Editing, SolveRefusesValuesItCannotWorkWithAndNamesWhere) {
    addColumns(2);
    const int cols[] = {0, 1};
    const double ones[] = {1, 1};
    ASSERT_EQ(Tvx_addRow(model, 1, 5, 2, cols, ones, "r0"), 0);
    Tvx_setObjOffset(model, std::nan(""));
    log.clear();
    EXPECT_EQ(Tvx_solveProb(model), -2000);
    EXPECT_NE(log.find("The objective has the constant nan: the model cannot be solved.\n"), std::string::npos)
        << log;
    Tvx_setObjOffset(model, 0.0);
    ASSERT_EQ(Tvx_solveProb(model), 0);

    // Installed problem data, as a task file leaves it.
    object().result.reset();
    ASSERT_EQ(object().buildProblemData(), 0);
    object().problem->objective()[1] = HUGE_VAL;
    object().problem->lower()[2] = std::nan("");  // the row
    object().storeIsStale = true;
    log.clear();
    EXPECT_EQ(Tvx_solveProb(model), -2000);
    EXPECT_NE(log.find("Row [r0] has the lower bound nan: the model cannot be solved.\n"), std::string::npos) << log;
    object().problem->lower()[2] = 1.0;
    log.clear();
    EXPECT_EQ(Tvx_solveProb(model), -2000);
    EXPECT_NE(log.find("Column [c1] has the objective coefficient inf: the model cannot be solved.\n"),
              std::string::npos)
        << log;
}

// A row may name columns beyond the last one: they are created, as the header says.
TEST_F(Editing, RowEntriesBeyondTheLastColumnCreateTheColumns) {
    addColumns(2);
    const int far[] = {9};
    const double one[] = {1};
    ASSERT_EQ(Tvx_addRow(model, 0, 1, 1, far, one, "r0"), 0);
    EXPECT_EQ(Tvx_getNumCols(model), 10);
    double bounds[2] = {-1, -1};
    const int ninth[] = {9};
    ASSERT_EQ(Tvx_getLbs(model, 1, ninth, &bounds[0]), 0);
    ASSERT_EQ(Tvx_getUbs(model, 1, ninth, &bounds[1]), 0);
    EXPECT_EQ(bounds[0], 0.0);
    EXPECT_EQ(bounds[1], 1e20);
}
