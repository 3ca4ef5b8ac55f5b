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
// Depth of the file reads and forward presolve steps running on this thread.
thread_local int tReading = 0;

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

namespace {

enum class Request { None, PeerFinished, TimeLimit, CtrlC };

Request pendingRequest() {
    if (const RunControl* control = tRun.control) {
        if (control->isStopRequested()) return Request::PeerFinished;
        if (control->elapsedSeconds() >= tRun.maxTime) return Request::TimeLimit;
    }
    return isCtrlCPressed() ? Request::CtrlC : Request::None;
}

}  // namespace

bool RunStop::requested() { return pendingRequest() != Request::None; }

void RunStop::poll() {
    tRun.work = 0;
    switch (pendingRequest()) {
        case Request::PeerFinished: throw ConOptimizationTeminationException();
        case Request::TimeLimit: throw TimeLimitException();
        case Request::CtrlC: throw CtrlCException();
        case Request::None: break;
    }
}

void RunStop::count(int64_t work) {
    tRun.work += work;
    if (tRun.work >= kWorkPerPoll) poll();
}

void RunStop::countWhileReading(int64_t work) {
    if (tReading > 0) count(work);
}

RunStop::Reading::Reading() { ++tReading; }

RunStop::Reading::~Reading() { --tReading; }

RunStop::Presolving::Presolving() { ++tReading; }

RunStop::Presolving::~Presolving() { --tReading; }

}  // namespace Tarvo
