// Editing and reading the linear part of a model: columns, rows, entries, bounds, sides,
// objective, integrality, names, basis status and IIS marks.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "api/Api.h"
#include "api/Model.h"
#include "core/Exceptions.h"

namespace Tarvo {

// ------------------------------------------------------------------ checks

namespace {

std::string lineLabel(const char* kind, int64_t index) { return std::string(kind) + " " + std::to_string(index); }
const char* rowKindLabel(int32_t kind) { return kind == RowKind::Indicator ? "Indicator row" : "Row"; }
// "Columns 3 to 5" for the lines a list call adds.
std::string linesLabel(const char* kind, int64_t first, int32_t count) {
    return std::string(kind) + " " + std::to_string(first) + " to " + std::to_string(first + count - 1);
}

}  // namespace

std::string indexOutOfRange(const char* kind, int64_t index, int64_t count, const char* what, const char* holder) {
    return std::string(kind) + " index " + std::to_string(index) + " is out of range (" + holder + " has " +
           std::to_string(count) + " " + what + ")";
}

TvxResult Model::checkColumn(int32_t column) {
    if (column >= 0 && column < store->columnCount()) return 0;
    return refuse(-2003, indexOutOfRange("Column", column, store->columnCount(), "columns"));
}

TvxResult Model::rowOfKind(int32_t position, int32_t kind, int32_t& row) {
    const bool indicator = kind == RowKind::Indicator;
    const int32_t count = indicator ? store->indicatorCount() : store->rowCount() - store->indicatorCount();
    if (position >= 0 && position < count) {
        row = store->rowOfKind(position, kind);
        if (row >= 0 && store->rowKind(row) == kind) return 0;
    }
    return refuse(indicator ? -2023 : -2002,
                  indexOutOfRange(rowKindLabel(kind), position, count, indicator ? "indicator rows" : "rows"));
}

// A row of the full list that carries a basis byte: a linear row.
TvxResult Model::storeRowCheck(int32_t row) {
    if (row < 0 || row >= store->rowCount()) return refuse(-2002, indexOutOfRange("Row", row, store->rowCount(), "rows"));
    if (store->rowKind(row) != RowKind::Linear) return refuse(-2002, lineLabel("Row", row) + " is an indicator row");
    return 0;
}

std::string valueText(double x) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

std::string lowerSideFault(double x, SideSource source) {
    if (std::isnan(x)) return valueText(x) + " is not a number";
    if (source == SideSource::Host && x >= kInterfaceInfinity)
        return valueText(x) + " is +infinity (at or above 1e20)";
    return {};
}

std::string upperSideFault(double x, SideSource source) {
    if (std::isnan(x)) return valueText(x) + " is not a number";
    if (source == SideSource::Host && x <= -kInterfaceInfinity)
        return valueText(x) + " is -infinity (at or below -1e20)";
    return {};
}

TvxResult Model::checkLowerSide(const char* kind, int64_t index, const char* what, double value, SideSource source) {
    const std::string fault = lowerSideFault(value, source);
    return fault.empty() ? 0 : refuseLine(lineLabel(kind, index) + ": " + what + " " + fault);
}

TvxResult Model::checkUpperSide(const char* kind, int64_t index, const char* what, double value, SideSource source) {
    const std::string fault = upperSideFault(value, source);
    return fault.empty() ? 0 : refuseLine(lineLabel(kind, index) + ": " + what + " " + fault);
}

int64_t firstNonFinite(int64_t n, const double* values) {
    for (int64_t k = 0; values && k < n; ++k)
        if (!isCoefficient(values[k])) return k;
    return n;
}

TvxResult Model::refuseValue(const std::string& what, double value) {
    logger.writeLine(what + " " + valueText(value) + " refused.");
    return -2000;
}

TvxResult Model::refuse(TvxResult code, const std::string& reason) {
    logger.writeLine(reason + ": refused.");
    return code;
}

TvxResult Model::refuseFailedAdd(const std::string& label) {
    const TvxResult code = currentExceptionCode(-2000);
    return refuse(code, label + (code == -2 ? ": out of memory" : ": the model cannot hold it"));
}

namespace {

// The first index that a list of non-negative indices holds twice, or -1. Indices in
// increasing order (the usual case) are told at once; others are sorted in a scratch copy.
int32_t firstRepeat(int32_t n, const int32_t* indices) {
    bool increasing = true;
    for (int32_t k = 1; k < n && increasing; ++k) increasing = indices[k] > indices[k - 1];
    if (increasing) return -1;
    thread_local std::vector<int32_t> sorted;
    sorted.assign(indices, indices + n);
    std::sort(sorted.begin(), sorted.end());
    const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    return twice == sorted.end() ? -1 : *twice;
}

}  // namespace

TvxResult Model::checkLineEntries(const char* kind, int64_t index, const char* indexName, int32_t n,
                                  const int32_t* indices, const double* values) {
    if (n == 0) return 0;
    const auto label = [&] { return lineLabel(kind, index); };
    if (n < 0) return refuseLine(label() + ": entry count " + std::to_string(n));
    if (!indices || !values)
        return refuseLine(label() + ": " + std::to_string(n) + " entries without their " +
                          (indices ? std::string("values") : std::string(indexName) + "es"));
    for (int32_t k = 0; k < n; ++k)
        if (indices[k] < 0 || indices[k] == INT32_MAX)
            return refuseLine(label() + ": " + indexName + " " + std::to_string(indices[k]));
    if (const int64_t k = firstNonFinite(n, values); k < n) return refuseValue(label() + ": entry", values[k]);
    if (const int32_t twice = firstRepeat(n, indices); twice >= 0)
        return refuseLine(label() + ": " + indexName + " " + std::to_string(twice) + " given twice");
    return 0;
}

TvxResult Model::checkLineStarts(const char* kind, int64_t first, int32_t count, const int32_t* starts) {
    for (int32_t k = 0; starts && k < count; ++k)
        if (starts[k] < 0 || starts[k + 1] < starts[k])
            return refuseLine(lineLabel(kind, first + k) + ": entries from " + std::to_string(starts[k]) + " to " +
                              std::to_string(starts[k + 1]));
    return 0;
}

void Model::dropLinesFrom(int32_t rows, int32_t columns) {
    try {
        for (int32_t j = store->columnCount() - 1; j >= columns; --j) store->clearColumn(j);
        for (int32_t i = store->rowCount() - 1; i >= rows; --i) store->clearRow(i);
        // Only the lines cleared here are unused: every other one has its name.
        store->compactColumns();
        store->compactRows();
    } catch (...) {
    }
}

bool Model::hasIndicatorColumn(int32_t column) const {
    const IndicatorRecord* records = store->indicators();
    for (int32_t k = 0; k < store->indicatorCount(); ++k)
        if (records[k].column == column) return true;
    return false;
}

// ------------------------------------------------------------------ adding

namespace {

// The entries of a new column or row without its explicit zeros (a NaN is kept); the
// caller's arrays are used as they are when they hold no zero.
struct LineEntries {
    LineEntries(int32_t n, const int32_t* given, const double* givenValues)
        : count(n), indices(given), values(givenValues) {
        bool anyZero = false;
        for (int32_t k = 0; givenValues && k < n; ++k) anyZero |= givenValues[k] == 0.0;
        if (!anyZero || !given) return;
        for (int32_t k = 0; k < n; ++k) {
            if (givenValues[k] == 0.0) continue;
            keptIndices.push_back(given[k]);
            keptValues.push_back(givenValues[k]);
        }
        count = int32_t(keptIndices.size());
        indices = keptIndices.data();
        values = keptValues.data();
    }
    LineEntries(const LineEntries&) = delete;
    LineEntries& operator=(const LineEntries&) = delete;

