// The thread count of a parallel step from its work and from the machine's idle processors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <limits>
#include <thread>
#include <vector>

#include "core/ThreadChoice.h"

namespace Tarvo {
namespace {

TEST(ThreadChoice, OneThreadPerShareOfWorkWithinTheAvailable) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double work, perThread;
        int32_t available, expected;
    } cases[] = {
        {1e9, 1e8, 8, 8},          // plenty of work: every thread
        {3.5e8, 1e8, 8, 3},        // three whole shares
        {0.99e8, 1e8, 8, 1},       // less than one share: the caller alone
        {1e9, 1e8, 1, 1},          // nothing more available
        {1e9, 1e8, 0, 1},          // a count below one acts as one
        {0.0, 1e8, 8, 1},          // no work
        {-5.0, 1e8, 8, 1},         // nonsense work
        {std::nan(""), 1e8, 8, 1}, // work that is not a number
        {inf, 1e8, 8, 8},          // unbounded work: every thread
        {1e9, 0.0, 8, 1},          // no share size: no split
    };
    for (const Case& c : cases)
        EXPECT_EQ(threadsForWork(c.work, c.perThread, c.available), c.expected)
            << c.work << " / " << c.perThread << " on " << c.available;
}

TEST(ThreadChoice, TheMachineLoadOnlyLowersTheCount) {
    const int32_t online = int32_t(sysconf(_SC_NPROCESSORS_ONLN));
    const int32_t idle = idleProcessors();
    EXPECT_GE(idle, 0);
    EXPECT_LE(idle, online);
    for (int32_t available : {1, 2, 8, 64}) {
        const int32_t used = threadsToUse(1e12, 1.0, available);
        EXPECT_GE(used, 1);
        EXPECT_LE(used, available);
        EXPECT_LE(used, online + 1);
    }
    EXPECT_EQ(threadsToUse(10.0, 100.0, 64), 1);  // too little work never reads the load
}

// A step of a run with a team takes one thread or the whole team, never a size of its own
// (the OpenMP run time would end and start threads at every change of size); without a team
// it takes its own choice.
TEST(ThreadChoice, StepsOfARunTakeOneThreadOrTheRunsTeam) {
    EXPECT_EQ(teamThreadsFor(0.99e8, 1e8, 8, 6), 1);  // too little work: the caller alone
    EXPECT_EQ(teamThreadsFor(2.5e8, 1e8, 8, 6), 6);   // two shares: the team all the same
    EXPECT_EQ(teamThreadsFor(1e12, 1e8, 8, 6), 6);    // more work: no more than the team
    EXPECT_EQ(teamThreadsFor(1e12, 1e8, 4, 6), 4);    // never beyond the step's available threads
    EXPECT_EQ(teamThreadsFor(1e12, 1e8, 1, 6), 1);
    const int32_t own = teamThreadsFor(2.5e8, 1e8, 8, 0);  // no team yet: threadsToUse
    EXPECT_GE(own, 1);
    EXPECT_LE(own, 2);
}

// The team follows the machine's load: never more than wanted, at least one, and the
// caller's own runnable threads never count against it (a process whose team spins takes
// no processors from itself).
TEST(ThreadChoice, TheRunsTeamTakesWhatTheOtherProcessesLeave) {
    const int32_t online = int32_t(sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_EQ(teamForLoad(1), 1);  // one thread wanted: the load is not read
    EXPECT_EQ(teamForLoad(0), 1);
    EXPECT_EQ(teamForLoad(-3), 1);
    for (int32_t wanted : {2, 4, 1000}) {
        const int32_t team = teamForLoad(wanted);
        EXPECT_GE(team, 1);
        EXPECT_LE(team, std::min(wanted, online));
    }
    const int32_t left = processorsLeftByOthers();
    EXPECT_GE(left, 0);
    EXPECT_LE(left, online);
    // Four threads of this process spinning take nothing from what the others leave: where
    // the machine shows idle processors, the other processes leave at least four more.
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int i = 0; i < 4; ++i)
        spinners.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    bool sawIdle = false, sawOwnLeftOut = false;
    // A round counts only when the idle count reads the same before and after: on a busy
    // machine the other processes' load moves between two readings.
    for (int round = 0; round < 100 && !sawOwnLeftOut; ++round) {
        const int32_t idle = idleProcessors();
        const int32_t left = processorsLeftByOthers();
        if (idleProcessors() != idle) continue;
        if (idle == 0 || idle == online) continue;  // counts at their bounds show nothing
        sawIdle = true;
        sawOwnLeftOut = left >= std::min(idle + 4, online);
    }
    stop = true;
    for (std::thread& t : spinners) t.join();
    EXPECT_TRUE(!sawIdle || sawOwnLeftOut);
}

