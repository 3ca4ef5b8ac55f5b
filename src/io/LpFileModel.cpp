#include "io/LpFileModel.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/Exceptions.h"
#include "io/FileStreams.h"

namespace Tarvo {

namespace {

constexpr int32_t kMaxNameLength = 100;
// A ranged row is written twice, the second time with "_low" appended.
constexpr int32_t kMaxRangedNameLength = 96;

bool isNameCharacter(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::strchr("\"!#$%&(),.;?@_'`{|}~", c) != nullptr && c != '\0';
}

// Words that the reader would take for something else than a name.
bool isReservedName(const char* name) {
    static const char* const kReserved[] = {"free", "inf",     "infinity", "st",
                                            "st.",  "s.t.",    "subject",  "such"};
    for (const char* word : kReserved)
        if (strcasecmp(name, word) == 0) return true;
    return LpFileModel::keywordKind(name) != 0;
}

std::vector<std::string> numberedNames(const char* prefix, int32_t count) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) names.push_back(prefix + std::to_string(k));
    return names;
}

std::vector<const char*> pointersOf(const std::vector<std::string>& names) {
    std::vector<const char*> pointers;
    pointers.reserve(names.size());
    for (const std::string& name : names) pointers.push_back(name.c_str());
    return pointers;
}

}  // namespace

void assignCString(std::string& field, const char* text) {
    field = text ? text : "";
}

LpFileModel::LpFileModel() = default;

LpFileModel::~LpFileModel() = default;

int32_t LpFileModel::keywordKind(const std::string& token) {
    static const struct {
        const char* word;
        int32_t kind;
    } kWords[] = {{"bound", 1},    {"bounds", 1},   {"integer", 2},  {"integers", 2},
                  {"general", 2},  {"generals", 2}, {"gen", 2},      {"binary", 3},
                  {"binaries", 3}, {"bin", 3},      {"semi", 4},     {"semis", 4},
                  {"semi-continuous", 4},           {"sos", 5},      {"end", 6}};
    if (token.size() > 15) return 0;
    for (const auto& entry : kWords)
        if (strcasecmp(token.c_str(), entry.word) == 0) return entry.kind;
    return 0;
}

void LpFileModel::releaseProblem() {
    columnMatrix_.reset();
    rowMatrix_.reset();
    rowLower_.clear();
    rowUpper_.clear();
    columnLower_.clear();
    columnUpper_.clear();
    rowSenses_.clear();
    objectives_[0].clear();
    objectives_[1].clear();
    objectiveCount_ = 0;
    objectiveConstants_[0] = objectiveConstants_[1] = 0.0;
    columnTypes_.clear();
    sosSets_.clear();
    problemName_.clear();
}

void LpFileModel::loadProblem(const CompressedSparseMatrix& columnMatrix, const double* columnLower,
                              const double* columnUpper, const double* objective,
                              const uint8_t* columnTypes, const double* rowLower,
                              const double* rowUpper) {
    const double* objectives[1] = {objective};
    loadProblem(columnMatrix, columnLower, columnUpper, objectives, 1, columnTypes, rowLower,
                rowUpper);
}

