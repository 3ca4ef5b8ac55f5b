// Ctrl-C and the time limit during presolve: the presolve stage ends at once with the
// limit's code (it used to run to its end before the first check), and the model is left as
// it was.
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiFixture.h"
#include "core/Exceptions.h"
#include "core/RunControl.h"
#include "core/RunStop.h"

using namespace Tarvo;

namespace {

// The lines of a solve's log; on "Presolver started." it presses Ctrl-C when asked, from a
// thread of its own as a user's press would come.
struct PresolveWatch {
    bool pressCtrlC = false;
    std::mutex mutex;
    std::vector<std::string> lines;

    static void onLine(const char* line, void* data) {
        auto& watch = *static_cast<PresolveWatch*>(data);
        std::string text = line ? line : "";
        if (!text.empty() && text.back() == '\n') text.pop_back();
        {
            std::lock_guard<std::mutex> lock(watch.mutex);
            watch.lines.push_back(text);
        }
        if (watch.pressCtrlC && text == "Presolver started.") std::thread([] { ::raise(SIGINT); }).join();
    }
    bool saw(const std::string& start) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0) return true;
        return false;
    }
};

// The model of one dense row: min c.x, sum x >= 1, 0 <= x <= 10, 200000 columns.
void loadDenseRow(Tvx_Mdl* model) {
    constexpr int n = 200000;
    std::vector<int> starts(n + 1), rows(n, 0);
    std::vector<double> values(n, 1.0), lower(n, 0.0), upper(n, 10.0), cost(n);
    for (int j = 0; j < n; ++j) {
        starts[size_t(j)] = j;
        cost[size_t(j)] = 1.0 + (j * 7919 % 1000) / 1000.0;
    }
    starts[n] = n;
    const double rowLower = 1.0, rowUpper = 1e20;
    ASSERT_EQ(Tvx_loadModel(model, n, 1, starts.data(), rows.data(), values.data(), lower.data(), upper.data(),
                            cost.data(), nullptr, 0, 1, &rowLower, &rowUpper, nullptr, nullptr),
              0);
}

}  // namespace

class PresolveStop : public apitest::ApiTest {};

TEST_F(PresolveStop, CtrlCAndTimeLimitEndThePresolveStage) {
    struct Case {
        const char* what;
        bool ctrlC;
        double maxTime;
        int code;
    };
    const Case cases[] = {
        {"Ctrl-C as presolve starts", true, 0.0, -9002},
        {"a time limit that presolve outlasts", false, 1e-6, -9001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tvx_Mdl* m = nullptr;
        ASSERT_EQ(Tvx_createMdl(&m), 0);
        Tvx_setLogToConsole(m, 0);
        loadDenseRow(m);
        ASSERT_EQ(Tvx_setIntParam(m, "NumThreads", 1), 0);
        if (c.maxTime > 0) {
            ASSERT_EQ(Tvx_setRealParam(m, "MaxTime", c.maxTime), 0);
        }
        PresolveWatch watch;
        watch.pressCtrlC = c.ctrlC;
        Tvx_setLogCallback(m, &PresolveWatch::onLine, &watch);
        EXPECT_EQ(Tvx_solveProb(m), c.code);
        EXPECT_TRUE(watch.saw("Presolver started."));
        EXPECT_FALSE(watch.saw("Presolver terminated.")) << "presolve ran to its end before the check";
        EXPECT_FALSE(isCtrlCPressed());
        EXPECT_EQ(Tvx_getNumCols(m), 200000);
        EXPECT_EQ(Tvx_getNumRows(m), 1);
        Tvx_freeMdl(&m);
    }
}

// Loops poll through the run installed for their thread: a peer's finish, the time limit,
// Ctrl-C; without a run only Ctrl-C counts, and work below one step does not look at all.
TEST(RunStopPolling, RequestsOfTheInstalledRun) {
    RunControl control;
    EXPECT_NO_THROW(RunStop::poll());
    {
        const RunStop stop(&control, 1e100);
        EXPECT_NO_THROW(RunStop::poll());
        control.requestStop(1);
        EXPECT_THROW(RunStop::poll(), ConOptimizationTeminationException);
        control.requestStop(0);
        {
            const RunStop inner(&control, 0.0);
            EXPECT_THROW(RunStop::poll(), TimeLimitException);
            EXPECT_NO_THROW(RunStop::count(10));  // one step is 2^16 units of work
            EXPECT_THROW(RunStop::count(int64_t(1) << 16), TimeLimitException);
        }
        EXPECT_NO_THROW(RunStop::poll());  // the outer run is back
    }
    control.requestStop(1);
    EXPECT_NO_THROW(RunStop::poll());  // no run installed on this thread
}
