#include "io/MpsCardReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/MpsFileModel.h"
#include "io/MpsNumbers.h"
#include "model/ModelStore.h"

namespace Tarvo {

namespace {

// The text is read in blocks of this size; a line may be longer, up to kLongestLine
// characters (the limit of the earlier reader, which joined pieces of 929 characters while
// at most 2^20 were joined).
constexpr size_t kBlockSize = size_t(1) << 16;
constexpr size_t kLongestLine = 1048840;
// Room behind the text of a block, so that a line at its end can take a terminator and be
// read eight characters at a time.
constexpr size_t kBlockPadding = 16;

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The first position below length that holds a control character other than a tab (below 32,
// or DEL), or length. Eight characters at a time: `text` must have length + 7 readable
// characters.
inline size_t firstControl(const char* text, size_t length) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    size_t p = 0;
    while (p < length) {
        uint64_t word;
        std::memcpy(&word, text + p, 8);
        // The lowest flagged byte is the first below 32 or the first DEL (higher flags may be
        // borrows): each test flags its first byte exactly.
        const uint64_t del = word ^ (kOnes * 0x7f);
        const uint64_t low = ((word - kOnes * 32) & ~word & kHighs) | ((del - kOnes) & ~del & kHighs);
        if (low == 0) {
            p += 8;
            continue;
        }
        const size_t at = p + size_t(__builtin_ctzll(low)) / 8;
        if (at >= length) return length;
        if (text[at] != '\t') return at;
        p = at + 1;
    }
    return length;
}

// The first position from p that holds a blank, a control character or the line's
// terminator (a character at most ' '), eight characters at a time: the text must be
// readable seven characters past its terminator.
inline size_t tokenEnd(const char* text, size_t p) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    for (;; p += 8) {
        uint64_t word;
        std::memcpy(&word, text + p, 8);
        // The lowest flagged byte is the first below 33 (higher flags may be borrows).
        const uint64_t low = (word - kOnes * 33) & ~word & kHighs;
        if (low != 0) return p + size_t(__builtin_ctzll(low)) / 8;
    }
}

// A signed whole number of one to eight digits in [begin, end), read without a loop over
// its digits: the text must be readable eight characters from the first digit. Same value
// as parseMpsDecimal; false, writing nothing, for any other token.
inline bool parseShortWhole(const char* begin, const char* end, double& value) {
    const bool negative = *begin == '-';
    const char* digits = begin + (negative || *begin == '+' ? 1 : 0);
    const size_t length = size_t(end - digits);
    if (end <= digits || length > 8) return false;
    uint64_t word;
    std::memcpy(&word, digits, 8);
    // The digits move to the last bytes and '0's fill the bytes before them: eight digits in
    // text order, the first in the lowest byte.
    const uint64_t zeros = 0x3030303030303030ull;
    word = (word << (8 * (8 - length))) | ((zeros >> (8 * length - 1)) >> 1);
    // Every byte a digit: its high half 3, and adding 6 carries no byte into its high half.
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
    if ((word & kHigh) != zeros || ((word + 0x0606060606060606ull) & kHigh) != zeros) return false;
    uint64_t x = word - zeros;
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
    x = (x * 10000 + (x >> 32)) & 0x00000000FFFFFFFFull;
    value = negative ? -double(x) : double(x);
    return true;
}

bool startsWith(const char* text, size_t length, const char* keyword) {
    const size_t n = std::strlen(keyword);
    return length >= n && std::memcmp(text, keyword, n) == 0;
}

// Section code of a header line (codes 2 to 16), 17 when no keyword matches.
int sectionOf(const char* text, size_t length) {
    static const struct {
        const char* keyword;
        int code;
    } keywords[] = {{"ROW", MpsSection::Rows},         {"COLUMN", MpsSection::Columns},
                    {"RHS", MpsSection::Rhs},          {"RANGES", MpsSection::Ranges},
                    {"BOUNDS", MpsSection::Bounds},    {"ENDATA", MpsSection::Endata},
                    {" ", MpsSection::Eof},            {"QSECTION", MpsSection::QSection},
                    {"CSECTION", MpsSection::CSection}, {"QUADOBJ", MpsSection::QuadObj},
                    {"SOS", MpsSection::Sos},          {"BASIS", MpsSection::Basis},
                    {"QMATRIX", MpsSection::QMatrix},  {"QCMATRIX", MpsSection::QcMatrix},
                    {"INDICATORS", MpsSection::Indicators}};
    for (const auto& entry : keywords)
        if (startsWith(text, length, entry.keyword)) return entry.code;
    return MpsSection::Unknown;
}

// Whether a header of the section `code` met inside that section only repeats its keyword.
bool reopensSection(int code) {
    switch (code) {
        case MpsSection::Rows:
        case MpsSection::Columns:
        case MpsSection::Rhs:
        case MpsSection::Ranges:
        case MpsSection::Bounds:
        case MpsSection::Sos:
        case MpsSection::QuadObj:
        case MpsSection::QMatrix:
        case MpsSection::Indicators: return true;
        default: return false;
    }
}

// The two-letter type keywords a line of the bounds section may open with, and their codes.
const struct {
    char keyword[3];
    int code;
} kBoundTypes[] = {{"UP", MpsType::UP}, {"FX", MpsType::FX}, {"LO", MpsType::LO}, {"FR", MpsType::FR},
                   {"MI", MpsType::MI}, {"PL", MpsType::PL}, {"BV", MpsType::BV}, {"UI", MpsType::UI},
                   {"LI", MpsType::LI}, {"XX", MpsType::XX}, {"SC", MpsType::SC}, {"X1", MpsType::X1},
                   {"X2", MpsType::X2}, {"BS", MpsType::BS}, {"XL", MpsType::XL}, {"XU", MpsType::XU},
                   {"LL", MpsType::LL}, {"UL", MpsType::UL}};

int boundType(const char* t) {
    for (const auto& type : kBoundTypes)
        if (t[0] == type.keyword[0] && t[1] == type.keyword[1]) return type.code;
    return -1;
}

// The type keyword code of a first token in a section, or -1.
int typeKeyword(int section, const char* t, size_t length, bool markerLine) {
    switch (section) {
        case MpsSection::Rows:
            if (length != 1) return -1;
            switch (t[0]) {
                case 'N': return MpsType::N;
                case 'E': return MpsType::E;
                case 'L': return MpsType::L;
                case 'G': return MpsType::G;
                default: return -1;
            }
        case MpsSection::Columns:
            if (length != 2 || !markerLine || t[0] != 'S') return -1;
            if (t[1] == '1') return MpsType::MarkerS1;
            if (t[1] == '2') return MpsType::MarkerS2;
            if (t[1] == '3') return MpsType::MarkerS3;
            return -1;
        case MpsSection::Bounds: return length == 2 ? boundType(t) : -1;
        default: return -1;
    }
}

}  // namespace

