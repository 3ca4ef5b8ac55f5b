// Races of the real flows: the simplex flow against the interior LP flow on a large model
// through the interface, and the limits (Ctrl-C, time, iterations) hit during the driver's
// race and during the crossover race inside the interior flow. Every optimizer stops, the
// limit's code comes back and the problem data and parameters are those from before.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiFixture.h"
#include "api/Model.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "io/MpsProblemData.h"
#include "model/ModelResult.h"
#include "model/ParameterSet.h"
#include "model/ProblemData.h"
#include "solver/ConcurrentOptimizer.h"
#include "solver/DriverSupport.h"
#include "solver/RunObjects.h"

using namespace Tarvo;

namespace {

constexpr int kIterationLimit = -9000;
constexpr int kTimeLimit = -9001;
constexpr int kCtrlC = -9002;

template <typename T>
bool sameArray(const T* a, const T* b, size_t count) {
    return count == 0 || std::memcmp(a, b, sizeof(T) * count) == 0;
}

// The problem data a run must leave as it found it, compared bit for bit.
void expectSameProblem(const ProblemData& before, const ProblemData& after) {
    ASSERT_EQ(before.numColumns(), after.numColumns());
    ASSERT_EQ(before.numRows(), after.numRows());
    ASSERT_EQ(before.numNonzeros(), after.numNonzeros());
    const size_t nm = size_t(before.numColumns()) + size_t(before.numRows());
    const size_t nz = size_t(before.numNonzeros());
    EXPECT_TRUE(sameArray(before.lower(), after.lower(), nm));
    EXPECT_TRUE(sameArray(before.upper(), after.upper(), nm));
    EXPECT_TRUE(sameArray(before.objective(), after.objective(), nm));
    EXPECT_TRUE(sameArray(before.values(), after.values(), nz));
    EXPECT_TRUE(sameArray(before.rowIndices(), after.rowIndices(), nz));
    EXPECT_TRUE(sameArray(before.columnStarts(), after.columnStarts(), size_t(before.numColumns()) + 1));
    EXPECT_EQ(before.objectiveConstant, after.objectiveConstant);
    EXPECT_EQ(before.maximise, after.maximise);
}

// Every value of a parameter table, in group and key order.
struct TableValues {
    std::vector<int> ints;
    std::vector<double> reals;
    std::vector<std::string> strings;
    bool operator==(const TableValues&) const = default;
};

TableValues valuesOf(ParameterTable& table) {
    TableValues v;
    for (const IntParamDef& d : table.listAllInts()) v.ints.push_back(d.value);
    for (const RealParamDef& d : table.listAllDoubles()) v.reals.push_back(d.value);
    for (const StringParamDef& d : table.listAllStrings()) v.strings.push_back(d.value);
    return v;
}

void expectSameParameters(const ParameterSet& before, const ParameterSet& after) {
    ASSERT_EQ(before.ints().size(), after.ints().size());
    for (size_t i = 0; i < before.ints().size(); ++i)
        EXPECT_EQ(before.ints()[i].value, after.ints()[i].value) << before.ints()[i].name;
    ASSERT_EQ(before.reals().size(), after.reals().size());
    for (size_t i = 0; i < before.reals().size(); ++i)
        EXPECT_EQ(before.reals()[i].value, after.reals()[i].value) << before.reals()[i].name;
    ASSERT_EQ(before.strings().size(), after.strings().size());
    for (size_t i = 0; i < before.strings().size(); ++i)
        EXPECT_EQ(before.strings()[i].value, after.strings()[i].value) << before.strings()[i].name;
}

// Presses Ctrl-C as a user would: the signal is raised on a thread of its own, and the
// solver's interrupt handler counts it.
void pressCtrlC() {
    std::thread([] { ::raise(SIGINT); }).join();
}

// Lines that reach a log channel, from whichever thread writes them. On the first line that
// starts with `trigger` it presses Ctrl-C (`ctrlC`) or holds the writing thread until
// `holdUntil` (a stage that outlasts the time limit).
struct LogWatch {
    std::string trigger;
    bool ctrlC = false;
    std::chrono::steady_clock::time_point holdUntil{};
    std::atomic<bool> fired{false};
    std::mutex mutex;
    std::vector<std::string> lines;

