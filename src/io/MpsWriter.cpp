#include "io/MpsWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unordered_set>
#include <vector>

#include "core/Exceptions.h"
#include "io/FileStreams.h"
#include "io/FileTarget.h"
#include "io/MpsFileModel.h"
#include "model/ModelStore.h"
#include "model/ProblemData.h"
#include "core/SortHelpers.h"

namespace Tarvo {

namespace {

constexpr size_t kFlushSize = 1 << 16;

// Gives the second and later copies of a default-style name ("R" or "C" and seven digits) a new
// name "def_c" + a ten-digit counter that starts after the largest such number.
void repairDefaultNames(std::vector<std::string>& names, char letter) {
    auto number = [letter](const std::string& name) -> long {
        if (name.size() != 8 || name[0] != letter) return -1;
        long value = 0;
        for (size_t i = 1; i < 8; ++i) {
            if (name[i] < '0' || name[i] > '9') return -1;
            value = value * 10 + (name[i] - '0');
        }
        return value;
    };
    long largest = -1;
    for (const auto& name : names) largest = std::max(largest, number(name));
    if (largest < 0) return;
    long counter = largest + 1;
    std::vector<char> seen(static_cast<size_t>(largest) + 1, 0);
    for (auto& name : names) {
        const long value = number(name);
        if (value < 0) continue;
        if (!seen[static_cast<size_t>(value)]) {
            seen[static_cast<size_t>(value)] = 1;
            continue;
        }
        char text[32];
        std::snprintf(text, sizeof text, "def_c%10.10ld", counter++);
        name = text;
    }
}

class MpsTextWriter {
public:
    MpsTextWriter(OutputFileStream& out, int formatType, int pairsPerLine)
        : out_(out), pairsPerLine_(pairsPerLine),
          free_((formatType & 7) == 1 || formatType >= 8), numberForm_(formatType & 3) {}

    bool freeForm() const { return free_; }

    void text(const char* line) {
        buffer_ += line;
        buffer_ += '\n';
        flushIfFull();
    }
    void text(const std::string& line) {
        buffer_ += line;
        buffer_ += '\n';
        flushIfFull();
    }

    // Starts a data line: head and first name.
    void begin(const char* head, const std::string& firstName) {
        line_.assign(head);
        appendName(firstName);
        pairs_ = 0;
    }
    // Adds a pair; a full line is written and a new one started with the same head and name.
    void pair(int section, const std::string& name, double value) {
        if (free_) {
            line_ += ' ';
            line_ += name;
            line_ += ' ';
        } else {
            line_ += pairs_ == 0 ? "  " : "   ";
            appendName(name);
            line_ += "  ";
        }
        appendMpsValue(line_, section, numberForm_, value);
        ++pairs_;
    }
    int pairsOnLine() const { return pairs_; }
    int pairsPerLine() const { return pairsPerLine_; }
    void end() {
        buffer_ += line_;
        buffer_ += '\n';
        pairs_ = 0;
        flushIfFull();
    }

    bool finish() {
        flush();
        return ok_;
    }

private:
    void appendName(const std::string& name) {
        if (free_) {
            line_ += name;
        } else {
            const size_t n = std::min<size_t>(name.size(), 8);
            line_.append(name, 0, n);
            line_.append(8 - n, ' ');
        }
    }
    void flushIfFull() {
        if (buffer_.size() >= kFlushSize) flush();
    }
    void flush() {
        if (buffer_.empty()) return;
        if (!out_.puts(buffer_.c_str())) ok_ = false;
        buffer_.clear();
    }