const char* boundKindName(int kind) {
    for (const auto& type : kBoundTypes)
        if (type.code == kind) return type.keyword;
    return "bound";
}

MpsCardReader::MpsCardReader(MpsFileModel& model, std::unique_ptr<InputFileStream> input)
    : model_(model), input_(std::move(input)), block_(kBlockSize + kBlockPadding, '\0') {
    card_ = block_.data();
    rowName.reserve(64);
    columnName.reserve(64);
}

bool MpsCardReader::parseNumber(const char* begin, const char* end, double& result) const {
    return ieeeFormat ? parseMpsIeee(begin, end, result) : parseMpsDecimal(begin, end, result);
}

namespace {

// "nan" in any case, signed or not, alone or followed by "(...)", as strtod would read it.
bool isNanText(const char* begin, const char* end) {
    while (begin < end && isBlank(*begin)) ++begin;
    if (begin < end && (*begin == '+' || *begin == '-')) ++begin;
    if (end - begin < 3) return false;
    const bool nan = (begin[0] | 0x20) == 'n' && (begin[1] | 0x20) == 'a' && (begin[2] | 0x20) == 'n';
    return nan && (end - begin == 3 || begin[3] == '(');
}

// "inf" or "infinity" in any case, signed or not (blanks may follow a sign, as for a number);
// sets negative for a "-".
bool isInfinityText(const char* begin, const char* end, bool& negative) {
    negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) {
        negative = *begin++ == '-';
        while (begin < end && isBlank(*begin)) ++begin;
    }
    const auto is = [&](const char* word) {
        const size_t n = std::strlen(word);
        if (size_t(end - begin) != n) return false;
        for (size_t i = 0; i < n; ++i)
            if ((begin[i] | 0x20) != word[i]) return false;
        return true;
    };
    return is("inf") || is("infinity");
}

// The keyword of a section whose values are read, for messages.
const char* sectionKeyword(int section) {
    switch (section) {
        case MpsSection::Columns: return "COLUMNS";
        case MpsSection::Rhs: return "RHS";
        case MpsSection::Ranges: return "RANGES";
        case MpsSection::Bounds: return "BOUNDS";
        case MpsSection::Sos: return "SOS";
        case MpsSection::QuadObj: return "QUADOBJ";
        case MpsSection::QMatrix: return "QMATRIX";
        case MpsSection::QcMatrix: return "QCMATRIX";
        case MpsSection::Indicators: return "INDICATORS";
        case MpsSection::CSection: return "CSECTION";
        default: return "this";
    }
}

}  // namespace

