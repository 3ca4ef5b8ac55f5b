#pragma once
// The in-memory form of one LP file: the problem in row form, the names of rows and columns
// with a hash index per list, the LP name rules and the writer's settings. The LP reader fills
// it from text; the model glue and the problem data fill it before the LP writer prints it.
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/CompressedSparseMatrix.h"
#include "model/ModelRecords.h"
#include "model/StoreHashing.h"

namespace Tarvo {

class InputFileStream;
class OutputFileStream;

// Stores a copy of the text in the field; a null text leaves the field empty.
void assignCString(std::string& field, const char* text);

class LpFileModel {
public:
    enum NameList : int32_t { RowList = 0, ColumnList = 1 };

    // Column type bytes.
    static constexpr uint8_t kContinuous = 0;
    static constexpr uint8_t kInteger = 1;
    static constexpr uint8_t kSemiContinuous = 3;
    static constexpr uint8_t kSemiContinuousInteger = 4;

    LpFileModel();
    ~LpFileModel();
    LpFileModel(const LpFileModel&) = delete;
    LpFileModel& operator=(const LpFileModel&) = delete;

    // Replaces the problem part: the transpose of the column-wise matrix becomes the row-wise
    // matrix; bounds, one objective and (when given) one type byte per column are copied.
    // Names that no longer fit the new sizes are retired. The problem name becomes "".
    void loadProblem(const CompressedSparseMatrix& columnMatrix, const double* columnLower,
                     const double* columnUpper, const double* objective, const uint8_t* columnTypes,
                     const double* rowLower, const double* rowUpper);

    // What setNames did with the row names it was given.
    enum class RowNaming { AsGiven, Invalid, Clash };
    // Installs names under the LP name rules: row names with the objective name last
    // (rows + 1 entries) or null, column names or null. Invalid names print a warning and give
    // default names (Invalid); repeated names and "_low" clashes give default names silently
    // (Clash), for the caller to tell. AsGiven also when no row names were given.
    RowNaming setNames(const char* const* rowNames, const char* const* columnNames);
    // 0 when every name passes the rules, else the code of the last failing name: 5 missing or
    // empty, 1 too long, 2 leading digit, 3 forbidden character, 4 reserved word. A row list
    // must hold rows + 1 names (FormatException otherwise).
    int32_t checkNames(const char* const* names, int32_t count, bool areRows);
    // "c%d" for the rows and "obj" for the objective; "x%d" for the columns.
    void useDefaultRowNames();
    void useDefaultColumnNames();
    // Fills a list and its index from the names; later duplicates are dropped.
    void buildNameIndex(const char* const* names, int32_t count, NameList list);
    // Index of the name in the list, or -1.
    int32_t findName(const char* name, NameList list) const;
    // Appends a name that is not yet in the list; returns its index.
    int32_t addName(const char* name, NameList list);
    // Moves the current names to the previous names and drops the index.
    void retireNames(NameList list);

    // One character per row: E, R, G, L or N (free).
    const char* rowSenses();
    // The column-wise matrix, built from the row-wise matrix on first use.
    const CompressedSparseMatrix* columnMatrix();

    void setWriteFreeRows(uint8_t flag) { writeFreeRows_ = flag; }
    void setWriteFreeColumns(uint8_t flag) { writeFreeColumns_ = flag; }

    // The name, or null; rowName(rows) is the first objective's name.
    const char* rowName(int32_t i) const;
    const char* columnName(int32_t j) const;
    bool isIntegerColumn(int32_t j) const {
        return !columnTypes_.empty() && j >= 0 && j < columns_ && columnTypes_[j] != 0;
    }

    // Reader: the LP grammar over the input opened by readLp. Raises FormatException on
    // syntax it cannot skip.
    void parse();
    // The next token into `out`; its length, or 0 at the end of the input. At the end of the
    // input the token "End" is given once. Blanks separate tokens, and so do the signs, the
    // relation characters and the colon: "c1:x+y>=1" is "c1:", "x", "+", "y", ">=", "1" (a name
    // keeps the colon that follows it), and a number glued to a name is a token of its own
    // ("2x" is "2", "x"). A constraints keyword ("subject", "such", "s.t.", "st.", "st") that a
    // piece boundary of a long line cut in two comes back joined, with the length
    // kSubjectToMarker.
    int32_t readToken(std::string& out);
    static constexpr int32_t kSubjectToMarker = 99999;