void LpFileModel::loadProblem(const CompressedSparseMatrix& columnMatrix, const double* columnLower,
                              const double* columnUpper, const double* const* objectives,
                              int32_t objectiveCount, const uint8_t* columnTypes,
                              const double* rowLower, const double* rowUpper) {
    if (objectiveCount < 0 || objectiveCount > 2 || columnMatrix.numRows < 0 ||
        columnMatrix.numColumns < 0)
        throw ErrorException();
    // Build everything first so that a failure leaves the model as it was.
    auto rowMatrix = CompressedSparseMatrix::transpose(columnMatrix);
    const size_t n = static_cast<size_t>(columnMatrix.numColumns);
    const size_t m = static_cast<size_t>(columnMatrix.numRows);
    auto copyOr = [](const double* source, size_t count, double fill) {
        return source ? std::vector<double>(source, source + count)
                      : std::vector<double>(count, fill);
    };
    std::vector<double> cl = copyOr(columnLower, n, 0.0);
    std::vector<double> cu = copyOr(columnUpper, n, infinity_);
    std::vector<double> rl = copyOr(rowLower, m, -infinity_);
    std::vector<double> ru = copyOr(rowUpper, m, infinity_);
    std::vector<double> objs[2];
    for (int32_t k = 0; k < objectiveCount; ++k) objs[k] = copyOr(objectives[k], n, 0.0);
    std::vector<uint8_t> types;
    if (columnTypes) types.assign(columnTypes, columnTypes + n);

    releaseProblem();
    rowMatrix_ = std::move(rowMatrix);
    rows_ = columnMatrix.numRows;
    columns_ = columnMatrix.numColumns;
    terms_ = columnMatrix.numNonzeros;
    columnLower_ = std::move(cl);
    columnUpper_ = std::move(cu);
    rowLower_ = std::move(rl);
    rowUpper_ = std::move(ru);
    for (int32_t k = 0; k < objectiveCount; ++k) objectives_[k] = std::move(objs[k]);
    objectiveCount_ = objectiveCount;
    columnTypes_ = std::move(types);

    if (!names_[RowList].empty() && names_[RowList].size() != m + 1) {
        retireNames(RowList);
        retireObjectiveNames();
    }
    if (!names_[ColumnList].empty() && names_[ColumnList].size() != n) retireNames(ColumnList);
}

const char* LpFileModel::rowSenses() {
    if (rowSenses_.size() != static_cast<size_t>(rows_) + 1) {
        rowSenses_.assign(static_cast<size_t>(rows_) + 1, '\0');
        for (int32_t i = 0; i < rows_; ++i) {
            const double l = rowLower_[i], u = rowUpper_[i];
            const bool hasLower = l > -infinity_, hasUpper = u < infinity_;
            if (hasLower && hasUpper)
                rowSenses_[i] = l == u ? 'E' : 'R';
            else if (hasLower)
                rowSenses_[i] = 'G';
            else
                rowSenses_[i] = hasUpper ? 'L' : 'N';
        }
    }
    return rowSenses_.data();
}

const CompressedSparseMatrix* LpFileModel::columnMatrix() {
    if (!columnMatrix_ && rowMatrix_)
        columnMatrix_ = CompressedSparseMatrix::transpose(*rowMatrix_);
    return columnMatrix_.get();
}

const char* LpFileModel::rowName(int32_t i) const {
    if (i == rows_) return objectiveNames_[0].empty() ? nullptr : objectiveNames_[0].c_str();
    if (i < 0 || i > rows_ || static_cast<size_t>(i) >= names_[RowList].size()) return nullptr;
    return names_[RowList][i].c_str();
}

const char* LpFileModel::columnName(int32_t j) const {
    if (j < 0 || j >= columns_ || static_cast<size_t>(j) >= names_[ColumnList].size())
        return nullptr;
    return names_[ColumnList][j].c_str();
}

// ---- name rules

int32_t LpFileModel::checkNames(const char* const* names, int32_t count, bool areRows) {
    if (areRows && count != rows_ + 1) throw FormatException();
    if (!names || count <= 0) return count == 0 ? 0 : 5;
    const char* senses = areRows ? rowSenses() : nullptr;
    int32_t result = 0;
    for (int32_t k = 0; k < count; ++k) {
        const char* name = names[k];
        int32_t code = 0;
        if (!name || name[0] == '\0') {
            code = 5;
        } else {
            const size_t length = std::strlen(name);
            const bool ranged = areRows && k < rows_ && senses[k] == 'R';
            const size_t limit = ranged ? kMaxRangedNameLength : kMaxNameLength;
            if (length > limit) {
                code = 1;
            } else if ((name[0] >= '0' && name[0] <= '9') ||
                       (name[0] == '.' && name[1] >= '0' && name[1] <= '9')) {
                // A leading digit, or a point and a digit, begins a number in LP text.
                code = 2;
            } else {
                for (size_t c = 0; c < length && code == 0; ++c)
                    if (!isNameCharacter(static_cast<unsigned char>(name[c]))) code = 3;
                if (code == 0 && isReservedName(name)) code = 4;
            }
        }
        if (code != 0) result = code;
    }
    return result;
}

