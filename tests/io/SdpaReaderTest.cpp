// SDPA reader: the header and entry checks with their messages, the conversion into columns
// and rows, damaged input, and the SDPLIB set.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "BenchData.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "DefaultChannelLines.h"
#include "io/IoTestSupport.h"
#include "io/SdpaFileModel.h"

namespace Tarvo {
namespace {

using namespace iotest;
namespace fs = std::filesystem;

// A small problem: one dense block of size 2 and one diagonal block of size 2, two
// constraints.
const char* const kSmall =
    "\"a comment\n* another\n\n2 =mdim\n2 =nblocks\n{2, -2}\n1.0 2.0\n"
    "0 1 1 1 1.5\n0 1 1 2 0.5\n0 2 2 2 3\n"
    "1 1 1 2 4\n1 2 1 1 1\n2 1 2 2 -1\n2 2 2 2 7\n";

std::string written(TempDir& dir, const std::string& text, const std::string& name = "model.dat-s") {
    writeText(dir.file(name), text);
    return dir.file(name);
}

TEST(SdpaReader, ReadsBlocksRightHandSideAndEntries) {
    TempDir dir;
    SdpaData data;
    readSdpa(written(dir, kSmall), data);
    EXPECT_EQ(data.constraintCount, 2);
    EXPECT_EQ(data.sumOfSizes, 4);
    ASSERT_EQ(data.objective.blockCount, 2);
    const SdpDataBlock& dense = data.objective.block(1);
    EXPECT_EQ(dense.kind, SdpBlockKind::Dense);
    EXPECT_EQ(dense.order, 2);
    EXPECT_EQ(std::vector<double>(dense.data, dense.data + 4), (std::vector<double>{1.5, 0.5, 0.5, 0}));
    const SdpDataBlock& diagonal = data.objective.block(2);
    EXPECT_EQ(diagonal.kind, SdpBlockKind::Diagonal);
    EXPECT_EQ(diagonal.data[2], 3);
    EXPECT_EQ(data.rhs, (std::vector<double>{0, 1, 2}));
    ASSERT_EQ(data.constraints.size(), 2u);
    ASSERT_EQ(data.constraints[0].size(), 2u);
    const SdpaSparseBlock& first = data.constraints[0][0];
    EXPECT_EQ(first.block, 1);
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(first.rows[1], 1);
    EXPECT_EQ(first.columns[1], 2);
    EXPECT_EQ(first.values[1], 4);
}

TEST(SdpaFileModel, ConvertsBlocksToColumnsAndRows) {
    TempDir dir;
    fs::create_directories(dir.file("sub"));
    SdpaFileModel m;
    m.build(written(dir, kSmall, "sub/model.dat-s"));
    EXPECT_EQ(m.problemName(), "model.dat-s");
    // The diagonal block comes first (2 columns), then the dense block (4 columns).
    ASSERT_EQ(m.columnCount(), 6);
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_EQ(std::vector<double>(m.objective(), m.objective() + 6),
              (std::vector<double>{0, 3, 1.5, 0.5, 0.5, 0}));
    EXPECT_EQ(m.columnLower()[0], 0);
    EXPECT_EQ(m.columnLower()[2], -DBL_MAX);
    EXPECT_EQ(m.columnUpper()[2], DBL_MAX);
    const ColumnCone expected[] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {3, 0, 0, 0},
                                   {3, 0, 1, 0}, {3, 0, 0, 1}, {3, 0, 1, 1}};
    for (int j = 0; j < 6; ++j) EXPECT_EQ(m.columnCones()[j], expected[j]) << j;
    EXPECT_EQ(std::vector<double>(m.rowLower(), m.rowLower() + 2), (std::vector<double>{1, 2}));
    EXPECT_EQ(std::vector<double>(m.rowUpper(), m.rowUpper() + 2), (std::vector<double>{1, 2}));
    // A_1: the off-diagonal entry 4 stands at (1,2) and (2,1); the diagonal-block entry 1.
    const CompressedSparseMatrix& a = *m.matrix();
    EXPECT_EQ(a.numColumns, 6);
    EXPECT_EQ(a.numRows, 2);
    EXPECT_EQ(a.columnStarts, (std::vector<int32_t>{0, 1, 2, 2, 3, 4, 5}));
    EXPECT_EQ(a.rowIndices, (std::vector<int32_t>{0, 1, 0, 0, 1}));
    EXPECT_EQ(a.values, (std::vector<double>{1, 7, 4, 4, -1}));
    EXPECT_EQ(m.rowName(0), "c0");
    EXPECT_EQ(m.rowName(2), "obj");
    EXPECT_EQ(m.columnName(5), "x5");
    EXPECT_EQ(m.columnName(6), "");
}

TEST(SdpaFileModel, DenseBlockWithOnlyDiagonalEntriesBecomesDiagonal) {
    TempDir dir;
    SdpaFileModel m;
    // A name with backslashes and no slash (read from the working directory).
    written(dir, "1\n1\n3\n5\n0 1 1 1 2\n1 1 3 3 1\n", "C:\\data\\model.dat-s");
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    m.build("C:\\data\\model.dat-s");
    fs::current_path(previous);
    EXPECT_EQ(m.columnCount(), 3);
    EXPECT_EQ(m.columnLower()[0], 0);
    EXPECT_EQ(m.columnCones()[2].kind, 0);
    EXPECT_EQ(std::vector<double>(m.objective(), m.objective() + 3), (std::vector<double>{2, 0, 0}));
    EXPECT_EQ(m.problemName(), "model.dat-s");
}

struct FailureCase {
    std::string text;
    std::vector<std::string> lines;
};

// Each fault is named with its line; the message's first sentence is the reader's own.
TEST(SdpaReader, FaultsAreReportedAndRefused) {
    const FailureCase cases[] = {
        {"0\n1\n2\n", {"ERR    SDPAFD02 Failed to parse number of constraint matrices [M]. (line 1: 0 is not a count from 1 to 2147483646)\n"}},
        {"x\n", {"ERR    SDPAFD02 Failed to parse number of constraint matrices [M]. (line 1: no number in [x])\n"}},
        {"* only a comment\n\n", {"ERR    SDPAFD02 Failed to parse number of constraint matrices [M]. (the file holds no line but comments and empty lines)\n"}},
        {"1\n-1\n2\n", {"ERR    SDPAFD04 Failed to parse the number of blocks [NBLOCKS]. (line 2: -1 is not a count from 1 to 2147483646)\n"}},
        {"1\n", {"ERR    SDPAFD04 Failed to parse the number of blocks [NBLOCKS]. (the file ends after the number of constraint matrices)\n"}},
        // More blocks than sizes.
        {"1\n3\n2 2\n1\n", {"ERR    SDPAFD04 Failed to parse the number of blocks [NBLOCKS]. (line 3: 3 block sizes wanted, 2 found)\n"}},
        // A number ends at a blank: "2.5" is no size of 2, "1e" no value of 1 and "0x10" none of 0.
        {"1\n1\n2.5\n1\n1 1 1 1 1\n", {"ERR    SDPAFD04 Failed to parse the number of blocks [NBLOCKS]. (line 3: block size [2.5] is not a whole number)\n"}},
        {"1\n2\n3 -2.5\n1\n1 1 1 1 1\n", {"ERR    SDPAFD04 Failed to parse the number of blocks [NBLOCKS]. (line 3: block size [-2.5] is not a whole number)\n"}},
        {"1.5\n1\n2\n1\n", {"ERR    SDPAFD02 Failed to parse number of constraint matrices [M]. (line 1: count [1.5] is not a whole number)\n"}},
        {"1\n2e0\n2 2\n1\n", {"ERR    SDPAFD04 Failed to parse the number of blocks [NBLOCKS]. (line 2: count [2e0] is not a whole number)\n"}},
        {"2\n1\n2\n1 1e\n", {"ERR    SDPAFD07 Failed to parse [RHS]. (line 4: value [1e] is not a number)\n"}},
        {"1\n1\n2\n1\n1 1 1 1 1\n1 1 1 2 0x10\n",
         {"ERR    SDPAFD09 Invalid entries. (line 6: five fields m b i j v wanted in [1 1 1 2 0x10])\n"}},
        {"1\n1\n2\n1\n1 1 1 1 1\n1 1 1.5 2 1\n",
         {"ERR    SDPAFD09 Invalid entries. (line 6: five fields m b i j v wanted in [1 1 1.5 2 1])\n"}},
        // A line that begins as a number is an entry, not the end of the entries.
        {"1\n1\n2\n1\n1 1 1 1 1\n1d3 1 1 2 1\n",
         {"ERR    SDPAFD09 Invalid entries. (line 6: five fields m b i j v wanted in [1d3 1 1 2 1])\n"}},
        {"1\n1\n2\n1\n1 1 1 1 1d3\n",
         {"ERR    SDPAFD08 Invalid entries in the constraint matrices block by block. (line 5: five fields m b i j v "
          "wanted in [1 1 1 1 1d3])\n"}},
        // Sizes are checked before they are squared: no overflow, the reader's own code.
        {"1\n1\n46341\n1\n", {"ERR    SDPAFD05 Matrix block is too large! (line 3: block 1 of size 46341, more than 46340 rows for a dense block or 2147483647 for a diagonal one)\n"}},
        {"1\n1\n3037000500\n1\n", {"ERR    SDPAFD05 Matrix block is too large! (line 3: block 1 of size 3037000500, more than 46340 rows for a dense block or 2147483647 for a diagonal one)\n"}},
        {"1\n2\n-2147483648 99999999999999999999\n1\n", {"ERR    SDPAFD05 Matrix block is too large! (line 3: block 1 of size -2147483648, more than 46340 rows for a dense block or 2147483647 for a diagonal one)\n"}},
        {"1\n3\n46340 46340 2\n1\n", {"ERR    SDPAFD05 Matrix block is too large! (line 3: block 1 of size 46340: the blocks hold more than 67108864 elements)\n"}},
        // More elements than a model can be made of (2^26), dense or diagonal.
        {"1\n2\n8193 -1\n1\n", {"ERR    SDPAFD05 Matrix block is too large! (line 3: block 1 of size 8193: the blocks hold more than 67108864 elements)\n"}},
        {"1\n1\n-70000000\n1\n", {"ERR    SDPAFD05 Matrix block is too large! (line 3: block 1 of size -70000000: the blocks hold more than 67108864 elements)\n"}},
        // A NaN or an infinite value stands for no model; 1e400 overflows to infinity.
        {"1\n1\n2\nnan\n", {"ERR    SDPAFD07 Failed to parse [RHS]. (line 4: value 1 is not a finite number)\n"}},
        {"2\n1\n2\n1 1e400\n", {"ERR    SDPAFD07 Failed to parse [RHS]. (line 4: value 2 is not a finite number)\n"}},
        // A side of 1e20 or beyond is infinite, which no equality row can have.
        {"2\n1\n2\n1 -1e20\n", {"ERR    SDPAFD07 Failed to parse [RHS]. (line 4: value 2 is infinite for an equality row (1e20 or beyond))\n"}},
        {"1\n1\n2\n3e25\n", {"ERR    SDPAFD07 Failed to parse [RHS]. (line 4: value 1 is infinite for an equality row (1e20 or beyond))\n"}},
        {"1\n1\n2\n1\n1 1 1 1 NaN\n",
         {"ERR    SDPAFD09 Invalid values: 1, 1, 1, 1, nan\n", "ERR    SDPAFD09 Limit         : 1, 1, 2, 2\n"}},
        {"1\n1\n2\n1\n0 1 1 1 inf\n",
         {"ERR    SDPAFD14 Entry value is not a finite number (line 5: [0 1 1 1 inf]).\n"}},
        {"1\n1\n2\n1\n1 1 1 1 1\n0 1 1 1 -1e400\n",
         {"ERR    SDPAFD14 Entry value is not a finite number (line 6: [0 1 1 1 -1e400]).\n"}},
        {"2\n1\n2\n1.0\n", {"ERR    SDPAFD07 Failed to parse [RHS]. (line 4: 2 values wanted, 1 found)\n"}},
        {"1\n1\n2\n1\n1 1 1\n",
         {"ERR    SDPAFD08 Invalid entries in the constraint matrices block by block. (line 5: five fields m b i j v "
          "wanted in [1 1 1])\n"}},
        {"1\n1\n2\n1\n",
         {"ERR    SDPAFD08 Invalid entries in the constraint matrices block by block. (the file ends before its "
          "first entry)\n"}},
        {"1\n1\n2\n1\n0 1 3 1 2.5\n",
         {"ERR    SDPAFD09 Invalid values: 0, 1, 3, 1, 2.5\n", "ERR    SDPAFD09 Limit         : 1, 1, 2, 2\n"}},
        {"1\n1\n2\n1\n2 1 1 1 1\n",
         {"ERR    SDPAFD09 Invalid values: 2, 1, 1, 1, 1\n", "ERR    SDPAFD09 Limit         : 1, 1, 2, 2\n"}},
        {"1\n1\n2\n1\n1 2 1 1 1\n",
         {"ERR    SDPAFD09 Invalid values: 1, 2, 1, 1, 1\n", "ERR    SDPAFD09 Limit         : 1, 1, 0, 0\n"}},
        // An off-diagonal position in a diagonal block.
        {"1\n1\n-3\n1\n1 1 1 2 0.25\n",
         {"ERR    SDPAFD09 Invalid values: 1, 1, 1, 2, 0.25\n", "ERR    SDPAFD09 Limit         : 1, 1, 3, 3\n"}},
        {"1\n1\n2\n1\n1 1 1 1 1\n1 1 2\n",
         {"ERR    SDPAFD09 Invalid entries. (line 6: five fields m b i j v wanted in [1 1 2])\n"}},
        // Entries after an empty line would be lost.
        {"1\n1\n2\n1\n1 1 1 1 1\n\n1 1 2 2 1\n",
         {"ERR    SDPAFD09 Invalid entries. (line 7: an entry after line 6, which holds no entry and ends them)\n"}},
        // A NUL byte or another control character that is no blank: the text behind it would be
        // lost or joined to the next line.
        {std::string("1\n1\n-2\n1\n0 1 1 1 1\0\n1 1 1 1 1\n1 1 2 2 1\n", 40),
         {"ERR    SDPAFD15 Control character in the text (line 5: 0x00 at position 10).\n"}},
        {"1\n1\n-2\n\x01" "1\n", {"ERR    SDPAFD15 Control character in the text (line 4: 0x01 at position 1).\n"}},
        {"1\n1\n2\n1\n0 1 1 2 1\n0 1 2 1 1\n",
         {"ERR    SDPAFD12 Detected duplicate entry in C: 0, 1, 2, 1, 1\n"}},
        {"1\n1\n-2\n1\n0 1 2 2 1\n0 1 2 2 3\n",
         {"ERR    SDPAFD11 Detected duplicate entry in C: 0, 1, 2, 2, 3\n"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        DefaultChannelLines log;
        SdpaData data;
        EXPECT_THROW(readSdpa(written(dir, c.text), data), FileReadException) << c.text;
        EXPECT_EQ(log.lines, c.lines) << c.text;
        EXPECT_EQ(data.objective.blockCount, 0);
    }
    // A line that no file of the format needs (as /dev/zero would give) ends the read.
    DefaultChannelLines log;
    SdpaData data;
    EXPECT_THROW(readSdpa(written(dir, "1\n1\n2\n1\n" + std::string(size_t(1) << 20, ' ') + " \n"), data),
                 FileReadException);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "ERR    SDPAFD16 Line too long (line 5: more than 1048576 characters).\n"}));
}

