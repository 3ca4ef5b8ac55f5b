#pragma once
// The scaling modules of the LP flows: row and column scaling of the model, and the
// scaling of the objective and of the bounds by a power of ten.
#include "solver/Module.h"
#include "scaling/Scaling.h"

namespace Tarvo {

// Row and column scaling: forward puts a scaled copy of the model into the run, backward
// maps the solution back and puts the model back ("PostScaling" chooses the scaler).
class MatrixScalingModule : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;
    const LpScalingStage& stage() const { return stage_; }

private:
    LpScalingStage stage_;
};

// Divides the objective (and its constant) by 10^e, with e from the magnitudes of the
// objective coefficients, and multiplies objective and duals back in backward.
class DecimalScalingObj : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    double factor = -1.0;  // the applied 10^e; -1 when nothing was applied
};

// Divides every finite bound and row side (and the objective constant) by 10^e, with e
// from the magnitudes of the finite bounds, and multiplies them and the primal values back
// in backward.
class DecimalScalingBound : public IModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    double factor = -1.0;
};

}  // namespace Tarvo
