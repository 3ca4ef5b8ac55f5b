// Quadratic objective, quadratic constraints, SOS sets, indicator constraints and
// symmetric-matrix variables of a model.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "api/Model.h"
#include "core/Exceptions.h"

namespace Tarvo {

namespace {

std::string entryLabel(const char* part, int32_t i, int32_t j) {
    return std::string(part) + " entry (" + std::to_string(i) + ", " + std::to_string(j) + ")";
}

}  // namespace

// ------------------------------------------------------------------ quadratic objective

TvxResult Model::getQElement(int32_t i, int32_t j, double& value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(i); code != 0) return code;
    if (TvxResult code = checkColumn(j); code != 0) return code;
    value = store->getQElement(i, j);
    return 0;
}

TvxResult Model::setQElement(int32_t i, int32_t j, double value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(i); code != 0) return code;
    if (TvxResult code = checkColumn(j); code != 0) return code;
    if (!isCoefficient(value)) return refuseValue(entryLabel("Quadratic objective", i, j), value);
    if (store->getQElement(i, j) == value) return 0;
    dropMatrixCopies();
    dropResult();
    store->setQElement(i, j, value);
    if (i != j) store->setQElement(j, i, value);
    return 0;
}

TvxResult Model::deleteQElement(int32_t i, int32_t j) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(i); code != 0) return code;
    if (TvxResult code = checkColumn(j); code != 0) return code;
    if (store->getQElement(i, j) == 0.0) return 0;
    dropMatrixCopies();
    dropResult();
    try {
        store->deleteQElement(i, j);
        if (i != j) store->deleteQElement(j, i);
        return 0;
    } catch (...) {
        return -2000;
    }
}

TvxResult Model::deleteAllQElements() {
    ensureStoreLoaded();
    if (store->countNonzeroQ() == 0 && store->qSlotCount() == 0) return 0;
    try {
        // Only the quadratic-objective entries go; every other part stays.
        std::unique_ptr<CompressedSparseMatrix> q;
        store->buildQMatrix(q);
        dropMatrixCopies();
        dropResult();
        if (!q) return 0;
        for (int32_t j = 0; j < q->numColumns; ++j)
            for (int32_t e = q->columnStarts[size_t(j)]; e < q->columnStarts[size_t(j) + 1]; ++e)
                store->deleteQElement(q->rowIndices[size_t(e)], j);
        return 0;
    } catch (...) {
        return currentExceptionCode(-2000);
    }
}

// ------------------------------------------------------------------ quadratic constraints

TvxResult Model::linearRowByName(const char* name, int32_t& row) {
    if (!name) return refuse(-2002, "Row name: a null pointer");
    row = store->rowIndex(name);
    if (row < 0 || row >= store->rowCount()) return refuse(-2002, "Row [" + std::string(name) + "]: no such row");
    if (store->rowKind(row) != RowKind::Linear)
        return refuse(-2002, "Row [" + std::string(name) + "] is an indicator row, which has no quadratic part");
    return 0;
}

TvxResult Model::getQcElement(int32_t k, int32_t i, int32_t j, double& value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(i); code != 0) return code;
    if (TvxResult code = checkColumn(j); code != 0) return code;
    int32_t row = -1;
    if (TvxResult code = rowOfKind(k, RowKind::Linear, row); code != 0) return code;
    value = store->getQcElement(row, i, j);
    return 0;
}

TvxResult Model::getQcElementByName(const char* name, int32_t i, int32_t j, double& value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(i); code != 0) return code;
    if (TvxResult code = checkColumn(j); code != 0) return code;
    int32_t row = -1;
    if (TvxResult code = linearRowByName(name, row); code != 0) return code;
    value = store->getQcElement(row, i, j);
    return 0;
}

TvxResult Model::setQcEntry(int32_t row, int32_t i, int32_t j, double value) {
    if (!isCoefficient(value)) return refuseValue(entryLabel("Quadratic part of a row", i, j), value);
    if (store->getQcElement(row, i, j) == value) return 0;
    dropMatrixCopies();
    dropResult();
    store->setQcElement(row, i, j, value);
    if (i != j) store->setQcElement(row, j, i, value);
    return 0;
}

