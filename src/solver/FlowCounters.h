#pragma once
// Process-wide counts of the structural shortcuts the simplex flow took, for benchmarks that
// report per model whether the dual was solved and whether the model was split into blocks,
// and of the simplex flows a solve ran (a verdict the run proved needs no second one).
#include <atomic>
#include <cstdint>

namespace Tarvo {

struct SimplexFlowCounters {
    std::atomic<int64_t> simplexFlows{0};  // runs of the simplex flow, those of auxiliary programs too
    std::atomic<int64_t> dualsSolved{0};   // dualization modules that handed their dual to a run
    std::atomic<int64_t> blockSplits{0};   // block solves that split a model into 2 or more blocks
    // Two-stage decompositions: solves that ended with an optimal result of their own, and
    // the passes, cuts and simplex iterations of every decomposed solve.
    std::atomic<int64_t> decomposedSolves{0};
    std::atomic<int64_t> decompositionPasses{0};
    std::atomic<int64_t> decompositionCuts{0};
    std::atomic<int64_t> decompositionIterations{0};
    // Microseconds of the decomposed solves' passes (set-up and assembly included) and of
    // their finishing crossover and primal simplex.
    std::atomic<int64_t> decompositionMicros{0};
    std::atomic<int64_t> decompositionFinishMicros{0};
    // Per reducer slot of the simplex flow: forward steps that swapped a reduced model in, and
    // the rows, columns and non-zeros those reduced models had fewer (negative: more).
    static constexpr int kReducerSlots = 10;
    std::atomic<int64_t> reducersApplied[kReducerSlots] = {};
    std::atomic<int64_t> reducerRowsRemoved[kReducerSlots] = {};
    std::atomic<int64_t> reducerColumnsRemoved[kReducerSlots] = {};
    std::atomic<int64_t> reducerNonzerosRemoved[kReducerSlots] = {};
};

SimplexFlowCounters& simplexFlowCounters();

}  // namespace Tarvo
