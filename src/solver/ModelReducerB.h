#pragma once
// Model reducer B: merges pairs of opposite positive-cost columns in the model itself. Two
// columns whose coefficient columns are exact negatives form a pair; a zero equality row of
// four unit entries (+1, -1, +1, -1) that ties two pairs together is dropped and the second
// pair merges into the first (costs added, the smallest upper bound kept). Backward gives
// every column and row of the full model a basis status from the reduced result.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "solver/ModelReducer.h"

namespace Tarvo {

class CompressedSparseMatrix;
class ParameterTable;

class ModelReducerB : public ModelReducer {
public:
    ModelReducerB() = default;

    // The reduced model (null when no reduction applies), for the flow's size test.
    const ProblemData* builtModel() const { return reducedProblem(); }

    // The analysis (filled by buildModelReducerB).
    std::vector<std::pair<int32_t, int32_t>> pairs;  // (first, second) in the order found
    std::vector<int32_t> pairOf;                      // per column: its pair or -1
    std::vector<int32_t> componentOf;                 // per pair: the root pair of its component or -1
    std::vector<std::array<int32_t, 2>> sideBoundColumn;  // per root pair: smallest-upper column per side
    std::vector<int32_t> mergeTarget;                 // per column: its root column, or -1
    std::vector<uint32_t> removedRows;                // bit per row: dropped from the reduced model
    std::vector<std::vector<std::pair<int32_t, int32_t>>> links;  // per pair: (linked pair, row)
    // Per column (row) of the full model: its number in the reduced model, or -1.
    std::vector<int32_t> reducedColumnOf, reducedRowOf;

    bool rowRemoved(int32_t row) const { return (removedRows[size_t(row) >> 5] >> (row & 31)) & 1u; }

    // Whether a four-entry zero row links pair (a, b) to another pair; returns that pair
    // and its columns j (going with a, of the opposite sign in the row) and i (with b), or -1.
    int32_t findLinkedPair(const CompressedSparseMatrix& rows, int32_t row, int32_t a, int32_t b, int32_t& j,
                           int32_t& i) const;

    friend void buildModelReducerB(ModelReducerB& reducer, const ProblemData& model, const ParameterTable& params);

protected:
    void expandResult(RunContext& ctx, const ProblemData& original, const ProblemData& reducedModel,
                      const ModelResult& reducedResult, ModelResult& full) override;
    bool renamesReduced() const override { return true; }

private:
    // Gives every pair of the component from `pair` on the status pair (first, second) and
    // every linking row on the way status 3 (at lower).
    void spreadComponentStatuses(int32_t pair, uint8_t first, uint8_t second, int32_t numColumns,
                                 ModelResult& result) const;
    // Statuses of a component whose root's reduced statuses settle nothing, from the
    // reduced costs d of the full model (changed on the way).
    void restoreComponentBasis(int32_t root, int32_t numColumns, ModelResult& result, std::vector<double>& d,
                               double tolerance) const;
};

// Analyses the model and builds the reduced model; leaves the reducer without one when no
// opposite pairs are linked (no screening hit, fewer than two pairs).
void buildModelReducerB(ModelReducerB& reducer, const ProblemData& model, const ParameterTable& params);

// The reducer for the interior-point flow for linear programs, or null when it builds
// nothing or its reduced model keeps 99 % or more of the model's nonzeros.
ModelReducerPtr createModelReducerB(const ProblemData& model, const ParameterTable& params);

// The row weights of the reducer's hashes: w_i = draw / 4294967295 + 1 from a 32-bit
// Mersenne twister seeded with 666.
std::vector<double> reducerBRowWeights(int32_t rows);

}  // namespace Tarvo
