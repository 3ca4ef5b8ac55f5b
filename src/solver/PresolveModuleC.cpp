#include "solver/PresolveModuleC.h"

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "presolve/SimplexPostsolve.h"
#include "simplex/SimplexMatrix.h"

namespace Tarvo {

PresolveModuleC::PresolveModuleC() = default;
PresolveModuleC::~PresolveModuleC() = default;

void PresolveModuleC::reset() {
    actionHead.reset();
    presolver.reset();
    savedMatrix.reset();
    originalProblem = nullptr;
    reducedProblem_.reset();
}

void PresolveModuleC::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    ModelResult* result = ctx.currentResult();
    if (result && result->status != ModelStatus::Unknown) return;
    reset();
    const ParameterTable& params = *ctx.params;
    Tarvo018::PresolveOptionsC chosen = options;
    Tarvo018::PresolveScheduleC rounds = schedule;
    Tarvo018::chooseOptionsC(chosen, rounds, problem.numRows(), problem.numColumns(), problem.numNonzeros(), params);
    Tarvo018::PresolveRunC run =
        Tarvo018::presolveModelC(problem, params, chosen, rounds, growthFactor, growthStep, attempts);
    if (run.outOfRoom) {
        ctx.logger->writeLine("Presolve stopped: its working storage has no room left for fill-in; the model is "
                              "solved without presolve.");
        return;
    }
    const int32_t status = run.state->status;
    if (status == Tarvo018::PresolveStatusC::PrimalInfeasible || status == Tarvo018::PresolveStatusC::DualInfeasible) {
        if (!result) {
            *ctx.result = makeSlackBasisResult(problem, params);
            result = ctx.result->get();
        }
        result->status = ModelStatus::InfeasibleOrUnbounded;
    }
    // The state and chain of a proved status, or of nothing reduced, stay unused.
    presolver = std::move(run.state);
    actionHead = std::move(run.head);
    if (status != 0 || !actionHead) return;
    reducedProblem_ = Tarvo018::buildReducedProblem018(*presolver, problem);
    originalProblem = &problem;
    savedMatrix = std::move(*ctx.matrix);
    ctx.factor->reset();
    *ctx.problem = reducedProblem_.get();
    if (result) *ctx.result = makeSlackBasisResult(*reducedProblem_, params);
}

void PresolveModuleC::backward(RunContext& ctx) {
    if (!originalProblem) return;
    ModelResult* reducedResult = ctx.currentResult();
    if (!reducedResult || !*ctx.problem) throw ArgumentNullException();
    const ProblemData& reduced = **ctx.problem;
    const ParameterTable& params = *ctx.params;
    std::unique_ptr<ModelResult> restored;
    {
        Tarvo018::LpPostsolver record(reduced, *originalProblem, std::move(presolver), *reducedResult, params, 2.5);
        Tarvo018::replayActions018(actionHead, record);
        restored = record.originalResult(*originalProblem, *reducedResult, params);
    }
    if (recomputeSolution) checkRestoredStatus(*restored, *originalProblem, *reducedResult);
    *ctx.problem = originalProblem;
    *ctx.matrix = std::move(savedMatrix);
    ctx.factor->reset();
    *ctx.result = std::move(restored);
    reset();
}

}  // namespace Tarvo
