#include "solver/ReducerUniformRows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/Simplex.h"
#include "simplex/WarmStartEngines.h"
#include "solver/SimplexModules.h"

namespace Tarvo {
namespace {

constexpr double kEqualityTolerance = 1e-10;
constexpr double kSmallestPivot = 1e-5;
constexpr double kLargestShift = 1000.0;

// The matrix of the analysis in both orientations. Until the first subtraction it reads the
// model's arrays and its cached transpose; the first subtraction makes the private copies
// it edits, so that a model with no target row costs no copy. Lengths are always its own.
struct UniformRowWork {
    const int32_t *rowStart, *rowColumns, *columnStart, *columnRows;
    const double *rowValues, *columnValues;
    std::vector<int32_t> rowLength, columnLength;

    explicit UniformRowWork(const ProblemData& p)
        : transpose_(p.rowwiseMatrix()), model_(&p), columnPosition_(size_t(p.numRows()), -1) {
        const int32_t n = p.numColumns(), m = p.numRows();
        rowStart = transpose_->columnStarts.data();
        rowColumns = transpose_->rowIndices.data();
        rowValues = transpose_->values.data();
        columnStart = p.columnStarts();
        columnRows = p.rowIndices();
        columnValues = p.values();
        rowLength.resize(size_t(m));
        for (int32_t i = 0; i < m; ++i) rowLength[size_t(i)] = rowStart[i + 1] - rowStart[i];
        columnLength.resize(size_t(n));
        for (int32_t j = 0; j < n; ++j) columnLength[size_t(j)] = columnStart[j + 1] - columnStart[j];
    }

    // Drops the rows `targets` from column k, in their order, each by moving the column's last
    // current entry into its place; a row index of the column finds them.
    void removeRowsFromColumn(int32_t k, const std::vector<int32_t>& targets) {
        ownCopies();
        const int32_t begin = columnStart[k];
        int32_t* rows = ownColumnRows_.data();
        double* values = ownColumnValues_.data();
        for (int32_t e = begin; e < begin + columnLength[size_t(k)]; ++e) columnPosition_[size_t(rows[e])] = e;
        for (int32_t r : targets) {
            const int32_t e = columnPosition_[size_t(r)];
            if (e < 0) continue;
            const int32_t last = begin + --columnLength[size_t(k)];
            rows[e] = rows[last];
            values[e] = values[last];
            columnPosition_[size_t(rows[e])] = e;
            columnPosition_[size_t(r)] = -1;
        }
        for (int32_t e = begin; e < begin + columnLength[size_t(k)]; ++e) columnPosition_[size_t(rows[e])] = -1;
    }

    // Drops the marked columns from row r, keeping the order of the others.
    void removeMarkedFromRow(int32_t r, const std::vector<uint8_t>& marked) {
        ownCopies();
        const int32_t begin = rowStart[r], end = begin + rowLength[size_t(r)];
        int32_t* columns = ownRowColumns_.data();
        double* values = ownRowValues_.data();
        int32_t out = begin;
        for (int32_t e = begin; e < end; ++e) {
            if (marked[size_t(columns[e])]) continue;
            columns[out] = columns[e];
            values[out] = values[e];
            ++out;
        }
        rowLength[size_t(r)] = out - begin;
    }

private:
    void ownCopies() {
        if (!ownRowColumns_.empty() || !ownColumnRows_.empty() || !model_) return;
        const int32_t nnz = model_->numNonzeros();
        ownRowColumns_.assign(rowColumns, rowColumns + nnz);
        ownRowValues_.assign(rowValues, rowValues + nnz);
        ownColumnRows_.assign(columnRows, columnRows + nnz);
        ownColumnValues_.assign(columnValues, columnValues + nnz);
        rowColumns = ownRowColumns_.data();
        rowValues = ownRowValues_.data();
        columnRows = ownColumnRows_.data();
        columnValues = ownColumnValues_.data();
        model_ = nullptr;
    }

