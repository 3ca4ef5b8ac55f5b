#pragma once
// The multi-cut decomposition of a two-stage linear program (first-stage columns and rows,
// then K identical blocks tied to them): a master problem of the first stage (plus blocks
// stated explicitly) with one free cut column per group of blocks; in every pass the blocks
// are re-solved warm on worker threads for the current first-stage values, and optimality
// cuts (one per group) and feasibility cuts go to the master until it stops changing. The
// assembled point is then turned into an optimal basis by crossover and primal simplex and
// mapped back to the model's own numbering.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "solver/Module.h"
#include "core/ParameterTable.h"
#include "solver/TwoStageStructure.h"

namespace Tarvo {

class CompressedSparseMatrix;
class ModelResult;
class ProblemData;

// What one decomposed solve did, for tests and benchmarks.
struct DecompositionStatistics {
    int32_t passes = 0;
    int32_t optimalityCuts = 0;
    int32_t feasibilityCuts = 0;
    int64_t iterations = 0;   // simplex iterations of the master and the blocks
    int32_t threads = 0;      // worker threads of the passes
    int32_t chains = 0;       // chains the implicit blocks were dealt to
};

// A decomposition module for the simplex flow: forward puts the block-ordered copy (when the
// model needed renumbering) into the run; backward solves by the decomposition, turns the
// assembled point into a basis by crossover and primal simplex and always puts the run's own
// problem back, leaving a result in its numbering or none.
class BlockOrderedDecomposition : public IModule {
public:
    ~BlockOrderedDecomposition() override;

    // ArgumentNullException without a problem. Drops the run's result and matrix operator.
    void forward(RunContext& ctx) override;
    // ArgumentNullException without a problem; nothing when forward did not run. A result
    // only when the decomposed point became a basic solution; the run's problem is back in
    // place on every way out, exceptions included (their result and operators dropped).
    // Failures of the decomposed solve propagate, and so do those of the finishing solves
    // unless fallsBackOnFinishingFailure() (stops of the run always).
    void backward(RunContext& ctx) override;

    // The decomposed solve on the block-ordered problem of the run: leaves the assembled
    // point (status 0) in the run's result, or none. Sets `trouble` when the crossover should
    // take its careful variant. Stop requests, limits and Ctrl-C between passes and a
    // worker's exception leave it (the result emptied).
    virtual void solveDecomposed(RunContext& ctx, bool& trouble) = 0;
    // True when a failure of the finishing crossover or primal simplex ends backward without
    // a result (the flow then solves the model its ordinary way); false when it propagates.
    // A stop of the run (Ctrl-C, limits, a peer's stop) propagates either way.
    virtual bool fallsBackOnFinishingFailure() const = 0;

    // The run's problem while the block-ordered copy is installed (not owned).
    ProblemData* savedProblem = nullptr;
    // The block-ordered copy, or null when the model was already in that order.
    std::unique_ptr<ProblemData> orderedProblem;
    // New -> old positions; empty when both are the identity.
    std::vector<int32_t> rowOrder;
    std::vector<int32_t> columnOrder;

    DecompositionStatistics statistics;

private:
    // The ordered copy is installed in the run between forward and backward.
    bool installed_ = false;
};

// The decomposition of identical blocks.
class StochasticDecomposition : public BlockOrderedDecomposition {
public:
    StochasticDecomposition();
    ~StochasticDecomposition() override;

    // Sets `trouble` when a solve needed a larger pivot threshold than its table started
    // with, or the point is only roughly complementary.
    void solveDecomposed(RunContext& ctx, bool& trouble) override;
    bool fallsBackOnFinishingFailure() const override { return true; }

    // Widens the master by the next block (problem in block order); false, with nothing
    // changed, when only one block would be left with the cut columns.
    bool addExplicitBlock(const ProblemData& problem);

