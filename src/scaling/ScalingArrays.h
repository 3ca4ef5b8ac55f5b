#pragma once
#include <cstdint>

namespace Tarvo {

// The arrays of a model that a scaling reads and changes. The column-wise matrix and the
// bounds and objective are scaled in place; the row-wise copy (optional) is only read.
// Bounds beyond 1e100 in magnitude are infinite.
struct ModelArrays {
    int32_t numRows = 0;
    int32_t numColumns = 0;
    int32_t numNonzeros = 0;
    const int32_t* columnStarts = nullptr;  // numColumns + 1
    const int32_t* rowIndices = nullptr;
    double* values = nullptr;
    const int32_t* rowStarts = nullptr;  // numRows + 1
    const int32_t* columnIndices = nullptr;
    const double* rowValues = nullptr;
    double* columnUpper = nullptr;  // numColumns each
    double* columnLower = nullptr;
    double* objective = nullptr;
    double* rowUpper = nullptr;  // numRows each
    double* rowLower = nullptr;
    // Quadratic objective by columns (optional), scaled by the column factors on both sides.
    const int32_t* quadColumnStarts = nullptr;
    const int32_t* quadRowIndices = nullptr;
    double* quadValues = nullptr;
};

// A solution in the space of the model; any array may be null.
struct SolutionArrays {
    double* columnValues = nullptr;
    double* reducedCosts = nullptr;
    double* rowActivities = nullptr;
    double* rowDuals = nullptr;
};

}  // namespace Tarvo
