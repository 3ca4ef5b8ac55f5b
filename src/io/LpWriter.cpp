// The LP writer: problem-name comment, sense, objective, rows, bounds, integer and
// semi-continuous lists, "End". Every number is written in the shortest form that reads back
// to the same double, so a written model reads back to the stored one.
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/Exceptions.h"
#include "core/NumberedName.h"
#include "io/FileStreams.h"
#include "io/FileTarget.h"
#include "io/LpFileModel.h"

namespace Tarvo {

namespace {

constexpr size_t kFlushSize = 1 << 16;

// " " and the number: integers below 1e21 in plain digits, everything else in the shortest
// round-trip form.
void appendNumber(std::string& out, double value) {
    char text[64];
    std::to_chars_result result;
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e21)
        result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
    else
        result = std::to_chars(text, text + sizeof text, value);
    out += ' ';
    out.append(text, result.ptr);
}

class LpTextWriter {
public:
    LpTextWriter(LpFileModel& model, OutputFileStream& file, bool writeNames)
        : model_(model), file_(file), names_(writeNames) {}

    void write();

private:
    void flushIfFull() {
        if (out_.size() >= kFlushSize) flush();
    }
    void flush() {
        if (out_.empty()) return;
        if (file_.write(out_.data(), static_cast<int32_t>(out_.size())) !=
            static_cast<int32_t>(out_.size()))
            throw FileWriteException();
        out_.clear();
    }
    void newline() {
        out_ += '\n';
        flushIfFull();
    }

    void appendRowName(int32_t i) {
        const char* name = names_ && model_.hasRowNames() ? model_.rowName(i) : nullptr;
        if (name)
            out_ += name;
        else
            out_ += numberedName("c", i);
    }
    void appendObjectiveName(int32_t k) {
        const std::string& name = model_.objectiveName(k);
        if (names_ && !name.empty())
            out_ += name;
        else
            out_ += k == 0 ? "obj" : "obj" + std::to_string(k + 1);
    }
    const char* columnName(int32_t j) {
        const char* name = names_ && model_.hasColumnNames() ? model_.columnName(j) : nullptr;
        if (name) return name;
        defaultName_ = numberedName("v", j);
        return defaultName_.c_str();
    }

    // One term; `count` counts the printed terms of the line.
    void term(int32_t column, double value, int32_t& count) {
        if (value == 0.0) return;
        if (count > 0 && value > 0.0) out_ += " +";
        model_.writeCoefficient(out_, value, false);
        out_ += ' ';
        out_ += columnName(column);
        ++count;
        if (count % model_.termsPerLine() == 0) newline();
    }
    int32_t rowTerms(int32_t row) {
        const CompressedSparseMatrix& rows = *model_.rowMatrix();
        int32_t count = 0;
        for (int32_t e = rows.columnStarts[row]; e < rows.columnStarts[row + 1]; ++e)
            term(rows.rowIndices[e], rows.values[e], count);
        return count;
    }

    void writeHeader();
    void writeObjectives();
    void writeRows();
    void writeBounds();
    void writeTypeList(const char* title, bool (*selected)(uint8_t));

