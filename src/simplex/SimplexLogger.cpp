#include "simplex/SimplexLogger.h"

#include <atomic>
#include <iomanip>
#include <sstream>

namespace Tarvo {

namespace {
constexpr int kLinesPerHeader = 50;
std::atomic<int> gHeaderCounter{0};

// Advances the shared counter; true when a header is due before this line.
bool advanceHeaderCounter() {
    int current = gHeaderCounter.load(std::memory_order_relaxed);
    for (;;) {
        const bool due = current % kLinesPerHeader == 0;
        const int next = due ? 1 : current + 1;
        if (gHeaderCounter.compare_exchange_weak(current, next, std::memory_order_relaxed)) return due;
    }
}
}  // namespace

const char* SimplexLogger::headerLine() {
    return "    Iteration       Objective       Dual Inf.     Primal Inf.     Time";
}

int SimplexLogger::headerCounter() { return gHeaderCounter.load(std::memory_order_relaxed); }

void SimplexLogger::resetHeaderCounter() { gHeaderCounter.store(0, std::memory_order_relaxed); }

void SimplexLogger::logIteration(int iteration, double objective, double dualInfeasibility,
                                 double primalInfeasibility, double seconds,
                                 const std::string& suffix) {
    if (muted()) return;
    if (advanceHeaderCounter()) {
        writeLine("");
        writeLine(headerLine());
    }
    std::ostringstream line;
    line << std::setw(13) << iteration;
    line << std::scientific << std::setprecision(5) << std::setw(16) << objective;
    line << std::setprecision(4) << std::setw(16) << dualInfeasibility << std::setw(16)
         << primalInfeasibility;
    line << std::setprecision(2) << "   " << std::fixed << std::setw(6) << seconds << "s";
    line << "    " << suffix;
    writeLine(line.str());
}

std::shared_ptr<std::string> formatPushCounts(int primalPushes, int dualPushes) {
    return std::make_shared<std::string>("pushes: P(" + std::to_string(primalPushes) + ") D(" +
                                         std::to_string(dualPushes) + ")");
}

std::shared_ptr<std::string> formatBlockProgress(int count, int done) {
    std::ostringstream text;
    text << "optimizing a block (" << std::fixed << std::setprecision(1)
         << double(done) / double(int64_t(count) + 1) * 100.0 << "%)";
    return std::make_shared<std::string>(text.str());
}

std::shared_ptr<std::string> formatColumnGenerationPass(int pass) {
    return std::make_shared<std::string>("CG pass " + std::to_string(pass));
}

}  // namespace Tarvo
