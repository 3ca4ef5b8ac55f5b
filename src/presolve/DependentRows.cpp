// Homogeneous equality rows that are linear combinations of other such rows: the rows of a
// batch are factorised with the basis LU, and rows without a pivot are removed.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "presolve/PostsolveSteps.h"
#include "presolve/DependentRowSearch.h"

namespace Tarvo {

namespace {

// One batch; the chain stays with the caller when the factorisation throws.
void dependentRowsBatch(LpPresolver& s, StepPtr& chain, bool& done, int32_t& nextRow, int32_t& removed,
                        int32_t batchLimit) {
    done = true;
    removed = 0;
    std::vector<int32_t> selected, position(static_cast<size_t>(s.numRows), -1);
    for (int32_t r = 0; r < s.numRows; ++r) {
        RunStop::count(1);
        if (r < nextRow) continue;
        if (int32_t(selected.size()) >= batchLimit) {
            done = false;
            break;
        }
        nextRow = r + 1;
        if (s.rowLower[size_t(r)] != 0.0 || s.rowUpper[size_t(r)] != 0.0 || s.rowLength[size_t(r)] < 2) continue;
        // Only rows whose fixed columns add nothing are homogeneous in the other columns.
        if (!fixedColumnsAddNothing(s.rowCol.data() + s.rowStart[size_t(r)], s.rowValue.data() + s.rowStart[size_t(r)],
                                    s.rowLength[size_t(r)], s.colLower.data(), s.colUpper.data()))
            continue;
        position[size_t(r)] = int32_t(selected.size());
        selected.push_back(r);
    }
    // Removal needs more than `needed` rows without a pivot, so a batch of at most that many
    // rows cannot pay for its factorisation, whose dimension is the batch's column count.
    const int32_t batch = int32_t(selected.size()), needed = std::max(20, s.numRows / 10);
    if (batch <= needed) return;

    const DependentRowBatch m = buildDependentRowBatch(batch, position.data(), s.numCols, s.colStart.data(),
                                                       s.colLength.data(), s.colRow.data(), s.colValue.data(),
                                                       s.colLower.data(), s.colUpper.data());
    const int32_t D = std::max(m.columns, batch);
    const DependentRowFactorization f =
        s.dependentRowFactorizer
            ? s.dependentRowFactorizer(D, m.columns, m.starts.data(), m.rowIndex.data(), m.values.data())
            : factorizeDependentRowBatch(D, m.columns, m.starts.data(), m.rowIndex.data(), m.values.data());
    if (f.result != -1) return;
    if (!(f.pivots < batch - needed)) return;
    const std::vector<int32_t> dependent = rowsWithoutPivot(f, selected);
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
