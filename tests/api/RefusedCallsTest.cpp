// Every refused call of the interface gives its code and writes one log line that names what it
// refused, and the model keeps its lines: one row per kind of mistake, over the whole header.
#include <cmath>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "ApiFixture.h"
#include "DefaultChannelLines.h"
#include "api/CallbackContext.h"

using namespace apitest;

namespace {

// Three columns c0..c2 in [0, 10] (c2 the binary column of the indicator row i0), the rows
// r0: c0 + c1 >= 1 and r1: c1 + c2 <= 8, one SOS set {c0, c1} and a 2 x 2 matrix variable S.
void buildModel(Tvx_Mdl* m) {
    const double lower[] = {0, 0, 0}, upper[] = {10, 10, 10}, cost[] = {1, 2, 3};
    const char* const names[] = {"c0", "c1", "c2"};
    ASSERT_EQ(Tvx_addCols(m, 3, lower, upper, cost, nullptr, nullptr, nullptr, names, nullptr), 0);
    const int first[] = {0, 1}, second[] = {1, 2};
    const double ones[] = {1, 1};
    ASSERT_EQ(Tvx_addRow(m, 1, 1e20, 2, first, ones, "r0"), 0);
    ASSERT_EQ(Tvx_addRow(m, -1e20, 8, 2, second, ones, "r1"), 0);
    const int c0[] = {0};
    ASSERT_EQ(Tvx_addIndicator(m, 2, 1, -1e20, 3, 1, c0, ones, "i0"), 0);
    ASSERT_EQ(Tvx_addSOS(m, 2, 1, first, nullptr), 0);
    ASSERT_EQ(Tvx_addSymMat(m, 2, "S"), 0);
}

// The lines of the model: what no refused call may change.
std::vector<int> linesOf(Tvx_Mdl* m) {
    return {Tvx_getNumCols(m),     Tvx_getNumRows(m),     Tvx_getNumIndicators(m),
            Tvx_getNumSOSs(m),     Tvx_getNumElements(m), Tvx_getNumElementsIndicators(m),
            Tarvo::toModel(m)->store->symMatCount()};
}

struct Refusal {
    const char* what;
    std::function<TvxResult(Tvx_Mdl*)> call;
    TvxResult code;
    std::string line;              // without "refused." when it ends so
    bool onDefaultChannel = false; // no model's log is there to take it
};

class RefusedCalls : public ApiTest {
protected:
    // Runs `call` on a new model of its own whose log lines go to `log` as well.
    template <typename Call>
    TvxResult onOwnModel(Call&& call) {
        Tvx_Mdl* own = nullptr;
        Tvx_createMdl(&own);
        Tvx_setLogToConsole(own, 0);
        Tvx_setLogCallback(own, collectLine, &log);
        const TvxResult code = call(own);
        Tvx_freeMdl(&own);
        return code;
    }
};

}  // namespace