    std::shared_ptr<const CompressedSparseMatrix> transpose_;
    const ProblemData* model_;  // until the private copies exist
    std::vector<int32_t> ownRowColumns_, ownColumnRows_;
    std::vector<double> ownRowValues_, ownColumnValues_;
    std::vector<int32_t> columnPosition_;  // by row, -1 outside the column being edited
};

// The pivot row's columns when the row qualifies: an equality (working sides within 1e-10)
// of at least two entries that all equal the first, of magnitude at least 1e-5.
bool isUniformEquality(const UniformRowWork& w, int32_t u, const std::vector<double>& lower,
                       const std::vector<double>& upper) {
    const int32_t length = w.rowLength[size_t(u)];
    if (length < 2 || std::fabs(lower[size_t(u)] - upper[size_t(u)]) > kEqualityTolerance) return false;
    const double* values = &w.rowValues[size_t(w.rowStart[size_t(u)])];
    const double d = values[0];
    if (std::fabs(d) < kSmallestPivot) return false;
    for (int32_t k = 1; k < length; ++k)
        if (values[k] != d) return false;
    return true;
}

// The pivot's sparsest column (the first one of fewest entries in row order), or -1 when it
// holds no other row of at least w entries: only such a row can take the whole pivot.
int32_t sparsestColumnWithLongRow(const UniformRowWork& w, int32_t u) {
    const int32_t begin = w.rowStart[size_t(u)], length = w.rowLength[size_t(u)];
    int32_t sparsest = w.rowColumns[size_t(begin)];
    for (int32_t e = begin + 1; e < begin + length; ++e)
        if (w.columnLength[size_t(w.rowColumns[size_t(e)])] < w.columnLength[size_t(sparsest)])
            sparsest = w.rowColumns[size_t(e)];
    const int32_t cBegin = w.columnStart[size_t(sparsest)];
    for (int32_t e = cBegin; e < cBegin + w.columnLength[size_t(sparsest)]; ++e) {
        const int32_t r = w.columnRows[size_t(e)];
        if (r != u && w.rowLength[size_t(r)] >= length) return sparsest;
    }
    return -1;
}

// Whether row j holds every column of the pivot (`columns`, ascending) with one common
// non-zero value, which goes to `c`. Rows keep their columns in ascending order, so a short
// row is merged with the pivot and a long one searched. `work` grows by the entries looked at.
bool holdsWholePivot(const UniformRowWork& w, int32_t j, const std::vector<int32_t>& columns, double& c,
                     int64_t& work) {
    const int32_t* first = &w.rowColumns[size_t(w.rowStart[size_t(j)])];
    const int32_t* last = first + w.rowLength[size_t(j)];
    const double* values = &w.rowValues[size_t(w.rowStart[size_t(j)])];
    const int64_t length = last - first, support = int64_t(columns.size());
    if (length < support) return false;
    c = 0.0;
    const bool merge = length <= 16 * support;
    work += merge ? length : support * 20;
    const int32_t* at = first;
    for (int32_t k : columns) {
        at = merge ? std::find_if(at, last, [k](int32_t col) { return col >= k; }) : std::lower_bound(at, last, k);
        if (at == last || *at != k) return false;
        const double a = values[at - first];
        if (a == 0.0 || (c != 0.0 && a != c)) return false;
        c = a;
        ++at;
    }
    return true;
}

enum class PivotScreen { NoTarget, MayHaveTargets };

// Every target of pivot u, and every row that repeats it (same support and one common value,
// marked so that it is never a pivot or target), lies in its sparsest column s: when that
// column shows no target, the pass over all the pivot's columns, as long as the longest of
// them, is not needed. The screen gives up (MayHaveTargets) once it would cost more than
// that pass. Rows that repeat the pivot are marked when no target is found.
PivotScreen screenPivot(const UniformRowWork& w, int32_t u, int32_t s, const std::vector<int32_t>& columns,
                        double ratio, std::vector<uint8_t>& rowMark) {
    int64_t passCost = 0, work = 0;
    for (int32_t k : columns) passCost += w.columnLength[size_t(k)];
    std::vector<int32_t> repeats;
    const int32_t begin = w.columnStart[size_t(s)], support = int32_t(columns.size());
    for (int32_t e = begin; e < begin + w.columnLength[size_t(s)]; ++e) {
        const int32_t j = w.columnRows[size_t(e)];
        ++work;
        if (j == u || w.columnValues[size_t(e)] == 0.0 || rowMark[size_t(j)]) continue;
        double c = 0.0;
        if (holdsWholePivot(w, j, columns, c, work)) {
            if (w.rowLength[size_t(j)] == support) repeats.push_back(j);
            else if (std::fabs(ratio * c) < kLargestShift) return PivotScreen::MayHaveTargets;
        }
        if (work > passCost) return PivotScreen::MayHaveTargets;
    }
    for (int32_t j : repeats) rowMark[size_t(j)] = 1;
    return PivotScreen::NoTarget;
}

}  // namespace

void UniformRowSubtractionReducer::analyze(const ProblemData& problem) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    UniformRowWork w(problem);
    const double* lower = problem.lower() + n;
    const double* upper = problem.upper() + n;
    std::vector<double> workLower(lower, lower + m), workUpper(upper, upper + m);
    std::vector<uint8_t> columnMark(size_t(n), 0), rowMark(size_t(m), 0);
    std::vector<double> firstValue(size_t(m), 0.0);
    std::vector<int32_t> sameCount(size_t(m), 0), touched;

