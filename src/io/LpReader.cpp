// The LP reader: a tokenizer that cuts the input into blank-separated tokens and skips
// comments, and a grammar that reads the sense, up to two objectives, the constraints and the
// bounds, integer, binary, semi-continuous and SOS sections.
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <clocale>
#include <locale.h>
#include <stdexcept>
#include <string_view>
#include <strings.h>
#include <unordered_map>

#include "core/Exceptions.h"
#include "io/FileStreams.h"
#include "io/LpFileModel.h"
#include "io/ReaderChecks.h"
#include "core/SortHelpers.h"

namespace Tarvo {

namespace {

constexpr int32_t kChunkCapacity = 1024;
// The longest token the reader accepts.
constexpr size_t kMaxTokenLength = kChunkCapacity - 1;
// Two SOS weights closer than this count as equal.
constexpr double kSosWeightTolerance = 1e-12;

bool equalsIgnoringCase(const std::string& token, const char* word) {
    return strcasecmp(token.c_str(), word) == 0;
}

constexpr int kNoRelation = 2;

// -1 for "<=", "<" and "=<"; 0 for "="; 1 for ">=", ">" and "=>"; kNoRelation for any other
// token.
int relationDirection(const std::string& token) {
    if (token == "<=" || token == "<" || token == "=<") return -1;
    if (token == ">=" || token == ">" || token == "=>") return 1;
    return token == "=" ? 0 : kNoRelation;
}

bool isRelation(const std::string& token) {
    return relationDirection(token) != kNoRelation;
}

// A token made of relation characters only: a relation, or a misspelt one such as "==".
bool looksLikeRelation(const std::string& token) {
    return !token.empty() && token.find_first_not_of("<>=") == std::string::npos;
}

constexpr int32_t kSubjectWord = 2;
constexpr int32_t kSuchWord = 3;

// 1 for "s.t.", "st." or "st"; 2 for "subject" (followed by "to"); 3 for "such" (followed by
// "that"); 0 otherwise.
int32_t subjectToKind(const std::string& token) {
    if (equalsIgnoringCase(token, "s.t.") || equalsIgnoringCase(token, "st.") ||
        equalsIgnoringCase(token, "st"))
        return 1;
    if (equalsIgnoringCase(token, "subject")) return kSubjectWord;
    return equalsIgnoringCase(token, "such") ? kSuchWord : 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isRelationCharacter(char c) {
    return c == '<' || c == '>' || c == '=';
}

// The characters that end a name: signs, relation characters and the colon.
bool endsName(char c) {
    return c == '+' || c == '-' || c == ':' || isRelationCharacter(c);
}

// Length of the longest number at the start of the text: digits with an optional point (at
// least one digit), then an exponent when a digit follows its "e" and optional sign. 0 when
// the text does not begin with a number ("x", ".x", "e5").
size_t numberLength(const char* text, size_t length) {
    size_t k = 0, digits = 0;
    while (k < length && isDigit(text[k])) ++k, ++digits;
    if (k < length && text[k] == '.')
        for (++k; k < length && isDigit(text[k]); ++k) ++digits;
    if (digits == 0) return 0;
    if (k < length && (text[k] == 'e' || text[k] == 'E')) {
        size_t e = k + 1;
        if (e < length && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < length && isDigit(text[e])) {
            while (e < length && isDigit(text[e])) ++e;
            k = e;
        }
    }
    return k;
}

// Length of the first token in a blank-separated token: a sign or a colon alone, a run of
// relation characters, a row or objective name with its colon (whatever it begins with, as
// "1c:"), the longest number, or a name up to the next sign, relation character or colon.
size_t firstTokenLength(const char* text, size_t length) {
    const char c = text[0];
    if (c == '+' || c == '-' || c == ':') return 1;
    size_t k = 1;
    if (isRelationCharacter(c)) {
        while (k < length && isRelationCharacter(text[k])) ++k;
        return k;
    }
    while (k < length && !endsName(text[k])) ++k;
    if (k < length && text[k] == ':') return k + 1;
    if (const size_t number = numberLength(text, length)) return number;
    return k;
}

// True when the text begins with a number whose exponent has a sign and no digits ("1e+ x",
// "1.5e-y"): read as a number and a name, it would become a coefficient and a new column.
bool beginsWithBareExponent(const char* text, size_t length) {
    const size_t number = numberLength(text, length);
    if (number == 0 || number + 1 >= length) return false;
    if (text[number] != 'e' && text[number] != 'E') return false;
    if (text[number + 1] != '+' && text[number + 1] != '-') return false;
    return number + 2 >= length || !isDigit(text[number + 2]);
}

bool isCommentStart(const std::string& token) {
    return !token.empty() && (token[0] == '/' || token[0] == '\\');
}

bool isFreeWord(const std::string& token) {
    return equalsIgnoringCase(token, "free");
}

bool isInfinityWord(const std::string& token) {
    return equalsIgnoringCase(token, "inf") || equalsIgnoringCase(token, "infinity");
}

bool startsWithDigit(const std::string& token) {
    return !token.empty() && token[0] >= '0' && token[0] <= '9';
}

// A token that begins a number: a digit, or a point and a digit (".5").
bool startsWithNumber(const std::string& token) {
    return startsWithDigit(token) ||
           (token.size() > 1 && token[0] == '.' && token[1] >= '0' && token[1] <= '9');
}

// Values beyond the model's infinity are infinite.
double clampToInfinity(double value, double infinity) {
    return value > infinity ? infinity : (value < -infinity ? -infinity : value);
}

}  // namespace

struct LpFileModel::ParseState {
    int32_t sense = 1;
    // Terms: objective terms first, then the constraint terms in row order.
    std::vector<int32_t> termColumns;
    std::vector<double> termValues;
    int32_t objectiveCount = 0;
    int32_t objectiveStarts[3] = {0, 0, 0};
    std::string objectiveNames[2];
    int64_t objectiveNameLine = 0;  // of the first objective's name, when it has one
    double constant = 0.0;
    std::vector<int32_t> rowStarts;
    std::vector<std::string> rowNames;
    std::vector<int64_t> rowLines;  // where each row begins
    std::vector<double> rowLower, rowUpper;
    std::vector<double> columnLower, columnUpper;
    std::vector<uint8_t> columnTypes;
    bool typesSeen = false;
    std::vector<SosSet> sosSets;
    // A term was read in the current objective: the next one needs its sign.
    bool objectiveTermSeen = false;

