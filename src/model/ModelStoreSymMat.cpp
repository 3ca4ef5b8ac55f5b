// Symmetric-matrix variables of the store and the per-column cone records.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "core/Exceptions.h"
#include "core/PolledFill.h"
#include "model/ModelStore.h"

namespace Tarvo {

namespace {

constexpr TvxResult kBadRow = -2002;
constexpr TvxResult kBadSymMat = -2006;
constexpr TvxResult kBadSymMatRow = -2007;
constexpr TvxResult kBadSymMatColumn = -2008;

// Checks n (row, column) pairs against a dimension: 0, -2007 or -2008.
TvxResult checkEntries(int32_t dimension, int32_t n, const int32_t* rows, const int32_t* columns,
                       const double* values) {
    if (n > 0 && (rows == nullptr || columns == nullptr || values == nullptr))
        throw ErrorException();
    for (int32_t k = 0; k < n; ++k) {
        if (rows[k] < 0 || rows[k] >= dimension) return kBadSymMatRow;
        if (columns[k] < 0 || columns[k] >= dimension) return kBadSymMatColumn;
    }
    return 0;
}

void sortEntries(std::vector<SymMatEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const SymMatEntry& a, const SymMatEntry& b) {
        return a.j != b.j ? a.j < b.j : a.i < b.i;
    });
}

int32_t integerSquareRoot(int32_t n) {
    int32_t r = static_cast<int32_t>(std::sqrt(static_cast<double>(n)));
    while (int64_t{r} * r > n) --r;
    while (int64_t{r + 1} * (r + 1) <= n) ++r;
    return r;
}

}  // namespace

void ModelStore::addSymMat(int32_t dimension, const char* name) {
    if (dimension == 0) return;
    // The expanded entries must stay countable as 32-bit columns.
    if (dimension < 0 || int64_t{dimension} * dimension > INT32_MAX) throw ErrorException();
    SymMatVariable variable;
    variable.index = symMatCount();
    variable.dimension = dimension;
    variable.objective.assign(static_cast<std::size_t>(dimension) * dimension, 0.0);
    variable.name = name && *name ? name : "M_" + std::to_string(variable.index);
    symMatVariables_.push_back(std::move(variable));
}

void ModelStore::dropSymMatsFrom(int32_t count) {
    if (count >= 0 && count < symMatCount()) symMatVariables_.erase(symMatVariables_.begin() + count, symMatVariables_.end());
}

const SymMatVariable* ModelStore::findSymMat(int32_t index) const {
    return index >= 0 && index < symMatCount() ? &symMatVariables_[index] : nullptr;
}

TvxResult ModelStore::replaceSymMatObj(int32_t matrix, int32_t n, const int32_t* rows,
                                       const int32_t* columns, const double* values) {
    if (matrix < 0 || matrix >= symMatCount()) return kBadSymMat;
    SymMatVariable& variable = symMatVariables_[matrix];
    const int32_t d = variable.dimension;
    if (TvxResult code = checkEntries(d, n, rows, columns, values)) return code;
    std::fill(variable.objective.begin(), variable.objective.end(), 0.0);
    for (int32_t k = 0; k < n; ++k) {
        variable.objective[static_cast<std::size_t>(rows[k]) * d + columns[k]] = values[k];
        variable.objective[static_cast<std::size_t>(columns[k]) * d + rows[k]] = values[k];
    }
    return 0;
}