    // Raises FormatException with the message "LP file, line N: " + what.
    [[noreturn]] void failParse(const std::string& what) const;
    // The number a whole token (with its sign) is; a NaN, a token that is not a number ("1e",
    // "0x10") and a value beyond the largest double fail the read.
    double numberIn(const std::string& token) const;
    // The number the whole token is; a token that is not one, or a value beyond the largest
    // double, fails the read.
    double wholeNumber(const std::string& token) const;
    // For a value (a right-hand side or a bound) just read: fails the read when the text it was
    // cut from goes on with anything but a relation ("1e", "0x10", "1.2.3", "1d3" and "4x" are
    // no values), where a number glued to a name would be a term.
    void requireValueEnds(const std::string& token) const;

    // Writer: appends one coefficient (isNumber false: 1 prints nothing and -1 a bare minus)
    // or one number, with a leading blank.
    void writeCoefficient(std::string& out, double value, bool isNumber) const;

    int32_t rowCount() const { return rows_; }
    int32_t columnCount() const { return columns_; }
    int32_t termCount() const { return terms_; }
    int32_t objectiveCount() const { return objectiveCount_; }
    const double* objective() const { return objectives_[0].data(); }
    const double* objective(int32_t k) const { return objectives_[k].data(); }
    double objectiveConstant() const { return objectiveConstants_[0]; }
    double objectiveConstant(int32_t k) const { return objectiveConstants_[k]; }
    void setObjectiveConstant(double value) { objectiveConstants_[0] = value; }
    const std::string& objectiveName(int32_t k) const { return objectiveNames_[k]; }
    const double* rowLower() const { return rowLower_.data(); }
    const double* rowUpper() const { return rowUpper_.data(); }
    const double* columnLower() const { return columnLower_.data(); }
    const double* columnUpper() const { return columnUpper_.data(); }
    // Null when the model has no type bytes.
    const uint8_t* columnTypes() const {
        return columnTypes_.empty() ? nullptr : columnTypes_.data();
    }
    const CompressedSparseMatrix* rowMatrix() const { return rowMatrix_.get(); }
    const std::vector<SosSet>& sosSets() const { return sosSets_; }
    // What the last read left out of the model or changed in it, one warning line each
    // ("LP reader skipped the SOS section of m.lp (line 8) ..."), without a level prefix.
    const std::vector<std::string>& readNotices() const { return readNotices_; }
    const std::string& problemName() const { return problemName_; }
    std::string& problemNameField() { return problemName_; }
    bool maximise() const { return maximise_ != 0; }
    void setMaximise(bool flag) { maximise_ = flag ? 1 : 0; }
    double infinity() const { return infinity_; }
    double epsilon() const { return epsilon_; }
    int32_t termsPerLine() const { return termsPerLine_; }
    uint8_t writeFreeRows() const { return writeFreeRows_; }
    uint8_t writeFreeColumns() const { return writeFreeColumns_; }
    bool hasRowNames() const { return !names_[RowList].empty(); }
    bool hasColumnNames() const { return !names_[ColumnList].empty(); }

    // Section keyword kind of a token: 1 bounds, 2 integers, 3 binaries, 4 semi-continuous,
    // 5 SOS, 6 end, 0 none.
    static int32_t keywordKind(const std::string& token);

private:
    friend void readLp(LpFileModel& model, const std::string& fileName);
    struct ParseState;

    // A name index: slots of (name index, next slot), 4 slots per name.
    struct NameTable {
        std::vector<HashRecord> slots;
        int32_t cursor = 0;  // where the scan for a free slot continues
    };

    // The reader's form of loadProblem with several objectives.
    void loadProblem(const CompressedSparseMatrix& columnMatrix, const double* columnLower,
                     const double* columnUpper, const double* const* objectives,
                     int32_t objectiveCount, const uint8_t* columnTypes, const double* rowLower,
                     const double* rowUpper);
    void releaseProblem();
    void retireObjectiveNames();
    void defaultNames(NameList list);
    uint32_t homeSlot(const char* name, size_t tableSize) const;
    void rebuildTable(NameList list, int64_t slotCount);
    bool linkIntoTable(NameList list, int32_t index);

