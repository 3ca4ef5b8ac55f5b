// Output files put in place whole: the text replaces what the target held, keeps its
// permissions, and leaves nothing else in the directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include <filesystem>

#include "core/Exceptions.h"
#include "io/FileStreams.h"
#include "io/FileTarget.h"
#include "io/IoTestSupport.h"

namespace Tarvo {
namespace {

using iotest::TempDir;

void writeThrough(const std::string& path, int kind, const std::string& text) {
    FileTarget target(path);
    auto out = target.openStream(kind);
    ASSERT_EQ(out->write(text.data(), int32_t(text.size())), int32_t(text.size()));
    ASSERT_TRUE(out->close());
    ASSERT_TRUE(target.commit());
}

// The text of a plain or compressed file.
std::string readAny(const std::string& path) {
    auto in = openFileStream(path);
    std::string text;
    char buffer[4096];
    for (int32_t got; (got = in->read(buffer, int32_t(sizeof buffer))) > 0;) text.append(buffer, size_t(got));
    return text;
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
                          {"old text under gzip", "old plain text\n", 1},
                          {"old text under bzip2", "old plain text\n", 2}};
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
        EXPECT_EQ(readAny(path), "newer\n");
        if (c.before) { EXPECT_EQ(modeOf(path), mode_t(0640)); }
        EXPECT_EQ(entriesIn(dir.path()), 1u);
    }
}

TEST(FileTarget, ANewFileGetsWhatTheFileCreationMaskLeaves) {
    const mode_t saved = ::umask(022);
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(mask);
        ::umask(mask);
        TempDir dir;
        const std::string path = dir.file("new.txt");
        writeThrough(path, 0, "new\n");
        EXPECT_EQ(modeOf(path), mode_t(0666 & ~mask));
    }
    ::umask(saved);
}

TEST(FileTarget, AFileLeftUncommittedLeavesTheTargetAlone) {
    TempDir dir;
    const std::string path = dir.file("keep.txt");
    iotest::writeText(path, "kept\n");
    {
        FileTarget target(path);
        auto out = target.openStream(0);
        out->write("lost", 4);
        out->close();
    }
    EXPECT_EQ(iotest::readText(path), "kept\n");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// Leaves a temporary file as a writer killed during its write does: written, never committed
// and never cleaned up (the child ends without running any destructor).
void writeAndDie(const std::string& path, const std::string& text) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* target = new FileTarget(path);
        auto out = target->openStream(0);
        out->write(text.data(), int32_t(text.size()));
        out->close();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

// Gives every file of the directory but `keep` the modification time `when`.
void stampOthers(const std::string& dir, const std::string& keep, const struct timespec& when) {
    const struct timespec times[2] = {when, when};
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().string() != keep) ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
}

// Makes every file of the directory but `keep` look written `seconds` ago.
void ageOthers(const std::string& dir, const std::string& keep, int seconds) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    stampOthers(dir, keep, {now.tv_sec - seconds, 0});
}

// Makes every file of the directory but `keep` look written half a second ago, in the previous
// whole second of the clock (waits for the first 0.4 s of a second to begin with).
void stampHalfASecondAgoAcrossASecond(const std::string& dir, const std::string& keep) {
    struct timespec now {};
    for (::clock_gettime(CLOCK_REALTIME, &now); now.tv_nsec >= 400000000; ::clock_gettime(CLOCK_REALTIME, &now))
        ::usleep(useconds_t((1000000000 - now.tv_nsec) / 1000 + 1));
    stampOthers(dir, keep, {now.tv_sec - 1, now.tv_nsec + 500000000});
}

TEST(FileTarget, WhatKilledWritersLeftIsRemovedByTheNextWrite) {
    TempDir dir;
    const std::string path = dir.file("model.sol");
    iotest::writeText(path, "old\n");
    writeAndDie(path, "partial one");
    writeAndDie(path, "partial two");
    EXPECT_EQ(iotest::readText(path), "old\n");  // the old file stays intact
    EXPECT_EQ(entriesIn(dir.path()), 3u);
    ageOthers(dir.path(), path, 60);
    writeThrough(path, 0, "new\n");
    EXPECT_EQ(iotest::readText(path), "new\n");
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    // A temporary file written a moment ago may belong to a writer that has not locked it yet:
    // it stays until it is old enough.
    writeAndDie(path, "partial three");
    writeThrough(path, 0, "newer\n");
    EXPECT_EQ(entriesIn(dir.path()), 2u);
    // Half a second old, though written in the clock's previous second: still too young.
    stampHalfASecondAgoAcrossASecond(dir.path(), path);
    writeThrough(path, 0, "newer\n");
    EXPECT_EQ(entriesIn(dir.path()), 2u);
    ageOthers(dir.path(), path, 60);
    writeThrough(path, 0, "newest\n");
    EXPECT_EQ(iotest::readText(path), "newest\n");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileTarget, ALiveWritersFileIsLeftAlone) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    FileTarget first(path);
    ASSERT_EQ(first.writeName(), FileTarget::temporaryName(path, 0));
    {
        auto out = first.openStream(0);
        out->write("first\n", 6);
        out->close();
    }
    ageOthers(dir.path(), path, 60);
    writeThrough(path, 0, "second\n");  // takes the next name and leaves the first writer's file
    EXPECT_EQ(iotest::readText(path), "second\n");
    ASSERT_TRUE(first.commit());
    EXPECT_EQ(iotest::readText(path), "first\n");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// The temporary file is written through the descriptor it was made with: a link put under its