bool MpsCardReader::readValue(const char* begin, const char* end, double& result) {
    while (begin < end && isBlank(*begin)) ++begin;
    bool outOfRange = false;
    valueBelowRange = false;
    const bool number = ieeeFormat ? parseMpsIeee(begin, end, result)
                                   : parseMpsDecimal(begin, end, result, &outOfRange, &valueBelowRange);
    if (valueBelowRange) belowRangeText.assign(begin, end);
    // A NaN cannot stand for any model: the file is refused rather than read without it.
    if ((number && std::isnan(result)) || (!number && isNanText(begin, end)))
        failMpsRead(model_, "NaN in line " + std::to_string(lineNumber_) + ": " +
                                std::string(card_, endOfLine_));
    // Beyond the largest double no value can be taken: a file that means an infinite bound
    // says "inf" (or a value beyond 1e25 in BOUNDS), and a number read as another one would be
    // another model.
    if (number && outOfRange) {
        noteValueFault(begin, end, "is out of range (beyond 1.8e308)");
        return false;
    }
    bool negative = false;
    const bool word = !number && !ieeeFormat && isInfinityText(begin, end, negative);
    if (!number && !word) {
        noteValueFault(begin, end, "is not a number");
        return false;
    }
    if (!word && !std::isinf(result)) return true;
    // Sides, ranges and bounds may be infinite; matrix, objective and quadratic entries,
    // weights and indicator values may not.
    if (section == MpsSection::Rhs || section == MpsSection::Ranges || section == MpsSection::Bounds) {
        result = (word ? negative : result < 0) ? -kStoreInfinity : kStoreInfinity;
        return true;
    }
    noteValueFault(begin, end,
                   std::string("is infinite, where the ") + sectionKeyword(section) + " section takes finite values only");
    return false;
}

void MpsCardReader::noteValueFault(const char* begin, const char* end, const std::string& what) {
    if (!valueFault_.empty()) return;
    valueFault_ = "line " + std::to_string(lineNumber_) + ": the value [" + std::string(begin, end) + "] " + what + ".";
}

void MpsCardReader::refuseValueFault() {
    if (mpsType == MpsType::Faulty && !valueFault_.empty()) failMpsRead(model_, valueFault_);
}

bool MpsCardReader::readPlainValue(const char* begin, const char* end, double& result) {
    if (!ieeeFormat && parseShortWhole(begin, end, result)) {
        valueBelowRange = false;
        return true;
    }
    return readValue(begin, end, result);
}

std::string mpsSectionsAfter(std::string_view last) {
    static const char* const kOrder[] = {"ROWS",    "COLUMNS",  "RHS",        "RANGES",   "BOUNDS", "SOS",
                                         "QUADOBJ", "QMATRIX",  "QCMATRIX",   "INDICATORS", "CSECTION", "ENDATA"};
    constexpr size_t kCount = sizeof kOrder / sizeof kOrder[0];
    size_t first = 0;
    while (first < kCount && last != kOrder[first]) ++first;
    ++first;
    if (last == "QUADOBJ") ++first;  // QUADOBJ and QMATRIX are one section in two forms
    std::string list;
    for (size_t k = first; k < kCount; ++k) {
        if (!list.empty()) list += k + 1 == kCount ? " or " : ", ";
        list += kOrder[k];
    }
    return list;
}

std::string MpsCardReader::describeStop(const std::string& expected) const {
    if (ended_)
        return "the file ends after line " + std::to_string(lineNumber_) + ", where " + expected + " must come";
    if (!headerLine)
        return "line " + std::to_string(lineNumber_) + ": a data line stands where " + expected + " must come";
    constexpr size_t kShownText = 60;
    const std::string text(card_, std::min(endOfLine_, kShownText));
    std::string what = "line " + std::to_string(lineNumber_) + ": [" + text + "] stands where " + expected +
                       " must come";
    if (startsWith(card_, endOfLine_, "OBJSENSE"))
        what += "; OBJSENSE comes once, before ROWS";
    else if (section == MpsSection::Unknown || section == MpsSection::Basis || section == MpsSection::Eof)
        what += "; it is no section of a model file";
    else
        what += "; the sections come in the order NAME, OBJSENSE, ROWS, COLUMNS, RHS, RANGES, BOUNDS, SOS, "
                "QUADOBJ or QMATRIX, QCMATRIX, INDICATORS, CSECTION, ENDATA";
    return what;
}