LpFileModel::RowNaming LpFileModel::setNames(const char* const* rowNames, const char* const* columnNames) {
    RowNaming naming = RowNaming::AsGiven;
    if (rowNames) {
        if (checkNames(rowNames, rows_ + 1, true) != 0) {
            std::fputs(
                "WARNING: Row names are not valid for LP file -- will use default row names.\n",
                stdout);
            useDefaultRowNames();
            naming = RowNaming::Invalid;
        } else {
            retireNames(RowList);
            buildNameIndex(rowNames, rows_ + 1, RowList);
            objectiveNames_[0] = rowNames[rows_];
            bool useDefaults = names_[RowList].size() < static_cast<size_t>(rows_) + 1;
            if (!useDefaults) {
                const char* senses = rowSenses();
                for (int32_t i = 0; i < rows_; ++i) {
                    if (senses[i] != 'R') continue;
                    const std::string low = names_[RowList][i] + "_low";
                    if (findName(low.c_str(), RowList) >= 0) {
                        useDefaults = true;
                        break;
                    }
                }
            }
            if (useDefaults) {
                useDefaultRowNames();
                naming = RowNaming::Clash;
            }
        }
    } else if (objectiveNames_[0].empty()) {
        objectiveNames_[0] = "obj";
    }
    if (columnNames) {
        if (checkNames(columnNames, columns_, false) != 0) {
            std::fputs(
                "WARNING: Column names are not valid for LP file -- will use default column "
                "names.\n",
                stdout);
            useDefaultColumnNames();
        } else {
            retireNames(ColumnList);
            buildNameIndex(columnNames, columns_, ColumnList);
            if (names_[ColumnList].size() < static_cast<size_t>(columns_)) useDefaultColumnNames();
        }
    }
    return naming;
}

void LpFileModel::retireObjectiveNames() {
    objectiveNames_[0].clear();
    objectiveNames_[1].clear();
}

void LpFileModel::useDefaultRowNames() {
    retireNames(RowList);
    retireObjectiveNames();
    std::vector<std::string> names = numberedNames("c", rows_);
    names.push_back("obj");
    buildNameIndex(pointersOf(names).data(), rows_ + 1, RowList);
    objectiveNames_[0] = "obj";
}

void LpFileModel::useDefaultColumnNames() {
    retireNames(ColumnList);
    std::vector<std::string> names = numberedNames("x", columns_);
    buildNameIndex(pointersOf(names).data(), columns_, ColumnList);
}

void LpFileModel::retireNames(NameList list) {
    previousNames_[list] = std::move(names_[list]);
    names_[list].clear();
    tables_[list] = NameTable();
}

// ---- name index

uint32_t LpFileModel::homeSlot(const char* name, size_t tableSize) const {
    uint32_t sum = 0;
    for (size_t i = 0; name[i] != '\0'; ++i)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(name[i]))) *
               kHashWeights[i % kHashWeightCount];
    const int64_t value = static_cast<int32_t>(sum);
    const uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
    return static_cast<uint32_t>(magnitude % tableSize);
}

