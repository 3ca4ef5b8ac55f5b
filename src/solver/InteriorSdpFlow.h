#pragma once
// The interior-point flow of semidefinite programs: interior scaling, the column order of the
// cones, the SDP shape test, the presolver-A passes that leave the cones alone, the symmetry
// reduction and the conic objective scaling around the SDP solvers of the interior-point
// framework, then the restore chain in reverse order and the conic clean-up. The model's own
// data come back whichever way the solve ends.
#include <cstdint>
#include <string>
#include <vector>

#include "solver/BaseFlow.h"
#include "solver/CleanUpModules.h"
#include "solver/InteriorAlgorithmModule.h"
#include "solver/InteriorScaling.h"
#include "solver/PresolveModulesA.h"
#include "solver/ReorderModule.h"
#include "solver/SdpReductionModules.h"

namespace Tarvo {

class InteriorFlowSdpBase : public BaseFlow {
public:
    explicit InteriorFlowSdpBase(std::string name);
    ~InteriorFlowSdpBase() override;

    // The whole solve: configure, presolve chain, the interior algorithm, the restore chain,
    // the clean-up. A failed run on a presolved model is followed by a run without presolve
    // ("Presolve" 0 in the run's parameters), whose outcome stands. "IPM/NumIters" holds the
    // solver's iterations of both runs (0 when it did not run).
    void backward(RunContext& ctx) override;
    // One pass of the chain on the run's model, which it leaves restored: configure, the
    // "Presolver" phase (after the model summary when `summary`), the start of the "Solver"
    // phase, the interior algorithm, the restore chain. Adds the solver's iterations to
    // `iterations`; answers the status that a run without an answer ends with (UNKNOWN for a
    // failed run, INFEASIBLE, UNBOUNDED), -2 where the result stands for the clean-up.
    int32_t presolveSolveRestore(RunContext& ctx, bool summary, int32_t& iterations);
    // The presolve steps, scalings and reductions in their order.
    void presolve(RunContext& ctx);
    // "PreScaling" := 0 and "PostScaling" := -1 (range-checked), the scaling modes from them,
    // the reductions enabled by "Presolve"; "Presolve" 0 or a wide objective (one PSD cone,
    // objective magnitudes above 1e5 spread over more than 1e3) turns scaling and reductions
    // off.
    void configure(RunContext& ctx) override;
    // The option flags of both presolver-A passes.
    void installPresolver(int optionFlags) override;

    // Makes the interior-point driver of one run; empty: the framework's driver.
    InteriorDriverMaker interiorDriver;

    FinalCleanUpConic finalCleanUp;
    InteriorScaling scaling0;
    InteriorScaling scaling1;
    InteriorScaling scaling2;  // part of the flow, never run
    InteriorScalingObjConic objectiveScaling;  // mode -1 (automatic) unless turned off
    PresolveFixedAndEmpty fixedAndEmpty{31};
    PresolveEqualityRounds equalityRounds{31};
    Equalizer equalizer;
    Reorder reorder;
    // The SDP shape test and the reductions (their enable values from "Presolve"); the cone
    // partition's restore step is in the chain, its forward step is not.
    SdpStructureModule shapeTest;
    ConePartitionModule conePartition;
    SymmetryReductionModule symmetryReduction;
    BackwardOnly conePartitionRestore{conePartition};

private:
    // The certificate of the last INFEASIBLE or UNBOUNDED run, restored to the model and in
    // the stored form of the verdict's certificate (y then Aᵀy, or d then A d); empty when
    // that run handed none back.
    std::vector<double> certificate_;
};

class InteriorFlowSdpIps : public InteriorFlowSdpBase {
public:
    InteriorFlowSdpIps() : InteriorFlowSdpBase("Conic optimization method") {}
    // "IPM/Method" := 0, the optimizer name, then the base's configuration.
    void configure(RunContext& ctx) override;
};

}  // namespace Tarvo
