// The model object: its two forms, the cached matrix copies, loading from arrays, copying
// and parameters.
#include "api/Model.h"

#include <cstdio>
#include <iomanip>
#include <locale>
#include <new>
#include <sstream>
#include <vector>

#include "core/Exceptions.h"

namespace Tarvo {

Model::Model() : store(std::make_unique<ModelStore>()) {}

Model::~Model() = default;

// ------------------------------------------------------------------ forms and copies

TvxResult Model::ensureStoreLoaded() {
    if (!storeIsStale) return 0;
    storeIsStale = false;
    keepResult = true;
    loadStoreFromProblemData(true, true);
    keepResult = false;
    return 0;
}

void Model::resetStore() { store = std::make_unique<ModelStore>(); }

void Model::becomeEmpty() {
    resetStore();
    problem.reset();
    dropMatrixCopies();
    dropResult();
    storeIsStale = false;
}

void Model::dropResult() {
    if (keepResult) return;
    result.reset();
    lastSolveSeconds = 0.0;
}

void Model::dropMatrixCopies() {
    quadraticMatrix.reset();
    rowMatrix.reset();
    columnMatrix.reset();
}

void Model::rebuildMatrixCopies() {
    dropMatrixCopies();
    store->buildColumnMatrix(columnMatrix);
    store->buildQMatrix(quadraticMatrix);
}

void Model::rebuildRowMatrix() {
    rowMatrix = CompressedSparseMatrix::transpose(*columnMatrix);
}

bool Model::matrixCopiesFit() const {
    return columnMatrix && columnMatrix->numRows == store->rowCount() &&
           columnMatrix->numColumns == store->columnCount() &&
           columnMatrix->numNonzeros == store->countElementsInRowsOfKind(RowKind::Linear) +
                                            store->countElementsInRowsOfKind(RowKind::Indicator);
}

bool Model::rowMatrixFits() const {
    return rowMatrix && columnMatrix && rowMatrix->numColumns == store->rowCount() &&
           rowMatrix->numRows == store->columnCount() &&
           rowMatrix->numNonzeros == columnMatrix->numNonzeros;
}

void Model::refreshMatrixCopies() {
    if (!matrixCopiesFit()) rebuildMatrixCopies();
    if (!rowMatrixFits()) rebuildRowMatrix();
    store->foldSymMatColumns(rowMatrix.get());
}

// ------------------------------------------------------------------ loading from arrays

namespace {

// Why one of n lower and upper values (of "Column" or "Row" lines) cannot enter the model,
// naming the first such line; empty when all can.
std::string sidesFault(const char* kind, const char* lowerName, const char* upperName, int32_t n,
                       const double* lower, const double* upper) {
    for (int32_t k = 0; k < n; ++k) {
        if (std::string fault = lowerSideFault(lower[k]); !fault.empty())
            return std::string(kind) + " " + std::to_string(k) + ": " + lowerName + " " + fault;
        if (std::string fault = upperSideFault(upper[k]); !fault.empty())
            return std::string(kind) + " " + std::to_string(k) + ": " + upperName + " " + fault;
    }
    return "";
}

// The caller's column-compressed arrays must describe a matrix before anything is replaced:
// counts not negative, starts from 0 and never decreasing, row indices inside the rows and
// none twice in a column; and hold values the model can: bounds and sides numbers,
// coefficients finite. Empty when they do, else what is wrong.
std::string faultOfArrays(int32_t n, int32_t m, const int32_t* starts, const int32_t* rowIndices,
                          const double* values, const double* lower, const double* upper,
                          const double* objective, const double* rowLower, const double* rowUpper) {
    if (n < 0 || m < 0) return "A negative number of columns or rows";
    if (n > 0 && (!starts || !lower || !upper || !objective))
        return "No column starts, bounds or objective for " + std::to_string(n) + " columns";
    if (m > 0 && (!rowLower || !rowUpper)) return "No row sides for " + std::to_string(m) + " rows";
    if (std::string fault = sidesFault("Column", "lower bound", "upper bound", n, lower, upper); !fault.empty())
        return fault;
    if (const int64_t j = firstNonFinite(n, objective); j < n)
        return "Column " + std::to_string(j) + ": objective coefficient " + valueText(objective[j]) + " is not finite";
    if (std::string fault = sidesFault("Row", "left-hand side", "right-hand side", m, rowLower, rowUpper);
        !fault.empty())
        return fault;
    if (!starts) return "";
    if (starts[0] != 0) return "Column starts that do not begin at 0";
    for (int32_t j = 0; j < n; ++j)
        if (starts[j + 1] < starts[j]) return "Column " + std::to_string(j) + ": its starts decrease";
    const int32_t nnz = starts[n];
    if (nnz > 0 && (!rowIndices || !values)) return std::to_string(nnz) + " entries without row indices or values";
    if (firstNonFinite(nnz, values) < nnz) return "A matrix entry that is not finite";
    // Each column's rows marked with the column: a mark met again is a repeat.
    std::vector<int32_t> columnOfRow(size_t(m), -1);
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const int32_t row = rowIndices[k];
            if (row < 0 || row >= m)
                return "Column " + std::to_string(j) + ": row index " + std::to_string(row) + " outside the " +
                       std::to_string(m) + " rows";
            if (columnOfRow[size_t(row)] == j)
                return "Column " + std::to_string(j) + ": row index " + std::to_string(row) + " given twice";
            columnOfRow[size_t(row)] = j;
        }
    }
    return "";
}


}  // namespace

