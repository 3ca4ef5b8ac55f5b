#pragma once
// The min-cost-flow path of the simplex flow: recognition of pure network LPs (every column
// an arc, -1 in its tail's row and +1 in its head's row; every row an equality), the module
// that solves them with the network-flow engine and writes values, duals and a basis into
// the run's result, and the completion that marks that result optimal.
#include <memory>

#include "solver/Module.h"

namespace Tarvo {

class MinCostFlowProblem;
class ParameterTable;
class ProblemData;

// Solves its network in backward (forward does nothing) and replaces the run's result with
// a slack-basis result carrying the solution. Time limit, Ctrl-C and stop requests pass
// through and leave the run's result as it was.
class MinCostFlow : public IModule {
public:
    explicit MinCostFlow(std::unique_ptr<MinCostFlowProblem> problem);
    ~MinCostFlow() override;

    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override { solve(ctx); }
    // ArgumentNullException when the run holds no problem. Result status 2 (infeasible) or 3
    // (unbounded) with the slack values; 0 with the solution written, or -1 when a basic
    // column's reduced cost exceeds "SPX/DualTolerance" or optimality was not proven.
    // "SPX/NumIters" is the solve's iteration figure + 1.
    void solve(RunContext& ctx);

    MinCostFlowProblem& problem() { return *problem_; }

private:
    std::unique_ptr<MinCostFlowProblem> problem_;
};

// The module for a pure network LP, or null. Refuses besides non-network matrices: rows
// that are not equalities within "SPX/PrimalTolerance" (or whose sides are not numbers),
// columns with a negative, infinite or not-a-number lower bound, an upper bound below it by
// more than the tolerance or a cost that is not finite, and right-hand sides that do not sum
// to 0 within 1e-6. The network keeps the model's bounds, costs and right-hand sides as they
// are. Changes nothing in the model.
std::unique_ptr<MinCostFlow> detectMinCostFlow(const ProblemData& problem, const ParameterTable& parameters);

// Completes the result the module wrote: status 0 becomes OPTIMAL with its objective filled
// (its solution-quality values come from finishResult, which measures every result with a
// solution); -1 keeps its status and gets both; other statuses stay as they are.
// ArgumentNullException when the run has no problem or no result.
void finishMinCostFlowResult(RunContext& ctx);

// The network step of the simplex flow ("EnableNetworkFlow" 1): for a pure network LP a
// module whose backward solves it and completes the result; null otherwise.
ModulePtr makeNetworkFlowStep(RunContext& ctx);

}  // namespace Tarvo
