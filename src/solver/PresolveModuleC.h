#pragma once
// The presolver-C stage of the simplex flow: forward reduces the run's model with presolver C
// and puts the reduced model in its place; backward replays the chain and gives the model
// back with a result for it.
#include <memory>

#include "presolve/PresolverC.h"
#include "solver/Module.h"

namespace Tarvo {

class PresolveModuleC : public IModule {
public:
    PresolveModuleC();
    ~PresolveModuleC() override;

    // Presolve: ArgumentNullException without a model; nothing when the run's result has a
    // status other than 0. A model proved infeasible or unbounded keeps its place and the
    // result gets status 4; a model in which nothing was reduced keeps its place too.
    void forward(RunContext& ctx) override;
    // Postsolve, when forward handed a reduced model over: ArgumentNullException without a
    // result or model; the model and matrix operator come back and the result is replaced
    // by one for the model.
    void backward(RunContext& ctx) override;

    bool handedOver() const { return originalProblem != nullptr; }

    PresolveActionPtr actionHead;
    // The model that was presolved (the run's, not owned) and its matrix operator.
    ProblemData* originalProblem = nullptr;
    SimplexMatrixSlot savedMatrix;
    std::unique_ptr<Tarvo018::LpPresolver> presolver;
    Tarvo018::PresolveOptionsC options;
    Tarvo018::PresolveScheduleC schedule;
    // 1: an optimal result of a linear model comes back with status 0, for the flow to confirm.
    uint8_t recomputeSolution = 1;
    // Room of the first attempt's storage, its growth on a restart and the number of attempts
    // (tests shrink them to exhaust the storage).
    double growthFactor = 2.5;
    double growthStep = 2.0;
    int32_t attempts = 3;

private:
    void reset();
    std::unique_ptr<ProblemData> reducedProblem_;
};

}  // namespace Tarvo
