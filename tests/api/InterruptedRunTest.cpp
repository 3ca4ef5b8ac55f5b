// Runs that end early: a read of an SDPA file stopped by Ctrl-C, and the summary of a solve
// that ended without a result.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

#include "ApiFixture.h"
#include "core/RunControl.h"

namespace {

using apitest::ApiTest;

// The max-cut relaxation of a cycle of n nodes in SDPA form.
std::string cycleSdpa(int n) {
    std::string text = std::to_string(n) + "\n1\n" + std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) text += "1 ";
    text += "\n";
    for (int i = 1; i <= n; ++i) {
        const int next = i % n + 1;
        text += "0 1 " + std::to_string(std::min(i, next)) + " " + std::to_string(std::max(i, next)) + " -0.25\n";
        text += std::to_string(i) + " 1 " + std::to_string(i) + " " + std::to_string(i) + " 1\n";
    }
    return text;
}

std::string writeFile(const std::string& name, const std::string& text) {
    static const ProcessScratchDir dir("tarvex_interrupted_run_");
    const std::string path = (dir.path() / name).string();
    std::ofstream(path) << text;
    return path;
}

using InterruptedRun = ApiTest;

// A press while an SDPA file is read (here made while a solve on this thread listens, so that
// the read, part of that solve, still hears it) ends the read with the interrupt code and
// leaves no model; the next read, without a press, reads the file.
TEST_F(InterruptedRun, CtrlCEndsAnSdpaRead) {
    const std::string file = writeFile("cycle.dat-s", cycleSdpa(30));
    Tarvo::RunControl otherSolve;
    otherSolve.installCtrlC();
    ::raise(SIGINT);
    EXPECT_EQ(Tvx_readProb(model, file.c_str()), -9002);
    EXPECT_EQ(Tvx_getNumCols(model), 0);
    EXPECT_EQ(Tvx_getNumRows(model), 0);
    otherSolve.restoreCtrlC();
    ASSERT_EQ(Tvx_readProb(model, file.c_str()), 0);
    EXPECT_EQ(Tvx_getNumRows(model), 30);
    EXPECT_EQ(Tvx_getNumCols(model), 900);
}

// A log callback that presses Ctrl-C once, 50 ms after the first iteration line of a solve.
struct PressAtFirstIteration {
    std::string* log;
    bool pressed = false;
};

void pressAtFirstIteration(const char* line, void* data) {
    auto* press = static_cast<PressAtFirstIteration*>(data);
    press->log->append(line);
    if (press->pressed || std::strncmp(line, "    1 ", 6) != 0) return;
    press->pressed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Tarvo::onCtrlCSignal(SIGINT);
}

// The summary of a run that Ctrl-C ended reports the time the run took, not 0, and the
// optimizer that ran.
TEST_F(InterruptedRun, SummaryOfARunWithoutResultGivesItsTime) {
    const std::string file = writeFile("cycle120.dat-s", cycleSdpa(120));
    ASSERT_EQ(Tvx_readProb(model, file.c_str()), 0);
    PressAtFirstIteration press{&log};
    Tvx_setLogCallback(model, pressAtFirstIteration, &press);
    ASSERT_EQ(Tvx_solveProb(model), -9002);
    Tarvo::resetCtrlCCount();
    ASSERT_TRUE(press.pressed);
    log.clear();
    Tvx_displayResults(model);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(log, found, std::regex(" - Total time         : ([0-9.]+)s"))) << log;
    EXPECT_GE(std::stod(found[1]), 0.05) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(" - Optimizer used     : [A-Z][a-z]"))) << log;
    // An edit drops what the run left: the summary is that of a model never solved.
    Tvx_setObjOffset(model, 1.0);
    log.clear();
    Tvx_displayResults(model);
    EXPECT_NE(log.find(" - Total time         : 0.000s"), std::string::npos) << log;
    EXPECT_NE(log.find(" - Optimizer used     : none\n"), std::string::npos) << log;
}

}  // namespace
