#pragma once
// What both presolvers share in their search for dependent homogeneous equality rows: the
// test that a row's fixed columns add nothing, the scaled matrix of a batch of rows, and
// its factorisation with the basis LU, whose rows without a pivot are the dependent ones.
#include <cstdint>
#include <functional>
#include <vector>

namespace Tarvo {

// The factorisation used to find dependent rows: the batch matrix (rows, columns, starts,
// row indices, values), row and column marks; fills, for every matrix row, the column that
// pivots in it (negative for none) and returns the factor's result and pivot count.
struct DependentRowFactorization {
    int result = 0;
    int32_t pivots = 0;
    std::vector<int32_t> pivotColumnOfRow;
};
using DependentRowFactorizer = std::function<DependentRowFactorization(
    int32_t rows, int32_t columns, const int32_t* starts, const int32_t* rowIndex,
    const double* values)>;

// The basis LU on the batch matrix: no slacks, every column a candidate, storage factor 5.
// Running out of room in the factor is reported as std::overflow_error.
DependentRowFactorization factorizeDependentRowBatch(int32_t rows, int32_t columns, const int32_t* starts,
                                                     const int32_t* rowIndex, const double* values);

// The candidates (batch rows in order, by their row index) that received no pivot.
std::vector<int32_t> rowsWithoutPivot(const DependentRowFactorization& f, const std::vector<int32_t>& candidates);

// Whether the fixed columns (upper not above lower) of a row add nothing: |sum of a x l| is
// within 1e-9 of the sum of the magnitudes (at least 1). A row that fails is not
// homogeneous in its other columns and must not be taken as dependent.
bool fixedColumnsAddNothing(const int32_t* columns, const double* values, int32_t length, const double* colLower,
                            const double* colUpper);

// The batch matrix: one column per column that is not fixed and has an entry in a batch row
// (position[row] >= 0 is the row's place in the batch), in index order; each batch row is
// scaled by 1 / sqrt(largest x smallest |a|) over those columns.
struct DependentRowBatch {
    int32_t columns = 0;
    std::vector<int32_t> starts, rowIndex;
    std::vector<double> values;
};
DependentRowBatch buildDependentRowBatch(int32_t batchRows, const int32_t* position, int32_t numCols,
                                         const int32_t* colStart, const int32_t* colLength, const int32_t* colRow,
                                         const double* colValue, const double* colLower, const double* colUpper);

}  // namespace Tarvo
