#include "solver/TwoStageStructure.h"

#include <algorithm>
#include <cfloat>

#include "core/SortHelpers.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/BlockPartition.h"

namespace Tarvo {
namespace {

bool infiniteLower(double value) { return value < -kProblemInfinity; }
bool infiniteUpper(double value) { return value > kProblemInfinity; }

// Both bounds of a pair infinite or both finite, and finite ones equal.
bool sameBound(double later, double first, bool (*infinite)(double)) {
    if (infinite(later) != infinite(first)) return false;
    return infinite(later) || sameBlockValue(later, first);
}

}  // namespace

std::unique_ptr<ProblemData> cutOutProblem(const ProblemData& problem, int32_t first, int32_t last, int32_t rowOffset,
                                    int32_t rows, int32_t freeColumns) {
    const int32_t n = problem.numColumns();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rowIndex = problem.rowIndices();
    const int32_t width = last - first, columns = width + freeColumns;
    int64_t entries = 0;
    for (int32_t j = first; j < last; ++j)
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k)
            if (rowIndex[k] >= rowOffset && rowIndex[k] < rowOffset + rows) ++entries;
    auto made = std::make_unique<ProblemData>(columns, rows, int32_t(entries), 0.0);
    int32_t* newStarts = made->editColumnStarts();
    int32_t* newRows = made->editRowIndices();
    double* newValues = made->editMatrixValues();
    int32_t put = 0;
    newStarts[0] = 0;
    for (int32_t c = 0; c < width; ++c) {
        const int32_t j = first + c;
        made->objective()[c] = problem.objective()[j];
        made->lower()[c] = problem.lower()[j];
        made->upper()[c] = problem.upper()[j];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const int32_t r = rowIndex[k] - rowOffset;
            if (r < 0 || r >= rows) continue;
            newRows[put] = r;
            newValues[put] = problem.values()[k];
            ++put;
        }
        newStarts[c + 1] = put;
    }
    for (int32_t c = width; c < columns; ++c) {
        made->lower()[c] = -DBL_MAX;
        made->upper()[c] = DBL_MAX;
        newStarts[c + 1] = put;
    }
    for (int32_t i = 0; i < rows; ++i) {
        made->lower()[columns + i] = problem.lower()[n + rowOffset + i];
        made->upper()[columns + i] = problem.upper()[n + rowOffset + i];
    }
    return made;
}


std::optional<BlockShape> findBlockShape(const BlockPartition& partition, int32_t m, int32_t n, int32_t minBlocks) {
    std::vector<int32_t> columnLabel(static_cast<size_t>(n), -2), rowLabel(static_cast<size_t>(m), -2);
    if (!partition.linkingColumns.empty()) {
        const int32_t last = *std::max_element(partition.linkingColumns.begin(), partition.linkingColumns.end());
        std::fill(columnLabel.begin(), columnLabel.begin() + std::min(last + 1, n), -1);
    }
    int32_t labels = 0;
    for (const BlockPartition::Block& block : partition.blocks) {
        if (block.columns.empty()) continue;
        const auto [cmin, cmax] = std::minmax_element(block.columns.begin(), block.columns.end());
        int32_t rmin = 0, rmax = -1;
        if (!block.rows.empty()) {
            const auto [lo, hi] = std::minmax_element(block.rows.begin(), block.rows.end());
            rmin = *lo;
            rmax = *hi;
        }
        int32_t label = -2;
        auto meet = [&](int32_t seen) {
            if (seen < -1) return true;
            if (label == -2) label = seen;
            return label == seen;
        };
        for (int32_t j = *cmin; j <= *cmax; ++j)
            if (!meet(columnLabel[size_t(j)])) return std::nullopt;
        for (int32_t i = rmin; i <= rmax; ++i)
            if (!meet(rowLabel[size_t(i)])) return std::nullopt;
        if (label == -2) {
            label = labels;
            // A lone empty column joins the next block instead of counting as one.
            if (block.columns.size() != 1 || !block.rows.empty()) ++labels;
        }
        std::fill(columnLabel.begin() + *cmin, columnLabel.begin() + *cmax + 1, label);
        if (rmax >= rmin) std::fill(rowLabel.begin() + rmin, rowLabel.begin() + rmax + 1, label);
    }
    if (labels < std::max(1, minBlocks)) return std::nullopt;
    auto firstLabelled = [](const std::vector<int32_t>& label) {
        const auto at = std::find_if(label.begin(), label.end(), [](int32_t v) { return v >= 0; });
        return at == label.end() ? 0 : int32_t(at - label.begin());
    };
    BlockShape shape;
    shape.leadingColumns = firstLabelled(columnLabel);
    shape.leadingRows = firstLabelled(rowLabel);
    if ((n - shape.leadingColumns) % labels != 0 || (m - shape.leadingRows) % labels != 0) return std::nullopt;
    shape.columnsPerBlock = (n - shape.leadingColumns) / labels;
    shape.rowsPerBlock = (m - shape.leadingRows) / labels;
    shape.blockCount = labels;
    if (shape.columnsPerBlock == 0 || shape.rowsPerBlock == 0) return std::nullopt;
    return shape;
}

