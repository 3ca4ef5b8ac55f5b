#pragma once
// Choice of the flow for a model type and "Method", and the run of the chosen flow.
#include <functional>

#include "solver/RunContext.h"
#include "core/ResultCodes.h"

namespace Tarvo {

enum class FlowKind {
    Simplex,         // AutoSimplexFlow
    InteriorLp,      // InteriorFlowIps2
    AutoConcurrent,  // AutoConcurrentOptimization
    InteriorQp,      // InteriorFlowQpIps
    InteriorConic,   // InteriorFlowConicIps
    InteriorSdp,     // InteriorFlowSdpIps
    InteriorQcp,     // InteriorFlowQcpIps
    MixedInteger,    // MilpFlowBB
    LpIis,           // LpFlowIIS, run by the IIS driver
    MilpIis          // MilpFlowIIS, run by the IIS driver
};

// 0 with the flow that solves the model type with the "Method" value; -9011 when the method
// is not allowed for the type, -9012 when no flow solves the type.
TvxResult selectFlow(int modelType, int method, FlowKind& kind);

// Builds the flow of the kind and runs its backward step on the context.
void runFlow(FlowKind kind, RunContext& ctx);

// Replaces the flows that the solve driver runs by the given runner (tests script their own
// flows through it); an empty runner puts the library's flows back. Returns the previous one.
using FlowRunner = std::function<void(FlowKind, RunContext&)>;
FlowRunner setFlowRunner(FlowRunner runner);

// Runs the flow of the kind through the installed runner, or runFlow when there is none.
void dispatchFlow(FlowKind kind, RunContext& ctx);

}  // namespace Tarvo
