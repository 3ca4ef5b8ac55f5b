#pragma once
// The presolve stage of the simplex flows: forward reduces the run's model with the simplex
// presolver and puts the reduced model in its place; backward replays the recorded
// reductions and gives the model back with a result for it.
#include <memory>

#include "solver/Module.h"
#include "presolve/PresolverB.h"

namespace Tarvo {

class LpPresolveModule : public IModule {
public:
    LpPresolveModule();
    // `fromInterior` chooses the forward of the conic duals the interior flow builds: no
    // tuning by the model's size, and the pass variant for conic models.
    explicit LpPresolveModule(bool fromInterior);
    ~LpPresolveModule() override;

    // Presolve: ArgumentNullException without a model; nothing when the run's result has a
    // status other than 0. A model proved infeasible or unbounded keeps its place and the
    // result gets status 4.
    void forward(RunContext& ctx) override;
    // Postsolve, when forward handed a reduced model over: ArgumentNullException without a
    // result or model; the model and matrix operator come back and the result is replaced.
    void backward(RunContext& ctx) override;
    // Drops the presolver, the chain and whatever was set aside.
    void reset();

    bool handedOver() const { return presolvedProblem != nullptr; }

    PresolveActionPtr head;
    // The model that was presolved (the run's, not owned) and its matrix operator.
    ProblemData* presolvedProblem = nullptr;
    SimplexMatrixSlot savedMatrix;
    std::unique_ptr<SimplexPresolver> presolver;
    PresolveSettings settings;
    bool fromInterior = false;
    // Working storage of the presolver in multiples of the model's entries.
    double storageFactor = 2.5;

private:
    std::unique_ptr<ProblemData> reducedProblem_;
};

// The presolve module of the simplex flow for slot `index` (0 the main presolve): presolver C
// when simplex int 71 is 1 (its status check after postsolve follows general int 22),
// presolver B otherwise; null for the slots this flow leaves empty.
ModulePtr makeSimplexPresolveModule(const ParameterTable& params, int index);
// The presolve stage the interior flow's dualization installs for a conic dual model.
ModulePtr makeInteriorConicPresolveModule();

}  // namespace Tarvo