    int32_t count;
    const int32_t* indices;
    const double* values;
    std::vector<int32_t> keptIndices;
    std::vector<double> keptValues;
};

}  // namespace

TvxResult Model::checkNewColumn(int64_t index, double lower, double upper, double objective, int32_t n,
                                const int32_t* rowIndices, const double* values, SideSource source) {
    if (TvxResult code = checkLowerSide("Column", index, "lower bound", lower, source)) return code;
    if (TvxResult code = checkUpperSide("Column", index, "upper bound", upper, source)) return code;
    if (!isCoefficient(objective)) return refuseValue(lineLabel("Column", index) + ": objective coefficient", objective);
    return checkLineEntries("Column", index, "row index", n, rowIndices, values);
}

TvxResult Model::checkNewRow(int64_t position, double lower, double upper, int32_t n,
                             const int32_t* columnIndices, const double* values, SideSource source) {
    if (TvxResult code = checkLowerSide("Row", position, "left-hand side", lower, source)) return code;
    if (TvxResult code = checkUpperSide("Row", position, "right-hand side", upper, source)) return code;
    return checkLineEntries("Row", position, "column index", n, columnIndices, values);
}

void Model::appendColumn(double lower, double upper, double objective, int32_t n, const int32_t* rowIndices,
                         const double* values, const char* name, bool isInteger) {
    LineEntries line(n, rowIndices, values);
    if (name && !*name) name = nullptr;
    store->addColumn(line.count, line.indices, line.values, toStoreLower(lower), toStoreUpper(upper), objective,
                     name, isInteger, true);
}

void Model::appendRow(double lower, double upper, int32_t n, const int32_t* columnIndices, const double* values,
                      const char* name) {
    LineEntries line(n, columnIndices, values);
    if (name && !*name) name = nullptr;
    store->addRow(line.count, line.indices, line.values, toStoreLower(lower), toStoreUpper(upper), name, true);
}

TvxResult Model::addColumn(double lower, double upper, double objective, int32_t n,
                           const int32_t* rowIndices, const double* values, const char* name,
                           bool isInteger) {
    ensureStoreLoaded();
    // What the model cannot hold refuses the column before anything changes.
    if (TvxResult code =
            checkNewColumn(store->columnCount(), lower, upper, objective, n, rowIndices, values, SideSource::Host))
        return code;
    const int32_t index = store->columnCount();
    dropMatrixCopies();
    dropResult();
    try {
        appendColumn(lower, upper, objective, n, rowIndices, values, name, isInteger);
        return 0;
    } catch (...) {
        return refuseFailedAdd(lineLabel("Column", index));
    }
}

// Every column is checked before the first is added; a failure after that (memory) takes back
// what the call added.
TvxResult Model::addColumns(int32_t count, const double* lower, const double* upper,
                            const double* objective, const int32_t* starts,
                            const int32_t* rowIndices, const double* values,
                            const char* const* names, const uint8_t* integrality, SideSource source) {
    ensureStoreLoaded();
    const int32_t firstColumn = store->columnCount(), rowsBefore = store->rowCount();
    if (TvxResult code = checkLineStarts("Column", firstColumn, count, starts)) return code;
    auto each = [&](auto&& step) -> TvxResult {
        for (int32_t j = 0; j < count; ++j) {
            const int32_t begin = starts ? starts[j] : 0;
            const int32_t length = starts ? starts[j + 1] - starts[j] : 0;
            if (TvxResult code = step(j, lower ? lower[j] : 0.0, upper ? upper[j] : kInterfaceInfinity,
                                      objective ? objective[j] : 0.0, length,
                                      rowIndices ? rowIndices + begin : nullptr, values ? values + begin : nullptr))
                return code;
        }
        return 0;
    };
    if (TvxResult code = each([&](int32_t j, double l, double u, double c, int32_t n, const int32_t* rows,
                                  const double* v) { return checkNewColumn(int64_t{firstColumn} + j, l, u, c, n, rows, v, source); }))
        return code;
    dropMatrixCopies();
    dropResult();
    try {
        return each([&](int32_t j, double l, double u, double c, int32_t n, const int32_t* rows, const double* v) {
            appendColumn(l, u, c, n, rows, v, names ? names[j] : nullptr, integrality ? integrality[j] != 0 : false);
            return TvxResult{0};
        });
    } catch (...) {
        dropLinesFrom(rowsBefore, firstColumn);
        return refuseFailedAdd(linesLabel("Columns", firstColumn, count));
    }
}

TvxResult Model::addRow(double lower, double upper, int32_t n, const int32_t* columnIndices,
                        const double* values, const char* name) {
    ensureStoreLoaded();
    if (TvxResult code = checkNewRow(store->rowCount() - store->indicatorCount(), lower, upper, n, columnIndices,
                                     values, SideSource::Host))
        return code;
    const int32_t position = store->rowCount() - store->indicatorCount();
    dropMatrixCopies();
    dropResult();
    try {
        appendRow(lower, upper, n, columnIndices, values, name);
        return 0;
    } catch (...) {
        return refuseFailedAdd(lineLabel("Row", position));
    }
}

// As addColumns: every row is checked first, and a failure after that takes back the call.
TvxResult Model::addRows(int32_t count, const double* lower, const double* upper,
                         const int32_t* starts, const int32_t* columnIndices, const double* values,
                         const char* const* names, SideSource source) {
    ensureStoreLoaded();
    const int32_t rowsBefore = store->rowCount(), columnsBefore = store->columnCount();
    const int32_t firstPosition = rowsBefore - store->indicatorCount();
    if (TvxResult code = checkLineStarts("Row", firstPosition, count, starts)) return code;
    auto each = [&](auto&& step) -> TvxResult {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t begin = starts ? starts[i] : 0;
            const int32_t length = starts ? starts[i + 1] - starts[i] : 0;
            if (TvxResult code = step(i, lower ? lower[i] : -kInterfaceInfinity, upper ? upper[i] : kInterfaceInfinity,
                                      length, columnIndices ? columnIndices + begin : nullptr,
                                      values ? values + begin : nullptr))
                return code;
        }
        return 0;
    };
    if (TvxResult code = each([&](int32_t i, double l, double u, int32_t n, const int32_t* columns, const double* v) {
            return checkNewRow(int64_t{firstPosition} + i, l, u, n, columns, v, source);
        }))
        return code;
    dropMatrixCopies();
    dropResult();
    try {
        return each([&](int32_t i, double l, double u, int32_t n, const int32_t* columns, const double* v) {
            appendRow(l, u, n, columns, v, names ? names[i] : nullptr);
            return TvxResult{0};
        });
    } catch (...) {
        dropLinesFrom(rowsBefore, columnsBefore);
        return refuseFailedAdd(linesLabel("Rows", firstPosition, count));
    }
}

