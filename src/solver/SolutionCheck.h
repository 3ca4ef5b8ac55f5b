#pragma once
// The last word on an OPTIMAL linear-program result: primal and dual infeasibility and the
// duality gap measured on the model the run was given, from the column values and row duals
// alone (row activities and reduced costs are recomputed, nothing the engines measured is
// trusted). A flow or the solve driver refuses OPTIMAL for a result that fails it.
#include <optional>
#include <string>

namespace Tarvo {

class ModelResult;
class ParameterTable;
struct SolutionQuality;
class ProblemData;
class SolverLogger;

struct LpSolutionCheck {
    // Largest violation of a column bound or a row side by the values, each relative to
    // 1 + the size of the bound (rows: of the side or of the largest term of the activity).
    double primalInfeasibility = 0.0;
    // Largest dual value of the wrong sign for the bounds the entry has (a reduced cost or row
    // dual that pushes against an infinite bound), relative to 1 + the size of the costs.
    double dualInfeasibility = 0.0;
    // |primal - dual objective| / (1 + |primal| + |dual|); the dual objective takes every
    // dual value at the bound its sign chooses (at the value itself where that bound is
    // infinite, the wrong sign being counted as dual infeasibility).
    double relativeGap = 0.0;

    // Within "SPX/PrimalTolerance", "SPX/DualTolerance" and the larger of the two for the gap.
    bool passes(const ParameterTable& params) const;
    // "primal infeasibility 1.2e-03, dual infeasibility 0.0e+00, relative gap 4.5e-02".
    std::string describe() const;
};

// Measures the primal part of `result` (the column values) and its row duals against
// `problem` (minimisation form, as the problem data holds it). Both must have the same shape.
// With `residuals`, the same pass over the matrix raises the column and row figures of the
// result's computeViolationStats there (ModelResult::addColumnResiduals, addRowResiduals);
// InvalidOperationException for a result without the model's shape.
LpSolutionCheck checkLpSolution(const ProblemData& problem, const ModelResult& result,
                                SolutionQuality* residuals = nullptr);

// For an OPTIMAL result of a linear model: true when it passes the check; otherwise writes
// "Solution check failed on the original model: <describe()>." through the logger and answers
// false. Any other status or model type passes unchecked. With `residuals`, those figures of
// checkLpSolution are put there for a checked result with the model's shape (it is left as it
// was otherwise), for finishResult.
bool optimalResultPassesCheck(const ProblemData& problem, const ModelResult& result, const ParameterTable& params,
                              SolverLogger& logger, std::optional<SolutionQuality>* residuals = nullptr);

}  // namespace Tarvo
