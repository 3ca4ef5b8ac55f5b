#pragma once
// What the primal tolerance lets a point miss, and what counts as rounding: one rule, read
// alike by the check of an OPTIMAL answer (SolutionCheck), the verdict check and its
// certificates (VerdictCheck), the solve driver's settle path and the IIS feasibility tests.
// With p the primal tolerance:
// - a column value meets a bound b when it misses it by at most p·(1 + |b|);
// - a row activity meets a side s when it misses it by at most p·(c + |s|), c the row's
//   largest |a_ij|: the row scaled to a largest coefficient of one, as the engines solve it,
//   measured as a bound is; plus the rounding of the activity's sum, units of the last place
//   of Σ_j |a_ij x_j|. Never a share of the terms a_ij x_j themselves, which grow with the
//   point;
// - a certificate's sum (Aᵀy over a column, A d or Q d over a row, y and d of largest entry 1)
//   is zero when it is within the same units of the larger of its terms' sum and the line's
//   largest coefficient: an entry a unit in the last place of its line's largest is that
//   line's rounding, not a coefficient.
#include <cstdint>
#include <vector>

namespace Tarvo {

class ProblemData;
class QpProblemData;

// The rounding of a computed sum of `terms` terms whose magnitudes add up to `magnitudes`:
// a few units of the last place of that sum per term.
double sumRounding(double magnitudes, int64_t terms);

// How far `value` lies outside the finite ones of [lower, upper] (beyond ±1e100 a side is
// infinite), relative to 1 + |bound|: the figure of a column bound that the primal tolerance
// bounds. Not positive within the bounds; NaN for a NaN value.
double boundMiss(double value, double lower, double upper);

// The same for a row activity: how far it lies outside the finite sides, less `rounding` (the
// row sum's, sumRounding), relative to `largestCoefficient` + |side|. Infinite for a miss
// beyond the rounding of a row whose scale is 0 (no entries, side 0).
double rowMiss(double value, double lower, double upper, double largestCoefficient, double rounding);

// A x over the rows (x with one entry per column at least), summed column by column in stored
// order, with what the rule reads of each row: the magnitudes Σ_j |a_ij x_j| of its terms,
// its largest coefficient |a_ij| and its number of entries.
struct RowSums {
    std::vector<double> value, magnitudes, largestCoefficient;
    std::vector<int32_t> entries;
    // The rounding of row i's sum; `floor` raises its magnitudes to at least the row's largest
    // coefficient (the rounding of a certificate's sum, whose entries are at most one).
    double rounding(int32_t i, bool floor = false) const;
};
RowSums rowSums(const ProblemData& problem, const std::vector<double>& x);

// Aᵀy over the columns (y with one entry per row), with the same per column.
RowSums columnSums(const ProblemData& problem, const std::vector<double>& y);

// The largest |a_ij| of each row.
std::vector<double> rowCoefficientSizes(const ProblemData& problem);

// Q v over the columns of a quadratic objective (Q with both triangles stored, by columns),
// with the same per row of Q.
RowSums quadraticSums(const QpProblemData& qp, const std::vector<double>& v);

// The largest relative miss (boundMiss, rowMiss) of a column bound or row side by the column
// values x: the point meets the model within the primal tolerance p when this is at most p.
// Infinite for a point shorter than the columns or with an entry that is not a number.
double pointMiss(const ProblemData& problem, const std::vector<double>& x);

}  // namespace Tarvo
