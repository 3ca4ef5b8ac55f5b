#include "io/MpsReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/Exceptions.h"
#include "io/FileStreams.h"
#include "io/MpsCardReader.h"
#include "io/MpsFileModel.h"
#include "io/ReaderChecks.h"
#include "model/ModelStore.h"
#include "model/ProblemData.h"
#include "core/SortHelpers.h"

namespace Tarvo {

void failMpsRead(MpsFileModel& model, const std::string& message) {
    model.errorLog += "[MPS ERROR]: " + message + "\n";
    throw FormatException(model.errorLog);
}

namespace {

constexpr int32_t kMaxFaultyLines = 100000;
constexpr int kRows = MpsFileModel::kRowNames;
constexpr int kColumns = MpsFileModel::kColumnNames;

// Rounds a bound that lies within 1e-5 of an integer to that integer.
double snapToInteger(double bound) {
    const double nearest = std::floor(bound + 0.5);
    return std::fabs(bound - nearest) <= 1e-5 ? nearest : bound;
}

// Whether a bound of this kind is its value: read as 0 it would be another bound.
bool isValuedBound(int kind) {
    return kind == MpsType::UP || kind == MpsType::FX || kind == MpsType::LO || kind == MpsType::UI ||
           kind == MpsType::LI;
}

// The shortest text that gives the value back, for messages.
std::string numberText(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The value just read, for the line of a dropped entry: its text when it is below the smallest
// double (it reads as 0), else numberText.
std::string shownValue(const MpsCardReader& reader) {
    return reader.valueBelowRange ? reader.belowRangeText : numberText(reader.value);
}

// A bound for a message: "inf" or "-inf" at the store's infinity, else numberText.
std::string boundText(double value) {
    if (value >= kStoreInfinity) return "inf";
    if (value <= -kStoreInfinity) return "-inf";
    return numberText(value);
}

class MpsReadRun {
public:
    MpsReadRun(MpsFileModel& model) : model_(model), reader_(*model.cardReader) {}
    int32_t run();

private:
    // Counts a faulty line (a field pair: a line holds one or two) and names it in the notes.
    // A skipped pair gave nothing to the model; a pair whose data was still used (a repeated
    // entry, a conflicting bound) is faulty but not skipped.
    void fault(const char* tooManyMessage, const std::string& reason, bool skipped = true) {
        faultAt(reader_.lineNumber(), reader_.entryOfLine, tooManyMessage, reason, skipped);
    }
    // As fault for the pair `entry` (MpsCardReader::entryOfLine) of line `line`, read earlier.
    void faultAt(int64_t line, int entry, const char* tooManyMessage, const std::string& reason,
                 bool skipped = true) {
        reader_.noteFaultAt(line, reason, entry);
        if (skipped) {
            if (skippedInSection_++ == 0) firstSkipped_ = "line " + std::to_string(line) + ": " + reason;
            countSkippedLine(line, entry);
        } else {
            ++applied_;
        }
        if (++faulty_ > kMaxFaultyLines) failMpsRead(model_, tooManyMessage);
    }
    // Tells lines that were skipped whole from lines of two entries of which one was read.
    // Faults come in the order of their lines.
    void countSkippedLine(int64_t line, int entry) {
        if (entry == 2 && line == firstEntrySkipped_) {
            ++skippedLines_;  // both entries of the line
            firstEntrySkipped_ = 0;
            return;
        }
        closeFirstEntrySkipped();
        if (entry == 0) ++skippedLines_;
        else if (entry == 1) firstEntrySkipped_ = line;
        else ++partlySkippedLines_;
    }
    // A line whose first entry was skipped and whose second entry was read.
    void closeFirstEntrySkipped() {
        if (firstEntrySkipped_ == 0) return;
        ++partlySkippedLines_;
        firstEntrySkipped_ = 0;
    }
    // Every field pair of a section is counted, so that a section whose lines were all
    // skipped is refused: the model without them is another model.
    void startSection() { pairsInSection_ = skippedInSection_ = 0; }
    void countPair() { ++pairsInSection_; }
    void endSection(const char* name) {
        if (pairsInSection_ > 0 && skippedInSection_ == pairsInSection_)
            failMpsRead(model_, std::string("Every line of the ") + name + " Section is faulty (" +
                                    firstSkipped_ + ").");
    }
    // A value that cannot be read fails the read (MpsCardReader::readValue): a faulty line that
    // reaches the sections lacks a field.
    static std::string faultyFields() { return "fields missing"; }
    // A number of 1e300 or more reads as the largest double, the store's infinity: as a bound
    // it is an infinite one, but an objective with such a part has no value that could be
    // optimised or reported. Refused, naming the line.
    [[noreturn]] void refuseHugeObjective(const std::string& what) {
        failMpsRead(model_, "line " + std::to_string(reader_.lineNumber()) + ": the objective " + what +
                                " reads as the largest double (1.8e308): no finite objective can be reported.");
    }
    // Only the first set of a section is used: its first line names it, and from the first
    // line of another set on the section's lines are skipped. Names are never empty (a blank
    // name reads as " "), so an empty set name means that no line was seen yet.
    bool inFirstSet(std::string& setName, bool& skipping) {
        if (skipping) return false;
        if (setName.empty()) {
            setName = reader_.columnName;
            return true;
        }
        if (sameMpsName(reader_.columnName, setName)) return true;
        skipping = true;
        return false;
    }
    // Reads OBJSENSE sections where the reader stands (the sense on the keyword's line or the
    // next); a second one, a missing sense or an unknown word fails the read, naming the line.
    void readObjectiveSense();
    [[noreturn]] void missingSection(const char* message, const char* expected);
    void readRows();
    void reserveForColumns();
    void readColumns();
    void joinRepeatedColumns();
    void readRhs();
    void readRanges();
    void assembleRowBounds();
    void readBounds();
    void applyBound(int32_t column);
    void readSos();
    void finishIntegers();
    void refuseInfiniteWrongSide();
    void readTrailingSections();
    void buildMatrix();

    MpsFileModel& model_;
    MpsCardReader& reader_;
    int32_t faulty_ = 0;
    int32_t applied_ = 0;  // faulty lines whose data was used all the same
    int32_t skippedLines_ = 0, partlySkippedLines_ = 0;  // lines skipped whole, or one of two entries
    int64_t firstEntrySkipped_ = 0;  // a line whose first entry was skipped, its second not yet seen
    int64_t pairsInSection_ = 0, skippedInSection_ = 0;
    std::string firstSkipped_;
    int section_ = MpsSection::Eof;
    const char* lastSection_ = "RHS";  // the last of RHS, RANGES, BOUNDS and SOS read

    std::vector<char> rowKind_;
    int32_t numberRows_ = 0;
    int32_t objectiveRow_ = -1;  // index in the row names, or -1 without an objective row

    std::vector<int32_t> columnStarts_{0};
    std::vector<int32_t> entryRows_;
    std::vector<double> entryValues_;
    std::vector<int64_t> runLine_;  // the first line of each run of a column's lines

    std::vector<double> rhs_, range_;
    std::vector<char> hasRhs_, hasRange_;
    std::vector<int64_t> rhsLine_, rangeLine_;  // the line of each row's side and range
    std::vector<uint8_t> boundState_;

    // The N rows after the first: their lines, and the entries of each that were dropped.
    std::vector<int64_t> freeRowLines_;
    std::vector<int64_t> freeRowEntries_;
    // Columns whose first bound was a negative UP, with its line (the lower bound became
    // -infinity).
    struct FreedLower {
        int32_t column;
        int64_t line;
        double value;
    };
    std::vector<FreedLower> freedLower_;

    // Counts an entry of the further N row `row` (an index in the row names), which is dropped.
    void dropFreeRowEntry(int32_t row) {
        if (objectiveRow_ >= 0 && row > objectiveRow_)
            ++freeRowEntries_[static_cast<size_t>(row - objectiveRow_ - 1)];
    }
    void noteDroppedFreeRows();
    void noteFreedLowerBounds();
};

int32_t MpsReadRun::run() {
    MpsFileModel& m = model_;
    const int first = reader_.readHeader();
    if (first == MpsSection::Unknown)
        failMpsRead(m, "Unrecognized section : " + std::string(reader_.card()));
    if (first == MpsSection::Eof)
        failMpsRead(m, !reader_.endOfFile()
                           ? "Unknown error in MPS reader. Line " + std::to_string(reader_.lineNumber()) +
                                 " begins with a blank where the NAME line must come first."
                           : std::string("Unknown error in MPS reader. The file holds no NAME line") +
                                 (reader_.lineNumber() == 0 ? " (it is empty)." : " (only comments and empty lines)."));
    if (first != MpsSection::Name) missingSection("Supposed to be an EOF section", "NAME");
    m.problemName = reader_.problemName;
    m.objectiveOffset = 0.0;

    section_ = reader_.nextField();
    readObjectiveSense();

    if (section_ != MpsSection::Rows) missingSection("ROW Section is missing", "ROWS");
    readRows();
    if (section_ != MpsSection::Columns) missingSection("COLUMN Section is missing", "COLUMNS");
    readColumns();
    if (section_ != MpsSection::Rhs) missingSection("RHS Section is missing", "RHS");
    readRhs();
    lastSection_ = "RHS";
    if (section_ == MpsSection::Ranges) {
        readRanges();
        lastSection_ = "RANGES";
    }
    assembleRowBounds();
    const size_t columns = m.names[kColumns].size();
    m.columnLower.assign(columns, 0.0);
    m.columnUpper.assign(columns, m.infinity);
    boundState_.assign(columns, MpsType::BoundNone);
    if (section_ == MpsSection::Bounds) {
        readBounds();
        lastSection_ = "BOUNDS";
    }
    if (section_ == MpsSection::Sos) {
        readSos();
        lastSection_ = "SOS";
    }
    finishIntegers();
    refuseInfiniteWrongSide();
    readTrailingSections();
    buildMatrix();
    m.dropNameIndex(kRows);
    m.dropNameIndex(kColumns);
    // The objective and further free rows leave the row names: they are no rows of the model.
    m.names[kRows].resize(static_cast<size_t>(numberRows_));
    m.faultNotes = reader_.faultNotes;
    closeFirstEntrySkipped();
    m.appliedFaults = applied_;
    m.skippedLines = skippedLines_;
    m.partlySkippedLines = partlySkippedLines_;
    m.freeFormFrom = reader_.freeFormFrom;
    return faulty_;
}

namespace {

// The objective sense a word gives: 1 minimise ("MIN", "MINIMIZE", ...), 0 maximise ("MAX",
// "MAXIMIZE", ...), compared without regard to case; -1 for any other word.
int senseOfWord(std::string_view word) {
    const auto startsWith = [&](const char* keyword) {
        if (word.size() < 3) return false;
        for (size_t i = 0; i < 3; ++i)
            if ((word[i] & ~0x20) != keyword[i]) return false;
        return true;
    };
    return startsWith("MIN") ? 1 : startsWith("MAX") ? 0 : -1;
}

}  // namespace

void MpsReadRun::readObjectiveSense() {
    MpsFileModel& m = model_;
    int64_t senseLine = 0;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (reader_.headerLine && std::strncmp(reader_.card(), "OBJSENSE", 8) == 0) {
        const int64_t line = reader_.lineNumber();
        if (senseLine > 0)
            failMpsRead(m, "line " + std::to_string(line) + ": OBJSENSE is given twice (first in line " +
                               std::to_string(senseLine) + ").");
        senseLine = line;
        reader_.notes.clear();  // the header was noted as an unknown section
        // The sense follows the keyword on its line (as free-form files often write it) or
        // stands on the next line.
        const char* text = reader_.card();
        size_t end = reader_.endOfLine(), p = 8;
        while (p < end && isBlank(text[p])) ++p;
        if (p >= end) {
            if (reader_.readCard() || (reader_.endOfLine() > 0 && !isBlank(reader_.card()[0])))
                failMpsRead(m, "line " + std::to_string(line) +
                                   ": OBJSENSE without a sense (MIN or MAX on its line or the next).");
            text = reader_.card();
            end = reader_.endOfLine();
            p = 0;
            while (p < 20 && p < end && isBlank(text[p])) ++p;
        }
        size_t q = p;
        while (q < end && !isBlank(text[q])) ++q;
        const std::string_view word(text + p, q - p);
        const int sense = senseOfWord(word);
        // Any other word would be read as minimisation, which it may not mean.
        if (sense < 0 || q < end)
            failMpsRead(m, "line " + std::to_string(reader_.lineNumber()) + ": unknown objective sense [" +
                               std::string(text + p, end - p) + "] after OBJSENSE (MIN or MAX).");
        m.minimize = static_cast<uint8_t>(sense);
        reader_.consumeLine();
        section_ = reader_.nextField();
    }
}

// Refuses the file where a section must come and another stands, naming the line.
void MpsReadRun::missingSection(const char* message, const char* expected) {
    failMpsRead(model_, std::string(message) + " (" + reader_.describeStop(expected) + ").");
}

void MpsReadRun::readRows() {
    MpsFileModel& m = model_;
    std::vector<std::string>& rowNames = m.names[kRows];
    std::vector<std::string> freeRows;
    bool haveObjective = false;
    // Rows guessed from the size of the text (the rest of a file is mostly its columns); the
    // reserve is no limit.
    constexpr uint64_t kBytesPerRow = 32, kMostRows = uint64_t(1) << 22;
    const size_t rows = static_cast<size_t>(std::min(reader_.textSizeHint / kBytesPerRow, kMostRows));
    rowNames.reserve(rows);
    rowKind_.reserve(rows);
    startSection();
    while ((section_ = reader_.nextField()) == MpsSection::Rows) {
        countPair();
        switch (reader_.mpsType) {
            case MpsType::N:
                if (!haveObjective) {
                    m.objectiveName = reader_.columnName;
                    haveObjective = true;
                } else {
                    freeRows.push_back(reader_.columnName);
                    freeRowLines_.push_back(reader_.lineNumber());
                }
                break;
            case MpsType::E:
            case MpsType::L:
            case MpsType::G:
                if (rowNames.size() >= static_cast<size_t>(INT32_MAX) - 1)
                    failMpsRead(m, "Too many rows.");
                rowNames.push_back(reader_.columnName);
                rowKind_.push_back(static_cast<char>(reader_.mpsType));
                break;
            default:
                fault("Too many errors in ROW Section.",
                      reader_.mpsType == MpsType::Faulty ? "row name missing" : "row type is not N, E, L or G");
                break;
        }
    }
    endSection("ROW");
    numberRows_ = static_cast<int32_t>(rowNames.size());
    if (haveObjective) {
        objectiveRow_ = numberRows_;
        rowNames.push_back(m.objectiveName);
    }
    for (auto& name : freeRows) rowNames.push_back(std::move(name));
    freeRowEntries_.assign(freeRowLines_.size(), 0);
    m.buildNameIndex(kRows);
    // A constraint row that shares its name with another row would receive that row's
    // entries: the file cannot be read as it was meant.
    for (size_t i = 0; i < rowNames.size(); ++i) {
        const int32_t first = m.findName(rowNames[i], kRows);
        if (first != static_cast<int32_t>(i) && (i < static_cast<size_t>(numberRows_) || first < numberRows_))
            failMpsRead(m, "Row name [" + rowNames[i] + "] is given twice in ROW Section.");
    }
}

// Reserves the column and entry arrays from the size of the file's text: an entry takes at
// least kBytesPerEntry characters and a column kBytesPerColumn (a line with its name and one
// entry), so the arrays rarely grow. Reserved but unused capacity is never touched.
void MpsReadRun::reserveForColumns() {
    // The caps keep a huge file from asking for more address space than it may get at once;
    // beyond them the arrays grow as they fill.
    constexpr uint64_t kBytesPerEntry = 8, kBytesPerColumn = 24;
    constexpr uint64_t kMostEntries = uint64_t(1) << 24, kMostColumns = uint64_t(1) << 22;
    const uint64_t size = reader_.textSizeHint;
    const size_t entries = static_cast<size_t>(std::min(size / kBytesPerEntry, kMostEntries)) +
                           static_cast<size_t>(numberRows_) / 2 + 5000;
    const size_t columns = static_cast<size_t>(std::min(size / kBytesPerColumn, kMostColumns)) + 16;
    entryRows_.reserve(entries);
    entryValues_.reserve(entries);
    columnStarts_.reserve(columns + 1);
    model_.names[kColumns].reserve(columns);
    model_.objective.reserve(columns);
    model_.integerType.reserve(columns);
    runLine_.reserve(columns);
}

namespace {

// A matrix entry of the columns whose row is looked up a few entries after it was read: rows
// come in no order, so each look-up would wait on memory for the name's slot and then for the
// name it holds. Entries wait in a ring while both are fetched.
struct PendingEntry {
    char row[MpsNameIndex::kPaddedName];  // the row's name (shorter names only), unterminated
    uint32_t length = 0;
    int32_t column = 0;
    uint64_t hash = 0;
    int64_t line = 0;
    int entry = 0;  // MpsCardReader::entryOfLine
    double value = 0.0;
    std::string_view rowName() const { return {row, length}; }
};
constexpr size_t kLookAhead = 8;  // a power of two; the name is fetched half way
constexpr int32_t kRowsForLookAhead = 8192;

}  // namespace

void MpsReadRun::readColumns() {
    MpsFileModel& m = model_;
    std::vector<std::string>& columnNames = m.names[kColumns];
    std::vector<int32_t> rowMark(static_cast<size_t>(numberRows_), -1);
    std::vector<int32_t> rowPosition(static_cast<size_t>(numberRows_), 0);
    std::vector<uint8_t>& integerType = m.integerType;
    integerType.clear();
    reserveForColumns();
    bool integerFlag = false;
    bool objectiveSeen = false;
    int32_t column = -1;
    const double small = m.smallElement;
    const char* tooMany = "Too many errors in COLUMN Section.";
    const std::string* objectiveName =
        objectiveRow_ >= 0 ? &m.names[kRows][static_cast<size_t>(objectiveRow_)] : nullptr;
    const MpsNameIndex& rows = m.nameIndexOf(kRows);

    // The entries of a column follow those of the columns before it: a column's start is
    // taken when its first entry (or a later column's) is added.
    const auto closeColumnsBefore = [&](int32_t j) {
        while (columnStarts_.size() < static_cast<size_t>(j) + 1)
            columnStarts_.push_back(static_cast<int32_t>(entryRows_.size()));
    };
    // Adds an entry of a constraint row (or notes why it is left out), in the order read.
    const auto addEntry = [&](int32_t row, std::string_view name, int32_t j, int64_t line, int entry,
                              double value) __attribute__((always_inline)) {
        if (row < 0) {
            faultAt(line, entry, tooMany, "undefined row [" + std::string(name) + "] in COLUMN Section");
            return;
        }
        if (row >= numberRows_) {  // a further N row: dropped
            dropFreeRowEntry(row);
            return;
        }
        closeColumnsBefore(j);
        if (rowMark[static_cast<size_t>(row)] == j) {
            entryValues_[static_cast<size_t>(rowPosition[static_cast<size_t>(row)])] += value;
            faultAt(line, entry, tooMany,
                    "second entry of row [" + std::string(name) + "] in column [" +
                        columnNames[static_cast<size_t>(j)] + "], added to the first",
                    false);
            return;
        }
        if (entryRows_.size() >= static_cast<size_t>(INT32_MAX)) failMpsRead(m, "Too many matrix entries.");
        rowMark[static_cast<size_t>(row)] = j;
        rowPosition[static_cast<size_t>(row)] = static_cast<int32_t>(entryRows_.size());
        entryRows_.push_back(row);
        entryValues_.push_back(value);
    };
    const auto addPending = [&](const PendingEntry& e) {
        addEntry(rows.findHashed(e.rowName(), e.hash), e.rowName(), e.column, e.line, e.entry, e.value);
    };
    // Only a row index too large for the caches pays for the waiting.
    const bool lookAhead = numberRows_ >= kRowsForLookAhead;
    PendingEntry ring[kLookAhead];
    size_t entered = 0, added = 0;  // entries put into the ring and taken out of it
    const auto flush = [&] {
        for (; added < entered; ++added) addPending(ring[added % kLookAhead]);
    };

    startSection();
    while ((section_ = reader_.nextField()) == MpsSection::Columns) {
        switch (reader_.mpsType) {
            case MpsType::IntOrg: integerFlag = true; continue;
            case MpsType::IntEnd: integerFlag = false; continue;
            case MpsType::MarkerS1:
            case MpsType::MarkerS2:
            case MpsType::MarkerS3:
            case MpsType::SosEnd:
                flush();
                failMpsRead(m,
                            "MARKER [SOSORG, SOSEND] are no longer supported. Please input special "
                            "ordered set with [SOS] Section.");
            case MpsType::Data: countPair(); break;
            default:
                countPair();
                flush();
                fault(tooMany, reader_.mpsType == MpsType::Faulty ? faultyFields() : "unknown marker");
                continue;
        }
        if (column < 0 || !sameMpsNamePadded(reader_.columnName, columnNames.back())) {
            if (columnNames.size() >= static_cast<size_t>(INT32_MAX) - 1) {
                flush();
                failMpsRead(m, "Too many columns.");
            }
            columnNames.push_back(reader_.columnName);
            runLine_.push_back(reader_.lineNumber());
            m.objective.push_back(0.0);
            integerType.push_back(integerFlag ? 1 : 0);
            objectiveSeen = false;
            ++column;
        }
        const double value = reader_.value;
        if (!(std::fabs(value) > small)) {
            // Dropped as other readers drop such entries; the user is told.
            if (value != 0.0 || reader_.valueBelowRange)
                m.tinyEntries.add([&] {
                    return "line " + std::to_string(reader_.lineNumber()) + ": " + shownValue(reader_) +
                           " in row [" + reader_.rowName + "] of column [" + reader_.columnName + "]";
                });
            continue;
        }
        // The objective row, met in nearly every column, without a look-up (its name is unique).
        if (objectiveName && sameMpsNamePadded(reader_.rowName, *objectiveName)) {
            if (objectiveSeen) {
                flush();
                fault(tooMany, "second objective entry of column [" + reader_.columnName + "], added to the first",
                      false);
            }
            double& cost = m.objective.back();
            cost += value;
            if (!(std::fabs(cost) < kStoreInfinity)) {
                flush();
                refuseHugeObjective("coefficient of column [" + reader_.columnName + "]");
            }
            if (std::fabs(cost) <= small) cost = 0.0;
            objectiveSeen = true;
            continue;
        }
        const std::string& name = reader_.rowName;
        if (!lookAhead) {
            addEntry(rows.findHeld(name), name, column, reader_.lineNumber(), reader_.entryOfLine, value);
            continue;
        }
        // An entry waits only while none of those waiting can end the read (too many faults or
        // entries), so that a read that fails does so at the line it would without the ring.
        const bool mayWait = name.size() < MpsNameIndex::kPaddedName &&
                             faulty_ + static_cast<int32_t>(kLookAhead) <= kMaxFaultyLines &&
                             entryRows_.size() + kLookAhead < static_cast<size_t>(INT32_MAX);
        if (!mayWait) {
            flush();
            addEntry(rows.findHeld(name), name, column, reader_.lineNumber(), reader_.entryOfLine, value);
            continue;
        }
        PendingEntry& e = ring[entered % kLookAhead];
        // A string holds at least kPaddedName characters of room (its own buffer or more).
        std::memcpy(e.row, name.data(), MpsNameIndex::kPaddedName);
        e.length = static_cast<uint32_t>(name.size());
        e.hash = MpsNameIndex::hashOfPadded(e.row, e.length);
        e.line = reader_.lineNumber();
        e.entry = reader_.entryOfLine;
        e.column = column;
        e.value = value;
        rows.prefetchSlot(e.hash);
        ++entered;
        // Half way through the ring the slot is in cache: fetch the name it holds.
        if (entered - added > kLookAhead / 2)
            rows.prefetchName(ring[(entered - 1 - kLookAhead / 2) % kLookAhead].hash);
        if (entered - added == kLookAhead) addPending(ring[added++ % kLookAhead]);
    }
    flush();
    if (column >= 0) {
        closeColumnsBefore(column);
        columnStarts_.push_back(static_cast<int32_t>(entryRows_.size()));
    }
    endSection("COLUMN");
    m.buildNameIndex(kColumns);
    if (m.nameIndexOf(kColumns).hasDuplicates()) joinRepeatedColumns();
}

// A column whose name comes back after other columns is the same column: its later entries
// join those it had, as if the file had kept them together. An entry of a row the column has
// already is added to it and counted as faulty, as within one run of lines.
void MpsReadRun::joinRepeatedColumns() {
    MpsFileModel& m = model_;
    std::vector<std::string>& names = m.names[kColumns];
    const size_t runs = names.size();
    const char* tooMany = "Too many errors in COLUMN Section.";
    // The column of each run, numbered in the order of first appearance.
    std::vector<int32_t> columnOfRun(runs);
    std::vector<int32_t> firstRun;
    for (size_t r = 0; r < runs; ++r) {
        const int32_t first = m.findName(names[r], kColumns);
        if (first == static_cast<int32_t>(r)) {
            columnOfRun[r] = static_cast<int32_t>(firstRun.size());
            firstRun.push_back(first);
            continue;
        }
        const int32_t j = columnOfRun[static_cast<size_t>(first)];
        columnOfRun[r] = j;
        if (m.integerType[r] != m.integerType[static_cast<size_t>(first)])
            failMpsRead(m, "line " + std::to_string(runLine_[r]) + ": column [" + names[r] +
                               "] comes back " + (m.integerType[r] ? "inside" : "outside") +
                               " the integer markers, where its first lines were not.");
    }
    const size_t columns = firstRun.size();
    std::vector<double> objective(columns, 0.0);
    std::vector<uint8_t> objectiveGiven(columns, 0);
    std::vector<std::vector<size_t>> runsOf(columns);
    for (size_t r = 0; r < runs; ++r) runsOf[static_cast<size_t>(columnOfRun[r])].push_back(r);
    std::vector<int32_t> rowMark(static_cast<size_t>(numberRows_), -1);
    std::vector<int32_t> rowPosition(static_cast<size_t>(numberRows_), 0);
    std::vector<int32_t> starts{0}, rows;
    std::vector<double> values;
    rows.reserve(entryRows_.size());
    values.reserve(entryValues_.size());
    for (size_t j = 0; j < columns; ++j) {
        for (const size_t r : runsOf[j]) {
            const double cost = m.objective[r];
            if (cost != 0.0) {
                if (objectiveGiven[j])
                    faultAt(runLine_[r], 0, tooMany,
                            "second objective entry of column [" + names[r] + "], added to the first", false);
                objective[j] += cost;
                objectiveGiven[j] = 1;
                if (!(std::fabs(objective[j]) < kStoreInfinity))
                    failMpsRead(m, "line " + std::to_string(runLine_[r]) + ": the objective coefficient of column [" +
                                       names[r] + "] reads as the largest double (1.8e308): no finite objective "
                                       "can be reported.");
                if (std::fabs(objective[j]) <= m.smallElement) objective[j] = 0.0;
            }
            for (int32_t k = columnStarts_[r]; k < columnStarts_[r + 1]; ++k) {
                const int32_t row = entryRows_[static_cast<size_t>(k)];
                if (rowMark[static_cast<size_t>(row)] == static_cast<int32_t>(j)) {
                    values[static_cast<size_t>(rowPosition[static_cast<size_t>(row)])] +=
                        entryValues_[static_cast<size_t>(k)];
                    faultAt(runLine_[r], 0, tooMany,
                            "second entry of row [" + m.names[kRows][static_cast<size_t>(row)] + "] in column [" +
                                names[r] + "], added to the first",
                            false);
                    continue;
                }
                rowMark[static_cast<size_t>(row)] = static_cast<int32_t>(j);
                rowPosition[static_cast<size_t>(row)] = static_cast<int32_t>(rows.size());
                rows.push_back(row);
                values.push_back(entryValues_[static_cast<size_t>(k)]);
            }
        }
        starts.push_back(static_cast<int32_t>(rows.size()));
    }
    std::vector<std::string> joinedNames(columns);
    std::vector<uint8_t> integerType(columns);
    for (size_t j = 0; j < columns; ++j) {
        const size_t r = static_cast<size_t>(firstRun[j]);
        joinedNames[j] = std::move(names[r]);
        integerType[j] = m.integerType[r];
    }
    names = std::move(joinedNames);
    m.integerType = std::move(integerType);
    m.objective = std::move(objective);
    columnStarts_ = std::move(starts);
    entryRows_ = std::move(rows);
    entryValues_ = std::move(values);
    m.buildNameIndex(kColumns);
}

void MpsReadRun::readRhs() {
    MpsFileModel& m = model_;
    rhs_.assign(static_cast<size_t>(numberRows_), 0.0);
    hasRhs_.assign(static_cast<size_t>(numberRows_), 0);
    rhsLine_.assign(static_cast<size_t>(numberRows_), 0);
    bool skipping = false, objectiveSeen = false;
    const char* tooMany = "Too many errors in RHS Section.";
    startSection();
    while ((section_ = reader_.nextField()) == MpsSection::Rhs) {
        if (skipping) continue;
        if (reader_.mpsType != MpsType::Data) {
            countPair();
            fault(tooMany, faultyFields());
            continue;
        }
        if (!inFirstSet(m.rhsName, skipping)) continue;
        countPair();
        const int32_t row = m.findName(reader_.rowName, kRows);
        if (row < 0) {
            fault(tooMany, "undefined row [" + reader_.rowName + "] in RHS Section");
        } else if (row < numberRows_) {
            if (hasRhs_[static_cast<size_t>(row)]) {
                fault(tooMany, "second right-hand side of row [" + reader_.rowName + "]");
            } else {
                rhs_[static_cast<size_t>(row)] = reader_.value;
                hasRhs_[static_cast<size_t>(row)] = 1;
                rhsLine_[static_cast<size_t>(row)] = reader_.lineNumber();
            }
        } else if (row == objectiveRow_) {
            if (objectiveSeen) fault(tooMany, "second objective constant, added to the first", false);
            m.objectiveOffset += reader_.value;
            if (!(std::fabs(m.objectiveOffset) < kStoreInfinity)) refuseHugeObjective("constant");
            objectiveSeen = true;
        } else {
            dropFreeRowEntry(row);
        }
    }
    endSection("RHS");
    noteDroppedFreeRows();
}

void MpsReadRun::readRanges() {
    MpsFileModel& m = model_;
    range_.assign(static_cast<size_t>(numberRows_), 0.0);
    hasRange_.assign(static_cast<size_t>(numberRows_), 0);
    rangeLine_.assign(static_cast<size_t>(numberRows_), 0);
    bool skipping = false;
    const char* tooMany = "Too many errors in RANGE Section.";
    startSection();
    while ((section_ = reader_.nextField()) == MpsSection::Ranges) {
        if (skipping) continue;
        if (reader_.mpsType != MpsType::Data) {
            countPair();
            fault(tooMany, faultyFields());
            continue;
        }
        if (!inFirstSet(m.rangeName, skipping)) continue;
        countPair();
        const int32_t row = m.findName(reader_.rowName, kRows);
        if (row < 0 || row >= numberRows_ || hasRange_[static_cast<size_t>(row)]) {
            fault(tooMany, row < 0             ? "undefined row [" + reader_.rowName + "] in RANGES Section"
                           : row >= numberRows_ ? "range of the free row [" + reader_.rowName + "]"
                                                : "second range of row [" + reader_.rowName + "]");
            continue;
        }
        range_[static_cast<size_t>(row)] = reader_.value;
        hasRange_[static_cast<size_t>(row)] = 1;
        rangeLine_[static_cast<size_t>(row)] = reader_.lineNumber();
    }
    endSection("RANGES");
}

void MpsReadRun::assembleRowBounds() {
    MpsFileModel& m = model_;
    const double inf = m.infinity;
    // A side plus or minus an infinite range (the largest double) is infinite, not beyond it.
    const auto side = [inf](double x) { return x > inf ? inf : (x < -inf ? -inf : x); };
    m.rowLower.resize(static_cast<size_t>(numberRows_));
    m.rowUpper.resize(static_cast<size_t>(numberRows_));
    for (size_t i = 0; i < static_cast<size_t>(numberRows_); ++i) {
        const double r = rhs_[i];
        const bool ranged = !hasRange_.empty() && hasRange_[i];
        const double R = ranged ? range_[i] : 0.0;
        // A range measured from an infinite side gives no bounds.
        if (ranged && !(std::fabs(r) < inf))
            failMpsRead(m, "line " + std::to_string(rangeLine_[i]) + ": the range of row [" + m.names[kRows][i] +
                               "] is measured from its right-hand side, which is infinite (line " +
                               std::to_string(rhsLine_[i]) + ").");
        double lower, upper;
        switch (rowKind_[i]) {
            case MpsType::E:
                if (!ranged) {
                    lower = upper = r;
                } else if (R > 0) {
                    lower = r;
                    upper = side(r + R);
                } else {
                    lower = side(r + R);
                    upper = r;
                }
                break;
            case MpsType::L:
                lower = ranged ? side(r - std::fabs(R)) : -inf;
                upper = r;
                break;
            case MpsType::G:
                lower = r;
                upper = ranged ? side(r + std::fabs(R)) : inf;
                break;
            default: throw ErrorException();
        }
        m.rowLower[i] = lower;
        m.rowUpper[i] = upper;
    }
}

void MpsReadRun::readBounds() {
    MpsFileModel& m = model_;
    bool skipping = false;
    startSection();
    while ((section_ = reader_.nextField()) == MpsSection::Bounds) {
        if (skipping) continue;
        if (reader_.mpsType == MpsType::Faulty) {
            countPair();
            fault("Too many errors in BOUNDS Section.", faultyFields());
            continue;
        }
        if (!inFirstSet(m.boundName, skipping)) continue;
        countPair();
        const int32_t column = m.findName(reader_.rowName, kColumns);
        if (column < 0)
            failMpsRead(m, "line " + std::to_string(reader_.lineNumber()) + ": Undefined column [" + reader_.rowName +
                               "] in BOUNDS Section.");
        const int kind = reader_.mpsType;
        if (reader_.valueMissing && isValuedBound(kind))
            failMpsRead(m, "line " + std::to_string(reader_.lineNumber()) + ": the " + boundKindName(kind) +
                               " bound of column [" + reader_.rowName + "] has no value.");
        applyBound(column);
    }
    endSection("BOUNDS");
    noteFreedLowerBounds();
}

void MpsReadRun::applyBound(int32_t column) {
    using namespace MpsType;
    MpsFileModel& m = model_;
    const size_t j = static_cast<size_t>(column);
    const double inf = m.infinity;
    const double tol = m.smallElement;
    double& lo = m.columnLower[j];
    double& up = m.columnUpper[j];
    uint8_t& state = boundState_[j];
    const int previous = state;
    uint8_t& type = m.integerType[j];
    const int kind = reader_.mpsType;
    double v = reader_.value;
    bool faulty = false;
    auto combine = [&](int own) { state = static_cast<uint8_t>(previous == BoundNone ? own : Several); };
    auto makeInteger = [&] { type = type == 3 ? 4 : (type == 4 ? 4 : 1); };
    // A bound within the tolerance of the other one becomes equal to it; bounds that cross
    // stay crossed (the model is infeasible, not fixed).
    auto snapUpToLower = [&] {
        if (previous == LO || previous == LI) {
            if (v >= lo && v < lo + tol) v = lo;
        }
    };
    switch (kind) {
        case UP:
            if (previous == BoundNone && v < 0) {
                // As other readers do: a negative upper bound alone frees the lower one.
                lo = -inf;
                freedLower_.push_back({column, reader_.lineNumber(), v});
            }
            if ((previous == LO || previous == LI) && v < lo) faulty = true;
            if (previous != BoundNone && previous != LO && previous != LI && previous != MI)
                faulty = true;
            snapUpToLower();
            if (v > kMpsInfiniteBound) v = inf;
            up = v;
            combine(UP);
            break;
        case FX: {
            if (previous == FX) {
                faulty = true;
            } else if (previous != BoundNone) {
                const double floorValue = std::floor(v);
                const bool integral = v - floorValue <= 1e-12;
                if (type == 0)
                    faulty = true;
                else if (integral && floorValue >= lo && floorValue <= up)
                    type = 0;
                else
                    faulty = true;
            }
            lo = up = v;
            state = FX;
            break;
        }
        case LO:
        case LI:
            if (previous == UP || previous == UI || previous == SC) {
                if (v > up) faulty = true;
                if (v <= up && v > up - tol) v = up;
            } else if (previous != BoundNone && previous != PL) {
                faulty = true;
            }
            if (v < -kMpsInfiniteBound) v = -inf;
            lo = v;
            if (kind == LI) makeInteger();
            combine(kind);
            break;
        case FR:
            if (previous != BoundNone) faulty = true;
            lo = -inf;
            up = inf;
            state = FR;
            break;
        case MI:
            if (previous != BoundNone && previous != UP && previous != UI) faulty = true;
            lo = -inf;
            if (previous == BoundNone) up = kStoreInfinity;
            combine(MI);
            break;
        case PL:
            if (up != inf) faulty = true;
            combine(PL);
            break;
        case BV:
            if (previous != BoundNone) faulty = true;
            lo = 0.0;
            up = 1.0;
            state = BV;
            type = 1;
            break;
        case UI:
            // MI before UI is how a free integer column is written.
            if (previous != BoundNone && previous != LO && previous != LI && previous != MI)
                faulty = true;
            if (v < lo) faulty = true;
            snapUpToLower();
            if (v > kMpsInfiniteBound) v = inf;
            up = v;
            makeInteger();
            combine(UI);
            break;
        case SC:
            if (previous != BoundNone && previous != LO && previous != LI) faulty = true;
            if (v == 0.0) {
                up = inf;
            } else {
                if (v < lo) faulty = true;
                snapUpToLower();
                if (v > kMpsInfiniteBound) v = inf;
                up = v;
            }
            type = (type == 1 || type == 4) ? 4 : 3;
            combine(SC);
            break;
        default:
            fault("Too many errors in BOUNDS Section.", "unknown bound type for column [" + reader_.rowName + "]");
            return;
    }
    // A lower bound of +infinity or an upper bound of -infinity leaves the column no value.
    if (lo > kProblemInfinity || up < -kProblemInfinity)
        failMpsRead(m, "line " + std::to_string(reader_.lineNumber()) + ": Column [" + reader_.rowName + "] has " +
                           (lo > kProblemInfinity ? "lower bound +infinity." : "upper bound -infinity."));
    if (faulty) {
        // An SC bound may go without its value (read as 0, its upper bound is infinite), but
        // the message shows the value it has.
        const bool valued = isValuedBound(kind) || kind == SC;
        fault("Too many errors in BOUNDS Section.",
              std::string(boundKindName(kind)) + (valued ? " " + boundText(reader_.value) : std::string()) +
                  " on column [" + reader_.rowName + "] does not fit its earlier bounds: applied, the bounds are now [" +
                  boundText(lo) + ", " + boundText(up) + "]",
              false);
    }
}

void MpsReadRun::readSos() {
    MpsFileModel& m = model_;
    reader_.freeFormat = true;  // the SOS section and everything after it is free form
    int type = 0;
    std::vector<int32_t> members;
    std::vector<double> weights;
    auto flush = [&] {
        if (type != 0 && !members.empty())
            m.sosSets.push_back(std::make_unique<SosSet>(static_cast<int32_t>(members.size()), type,
                                                         members.data(), weights.data()));
        members.clear();
        weights.clear();
    };
    while ((section_ = reader_.nextField()) == MpsSection::Sos) {
        if (reader_.mpsType == MpsType::X1 || reader_.mpsType == MpsType::X2) {
            flush();
            type = reader_.mpsType == MpsType::X1 ? 1 : 2;
            continue;
        }
        const int32_t column = m.findName(reader_.columnName, kColumns);
        if (column < 0)
            failMpsRead(m, "line " + std::to_string(reader_.lineNumber()) + ": Undefined column [" +
                               reader_.columnName + "] in SOS Section");
        double weight = 0.0;
        if (reader_.mpsType == MpsType::Data && reader_.value != kMpsNoValue) {
            weight = reader_.value;
        } else if (!reader_.rowName.empty()) {
            // The weight in the second field: read as 0 when it is no number, it would order the
            // set otherwise than the file does.
            const std::string& text = reader_.rowName;
            if (!reader_.parseNumber(text.data(), text.data() + text.size(), weight) || std::isnan(weight))
                failMpsRead(m, "line " + std::to_string(reader_.lineNumber()) + ": the weight [" + text +
                                   "] of SOS member [" + reader_.columnName + "] is not a number.");
        }
        if (type == 0) {
            reader_.noteFault("SOS member before any set header");
            countSkippedLine(reader_.lineNumber(), 0);
            ++faulty_;
            continue;
        }
        members.push_back(column);
        weights.push_back(weight);
    }
    flush();
}

void MpsReadRun::finishIntegers() {
    MpsFileModel& m = model_;
    bool any = false;
    for (uint8_t t : m.integerType) any |= t != 0;
    if (!any) {
        m.integerType.clear();
        return;
    }
    for (size_t j = 0; j < m.integerType.size(); ++j) {
        if (m.integerType[j] == 0) continue;
        double& lo = m.columnLower[j];
        double& up = m.columnUpper[j];
        if (lo < -kStoreInfinity) lo = -kStoreInfinity;
        if (boundState_[j] == MpsType::BoundNone) up = m.defaultBound;
        if (up > kStoreInfinity) up = kStoreInfinity;
        if (up < 1e10) up = snapToInteger(up);
        if (lo > -1e10) lo = snapToInteger(lo);
    }
}

// A lower bound of +infinity or an upper bound of -infinity leaves no value for the column or
// row; the file is refused with the name rather than solved into a numerical failure.
void MpsReadRun::refuseInfiniteWrongSide() {
    MpsFileModel& m = model_;
    const std::string problem =
        describeInfiniteWrongSide("Column", m.names[kColumns], m.columnLower, m.columnUpper);
    if (!problem.empty()) failMpsRead(m, problem);
    int64_t row = -1;
    const std::string rowProblem = describeInfiniteWrongSide("Row", m.names[kRows], m.rowLower, m.rowUpper, &row);
    // Such a row takes its infinite side from its right-hand side.
    const int64_t line = row >= 0 && size_t(row) < rhsLine_.size() ? rhsLine_[size_t(row)] : 0;
    if (!rowProblem.empty()) failMpsRead(m, (line > 0 ? "line " + std::to_string(line) + ": " : "") + rowProblem);
}

void MpsReadRun::noteDroppedFreeRows() {
    MpsFileModel& m = model_;
    const std::vector<std::string>& rowNames = m.names[kRows];
    for (size_t k = 0; k < freeRowLines_.size(); ++k) {
        m.droppedFreeRowEntries += freeRowEntries_[k];
        m.droppedFreeRows.add([&] {
            const int64_t entries = freeRowEntries_[k];
            return "line " + std::to_string(freeRowLines_[k]) + ": N row [" +
                   rowNames[static_cast<size_t>(objectiveRow_) + 1 + k] + "], " + std::to_string(entries) +
                   (entries == 1 ? " entry" : " entries");
        });
    }
}

void MpsReadRun::noteFreedLowerBounds() {
    MpsFileModel& m = model_;
    for (const FreedLower& f : freedLower_) {
        // A later bound may have given the column its lower bound.
        if (!(m.columnLower[static_cast<size_t>(f.column)] <= -m.infinity)) continue;
        m.freedLowerBounds.add([&] {
            return "line " + std::to_string(f.line) + ": UP " + numberText(f.value) + " on column [" +
                   m.names[kColumns][static_cast<size_t>(f.column)] + "]";
        });
    }
}

void MpsReadRun::readTrailingSections() {
    MpsFileModel& m = model_;
    // A section that cannot follow the last one read: the notes name an unknown section, the
    // message the line and what may stand there.
    const auto outOfOrder = [&](const char* last) {
        m.errorLog += reader_.notes;
        failMpsRead(m, "Section out of order, or ENDATA is missing (" +
                           reader_.describeStop(mpsSectionsAfter(last)) + ").");
    };
    switch (section_) {
        case MpsSection::QuadObj:
        case MpsSection::QMatrix:
        case MpsSection::Endata:
        case MpsSection::CSection:
        case MpsSection::QcMatrix:
        case MpsSection::Indicators: break;
        default: outOfOrder(lastSection_);
    }
    // Each section fails the read itself, naming the line, where it cannot be read.
    if (section_ == MpsSection::QuadObj || section_ == MpsSection::QMatrix) {
        faulty_ += readQuadraticObjective(m);
        section_ = reader_.section;
    }
    if (section_ == MpsSection::QcMatrix) {
        readQuadraticConstraints(m);
        section_ = reader_.section;
    }
    if (section_ == MpsSection::Indicators) {
        readIndicators(m);
        section_ = reader_.section;
    }
    if (section_ == MpsSection::CSection) {
        readCones(m);
        section_ = reader_.section;
    }
    if (section_ != MpsSection::Endata) outOfOrder("CSECTION");
}

void MpsReadRun::buildMatrix() {
    MpsFileModel& m = model_;
    const int32_t columns = static_cast<int32_t>(m.names[kColumns].size());
    // Entries of a column in ascending row order, as the solver's matrices keep them.
    std::vector<IndexValuePair> pairs;
    for (int32_t j = 0; j < columns; ++j) {
        const int32_t begin = columnStarts_[static_cast<size_t>(j)];
        const int32_t end = columnStarts_[static_cast<size_t>(j) + 1];
        bool sorted = true;
        for (int32_t k = begin + 1; k < end && sorted; ++k)
            sorted = entryRows_[static_cast<size_t>(k - 1)] < entryRows_[static_cast<size_t>(k)];
        if (sorted) continue;
        pairs.resize(static_cast<size_t>(end - begin));
        for (int32_t k = begin; k < end; ++k)
            pairs[static_cast<size_t>(k - begin)] = {entryRows_[static_cast<size_t>(k)],
                                                     entryValues_[static_cast<size_t>(k)]};
        pdqsortIndexValuePairs(pairs.data(), pairs.data() + pairs.size());
        for (int32_t k = begin; k < end; ++k) {
            entryRows_[static_cast<size_t>(k)] = pairs[static_cast<size_t>(k - begin)].key;
            entryValues_[static_cast<size_t>(k)] = pairs[static_cast<size_t>(k - begin)].value;
        }
    }
    m.numberRows = numberRows_;
    m.numberColumns = columns;
    m.numberElements = static_cast<int32_t>(entryRows_.size());
    // The arrays move into the matrix: the run ends here.
    m.matrix = CompressedSparseMatrix::fromVectors(numberRows_, columns, std::move(entryValues_),
                                                   std::move(entryRows_), std::move(columnStarts_));
}

// Approximate size of the text of a file: its length, times the usual ratio of a compressed
// model file; 0 for the standard input or a file that cannot be examined.
uint64_t textSize(const std::string& path, bool compressed) {
    struct stat info;
    if (path == "stdin" || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<uint64_t>(info.st_size) * (compressed ? 6 : 1);
}

}  // namespace

int32_t readMps(MpsFileModel& model, const std::string& fileName) {
    model.clear();
    model.minimize = 1;
    model.errorLog.clear();
    std::unique_ptr<InputFileStream> input;
    std::string name = fileName;
    if (name == "-" || name == "stdin") {
        name = "stdin";
        input = openFileStream(name);
    } else {
        if (!resolvePath(name, std::string())) {
            requireReadableFile(fileName);
            throw FileReadException(unreadableFileMessage(fileName, "No such file or directory"));
        }
        // A directory or a FIFO (found, not opened) is no model file.
        requireReadableFile(name);
        input = openFileStream(name);
    }
    model.fileName = name;
    const bool compressed = std::strcmp(input->kind(), "plain") != 0;
    model.cardReader = std::make_unique<MpsCardReader>(model, std::move(input));
    model.cardReader->textSizeHint = textSize(name, compressed);
    MpsReadRun run(model);
    int32_t faulty;
    try {
        faulty = run.run();
        // Reading stops at ENDATA: a compressed file must still be whole behind it.
        model.cardReader->requireWholeData();
    } catch (...) {
        model.cardReader.reset();
        throw;
    }
    model.cardReader.reset();  // closes the file
    return faulty;
}

}  // namespace Tarvo