// ------------------------------------------------------------------ blocks of lines

namespace {

// Copies the listed lines of a compressed matrix; `lines` already holds valid line indices.
void copyLines(const CompressedSparseMatrix& matrix, const std::vector<int32_t>& lines,
               int32_t* starts, int32_t* indices, double* values, int32_t capacity) {
    starts[0] = 0;
    int64_t written = 0;
    for (size_t r = 0; r < lines.size(); ++r) {
        const int32_t line = lines[r];
        const int32_t begin = matrix.columnStarts[size_t(line)];
        const int32_t end = matrix.columnStarts[size_t(line) + 1];
        for (int32_t e = begin; e < end && written < capacity; ++e, ++written) {
            if (indices) indices[written] = matrix.rowIndices[size_t(e)];
            if (values) values[written] = matrix.values[size_t(e)];
        }
        starts[r + 1] = starts[r] + (end - begin);
    }
}

}  // namespace

TvxResult Model::getColumns(int32_t count, const int32_t* columns, int32_t* starts,
                            int32_t* rowIndices, double* values, int32_t capacity,
                            int32_t* total) {
    ensureStoreLoaded();
    if (!matrixCopiesFit()) rebuildMatrixCopies();
    int32_t sum = 0;
    std::vector<int32_t> lines;
    for (int32_t r = 0; r < count; ++r) {
        if (TvxResult code = checkColumn(columns[r]); code != 0) {
            if (total) *total = sum;
            return code;
        }
        lines.push_back(columns[r]);
        sum += columnMatrix->columnStarts[size_t(columns[r]) + 1] -
               columnMatrix->columnStarts[size_t(columns[r])];
    }
    if (total) *total = sum;
    if (!starts || (!rowIndices && !values)) return 0;
    copyLines(*columnMatrix, lines, starts, rowIndices, values, capacity);
    return 0;
}

