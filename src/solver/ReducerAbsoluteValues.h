#pragma once
// Absolute-value split: a non-negative column d bounded below by |w| of a free column w
// (rows d - w >= 0 and d + w >= 0, w with coefficient 1 in a third, link row) is replaced by
// two non-negative columns u and v in the link row (w = u - v, d = u + v), and the two rows
// are dropped. The column count stays; each pattern removes two rows and three non-zeros.
#include <cstdint>
#include <memory>
#include <vector>

#include "simplex/MarkedIndexSet.h"
#include "solver/ModelReducer.h"

namespace Tarvo {

class ParameterTable;

struct AbsoluteValuePattern {
    int32_t boundColumn;  // d
    int32_t freeColumn;   // w
    int32_t linkRow;
    int32_t minusRow;     // the row where w has coefficient -1
    int32_t plusRow;      // the row where w has coefficient +1
    double cost;          // of d
};

class AbsoluteValueSplitReducer : public ModelReducer {
public:
    // Nothing unless "general int 17" is on and the model can hold at least 100 patterns.
    void analyze(const ProblemData& problem, const ParameterTable& parameters);

protected:
    // Reduced columns 2i and 2i + 1 are u and v of pattern i, then the kept columns in order.
    void expandResult(RunContext& ctx, const ProblemData& original, const ProblemData& reducedModel,
                      const ModelResult& reduced, ModelResult& full) override;

public:

    MarkedIndexSet removedColumns;   // d and w of every pattern
    std::vector<int32_t> rowMap;     // new index of a kept row, -1 for a removed one
    std::vector<AbsoluteValuePattern> patterns;
};

std::unique_ptr<AbsoluteValueSplitReducer> createModelReducerD(const ProblemData& problem,
                                                               const ParameterTable& parameters);

}  // namespace Tarvo
