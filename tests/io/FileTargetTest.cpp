// Output files put in place whole: the text replaces what the target held, keeps its
// permissions, and leaves nothing else in the directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "io/FileStreams.h"
#include "io/FileTarget.h"
#include "io/IoTestSupport.h"

namespace Tarvo {
namespace {

using iotest::TempDir;

void writeThrough(const std::string& path, int kind, const std::string& text) {
    FileTarget target(path);
    auto out = openOutputStream(target.writeName(), kind, target.appends());
    ASSERT_EQ(out->write(text.data(), int32_t(text.size())), int32_t(text.size()));
    ASSERT_TRUE(out->close());
    ASSERT_TRUE(target.commit());
}

size_t entriesIn(const std::string& dir) {
    return size_t(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(FileTarget, ReplacesTheWholeTextAndKeepsPermissions) {
    struct Case {
        const char* what;
        const char* before;  // null: no file yet
        int kind;
    };
    const Case cases[] = {{"new plain file", nullptr, 0},
                          {"longer old text", "an old text much longer than the new one\nline 2\n", 0},
                          {"new gzip file", nullptr, 1},
                          {"old text under gzip", "old plain text\n", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("out.txt");
        if (c.before) {
            iotest::writeText(path, c.before);
            ::chmod(path.c_str(), 0640);
        }
        writeThrough(path, c.kind, "new\n");
        writeThrough(path, c.kind, "newer\n");
        EXPECT_EQ(c.kind == 1 ? iotest::readGzip(path) : iotest::readText(path), "newer\n");
        if (c.before) EXPECT_EQ(modeOf(path), mode_t(0640));
        EXPECT_EQ(entriesIn(dir.path()), 1u);
    }
}

TEST(FileTarget, AFileLeftUncommittedLeavesTheTargetAlone) {
    TempDir dir;
    const std::string path = dir.file("keep.txt");
    iotest::writeText(path, "kept\n");
    {
        FileTarget target(path);
        auto out = openOutputStream(target.writeName(), 0, target.appends());
        out->write("lost", 4);
        out->close();
    }
    EXPECT_EQ(iotest::readText(path), "kept\n");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileTarget, ALinkIsReplacedByTheFileAndItsTargetKept) {
    TempDir dir;
    const std::string original = dir.file("original.txt"), link = dir.file("link.txt");
    iotest::writeText(original, "original\n");
    ASSERT_EQ(::symlink(original.c_str(), link.c_str()), 0);
    writeThrough(link, 0, "written\n");
    EXPECT_EQ(iotest::readText(link), "written\n");
    EXPECT_EQ(iotest::readText(original), "original\n");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

}  // namespace
}  // namespace Tarvo