TvxResult Model::getRowsOfKind(int32_t count, const int32_t* positions, int32_t* starts,
                               int32_t* columnIndices, double* values, int32_t capacity,
                               int32_t* total, int32_t kind) {
    ensureStoreLoaded();
    if (!matrixCopiesFit()) rebuildMatrixCopies();
    if (!rowMatrixFits()) rebuildRowMatrix();
    int32_t sum = 0;
    std::vector<int32_t> lines;
    for (int32_t r = 0; r < count; ++r) {
        int32_t row = -1;
        if (TvxResult code = rowOfKind(positions[r], kind, row); code != 0) {
            if (total) *total = sum;
            return code;
        }
        lines.push_back(row);
        sum += rowMatrix->columnStarts[size_t(row) + 1] - rowMatrix->columnStarts[size_t(row)];
    }
    if (total) *total = sum;
    if (!starts || (!columnIndices && !values)) return 0;
    copyLines(*rowMatrix, lines, starts, columnIndices, values, capacity);
    return 0;
}

// ------------------------------------------------------------------ sense and constant

void Model::setMinObjSense() {
    ensureStoreLoaded();
    if (store->objectiveSense == 1.0) return;
    dropResult();
    store->objectiveSense = 1.0;
}

void Model::setMaxObjSense() {
    ensureStoreLoaded();
    if (store->objectiveSense == -1.0) return;
    dropResult();
    store->objectiveSense = -1.0;
}

