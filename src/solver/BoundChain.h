#pragma once
// A certificate found as cheaply as a presolver finds its "INFEASIBLE or UNBOUNDED": by the
// reductions that find it, on the model the run was given, and returned only when it passes
// the verdict check's own measure (certifiedMultipliers).
#include <optional>
#include <vector>

namespace Tarvo {

class ParameterTable;
class ProblemData;

// Row multipliers y that show the model infeasible, from a chain of bounds: column bounds are
// tightened from the rows' sides and the other columns' bounds (each tightened bound keeps the
// row it came from and the bounds that row used) until a row's activity bounds miss its side
// or a column's bounds cross. The rows of that chain, each weighted so that the bound it gave
// cancels where it was used, make the combination (two crossing singleton rows give y = ±1 on
// each). Empty when no chain is found within a budget of a few passes over the matrix, or
// when the one found does not pass the measure.
std::optional<std::vector<double>> boundChainMultipliers(const ProblemData& problem, const ParameterTable& params);

}  // namespace Tarvo
