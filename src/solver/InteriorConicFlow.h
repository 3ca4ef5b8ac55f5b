#pragma once
// The interior flow for second-order cone programs: bound correction, interior scaling,
// presolver B, the conic objective scaling and the reordering of the columns around a solve
// stage that takes only a model presolve emptied or settled. Any other model stops with
// "* * * STOP -- IPM HOOK UP IN PROGRESS * * *" and ErrorException (-1), its data as it came.
#include <array>
#include <string>

#include "solver/BaseFlow.h"
#include "solver/CleanUpModules.h"
#include "solver/InteriorAlgorithmModule.h"
#include "solver/InteriorLpFlow.h"
#include "solver/InteriorScaling.h"
#include "solver/ReorderModule.h"

namespace Tarvo {

// The line that ends a run whose model the interior flows cannot solve yet.
inline constexpr char kInteriorHookStopLine[] = "* * * STOP -- IPM HOOK UP IN PROGRESS * * *";

class InteriorFlowConicBase : public BaseFlow {
public:
    explicit InteriorFlowConicBase(std::string name);
    ~InteriorFlowConicBase() override;

    // The whole run. On every way out the run's slot holds the problem the flow received,
    // unchanged, and the bound correction has run its backward step when it ran forward.
    void backward(RunContext& ctx) override;
    // "SolutionTarget" := 1; "Presolve" 0 clears stage flags 0, 1, 3, 4 and 5; every scaling
    // stage off.
    void configure(RunContext& ctx) override;
    // The model summary with the number of second-order cones and of their columns.
    void printModelSummary(RunContext& ctx, const std::string& suffix) override;
    // Presolver B from the interior flow into the first presolve slot (the flags are unused).
    void installPresolver(int optionFlags) override;

    FinalCleanUpConic finalCleanUp;
    Equalizer equalizer;
    std::array<InteriorScaling, 3> interiorScaling;
    InteriorScalingObjConic objectiveScaling;
    Reorder reorder;
    BoundCorrection boundCorrection;
    std::array<bool, 6> stageFlags{};  // 1 gates the bound correction, 4 the equalizer

private:
    // The restore steps of the presolve stages, in the flow's order.
    void restoreStages(RunContext& ctx);

    WorkingCopy workingCopy_;
    bool boundCorrectionRan_ = false;
};

class InteriorFlowConicIps : public InteriorFlowConicBase {
public:
    InteriorFlowConicIps() : InteriorFlowConicBase("Interior point method") {}
    // "IPM/Method" 0, every stage flag set, the optimizer name, then the base's configuration.
    void configure(RunContext& ctx) override;
};

}  // namespace Tarvo
