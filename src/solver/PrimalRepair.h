#pragma once
// Repair of an interior point's primal feasibility on the model it belongs to: the smallest
// weighted move of the columns that puts every row back between its sides, so that a point
// whose rows lost their accuracy on the way back from a reduced and scaled model (a row side
// that presolve had shifted by a large constant, a row scaled far from its neighbours) meets
// the tolerance on each row of the user's model; and a vertex's values worked out again from
// its basis on that model.
#include <cstdint>

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;

// Largest violation of a column bound or row side by the result's column values (row
// activities recomputed), each relative to 1 + the size of the bound or side.
double relativePrimalViolation(const ProblemData& problem, const ModelResult& result);

// Moves the column values of `result` (n + m entries, column values first) so that rows and
// bounds hold: columns are first put inside their bounds; then rows outside their sides, on
// them, or with equal sides (the ones whose activity must stay or change) get their
// violation removed by Δx = W Aᵀλ with A W Aᵀ λ = the violation, solved by conjugate gradients;
// W weights each column by the square of its room to its bounds (a column at a bound does
// not move), so that the move is small where the point is tight. Up to three passes, each
// taking the columns a step pushed onto a bound out of the next, and none after a pass that
// leaves the point a thousandfold inside `above`. The row activities are
// recomputed; duals are left alone. Keeps the new values only when the largest relative
// violation shrank; answers whether it did. A point that the tolerance rule lets miss the
// model by no more than `above` (pointMiss, as the final check measures it; at 0 a point
// that meets it, rounding apart) is left as it is (false): the move does not see a quadratic
// objective, and on a point the check accepts it could only spoil the reduced costs.
bool repairPrimalFeasibility(const ProblemData& problem, ModelResult& result, double above = 0.0);

// The same passes, the violation measured as the tolerance rule measures a point (pointMiss:
// rows in their own units, less the rounding of their sums), for a vertex whose rows have
// terms far larger than their sides, where most of what the measure above sees is the
// rounding of those sums. With a `dualTolerance` above 0, a column at a bound whose reduced
// cost (the result's column dual) is within it, on the scale of 1 + the largest cost, may
// leave its bound as well: its move shows in the gap by no more than the tolerance lets the
// cost be missed by (a degenerate vertex whose row is met only by another vertex's column).
bool repairPrimalFeasibilityByRule(const ProblemData& problem, ModelResult& result, double dualTolerance = 0.0);

// A vertex's values worked out again from its basis on the model as it is given: nonbasic
// columns and rows onto the bound or side their status names, then the basic ones from
// B Δ = -(A x - s), three times over (iterative refinement), so that the rows are met to the
// rounding of their sums where an engine, solving in a scaled space, left rows whose terms are
// far larger than their sides missed by more than the tolerance rule allows. The basis is
// factorised with the LU settings of `params`. Keeps the new values (row activities
// recomputed, duals and basis left alone) only when the miss as the rule measures it
// (pointMiss) shrank, or is at most `within`; false otherwise, or when the result has no basis
// that factorises.
bool refineVertexFromBasis(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                           double within = -1.0);

}  // namespace Tarvo
