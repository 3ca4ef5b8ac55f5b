#pragma once
// A changed copy of the run's problem standing in for it between a module's forward and
// backward, so that the problem the run held is never written to.
#include <memory>

#include "solver/Module.h"

namespace Tarvo {

class ProblemData;

// Owns the copy while it stands in the run's problem slot. put() swaps the copy in,
// giveBack() swaps the run's problem back. The matrix operator, built from whichever problem
// stands in the slot, is dropped at each swap. A step that ends by exception between the two
// drops the run with its slot (the caller's problem was never written to); the destructor
// then only frees the copy and never touches the run, which may be gone already.
class StandInProblem {
public:
    StandInProblem() = default;
    StandInProblem(const StandInProblem&) = delete;
    StandInProblem& operator=(const StandInProblem&) = delete;
    ~StandInProblem();

    // True while the copy stands in the slot of this run.
    bool standsIn(const RunContext& ctx) const;
    // The copy standing in, or null.
    ProblemData* copy() const { return copy_.get(); }
    // Puts `copy` into the run's problem slot in place of the problem there (which the run
    // keeps owning). An earlier copy of this object must have been given back.
    void put(RunContext& ctx, std::unique_ptr<ProblemData> copy);
    // Puts the run's own problem back and frees the copy when the copy still stands in the
    // slot; otherwise does nothing.
    void giveBack();

private:
    ProblemData* original_ = nullptr;  // not owned
    std::unique_ptr<ProblemData> copy_;
    ProblemData** slot_ = nullptr;
    SimplexMatrixSlot* matrixSlot_ = nullptr;
};

}  // namespace Tarvo
