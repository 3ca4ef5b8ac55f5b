#pragma once
// A feasible starting basis from a solve of the problem with a zero objective.
#include "solver/RunContext.h"

namespace Tarvo {

// Solves the run's problem with its objective set to zero by the primal simplex module (no
// final progress lines), then puts the objective back. An optimal result becomes an unfinished
// one (status 0) whose duals are recomputed for the true objective; a result without status
// is dropped; any other status stays. Does nothing when the run already holds a result with a
// status, or for a problem with at most one column or one row. ArgumentNullException without
// problem data. The objective and the parameter are restored whichever way the solve ends.
void findFeasibleStartBasis(RunContext& ctx);

}  // namespace Tarvo
