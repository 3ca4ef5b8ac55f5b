#include "model/ModelStore.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/PolledFill.h"
#include "core/SortHelpers.h"
#include "core/platform/Platform.h"

namespace Tarvo {

namespace {

constexpr uint32_t kRowLinesBit = 1u << ElementPool::First;
constexpr uint32_t kColumnLinesBit = 1u << ElementPool::Second;

int32_t capped(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// Growth rules: capacity * 3/2 + extra in integer arithmetic, capped to int32.
int32_t grown(int64_t base, int64_t extra) { return capped(base * 3 / 2 + extra); }

template <class T>
void growTo(std::vector<T>& v, int32_t n, const T& fill) {
    const size_t size = v.size(), target = static_cast<std::size_t>(n);
    if (size >= target) return;
    // The capacity that resize would give, filled a part at a time.
    if (v.capacity() < target) v.reserve(std::max(target, 2 * size));
    fillPolled(v, target - size, fill);
}

void checkIndex(int32_t index) {
    // INT32_MAX is refused too: the count after it would not fit.
    if (index < 0 || index == INT32_MAX) throw ErrorException();
}

// A growth by `lines` rows and columns and `slots` element slots that the process could not
// hold is refused before anything is allocated: one index far beyond the last line (a row
// naming column 2147483646) would otherwise take the machine's memory and more. The figures
// are low estimates (the line's arrays, links and default name; a slot and its links).
void refuseGrowthBeyondMemory(int64_t lines, int64_t slots) {
    constexpr double kLineBytes = 64.0, kSlotBytes = 32.0;
    const double bytes = double(std::max<int64_t>(lines, 0)) * kLineBytes + double(std::max<int64_t>(slots, 0)) * kSlotBytes;
    if (bytes < double(int64_t{1} << 26)) return;  // small growths: nothing to ask the system
    const double ceiling = platform::memoryCeilingBytes();
    if (ceiling > 0.0 && bytes > ceiling) throw std::bad_alloc();
}

}  // namespace

ModelStoreBase::~ModelStoreBase() = default;

ModelStore::ModelStore() = default;
ModelStore::ModelStore(const ModelStore&) = default;
ModelStore& ModelStore::operator=(const ModelStore&) = default;
ModelStore::~ModelStore() = default;

std::unique_ptr<ModelStore> ModelStore::clone() const { return std::make_unique<ModelStore>(*this); }

// ------------------------------------------------------------------ growth

void ModelStore::reserve(int32_t rows, int32_t columns, int32_t slots) {
    int32_t targetSlots = std::max(matrix_.capacity(), slots);
    int32_t rowTarget = std::max(rowCount_, rows);
    refuseGrowthBeyondMemory(std::max<int64_t>(int64_t{rowTarget} - rowCapacity_, 0) +
                                 std::max<int64_t>(int64_t{std::max(columnCount_, columns)} - columnCapacity_, 0),
                             int64_t{targetSlots} - matrix_.capacity());
    if (rowCapacity_ < rowTarget) {
        growTo(rowLower_, rowTarget, -kStoreInfinity);
        growTo(rowUpper_, rowTarget, kStoreInfinity);
        growTo(rowKind_, rowTarget, RowKind::Linear);
        growTo(rowPositionInKind_, rowTarget, -1);
        growTo(linearRows_, rowTarget, -1);
        growTo(indicatorRows_, rowTarget, -1);
        rowNames_.grow(rowTarget, false);
        matrix_.reserveLines(ElementPool::First, rowTarget);
        rowCapacity_ = rowTarget;
    }
    int32_t columnTarget = std::max(columnCount_, columns);
    if (columnCapacity_ < columnTarget) {
        growTo(columnLower_, columnTarget, 0.0);
        growTo(columnUpper_, columnTarget, kStoreInfinity);
        growTo(objective_, columnTarget, 0.0);
        growTo(isInteger_, columnTarget, uint8_t{0});
        if (!columnCones_.empty()) growTo(columnCones_, columnTarget, ColumnCone{});
        columnNames_.grow(columnTarget, false);
        matrix_.reserveLines(ElementPool::Second, columnTarget);
        columnCapacity_ = columnTarget;
    }
    if (matrix_.capacity() < targetSlots) matrix_.reserveSlots(targetSlots);
}

void ModelStore::start(int32_t rows, int32_t columns, int32_t slots, uint32_t lines) {
    reserve(rows, columns, slots);
    if (lines & kRowLinesBit) ensureRowLines();
    if (lines & kColumnLinesBit) ensureColumnLines();
    started_ = true;
}

// Setters create missing lines: a new store starts with room for them, a full one grows
// by half (to at least 100 when it has none of that kind yet).
void ModelStore::growForSetter(bool row, int32_t index) {
    checkIndex(index);
    const int32_t capacity = row ? rowCapacity_ : columnCapacity_;
    int32_t target = std::max(index + 1, 100);
    if (!started_) {
        if (row)
            start(target, 0, 1000, kRowLinesBit);
        else
            start(0, target, 1000, kColumnLinesBit);
    } else if (index >= capacity) {
        if (capacity > 0) target = std::max(index + 1, grown(capacity, 0));
        if (row)
            reserve(target, 0, 0);
        else
            reserve(0, target, 0);
    }
}

// ------------------------------------------------------------------ slots and names

std::string ModelStore::nextDefaultName(bool row) {
    // A default name that a row or column already carries is skipped, so that no name
    // is ever held twice.
    const NameIndex& names = row ? rowNames_ : columnNames_;
    char buffer[32];
    while (true) {
        std::snprintf(buffer, sizeof buffer, row ? "def_r_%10.10u" : "def_c_%10.10u",
                      defaultNameCounter_++);
        if (names.lookup(buffer) < 0) return buffer;
    }
}

void ModelStore::initColumn(int32_t j) {
    columnLower_[j] = 0.0;
    columnUpper_[j] = kStoreInfinity;
    objective_[j] = 0.0;
    isInteger_[j] = 0;
    if (!columnCones_.empty()) columnCones_[j] = ColumnCone{};
}

void ModelStore::createColumns(int32_t upTo, bool defaultNames) {
    for (int32_t j = columnCount_; j <= upTo; ++j) {
        initColumn(j);
        if (defaultNames) columnNames_.insert(j, nextDefaultName(false).c_str());
        columnCount_ = j + 1;
    }
}

void ModelStore::createRows(int32_t upTo, bool defaultNames) {
    for (int32_t i = rowCount_; i <= upTo; ++i) {
        int32_t position = i - indicatorCount();
        rowLower_[i] = -kStoreInfinity;
        rowUpper_[i] = kStoreInfinity;
        rowKind_[i] = RowKind::Linear;
        rowPositionInKind_[i] = position;
        linearRows_[position] = i;
        if (defaultNames) rowNames_.insert(i, nextDefaultName(true).c_str());
        rowCount_ = i + 1;
    }
}

// Names a line: a given name that no other line of its kind holds, else a default name
// (with the duplicate warning when a name was given). An empty name counts as given only
// when `emptyIsName` is set.
void ModelStore::assignName(bool row, int32_t index, const char* name, bool emptyIsName) {
    NameIndex& names = row ? rowNames_ : columnNames_;
    const bool given = name && (emptyIsName || *name);
    if (given && names.lookup(name) < 0) {
        names.insert(index, name);
        return;
    }
    if (given) {
        const char* kind = row ? "row" : "column";
        std::printf("WARNING: Duplicate %s name: %s\n", kind, name);
        std::printf("       : Default %s name will be used.\n", kind);
    }
    names.insert(index, nextDefaultName(row).c_str());
}

void ModelStore::setColumnName(int32_t column, const char* name) {
    growForSetter(false, column);
    if (column >= columnCount_) {
        createColumns(column - 1, true);
        createColumns(column, false);
    }
    columnNames_.remove(column);
    assignName(false, column, name, true);
}

void ModelStore::setRowName(int32_t row, const char* name) {
    growForSetter(true, row);
    if (row >= rowCount_) {
        createRows(row - 1, true);
        createRows(row, false);
    }
    rowNames_.remove(row);
    assignName(true, row, name, true);
}

void ModelStore::setProblemName(const char* text) { problemName_ = text ? text : ""; }
void ModelStore::setObjectiveName(const char* text) { objectiveName_ = text ? text : ""; }

void ModelStore::clearNames() {
    rowNames_.clear();
    columnNames_.clear();
}

// ------------------------------------------------------------------ adding lines

// Copies an index list with its values into the scratch buffer, sorted by index, and
// checks it: indices non-negative and distinct. Returns the largest index (-1 for n 0).
int32_t ModelStore::prepareScratch(int32_t n, const int32_t* indices, const double* values) {
    if (n < 0 || (n > 0 && (indices == nullptr || values == nullptr))) throw ErrorException();
    if (n == 0) return -1;
    if (static_cast<int32_t>(scratchIndices_.size()) < n) {
        std::size_t size = static_cast<std::size_t>(n) + 100;
        scratchIndices_.assign(size, 0);
        scratchValues_.assign(size, 0.0);
    }
    bool increasing = true;
    for (int32_t k = 0; k < n; ++k) {
        scratchIndices_[k] = indices[k];
        scratchValues_[k] = values[k];
        if (k > 0 && indices[k] <= indices[k - 1]) increasing = false;
    }
    if (!increasing)
        sortIndicesWithValues(scratchIndices_.data(), scratchIndices_.data() + n,
                              scratchValues_.data());
    if (scratchIndices_[0] < 0) throw ErrorException();
    for (int32_t k = 1; k < n; ++k)
        if (scratchIndices_[k] == scratchIndices_[k - 1]) throw ErrorException();
    checkIndex(scratchIndices_[n - 1]);
    return scratchIndices_[n - 1];
}

void ModelStore::addColumn(int32_t n, const int32_t* rowIndices, const double* values,
                           double lower, double upper, double objective, const char* name,
                           bool isInteger, bool defaultRowNames) {
    const int32_t maxRow = prepareScratch(n, rowIndices, values);
    if (columnCount_ == INT32_MAX) throw ErrorException();
    if (!started_) start(0, 100, 1000, kColumnLinesBit);

    int32_t newSlots = 0, newColumns = 0, newRows = 0;
    const int64_t slotsNeeded = int64_t{matrix_.slots} + n;
    if (matrix_.capacity() < slotsNeeded) {
        newSlots = grown(slotsNeeded, 1000);
        if (int64_t{columnCount_} * 10 > int64_t{columnCapacity_} * 9)
            newColumns = grown(columnCapacity_, 100);
    }
    if (columnCapacity_ == columnCount_) newColumns = grown(columnCapacity_, 100);
    if (maxRow >= rowCapacity_) newRows = grown(maxRow, 100);
    if (newSlots || newColumns || newRows) reserve(newRows, newColumns, newSlots);

    const int32_t j = columnCount_;
    initColumn(j);
    assignName(false, j, name, false);
    columnLower_[j] = lower;
    columnUpper_[j] = upper;
    objective_[j] = objective;
    isInteger_[j] = isInteger ? 1 : 0;
    createRows(maxRow, defaultRowNames);
    matrix_.addLine(ElementPool::Second, j, n, scratchIndices_.data(), scratchValues_.data());
    columnCount_ = j + 1;
}

void ModelStore::addRow(int32_t n, const int32_t* columnIndices, const double* values,
                        double lower, double upper, const char* name, bool defaultColumnNames) {
    const int32_t maxColumn = prepareScratch(n, columnIndices, values);
    if (rowCount_ == INT32_MAX) throw ErrorException();
    if (!started_) start(100, 0, 1000, kRowLinesBit);

    int32_t newSlots = 0, newColumns = 0, newRows = 0;
    const int64_t slotsNeeded = int64_t{matrix_.slots} + n;
    if (matrix_.capacity() < slotsNeeded) {
        newSlots = grown(slotsNeeded, 1000);
        if (int64_t{rowCount_} * 10 > int64_t{rowCapacity_} * 9) newRows = grown(rowCapacity_, 100);
    }
    if (rowCapacity_ == rowCount_) newRows = grown(rowCapacity_, 100);
    if (maxColumn >= columnCapacity_) newColumns = grown(maxColumn, 100);
    if (newSlots || newColumns || newRows) reserve(newRows, newColumns, newSlots);

    const int32_t i = rowCount_;
    const int32_t position = i - indicatorCount();
    rowLower_[i] = lower;
    rowUpper_[i] = upper;
    rowKind_[i] = RowKind::Linear;
    rowPositionInKind_[i] = position;
    linearRows_[position] = i;
    assignName(true, i, name, false);
    createColumns(maxColumn, defaultColumnNames);
    matrix_.addLine(ElementPool::First, i, n, scratchIndices_.data(), scratchValues_.data());
    rowCount_ = i + 1;
}

// ------------------------------------------------------------------ elements

void ModelStore::setElement(int32_t row, int32_t column, double value) {
    checkIndex(row);
    checkIndex(column);
    if (!started_)
        start(100, 100, 1000, kRowLinesBit | kColumnLinesBit);
    else if (!matrix_.linesCurrent(ElementPool::First) && !matrix_.linesCurrent(ElementPool::Second))
        ensureRowLines();

    int32_t slot = matrix_.find(row, column);
    if (slot >= 0) {
        matrix_.elements[slot].value = value;
        return;
    }
    int32_t newColumns = column >= columnCapacity_ ? grown(int64_t{column} + 1, 100) : 0;
    int32_t newRows = row >= rowCapacity_ ? grown(int64_t{row} + 1, 100) : 0;
    int32_t newSlots = matrix_.slots == matrix_.capacity() ? grown(matrix_.slots, 1000) : 0;
    if (newSlots || newColumns || newRows) reserve(newRows, newColumns, newSlots);
    if (column >= columnCount_) createColumns(column, true);
    if (row >= rowCount_) createRows(row, true);
    matrix_.addLine(ElementPool::First, row, 1, &column, &value);
}

double ModelStore::getElement(int32_t row, int32_t column) {
    if (!started_ || row < 0 || column < 0) return 0.0;
    return matrix_.get(row, column);
}

int32_t ModelStore::deleteElement(int32_t row, int32_t column) {
    if (!started_ || row < 0 || column < 0) return -1;
    return matrix_.remove(row, column, rowCount_, rowCapacity_);
}

// ------------------------------------------------------------------ setters and getters

void ModelStore::ensureColumnSlot(int32_t column) {
    growForSetter(false, column);
    createColumns(column, true);
}

void ModelStore::ensureRowSlot(int32_t row) {
    growForSetter(true, row);
    createRows(row, true);
}

void ModelStore::setColumnLower(int32_t column, double value) {
    ensureColumnSlot(column);
    columnLower_[column] = value;
}

void ModelStore::setColumnUpper(int32_t column, double value) {
    ensureColumnSlot(column);
    columnUpper_[column] = value;
}

void ModelStore::setObjective(int32_t column, double value) {
    ensureColumnSlot(column);
    objective_[column] = value;
}

void ModelStore::setInteger(int32_t column, uint8_t flag) {
    ensureColumnSlot(column);
    isInteger_[column] = flag;
}

void ModelStore::setRowLower(int32_t row, double value) {
    ensureRowSlot(row);
    rowLower_[row] = value;
}

void ModelStore::setRowUpper(int32_t row, double value) {
    ensureRowSlot(row);
    rowUpper_[row] = value;
}

double ModelStore::columnLower(int32_t column) const {
    return column >= 0 && column < columnCount_ ? columnLower_[column] : 0.0;
}
double ModelStore::columnUpper(int32_t column) const {
    return column >= 0 && column < columnCount_ ? columnUpper_[column] : kStoreInfinity;
}
double ModelStore::objective(int32_t column) const {
    return column >= 0 && column < columnCount_ ? objective_[column] : 0.0;
}
bool ModelStore::isInteger(int32_t column) const {
    return column >= 0 && column < columnCount_ && isInteger_[column] != 0;
}
double ModelStore::rowLower(int32_t row) const {
    return row >= 0 && row < rowCount_ ? rowLower_[row] : -kStoreInfinity;
}
double ModelStore::rowUpper(int32_t row) const {
    return row >= 0 && row < rowCount_ ? rowUpper_[row] : kStoreInfinity;
}

// ------------------------------------------------------------------ row kinds and counts

int32_t ModelStore::rowKind(int32_t row) const {
    return row >= 0 && row < rowCount_ ? rowKind_[row] : -1;
}

int32_t ModelStore::rowOfKind(int32_t position, int32_t kind) const {
    if (kind == RowKind::Linear)
        return position >= 0 && position < rowCount_ - indicatorCount() ? linearRows_[position] : -1;
    if (kind == RowKind::Indicator)
        return position >= 0 && position < indicatorCount() ? indicatorRows_[position] : -1;
    logError("Invalid linear constraint type!");
    return -1;
}

int32_t ModelStore::positionInKind(int32_t row, int32_t kind) const {
    if (row < 0 || row >= rowCount_) return -1;
    if (rowKind_[row] != kind) {
        logError("Unmatch linear constraint type!");
        return -1;
    }
    return rowPositionInKind_[row];
}

int32_t ModelStore::countElementsInRowsOfKind(int32_t kind) const {
    int32_t n = 0;
    for (int32_t s = 0; s < matrix_.slots; ++s) {
        const StoreElement& e = matrix_.elements[s];
        if (e.column >= 0 && e.value != 0.0 && rowKind_[e.row] == kind) ++n;
    }
    return n;
}

int32_t ModelStore::countIntegerColumns() const {
    int32_t n = 0;
    for (int32_t j = 0; j < columnCount_; ++j) n += isInteger_[j] != 0;
    return n;
}

// ------------------------------------------------------------------ SOS and indicators

void ModelStore::addSos(int32_t count, int32_t type, const int32_t* members,
                        const double* weights) {
    sosSets_.emplace_back(count, type, members, weights);
}

const SosSet* ModelStore::getSos(int32_t k) const {
    return k >= 0 && k < sosCount() ? &sosSets_[k] : nullptr;
}

void ModelStore::deleteSos(int32_t k) {
    if (k >= 0 && k < sosCount()) sosSets_.erase(sosSets_.begin() + k);
}

void ModelStore::reserveIndicators(int32_t more) {
    const std::size_t wanted = indicators_.size() + static_cast<std::size_t>(std::max(more, 0));
    if (wanted > indicators_.capacity())
        indicators_.reserve(std::max<std::size_t>(wanted, static_cast<std::size_t>(grown(indicatorCount(), 100))));
}

void ModelStore::addIndicator(const IndicatorRecord& record) {
    // A row that is already an indicator row is refused too: it is in no linear list.
    if (record.row < 0 || record.row >= rowCount_ || record.column < 0 ||
        record.column >= columnCount_ || rowKind_[record.row] != RowKind::Linear) {
        logError("Invalid indicator constraint!");
        return;
    }
    if (indicators_.size() == indicators_.capacity())
        indicators_.reserve(static_cast<std::size_t>(grown(indicatorCount(), 100)));
    const int32_t row = record.row;
    const int32_t oldPosition = rowPositionInKind_[row];
    const int32_t linearCount = rowCount_ - indicatorCount();
    const int32_t position = indicatorCount();
    indicators_.push_back(record);
    rowKind_[row] = RowKind::Indicator;
    rowPositionInKind_[row] = position;
    indicatorRows_[position] = row;
    isInteger_[record.column] = 1;
    columnLower_[record.column] = 0.0;
    columnUpper_[record.column] = 1.0;
    for (int32_t p = oldPosition + 1; p < linearCount; ++p) {
        linearRows_[p - 1] = linearRows_[p];
        rowPositionInKind_[linearRows_[p - 1]] = p - 1;
    }
    linearRows_[linearCount - 1] = -1;
}

}  // namespace Tarvo
