#pragma once
// The stage in front of the dual simplex on the dual branch: a dual crash basis from the
// column buckets (on a scaled clone of the problem) and the optional weights of the dual
// ratio test. It acts only when the run holds no result; the result it leaves has status 0.
#include <cstdint>

#include "solver/Module.h"

namespace Tarvo {

class DualBranchModule : public IModule {
public:
    void forward(RunContext& ctx) override { runDualBranchStage(ctx); }
    void backward(RunContext&) override {}
    // ArgumentNullException without problem data.
    void runDualBranchStage(RunContext& ctx);

    int64_t visitedCount = 0;  // columns visited by the crash search, over the whole stage
};

void runDualBranchStage(RunContext& ctx);

}  // namespace Tarvo