void MpsCardReader::noteFaultAt(int64_t line, const std::string& reason, int entry) {
    if (faultNotes.size() < kListedMpsFaults)
        faultNotes.push_back("line " + std::to_string(line) +
                             (entry == 1 ? ", first entry: " : entry == 2 ? ", second entry: " : ": ") + reason);
}

bool MpsCardReader::refill() {
    if (inputEnded_) return false;
    const size_t held = blockEnd_ - blockBegin_;
    if (blockBegin_ > 0) {
        std::memmove(block_.data(), block_.data() + blockBegin_, held);
        blockBegin_ = 0;
        blockEnd_ = held;
    }
    // A line longer than a block: the block grows with it.
    if (block_.size() < held + kBlockSize + kBlockPadding) block_.resize(held + kBlockSize + kBlockPadding);
    const int32_t got = input_->read(block_.data() + held, int32_t(kBlockSize));
    if (got <= 0) {
        inputEnded_ = true;
        return false;
    }
    blockEnd_ = held + size_t(got);
    return true;
}

void MpsCardReader::skipByteOrderMark() {
    while (blockEnd_ - blockBegin_ < 3 && refill()) {
    }
    if (blockEnd_ - blockBegin_ >= 3 && std::memcmp(block_.data() + blockBegin_, "\xEF\xBB\xBF", 3) == 0)
        blockBegin_ += 3;
}

bool MpsCardReader::readCard() {
    // A UTF-8 byte-order mark before the first line is no part of the text.
    if (lineNumber_ == 0 && blockEnd_ == 0) skipByteOrderMark();
    // The next line: the text up to its newline, or up to the end of the input. The text ends
    // at the first control character other than a tab; nearly always that is the newline, found
    // in the same scan.
    constexpr size_t kNone = ~size_t(0);
    size_t searched = 0;      // characters of the line known to hold no newline
    size_t control = kNone;   // the line's first control character, once found
    const char* newline = nullptr;
    for (;;) {
        const char* begin = block_.data() + blockBegin_;
        const size_t available = blockEnd_ - blockBegin_;
        if (control == kNone) {
            const size_t at = searched + firstControl(begin + searched, available - searched);
            if (at < available) {
                control = at;
                searched = at;
                if (begin[at] == '\n') {
                    newline = begin + at;
                    break;
                }
            } else {
                searched = available;
            }
        }
        if (control != kNone) {
            newline = static_cast<const char*>(std::memchr(begin + searched, '\n', available - searched));
            if (newline) break;
            searched = available;
        }
        if (searched > kLongestLine) failMpsRead(model_, "Line longer than 1048576 characters.");
        if (!refill()) break;
    }
    const size_t available = blockEnd_ - blockBegin_;
    if (!newline && available == 0) {
        ended_ = true;
        return true;
    }
    const size_t length = newline ? size_t(newline - (block_.data() + blockBegin_)) : available;
    if (length > kLongestLine) failMpsRead(model_, "Line longer than 1048576 characters.");
    ++lineNumber_;
    char* text = block_.data() + blockBegin_;
    blockBegin_ += newline ? length + 1 : length;
    size_t end = control == kNone || control >= length ? length : cleanControls(text, control, length);
    // Trailing blanks go.
    while (end > 0 && isBlank(text[end - 1])) --end;
    text[end] = '\0';  // the newline's place, or the padding behind the last line
    card_ = text;
    endOfLine_ = end;
    position_ = 0;
    if (!freeFormat && eightChar && section == MpsSection::Bounds && std::memchr(text, '\t', end))
        expandTabs();
    return false;
}

size_t MpsCardReader::cleanControls(char* text, size_t from, size_t length) {
    // A carriage return, form feed or vertical tab stands where a blank would: it is one. Any
    // other control character below 32 ends the text, as the line end does; text after it
    // would be lost, so the line is refused instead (a comment line is only cut). A DEL is no
    // line end: outside a comment it stands inside the text, and the line is refused.
    const bool comment = text[0] == '*';
    const auto refuse = [&](size_t at) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
        failMpsRead(model_, "line " + std::to_string(lineNumber_) + ": the control character " + code +
                                " stands inside the text (at position " + std::to_string(at + 1) +
                                "): the line cannot be read.");
    };
    size_t end = length;
    for (size_t i = from; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\f' || c == '\v') {
            text[i] = ' ';
        } else if (c == 0x7f && !comment) {
            refuse(i);
        } else if ((c < 32 && c != '\t') || c == 0x7f) {
            if (end == length) end = i;
        } else if (end < length && !isBlank(char(c)) && !comment) {
            refuse(end);
        }
    }
    return end;
}

