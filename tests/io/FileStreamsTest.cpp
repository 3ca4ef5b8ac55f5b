#include "io/FileStreams.h"

#include <bzlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/Exceptions.h"
#include "io/IoTestSupport.h"

namespace Tarvo {
namespace {

using namespace iotest;

void writeBzip2(const std::string& path, const std::string& text, bool append = false) {
    FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
    int status;
    BZFILE* b = BZ2_bzWriteOpen(&status, f, 9, 0, 30);
    BZ2_bzWrite(&status, b, const_cast<char*>(text.data()), static_cast<int>(text.size()));
    BZ2_bzWriteClose(&status, b, 0, nullptr, nullptr);
    std::fclose(f);
}

// Every line that gets delivers, then checks that the next call gives null.
std::string readAllLines(InputFileStream& in, int capacity = 930) {
    std::string text;
    std::vector<char> buffer(static_cast<size_t>(capacity));
    while (in.gets(buffer.data(), capacity)) text += buffer.data();
    EXPECT_EQ(in.gets(buffer.data(), capacity), nullptr);
    return text;
}

TEST(FileStreams, KindIsChosenByContentNotByName) {
    TempDir dir;
    const std::string text = "NAME test\nROWS\n";
    writeGzip(dir.file("x.txt"), text);
    writeText(dir.file("x.gz"), text);
    writeBzip2(dir.file("y.mps"), text);
    writeText(dir.file("one"), "A");
    writeText(dir.file("empty"), "");

    struct Case {
        const char* name;
        const char* kind;
        std::string content;
    } cases[] = {{"x.txt", "zlib", text}, {"x.gz", "plain", text}, {"y.mps", "bzlib", text},
                 {"one", "plain", "A"},   {"empty", "plain", ""}};
    for (const auto& c : cases) {
        auto in = openFileStream(dir.file(c.name));
        EXPECT_STREQ(in->kind(), c.kind) << c.name;
        EXPECT_EQ(in->fileName(), dir.file(c.name));
        EXPECT_EQ(readAllLines(*in), c.content) << c.name;
    }
    EXPECT_THROW(openFileStream(dir.file("missing")), FileReadException);
}

TEST(FileStreams, Bzip2MagicWithGarbageFailsOrEndsEarly) {
    TempDir dir;
    writeText(dir.file("bad"), "BZh9 this is not bzip2 data at all\nmore\n");
    try {
        auto in = openFileStream(dir.file("bad"));
        char buffer[64];
        EXPECT_EQ(in->gets(buffer, sizeof buffer), nullptr);
        EXPECT_EQ(in->read(buffer, sizeof buffer), 0);
    } catch (const FileReadException&) {
    }
}

// A gzip member or bzip2 stream that is cut short or fails its check is not read as a shorter
// text: the read fails naming the file and the fault.
TEST(FileStreams, CompressedDataCutShortOrDamagedFailsTheRead) {
    TempDir dir;
    std::string text;
    for (int k = 0; k < 2000; ++k) text += "    X" + std::to_string(k) + "  COST  1.0  LIM1  1.0\n";
    writeGzip(dir.file("gz"), text);
    writeBzip2(dir.file("bz2"), text);
    const std::string gz = readText(dir.file("gz")), bz2 = readText(dir.file("bz2"));
    const auto flipped = [](std::string bytes, size_t at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        return bytes;
    };
    const struct {
        std::string bytes, reason;
    } cases[] = {
        {gz.substr(0, gz.size() - 1), "the gzip data is cut short"},
        {gz.substr(0, gz.size() - 8), "the gzip data is cut short"},
        {gz.substr(0, gz.size() / 2), "the gzip data is cut short"},
        {flipped(gz, gz.size() - 6), "the gzip data is damaged (incorrect data check)"},
        {flipped(gz, gz.size() - 2), "the gzip data is damaged (incorrect length check)"},
        {bz2.substr(0, bz2.size() - 1), "the bzip2 data is cut short"},
        {bz2.substr(0, bz2.size() / 2), "the bzip2 data is cut short"},
        {flipped(bz2, bz2.size() / 2), "the bzip2 data is damaged"},
    };
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& c : cases) all.emplace_back(c.bytes, c.reason);
    // Cut inside the magic, the header or the first block: still a compressed file cut short.
    for (size_t length = 1; length <= 16; ++length) {
        all.emplace_back(gz.substr(0, length), "the gzip data is cut short");
        all.emplace_back(bz2.substr(0, length), "the bzip2 data is cut short");
    }
    for (const auto& [bytes, reason] : all) {
        SCOPED_TRACE(std::to_string(bytes.size()) + " bytes");
        writeText(dir.file("damaged"), bytes);
        try {
            auto in = openFileStream(dir.file("damaged"));
            readAllLines(*in);
            ADD_FAILURE() << reason << ": read to its end";
        } catch (const FileReadException& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot read file [" + dir.file("damaged") + "]: " + reason + ".");
        }
    }
}

TEST(FileStreams, LastLineWithoutNewlineAtBufferBoundary) {
    TempDir dir;
    // The last line begins exactly at byte 8192, where the compressed streams refill.
    const std::string text = std::string(8191, 'a') + "\n" + "last";
    writeText(dir.file("plain"), text);
    writeGzip(dir.file("gz"), text);
    writeBzip2(dir.file("bz2"), text);
    for (const char* name : {"plain", "gz", "bz2"}) {
        auto in = openFileStream(dir.file(name));
        std::vector<char> buffer(9000);
        ASSERT_NE(in->gets(buffer.data(), 9000), nullptr) << name;
        EXPECT_EQ(std::strlen(buffer.data()), 8192u);
        ASSERT_NE(in->gets(buffer.data(), 9000), nullptr) << name;
        EXPECT_STREQ(buffer.data(), "last");
        EXPECT_EQ(in->gets(buffer.data(), 9000), nullptr) << name;
    }
}

TEST(FileStreams, GetsHonoursCapacityAndReadReturnsEverything) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
    writeText(dir.file("plain"), text);
    writeGzip(dir.file("gz"), text);
    writeBzip2(dir.file("bz2"), text);
    for (const char* name : {"plain", "gz", "bz2"}) {
        auto in = openFileStream(dir.file(name));
        char buffer[8];
        EXPECT_EQ(in->gets(buffer, 1), nullptr);
        EXPECT_EQ(in->gets(buffer, 0), nullptr);
        ASSERT_NE(in->gets(buffer, 4), nullptr);
        EXPECT_STREQ(buffer, "lin");  // capacity - 1 characters
        // A large read takes the rest, past the stream's own buffer.
        std::string rest(text.size(), '\0');
        const int32_t got = in->read(rest.data(), static_cast<int32_t>(rest.size()));
        EXPECT_EQ(rest.substr(0, static_cast<size_t>(got)), text.substr(3)) << name;
        EXPECT_EQ(in->read(buffer, 8), 0);
    }
}

