// The message system: levels and prefixes of the stream sink, wrapping, sink management, the
// callback sink's channel and messages longer than the format buffer.
#include <gtest/gtest.h>
#include <omp.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Logging.h"
#include "ipm/misc/TvxMessenger.h"
#include "IpmTestSupport.h"

using namespace Tarvo;

namespace {

struct MessengerFixture : ::testing::Test {
    TvxMessenger* messenger = nullptr;
    void SetUp() override { ASSERT_EQ(createMessenger(&messenger), 0); }
    void TearDown() override { destroyAndFreeObject(&messenger); }

    TvxMessageStream* streamSink(std::ostringstream& out, int32_t level, const std::string& name = "stream") {
        TvxMessageStream* sink = nullptr;
        EXPECT_EQ(messenger->addStreamSink(name, level, &sink), 0);
        sink->setStream(&out);
        return sink;
    }
};

TEST_F(MessengerFixture, StreamSinkLevelsAndCategoryPrefixes) {
    std::ostringstream out;
    streamSink(out, 3);
    messenger->printf(kMsgParam, 3, "%s\n", "text");
    messenger->printf(kMsgParam, 4, "%s\n", "hidden");
    EXPECT_EQ(out.str(), "<PARAM >: text\n");
    for (const int32_t category : {1, 17, 22, 23}) {
        out.str("");
        messenger->printf(category, 1, "plain %d", category);
        EXPECT_EQ(out.str(), "plain " + std::to_string(category));
    }
    out.str("");
    messenger->printf(kMsgIndent, 1, "x");
    messenger->printf(kMsgStart, 1, "y");
    messenger->printf(kMsgModel19, 1, "z");
    EXPECT_EQ(out.str(), "        : x<START >: y<MODEL >: z");
    out.str("");
    messenger->printfIndented(kMsgPlain, 1, 2, "%s", "deep");
    EXPECT_EQ(out.str(), "    deep");

    std::ostringstream quiet;
    streamSink(quiet, 0, "quiet");
    messenger->printf(kMsgIps, 1, "dropped");
    EXPECT_EQ(quiet.str(), "");
    EXPECT_EQ(messenger->accepts(kMsgIps, 3), 1);
    EXPECT_EQ(messenger->accepts(kMsgIps, 4), 0);

    TvxMessage* found = nullptr;
    ASSERT_EQ(messenger->findSink("quiet", &found), 0);
    int32_t level = -5;
    EXPECT_EQ(found->getLevel(23, &level), 0);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(found->getLevel(24, &level), -1);
    EXPECT_EQ(found->setLevel(99, 7), 99);  // ignored outside 0..23
    EXPECT_EQ(found->accepts(-1, 0), 0);
}

TEST_F(MessengerFixture, MessengerWithoutSinksAcceptsCallsAndWritesNothing) {
    EXPECT_EQ(messenger->accepts(kMsgParam, 0), 0);
    messenger->printf(kMsgParam, 0, "nothing %d", 1);
    messenger->printWrapped(kMsgParam, 0, 2, 10, "nothing at all here");
    messenger->flush();
    messenger->releaseBuffers();
    TvxMessage* sink = nullptr;
    EXPECT_EQ(messenger->findSink("stream", &sink), -1);
}

TEST_F(MessengerFixture, PrintWrappedBreaksAtSpacesAndHyphenatesLongWords) {
    auto* capture = ipmtest::addCapture(*messenger);
    struct Case {
        const char* text;
        int32_t indent, width;
        const char* expected;
    };
    const Case cases[] = {
        {"aaaa bbbb cccc", 2, 9, "aaaa\n  bbbb cccc"},
        {"abcdefghijklmnopqrst", 0, 8, "abcdefg-\nhijklmn-\nopqrst"},
        {"abcdefgh ij", 1, 8, "abcdefgh\n ij"},  // chunk ends right before a space: the space is dropped
        {"short", 3, 76, "short"},
        {"", 3, 76, ""},
        {"ab cd", 0, 1, "ab\ncd"},  // width raised to 2
    };
    for (const Case& c : cases) {
        capture->text.clear();
        messenger->printWrapped(kMsgParam, 3, c.indent, c.width, c.text);
        EXPECT_EQ(capture->text, c.expected) << c.text;
    }
}

TEST_F(MessengerFixture, SinkNamesFilesAndStandardOutput) {
    TvxMessageStream* extra = nullptr;
    ASSERT_EQ(createStreamSink(&extra, "dup", 3), 0);
    EXPECT_EQ(messenger->addSink(extra), 0);
    TvxMessageStream* twin = nullptr;
    ASSERT_EQ(createStreamSink(&twin, "dup", 3), 0);
    EXPECT_EQ(messenger->addSink(twin), -1);
    destroyAndFreeObject(&twin);  // still the caller's
    EXPECT_EQ(messenger->sinks().size(), 1u);

    TvxMessageFile* file = reinterpret_cast<TvxMessageFile*>(1);
    EXPECT_EQ(messenger->addFileSink("bad", "/nonexistent-dir/x/y.log", 3, "w", &file), -1004);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(messenger->sinks().size(), 1u);

    const auto path = std::filesystem::temp_directory_path() / "tvx_messenger_file_sink.log";
    ASSERT_EQ(messenger->addFileSink("file", path.string(), 3, "w", &file), 0);
    messenger->printf(kMsgIps, 3, "iteration %d\n", 7);
    messenger->printWrapped(kMsgIps, 3, 0, 76, "wrapped");
    messenger->flush();
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "iteration 7\nwrapped");  // no category prefix