void Model::setObjOffset(double constant) {
    ensureStoreLoaded();
    if (constant == store->objectiveConstant) return;
    dropResult();
    store->objectiveConstant = constant;
}

bool Model::isMinObjSense() {
    if (storeIsStale) return !(problem && problem->maximise);
    return store->objectiveSense == 1.0;
}

bool Model::isMaxObjSense() {
    if (storeIsStale) return problem && problem->maximise;
    return store->objectiveSense == -1.0;
}

double Model::getObjOffset() {
    if (storeIsStale && problem)
        return problem->maximise ? -problem->objectiveConstant : problem->objectiveConstant;
    return store->objectiveConstant;
}

// ------------------------------------------------------------------ single values

TvxResult Model::getObjCoef(int32_t column, double& value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    value = store->objective(column);
    return 0;
}

TvxResult Model::setObjCoef(int32_t column, double value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    if (!isCoefficient(value)) return refuseValue(lineLabel("Column", column) + ": objective coefficient", value);
    if (value == store->objective(column)) return 0;
    dropResult();
    store->setObjective(column, value);
    return 0;
}

TvxResult Model::getLowerBound(int32_t column, double& value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    value = toInterfaceLower(store->columnLower(column));
    return 0;
}

TvxResult Model::getUpperBound(int32_t column, double& value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    value = toInterfaceUpper(store->columnUpper(column));
    return 0;
}

