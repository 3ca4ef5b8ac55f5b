#include "core/RunControl.h"

#include <unistd.h>

#include <locale>
#include <mutex>
#include <sstream>

#include "core/platform/Platform.h"

namespace Tarvo {
namespace {

// Written by the signal handler, read by every polling thread.
std::atomic<int> gCtrlCPresses{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free counter");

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

void writeDecimal(int value) {
    char digits[16];
    int pos = sizeof digits - 1;
    digits[pos] = '\0';
    unsigned v = value < 0 ? 0u : unsigned(value);
    do {
        digits[--pos] = char('0' + v % 10);
        v /= 10;
    } while (v && pos > 0);
    writeText(digits + pos);
}

}  // namespace

bool isCtrlCPressed() { return gCtrlCPresses.load(std::memory_order_relaxed) > 0; }

void resetCtrlCCount() { gCtrlCPresses.store(0, std::memory_order_relaxed); }

void onCtrlCSignal(int) {
    const int n = gCtrlCPresses.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n >= 2) {
        writeDecimal(n);
        writeText(" CTRL-C signals captured.\nNow exiting..s.");
        ::_exit(1);
    }
    writeText("CTRL-C signal captured.\n");
    writeText("To force terminating the solver, please issue ");
    writeDecimal(2 - n);
    writeText(" more CTRL-C signal.\n");
}

namespace {

// The handler is installed once for the whole process while any guard holds it: solves on
// several threads at once share it, and the handler that was in force before the first of
// them comes back when the last one ends, in whatever order they end.
std::mutex gGuardMutex;
int gGuardsHeld = 0;
struct sigaction gHostAction {};

}  // namespace

void CtrlCHandler::install() {
    if (nesting_ == 0) {
        std::lock_guard<std::mutex> lock(gGuardMutex);
        if (gGuardsHeld++ == 0) {
            struct sigaction action {};
            action.sa_handler = onCtrlCSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(SIGINT, &action, &gHostAction);
            resetCtrlCCount();
        }
    }
    ++nesting_;
}

bool CtrlCHandler::restore() {
    // A restore without its install has nothing to give back.
    if (nesting_ <= 0) return false;
    if (--nesting_ > 0) return false;
    std::lock_guard<std::mutex> lock(gGuardMutex);
    if (--gGuardsHeld > 0) return false;
    ::sigaction(SIGINT, &gHostAction, nullptr);
    // A press counts for every solve that runs while it is made; none runs now.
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
    else return;
    if (!logging_) return;
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << name << " terminated. Time : " << seconds << "s";
    logger.writeLine(line.str());
    logger.writeLine("");
}

}  // namespace Tarvo