// name after it was made (by another user of the directory) does not redirect the text.
TEST(FileTarget, TheTextGoesToTheFileMadeNotToWhatItsNameNamesLater) {
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        const std::string path = dir.file("out.txt"), elsewhere = dir.file("elsewhere.txt");
        iotest::writeText(elsewhere, "untouched\n");
        FileTarget target(path);
        const std::string temporary = target.writeName();
        ASSERT_EQ(::unlink(temporary.c_str()), 0);
        ASSERT_EQ(::symlink(elsewhere.c_str(), temporary.c_str()), 0);
        auto out = target.openStream(kind);
        EXPECT_EQ(out->write("written\n", 8), 8);
        EXPECT_TRUE(out->close());
        FILE* file = target.openFile("wb");
        ASSERT_NE(file, nullptr);
        EXPECT_GE(std::fputs("more\n", file), 0);
        EXPECT_EQ(std::fclose(file), 0);
        EXPECT_EQ(iotest::readText(elsewhere), "untouched\n");
    }
}

// The text of a write that must fail, or "" when it did not fail.
std::string refusalOf(const std::string& path) {
    try {
        FileTarget target(path);
        target.openStream(0);
    } catch (const FileWriteException& e) {
        EXPECT_EQ(FileTarget(path).openFile("wb"), nullptr);
        return e.what();
    }
    return "";
}

// A link is neither followed nor replaced: the write fails naming it, and the link and the
// file it leads to stay as they were (also a link to no file).
TEST(FileTarget, ALinkIsRefusedAndLeftAsItWas) {
    TempDir dir;
    const std::string original = dir.file("original.txt"), link = dir.file("link.txt"),
                      dangling = dir.file("dangling.txt");
    iotest::writeText(original, "original\n");
    ASSERT_EQ(::symlink(original.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("nothing.txt").c_str(), dangling.c_str()), 0);
    for (const std::string& path : {link, dangling}) {
        EXPECT_EQ(refusalOf(path), "Cannot write file [" + path + "]: it is a link, which is not followed.");
        EXPECT_TRUE(std::filesystem::is_symlink(path));
    }
    EXPECT_EQ(iotest::readText(original), "original\n");
    EXPECT_EQ(entriesIn(dir.path()), 3u);
}

// A write that fails says why, as the system gave it: the stream keeps the reason of its first
// failed write or close (here a device that is always full), and nothing is put in place.
TEST(FileTarget, AFailedWriteNamesTheSystemsReason) {
    std::string text(1 << 20, '\0');
    for (size_t k = 0; k < text.size(); ++k) text[k] = char((k * 2654435761u) >> 13);
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        const std::string path = dir.file("out.txt");
        FileTarget target(path);
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        auto out = openOutputStream(path, kind, full);
        out->write(text.data(), int32_t(text.size()));
        const std::string expected = "Cannot write file [" + path + "]: No space left on device.";
        try {
            target.finish(*out);
            ADD_FAILURE() << "the write did not fail";
        } catch (const FileWriteException& e) {
            EXPECT_EQ(e.what(), expected);
        }
        EXPECT_EQ(out->errorNumber(), ENOSPC);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // A temporary file that cannot be made for another reason than a directory closed to new
    // files refuses the target, with the reason, rather than writing it in place.
    TempDir dir;
    const std::string missing = dir.file("no/such.txt");
    EXPECT_EQ(refusalOf(missing), "Cannot write file [" + missing + "]: No such file or directory.");
}