// The threads of `calls` calls of a step with a team of 4 whose wall time is seconds(call,
// threads), as a string: 'T' for the team, '1' for one thread.
std::string timedChoices(int calls, const std::function<double(int, int32_t)>& seconds) {
    TimedTeamChoice choice;
    std::string used;
    for (int call = 0; call < calls; ++call) {
        const int32_t threads = choice.threads(4);
        EXPECT_TRUE(threads == 4 || threads == 1);
        choice.record(4, threads, seconds(call, threads));
        used += threads > 1 ? 'T' : '1';
    }
    return used;
}

// Three calls on the team (the first one starts its threads and is not judged), one on a
// single thread, then the faster side; the other side runs again after 8 calls and, while
// it stays slower, after 16, 32 and 64 more. A reversal starts the waits again.
TEST(ThreadChoice, ARepeatedStepKeepsItsTeamOnlyWhileTheTeamIsFaster) {
    struct Case {
        const char* what;
        std::function<double(int, int32_t)> seconds;
        const char* expected;
    } cases[] = {
        {"team faster", [](int, int32_t t) { return t > 1 ? 1.0 : 2.0; },
         "TTT1" "TTTTTTTT" "1" "TTTTTTTTTTTTTTTT" "1" "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT" "1" "TTT"},
        {"one thread faster", [](int, int32_t t) { return t > 1 ? 2.0 : 1.0; },
         "TTT1" "11111111" "T" "1111111111111111" "T" "11111"},
        // the team's threads start slowly: the first call is not judged
        {"slow start", [](int call, int32_t t) { return call == 0 ? 100.0 : t > 1 ? 1.0 : 2.0; },
         "TTT1" "TTTTTTTT" "1" "TTTT"},
        // the machine fills up after 20 calls: the team's mean of its last 3 times passes
        // the single thread's at the re-check after 16 team calls
        {"load arrives", [](int call, int32_t t) { return t > 1 ? (call < 20 ? 1.0 : 10.0) : 2.0; },
         "TTT1" "TTTTTTTT" "1" "TTTTTTTTTTTTTTTT" "1" "11111111" "T" "111"},
        // one slow team call at the trials is outweighed by the other (mean 1.75 against 2)
        {"one slow team call", [](int call, int32_t t) { return t > 1 ? (call == 1 ? 2.5 : 1.0) : 2.0; },
         "TTT1" "TTTT"},
    };
    for (const Case& c : cases) {
        const std::string expected = c.expected;
        EXPECT_EQ(timedChoices(int(expected.size()), c.seconds), expected) << c.what;
    }
}

// A team of one is no choice: one thread, nothing recorded, the trials still ahead when a
// team comes.
TEST(ThreadChoice, ATeamOfOneIsNotTimed) {
    TimedTeamChoice choice;
    for (int call = 0; call < 5; ++call) {
        EXPECT_EQ(choice.threads(1), 1);
        choice.record(1, 1, 5.0);
        EXPECT_EQ(choice.threads(0), 1);
    }
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(choice.threads(6), 6);
        choice.record(6, 6, 1.0);
    }
    EXPECT_EQ(choice.threads(6), 1);
    choice.record(6, 1, std::nan(""));  // a time that is not a number is not taken
    EXPECT_EQ(choice.threads(6), 1);
    choice.record(6, 1, 0.5);
    EXPECT_FALSE(choice.teamKept());
    EXPECT_EQ(choice.threads(6), 1);
    choice.reset();
    EXPECT_TRUE(choice.teamKept());
    EXPECT_EQ(choice.threads(6), 6);
}

}  // namespace
}  // namespace Tarvo
