// Quadratic objective, quadratic constraints, SOS sets, indicator constraints and
// symmetric-matrix variables of a model.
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

TvxResult Model::linearRowByName(const char* name, int32_t& row) const {
    row = name ? store->rowIndex(name) : -1;
    if (row < 0 || row >= store->rowCount() || store->rowKind(row) != RowKind::Linear) return -2002;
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

TvxResult Model::addSos(int32_t count, int32_t type, const int32_t* members, const double* weights) {
    ensureStoreLoaded();
    // A weight the model cannot hold refuses the set before anything changes.
    if (const int64_t k = firstNonFinite(count, weights); k < count) return refuseValue("SOS weight", weights[k]);
    dropMatrixCopies();
    dropResult();
    if (count < 0 || (count > 0 && !members)) return -2003;
    for (int32_t k = 0; k < count; ++k)
        if (TvxResult code = checkColumn(members[k]); code != 0) return code;
    if (type != 1 && type != 2) return -2020;
    try {
        store->addSos(count, type, members, weights);
        return 0;
    } catch (...) {
        return currentExceptionCode(-2000);
    }
}

TvxResult Model::getSosSets(int32_t first, int32_t count, int32_t* total, int32_t* types,
                            int32_t* starts, int32_t* members, double* weights) {
    ensureStoreLoaded();
    auto setAt = [&](int32_t r) {
        const int64_t k = int64_t{first} + r;
        return k < 0 || k >= store->sosCount() ? nullptr : store->getSos(int32_t(k));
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
    if (!types || !starts || !total) return -2021;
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
    if (k < 0 || k >= store->sosCount()) return -2021;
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

TvxResult Model::addIndicator(int32_t column, int32_t value, double lower, double upper,
                              int32_t n, const int32_t* columnIndices, const double* values,
                              const char* name) {
    TvxResult code = addRow(lower, upper, n, columnIndices, values, name);
    if (code != 0) return code;
    if (column < 0 || column >= store->columnCount()) return -2022;
    store->addIndicator(IndicatorRecord{store->rowCount() - 1, column, uint8_t(value != 0 ? 1 : 0)});
    return 0;
}

TvxResult Model::addIndicatorByName(const char* columnName, int32_t value, double lower,
                                    double upper, int32_t n, const int32_t* columnIndices,
                                    const double* values, const char* rowName) {
    TvxResult code = addRow(lower, upper, n, columnIndices, values, rowName);
    if (code != 0) return code;
    const int32_t column = columnName ? store->columnIndex(columnName) : -1;
    if (column < 0) return -2022;
    store->addIndicator(IndicatorRecord{store->rowCount() - 1, column, uint8_t(value != 0 ? 1 : 0)});
    return 0;
}

TvxResult Model::addIndicators(int32_t count, const int32_t* columns, const uint8_t* required,
                               const double* lower, const double* upper, const int32_t* starts,
                               const int32_t* columnIndices, const double* values,
                               const char* const* names) {
    ensureStoreLoaded();
    if (count > 0 && (!columns || !required)) return -2022;
    for (int32_t r = 0; r < count; ++r)
        if (columns[r] < 0 || columns[r] >= store->columnCount()) return -2022;
    // The activating value of a binary column is 0 or 1; anything else adds nothing.
    for (int32_t r = 0; r < count; ++r)
        if (required[r] > 1) return refuseValue("Indicator " + std::to_string(r) + ": activating value", required[r]);
    const int32_t before = store->rowCount();
    const TvxResult code = addRows(count, lower, upper, starts, columnIndices, values, names);
    const int32_t added = store->rowCount() - before;
    for (int32_t r = 0; r < added && r < count; ++r)
        store->addIndicator(IndicatorRecord{before + r, columns[r], required[r]});
    return code;
}

// ------------------------------------------------------------------ symmetric-matrix variables

TvxResult Model::addSymMats(int32_t count, const int32_t* dimensions, const char* const* names) {
    ensureStoreLoaded();
    if (count > 0 && !dimensions) return -2000;
    for (int32_t k = 0; k < count; ++k) {
        dropResult();
        try {
            store->addSymMat(dimensions[k], names ? names[k] : "");
        } catch (...) {
            return currentExceptionCode(-2000);
        }
    }
    return 0;
}

TvxResult Model::checkSymMatIndex(int32_t matrix) {
    if (ensureStoreLoaded() != 0) throw ErrorException();
    return matrix < 0 || matrix >= store->symMatCount() ? -2006 : 0;
}

TvxResult Model::replaceSymMatObjs(int32_t matrix, int32_t n, const int32_t* rows,
                                   const int32_t* columns, const double* values) {
    if (TvxResult code = checkSymMatIndex(matrix); code != 0) return code;
    if (n > 0 && (!rows || !columns || !values)) return -2000;
    if (const int64_t k = firstNonFinite(n, values); k < n) return refuseValue("Symmetric matrix objective entry", values[k]);
    if (n > 0) dropResult();
    return store->replaceSymMatObj(matrix, n > 0 ? n : 0, rows, columns, values);
}

TvxResult Model::replaceSymMatElements(int32_t row, int32_t matrix, int32_t n, const int32_t* rows,
                                       const int32_t* columns, const double* values) {
    if (TvxResult code = checkSymMatIndex(matrix); code != 0) return code;
    if (n > 0 && (!rows || !columns || !values)) return -2000;
    if (const int64_t k = firstNonFinite(n, values); k < n) return refuseValue("Symmetric matrix entry", values[k]);
    dropResult();
    return store->replaceSymMatElements(row, matrix, n > 0 ? n : 0, rows, columns, values);
}

}  // namespace Tarvo
