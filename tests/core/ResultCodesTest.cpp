#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Exceptions.h"
#include "tarvex.h"

using namespace Tarvo;

namespace {
std::string explain(int code) {
    char buffer[TVX_EXPLAIN_BUFSIZE];
    std::memset(buffer, 'x', sizeof buffer);
    Tvx_explainResult(nullptr, code, buffer);
    return buffer;
}
}  // namespace

TEST(ResultCodes, GoldenTexts) {
    const std::pair<int, const char*> cases[] = {
        {0, "Nothing wrong."},
        {-1, "Unspecified internal error."},
        {-2, "Insufficient memory."},
        {-3, "Arguments is not valid."},
        {-11, "TARVEX_HOME does not exist."},
        {-1000, "(I/O) General IO error. "},
        {-1001, "(I/O) Failed to read data from file."},
        {-1002, "(I/O) Failed to write data to file."},
        {-1003, "(I/O) Invalid directory."},
        {-1100, "(I/O) Failed to parse the file."},
        {-1101, "(I/O) Failed to load a model/parameter due to an incompatible version error."},
        {-1200, "I/O) The input token ID for the remote computing is not valid."},
        {-1201, "I/O) Failed to connect to the remote computing serve"},
        {-2000, "Failed to input/load a model."},
        {-2001, "Model is empty."},
        {-2002, "Row index is not valid."},
        {-2003, "Column index is not valid."},
        {-2004, "Row name is not valid."},
        {-2005, "Column name is not valid."},
        {-2006, "Index of the symmetric matrix is not valid."},
        {-2007, "Row index of a symmetric matrix is not valid."},
        {-2008, "Column index of a symmetric matrix is not valid."},
        {-2010, "A string attribute was not recognized."},
        {-2011, "An integer attribute was not recognized."},
        {-2012, "A real attribute was not recognized."},
        {-2013, "A real attribute for symmetric matrix was not recognized."},
        {-2014, "A char attribute was not recognized."},
        {-2015, "A matrix attribute was not recognized."},
        {-2019, "An attribute name was not recognized."},
        {-2020, "A SOS type was not recognized."},
        {-2021, "SOS index is not valid."},
        {-2022, "Column index to specify a indicator variable is not valid."},
        {-2023, "Indicator constraint index is not valid."},
        {-3000, "Solution is not available."},
        {-3001, "Unbounded ray is not available."},
        {-3002, "Solver statistics is not available."},
        {-3003, "Unrecognized basis status."},
        {-3004, "No IIS available for the current model."},
        {-3005, "IIS is not available on a feasible model."},
        {-4000, "Failed to change a parameter value."},
        {-4001, "Failed to retrieve a parameter value."},
        {-5000, "Invalid `where` argument in a callback function."},
        {-5001, "Invalid `what` argument in a callback function."},
        {-5002, "An error occured in a submission-type (cbsolution, cbcut, cbbranch) callback function."},
        {-9000, "Iteration limit was reached in optimization."},
        {-9001, "Time limit was reached in optimization."},
        {-9002, "Control-C command was captured in optimization."},
        {-9003, "Node limit was reached in optimization."},
        {-9004, "Stalling node limit was reached in optimization."},
        {-9011, "Selected optimization method is not supported."},
        {-9012, "Optimization solver is not available for the input model."},
        {-10000, "Numerical difficulties in Simplex algorithm."},
        {-20000, "Numerical difficulties in Interior-point algorithm."},
        {-30000, "Numerical difficulties occured while computing IIS."},
        // Ranges and gaps.
        {-10002, "Numerical difficulties in Simplex algorithm."},
        {-19999, "Numerical difficulties in Simplex algorithm."},
        {-20007, "Numerical difficulties in Interior-point algorithm."},
        {-2009, "Unrecognized result code."},
        {-9500, "Unrecognized result code."},
        {-30001, "Unrecognized result code."},
        {5, "Unrecognized result code."},
    };
    for (auto [code, text] : cases) EXPECT_EQ(explain(code), text) << code;
    EXPECT_EQ(explain(-1200).rfind("I/O) The input token", 0), 0u);
}

TEST(ResultCodes, DllTextKeepsFirstLineAndFitsBuffer) {
    const std::string text = explain(-12);
    EXPECT_EQ(text.rfind("Failed to load a dynamic library. The required file may not exist.\n", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    for (int code = -40000; code <= 10; ++code)
        ASSERT_LT(std::strlen(resultCodeText(code)), size_t(TVX_EXPLAIN_BUFSIZE)) << code;
}

TEST(Exceptions, CodesAtTheInterface) {
    auto codeOf = [](auto&& raise) { return guardedCall(-1, [&]() -> TvxResult { raise(); return 0; }); };
    EXPECT_EQ(codeOf([] { throw FileReadException(); }), -1001);
    EXPECT_EQ(codeOf([] { throw FileWriteException(); }), -1002);
    EXPECT_EQ(codeOf([] { throw SimplexHistoryException(); }), -10001);
    EXPECT_EQ(codeOf([] { throw SimplexVertexException(); }), -10002);
    EXPECT_EQ(codeOf([] { throw SimplexConvergenceException(); }), -10003);
    EXPECT_EQ(codeOf([] { throw CtrlCException(); }), -9002);
    EXPECT_EQ(codeOf([] { throw std::bad_alloc(); }), -2);
    EXPECT_EQ(codeOf([] { throw ArgumentOutOfRangeException(); }), -1);
    EXPECT_EQ(guardedCall(-2000, [] () -> TvxResult { throw std::runtime_error("x"); }), -2000);
    EXPECT_STREQ(FileWriteException().what(), "(I/O) Failed to write data to file. ");
    EXPECT_STREQ(FormatException("bad token").what(), "bad token");
    // Copies keep message, code and sub-code.
    SimplexVertexException original;
    SolverBaseException copy = original;
    EXPECT_EQ(copy.resultCode(), -10002);
    EXPECT_STREQ(copy.what(), "Failed to obtain a vertex solution.");
}

TEST(Exceptions, FatalErrorBecomesInteriorCode) {
    auto viaFlow = [](int fatalCode) {
        return guardedCall(-1, [&]() -> TvxResult {
            try {
                TVX_FATAL(fatalCode);
            } catch (const TvxFatalError& e) {
                raiseFromFatalError(e);
            }
            return 0;
        });
    };
    EXPECT_EQ(viaFlow(-7), -20007);
    EXPECT_EQ(viaFlow(-2), -2);
    EXPECT_EQ(viaFlow(-10005), -20005);
    try {
        TVX_FATAL(-7);
    } catch (const TvxFatalError& e) {
        EXPECT_EQ(e.code(), -7);
        EXPECT_EQ(e.kind(), "TvxFatalError");
        EXPECT_TRUE(e.message().empty());
        try {
            raiseFromFatalError(e);
        } catch (const InteriorNumericalException& ie) {
            EXPECT_STREQ(ie.what(), "IPS general error: code <-7>.\n");
        }
    }
}
