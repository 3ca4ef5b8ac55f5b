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
    if (!result || !result->hasSolution()) return refuse(-3000, noSolutionReason());
    return ensureStoreLoaded();
}

TvxResult Model::getPrimalSoln(int32_t column, double& value) {
    if (!result || !result->hasSolution()) return refuse(-3000, noSolutionReason());
    if (column < 0 || column >= resultColumns())
        return refuse(-2003, indexOutOfRange("Column", column, resultColumns(), "columns", kLastSolve));
    value = result->primal[size_t(column)];
    return 0;
}

TvxResult Model::setPrimalSoln(int32_t column, double value) {
    if (TvxResult code = ensureStoreLoaded(); code != 0) return code;
    if (TvxResult code = checkColumn(column); code != 0) return code;
    if (!result) result = std::make_unique<ModelResult>(store->rowCount(), store->columnCount());
    if (column >= result->numColumns())
        return refuse(-2003, indexOutOfRange("Column", column, result->numColumns(), "columns", kLastSolve));
    result->primal[size_t(column)] = value;
    return 0;
}

std::string Model::resultRowFault(int64_t row) const {
    if (row < 0 || row >= resultRows()) return indexOutOfRange("Row", row, resultRows(), "rows", kLastSolve);
    if (store->rowKind(int32_t(row)) == RowKind::Indicator)
        return "Row " + std::to_string(row) + " is an indicator row, which has no dual value";
    return {};
}

std::string Model::resultColumnFault(int64_t column) const {
    if (column >= 0 && column < resultColumns()) return {};
    return indexOutOfRange("Column", column, resultColumns(), "columns", kLastSolve);
}

TvxResult Model::getDualSoln(int32_t row, double& value) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    if (std::string why = resultRowFault(row); !why.empty()) return refuse(-2002, why);
    const double dual = result->dual[size_t(resultColumns() + row)];
    value = result->sense < 0 ? -dual : dual;
    return 0;
}

namespace {

// Copies `count` values from `first` on, negated when `negate` is set; only the first and
// the last index are checked (`fault`: why an index cannot be read, empty when it can), and a
// bad one refused with `badIndex`.
template <typename Fault>
TvxResult copyBlock(Model& model, const std::vector<double>& source, size_t offset, int32_t first, int32_t count,
                    double* values, bool negate, Fault&& fault, TvxResult badIndex) {
    if (count < 1) return 0;
    const int64_t last = int64_t{first} + count - 1;
    for (const int64_t index : {int64_t{first}, last})
        if (std::string why = fault(index); !why.empty()) return model.refuse(badIndex, why);
    for (int32_t k = 0; k < count; ++k) {
        const double value = source[offset + size_t(first) + size_t(k)];
        values[k] = negate ? -value : value;
    }
    return 0;
}

}  // namespace

TvxResult Model::getDualSolnArray(int32_t first, int32_t count, double* values) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    return copyBlock(*this, result->dual, size_t(resultColumns()), first, count, values, result->sense < 0,
                     [&](int64_t row) { return resultRowFault(row); }, -2002);
}

TvxResult Model::getActivityArray(int32_t first, int32_t count, double* values) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    return copyBlock(*this, result->primal, size_t(resultColumns()), first, count, values, false,
                     [&](int64_t row) { return resultRowFault(row); }, -2002);
}

TvxResult Model::getReducedCostArray(int32_t first, int32_t count, double* values) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    return copyBlock(*this, result->dual, 0, first, count, values, result->sense < 0,
                     [&](int64_t column) { return resultColumnFault(column); }, -2003);
}

TvxResult Model::getPrimalSolnArray(int32_t first, int32_t count, double* values) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    return copyBlock(*this, result->primal, 0, first, count, values, false,
                     [&](int64_t column) { return resultColumnFault(column); }, -2003);
}

TvxResult Model::getSymMatPrimalSoln(int32_t matrix, int32_t count, const int32_t* rows,
                                     const int32_t* columns, double* values) {
    if (TvxResult code = requireSolution(); code != 0) return code;
    if (count == 0) return 0;
    if (TvxResult code = checkSymMatIndex(matrix); code != 0) return code;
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
    if (offset + size > int64_t(result->primal.size()))
        return refuse(-3000, "No solution to read: the last solve has no values of symmetric matrix " +
                                 std::to_string(matrix));
    const double* block = result->primal.data() + offset;
    if (count >= size) {
        for (int64_t k = 0; k < size; ++k) values[k] = block[k];
        return 0;
    }
    if (count > 0 && (!rows || !columns))
        return refuse(-2007, "Symmetric matrix " + std::to_string(matrix) + ": " + std::to_string(count) +
                                 " entries without their " + (rows ? "column" : "row") + " indexes");
    for (int32_t k = 0; k < count; ++k) {
        if (TvxResult code = checkSymMatEntry(matrix, d, rows[k], columns[k]); code != 0) return code;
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