    void addTerm(int32_t column, double value) {
        if (termColumns.size() >= static_cast<size_t>(INT32_MAX)) throw FormatException("Too many terms.");
        termColumns.push_back(column);
        termValues.push_back(value);
    }
};

// ---- input pieces and tokens

bool LpFileModel::fillChunk() {
    chunkLength_ = 0;
    chunkPosition_ = 0;
    chunkUnfinished_ = 0;
    pieceLeadingBlank_ = 0;
    if (!input_ || inputEnded_) return false;
    int32_t length = 0;
    // Whether the piece holds the end of its line (or of the input).
    bool complete = false;
    if (!pendingPiece_.empty()) {
        length = static_cast<int32_t>(pendingPiece_.size());
        std::memcpy(chunk_, pendingPiece_.data(), pendingPiece_.size());
        chunk_[length] = '\0';
        complete = pendingComplete_;
        pendingPiece_.clear();
    } else {
        // The stream ends what it delivers with a zero byte and leaves the rest of the buffer
        // alone: the last zero byte in a buffer filled with ones is that end, and any zero byte
        // before it came from the file.
        std::memset(chunk_, 1, sizeof chunk_);
        if (!input_->gets(chunk_, kChunkCapacity)) {
            inputEnded_ = 1;
            return false;
        }
        const void* end = memrchr(chunk_, '\0', sizeof chunk_);
        length = end ? static_cast<int32_t>(static_cast<const char*>(end) - chunk_) : 0;
        complete = length < kChunkCapacity - 1;
    }
    const bool fileStart = !lineOpen_ && lineNumber_ == 0;
    if (!lineOpen_) ++lineNumber_;
    // A UTF-8 byte-order mark before the first line is no part of the text.
    if (fileStart && length >= 3 && std::memcmp(chunk_, "\xEF\xBB\xBF", 3) == 0) {
        length -= 3;
        std::memmove(chunk_, chunk_ + 3, static_cast<size_t>(length) + 1);
    }
    // A NUL byte has no place in an LP file; reading past it or stopping at it would both read
    // another model than the file's.
    if (std::memchr(chunk_, '\0', static_cast<size_t>(length)))
        failParse("a NUL byte (an LP file is text)");
    // A carriage return that does not end the line ends one all the same; the rest of the piece
    // is the next line.
    if (const char* cr = static_cast<const char*>(std::memchr(chunk_, '\r', static_cast<size_t>(length)))) {
        const int32_t rest = static_cast<int32_t>(cr - chunk_) + 1;
        if (rest < length && chunk_[rest] != '\n') {
            pendingPiece_.assign(chunk_ + rest, static_cast<size_t>(length - rest));
            pendingComplete_ = complete;
            length = rest;
            chunk_[length] = '\0';
            complete = true;
        }
    }
    if (length > 0 && complete) {
        // A whole line: trailing blanks and control characters go, one line feed is put back.
        while (length > 0 && static_cast<unsigned char>(chunk_[length - 1]) <= 32) --length;
        chunk_[length++] = '\n';
        chunk_[length] = '\0';
    }
    // Inside a line a control character other than the blanks (tab, line feed, vertical tab,
    // form feed, carriage return) would end or split a token where the text shows none.
    for (int32_t k = 0; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(chunk_[k]);
        if ((c < 32 && (c < '\t' || c > '\r')) || c == 127) {
            char text[64];
            std::snprintf(text, sizeof text, "a control character (byte 0x%02X) (an LP file is text)", c);
            failParse(text);
        }
    }
    // In an SOS header the blanks before "::" go, so that "s1: S1 ::" becomes one token.
    if (char* marker = std::strstr(chunk_, "::")) {
        char* out = chunk_;
        for (char* in = chunk_; in < marker; ++in)
            if (*in != ' ' && *in != '\t') *out++ = *in;
        std::memmove(out, marker, std::strlen(marker) + 1);
    }
    // Tabs, form feeds and vertical tabs become blanks, runs of blanks one blank, a blank
    // before a colon goes; the piece ends at the line end (the line is complete) or at the
    // terminator (the line goes on).
    int32_t out = 0;
    bool finished = false;
    for (int32_t in = 0; in < kChunkCapacity; ++in) {
        char c = chunk_[in];
        if (c == '\0') break;
        if (c == '\n' || c == '\r') {
            finished = true;
            break;
        }
        if (c == '\t' || c == '\f' || c == '\v') c = ' ';
        if (c == ' ' && out > 0 && chunk_[out - 1] == ' ') continue;
        if (c == ':' && out > 0 && chunk_[out - 1] == ' ') --out;
        chunk_[out++] = c;
    }
    chunk_[out] = '\0';
    chunkLength_ = out;
    chunkUnfinished_ = finished ? 0 : 1;
    lineOpen_ = !finished;
    if (out > 0 && chunk_[0] == ' ') {
        pieceLeadingBlank_ = 1;
        chunkPosition_ = 1;
    }
    return true;
}

int32_t LpFileModel::readToken(std::string& out) {
    if (hasPushedToken_) {
        hasPushedToken_ = false;
        out = std::move(pushedToken_);
        return static_cast<int32_t>(out.size());
    }
    if (tokenRestPosition_ < tokenRest_.size()) {
        takeRestToken(out);
        return static_cast<int32_t>(out.size());
    }
    const int32_t length = readBlankToken(out);
    if (length == 0 || length == kSubjectToMarker || blankTokens_ ||
        firstTokenLength(out.data(), out.size()) == out.size() ||
        equalsIgnoringCase(out, "semi-continuous"))
        return length;
    tokenRest_.swap(out);
    tokenRestPosition_ = 0;
    takeRestToken(out);
    return static_cast<int32_t>(out.size());
}

void LpFileModel::takeRestToken(std::string& out) {
    const char* rest = tokenRest_.data() + tokenRestPosition_;
    const size_t left = tokenRest_.size() - tokenRestPosition_;
    if (!blankTokens_ && beginsWithBareExponent(rest, left))
        failParse("[" + std::string(rest, left) + "] is not a number: its exponent has no digits");
    const size_t length = blankTokens_ ? left : firstTokenLength(rest, left);
    out.assign(rest, length);
    tokenRestPosition_ += length;
}

int32_t LpFileModel::readBlankToken(std::string& out) {
    out.clear();
    while (true) {
        if (chunkPosition_ >= chunkLength_) {
            if (!fillChunk()) {
                if (endSent_) return 0;
                endSent_ = 1;
                out = "End";
                return 3;
            }
            continue;
        }
        // The token runs to the next blank; at the end of a piece of an unfinished line it
        // goes on in the next piece unless that piece begins with a blank.
        bool cut = false;
        while (true) {
            const char* start = chunk_ + chunkPosition_;
            const char* blank = static_cast<const char*>(
                std::memchr(start, ' ', static_cast<size_t>(chunkLength_ - chunkPosition_)));
            const char* stop = blank ? blank : chunk_ + chunkLength_;
            out.append(start, stop);
            if (out.size() > kMaxTokenLength) failParse("a token longer than 1023 characters");
            chunkPosition_ = static_cast<int32_t>(stop - chunk_) + (blank ? 1 : 0);
            if (blank || !chunkUnfinished_) break;
            if (!fillChunk() || pieceLeadingBlank_) break;
            cut = true;
        }
        if (out.empty()) continue;
        // A comment runs from a token that begins with a slash or a backslash, or from a
        // backslash inside a token, to the end of its line, over all its pieces.
        const size_t backslash = isCommentStart(out) ? 0 : out.find('\\');
        if (backslash != std::string::npos) {
            while (chunkUnfinished_ && fillChunk()) {
            }
            chunkPosition_ = chunkLength_;
            out.resize(backslash);
            if (out.empty()) continue;
        }
        // The objectives end at a constraints keyword, also when a piece boundary cut it.
        if (cut && subjectToKind(out) != 0) return kSubjectToMarker;
        return static_cast<int32_t>(out.size());
    }
}

void LpFileModel::nextToken(std::string& token) {
    if (readToken(token) == 0) failParse("the file ends too early");
}

void LpFileModel::failParse(const std::string& what) const {
    throw FormatException("LP file, line " + std::to_string(lineNumber_) + ": " + what + ".");
}

double LpFileModel::wholeNumber(const std::string& token) const {
    double value = 0.0;
    const char* begin = token.data();
    const char* end = begin + token.size();
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ptr != end || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range))
        failParse("[" + token + "] is not a number, and a name cannot begin with a digit");
    if (result.ec == std::errc::result_out_of_range) {
        // Below the smallest double the value is 0 or a subnormal one, as strtod gives it;
        // beyond the largest there is no value to read.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        value = strtod_l(token.c_str(), nullptr, cLocale);
        if (std::isinf(value)) failParse("the value [" + token + "] is out of range (beyond 1.8e308)");
    }
    return value;
}