TvxResult Model::setLowerBound(int32_t column, double value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    if (TvxResult code = checkLowerSide("Column", column, "lower bound", value)) return code;
    if (toInterfaceLower(store->columnLower(column)) == toInterfaceLower(value)) return 0;
    dropResult();
    value = toStoreLower(value);
    if (hasIndicatorColumn(column) && value != 0.0) {
        logError("Illegal variable lower bound: Indicator variable must be binary!");
        return 0;
    }
    store->setColumnLower(column, value);
    return 0;
}

TvxResult Model::setUpperBound(int32_t column, double value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    if (TvxResult code = checkUpperSide("Column", column, "upper bound", value)) return code;
    if (toInterfaceUpper(store->columnUpper(column)) == toInterfaceUpper(value)) return 0;
    dropResult();
    value = toStoreUpper(value);
    if (hasIndicatorColumn(column) && value != 1.0) {
        logError("Illegal variable lower bound: Indicator variable must be binary!");
        return 0;
    }
    store->setColumnUpper(column, value);
    return 0;
}

TvxResult Model::getLhsOfKind(int32_t position, double& value, int32_t kind) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = rowOfKind(position, kind, row); code != 0) return code;
    value = toInterfaceLower(store->rowLower(row));
    return 0;
}

TvxResult Model::getRhsOfKind(int32_t position, double& value, int32_t kind) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = rowOfKind(position, kind, row); code != 0) return code;
    value = toInterfaceUpper(store->rowUpper(row));
    return 0;
}

TvxResult Model::setLhsOfKind(int32_t position, double value, int32_t kind) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = rowOfKind(position, kind, row); code != 0) return code;
    if (TvxResult code = checkLowerSide(rowKindLabel(kind), position, "left-hand side", value)) return code;
    if (toInterfaceLower(store->rowLower(row)) == toInterfaceLower(value)) return 0;
    dropResult();
    store->setRowLower(row, toStoreLower(value));
    return 0;
}

TvxResult Model::setRhsOfKind(int32_t position, double value, int32_t kind) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = rowOfKind(position, kind, row); code != 0) return code;
    if (TvxResult code = checkUpperSide(rowKindLabel(kind), position, "right-hand side", value)) return code;
    if (toInterfaceUpper(store->rowUpper(row)) == toInterfaceUpper(value)) return 0;
    dropResult();
    store->setRowUpper(row, toStoreUpper(value));
    return 0;
}

TvxResult Model::getElementOfKind(int32_t position, int32_t column, double& value, int32_t kind) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = rowOfKind(position, kind, row); code != 0) return code;
    if (TvxResult code = checkColumn(column); code != 0) return code;
    value = store->getElement(row, column);
    return 0;
}

TvxResult Model::setElementOfKind(int32_t position, int32_t column, double value, int32_t kind) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = rowOfKind(position, kind, row); code != 0) return code;
    if (TvxResult code = checkColumn(column); code != 0) return code;
    if (!isCoefficient(value))
        return refuseValue(lineLabel(rowKindLabel(kind), position) + ", column " + std::to_string(column) + ": entry",
                           value);
    if (store->getElement(row, column) == value) return 0;
    dropMatrixCopies();
    dropResult();
    store->setElement(row, column, value);
    return 0;
}

TvxResult Model::deleteElementOfKind(int32_t position, int32_t column, int32_t kind) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = rowOfKind(position, kind, row); code != 0) return code;
    if (TvxResult code = checkColumn(column); code != 0) return code;
    if (store->getElement(row, column) == 0.0) return 0;
    dropMatrixCopies();
    dropResult();
    try {
        store->deleteElement(row, column);
        return 0;
    } catch (...) {
        return -2000;
    }
}

