#pragma once
// Opposite-column merge: two non-negative columns whose matrix columns are opposite (x1 and
// x2 with a_2 = -a_1) become one column y = x1 - x2 with bounds [-U2, U1] and an excess column
// t = x2 of cost c1 + c2 outside the model's rows, tied by a new row y + t >= 0.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/ModelReducer.h"

namespace Tarvo {

class ParameterTable;

struct OppositeColumnPair {
    int32_t mergedColumn;  // keeps its entries and becomes y
    int32_t excessColumn;  // becomes t
};

class OppositeColumnMergeReducer : public ModelReducer {
public:
    // Nothing unless "general int 17" is on and a basis is wanted ("SolutionTarget" 0).
    void analyze(const ProblemData& problem, const ParameterTable& parameters);

    std::vector<OppositeColumnPair> pairs;
    std::vector<int32_t> pairOfColumn;  // index into pairs, -1 for an unpaired column

protected:
    // Splits y back into x1 and x2; an OPTIMAL status becomes UNKNOWN, so that a simplex
    // stage confirms the optimum on the received model.
    void expandResult(RunContext& ctx, const ProblemData& original, const ProblemData& reducedModel,
                      const ModelResult& reduced, ModelResult& full) override;
};

// A reducer built and analysed; none when it found no pair.
std::unique_ptr<OppositeColumnMergeReducer> createOppositeColumnMergeReducer(const ProblemData& problem,
                                                                             const ParameterTable& parameters);

}  // namespace Tarvo
