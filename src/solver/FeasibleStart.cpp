#include "solver/FeasibleStart.h"

#include <algorithm>
#include <vector>

#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/lu/BasisFactor.h"
#include "simplex/lu/BasisSolverAdapter.h"
#include "solver/SimplexModules.h"

namespace Tarvo {
namespace {

// Zeroes the objective and the final progress lines for one scope and puts both back on
// every way out.
class ZeroObjectiveScope {
public:
    ZeroObjectiveScope(ProblemData& problem, ParameterTable& params)
        : problem_(problem), params_(params),
          costs_(problem.objective(), problem.objective() + problem.numColumns() + problem.numRows()),
          finalLine_(params.spxInt(SpxInt::FinalProgressLine).value) {
        params.setSpxInt(SpxInt::FinalProgressLine, 0);
        std::fill(problem.objective(), problem.objective() + costs_.size(), 0.0);
    }
    ~ZeroObjectiveScope() {
        std::copy(costs_.begin(), costs_.end(), problem_.objective());
        params_.setSpxInt(SpxInt::FinalProgressLine, finalLine_);
    }
    ZeroObjectiveScope(const ZeroObjectiveScope&) = delete;
    ZeroObjectiveScope& operator=(const ZeroObjectiveScope&) = delete;

private:
    ProblemData& problem_;
    ParameterTable& params_;
    std::vector<double> costs_;
    int finalLine_;
};

}  // namespace

void findFeasibleStartBasis(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    if (const ModelResult* existing = ctx.currentResult(); existing && existing->status != ModelStatus::Unknown) return;
    if (problem.numColumns() <= 1 || problem.numRows() <= 1) return;
    {
        ZeroObjectiveScope scope(problem, *ctx.params);
        PrimalSimplex().backward(ctx);
    }
    ModelResult* result = ctx.currentResult();
    if (!result || result->status == ModelStatus::Unknown) {
        ctx.result->reset();
        return;
    }
    if (result->status != ModelStatus::Optimal) return;
    result->status = ModelStatus::Unknown;
    if (!*ctx.factor || !*ctx.matrix) return;
    BasisSolverAdapter solver(**ctx.factor);
    BasisWork first, second;
    result->computeDualsFromBasis(solver, problem, **ctx.matrix, first, second,
                                  ctx.params->spxReal(SpxReal::DualTolerance).value);
}

}  // namespace Tarvo
