#include "solver/ModelReducer.h"

#include "core/Exceptions.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"

namespace Tarvo {

ModelReducer::~ModelReducer() = default;

void ModelReducer::forward(RunContext& ctx) {
    if (!ctx.problem || !*ctx.problem) throw ArgumentNullException();
    ProblemData& current = **ctx.problem;
    if (current.numColumns() == 0 || current.numRows() == 0) return;
    if (const ModelResult* result = ctx.currentResult(); result && result->status != ModelStatus::Unknown) return;
    if (!reduced_ || forwarded_) return;  // nothing to install (released, or already forwarded)
    if (ctx.result) ctx.result->reset();
    if (ctx.matrix) ctx.matrix->reset();
    input_ = &current;
    forwarded_ = true;
    if (renamesReduced()) reduced_->name = "reduced_" + current.name;
    *ctx.problem = reduced_.get();
}

void ModelReducer::backward(RunContext& ctx) {
    if (!input_) return;
    if (!ctx.problem || !*ctx.problem || !ctx.currentResult()) throw ArgumentNullException();
    const ProblemData& current = **ctx.problem;
    const ModelResult& reducedResult = *ctx.currentResult();
    std::unique_ptr<ModelResult> full = makeSlackBasisResult(*input_, *ctx.params);
    full->status = reducedResult.status;
    full->simplexIterations = reducedResult.simplexIterations;
    full->interiorIterations = reducedResult.interiorIterations;
    if (reducedResult.numColumns() == current.numColumns() && reducedResult.numRows() == current.numRows() &&
        reducedResult.primal.size() == size_t(current.numColumns()) + size_t(current.numRows()))
        expandResult(ctx, *input_, current, reducedResult, *full);
    *ctx.result = std::move(full);
    restoreInput(ctx);
}

void ModelReducer::restoreInput(RunContext& ctx) {
    if (!input_) return;
    *ctx.problem = input_;
    input_ = nullptr;
    reduced_.reset();
    if (ctx.matrix) ctx.matrix->reset();
}

}  // namespace Tarvo