std::string defaultLineName(const char* format, int32_t index) {
    char text[32];
    std::snprintf(text, sizeof text, format, index);
    return text;
}

TvxResult Model::loadArrays(int32_t n, int32_t m, const int32_t* starts, const int32_t* rowIndices,
                            const double* values, const double* lower, const double* upper,
                            const double* objective, const uint8_t* integrality,
                            double objectiveConstant, bool minimise, const double* rowLower,
                            const double* rowUpper, const char* const* columnNames,
                            const char* const* rowNames) {
    try {
        std::string fault = faultOfArrays(n, m, starts, rowIndices, values, lower, upper, objective, rowLower, rowUpper);
        if (fault.empty() && !isCoefficient(objectiveConstant)) fault = "An objective constant that is not finite";
        if (!fault.empty()) {
            logger.writeLine(fault + ": the model is not loaded.");
            return -2000;
        }
        // The new form is built whole before the old one goes.
        auto emptyStore = std::make_unique<ModelStore>();
        std::vector<double> columnLower(lower, lower + n), columnUpper(upper, upper + n);
        std::vector<double> sideLower(rowLower, rowLower + m), sideUpper(rowUpper, rowUpper + m);
        for (double& x : columnLower) x = toStoreLower(x);
        for (double& x : sideLower) x = toStoreLower(x);
        for (double& x : columnUpper) x = toStoreUpper(x);
        for (double& x : sideUpper) x = toStoreUpper(x);
        const int32_t nnz = starts ? starts[n] : 0;
        std::vector<int32_t> zeroStarts;
        if (!starts) zeroStarts.assign(size_t(n) + 1, 0);
        const int32_t* columnStarts = starts ? starts : zeroStarts.data();

        bool anyInteger = false;
        for (int32_t j = 0; integrality && j < n; ++j) anyInteger |= integrality[j] != 0;
        std::unique_ptr<ProblemData> data;
        if (anyInteger) {
            data = std::make_unique<MilpProblemData>(
                n, m, objective, columnUpper.data(), columnLower.data(), sideUpper.data(),
                sideLower.data(), nnz, values, columnStarts, rowIndices, objectiveConstant,
                integrality, 0, nullptr, 0, nullptr);
        } else {
            data = std::make_unique<ProblemData>(n, m, objective, columnUpper.data(),
                                                 columnLower.data(), sideUpper.data(),
                                                 sideLower.data(), nnz, values, columnStarts,
                                                 rowIndices, objectiveConstant);
        }
        if (!minimise) {
            for (int32_t j = 0; j < n; ++j) data->objective()[j] = -data->objective()[j];
            data->objectiveConstant = -data->objectiveConstant;
            data->maximise = 1;
        }
        data->name = "def_obj";
        data->columnNames.reserve(size_t(n));
        for (int32_t j = 0; j < n; ++j)
            data->columnNames.push_back(columnNames && columnNames[j] ? std::string(columnNames[j])
                                                                      : defaultLineName("def_c%10.10d", j));
        data->rowNames.reserve(size_t(m));
        for (int32_t i = 0; i < m; ++i)
            data->rowNames.push_back(rowNames && rowNames[i] ? std::string(rowNames[i])
                                                             : defaultLineName("def_r%10.10d", i));
        store = std::move(emptyStore);
        dropMatrixCopies();
        dropResult();
        problem = std::move(data);
        storeIsStale = true;
        return 0;
    } catch (...) {
        return -2000;
    }
}

// ------------------------------------------------------------------ copying

