#pragma once
// Polishing of an optimal simplex solution of a small model around its central rows and
// columns: a bracket around one more dual simplex solve of a loosened model.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/Module.h"
#include "solver/StandInProblem.h"

namespace Tarvo {

struct BlockPartition;
class ModelResult;
class ParameterTable;
class ProblemData;

// Whether a model takes part: an optimal result, "SolutionTarget" not 1, at most 3000 rows
// and columns together and no matrix coefficient above 5 in magnitude.
bool polishingApplies(const ProblemData& problem, const ModelResult* result, const ParameterTable& params);

// Forward polishes the optimal solution with the warm-start engines on the central rows and
// columns, then puts a loosened copy of the problem into the run (bounds the optimal basis
// does not need dropped, central rows pushed outward by random amounts) and marks the result
// unsolved. Backward puts the problem and the parameters back; after an optimal loosened
// solve it carries its duals into the saved solution, re-establishes a vertex with
// crossover and primal simplex and polishes once more; after any other outcome the saved
// optimal result comes back. Destroyed between the two, the step gives the run its problem
// back.
class SolutionPolishStep : public IModule {
public:
    struct SavedBound {
        int32_t index;  // column j, or n + i for row i
        double value;
    };

    SolutionPolishStep();
    ~SolutionPolishStep() override;
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    std::vector<SavedBound> savedLowers;
    std::vector<SavedBound> savedUppers;
    std::unique_ptr<ModelResult> savedResult;
    std::unique_ptr<BlockPartition> partition;
    uint8_t savedLoggerMuted = 0;
    std::unique_ptr<ParameterTable> savedParameters;

private:
    StandInProblem loosened_;  // the run holds it between forward and backward
};

}  // namespace Tarvo