TvxResult Model::setQcElement(int32_t k, int32_t i, int32_t j, double value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(i); code != 0) return code;
    if (TvxResult code = checkColumn(j); code != 0) return code;
    int32_t row = -1;
    if (TvxResult code = rowOfKind(k, RowKind::Linear, row); code != 0) return code;
    return setQcEntry(row, i, j, value);
}

TvxResult Model::setQcElementByName(const char* name, int32_t i, int32_t j, double value) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(i); code != 0) return code;
    if (TvxResult code = checkColumn(j); code != 0) return code;
    int32_t row = -1;
    if (TvxResult code = linearRowByName(name, row); code != 0) return code;
    return setQcEntry(row, i, j, value);
}

TvxResult Model::deleteQcEntry(int32_t row, int32_t i, int32_t j) {
    if (store->getQcElement(row, i, j) == 0.0) return 0;
    dropMatrixCopies();
    dropResult();
    try {
        store->deleteQcElement(row, i, j);
        if (i != j) store->deleteQcElement(row, j, i);
        return 0;
    } catch (...) {
        return -2000;
    }
}

TvxResult Model::deleteQcElement(int32_t k, int32_t i, int32_t j) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(i); code != 0) return code;
    if (TvxResult code = checkColumn(j); code != 0) return code;
    int32_t row = -1;
    if (TvxResult code = rowOfKind(k, RowKind::Linear, row); code != 0) return code;
    return deleteQcEntry(row, i, j);
}

TvxResult Model::deleteQcElementByName(const char* name, int32_t i, int32_t j) {
    ensureStoreLoaded();
    if (TvxResult code = checkColumn(i); code != 0) return code;
    if (TvxResult code = checkColumn(j); code != 0) return code;
    int32_t row = -1;
    if (TvxResult code = linearRowByName(name, row); code != 0) return code;
    return deleteQcEntry(row, i, j);
}

TvxResult Model::removeQcOfRow(int32_t row) {
    const int32_t k = store->qcIndexOfRow(row);
    if (k < 0 || store->qcNonzeroCount(k) == 0) return 0;
    dropMatrixCopies();
    dropResult();
    try {
        store->removeQc(row);
        return 0;
    } catch (...) {
        return -2000;
    }
}

TvxResult Model::clearQc(int32_t k) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = rowOfKind(k, RowKind::Linear, row); code != 0) return code;
    return removeQcOfRow(row);
}

TvxResult Model::clearQcByName(const char* name) {
    ensureStoreLoaded();
    int32_t row = -1;
    if (TvxResult code = linearRowByName(name, row); code != 0) return code;
    return removeQcOfRow(row);
}

TvxResult Model::clearAllQcs() {
    ensureStoreLoaded();
    if (store->qcCount() == 0) return 0;
    dropMatrixCopies();
    dropResult();
    const int32_t linearRows = store->rowCount() - store->indicatorCount();
    for (int32_t position = 0; position < linearRows; ++position) {
        const int32_t row = store->rowOfKind(position, RowKind::Linear);
        const int32_t k = store->qcIndexOfRow(row);
        if (k < 0 || store->qcNonzeroCount(k) == 0) continue;
        try {
            store->removeQc(row);
        } catch (...) {
            return -2000;
        }
    }
    return 0;
}

// ------------------------------------------------------------------ SOS sets

namespace {

// "SOS set" for a call of one set, "SOS set 3" for the fourth set of a call.
std::string sosSetLabel(int32_t set) {
    return set < 0 ? std::string("SOS set") : "SOS set " + std::to_string(set);
}

// The first member (by position) that repeats an earlier one, with that earlier position;
// false when every member is named once.
bool findRepeatedMember(int32_t count, const int32_t* members, int32_t& first, int32_t& repeat) {
    std::vector<std::pair<int32_t, int32_t>> sorted(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) sorted[k] = {members[k], k};
    std::sort(sorted.begin(), sorted.end());
    // Sorted, the entries of one column stand together in order of position: the second of such
    // a run is the column's first repeat, and the entry before it names the column first.
    repeat = INT32_MAX;
    for (size_t k = 1; k < sorted.size(); ++k)
        if (sorted[k].first == sorted[k - 1].first && sorted[k].second < repeat) {
            repeat = sorted[k].second;
            first = sorted[k - 1].second;
        }
    return repeat != INT32_MAX;
}

}  // namespace