void MpsCardReader::expandTabs() {
    static const size_t stops[] = {1, 4, 14, 24};
    scratch_.clear();
    for (size_t i = 0; i < endOfLine_; ++i) {
        const char c = card_[i];
        if (c != '\t') {
            scratch_.push_back(c);
            continue;
        }
        size_t target = scratch_.size() + 1;
        for (size_t stop : stops) {
            if (stop > scratch_.size()) {
                target = stop;
                break;
            }
        }
        scratch_.resize(target, ' ');
    }
    endOfLine_ = scratch_.size();
    expanded_.assign(scratch_.begin(), scratch_.end());
    expanded_.resize(expanded_.size() + kBlockPadding, '\0');  // the terminator and room behind it
    card_ = expanded_.data();
}

void MpsCardReader::readNameLine() {
    const char* text = card_;
    size_t p = endOfLine_ < 5 ? endOfLine_ : 5;
    while (p < endOfLine_ && isBlank(text[p])) ++p;
    size_t q = p;
    while (q < endOfLine_ && !isBlank(text[q])) ++q;
    problemName = q > p ? std::string(text + p, q - p) : std::string("no_name");
    const std::string_view rest(text + q, endOfLine_ - q);
    if (rest.find("FREEIEEE") != std::string_view::npos) {
        freeFormat = true;
        ieeeFormat = 1;
    } else if (rest.find("FREE") != std::string_view::npos ||
               rest.find("VALUES") != std::string_view::npos) {
        freeFormat = true;
    } else if (rest.find("IEEE") != std::string_view::npos) {
        ieeeFormat = 1;
    }
}

int MpsCardReader::readHeader() {
    for (;;) {
        if (readCard()) return section = MpsSection::Eof;
        const char* text = card_;
        if (endOfLine_ == 0 || text[0] == '*' || text[0] == '#') continue;
        if (startsWith(text, endOfLine_, "NAME") || startsWith(text, endOfLine_, "TIME") ||
            startsWith(text, endOfLine_, "BASIS") || startsWith(text, endOfLine_, "STOCH")) {
            readNameLine();
            position_ = endOfLine_;
            return section = MpsSection::Name;
        }
        section = isBlank(text[0]) ? MpsSection::Eof : sectionOf(text, endOfLine_);
        if (section == MpsSection::Unknown) notes += "Unkown section [" + std::string(text) + "].\n";
        headerLine = section != MpsSection::Eof;
        position_ = endOfLine_;
        return section;
    }
}

bool MpsCardReader::nextToken(size_t& begin, size_t& end) {
    if (nothingFollows()) return false;
    const char* text = card_;
    const size_t p = position_;
    size_t q = p;
    while (q < endOfLine_ && !isBlank(text[q])) ++q;
    // A lone sign belongs to the token after it.
    if (q == p + 1 && (text[p] == '+' || text[p] == '-')) {
        size_t r = q;
        while (r < endOfLine_ && isBlank(text[r])) ++r;
        if (r < endOfLine_) {
            q = r;
            while (q < endOfLine_ && !isBlank(text[q])) ++q;
        }
    }
    begin = p;
    end = q;
    position_ = q;
    return true;
}

bool MpsCardReader::nextPlainToken(size_t& begin, size_t& end) {
    if (!nextToken(begin, end)) return false;
    // Only a lone sign joined to the token after it brings a blank into a token.
    const char c = card_[begin];
    return !((c == '+' || c == '-') && end > begin + 1 && isBlank(card_[begin + 1]));
}

bool MpsCardReader::nothingFollows() {
    const char* text = card_;
    while (position_ < endOfLine_ && isBlank(text[position_])) ++position_;
    return position_ >= endOfLine_;
}

void MpsCardReader::setName(std::string& name, size_t begin, size_t end, bool keepInnerBlanks) {
    const char* text = card_;
    size_t i = begin;
    while (i < end && !isBlank(text[i])) ++i;
    // A name without blanks, as nearly every one is, is taken at once.
    if (i == end && end > begin) {
        name.assign(text + begin, end - begin);
        return;
    }
    if (keepInnerBlanks) {
        while (begin < end && isBlank(text[begin])) ++begin;
        while (end > begin && isBlank(text[end - 1])) --end;
        name.assign(text + begin, end - begin);
    } else {
        name.assign(text + begin, i - begin);
        for (; i < end; ++i)
            if (!isBlank(text[i])) name.push_back(text[i]);
    }
    if (name.empty()) name.push_back(' ');
}