TEST(SdpaReader, AcceptedLayouts) {
    TempDir dir;
    DefaultChannelLines log;
    SdpaData data;
    // Zero values are ignored; text after the entries ends them; a line end may be CR LF.
    readSdpa(written(dir, "1\r\n(1)\r\n{2}\r\n3.5\r\n0 1 1 1 0\r\n1 1 1 1 1\r\n\r\n* the end\r\n"), data);
    ASSERT_EQ(data.constraints[0].size(), 1u);
    EXPECT_EQ(data.rhs[1], 3.5);
    EXPECT_EQ(data.objective.block(1).kind, SdpBlockKind::Diagonal);
    // A block-size line in braces: one dense block of order 3, one diagonal block of order 2.
    readSdpa(written(dir, "1\n2\n{3, -2}\n1\n0 1 1 2 1\n1 2 2 2 1\n"), data);
    EXPECT_EQ(data.objective.block(1).kind, SdpBlockKind::Dense);
    EXPECT_EQ(data.objective.block(1).order, 3);
    EXPECT_EQ(data.objective.block(2).kind, SdpBlockKind::Diagonal);
    EXPECT_EQ(data.objective.block(2).order, 2);
    EXPECT_EQ(data.sumOfSizes, 5);
    // Form feeds and vertical tabs are blanks.
    readSdpa(written(dir, "1\n1\n-2\n1\n0 1 1 1 1\n\f1 1 1 1 1\v\n1 1\f2 2 1\n"), data);
    ASSERT_EQ(data.constraints[0].size(), 1u);
    EXPECT_EQ(data.constraints[0][0].count, 2);
    EXPECT_TRUE(log.lines.empty());
}

