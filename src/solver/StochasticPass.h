#pragma once
// What the coordinator of a decomposed two-stage solve shares with its worker threads in
// one pass, and the worker itself.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"

namespace Tarvo {

class BlockLpSolver;
class ModelResult;
class ProblemData;
class StochasticDecomposition;

using CutRecord = std::vector<std::pair<int32_t, double>>;  // {row of the problem, multiplier}

// Feasibility cuts sum(coefficients[k] x[columns[k]]) >= rhs on the first-stage columns,
// each from the dual ray of one infeasible block.
struct FeasibilityCuts {
    std::vector<int32_t> blocks;
    std::vector<std::vector<int32_t>> columns;
    std::vector<std::vector<double>> coefficients;
    std::vector<double> rhs;
    std::vector<CutRecord> records;

    void clear() {
        blocks.clear();
        columns.clear();
        coefficients.clear();
        rhs.clear();
        records.clear();
    }
    size_t size() const { return rhs.size(); }
};

// One chain of blocks: a fixed list of blocks, solved in the same order in every pass on the
// chain's own solver, each block warm from the basis, factor and settings the block before
// it left (the last block of the previous pass for the first); when the blocks differ in
// their costs, a block that has an optimal basis of its own from an earlier pass starts from
// that instead (with the chain's settings). The assignment of blocks to chains does not depend
// on the number of threads, and a chain is always run whole by one thread, so every block's
// answer is the same whichever thread runs its chain. The
// sub-problem and the solver live across passes; the rest is reset by the coordinator before
// each pass.
struct BlockChain {
    BlockChain(const ParameterTable& tableA, const SolverLogger& quiet, int32_t groups, int32_t workSize);

    std::unique_ptr<ProblemData> subproblem;
    std::unique_ptr<BlockLpSolver> solver;
    std::unique_ptr<ModelResult> start;  // a block's own start, when it takes one
    ParameterTable table;         // table A with "NumThreads" 1 and dual rays stored
    std::unique_ptr<RunControl> control;
    SolverLogger logger;          // muted
    std::vector<int32_t> blocks;  // in solve order, the same in every pass
    // Per group: a block of the group was infeasible earlier in this pass of the chain, so
    // the chain's later blocks of the group are skipped (the group gets no optimality cut).
    std::vector<uint8_t> groupInfeasible;
    int64_t iterations = 0;
    FeasibilityCuts cuts;
    std::vector<double> work;     // n2 + m2
    double largestShift = 0.0;
    // The block of the chain that failed (INT32_MAX: none) and the exception it raised (none
    // when it only failed to reach an answer). The chain stops there.
    int32_t failedBlock = INT32_MAX;
    std::exception_ptr error;
};

// The number of chains the implicit blocks are dealt to: a fixed count (never more than the
// blocks), so that the answer is the same for any number of threads; it also caps the
// threads of a pass.
int32_t blockChainCount(int32_t implicitBlocks);

// The blocks of each chain: the implicit blocks ordered by group and, within a group, by
// block number, cut into `chains` consecutive pieces of sizes differing by at most one. Blocks
// of one group stay together, so a chain that meets an infeasible block skips the rest of
// that group in it.
std::vector<std::vector<int32_t>> dealBlocksToChains(const std::vector<std::vector<int32_t>>& groupBlocks,
                                                     int32_t chains);

// The chain whose failure decides a pass, or null when every chain went through. A chain
// ended by a stop of the run (Ctrl-C, a limit, a peer's stop) comes first, so that the run
// ends at once; otherwise the chain of the lowest failing block, whose exception (if any)
// goes on. Every chain stops at its own first failure, so the choice is the same for any
// number of threads.
const BlockChain* decidingFailure(const std::vector<BlockChain>& chains);

// What the coordinator shares with the workers of one pass. Every block's outcome depends on
// its chain alone, and the coordinator combines the per-block outputs in block order, so the
// pass gives the same results for any number of threads.
struct SubproblemPass {
    SubproblemPass(const StochasticDecomposition& module, const ProblemData& problem, ModelResult& assembled,
                   const std::vector<double>& rowLower, const std::vector<double>& rowUpper,
                   const std::vector<int32_t>& blockGroup, std::vector<double>& rowDuals,
                   std::vector<double>& blockValue, std::vector<uint8_t>& blockInfeasible,
                   std::vector<uint8_t>& blockOptimal, double primalTolerance,
                   double dualTolerance, double pivotThreshold, std::vector<BlockChain>& chains, int32_t threads)
        : module(module), problem(problem), assembled(assembled), rowLower(rowLower), rowUpper(rowUpper),
          blockGroup(blockGroup), rowDuals(rowDuals), blockValue(blockValue), blockInfeasible(blockInfeasible),
          blockOptimal(blockOptimal), primalTolerance(primalTolerance), dualTolerance(dualTolerance), pivotThreshold(pivotThreshold),
          chains(chains), threads(threads) {}

    const StochasticDecomposition& module;
    const ProblemData& problem;       // in block order, with its own bounds
    ModelResult& assembled;           // the point of the whole problem being assembled
    const std::vector<double>& rowLower;  // row bounds shifted by the first-stage values
    const std::vector<double>& rowUpper;
    const std::vector<int32_t>& blockGroup;  // per block: its cut group (-1: explicit)
    std::vector<double>& rowDuals;
    std::vector<double>& blockValue;        // per block: its dual objective with its own bounds
    std::vector<uint8_t>& blockInfeasible;  // per block: found infeasible in this pass
    std::vector<uint8_t>& blockOptimal;     // per block: its point in `assembled` is an optimal one
    double primalTolerance;
    double dualTolerance;
    double pivotThreshold;            // table A's simplex real 21
    std::vector<BlockChain>& chains;
    int32_t threads;                  // worker t runs chains t, t + threads, ...
    std::atomic<bool> trouble{false};
};

// Worker t of a pass: runs its chains (t, t + threads, ...) one after the other, each block
// of a chain on the chain's solver, and records values, duals, dual objectives and
// feasibility cuts per block. Never throws: a chain's first failing block and its exception
// are kept in the chain's items.
void runSubproblemWorker(SubproblemPass& pass, int32_t t);

}  // namespace Tarvo