std::optional<BlockSimilarity> compareBlocks(const ProblemData& problem, const BlockShape& shape) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const int32_t n1 = shape.leadingColumns, m1 = shape.leadingRows;
    const int32_t n2 = shape.columnsPerBlock, m2 = shape.rowsPerBlock, blocks = shape.blockCount;
    if (blocks < 1 || int64_t(n1) + int64_t(n2) * blocks != n || int64_t(m1) + int64_t(m2) * blocks != m)
        return std::nullopt;
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* values = problem.values();
    const double *lower = problem.lower(), *upper = problem.upper(), *cost = problem.objective();
    BlockSimilarity similarity;
    int32_t inFirstRows = 0;
    for (int32_t k = 0; k < starts[n1]; ++k) inFirstRows += rows[k] < m1;
    const int32_t blockEntries = problem.numNonzeros() - starts[n1];
    if (blockEntries % blocks != 0) return std::nullopt;
    const int32_t e = blockEntries / blocks;
    similarity.masterNonzeros = inFirstRows;
    similarity.blockNonzeros = e;
    for (int32_t b = 1; b < blocks; ++b) {
        const int64_t entryOffset = int64_t(b) * e;
        for (int32_t j = 0; j < n2; ++j) {
            const int32_t later = n1 + b * n2 + j, first = n1 + j;
            if (starts[later] - entryOffset != starts[first]) return std::nullopt;
            if (!sameBound(lower[later], lower[first], infiniteLower) ||
                !sameBound(upper[later], upper[first], infiniteUpper))
                return std::nullopt;
            if (!sameBlockValue(cost[later], cost[first])) similarity.sameObjective = 0;
        }
        const int32_t begin = starts[n1 + b * n2];
        for (int32_t q = 0; q < e; ++q) {
            const int32_t later = begin + q, first = starts[n1] + q;
            const int32_t row = rows[later] - b * m2;
            if (row < m1 || row >= m1 + m2 || row != rows[first] || !sameBlockValue(values[later], values[first]))
                return std::nullopt;
        }
        for (int32_t i = 0; i < m2; ++i) {
            const int32_t later = n + m1 + b * m2 + i, first = n + m1 + i;
            if (infiniteLower(lower[later]) != infiniteLower(lower[first]) ||
                infiniteUpper(upper[later]) != infiniteUpper(upper[first]))
                return std::nullopt;
            if (!infiniteLower(lower[later]) && !sameBlockValue(lower[later], lower[first])) similarity.sameRowLower = 0;
            if (!infiniteUpper(upper[later]) && !sameBlockValue(upper[later], upper[first])) similarity.sameRowUpper = 0;
        }
    }
    return similarity;
}

