#pragma once
// Two-stage models in split form: every block carries its own copies of the first-stage
// columns, and equality rows with a zero slack tie copy t of block p to copy t of block p+1.
// The detector merges each family of copies into one column (dropping the tie rows and their
// slacks), which gives the shape the two-stage decomposition solves; the module maps the
// merged answer back to every copy, tie row and slack.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/StochasticDecomposition.h"
#include "solver/TwoStageStructure.h"

namespace Tarvo {

class ProblemData;

// Holds the merged problem. forward puts it into the run in place of the split model;
// backward maps an OPTIMAL result of it to the split model and puts the model back (with any
// other result, or a problem of other dimensions in the run: the model back, no result). The
// model is never owned: destroying the module leaves the run's problem alone.
class CopyMergeModule : public DecompositionRecord {
public:
    // ArgumentNullException without a problem; drops the run's result and operators.
    void forward(RunContext& ctx) override;
    // ArgumentNullException without a problem; nothing when forward did not run.
    void backward(RunContext& ctx) override;
    void restore(RunContext& ctx) override;

    std::unique_ptr<ProblemData> mergedProblem;
    BlockShape shape;                  // {c + E, m0, d, R, K}
    std::vector<int32_t> columnOrder;  // new position -> merged column
    int32_t extraFirstStageColumns = 0;
    // The run's own problem while the merged one is installed (not owned).
    ProblemData* splitProblem = nullptr;
};

// The merged problem of a split model of shape {c, m0, d, R, K} (leadingColumns without the
// E extra first-stage columns, listed ascending in extraColumns): per copy family one column
// (entries of all copies outside the tie rows, costs summed, the tightest bounds), then the
// other columns in block order; the tie rows and their slacks dropped. None when the model
// does not have that layout or a tie is not copy - copy + slack = 0 within tieTolerance.
std::unique_ptr<ProblemData> buildMergedCopyProblem(ProblemData& problem, const BlockShape& shape,
                                                    const std::vector<int32_t>& extraColumns, double tieTolerance);

// The split form with at least minBlocks blocks, found from the tie rows at the end of the
// model (same density and bound tests as detectBlockStructure; the blocks' own columns hold
// at least minBlockShare of the entries outside the ties); none when it is not there.
std::unique_ptr<CopyMergeModule> detectLinkedCopyStructure(ProblemData& problem, int32_t minBlocks,
                                                           double minBlockShare, double maxDensity,
                                                           double tieTolerance);

}  // namespace Tarvo
