#pragma once
// What the primal tolerance lets a point miss, and what counts as rounding: one rule, read
// alike by the check of an OPTIMAL answer (SolutionCheck), the verdict check and its
// certificates (VerdictCheck), the solve driver's settle path and the IIS feasibility tests.
// With p the primal tolerance:
// - a column value meets a bound b when it misses it by at most p·(1 + |b|); a column whose
//   whole range moves its rows by no more than their rooms (a tiny range under a large
//   coefficient) also as its rows see the miss: |a_ij| times it at most p times row i's
//   scale below (the miss may move a row by no more than the row's own tolerance), so that
//   scaling such a column changes no status. A certificate reads every
//   column's bound so (a miss that moves a row by more proves nothing for a point that no
//   exact one backs);
// - a row activity meets a side s when it misses it by at most p·(c + |s - f|), plus the
//   rounding of the activity's sum, units of the last place of Σ_j |a_ij x_j|. c is the row's
//   largest |a_ij| over the columns that can move, but at most one: a row of small
//   coefficients is measured as scaled to a largest coefficient of one, any other in its own
//   units, so that a large coefficient widens no room and scaling a column by any factor
//   changes no row's room. f is the sum of the terms of the row's fixed columns (lower bound
//   = upper bound): such a term belongs to the side, as when presolve substitutes the column.
//   Never a share of the terms a_ij x_j themselves, which grow with the point;
// - a row is summed with each column's value held within its bounds widened by its range: a
//   column moves its rows by no more than its range lets it (a fixed column by nothing, its
//   term exact), however far its bound's tolerance would let its value stray; and a value
//   beyond a bound b by no more than the rounding of 1 + |b| (a few units of its last place)
//   at that bound, as a value mapped back onto its bound lands near it;
// - a certificate's sum (Aᵀy over a column, A d or Q d over a row, y and d of largest entry 1)
//   is zero when it is within the same units of the larger of its terms' sum and the line's
//   largest coefficient: an entry a unit in the last place of its line's largest is that
//   line's rounding, not a coefficient.
#include <algorithm>
#include <cmath>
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
// bounds; and, with the column's `rowReach` (columnRowReach) where its range times that reach
// is at most one, the miss as its rows see it, no more of it than the range, times that reach:
// a bound missed by e moves row i by |a_ij| e, which must stay within the row's tolerance. Not positive within the bounds; NaN for a NaN value.
double boundMiss(double value, double lower, double upper, double rowReach = 0.0);

// The same for a row activity: how far it lies outside the finite sides, less `rounding` (the
// row sum's, sumRounding), relative to min(1, `largestCoefficient`) + |side - `fixedTerms`|
// (the largest |a_ij| and the sum of the terms of the row's columns that can move and of its
// fixed ones). Infinite for a miss beyond the rounding of a row whose scale is 0 (no column
// that moves, side f).
double rowMiss(double value, double lower, double upper, double largestCoefficient, double fixedTerms,
               double rounding);

// The scale a row's miss of `side` is measured against: min(1, `largestCoefficient`) +
// |side - `fixedTerms`|, as rowMiss takes it.
inline double rowScale(double side, double largestCoefficient, double fixedTerms) {
    return std::min(1.0, largestCoefficient) + std::fabs(side - fixedTerms);
}

// Whether column j of the problem is fixed (its bounds equal): its term belongs to its rows'
// sides.
bool isFixedColumn(const ProblemData& problem, int32_t j);

// The room a row's miss is measured against (rowScale) at its tighter finite side; infinite
// for a row without one.
double rowRoom(double lower, double upper, double largestCoefficient, double fixedTerms);

// How far column j reaches into its rows' rooms per unit it moves: the largest |a_ij| /
// rowRoom over its rows (the rows' largest coefficients and fixed terms as RowSums reads them;
// 0 for a fixed column, whose term belongs to the sides).
double columnRowReach(const ProblemData& problem, int32_t j, const std::vector<double>& largestCoefficient,
                      const std::vector<double>& fixedTerms);

// The value the rule sums in a row for a column at `value`: at a bound it passes by rounding,
// else held within its bounds widened by its range (its bound where they are equal).
double heldValue(double value, double lower, double upper);

// What a column can move a row by beyond its bound b, relative to its coefficient: the
// tolerance's p·(1 + |b|), but no more than its range (upper - lower, infinite for a column
// with an infinite bound), nor than p / `rowReach`, as boundMiss lets it.
double boundReach(double bound, double lower, double upper, double primalTolerance, double rowReach = 0.0);

// A v over the rows (v with one entry per column at least), summed column by column in stored
// order, with what the rule reads of each row: the magnitudes Σ_j |a_ij v_j| of its terms,
// its largest coefficient |a_ij| and its number of entries; for a point (rowSums), also the
// terms of its fixed columns, whose largest coefficient is then left out.
struct RowSums {
    std::vector<double> value, magnitudes, largestCoefficient, fixedTerms;
    std::vector<int32_t> entries;
    // The rounding of row i's sum; `floor` raises its magnitudes to at least the row's largest
    // coefficient (the rounding of a certificate's sum, whose entries are at most one).
    double rounding(int32_t i, bool floor = false) const;
    // rowMiss of row i of `problem` at its value.
    double miss(const ProblemData& problem, int32_t i) const;
};
// A x for a point x, its values held as the rule holds them (heldValue), fixed columns apart.
RowSums rowSums(const ProblemData& problem, const std::vector<double>& x);
// A d for a direction d, as it is: every column counts alike and no value is held.
RowSums directionSums(const ProblemData& problem, const std::vector<double>& d);

// Aᵀy over the columns (y with one entry per row), with the same per column.
RowSums columnSums(const ProblemData& problem, const std::vector<double>& y);

// What the rule reads of each row's columns without a point: the largest |a_ij| of the
// columns that can move and the sum of the fixed columns' terms at their value.
struct RowColumns {
    std::vector<double> largestCoefficient, fixedTerms;
};
RowColumns rowColumns(const ProblemData& problem);

// The factor each row is divided by so that a tolerance held in the row's own units, as the
// engines hold it, is the rule's: its largest |a_ij| of a column that moves where that is
// below one, 1 for any other row.
std::vector<double> rowDivisors(const ProblemData& problem);

// Q v over the columns of a quadratic objective (Q with both triangles stored, by columns),
// with the same per row of Q.
RowSums quadraticSums(const QpProblemData& qp, const std::vector<double>& v);

// The largest relative miss (boundMiss, rowMiss) of a column bound or row side by the column
// values x: the point meets the model within the primal tolerance p when this is at most p.
// Infinite for a point shorter than the columns or with an entry that is not a number.
double pointMiss(const ProblemData& problem, const std::vector<double>& x);

}  // namespace Tarvo
