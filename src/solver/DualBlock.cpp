#include "solver/DualBlock.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "solver/StochasticDecomposition.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr double kOpen = DBL_MAX;

bool finiteLower(double value) { return !(value < -kProblemInfinity); }
bool finiteUpper(double value) { return !(value > kProblemInfinity); }

// Both bounds finite and apart by more than the tolerance (relative to the upper one).
bool spans(double lower, double upper, double tolerance) {
    return finiteLower(lower) && finiteUpper(upper) && upper >= lower + tolerance + tolerance * std::abs(upper);
}

}  // namespace

std::unique_ptr<ProblemData> buildBlockDualProblem(ProblemData& problem, double tolerance) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double *lower = problem.lower(), *upper = problem.upper(), *cost = problem.objective();
    std::vector<int32_t> boxed, ranged;
    std::vector<int32_t> rangedIndex(static_cast<size_t>(m), -1);
    for (int32_t j = 0; j < n; ++j)
        if (spans(lower[j], upper[j], tolerance)) boxed.push_back(j);
    for (int32_t i = 0; i < m; ++i)
        if (spans(lower[n + i], upper[n + i], tolerance)) {
            rangedIndex[size_t(i)] = int32_t(ranged.size());
            ranged.push_back(i);
        }
    const int32_t boxedCount = int32_t(boxed.size()), rangedCount = int32_t(ranged.size());
    const int32_t dualColumns = m + boxedCount + rangedCount, dualRows = n + rangedCount;
    const int32_t firstRanged = m + boxedCount;  // the first ranged row's extra column

    std::vector<double> f(static_cast<size_t>(dualColumns), 0.0);
    double sigma = 0.0;
    std::vector<double> columnLower(static_cast<size_t>(dualColumns), -kOpen);
    std::vector<double> columnUpper(static_cast<size_t>(dualColumns), kOpen);
    // The extras of boxed columns and ranged rows are non-negative.
    std::fill(columnLower.begin() + m, columnLower.end(), 0.0);
    std::vector<double> rowLower(static_cast<size_t>(dualRows), -kOpen);
    std::vector<double> rowUpper(static_cast<size_t>(dualRows), kOpen);
    std::vector<double> values;
    std::vector<int32_t> rows, starts;
    values.reserve(size_t(problem.numNonzeros()) + size_t(boxedCount) + 2 * size_t(rangedCount));
    rows.reserve(values.capacity());
    starts.reserve(size_t(dualColumns) + 1);

    // Dual columns of the primal rows: the row's entries straight from the row-wise copy.
    const std::shared_ptr<CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();
    for (int32_t i = 0; i < m; ++i) {
        starts.push_back(int32_t(values.size()));
        for (int32_t p = rowwise->columnStarts[size_t(i)]; p < rowwise->columnStarts[size_t(i) + 1]; ++p) {
            rows.push_back(rowwise->rowIndices[size_t(p)]);
            values.push_back(rowwise->values[size_t(p)]);
        }
        const double rl = lower[n + i], ru = upper[n + i], rowCost = cost[n + i];
        double& fy = f[size_t(i)];
        if (const int32_t k = rangedIndex[size_t(i)]; k >= 0) {
            rows.push_back(n + k);
            values.push_back(-1.0);
            fy += ru;
            f[size_t(firstRanged + k)] = rl - ru;
            sigma += rowCost * ru;
        } else if (finiteLower(rl)) {
            if (!finiteUpper(ru)) columnLower[size_t(i)] = -rowCost;
            fy += rl;
            sigma += rowCost * rl;
        } else if (finiteUpper(ru)) {
            columnUpper[size_t(i)] = -rowCost;
            fy += ru;
            sigma += rowCost * ru;
        } else {
            columnLower[size_t(i)] = columnUpper[size_t(i)] = -rowCost;
        }
    }

    // Dual rows of the primal columns, each measured from its shift bound.
    const int32_t* columnStarts = problem.columnStarts();
    int32_t boxedSeen = 0;
    for (int32_t j = 0; j < n; ++j) {
        const double l = lower[j], u = upper[j], c = cost[j];
        double shift = 0.0;
        bool shifted = true;
        if (boxedSeen < boxedCount && boxed[size_t(boxedSeen)] == j) {
            rowLower[size_t(j)] = c;
            f[size_t(m + boxedSeen)] = l - u;
            ++boxedSeen;
            shift = u;
        } else if (finiteLower(l) && finiteUpper(u)) {
            shift = l;  // fixed: the dual row stays free
        } else if (finiteLower(l)) {
            rowUpper[size_t(j)] = c;
            shift = l;
        } else if (finiteUpper(u)) {
            rowLower[size_t(j)] = c;
            shift = u;
        } else {
            rowLower[size_t(j)] = rowUpper[size_t(j)] = c;
            shifted = false;
        }
        if (!shifted) continue;
        sigma += shift * c;
        for (int32_t p = columnStarts[j]; p < columnStarts[j + 1]; ++p)
            f[size_t(problem.rowIndices()[p])] -= problem.values()[p] * shift;
    }
    for (int32_t k = 0; k < boxedCount; ++k) {
        starts.push_back(int32_t(values.size()));
        rows.push_back(boxed[size_t(k)]);
        values.push_back(1.0);
    }
    for (int32_t k = 0; k < rangedCount; ++k) {
        starts.push_back(int32_t(values.size()));
        rows.push_back(n + k);
        values.push_back(1.0);
        rowLower[size_t(n + k)] = cost[n + ranged[size_t(k)]];
    }
    starts.push_back(int32_t(values.size()));

    std::vector<double> objective(f.size());
    for (size_t k = 0; k < f.size(); ++k) objective[k] = -f[k];
    auto dual = std::make_unique<ProblemData>(dualColumns, dualRows, objective.data(), columnUpper.data(),
                                              columnLower.data(), rowUpper.data(), rowLower.data(), std::move(values),
                                              std::move(starts), std::move(rows), -sigma - problem.objectiveConstant);
    dual->maximise = problem.maximise ? 0 : 1;
    return dual;
}

