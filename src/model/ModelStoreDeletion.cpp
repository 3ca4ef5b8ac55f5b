// Deleting rows and columns: clearing one, then compacting every line left unused.
#include <algorithm>

#include "core/Exceptions.h"
#include "model/ModelStore.h"

namespace Tarvo {

namespace {

// Renumbers the kept lines in order: map[old] = new index or -1. Returns the kept count.
int32_t buildKeepMap(const std::vector<int32_t>& uses, int32_t count, std::vector<int32_t>& map) {
    map.assign(static_cast<std::size_t>(count), -1);
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (uses[i] > 0) map[i] = kept++;
    return kept;
}

// Moves the names of kept lines to their new indices and rebuilds the dictionary.
void compactNames(NameIndex& names, const std::vector<int32_t>& map, int32_t kept) {
    const int32_t oldCount = std::min<int32_t>(names.count(), static_cast<int32_t>(map.size()));
    for (int32_t i = 0; i < oldCount; ++i) {
        int32_t target = map[i];
        if (target < 0 || target == i) continue;
        const char* name = names.nameAt(i);
        std::string copy = name ? name : "";
        names.setAt(target, name ? copy.c_str() : nullptr);
    }
    for (int32_t i = kept; i < names.count(); ++i) names.setAt(i, nullptr);
    int32_t newCount = 0;
    for (int32_t i = 0; i < std::min(kept, names.count()); ++i)
        if (names.nameAt(i)) newCount = i + 1;
    names.setCount(newCount);
    names.grow(names.capacity(), true);
}

template <class T>
void compactArray(std::vector<T>& v, const std::vector<int32_t>& map) {
    for (std::size_t i = 0; i < map.size(); ++i)
        if (map[i] >= 0 && static_cast<std::size_t>(map[i]) != i) v[map[i]] = v[i];
}

}  // namespace

void ModelStore::clearColumn(int32_t column) {
    std::vector<int32_t> indicatorRowsOfColumn;
    for (const IndicatorRecord& rec : indicators_)
        if (rec.column == column) indicatorRowsOfColumn.push_back(rec.row);
    if (column < 0 || column >= columnCount_) return;

    columnLower_[column] = 0.0;
    columnUpper_[column] = kStoreInfinity;
    objective_[column] = 0.0;
    isInteger_[column] = 0;
    if (!columnCones_.empty()) columnCones_[column].kind = ConeKind::None;
    columnNames_.remove(column);

    ensureColumnLines();
    matrix_.clearLine(ElementPool::Second, column);
    clearQuadraticColumn(q_, column);
    for (ElementPool& pool : qc_) clearQuadraticColumn(pool, column);

    // The indicator constraints of this binary column go with it. All their rows are
    // cleared before one compaction, so that no row number moves while in use.
    if (!indicatorRowsOfColumn.empty()) {
        for (int32_t row : indicatorRowsOfColumn) clearRow(row);
        compactRows();
    }
}

void ModelStore::clearRow(int32_t row) {
    if (row < 0 || row >= rowCount_) return;
    rowLower_[row] = -kStoreInfinity;
    rowUpper_[row] = kStoreInfinity;
    rowNames_.remove(row);

    ensureRowLines();
    matrix_.clearLine(ElementPool::First, row);
    removeQc(row);
    if (!symMatVariables_.empty()) {
        std::erase_if(symMatCoefficients_,
                      [row](const SymMatCoefficients& block) { return block.row == row; });
    }
    for (std::size_t k = 0; k < indicators_.size(); ++k) {
        if (indicators_[k].row == row) {
            indicators_[k] = indicators_.back();
            indicators_.pop_back();
            break;
        }
    }
}

int32_t ModelStore::compactColumns() {
    const int32_t n = columnCount_;
    std::vector<int32_t> uses(static_cast<std::size_t>(n), 0);
    for (int32_t j = 0; j < n; ++j) {
        uses[j] = (columnLower_[j] != 0.0) + (columnUpper_[j] != kStoreInfinity) +
                  (objective_[j] != 0.0) + (columnNames_.nameAt(j) != nullptr);
    }
    auto countSecond = [&](const ElementPool& pool) {
        for (int32_t s = 0; s < pool.slots; ++s) {
            int32_t c = pool.elements[s].column;
            if (c >= 0 && c < n) ++uses[c];
        }
    };
    countSecond(matrix_);
    countSecond(q_);
    for (const ElementPool& pool : qc_) countSecond(pool);
    for (const IndicatorRecord& rec : indicators_)
        if (rec.column >= 0 && rec.column < n) ++uses[rec.column];

    std::vector<int32_t> map;
    const int32_t kept = buildKeepMap(uses, n, map);
    if (kept == n) return 0;

    compactArray(columnLower_, map);
    compactArray(columnUpper_, map);
    compactArray(objective_, map);
    compactArray(isInteger_, map);
    if (!columnCones_.empty()) compactArray(columnCones_, map);
    for (int32_t j = kept; j < n; ++j) initColumn(j);
    compactNames(columnNames_, map, kept);
    columnCount_ = kept;

    const int32_t counts[2] = {rowCount_, columnCount_};
    const int32_t capacities[2] = {rowCapacity_, columnCapacity_};
    matrix_.repack(nullptr, map.data(), ElementPool::Second, counts, capacities);
    repackQuadratic(q_, map.data());
    for (ElementPool& pool : qc_) repackQuadratic(pool, map.data());

    for (IndicatorRecord& rec : indicators_) rec.column = map[rec.column];
    // A deleted member leaves its set; a set left without members is dropped.
    for (SosSet& set : sosSets_) {
        std::size_t out = 0;
        for (std::size_t m = 0; m < set.members.size(); ++m) {
            int32_t c = set.members[m];
            int32_t target = c >= 0 && c < n ? map[c] : -1;
            if (target < 0) continue;
            set.members[out] = target;
            set.weights[out] = set.weights[m];
            ++out;
        }
        set.members.resize(out);
        set.weights.resize(out);
        set.count = static_cast<int32_t>(out);
    }
    std::erase_if(sosSets_, [](const SosSet& set) { return set.count == 0; });
    return n - kept;
}

int32_t ModelStore::compactRows() {
    const int32_t n = rowCount_;
    std::vector<int32_t> uses(static_cast<std::size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        uses[i] = (rowLower_[i] != -kStoreInfinity) + (rowUpper_[i] != kStoreInfinity) +
                  (rowNames_.nameAt(i) != nullptr);
    }
    for (int32_t s = 0; s < matrix_.slots; ++s) {
        const StoreElement& e = matrix_.elements[s];
        if (e.column >= 0 && e.row >= 0 && e.row < n) ++uses[e.row];
    }
    std::vector<int32_t> map;
    const int32_t kept = buildKeepMap(uses, n, map);
    if (kept == n) return 0;
    int32_t indicatorRowCount = 0;
    for (int32_t i = 0; i < n; ++i) indicatorRowCount += rowKind_[i] == RowKind::Indicator;

    compactArray(rowLower_, map);
    compactArray(rowUpper_, map);
    compactArray(rowKind_, map);
    compactNames(rowNames_, map, kept);

    // The kind lists lose the dropped rows and keep their order.
    auto compactList = [&](std::vector<int32_t>& list, int32_t length) {
        int32_t out = 0;
        for (int32_t p = 0; p < length; ++p) {
            int32_t target = map[list[p]];
            if (target < 0) continue;
            list[out] = target;
            rowPositionInKind_[target] = out;
            ++out;
        }
        for (int32_t p = out; p < length; ++p) list[p] = -1;
        return out;
    };
    // Clearing an indicator row has already dropped its record, so the list lengths come
    // from the row kinds, which still describe every row.
    compactList(indicatorRows_, indicatorRowCount);
    compactList(linearRows_, n - indicatorRowCount);
    // Records of dropped rows (none while the invariants hold) go too.
    std::erase_if(indicators_, [&](const IndicatorRecord& rec) { return map[rec.row] < 0; });
    for (int32_t i = kept; i < n; ++i) {
        rowLower_[i] = -kStoreInfinity;
        rowUpper_[i] = kStoreInfinity;
        rowKind_[i] = RowKind::Linear;
        rowPositionInKind_[i] = -1;
    }
    rowCount_ = kept;

    const int32_t counts[2] = {rowCount_, columnCount_};
    const int32_t capacities[2] = {rowCapacity_, columnCapacity_};
    matrix_.repack(map.data(), nullptr, ElementPool::First, counts, capacities);

    for (IndicatorRecord& rec : indicators_) rec.row = map[rec.row];
    for (int32_t k = qcCount() - 1; k >= 0; --k) {
        if (map[qcRow_[k]] < 0)
            removeQc(qcRow_[k]);
    }
    for (int32_t& row : qcRow_) row = map[row];
    std::erase_if(symMatCoefficients_,
                  [&](const SymMatCoefficients& block) { return map[block.row] < 0; });
    for (SymMatCoefficients& block : symMatCoefficients_) block.row = map[block.row];
    return n - kept;
}

}  // namespace Tarvo
