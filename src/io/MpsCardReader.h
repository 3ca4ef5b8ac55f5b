#pragma once
// Line reader and field splitter of the MPS reader (internal to src/io).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/FileStreams.h"

namespace Tarvo {

class MpsFileModel;

namespace MpsSection {
constexpr int Name = 1, Rows = 2, Columns = 3, Rhs = 4, Ranges = 5, Bounds = 6, Endata = 7,
              Eof = 8, QSection = 9, CSection = 10, QuadObj = 11, Sos = 12, Basis = 13, QMatrix = 14,
              QcMatrix = 15, Indicators = 16, Unknown = 17;
}

namespace MpsType {
constexpr int N = 0, E = 1, L = 2, G = 3, Data = 4, MarkerS1 = 5, MarkerS2 = 6, MarkerS3 = 7,
              IntOrg = 8, IntEnd = 9, SosEnd = 10, BoundNone = 11, UP = 12, FX = 13, LO = 14,
              FR = 15, MI = 16, PL = 17, BV = 18, UI = 19, LI = 20, XX = 21, SC = 22, X1 = 23, X2 = 24,
              BS = 25, XL = 26, XU = 27, LL = 28, UL = 29, Faulty = 30;
// Bound state of a column that has had several bounds.
constexpr int Several = 21;
}  // namespace MpsType

// The keyword of a bound kind (MpsType::UP is "UP"), "bound" for a code that is none.
const char* boundKindName(int kind);

// The value of a field pair that carries none.
constexpr double kMpsNoValue = -1e100;

class MpsCardReader {
public:
    MpsCardReader(MpsFileModel& model, std::unique_ptr<InputFileStream> input);

    // Reads and cleans one line; true at end of file.
    bool readCard();
    // Finds the first section (1 for the NAME line) and reads the header's name and form.
    int readHeader();
    // Next field pair of the file; returns the section code and fills mpsType, columnName,
    // rowName and value.
    int nextField();

    // The current line and its length.
    const char* card() const { return card_; }
    size_t endOfLine() const { return endOfLine_; }
    // Marks the current line as used up, so that nextField starts on the next line.
    void consumeLine() { position_ = endOfLine_; }

    // Reads a number token in the file's number form.
    bool parseNumber(const char* begin, const char* end, double& result) const;
    // As parseNumber for a value field. "inf" and "infinity" (any case, signed) read as the
    // store's infinity where a side or bound may be infinite (RHS, RANGES, BOUNDS). A NaN fails
    // the read at once, naming the line; a token that is no number, a value beyond the largest
    // double and an infinite value in any other section make the line faulty and are noted,
    // so that nextField fails the read naming the line (unless the line reads in the other
    // form).
    bool readValue(const char* begin, const char* end, double& result);
    // readValue for a token of the current line, whose text is readable eight characters
    // past any of its characters: short whole numbers are taken without the general parse.
    bool readPlainValue(const char* begin, const char* end, double& result);

    // Where the file stands when `expected` (a section, or a list of those that may come)
    // does not come next: "line N: [header] stands where ... must come" with the order of the
    // sections, or the end of the file. For the messages of a refused read.
    std::string describeStop(const std::string& expected) const;

    // Whether readCard has met the end of the file.
    bool endOfFile() const { return ended_; }
    // Reads the rest of the input after ENDATA, so that a compressed file checks its end
    // (FileReadException when it is cut short or damaged).
    void requireWholeData() { input_->requireWholeData(); }
    // Number of the current line, counted from 1.
    int64_t lineNumber() const { return lineNumber_; }
    // Records "line N: " + reason for the first few faulty lines of the file ("line N, first
    // entry: " or "line N, second entry: " for a line of two entries).
    void noteFault(const std::string& reason) { noteFaultAt(lineNumber_, reason, entryOfLine); }
    // As noteFault for the entry `entry` of line `line` (a line read earlier whose data is
    // used only now).
    void noteFaultAt(int64_t line, const std::string& reason, int entry = 0);

