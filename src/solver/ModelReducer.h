#pragma once
// The shape of a model reducer: a transforming module that replaces the run's linear program
// by a smaller one before the solve and turns the smaller program's result into a result of
// the larger one afterwards.
//
// Lifecycle: a factory analyses the model and builds `reduced` (a factory never returns a
// reducer without one) -> forward points the run at `reduced` and remembers the model it
// replaced in `input` -> backward maps the result back and points the run at `input` again,
// releasing the reduced model -> destroyed with the flow that built it.
#include <cstdint>
#include <memory>

#include "solver/Module.h"

namespace Tarvo {

class ModelResult;
class ProblemData;

class ModelReducer : public IModule {
public:
    ~ModelReducer() override;

    // 1. no problem in the run: ArgumentNullException; 2. a model without columns or rows,
    // or 3. a result whose status is not 0: nothing happens (the reducer keeps `reduced`);
    // 4. the result and the matrix operator are dropped; 5. the run's problem is remembered
    // as `input` and the run works on `reduced` from now on; 6. reducers that rename give
    // the reduced model the name "reduced_" + the input's name.
    void forward(RunContext& ctx) override;

    // The shared backward frame: nothing when forward did not swap; no problem or no result
    // in the run: ArgumentNullException (the run unchanged). Otherwise a slack-basis result
    // of the input model with the reduced result's status and iteration counts, filled by
    // expandResult; the input model back in the run, the reduced model released, the matrix
    // operator dropped. A reduced result whose dimensions are not those of the reduced model
    // is not read: the new result keeps its slack basis, status and counts.
    void backward(RunContext& ctx) override;

    // The model the flow reads sizes from before forward (null once forwarded or released).
    const ProblemData* reducedProblem() const { return forwarded_ ? nullptr : reduced_.get(); }
    // The model the run held before forward; null before forward and after backward.
    const ProblemData* inputProblem() const { return input_; }
    bool forwarded() const { return input_ != nullptr; }

protected:
    ModelReducer() = default;

    // Takes the analysis' reduced model.
    void setReduced(std::unique_ptr<ProblemData> model) { reduced_ = std::move(model); }
    ProblemData* reduced() const { return reduced_.get(); }
    // The model the run works on between forward and backward, for backward steps of their own.
    ProblemData* forwardedModel() const { return forwarded_ ? reduced_.get() : nullptr; }
    ProblemData* input() const { return input_; }

    // Fills `full` (a slack-basis result of `original` carrying status and counts already)
    // from `reducedResult`, which has the dimensions of `reducedModel`; may change the status.
    virtual void expandResult(RunContext& ctx, const ProblemData& original, const ProblemData& reducedModel,
                              const ModelResult& reducedResult, ModelResult& full) = 0;
    // Whether forward renames the reduced model to "reduced_" + the input's name.
    virtual bool renamesReduced() const { return false; }

    // The end of the frame for reducers with a backward of their own: the input model back in
    // the run, the reduced model released, the matrix operator dropped.
    void restoreInput(RunContext& ctx);

private:
    std::unique_ptr<ProblemData> reduced_;
    ProblemData* input_ = nullptr;  // not owned: the run's problem slot never owns
    bool forwarded_ = false;
};

using ModelReducerPtr = std::unique_ptr<ModelReducer>;

}  // namespace Tarvo
