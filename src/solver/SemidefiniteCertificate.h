#pragma once
// The certificates of an INFEASIBLE or UNBOUNDED verdict of a semidefinite model (a conic
// model whose matrix variables are stored entry by entry, both triangles, as columns), measured
// on the model as the linear ones are (VerdictCheck.h), with the matrix variables' cone added:
// - INFEASIBLE stands on row multipliers y that pass the Farkas measure of the linear columns
//   with every matrix entry held at 0 (its term ⟨W, X⟩ of W = Σ yᵢAᵢ is no more than 0 on any
//   X ⪰ 0 once -W ⪰ 0), and whose -W is positive semidefinite on each matrix variable;
// - UNBOUNDED stands on a ray d that keeps the columns' bounds, meets A d = 0 on the rows'
//   finite sides within the primal tolerance relative to 1 + the row's largest term (as a
//   semidefinite solver meets it), along which the objective falls as the ray measure of the
//   linear model asks, and that is positive semidefinite on each matrix variable.
// A matrix is taken as semidefinite when its least eigenvalue is at least minus the primal
// tolerance times 1 + its largest entry's magnitude.
#include <optional>
#include <vector>

namespace Tarvo {

class ParameterTable;
class ProblemData;

// True for a conic model with a matrix variable.
bool isSemidefiniteModel(const ProblemData& problem);

// The least eigenvalue of each matrix variable of the column values v (one per column; the
// mean of the two triangles), each relative to 1 + the largest magnitude of its entries; the
// least of them, or 0 for a model without matrix variables. NaN when an eigen-solve fails or
// the entries are not finite.
double leastRelativeEigenvalue(const ProblemData& problem, const std::vector<double>& v);

// The multipliers y makes as a Farkas certificate of the semidefinite model (scaled to largest
// entry 1, small weights taken out as certifiedMultipliers does), tried with either sign;
// empty when neither passes. A matrix entry with a finite bound shows nothing.
std::optional<std::vector<double>> certifiedSemidefiniteMultipliers(const ProblemData& problem,
                                                                    const std::vector<double>& y,
                                                                    const ParameterTable& params);

// The ray d makes for the semidefinite model (scaled to largest entry 1, its entries below
// rounding set to 0) when that passes; empty otherwise.
std::optional<std::vector<double>> certifiedSemidefiniteRay(const ProblemData& problem, const std::vector<double>& d,
                                                            const ParameterTable& params);

}  // namespace Tarvo
