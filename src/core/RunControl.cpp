#include "core/RunControl.h"

#include <unistd.h>

#include <algorithm>
#include <locale>
#include <mutex>
#include <set>
#include <sstream>

#include "core/platform/Platform.h"

namespace Tarvo {
namespace {

// Presses are counted for the whole process; each solve remembers the count at its start and
// hears the presses beyond it. Written by the signal handler, read by every polling thread.
std::atomic<int64_t> gPresses{0};
// Presses up to this count are forgotten (resetCtrlCCount, and the end of the last solve).
std::atomic<int64_t> gForgotten{0};
// The start of the oldest solve that still runs, kNoSolve when none does: the handler's test
// for a second press, and what a thread without a solve of its own hears.
constexpr int64_t kNoSolve = INT64_MAX;
std::atomic<int64_t> gOldestStart{kNoSolve};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the handler needs lock-free counters");

// The press count from which the solve on this thread hears presses; -1: no solve.
thread_local int64_t tStart = -1;

// Async-signal-safe output: write(2) of a text and of a small decimal.
void writeText(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    while (n > 0) {
        ssize_t done = ::write(STDERR_FILENO, text, n);
        if (done <= 0) return;
        text += done;
        n -= size_t(done);
    }
}

void writeDecimal(int64_t value) {
    char digits[24];
    int pos = sizeof digits - 1;
    digits[pos] = '\0';
    uint64_t v = value < 0 ? 0u : uint64_t(value);
    do {
        digits[--pos] = char('0' + v % 10);
        v /= 10;
    } while (v && pos > 0);
    writeText(digits + pos);
}

// The first press a solve starting at `start` hears: none made before it, none forgotten.
int64_t heardFrom(int64_t start) { return std::max(start, gForgotten.load(std::memory_order_relaxed)); }

}  // namespace

bool isCtrlCPressed() {
    int64_t start = tStart;
    if (start < 0) {
        start = gOldestStart.load(std::memory_order_relaxed);
        if (start == kNoSolve) start = 0;
    }
    return gPresses.load(std::memory_order_relaxed) > heardFrom(start);
}

void resetCtrlCCount() { gForgotten.store(gPresses.load(std::memory_order_relaxed), std::memory_order_relaxed); }

void onCtrlCSignal(int) {
    const int64_t before = gPresses.fetch_add(1, std::memory_order_relaxed);
    const int64_t oldest = gOldestStart.load(std::memory_order_relaxed);
    // A solve that an earlier press reached still runs: it did not stop, and this press ends
    // the process.
    if (oldest != kNoSolve && heardFrom(oldest) < before) {
        writeDecimal(before - heardFrom(oldest) + 1);
        writeText(" CTRL-C signals captured.\nNow exiting..s.");
        ::_exit(1);
    }
    writeText("CTRL-C signal captured.\n");
    writeText("To force terminating the solver, please issue 1 more CTRL-C signal.\n");
}

int64_t ctrlCStartOfThisThread() { return tStart; }

CtrlCListening::CtrlCListening(int64_t start) : previous_(tStart) { tStart = start; }

CtrlCListening::~CtrlCListening() { tStart = previous_; }

namespace {

// The handler is installed once for the whole process while any guard holds it: solves on
// several threads at once share it, and the handler that was in force before the first of
// them comes back when the last one ends, in whatever order they end. The starts of the
// guards held give the oldest solve that runs.
std::mutex gGuardMutex;
int gGuardsHeld = 0;
std::multiset<int64_t> gStarts;
struct sigaction gHostAction {};

void publishOldestStart() {
    gOldestStart.store(gStarts.empty() ? kNoSolve : *gStarts.begin(), std::memory_order_relaxed);
}

}  // namespace

void CtrlCHandler::install() {
    if (nesting_ == 0) {
        std::lock_guard<std::mutex> lock(gGuardMutex);
        const bool startsThread = tStart < 0;
        const int64_t start = startsThread ? gPresses.load(std::memory_order_relaxed) : tStart;
        gStarts.insert(start);
        if (gGuardsHeld++ == 0) {
            struct sigaction action {};
            action.sa_handler = onCtrlCSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(SIGINT, &action, &gHostAction);
        }
        publishOldestStart();
        start_ = start;
        startsThread_ = startsThread;
        if (startsThread) tStart = start;
    }
    ++nesting_;
}

bool CtrlCHandler::restore() {
    // A restore without its install has nothing to give back.
    if (nesting_ <= 0) return false;
    if (--nesting_ > 0) return false;
    std::lock_guard<std::mutex> lock(gGuardMutex);
    gStarts.erase(gStarts.find(start_));
    publishOldestStart();
    if (startsThread_ && tStart == start_) tStart = -1;
    startsThread_ = false;
    if (--gGuardsHeld > 0) return false;
    ::sigaction(SIGINT, &gHostAction, nullptr);
    // No solve runs now: the presses made are forgotten.
    resetCtrlCCount();
    return true;
}

RunControl::RunControl() : creationTicks_(platform::tickCount()) {}

void RunControl::restartClock() { creationTicks_ = platform::tickCount(); }

double RunControl::elapsedSeconds() const { return platform::secondsSince(creationTicks_); }

bool RunControl::isStopRequested() const {
    for (const RunControl* peer : peers_)
        if (peer && peer->stop_.load(std::memory_order_acquire)) return true;
    return stop_.load(std::memory_order_acquire) != 0;
}

void RunControl::logPhaseStart(SolverLogger& logger, const std::string& phase) {
    const std::string& name = phase == "Solver" ? optimizerName_ : phase;
    if (logging_) logger.writeLine(name + " started.");
    phaseStartTicks_ = platform::tickCount();
    setCrossoverFinished(false);
}

void RunControl::logPhaseEnd(SolverLogger& logger, const std::string& phase, double) {
    const double seconds = platform::secondsSince(phaseStartTicks_);
    std::string name = phase;
    if (phase == "Presolver") presolverTime_ = seconds;
    else if (phase == "Solver") {
        solverTime_ = seconds;
        name = optimizerName_;
    } else if (phase == "IIS") iisTime_ = seconds;
    else if (phase != "Reformulator") return;
    if (!logging_) return;
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << name << " terminated. Time : " << seconds << "s";
    logger.writeLine(line.str());
    logger.writeLine("");
}

}  // namespace Tarvo