bool LpFileModel::readValue(std::string& token, double& value) {
    std::string original = token;
    double sign = 1.0;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        sign = token[0] == '-' ? -1.0 : 1.0;
        if (token.size() == 1) {
            nextToken(token);
            original += token;
        } else {
            token.erase(0, 1);
        }
    }
    if (startsWithNumber(token)) {
        requireValueEnds(token);
        value = sign * wholeNumber(token);
        return true;
    }
    if (isInfinityWord(token)) {
        requireValueEnds(token);
        value = sign * infinity_;
        return true;
    }
    if (equalsIgnoringCase(token, "nan")) failParse("NaN in [" + original + "]");
    return false;
}

void LpFileModel::requireColumnName(const std::string& name) const {
    const char* why = nullptr;
    if (startsWithDigit(name))
        why = "a name cannot begin with a digit";
    else if (startsWithNumber(name))
        why = "a name cannot begin with a number";
    else if (isRelation(name))
        why = "a relation is not a name";
    else if (name.find_first_of("<>=") != std::string::npos)
        why = "a name cannot hold <, > or =";
    else if (!name.empty() && (name[0] == '+' || name[0] == '-'))
        why = "a sign is not a name";
    else if (isInfinityWord(name))
        why = "the infinity word is not a name";
    else if (!name.empty() && name.back() == ':')
        why = "a row name stands only at the start of a row";
    if (why) failParse("[" + name + "] where a column name must stand: " + why);
}

double LpFileModel::numberIn(const std::string& token) const {
    std::string digits = token;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.erase(0, 1);
    // A NaN cannot stand for any model: the file is refused rather than read without it.
    if (strncasecmp(digits.c_str(), "nan", 3) == 0) failParse("NaN in [" + token + "]");
    // The whole token is the number: "1e" or "0x10" read as 1 or 0 would be another weight.
    double value = 0.0;
    const auto whole = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (!startsWithNumber(digits) || whole.ptr != digits.data() + digits.size())
        failParse("[" + token + "] is not a number");
    value = wholeNumber(digits);
    return negative ? -value : value;
}

