#include "solver/StandInProblem.h"

#include "model/ProblemData.h"
#include "simplex/Simplex.h"

namespace Tarvo {

// The run may be gone by now (a step that ended by exception drops the run first, and the
// run's slots with it), so only the copy is freed here.
StandInProblem::~StandInProblem() = default;

bool StandInProblem::standsIn(const RunContext& ctx) const {
    return copy_ && ctx.problem && *ctx.problem == copy_.get();
}

void StandInProblem::put(RunContext& ctx, std::unique_ptr<ProblemData> copy) {
    giveBack();
    original_ = *ctx.problem;
    copy_ = std::move(copy);
    slot_ = ctx.problem;
    matrixSlot_ = ctx.matrix;
    *slot_ = copy_.get();
    if (matrixSlot_) matrixSlot_->reset();
}

void StandInProblem::giveBack() {
    // A copy that a later stage took out of the slot stays alive until this object ends.
    if (!copy_ || !slot_ || *slot_ != copy_.get()) return;
    *slot_ = original_;
    if (matrixSlot_) matrixSlot_->reset();
    copy_.reset();
    original_ = nullptr;
    slot_ = nullptr;
    matrixSlot_ = nullptr;
}

}  // namespace Tarvo
