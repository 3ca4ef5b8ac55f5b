#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/Logging.h"
#include "core/RunControl.h"

using namespace Tarvo;

namespace {

std::string readAll(int fd) {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    return out;
}

struct Collected {
    std::vector<std::string> lines;
};
void collect(const char* line, void* data) { static_cast<Collected*>(data)->lines.emplace_back(line); }

}  // namespace

// The child installs the guard, takes presses and reports through its exit status.
TEST(CtrlC, FirstPressArmsSecondExits) {
    int errPipe[2];
    ASSERT_EQ(::pipe(errPipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(errPipe[0]);
        RunControl control;
        control.installCtrlC();
        ::raise(SIGINT);
        if (!isCtrlCPressed()) ::_exit(10);
        ::raise(SIGINT);  // ends the process with status 1
        ::_exit(11);
    }
    ::close(errPipe[1]);
    const std::string err = readAll(errPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err,
              "CTRL-C signal captured.\n"
              "To force terminating the solver, please issue 1 more CTRL-C signal.\n"
              "2 CTRL-C signals captured.\nNow exiting..s.");
}

// A press reaches the solves that run when it comes, with the threads they start, and no solve
// that starts after it; a second press ends the process only while a solve that an earlier
// press reached still runs. (Another solve is started here as on a thread of its own.)
TEST(CtrlC, APressReachesTheRunningSolvesAndNoneStartedAfter) {
    int errPipe[2];
    ASSERT_EQ(::pipe(errPipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(errPipe[0]);
        CtrlCHandler first;
        first.install();
        ::raise(SIGINT);
        if (!isCtrlCPressed()) ::_exit(10);
        bool heardOnItsThread = false;
        std::thread([&heardOnItsThread, start = ctrlCStartOfThisThread()] {
            const CtrlCListening heard(start);
            heardOnItsThread = isCtrlCPressed();
        }).join();
        if (!heardOnItsThread) ::_exit(11);
        {
            const CtrlCListening elsewhere(-1);
            CtrlCHandler second;
            second.install();
            if (isCtrlCPressed()) ::_exit(12);  // started after the press
            first.restore();                    // the first solve ends
            ::raise(SIGINT);                    // reaches the second one only: no exit
            if (!isCtrlCPressed()) ::_exit(13);
            ::raise(SIGINT);  // the second solve still runs: ends the process with status 1
        }
        ::_exit(14);
    }
    ::close(errPipe[1]);
    const std::string err = readAll(errPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string first = "CTRL-C signal captured.\nTo force terminating the solver, please issue 1 more CTRL-C signal.\n";
    EXPECT_EQ(err, first + first + "2 CTRL-C signals captured.\nNow exiting..s.");
}

// A guard of its own inside a listening solve (the interior-point driver's) keeps a press
// made before it: the press must still stop the run.
TEST(CtrlC, AnInnerGuardOfItsOwnKeepsAnEarlierPress) {
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    RunControl solve;
    solve.installCtrlC();
    ::raise(SIGINT);
    CtrlCHandler inner;
    inner.install();
    EXPECT_TRUE(isCtrlCPressed());
    inner.restore();
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, &onCtrlCSignal);  // the solve's handler is back
    solve.restoreCtrlC();
    EXPECT_FALSE(isCtrlCPressed());
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler);
}

TEST(CtrlC, NestingKeepsTheHandlerAndThePressUntilTheLastRestore) {
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    RunControl control;
    control.installCtrlC();
    control.installCtrlC();  // nested: only counts
    ::raise(SIGINT);
    EXPECT_TRUE(isCtrlCPressed());
    control.restoreCtrlC();
    EXPECT_TRUE(isCtrlCPressed());  // the outer run still has to act on it
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, &onCtrlCSignal);  // still installed after one restore
    control.restoreCtrlC();
    EXPECT_FALSE(isCtrlCPressed());
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler);
    control.restoreCtrlC();  // one too many: leaves the host's handler alone
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler);
}

