#pragma once
// The solve of a linear program whose matrix falls apart into independent blocks: each block
// is solved as a model of its own (one after the other, or on a pool of worker threads), the
// block solutions are written into one result, and a primal simplex run on the whole model
// finishes from the assembled basis.
#include <cstdint>
#include <functional>
#include <memory>

#include "solver/Module.h"
#include "simplex/BlockPartition.h"

namespace Tarvo {

// Solves one block: called with a run context whose problem is the block and whose result
// slot is empty; leaves the block's result there, or none.
using BlockSolveFunction = std::function<void(RunContext&)>;

// A step of the simplex paths: forward does nothing, backward is solveIndependentBlocks.
class IndependentBlocksStep : public IModule {
public:
    explicit IndependentBlocksStep(BlockSolveFunction solve) : solveBlock(std::move(solve)) {}
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override;

    BlockSolveFunction solveBlock;
};

// Splits a model without a result (n, m >= 2 and n or m >= 800) into its blocks, solves them
// through the step's function and finishes with a primal simplex on the whole model.
// Nothing when the run holds a result or the model does not split. ArgumentNullException
// without a problem; a block's exception leaves the step (serial: unchanged, after the
// merged part; parallel: after every other block was solved, with the result slot emptied).
void solveIndependentBlocks(IndependentBlocksStep& step, RunContext& ctx);

// The parallel path: every block on a pool of workers (at most one per block), then the
// merge into a new result in the run.
void solveBlocksInParallel(IndependentBlocksStep& step, RunContext& ctx, BlockPartition& partition);

// The block as a problem: its columns and rows in list order, entries that are not 0, the
// source's sense and no objective constant.
std::unique_ptr<ProblemData> extractBlockProblem(const BlockPartition::Block& block, const ProblemData& problem);

// Threads for the block at position `position` of the largest-first order: its share of the
// nonzeros times T, rounded up at position 0 and down elsewhere, within [1, T].
int32_t blockThreadShare(int64_t blockNonzeros, int64_t totalNonzeros, int32_t threads, int32_t position);

}  // namespace Tarvo