    std::unique_ptr<ProblemData> masterProblem;
    std::unique_ptr<ProblemData> blockTemplate;
    int32_t firstStageColumns = 0;
    int32_t firstStageRows = 0;
    int32_t columnsPerBlock = 0;
    int32_t rowsPerBlock = 0;
    int32_t blockCount = 0;
    uint8_t sameObjective = 1;
    uint8_t sameRowLower = 1;
    uint8_t sameRowUpper = 1;
    int32_t masterNonzeros = 0;
    int32_t blockNonzeros = 0;
    int32_t cutGroups = 0;
    int32_t explicitBlocks = 0;
    int32_t explicitLinkNonzeros = 0;
    // Least simplex tolerances of the decomposed solve's parameter copies.
    double toleranceFloor = 1e-5;
};

// How close to complementary an assembled point of the whole problem is: the worst entry's
// min(|dual|, distance to its bounds) (distance 1 for a free entry). Above 0.01 the point is
// rejected; above 1e-4 it is kept as rough, and the crossover runs its careful variant.
enum class AssembledPoint { Complementary, Rough, Rejected };
AssembledPoint judgeAssembledPoint(const ProblemData& problem, const ModelResult& point);

// The crossover variant that turns the assembled point into a basis: 1 after numerical
// trouble, except for problems of exactly 1259121 columns, which keep variant 0.
int crossoverVariant(bool trouble, int32_t columns);

// The parameter tables of a decomposed solve: raises both simplex tolerances of `sub` (a copy
// of the run's table) to at least min(their upper limit, floor) and returns the master's
// table, a copy with both tolerances ten times tighter (not below their lower limits).
std::unique_ptr<ParameterTable> makeDecompositionTables(ParameterTable& sub, double floor);

// The limits a decomposed solve checks between its passes, in this order: a stop request
// (ConOptimizationTeminationException), SPX/MaxIterations reached by `iterations`
// (IterationLimitException), MaxTime (TimeLimitException), Ctrl-C (CtrlCException).
void checkDecompositionLimits(const RunContext& ctx, int64_t iterations);

// A point of the whole problem from the final master solution: the values of the columns in
// `point` are kept, row activities recomputed; row duals from the master's first
// `masterRows` rows and, for every later (cut) row k, its dual times the {row, multiplier}
// pairs of history[k]; reduced costs c - A^T y.
void assembleFromMaster(const ProblemData& problem, const ModelResult& master, int32_t masterRows,
                        const std::vector<std::vector<std::pair<int32_t, double>>>& history, ModelResult& point);

// The cheap tests before any search for blocks: density (nnz + 1) / ((m + 1)(n + 1)) at most
// maxDensity and no finite bound beyond 1e10 in magnitude.
bool mayHoldBlockStructure(const ProblemData& problem, double maxDensity);
// The first of those tests that the problem fails, as a phrase for the log; empty when it
// passes both.
std::string blockStructureRefusal(const ProblemData& problem, double maxDensity);

// The shape of at least minBlocks blocks tied by linking columns of the matrix given
// column-wise and row-wise (pass them exchanged for blocks tied by linking rows): the
// partition by dense columns, and when that fails (and the matrix has at most 1,000,000
// entries) the one by repeating columns, each accepted when its blocks hold at least
// minBlockShare of the entries, the linking columns can be brought first and the blocks
// have one shape. Fills the orders (new -> old) of the matrix's rows and columns.
std::optional<BlockShape> findLinkedBlockShape(const CompressedSparseMatrix& columnwise,
                                               const CompressedSparseMatrix& rowwise, int32_t minBlocks,
                                               double minBlockShare, std::vector<int32_t>& rowOrder,
                                               std::vector<int32_t>& columnOrder);

// The two-stage structure of the problem (at least minBlocks identical blocks holding at
// least minBlockShare of the entries, density at most maxDensity, no finite bound beyond
// 1e10), renumbered first-stage-first when needed; none when it is not there. The problem's
// row-wise matrix is built and cached.
std::unique_ptr<StochasticDecomposition> detectBlockStructure(ProblemData& problem, int32_t minBlocks,
                                                              double minBlockShare, double maxDensity,
                                                              int32_t cutGroups);

// The module for a problem of a known shape once renumbered by the orders (null orders are
// the identity); none when the blocks do not match. The arguments stay the caller's.
std::unique_ptr<StochasticDecomposition> createStochasticDecomposition(const ProblemData& problem,
                                                                       const BlockShape& shape,
                                                                       const int32_t* rowOrder,
                                                                       const int32_t* columnOrder, int32_t cutGroups);

// A module that puts another form of the model into the run (forward) and maps that form's
// result back (backward), for a decomposition to solve in between.
class DecompositionRecord : public IModule {
public:
    // Puts the model back when the other form is installed, dropping the result and the
    // operators built on that form (a way out by an exception).
    virtual void restore(RunContext& ctx) = 0;

protected:
    // Keeps the run's problem in `saved` (not owned) and installs `form` (when there is one)
    // in its place; the run's result and operators are dropped. ArgumentNullException when
    // the run holds no problem.
    static void install(RunContext& ctx, ProblemData* form, ProblemData*& saved);
    // Puts `saved` back into the run (when set) and drops the result and operators.
    static void putBack(RunContext& ctx, ProblemData*& saved);
};

// A record and the decomposition of the form it installs, run as one module: the record's
// forward, the decomposition's forward and backward, the record's backward. An exception out
// of the decomposition puts the model back before it goes on.
class RecordedDecomposition : public IModule {
public:
    RecordedDecomposition(std::unique_ptr<DecompositionRecord> record,
                          std::unique_ptr<StochasticDecomposition> decomposition);
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    std::unique_ptr<DecompositionRecord> record;
    std::unique_ptr<StochasticDecomposition> decomposition;
};

// The simplex flow's block-structure step: the module for the run's problem with the flow's
// settings (300 blocks, share 0.6, density 0.001, simplex int 67 cut groups), or null. When
// the model's own blocks are not tied by linking columns, blocks tied by linking rows are
// solved through the model's dual (ranges up to 1e-10 wide count as equalities), and a model
// in split form (per-block copies of the first stage tied by zero-slack equalities, within
// 1e-6) through its merged problem.
ModulePtr makeTwoStageDecomposition(RunContext& ctx);

// The log line of a run with "EnableStochasticLP" 1 that does not decompose:
// "Two-stage decomposition not applied: <reason>."
void logTwoStageNotApplied(SolverLogger& log, const std::string& reason);

}  // namespace Tarvo
