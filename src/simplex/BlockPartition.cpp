#include "simplex/BlockPartition.h"

#include <cmath>
#include <deque>

#include "model/CompressedSparseMatrix.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

bool joins(double value) { return std::fabs(value) > 0.0; }

}  // namespace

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
    for (int32_t node = 0; node < n + m; ++node)
        if (labels[size_t(node)] == 0) partition->addBlock(collectComponent(node, *a, *at, labels));
    return partition;
}

}  // namespace Tarvo
