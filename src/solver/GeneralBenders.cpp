#include "solver/GeneralBenders.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "solver/BlockLpSolver.h"
#include "solver/CutHelpers.h"
#include "solver/FlowCounters.h"
#include "core/Exceptions.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/BlockPartition.h"
#include "simplex/SimplexLogger.h"

namespace Tarvo {
namespace {


bool infiniteLower(double value) { return value < -kProblemInfinity; }
bool infiniteUpper(double value) { return value > kProblemInfinity; }

bool isIdentity(const std::vector<int32_t>& order) {
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] != int32_t(i)) return false;
    return true;
}

int32_t rangeSize(const IndexRange& range) { return range.second - range.first + 1; }

// Gives the cut columns of a master (its last `groups` columns) cost 1.
void chargeCutColumns(ProblemData& master, int32_t groups) {
    const int32_t n = master.numColumns();
    for (int32_t c = n - groups; c < n; ++c) master.objective()[c] = 1.0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Layout and detection

bool checkBendersLayout(const ProblemData& problem, int32_t blocks, const std::vector<IndexRange>& columnRanges,
                        const std::vector<IndexRange>& rowRanges, int32_t& masterNonzeros,
                        std::vector<int32_t>& blockNonzeros) {
    if (blocks <= 0 || columnRanges.size() < size_t(blocks) || rowRanges.size() < size_t(blocks)) return false;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const int32_t l = columnRanges[0].first, mRows = rowRanges[0].first;
    if (l <= 0 || l > n || mRows < 0 || mRows > m) return false;
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    masterNonzeros = 0;
    for (int32_t k = 0; k < starts[l]; ++k) masterNonzeros += rows[k] < mRows;
    int64_t columns = l, rowCount = mRows;
    for (int32_t k = 0; k < blocks; ++k) {
        const IndexRange &c = columnRanges[size_t(k)], &r = rowRanges[size_t(k)];
        if (k > 0 && (c.first != columnRanges[size_t(k - 1)].second + 1 || r.first != rowRanges[size_t(k - 1)].second + 1))
            return false;
        if (rangeSize(c) < 1 || rangeSize(r) < 1) return false;
        columns += rangeSize(c);
        rowCount += rangeSize(r);
    }
    if (columns != n || rowCount != m) return false;
    blockNonzeros.assign(size_t(blocks), 0);
    for (int32_t k = 0; k < blocks; ++k) {
        const IndexRange &c = columnRanges[size_t(k)], &r = rowRanges[size_t(k)];
        blockNonzeros[size_t(k)] = starts[c.second + 1] - starts[c.first];
        for (int32_t p = starts[c.first]; p < starts[c.second + 1]; ++p)
            if (rows[p] < r.first || rows[p] > r.second) return false;
    }
    return true;
}

std::unique_ptr<GeneralBendersDecomposition> detectBendersStructure(ProblemData& problem, int32_t minBlocks,
                                                                    double minBlockShare, double maxDensity) {
    if (!mayHoldBlockStructure(problem, maxDensity)) return nullptr;
    const int32_t n = problem.numColumns(), m = problem.numRows(), nnz = problem.numNonzeros();
    std::unique_ptr<CompressedSparseMatrix> columnwise = CompressedSparseMatrix::fromArrays(
        m, n, nnz, problem.values(), problem.rowIndices(), problem.columnStarts());
    std::shared_ptr<CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();
    std::unique_ptr<BlockPartition> partition = findLinkingColumnsBySpreading(*columnwise, *rowwise);
    columnwise.reset();
    if (!partition || partition->linkingColumns.empty() || int64_t(partition->blocks.size()) < minBlocks)
        return nullptr;
    int64_t inBlocks = 0;
    for (const BlockPartition::Block& block : partition->blocks) inBlocks += block.nonzeros;
    if (double(nnz) * minBlockShare > double(inBlocks)) return nullptr;
    std::vector<int32_t> rowOrder(static_cast<size_t>(m)), columnOrder(static_cast<size_t>(n));
    if (!partition->orderByBlocks(m, rowOrder.data(), n, columnOrder.data())) return nullptr;

    std::vector<IndexRange> columnRanges, rowRanges;
    for (const BlockPartition::Block& block : partition->blocks) {
        if (block.columns.empty() || block.rows.empty()) continue;
        const auto [cmin, cmax] = std::minmax_element(block.columns.begin(), block.columns.end());
        const auto [rmin, rmax] = std::minmax_element(block.rows.begin(), block.rows.end());
        columnRanges.emplace_back(*cmin, *cmax);
        rowRanges.emplace_back(*rmin, *rmax);
    }
    const int32_t blocks = int32_t(columnRanges.size());
    if (blocks < minBlocks) return nullptr;
    partition.reset();

    std::unique_ptr<ProblemData> ordered;
    if (!isIdentity(rowOrder) || !isIdentity(columnOrder)) {
        ordered = permuteProblem(problem, m, rowOrder.data(), n, columnOrder.data());
        if (!ordered) return nullptr;
    }
    int32_t masterNonzeros = 0;
    std::vector<int32_t> blockNonzeros;
    if (!checkBendersLayout(ordered ? *ordered : problem, blocks, columnRanges, rowRanges, masterNonzeros,
                            blockNonzeros))
        return nullptr;
    auto module = std::make_unique<GeneralBendersDecomposition>();
    if (ordered) {
        module->orderedProblem = std::move(ordered);
        module->rowOrder = std::move(rowOrder);
        module->columnOrder = std::move(columnOrder);
    }
    module->firstStageColumns = columnRanges[0].first;
    module->firstStageRows = rowRanges[0].first;
    module->blockCount = blocks;
    module->blockColumnRange = std::move(columnRanges);
    module->blockRowRange = std::move(rowRanges);
    module->blockNonzeroCount = std::move(blockNonzeros);
    module->masterNonzeros = masterNonzeros;
    return module;
}

ModulePtr makeGeneralBendersDecomposition(RunContext& ctx) {
    return detectBendersStructure(ctx.currentProblem(), 5, 0.5, 0.001);
}

// ---------------------------------------------------------------------------------------------
// Master and group problems

GeneralBendersDecomposition::GeneralBendersDecomposition() = default;
GeneralBendersDecomposition::~GeneralBendersDecomposition() = default;

std::unique_ptr<ProblemData> GeneralBendersDecomposition::buildMaster(const ProblemData& problem,
                                                                      int32_t groups) const {
    const int32_t columns = blockColumnRange[size_t(explicitBlocks)].first;
    const int32_t rows = blockRowRange[size_t(explicitBlocks)].first;
    std::unique_ptr<ProblemData> master = cutOutProblem(problem, 0, columns, 0, rows, groups);
    chargeCutColumns(*master, groups);
    return master;
}

std::unique_ptr<ProblemData> GeneralBendersDecomposition::absorbNextBlock(const ProblemData& problem,
                                                                          int32_t& groups) {
    if (blockCount - explicitBlocks <= 1) return nullptr;
    ++explicitBlocks;
    groups = std::min(groups, blockCount - explicitBlocks);
    return buildMaster(problem, groups);
}

std::unique_ptr<ProblemData> GeneralBendersDecomposition::buildGroupProblem(const ProblemData& problem,
                                                                            const std::vector<int32_t>& blocks) const {
    const int32_t n = problem.numColumns();
    int32_t columns = 0, rows = 0, entries = 0;
    for (int32_t k : blocks) {
        columns += rangeSize(blockColumnRange[size_t(k)]);
        rows += rangeSize(blockRowRange[size_t(k)]);
        entries += blockNonzeroCount[size_t(k)];
    }
    auto group = std::make_unique<ProblemData>(columns, rows, entries, 0.0);
    int32_t* starts = group->editColumnStarts();
    int32_t* rowIndex = group->editRowIndices();
    double* values = group->editMatrixValues();
    const int32_t* from = problem.columnStarts();
    int32_t c = 0, put = 0, rowBase = 0;
    starts[0] = 0;
    for (int32_t k : blocks) {
        const IndexRange &cr = blockColumnRange[size_t(k)], &rr = blockRowRange[size_t(k)];
        for (int32_t j = cr.first; j <= cr.second; ++j, ++c) {
            group->objective()[c] = problem.objective()[j];
            group->lower()[c] = problem.lower()[j];
            group->upper()[c] = problem.upper()[j];
            for (int32_t p = from[j]; p < from[j + 1]; ++p, ++put) {
                rowIndex[put] = problem.rowIndices()[p] - rr.first + rowBase;
                values[put] = problem.values()[p];
            }
            starts[c + 1] = put;
        }
        for (int32_t i = rr.first; i <= rr.second; ++i) {
            group->lower()[columns + rowBase + i - rr.first] = problem.lower()[n + i];
            group->upper()[columns + rowBase + i - rr.first] = problem.upper()[n + i];
        }
        rowBase += rangeSize(rr);
    }
    return group;
}

void secondStageRayRowBounds(std::vector<double>& rowLower, std::vector<double>& rowUpper, const ProblemData& problem,
                             int32_t count, const std::vector<double>& ray) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    rowLower.assign(problem.lower() + n, problem.lower() + n + m);
    rowUpper.assign(problem.upper() + n, problem.upper() + n + m);
    for (double& v : rowLower)
        if (!infiniteLower(v)) v = 0.0;
    for (double& v : rowUpper)
        if (!infiniteUpper(v)) v = 0.0;
    subtractFirstStage(rowLower, rowUpper, problem, count, ray.data());
}

}  // namespace Tarvo
