#pragma once
// The general two-stage (Benders) form of a linear program: a few linking (first-stage)
// columns set aside by weight spreading, the master rows that touch only them, and at least
// five blocks of any shape tied to one another only through the linking columns:
//
//                first stage   block 0   block 1   ...
//   master rows      A            0         0
//   block 0          T0           W0        0
//   block 1          T1           0         W1
//
// Unlike the decomposition of identical blocks, each block has its own size, coefficients,
// costs and bounds. The module solves such a model by a multi-cut decomposition: one group of
// blocks per thread, a master of the first stage with one cut column per group.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "solver/StochasticDecomposition.h"

namespace Tarvo {

class ProblemData;

using IndexRange = std::pair<int32_t, int32_t>;  // first and last index, both included

// True when the problem in block order has the layout above: block k's columns and rows are
// the contiguous ranges given, starting at L = columnRanges[0].first > 0 and
// M = rowRanges[0].first >= 0 and covering the rest of the model, and every entry stored in
// a block's columns (zeros included) lies in that block's rows. Fills the entries of the
// first-stage columns in the master rows and each block's stored entries.
bool checkBendersLayout(const ProblemData& problem, int32_t blocks, const std::vector<IndexRange>& columnRanges,
                        const std::vector<IndexRange>& rowRanges, int32_t& masterNonzeros,
                        std::vector<int32_t>& blockNonzeros);

class GeneralBendersDecomposition : public BlockOrderedDecomposition {
public:
    GeneralBendersDecomposition();
    ~GeneralBendersDecomposition() override;

    // The decomposed solve (always followed by the careful crossover variant).
    void solveDecomposed(RunContext& ctx, bool& trouble) override;
    // Every failure of the finishing crossover and primal simplex reaches the flow.
    bool fallsBackOnFinishingFailure() const override { return false; }

    // The master of the problem in block order: the first-stage columns and the master rows
    // (with the first `explicitBlocks` blocks stated in full), then `groups` cut columns of
    // cost 1, free, without entries.
    std::unique_ptr<ProblemData> buildMaster(const ProblemData& problem, int32_t groups) const;
    // The listed blocks' columns and rows, block after block in list order, as one problem
    // (costs, column and row bounds copied; rows numbered from 0).
    std::unique_ptr<ProblemData> buildGroupProblem(const ProblemData& problem,
                                                   const std::vector<int32_t>& blocks) const;
    // States the next block explicitly in the master and returns the widened master, lowering
    // `groups` to the blocks left; none, with nothing changed, when only one block is left.
    std::unique_ptr<ProblemData> absorbNextBlock(const ProblemData& problem, int32_t& groups);

    int32_t firstStageColumns = 0;  // L
    int32_t firstStageRows = 0;     // M
    int32_t blockCount = 0;         // K
    std::vector<IndexRange> blockColumnRange;
    std::vector<IndexRange> blockRowRange;
    std::vector<int32_t> blockNonzeroCount;  // entries stored in each block's columns
    int32_t masterNonzeros = 0;              // entries of the first-stage columns in the master rows
    int32_t explicitBlocks = 0;              // blocks stated in the master
    // Least simplex tolerances of the group problems.
    double toleranceFloor = 1e-5;
};

// The module for a model of the general form above (at least minBlocks blocks with columns
// and rows, at least minBlockShare of the entries in the blocks, density at most maxDensity,
// no finite bound beyond 1e10), renumbered into block order when needed; none otherwise. The
// problem's row-wise matrix is built and cached.
std::unique_ptr<GeneralBendersDecomposition> detectBendersStructure(ProblemData& problem, int32_t minBlocks,
                                                                    double minBlockShare, double maxDensity);

// The simplex flow's decomposition step after presolve: the module for the run's problem with
// the flow's settings (5 blocks, share 0.5, density 0.001), or null.
ModulePtr makeGeneralBendersDecomposition(RunContext& ctx);

// Row bounds along a first-stage ray: finite row bounds become 0 less the contribution of the
// first `count` columns at ray[0, count); infinite bounds stay infinite.
void secondStageRayRowBounds(std::vector<double>& rowLower, std::vector<double>& rowUpper, const ProblemData& problem,
                             int32_t count, const std::vector<double>& ray);

}  // namespace Tarvo
