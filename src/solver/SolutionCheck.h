#pragma once
// The last word on an OPTIMAL result of every continuous model class (linear, quadratic,
// quadratically constrained, conic, semidefinite): primal and dual infeasibility and the
// duality gap measured on the model the run was given, from the column values and row duals
// alone (row activities, reduced costs, cone and matrix memberships are recomputed, nothing
// the engines measured is trusted). The solve driver refuses OPTIMAL for a result that fails
// it; the interior LP flow falls back to the simplex method first.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tarvo {

class ModelResult;
class ParameterTable;
struct SolutionQuality;
class ProblemData;
class SolverLogger;

struct SolutionCheck {
    // Largest violation of a column bound, a row side (quadratic terms included), a cone or
    // a matrix variable's semidefiniteness by the values. Bounds and sides count as the
    // tolerance rule measures them (ToleranceRule.h: a bound relative to 1 + |bound|, a row's
    // miss beyond the rounding of its sum relative to its largest coefficient of a column that
    // moves (at most one) + |side less its fixed columns' terms|, its columns' values held
    // within their bounds widened by their range; in a model with matrix variables a row
    // relative to 1 + |side| alone);
    // a cone by how far its leading part falls short of the norm of the others, relative to
    // 1 + the larger of the two; a matrix variable X by max(0, -λmin(X)) relative to 1 + its
    // largest entry.
    double primalInfeasibility = 0.0;
    // Largest dual value of the wrong kind: a reduced cost or row dual that pushes against an
    // infinite bound, relative to 1 + the size of the costs (for a quadratic objective the
    // larger of |c_j| and |c_j + (Q x)_j|); a cone's reduced costs outside the (self-dual) cone,
    // after the multipliers of the members' active bounds are taken out, on the same scale; a
    // matrix variable's reduced costs Z = C - Σ y_i A_i by max(0, -λmin(Z)) relative to 1 + its
    // largest entry.
    double dualInfeasibility = 0.0;
    // |primal - dual objective|, less what rounding may have left in the two sums (a unit in
    // the last place of the sum of their terms' magnitudes per row and column), over
    // 1 + |primal| + |dual|; the dual objective takes every
    // dual value at the bound its sign chooses (at the value itself where that bound is
    // infinite, the wrong sign being counted as dual infeasibility); the reduced costs of cone
    // and matrix members count as their complementarity with the values.
    double relativeGap = 0.0;
    // Largest |X•Z| of a matrix variable, its values X against its reduced costs Z, relative
    // to 1 + |primal objective|: the part of the gap that a primal residual times a large dual
    // can hide from relativeGap. 0 for a model without matrix variables.
    double complementarity = 0.0;
    // Where the largest primal and dual figures were found ("Row [B165]", "Cone 2",
    // "Matrix variable 0"), empty when both are zero.
    std::string primalPlace;
    std::string dualPlace;
    std::string complementarityPlace;
    // The primal objective c·x (+ ½ xᵀQx), without the objective's constant.
    double primalObjective = 0.0;
    // Entries of a linear or quadratic model whose reduced cost, beyond the rounding of its
    // sum (and of the costs, read per unit of a column's largest entry), pushes toward an
    // infinite bound that no row alone bounds: the gap does not weigh such a cost by how far
    // its entry moves. optimalResultPassesCheck measures it from the answer's basis instead:
    // how far the objective falls along it, the larger of the step to the first blocking
    // basic entry and the move the rows' chain allows at its reduced cost (`chain`, from the
    // value to the bound the chain through other columns implies; where that is unbounded,
    // with the entries whose cost or dual opposes their move held at their values; infinite
    // where even so none).
    struct Unweighed {
        int32_t entry;
        double cost;
        double chain;
        double terms;  // the magnitudes of the terms of a column's sum c_j - Σ a_ij y_i (a row: the largest cost)
    };
    std::vector<Unweighed> unweighed;
    // The least |reduced cost| among the entries the gap weighs by their reach whose weighed
    // move is more than 1e-9 of 1 + |c·x| (any gap a run may ask for sees it); 0 where none.
    double weighingCost = 0.0;

    // Within "SPX/PrimalTolerance", "SPX/DualTolerance" and the larger of the two for the gap
    // and the complementarity.
    bool passes(const ParameterTable& params) const;
    // Within the tolerances given (the gap's for the gap and the complementarity).
    bool within(double primal, double dual, double gap) const;
    // "primal infeasibility 1.2e-03 (Row [r7]), dual infeasibility 0.0e+00, relative gap 4.5e-02",
    // and ", complementarity 2.1e-06 (Matrix variable 0)" when that figure is not 0.
    std::string describe() const;
};

// Measures the primal part of `result` (the column values) and its row duals against
// `problem` (minimisation form, as the problem data holds it). Both must have the same shape.
// With `residuals` (linear models only), the same pass over the matrix raises the column and
// row figures of the result's computeViolationStats there (ModelResult::addColumnResiduals,
// addRowResiduals); InvalidOperationException for a result without the model's shape.
SolutionCheck checkSolution(const ProblemData& problem, const ModelResult& result,
                            SolutionQuality* residuals = nullptr);

// True for the model types the check measures: every continuous class (not mixed-integer).
bool isCheckedModelType(int32_t modelType);

// For an OPTIMAL result of a checked model type: true when it passes the check; otherwise
// writes "Solution check failed on the original model: <describe()>." through the logger and
// answers false; a result without values or duals for every column and row fails as well.
// A linear result whose unweighed costs let the objective fall from its vertex (its basis
// factorised with the LU settings of `params`; a basic entry by its chain alone) by more than
// the gap's tolerance on the scale of 1 + |c·x| fails too, its line naming the fall and the
// entry.
// Any other status or model type passes unchecked. With `residuals`, those
// figures of checkSolution are put there for a checked linear result with the model's shape
// (it is left as it was otherwise), for finishResult.
bool optimalResultPassesCheck(const ProblemData& problem, const ModelResult& result, const ParameterTable& params,
                              SolverLogger& logger, std::optional<SolutionQuality>* residuals = nullptr);

// For a linear or quadratic result the check refused: the least |reduced cost| among the
// entries whose cost the check found weighing, in the gap by their reach or by how far the
// objective falls from the answer's vertex along them (as optimalResultPassesCheck measures
// it with `params`); a run that is to price them needs a dual tolerance below it. 0 where none
// does, or the result has no values and duals for the model.
double leastWeighingCost(const ProblemData& problem, const ModelResult& result, const ParameterTable& params);

// How far the members v of a cone of `kind` (1 quadratic: v0 >= ‖v1..‖; 2 rotated:
// 2 v0 v1 >= ‖v2..‖², v0, v1 >= 0; leading members first) fall outside it: the norm of the
// others less the head, in the quadratic form of the cone, relative to 1 + `scale` (negative:
// the larger of the two). Not positive inside the cone.
double coneShortfall(int32_t kind, const std::vector<double>& v, double scale);

// "Column [x3]" or "Row [r7]" for entry i of the problem (rows follow the columns), with the
// number ("#3") where the entry has no name.
std::string describeLine(const ProblemData& problem, int32_t i);

}  // namespace Tarvo
