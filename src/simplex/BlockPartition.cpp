#include "simplex/BlockPartition.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "core/RunStop.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

bool joins(double value) { return std::fabs(value) > 0.0; }

// Entries of column k of a column-wise matrix that join the graph.
int32_t countJoining(const CompressedSparseMatrix& a, int32_t k) {
    int32_t count = 0;
    for (int32_t p = a.columnStarts[size_t(k)]; p < a.columnStarts[size_t(k) + 1]; ++p)
        if (joins(a.values[size_t(p)])) ++count;
    return count;
}

// The builders on (A, Aᵀ) need matching sizes and a model that can hold blocks at all.
bool fitsBuilders(const CompressedSparseMatrix& a, const CompressedSparseMatrix& at) {
    return at.numColumns == a.numRows && at.numRows == a.numColumns && a.numColumns >= 3 && a.numRows >= 2;
}

// Appends the components of every node still labelled 0, in increasing node order.
void collectRemainingBlocks(const CompressedSparseMatrix& a, const CompressedSparseMatrix& at,
                            std::vector<int32_t>& labels, BlockPartition& partition) {
    for (int32_t node = 0; node < int32_t(labels.size()); ++node)
        if (labels[size_t(node)] == 0) {
            partition.addBlock(collectComponent(node, a, at, labels));
            RunStop::count(64);  // a block of its own for each of a million columns takes seconds
        }
}

// A partition whose linking columns are the given ones (in the given order) and whose blocks
// are the components of all other nodes.
std::unique_ptr<BlockPartition> partitionAroundColumns(const CompressedSparseMatrix& a, const CompressedSparseMatrix& at,
                                                       std::vector<int32_t> linking) {
    auto partition = std::make_unique<BlockPartition>();
    std::vector<int32_t> labels(size_t(a.numColumns) + size_t(a.numRows), 0);
    for (int32_t j : linking) labels[size_t(j)] = -1;
    partition->linkingColumns = std::move(linking);
    collectRemainingBlocks(a, at, labels, *partition);
    return partition;
}

// Sum of absolute deviations from the median of sorted[begin, end), from prefix sums.
double deviationFromMedian(const std::vector<int32_t>& sorted, const std::vector<double>& prefix, int32_t begin,
                           int32_t end) {
    if (end <= begin) return 0.0;
    const int32_t mid = begin + (end - begin - 1) / 2;
    const double median = sorted[size_t(mid)];
    const double below = median * (mid - begin) - (prefix[size_t(mid)] - prefix[size_t(begin)]);
    const double above = (prefix[size_t(end)] - prefix[size_t(mid)]) - median * (end - mid);
    return below + above;
}

}  // namespace

namespace {

// Fills order[0, fronts.size()) with the sorted front indices and the rest with the other
// indices ascending; false on a repeated or out-of-range front index.
bool frontFirstOrder(std::vector<int32_t> fronts, int32_t size, int32_t* order) {
    std::sort(fronts.begin(), fronts.end());
    if (int64_t(fronts.size()) > size) return false;
    std::vector<uint8_t> front(size_t(size), 0);
    for (size_t k = 0; k < fronts.size(); ++k) {
        const int32_t i = fronts[k];
        if (i < 0 || i >= size || front[size_t(i)]) return false;
        front[size_t(i)] = 1;
        order[k] = i;
    }
    int32_t put = int32_t(fronts.size());
    for (int32_t i = 0; i < size; ++i)
        if (!front[size_t(i)]) order[put++] = i;
    return true;
}

void renumber(std::vector<int32_t>& indices, const std::vector<int32_t>& newIndex) {
    for (int32_t& i : indices) i = newIndex[size_t(i)];
}

}  // namespace

void BlockPartition::renumberAll(const std::vector<int32_t>& newColumn, const std::vector<int32_t>& newRow) {
    renumber(linkingColumns, newColumn);
    renumber(linkingRows, newRow);
    for (Block& block : blocks) {
        renumber(block.columns, newColumn);
        renumber(block.rows, newRow);
    }
}

bool BlockPartition::bringLinkingToFront(int32_t m, int32_t* rowOrder, int32_t n, int32_t* columnOrder) {
    std::vector<int32_t> frontRows;
    for (const Block& block : blocks)
        if (block.columns.empty()) frontRows.insert(frontRows.end(), block.rows.begin(), block.rows.end());
    if (!frontFirstOrder(linkingColumns, n, columnOrder) || !frontFirstOrder(std::move(frontRows), m, rowOrder))
        return false;
    std::vector<int32_t> newColumn(static_cast<size_t>(n)), newRow(static_cast<size_t>(m));
    for (int32_t j = 0; j < n; ++j) newColumn[size_t(columnOrder[j])] = j;
    for (int32_t i = 0; i < m; ++i) newRow[size_t(rowOrder[i])] = i;
    renumberAll(newColumn, newRow);
    return true;
}