    OutputFileStream& out_;
    int pairsPerLine_;
    bool free_;
    int numberForm_;
    std::string line_;
    std::string buffer_;
    int pairs_ = 0;
    bool ok_ = true;
};

// A list of pairs written on lines of the chosen width, all under one head and first name.
class PairLines {
public:
    PairLines(MpsTextWriter& writer, const char* head, const std::string& firstName)
        : writer_(writer), head_(head), firstName_(firstName) {}
    void add(int section, const std::string& name, double value) {
        if (writer_.pairsOnLine() == 0 && !open_) {
            writer_.begin(head_, firstName_);
            open_ = true;
        }
        writer_.pair(section, name, value);
        if (writer_.pairsOnLine() >= writer_.pairsPerLine()) {
            writer_.end();
            open_ = false;
        }
    }
    void close() {
        if (open_) writer_.end();
        open_ = false;
    }

private:
    MpsTextWriter& writer_;
    const char* head_;
    const std::string& firstName_;
    bool open_ = false;
};

// The range of a row with both bounds, and the form (form 'R': an L row, whose lower bound the
// reader makes upper - R; 'S': a G row, upper bound lower + R) in which it gives the bounds back
// exactly. upper - lower itself may not: its rounding can leave the difference short of the
// bound's last digits.
double rangeOf(double lower, double upper, char& form) {
    const double range = upper - lower;
    double below = range, above = range;
    for (int step = 0; step < 4; ++step) {
        for (const double r : {below, above}) {
            if (upper - r == lower) {
                form = 'R';
                return r;
            }
            if (lower + r == upper) {
                form = 'S';
                return r;
            }
        }
        below = std::nextafter(below, 0.0);
        above = std::nextafter(above, HUGE_VAL);
    }
    form = 'R';
    return range;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// What a name stands for: the problem's (on the NAME line), or a column's or row's (fields
// of data lines).
enum class NameOf { Problem, Column, Row };

// Why the reader would not take the name back as it is, or null when it would: names are
// split at blanks and end at control characters in both forms; in data lines a lone sign is
// joined to the token after it, and a row named 'MARKER' that a line of the columns names
// first makes it a marker line.
const char* unwritableReason(const std::string& name, NameOf kind) {
    if (kind != NameOf::Problem && (name == "+" || name == "-")) return "only a sign";
    if (kind == NameOf::Row && name == "'MARKER'") return "the marker keyword";
    for (unsigned char c : name) {
        if (c == ' ') return "a blank";
        if (isControl(c)) return "a control character";
    }
    return nullptr;
}

// Raises FileWriteException, naming it, for a name the file cannot carry: written in another
// form it would read back as another name, and every reference to it with it.
void requireWritable(const std::string& name, const char* what, NameOf kind) {
    if (const char* reason = unwritableReason(name, kind))
        throw FileWriteException(std::string("The ") + what + " [" + name + "] holds " + reason +
                                 ", which an MPS file cannot carry: nothing was written.");
}

void requireWritableNames(const std::vector<std::string>& names, const char* what, NameOf kind) {
    for (const auto& name : names) requireWritable(name, what, kind);
}

// Raises FileWriteException for an objective coefficient or constant at the largest double
// (the store's infinity) or beyond, or not a number: the reader refuses such an objective, as
// no finite objective value could be reported, so the file would not read back.
void requireFiniteObjective(const MpsFileModel& model, const std::vector<std::string>& columnNames) {
    const auto refuse = [](const std::string& what, double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        throw FileWriteException("The objective " + what + " is " + text +
                                 ", which an MPS file cannot carry as a finite objective: nothing was written.");
    };
    for (size_t j = 0; j < model.objective.size(); ++j)
        if (!(std::fabs(model.objective[j]) < kStoreInfinity))
            refuse("coefficient of column [" + (j < columnNames.size() ? columnNames[j] : std::string()) + "]",
                   model.objective[j]);
    if (!(std::fabs(model.objectiveOffset) < kStoreInfinity)) refuse("constant", model.objectiveOffset);
}

// Bounds and sides beyond 1e100 in magnitude are infinite ones (problem data's rule; the store
// keeps them at the largest double): they become the largest double, which the writer takes
// as infinite. Every other value is finite and is written as it is.
void settleInfiniteBounds(MpsFileModel& model) {
    const auto settle = [](std::vector<double>& values) {
        for (double& x : values) {
            if (x > kProblemInfinity) x = kStoreInfinity;
            if (x < -kProblemInfinity) x = -kStoreInfinity;
        }
    };
    settle(model.columnLower);
    settle(model.columnUpper);
    settle(model.rowLower);
    settle(model.rowUpper);
    model.setInfinity(kStoreInfinity);
}

// Raises FileWriteException for a finite column bound that a BOUNDS line cannot carry: the
// reader takes an upper bound above 1e25 and a lower bound below -1e25 as infinite (a fixed
// continuous column, written as FX, keeps its value). Such a model is written as LP.
void requireCarriedBounds(const MpsFileModel& model, const std::vector<std::string>& columnNames) {
    for (size_t j = 0; j < model.columnLower.size(); ++j) {
        const double lo = model.columnLower[j], up = model.columnUpper[j];
        const int t = model.integerType.empty() ? 0 : model.integerType[j];
        if (lo == up && (t == 0 || ((t == 3 || t == 4) && lo == 0.0))) continue;
        const bool lowerLost = lo > -kStoreInfinity && lo < -kMpsInfiniteBound;
        const bool upperLost = up < kStoreInfinity && up > kMpsInfiniteBound;
        if (!lowerLost && !upperLost) continue;
        char text[32];
        const char* end = std::to_chars(text, text + sizeof text, upperLost ? up : lo).ptr;
        throw FileWriteException(std::string("The ") + (upperLost ? "upper" : "lower") + " bound " +
                                 std::string(text, static_cast<size_t>(end - text)) +
                                 " of column [" + (j < columnNames.size() ? columnNames[j] : std::string()) +
                                 "] is finite, which an MPS file cannot carry: a bound beyond 1e25 reads as "
                                 "infinite. Nothing was written (an LP file holds it).");
    }
}

// Form of the file: free when asked for, or when a name is longer than the 8 characters of a
// fixed-form field.
int chooseForm(int formatType, const std::string& objectiveName, const std::vector<std::string>& rowNames,
               const std::vector<std::string>& columnNames) {
    if (formatType == 1) return formatType;
    bool longName = objectiveName.size() > 8;
    for (const auto& name : rowNames) longName |= name.size() > 8;
    for (const auto& name : columnNames) longName |= name.size() > 8;
    return longName ? formatType + 8 : formatType;
}

}  // namespace

void writeMps(MpsFileModel& model, const std::string& fileNameIn, int compression, int formatType,
              int pairsPerLine, const MpsWriteSections& sections) {
    // Cone types are checked before anything is written.
    for (int32_t c = 0; c < sections.numberCones; ++c) {
        const int32_t type = sections.coneTypes[c];
        if (type != 1 && type != 2) throw ErrorException();
    }
    if (formatType < 0) formatType = 0;
    if (formatType > 2) formatType = 2;
    if (pairsPerLine < 1) pairsPerLine = 1;
    if (pairsPerLine > 2) pairsPerLine = 2;

    std::string fileName = fileNameIn;
    int kind = outputKindOfName(fileName);
    if (compression == 1) {
        if (outputKindOfName(fileName) != 1) fileName += ".gz";
        kind = 1;
    } else if (compression == 2) {
        if (outputKindOfName(fileName) != 2) fileName += ".bz2";
        kind = 2;
    }

    std::vector<std::string>& rowNames = model.names[MpsFileModel::kRowNames];
    std::vector<std::string>& columnNames = model.names[MpsFileModel::kColumnNames];
    repairDefaultNames(rowNames, 'R');
    repairDefaultNames(columnNames, 'C');

    const int32_t rows = model.numberRows;
    const int32_t columns = model.numberColumns;
    // Names the file cannot carry are refused before anything is written; the objective row
    // gets a name no constraint row has (or its entries would be misread).
    requireWritable(model.problemName, "problem name", NameOf::Problem);
    requireWritableNames(rowNames, "row name", NameOf::Row);
    requireWritableNames(columnNames, "column name", NameOf::Column);
    requireFiniteObjective(model, columnNames);
    settleInfiniteBounds(model);
    requireCarriedBounds(model, columnNames);
    std::string objectiveName = model.objectiveName;
    if (objectiveName.empty() || unwritableReason(objectiveName, NameOf::Row)) objectiveName = "OBJROW";
    {
        std::unordered_set<std::string_view> taken(rowNames.begin(), rowNames.end());
        const std::string base = objectiveName;
        for (int k = 1; taken.count(objectiveName); ++k) objectiveName = base + "_" + std::to_string(k);
    }
    formatType = chooseForm(formatType, objectiveName, rowNames, columnNames);

    FileTarget target(fileName);
    std::unique_ptr<OutputFileStream> out = target.openStream(kind);
    MpsTextWriter w(*out, formatType, pairsPerLine);
    const bool ieee = (formatType & 7) == 2;

    // Header.
    std::string line = "NAME          ";
    // The reader takes the whole token after the keyword, in either form.
    std::string problem = model.problemName.empty() ? "BLANK" : model.problemName;
    if (problem.size() < 8) problem.resize(8, ' ');
    line += problem;
    if (w.freeForm())
        line += ieee ? "  FREEIEEE" : "  FREE";
    else if (ieee)
        line += "  IEEE";
    w.text(line);
    w.text("OBJSENSE");
    w.text(model.minimize ? "    MIN" : "    MAX");
    w.text("ROWS");
    w.text(" N  " + objectiveName);

    // ROWS, with the sense each row is written with (R: L with a range).
    const std::string& sense = model.rowSense();
    std::vector<char> written(static_cast<size_t>(rows));
    bool anyRange = false;
    for (int32_t i = 0; i < rows; ++i) {
        char s = sense[static_cast<size_t>(i)];
        // 'R': an L row with a range, 'S': a G row with one, whichever reads back exactly.
        if (s == 'R') {
            anyRange = true;
            rangeOf(model.rowLower[static_cast<size_t>(i)], model.rowUpper[static_cast<size_t>(i)], s);
        }
        written[static_cast<size_t>(i)] = s;
        line = " ";
        // A free row ('N') is a G row whose side reads as -infinity: a second N row would be
        // dropped by the reader, and the rows after it would move up.
        line += s == 'R' ? 'L' : s == 'S' || s == 'N' ? 'G' : s;
        line += "  ";
        line += rowNames[static_cast<size_t>(i)];
        w.text(line);
    }

    // COLUMNS: every column, each with at least one pair so that its bounds can name it.
    w.text("COLUMNS");
    const CompressedSparseMatrix& a = *model.matrix;
    const CompressedSparseMatrix* q = sections.quadraticObjective;
    std::vector<IndexValuePair> entries;
    for (int32_t j = 0; j < columns; ++j) {
        const std::string& name = columnNames[static_cast<size_t>(j)];
        entries.clear();
        for (int32_t k = a.columnStarts[static_cast<size_t>(j)]; k < a.columnStarts[static_cast<size_t>(j) + 1]; ++k)
            if (a.values[static_cast<size_t>(k)] != 0.0)
                entries.push_back({a.rowIndices[static_cast<size_t>(k)], a.values[static_cast<size_t>(k)]});
        pdqsortIndexValuePairs(entries.data(), entries.data() + entries.size());
        const bool quadratic = q && q->columnStarts[static_cast<size_t>(j) + 1] > q->columnStarts[static_cast<size_t>(j)];
        const double cost = model.objective[static_cast<size_t>(j)];
        PairLines lines(w, "    ", name);
        if (cost != 0.0 || quadratic || entries.empty()) lines.add(0, objectiveName, cost);
        for (const auto& entry : entries) lines.add(0, rowNames[static_cast<size_t>(entry.key)], entry.value);
        lines.close();
    }

    // RHS. The side of a free row is -infinity, the most negative double: the full-precision
    // and the IEEE forms give it back as it is; the 12-character form cannot hold its digits
    // and writes -1e300, which is -infinity to the problem data too (beyond 1e100).
    const double freeRowSide = (formatType & 7) == 0 ? -1e300 : -kStoreInfinity;
    w.text("RHS");
    {
        const std::string setName = "RHS";
        PairLines lines(w, "    ", setName);
        if (model.objectiveOffset != 0.0) lines.add(1, objectiveName, model.objectiveOffset);
        for (int32_t i = 0; i < rows; ++i) {
            const size_t r = static_cast<size_t>(i);
            const char s = written[r];
            double value = 0.0;
            if (s == 'E' || s == 'G' || s == 'S')
                value = model.rowLower[r];
            else if (s == 'L' || s == 'R')
                value = model.rowUpper[r];
            else if (s == 'N')
                value = freeRowSide;
            if (value != 0.0) lines.add(1, rowNames[r], value);
        }
        lines.close();
    }

    // RANGES.
    if (anyRange) {
        w.text("RANGES");
        const std::string setName = "RANGE";
        PairLines lines(w, "    ", setName);
        for (int32_t i = 0; i < rows; ++i) {
            const size_t r = static_cast<size_t>(i);
            if (written[r] != 'R' && written[r] != 'S') continue;
            char form = 'R';
            lines.add(1, rowNames[r], rangeOf(model.rowLower[r], model.rowUpper[r], form));
        }
        lines.close();
    }

    // BOUNDS.
    {
        const std::string setName = "BOUND";
        bool headerWritten = false;
        auto bound = [&](const char* head, const std::string& name, double value) {
            if (!headerWritten) {
                w.text("BOUNDS");
                headerWritten = true;
            }
            w.begin(head, setName);
            w.pair(2, name, value);
            w.end();
        };
        // Bounds at the largest double are infinite (settleInfiniteBounds); an infinite upper
        // bound that a line must give is written as 1e30, which the reader takes as infinite.
        for (int32_t j = 0; j < columns; ++j) {
            const size_t c = static_cast<size_t>(j);
            int t = model.integerType.empty() ? 0 : model.integerType[c];
            const double lo = model.columnLower[c];
            const double up = model.columnUpper[c];
            // A semi-continuous column with the upper bound 0 takes the values of its bounds
            // alone, and "SC 0" reads as an infinite upper bound: it is written as the
            // continuous (integer) column it equals.
            if ((t == 3 || t == 4) && up == 0.0) t = t == 4 ? 1 : 0;
            const bool finiteLower = lo > -kStoreInfinity, finiteUpper = up < kStoreInfinity;
            if (lo == 0.0 && !finiteUpper && t == 0) continue;
            const double cap = finiteUpper ? up : 1e30;
            const std::string& name = columnNames[c];
            const bool integer = t == 1 || t == 2;
            const bool semi = t == 3 || t == 4;
            if (semi) {
                // SC follows the lower bound it keeps: LO, or LI for a semi-continuous integer
                // column (an SC line alone reads as semi-continuous with the lower bound 0); an
                // infinite lower bound as -1e30, which reads back as infinite.
                if (lo != 0.0 || t == 4) bound(t == 4 ? " LI " : " LO ", name, finiteLower ? lo : -1e30);
                bound(" SC ", name, cap);
            } else if (finiteLower) {
                // FX and BV only where they give the bounds and the kind back as they are: FX
                // reads as a continuous column, and a nearly equal pair is not a fixed one.
                if (up == lo && t == 0) {
                    bound(" FX ", name, lo);
                } else if (lo == 0.0 && integer) {
                    if (up == 1.0)
                        bound(" BV ", name, 1.0);
                    else
                        bound(" UI ", name, cap);
                } else if (lo == 0.0 && t == 0) {
                    // A lone UP below 0 reads as the lower bound -infinity: the lower bound 0
                    // is given first.
                    if (up < 0.0) bound(" LO ", name, 0.0);
                    bound(" UP ", name, up);
                } else if (integer) {
                    bound(" LO ", name, lo);
                    bound(" UI ", name, cap);
                } else {
                    bound(" LO ", name, lo);
                    if (finiteUpper) bound(" UP ", name, up);
                }
            } else if (finiteUpper || t != 0) {
                bound(" MI ", name, -1e30);
                bound(t != 0 ? " UI " : " UP ", name, cap);
            } else {
                bound(" FR ", name, 1e30);
            }
        }
    }

    // SOS (the reader expects the sets right after BOUNDS).
    if (sections.numberSos > 0) {
        w.text("SOS");
        const std::string empty;
        for (int32_t k = 0; k < sections.numberSos; ++k) {
            const SosSet& set = *sections.sosSets[k];
            char head[48];
            std::snprintf(head, sizeof head, "%s set%d", set.type == 1 ? " S1" : " S2", k);
            w.text(head);
            for (int32_t m = 0; m < set.count; ++m) {
                const double weight = static_cast<size_t>(m) < set.weights.size() ? set.weights[static_cast<size_t>(m)] : 0.0;
                w.begin("    ", columnNames[static_cast<size_t>(set.members[static_cast<size_t>(m)])]);
                w.pair(2, empty, weight);
                w.end();
            }
        }
    }

    // QUADOBJ: the upper triangle of each column.
    if (q) {
        w.text("QUADOBJ");
        for (int32_t k = 0; k < columns; ++k) {
            PairLines lines(w, "    ", columnNames[static_cast<size_t>(k)]);
            for (int32_t p = q->columnStarts[static_cast<size_t>(k)]; p < q->columnStarts[static_cast<size_t>(k) + 1]; ++p) {
                const int32_t r = q->rowIndices[static_cast<size_t>(p)];
                if (r <= k) lines.add(0, columnNames[static_cast<size_t>(r)], q->values[static_cast<size_t>(p)]);
            }
            lines.close();
        }
    }

    // QCMATRIX blocks.
    for (int32_t c = 0; c < sections.numberQuadraticConstraints; ++c) {
        const CompressedSparseMatrix& m = *sections.quadraticMatrices[c];
        w.text("QCMATRIX      " + rowNames[static_cast<size_t>(sections.quadraticRows[c])]);
        for (int32_t k = 0; k < m.numColumns && k < columns; ++k) {
            PairLines lines(w, "    ", columnNames[static_cast<size_t>(k)]);
            for (int32_t p = m.columnStarts[static_cast<size_t>(k)]; p < m.columnStarts[static_cast<size_t>(k) + 1]; ++p)
                lines.add(0, columnNames[static_cast<size_t>(m.rowIndices[static_cast<size_t>(p)])], m.values[static_cast<size_t>(p)]);
            lines.close();
        }
    }

    // INDICATORS.
    if (sections.numberIndicators > 0) {
        w.text("INDICATORS");
        for (int32_t k = 0; k < sections.numberIndicators; ++k) {
            const IndicatorRecord& record = sections.indicators[k];
            w.begin(" IF ", rowNames[static_cast<size_t>(record.row)]);
            w.pair(0, columnNames[static_cast<size_t>(record.column)], record.value ? 1.0 : 0.0);
            w.end();
        }
    }

    // Cones, collected into one text.
    if (sections.numberCones > 0) {
        std::string cones;
        for (int32_t c = 0; c < sections.numberCones; ++c) {
            const int32_t begin = sections.coneStarts[c], end = sections.coneStarts[c + 1];
            if (end <= begin) continue;
            char head[96];
            std::snprintf(head, sizeof head, "CSECTION      K%07d  0              %s\n", c,
                          sections.coneTypes[c] == 1 ? "QUAD" : "RQUAD");
            cones += head;
            for (int32_t m = begin; m < end; ++m) {
                cones += "    ";
                cones += columnNames[static_cast<size_t>(sections.coneMembers[m])];
                cones += '\n';
            }
        }
        if (!cones.empty()) {
            cones.pop_back();
            w.text(cones);
        }
    }

    w.text("ENDATA");
    if (!w.finish()) throw target.failure(*out);
    target.finish(*out);
}

}  // namespace Tarvo