std::unique_ptr<ProblemData> permuteProblem(const ProblemData& problem, int32_t m, const int32_t* rowOrder, int32_t n,
                                            const int32_t* columnOrder) {
    if (problem.numRows() != m || problem.numColumns() != n) return nullptr;
    std::unique_ptr<ProblemData> permuted = problem.clone();
    std::vector<int32_t> newRow(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) newRow[size_t(rowOrder[i])] = i;
    double *lower = permuted->lower(), *upper = permuted->upper(), *cost = permuted->objective();
    for (int32_t i = 0; i < m; ++i) {
        const int32_t to = n + newRow[size_t(i)];
        lower[to] = problem.lower()[n + i];
        upper[to] = problem.upper()[n + i];
        cost[to] = problem.objective()[n + i];
    }
    const int32_t* starts = problem.columnStarts();
    int32_t* newStarts = permuted->editColumnStarts();
    int32_t* newRows = permuted->editRowIndices();
    double* newValues = permuted->editMatrixValues();
    int32_t put = 0;
    newStarts[0] = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t c = columnOrder[j];
        cost[j] = problem.objective()[c];
        lower[j] = problem.lower()[c];
        upper[j] = problem.upper()[c];
        const int32_t begin = put;
        for (int32_t k = starts[c]; k < starts[c + 1]; ++k, ++put) {
            newRows[put] = newRow[size_t(problem.rowIndices()[k])];
            newValues[put] = problem.values()[k];
        }
        sortIndicesWithValues(newRows + begin, newRows + put, newValues + begin);
        newStarts[j + 1] = put;
    }
    if (permuted->columnNames.size() == size_t(n))
        for (int32_t j = 0; j < n; ++j) permuted->columnNames.set(size_t(j), problem.columnNames[size_t(columnOrder[j])]);
    if (permuted->rowNames.size() == size_t(m))
        for (int32_t i = 0; i < m; ++i) permuted->rowNames.set(size_t(i), problem.rowNames[size_t(rowOrder[i])]);
    return permuted;
}

std::unique_ptr<ProblemData> buildBlockTemplate(const ProblemData& problem, const BlockShape& shape,
                                                const BlockSimilarity&) {
    return cutOutProblem(problem, shape.leadingColumns, shape.leadingColumns + shape.columnsPerBlock, shape.leadingRows,
                  shape.rowsPerBlock, 0);
}

std::unique_ptr<ProblemData> buildMasterProblem(const ProblemData& problem, const BlockShape& shape,
                                                const BlockSimilarity&, int32_t cutGroups, int32_t explicitBlocks) {
    return cutOutProblem(problem, 0, shape.leadingColumns + explicitBlocks * shape.columnsPerBlock, 0,
                  shape.leadingRows + explicitBlocks * shape.rowsPerBlock, cutGroups);
}

void subtractFirstStage(std::vector<double>& rowLower, std::vector<double>& rowUpper, const ProblemData& problem,
                        int32_t count, const double* values) {
    const int32_t* starts = problem.columnStarts();
    for (int32_t j = 0; j < count; ++j) {
        const double x = values[j];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const size_t r = size_t(problem.rowIndices()[k]);
            const double change = problem.values()[k] * x;
            if (!infiniteUpper(rowUpper[r])) rowUpper[r] -= change;
            if (!infiniteLower(rowLower[r])) rowLower[r] -= change;
        }
    }
}

void secondStageRowBounds(std::vector<double>& rowLower, std::vector<double>& rowUpper, const ProblemData& problem,
                          int32_t count, const ModelResult& result) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    rowLower.assign(problem.lower() + n, problem.lower() + n + m);
    rowUpper.assign(problem.upper() + n, problem.upper() + n + m);
    subtractFirstStage(rowLower, rowUpper, problem, count, result.primal.data());
}

}  // namespace Tarvo