TvxResult Model::checkSos(int32_t count, int32_t type, const int32_t* members, const double* weights,
                          int32_t set) {
    if (const int64_t k = firstNonFinite(count, weights); k < count) return refuseValue("SOS weight", weights[k]);
    if (count < 0) return refuse(-2003, sosSetLabel(set) + ": member count " + std::to_string(count));
    if (count > 0 && !members)
        return refuse(-2003, sosSetLabel(set) + ": " + std::to_string(count) + " members without their columns");
    for (int32_t k = 0; k < count; ++k)
        if (TvxResult code = checkColumn(members[k]); code != 0) return code;
    if (type != 1 && type != 2) return refuse(-2020, "SOS type " + std::to_string(type) + " is neither 1 nor 2");
    // A set that names a column twice says nothing the solver can take: which of its two
    // weights orders it?
    if (int32_t first = 0, repeat = 0; count > 1 && findRepeatedMember(count, members, first, repeat)) {
        const int32_t column = members[repeat];
        const char* name = store->columnName(column);
        return refuse(-2000, sosSetLabel(set) + ": column " + std::to_string(column) +
                                 (name ? " [" + std::string(name) + "]" : std::string()) +
                                 " is a member twice (members " + std::to_string(first) + " and " +
                                 std::to_string(repeat) + ")");
    }
    return 0;
}

TvxResult Model::addSos(int32_t count, int32_t type, const int32_t* members, const double* weights) {
    ensureStoreLoaded();
    // A weight the model cannot hold refuses the set before anything changes; a refused member
    // or type comes after the result is dropped.
    if (const int64_t k = firstNonFinite(count, weights); k < count) return refuseValue("SOS weight", weights[k]);
    dropMatrixCopies();
    dropResult();
    if (TvxResult code = checkSos(count, type, members, weights)) return code;
    try {
        store->addSos(count, type, members, weights);
        return 0;
    } catch (...) {
        return refuseFailedAdd("SOS set " + std::to_string(store->sosCount()));
    }
}

TvxResult Model::getSosSets(int32_t first, int32_t count, int32_t* total, int32_t* types,
                            int32_t* starts, int32_t* members, double* weights) {
    ensureStoreLoaded();
    // The set at position r of the call, or null after logging why there is none.
    auto setAt = [&](int32_t r) -> const SosSet* {
        const int64_t k = int64_t{first} + r;
        if (k >= 0 && k < store->sosCount()) return store->getSos(int32_t(k));
        refuse(-2021, indexOutOfRange("SOS set", k, store->sosCount(), "sets"));
        return nullptr;
    };
    if (!members || !weights) {
        int64_t sum = 0;
        for (int32_t r = 0; r < count; ++r) {
            const SosSet* set = setAt(r);
            if (!set) return -2021;
            sum += set->count;
        }
        if (total) *total = int32_t(sum);
        return 0;
    }
    if (count <= 0) {
        if (total) *total = 0;
        return 0;
    }
    if (!types || !starts || !total)
        return refuse(-2021, std::string("SOS sets: no array for their ") +
                                 (!types ? "types" : !starts ? "starts" : "member count"));
    starts[0] = 0;
    *total = 0;
    for (int32_t r = 0; r < count; ++r) {
        const SosSet* set = setAt(r);
        if (!set) return -2021;
        types[r] = set->type;
        const int32_t offset = starts[r];
        for (int32_t k = 0; k < set->count; ++k) {
            members[offset + k] = set->members[size_t(k)];
            weights[offset + k] = set->weights[size_t(k)];
        }
        if (r + 1 < count)
            starts[r + 1] = offset + set->count;
        else
            *total = offset + set->count;
    }
    return 0;
}

TvxResult Model::deleteSos(int32_t k) {
    ensureStoreLoaded();
    if (k < 0 || k >= store->sosCount()) return refuse(-2021, indexOutOfRange("SOS set", k, store->sosCount(), "sets"));
    try {
        store->deleteSos(k);
    } catch (...) {
        return -2000;
    }
    dropMatrixCopies();
    dropResult();
    return 0;
}

