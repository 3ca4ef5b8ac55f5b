#include "solver/CopyMerge.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ParameterTable.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

// The sizes of a split model of shape {c, m0, d, R, K} with E extra first-stage columns.
struct SplitLayout {
    SplitLayout(const BlockShape& shape, int32_t extra)
        : c(shape.leadingColumns), m0(shape.leadingRows), d(shape.columnsPerBlock), r(shape.rowsPerBlock),
          k(shape.blockCount), e(extra), h(c * (k - 1)), s(c + d), mergedColumns(c + e + d * k),
          mergedRows(m0 + r * k) {}
    // Copy t of block p in the split model.
    int32_t copy(int32_t t, int32_t p) const { return t + p * s + (p > 0 ? e : 0); }
    // The split column of merged column `merged` >= c (the extras and block 0's own columns keep
    // their place; block p's own columns follow its copies).
    int32_t ownColumn(int32_t merged) const {
        if (merged < s + e) return merged;
        const int32_t p = (merged - c - e) / d;
        return e + c + p * s + (merged - c - e) % d;
    }
    int32_t c, m0, d, r, k, e, h, s, mergedColumns, mergedRows;
};

}  // namespace

std::unique_ptr<ProblemData> buildMergedCopyProblem(ProblemData& problem, const BlockShape& shape,
                                                    const std::vector<int32_t>& extraColumns, double tieTolerance) {
    const SplitLayout L(shape, int32_t(extraColumns.size()));
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (L.c < 1 || L.d < 1 || L.r < 1 || L.k < 2) return nullptr;
    if (L.mergedRows + L.h != m || L.mergedColumns + 2 * L.h != n || L.k * L.s + L.h + L.e != n) return nullptr;
    for (int32_t j : extraColumns)
        if (j < 0 || j >= L.s + L.e) return nullptr;
    const double *lower = problem.lower(), *upper = problem.upper(), *cost = problem.objective();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rowIndex = problem.rowIndices();
    const double* value = problem.values();
    const std::shared_ptr<CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();

    // The ties: copy t of block p minus copy t of block p+1 plus a slack, all near zero.
    for (int32_t q = 0; q < L.h; ++q) {
        const int32_t g = m - L.h + q, t = q % L.c, p = q / L.c, slack = n - L.h + q;
        if (std::max(std::fabs(lower[n + g]), std::fabs(upper[n + g])) > tieTolerance) return nullptr;
        const int32_t first = rowwise->columnStarts[size_t(g)];
        if (rowwise->columnStarts[size_t(g) + 1] - first != 3) return nullptr;
        const int32_t* at = rowwise->rowIndices.data() + first;
        const double* coefficient = rowwise->values.data() + first;
        if (at[0] != L.copy(t, p) || at[1] != L.copy(t, p + 1) || at[2] != slack) return nullptr;
        const double u = coefficient[0], v = coefficient[1];
        if (std::fabs(u + v) > 1e-14 || std::fabs(u) < 1e-14 || std::fabs(v) < 1e-14) return nullptr;
        const double bound = std::max(std::fabs(lower[slack]), std::fabs(upper[slack]));
        if (std::fabs(cost[slack]) > 1e-14 || bound > tieTolerance || std::fabs(coefficient[2]) * bound > tieTolerance)
            return nullptr;
    }
    for (int32_t j = n - L.h; j < n; ++j)
        if (starts[j + 1] - starts[j] != 1) return nullptr;

    std::vector<double> objective(size_t(L.mergedColumns)), columnLower(size_t(L.mergedColumns)),
        columnUpper(size_t(L.mergedColumns)), values;
    std::vector<int32_t> rows, mergedStarts{0};
    auto inBlock = [&](int32_t row, int32_t p) { return row >= L.m0 + p * L.r && row < L.m0 + (p + 1) * L.r; };
    for (int32_t t = 0; t < L.c; ++t) {
        double sum = 0.0, lo = -DBL_MAX, up = DBL_MAX;
        int32_t lastRow = -1;
        for (int32_t p = 0; p < L.k; ++p) {
            const int32_t w = L.copy(t, p);
            sum += cost[w];
            lo = std::max(lo, lower[w]);
            up = std::min(up, upper[w]);
            for (int32_t q = starts[w]; q < starts[w + 1]; ++q) {
                const int32_t row = rowIndex[q];
                if (row >= L.mergedRows) continue;
                if (row <= lastRow || !(row < L.m0 || inBlock(row, p))) return nullptr;
                lastRow = row;
                rows.push_back(row);
                values.push_back(value[q]);
            }
        }
        objective[size_t(t)] = sum;
        columnLower[size_t(t)] = lo;
        columnUpper[size_t(t)] = up;
        mergedStarts.push_back(int32_t(rows.size()));
    }
    size_t nextExtra = 0;
    for (int32_t k = L.c; k < L.mergedColumns; ++k) {
        const int32_t j = L.ownColumn(k);
        const int32_t p = k < L.s + L.e ? 0 : (k - L.c - L.e) / L.d;
        const bool extra = nextExtra < extraColumns.size() && extraColumns[nextExtra] == j;
        if (extra) ++nextExtra;
        for (int32_t q = starts[j]; q < starts[j + 1]; ++q) {
            const int32_t row = rowIndex[q];
            if (row >= L.mergedRows && !extra) continue;
            if (extra ? row >= L.m0 : !inBlock(row, p)) return nullptr;
            rows.push_back(row);
            values.push_back(value[q]);
        }
        objective[size_t(k)] = cost[j];
        columnLower[size_t(k)] = lower[j];
        columnUpper[size_t(k)] = upper[j];
        mergedStarts.push_back(int32_t(rows.size()));
    }
    if (int64_t(rows.size()) != int64_t(problem.numNonzeros()) - 3 * int64_t(L.h)) return nullptr;
    auto merged = std::make_unique<ProblemData>(L.mergedColumns, L.mergedRows, objective.data(), columnUpper.data(),
                                                columnLower.data(), upper + n, lower + n, std::move(values),
                                                std::move(mergedStarts), std::move(rows), problem.objectiveConstant);
    merged->maximise = problem.maximise;
    return merged;
}

