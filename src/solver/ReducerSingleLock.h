#pragma once
// Single-lock substitution: a column q that exactly one row r blocks in the direction in which
// its cost does not get worse is expressed through that row, taken tight at its blocking side,
// and substituted out of the other rows and the objective; row r and column q disappear. Pairs
// are accepted greedily, least estimated fill first, under a fill budget.
#include <cstdint>
#include <memory>
#include <vector>

#include "simplex/MarkedIndexSet.h"
#include "solver/ModelReducer.h"

namespace Tarvo {

class CompressedSparseMatrix;
class ParameterTable;

struct SubstitutionCandidate {
    int32_t column;
    int32_t row;
    bool up;  // the column's blocked direction is upward
    double fillEstimate;
};

struct SubstitutionPair {
    double pivot;  // a_rq
    int32_t column;
    int32_t row;
};

// The seven settings of one pass.
struct SingleLockSettings {
    double maxFill;     // fill-estimate limit of a candidate, row-length limit of a pivot row
    double minPivot;    // smallest pivot magnitude
    double maxPivot;    // largest pivot magnitude
    double pivotShare;  // pivot against the largest other magnitude of its column and row
    double maxBound;    // largest magnitude of the blocking row side
    double fillBudget;  // share of the input non-zeros the summed estimates may reach
    double maxCost;     // largest cost magnitude of a candidate column
};

// The light and the heavy pass of the presolve stages.
constexpr SingleLockSettings kSingleLockLight{10, 0.1, 10, 0.5, 100, 0.2, 100};
constexpr SingleLockSettings kSingleLockHeavy{500, 0.01, 100, 0.3, 100, 1.0, 10000};

class SingleLockSubstitutionReducer : public ModelReducer {
public:
    // Builds the reduced model when at least 10 pairs are accepted out of at least 50
    // candidates; linear and convex quadratic models only.
    void analyze(const ProblemData& problem, const ParameterTable& parameters, const SingleLockSettings& settings);
    MarkedIndexSet eliminatedColumns;
    std::vector<SubstitutionPair> pairs;  // in acceptance order
    std::vector<int32_t> rowSign;         // 0 kept, +1 eliminated at its upper side, -1 at its lower side

protected:
    // Eliminated rows sit at their blocking side, eliminated columns are basic with reduced
    // cost 0 and take the value that makes their row tight; the objective is recomputed.
    void expandResult(RunContext& ctx, const ProblemData& original, const ProblemData& reducedModel,
                      const ModelResult& reduced, ModelResult& full) override;
    bool renamesReduced() const override { return true; }

private:
    std::shared_ptr<const CompressedSparseMatrix> rowwise_;  // of the received model, for backward
};

// None when the gate "general int 19" is off, the model is too small or one of the listed
// sizes, or fewer than 10 substitutions were found.
std::unique_ptr<SingleLockSubstitutionReducer> createSingleLockSubstitutionReducer(
    const ProblemData& problem, const ParameterTable& parameters, const SingleLockSettings& settings);

}  // namespace Tarvo