void LpFileModel::requireValueEnds(const std::string& token) const {
    // The rest of the blank-separated token the value was cut from: a relation may follow a
    // value ("x<=4", "3<=x"), anything else makes the text another token than a number.
    if (blankTokens_ || tokenRestPosition_ >= tokenRest_.size() ||
        isRelationCharacter(tokenRest_[tokenRestPosition_]))
        return;
    const size_t begin = tokenRestPosition_ >= token.size() ? tokenRestPosition_ - token.size() : 0;
    size_t end = tokenRestPosition_;
    while (end < tokenRest_.size() && !isRelationCharacter(tokenRest_[end])) ++end;
    failParse("[" + tokenRest_.substr(begin, end - begin) + "] is not a number");
}

// ---- grammar

int32_t LpFileModel::readObjectiveSense() {
    std::string token;
    while (readToken(token) != 0) {
        if (equalsIgnoringCase(token, "minimize") || equalsIgnoringCase(token, "min")) return 1;
        if (equalsIgnoringCase(token, "maximize") || equalsIgnoringCase(token, "max")) return -1;
    }
    failParse("no \"minimize\" or \"maximize\" before the end of the file");
}

int32_t LpFileModel::columnForName(ParseState& state, const std::string& name) {
    int32_t column = findName(name.c_str(), ColumnList);
    if (column >= 0) return column;
    column = addName(name.c_str(), ColumnList);
    state.columnLower.push_back(0.0);
    state.columnUpper.push_back(infinity_);
    state.columnTypes.push_back(kContinuous);
    return column;
}

// The LP form read here holds no quadratic part: "[ x^2 + x * y ] / 2" read as linear terms
// would be another model, so the file is refused.
int32_t LpFileModel::termColumn(ParseState& state, const std::string& name) {
    if (!name.empty() && (name[0] == '[' || name[0] == ']' || name.find('^') != std::string::npos))
        failParse("\"" + name + "\" (a quadratic term): quadratic objectives and constraints are not read "
                  "from LP files");
    requireColumnName(name);
    return columnForName(state, name);
}

namespace {

// After "subject" the word "to" must follow, after "such" the word "that".
void readSubjectTo(LpFileModel& model, int32_t kind) {
    if (kind != kSubjectWord && kind != kSuchWord) return;
    std::string token;
    if (model.readToken(token) == 0) throw std::runtime_error("bad fscanf");
    if (kind == kSubjectWord && !equalsIgnoringCase(token, "to"))
        model.failParse("\"subject\" is not followed by \"to\"");
    if (kind == kSuchWord && !equalsIgnoringCase(token, "that"))
        model.failParse("\"such\" is not followed by \"that\"");
}

bool hasSign(const std::string& token) {
    return !token.empty() && (token[0] == '+' || token[0] == '-');
}

// Splits a leading sign off the token: a token "+" or "-" of its own is replaced by the next
// token. Returns the sign.
double takeSign(LpFileModel& model, std::string& token) {
    if (token.empty() || (token[0] != '+' && token[0] != '-')) return 1.0;
    const double sign = token[0] == '-' ? -1.0 : 1.0;
    if (token.size() == 1) {
        if (model.readToken(token) == 0) model.failParse("the file ends after a sign");
    } else {
        token.erase(0, 1);
    }
    return sign;
}

}  // namespace

bool LpFileModel::readObjectiveTerm(ParseState& state) {
    std::string token;
    const int32_t length = readToken(token);
    if (length == 0) failParse("the file ends in the objective");
    // A constraints keyword, also one that came back joined (the marker), ends the objectives.
    if (const int32_t kind = subjectToKind(token); kind != 0 || length == kSubjectToMarker) {
        readSubjectTo(*this, kind);
        return false;
    }
    if (!token.empty() && token.back() == ':') {
        if (state.objectiveCount == 2) failParse("at most two objectives");
        state.objectiveNames[state.objectiveCount] = token.substr(0, token.size() - 1);
        if (state.objectiveCount == 0) state.objectiveNameLine = lineNumber_;
        state.objectiveStarts[state.objectiveCount] =
            static_cast<int32_t>(state.termColumns.size());
        ++state.objectiveCount;
        state.objectiveTermSeen = false;
        return true;
    }
    // The objectives end only at the constraints keyword; a model without constraints has an
    // empty constraints section.
    if (keywordKind(token) != 0) {
        const char* missing = "\"subject to\" (or \"st\") is missing after the objective; a model without "
                              "constraints has it followed by no rows";
        if (endSent_) failParse(std::string("the file ends in the objective: ") + missing);
        failParse("[" + token + "] stands where the constraints must come: " + missing);
    }
    if (state.objectiveTermSeen && !hasSign(token))
        failParse("[" + token + "]: two terms with no sign between them");
    double value = takeSign(*this, token);
    if (startsWithNumber(token)) {
        value *= wholeNumber(token);
        nextToken(token);
        // A number before a sign, the name of the second objective or the constraints keyword
        // is a constant; the constants add up to the objective constant.
        if (const int32_t kind = subjectToKind(token)) {
            state.constant += value;
            readSubjectTo(*this, kind);
            return false;
        }
        if (hasSign(token) || (!token.empty() && token.back() == ':')) {
            state.constant += value;
            state.objectiveTermSeen = true;
            pushedToken_ = std::move(token);
            hasPushedToken_ = true;
            return true;
        }
    }
    if (state.objectiveCount == 0) {
        state.objectiveStarts[0] = static_cast<int32_t>(state.termColumns.size());
        state.objectiveCount = 1;
    }
    state.addTerm(termColumn(state, token), value);
    state.objectiveTermSeen = true;
    return true;
}

