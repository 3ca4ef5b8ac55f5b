#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace Tarvo {

// A sparse matrix stored by columns (compressed sparse column form) with an extra array
// of column lengths. The row-wise copy of a matrix is its transpose in this same type.
// Every operation that produces a matrix returns a new object and leaves its input alone.
class CompressedSparseMatrix {
public:
    // Arrays of numNonzeros values and row indices, numColumns + 1 column starts and
    // numColumns lengths, their contents unset. A negative size raises std::bad_alloc.
    CompressedSparseMatrix(int32_t numRows, int32_t numColumns, int32_t numNonzeros);
    virtual ~CompressedSparseMatrix();

    CompressedSparseMatrix(const CompressedSparseMatrix&) = default;
    CompressedSparseMatrix& operator=(const CompressedSparseMatrix&) = default;

    // A matrix of the given sizes; each array is copied when given and left unset when
    // null. Column lengths are computed from the column starts when these are given.
    static std::unique_ptr<CompressedSparseMatrix> fromArrays(int32_t numRows, int32_t numColumns,
                                                              int32_t numNonzeros,
                                                              const double* values,
                                                              const int32_t* rowIndices,
                                                              const int32_t* columnStarts);
    // A matrix that takes over the arrays (numColumns + 1 starts, their last one the entry
    // count, and that many row indices and values); column lengths are computed.
    static std::unique_ptr<CompressedSparseMatrix> fromVectors(int32_t numRows, int32_t numColumns,
                                                               std::vector<double>&& values,
                                                               std::vector<int32_t>&& rowIndices,
                                                               std::vector<int32_t>&& columnStarts);
    // The same, returning a plain owning pointer.
    static CompressedSparseMatrix* createFromArrays(int32_t numRows, int32_t numColumns,
                                                    int32_t numNonzeros, const double* values,
                                                    const int32_t* rowIndices,
                                                    const int32_t* columnStarts);

    static std::unique_ptr<CompressedSparseMatrix> copy(const CompressedSparseMatrix& matrix);

    // Builds a matrix of 1 + the largest row index by 1 + the largest column index from
    // (row, column, value) triplets: rows ascend within each column, entries of one
    // position are summed, and sums below 1e-10 in magnitude are dropped (NaN is kept).
    // A negative index raises ErrorException.
    static std::unique_ptr<CompressedSparseMatrix> fromTriplets(const int32_t* rowIndex,
                                                                const int32_t* columnIndex,
                                                                const double* value,
                                                                int32_t count);

    // The transpose of the matrix given by the arrays: its columns are the given rows,
    // each listing its entries in ascending input-column order. A row index outside the
    // matrix raises ErrorException.
    static std::unique_ptr<CompressedSparseMatrix> transposeArrays(int32_t numRows,
                                                                   int32_t numColumns,
                                                                   int32_t numNonzeros,
                                                                   const double* values,
                                                                   const int32_t* rowIndices,
                                                                   const int32_t* columnStarts);
    static std::unique_ptr<CompressedSparseMatrix> transpose(const CompressedSparseMatrix& matrix);

    // A transpose that leaves out entries with a negative row index and entries whose
    // value is exactly 0; numNonzeros is not used, the result counts what it keeps.
    static std::unique_ptr<CompressedSparseMatrix> transposeSkippingZeros(
        int32_t numRows, int32_t numColumns, int32_t numNonzeros, const double* values,
        const int32_t* rowIndices, const int32_t* columnStarts);

    // The matrix without the listed rows (distinct, valid), the others renumbered in order.
    static std::unique_ptr<CompressedSparseMatrix> removeRows(const CompressedSparseMatrix& matrix,
                                                              int32_t count,
                                                              const int32_t* rowList);
    // The matrix without the listed columns (ascending, distinct, valid).
    static std::unique_ptr<CompressedSparseMatrix> removeColumns(
        const CompressedSparseMatrix& matrix, int32_t count, const int32_t* columnList);

    std::vector<double> values;        // numNonzeros values, column after column
    std::vector<int32_t> rowIndices;   // row index of each value
    std::vector<int32_t> columnStarts; // numColumns + 1 entries, from 0 to numNonzeros
    std::vector<int32_t> columnLengths;
    int32_t numColumns = 0;
    int32_t numRows = 0;
    int32_t numNonzeros = 0;
};

// Copy n elements as an overlapping move; nothing happens for n 0 or equal ranges.
void copyDoubles(const double* source, int32_t n, double* destination);
void copyInts(const int32_t* source, int32_t n, int32_t* destination);

}  // namespace Tarvo
