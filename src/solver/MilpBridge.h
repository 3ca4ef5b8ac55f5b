#pragma once
// The bridge to the mixed-integer plug-in: locating and loading it, handing over the problem,
// the parameters, the log settings, start values and the user's callback, running
// branch-and-cut or an IIS computation, and completing the run's result.
#include <memory>

#include "core/MilpPlugin.h"
#include "solver/Module.h"

namespace Tarvo {

class ParameterTable;

// The plug-in's object from the library in TARVEX_HOME + "/linux64-x86/lib/" or, failing
// that, in LIBMILP_PATH. Neither variable set: stderr line and EnvNotFoundException (-11); no
// usable library or a null object: stderr lines naming the directories tried and
// DllLoadException (-12). Never empty.
std::shared_ptr<MilpPluginSolver> loadMilpPlugin();

// The three parameter lists of a run: every published parameter in the table's order, with
// "NumThreads" below 1 as the core count and above 256 as 256, "Presolve" as 1 unless it is 0,
// and "MaxTime" as the time left after `elapsedSeconds` (never negative; the largest double
// when MaxTime is 0 or less).
void buildMilpParameterLists(ParameterTable& table, double elapsedSeconds, MilpIntParams& ints,
                             MilpRealParams& reals, MilpStringParams& strings);

// Makes sure the run has a result (a slack basis when none; then no start values are passed,
// else the result's column values are), sets its outcome code to -10000, and loads the problem,
// the parameters and the log settings into the plug-in; installs the user's callback when the
// run control holds one.
void solveWithMilpPlugin(RunContext& ctx, MilpPluginSolver& plugin);

// A branch-and-cut run: status, column values, objective, bound and outcome code (-10000, or
// -10001 to -10004 for the limits) in the run's result; presolve and solve times of the
// plug-in in the run control. A broken answer (a termination reason outside 0 to 4, a null
// solution) raises ErrorException; whichever way the run fails, the result it leaves carries
// no outcome code, so nothing of it is taken as final.
void runMilpBranchAndCut(RunContext& ctx);

// An IIS run: code 6 for every column and row, then the plug-in's lists marked (rows' lower
// sides 3, upper sides 2 or 5 with the lower, likewise for columns). An index outside the model
// raises ErrorException before anything is marked. The status is not changed.
void runMilpIis(RunContext& ctx);

// Completes a branch-and-cut result of status 0, 1 or 5: row activities A x, column duals 1e99
// (none known), basis codes from the values, and OPTIMAL when the solution passes all four
// quality tests. ArgumentNullException without problem data or result.
void copyMilpSolution(RunContext& ctx);

// The module the mixed-integer flows run the plug-in through: its backward step is a
// branch-and-cut run.
class MilpPluginModule : public IModule {
public:
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override { runMilpBranchAndCut(ctx); }
};

}  // namespace Tarvo
