#pragma once
// The one rule for a column of tiny range (upper - lower below the primal tolerance): it is
// fixed at a bound where its whole range moves its rows by a negligible share of the primal
// tolerance, and else handled whole: never fixed by the presolvers or the engines' statuses,
// and scaled by the simplex flow (ModelRandomizer::scaleTinyRangeColumns) so that the engines
// hold it within its bounds in its rows' units.

namespace Tarvo {

// The share of the primal tolerance p below which a column's whole range moves its rows by
// nothing that counts: fixing it at a bound changes no row, status or objective visibly.
constexpr double kNegligibleRowMove = 1e-3;

// Whether a column of `range` (upper - lower) whose largest |a_ij| is `largestCoefficient`
// moves its rows across that range by more than a negligible share of `primalTolerance`
// under a coefficient above one. A column of coefficients up to one moves its rows by no
// more than its range, which a range below the tolerance keeps within it: such a column is
// fixed as any other of that range.
inline bool rangeMovesRows(double range, double largestCoefficient, double primalTolerance) {
    return range > 0.0 && largestCoefficient > 1.0 && range * largestCoefficient > kNegligibleRowMove * primalTolerance;
}

}  // namespace Tarvo