// True when the line keeps the fixed fields: blanks at columns 4, 13-14, 23-24 and 48-49, at
// most one number in each number field (columns 25-39 and 50 on) and no tab. Names of such a
// line are read by column, so that they may contain blanks.
bool MpsCardReader::fitsFixedLayout() const {
    const char* text = card_;
    const size_t end = endOfLine_;
    if (std::memchr(text, '\t', end)) return false;
    for (size_t i : {3, 12, 13, 22, 23, 47, 48})
        if (i < end && text[i] != ' ') return false;
    auto oneNumber = [&](size_t from, size_t to) {
        int tokens = 0;
        for (size_t i = from; i < to && i < end; ++i) {
            if (text[i] == ' ' || (i > 0 && text[i - 1] != ' ')) continue;
            // A sign standing alone belongs to the number after it.
            const bool loneSign = (text[i] == '+' || text[i] == '-') && (i + 1 >= end || text[i + 1] == ' ');
            if (!loneSign) ++tokens;
        }
        return tokens <= 1;
    };
    return oneNumber(24, 39) && oneNumber(49, end);
}

bool MpsCardReader::readName(size_t column, std::string& name) {
    const size_t previousEnd = position_;
    if (nothingFollows()) return false;
    const char* text = card_;
    const size_t p = position_;
    // In a line that keeps the fixed fields, a name that begins inside its field (and not
    // after text that ran into the field) is the whole field, blanks inside it included: "X 1"
    // and "X1" are two names.
    if (fixedLine_ && previousEnd <= column && p >= column && p < column + 8) {
        const size_t end = std::min(column + 8, endOfLine_);
        setName(name, column, end, true);
        position_ = end;
        return true;
    }
    if (!freeFormat && eightChar && p == column) {
        if (endOfLine_ - p < 8) {
            setName(name, p, endOfLine_);
            position_ = endOfLine_;
            return true;
        }
        // A longer name, or a second token inside the field: the line is not in fixed
        // columns, and fields are separated by blanks from here on.
        bool split = p + 8 < endOfLine_ && !isBlank(text[p + 8]);
        for (size_t i = p + 1; i < p + 8 && !split; ++i)
            split = isBlank(text[i - 1]) && !isBlank(text[i]);
        if (split) {
            eightChar = false;
        } else {
            setName(name, p, p + 8);
            position_ = p + 8;
            return true;
        }
    }
    size_t begin, end;
    if (nextPlainToken(begin, end)) name.assign(card_ + begin, end - begin);  // no blank to drop
    else setName(name, begin, end);
    return true;
}

int MpsCardReader::nextField() {
    mpsType = MpsType::Data;
    headerLine = false;
    valueMissing = false;
    entryOfLine = 0;
    valueFault_.clear();
    const char* text = card_;
    if (position_ < endOfLine_ && !nothingFollows()) {
        // The second pair of a line: same first name, a new second name and value. A faulty
        // first pair does not take this one with it.
        entryOfLine = 2;
        if (!freeFormat || !readPlainFreePair()) {
            readName(39, rowName);
            size_t begin, end;
            if (!nextToken(begin, end)) {
                value = kMpsNoValue;
                mpsType = MpsType::Faulty;
            } else if (!readValue(text + begin, text + end, value)) {
                value = kMpsNoValue;
                mpsType = MpsType::Faulty;
            }
        }
        refuseValueFault();
        return section;
    }
    for (;;) {
        if (readCard()) return section = MpsSection::Eof;
        text = card_;
        if (endOfLine_ == 0) continue;
        // Names never carry over from an earlier line.
        rowName.clear();
        columnName.clear();
        const char first = text[0];
        if (!isBlank(first)) {
            if (first == '*') continue;
            const int code = sectionOf(text, endOfLine_);
            // The header of the section being read opens it again: the section goes on, and the
            // line is no data line (text after the keyword is not read, as on any header).
            // QCMATRIX and CSECTION headers open blocks of their own and are returned.
            if (code == section && reopensSection(code)) continue;
            section = code;
            if (section == MpsSection::Unknown)
                notes += "Unkown section [" + std::string(text) + "].\n";
            // A quadratic objective in this form would be lost or misread: it is refused at once.
            if (section == MpsSection::QSection)
                failMpsRead(model_, "line " + std::to_string(lineNumber_) +
                                        ": QSECTION is not read: write the quadratic objective as a QUADOBJ or "
                                        "QMATRIX section.");
            if (section == MpsSection::QcMatrix) {
                setName(rowName, endOfLine_ < 11 ? endOfLine_ : 11, endOfLine_);
                if (rowName == " ") rowName.clear();
            }
            position_ = endOfLine_;
            headerLine = true;
            return section;
        }
        break;
    }

    readDataLine();
    if (mpsType != MpsType::Faulty || freeFormat) {
        refuseValueFault();
        markFirstOfTwo();
        return section;
    }
    // A line that is faulty in fixed form but complete as free-form tokens: files that do not
    // say FREE are often free form, and reading on in fixed form would drop their lines.
    const int fixedType = mpsType;
    const double fixedValue = value;
    const std::string fixedColumn = columnName, fixedRow = rowName;
    const size_t fixedPosition = position_;
    const bool fixedEightChar = eightChar;
    const bool fixedValueMissing = valueMissing;
    std::string fixedValueFault;
    fixedValueFault.swap(valueFault_);
    freeFormat = true;
    mpsType = MpsType::Data;
    valueMissing = false;
    readDataLine();
    if (mpsType != MpsType::Faulty) {
        freeFormFrom = lineNumber_;
        markFirstOfTwo();
        return section;
    }
    freeFormat = false;
    mpsType = fixedType;
    value = fixedValue;
    columnName = fixedColumn;
    rowName = fixedRow;
    position_ = fixedPosition;
    eightChar = fixedEightChar;
    valueMissing = fixedValueMissing;
    // A value that neither form can read is never skipped.
    if (!fixedValueFault.empty()) valueFault_.swap(fixedValueFault);
    refuseValueFault();
    markFirstOfTwo();
    return section;
}

