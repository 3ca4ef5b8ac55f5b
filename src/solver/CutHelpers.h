#pragma once
// Numerical helpers of the decomposed solves: the factor a new cut is multiplied by before
// it enters a master problem, and how parallel a new cut is to cuts accepted before.
#include <cstdint>
#include <utility>
#include <vector>

namespace Tarvo {

// A stored cut: {column, coefficient} pairs in increasing column order.
using SparseCut = std::vector<std::pair<int32_t, double>>;

// The factor for a cut (coefficients and right-hand side together) that the current master
// point violates by `violation`, when a violation of `target` is wanted. A cut whose largest
// |coefficient| M exceeds 1000 is scaled by the largest of 1000/M, 5e-4 and target/violation,
// at most 1; a cut violated less than the target is scaled up towards it while its largest
// coefficient stays at most 1000 and the factor at most 2000. The factor never exceeds 1e5/M
// and lies in [minFactor, maxFactor]; 1 when violation or target is not positive, the cut is
// empty, minFactor > 1 or maxFactor < 1. `largest` receives M.
double cutScaleFactor(const std::vector<double>& coefficients, double violation, double target, double& largest,
                      double minFactor, double maxFactor);

// The largest cosine between the new cut (count entries, columns increasing) and any stored
// cut; 0 without stored cuts or when every cosine is negative.
double maxCutCosine(const std::vector<SparseCut>& storedCuts, int32_t count, const int32_t* columns,
                    const double* coefficients);

// Adds to `sum` the term of a feasibility cut's constant for one multiplier: times the lower
// bound when the multiplier exceeds the threshold, times the upper bound when it lies below
// minus the threshold, nothing in between. False, with `sum` unchanged, when that bound is
// infinite (beyond 1e100 in magnitude).
bool addBoundTerm(double multiplier, double lower, double upper, double threshold, double& sum);

}  // namespace Tarvo
