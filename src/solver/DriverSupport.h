#pragma once
// What the solve driver and the IIS driver share: the parameter snapshot of a run, the
// interrupt guard and thread count around it, and the model's state after a failed run.
#include "core/ResultCodes.h"
#include "core/RunControl.h"

namespace Tarvo {

class Model;
class ParameterTable;

// The interrupt handler is in place exactly while the flow runs, whichever way it ends.
class InterruptGuard {
public:
    explicit InterruptGuard(RunControl& control) : control_(control) { control_.installCtrlC(); }
    ~InterruptGuard() { control_.restoreCtrlC(); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    RunControl& control_;
};

// The run's snapshot: the model's parameters with the customizer's items applied, and
// "NumThreads" below 1 replaced by the physical core count.
void makeRunSnapshot(Model& model, ParameterTable& snapshot);

// Called from a catch block: the code of the exception in flight, after the model is settled
// as a failed run leaves it (matrix copies refreshed when the store is the primary form; the
// result kept only when it carries a mixed-integer outcome). A failed check of the checking
// build writes its message to the model's log.
TvxResult settleFailedRun(Model& model, bool storeIsPrimary);

}  // namespace Tarvo