TEST_F(RefusedCalls, EachGivesItsCodeAndOneLineNamingWhatItRefused) {
    const int c3[] = {3}, c9[] = {9}, cm1[] = {-1}, r2[] = {2}, r5[] = {5}, zero[] = {0}, one[] = {1};
    const double v1[] = {1};
    const char* const nullName[] = {nullptr};
    int out = 0;
    double real = 0.0;
    char buffer[64];
    const Refusal refusals[] = {
        // ---- life cycle
        {"Tvx_createMdl into no handle", [](Tvx_Mdl*) { return Tvx_createMdl(nullptr); }, -2,
         "Model handle: a null pointer where the new model goes", true},
        {"Tvx_createEnv into no handle", [](Tvx_Mdl*) { return Tvx_createEnv(nullptr); }, -2,
         "Environment handle: a null pointer where the new environment goes", true},
        {"a call on a null model", [&](Tvx_Mdl*) { return Tvx_setObjs(nullptr, 1, zero, v1); }, -2000,
         "Model handle: a null pointer", true},
        {"Tvx_loadModel of -1 columns",
         [](Tvx_Mdl* m) {
             const int flags[] = {1};
             return Tvx_loadModel(m, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, flags, 0, 1,
                                  nullptr, nullptr, nullptr, nullptr);
         },
         -2000, "A negative number of columns or rows: the model is not loaded."},
        // ---- building
        {"Tvx_addCol with a NaN upper bound",
         [](Tvx_Mdl* m) { return Tvx_addCol(m, 0, std::nan(""), 1, 0, nullptr, nullptr, "x", 0); }, -2000,
         "Column 3: upper bound nan is not a number"},
        {"Tvx_addSOS of type 3", [&](Tvx_Mdl* m) { return Tvx_addSOS(m, 1, 3, zero, nullptr); }, -2020,
         "SOS type 3 is neither 1 nor 2"},
        {"Tvx_addSOS over column 9", [&](Tvx_Mdl* m) { return Tvx_addSOS(m, 1, 1, c9, nullptr); }, -2003,
         "Column index 9 is out of range (the model has 3 columns)"},
        {"Tvx_addSOSs whose second set is of type 5 adds neither",
         [](Tvx_Mdl* m) {
             const int types[] = {1, 5}, starts[] = {0, 1}, members[] = {0, 1};
             return Tvx_addSOSs(m, 2, 2, types, starts, members, nullptr);
         },
         -2020, "SOS type 5 is neither 1 nor 2"},
        {"Tvx_addSOSs with starts beyond the members",
         [](Tvx_Mdl* m) {
             const int types[] = {1, 1}, starts[] = {0, 4}, members[] = {0, 1};
             return Tvx_addSOSs(m, 2, 2, types, starts, members, nullptr);
         },
         -2000, "SOS set 0: members from 0 to 4 of 2"},
        {"Tvx_addSymMat of dimension -1", [](Tvx_Mdl* m) { return Tvx_addSymMat(m, -1, "T"); }, -2000,
         "Symmetric matrix 1: dimension -1 is not one of 0 to 46340"},
        {"Tvx_addSymMats whose second dimension is 46341 adds neither",
         [](Tvx_Mdl* m) {
             const int dims[] = {2, 46341};
             return Tvx_addSymMats(m, 2, dims, nullptr);
         },
         -2000, "Symmetric matrix 2: dimension 46341 is not one of 0 to 46340"},
        {"Tvx_replaceSymMatObjs of matrix 5",
         [&](Tvx_Mdl* m) { return Tvx_replaceSymMatObjs(m, 5, 1, zero, zero, v1); }, -2006,
         "Symmetric matrix index 5 is out of range (the model has 1 symmetric matrices)"},
        {"Tvx_replaceSymMatObjs at row 2 of a 2 x 2 matrix",
         [&](Tvx_Mdl* m) { return Tvx_replaceSymMatObjs(m, 0, 1, r2, zero, v1); }, -2007,
         "Symmetric matrix 0: row index 2 is outside its dimension 2"},
        {"Tvx_replaceSymMatElements at column -1",
         [&](Tvx_Mdl* m) { return Tvx_replaceSymMatElements(m, 0, 0, 1, zero, cm1, v1); }, -2008,
         "Symmetric matrix 0: column index -1 is outside its dimension 2"},
        {"Tvx_replaceSymMatElements in row 5",
         [&](Tvx_Mdl* m) { return Tvx_replaceSymMatElements(m, 5, 0, 1, zero, zero, v1); }, -2002,
         "Row index 5 is out of range (the model has 3 rows)"},
        {"Tvx_replaceSymMatElements in the indicator row",
         [&](Tvx_Mdl* m) { return Tvx_replaceSymMatElements(m, 2, 0, 1, zero, zero, v1); }, -2002,
         "Row 2 is an indicator row"},
        // ---- single values by list
        {"Tvx_getObjs of column 3", [&](Tvx_Mdl* m) { return Tvx_getObjs(m, 1, c3, &real); }, -2003,
         "Column index 3 is out of range (the model has 3 columns)"},
        {"Tvx_setUbs of column -1", [&](Tvx_Mdl* m) { return Tvx_setUbs(m, 1, cm1, v1); }, -2003,
         "Column index -1 is out of range (the model has 3 columns)"},
        {"Tvx_setLbs without values", [&](Tvx_Mdl* m) { return Tvx_setLbs(m, 1, zero, nullptr); }, -2000,
         "Tvx_setLbs: a null array for 1 entries"},
        {"Tvx_getLhss of row 2", [&](Tvx_Mdl* m) { return Tvx_getLhss(m, 1, r2, &real); }, -2002,
         "Row index 2 is out of range (the model has 2 rows)"},
        {"Tvx_setRhssIndicators of indicator row 1",
         [&](Tvx_Mdl* m) { return Tvx_setRhssIndicators(m, 1, one, v1); }, -2023,
         "Indicator row index 1 is out of range (the model has 1 indicator rows)"},
        {"Tvx_getElements in column 3", [&](Tvx_Mdl* m) { return Tvx_getElements(m, 1, zero, c3, &real); }, -2003,
         "Column index 3 is out of range (the model has 3 columns)"},
        {"Tvx_setIndicatorElements in indicator row 5",
         [&](Tvx_Mdl* m) { return Tvx_setIndicatorElements(m, 1, r5, zero, v1); }, -2023,
         "Indicator row index 5 is out of range (the model has 1 indicator rows)"},
        {"Tvx_deleteElements in row -1", [&](Tvx_Mdl* m) { return Tvx_deleteElements(m, 1, cm1, zero); }, -2002,
         "Row index -1 is out of range (the model has 2 rows)"},
        {"Tvx_setIntegers without flags", [&](Tvx_Mdl* m) { return Tvx_setIntegers(m, 1, zero, nullptr); }, -2000,
         "Tvx_setIntegers: a null array for 1 entries"},
        {"Tvx_setColNames of column 3", [&](Tvx_Mdl* m) { return Tvx_setColNames(m, 1, c3, nullName); }, -2003,
         "Column index 3 is out of range (the model has 3 columns)"},
        {"Tvx_setRowNames of row 5", [&](Tvx_Mdl* m) { return Tvx_setRowNames(m, 1, r5, nullName); }, -2002,
         "Row index 5 is out of range (the model has 2 rows)"},
        {"Tvx_getQuadraticElements at column 9",
         [&](Tvx_Mdl* m) { return Tvx_getQuadraticElements(m, 1, zero, c9, &real); }, -2003,
         "Column index 9 is out of range (the model has 3 columns)"},
        {"Tvx_setQuadraticConstraintKElements in row 5",
         [&](Tvx_Mdl* m) { return Tvx_setQuadraticConstraintKElements(m, 1, 5, zero, zero, v1); }, -2002,
         "Row index 5 is out of range (the model has 2 rows)"},
        {"Tvx_getQuadraticConstraintKElementsbyName of an unknown row",
         [&](Tvx_Mdl* m) { return Tvx_getQuadraticConstraintKElementsbyName(m, 1, "nope", zero, zero, &real); },
         -2002, "Row [nope]: no such row"},
        {"Tvx_setQuadraticConstraintKElementsbyName without a row name",
         [&](Tvx_Mdl* m) { return Tvx_setQuadraticConstraintKElementsbyName(m, 1, nullptr, zero, zero, v1); },
         -2002, "Row name: a null pointer"},
        {"Tvx_deleteAllQuadraticConstraintKElementsbyName of the indicator row",
         [](Tvx_Mdl* m) { return Tvx_deleteAllQuadraticConstraintKElementsbyName(m, "i0"); }, -2002,
         "Row [i0] is an indicator row, which has no quadratic part"},
        // ---- whole-model queries and deleting
        {"Tvx_getCols without columns",
         [](Tvx_Mdl* m) { return Tvx_getCols(m, 2, nullptr, nullptr, nullptr, nullptr, 0, nullptr); }, -2003,
         "Tvx_getCols: a null array for 2 entries"},
        {"Tvx_getRows of row 2",
         [&](Tvx_Mdl* m) { return Tvx_getRows(m, 1, r2, nullptr, nullptr, nullptr, 0, &out); }, -2002,
         "Row index 2 is out of range (the model has 2 rows)"},
        {"Tvx_getIndicators of indicator row 1",
         [&](Tvx_Mdl* m) { return Tvx_getIndicators(m, 1, one, nullptr, nullptr, nullptr, 0, &out); }, -2023,
         "Indicator row index 1 is out of range (the model has 1 indicator rows)"},
        {"Tvx_getSOSs of set 1",
         [&](Tvx_Mdl* m) { return Tvx_getSOSs(m, 1, 1, &out, nullptr, nullptr, nullptr, nullptr); }, -2021,
         "SOS set index 1 is out of range (the model has 1 sets)"},
        {"Tvx_getColName of column 9", [&](Tvx_Mdl* m) { return Tvx_getColName(m, 9, buffer, 64, &out); }, -2003,
         "Column index 9 is out of range (the model has 3 columns)"},
        {"Tvx_getIndicatorName of indicator row 3",
         [&](Tvx_Mdl* m) { return Tvx_getIndicatorName(m, 3, buffer, 64, &out); }, -2023,
         "Indicator row index 3 is out of range (the model has 1 indicator rows)"},
        {"Tvx_getColIndex of no name", [](Tvx_Mdl* m) { return Tvx_getColIndex(m, nullptr); }, -1,
         "Column name: a null pointer"},
        {"Tvx_getIndicatorIndex of no name", [](Tvx_Mdl* m) { return Tvx_getIndicatorIndex(m, nullptr); }, -1,
         "Indicator row name: a null pointer"},
        {"Tvx_deleteCol of column 3", [](Tvx_Mdl* m) { return Tvx_deleteCol(m, 3); }, -2003,
         "Column index 3 is out of range (the model has 3 columns)"},
        {"Tvx_deleteRows of rows 0 and 5 deletes neither",
         [](Tvx_Mdl* m) {
             const int rows[] = {0, 5};
             return Tvx_deleteRows(m, 2, rows);
         },
         -2002, "Row index 5 is out of range (the model has 2 rows)"},
        {"Tvx_deleteIndicatorRows without rows", [](Tvx_Mdl* m) { return Tvx_deleteIndicatorRows(m, 1, nullptr); },
         -2000, "Tvx_deleteIndicatorRows: a null array for 1 entries"},
        {"Tvx_deleteSOSs of set 3", [&](Tvx_Mdl* m) { return Tvx_deleteSOSs(m, 1, c3); }, -2021,
         "SOS set index 3 is out of range (the model has 1 sets)"},
        // ---- solving and files
        {"Tvx_solveProb of an empty model", [&](Tvx_Mdl*) { return onOwnModel(Tvx_solveProb); }, -2001,
         "The model has no columns and no symmetric matrices"},
        {"Tvx_solveProb of a model with an indicator row and a matrix variable", Tvx_solveProb, -9012,
         "The model holds integer columns, indicators or SOS sets, cones or matrix variables, which no solve "
         "takes together"},
        {"Tvx_computeIIS of the same model", Tvx_computeIIS, -9012,
         "The model holds integer columns, indicators or SOS sets, cones or matrix variables, which no solve "
         "takes together"},
        {"Tvx_solveProb of a quadratic model with Method 0",
         [&](Tvx_Mdl*) {
             return onOwnModel([&](Tvx_Mdl* qp) {
                 const double two[] = {2};
                 Tvx_addCol(qp, 0, 1, 1, 0, nullptr, nullptr, "x", 0);
                 Tvx_setQuadraticElements(qp, 1, zero, zero, two);
                 Tvx_setIntParam(qp, "Method", 0);
                 return Tvx_solveProb(qp);
             });
         },
         -9011, "Method 0 does not solve a quadratic model (-1 or 2 do)"},
        {"Tvx_readProb of no name", [](Tvx_Mdl* m) { return Tvx_readProb(m, nullptr); }, -1001,
         "Model file name: a null pointer"},
        {"Tvx_writeProb to a name of no form", [](Tvx_Mdl* m) { return Tvx_writeProb(m, "model.txt"); }, -1002,
         "File [model.txt]: its name holds none of .lp, .ilp, .mps, .qps or .dat-s"},
        {"Tvx_writeProb of an IIS the model does not have", [](Tvx_Mdl* m) { return Tvx_writeProb(m, "m.ilp"); },
         -3004, "The model has no IIS to write (Tvx_computeIIS finds one)"},
        {"Tvx_writeSoln to a name of no form", [](Tvx_Mdl* m) { return Tvx_writeSoln(m, "model.txt"); }, -1002,
         "File [model.txt]: its name holds none of .bas or .sol"},
        {"Tvx_readTask of no name", [](Tvx_Mdl* m) { return Tvx_readTask(m, nullptr, 1, 1, 1); }, -1001,
         "Task file name: a null pointer"},
        {"Tvx_writeTask to no name", [](Tvx_Mdl* m) { return Tvx_writeTask(m, nullptr, 1, 1, 1); }, -1002,
         "Task file name: a null pointer"},
        // ---- mixed-integer callbacks
        {"Tvx_cbget asking for what 2",
         [](Tvx_Mdl*) {
             Tarvo::CallbackContext context{{nullptr, nullptr, nullptr}, nullptr};
             return Tvx_cbget(&context, 2, nullptr, nullptr);
         },
         -5000, "Tvx_cbget: what 2 is not one of 3 to 5", true},
        {"Tvx_cbcut of sense E",
         [](Tvx_Mdl*) {
             Tarvo::CallbackContext context{{nullptr, nullptr, nullptr}, nullptr};
             return Tvx_cbcut(&context, nullptr, nullptr, nullptr, 'E', 1.0);
         },
         -5002, "Tvx_cbcut: sense 'E' is neither L nor G", true},
        // ---- parameters
        {"Tvx_setIntParam of an unknown name", [](Tvx_Mdl* m) { return Tvx_setIntParam(m, "Nope", 1); }, -4000,
         "Parameter [Nope]: no such parameter"},
        {"Tvx_setIntParam of a real parameter", [](Tvx_Mdl* m) { return Tvx_setIntParam(m, "MaxTime", 1); }, -4000,
         "Parameter [MaxTime] is a real parameter, not an integer one"},
        {"Tvx_getRealParam of an integer parameter",
         [&](Tvx_Mdl* m) { return Tvx_getRealParam(m, "Method", &real); }, -4001,
         "Parameter [Method] is an integer parameter, not a real one"},
        {"Tvx_getStrParam of an integer parameter",
         [&](Tvx_Mdl* m) { return Tvx_getStrParam(m, "Method", 64, buffer); }, -4001,
         "Parameter [Method] is an integer parameter, not a string one"},
        {"Tvx_setRealParam of no name", [](Tvx_Mdl* m) { return Tvx_setRealParam(m, nullptr, 1.0); }, -4000,
         "Parameter name: a null pointer"},
        {"Tvx_setStrParam of no value", [](Tvx_Mdl* m) { return Tvx_setStrParam(m, "Remote/Server", nullptr); },
         -4000, "Parameter [Remote/Server]: a null value"},
        {"Tvx_getIntParam into no output", [](Tvx_Mdl* m) { return Tvx_getIntParam(m, "Method", nullptr); }, -4001,
         "Parameter [Method]: a null output"},
        {"Tvx_setIntParam beyond its bounds", [](Tvx_Mdl* m) { return Tvx_setIntParam(m, "Method", 99); }, -4000,
         "Parameter [Method] takes values in [-2, 2]: 99 refused."},
        // ---- attributes
        {"Tvx_getIntAttr of an unknown name", [&](Tvx_Mdl* m) { return Tvx_getIntAttr(m, "Nope", &out); }, -2011,
         "Integer attribute [Nope]: no such attribute"},
        {"Tvx_setIntAttr of no name", [](Tvx_Mdl* m) { return Tvx_setIntAttr(m, nullptr, 1); }, -2011,
         "Integer attribute name: a null pointer"},
        {"Tvx_getIntAttr of a count into no output", [](Tvx_Mdl* m) { return Tvx_getIntAttr(m, "NumVars", nullptr); },
         -2000, "Attribute [NumVars]: a null output"},
        {"Tvx_getIntAttr of iterations before a solve",
         [&](Tvx_Mdl* m) { return Tvx_getIntAttr(m, "SPX/NumIters", &out); }, -3002,
         "Attribute [SPX/NumIters]: the model has not been solved"},
        {"Tvx_getRealAttr of the objective before a solve",
         [&](Tvx_Mdl* m) { return Tvx_getRealAttr(m, "PrimalObjVal", &real); }, -3000,
         "No solution to read: the model's status is UNKNOWN"},
        {"Tvx_setRealAttr of an unknown name", [](Tvx_Mdl* m) { return Tvx_setRealAttr(m, "Nope", 1.0); }, -2012,
         "Real attribute [Nope]: no such attribute"},
        {"Tvx_setStrAttr of an unknown name", [](Tvx_Mdl* m) { return Tvx_setStrAttr(m, "Nope", "x"); }, -2010,
         "String attribute [Nope]: no such attribute"},
        {"Tvx_getStrAttrIndex of column 9",
         [&](Tvx_Mdl* m) { return Tvx_getStrAttrIndex(m, "ColName", 9, 64, buffer); }, -2003,
         "Column index 9 is out of range (the model has 3 columns)"},
        {"Tvx_setIntAttrIndex of basis status 7", [](Tvx_Mdl* m) { return Tvx_setIntAttrIndex(m, "ColBasis", 0, 7); },
         -3003, "Basis status 7 is not one of 0 to 5"},
        {"Tvx_getIntAttrIndex of a row basis before a solve",
         [&](Tvx_Mdl* m) { return Tvx_getIntAttrIndex(m, "RowBasis", 0, &out); }, -3000,
         "No solution to read: the model's status is UNKNOWN"},
        {"Tvx_getIntAttrIndex of the indicator row's basis",
         [&](Tvx_Mdl* m) { return Tvx_getIntAttrIndex(m, "RowBasis", 2, &out); }, -2002, "Row 2 is an indicator row"},
        {"Tvx_getIntAttrIndex of an IIS mark the model does not have",
         [&](Tvx_Mdl* m) { return Tvx_getIntAttrIndex(m, "ColIIS", 0, &out); }, -3004,
         "The model has no IIS (Tvx_computeIIS finds one)"},
        {"Tvx_setIntAttrArray of an unknown name",
         [&](Tvx_Mdl* m) { return Tvx_setIntAttrArray(m, "Nope", 0, 1, zero); }, -2011,
         "Integer array attribute [Nope]: no such attribute"},
        {"Tvx_getIntAttrArray into no array",
         [](Tvx_Mdl* m) { return Tvx_getIntAttrArray(m, "IsInteger", 0, 2, nullptr); }, -2000,
         "Attribute [IsInteger]: a null array"},
        {"Tvx_getRealAttrIndex of column 9", [&](Tvx_Mdl* m) { return Tvx_getRealAttrIndex(m, "LB", 9, &real); },
         -2003, "Column index 9 is out of range (the model has 3 columns)"},
        {"Tvx_getRealAttrArray of an unknown name",
         [&](Tvx_Mdl* m) { return Tvx_getRealAttrArray(m, "Nope", 0, 2, &real); }, -2012,
         "Real array attribute [Nope]: no such attribute"},
        {"Tvx_setRealAttrArray into no array", [](Tvx_Mdl* m) { return Tvx_setRealAttrArray(m, "UB", 0, 2, nullptr); },
         -2000, "Attribute [UB]: a null array"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        renewModel();
        buildModel(model);
        const std::vector<int> before = linesOf(model);
        log.clear();
        std::vector<std::string> defaultLines;
        {
            const DefaultChannelLines channel;
            EXPECT_EQ(r.call(model), r.code);
            defaultLines = channel.lines;
        }
        const std::string line =
            r.line + (r.line.ends_with(".") ? "" : ": refused.") + "\n";
        if (r.onDefaultChannel) {
            EXPECT_EQ(defaultLines, std::vector<std::string>{"ERR    " + line});
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(log, line);
            EXPECT_TRUE(defaultLines.empty()) << defaultLines.front();
        }
        EXPECT_EQ(linesOf(model), before);
    }
}

// Calls that read a solution refuse the lines the last solve does not cover, naming them.
TEST_F(RefusedCalls, SolutionReadsNameTheLinesTheyRefuse) {
    buildModel(model);
    installResult(Tarvo::ModelStatus::Optimal);
    double values[5];
    const RefusedCall cases[] = {
        {"the dual of the indicator row", [&] { return Tvx_getRealAttrIndex(model, "DualSoln", 2, values); }, -2002,
         "Row 2 is an indicator row, which has no dual value: refused."},
        {"primal values past the last column",
         [&] { return Tvx_getRealAttrArray(model, "PrimalSoln", 1, 5, values); }, -2003,
         "Column index 5 is out of range (the last solve has 3 columns): refused."},
        {"a row's activity past the last row", [&] { return Tvx_getRealAttrIndex(model, "Activity", 7, values); },
         -2002, "Row index 7 is out of range (the last solve has 3 rows): refused."},
        {"the gap of a model with an integer column",
         [&] {
             Tarvo::toModel(model)->result->status = Tarvo::ModelStatus::Unknown;
             return Tvx_getRealAttr(model, "MIP/GapAbs", values);
         },
         -3000, "No solution to read: the model's status is UNKNOWN: refused."},
    };
    for (const RefusedCall& c : cases) expectRefused(c);
}

// The refused lines the README quotes are the lines the calls write.
TEST_F(RefusedCalls, TheLinesTheReadmeQuotesAreWhatTheCallsWrite) {
    std::ifstream in(TARVEX_README);
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The README's lines are wrapped: its text with every line end and indentation a blank.
    std::string text;
    for (char c : readme) {
        if (c == '\n') c = ' ';
        if (c != ' ' || text.empty() || text.back() != ' ') text += c;
    }
    addColumns(5);
    const int seven[] = {7};
    const double one[] = {1};
    const RefusedCall quoted[] = {
        {"column index", [&] { return Tvx_setObjs(model, 1, seven, one); }, -2003,
         "Column index 7 is out of range (the model has 5 columns): refused."},
        {"parameter type", [&] { return Tvx_setIntParam(model, "MaxTime", 1); }, -4000,
         "Parameter [MaxTime] is a real parameter, not an integer one: refused."},
        {"parameter range", [&] { return Tvx_setIntParam(model, "Method", 9); }, -4000,
         "Parameter [Method] takes values in [-2, 2]: 9 refused."},
    };
    for (const RefusedCall& c : quoted) {
        EXPECT_NE(text.find("\"" + c.line + "\""), std::string::npos) << c.line;
        expectRefused(c);
    }
}