    double value = kMpsNoValue;
    // True when the last value read is a number below the smallest double, read as 0 although
    // its text is not zero; belowRangeText is then that text.
    bool valueBelowRange = false;
    std::string belowRangeText;
    int mpsType = MpsType::Data;
    std::string rowName;
    std::string columnName;
    int section = MpsSection::Eof;
    // True when the last nextField returned a section header line.
    bool headerLine = false;
    // True when the last nextField returned a bound line without a value (value is then 0).
    bool valueMissing = false;
    // Which field pair of its line the last nextField returned: 0 the only one, 1 the first
    // of two, 2 the second.
    int entryOfLine = 0;
    bool freeFormat = false;
    int ieeeFormat = 0;
    bool eightChar = true;
    std::string notes;
    std::string problemName;
    // The first faulty lines with their line numbers and reasons.
    std::vector<std::string> faultNotes;
    // The line from which a file that does not say FREE was read in free form, or 0.
    int64_t freeFormFrom = 0;
    // Rough size of the file's text in bytes (0 when unknown), from which the reader reserves
    // its arrays once instead of growing them line by line.
    uint64_t textSizeHint = 0;

private:
    void readDataLine();
    // Sets entryOfLine to 1 when text follows the pair just read.
    void markFirstOfTwo();
    // readDataLine for a free-form line of the columns, right-hand sides, ranges or bounds
    // whose fields need none of the general path's rules (markers, lone signs, missing
    // fields, unknown bound types); false, having changed nothing, for any other line.
    bool readPlainFreeLine();
    // The second pair of such a line (a name and a value, neither a lone sign); false, having
    // changed nothing, otherwise.
    bool readPlainFreePair();
    bool fitsFixedLayout() const;
    bool nextToken(size_t& begin, size_t& end);
    // nextToken, true when the token holds no blank (false also when there is none).
    bool nextPlainToken(size_t& begin, size_t& end);
    bool nothingFollows();
    bool readName(size_t column, std::string& name);
    // The name in [begin, end) without its blanks; keepInnerBlanks: only the blanks in front
    // and behind go (a fixed field's text is the name as written).
    void setName(std::string& name, size_t begin, size_t end, bool keepInnerBlanks = false);
    // Notes why the value token [begin, end) of the current line cannot be read (the first
    // such token of a line counts).
    void noteValueFault(const char* begin, const char* end, const std::string& what);
    // Fails the read with the noted value fault when the line read is faulty because of it.
    void refuseValueFault();
    // Skips a UTF-8 byte-order mark in front of the first line.
    void skipByteOrderMark();
    void expandTabs();
    // Cleans the control characters of a line's text [0, length), the first at `from`: blanks
    // for those that stand for one, the end of the text at any other (a failed read when text
    // follows it). Returns the end of the text.
    size_t cleanControls(char* text, size_t from, size_t length);
    void readNameLine();
    // Moves the unread text to the front of the block and appends what the input gives;
    // false when the input gave nothing.
    bool refill();

    MpsFileModel& model_;
    std::unique_ptr<InputFileStream> input_;
    // The text is read in blocks; a line is used where it lies in the block (its end
    // overwritten by a terminator) unless tabs are expanded into `expanded_`.
    std::vector<char> block_;
    size_t blockBegin_ = 0;  // first unread character
    size_t blockEnd_ = 0;    // one past the last character read
    bool inputEnded_ = false;
    bool ended_ = false;
    char* card_ = nullptr;
    std::vector<char> expanded_;
    std::vector<char> scratch_;
    size_t position_ = 0;
    size_t endOfLine_ = 0;
    int64_t lineNumber_ = 0;
    // The current data line keeps the fixed fields: names are read by column.
    bool fixedLine_ = false;
    // "line N: the value [...] is not a number." and the like for the value of the current line
    // that cannot be read; empty when there is none.
    std::string valueFault_;
};

// The sections that may follow the section `last` ("ROWS" ... "CSECTION"), as a list "A, B or
// C" for messages.
std::string mpsSectionsAfter(std::string_view last);

// How many faulty lines the reader names in its notes.
constexpr size_t kListedMpsFaults = 5;

// Reads the sections after SOS (quadratic objective, quadratic constraints, indicators, cones).
// Each returns a count of faulty lines, or -1 when the section fails. A line of the quadratic
// objective or of the cones that cannot be read, and a cone record of an unknown kind or with a
// negative parameter, fail the read at once, naming the line.
int32_t readQuadraticObjective(MpsFileModel& model);
int32_t readQuadraticConstraints(MpsFileModel& model);
int32_t readIndicators(MpsFileModel& model);
int32_t readCones(MpsFileModel& model);

// Adds "[MPS ERROR]: " + message to the model's error log and raises FormatException with it.
[[noreturn]] void failMpsRead(MpsFileModel& model, const std::string& message);

}  // namespace Tarvo