TEST(SdpaReader, FileNames) {
    TempDir dir;
    const std::string plain = written(dir, kSmall);
    writeGzip(dir.file("zipped.dat-s.gz"), kSmall);
    writeText(dir.file("MODEL.DAT-S"), kSmall);
    SdpaData data;
    EXPECT_NO_THROW(readSdpa(dir.file("zipped.dat-s.gz"), data));
    EXPECT_EQ(data.constraintCount, 2);
    EXPECT_THROW(readSdpa(dir.file("MODEL.DAT-S"), data), FileReadException);
    EXPECT_THROW(readSdpa(dir.file("model.txt"), data), FileReadException);
    // A file that cannot be read is named with the cause.
    DefaultChannelLines log;
    EXPECT_THROW(readSdpa(dir.file("missing.dat-s"), data), FileReadException);
    std::filesystem::create_directory(dir.file("folder.dat-s"));
    EXPECT_THROW(readSdpa(dir.file("folder.dat-s"), data), FileReadException);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "ERR    SDPAFD01 Cannot open file: " + dir.file("missing.dat-s") +
                                 " (No such file or directory)\n",
                             "ERR    SDPAFD01 Cannot open file: " + dir.file("folder.dat-s") + " (Is a directory)\n"}));
}

TEST(SdpaReader, TruncatedAndBitFlippedFilesNeverCrash) {
    const std::string text = readText(tarvexBenchFile("sdplib", "truss3.dat-s"));
    ASSERT_FALSE(text.empty());
    std::mt19937 random(7);
    std::vector<std::string> copies;
    for (size_t cut = 0; cut < text.size(); cut += 7) copies.push_back(text.substr(0, cut));
    for (int k = 0; k < 300; ++k) {
        std::string flipped = text;
        for (int f = 0; f <= k % 3; ++f) flipped[random() % flipped.size()] ^= char(1 << (random() % 8));
        copies.push_back(flipped);
    }
    TempDir dir;
    DefaultChannelLines log;
    int accepted = 0, refused = 0;
    for (const auto& copy : copies) {
        writeText(dir.file("damaged.dat-s"), copy);
        try {
            SdpaFileModel m;
            m.build(dir.file("damaged.dat-s"));
            ++accepted;
        } catch (const FileReadException&) {
            ++refused;
        } catch (const NoMemoryException&) {
            ++refused;
        }
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

// Every SDPLIB file reads; all but the largest also become models (maxG60's dense block of
// order 7000 would be 49 million columns).
TEST(SdpaReader, EverySdplibFileReads) {
    TARVEX_SKIP_WITHOUT(testdata::benchSet("sdplib"));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(testdata::benchSet("sdplib")))
        if (entry.path().extension() == ".dat-s") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 55u) << "SDPLIB set not found under " << TARVEX_BENCH_DATA;
    DefaultChannelLines log;
    for (const auto& file : files) {
        SdpaData data;
        ASSERT_NO_THROW(readSdpa(file, data)) << file;
        EXPECT_GT(data.constraintCount, 0) << file;
        int64_t columns = 0;
        for (int32_t k = 1; k <= data.objective.blockCount; ++k) {
            const int64_t n = data.objective.block(k).order;
            columns += data.objective.block(k).kind == SdpBlockKind::Dense ? n * n : n;
        }
        if (columns > 5000000) continue;
        SdpaFileModel m;
        ASSERT_NO_THROW(m.build(file)) << file;
        EXPECT_EQ(m.columnCount(), columns) << file;
        EXPECT_EQ(m.rowCount(), data.constraintCount) << file;
    }
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace Tarvo