// ---------------------------------------------------------------------------------------------
// Detection

namespace {

// Where an extra of the dual goes: the lead part (-1) or the block of its source's position
// in the order of the source's kind.
int32_t partOf(int32_t position, int32_t leading, int32_t perBlock) {
    return position < leading ? -1 : (position - leading) / perBlock;
}

// The dual's order of one kind: the first `leading` entries of the model's order, the lead
// extras, then per block its entries of the model's order followed by its extras. False when
// the count is not exactly `total`.
bool composeOrder(const std::vector<int32_t>& modelOrder, int32_t leading, int32_t perBlock, int32_t blocks,
                  const std::vector<std::vector<int32_t>>& extras, int32_t total, std::vector<int32_t>& order) {
    order.clear();
    order.reserve(size_t(total));
    order.insert(order.end(), modelOrder.begin(), modelOrder.begin() + leading);
    order.insert(order.end(), extras[0].begin(), extras[0].end());
    for (int32_t p = 0; p < blocks; ++p) {
        const auto first = modelOrder.begin() + leading + int64_t(p) * perBlock;
        order.insert(order.end(), first, first + perBlock);
        order.insert(order.end(), extras[size_t(p) + 1].begin(), extras[size_t(p) + 1].end());
        if (int64_t(order.size()) > total) return false;
    }
    return int64_t(order.size()) == total;
}

}  // namespace