// ------------------------------------------------------------------ indicator constraints

namespace {

// The number of columns a new row leaves: its entries may name columns beyond the last one,
// which it creates.
int64_t columnsAfterRow(int32_t columns, int32_t n, const int32_t* indices) {
    int64_t after = columns;
    for (int32_t k = 0; indices && k < n; ++k) after = std::max<int64_t>(after, int64_t{indices[k]} + 1);
    return after;
}

}  // namespace

TvxResult Model::checkIndicatorColumn(int32_t column, int64_t columns) {
    if (column >= 0 && column < columns) return 0;
    return refuse(-2022, indexOutOfRange("Indicator column", column, columns, "columns"));
}

TvxResult Model::addIndicatorRow(int32_t column, uint8_t required, double lower, double upper, int32_t n,
                                 const int32_t* columnIndices, const double* values, const char* name) {
    try {
        // Room for the record first: once the row is in, nothing fails.
        store->reserveIndicators(1);
    } catch (...) {
        return refuseFailedAdd("Indicator row " + std::to_string(store->indicatorCount()));
    }
    if (TvxResult code = addRow(lower, upper, n, columnIndices, values, name)) return code;
    store->addIndicator(IndicatorRecord{store->rowCount() - 1, column, required});
    return 0;
}

// The row and the binary column are checked before anything is added: a refused call adds
// neither the row nor its record.
TvxResult Model::addIndicator(int32_t column, int32_t value, double lower, double upper,
                              int32_t n, const int32_t* columnIndices, const double* values,
                              const char* name) {
    ensureStoreLoaded();
    if (TvxResult code = checkNewRow(store->rowCount() - store->indicatorCount(), lower, upper, n, columnIndices,
                                     values, SideSource::Host))
        return code;
    if (TvxResult code = checkIndicatorColumn(column, columnsAfterRow(store->columnCount(), n, columnIndices)))
        return code;
    return addIndicatorRow(column, value != 0 ? 1 : 0, lower, upper, n, columnIndices, values, name);
}

TvxResult Model::addIndicatorByName(const char* columnName, int32_t value, double lower,
                                    double upper, int32_t n, const int32_t* columnIndices,
                                    const double* values, const char* rowName) {
    ensureStoreLoaded();
    if (TvxResult code = checkNewRow(store->rowCount() - store->indicatorCount(), lower, upper, n, columnIndices,
                                     values, SideSource::Host))
        return code;
    if (!columnName) return refuse(-2022, "Indicator column name: a null pointer");
    const int32_t column = store->columnIndex(columnName);
    if (column < 0) return refuse(-2022, "Indicator column [" + std::string(columnName) + "]: no such column");
    return addIndicatorRow(column, value != 0 ? 1 : 0, lower, upper, n, columnIndices, values, rowName);
}

TvxResult Model::addIndicators(int32_t count, const int32_t* columns, const uint8_t* required,
                               const double* lower, const double* upper, const int32_t* starts,
                               const int32_t* columnIndices, const double* values,
                               const char* const* names) {
    ensureStoreLoaded();
    if (count <= 0) return 0;
    if (!columns || !required)
        return refuse(-2022, "Indicators: " + std::to_string(count) + " rows without their " +
                                 (columns ? "activating values" : "columns"));
    for (int32_t r = 0; r < count; ++r)
        if (TvxResult code = checkIndicatorColumn(columns[r], store->columnCount())) return code;
    // The activating value of a binary column is 0 or 1; anything else adds nothing.
    for (int32_t r = 0; r < count; ++r)
        if (required[r] > 1) return refuseValue("Indicator " + std::to_string(r) + ": activating value", required[r]);
    try {
        store->reserveIndicators(count);
    } catch (...) {
        return refuseFailedAdd("Indicators: " + std::to_string(count) + " rows");
    }
    // All rows or none (addRows); then their records, which cannot fail.
    const int32_t before = store->rowCount();
    if (TvxResult code = addRows(count, lower, upper, starts, columnIndices, values, names)) return code;
    for (int32_t r = 0; r < count; ++r) store->addIndicator(IndicatorRecord{before + r, columns[r], required[r]});
    return 0;
}