bool BlockPartition::orderByBlocks(int32_t m, int32_t* rowOrder, int32_t n, int32_t* columnOrder) {
    std::vector<int32_t> newColumn(static_cast<size_t>(n), -1), newRow(static_cast<size_t>(m), -1);
    int32_t columns = 0, rows = 0;
    // A listed index out of range or given twice makes the count come out wrong.
    const auto give = [](std::vector<int32_t>& numbers, int32_t index, int32_t& next) {
        if (index < 0 || index >= int32_t(numbers.size()) || numbers[size_t(index)] >= 0) return false;
        numbers[size_t(index)] = next++;
        return true;
    };
    for (int32_t j : linkingColumns)
        if (!give(newColumn, j, columns)) return false;
    for (const Block& block : blocks) {
        if (!block.columns.empty() && block.rows.empty()) return false;
        if (block.columns.empty() && block.rows.size() == 1 && !give(newRow, block.rows[0], rows)) return false;
    }
    for (const Block& block : blocks) {
        if (block.columns.empty()) continue;
        for (int32_t j : block.columns)
            if (!give(newColumn, j, columns)) return false;
        for (int32_t i : block.rows)
            if (!give(newRow, i, rows)) return false;
    }
    if (columns != n || rows != m) return false;
    for (int32_t j = 0; j < n; ++j) columnOrder[newColumn[size_t(j)]] = j;
    for (int32_t i = 0; i < m; ++i) rowOrder[newRow[size_t(i)]] = i;
    renumberAll(newColumn, newRow);
    return true;
}

void BlockPartition::mergeSmallBlocks(int32_t rowLimit, int32_t columnLimit) {
    Block accumulator;
    const auto isSmall = [&](const Block& b) {
        return !b.columns.empty() && !b.rows.empty() && int32_t(b.columns.size()) < columnLimit &&
               int32_t(b.rows.size()) < rowLimit;
    };
    size_t i = 0;
    while (i < blocks.size()) {
        if (!isSmall(blocks[i])) {
            ++i;
            continue;
        }
        Block& small = blocks[i];
        accumulator.columns.insert(accumulator.columns.end(), small.columns.begin(), small.columns.end());
        accumulator.rows.insert(accumulator.rows.end(), small.rows.begin(), small.rows.end());
        accumulator.nonzeros += small.nonzeros;
        if (i + 1 < blocks.size()) blocks[i] = std::move(blocks.back());
        blocks.pop_back();
        if (int32_t(accumulator.columns.size()) >= columnLimit || int32_t(accumulator.rows.size()) >= rowLimit) {
            blocks.push_back(std::move(accumulator));
            accumulator = Block();
        }
    }
    if (!accumulator.columns.empty() || !accumulator.rows.empty() || accumulator.nonzeros > 0)
        blocks.push_back(std::move(accumulator));
}

BlockPartition::Block collectComponent(int32_t start, const CompressedSparseMatrix& a,
                                       const CompressedSparseMatrix& at, std::vector<int32_t>& labels) {
    const int32_t n = a.numColumns;
    const int32_t label = start + 1;
    BlockPartition::Block block;
    (start < n ? block.columns : block.rows).push_back(start < n ? start : start - n);
    labels[size_t(start)] = label;
    std::deque<int32_t> queue{start};
    int64_t edges = 0;
    while (!queue.empty()) {
        const int32_t node = queue.front();
        queue.pop_front();
        const bool isColumn = node < n;
        const CompressedSparseMatrix& m = isColumn ? a : at;
        const int32_t k = isColumn ? node : node - n;
        for (int32_t p = m.columnStarts[size_t(k)]; p < m.columnStarts[size_t(k) + 1]; ++p) {
            if (!joins(m.values[size_t(p)])) continue;
            const int32_t other = m.rowIndices[size_t(p)];
            const int32_t otherNode = isColumn ? n + other : other;
            int32_t& otherLabel = labels[size_t(otherNode)];
            if (otherLabel != 0 && otherLabel != label) continue;
            ++edges;
            if (otherLabel != 0) continue;
            otherLabel = label;
            queue.push_back(otherNode);
            (isColumn ? block.rows : block.columns).push_back(other);
        }
    }
    block.nonzeros = int32_t(edges / 2);
    return block;
}

