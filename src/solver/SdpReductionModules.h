#pragma once
// The modules of the SDP flow that apply the conic reductions and restore the solution, and
// the SDP shape test. Each builds the standard form of the run's problem, decides whether its
// reduction applies, installs the reduced model through the base's write-back and, in
// backward, gives the run back its own problem with a result of its size.
#include <cstdint>
#include <memory>

#include "reduce/ConePartition.h"
#include "reduce/SymmetryReduction.h"
#include "solver/ConicStandardForm.h"

namespace Tarvo {

// The facial reduction by single rows. Applies to models whose columns are free or
// non-negative, whose rows are equations and which have no second-order cones.
class ConePartitionModule : public ConeReductionModule {
public:
    ConePartitionModule();
    ~ConePartitionModule() override;

    void forward(RunContext& ctx) override;
    // With a partition and an optimal or sub-optimal result: the full model's primal and
    // row duals from the partition's recovery (a failed dual recovery makes the status
    // sub-optimal). With a partition and any other outcome: the full model back with a result
    // of its own size that keeps the status and holds no values.
    void backward(RunContext& ctx) override;
    // Block orders below 1000, density at least 1e-4, coefficient range at least 1e-8, at
    // most 100000 linear columns, and the model shape the partition is defined for.
    bool shouldApply(RunContext& ctx, const ConicStandardForm& form) override;

    ConePartitionConfig config;
    std::unique_ptr<ConePartition> partition;
};

// The symmetry reduction; runs with enable 2 ("Presolve" 2). Applies to models with at most
// one block of order at most 4096 whose constraint coefficients all have one magnitude,
// whose rows are equations and whose linear columns are all [0, +inf). The reduced model is
// installed whenever the refinement left fewer classes than the unreduced dimension, and the
// run log says so with the reduced model's shape: a block that kept its order then comes back
// tied to the class variables by one row per entry of its triangle, a larger model for the
// solver than the unreduced one.
class SymmetryReductionModule : public ConeReductionModule {
public:
    SymmetryReductionModule();
    ~SymmetryReductionModule() override;

    void forward(RunContext& ctx) override;
    // With a reduction and an optimal or sub-optimal result: the unreduced columns from the
    // class variables, the row duals of the unreduced rows made constant on the classes.
    // Otherwise the unreduced model back with a result of its size that keeps the status and
    // holds no values.
    void backward(RunContext& ctx) override;
    bool shouldApply(RunContext& ctx, const ConicStandardForm& form) override;

    SymmetryReductionConfig config;
    std::unique_ptr<SymmetryReduction> reduction;
};

// The SDP shape test: one block of order n, rows fixing n diagonal entries to 1, all other
// rows sharing one lower bound and holding only off-diagonal entries, and linear columns:
// structure code 3 in the run's problem data (a copy of it with the code set; backward puts
// the run's own problem back, the result keeps its values).
class SdpStructureModule : public ConeReductionModule {
public:
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;
    bool shouldApply(RunContext&, const ConicStandardForm&) override { return false; }
    // Sets structureCode to 3 when the form has the shape (nothing when it is already set).
    void testShape(const ConicStandardForm& form);

    int32_t structureCode = 0;
};

// A module whose forward does nothing and whose backward is the given module's: places a
// module's restore step in a flow's chain without its forward step.
class BackwardOnly : public IModule {
public:
    explicit BackwardOnly(IModule& module) : module_(module) {}
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override { module_.backward(ctx); }

private:
    IModule& module_;
};

}  // namespace Tarvo
