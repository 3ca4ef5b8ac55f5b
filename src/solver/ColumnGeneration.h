#pragma once
// Column generation for linear programs with many more columns than rows: from a feasible
// basis, restricted problems with all rows and a growing subset of the columns are solved by
// primal simplex; the excluded columns are priced with the restricted duals and the most
// attractive ones join the next pass. The stage ends with a full primal simplex solve once
// the pricing finds nothing, or leaves the run's result unfinished (status 0) with the last
// restricted basis when a restricted solve does not end optimal or makes no iteration.
#include <cstdint>
#include <utility>
#include <vector>

#include "simplex/MarkedIndexSet.h"
#include "solver/CrashComposite.h"

namespace Tarvo {

// The arrays of one run of the stage, one entry per column (the selection over n + m).
struct ColumnGenerationState {
    MarkedIndexSet selection;
    std::vector<double> hold;       // passes for which a column stays selected
    std::vector<int32_t> uses;      // how often a column was basic at a pricing or selected
    std::vector<double> bestScore;  // largest score since the last phase reset
    std::vector<std::pair<double, int32_t>> candidates;  // (score, column), outside the selection

    void reset(int32_t columns, int32_t rows);
    void resetBestScores();
};

// Adds up to `count` columns, taken in ascending (score, column) order from the `window`
// best candidates, skipping selected ones; each added column's use count grows by one and
// its hold by the new use count.
void selectCandidates(ColumnGenerationState& state, int32_t count, int32_t window);

class ColumnGenerationModule : public RestrictedSolveStage {
public:
    void backward(RunContext& ctx) override { runColumnGeneration(ctx); }
    // The stage: works on the run's problem and result and leaves the result solved,
    // unfinished with a basis, or untouched (see the file comment); ArgumentNullException
    // without problem data.
    void runColumnGeneration(RunContext& ctx);
    // A feasible start for the run (a zero-objective solve).
    virtual void findFeasibleStart(RunContext& ctx);
    // Rebuilds the selection for the next pass from the result's reduced costs.
    virtual void priceColumns(ColumnGenerationState& state, int32_t phase);

    ProblemData* problem = nullptr;
    ModelResult* result = nullptr;
    ParameterTable* parameters = nullptr;
    int32_t surplus = 0;
    int32_t minimumStep = 0;
    int32_t boundedColumns = 0;
};

// Whether the stage runs for the problem by "SPX/ColumnGeneration" and the column counts
// (the first start conditions; a feasible start is still needed).
bool columnGenerationWanted(const ProblemData& problem, const ParameterTable& params);

void runColumnGeneration(RunContext& ctx);

}  // namespace Tarvo
