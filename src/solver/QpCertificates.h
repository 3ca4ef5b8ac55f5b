#pragma once
// Proofs that a quadratic program has no optimum, found and checked on the model as the
// user posed it (its own columns, rows, bounds and sense), whatever the interior point
// concluded. Two small linear programs do the search, both solved by the simplex flow:
// - an elastic copy of the constraints (one pair of non-negative deviations per row,
//   objective their sum): a positive optimum means no point meets the constraints, and its
//   row duals y are a Farkas certificate, checked below;
// - when a point was found: the directions d with Qd = 0 that every bound and row allows
//   (each d_j in [-1, 1]), minimising the objective's slope: a negative slope is a ray along
//   which the objective falls without end from the point found.
// A certificate is stored only after it has passed its check.
#include <cstdint>
#include <vector>

#include "solver/RunContext.h"

namespace Tarvo {

class ModelResult;
class ProblemData;

// The check of a Farkas certificate y (one multiplier per row) on the problem's constraints:
// with w = Aᵀy, the least value of yᵀr over the row bounds exceeds the largest value of wᵀx
// over the column bounds by more than the rounding of the sums, so that no x meets both.
// Terms of w below 1e-9 x (1 + max |y|) x max |a| on an infinite bound count as zero.
bool checksFarkasCertificate(const ProblemData& problem, const std::vector<double>& y);

// The check of a ray d with a point x: x within 1e-6 (relative to each side, at least 1)
// of its bounds and rows; Qd, the bound and the row directions of d within 1e-9 of zero on
// the side of each finite bound (relative to max |d|), and the objective slope cᵀd below
// -1e-7 x max(1, |c| max |d|) (problem data holds a maximised objective negated, so this
// is the slope of the minimisation in either sense).
bool checksUnboundedRay(const ProblemData& problem, const std::vector<double>& x, const std::vector<double>& d);

// Searches both certificates for the run's current problem (the user's own model), muting
// the run's log during the two solves. Writes into `result` (sized for the problem) status
// INFEASIBLE with dualRay = (y (m), Aᵀy (n)), or status UNBOUNDED with primalRay =
// (d (n), Ad (m)) and the point with its row activities as the primal values; returns the
// status written, or UNKNOWN (result untouched) when neither certificate holds. Limits and
// interrupts pass through as their exceptions.
int32_t proveNoOptimum(RunContext& ctx, ModelResult& result);

}  // namespace Tarvo