void MpsCardReader::markFirstOfTwo() {
    // Text after the first pair is the line's second pair (the sections without one stop
    // reading their lines before it).
    if (position_ < endOfLine_ && !nothingFollows()) entryOfLine = 1;
}

bool MpsCardReader::readPlainFreeLine() {
    const bool columns = section == MpsSection::Columns;
    const bool bounds = section == MpsSection::Bounds;
    if (!columns && !bounds && section != MpsSection::Rhs && section != MpsSection::Ranges) return false;
    // The first tokens (a bound line has its type in front), each scanned once.
    const char* text = card_;
    const size_t wanted = bounds ? 4 : 3;
    size_t begins[4], ends[4], count = 0, p = 0;
    // The line ends in a '\0' and holds no control character but tabs, so a token runs
    // while its characters lie above the blank.
    while (count < wanted) {
        while (isBlank(text[p])) ++p;
        if (p >= endOfLine_) break;
        const size_t q = p;
        p = tokenEnd(text, p);
        // A lone sign joins the token after it: the general path forms such tokens.
        if (p == q + 1 && (text[q] == '+' || text[q] == '-')) return false;
        begins[count] = q;
        ends[count++] = p;
    }
    const auto length = [&](size_t k) { return ends[k] - begins[k]; };
    size_t k = 0;
    if (bounds) {
        // A known two-letter type, a set name and a column: the value may be missing (0).
        const int type = length(0) == 2 ? boundType(text + begins[0]) : -1;
        if (type < 0 || count < 3) return false;
        mpsType = type;
        k = 1;
    } else {
        // Columns: markers ("S1" .. "S3" in front, or 'MARKER' as the second name) go the
        // general way; every line needs its two names and a value.
        if (count < 3) return false;
        if (columns && ((length(0) == 2 && text[begins[0]] == 'S') ||
                        std::string_view(text + begins[1], length(1)) == "'MARKER'"))
            return false;
    }
    fixedLine_ = false;
    columnName.assign(text + begins[k], length(k));
    rowName.assign(text + begins[k + 1], length(k + 1));
    if (k + 2 >= count) {  // a bound without a value
        value = 0.0;
        valueMissing = true;
        position_ = endOfLine_;
        return true;
    }
    position_ = ends[k + 2];
    if (!readPlainValue(text + begins[k + 2], text + ends[k + 2], value)) {
        value = kMpsNoValue;
        mpsType = MpsType::Faulty;
    }
    return true;
}

