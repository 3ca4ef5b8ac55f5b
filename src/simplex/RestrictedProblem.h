#pragma once
// Restricted problems: a selection of columns and rows of a linear problem, the other columns
// fixed at their current values and the other rows dropped; results carried between the full
// and the restricted problem.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Tarvo {

class MarkedIndexSet;
class ModelResult;
class ParameterTable;
class ProblemData;

// The selection marks variables of P (columns j, slacks n + i for rows); kept columns and rows
// are renumbered in increasing order. A dropped column is fixed at its bound (status 2 or 3)
// or else at its value in F; its entries move into the row bounds and its cost into the
// constant; a dropped row's dual from F is priced into the kept columns' costs.
std::unique_ptr<ProblemData> buildRestrictedProblem(const ProblemData& full, const MarkedIndexSet& selection,
                                                    const ModelResult& fullResult);

// A result for R that starts from F's statuses, values and duals of the kept variables; row
// activities are shifted by the change of the row's first finite bound.
std::unique_ptr<ModelResult> mapResultToRestricted(const ProblemData& full, const ProblemData& restricted,
                                                   const ParameterTable& parameters, const MarkedIndexSet& selection,
                                                   const ModelResult& fullResult);

// Writes the restricted result back into F for the kept variables; the others keep F's values.
void mapResultToFull(const ProblemData& full, const ProblemData& restricted, const MarkedIndexSet& selection,
                     ModelResult& fullResult, const ModelResult& restrictedResult);

using RowCandidates = std::vector<std::pair<int32_t, double>>;

// Selects every column, every equality row and every row whose slack is nonbasic in F, then
// the `cap` inactive rows whose activity is nearest to a side. The candidate buffer is
// scratch, cleared on entry and released on exit.
void selectRestrictedRows(RowCandidates& candidates, const ProblemData& full, const ModelResult& fullResult,
                          MarkedIndexSet& selection, int32_t cap);

}  // namespace Tarvo