void LpFileModel::readRow(ParseState& state) {
    const std::string& rowName = state.rowNames.back();
    std::string token;
    nextToken(token);
    // The other side of a double-sided row ("1 <= x + y <= 4"): a value and a relation before
    // the first term.
    int leftDirection = kNoRelation;
    double left = 0.0;
    bool first = true;
    while (!isRelation(token)) {
        if (looksLikeRelation(token))
            failParse("[" + token + "] in row [" + rowName + "] is no relation: the relations are <=, >=, =, <, >, =< and =>");
        if (!first && !hasSign(token)) {
            if (leftDirection != kNoRelation &&
                (keywordKind(token) != 0 || (!token.empty() && token.back() == ':'))) {
                // "1 <= x + y" alone: the row ends here and the token begins what follows.
                state.rowLower.push_back(leftDirection <= 0 ? left : -infinity_);
                state.rowUpper.push_back(leftDirection >= 0 ? left : infinity_);
                pushedToken_ = std::move(token);
                hasPushedToken_ = true;
                return;
            }
            if (keywordKind(token) != 0)
                failParse("[" + token + "] where a term or a relation must stand: row [" + rowName +
                          "] has no relation");
            failParse("[" + token + "]: two terms with no sign between them");
        }
        double value = takeSign(*this, token);
        const bool leadingValue = first && leftDirection == kNoRelation;
        if (startsWithNumber(token) || (leadingValue && isInfinityWord(token))) {
            const bool infinite = isInfinityWord(token);
            const double number = infinite ? infinity_ : wholeNumber(token);
            std::string next;
            nextToken(next);
            if (leadingValue && isRelation(next)) {
                left = value * number;
                leftDirection = relationDirection(next);
                nextToken(token);
                continue;
            }
            if (infinite) requireColumnName(token);
            value *= number;
            token = std::move(next);
        }
        state.addTerm(termColumn(state, token), value);
        first = false;
        nextToken(token);
    }
    // The relation and the right-hand side close the row.
    const int direction = relationDirection(token);
    std::string rhs;
    nextToken(rhs);
    double r = 0.0;
    if (!readValue(rhs, r)) failParse("[" + rhs + "] where the right-hand side of row [" + rowName + "] must stand");
    double lower = direction < 0 ? -infinity_ : r;
    double upper = direction > 0 ? infinity_ : r;
    if (leftDirection != kNoRelation) {
        if (leftDirection != direction)
            failParse("two relations of different directions in row [" + rowName + "]");
        if (direction < 0) {
            lower = left;
        } else if (direction > 0) {
            upper = left;
        } else if (!(std::fabs(left - r) <= epsilon_)) {
            failParse("two different values in row [" + rowName + "]");
        }
    }
    state.rowLower.push_back(lower);
    state.rowUpper.push_back(upper);
}

void LpFileModel::readConstraints(ParseState& state, std::string& token) {
    nextToken(token);
    while (keywordKind(token) == 0) {
        const int32_t row = static_cast<int32_t>(state.rowNames.size());
        if (row == INT32_MAX - 1) failParse("too many rows");
        state.rowStarts.push_back(static_cast<int32_t>(state.termColumns.size()));
        state.rowLines.push_back(lineNumber_);
        if (!token.empty() && token.back() == ':') {
            state.rowNames.push_back(token.substr(0, token.size() - 1));
        } else {
            state.rowNames.push_back("cons" + std::to_string(row));
            // The token was the first of the row's terms: read it as one.
            pushedToken_ = std::move(token);
            hasPushedToken_ = true;
        }
        readRow(state);
        nextToken(token);
        // "1 <= x <= 2 <= 3": a row holds one relation, or one on each side of its terms.
        if (isRelation(token))
            failParse("[" + token + "] after the right-hand side of row [" + state.rowNames.back() +
                      "]: a row has one relation, or two around its terms");
    }
}

int32_t LpFileModel::readNameSection(ParseState& state, int32_t kind) {
    state.typesSeen = true;
    std::string token;
    nextToken(token);
    while (keywordKind(token) == 0) {
        requireColumnName(token);
        const int32_t j = columnForName(state, token);
        uint8_t& type = state.columnTypes[j];
        if (kind == 2) {
            type = type == kSemiContinuous ? kSemiContinuousInteger : kInteger;
        } else if (kind == 3) {
            type = kInteger;
            if (state.columnLower[j] < 0.0) state.columnLower[j] = 0.0;
            if (state.columnUpper[j] > 1.0) state.columnUpper[j] = 1.0;
        } else {
            type = type == kInteger ? kSemiContinuousInteger : kSemiContinuous;
        }
        nextToken(token);
    }
    return keywordKind(token);
}

namespace {

// A bound value: an optional sign and a number or an infinity word. A sign standing alone
// must be followed by the value.
bool readBoundValue(LpFileModel& model, std::string& token, double infinity, double& value,
                    bool signAloneIsValue) {
    double sign = 1.0;
    std::string body = token;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        sign = body[0] == '-' ? -1.0 : 1.0;
        if (body.size() == 1) {
            if (!signAloneIsValue) return false;
            if (model.readToken(body) == 0) model.failParse("the file ends after a sign");
            if (!startsWithNumber(body) && !isInfinityWord(body)) model.failParse("a sign without a bound value");
        } else {
            body.erase(0, 1);
        }
    }
    if (startsWithNumber(body)) {
        model.requireValueEnds(body);
        value = clampToInfinity(sign * model.wholeNumber(body), infinity);
        return true;
    }
    if (isInfinityWord(body)) {
        model.requireValueEnds(body);
        value = sign * infinity;
        return true;
    }
    return false;
}

}  // namespace