    TvxMessageFile* console = nullptr;
    ASSERT_EQ(messenger->addFileSink("console", "stdout", 3, "w", &console), 0);
    EXPECT_EQ(console->file(), stdout);
    messenger->removeSinks();  // must not close the standard output
    EXPECT_TRUE(messenger->sinks().empty());
    testing::internal::CaptureStdout();
    std::printf("still open\n");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still open\n");
    std::filesystem::remove(path);
}

struct Received {
    std::string text;
    int calls = 0;
};
void collect(const char* text, void* data) {
    auto* r = static_cast<Received*>(data);
    r->text += text;
    ++r->calls;
}

TEST_F(MessengerFixture, CallbackSinkWritesOnlyToItsOwnChannel) {
    SolverLogger mine, other;
    ASSERT_GE(attachLogChannel(mine), 0);
    ASSERT_GE(attachLogChannel(other), 0);
    Received toMine, toOther, toDefault;
    mine.channel().setCallback(collect, &toMine);
    other.channel().setCallback(collect, &toOther);
    MessageChannel& fallback = getMessageChannel(-1);
    fallback.setCallback(collect, &toDefault);

    TvxMessageCallback* sink = nullptr;
    ASSERT_EQ(createCallbackSink(&sink, "cbstream", mine.channelIndex()), 0);
    messenger->appendSink(sink);
    messenger->printf(kMsgIps, 3, "value %d\n", 42);
    messenger->printf(kMsgIps, 4, "above level 3\n");
    EXPECT_EQ(toMine.text, "value 42\n");
    EXPECT_EQ(toOther.calls, 0);
    EXPECT_EQ(toDefault.calls, 0);

    mine.channel().clearCallback();  // looked up at every write: now dropped
    messenger->printf(kMsgIps, 3, "lost\n");
    EXPECT_EQ(toMine.calls, 1);

    fallback.clearCallback();
    releaseLogChannel(mine);
    releaseLogChannel(other);
}

// The host's callback gets each line once, with its line end, however the line was printed:
// pieces are joined, a text of several lines is split, and a line left open is finished when
// the run releases its buffers.
TEST_F(MessengerFixture, CallbackSinkHandsOnWholeLines) {
    SolverLogger logger;
    ASSERT_GE(attachLogChannel(logger), 0);
    std::vector<std::string> calls;
    logger.channel().setCallback([](const char* text, void* data) { static_cast<std::vector<std::string>*>(data)->push_back(text); },
                                 &calls);
    TvxMessageCallback* sink = nullptr;
    ASSERT_EQ(createCallbackSink(&sink, "cbstream", logger.channelIndex()), 0);
    messenger->appendSink(sink);
    messenger->printf(kMsgIps, 3, "%5d", 7);
    messenger->printf(kMsgIps, 3, " %s", "1.0E+00");
    EXPECT_TRUE(calls.empty());
    messenger->printf(kMsgIps, 3, "\n");
    messenger->printfIndented(kMsgIps, 3, 1, "two\nlines\nand a rest");
    messenger->flush();
    EXPECT_EQ(calls, (std::vector<std::string>{"    7 1.0E+00\n", "  two\n", "lines\n"}));
    messenger->releaseBuffers();
    EXPECT_EQ(calls.back(), "and a rest\n");
    EXPECT_EQ(calls.size(), 4u);
    releaseLogChannel(logger);
}

TEST_F(MessengerFixture, MessagesLongerThanTheFormatBufferArriveWhole) {
    std::ostringstream out;
    streamSink(out, 3);
    SolverLogger logger;
    ASSERT_GE(attachLogChannel(logger), 0);
    Received received;
    logger.channel().setCallback(collect, &received);
    TvxMessageCallback* sink = nullptr;
    ASSERT_EQ(createCallbackSink(&sink, "cbstream", logger.channelIndex()), 0);
    messenger->appendSink(sink);

    const std::string big(100000, 'q');
    messenger->printf(kMsgPlain, 3, "<%s>\n", big.c_str());
    EXPECT_EQ(out.str(), "<" + big + ">\n");
    EXPECT_EQ(received.text, "<" + big + ">\n");
    EXPECT_EQ(received.calls, 1);

    messenger->releaseBuffers();  // without buffers formatting still works
    out.str("");
    messenger->printf(kMsgPlain, 3, "%d", 5);
    EXPECT_EQ(out.str(), "5");
    releaseLogChannel(logger);
}

TEST_F(MessengerFixture, ThreadSafeMessengerSerialisesWholeMessages) {
    auto* capture = ipmtest::addCapture(*messenger);
    messenger->enableThreadSafety();
    EXPECT_TRUE(messenger->threadSafe());
#pragma omp parallel for num_threads(4)
    for (int i = 0; i < 200; ++i) messenger->printWrapped(kMsgPlain, 3, 0, 40, "line of text\n");
    EXPECT_EQ(capture->text.size(), 200 * std::string("line of text\n").size());
}

}  // namespace