void hostHandler(int) {}

// Solves of several models overlap (threads of a host): the handler is installed from the
// first start to the last end, whatever the order in which they end, and then the host's own
// handler is back. A press made while they run stays for those still running.
TEST(CtrlC, OverlappingRunsPutTheHostHandlerBackAfterTheLast) {
    struct sigaction host {}, saved {};
    host.sa_handler = hostHandler;
    sigemptyset(&host.sa_mask);
    ASSERT_EQ(::sigaction(SIGINT, &host, &saved), 0);
    const struct {
        const char* order;  // which run ends first: "ab" a then b, "ba" b then a
    } cases[] = {{"ab"}, {"ba"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        RunControl a, b;
        a.installCtrlC();
        b.installCtrlC();
        CtrlCHandler inner;  // the interior-point driver's own guard inside run b
        inner.install();
        ::raise(SIGINT);
        RunControl& first = c.order[0] == 'a' ? a : b;
        RunControl& second = c.order[0] == 'a' ? b : a;
        first.restoreCtrlC();
        struct sigaction now {};
        ::sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, &onCtrlCSignal);
        EXPECT_TRUE(isCtrlCPressed());
        inner.restore();
        EXPECT_TRUE(isCtrlCPressed());
        second.restoreCtrlC();
        ::sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, &hostHandler);
        EXPECT_FALSE(isCtrlCPressed());
    }
    ::sigaction(SIGINT, &saved, nullptr);
}

TEST(RunControl, StopRequestsReachPeers) {
    RunControl a, b, c;
    a.setPeers({&b, &c});
    EXPECT_FALSE(a.isStopRequested());
    c.requestStop(1);
    EXPECT_TRUE(a.isStopRequested());
    EXPECT_FALSE(b.isStopRequested());
    c.requestStop(0);
    a.requestStop(1);
    EXPECT_TRUE(a.isStopRequested());
}

TEST(RunControl, PhaseLinesAndTimes) {
    SolverLogger logger;
    attachLogChannel(logger);
    MessageChannel& channel = getMessageChannel(logger.channelIndex());
    channel.setConsole(0);
    Collected got;
    channel.setCallback(collect, &got);

    RunControl control;
    control.logPhaseStart(logger, "Presolver");
    control.logPhaseEnd(logger, "Presolver");
    ASSERT_EQ(got.lines.size(), 3u);
    EXPECT_EQ(got.lines[0], "Presolver started.\n");
    EXPECT_TRUE(std::regex_match(got.lines[1], std::regex(R"(Presolver terminated\. Time : [0-9.e+-]+s\n)")))
        << got.lines[1];
    EXPECT_EQ(got.lines[2], "\n");
    EXPECT_GE(control.presolverTime(), 0.0);

    // "Solver" lines carry the optimizer name; empty name gives a bare line.
    got.lines.clear();
    control.logPhaseStart(logger, "Solver");
    control.logPhaseEnd(logger, "Solver");
    EXPECT_EQ(got.lines[0], " started.\n");
    EXPECT_EQ(got.lines[1].rfind(" terminated. Time : ", 0), 0u);
    control.setOptimizerName("Dual simplex");
    got.lines.clear();
    control.logPhaseStart(logger, "Solver");
    EXPECT_EQ(got.lines[0], "Dual simplex started.\n");

    // Unknown phases give no time and no line; with logging off times are still kept.
    got.lines.clear();
    control.logPhaseEnd(logger, "Other");
    EXPECT_TRUE(got.lines.empty());
    control.setLogging(false);
    control.logPhaseStart(logger, "IIS");
    ::usleep(2000);
    control.logPhaseEnd(logger, "IIS");
    EXPECT_TRUE(got.lines.empty());
    EXPECT_GT(control.iisTime(), 0.0);
    releaseLogChannel(logger);
}