int32_t LpFileModel::readBoundsSection(ParseState& state) {
    std::string token;
    nextToken(token);
    while (true) {
        if (const int32_t kind = keywordKind(token)) return kind;
        double a = 0.0;
        if (readBoundValue(*this, token, infinity_, a, true)) {
            // a <= x, a >= x, a = x, optionally followed by the same relation and b.
            std::string relation;
            nextToken(relation);
            if (!isRelation(relation)) failParse("[" + relation + "] where a relation must stand in a bound");
            std::string name;
            nextToken(name);
            requireColumnName(name);
            const int32_t j = columnForName(state, name);
            const int direction = relationDirection(relation);
            nextToken(token);
            if (!isRelation(token)) {
                if (direction <= 0) state.columnLower[j] = a;
                if (direction >= 0) state.columnUpper[j] = a;
                continue;
            }
            if (relationDirection(token) != direction) failParse("two relations of different directions in a bound");
            nextToken(token);
            double b = 0.0;
            if (!readBoundValue(*this, token, infinity_, b, true)) failParse("[" + token + "] where a bound value must stand");
            if (direction < 0) {
                state.columnLower[j] = a;
                state.columnUpper[j] = b;
            } else if (direction > 0) {
                state.columnUpper[j] = a;
                state.columnLower[j] = b;
            } else {
                if (!(std::fabs(a - b) <= epsilon_)) failParse("two different values in the bound of [" + name + "]");
                state.columnLower[j] = state.columnUpper[j] = a;
            }
            nextToken(token);
            continue;
        }
        // x free, x <= a, x >= a, x = a, or x alone.
        requireColumnName(token);
        const int32_t j = columnForName(state, token);
        nextToken(token);
        if (isFreeWord(token)) {
            state.columnLower[j] = -infinity_;
            nextToken(token);
        } else if (isRelation(token)) {
            const int direction = relationDirection(token);
            nextToken(token);
            double v = 0.0;
            if (!readBoundValue(*this, token, infinity_, v, true)) failParse("[" + token + "] where a bound value must stand");
            if (direction <= 0) state.columnUpper[j] = v;
            if (direction >= 0) state.columnLower[j] = v;
            nextToken(token);
        }
    }
}

namespace {

struct SosBuilder {
    bool open = false;
    bool valid = false;
    int32_t type = 0;
    std::vector<DoubleKeyPair> members;

    void start(const std::string& header) {
        open = true;
        members.clear();
        // "S1::" or "S2::", alone or after a name and a colon.
        const size_t n = header.size();
        valid = n >= 4 && header.compare(n - 2, 2, "::") == 0 && header[n - 4] == 'S' &&
                (header[n - 3] == '1' || header[n - 3] == '2') && (n == 4 || header[n - 5] == ':');
        type = valid ? header[n - 3] - '0' : 0;
    }
    void finish(std::vector<SosSet>& sets) {
        if (!open) return;
        open = false;
        if (!valid || members.empty()) return;
        pdqsortByDoubleKey(members.data(), members.data() + members.size());
        if (members.size() > 1 && members[1].key - members[0].key <= kSosWeightTolerance) return;
        std::vector<int32_t> columns;
        std::vector<double> weights;
        for (const DoubleKeyPair& member : members) {
            columns.push_back(static_cast<int32_t>(member.payload));
            weights.push_back(member.key);
        }
        sets.emplace_back(static_cast<int32_t>(columns.size()), type, columns.data(),
                          weights.data());
    }
};

}  // namespace

int32_t LpFileModel::readSosSection(ParseState& state) {
    // Headers and members hold colons: the section reads whole blank-separated tokens.
    blankTokens_ = true;
    const int64_t sectionLine = lineNumber_;
    int64_t headers = 0;
    bool empty = true;
    SosBuilder set;
    std::string token;
    nextToken(token);
    while (true) {
        if (const int32_t kind = keywordKind(token)) {
            set.finish(state.sosSets);
            blankTokens_ = false;
            // The sets stay in the file model; the model read from the file has none.
            if (!empty)
                readNotices_.push_back("LP reader skipped the SOS section of " + fileName_ + " (line " +
                                       std::to_string(sectionLine) + ") with " + std::to_string(headers) +
                                       (headers == 1 ? " set" : " sets") +
                                       ": LP files are read without their SOS sets.");
            return kind;
        }
        empty = false;
        if (token.find("::") != std::string::npos) {
            ++headers;
            set.finish(state.sosSets);
            set.start(token);
            nextToken(token);
            continue;
        }
        const size_t colon = token.find(':');
        std::string column, weight;
        if (colon != std::string::npos && colon + 1 < token.size()) {
            column = token.substr(0, colon);
            weight = token.substr(colon + 1);
        } else if (colon == token.size() - 1) {
            // "name:" before a header token, or a member whose weight follows.
            std::string next;
            nextToken(next);
            if (next.find("::") != std::string::npos) {
                ++headers;
                set.finish(state.sosSets);
                set.start(token + next);
                nextToken(token);
                continue;
            }
            if (keywordKind(next) != 0) {
                set.valid = false;
                token = std::move(next);
                continue;
            }
            column = token.substr(0, colon);
            weight = std::move(next);
        } else {
            // Not a member: the set is dropped.
            set.valid = false;
            nextToken(token);
            continue;
        }
        const int32_t j = findName(column.c_str(), ColumnList);
        if (!set.open || j < 0) {
            set.valid = false;
        } else {
            set.members.push_back({numberIn(weight), j});
        }
        nextToken(token);
    }
}

