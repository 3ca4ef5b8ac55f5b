// A call that a stop request need not wait for: it runs on a thread of its own, and without a
// thread to be had (as under an address-space limit) on the caller's, to its end.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/AbandonableCall.h"

namespace {

TEST(AbandonableCall, RunsOnItsOwnThreadOrOnTheCallerWhenNoThreadStarts) {
    const struct {
        int failures;
        bool onCaller;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        Tarvo::injectThreadStartFailures(c.failures);
        std::thread::id ranOn;
        int polls = 0;
        EXPECT_TRUE(Tarvo::runAbandonable([&ranOn] { ranOn = std::this_thread::get_id(); },
                                          [&polls] { return ++polls > 1000000; }));
        Tarvo::injectThreadStartFailures(0);
        EXPECT_EQ(ranOn == std::this_thread::get_id(), c.onCaller);
        if (c.onCaller) { EXPECT_EQ(polls, 1); }  // asked once before the start, never while it ran
    }
}

TEST(AbandonableCall, StopBeforeTheStartNeverRunsTheWork) {
    std::atomic<bool> ran{false};
    EXPECT_FALSE(Tarvo::runAbandonable([&ran] { ran = true; }, [] { return true; }));
    EXPECT_FALSE(ran.load());
}

}  // namespace