TEST(FileStreams, EveryStreamOfAMultiStreamBzip2FileIsRead) {
    TempDir dir;
    writeBzip2(dir.file("multi.bz2"), "first stream\n");
    writeBzip2(dir.file("multi.bz2"), "second stream\n", true);
    writeBzip2(dir.file("multi.bz2"), std::string(20000, 'x') + "\nthird\n", true);
    auto in = openFileStream(dir.file("multi.bz2"));
    EXPECT_EQ(readAllLines(*in, 30000),
              "first stream\nsecond stream\n" + std::string(20000, 'x') + "\nthird\n");
}

TEST(FileStreams, StandardStreamsStayOpen) {
    if (::fcntl(0, F_GETFD) == -1) {
        ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    }
    {
        auto in = openFileStream("stdin");
        EXPECT_STREQ(in->kind(), "plain");
    }
    EXPECT_NE(::fcntl(0, F_GETFD), -1);
    {
        auto out = openOutputStream("-", 0);
        EXPECT_TRUE(out->puts(""));
        EXPECT_TRUE(out->close());
    }
    { auto out = openOutputStream("stdout", 0); }
    EXPECT_NE(::fcntl(1, F_GETFD), -1);
    EXPECT_EQ(std::fflush(stdout), 0);
}

TEST(FileStreams, OutputKinds) {
    TempDir dir;
    const std::string text = "some text\nmore\n";
    for (int kind : {0, 1, 2}) {
        const std::string name = dir.file("out" + std::to_string(kind));
        {
            auto out = openOutputStream(name, kind);
            EXPECT_TRUE(out->puts(text.c_str()));
            EXPECT_EQ(out->write("x\n", 2), 2);
            EXPECT_TRUE(out->puts(""));
        }
        auto in = openFileStream(name);
        EXPECT_STREQ(in->kind(), kind == 0 ? "plain" : kind == 1 ? "zlib" : "bzlib");
        EXPECT_EQ(readAllLines(*in), text + "x\n");
    }
    EXPECT_THROW(openOutputStream(dir.file("x"), 3), ArgumentOutOfRangeException);
    for (int kind : {0, 1, 2}) {
        EXPECT_THROW(openOutputStream(dir.file("no/such/dir/x"), kind), FileWriteException);
    }
}

TEST(FileStreams, ResolvePath) {
    TempDir dir;
    ASSERT_EQ(pathSeparator(), '/');

    std::string name = "stdin";
    EXPECT_TRUE(resolvePath(name, ""));
    EXPECT_EQ(name, "stdin");

    name = "no_such_file_here.mps";
    EXPECT_FALSE(resolvePath(name, ""));
    EXPECT_EQ(name, "./no_such_file_here.mps");

    writeText(dir.file("a.mps"), "x");
    name = "a.mps";
    EXPECT_TRUE(resolvePath(name, dir.path()));
    EXPECT_EQ(name, dir.file("a.mps"));
    name = "a.mps";
    EXPECT_TRUE(resolvePath(name, dir.path() + "/"));
    EXPECT_EQ(name, dir.file("a.mps"));

    // Only the compressed forms exist: ".gz" wins over ".bz2".
    writeText(dir.file("b.mps.bz2"), "x");
    name = dir.file("b.mps");
    EXPECT_TRUE(resolvePath(name, ""));
    EXPECT_EQ(name, dir.file("b.mps.bz2"));
    writeText(dir.file("b.mps.gz"), "x");
    name = dir.file("b.mps");
    EXPECT_TRUE(resolvePath(name, ""));
    EXPECT_EQ(name, dir.file("b.mps.gz"));

    // "~" expands from HOME without inserting a separator.
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    name = "~/a.mps";
    EXPECT_TRUE(resolvePath(name, ""));
    EXPECT_EQ(name, dir.file("a.mps"));
    // Only "~/" is the home folder: "~a.mps" is the file of that name in the working folder,
    // also when the home folder holds an "a.mps".
    TempDir work;
    writeText(work.file("~a.mps"), "here");
    const std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    name = "~a.mps";
    const bool found = resolvePath(name, "");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(name, "./~a.mps");
    name = "~a.mps";
    EXPECT_FALSE(resolvePath(name, ""));  // not in this working folder, and not read from HOME
    EXPECT_EQ(name, "./~a.mps");
    ::unsetenv("HOME");
    name = "~/a.mps";
    EXPECT_FALSE(resolvePath(name, ""));
    EXPECT_EQ(name, "~/a.mps");
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace Tarvo