// ------------------------------------------------------------------ symmetric-matrix variables

// Every dimension is checked before the first variable is added; a failure after that (memory)
// takes back what the call added.
TvxResult Model::addSymMats(int32_t count, const int32_t* dimensions, const char* const* names) {
    ensureStoreLoaded();
    if (count <= 0) return 0;
    if (!dimensions)
        return refuseLine("Symmetric matrices: " + std::to_string(count) + " variables without their dimensions");
    for (int32_t k = 0; k < count; ++k) {
        // Its expanded entries are columns, counted in 32 bits.
        if (dimensions[k] < 0 || int64_t{dimensions[k]} * dimensions[k] > INT32_MAX)
            return refuseLine("Symmetric matrix " + std::to_string(int64_t{store->symMatCount()} + k) + ": dimension " +
                              std::to_string(dimensions[k]) + " is not one of 0 to 46340");
    }
    const int32_t before = store->symMatCount();
    dropResult();
    try {
        for (int32_t k = 0; k < count; ++k) store->addSymMat(dimensions[k], names ? names[k] : "");
        return 0;
    } catch (...) {
        store->dropSymMatsFrom(before);
        return refuseFailedAdd("Symmetric matrices: " + std::to_string(count) + " variables");
    }
}

TvxResult Model::checkSymMatIndex(int32_t matrix) {
    if (ensureStoreLoaded() != 0) throw ErrorException();
    if (matrix >= 0 && matrix < store->symMatCount()) return 0;
    return refuse(-2006, indexOutOfRange("Symmetric matrix", matrix, store->symMatCount(), "symmetric matrices"));
}

TvxResult Model::checkSymMatEntry(int32_t matrix, int32_t dimension, int32_t row, int32_t column) {
    const auto outside = [&](const char* which, int32_t index) {
        return "Symmetric matrix " + std::to_string(matrix) + ": " + which + " index " + std::to_string(index) +
               " is outside its dimension " + std::to_string(dimension);
    };
    if (row < 0 || row >= dimension) return refuse(-2007, outside("row", row));
    if (column < 0 || column >= dimension) return refuse(-2008, outside("column", column));
    return 0;
}

TvxResult Model::checkSymMatEntries(int32_t matrix, int32_t n, const int32_t* rows, const int32_t* columns,
                                    const double* values) {
    if (n <= 0) return 0;
    if (!rows || !columns || !values)
        return refuseLine("Symmetric matrix " + std::to_string(matrix) + ": " + std::to_string(n) +
                          " entries without their " + (!rows ? "row indexes" : !columns ? "column indexes" : "values"));
    const int32_t dimension = store->findSymMat(matrix)->dimension;
    for (int32_t k = 0; k < n; ++k)
        if (TvxResult code = checkSymMatEntry(matrix, dimension, rows[k], columns[k])) return code;
    if (const int64_t k = firstNonFinite(n, values); k < n)
        return refuseValue("Symmetric matrix " + std::to_string(matrix) + ": entry", values[k]);
    return 0;
}

TvxResult Model::replaceSymMatObjs(int32_t matrix, int32_t n, const int32_t* rows,
                                   const int32_t* columns, const double* values) {
    if (TvxResult code = checkSymMatIndex(matrix); code != 0) return code;
    if (TvxResult code = checkSymMatEntries(matrix, n, rows, columns, values); code != 0) return code;
    if (n > 0) dropResult();
    return store->replaceSymMatObj(matrix, n > 0 ? n : 0, rows, columns, values);
}

TvxResult Model::replaceSymMatElements(int32_t row, int32_t matrix, int32_t n, const int32_t* rows,
                                       const int32_t* columns, const double* values) {
    if (TvxResult code = checkSymMatIndex(matrix); code != 0) return code;
    if (TvxResult code = storeRowCheck(row); code != 0) return code;
    if (TvxResult code = checkSymMatEntries(matrix, n, rows, columns, values); code != 0) return code;
    dropResult();
    return store->replaceSymMatElements(row, matrix, n > 0 ? n : 0, rows, columns, values);
}

}  // namespace Tarvo