TvxResult ModelStore::replaceSymMatElements(int32_t row, int32_t matrix, int32_t n,
                                            const int32_t* rows, const int32_t* columns,
                                            const double* values) {
    if (matrix < 0 || matrix >= symMatCount()) return kBadSymMat;
    if (!validLinearRow(row)) return kBadRow;
    if (TvxResult code = checkEntries(symMatVariables_[matrix].dimension, n, rows, columns, values))
        return code;

    auto block = std::find_if(symMatCoefficients_.begin(), symMatCoefficients_.end(),
                              [&](const SymMatCoefficients& b) {
                                  return b.row == row && b.matrix == matrix;
                              });
    if (block == symMatCoefficients_.end()) {
        symMatCoefficients_.push_back(SymMatCoefficients{row, matrix, {}});
        block = symMatCoefficients_.end() - 1;
    }
    if (n <= 0) return 0;
    std::map<std::pair<int32_t, int32_t>, double> entries;
    for (int32_t k = 0; k < n; ++k) {
        entries[{rows[k], columns[k]}] = values[k];
        if (rows[k] != columns[k]) entries[{columns[k], rows[k]}] = values[k];
    }
    block->entries.clear();
    for (const auto& [key, value] : entries) block->entries.push_back({key.first, key.second, value});
    sortEntries(block->entries);
    return 0;
}

void ModelStore::setColumnCone(int32_t column, const ColumnCone& record) {
    if (column < 0 || column >= columnCount_) return;
    if (columnCones_.empty()) resetColumnCones(false);
    columnCones_[column] = record;
}

void ModelStore::resetColumnCones(bool reset) {
    if (columnCones_.empty() || reset) {
        const size_t n = static_cast<std::size_t>(std::max(columnCapacity_, columnCount_));
        columnCones_.clear();
        columnCones_.reserve(n);
        fillPolled(columnCones_, n, ColumnCone{});
    }
}

void ModelStore::countColumnKinds(int32_t& kind0, int32_t& kind1, int32_t& kind2,
                                  int32_t& kind3) const {
    kind0 = kind1 = kind2 = kind3 = 0;
    if (columnCones_.empty()) {
        kind0 = columnCount_;
    } else {
        for (int32_t j = 0; j < columnCount_; ++j) {
            switch (columnCones_[j].kind) {
                case ConeKind::None: ++kind0; break;
                case ConeKind::Quadratic: ++kind1; break;
                case ConeKind::RotatedQuadratic: ++kind2; break;
                case ConeKind::SymMatEntry: ++kind3; break;
                default: throw ErrorException();
            }
        }
    }
    kind3 += symMatCount();
}

bool ModelStore::hasNoConeColumns() const {
    int32_t k0, k1, k2, k3;
    countColumnKinds(k0, k1, k2, k3);
    return k1 == 0 && k2 == 0 && k3 == 0;
}

void ModelStore::expandSymMats() {
    expandedColumnCount_ = 0;
    if (symMatVariables_.empty()) return;
    const int32_t m = columnCount_;
    int64_t total = 0;
    for (const SymMatVariable& v : symMatVariables_) total += int64_t{v.dimension} * v.dimension;
    if (total + m > INT32_MAX) throw ErrorException();
    resetColumnCones(false);

    std::vector<int32_t> start;
    int32_t offset = 0;
    for (int32_t b = 0; b < symMatCount(); ++b) {
        const SymMatVariable& v = symMatVariables_[b];
        start.push_back(offset);
        const int32_t d = v.dimension;
        for (int32_t e = 0; e < d; ++e) {
            for (int32_t c = 0; c < d; ++c) {
                std::string name = e == 0 && c == 0 ? v.name
                                                    : v.name + "_(" + std::to_string(e) + "," +
                                                          std::to_string(c) + ")";
                addColumn(0, nullptr, nullptr, -kStoreInfinity, kStoreInfinity,
                          v.objective[static_cast<std::size_t>(e) * d + c], name.c_str(), false,
                          false);
                setColumnCone(columnCount_ - 1, ColumnCone{ConeKind::SymMatEntry, b, e, c});
                ++expandedColumnCount_;
            }
        }
        offset += d * d;
    }
    for (const SymMatCoefficients& block : symMatCoefficients_) {
        const int32_t d = symMatVariables_[block.matrix].dimension;
        for (const SymMatEntry& entry : block.entries)
            setElement(block.row, m + start[block.matrix] + d * entry.i + entry.j, entry.value);
    }
    symMatVariables_.clear();
    symMatCoefficients_.clear();
}

