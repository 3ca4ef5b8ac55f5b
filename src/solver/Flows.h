#pragma once
// The flows the solve driver dispatches to. Each flow's stages join it with the algorithms
// it chains.
#include "core/Exceptions.h"
#include "solver/BaseFlow.h"
#include "solver/InteriorConicFlow.h"  // second-order cone programs
#include "solver/InteriorLpFlow.h"  // linear programs by the interior-point method ("Method" 2)
#include "solver/InteriorQpFlow.h"  // convex quadratic programs by the interior-point method
#include "solver/InteriorSdpFlow.h"  // semidefinite programs by the interior-point method
#include "solver/SimplexFlow.h"  // linear programs by primal or dual simplex ("Method" 0, 1 or -2)

namespace Tarvo {

// Models with quadratic constraints, reformulated into conic form ("Reformulator" phase).
// The conic solve of the rewritten model is not joined yet: a run that rewrites ends with the
// line kInteriorHookStopLine and ErrorException (-1), the run's problem as it came; one that
// cannot rewrite prints "Reformulation Failed!" first.
class InteriorFlowQcpBase : public BaseFlow {
public:
    explicit InteriorFlowQcpBase(std::string name) : BaseFlow(std::move(name)) {}
    void backward(RunContext& ctx) override;
    // The model summary with the range of the quadratic-constraint coefficients.
    void printModelSummary(RunContext& ctx, const std::string& suffix) override;
    void installPresolver(int) override { throw ErrorException(); }

    ReformulatorQCP reformulator;
};

class InteriorFlowQcpIps : public InteriorFlowQcpBase {
public:
    InteriorFlowQcpIps() : InteriorFlowQcpBase("Interior point method") {}
    // "IPM/Method" 0 and the optimizer name.
    void configure(RunContext& ctx) override;
};

// Mixed-integer models, handed to the mixed-integer plug-in: the base prints the model summary
// with the count of integer columns; these flows have no presolver.
class MilpFlowBase : public BaseFlow {
public:
    explicit MilpFlowBase(std::string name) : BaseFlow(std::move(name)) {}
    // "Model summary." with sizes, integer columns and the bound and objective ranges.
    void printModelSummary(RunContext& ctx, const std::string& suffix) override;
};

// Branch-and-cut through the plug-in; leaves status, values and outcome code in the result
// (the solve driver turns a limit's outcome code into its exception).
class MilpFlowBB : public MilpFlowBase {
public:
    MilpFlowBB() : MilpFlowBase("Branch-and-cut method") {}
    void configure(RunContext& ctx) override;
    void backward(RunContext& ctx) override;
};

// An irreducible infeasible subsystem of a mixed-integer model through the plug-in; leaves the
// marks in the basis codes of the run's result.
class MilpFlowIIS : public MilpFlowBase {
public:
    MilpFlowIIS() : MilpFlowBase("IIS method") {}
    void configure(RunContext& ctx) override;
    void backward(RunContext& ctx) override;
};

// Irreducible infeasible subsystems of linear programs: its backward step is the IIS search,
// which leaves the marks in the basis codes of the run's result.
class LpFlowIIS : public BaseFlow {
public:
    LpFlowIIS() : BaseFlow("IIS method") {}
    // The run control reports the flow's phase under the flow's name.
    void configure(RunContext& ctx) override;
    void backward(RunContext& ctx) override;
};

// The automatic choice for linear programs ("Method" -1): known instances go to the simplex or
// the interior-point flow, large models with more than one thread to the race of both, the
// rest to the simplex flow.
class AutoConcurrentOptimization : public BaseFlow {
public:
    AutoConcurrentOptimization() : BaseFlow("AutoConcurrentOptimization") {}
    void backward(RunContext& ctx) override;
};

}  // namespace Tarvo
