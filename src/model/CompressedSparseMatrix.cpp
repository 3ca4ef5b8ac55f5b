#include "model/CompressedSparseMatrix.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/Exceptions.h"
#include "core/Prefetch.h"
#include "core/RowBlockSpread.h"
#include "core/RunStop.h"
#include "core/SortHelpers.h"

namespace Tarvo {

namespace {

constexpr double kTripletDropBelow = 1e-10;

std::size_t checkedSize(int64_t n) {
    if (n < 0) throw std::bad_alloc();
    return static_cast<std::size_t>(n);
}

void computeLengths(CompressedSparseMatrix& m) {
    for (int32_t j = 0; j < m.numColumns; ++j)
        m.columnLengths[j] = m.columnStarts[j + 1] - m.columnStarts[j];
}

// Shared scan of the two transposes: counts the kept entries of every row, then places
// (input column, value) into the output column of each entry's row.
template <class Keep>
std::unique_ptr<CompressedSparseMatrix> transposeScan(int32_t numRows, int32_t numColumns,
                                                      const double* values,
                                                      const int32_t* rowIndices,
                                                      const int32_t* columnStarts, Keep keep) {
    if (numRows < 0 || numColumns < 0) throw std::bad_alloc();
    std::vector<int32_t> counts(checkedSize(int64_t{numRows} + 1), 0);
    int64_t kept = 0;
    const int32_t last = numColumns > 0 ? columnStarts[numColumns] : 0;
    for (int32_t j = 0; j < numColumns; ++j) {
        for (int32_t e = columnStarts[j]; e < columnStarts[j + 1]; ++e) {
            prefetchIndexed(counts.data() + 1, rowIndices, e, last, numRows);
            if (!keep(e)) continue;
            int32_t r = rowIndices[e];
            if (r < 0 || r >= numRows) throw ErrorException();
            ++counts[r + 1];
            ++kept;
        }
    }
    if (kept > INT32_MAX) throw std::bad_alloc();
    auto result = std::make_unique<CompressedSparseMatrix>(numColumns, numRows,
                                                           static_cast<int32_t>(kept));
    result->columnStarts[0] = 0;
    for (int32_t r = 0; r < numRows; ++r)
        result->columnStarts[r + 1] = result->columnStarts[r] + counts[r + 1];
    spreadToRows(numRows, result->columnStarts.data(), kept, result->rowIndices.data(), result->values.data(),
                 [&](auto visit) {
                     for (int32_t j = 0; j < numColumns; ++j)
                         for (int32_t e = columnStarts[j]; e < columnStarts[j + 1]; ++e)
                             if (keep(e)) visit(rowIndices[e], j, values[e]);
                 });
    computeLengths(*result);
    return result;
}

}  // namespace

CompressedSparseMatrix::CompressedSparseMatrix(int32_t numRows, int32_t numColumns,
                                               int32_t numNonzeros)
    : values(checkedSize(numNonzeros)),
      rowIndices(checkedSize(numNonzeros)),
      columnStarts(checkedSize(int64_t{numColumns} + 1)),
      columnLengths(checkedSize(numColumns)),
      numColumns(numColumns),
      numRows(numRows),
      numNonzeros(numNonzeros) {
    if (numRows < 0) throw std::bad_alloc();
}

CompressedSparseMatrix::~CompressedSparseMatrix() = default;

std::unique_ptr<CompressedSparseMatrix> CompressedSparseMatrix::fromArrays(
    int32_t numRows, int32_t numColumns, int32_t numNonzeros, const double* values,
    const int32_t* rowIndices, const int32_t* columnStarts) {
    auto m = std::make_unique<CompressedSparseMatrix>(numRows, numColumns, numNonzeros);
    if (values) copyDoubles(values, numNonzeros, m->values.data());
    if (rowIndices) copyInts(rowIndices, numNonzeros, m->rowIndices.data());
    if (columnStarts) {
        copyInts(columnStarts, numColumns + 1, m->columnStarts.data());
        computeLengths(*m);
    }
    return m;
}

std::unique_ptr<CompressedSparseMatrix> CompressedSparseMatrix::fromVectors(int32_t numRows, int32_t numColumns,
                                                                           std::vector<double>&& values,
                                                                           std::vector<int32_t>&& rowIndices,
                                                                           std::vector<int32_t>&& columnStarts) {
    if (numColumns < 0 || columnStarts.size() != size_t(numColumns) + 1) throw std::bad_alloc();
    const int32_t numNonzeros = columnStarts.back();
    if (numNonzeros < 0 || values.size() != size_t(numNonzeros) || rowIndices.size() != values.size())
        throw std::bad_alloc();
    auto m = std::make_unique<CompressedSparseMatrix>(numRows, numColumns, 0);
    m->values = std::move(values);
    m->rowIndices = std::move(rowIndices);
    m->columnStarts = std::move(columnStarts);
    m->numNonzeros = numNonzeros;
    computeLengths(*m);
    return m;
}

CompressedSparseMatrix* CompressedSparseMatrix::createFromArrays(
    int32_t numRows, int32_t numColumns, int32_t numNonzeros, const double* values,
    const int32_t* rowIndices, const int32_t* columnStarts) {
    return fromArrays(numRows, numColumns, numNonzeros, values, rowIndices, columnStarts)
        .release();
}

std::unique_ptr<CompressedSparseMatrix> CompressedSparseMatrix::copy(
    const CompressedSparseMatrix& matrix) {
    return std::make_unique<CompressedSparseMatrix>(matrix);
}

std::unique_ptr<CompressedSparseMatrix> CompressedSparseMatrix::fromTriplets(
    const int32_t* rowIndex, const int32_t* columnIndex, const double* value, int32_t count) {
    if (count < 0) throw std::bad_alloc();
    int32_t maxRow = -1, maxColumn = -1;
    for (int32_t k = 0; k < count; ++k) {
        if (rowIndex[k] < 0 || columnIndex[k] < 0) throw ErrorException();
        if (rowIndex[k] > maxRow) maxRow = rowIndex[k];
        if (columnIndex[k] > maxColumn) maxColumn = columnIndex[k];
    }
    // An index of INT32_MAX would need a dimension beyond the 32-bit sizes.
    if (maxRow == INT32_MAX || maxColumn == INT32_MAX) throw std::bad_alloc();
    const int32_t numColumns = maxColumn + 1;
    const int32_t numRows = maxRow + 1;

    // A file read of millions of columns ends at Ctrl-C in the passes over them.
    const auto poll = [](int32_t j) {
        if ((j & 0xFFFF) == 0) RunStop::countWhileReading(0x10000);
    };
    // Place every triplet into its column's range (counting sort by column).
    std::vector<int32_t> starts(checkedSize(int64_t{numColumns} + 1), 0);
    for (int32_t k = 0; k < count; ++k) ++starts[columnIndex[k] + 1];
    for (int32_t j = 0; j < numColumns; ++j) {
        poll(j);
        starts[j + 1] += starts[j];
    }
    std::vector<IndexValuePair> pairs(checkedSize(count));
    {
        std::vector<int32_t> next(starts.begin(), starts.end() - 1);
        for (int32_t k = 0; k < count; ++k)
            pairs[next[columnIndex[k]]++] = {rowIndex[k], value[k]};
    }

    // Sort each column by row, merge equal rows and keep sums of magnitude >= 1e-10.
    std::vector<int32_t> keptStarts(starts.size(), 0);
    int32_t out = 0;
    for (int32_t j = 0; j < numColumns; ++j) {
        poll(j);
        IndexValuePair* first = pairs.data() + starts[j];
        IndexValuePair* last = pairs.data() + starts[j + 1];
        if (last - first > 1) pdqsortIndexValuePairs(first, last);
        for (IndexValuePair* p = first; p != last;) {
            IndexValuePair merged = *p++;
            while (p != last && p->key == merged.key) merged.value += (p++)->value;
            if (std::isnan(merged.value) || std::fabs(merged.value) >= kTripletDropBelow)
                pairs[out++] = merged;
        }
        keptStarts[j + 1] = out;
    }

    auto m = std::make_unique<CompressedSparseMatrix>(numRows, numColumns, out);
    for (int32_t e = 0; e < out; ++e) {
        m->rowIndices[e] = pairs[e].key;
        m->values[e] = pairs[e].value;
    }
    copyInts(keptStarts.data(), numColumns + 1, m->columnStarts.data());
    computeLengths(*m);
    return m;
}

std::unique_ptr<CompressedSparseMatrix> CompressedSparseMatrix::transposeArrays(
    int32_t numRows, int32_t numColumns, int32_t numNonzeros, const double* values,
    const int32_t* rowIndices, const int32_t* columnStarts) {
    return transposeScan(numRows, numColumns, values, rowIndices, columnStarts,
                         [](int32_t) { return true; });
}

std::unique_ptr<CompressedSparseMatrix> CompressedSparseMatrix::transpose(
    const CompressedSparseMatrix& matrix) {
    return transposeArrays(matrix.numRows, matrix.numColumns, matrix.numNonzeros,
                           matrix.values.data(), matrix.rowIndices.data(),
                           matrix.columnStarts.data());
}

std::unique_ptr<CompressedSparseMatrix> CompressedSparseMatrix::transposeSkippingZeros(
    int32_t numRows, int32_t numColumns, int32_t numNonzeros, const double* values,
    const int32_t* rowIndices, const int32_t* columnStarts) {
    return transposeScan(numRows, numColumns, values, rowIndices, columnStarts,
                         [&](int32_t e) { return rowIndices[e] >= 0 && values[e] != 0.0; });
}

std::unique_ptr<CompressedSparseMatrix> CompressedSparseMatrix::removeRows(
    const CompressedSparseMatrix& matrix, int32_t count, const int32_t* rowList) {
    if (count < 0 || count > matrix.numRows) throw ErrorException();
    std::vector<int32_t> map(checkedSize(matrix.numRows), 0);
    for (int32_t k = 0; k < count; ++k) {
        int32_t r = rowList[k];
        if (r < 0 || r >= matrix.numRows || map[r] == -1) throw ErrorException();
        map[r] = -1;
    }
    int32_t next = 0;
    for (int32_t r = 0; r < matrix.numRows; ++r)
        if (map[r] != -1) map[r] = next++;

    int32_t kept = 0;
    for (int32_t e = 0; e < matrix.numNonzeros; ++e)
        if (map[matrix.rowIndices[e]] != -1) ++kept;
    auto m = std::make_unique<CompressedSparseMatrix>(matrix.numRows - count, matrix.numColumns,
                                                      kept);
    int32_t out = 0;
    m->columnStarts[0] = 0;
    for (int32_t j = 0; j < matrix.numColumns; ++j) {
        for (int32_t e = matrix.columnStarts[j]; e < matrix.columnStarts[j + 1]; ++e) {
            int32_t r = map[matrix.rowIndices[e]];
            if (r == -1) continue;
            m->rowIndices[out] = r;
            m->values[out] = matrix.values[e];
            ++out;
        }
        m->columnStarts[j + 1] = out;
    }
    computeLengths(*m);
    return m;
}

std::unique_ptr<CompressedSparseMatrix> CompressedSparseMatrix::removeColumns(
    const CompressedSparseMatrix& matrix, int32_t count, const int32_t* columnList) {
    if (count == 0) return copy(matrix);
    if (count < 0 || count > matrix.numColumns) throw ErrorException();
    for (int32_t k = 0; k < count; ++k) {
        int32_t j = columnList[k];
        if (j < 0 || j >= matrix.numColumns || (k > 0 && j <= columnList[k - 1]))
            throw ErrorException();
    }
    int32_t removedEntries = 0;
    for (int32_t k = 0; k < count; ++k)
        removedEntries += matrix.columnStarts[columnList[k] + 1] - matrix.columnStarts[columnList[k]];
    auto m = std::make_unique<CompressedSparseMatrix>(matrix.numRows, matrix.numColumns - count,
                                                      matrix.numNonzeros - removedEntries);
    int32_t out = 0, outColumn = 0, k = 0;
    m->columnStarts[0] = 0;
    for (int32_t j = 0; j < matrix.numColumns; ++j) {
        if (k < count && columnList[k] == j) {
            ++k;
            continue;
        }
        for (int32_t e = matrix.columnStarts[j]; e < matrix.columnStarts[j + 1]; ++e) {
            m->rowIndices[out] = matrix.rowIndices[e];
            m->values[out] = matrix.values[e];
            ++out;
        }
        m->columnStarts[++outColumn] = out;
    }
    computeLengths(*m);
    return m;
}

void copyDoubles(const double* source, int32_t n, double* destination) {
    if (n <= 0 || source == destination) return;
    std::memmove(destination, source, sizeof(double) * static_cast<std::size_t>(n));
}

void copyInts(const int32_t* source, int32_t n, int32_t* destination) {
    if (n <= 0 || source == destination) return;
    std::memmove(destination, source, sizeof(int32_t) * static_cast<std::size_t>(n));
}

}  // namespace Tarvo
