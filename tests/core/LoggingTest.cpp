#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Logging.h"

using namespace Tarvo;

namespace {

struct Captured {
    std::vector<std::string> lines;
};

void collect(const char* line, void* data) { static_cast<Captured*>(data)->lines.emplace_back(line); }

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A channel slot that is released when the test ends.
struct Slot {
    SolverLogger logger;
    Slot() { attachLogChannel(logger); }
    ~Slot() { releaseLogChannel(logger); }
    MessageChannel& channel() { return getMessageChannel(logger.channelIndex()); }
};

}  // namespace

TEST(MessageChannel, LevelsAndPrefixes) {
    Slot slot;
    Captured got;
    slot.channel().setConsole(0);
    slot.channel().setCallback(collect, &got);
    slot.channel().write(1, "x");
    slot.channel().write(2, "x");
    slot.channel().write(3, "x");
    slot.channel().write(4, "x");
    slot.channel().write(0, "y");
    ASSERT_EQ(got.lines.size(), 4u);
    EXPECT_EQ(got.lines[0], "FATAL  x\n");
    EXPECT_EQ(got.lines[1], "ERR    x\n");
    EXPECT_EQ(got.lines[2], "x\n");
    EXPECT_EQ(got.lines[3], "y\n");
}

TEST(MessageChannel, ConsoleFileCallbackInOrder) {
    Slot slot;
    const std::string path = ::testing::TempDir() + "tarvex_log_order.txt";
    std::remove(path.c_str());
    std::vector<std::string> order;
    struct Probe {
        std::vector<std::string>* order;
        std::string path;
    } probe{&order, path};
    // When the callback runs, console and file already hold the line.
    auto cb = [](const char* line, void* data) {
        auto* p = static_cast<Probe*>(data);
        p->order->push_back(readFile(p->path) == line ? "file-first" : "file-missing");
    };
    slot.channel().openFile(path);
    slot.channel().setCallback(cb, &probe);
    ::testing::internal::CaptureStdout();
    slot.channel().write(3, "hello");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "hello\n");
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], "file-first");
    // Reopening the same name appends; a second file closes the first.
    slot.channel().openFile(path);
    slot.channel().setConsole(0);
    slot.channel().write(3, "again");
    EXPECT_EQ(readFile(path), "hello\nagain\n");
    const std::string other = ::testing::TempDir() + "tarvex_log_other.txt";
    std::remove(other.c_str());
    slot.channel().openFile(other);
    slot.channel().write(3, "third");
    EXPECT_EQ(readFile(path), "hello\nagain\n");
    EXPECT_EQ(readFile(other), "third\n");
    slot.channel().closeFile();
    EXPECT_TRUE(slot.channel().fileName().empty());
}

TEST(SolverLogger, MutedAndSilentChannels) {
    Slot slot;
    Captured got;
    slot.channel().setConsole(0);
    slot.logger.writeLine("counted but written nowhere");
    EXPECT_EQ(slot.logger.linesWritten(), 1);
    slot.channel().setCallback(collect, &got);
    slot.logger.setMuted(true);
    slot.logger.writeLine("muted");
    EXPECT_EQ(slot.logger.linesWritten(), 1);
    EXPECT_TRUE(got.lines.empty());
    slot.logger.setMuted(false);
    SolverLogger copy = slot.logger;  // copies share the channel
    copy.logTextWithString("a=", "b");
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0], "a=b\n");
    slot.channel().clearCallback();
    EXPECT_FALSE(slot.channel().callbackOn());
}

TEST(MessageChannelRegistry, FullTableAndReuse) {
    std::vector<SolverLogger> loggers(kMaxLogChannels);
    int allocated = 0;
    for (auto& logger : loggers)
        if (attachLogChannel(logger) >= 0) ++allocated;
    // Other tests release their slots, so the whole table was free.
    EXPECT_EQ(allocated, kMaxLogChannels);
    SolverLogger extra;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(attachLogChannel(extra), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR: Tarvex cannot create more than 8192 instances.\n");
    const int k = loggers[1234].channelIndex();
    releaseLogChannel(loggers[1234]);
    releaseLogChannel(loggers[1234]);  // already free: nothing
    SolverLogger none;
    releaseLogChannel(none);           // index -1: nothing
    EXPECT_EQ(attachLogChannel(extra), k);
    // A released slot falls back to the default channel instead of a dead one.
    releaseLogChannel(extra);
    EXPECT_EQ(&getMessageChannel(k), &getMessageChannel(-1));
    for (auto& logger : loggers) releaseLogChannel(logger);
}

TEST(MessageChannel, NewChannelDefaults) {
    Slot slot;
    EXPECT_TRUE(slot.channel().console());
    EXPECT_FALSE(slot.channel().callbackOn());
    EXPECT_TRUE(slot.channel().fileName().empty());
    EXPECT_EQ(&getMessageChannel(99999), &getMessageChannel(-1));
}
