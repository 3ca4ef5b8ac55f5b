#pragma once
// Models of many identical blocks tied by linking rows, solved through their LP dual: the
// dual's blocks are tied by linking columns, the shape the two-stage decomposition solves.
// The detector writes the dual and its block orders; the module swaps the dual into the run
// and maps the dual's optimal solution back to values, duals and a basis of the model.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/Module.h"
#include "solver/StochasticDecomposition.h"
#include "solver/TwoStageStructure.h"

namespace Tarvo {

class ProblemData;

// The LP dual of a problem with general bounds, in minimisation form with the opposite sense
// flag, so that its optimal value reported with the flag equals the primal optimum.
// Dual columns: one per primal row (its entries are the row's, same values), then one per
// boxed column (+1 in that column's dual row), then one per ranged row (+1 in its extra dual
// row). Dual rows: one per primal column, then one per ranged row (the row's dual column has
// -1 there). A column is boxed and a row ranged when both bounds are finite and
// upper >= lower + tolerance + tolerance |upper|. Builds the problem's row-wise copy when it
// has none.
std::unique_ptr<ProblemData> buildBlockDualProblem(ProblemData& problem, double tolerance);

// Holds the dual of a model of blocks tied by linking rows. forward puts the dual into the
// run in place of the model; backward maps an OPTIMAL result of the dual to values, row
// duals, reduced costs and a basis of the model and puts the model back (with any other
// result: the model back, no result). The model is never owned: destroying the module leaves
// the run's problem alone.
class DualBlockModule : public DecompositionRecord {
public:
    // ArgumentNullException without a problem; drops the run's result and operators.
    void forward(RunContext& ctx) override;
    // ArgumentNullException without a problem; nothing when forward did not run.
    void backward(RunContext& ctx) override;
    // Puts the model back when the dual is installed, dropping the result and operators
    // (for a way out by an exception).
    void restore(RunContext& ctx) override;

    std::unique_ptr<ProblemData> dualProblem;
    // Per dual row: the model's column j, or n + i for the extra row of ranged row i.
    std::vector<int32_t> dualRowSource;
    // Per dual column: n + i for model row i, the model's column j for a boxed column's
    // extra, n + i for a ranged row's extra.
    std::vector<int32_t> dualColumnSource;
    // The dual's block orders (new -> dual index) and its shape, for the decomposition.
    std::vector<int32_t> rowOrder;
    std::vector<int32_t> columnOrder;
    BlockShape shape;
    // The run's own problem while the dual is installed (not owned).
    ProblemData* primalProblem = nullptr;
};

// Blocks tied by linking rows: the search for identical blocks tied by linking columns run on
// the transposed matrix (same tests and limits as detectBlockStructure), then the dual with
// its orders and shape, each boxed column's and ranged row's extras put into the part (lead
// or block) of their source. None when the structure is not there or the extras do not
// divide among the blocks.
std::unique_ptr<DualBlockModule> detectDualBlockStructure(ProblemData& problem, int32_t minBlocks,
                                                          double minBlockShare, double maxDensity,
                                                          double rangeTolerance);

}  // namespace Tarvo