    // Reader steps (LpReader.cpp).
    bool fillChunk();
    // The next blank-separated token (readToken before the split at signs and relations).
    int32_t readBlankToken(std::string& out);
    // The first token of the unread rest of the current blank-separated token.
    void takeRestToken(std::string& out);
    int32_t readObjectiveSense();
    bool readObjectiveTerm(ParseState& state);
    // The terms, relations and sides of the row last named in the state.
    void readRow(ParseState& state);
    // A value beginning with `token`: an optional sign (alone or in front), then a number or an
    // infinity word. False when the token is no value; a NaN fails the read.
    bool readValue(std::string& token, double& value);
    // Fails the read, naming the token, when it cannot be a column's name here: a leading
    // digit, a relation or a sign, <, > or = inside, the infinity word, a row name's colon.
    void requireColumnName(const std::string& name) const;
    void readConstraints(ParseState& state, std::string& token);
    int32_t readNameSection(ParseState& state, int32_t kind);
    int32_t readBoundsSection(ParseState& state);
    int32_t readSosSection(ParseState& state);
    void nextToken(std::string& token);
    int32_t columnForName(ParseState& state, const std::string& name);
    // columnForName for the name of an objective or row term; a quadratic term there (a
    // bracket, a power) fails the read, naming the line.
    int32_t termColumn(ParseState& state, const std::string& name);
    void mergeRangedRows(ParseState& state);
    void finishParse(ParseState& state, int32_t sense);
    // The notice of row names that finishParse replaced by default names: the first name that
    // repeats another (or the objective's), else the first "_low" clash.
    void noteDefaultRowNames(const ParseState& state);

    std::string problemName_;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    int32_t terms_ = 0;
    std::unique_ptr<CompressedSparseMatrix> columnMatrix_;
    std::unique_ptr<CompressedSparseMatrix> rowMatrix_;
    std::vector<double> rowLower_, rowUpper_;
    std::vector<double> columnLower_, columnUpper_;
    std::vector<char> rowSenses_;  // rows + 1 characters, computed on demand
    std::vector<double> objectives_[2];
    int32_t objectiveCount_ = 0;
    double objectiveConstants_[2] = {0.0, 0.0};
    std::vector<uint8_t> columnTypes_;
    std::vector<SosSet> sosSets_;
    double infinity_ = DBL_MAX;
    double epsilon_ = 1e-5;
    int32_t termsPerLine_ = 10;
    int32_t significantDigits_ = 16;
    uint8_t writeFreeRows_ = 1;
    uint8_t writeFreeColumns_ = 1;
    std::string objectiveNames_[2];
    uint8_t maximise_ = 0;
    std::vector<std::string> previousNames_[2];
    std::vector<std::string> names_[2];
    NameTable tables_[2];

    // Input state of one read: the current piece of the line, its length, whether the line
    // goes on in the next piece, the read position, and whether "End" was given.
    char chunk_[1024] = {};
    int32_t chunkLength_ = 0;
    int32_t chunkPosition_ = 0;
    uint8_t chunkUnfinished_ = 0;
    uint8_t pieceLeadingBlank_ = 0;
    uint8_t endSent_ = 0;
    uint8_t inputEnded_ = 0;
    // Number of the input line of the current piece, and whether that line goes on.
    int64_t lineNumber_ = 0;
    bool lineOpen_ = false;
    // The unread rest of a blank-separated token that held several tokens, and where it goes on.
    std::string tokenRest_;
    size_t tokenRestPosition_ = 0;
    // Whole blank-separated tokens, unsplit: the SOS section's "name:S1::" and "x:3".
    bool blankTokens_ = false;
    // A token given back to the tokenizer, returned by the next readToken.
    std::string pushedToken_;
    bool hasPushedToken_ = false;
    // What follows a carriage return inside a piece: the next line, read before the stream.
    std::string pendingPiece_;
    bool pendingComplete_ = false;
    std::unique_ptr<InputFileStream> input_;
    // The file name as given to readLp, for the notices, and the notices of the read.
    std::string fileName_;
    std::vector<std::string> readNotices_;
};

// Opens the file and reads it with the LP grammar. Names ending in ".lp" or ".ilp" are opened
// as plain text; names holding ".lp" or ".ilp" elsewhere (model.lp.gz) go through path
// resolution and the content-sniffing stream. FileReadException when the name has neither or
// the file cannot be opened; FormatException on bad syntax.
void readLp(LpFileModel& model, const std::string& fileName);

// Writes the model as an LP file (plain text); FileWriteException when the file cannot be
// created or written. An existing file is replaced only when the whole file was written.
int32_t writeLpFile(LpFileModel& model, const std::string& fileName, bool writeNames);
// Writes the model into an open stream; returns 0.
int32_t writeLp(LpFileModel& model, OutputFileStream& file, bool writeNames);

}  // namespace Tarvo