    // Equality rows of more than one entry, longest first, ties by index.
    std::vector<std::pair<int32_t, int32_t>> candidates;
    for (int32_t i = 0; i < m; ++i)
        if (w.rowLength[size_t(i)] > 1 && lower[i] > upper[i] - kEqualityTolerance)
            candidates.emplace_back(i, w.rowLength[size_t(i)]);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    for (const auto& candidate : candidates) {
        RunStop::count(1 + w.rowLength[size_t(candidate.first)]);
        const int32_t u = candidate.first;
        if (rowMark[size_t(u)] || !isUniformEquality(w, u, workLower, workUpper)) continue;
        const int32_t sparsest = sparsestColumnWithLongRow(w, u);
        if (sparsest < 0) continue;
        const int32_t support = w.rowLength[size_t(u)];
        const int32_t begin = w.rowStart[size_t(u)];
        const std::vector<int32_t> columns(w.rowColumns + begin, w.rowColumns + begin + support);
        const double d = w.rowValues[size_t(begin)];
        const double ratio = workLower[size_t(u)] / d;
        if (screenPivot(w, u, sparsest, columns, ratio, rowMark) == PivotScreen::NoTarget) continue;

        // Rows meeting the pivot's columns: the first value seen and how often it recurs.
        for (int32_t k : columns) {
            columnMark[size_t(k)] = 1;
            const int32_t cBegin = w.columnStart[size_t(k)];
            for (int32_t e = cBegin; e < cBegin + w.columnLength[size_t(k)]; ++e) {
                const int32_t r = w.columnRows[size_t(e)];
                const double a = w.columnValues[size_t(e)];
                if (a == 0.0 || r == u) continue;
                if (firstValue[size_t(r)] == 0.0) {
                    firstValue[size_t(r)] = a;
                    sameCount[size_t(r)] = 1;
                    touched.push_back(r);
                } else if (a == firstValue[size_t(r)]) {
                    ++sameCount[size_t(r)];
                }
            }
        }

        RowSubtractionRecord record;
        for (int32_t j : touched) {
            // A marked row, or a row with the pivot's support and one common value, stays.
            if (rowMark[size_t(j)] || (sameCount[size_t(j)] == support && w.rowLength[size_t(j)] == support)) {
                sameCount[size_t(j)] = 0;
                rowMark[size_t(j)] = 1;
            }
            const double c = firstValue[size_t(j)];
            if (sameCount[size_t(j)] != support || std::fabs(ratio * c) >= kLargestShift) {
                sameCount[size_t(j)] = 0;
                continue;
            }
            w.removeMarkedFromRow(j, columnMark);
            record.rows.push_back(j);
            record.coefficients.push_back(c);
            const double delta = ratio * c;
            if (!(lower[j] < -kProblemInfinity)) workLower[size_t(j)] -= delta;
            if (!(upper[j] > kProblemInfinity)) workUpper[size_t(j)] -= delta;
        }
        if (!record.rows.empty()) {
            for (int32_t k : columns) w.removeRowsFromColumn(k, record.rows);
            rowMark[size_t(u)] = 1;
            record.pivotRhs = workLower[size_t(u)];
            record.targetCount = int32_t(record.rows.size());
            record.rows.push_back(u);
            record.coefficients.push_back(d);
            record.columns = columns;
            record.supportLength = support;
            records.push_back(std::move(record));
            for (int32_t j : touched) rowMark[size_t(j)] = 1;
        }
        for (int32_t j : touched) firstValue[size_t(j)] = 0.0, sameCount[size_t(j)] = 0;
        touched.clear();
        for (int32_t k : columns) columnMark[size_t(k)] = 0;
    }
    if (records.empty()) return;

