// Dependent equality rows of presolver C: the homogeneous equality rows, scaled and factorised
// with the basis LU in chunks; rows without a pivot are combinations of the others and, their
// right-hand side being 0, are removed when there are enough of them to pay.
#include <algorithm>
#include <new>
#include <stdexcept>

#include "presolve/DependentRowSearch.h"
#include "presolve/PresolverC.h"

namespace Tarvo {
namespace Tarvo018 {

PresolveActionPtr LpPresolver::removeDependentRowsChunk(PresolveActionPtr head, uint8_t& done, int32_t& position,
                                                        int32_t& removed, int32_t candidateLimit) {
    done = 1;
    removed = 0;
    std::vector<int32_t>& number = rowScratch;  // candidate number of each row, -1 for others
    std::fill(number.begin(), number.begin() + numRows, -1);
    std::vector<int32_t> candidates;
    for (int32_t k = position; k < numRows; ++k) {
        if (int32_t(candidates.size()) == candidateLimit) {
            done = 0;
            break;
        }
        ++position;
        if (rowLower[size_t(k)] != 0.0 || rowUpper[size_t(k)] != 0.0 || rowLength[size_t(k)] < 2) continue;
        // Homogeneous only when the fixed columns add nothing to the row.
        const size_t start = size_t(rowStart[size_t(k)]);
        if (!fixedColumnsAddNothing(rowColIndex.data() + start, rowValue.data() + start, rowLength[size_t(k)],
                                    colLower.data(), colUpper.data()))
            continue;
        number[size_t(k)] = int32_t(candidates.size());
        candidates.push_back(k);
    }
    // Removal needs more than `needed` rows without a pivot: a smaller batch cannot pay for
    // its factorisation, whose dimension is the batch's column count.
    const int32_t t = int32_t(candidates.size()), needed = std::max(20, numRows / 10);
    if (t <= needed) return head;
    const DependentRowBatch matrix = buildDependentRowBatch(t, number.data(), numCols, colStart.data(),
                                                            colLength.data(), colRowIndex.data(), colValue.data(),
                                                            colLower.data(), colUpper.data());
    const int32_t D = std::max(matrix.columns, t);
    const DependentRowFactorization f =
        factorizeDependentRowBatch(D, matrix.columns, matrix.starts.data(), matrix.rowIndex.data(), matrix.values.data());
    if (f.result != -1 || !(f.pivots < t - needed)) return head;
    const std::vector<int32_t> dependent = rowsWithoutPivot(f, candidates);
    if (dependent.empty()) return head;
    removed = int32_t(dependent.size());
    head = removeRows(dependent.data(), removed, std::move(head));
    position -= removed;
    return head;
}

PresolveActionPtr LpPresolver::removeDependentRows(const PresolveOptionsC&, PresolveActionPtr head) {
    constexpr int32_t kCandidateLimit = 1200000;
    int32_t position = 0;
    uint8_t done = 0;
    // A failure of the factorisation ends the pass; the chunks done so far stay.
    try {
        while (!done) {
            int32_t removed = 0;
            head = removeDependentRowsChunk(head, done, position, removed, kCandidateLimit);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
    return head;
}

}  // namespace Tarvo018
}  // namespace Tarvo
