// Reading SDPA sparse files: header (M, block count, block sizes, right-hand side), then the
// entries "m b i j v" up to the end of the file.
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <unordered_map>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/RunStop.h"
#include "io/FileStreams.h"
#include "io/ReaderChecks.h"
#include "io/SdpaFileModel.h"

namespace Tarvo {

namespace {

// The largest dense block whose element count stays within a 32-bit integer.
constexpr int64_t kMaxDenseBlock = 46340;

// The longest line of entries or comments: far more than five numbers take. Header lines that
// list a value per block or per constraint may be longer, by kLongestValueText per value.
constexpr size_t kLongestLine = size_t(1) << 20;
constexpr size_t kLongestValueText = 256;

[[noreturn]] void fail(const std::string& text) {
    logSdpaText(text);
    throw FileReadException(text);
}

// " (line N: reason)" for the messages that name where the file is at fault.
std::string atLine(int64_t line, const std::string& reason) {
    return " (line " + std::to_string(line) + ": " + reason + ")";
}

// Runs a step of the input stream; a compressed stream that is cut short or damaged is told on
// the reader's channel, as its other faults are, before the read ends.
template <class Step>
auto toldStreamFault(Step&& step) {
    try {
        return step();
    } catch (const FileReadException& e) {
        logSdpaText(e.what());
        throw;
    }
}

class LineReader {
public:
    explicit LineReader(InputFileStream& input) : input_(input), block_(kBlockSize) {}

    // The next whole line without its line end; false at the end of the file. A line longer
    // than `limit`, or one that holds a control character other than the blanks (tab,
    // carriage return, form feed, vertical tab) outside a comment, fails the read: the text
    // behind such a byte would be lost or joined to another line.
    bool next(std::string& line, size_t limit = kLongestLine) {
        line.clear();
        bool any = false;
        for (;;) {
            if (begin_ == end_ && !refill()) break;
            any = true;
            const char* start = block_.data() + begin_;
            const void* newline = std::memchr(start, '\n', end_ - begin_);
            const size_t take = newline ? size_t(static_cast<const char*>(newline) - start) : end_ - begin_;
            line.append(start, take);
            begin_ += take;
            if (line.size() > limit)
                fail("SDPAFD16 Line too long" + atLine(lineNumber_ + 1, "more than " + std::to_string(limit) +
                                                                          " characters") + ".");
            if (newline) {
                ++begin_;
                break;
            }
        }
        if (!any) return false;
        ++lineNumber_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool comment = !line.empty() && (line[0] == '"' || line[0] == '*');
        for (size_t k = 0; k < line.size(); ++k) {
            const unsigned char c = static_cast<unsigned char>(line[k]);
            if (c >= 32 || c == '\t' || c == '\r' || c == '\f' || c == '\v') continue;
            if (comment) {
                line.resize(k);
                break;
            }
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", unsigned(c));
            fail("SDPAFD15 Control character in the text" +
                 atLine(lineNumber_, std::string(code) + " at position " + std::to_string(k + 1)) + ".");
        }
        // A long read ends at Ctrl-C as a solve does.
        RunStop::count(int64_t(line.size()) + 1);
        return true;
    }

    // Number of the line last read, counted from 1.
    int64_t lineNumber() const { return lineNumber_; }

private:
    static constexpr size_t kBlockSize = size_t(1) << 16;
    bool refill() {
        if (ended_) return false;
        const int32_t got = toldStreamFault([&] { return input_.read(block_.data(), int32_t(kBlockSize)); });
        if (got <= 0) {
            ended_ = true;
            return false;
        }
        begin_ = 0;
        end_ = size_t(got);
        return true;
    }

