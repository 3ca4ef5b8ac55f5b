#pragma once
// The scaling modules of the interior-point flows: rows and columns of the constraint
// matrix, the objective (or the columns by their costs), and the quadratic objective.
#include <cstdint>
#include <memory>
#include <string>

#include "solver/Module.h"

namespace Tarvo {

class KktScaler;
class MatrixScaler;
class ProblemData;

// Which row and column scaler the automatic choice picks.
enum class InteriorScalerChoice { None, ScalerA, ScalerB, ScalerC };
const char* interiorScalerName(InteriorScalerChoice choice);

// Mode 1 ScalerC, 2 ScalerA, 3 ScalerB, -1 the automatic choice (three trial scalings on
// linear copies of the model), anything else no scaling. Backward unscales the solution.
class InteriorScaling : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    std::unique_ptr<MatrixScaler> scaler;
    int32_t mode = 0;
    InteriorScalerChoice lastChoice = InteriorScalerChoice::None;  // of the last forward
};

// The automatic choice on a model; the model is only read (the trials scale copies).
InteriorScalerChoice chooseInteriorScaler(const ProblemData& problem, RunContext& ctx);

// Mode 1 divides the objective by a power of ten, 2 scales columns by their costs, -1 picks
// one of them from the cost and coefficient ranges.
class InteriorScalingObj : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    std::unique_ptr<MatrixScaler> scaler;
    int32_t mode = 0;
};

// Mode 1 scales columns by their costs, 2 by the diagonal of Q, 3 both, -1 automatic.
// Backward unscales in the reverse order.
class InteriorScalingObjQp : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    std::unique_ptr<MatrixScaler> costScaler;
    std::unique_ptr<MatrixScaler> diagonalScaler;
    int32_t mode = 0;
};

// The last scaling before the interior point of the QP flow, in every setting: the matrix of
// the optimality conditions equilibrated where the model's lines are far from a common size
// (KktScaler), so that one row or column does not decide the interior point's relative
// measures (no factor of the objective of its own). Backward unscales.
class InteriorScalingKkt : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    // The scaler of the last forward when it scaled the model, else null.
    const KktScaler* applied() const;

    std::unique_ptr<KktScaler> scaler;
};

// The objective stage of the conic and semidefinite flows: mode 1 the conic objective
// scaler, 2 the conic placeholder (unit factors), -1 automatic, anything else none.
class InteriorScalingObjConic : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    std::unique_ptr<MatrixScaler> scaler;
    int32_t mode = 0;
};

}  // namespace Tarvo