// A name that is no regular file is refused at once: a FIFO would hold the
// writer until someone reads it (the write runs in a child process that an alarm ends, so that
// a writer that opens the FIFO fails the test instead of hanging it).
TEST(FileTarget, ANameThatIsNoRegularFileIsRefusedWithoutWaiting) {
    TempDir dir;
    const std::string fifo = dir.file("out.sol"), folder = dir.file("folder.sol");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(5);
        const bool refused = refusalOf(fifo) == "Cannot write file [" + fifo + "]: it is not a regular file.";
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(refusalOf(folder), "Cannot write file [" + folder + "]: it is not a regular file.");
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

// With every temporary name taken by a link another user of the directory could have put
// there, the write fails: it neither writes the target by its name (following a link placed
// there) nor writes through any of the links.
TEST(FileTarget, WithNoFreeTemporaryNameTheWriteFailsAndFollowsNoLink) {
    TempDir dir;
    const std::string precious = dir.file("precious.txt"), target = dir.file("m.sol");
    iotest::writeText(precious, "precious\n");
    for (int slot = 0; slot < FileTarget::kSlots; ++slot)
        ASSERT_EQ(::symlink(precious.c_str(), FileTarget::temporaryName(target, slot).c_str()), 0);
    EXPECT_EQ(refusalOf(target), "Cannot write file [" + target + "]: no temporary name beside it is free (" +
                                     FileTarget::temporaryName(target, 0) + " to -7 are taken).");
    EXPECT_EQ(iotest::readText(precious), "precious\n");
    EXPECT_EQ(entriesIn(dir.path()), 9u);
}

// A target beside which no temporary name can be made (here: the name with the suffix is too
// long for the file system) is written by its name, never through a link there.
TEST(FileTarget, ATargetWrittenByItsNameIsOpenedWithoutFollowingALink) {
    TempDir dir;
    const std::string precious = dir.file("precious.txt"), target = dir.file(std::string(250, 'n'));
    iotest::writeText(precious, "precious\n");
    ASSERT_EQ(::symlink(precious.c_str(), target.c_str()), 0);
    EXPECT_EQ(refusalOf(target), "Cannot write file [" + target + "]: it is a link, which is not followed.");
    EXPECT_EQ(iotest::readText(precious), "precious\n");
    ASSERT_EQ(::unlink(target.c_str()), 0);
    iotest::writeText(target, "an older and longer text\n");
    writeThrough(target, 0, "new\n");
    EXPECT_EQ(iotest::readText(target), "new\n");
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

// Files written while a group is open appear together or not at all: a group closed without a
// commit leaves every target as it was, a commit puts all in place, and a commit that cannot
// place one of them puts back what it had placed (the third target's temporary file is
// removed under it, so that its rename fails after the first two were swapped in).
TEST(FileTargetGroup, FilesAppearTogetherOrNotAtAll) {
    TempDir dir;
    const std::string a = dir.file("m.bas"), b = dir.file("m.sol"), c = dir.file("m.txt");
    iotest::writeText(a, "old bas\n");
    {
        FileTargetGroup group;
        writeThrough(a, 0, "new bas\n");
        writeThrough(b, 1, "new sol\n");
        EXPECT_EQ(iotest::readText(a), "old bas\n");
        EXPECT_FALSE(std::filesystem::exists(b));
    }
    EXPECT_EQ(iotest::readText(a), "old bas\n");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    {
        FileTargetGroup group;
        writeThrough(a, 0, "new bas\n");
        writeThrough(b, 1, "new sol\n");
        ASSERT_TRUE(group.commit()) << group.failure();
    }
    EXPECT_EQ(iotest::readText(a), "new bas\n");
    EXPECT_EQ(readAny(b), "new sol\n");
    EXPECT_EQ(entriesIn(dir.path()), 2u);
    {
        FileTargetGroup group;
        writeThrough(a, 0, "third bas\n");
        writeThrough(b, 0, "third sol\n");
        writeThrough(c, 0, "third txt\n");
        ASSERT_EQ(::unlink(FileTarget::temporaryName(c, 0).c_str()), 0);
        EXPECT_FALSE(group.commit());
        EXPECT_EQ(group.failure(), "Cannot write file [" + c + "]: No such file or directory.");
    }
    EXPECT_EQ(iotest::readText(a), "new bas\n");
    EXPECT_EQ(readAny(b), "new sol\n");
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

// Inside a group a target is written through a temporary file or not at all: one beside which
// no temporary name can be made (too long for the file system), which is otherwise written by
// its name, is refused and keeps its text.
TEST(FileTargetGroup, ATargetThatWouldBeWrittenInPlaceIsRefused) {
    TempDir dir;
    const std::string target = dir.file(std::string(250, 'n'));
    iotest::writeText(target, "old\n");
    {
        FileTargetGroup group;
        EXPECT_EQ(refusalOf(target), "Cannot write file [" + target + "]: File name too long.");
    }
    EXPECT_EQ(iotest::readText(target), "old\n");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace Tarvo
