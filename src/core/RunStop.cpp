#include "core/RunStop.h"

#include "core/Exceptions.h"
#include "core/RunControl.h"

namespace Tarvo {
namespace {

// Entries visited between two polls: a few milliseconds of work.
constexpr int64_t kWorkPerPoll = 1 << 16;

struct ThreadRun {
    const RunControl* control = nullptr;
    double maxTime = 1e100;
    int64_t work = 0;
};
thread_local ThreadRun tRun;

}  // namespace

RunStop::RunStop(const RunControl* control, double maxTime)
    : previousControl_(tRun.control), previousMaxTime_(tRun.maxTime) {
    tRun.control = control;
    tRun.maxTime = maxTime;
}

RunStop::~RunStop() {
    tRun.control = previousControl_;
    tRun.maxTime = previousMaxTime_;
}

void RunStop::poll() {
    tRun.work = 0;
    if (const RunControl* control = tRun.control) {
        if (control->isStopRequested()) throw ConOptimizationTeminationException();
        if (control->elapsedSeconds() >= tRun.maxTime) throw TimeLimitException();
    }
    if (isCtrlCPressed()) throw CtrlCException();
}

void RunStop::count(int64_t work) {
    tRun.work += work;
    if (tRun.work >= kWorkPerPoll) poll();
}

}  // namespace Tarvo