TvxResult Model::deleteAllElements() {
    ensureStoreLoaded();
    if (store->countElementsInRowsOfKind(RowKind::Linear) == 0 &&
        store->countElementsInRowsOfKind(RowKind::Indicator) == 0)
        return 0;
    try {
        // Only the entries go; rows, columns, SOS sets and every other part stay.
        std::unique_ptr<CompressedSparseMatrix> matrix;
        store->buildColumnMatrix(matrix);
        dropMatrixCopies();
        dropResult();
        for (int32_t j = 0; j < matrix->numColumns; ++j)
            for (int32_t e = matrix->columnStarts[size_t(j)]; e < matrix->columnStarts[size_t(j) + 1]; ++e)
                store->deleteElement(matrix->rowIndices[size_t(e)], j);
        return 0;
    } catch (...) {
        return currentExceptionCode(-2000);
    }
}

// ------------------------------------------------------------------ integrality

TvxResult Model::getInteger(int32_t column, uint8_t& flag) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    flag = store->isInteger(column) ? 1 : 0;
    return 0;
}

TvxResult Model::setInteger(int32_t column, bool flag) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    if (store->isInteger(column) == flag) return 0;
    dropResult();
    try {
        store->setInteger(column, flag ? 1 : 0);
        return 0;
    } catch (...) {
        return -2000;
    }
}

TvxResult Model::relaxIntegrality() {
    ensureStoreLoaded();
    if (store->indicatorCount() > 0) {
        logError("Illegal integrality relaxation: Please delete the indicator constraints first!");
        return 0;
    }
    for (int32_t j = 0; j < store->columnCount(); ++j)
        if (store->isInteger(j)) store->setInteger(j, 0);
    return 0;
}

int32_t Model::countIntegerColumns() {
    ensureStoreLoaded();
    return store->integerFlags() ? store->countIntegerColumns() : 0;
}

// ------------------------------------------------------------------ names

namespace {
void copyName(const char* name, char* buffer, int32_t length, int32_t* nameLength) {
    if (buffer && name) boundedCopy(name, buffer, length);
    if (nameLength) *nameLength = name ? int32_t(std::strlen(name)) : 0;
}
}  // namespace

TvxResult Model::getColName(int32_t column, char* buffer, int32_t length, int32_t* nameLength) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    copyName(store->columnName(column), buffer, length, nameLength);
    return 0;
}

TvxResult Model::setColName(int32_t column, const char* name) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    try {
        store->setColumnName(column, name);
        return 0;
    } catch (...) {
        return -2000;
    }
}

TvxResult Model::getRowNameOfKind(int32_t position, char* buffer, int32_t length,
                                  int32_t* nameLength, int32_t kind) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = rowOfKind(position, kind, row); code != 0) return code;
    copyName(store->rowName(row), buffer, length, nameLength);
    return 0;
}

TvxResult Model::setRowNameOfKind(int32_t position, const char* name, int32_t kind) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = rowOfKind(position, kind, row); code != 0) return code;
    try {
        store->setRowName(row, name);
        return 0;
    } catch (...) {
        return -2000;
    }
}

int32_t Model::getColIndex(const char* name) {
    ensureStoreLoaded();
    if (!name) return refuse(-1, "Column name: a null pointer");
    return store->columnIndex(name);
}

int32_t Model::getRowIndexOfKind(const char* name, int32_t kind) {
    ensureStoreLoaded();
    if (!name) return refuse(-1, std::string(rowKindLabel(kind)) + " name: a null pointer");
    const int32_t row = store->rowIndex(name);
    if (row < 0) return -1;
    return store->positionInKind(row, kind);
}

// ------------------------------------------------------------------ deleting

TvxResult Model::deleteColumn(int32_t column) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    try {
        store->clearColumn(column);
        store->compactColumns();
    } catch (...) {
        return -2000;
    }
    dropMatrixCopies();
    dropResult();
    return 0;
}

TvxResult Model::deleteRowOfKind(int32_t position, int32_t kind) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = rowOfKind(position, kind, row); code != 0) return code;
    try {
        store->clearRow(row);
        store->compactRows();
    } catch (...) {
        return -2000;
    }
    dropMatrixCopies();
    dropResult();
    return 0;
}

// ------------------------------------------------------------------ problem name

