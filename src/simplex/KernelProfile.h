#pragma once
// Time and call count of the simplex kernels of a run. Engines time a kernel only while a
// profile is attached to the run's work pool; without one a kernel pays one null test.
#include <cstdint>
#include <string>
#include <vector>

#include "core/platform/Platform.h"

namespace Tarvo {

enum class Kernel : int {
    Pricing,      // choice of the leaving row (dual) or the entering column (primal)
    PivotRow,     // row product of the basis-inverse row with the nonbasic columns
    RatioTest,
    Ftran,        // entering column (with the steepest-edge right-hand side) and bound flips
    Btran,
    Values,       // updates of duals, basic values and pricing weights
    Update,       // factor update
    Refactor,     // factorisation
    Count
};

class KernelProfile {
public:
    static constexpr int kKernels = int(Kernel::Count);

    KernelProfile();
    // Adds one call of kernel k that took the given number of cycles.
    void add(Kernel k, uint64_t cycles) {
        ++calls_[int(k)];
        cycles_[int(k)] += cycles;
    }
    // Starts or ends the time of an engine solve; the part not spent in a kernel is "rest".
    void beginSolve();
    void endSolve();
    int64_t calls(Kernel k) const { return calls_[int(k)]; }
    double seconds(Kernel k) const;
    double solveSeconds() const;
    // Table lines: kernel, calls, seconds, share of the engine time; the rest last.
    std::vector<std::string> lines() const;
    static const char* name(Kernel k);

private:
    double secondsPerCycle() const;

    int64_t calls_[kKernels] = {};
    uint64_t cycles_[kKernels] = {};
    uint64_t solveCycles_ = 0;
    uint64_t solveStart_ = 0;
    int depth_ = 0;
    uint64_t firstCycle_ = 0;
    int64_t firstTick_ = 0;
};

// Times one kernel call into the profile, if any, from construction to destruction.
class KernelTimer {
public:
    KernelTimer(KernelProfile* profile, Kernel k) : profile_(profile), kernel_(k) {
        if (profile_) start_ = platform::cycleCount();
    }
    ~KernelTimer() { stop(); }
    // Ends the timing early; later calls do nothing.
    void stop() {
        if (profile_) profile_->add(kernel_, platform::cycleCount() - start_);
        profile_ = nullptr;
    }
    KernelTimer(const KernelTimer&) = delete;
    KernelTimer& operator=(const KernelTimer&) = delete;

private:
    KernelProfile* profile_;
    Kernel kernel_;
    uint64_t start_ = 0;
};

// Times one engine solve (left by an exception as well).
class SolveTimer {
public:
    explicit SolveTimer(KernelProfile* profile) : profile_(profile) {
        if (profile_) profile_->beginSolve();
    }
    ~SolveTimer() {
        if (profile_) profile_->endSolve();
    }
    SolveTimer(const SolveTimer&) = delete;
    SolveTimer& operator=(const SolveTimer&) = delete;

private:
    KernelProfile* profile_;
};

}  // namespace Tarvo
