#pragma once
// What the creator of a run context owns for the length of one run.
#include <memory>

#include "solver/RunContext.h"

namespace Tarvo {

// The run-local problem slot, the work space and the matrix and factor slots, and the run
// context that points to them and to the caller's result, snapshot, run control and logger.
// The solve driver, the IIS driver and every concurrent or per-block run build one each.
class RunObjects {
public:
    RunObjects(ProblemData* problem, ResultSlot& result, ParameterTable& snapshot, RunControl& control,
               SolverLogger& logger);
    RunObjects(const RunObjects&) = delete;
    RunObjects& operator=(const RunObjects&) = delete;
    // The work space goes first, then the matrix operator and the basis factor.
    ~RunObjects();

    RunContext& context() { return context_; }
    // True when the problem slot holds the problem the run was given: every transforming
    // stage that ran has put its predecessor back.
    bool problemRestored() const { return problemSlot_ == original_; }

private:
    ProblemData* const original_;
    ProblemData* problemSlot_;
    BasisFactorSlot factor_;
    SimplexMatrixSlot matrix_;
    std::unique_ptr<SolveStatistics> statistics_;
    RunContext context_;
};

}  // namespace Tarvo