TvxResult Model::copyFrom(Model& source) {
    ownEnvironment = source.ownEnvironment;
    ModelStore& sourceStore = *source.store;
    const bool sourceHasColumns = sourceStore.columnCount() > 0 || sourceStore.symMatCount() > 0;
    if (!sourceHasColumns && !source.storeIsStale && sourceStore.rowCount() > 0) {
        // Rows without columns make no problem data, but they are a model too: the copy
        // takes the store as it is.
        store = sourceStore.clone();
        problem.reset();
        result.reset();
        dropMatrixCopies();
        storeIsStale = false;
        refreshMatrixCopies();
        return 0;
    }
    // Problem data left by an earlier build or solve is older than a current store.
    const ProblemData* current = source.storeIsStale ? source.problem.get() : nullptr;
    if (!sourceHasColumns && (!current || (current->numColumns() == 0 && current->numRows() == 0))) {
        ensureStoreLoaded();
        refreshMatrixCopies();
        return 0;
    }
    if (sourceHasColumns) {
        TvxResult code = source.buildProblemData();
        if (code != 0) {
            // The build may have expanded matrix variables; fold them back.
            source.refreshMatrixCopies();
            return code;
        }
    }
    resetStore();
    problem.reset();
    result.reset();
    dropMatrixCopies();
    storeIsStale = true;
    keepResult = false;
    problem = source.problem->clone();
    if (sourceHasColumns) {
        // Rebuilding the source is a read-only step for the host: its result stays.
        const bool keep = source.keepResult;
        source.keepResult = true;
        TvxResult code = source.loadStoreFromProblemData(true, true);
        source.keepResult = keep;
        if (code != 0) return code;
        source.refreshMatrixCopies();
    }
    ensureStoreLoaded();
    refreshMatrixCopies();
    return 0;
}

// ------------------------------------------------------------------ parameters

namespace {

// The log line of a value refused because it lies outside the parameter's bounds.
template <typename Entry, typename Value>
std::string refusedValueLine(const Entry& entry, Value value) {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << std::setprecision(17) << "Parameter [" << entry.name << "] takes values in [" << entry.minimum << ", "
         << entry.maximum << "]: " << value << " refused.";
    return line.str();
}

}  // namespace

// Why no parameter of the wanted type has the name: a null name, a parameter of another type,
// or none at all.
std::string Model::parameterNameFault(const char* name, const char* type) {
    if (!name) return "Parameter name: a null pointer";
    ParameterSet& set = parameters();
    const char* held = set.findInt(name) ? "an integer" : set.findReal(name) ? "a real" : set.findString(name) ? "a string" : nullptr;
    const std::string quoted = "Parameter [" + std::string(name) + "]";
    if (!held) return quoted + ": no such parameter";
    return quoted + " is " + held + " parameter, not " + type + " one";
}

TvxResult Model::setIntParam(const char* name, int32_t value) {
    IntParamEntry* entry = parameters().findInt(name);
    if (!entry) return refuse(-4000, parameterNameFault(name, "an integer"));
    if (!entry->accepts(value)) {
        logger.writeLine(refusedValueLine(*entry, value));
        return -4000;
    }
    entry->value = value;
    return 0;
}

TvxResult Model::getIntParam(const char* name, int32_t& value) {
    IntParamEntry* entry = parameters().findInt(name);
    if (!entry) return refuse(-4001, parameterNameFault(name, "an integer"));
    value = entry->value;
    return 0;
}

TvxResult Model::setRealParam(const char* name, double value) {
    RealParamEntry* entry = parameters().findReal(name);
    if (!entry) return refuse(-4000, parameterNameFault(name, "a real"));
    if (!entry->accepts(value)) {
        logger.writeLine(refusedValueLine(*entry, value));
        return -4000;
    }
    entry->value = value;
    return 0;
}

TvxResult Model::getRealParam(const char* name, double& value) {
    RealParamEntry* entry = parameters().findReal(name);
    if (!entry) return refuse(-4001, parameterNameFault(name, "a real"));
    value = entry->value;
    return 0;
}

TvxResult Model::setStrParam(const char* name, std::string value) {
    StringParamEntry* entry = parameters().findString(name);
    if (!entry) return refuse(-4000, parameterNameFault(name, "a string"));
    try {
        entry->value = std::move(value);
        return 0;
    } catch (...) {
        return currentExceptionCode(-4000);
    }
}

TvxResult Model::getStrParam(const char* name, std::string& value) {
    StringParamEntry* entry = parameters().findString(name);
    if (!entry) return refuse(-4001, parameterNameFault(name, "a string"));
    try {
        value = entry->value;
        return 0;
    } catch (...) {
        return currentExceptionCode(-4001);
    }
}

}  // namespace Tarvo
