#pragma once
// Steps of the simplex flow that prepare a model before presolve: the parameter sets of
// known models, and the clean-up of huge bounds and tiny values that goes with them.
#include <cstdint>

#include "solver/Module.h"

namespace Tarvo {

class ParameterTable;

// Turns bounds at or beyond the interface's infinity (1e20) into infinite ones and tiny
// bounds, costs and matrix values into exact zeros (kept as stored entries; a quadratic model
// keeps its tiny values). Acts only when the value clean-up switch is set; the changes are not
// undone.
class ModelValueCleanUp : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext&) override {}
};

// Switches the value clean-up on (and the presolve module flag off) for every model, then writes the
// parameter set of the known model with exactly these dimensions, if any.
void applyInstanceOverrides(RunContext& ctx);
void applyInstanceOverrides(int64_t columns, int64_t rows, int64_t nonzeros, ParameterTable& params);

}  // namespace Tarvo