std::vector<double> spreadWeights(int32_t n, int32_t m, const int32_t* columnStarts, const int32_t* rowIndices) {
    std::vector<int32_t> rowCount(size_t(m), 0);
    for (int64_t p = 0; p < columnStarts[n]; ++p) ++rowCount[size_t(rowIndices[p])];
    std::vector<double> weight(size_t(n) + size_t(m), 1.0), next(weight.size(), 0.0), score(weight.size(), 0.0);
    for (int sweep = 0; sweep < 6; ++sweep) {
        std::fill(next.begin() + n, next.end(), 0.0);
        for (int32_t j = 0; j < n; ++j) {
            const int32_t len = columnStarts[j + 1] - columnStarts[j];
            if (len == 0) {
                next[size_t(j)] = 1.0;
                continue;
            }
            double sum = 0.0;
            for (int32_t p = columnStarts[j]; p < columnStarts[j + 1]; ++p) {
                const int32_t i = rowIndices[p];
                sum += weight[size_t(n + i)] / rowCount[size_t(i)];
                next[size_t(n + i)] += weight[size_t(j)] / len;
            }
            next[size_t(j)] = sum;
        }
        for (size_t k = 0; k < weight.size(); ++k) score[k] += next[k];
        weight.swap(next);
    }
    return score;
}

std::unique_ptr<BlockPartition> buildIndependentBlocks(const ProblemData& problem, double columnFraction,
                                                       double rowFraction) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (n < 2 || m < 2) return nullptr;
    const std::unique_ptr<CompressedSparseMatrix> a = CompressedSparseMatrix::fromArrays(
        m, n, problem.numNonzeros(), problem.values(), problem.rowIndices(), problem.columnStarts());
    const std::unique_ptr<CompressedSparseMatrix> at = CompressedSparseMatrix::transpose(*a);
    auto partition = std::make_unique<BlockPartition>();
    std::vector<int32_t> labels(size_t(n) + size_t(m), 0);
    for (int32_t j = 0; j < n; ++j)
        if (countJoining(*a, j) > m * columnFraction) {
            labels[size_t(j)] = -1;
            partition->linkingColumns.push_back(j);
        }
    for (int32_t i = 0; i < m; ++i)
        if (countJoining(*at, i) > n * rowFraction) {
            labels[size_t(n + i)] = -1;
            partition->linkingRows.push_back(i);
        }
    collectRemainingBlocks(*a, *at, labels, *partition);
    return partition;
}

std::unique_ptr<BlockPartition> findLinkingColumns(const CompressedSparseMatrix& a, const CompressedSparseMatrix& at) {
    if (!fitsBuilders(a, at)) return nullptr;
    const int32_t n = a.numColumns, m = a.numRows;
    std::vector<int32_t> order(static_cast<size_t>(n)), counts(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
        order[size_t(j)] = j;
        counts[size_t(j)] = countJoining(a, j);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t x, int32_t y) { return counts[size_t(x)] < counts[size_t(y)]; });
    std::vector<int32_t> sorted(static_cast<size_t>(n));
    std::vector<double> prefix(size_t(n) + 1, 0.0);
    for (int32_t k = 0; k < n; ++k) {
        sorted[size_t(k)] = counts[size_t(order[size_t(k)])];
        prefix[size_t(k) + 1] = prefix[size_t(k)] + sorted[size_t(k)];
    }
    int32_t best = -1;
    double bestCost = 0.0;
    for (int32_t split = 0; split <= n - 2; ++split) {
        if (!(sorted[size_t(split)] > m * 1e-4)) continue;
        const double cost = deviationFromMedian(sorted, prefix, 0, split) + deviationFromMedian(sorted, prefix, split, n);
        if (best < 0 || cost < bestCost) {
            best = split;
            bestCost = cost;
        }
    }
    if (best < 0 || n - best > n / 3) return nullptr;
    return partitionAroundColumns(a, at, std::vector<int32_t>(order.begin() + best, order.end()));
}

