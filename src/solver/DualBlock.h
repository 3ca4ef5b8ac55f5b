#pragma once
// Models of many identical blocks tied by linking rows, solved through their LP dual: the
// dual's blocks are tied by linking columns, the shape the two-stage decomposition solves.
// The detector writes the dual and its block orders; the module swaps the dual into the run
// and maps the dual's optimal solution back to values, duals and a basis of the model.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/Module.h"
#include "solver/TwoStageStructure.h"

namespace Tarvo {

class ProblemData;

// The LP dual of a problem with general bounds, in minimisation form with the opposite sense
// flag, so that its optimal value reported with the flag equals the primal optimum.
// Dual columns: one per primal row (its entries are the row's, same values), then one per
// boxed column (+1 in that column's dual row), then one per ranged row (+1 in its extra dual
// row). Dual rows: one per primal column, then one per ranged row (the row's dual column has
// -1 there). A column is boxed and a row ranged when both bounds are finite and
// upper >= lower + tolerance + tolerance |upper|. Builds the problem's row-wise copy when it
// has none.
std::unique_ptr<ProblemData> buildBlockDualProblem(ProblemData& problem, double tolerance);

}  // namespace Tarvo