std::unique_ptr<CopyMergeModule> detectLinkedCopyStructure(ProblemData& problem, int32_t minBlocks,
                                                           double minBlockShare, double maxDensity,
                                                           double tieTolerance) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const int64_t nnz = problem.numNonzeros();
    if (n < 5 || m < 3 || !mayHoldBlockStructure(problem, maxDensity)) return nullptr;
    const std::shared_ptr<CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();
    const std::vector<int32_t>& rowStarts = rowwise->columnStarts;
    const std::vector<int32_t>& columnOf = rowwise->rowIndices;

    // The ties of the last block pair, from the last row up: copy, next copy, slack.
    int32_t stride = 0, lastB = 0, copies = 0, previousA = 0;
    for (int32_t i = m - 1; i >= 0; --i) {
        const int32_t first = rowStarts[size_t(i)];
        if (rowStarts[size_t(i) + 1] - first != 3) return nullptr;
        const int32_t a = columnOf[size_t(first)], b = columnOf[size_t(first) + 1], z = columnOf[size_t(first) + 2];
        if (i == m - 1) {
            stride = b - a;
            if (stride <= 0) return nullptr;
            lastB = b;
        } else {
            if (a != previousA - 1) break;
            if (b - a != stride) return nullptr;
        }
        if (z != n - m + i) return nullptr;
        ++copies;
        previousA = a;
    }
    const int32_t c = copies, d = stride - c;
    const int32_t h = n - d - lastB - 1;
    if (c <= 0 || d <= 0 || h <= 0 || h >= m || h % c != 0 || 3 * int64_t(h) >= nnz) return nullptr;
    const int32_t blocks = h / c + 1;
    if (blocks < minBlocks) return nullptr;

    // The last block's columns: copies in their own tie row only, own columns in none.
    const int32_t base = n - h - stride;
    if (base < 0) return nullptr;
    const int32_t* starts = problem.columnStarts();
    int32_t lowest = m, highest = -1;
    int64_t own = 0;
    for (int32_t k = base; k < n - h; ++k)
        for (int32_t q = starts[k]; q < starts[k + 1]; ++q) {
            const int32_t r = problem.rowIndices()[q];
            if (r >= m - h) {
                if (r != m - c + (k - base)) return nullptr;
                continue;
            }
            lowest = std::min(lowest, r);
            highest = std::max(highest, r);
            if (k >= base + c) ++own;
        }
    if (double(nnz - 3 * int64_t(h)) * minBlockShare > double(own) * blocks) return nullptr;
    const int32_t rowsPerBlock = highest - lowest + 1;
    if (rowsPerBlock <= 0) return nullptr;
    const int64_t firstRows = int64_t(m) - int64_t(rowsPerBlock) * blocks - h;
    const int64_t extra = int64_t(n) - int64_t(blocks) * stride - h;
    if (firstRows < 0 || extra < 0 || (extra > 0 && firstRows == 0)) return nullptr;

    // The extra first-stage columns: those of the first-stage rows beyond block 0's copies.
    std::vector<uint8_t> marked(static_cast<size_t>(n), 0);
    std::vector<int32_t> extraColumns;
    for (int32_t i = 0; i < int32_t(firstRows); ++i)
        for (int32_t q = rowStarts[size_t(i)]; q < rowStarts[size_t(i) + 1]; ++q) {
            const int32_t j = columnOf[size_t(q)];
            if (j < c) continue;
            if (j >= stride + extra) return nullptr;
            if (!marked[size_t(j)]) {
                marked[size_t(j)] = 1;
                extraColumns.push_back(j);
            }
        }
    if (int64_t(extraColumns.size()) != extra) return nullptr;
    std::sort(extraColumns.begin(), extraColumns.end());

    const BlockShape shape{c, int32_t(firstRows), d, rowsPerBlock, blocks};
    std::unique_ptr<ProblemData> merged = buildMergedCopyProblem(problem, shape, extraColumns, tieTolerance);
    if (!merged) return nullptr;
    auto module = std::make_unique<CopyMergeModule>();
    module->mergedProblem = std::move(merged);
    module->shape = shape;
    module->shape.leadingColumns += int32_t(extra);
    module->extraFirstStageColumns = int32_t(extra);
    // Copies, then the extras ascending, then block 0's own columns ascending; the rest in place.
    const SplitLayout L(shape, int32_t(extra));
    std::vector<int32_t>& order = module->columnOrder;
    order.resize(size_t(L.mergedColumns));
    for (int32_t k = 0; k < L.mergedColumns; ++k) order[size_t(k)] = k;
    std::vector<int32_t> blockZero;
    for (int32_t k = c; k < L.s + L.e; ++k)
        if (!marked[size_t(k)]) blockZero.push_back(k);
    std::copy(extraColumns.begin(), extraColumns.end(), order.begin() + c);
    std::copy(blockZero.begin(), blockZero.end(), order.begin() + c + L.e);
    return module;
}