std::unique_ptr<BlockPartition> findBlockPartitionWithLinking(const CompressedSparseMatrix& a,
                                                              const CompressedSparseMatrix& at) {
    if (!fitsBuilders(a, at)) return nullptr;
    const int32_t n = a.numColumns, m = a.numRows, half = n / 2;
    std::vector<int32_t> labels(size_t(n) + size_t(m), 0);
    std::vector<int32_t> columnBlock(size_t(n), -2), rowBlock(size_t(m), -2);
    for (int32_t j = 0; j < half; ++j) {
        labels[size_t(j)] = -1;
        columnBlock[size_t(j)] = -1;
    }
    // Two components of the tail, seen from the last column, fix the block ids.
    int32_t counter = 0;
    for (int32_t j = n - 1; j >= 0 && counter < 2; --j) {
        if (labels[size_t(j)] != 0) continue;
        const BlockPartition::Block block = collectComponent(j, a, at, labels);
        const auto [cmin, cmax] = std::minmax_element(block.columns.begin(), block.columns.end());
        const int32_t c0 = *cmin, c1 = *cmax;
        int32_t r0 = 0, r1 = -1;
        if (!block.rows.empty()) {
            const auto [rmin, rmax] = std::minmax_element(block.rows.begin(), block.rows.end());
            r0 = *rmin;
            r1 = *rmax;
        }
        int32_t found = -2;
        const auto meet = [&](int32_t id) {
            if (id < -1) return true;
            if (found >= -1 && found != id) return false;
            found = id;
            return true;
        };
        for (int32_t c = c0; c <= c1; ++c)
            if (!meet(columnBlock[size_t(c)])) return nullptr;
        for (int32_t r = r0; r <= r1; ++r)
            if (!meet(rowBlock[size_t(r)])) return nullptr;
        int32_t id = found;
        if (id < -1) {
            id = counter;
            if (block.columns.size() > 1 || !block.rows.empty()) ++counter;
        }
        std::fill(columnBlock.begin() + c0, columnBlock.begin() + c1 + 1, id);
        if (r1 >= r0) std::fill(rowBlock.begin() + r0, rowBlock.begin() + r1 + 1, id);
    }
    if (counter < 2 || n - 2 < half) return nullptr;
    const int32_t last = columnBlock[size_t(n - 1)];
    int32_t period = 0;
    while (n - 1 - period >= half && columnBlock[size_t(n - 1 - period)] == last) ++period;
    if (period <= 1) return nullptr;
    std::vector<int32_t> counts(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) counts[size_t(j)] = countJoining(a, j);
    int32_t k = n - period - 1;
    for (;;) {
        bool same = true;
        for (int32_t t = 0; t < period && same; ++t)
            same = k - t >= 0 && counts[size_t(k - t)] == counts[size_t(n - 1 - t)];
        if (!same) break;
        k -= period;
        if (k < 0) return nullptr;
    }
    if (k + 1 > n / 3) return nullptr;
    std::vector<int32_t> head(size_t(k) + 1);
    for (int32_t j = 0; j <= k; ++j) head[size_t(j)] = j;
    return partitionAroundColumns(a, at, std::move(head));
}

std::unique_ptr<BlockPartition> findLinkingColumnsBySpreading(const CompressedSparseMatrix& a,
                                                              const CompressedSparseMatrix& at) {
    if (!fitsBuilders(a, at)) return nullptr;
    const int32_t n = a.numColumns;
    const std::vector<double> score = spreadWeights(n, a.numRows, a.columnStarts.data(), a.rowIndices.data());
    std::vector<int32_t> linking;
    for (int32_t j = 0; j < n; ++j)
        if (score[size_t(j)] > 4.5) linking.push_back(j);
    return partitionAroundColumns(a, at, std::move(linking));
}

std::unique_ptr<BlockPartition> findCentralRowsAndColumns(const ProblemData& problem, double threshold) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const std::vector<double> score = spreadWeights(n, m, problem.columnStarts(), problem.rowIndices());
    auto partition = std::make_unique<BlockPartition>();
    std::vector<int32_t> labels(size_t(n) + size_t(m), 0);
    for (int32_t j = 0; j < n; ++j)
        if (score[size_t(j)] > threshold) {
            labels[size_t(j)] = -1;
            partition->linkingColumns.push_back(j);
        }
    for (int32_t i = 0; i < m; ++i)
        if (score[size_t(n + i)] > threshold) {
            labels[size_t(n + i)] = -1;
            partition->linkingRows.push_back(i);
        }
    const std::unique_ptr<CompressedSparseMatrix> a = CompressedSparseMatrix::fromArrays(
        m, n, problem.numNonzeros(), problem.values(), problem.rowIndices(), problem.columnStarts());
    const std::unique_ptr<CompressedSparseMatrix> at = CompressedSparseMatrix::transpose(*a);
    collectRemainingBlocks(*a, *at, labels, *partition);
    return partition;
}

}  // namespace Tarvo