bool MpsCardReader::readPlainFreePair() {
    const char* text = card_;
    const auto token = [&](size_t& p) {  // as in readPlainFreeLine
        while (isBlank(text[p])) ++p;
        const size_t q = p;
        p = tokenEnd(text, p);
        return q;
    };
    size_t p = position_;
    const size_t name = token(p), nameEnd = p;
    const size_t number = token(p), numberEnd = p;
    const auto loneSign = [&](size_t b, size_t e) { return e == b + 1 && (text[b] == '+' || text[b] == '-'); };
    if (number >= endOfLine_ || loneSign(name, nameEnd) || loneSign(number, numberEnd)) return false;
    rowName.assign(text + name, nameEnd - name);
    position_ = numberEnd;
    if (!readPlainValue(text + number, text + numberEnd, value)) {
        value = kMpsNoValue;
        mpsType = MpsType::Faulty;
    }
    return true;
}

void MpsCardReader::readDataLine() {
    // Nearly every line of a free-form file: names and values separated by blanks, read in
    // one scan; the general path below reads them the same way.
    if (freeFormat && readPlainFreeLine()) return;
    const char* text = card_;
    position_ = 0;
    fixedLine_ = !freeFormat && eightChar && fitsFixedLayout();
    size_t begin, end;
    if (section == MpsSection::Sos && endOfLine_ >= 3 && text[1] == 'S' &&
        (text[2] == '1' || text[2] == '2')) {
        // " S1" or " S2" opens a set; the rest of the line is not used.
        mpsType = text[2] == '1' ? MpsType::X1 : MpsType::X2;
        position_ = endOfLine_;
        return;
    }
    if (section == MpsSection::Indicators) nextToken(begin, end);
    const size_t afterSkip = position_;
    if (nextToken(begin, end)) {
        // Only a two-letter first token "S?" in the columns needs to know whether the line is a
        // marker line: the search of the line is left out for all others.
        const bool markerLine = section == MpsSection::Columns && end - begin == 2 && text[begin] == 'S' &&
                                std::string_view(text, endOfLine_).find("'MARKER'") != std::string_view::npos;
        const int type = typeKeyword(section, text + begin, end - begin, markerLine);
        if (type >= 0) {
            mpsType = type;
            if (nothingFollows()) {
                mpsType = MpsType::Faulty;
                return;
            }
        } else if (section == MpsSection::Bounds && end - begin == 2 && begin == 1 &&
                   (end == endOfLine_ || isBlank(text[3]))) {
            mpsType = MpsType::MarkerS3;  // an unknown bound type
        } else {
            position_ = afterSkip;
        }
    }

    // First name (a blank set name in fixed-form RHS, RANGES and BOUNDS lines).
    const bool setSection = section == MpsSection::Rhs || section == MpsSection::Ranges ||
                            section == MpsSection::Bounds;
    bool blankSetName = false;
    if (!freeFormat && setSection) {
        blankSetName = true;
        for (size_t i = 4; i < 12 && i < endOfLine_; ++i)
            if (!isBlank(text[i])) blankSetName = false;
    }
    if (blankSetName) {
        columnName.assign(1, ' ');
        if (position_ < 12) position_ = endOfLine_ < 12 ? endOfLine_ : 12;
    } else if (!readName(4, columnName)) {
        columnName.assign(1, ' ');
        value = kMpsNoValue;
        if (section != MpsSection::Rows && section != MpsSection::CSection) mpsType = MpsType::Faulty;
        return;
    }
    if (section == MpsSection::Rows) {
        position_ = endOfLine_;
        return;
    }
    if (nothingFollows()) {
        value = kMpsNoValue;
        if (section != MpsSection::CSection) mpsType = MpsType::Faulty;
        return;
    }

    // Second name.
    readName(14, rowName);
    if (section == MpsSection::Columns && rowName == "'MARKER'" && !nothingFollows()) {
        nextToken(begin, end);
        const std::string_view marker(text + begin, end - begin);
        if (marker == "'INTORG'")
            mpsType = MpsType::IntOrg;
        else if (marker == "'INTEND'")
            mpsType = MpsType::IntEnd;
        else if (marker == "'SOSORG'") {
            if (mpsType != MpsType::MarkerS1 && mpsType != MpsType::MarkerS2 &&
                mpsType != MpsType::MarkerS3)
                mpsType = MpsType::MarkerS1;
        } else if (marker == "'SOSEND'")
            mpsType = MpsType::SosEnd;
        else
            mpsType = MpsType::Faulty;
        position_ = endOfLine_;
        return;
    }

    // Value.
    if (nothingFollows()) {
        if (section == MpsSection::Bounds) {
            value = 0.0;
            valueMissing = true;
        } else {
            value = kMpsNoValue;
            mpsType = MpsType::Faulty;
        }
        return;
    }
    nextToken(begin, end);
    if (!readValue(text + begin, text + end, value)) {
        value = kMpsNoValue;
        mpsType = MpsType::Faulty;
    }
}

}  // namespace Tarvo