// The writer prints a ranged row r as "r: ... <= u" followed by "r_low: ... >= l" with the
// same terms; such a pair is read back as the one ranged row it came from.
void LpFileModel::mergeRangedRows(ParseState& state) {
    const int32_t m = static_cast<int32_t>(state.rowNames.size());
    std::vector<uint8_t> keep(static_cast<size_t>(m), 1);
    bool merged = false;
    for (int32_t i = 1; i < m; ++i) {
        const int32_t p = i - 1;
        if (!keep[p] || state.rowUpper[p] >= infinity_ || state.rowLower[p] > -infinity_ ||
            state.rowLower[i] <= -infinity_ || state.rowUpper[i] < infinity_ ||
            state.rowNames[i] != state.rowNames[p] + "_low")
            continue;
        const int32_t length = state.rowStarts[i + 1] - state.rowStarts[i];
        if (length != state.rowStarts[i] - state.rowStarts[p] ||
            !std::equal(state.termColumns.begin() + state.rowStarts[p],
                        state.termColumns.begin() + state.rowStarts[i],
                        state.termColumns.begin() + state.rowStarts[i]) ||
            !std::equal(state.termValues.begin() + state.rowStarts[p],
                        state.termValues.begin() + state.rowStarts[i],
                        state.termValues.begin() + state.rowStarts[i]))
            continue;
        state.rowLower[p] = state.rowLower[i];
        keep[i] = 0;
        merged = true;
    }
    if (!merged) return;
    int32_t out = 0;
    size_t termOut = static_cast<size_t>(state.rowStarts[0]);
    for (int32_t i = 0; i < m; ++i) {
        if (!keep[i]) continue;
        const int32_t begin = state.rowStarts[i], end = state.rowStarts[i + 1];
        state.rowStarts[out] = static_cast<int32_t>(termOut);
        for (int32_t t = begin; t < end; ++t, ++termOut) {
            state.termColumns[termOut] = state.termColumns[t];
            state.termValues[termOut] = state.termValues[t];
        }
        if (out != i) state.rowNames[out] = std::move(state.rowNames[i]);
        state.rowLines[out] = state.rowLines[i];
        state.rowLower[out] = state.rowLower[i];
        state.rowUpper[out] = state.rowUpper[i];
        ++out;
    }
    state.rowStarts[out] = static_cast<int32_t>(termOut);
    state.rowStarts.resize(static_cast<size_t>(out) + 1);
    state.rowNames.resize(static_cast<size_t>(out));
    state.rowLines.resize(static_cast<size_t>(out));
    state.rowLower.resize(static_cast<size_t>(out));
    state.rowUpper.resize(static_cast<size_t>(out));
    state.termColumns.resize(termOut);
    state.termValues.resize(termOut);
}

void LpFileModel::finishParse(ParseState& state, int32_t sense) {
    const int32_t objectiveCount = state.objectiveCount > 0 ? state.objectiveCount : 1;
    const int32_t objectiveEnd = state.rowStarts.empty()
                                     ? static_cast<int32_t>(state.termColumns.size())
                                     : state.rowStarts[0];
    state.objectiveStarts[state.objectiveCount] = objectiveEnd;
    const int32_t termsRead = static_cast<int32_t>(state.termColumns.size());
    state.rowStarts.push_back(termsRead);
    mergeRangedRows(state);
    // A lower bound of +infinity or an upper bound of -infinity leaves no value: refused with
    // the name rather than solved into a numerical failure.
    std::string wrongSide = describeInfiniteWrongSide("Column", names_[ColumnList], state.columnLower,
                                                      state.columnUpper);
    if (wrongSide.empty())
        wrongSide = describeInfiniteWrongSide("Row", state.rowNames, state.rowLower, state.rowUpper);
    if (!wrongSide.empty()) throw FormatException("LP file: " + wrongSide);
    const int32_t n = static_cast<int32_t>(names_[ColumnList].size());
    const int32_t m = static_cast<int32_t>(state.rowNames.size());

    // Dense objectives in minimisation form; repeated columns add up.
    bool repeated = false;
    std::vector<int32_t> seen(static_cast<size_t>(n), -1);
    std::vector<double> objectives[2];
    for (int32_t k = 0; k < objectiveCount; ++k) {
        objectives[k].assign(static_cast<size_t>(n), 0.0);
        if (k >= state.objectiveCount) continue;
        for (int32_t t = state.objectiveStarts[k]; t < state.objectiveStarts[k + 1]; ++t) {
            const int32_t j = state.termColumns[t];
            if (seen[j] == k) repeated = true;
            seen[j] = k;
            objectives[k][j] += sense * state.termValues[t];
        }
    }
    // Within a row a repeated column adds to its first occurrence and is emptied.
    std::vector<int32_t> first(static_cast<size_t>(n), -1);
    std::fill(seen.begin(), seen.end(), -1);
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t t = state.rowStarts[i]; t < state.rowStarts[i + 1]; ++t) {
            const int32_t j = state.termColumns[t];
            if (seen[j] == i) {
                repeated = true;
                state.termValues[first[j]] += state.termValues[t];
                state.termColumns[t] = -1;
                state.termValues[t] = 0.0;
            } else {
                seen[j] = i;
                first[j] = t;
            }
        }
    }
    const int32_t rowTerms = state.rowStarts[m] - state.rowStarts[0];
    std::vector<int32_t> starts(static_cast<size_t>(m) + 1);
    for (int32_t i = 0; i <= m; ++i) starts[i] = state.rowStarts[i] - state.rowStarts[0];
    const int32_t* columns = state.termColumns.data() + state.rowStarts[0];
    const double* values = state.termValues.data() + state.rowStarts[0];
    // An explicit zero ("0 x", "-0 x") is no entry: the store holds none, and the matrix
    // counts none.
    const bool zeros = std::find(state.termValues.begin() + state.rowStarts[0],
                                 state.termValues.begin() + state.rowStarts[m], 0.0) !=
                       state.termValues.begin() + state.rowStarts[m];
    std::unique_ptr<CompressedSparseMatrix> matrix =
        repeated || zeros
            ? CompressedSparseMatrix::transposeSkippingZeros(n, m, rowTerms, values, columns, starts.data())
            : CompressedSparseMatrix::transposeArrays(n, m, rowTerms, values, columns, starts.data());
    matrix->numRows = m;
    matrix->numColumns = n;

    const double* objectivePointers[2] = {objectives[0].data(), objectives[1].data()};
    loadProblem(*matrix, state.columnLower.data(), state.columnUpper.data(), objectivePointers,
                objectiveCount, state.typesSeen ? state.columnTypes.data() : nullptr,
                state.rowLower.data(), state.rowUpper.data());
    terms_ = termsRead;
    sosSets_ = std::move(state.sosSets);
    maximise_ = sense < 0 ? 1 : 0;
    objectiveConstants_[0] = state.constant;

    // Row names with the first objective's name; invalid names give default names.
    std::vector<const char*> rowNames;
    rowNames.reserve(static_cast<size_t>(m) + 1);
    for (const std::string& name : state.rowNames) rowNames.push_back(name.c_str());
    rowNames.push_back(state.objectiveNames[0].empty() ? "obj" : state.objectiveNames[0].c_str());
    if (setNames(rowNames.data(), nullptr) == RowNaming::Clash) noteDefaultRowNames(state);
    objectiveNames_[1] = state.objectiveNames[1];

    std::vector<const char*> columnNames;
    columnNames.reserve(static_cast<size_t>(n));
    for (const std::string& name : names_[ColumnList]) columnNames.push_back(name.c_str());
    if (checkNames(columnNames.data(), n, false) != 0) useDefaultColumnNames();
}

