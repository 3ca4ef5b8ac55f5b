#pragma once
// Independent columns by a left-looking sparse LU with threshold pivoting: of the candidate
// columns, those that receive a pivot are linearly independent on the rows not yet covered,
// and every row that no selected column covers is left to its slack.
#include <cfloat>
#include <cstdint>
#include <optional>
#include <vector>

namespace Tarvo {

class CompressedSparseMatrix;
class SolverLogger;

class LuColumnSelector {
public:
    LuColumnSelector(double relativeThreshold, double workLimit, double absoluteThreshold, bool useOrdering,
                     const SolverLogger* logger = nullptr)
        : logger(logger), relativeThreshold(relativeThreshold), workLimit(workLimit), useOrdering(useOrdering),
          absoluteThreshold(absoluteThreshold) {}
    virtual ~LuColumnSelector() = default;

    // LU of T (one row per candidate, one column per row of A) in the column order p: the
    // pivot number of each row of T or -1. Columns of T that get no pivot are complemented in
    // p (~c). None on an internal error.
    virtual std::optional<std::vector<int32_t>> factorColumns(const CompressedSparseMatrix& t, int32_t* p,
                                                              double relative);

    const SolverLogger* logger;
    const uint8_t* candidatePriority = nullptr;  // per candidate, during one selection
    const uint8_t* rowFlags = nullptr;           // per processing position, during one selection
    double relativeThreshold;
    double workLimit;
    double work = 0.0;
    double largestPivot = 0.0;
    bool useOrdering;
    double absoluteThreshold;
};

// Selects independent candidate columns of A (m rows, n columns). rowCovered[i] != 0: the
// row's slack is already basic; columnCandidate[j] != 0: a candidate. rowAllowsAnyColumn and
// columnPriority may be null. On success (0) columnCandidate marks exactly the selected
// columns and rowCovered the rows left to slacks, so that both together number m; -1 on
// failure, with the arrays possibly changed.
int selectIndependentColumns(LuColumnSelector& selector, const CompressedSparseMatrix& a, uint8_t* rowCovered,
                             uint8_t* columnCandidate, const uint8_t* rowAllowsAnyColumn,
                             const uint8_t* columnPriority);

}  // namespace Tarvo
