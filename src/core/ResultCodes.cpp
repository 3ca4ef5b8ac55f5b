#include "core/ResultCodes.h"

namespace Tarvo {
namespace {

struct CodeText {
    TvxResult code;
    const char* text;
};

// The -12 text keeps its first line; the rest is a short hint for Linux.
constexpr CodeText kTexts[] = {
    {0, "Nothing wrong."},
    {-1, "Unspecified internal error."},
    {-2, "Insufficient memory."},
    {-3, "Arguments is not valid."},
    {-11, "TARVEX_HOME does not exist."},
    {-12,
     "Failed to load a dynamic library. The required file may not exist.\n"
     "Check the plug-in path variables.\n"
     "Try: ldd <library>"},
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
};

}  // namespace

const char* resultCodeText(TvxResult code) {
    for (const CodeText& entry : kTexts)
        if (entry.code == code) return entry.text;
    if (code >= -19999 && code <= -10001) return "Numerical difficulties in Simplex algorithm.";
    if (code >= -29999 && code <= -20001) return "Numerical difficulties in Interior-point algorithm.";
    return "Unrecognized result code.";
}

}  // namespace Tarvo