std::unique_ptr<DualBlockModule> detectDualBlockStructure(ProblemData& problem, int32_t minBlocks,
                                                          double minBlockShare, double maxDensity,
                                                          double rangeTolerance) {
    if (!mayHoldBlockStructure(problem, maxDensity)) return nullptr;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    std::unique_ptr<CompressedSparseMatrix> columnwise = CompressedSparseMatrix::fromArrays(
        m, n, problem.numNonzeros(), problem.values(), problem.rowIndices(), problem.columnStarts());
    const std::shared_ptr<CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();
    // On the transpose the model's rows are the columns: its shape reads in dual terms.
    std::vector<int32_t> modelColumnOrder, modelRowOrder;
    const std::optional<BlockShape> found =
        findLinkedBlockShape(*rowwise, *columnwise, minBlocks, minBlockShare, modelColumnOrder, modelRowOrder);
    columnwise.reset();
    if (!found) return nullptr;
    const BlockShape& t = *found;
    const int32_t blocks = t.blockCount;

    auto module = std::make_unique<DualBlockModule>();
    module->dualProblem = buildBlockDualProblem(problem, rangeTolerance);
    const ProblemData& dual = *module->dualProblem;
    const int32_t dualColumns = dual.numColumns(), dualRows = dual.numRows();
    const std::shared_ptr<CompressedSparseMatrix> dualRowwise = module->dualProblem->rebuildRowwiseMatrix();
    std::vector<int32_t> rowPosition(static_cast<size_t>(m)), columnPosition(static_cast<size_t>(n));
    for (int32_t p = 0; p < m; ++p) rowPosition[size_t(modelRowOrder[size_t(p)])] = p;
    for (int32_t p = 0; p < n; ++p) columnPosition[size_t(modelColumnOrder[size_t(p)])] = p;
    // The model row a ranged row's extra (in dual row r) stands for: the first dual column
    // of that row, the row's own.
    auto rangedSource = [&](int32_t r) { return dualRowwise->rowIndices[size_t(dualRowwise->columnStarts[size_t(r)])]; };

    std::vector<std::vector<int32_t>> columnExtras(size_t(blocks) + 1), rowExtras(size_t(blocks) + 1);
    std::vector<int32_t>& columnSource = module->dualColumnSource;
    columnSource.resize(size_t(dualColumns));
    for (int32_t i = 0; i < m; ++i) columnSource[size_t(i)] = n + i;
    for (int32_t i = m; i < dualColumns; ++i) {
        const int32_t r = dual.rowIndices()[dual.columnStarts()[i]];
        int32_t part;
        if (r < n) {
            columnSource[size_t(i)] = r;
            part = partOf(columnPosition[size_t(r)], t.leadingRows, t.rowsPerBlock);
        } else {
            const int32_t w = rangedSource(r);
            columnSource[size_t(i)] = n + w;
            part = partOf(rowPosition[size_t(w)], t.leadingColumns, t.columnsPerBlock);
        }
        columnExtras[size_t(part) + 1].push_back(i);
    }
    if (!composeOrder(modelRowOrder, t.leadingColumns, t.columnsPerBlock, blocks, columnExtras, dualColumns,
                      module->columnOrder))
        return nullptr;

    std::vector<int32_t>& rowSource = module->dualRowSource;
    rowSource.resize(size_t(dualRows));
    for (int32_t j = 0; j < n; ++j) rowSource[size_t(j)] = j;
    for (int32_t r = n; r < dualRows; ++r) {
        const int32_t w = rangedSource(r);
        rowSource[size_t(r)] = n + w;
        rowExtras[size_t(partOf(rowPosition[size_t(w)], t.leadingColumns, t.columnsPerBlock)) + 1].push_back(r);
    }
    if (!composeOrder(modelColumnOrder, t.leadingRows, t.rowsPerBlock, blocks, rowExtras, dualRows, module->rowOrder))
        return nullptr;

    BlockShape& shape = module->shape;
    shape.blockCount = blocks;
    shape.leadingColumns = t.leadingColumns + int32_t(columnExtras[0].size());
    shape.leadingRows = t.leadingRows + int32_t(rowExtras[0].size());
    if ((dualColumns - shape.leadingColumns) % blocks != 0 || (dualRows - shape.leadingRows) % blocks != 0)
        return nullptr;
    shape.columnsPerBlock = (dualColumns - shape.leadingColumns) / blocks;
    shape.rowsPerBlock = (dualRows - shape.leadingRows) / blocks;
    return module;
}

// ---------------------------------------------------------------------------------------------
// The module

void DualBlockModule::forward(RunContext& ctx) { install(ctx, dualProblem.get(), primalProblem); }

void DualBlockModule::restore(RunContext& ctx) { putBack(ctx, primalProblem); }

