#include "simplex/KernelProfile.h"

#include <cstdio>


namespace Tarvo {

KernelProfile::KernelProfile() : firstCycle_(platform::cycleCount()), firstTick_(platform::tickCount()) {}

void KernelProfile::beginSolve() {
    if (depth_++ == 0) solveStart_ = platform::cycleCount();
}

void KernelProfile::endSolve() {
    if (depth_ > 0 && --depth_ == 0) solveCycles_ += platform::cycleCount() - solveStart_;
}

double KernelProfile::secondsPerCycle() const {
    const uint64_t cycles = platform::cycleCount() - firstCycle_;
    const double seconds = double(platform::tickCount() - firstTick_) / platform::kTicksPerSecond;
    return cycles > 0 ? seconds / double(cycles) : 0.0;
}

double KernelProfile::seconds(Kernel k) const { return double(cycles_[int(k)]) * secondsPerCycle(); }

double KernelProfile::solveSeconds() const { return double(solveCycles_) * secondsPerCycle(); }

const char* KernelProfile::name(Kernel k) {
    static const char* const names[kKernels] = {"pricing", "pivot row", "ratio test", "FTRAN",
                                                "BTRAN",   "values",    "update",     "refactor"};
    return names[int(k)];
}

std::vector<std::string> KernelProfile::lines() const {
    const double scale = secondsPerCycle();
    const double total = double(solveCycles_) * scale;
    std::vector<std::string> out;
    char line[128];
    std::snprintf(line, sizeof line, "%-12s %10s %10s %7s", "kernel", "calls", "seconds", "share");
    out.emplace_back(line);
    double timed = 0.0;
    for (int k = 0; k < kKernels; ++k) {
        const double s = double(cycles_[k]) * scale;
        timed += s;
        std::snprintf(line, sizeof line, "%-12s %10lld %10.4f %6.1f%%", name(Kernel(k)), (long long)calls_[k], s,
                      total > 0.0 ? 100.0 * s / total : 0.0);
        out.emplace_back(line);
    }
    const double rest = total > timed ? total - timed : 0.0;
    std::snprintf(line, sizeof line, "%-12s %10s %10.4f %6.1f%%", "rest", "", rest, total > 0.0 ? 100.0 * rest / total : 0.0);
    out.emplace_back(line);
    std::snprintf(line, sizeof line, "%-12s %10s %10.4f", "engines", "", total);
    out.emplace_back(line);
    return out;
}

}  // namespace Tarvo
