// Homogeneous equality rows that are linear combinations of other such rows: the rows of a
// batch are factorised with the basis LU, and rows without a pivot are removed.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/Exceptions.h"
#include "presolve/PostsolveSteps.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

namespace {

// The basis LU on the batch matrix: no slacks, every column marked. Running out of room in
// the factor is reported as std::overflow_error.
DependentRowFactorization factorizeWithBasisLu(int32_t rows, int32_t columns, const int32_t* starts,
                                               const int32_t* rowIndex, const double* values) {
    DependentRowFactorization out;
    BasisFactor factor;
    SparseColumns matrix{rows, columns, starts, nullptr, rowIndex, values};
    std::vector<int32_t> rowMarks(static_cast<size_t>(rows), -1), columnMarks(static_cast<size_t>(std::max(rows, columns)), -1);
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

// One batch; the chain stays with the caller when the factorisation throws.
void dependentRowsBatch(LpPresolver& s, StepPtr& chain, bool& done, int32_t& nextRow, int32_t& removed,
                        int32_t batchLimit) {
    done = true;
    removed = 0;
    std::vector<int32_t> selected, position(static_cast<size_t>(s.numRows), -1);
    for (int32_t r = 0; r < s.numRows; ++r) {
        if (r < nextRow) continue;
        if (int32_t(selected.size()) >= batchLimit) {
            done = false;
            break;
        }
        nextRow = r + 1;
        if (s.rowLower[size_t(r)] != 0.0 || s.rowUpper[size_t(r)] != 0.0 || s.rowLength[size_t(r)] < 2) continue;
        // Only rows whose fixed columns add nothing are homogeneous in the other columns.
        double fixedPart = 0.0, fixedScale = 0.0;
        for (int32_t e = s.rowStart[size_t(r)]; e < s.rowStart[size_t(r)] + s.rowLength[size_t(r)]; ++e) {
            const int32_t c = s.rowCol[size_t(e)];
            if (s.colUpper[size_t(c)] > s.colLower[size_t(c)]) continue;
            const double term = s.rowValue[size_t(e)] * s.colLower[size_t(c)];
            fixedPart += term;
            fixedScale += std::fabs(term);
        }
        if (std::fabs(fixedPart) > 1e-9 * std::max(1.0, fixedScale)) continue;
        position[size_t(r)] = int32_t(selected.size());
        selected.push_back(r);
    }
    const int32_t batch = int32_t(selected.size());
    if (batch == 0) return;

    // Kept columns and the extreme magnitudes of each selected row.
    std::vector<double> smallest(static_cast<size_t>(batch), kStoreInfinity), largest(static_cast<size_t>(batch), 0.0);
    std::vector<int32_t> keptColumns;
    for (int32_t j = 0; j < s.numCols; ++j) {
        if (!(s.colUpper[size_t(j)] > s.colLower[size_t(j)])) continue;
        bool any = false;
        for (int32_t e = s.colStart[size_t(j)]; e < s.colStart[size_t(j)] + s.colLength[size_t(j)]; ++e) {
            const int32_t k = position[size_t(s.colRow[size_t(e)])];
            if (k < 0) continue;
            any = true;
            const double a = std::fabs(s.colValue[size_t(e)]);
            smallest[size_t(k)] = std::min(smallest[size_t(k)], a);
            largest[size_t(k)] = std::max(largest[size_t(k)], a);
        }
        if (any) keptColumns.push_back(j);
    }
    const int32_t m = int32_t(keptColumns.size());
    std::vector<double> scale(static_cast<size_t>(batch), 1.0);
    for (int32_t k = 0; k < batch; ++k)
        if (largest[size_t(k)] > 0) scale[size_t(k)] = 1.0 / std::sqrt(smallest[size_t(k)] * largest[size_t(k)]);
    std::vector<int32_t> starts(static_cast<size_t>(m) + 1, 0), rowIndex;
    std::vector<double> values;
    for (int32_t q = 0; q < m; ++q) {
        const int32_t j = keptColumns[size_t(q)];
        starts[size_t(q)] = int32_t(rowIndex.size());
        for (int32_t e = s.colStart[size_t(j)]; e < s.colStart[size_t(j)] + s.colLength[size_t(j)]; ++e) {
            const int32_t k = position[size_t(s.colRow[size_t(e)])];
            if (k < 0) continue;
            rowIndex.push_back(k);
            values.push_back(scale[size_t(k)] * s.colValue[size_t(e)]);
        }
    }
    starts[size_t(m)] = int32_t(rowIndex.size());
    const int32_t D = std::max(m, batch);
    const DependentRowFactorization f =
        s.dependentRowFactorizer ? s.dependentRowFactorizer(D, m, starts.data(), rowIndex.data(), values.data())
                                 : factorizeWithBasisLu(D, m, starts.data(), rowIndex.data(), values.data());
    if (f.result != -1) return;
    if (!(f.pivots < batch - std::max(20, s.numRows / 10))) return;
    std::vector<int32_t> dependent;
    for (int32_t k = 0; k < batch; ++k)
        if (size_t(k) < f.pivotColumnOfRow.size() && f.pivotColumnOfRow[size_t(k)] < 0) dependent.push_back(selected[size_t(k)]);
    if (dependent.empty()) return;
    chain = s.removeRows(dependent.data(), int32_t(dependent.size()), std::move(chain));
    removed = int32_t(dependent.size());
    nextRow -= removed;
}

}  // namespace

StepPtr LpPresolver::removeDependentRowsBatch(StepPtr chain, bool& done, int32_t& nextRow, int32_t& removed,
                                              int32_t batchLimit) {
    dependentRowsBatch(*this, chain, done, nextRow, removed, batchLimit);
    return chain;
}

StepPtr LpPresolver::removeDependentRows(StepPtr chain) {
    int32_t limit = 1, attempt = 0, total = 0;
    int32_t budget = 1200000;
    dependentRowBatchLimits.clear();
    while (attempt < limit) {
        bool done = false, overflow = false;
        int32_t nextRow = 0;
        try {
            while (!done) {
                int32_t removed = 0;
                dependentRowBatchLimits.push_back(budget);
                dependentRowsBatch(*this, chain, done, nextRow, removed, budget);
                total += removed;
            }
        } catch (const std::overflow_error&) {
            overflow = true;
        }
        if (overflow) {
            budget = int32_t(budget * 0.8);
            // A batch that may take no row would select nothing for ever.
            if (budget < 1) break;
            limit = 3;
            attempt = 1;
            continue;
        }
        if (total < 100) break;
        ++attempt;
    }
    return chain;
}

}  // namespace Tarvo
