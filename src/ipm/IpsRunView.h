#pragma once
// What the interior-point framework sees of the solve that runs it: the problem, the
// parameter snapshot, the run control and the logger. The caller owns all four; the
// problem is only read.
namespace Tarvo {

class ParameterTable;
class ProblemData;
class RunControl;
class SolverLogger;

struct IpsRunView {
    const ProblemData* problem = nullptr;
    const ParameterTable* params = nullptr;
    RunControl* control = nullptr;  // start time and stop requests; may be null
    SolverLogger* logger = nullptr; // log channel and mute flag; may be null
};

}  // namespace Tarvo
