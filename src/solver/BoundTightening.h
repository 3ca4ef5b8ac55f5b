#pragma once
// Primal bound tightening: shrinks the column boxes by activity propagation over the rows,
// then loosens every tightened bound by a safety margin.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/Module.h"
#include "solver/StandInProblem.h"

namespace Tarvo {

class ProblemData;

// Forward puts a copy of the run's problem with tightened column bounds into the run (the
// problem it held is never changed, so a limit or stop between forward and backward leaves
// it as it was, and the run gets it back when the module ends); backward puts that problem
// back. A propagation that proves the model
// infeasible sets the result status 2.
class PresolveTightenPrimalBounds : public IModule {
public:
    PresolveTightenPrimalBounds();
    ~PresolveTightenPrimalBounds() override;
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    std::vector<double> savedLower;  // column bounds before the last forward
    std::vector<double> savedUpper;
    int32_t changedCount = 0;        // bound sides left tighter, summed over every forward
    // False for a run whose status no presolve step may decide ("Presolve" 0): bounds that
    // cross leave the model as it was, for the solve to decide.
    bool claimsStatus = true;

private:
    StandInProblem working_;  // the tightened copy the run holds meanwhile
};

}  // namespace Tarvo