    static void onLine(const char* line, void* data) {
        auto& watch = *static_cast<LogWatch*>(data);
        std::string text = line ? line : "";
        if (!text.empty() && text.back() == '\n') text.pop_back();
        {
            std::lock_guard<std::mutex> lock(watch.mutex);
            watch.lines.push_back(text);
        }
        if (watch.trigger.empty() || text.rfind(watch.trigger, 0) != 0 || watch.fired.exchange(true)) return;
        if (watch.ctrlC) pressCtrlC();
        std::this_thread::sleep_until(watch.holdUntil);
    }
    bool saw(const std::string& start) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0) return true;
        return false;
    }
};

}  // namespace

// 50000 columns in [0, 10], one row x_j >= 1 for each, column j costing 1 + j % 3: no known
// instance, large enough for the race on two threads, and presolve fixes every column at 1.
class RaceOfTheFlows : public apitest::ApiTest {};

TEST_F(RaceOfTheFlows, LargeModelThroughTheInterfaceIsRacedAndEndsAtItsOptimum) {
    constexpr int n = 50000;
    std::vector<int> starts(n + 1), rows(n);
    std::vector<double> values(n, 1.0), lower(n, 0.0), upper(n, 10.0), cost(n), rowLower(n, 1.0), rowUpper(n, 1e20);
    double optimum = 0.0;
    for (int j = 0; j < n; ++j) {
        starts[size_t(j)] = rows[size_t(j)] = j;
        cost[size_t(j)] = 1.0 + j % 3;
        optimum += cost[size_t(j)];
    }
    starts[n] = n;
    ASSERT_EQ(Tvx_loadModel(model, n, n, starts.data(), rows.data(), values.data(), lower.data(), upper.data(),
                            cost.data(), nullptr, 0, 1, rowLower.data(), rowUpper.data(), nullptr, nullptr),
              0);
    ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 2), 0);
    const std::unique_ptr<ProblemData> before = object().problem->clone();
    const ParameterSet parametersBefore = object().parameters();

    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), 1);
    double objective = 0.0;
    ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
    EXPECT_NEAR(objective, optimum, 1e-9 * optimum);
    std::vector<double> x(n);
    ASSERT_EQ(Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, x.data()), 0);
    EXPECT_EQ(std::count_if(x.begin(), x.end(), [](double v) { return std::fabs(v - 1.0) > 1e-9; }), 0);
    for (const char* line : {"Concurrent optimization started.", " - Num. threads       : 2",
                             " - Num. optimizers    : 2", "Concurrent optimization terminated."})
        EXPECT_NE(log.find(std::string(line) + "\n"), std::string::npos) << line;
    expectSameProblem(*before, *object().problem);
    expectSameParameters(parametersBefore, object().parameters());
}

// One race of the real flows on 25fv47, run as the solve driver runs a flow: the interrupt
// handler installed, the solve's logger on a channel of its own whose lines the watch sees.
struct DriverRace {
    DriverRace() : problem(readMpsProblemData(tarvexBenchFile("netlib", "25fv47.mps.gz"))), before(problem->clone()) {
        params.setGeneralInt(GenInt::NumThreads, 2);
        attachLogChannel(logger);
        logger.channel().setConsole(0);
        logger.channel().setCallback(&LogWatch::onLine, &watch);
    }
    ~DriverRace() { releaseLogChannel(logger); }

    // The code of the exception that ended the race, or 0.
    int run() {
        parametersBefore = valuesOf(params);
        InterruptGuard interrupts(control);
        RunObjects objects(problem.get(), result, params, control, logger);
        int code = 0;
        try {
            ConcurrentOptimizationDriver driver;
            runConcurrentOptimizers(driver, objects.context());
        } catch (const SolverBaseException& e) {
            code = e.code();
        }
        EXPECT_TRUE(objects.problemRestored());
        return code;
    }

    std::unique_ptr<ProblemData> problem, before;
    ParameterTable params;
    TableValues parametersBefore;
    RunControl control;
    SolverLogger logger;
    ResultSlot result;
    LogWatch watch;
};

