// Homogeneous equality rows (both sides 0) that are linear combinations of other such rows:
// the rows are factorised in batches with the basis LU, and when enough of a batch gets no
// pivot those rows are removed. Every candidate reads 0 = 0, so a dependent one can go
// without comparing right-hand sides.
#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/Exceptions.h"
#include "core/Lapack.h"
#include "presolve/DependentRowSearch.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {

namespace {

// Entries above this count make the dense rank test give way to the sparse search, so that
// it never asks for more than 512 MiB.
constexpr int64_t kDenseRankTestLimit = int64_t(1) << 26;

}  // namespace

PresolveActionPtr SimplexPresolver::removeDependentRowBatch(const PresolveSettings&, PresolveActionPtr previous,
                                                            bool& done, int32_t& cursor, int32_t& removed,
                                                            int32_t limit) {
    done = true;
    removed = 0;
    std::vector<int32_t> selected, position(static_cast<size_t>(numRows), -1);
    for (int32_t r = cursor; r < numRows; ++r) {
        if (int32_t(selected.size()) >= limit) {
            done = false;
            break;
        }
        cursor = r + 1;
        const int32_t length = rowLength[size_t(r)];
        if (rowLower[size_t(r)] != 0.0 || rowUpper[size_t(r)] != 0.0 || length < 2) continue;
        // A fixed column at a non-zero value makes the row non-homogeneous in the others.
        const int32_t begin = rowStart[size_t(r)];
        if (!fixedColumnsAddNothing(rowColIndex.data() + begin, rowValue.data() + begin, length, colLower.data(),
                                    colUpper.data()))
            continue;
        position[size_t(r)] = int32_t(selected.size());
        selected.push_back(r);
    }
    // Removal needs more than `needed` rows without a pivot: a smaller batch cannot pay for
    // its factorisation, whose dimension is the batch's column count.
    const int32_t batch = int32_t(selected.size()), needed = std::max(numRows / 50, 100);
    if (batch <= needed) return previous;

    const DependentRowBatch m = buildDependentRowBatch(batch, position.data(), numCols, colStart.data(),
                                                       colLength.data(), colRowIndex.data(), colValue.data(),
                                                       colLower.data(), colUpper.data());
    const DependentRowFactorization f = factorizeDependentRowBatch(std::max(m.columns, batch), m.columns,
                                                                   m.starts.data(), m.rowIndex.data(), m.values.data());
    if (f.result != -1 || !(batch - f.pivots > needed)) return previous;
    const std::vector<int32_t> dependent = rowsWithoutPivot(f, selected);
    if (dependent.empty()) return previous;
    PresolveActionPtr head = removeRows(dependent.data(), int32_t(dependent.size()), std::move(previous),
                                        colIntWork.data());
    removed = int32_t(dependent.size());
    cursor -= removed;
    return head;
}

PresolveActionPtr SimplexPresolver::removeDependentRows(const PresolveSettings& settings, PresolveActionPtr previous) {
    if (!settings.enableDependentRows || conicRowsIndependent(settings)) return previous;
    PresolveActionPtr head = std::move(previous);
    int32_t tries = 1, limit = 1200000, total = 0, attempt = 0;
    while (attempt < tries) {
        int32_t cursor = 0;
        bool done = false, overflow = false;
        try {
            while (!done) {
                int32_t removed = 0;
                head = removeDependentRowBatch(settings, head, done, cursor, removed, limit);
                total += removed;
            }
        } catch (const std::overflow_error&) {
            overflow = true;
        } catch (const std::bad_alloc&) {
            // The batch changed nothing: this attempt ends as if done.
        } catch (const NoMemoryException&) {
        }
        if (overflow) {
            limit = int32_t(double(limit) * 0.8);
            // A batch that may take no row would select nothing for ever.
            if (limit < 1) break;
            tries = 3;
            attempt = 1;
            continue;
        }
        if (total < 100) break;
        ++attempt;
    }
    return head;
}

bool SimplexPresolver::conicRowsIndependent(const PresolveSettings& settings) {
    if (colCone.empty()) return false;
    const size_t n = size_t(numCols), m = size_t(numRows);
    std::vector<int32_t> count(colLength.begin(), colLength.begin() + numCols);
    std::vector<uint8_t> candidate(m, 1);
    for (int sweep = 0; sweep < 2; ++sweep) {
        bool dropped = false;
        for (size_t i = 0; i < m; ++i) {
            if (!candidate[i]) continue;
            const int32_t begin = rowStart[i], end = begin + rowLength[i];
            bool drop = rowLength[i] == 0 || std::fabs(rowUpper[i] - rowLower[i]) > 1e-11 ||
                        std::fabs(rowLower[i]) > 1e-11;
            for (int32_t p = begin; p < end && !drop; ++p)
                drop = std::fabs(rowValue[size_t(p)]) > 1e-11 && count[size_t(rowColIndex[size_t(p)])] == 1;
            if (!drop) continue;
            candidate[i] = 0;
            dropped = true;
            for (int32_t p = begin; p < end; ++p) {
                int32_t& c = count[size_t(rowColIndex[size_t(p)])];
                if (c > 0) --c;
            }
        }
        if (!dropped) break;
        for (size_t j = 0; j < n; ++j)
            if (count[j] == 0 || std::fabs(colUpper[j] - colLower[j]) < 1e-11) count[j] = 0;
    }
    std::vector<int32_t> rowNumber(m, -1), colNumber(n, -1);
    int64_t r = 0, c = 0, z = 0;
    for (size_t i = 0; i < m; ++i)
        if (candidate[i]) rowNumber[i] = int32_t(r++);
    for (size_t j = 0; j < n; ++j)
        if (count[j] > 0) colNumber[j] = int32_t(c++), z += count[j];
    if (c > 0 && r > 0 && settings.dependentRowDensity > double(z) / double(c) / double(r)) return false;
    if (c == 0) return true;
    if (c * r > 2147483647) return false;
    if (r == 0) return true;
    if (c * r > kDenseRankTestLimit) return false;
    std::vector<double> dense;
    try {
        dense.assign(size_t(c * r), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < m; ++i) {
        if (rowNumber[i] < 0) continue;
        for (int32_t p = rowStart[i]; p < rowStart[i] + rowLength[i]; ++p) {
            const int32_t k = colNumber[size_t(rowColIndex[size_t(p)])];
            if (k >= 0) dense[size_t(k) + size_t(c) * size_t(rowNumber[i])] += rowValue[size_t(p)];
        }
    }
    std::vector<int32_t> pivots(size_t(std::min(c, r)));
    return lapack::getrf(int(c), int(r), dense.data(), int(c), pivots.data()) == 0;
}

}  // namespace Tarvo