    // The sparsified matrix: each column's current entries, rows ascending.
    std::vector<int32_t> starts(size_t(n) + 1, 0), rows;
    std::vector<double> values;
    for (int32_t j = 0; j < n; ++j) starts[size_t(j) + 1] = starts[size_t(j)] + w.columnLength[size_t(j)];
    rows.reserve(size_t(starts[size_t(n)]));
    values.reserve(size_t(starts[size_t(n)]));
    std::vector<std::pair<int32_t, double>> column;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t cBegin = w.columnStart[size_t(j)];
        column.clear();
        for (int32_t e = cBegin; e < cBegin + w.columnLength[size_t(j)]; ++e)
            column.emplace_back(w.columnRows[size_t(e)], w.columnValues[size_t(e)]);
        std::sort(column.begin(), column.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : column) rows.push_back(entry.first), values.push_back(entry.second);
    }
    setReduced(std::make_unique<ProblemData>(n, m, problem.objective(), problem.upper(), problem.lower(),
                                             workUpper.data(), workLower.data(), starts[size_t(n)], values.data(),
                                             starts.data(), rows.data(), problem.objectiveConstant));
    reduced()->maximise = problem.maximise;
    reduced()->name = problem.name;
}

void UniformRowSubtractionReducer::restoreRecords(double* primal, double* dual, int32_t numColumns) const {
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const double b = record->pivotRhs;
        const double d = record->coefficients.back();
        double sum = 0.0;
        for (int32_t t = 0; t < record->targetCount; ++t) {
            const int32_t j = record->rows[size_t(t)];
            const double c = record->coefficients[size_t(t)];
            primal[numColumns + j] += c * b / d;
            sum += c * dual[numColumns + j];
        }
        dual[numColumns + record->rows.back()] -= sum / d;
    }
}

void UniformRowSubtractionReducer::expandResult(RunContext&, const ProblemData& original, const ProblemData&,
                                                const ModelResult& reduced, ModelResult& full) {
    const size_t size = reduced.primal.size();
    std::copy_n(reduced.primal.begin(), size, full.primal.begin());
    std::copy_n(reduced.dual.begin(), size, full.dual.begin());
    std::copy_n(reduced.basis.begin(), size, full.basis.begin());
    restoreRecords(full.primal.data(), full.dual.data(), original.numColumns());
}

