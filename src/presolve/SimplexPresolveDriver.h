#pragma once
// The pass schedule of the simplex presolver: the settings it takes from the instance and
// the parameters, and the run of the passes from the opening ones through the rounds to
// the closing renumbering.
#include <cstdint>

#include "presolve/PresolveAction.h"
#include "presolve/PresolveSettings.h"

namespace Tarvo {

class ParameterTable;
class ProblemData;
class SimplexPresolver;

// Adjusts the substitution limits and fill factors by the model's size.
void tuneSettingsForInstance(PresolveSettings& settings, const ProblemData& problem);
void tuneSettingsForInstance(PresolveSettings& settings, int64_t rows, int64_t columns, int64_t nonzeros);
// Whether the opening forcing-row and doubleton passes run: 2.9 < nonzeros/(columns + 1) < 3.
bool runsOpeningForcingPasses(int64_t nonzeros, int64_t columns);
// The parameter overrides: substitution limit and fill factors when set (> 0), two outer
// rounds with "Presolve" 1, and no aggressive reduction with "NumericFocus" 1.
void applyPresolveParameters(PresolveSettings& settings, const ParameterTable& params);

// Runs every pass on a freshly built state and returns the newest action; its oldest
// action is a new empty head. When a substitution finds no room for its fill-in the
// remaining passes are skipped and the reductions made so far are kept (state.outOfRoom
// is set); when a row update finds none (NoMemoryException) the state may hold a change no
// action records: the result is then empty (state.outOfRoom set too) and the state must
// not be used. The presolve status exceptions propagate. `fromInterior` runs the variant for
// the conic duals the interior flow builds: no opposite pairs, negated duplicate columns
// or opening forcing passes, one more free-column substitution in the opening, homogeneous
// chains collapsed in every inner round, and columns fixed once more in a conic model.
PresolveActionPtr runSimplexPresolvePasses(SimplexPresolver& state, const PresolveSettings& settings,
                                           bool fromInterior = false);

}  // namespace Tarvo