namespace {

// The code of a model entry whose dual counterpart is basic: at the bound it has.
uint8_t boundCode(double lower, double upper) {
    const bool hasLower = finiteLower(lower), hasUpper = finiteUpper(upper);
    if (hasLower && hasUpper) return BasisStatus::Fixed;
    if (hasLower) return BasisStatus::AtLower;
    return hasUpper ? BasisStatus::AtUpper : BasisStatus::Free;
}

}  // namespace

void DualBlockModule::backward(RunContext& ctx) {
    const ProblemData& dual = ctx.currentProblem();
    if (!primalProblem) return;
    const ModelResult* r = ctx.currentResult();
    if (!r || r->status != ModelStatus::Optimal) {
        restore(ctx);
        return;
    }
    const ProblemData& model = *primalProblem;
    const int32_t n = model.numColumns(), m = model.numRows();
    const int32_t dualColumns = dual.numColumns(), dualRows = dual.numRows();
    // Per model entry (columns, then rows): how many dual objects stand for it, and which of
    // them are basic (1 its own dual variable or row, 2 a boxed column's or ranged row's extra
    // column, 4 a ranged row's extra row).
    std::vector<uint8_t> count(size_t(n) + size_t(m), 0), flags(size_t(n) + size_t(m), 0);
    auto mark = [&](size_t entry, bool basic, uint8_t flag) {
        ++count[entry];
        if (basic) flags[entry] |= flag;
    };
    for (int32_t i = 0; i < dualColumns; ++i) {
        const int32_t source = dualColumnSource[size_t(i)];
        const bool basic = r->basis[size_t(i)] == BasisStatus::Basic;
        mark(size_t(source), basic, i < m ? 1 : 2);
    }
    for (int32_t k = 0; k < dualRows; ++k) {
        const bool basic = r->basis[size_t(dualColumns + k)] == BasisStatus::Basic;
        mark(size_t(dualRowSource[size_t(k)]), basic, k < n ? 1 : 4);
    }

    std::unique_ptr<ModelResult> x = makeSlackBasisResult(model, *ctx.params);
    const double *lower = model.lower(), *upper = model.upper();
    std::fill(x->primal.begin() + n, x->primal.end(), 0.0);
    std::copy_n(model.objective(), n, x->dual.begin());
    for (int32_t i = 0; i < m; ++i) {
        const size_t e = size_t(n + i);
        x->dual[e] = r->primal[size_t(i)];
        if (count[e] == 1) x->basis[e] = flags[e] ? boundCode(lower[e], upper[e]) : uint8_t(BasisStatus::Basic);
        else x->basis[e] = flags[e] == 3 ? BasisStatus::AtLower : flags[e] == 5 ? BasisStatus::AtUpper : BasisStatus::Basic;
    }
    for (int32_t j = 0; j < n; ++j) {
        const size_t e = size_t(j);
        double shift;
        if (count[e] == 1) {
            shift = finiteLower(lower[e]) ? lower[e] : finiteUpper(upper[e]) ? upper[e] : 0.0;
            x->basis[e] = flags[e] ? boundCode(lower[e], upper[e]) : uint8_t(BasisStatus::Basic);
        } else {
            shift = upper[e];
            x->basis[e] = flags[e] == 1 ? BasisStatus::AtUpper : flags[e] == 2 ? BasisStatus::AtLower : BasisStatus::Basic;
        }
        x->primal[e] = shift - r->dual[size_t(dualColumns + j)];
    }
    const int32_t* starts = model.columnStarts();
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = starts[j]; p < starts[j + 1]; ++p) {
            const size_t row = size_t(n) + size_t(model.rowIndices()[p]);
            const double a = model.values()[p];
            x->primal[row] += a * x->primal[size_t(j)];
            x->dual[size_t(j)] -= x->dual[row] * a;
        }
    x->status = r->status;
    x->simplexIterations = r->simplexIterations;
    x->interiorIterations = r->interiorIterations;
    restore(ctx);
    *ctx.result = std::move(x);
}

}  // namespace Tarvo
