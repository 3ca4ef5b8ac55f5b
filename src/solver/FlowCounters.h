#pragma once
// Process-wide counts of the structural shortcuts the simplex flow took, for benchmarks that
// report per model whether the dual was solved and whether the model was split into blocks.
#include <atomic>
#include <cstdint>

namespace Tarvo {

struct SimplexFlowCounters {
    std::atomic<int64_t> dualsSolved{0};   // dualization modules that handed their dual to a run
    std::atomic<int64_t> blockSplits{0};   // block solves that split a model into 2 or more blocks
};

SimplexFlowCounters& simplexFlowCounters();

}  // namespace Tarvo
