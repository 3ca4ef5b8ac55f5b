#pragma once
// The scaling stage of the LP flows: forward swaps a scaled clone of the model into the run,
// backward carries the solution back and puts the unscaled model back.
#include <cstdint>
#include <memory>

#include "model/ProblemStatistics.h"
#include "scaling/ScalingContext.h"

namespace Tarvo {

class AutoModelScaler;
class MatrixScaler;

// How far the matrix entries stand from the bounds (B) and from the objective (O).
struct ScalingMeasures {
    double bound = 0.0;
    double objective = 0.0;
};

// The two measures of a model from its statistics. Builds the problem's row-wise cache
// when it is missing and leaves it there.
ScalingMeasures computeScalingMeasures(ProblemData& problem, const ProblemStatistics& stats);

// The automatic choice: true for the model scaler, false for the single-pass equilibration
// that only very large, already well-scaled models take.
bool prefersModelScaler(const ProblemStatistics& stats, const ScalingMeasures& measures,
                        int32_t numColumns, int32_t numRows, int32_t numNonzeros);

// The stage's logic; the flows' module wraps it. "PostScaling" selects: 0 none, −1
// automatic, 1 least-squares log fit, 2 single pass, 3 iterated geometric passes.
class LpScalingStage {
public:
    LpScalingStage();
    LpScalingStage(const LpScalingStage&) = delete;
    LpScalingStage& operator=(const LpScalingStage&) = delete;
    ~LpScalingStage();

    void forward(ScalingContext& context);
    void backward(ScalingContext& context);

    const AutoModelScaler* modelScaler() const { return modelScaler_.get(); }
    const MatrixScaler* matrixScaler() const { return matrixScaler_.get(); }
    bool holdsSavedModel() const { return savedModel_ != nullptr; }

private:
    // Forgets the state of an earlier run, putting its model back if its clone still
    // stands in the run.
    void dropEarlierRun(ScalingContext& context);
    void runModelScaler(const ProblemStatistics& stats, const ScalingMeasures& measures);

    std::unique_ptr<AutoModelScaler> modelScaler_;
    std::unique_ptr<MatrixScaler> matrixScaler_;
    // The unscaled model taken out of the run (owned by whoever put it there) and the clone
    // that stands in for it.
    ProblemData* savedModel_ = nullptr;
    std::unique_ptr<ProblemData> scaledClone_;
};

}  // namespace Tarvo