void UniformRowSubtractionReducer::backward(RunContext& ctx) {
    if (!forwarded()) return;
    if (const ModelResult* result = ctx.currentResult()) {
        const int32_t status = result->status;
        if (status == ModelStatus::Infeasible || status == ModelStatus::Unbounded ||
            status == ModelStatus::InfeasibleOrUnbounded)
            return;
    }
    PrimalSimplex().backward(ctx);
    ModelResult* result = ctx.currentResult();
    ProblemData& problem = ctx.currentProblem();
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (!result || result->status != ModelStatus::Optimal) {
        // The point is the same in both models: target activities are mapped so that the
        // result stays consistent with the received model.
        if (result && result->primal.size() == size_t(n + m))
            restoreRecords(result->primal.data(), result->dual.data(), n);
        restoreInput(ctx);
        return;
    }
    if (ctx.params->intValue(kGeneralGroup, GenInt::SolutionTarget) == 1) {
        restoreRecords(result->primal.data(), result->dual.data(), n);
        restoreInput(ctx);
        return;
    }

    auto basicPivots = [&] {
        int32_t count = 0;
        for (const RowSubtractionRecord& record : records)
            if (ctx.currentResult()->basis[size_t(n + record.rows.back())] == BasisStatus::Basic) ++count;
        return count;
    };
    int32_t remaining = 0;
    if (basicPivots() > 0) {
        if (!*ctx.matrix) ctx.matrix->reset(createSimplexMatrix(problem).release());
        if (!*ctx.factor) ctx.factor->reset(new SimplexBasisFactor());
        std::vector<uint8_t> isPivot(size_t(m), 0);
        for (const RowSubtractionRecord& record : records) isPivot[size_t(record.rows.back())] = 1;
        MarkedIndexSet allowed, exits;
        allowed.reset(n + m);
        exits.reset(n + m);
        for (int32_t j = 0; j < n; ++j) allowed.add(j);
        for (int32_t i = 0; i < m; ++i)
            if (!isPivot[size_t(i)]) allowed.add(n + i);
        for (const RowSubtractionRecord& record : records) exits.add(n + record.rows.back());
        DualWarmStartSimplexEngine engine(m, n);
        try {
            engine.solve(problem, *result, **ctx.factor, **ctx.matrix, *ctx.statistics, *ctx.params, ctx.control,
                         *ctx.logger, int(records.size()), allowed, exits);
        } catch (const CannotFindLeavingVarException&) {
        }
        result = ctx.currentResult();
        if (!result) throw SimplexConvergenceException();
        remaining = basicPivots();
        if (remaining > 0) result->status = ModelStatus::Unknown;
    }
    restoreRecords(result->primal.data(), result->dual.data(), n);
    for (const RowSubtractionRecord& record : records) {
        uint8_t& code = result->basis[size_t(n + record.rows.back())];
        if (code != BasisStatus::Basic) code = BasisStatus::Fixed;
    }
    restoreInput(ctx);
    if (remaining > 0) repairBasis(ctx);
}

void UniformRowSubtractionReducer::repairBasis(RunContext& ctx) {
    const ProblemData& problem = ctx.currentProblem();
    ModelResult& result = **ctx.result;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    std::vector<uint8_t> flags(size_t(n + m));
    for (int32_t i = 0; i < n + m; ++i) flags[size_t(i)] = result.basis[size_t(i)] == BasisStatus::Basic ? 1 : 0;
    std::unique_ptr<CompressedSparseMatrix> matrix = CompressedSparseMatrix::fromArrays(
        m, n, problem.numNonzeros(), problem.values(), problem.rowIndices(), problem.columnStarts());
    LuColumnSelector selector(0.003, 1e9, 0.01, true, ctx.logger);
    if (selectIndependentColumns(selector, *matrix, flags.data() + n, flags.data(), nullptr, nullptr) != 0) return;
    for (int32_t i = 0; i < n + m; ++i) {
        uint8_t& code = result.basis[size_t(i)];
        if (flags[size_t(i)]) code = BasisStatus::Basic;
        else if (code == BasisStatus::Basic) code = BasisStatus::Superbasic;
    }
    Crossover crossover;
    crossover.variant = 0;
    crossover.backward(ctx);
}

std::unique_ptr<UniformRowSubtractionReducer> createModelReducerF(const ProblemData& problem,
                                                                  const ParameterTable& parameters) {
    if (parameters.intValue(kGeneralGroup, GenInt::UniformRowReducer) == 0) return nullptr;
    auto reducer = std::make_unique<UniformRowSubtractionReducer>();
    reducer->analyze(problem);
    if (!reducer->reducedProblem()) return nullptr;
    return reducer;
}

}  // namespace Tarvo
