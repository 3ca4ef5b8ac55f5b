#pragma once
// Modules that the flows place around their solver modules so that a solve ends with a
// clean vertex basis: pushing free variables onto temporary bounds, the final verification
// with one repair, equality form by slack columns, the correction of numerically extreme
// data, and a primal start from a point's bound positions.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "solver/Module.h"

namespace Tarvo {

class ModelResult;
class ProblemData;
struct SolutionQuality;

// A position is an index into the n + m bound entries (columns, then row i at n + i).
using SavedBound = std::pair<int32_t, double>;

// Moves free nonbasic entries that sit off zero onto a temporary zero bound (so that a
// crossover can make them nonbasic) and puts the bounds back in backward.
class PushingFree : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    std::vector<SavedBound> savedLower;
    std::vector<SavedBound> savedUpper;
    bool pushed = false;
    double savedPrimalTolerance = -1.0;
    double savedDropTolerance = -1.0;
};

// The last step of a flow: corrects basis codes, verifies the solution against the
// tolerances, repairs it once with simplex and crossover, and marks it optimal.
class FinalCleanUp : public IModule {
public:
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override;
    // Attempt 0 repairs with primal simplex, a push pass and crossover; attempt 1 gives up
    // with SimplexVertexException while entries lie between their bounds; any other attempt
    // ends with NotImplementedException.
    virtual void repair(RunContext& ctx, int attempt, const SolutionQuality& violations);
    // The clean-up's tolerance test on the run's problem and result (no entry between its
    // bounds; bound, row, sign and reduced-cost violations within the simplex tolerances,
    // widened by the relative accuracy for large values), whatever status the result claims.
    static bool meetsTolerances(RunContext& ctx);
};

// Turns every inequality row into an equality with a slack column and maps the solution
// of the equality form back.
class Equalizer : public IModule {
public:
    Equalizer();
    ~Equalizer() override;
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    // The column part of the result's duals := c - Aᵀy (+ Q x for quadratic data).
    static void recomputeColumnDuals(const ProblemData& problem, ModelResult& result);

    int32_t slackCount = 0;

private:
    // The problem the run held before forward (not owned) and the equality form (owned).
    ProblemData* unequalizedProblem_ = nullptr;
    std::unique_ptr<ProblemData> equalized_;
};

// Makes numerically extreme bounds infinite (unless `relaxBounds` is off), zeroes extreme
// matrix coefficients (freeing their rows) and clamps extreme costs (unless `clampCosts` is
// off); backward restores all of it.
class BoundCorrection : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    // A flow whose answer is the interior point's own (no simplex run after it) solves the
    // model's bounds and costs as they are: a relaxed bound or a clamped cost is another
    // model's (a column with a linear cost and a bound of 1e8 is unbounded without it).
    bool relaxBounds = true;
    bool clampCosts = true;

    std::vector<SavedBound> savedLower;
    std::vector<SavedBound> savedUpper;
    std::vector<SavedBound> freedRowLower;  // (row number, side)
    std::vector<SavedBound> freedRowUpper;
    std::vector<int32_t> extremeRows;       // ascending row numbers
    std::vector<SavedBound> savedCoefficients;  // (matrix position, value)
    std::vector<SavedBound> savedCosts;         // (column, cost)
};

// Basis codes from the result's column values, then a primal simplex run from them.
class BoundFixing : public IModule {
public:
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override;
};

// 0 equality, 4 free, 2 only the upper side finite, 1 only the lower side finite, 3 ranged.
int classifyRowSides(double lower, double upper);

}  // namespace Tarvo