// Rebuilds the matrix variables and their coefficient blocks from the kind-3 columns.
void ModelStore::foldScan(const CompressedSparseMatrix* rowMatrix) {
    if (columnCones_.empty()) return;
    struct Member {
        int32_t group = -1;
        int32_t e = 0, c = 0;
    };
    std::vector<Member> members(static_cast<std::size_t>(columnCount_));
    std::vector<std::vector<int32_t>> groups;
    for (int32_t j = 0; j < columnCount_; ++j) {
        const ColumnCone& cone = columnCones_[j];
        if (cone.kind < ConeKind::None || cone.kind > ConeKind::SymMatEntry) throw ErrorException();
        if (cone.kind != ConeKind::SymMatEntry) continue;
        if (groups.empty() || (cone.position == 0 && cone.position2 == 0)) groups.emplace_back();
        groups.back().push_back(j);
        members[j] = {static_cast<int32_t>(groups.size()) - 1, cone.position, cone.position2};
    }

    // Every group has at least one column, so each gets a variable of dimension >= 1.
    const int32_t firstMatrix = symMatCount();
    std::vector<int32_t> dimension;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        dimension.push_back(integerSquareRoot(static_cast<int32_t>(groups[g].size())));
        addSymMat(dimension[g], columnName(groups[g].front()));
    }
    auto inside = [&](const Member& m) {
        return m.e >= 0 && m.c >= 0 && m.e < dimension[m.group] && m.c < dimension[m.group];
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        SymMatVariable& v = symMatVariables_[firstMatrix + g];
        for (int32_t j : groups[g]) {
            const Member& m = members[j];
            if (!inside(m)) continue;
            v.objective[static_cast<std::size_t>(m.e) * dimension[g] + m.c] = objective_[j];
            v.objective[static_cast<std::size_t>(m.c) * dimension[g] + m.e] = objective_[j];
        }
    }

    auto emit = [&](int32_t row, int32_t group, std::vector<SymMatEntry>& entries) {
        if (entries.empty()) return;
        sortEntries(entries);
        symMatCoefficients_.push_back(SymMatCoefficients{row, firstMatrix + group, entries});
        entries.clear();
    };
    if (rowMatrix && rowMatrix->numColumns == rowCount_ && rowMatrix->numRows == columnCount_) {
        std::vector<SymMatEntry> entries;
        for (int32_t k = 0; k < rowCount_; ++k) {
            int32_t current = -1;
            for (int32_t e = rowMatrix->columnStarts[k]; e < rowMatrix->columnStarts[k + 1]; ++e) {
                const int32_t column = rowMatrix->rowIndices[e];
                if (column < 0 || column >= columnCount_) continue;
                const Member& m = members[column];
                if (m.group < 0 || !inside(m)) continue;
                if (m.group != current) {
                    if (current >= 0) emit(k, current, entries);
                    current = m.group;
                }
                entries.push_back({m.e, m.c, rowMatrix->values[e]});
            }
            if (current >= 0) emit(k, current, entries);
        }
    } else {
        // The non-zero elements of each row in each matrix's columns, row by row.
        ensureRowLines();
        std::vector<std::vector<SymMatEntry>> byGroup(groups.size());
        for (int32_t k = 0; k < rowCount_; ++k) {
            matrix_.forEachInLine(ElementPool::First, k, [&](int32_t, const StoreElement& el) {
                const Member& m = members[el.column];
                if (m.group >= 0 && inside(m) && el.value != 0.0)
                    byGroup[m.group].push_back({m.e, m.c, el.value});
            });
            for (std::size_t g = 0; g < groups.size(); ++g)
                emit(k, static_cast<int32_t>(g), byGroup[g]);
        }
    }
}

void ModelStore::foldSymMatColumns(const CompressedSparseMatrix* rowMatrix) {
    if (expandedColumnCount_ == 0) return;
    if (symMatVariables_.empty()) foldScan(rowMatrix);
    const int32_t first = std::max(0, columnCount_ - expandedColumnCount_);
    for (int32_t j = first; j < columnCount_; ++j) clearColumn(j);
    compactColumns();
    expandedColumnCount_ = 0;
}

}  // namespace Tarvo