// ---------------------------------------------------------------------------------------------
// The module

void CopyMergeModule::forward(RunContext& ctx) { install(ctx, mergedProblem.get(), splitProblem); }

void CopyMergeModule::restore(RunContext& ctx) { putBack(ctx, splitProblem); }

void CopyMergeModule::backward(RunContext& ctx) {
    const ProblemData& merged = ctx.currentProblem();
    if (!splitProblem) return;
    BlockShape base = shape;
    base.leadingColumns -= extraFirstStageColumns;
    const SplitLayout L(base, extraFirstStageColumns);
    const ModelResult* r = ctx.currentResult();
    // A problem of other dimensions is not the merged one: no answer for the model.
    if (merged.numColumns() != L.mergedColumns || merged.numRows() != L.mergedRows || !r ||
        r->status != ModelStatus::Optimal) {
        restore(ctx);
        return;
    }
    const ProblemData& split = *splitProblem;
    const int32_t n = split.numColumns(), nm = L.mergedColumns;
    const double *lower = split.lower(), *upper = split.upper(), *cost = split.objective();
    const int32_t* starts = split.columnStarts();
    std::unique_ptr<ModelResult> x = makeSlackBasisResult(split, *ctx.params);
    for (int32_t i = 0; i < L.mergedRows; ++i) {
        x->dual[size_t(n + i)] = r->dual[size_t(nm + i)];
        x->primal[size_t(n + i)] = r->primal[size_t(nm + i)];
        x->basis[size_t(n + i)] = r->basis[size_t(nm + i)];
    }
    // The coefficient of column w in row `row`, 1 when it has none there.
    auto coefficientIn = [&](int32_t w, int32_t row) {
        for (int32_t q = starts[w]; q < starts[w + 1]; ++q)
            if (split.rowIndices()[q] == row) return split.values()[q];
        return 1.0;
    };
    for (int32_t t = 0; t < L.c; ++t) {
        const double v = r->primal[size_t(t)], delta = r->dual[size_t(t)];
        const uint8_t b = r->basis[size_t(t)];
        int32_t chosen = -1;
        uint8_t status = BasisStatus::Basic;
        if (b == BasisStatus::AtLower || (b == BasisStatus::Fixed && delta >= 0.0)) {
            double best = -DBL_MAX;
            for (int32_t p = 0; p < L.k; ++p)
                if (lower[L.copy(t, p)] > best) {
                    best = lower[L.copy(t, p)];
                    chosen = p;
                }
            status = BasisStatus::AtLower;
        } else if (b == BasisStatus::AtUpper || (b == BasisStatus::Fixed && delta < 0.0)) {
            double best = DBL_MAX;
            for (int32_t p = 0; p < L.k; ++p)
                if (upper[L.copy(t, p)] < best) {
                    best = upper[L.copy(t, p)];
                    chosen = p;
                }
            status = BasisStatus::AtUpper;
        } else if (b == BasisStatus::Free) {
            chosen = 0;
            status = BasisStatus::Free;
        }
        for (int32_t p = 0; p < L.k; ++p) {
            const int32_t w = L.copy(t, p);
            x->primal[size_t(w)] = v;
            x->basis[size_t(w)] = p == chosen ? status : uint8_t(BasisStatus::Basic);
            x->dual[size_t(w)] = p == chosen ? delta : 0.0;
            if (p == L.k - 1) continue;
            // The tie to the next copy takes the dual that makes this copy's reduced cost hold.
            const int32_t g = L.mergedRows + p * L.c + t;
            double sum = 0.0;
            for (int32_t q = starts[w]; q < starts[w + 1]; ++q) {
                const int32_t row = split.rowIndices()[q];
                if (row < L.mergedRows || row == g - L.c) sum += split.values()[q] * x->dual[size_t(n + row)];
            }
            const double y = (cost[w] - sum - x->dual[size_t(w)]) / coefficientIn(w, g);
            x->dual[size_t(n + g)] = y;
            x->basis[size_t(n + g)] = y >= 0.0 ? BasisStatus::AtLower : BasisStatus::AtUpper;
            x->primal[size_t(n + g)] = 0.0;
        }
    }
    for (int32_t k = L.c; k < nm; ++k) {
        const int32_t j = L.ownColumn(k);
        x->primal[size_t(j)] = r->primal[size_t(k)];
        x->dual[size_t(j)] = r->dual[size_t(k)];
        x->basis[size_t(j)] = r->basis[size_t(k)];
    }
    for (int32_t j = L.k * L.s + L.e; j < n; ++j) {
        x->primal[size_t(j)] = 0.0;
        const int32_t row = split.rowIndices()[starts[j]];
        x->dual[size_t(j)] = cost[j] - x->dual[size_t(n + row)] * split.values()[starts[j]];
        x->basis[size_t(j)] = x->dual[size_t(j)] >= 0.0 ? BasisStatus::AtLower : BasisStatus::AtUpper;
    }
    x->status = r->status;
    x->simplexIterations = r->simplexIterations;
    x->interiorIterations = r->interiorIterations;
    restore(ctx);
    *ctx.result = std::move(x);
}

}  // namespace Tarvo