    InputFileStream& input_;
    std::vector<char> block_;
    size_t begin_ = 0, end_ = 0;
    bool ended_ = false;
    int64_t lineNumber_ = 0;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void skipBlanks(const char*& p) {
    while (isBlank(*p)) ++p;
}

// Whether the text at p (after blanks) begins as a number does: a digit, or signs or a point
// before one (a doubled sign, "--2.5", is a number's text written wrong, not the end of the
// entries).
bool beginsNumber(const char* p) {
    skipBlanks(p);
    while (*p == '+' || *p == '-') ++p;
    if (*p == '.') ++p;
    return *p >= '0' && *p <= '9';
}

// Whether a number's text ends here: at a blank or the end of the line. A number that runs
// into other characters ("2.5" for a size, "1e" or "0x10" for a value) is not read as its
// first part.
bool endsField(const char* p) {
    return *p == '\0' || isBlank(*p);
}

// An integer as "%d" reads it, but ending at a blank or the line's end; values beyond 32 bits
// are kept in 64 bits (saturated).
bool parseInteger(const char*& p, int64_t& value) {
    skipBlanks(p);
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (*q < '0' || *q > '9') return false;
    int64_t v = 0;
    while (*q >= '0' && *q <= '9') {
        if (v < INT64_MAX / 10) v = v * 10 + (*q - '0');
        ++q;
    }
    if (!endsField(q)) return false;
    value = negative ? -v : v;
    p = q;
    return true;
}

// A floating-point number as "%le" reads it, whatever the locale, but ending at a blank or the
// line's end, and with one sign at most: from_chars takes a minus of its own, which would
// read "--2.5" as 2.5 and "+-2" as -2.
bool parseReal(const char*& p, double& value) {
    skipBlanks(p);
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (*q == '+' || *q == '-') return false;
    const auto result = std::from_chars(q, q + std::strlen(q), value, std::chars_format::general);
    if (result.ptr == q || !endsField(result.ptr)) return false;
    if (result.ec == std::errc::result_out_of_range) {
        const char* e = std::strpbrk(q, "eE");
        value = e && e < result.ptr && e[1] == '-' ? 0.0 : HUGE_VAL;
    }
    if (negative) value = -value;
    p = result.ptr;
    return true;
}

// How many of the five fields "m b i j v" a line gives, in order, as sscanf counts them; a
// first field that begins as a number but is none ("1e", "2.5") counts as one, so that such a
// line is refused rather than taken as the end of the entries.
int readEntry(const std::string& line, int64_t (&index)[4], double& value) {
    const char* p = line.c_str();
    for (int k = 0; k < 4; ++k)
        if (!parseInteger(p, index[k])) return k == 0 && beginsNumber(p) ? 1 : k;
    return parseReal(p, value) ? 5 : 4;
}

bool isCommentOrEmpty(const std::string& line) {
    if (!line.empty() && (line[0] == '"' || line[0] == '*')) return true;
    for (char c : line)
        if (!isBlank(c)) return false;
    return true;
}

// Logs why the file cannot be read and raises FileReadException.
[[noreturn]] void failUnreadable(const std::string& fileName, const std::string& reason) {
    logSdpaText("SDPAFD01 Cannot open file: " + fileName + " (" + reason + ")");
    throw FileReadException(unreadableFileMessage(fileName, reason));
}

std::unique_ptr<InputFileStream> openSdpa(const std::string& fileName) {
    const char* suffix = ".dat-s";
    const size_t n = std::strlen(suffix);
    if (fileName.size() >= 7 && fileName.compare(fileName.size() - n, n, suffix) == 0) {
        // A directory opens but holds no lines: named as what it is.
        if (std::string reason = unreadableFileReason(fileName); !reason.empty()) failUnreadable(fileName, reason);
        FILE* file = std::fopen(fileName.c_str(), "r");
        if (!file) failUnreadable(fileName, std::strerror(errno));
        return std::make_unique<PlainInputFileStream>(file, fileName);
    }
    if (fileName.find(suffix) == std::string::npos) throw FileReadException();
    std::string path = fileName;
    if (!resolvePath(path, "")) failUnreadable(fileName, "No such file or directory");
    if (std::string reason = unreadableFileReason(path); !reason.empty()) failUnreadable(fileName, reason);
    return toldStreamFault([&] { return openFileStream(path); });
}

struct Entry {
    int32_t m, b, i, j;
    double v;
};

// The text of a line as a message shows it: cut after 60 characters.
std::string shown(const std::string& line) {
    return "[" + (line.size() > 60 ? line.substr(0, 60) + "..." : line) + "]";
}

// Why no number could be read at p: the token there begins as a number but is none, or
// there is no number (the text `none`).
std::string missingNumber(const char* p, const char* what, const std::string& none) {
    skipBlanks(p);
    const char* q = p;
    while (*q != '\0' && !isBlank(*q)) ++q;
    if (!beginsNumber(p)) return none;
    return std::string(what) + " " + shown(std::string(p, q)) + " is not " +
           (std::strcmp(what, "value") == 0 ? "a number" : "a whole number");
}

void readHeader(LineReader& reader, std::string& line, SdpaData& data, int64_t& blockCount,
                int64_t maxElements) {
    bool found = false;
    while (reader.next(line)) {
        if (!isCommentOrEmpty(line)) {
            found = true;
            break;
        }
    }
    const std::string kConstraintsText = "SDPAFD02 Failed to parse number of constraint matrices [M].";
    const std::string kBlocksText = "SDPAFD04 Failed to parse the number of blocks [NBLOCKS].";
    const std::string kSizeText = "SDPAFD05 Matrix block is too large!";
    const std::string kRhsText = "SDPAFD07 Failed to parse [RHS].";
    int64_t m = 0;
    blankSdpaPunctuation(line);
    const char* p = line.c_str();
    if (!found)
        fail(kConstraintsText + " (the file holds no line but comments and empty lines)");
    if (!parseInteger(p, m))
        fail(kConstraintsText + atLine(reader.lineNumber(), missingNumber(p, "count", "no number in " + shown(line))));
    if (m <= 0 || m > INT32_MAX - 1)
        fail(kConstraintsText + atLine(reader.lineNumber(), std::to_string(m) + " is not a count from 1 to 2147483646"));

    if (!reader.next(line)) fail(kBlocksText + " (the file ends after the number of constraint matrices)");
    blankSdpaPunctuation(line);
    p = line.c_str();
    if (!parseInteger(p, blockCount))
        fail(kBlocksText + atLine(reader.lineNumber(), missingNumber(p, "count", "no number in " + shown(line))));
    if (blockCount <= 0 || blockCount > INT32_MAX - 1)
        fail(kBlocksText + atLine(reader.lineNumber(),
                                  std::to_string(blockCount) + " is not a count from 1 to 2147483646"));

    // Block sizes: every one must be there, so that a wrong block count cannot make the reader
    // allocate more blocks than the line describes.
    const bool sizesLine = reader.next(line, kLongestLine + kLongestValueText * size_t(blockCount));
    if (!sizesLine) line.clear();
    blankSdpaPunctuation(line);
    p = line.c_str();
    const int64_t sizesAt = reader.lineNumber() + (sizesLine ? 0 : 1);
    std::vector<int64_t> sizes;
    int64_t columns = 0, sum = 0;
    for (int64_t k = 0; k < blockCount; ++k) {
        int64_t s = 0;
        if (!parseInteger(p, s))
            fail(kBlocksText + atLine(sizesAt, missingNumber(p, "block size", std::to_string(blockCount) +
                                                                                  " block sizes wanted, " +
                                                                                  std::to_string(k) + " found")));
        // Sizes are checked before they are squared or summed; a block that cannot be held
        // is a fault of the file, reported with the reader's code.
        const int64_t n = s < 0 ? -s : s;
        const std::string which = "block " + std::to_string(k + 1) + " of size " + std::to_string(s);
        if (s > kMaxDenseBlock || n > INT32_MAX)
            fail(kSizeText + atLine(sizesAt, which + ", more than " + std::to_string(kMaxDenseBlock) +
                                                 " rows for a dense block or 2147483647 for a diagonal one"));
        columns += s >= 0 ? n * n : n;
        sum += n;
        if (columns > maxElements)
            fail(kSizeText + atLine(sizesAt, which + ": the blocks hold more than " + std::to_string(maxElements) +
                                                 " elements"));
        sizes.push_back(s);
    }
    data.sumOfSizes = static_cast<int32_t>(sum);
    if (data.objective.allocateBlocks(static_cast<int32_t>(blockCount)) != 0)
        throw NoMemoryException();
    for (int64_t k = 1; k <= blockCount; ++k) {
        const int64_t s = sizes[k - 1];
        const int32_t kind = s >= 0 ? SdpBlockKind::Dense : SdpBlockKind::Diagonal;
        if (data.objective.allocateBlock(static_cast<int32_t>(k), kind,
                                         static_cast<int32_t>(s < 0 ? -s : s), true) != 0)
            throw NoMemoryException();
    }

    // Right-hand side: M values.
    const bool rhsLine = reader.next(line, kLongestLine + kLongestValueText * size_t(m));
    if (!rhsLine) line.clear();
    blankSdpaPunctuation(line);
    p = line.c_str();
    const int64_t rhsAt = reader.lineNumber() + (rhsLine ? 0 : 1);
    data.rhs.assign(1, 0.0);
    for (int64_t k = 0; k < m; ++k) {
        double value = 0.0;
        if (!parseReal(p, value))
            fail(kRhsText + atLine(rhsAt, missingNumber(p, "value", std::to_string(m) + " values wanted, " +
                                                                        std::to_string(k) + " found")));
        // A value that is not finite cannot stand for any model (an overflow reads as infinite).
        if (!std::isfinite(value))
            fail(kRhsText + atLine(rhsAt, "value " + std::to_string(k + 1) + " is not a finite number"));
        // Each value is the side of an equality row: at 1e20 or beyond a model reads it as
        // infinite, which would make the row an inequality or drop it.
        if (std::fabs(value) >= 1e20)
            fail(kRhsText + atLine(rhsAt, "value " + std::to_string(k + 1) +
                                              " is infinite for an equality row (1e20 or beyond)"));
        data.rhs.push_back(value);
    }
    data.constraintCount = static_cast<int32_t>(m);
}

// Reads the entries and checks their indices.
void readEntries(LineReader& reader, std::string& line, const SdpaData& data,
                 std::vector<Entry>& entries) {
    const int64_t blockCount = data.objective.blockCount;
    int64_t index[4] = {0, 0, 0, 0};
    double value = 0.0;
    const char* kEntriesText = "SDPAFD08 Invalid entries in the constraint matrices block by block.";
    if (!reader.next(line)) fail(std::string(kEntriesText) + " (the file ends before its first entry)");
    blankSdpaPunctuation(line);
    if (readEntry(line, index, value) != 5)
        fail(kEntriesText + atLine(reader.lineNumber(), "five fields m b i j v wanted in " + shown(line)));
    while (true) {
        const int64_t m = index[0], b = index[1], i = index[2], j = index[3];
        const bool blockValid = b >= 1 && b <= blockCount;
        const int64_t n = blockValid ? data.objective.block(static_cast<int32_t>(b)).order : 0;
        const bool diagonal = blockValid && data.objective.block(static_cast<int32_t>(b)).kind ==
                                                SdpBlockKind::Diagonal;
        // In a diagonal block only diagonal positions exist.
        if (m < 0 || m > data.constraintCount || !blockValid || i < 1 || i > n || j < 1 || j > n ||
            (diagonal && i != j) || std::isnan(value)) {
            logSdpaEntry("SDPAFD09 Invalid values: ", m, b, i, j, value);
            logSdpaLimit(data.constraintCount, blockCount, n, n);
            throw FileReadException("SDPAFD09 Invalid values" + atLine(reader.lineNumber(), shown(line)) + ".");
        }
        // Infinite, or too large for a double: no model has such a coefficient.
        if (!std::isfinite(value))
            fail("SDPAFD14 Entry value is not a finite number" + atLine(reader.lineNumber(), shown(line)) + ".");
        if (value != 0.0)
            entries.push_back({static_cast<int32_t>(m), static_cast<int32_t>(b),
                               static_cast<int32_t>(i), static_cast<int32_t>(j), value});
        if (!reader.next(line)) return;
        blankSdpaPunctuation(line);
        const int fields = readEntry(line, index, value);
        if (fields == 5) continue;
        const auto invalid = [&] {
            fail("SDPAFD09 Invalid entries." +
                 atLine(reader.lineNumber(), "five fields m b i j v wanted in " + shown(line)));
        };
        if (fields > 0) invalid();
        // A line without a number ends the entries; more entries after it would be lost.
        const int64_t endedAt = reader.lineNumber();
        while (reader.next(line)) {
            blankSdpaPunctuation(line);
            if (readEntry(line, index, value) > 0)
                fail("SDPAFD09 Invalid entries." +
                     atLine(reader.lineNumber(), "an entry after line " + std::to_string(endedAt) +
                                                     ", which holds no entry and ends them"));
        }
        return;
    }
}

void storeEntries(const std::vector<Entry>& entries, SdpaData& data) {
    SdpDataBlockMatrix& c = data.objective;
    std::vector<uint8_t> offDiagonal(static_cast<size_t>(c.blockCount) + 1, 0);
    std::unordered_map<int64_t, int32_t> recordOf;
    data.constraints.assign(static_cast<size_t>(data.constraintCount), {});
    for (const Entry& e : entries) {
        if (e.i != e.j) offDiagonal[e.b] = 1;
        SdpDataBlock& block = c.block(e.b);
        if (e.m >= 1) {
            const int64_t key = static_cast<int64_t>(e.m - 1) * c.blockCount + (e.b - 1);
            auto found = recordOf.find(key);
            std::vector<SdpaSparseBlock>& list = data.constraints[e.m - 1];
            if (found == recordOf.end()) {
                found = recordOf.emplace(key, static_cast<int32_t>(list.size())).first;
                SdpaSparseBlock record;
                record.values.assign(1, 0.0);
                record.rows.assign(1, 0);
                record.columns.assign(1, 0);
                record.block = e.b;
                record.blockSize = block.order;
                record.constraint = e.m;
                list.push_back(std::move(record));
            }
            SdpaSparseBlock& record = list[found->second];
            record.values.push_back(e.v);
            record.rows.push_back(std::min(e.i, e.j));
            record.columns.push_back(std::max(e.i, e.j));
            ++record.count;
            continue;
        }
        if (block.kind == SdpBlockKind::Dense) {
            const int64_t n = block.order;
            double& element = block.data[(e.j - 1) * n + (e.i - 1)];
            if (element != 0.0) {
                logSdpaEntry("SDPAFD12 Detected duplicate entry in C: ", e.m, e.b, e.i, e.j, e.v);
                throw FileReadException();
            }
            element = e.v;
            block.data[(e.i - 1) * n + (e.j - 1)] = e.v;
        } else {
            double& element = block.data[e.i];
            if (element != 0.0) {
                logSdpaEntry("SDPAFD11 Detected duplicate entry in C: ", e.m, e.b, e.i, e.j, e.v);
                throw FileReadException();
            }
            element = e.v;
        }
    }
    // Dense blocks without any off-diagonal entry become diagonal blocks.
    for (int32_t k = 1; k <= c.blockCount; ++k) {
        SdpDataBlock& block = c.block(k);
        if (block.kind != SdpBlockKind::Dense || offDiagonal[k]) continue;
        SdpDataBlockMatrix single;
        if (single.allocateBlocks(1) != 0) throw NoMemoryException();
        const int32_t n = block.order;
        if (single.allocateBlock(1, SdpBlockKind::Diagonal, n, true) != 0) {
            SdpDataBlockMatrix::free(single);
            throw NoMemoryException();
        }
        for (int64_t r = 0; r < n; ++r) single.block(1).data[r + 1] = block.data[r * n + r];
        std::swap(block, single.block(1));
        SdpDataBlockMatrix::free(single);
    }
}

}  // namespace

SdpaData::~SdpaData() {
    SdpDataBlockMatrix::free(objective);
}

void blankSdpaPunctuation(std::string& line) {
    for (char& c : line)
        if (c == '(' || c == ')' || c == ',' || c == '{' || c == '}') c = ' ';
}

namespace {

// The log of the read in progress on this thread (null: the default channel), set for the
// length of one readSdpa call.
thread_local SolverLogger* readLog = nullptr;

// Sets the read's log for the scope and restores the one before on every way out.
class ReadLogScope {
public:
    explicit ReadLogScope(SolverLogger* log) : outer_(readLog) { readLog = log; }
    ~ReadLogScope() { readLog = outer_; }
    ReadLogScope(const ReadLogScope&) = delete;
    ReadLogScope& operator=(const ReadLogScope&) = delete;

private:
    SolverLogger* outer_;
};

}  // namespace

void logSdpaText(const std::string& text) {
    if (readLog)
        readLog->writeLine(text);
    else
        logError(text);
}

void logSdpaEntry(const char* text, int64_t m, int64_t b, int64_t i, int64_t j, double v) {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line.precision(15);
    line << text << m << ", " << b << ", " << i << ", " << j << ", " << v;
    logSdpaText(line.str());
}

void logSdpaLimit(int64_t m, int64_t blocks, int64_t rows, int64_t columns) {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "SDPAFD09 Limit         : " << m << ", " << blocks << ", " << rows << ", " << columns;
    logSdpaText(line.str());
}

void readSdpa(const std::string& fileName, SdpaData& data, int64_t maxElements, SolverLogger* log) {
    const ReadLogScope toldOn(log);
    SdpDataBlockMatrix::free(data.objective);
    data.rhs.clear();
    data.constraints.clear();
    try {
        std::unique_ptr<InputFileStream> input = openSdpa(fileName);
        LineReader reader(*input);
        std::string line;
        int64_t blockCount = 0;
        readHeader(reader, line, data, blockCount, maxElements);
        std::vector<Entry> entries;
        readEntries(reader, line, data, entries);
        // The entries may end before the file does: a compressed file must still be whole.
        toldStreamFault([&] { input->requireWholeData(); });
        RunStop::poll();
        storeEntries(entries, data);
    } catch (const std::bad_alloc&) {
        SdpDataBlockMatrix::free(data.objective);
        data.rhs.clear();
        data.constraints.clear();
        throw NoMemoryException();
    } catch (...) {
        SdpDataBlockMatrix::free(data.objective);
        data.rhs.clear();
        data.constraints.clear();
        throw;
    }
}

}  // namespace Tarvo
