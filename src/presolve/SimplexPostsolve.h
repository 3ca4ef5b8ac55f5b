#pragma once
// The postsolve of the simplex presolver: a workspace built from the reduced model and its
// result, the replay of the chain from the newest action to the oldest, and the result of
// the presolved model that comes out of it.
#include <memory>

#include "presolve/PresolveAction.h"
#include "presolve/PresolveProblem.h"
#include "presolve/PresolveSettings.h"

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;
class SimplexPresolver;

// Takes over the presolver's storage and fills the workspace with the reduced solution,
// sized for the presolved model. Basis statuses are carried only when "SolutionTarget"
// is 0; a quadratic reduced model first gets its activities and reduced costs recomputed.
// A result or presolver whose sizes do not match the models raises ErrorException.
std::unique_ptr<PresolveProblem> buildPostsolveProblem(const ProblemData& reduced, const ProblemData& presolved,
                                                       std::unique_ptr<SimplexPresolver> presolver,
                                                       ModelResult& reducedResult, const ParameterTable& params,
                                                       double growthFactor);

// Builds the workspace, undoes the chain (released afterwards) and returns the presolved
// model's result: a slack-basis result carrying the restored values, activities, reduced
// costs, row duals, statuses (with "SolutionTarget" 0), iteration counts and the reduced
// status. With `postsolveStatusCheck` set, an optimal or sub-optimal status of a linear
// model that an algorithm solved becomes 0 (left to the flow's clean-up); other models and
// models solved by presolve alone get their activities and reduced costs recomputed.
std::unique_ptr<ModelResult> postsolveResult(PresolveActionPtr& head, std::unique_ptr<SimplexPresolver> presolver,
                                             const ProblemData& reduced, const ProblemData& presolved,
                                             ModelResult& reducedResult, const ParameterTable& params,
                                             const PresolveSettings& settings);

// The status check after a postsolve: an optimal or sub-optimal result of a linear model
// that an algorithm solved becomes 0 (left to the flow's clean-up, which confirms it on the
// model); any other model, or one solved by presolve alone (return code -9999), keeps its
// status and gets its row activities and reduced costs recomputed from the model.
void checkRestoredStatus(ModelResult& result, const ProblemData& model, const ModelResult& reducedResult);

}  // namespace Tarvo