void LpFileModel::buildNameIndex(const char* const* names, int32_t count, NameList list) {
    names_[list].clear();
    tables_[list] = NameTable();
    if (count <= 0 || !names) return;
    const int64_t slotCount = 4 * static_cast<int64_t>(count);
    if (slotCount > INT32_MAX) throw FormatException();
    NameTable& table = tables_[list];
    table.slots.assign(static_cast<size_t>(slotCount), HashRecord());
    std::vector<uint32_t> home(static_cast<size_t>(count));
    std::vector<uint8_t> claimed(static_cast<size_t>(count), 0);
    // First pass: every name whose home slot is still free claims it.
    for (int32_t k = 0; k < count; ++k) {
        const char* name = names[k] ? names[k] : "";
        home[k] = homeSlot(name, table.slots.size());
        if (table.slots[home[k]].entry == -1) {
            table.slots[home[k]].entry = k;
            claimed[k] = 1;
        }
    }
    // Second pass, in order: a name that claimed its slot is new; the others follow their
    // chain, are dropped when equal to a name already listed and are linked otherwise.
    std::vector<std::string>& listNames = names_[list];
    listNames.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const char* name = names[k] ? names[k] : "";
        const int32_t index = static_cast<int32_t>(listNames.size());
        if (claimed[k]) {
            table.slots[home[k]].entry = index;
            listNames.emplace_back(name);
            continue;
        }
        int32_t slot = static_cast<int32_t>(home[k]);
        bool duplicate = false;
        while (true) {
            if (listNames[table.slots[slot].entry] == name) {
                duplicate = true;
                break;
            }
            if (table.slots[slot].next == -1) break;
            slot = table.slots[slot].next;
        }
        if (duplicate) continue;
        while (table.cursor < slotCount && table.slots[table.cursor].entry != -1) ++table.cursor;
        if (table.cursor >= slotCount) throw FormatException();
        table.slots[slot].next = table.cursor;
        table.slots[table.cursor].entry = index;
        listNames.emplace_back(name);
    }
}

int32_t LpFileModel::findName(const char* name, NameList list) const {
    const NameTable& table = tables_[list];
    if (!name || table.slots.empty()) return -1;
    for (int32_t slot = static_cast<int32_t>(homeSlot(name, table.slots.size())); slot != -1;
         slot = table.slots[slot].next) {
        const int32_t entry = table.slots[slot].entry;
        if (entry >= 0 && names_[list][entry] == name) return entry;
    }
    return -1;
}

bool LpFileModel::linkIntoTable(NameList list, int32_t index) {
    NameTable& table = tables_[list];
    if (table.slots.empty()) return false;
    const int32_t size = static_cast<int32_t>(table.slots.size());
    int32_t slot = static_cast<int32_t>(homeSlot(names_[list][index].c_str(), table.slots.size()));
    if (table.slots[slot].entry == -1) {
        table.slots[slot].entry = index;
        return true;
    }
    while (table.slots[slot].next != -1) slot = table.slots[slot].next;
    // The scan for a free slot goes round the table once from where the last one stopped.
    for (int32_t tried = 0; tried < size; ++tried) {
        if (table.cursor >= size) table.cursor = 0;
        if (table.slots[table.cursor].entry == -1) {
            table.slots[slot].next = table.cursor;
            table.slots[table.cursor].entry = index;
            return true;
        }
        ++table.cursor;
    }
    return false;
}

void LpFileModel::rebuildTable(NameList list, int64_t slotCount) {
    if (slotCount > INT32_MAX) throw FormatException();
    tables_[list] = NameTable();
    tables_[list].slots.assign(static_cast<size_t>(slotCount), HashRecord());
    for (int32_t k = 0; k < static_cast<int32_t>(names_[list].size()); ++k)
        if (!linkIntoTable(list, k)) throw FormatException();
}

int32_t LpFileModel::addName(const char* name, NameList list) {
    const int32_t index = static_cast<int32_t>(names_[list].size());
    if (index == INT32_MAX) throw FormatException();
    names_[list].emplace_back(name ? name : "");
    // A full table grows to four slots per name, as a freshly built one has.
    if (!linkIntoTable(list, index)) {
        try {
            rebuildTable(list, 4 * static_cast<int64_t>(index + 1));
        } catch (...) {
            names_[list].pop_back();
            throw;
        }
    }
    return index;
}

}  // namespace Tarvo
