#pragma once
// Crash-and-solve stages of the two branches of the automatic simplex flow: on a large model
// without a solution, the penalty crash, a judgement of its point, a basis built around it, a
// restricted problem without the columns at a bound solved by simplex, and the restricted
// solution mapped back into the run's result with status 0 for the following stages.
#include <cstdint>
#include <functional>

#include "simplex/RestrictedProblem.h"
#include "solver/Module.h"

namespace Tarvo {

class MarkedIndexSet;

// The presolve module a composite runs on its restricted problem; an empty factory runs none.
using RestrictedPresolveFactory = std::function<ModulePtr(const ParameterTable&)>;

enum class CrashBranch { Primal, Dual };

// Measures of the crash point against the bounds of all n + m variables.
struct CrashPointMeasures {
    double primalInfeasibility = 0.0;  // O
    double dualInfeasibility = 0.0;    // D (primal branch only)
    int64_t inside = 0;                // B: strictly inside both bounds
    int64_t outside = 0;               // Z: beyond a bound
    int64_t free = 0;                  // F
};

// The judgement of the crash point: true when the stage gives up (too many free variables
// unless "Method" is 0, large infeasibility, too many variables inside their bounds, or much
// worse than the slack point's infeasibility).
bool crashPointIsPoor(const CrashPointMeasures& measures, double slackInfeasibility, int32_t n, int32_t m,
                      CrashBranch branch, const ParameterTable& params);

// The stage object of the restricted solves: forward does nothing, backward runs the stage,
// and the row selection is the one their restricted problems use.
class RestrictedSolveStage : public IModule {
public:
    void forward(RunContext&) override {}
    virtual void selectRestrictedRows(RowCandidates& candidates, const ProblemData& problem,
                                      const ModelResult& result, MarkedIndexSet& selection, int32_t cap) {
        Tarvo::selectRestrictedRows(candidates, problem, result, selection, cap);
    }
};

class CrashSolveStage : public RestrictedSolveStage {
public:
    explicit CrashSolveStage(CrashBranch branch, RestrictedPresolveFactory presolve = {})
        : branch(branch), presolve(std::move(presolve)) {}
    void backward(RunContext& ctx) override;

    CrashBranch branch;
    RestrictedPresolveFactory presolve;
};

// The two stages as the branches call them.
void runCrashPrimalSolve(RunContext& ctx, const RestrictedPresolveFactory& presolve = {});
void runCrashDualSolve(RunContext& ctx, const RestrictedPresolveFactory& presolve = {});

}  // namespace Tarvo
