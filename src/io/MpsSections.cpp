// The sections after SOS: quadratic objective, quadratic constraints, indicators and cones.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/Exceptions.h"
#include "io/MpsCardReader.h"
#include "io/MpsFileModel.h"
#include "model/ModelStore.h"
#include "core/SortHelpers.h"

namespace Tarvo {

namespace {

constexpr int kRows = MpsFileModel::kRowNames;
constexpr int kColumns = MpsFileModel::kColumnNames;

void ensureIndex(MpsFileModel& model, int which) {
    if (!model.nameIndex[which].built()) model.buildNameIndex(which);
}

// A columns x columns matrix from (row, column, value) entries, placed column by column in the
// order given (repeated positions stay separate entries).
std::unique_ptr<CompressedSparseMatrix> matrixFromEntries(int32_t columns, const std::vector<int32_t>& rows,
                                                          const std::vector<int32_t>& cols,
                                                          const std::vector<double>& values) {
    std::vector<int32_t> starts(static_cast<size_t>(columns) + 1, 0);
    for (int32_t c : cols) ++starts[static_cast<size_t>(c) + 1];
    for (size_t j = 0; j < static_cast<size_t>(columns); ++j) starts[j + 1] += starts[j];
    std::vector<int32_t> next(starts.begin(), starts.end() - 1);
    std::vector<int32_t> rowIndices(rows.size());
    std::vector<double> placed(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        const int32_t at = next[static_cast<size_t>(cols[k])]++;
        rowIndices[static_cast<size_t>(at)] = rows[k];
        placed[static_cast<size_t>(at)] = values[k];
    }
    return CompressedSparseMatrix::fromArrays(columns, columns, static_cast<int32_t>(rows.size()),
                                              placed.data(), rowIndices.data(), starts.data());
}

// Fails the read of `section` ("QUADOBJ", "QCMATRIX", ...) where a section that cannot follow
// it stands, naming the line.
[[noreturn]] void refuseStop(MpsFileModel& model, const char* section) {
    const char* shown = std::strcmp(section, "INDICATORS") == 0 ? "INDICATOR"
                        : std::strcmp(section, "CSECTION") == 0 ? "CONIC"
                                                                 : section;
    failMpsRead(model, std::string("Failed to process ") + shown + " section (" +
                           model.cardReader->describeStop(mpsSectionsAfter(section)) + ").");
}

// Fails the read of a section, naming the current line and the reason.
[[noreturn]] void refuseLineOf(MpsFileModel& model, const char* section, const std::string& reason) {
    failMpsRead(model, std::string("Failed to process ") + section + " section (line " +
                           std::to_string(model.cardReader->lineNumber()) + ": " + reason + ").");
}

// Notes a nonzero entry of magnitude smallElement or less of a quadratic section (one whose
// text is below the smallest double too), which the caller drops.
void noteTinyEntry(MpsFileModel& model, const char* section) {
    const MpsCardReader& reader = *model.cardReader;
    if (reader.value == 0.0 && !reader.valueBelowRange) return;
    model.tinyEntries.add([&] {
        char text[32];
        const std::string value = reader.valueBelowRange
                                      ? reader.belowRangeText
                                      : std::string(text, std::to_chars(text, text + sizeof text, reader.value).ptr);
        return "line " + std::to_string(reader.lineNumber()) + ": " + value + " in " + section + " for columns [" +
               reader.columnName + "] and [" + reader.rowName + "]";
    });
}

}  // namespace

int32_t readQuadraticObjective(MpsFileModel& model) {
    MpsCardReader& reader = *model.cardReader;
    ensureIndex(model, kColumns);
    const int sectionCode = reader.section;
    const int32_t columns = model.numberColumns > 0 ? model.numberColumns : model.nameCount(kColumns);
    // Entries of the lower triangle, by their column (the smaller index), in file order.
    std::vector<int32_t> triangleRows, triangleColumns;
    std::vector<double> triangleValues;
    // A line that cannot be read is refused: without its entry the objective is another one.
    const char* section = sectionCode == MpsSection::QuadObj ? "QUADOBJ" : "QMATRIX";
    auto refuseLine = [&](const std::string& reason) { refuseLineOf(model, section, reason); };
    while (reader.nextField() == sectionCode) {
        if (reader.mpsType != MpsType::Data) refuseLine("fields missing");
        if (!(std::fabs(reader.value) > model.smallElement)) {
            noteTinyEntry(model, section);
            continue;
        }
        if (!(std::fabs(reader.value) < kStoreInfinity)) refuseLine("an entry of the largest double (1.8e308)");
        const int32_t i = model.findName(reader.columnName, kColumns);
        const int32_t j = model.findName(reader.rowName, kColumns);
        if (i < 0 || j < 0) refuseLine("undefined column [" + (i < 0 ? reader.columnName : reader.rowName) + "]");
        triangleColumns.push_back(std::min(i, j));
        triangleRows.push_back(std::max(i, j));
        triangleValues.push_back(reader.value);
    }
    switch (reader.section) {
        case MpsSection::Endata:
        case MpsSection::CSection:
        case MpsSection::QcMatrix:
        case MpsSection::Indicators: break;
        default: refuseStop(model, section);
    }
    if (triangleValues.empty()) return 0;

    // Repeats of one position average with what is there (QMATRIX lists both (i, j) and (j, i)).
    auto triangle = matrixFromEntries(columns, triangleRows, triangleColumns, triangleValues);
    std::vector<int32_t> lastSeen(static_cast<size_t>(columns), -1);
    std::vector<int32_t> positionOf(static_cast<size_t>(columns), 0);
    std::vector<int32_t> rows, cols;
    std::vector<double> values;
    for (int32_t c = 0; c < columns; ++c) {
        const size_t first = rows.size();
        for (int32_t k = triangle->columnStarts[static_cast<size_t>(c)];
             k < triangle->columnStarts[static_cast<size_t>(c) + 1]; ++k) {
            const int32_t r = triangle->rowIndices[static_cast<size_t>(k)];
            const double v = triangle->values[static_cast<size_t>(k)];
            if (lastSeen[static_cast<size_t>(r)] == c) {
                double& held = values[static_cast<size_t>(positionOf[static_cast<size_t>(r)])];
                held = (held + v) / 2;
            } else {
                lastSeen[static_cast<size_t>(r)] = c;
                positionOf[static_cast<size_t>(r)] = static_cast<int32_t>(rows.size());
                rows.push_back(r);
                cols.push_back(c);
                values.push_back(v);
            }
        }
        // Entries that average to exactly zero go.
        size_t keep = first;
        for (size_t k = first; k < rows.size(); ++k) {
            if (values[k] == 0.0) continue;
            rows[keep] = rows[k];
            cols[keep] = cols[k];
            values[keep] = values[k];
            ++keep;
        }
        rows.resize(keep);
        cols.resize(keep);
        values.resize(keep);
    }
    if (values.empty()) return 0;

    // The full symmetric matrix: every off-diagonal entry in both triangles, rows ascending.
    std::vector<int32_t> fullRows, fullCols;
    std::vector<double> fullValues;
    fullRows.reserve(2 * rows.size());
    fullCols.reserve(2 * rows.size());
    fullValues.reserve(2 * rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        fullRows.push_back(rows[k]);
        fullCols.push_back(cols[k]);
        fullValues.push_back(values[k]);
        if (rows[k] != cols[k]) {
            fullRows.push_back(cols[k]);
            fullCols.push_back(rows[k]);
            fullValues.push_back(values[k]);
        }
    }
    auto full = matrixFromEntries(columns, fullRows, fullCols, fullValues);
    std::vector<IndexValuePair> pairs;
    for (int32_t c = 0; c < columns; ++c) {
        const int32_t begin = full->columnStarts[static_cast<size_t>(c)];
        const int32_t end = full->columnStarts[static_cast<size_t>(c) + 1];
        pairs.resize(static_cast<size_t>(end - begin));
        for (int32_t k = begin; k < end; ++k)
            pairs[static_cast<size_t>(k - begin)] = {full->rowIndices[static_cast<size_t>(k)],
                                                     full->values[static_cast<size_t>(k)]};
        pdqsortIndexValuePairs(pairs.data(), pairs.data() + pairs.size());
        for (int32_t k = begin; k < end; ++k) {
            full->rowIndices[static_cast<size_t>(k)] = pairs[static_cast<size_t>(k - begin)].key;
            full->values[static_cast<size_t>(k)] = pairs[static_cast<size_t>(k - begin)].value;
        }
    }
    model.quadraticObjective = std::move(full);
    return 0;
}

int32_t readQuadraticConstraints(MpsFileModel& model) {
    MpsCardReader& reader = *model.cardReader;
    ensureIndex(model, kRows);
    ensureIndex(model, kColumns);
    const int32_t columns = model.numberColumns > 0 ? model.numberColumns : model.nameCount(kColumns);
    const int32_t constraintRows = static_cast<int32_t>(model.rowLower.size());
    std::vector<int32_t> rows, cols;
    std::vector<double> values;
    int32_t blockRow = -1;
    auto closeBlock = [&] {
        if (blockRow >= 0 && !values.empty()) {
            model.quadraticRows.push_back(blockRow);
            model.quadraticMatrices.push_back(matrixFromEntries(columns, rows, cols, values));
        }
        rows.clear();
        cols.clear();
        values.clear();
    };
    // Any faulty line fails the read (the caller takes no count): it is refused at once, naming
    // the line.
    auto refuseLine = [&](const std::string& reason) { refuseLineOf(model, "QCMATRIX", reason); };
    // The reader stands on the first block's header.
    for (;;) {
        if (reader.headerLine && reader.section == MpsSection::QcMatrix) {
            closeBlock();
            blockRow = model.findName(reader.rowName, kRows);
            // A block must name a constraint row: its entries cannot be placed otherwise.
            if (blockRow < 0 || blockRow >= constraintRows)
                refuseLine(reader.rowName.empty() ? std::string("the block names no row")
                           : blockRow < 0         ? "undefined row [" + reader.rowName + "]"
                                                  : "[" + reader.rowName + "] is no constraint row");
        } else if (reader.mpsType != MpsType::Data) {
            refuseLine("fields missing");
        } else if (!(std::fabs(reader.value) > model.smallElement)) {
            noteTinyEntry(model, "QCMATRIX");
        } else {
            const int32_t i = model.findName(reader.columnName, kColumns);
            const int32_t j = model.findName(reader.rowName, kColumns);
            if (i >= 0) {
                if (j < 0) {
                    refuseLine("undefined column [" + reader.rowName + "]");
                } else {
                    rows.push_back(i);
                    cols.push_back(j);
                    values.push_back(reader.value);
                }
            }
        }
        if (reader.nextField() != MpsSection::QcMatrix) break;
    }
    closeBlock();
    switch (reader.section) {
        case MpsSection::Endata:
        case MpsSection::CSection:
        case MpsSection::Indicators: break;
        default: refuseStop(model, "QCMATRIX");
    }
    return 0;
}

int32_t readIndicators(MpsFileModel& model) {
    MpsCardReader& reader = *model.cardReader;
    ensureIndex(model, kRows);
    ensureIndex(model, kColumns);
    const int32_t constraintRows = static_cast<int32_t>(model.rowLower.size());
    std::vector<IndicatorRecord> records;
    auto refuseLine = [&](const std::string& reason) { refuseLineOf(model, "INDICATOR", reason); };
    while (reader.nextField() == MpsSection::Indicators) {
        // Unknown rows or columns are refused rather than silently dropping a constraint.
        const int32_t row = model.findName(reader.columnName, kRows);
        if (row < 0 || row >= constraintRows)
            refuseLine(row < 0 ? "undefined row [" + reader.columnName + "]"
                               : "[" + reader.columnName + "] is no constraint row");
        if (reader.rowName.empty()) refuseLine("no binary column after the row");
        const int32_t column = model.findName(reader.rowName, kColumns);
        if (column < 0) refuseLine("undefined column [" + reader.rowName + "]");
        IndicatorRecord record;
        record.row = row;
        record.column = column;
        const bool hasValue = reader.mpsType == MpsType::Data && reader.value != kMpsNoValue;
        record.value = (!hasValue || reader.value != 0.0) ? 1 : 0;
        records.push_back(record);
    }
    if (reader.section != MpsSection::Endata && reader.section != MpsSection::CSection)
        refuseStop(model, "INDICATORS");
    if (records.empty()) return 0;
    const size_t columns = model.columnLower.size();
    if (model.integerType.empty()) model.integerType.assign(columns, 0);
    for (const IndicatorRecord& record : records) {
        const size_t j = static_cast<size_t>(record.column);
        model.integerType[j] = 1;
        model.columnLower[j] = 0.0;
        model.columnUpper[j] = 1.0;
    }
    model.indicators.insert(model.indicators.end(), records.begin(), records.end());
    return 0;
}

namespace {

// The kind of the cone a CSECTION header line opens: 1 quadratic, 2 rotated quadratic, 0 for
// a line that names another kind, a parameter that is not a number of at least 0, or more
// fields. The fields after the keyword are the cone's name, its parameter and its kind, the
// last two optional (a cone without a kind is quadratic).
int32_t headerConeKind(MpsCardReader& reader, std::string& reason) {
    const std::string_view line(reader.card(), reader.endOfLine());
    std::vector<std::string_view> fields;
    for (size_t p = 0; p < line.size();) {
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        size_t q = p;
        while (q < line.size() && line[q] != ' ' && line[q] != '\t') ++q;
        if (q > p) fields.push_back(line.substr(p, q - p));
        p = q;
    }
    auto kindOf = [](std::string_view word) { return word == "QUAD" ? 1 : word == "RQUAD" ? 2 : 0; };
    auto parameterOk = [&](std::string_view text) {
        double value = 0.0;
        if (!reader.parseNumber(text.data(), text.data() + text.size(), value)) {
            reason = "cone parameter [" + std::string(text) + "] is not a number";
            return false;
        }
        if (value < 0.0) {
            reason = "negative cone parameter [" + std::string(text) + "]";
            return false;
        }
        return true;
    };
    switch (fields.size()) {
        case 1:
        case 2: return 1;
        case 3:
            if (const int32_t kind = kindOf(fields[2])) return kind;
            return parameterOk(fields[2]) ? 1 : 0;
        case 4:
            if (!parameterOk(fields[2])) return 0;
            if (const int32_t kind = kindOf(fields[3])) return kind;
            reason = "unknown cone kind [" + std::string(fields[3]) + "] (QUAD or RQUAD)";
            return 0;
        default: reason = "more fields than a cone's name, parameter and kind"; return 0;
    }
}

}  // namespace

int32_t readCones(MpsFileModel& model) {
    MpsCardReader& reader = *model.cardReader;
    ensureIndex(model, kColumns);
    std::vector<int32_t> starts, members, types;
    // A record that cannot be read is refused, naming its line: a cone of another kind or
    // without a member is another model.
    auto refuseLine = [&](const std::string& reason) { refuseLineOf(model, "CONIC", reason); };
    bool open = false;
    int64_t coneLine = 0;  // the line of the last cone's header
    for (;;) {
        if (reader.headerLine && reader.section == MpsSection::CSection) {
            if (open && static_cast<int32_t>(members.size()) == starts.back())
                refuseLine("the cone of line " + std::to_string(coneLine) + " has no member");
            coneLine = reader.lineNumber();
            std::string reason;
            const int32_t kind = headerConeKind(reader, reason);
            if (kind == 0) refuseLine(reason);
            starts.push_back(static_cast<int32_t>(members.size()));
            types.push_back(kind);
            open = true;
        } else if (reader.mpsType == MpsType::Data) {
            const int32_t column = model.findName(reader.columnName, kColumns);
            if (column < 0) refuseLine("undefined column [" + reader.columnName + "]");
            members.push_back(column);
        } else {
            refuseLine("fields missing");
        }
        if (reader.nextField() != MpsSection::CSection) break;
    }
    if (reader.section != MpsSection::Endata) refuseStop(model, "CSECTION");
    if (members.empty())
        failMpsRead(model, "Failed to process CONIC section (its cones have no member: the cone of line " +
                               std::to_string(coneLine) + " is empty).");
    // A last cone without members is left out.
    if (!starts.empty() && starts.back() == static_cast<int32_t>(members.size())) {
        starts.pop_back();
        types.pop_back();
    }
    starts.push_back(static_cast<int32_t>(members.size()));
    model.coneStarts = std::move(starts);
    model.coneMembers = std::move(members);
    model.coneTypes = std::move(types);
    return 0;
}

}  // namespace Tarvo
