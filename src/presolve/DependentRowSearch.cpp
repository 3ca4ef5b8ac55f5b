#include "presolve/DependentRowSearch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "core/Exceptions.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

DependentRowFactorization factorizeDependentRowBatch(int32_t rows, int32_t columns, const int32_t* starts,
                                                     const int32_t* rowIndex, const double* values) {
    DependentRowFactorization out;
    BasisFactor factor;
    SparseColumns matrix{rows, columns, starts, nullptr, rowIndex, values};
    std::vector<int32_t> rowMarks(static_cast<size_t>(rows), -1),
        columnMarks(static_cast<size_t>(std::max(rows, columns)), -1);
    std::fill(columnMarks.begin(), columnMarks.begin() + columns, 1);
    try {
        out.result = factor.factorizeMarked(matrix, rowMarks.data(), columnMarks.data(), 5.0);
    } catch (const ArgumentOutOfRangeException&) {
        throw std::overflow_error("factor storage");
    }
    if (out.result == -99) throw std::overflow_error("factor storage");
    out.pivots = factor.pivotCount;
    if (out.result == -1) {
        out.pivotColumnOfRow.resize(size_t(rows));
        for (int32_t r = 0; r < rows; ++r) out.pivotColumnOfRow[size_t(r)] = factor.permute[r];
    }
    return out;
}

std::vector<int32_t> rowsWithoutPivot(const DependentRowFactorization& f, const std::vector<int32_t>& candidates) {
    std::vector<int32_t> rows;
    for (size_t k = 0; k < candidates.size(); ++k)
        if (k < f.pivotColumnOfRow.size() && f.pivotColumnOfRow[k] < 0) rows.push_back(candidates[k]);
    return rows;
}

bool fixedColumnsAddNothing(const int32_t* columns, const double* values, int32_t length, const double* colLower,
                            const double* colUpper) {
    double fixedPart = 0.0, fixedScale = 0.0;
    for (int32_t e = 0; e < length; ++e) {
        const int32_t c = columns[e];
        if (colUpper[c] > colLower[c]) continue;
        const double term = values[e] * colLower[c];
        fixedPart += term;
        fixedScale += std::fabs(term);
    }
    return std::fabs(fixedPart) <= 1e-9 * std::max(1.0, fixedScale);
}

DependentRowBatch buildDependentRowBatch(int32_t batchRows, const int32_t* position, int32_t numCols,
                                         const int32_t* colStart, const int32_t* colLength, const int32_t* colRow,
                                         const double* colValue, const double* colLower, const double* colUpper) {
    std::vector<double> smallest(static_cast<size_t>(batchRows), DBL_MAX),
        largest(static_cast<size_t>(batchRows), 0.0);
    std::vector<int32_t> kept;
    for (int32_t j = 0; j < numCols; ++j) {
        if (!(colUpper[j] > colLower[j])) continue;
        bool any = false;
        for (int32_t e = colStart[j]; e < colStart[j] + colLength[j]; ++e) {
            const int32_t k = position[colRow[e]];
            if (k < 0) continue;
            any = true;
            const double a = std::fabs(colValue[e]);
            smallest[size_t(k)] = std::min(smallest[size_t(k)], a);
            largest[size_t(k)] = std::max(largest[size_t(k)], a);
        }
        if (any) kept.push_back(j);
    }
    std::vector<double> scale(static_cast<size_t>(batchRows), 1.0);
    for (int32_t k = 0; k < batchRows; ++k)
        if (largest[size_t(k)] > 0) scale[size_t(k)] = 1.0 / std::sqrt(smallest[size_t(k)] * largest[size_t(k)]);
    DependentRowBatch batch;
    batch.columns = int32_t(kept.size());
    batch.starts.assign(kept.size() + 1, 0);
    for (size_t q = 0; q < kept.size(); ++q) {
        const int32_t j = kept[q];
        batch.starts[q] = int32_t(batch.rowIndex.size());
        for (int32_t e = colStart[j]; e < colStart[j] + colLength[j]; ++e) {
            const int32_t k = position[colRow[e]];
            if (k < 0) continue;
            batch.rowIndex.push_back(k);
            batch.values.push_back(scale[size_t(k)] * colValue[e]);
        }
    }
    batch.starts[kept.size()] = int32_t(batch.rowIndex.size());
    return batch;
}

}  // namespace Tarvo