void LpFileModel::noteDefaultRowNames(const ParseState& state) {
    const int32_t m = static_cast<int32_t>(state.rowNames.size());
    const std::string& objective = state.objectiveNames[0].empty() ? std::string("obj") : state.objectiveNames[0];
    const auto line = [&](int32_t i) { return std::to_string(i < m ? state.rowLines[i] : state.objectiveNameLine); };
    const auto name = [&](int32_t i) -> const std::string& { return i < m ? state.rowNames[i] : objective; };
    std::string why;
    // The objective (index m), which the file names first, then the rows: the first name met a
    // second time.
    std::unordered_map<std::string_view, int32_t> first;
    first.reserve(static_cast<size_t>(m) + 1);
    first.emplace(name(m), m);
    for (int32_t i = 0; i < m && why.empty(); ++i) {
        const auto [at, added] = first.emplace(name(i), i);
        if (added) continue;
        why = "the row name [" + name(i) + "] of line " + line(i) + " is " +
              (at->second == m ? std::string("the objective's name too")
                               : "the name of the row of line " + line(at->second) + " too");
    }
    if (why.empty()) {
        // A ranged row's second line in an LP file is its name with "_low": a row of that name
        // would be mistaken for it.
        const char* senses = rowSenses();
        for (int32_t i = 0; i < m && why.empty(); ++i) {
            if (senses[i] != 'R') continue;
            const auto low = first.find(state.rowNames[i] + "_low");
            if (low == first.end()) continue;
            why = "the row name [" + name(low->second) + "] of line " + line(low->second) +
                  " is the ranged row [" + state.rowNames[i] + "] of line " + line(i) +
                  " with \"_low\", which names the second line of a ranged row in an LP file";
        }
    }
    readNotices_.push_back("LP reader gave every row of " + fileName_ + " a default name (c0, c1, ...): " + why +
                           ".");
}

void LpFileModel::parse() {
    readNotices_.clear();
    chunkLength_ = 0;
    chunkPosition_ = 0;
    endSent_ = 0;
    inputEnded_ = 0;
    lineNumber_ = 0;
    lineOpen_ = false;
    pendingPiece_.clear();
    hasPushedToken_ = false;
    tokenRest_.clear();
    tokenRestPosition_ = 0;
    blankTokens_ = false;
    retireNames(RowList);
    retireNames(ColumnList);
    ParseState state;

    const int32_t sense = readObjectiveSense();
    state.sense = sense;
    while (readObjectiveTerm(state)) {
    }
    std::string token;
    readConstraints(state, token);
    int32_t kind = keywordKind(token);
    while (kind != 6) {
        switch (kind) {
            case 1:
                kind = readBoundsSection(state);
                break;
            case 2:
            case 3:
            case 4:
                kind = readNameSection(state, kind);
                break;
            case 5:
                kind = readSosSection(state);
                break;
            default:
                failParse("[" + token + "] where a section keyword must stand");
        }
    }
    finishParse(state, sense);
}

void readLp(LpFileModel& model, const std::string& fileName) {
    model.input_.reset();
    model.fileName_ = fileName;
    auto endsWith = [&fileName](const char* suffix, size_t minimum) {
        const size_t n = std::strlen(suffix);
        return fileName.size() >= minimum && fileName.compare(fileName.size() - n, n, suffix) == 0;
    };
    // A directory or a FIFO is refused by its kind before it is opened (a FIFO would wait for
    // a writer).
    if (endsWith(".lp", 4) || endsWith(".ilp", 5)) {
        requireReadableFile(fileName);
        FILE* file = std::fopen(fileName.c_str(), "r");
        if (!file) throw FileReadException(unreadableFileMessage(fileName, std::strerror(errno)));
        model.input_ = std::make_unique<PlainInputFileStream>(file, fileName);
    } else if (fileName.find(".lp") != std::string::npos ||
               fileName.find(".ilp") != std::string::npos) {
        std::string path = fileName;
        if (!resolvePath(path, "")) {
            requireReadableFile(fileName);
            throw FileReadException(unreadableFileMessage(fileName, "No such file or directory"));
        }
        requireReadableFile(path);
        model.input_ = openFileStream(path);
    } else {
        throw FileReadException("Cannot read file [" + fileName + "] as an LP file: its name holds no \".lp\".");
    }
    model.parse();
    // The grammar stops at "End": a compressed file must still be whole behind it.
    model.input_->requireWholeData();
}

}  // namespace Tarvo