TEST_F(RaceOfTheFlows, LimitsStopBothFlowsAndKeepTheProblemAndParameters) {
    struct Case {
        const char* what;
        int code;
        void (*setUp)(DriverRace&);
    };
    const Case cases[] = {
        {"iteration limits of both flows", kIterationLimit,
         [](DriverRace& r) {
             r.params.setIntByName("SPX/MaxIterations", 20);
             r.params.setIntByName("IPM/MaxIterations", 2);
         }},
        {"tiny time limit", kTimeLimit, [](DriverRace& r) { r.params.setDoubleByName("MaxTime", 1e-3); }},
        // Pressed from the simplex flow's thread as its presolve starts: both flows are running.
        {"Ctrl-C", kCtrlC,
         [](DriverRace& r) {
             r.watch.trigger = "Presolver started.";
             r.watch.ctrlC = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriverRace race;
        c.setUp(race);
        EXPECT_EQ(race.run(), c.code);
        EXPECT_TRUE(race.watch.saw("Concurrent optimization started."));
        EXPECT_TRUE(race.watch.saw("Concurrent optimization terminated."));
        EXPECT_FALSE(race.result) << "no winner: the solve's result stays as it was; winner "
                                  << race.control.optimizerName() << " status "
                                  << (race.result ? race.result->status : -2);
        EXPECT_FALSE(isCtrlCPressed());
        expectSameProblem(*race.before, *race.problem);
        EXPECT_TRUE(valuesOf(race.params) == race.parametersBefore);
    }
}

// The interior LP flow ("Method" 2, two threads) on adlittle: its crossover races two
// crossover solvers, and the limits are hit there.
TEST_F(RaceOfTheFlows, LimitsInTheCrossoverRaceStopItAndKeepTheModel) {
    struct Case {
        const char* what;
        int code;
        bool ctrlC;
        double maxTime;  // 0: none; else the crossover race is held past it
        int maxIterations;
    };
    const Case cases[] = {
        {"iteration limit", kIterationLimit, false, 0.0, 5},
        {"Ctrl-C", kCtrlC, true, 0.0, -1},
        {"time limit", kTimeLimit, false, 1.0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tvx_Mdl* model = nullptr;
        ASSERT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        ASSERT_EQ(Tvx_readProb(model, (tarvexBenchFile("netlib", "adlittle.mps.gz")).c_str()), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Method", 2), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 2), 0);
        if (c.maxIterations >= 0) { ASSERT_EQ(Tvx_setIntParam(model, "SPX/MaxIterations", c.maxIterations), 0); }
        if (c.maxTime > 0) { ASSERT_EQ(Tvx_setRealParam(model, "MaxTime", c.maxTime), 0); }
        LogWatch watch;
        // The interior algorithm's last line: the crossover race comes next, and its solvers
        // meet the limit at their first checks.
        watch.trigger = "Terminated.";
        watch.ctrlC = c.ctrlC;
        const auto start = std::chrono::steady_clock::now();
        if (c.maxTime > 0) watch.holdUntil = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(c.maxTime + 0.2));
        Tvx_setLogCallback(model, &LogWatch::onLine, &watch);
        // A solve builds the problem data from the model's store (when that is the model's
        // form) again: the copy is taken of such a build.
        Tarvo::Model& object = *Tarvo::toModel(model);
        if (!object.storeIsStale) { ASSERT_EQ(object.buildProblemData(), 0); }
        ASSERT_TRUE(object.problem);
        const std::unique_ptr<ProblemData> before = object.problem->clone();
        const ParameterSet parametersBefore = object.parameters();

        EXPECT_EQ(Tvx_solveProb(model), c.code);
        // A slow machine may meet the time limit in the interior algorithm already.
        if (c.maxTime == 0.0) { EXPECT_TRUE(watch.saw("Terminated.")); }
        EXPECT_FALSE(isCtrlCPressed());
        ASSERT_TRUE(object.problem);
        expectSameProblem(*before, *object.problem);
        expectSameParameters(parametersBefore, object.parameters());
        Tvx_freeMdl(&model);
    }
}