    LpFileModel& model_;
    OutputFileStream& file_;
    bool names_;
    std::string out_;
    std::string defaultName_;
};

void LpTextWriter::writeHeader() {
    // Every line of the name stays a comment line, whatever the name holds.
    out_ += "\\Problem name: ";
    const std::string& name = model_.problemName();
    for (size_t k = 0; k < name.size(); ++k) {
        const char c = name[k];
        if (c != '\n' && c != '\r') {
            out_ += c;
            continue;
        }
        if (c == '\r' && k + 1 < name.size() && name[k + 1] == '\n') ++k;
        out_ += '\n';
        if (k + 1 < name.size() && name[k + 1] != '\\') out_ += '\\';
    }
    out_ += "\n\n";
    out_ += model_.maximise() ? "Maximize\n" : "Minimize\n";
}

void LpTextWriter::writeObjectives() {
    const int32_t n = model_.columnCount();
    const int32_t objectives = model_.objectiveCount() > 0 ? model_.objectiveCount() : 1;
    for (int32_t k = 0; k < objectives; ++k) {
        appendObjectiveName(k);
        out_ += ':';
        int32_t count = 0;
        if (k < model_.objectiveCount()) {
            const double* c = model_.objective(k);
            for (int32_t j = 0; j < n; ++j) term(j, c[j], count);
        }
        // The reader takes a constant only at the end of the last objective.
        const double constant = model_.objectiveConstant(0);
        if (k == objectives - 1 && constant != 0.0) {
            if (count > 0 && constant > 0.0) out_ += " +";
            appendNumber(out_, constant);
            ++count;
            if (count % model_.termsPerLine() == 0) newline();
        }
        if (count == 0 || count % model_.termsPerLine() != 0) newline();
    }
}

void LpTextWriter::writeRows() {
    out_ += "Subject To\n";
    const double infinity = model_.infinity();
    const double* lower = model_.rowLower();
    const double* upper = model_.rowUpper();
    for (int32_t i = 0; i < model_.rowCount(); ++i) {
        const double l = lower[i], u = upper[i];
        const bool hasLower = l > -infinity, hasUpper = u < infinity;
        if (!hasLower && !hasUpper && !model_.writeFreeRows()) continue;
        appendRowName(i);
        out_ += ": ";
        rowTerms(i);
        if (l == u) {
            out_ += " =";
            appendNumber(out_, l);
        } else if (!hasLower && !hasUpper) {
            // A number here would read back as a finite side.
            out_ += " >= -inf";
        } else if (hasUpper) {
            out_ += " <=";
            appendNumber(out_, u);
            if (hasLower) {
                newline();
                appendRowName(i);
                out_ += "_low:";
                rowTerms(i);
                out_ += " >=";
                appendNumber(out_, l);
            }
        } else {
            out_ += " >=";
            appendNumber(out_, l);
        }
        newline();
    }
}

void LpTextWriter::writeBounds() {
    const int32_t n = model_.columnCount();
    const double infinity = model_.infinity();
    const uint8_t* types = model_.columnTypes();
    // Which columns the objectives and the written rows mention (bit 1: a term is written,
    // bit 2: the column has an entry in a written row).
    std::vector<uint8_t> used(static_cast<size_t>(n), 0);
    for (int32_t k = 0; k < model_.objectiveCount(); ++k) {
        const double* c = model_.objective(k);
        for (int32_t j = 0; j < n; ++j)
            if (c[j] != 0.0) used[j] = 3;
    }
    const CompressedSparseMatrix& rows = *model_.rowMatrix();
    for (int32_t i = 0; i < model_.rowCount(); ++i) {
        const bool free = !(model_.rowLower()[i] > -infinity) && !(model_.rowUpper()[i] < infinity);
        if (free && !model_.writeFreeRows()) continue;
        for (int32_t e = rows.columnStarts[i]; e < rows.columnStarts[i + 1]; ++e)
            used[rows.rowIndices[e]] |= rows.values[e] != 0.0 ? 3 : 2;
    }

    out_ += "Bounds\n";
    const double* lower = model_.columnLower();
    const double* upper = model_.columnUpper();
    for (int32_t j = 0; j < n; ++j) {
        const double l = lower[j], u = upper[j];
        const bool hasLower = l > -infinity, hasUpper = u < infinity;
        const bool typed = types && types[j] != 0;
        // Without free columns, a free column without cost and entries is left out unless it
        // is semi-continuous.
        if (!hasLower && !hasUpper && !(used[j] & 2) && !(types && types[j] >= 2) &&
            !model_.writeFreeColumns())
            continue;
        if (hasLower && hasUpper) {
            appendNumber(out_, l);
            out_ += " <= ";
            out_ += columnName(j);
            out_ += " <=";
            appendNumber(out_, u);
        } else if (hasUpper) {
            out_ += "-inf <= ";
            out_ += columnName(j);
            out_ += " <=";
            appendNumber(out_, u);
        } else if (hasLower && l != 0.0) {
            appendNumber(out_, l);
            out_ += " <= ";
            out_ += columnName(j);
            out_ += " <= inf";
        } else if (!hasLower) {
            out_ += ' ';
            out_ += columnName(j);
            out_ += " Free";
        } else if (!(used[j] & 1) && !typed) {
            // A column mentioned nowhere else is declared here so that it is read back.
            out_ += ' ';
            out_ += columnName(j);
            out_ += " >= 0";
        } else {
            continue;
        }
        newline();
    }
}

void LpTextWriter::writeTypeList(const char* title, bool (*selected)(uint8_t)) {
    const uint8_t* types = model_.columnTypes();
    int32_t count = 0;
    for (int32_t j = 0; j < model_.columnCount(); ++j) {
        if (!selected(types[j])) continue;
        if (count == 0) out_ += title;
        out_ += columnName(j);
        out_ += ' ';
        ++count;
        if (count % 10 == 0) newline();
    }
    if (count % 10 != 0) newline();
}

// Whether two rows of the model, written under their names, could read back as one: the reader
// takes a "<=" row followed by a ">=" row of its name with "_low" appended and the same terms
// for the two lines of a ranged row. (A ranged row beside a row of its "_low" name already
// has default names.)
bool rowsCouldMerge(LpFileModel& model) {
    if (!model.hasRowNames()) return false;
    const char* senses = model.rowSenses();
    std::string low;
    for (int32_t i = 0; i < model.rowCount(); ++i) {
        if (senses[i] != 'L') continue;
        low = model.rowName(i);
        low += "_low";
        const int32_t k = model.findName(low.c_str(), LpFileModel::RowList);
        if (k >= 0 && k < model.rowCount() && senses[k] == 'G') return true;
    }
    return false;
}

void LpTextWriter::write() {
    // Rows that could merge on reading keep apart under default names.
    if (names_ && rowsCouldMerge(model_)) model_.useDefaultRowNames();
    writeHeader();
    writeObjectives();
    writeRows();
    writeBounds();
    if (model_.columnTypes()) {
        writeTypeList("Integers\n", [](uint8_t t) {
            return t == LpFileModel::kInteger || t == LpFileModel::kSemiContinuousInteger;
        });
        writeTypeList("Semis\n", [](uint8_t t) { return t >= LpFileModel::kSemiContinuous; });
    }
    out_ += "End\n";
    flush();
}

}  // namespace

void LpFileModel::writeCoefficient(std::string& out, double value, bool isNumber) const {
    if (!isNumber && value == 1.0) return;
    if (!isNumber && value == -1.0) {
        out += " -";
        return;
    }
    appendNumber(out, value);
}

int32_t writeLp(LpFileModel& model, OutputFileStream& file, bool writeNames) {
    if (!model.rowMatrix()) {
        // A model that was never loaded is written as an empty problem.
        CompressedSparseMatrix empty(0, 0, 0);
        empty.columnStarts.assign(1, 0);
        model.loadProblem(empty, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    LpTextWriter(model, file, writeNames).write();
    return 0;
}

int32_t writeLpFile(LpFileModel& model, const std::string& fileName, bool writeNames) {
    FileTarget target(fileName);
    // Compressed as the name says; the reader takes any of the three forms by its content.
    auto file = target.openStream(outputKindOfName(fileName));
    try {
        writeLp(model, *file, writeNames);
    } catch (const FileWriteException& e) {
        if (namesItsCause(e)) throw;
        throw target.failure(*file);
    }
    target.finish(*file);
    return 0;
}

}  // namespace Tarvo
