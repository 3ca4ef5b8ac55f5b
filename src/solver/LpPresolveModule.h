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
    // False for a run whose status no presolver may decide ("Presolve" 0): a status the passes
    // find then leaves the model as it was, unreduced, for the solve to decide.
    bool claimsStatus = true;
    // Working storage of the presolver in multiples of the model's entries.
    double storageFactor = 2.5;

private:
    std::unique_ptr<ProblemData> reducedProblem_;
};

// The settings of a flow's main presolve: opposite column pairs merged (across one-sided rows
// too when simplex int 68 is 1), fixed columns found with the relative tolerance, and the
// status check after postsolve as general int 22 says.
void configureMainPresolve(PresolveSettings& settings, const ParameterTable& params);
// The settings of the presolve run after the second reducer C: more eager substitution (fill
// factors 0.9 and 1.8, implied-free columns up to 30 entries), no dependent-row pass.
void configureReducerPresolve(PresolveSettings& settings);

// The simplex flow's presolve modules, one per slot: 0 the main presolve, 1 and 2 the two
// that are built and never run, 3 the presolve after the second reducer C, 4 the presolve of
// the solve paths. Presolver C when simplex int 71 is 1 (the main one's status check after
// postsolve follows general int 22), presolver B otherwise, with the settings above for slots
// 0 and 3; null for an index outside the slots.
constexpr int kSimplexPresolveSlots = 5;
ModulePtr makeSimplexPresolveModule(const ParameterTable& params, int index);
// The presolve stage the interior flow's dualization installs for a conic dual model.
ModulePtr makeInteriorConicPresolveModule();

}  // namespace Tarvo
