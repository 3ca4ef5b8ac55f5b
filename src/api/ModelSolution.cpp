// Reading the solution of the model's result: values, duals, reduced costs, matrix
// variables, IIS marks and the printed summary.
#include <vector>

#include "api/Model.h"
#include "core/Exceptions.h"

namespace Tarvo {

namespace {
constexpr int32_t kIisMarked = -20000;
}

// A result made for the store may record -1 for "the store's count".
int32_t Model::resultColumns() const {
    return result && result->numColumns() >= 0 ? result->numColumns() : store->columnCount();
}

int32_t Model::resultRows() const {
    return result && result->numRows() >= 0 ? result->numRows() : store->rowCount();
}

TvxResult Model::requireSolution() {
    if (!result || !result->hasSolution()) return -3000;
    return ensureStoreLoaded();
}

TvxResult Model::getPrimalSoln(int32_t column, double& value) {
    if (!result || !result->hasSolution()) return -3000;
    if (column < 0 || column >= resultColumns()) return -2003;
    value = result->primal[size_t(column)];
    return 0;
}

TvxResult Model::setPrimalSoln(int32_t column, double value) {
    if (TvxResult code = ensureStoreLoaded(); code != 0) return code;
    if (column < 0 || column >= store->columnCount()) return -2003;
    if (store->columnCount() == 0 && store->symMatCount() == 0) return -2001;
    if (!result) result = std::make_unique<ModelResult>(store->rowCount(), store->columnCount());
    if (column >= result->numColumns()) return -2003;
    result->primal[size_t(column)] = value;
    return 0;
}

bool Model::linearResultRow(int64_t row) const {
    return row >= 0 && row < resultRows() && store->rowKind(int32_t(row)) != RowKind::Indicator;
}

TvxResult Model::getDualSoln(int32_t row, double& value) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    if (!linearResultRow(row)) return -2002;
    const double dual = result->dual[size_t(resultColumns() + row)];
    value = result->sense < 0 ? -dual : dual;
    return 0;
}

namespace {

// Copies `count` values from `first` on, negated when `negate` is set; only the first and
// the last index are checked (`valid`), with `badIndex` as the code.
template <typename Valid>
TvxResult copyBlock(const std::vector<double>& source, size_t offset, int32_t first, int32_t count,
                    double* values, bool negate, Valid&& valid, TvxResult badIndex) {
    if (count < 1) return 0;
    const int64_t last = int64_t{first} + count - 1;
    if (!valid(first) || !valid(last)) return badIndex;
    for (int32_t k = 0; k < count; ++k) {
        const double value = source[offset + size_t(first) + size_t(k)];
        values[k] = negate ? -value : value;
    }
    return 0;
}

}  // namespace

TvxResult Model::getDualSolnArray(int32_t first, int32_t count, double* values) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    return copyBlock(result->dual, size_t(resultColumns()), first, count, values, result->sense < 0,
                     [&](int64_t row) { return linearResultRow(row); }, -2002);
}

TvxResult Model::getActivityArray(int32_t first, int32_t count, double* values) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    return copyBlock(result->primal, size_t(resultColumns()), first, count, values, false,
                     [&](int64_t row) { return linearResultRow(row); }, -2002);
}

TvxResult Model::getReducedCostArray(int32_t first, int32_t count, double* values) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    return copyBlock(result->dual, 0, first, count, values, result->sense < 0,
                     [&](int64_t column) { return column >= 0 && column < resultColumns(); }, -2003);
}

TvxResult Model::getPrimalSolnArray(int32_t first, int32_t count, double* values) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    return copyBlock(result->primal, 0, first, count, values, false,
                     [&](int64_t column) { return column >= 0 && column < resultColumns(); }, -2003);
}

TvxResult Model::getSymMatPrimalSoln(int32_t matrix, int32_t count, const int32_t* rows,
                                     const int32_t* columns, double* values) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    if (count == 0) return 0;
    if (matrix < 0 || matrix >= store->symMatCount()) return -2006;
    refreshMatrixCopies();
    int32_t k0 = 0, k1 = 0, k2 = 0, k3 = 0;
    store->countColumnKinds(k0, k1, k2, k3);
    int64_t offset = int64_t{k0} + k1 + k2;
    for (int32_t b = 0; b < matrix; ++b) {
        const SymMatVariable* v = store->findSymMat(b);
        if (!v) return -2006;
        offset += int64_t{v->dimension} * v->dimension;
    }
    const SymMatVariable* v = store->findSymMat(matrix);
    if (!v || offset < 0) return -2006;
    const int32_t d = v->dimension;
    const int64_t size = int64_t{d} * d;
    // The values must lie inside the result's primal array.
    if (offset + size > int64_t(result->primal.size())) return -3000;
    const double* block = result->primal.data() + offset;
    if (count >= size) {
        for (int64_t k = 0; k < size; ++k) values[k] = block[k];
        return 0;
    }
    if (count > 0 && (!rows || !columns)) return -2007;
    for (int32_t k = 0; k < count; ++k) {
        if (rows[k] < 0 || rows[k] >= d) return -2007;
        if (columns[k] < 0 || columns[k] >= d) return -2008;
        values[k] = block[int64_t{rows[k]} * d + columns[k]];
    }
    return 0;
}

bool Model::hasIis() {
    if (!result || result->status != ModelStatus::Infeasible) return false;
    if (result->auxCode >= -29999 && result->auxCode <= -20000) return result->auxCode == kIisMarked;
    if (ensureStoreLoaded() != 0) throw ErrorException();
    if (!store || (store->columnCount() == 0 && store->symMatCount() == 0)) return false;
    const int32_t n = result->numColumns(), m = result->numRows();
    int64_t markedRows = 0, markedColumns = 0;
    for (int32_t i = 0; i < m; ++i) {
        const uint8_t code = result->basis[size_t(n + i)];
        if (code == 5 || code == 2 || code == 3) ++markedRows;
    }
    for (int32_t j = 0; j < n; ++j) {
        const uint8_t code = result->basis[size_t(j)];
        if (code == 2 || code == 3) markedColumns += 1;
        else if (code == 5) markedColumns += 2;
    }
    if (markedRows > 0 || markedColumns > 0) {
        result->auxCode = kIisMarked;
        return true;
    }
    return false;
}

TvxResult Model::displayResults() {
    if (result && result->status != ModelStatus::Unknown) {
        result->printSummary(logger);
        return 0;
    }
    ModelResult empty(0, 0);
    // A run that ended without a result (a limit, Ctrl-C, a failure) still took its time, and
    // names the optimizer that ran.
    empty.solutionTime = lastSolveSeconds;
    if (runControl && lastSolveSeconds > 0.0) empty.optimizerName = runControl->optimizerName();
    empty.primalObjective = -1.0;
    empty.dualObjective = -1.0;
    empty.simplexIterations = -1;
    empty.interiorIterations = -1;
    empty.printSummary(logger);
    return 0;
}

}  // namespace Tarvo
