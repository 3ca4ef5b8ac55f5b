#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "simplex/SimplexLogger.h"
#include "simplex/SolutionHistory.h"

using namespace Tarvo;

namespace {
struct Captured {
    std::vector<std::string> lines;
};
void collect(const char* line, void* data) { static_cast<Captured*>(data)->lines.emplace_back(line); }

struct LoggerOnSlot {
    SimplexLogger logger;
    Captured got;
    LoggerOnSlot() {
        attachLogChannel(logger);
        MessageChannel& channel = getMessageChannel(logger.channelIndex());
        channel.setConsole(0);
        channel.setCallback(collect, &got);
    }
    ~LoggerOnSlot() { releaseLogChannel(logger); }
};
}  // namespace

TEST(SimplexLog, LinesAndHeaders) {
    LoggerOnSlot slot;
    // Advance the shared counter to the next header.
    while (SimplexLogger::headerCounter() % 50 != 0) slot.logger.logIteration(0, 0, 0, 0, 0, "");
    slot.got.lines.clear();
    slot.logger.logIteration(7, 1.5, 0.0, 2.25e-3, 0.5, "");
    ASSERT_EQ(slot.got.lines.size(), 3u);
    EXPECT_EQ(slot.got.lines[0], "\n");
    EXPECT_EQ(slot.got.lines[1], "    Iteration       Objective       Dual Inf.     Primal Inf.     Time\n");
    const std::string line = "            7     1.50000e+00      0.0000e+00      2.2500e-03     0.50s    ";
    EXPECT_EQ(line.size(), 75u);
    EXPECT_EQ(slot.got.lines[2], line + "\n");
    for (int k = 0; k < 49; ++k) slot.logger.logIteration(k, 0, 0, 0, 0, "x");
    EXPECT_EQ(slot.got.lines.size(), 52u);
    slot.logger.logIteration(51, 0, 0, 0, 0, "");
    EXPECT_EQ(slot.got.lines.size(), 55u);
    EXPECT_EQ(slot.got.lines[52], "\n");

    const int counter = SimplexLogger::headerCounter();
    slot.logger.setMuted(true);
    slot.logger.logIteration(1, 0, 0, 0, 0, "");
    EXPECT_EQ(slot.got.lines.size(), 55u);
    EXPECT_EQ(SimplexLogger::headerCounter(), counter);

    EXPECT_EQ(*formatBlockProgress(3, 1), "optimizing a block (25.0%)");
    EXPECT_EQ(*formatBlockProgress(1, 1), "optimizing a block (50.0%)");
    EXPECT_EQ(*formatBlockProgress(999, 100), "optimizing a block (10.0%)");
    EXPECT_EQ(*formatPushCounts(12, 0), "pushes: P(12) D(0)");
    EXPECT_EQ(*formatColumnGenerationPass(3), "CG pass 3");
}

TEST(SolutionHistoryTest, RestoresNewestFirstThenTheInitialSnapshot) {
    const int n = 3;
    std::vector<double> primal(n), dual(n);
    std::vector<uint8_t> status(n);
    SolutionArrays result{primal.data(), dual.data(), status.data()};
    auto fill = [&](int tag) {
        for (int j = 0; j < n; ++j) {
            primal[j] = tag;
            dual[j] = -tag;
            status[j] = uint8_t(tag);
        }
    };
    SolutionHistory history(n, 5, 2);
    for (int tag = 1; tag <= 6; ++tag) {
        fill(tag);
        history.push(result);
    }
    EXPECT_EQ(history.queued(), 4u);
    for (int expected : {6, 5, 4, 3, 1, 1}) {
        fill(0);
        history.restore(result);
        EXPECT_EQ(primal[0], expected);
        EXPECT_EQ(dual[2], -expected);
        EXPECT_EQ(status[1], expected);
    }
    fill(9);
    try {
        history.restore(result);
        FAIL() << "no exception";
    } catch (const SimplexHistoryException& e) {
        EXPECT_STREQ(e.what(), "Not enough snapshots.");
        EXPECT_EQ(e.code(), -10000);
        EXPECT_EQ(e.subCode(), 1);
        EXPECT_EQ(e.resultCode(), -10001);
    }
    EXPECT_EQ(primal[0], 9);

    SolutionHistory one(n, 1, 1);
    fill(1);
    one.push(result);
    fill(2);
    one.push(result);
    EXPECT_EQ(one.queued(), 0u);
    one.restore(result);
    EXPECT_EQ(primal[0], 1);
    // Nothing pushed yet: nothing to restore.
    SolutionHistory empty(n, 5, 2);
    EXPECT_THROW(empty.restore(result), SimplexHistoryException);
}