TvxResult Model::copyProbName(char* buffer, int32_t length) {
    boundedCopy(storeIsStale && problem ? problem->name : store->problemName(), buffer, length);
    return 0;
}

TvxResult Model::setProbName(const char* name) {
    try {
        if (storeIsStale && problem)
            problem->name = name ? name : "";
        else
            store->setProblemName(name);
        return 0;
    } catch (...) {
        return -2000;
    }
}

// ------------------------------------------------------------------ basis status and IIS marks

namespace {

std::string badBasisStatus(int32_t status) {
    return "Basis status " + std::to_string(status) + " is not one of 0 to 5";
}

std::string beyondResult(const char* kind, int64_t index, int64_t count, const char* what) {
    return indexOutOfRange(kind, index, count, what, kLastSolve);
}

}  // namespace

std::string Model::noSolutionReason() const {
    return std::string("No solution to read: the model's status is ") +
           statusText(result ? result->status : ModelStatus::Unknown);
}

TvxResult Model::setColBasis(int32_t column, int32_t status) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    if (status < 0 || status > 5) return refuse(-3003, badBasisStatus(status));
    if (store->columnCount() == 0 && store->symMatCount() == 0) return refuse(-2001, "The model has no columns");
    if (!result) result = std::make_unique<ModelResult>(store->rowCount(), store->columnCount());
    if (column >= result->numColumns())
        return refuse(-2003, beyondResult("Column", column, result->numColumns(), "columns"));
    result->basis[size_t(column)] = uint8_t(status);
    return 0;
}

TvxResult Model::getColBasis(int32_t column, int32_t& status) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    if (!result || !result->hasSolution()) return refuse(-3000, noSolutionReason());
    if (column >= result->numColumns())
        return refuse(-2003, beyondResult("Column", column, result->numColumns(), "columns"));
    status = result->basis[size_t(column)];
    return 0;
}

TvxResult Model::setRowBasis(int32_t row, int32_t status) {
    ensureStoreLoaded();
    if (TvxResult code = storeRowCheck(row); code != 0) return code;
    if (store->columnCount() == 0 && store->symMatCount() == 0) return refuse(-2001, "The model has no columns");
    if (!result || result->numRows() != store->rowCount() ||
        result->numColumns() != store->columnCount())
        result = std::make_unique<ModelResult>(store->rowCount(), store->columnCount());
    if (status < 0 || status > 5) return refuse(-3003, badBasisStatus(status));
    result->basis[size_t(result->numColumns() + row)] = uint8_t(status);
    return 0;
}

TvxResult Model::getRowBasis(int32_t row, int32_t& status) {
    ensureStoreLoaded();
    if (TvxResult code = storeRowCheck(row); code != 0) return code;
    if (!result || !result->hasSolution()) return refuse(-3000, noSolutionReason());
    if (row >= result->numRows()) return refuse(-2002, beyondResult("Row", row, result->numRows(), "rows"));
    status = result->basis[size_t(result->numColumns() + row)];
    return 0;
}

TvxResult Model::getColIis(int32_t column, int32_t& mark) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(column); code != 0) return code;
    if (!hasIis()) return refuse(-3004, "The model has no IIS (Tvx_computeIIS finds one)");
    if (column >= result->numColumns())
        return refuse(-2003, beyondResult("Column", column, result->numColumns(), "columns"));
    mark = result->basis[size_t(column)];
    return 0;
}

TvxResult Model::getRowIis(int32_t row, int32_t& mark) {
    ensureStoreLoaded();
    if (TvxResult code = storeRowCheck(row); code != 0) return code;
    if (!hasIis()) return refuse(-3004, "The model has no IIS (Tvx_computeIIS finds one)");
    if (row >= result->numRows()) return refuse(-2002, beyondResult("Row", row, result->numRows(), "rows"));
    mark = result->basis[size_t(result->numColumns() + row)];
    return 0;
}

}  // namespace Tarvo
