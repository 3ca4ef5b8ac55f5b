#pragma once
// The dual engine's switch to a penalty crash while it stalls: an optimal crash point is
// carried to a basis by a crossover, a nearly feasible one handed back as the engine's point.
#include <functional>
#include <memory>

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;
class RunControl;
class SolveStatistics;
class SolverLogger;

// Runs a crossover (the orchestration's crossover module, start by column selection) on a
// private run: the problem, its result slot, a fresh work pool, a parameter copy, the run
// control and a muted logger.
using CrossoverRunner = std::function<void(ProblemData& problem, std::unique_ptr<ModelResult>& result,
                                           SolveStatistics& statistics, ParameterTable& parameters,
                                           RunControl* control, SolverLogger& logger)>;

// `problem` is a copy with the unperturbed costs and bounds; it is destroyed on every path.
// Returns normally when the crash point does not qualify; otherwise the engine's result is
// updated and AlgorithmSwitchException thrown.
void runCrashSwitch(std::unique_ptr<ProblemData> problem, ModelResult& result, ParameterTable& parameters,
                    const SolverLogger& logger, RunControl* control, const CrossoverRunner& runCrossover);

}  // namespace Tarvo
