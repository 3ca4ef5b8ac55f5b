#pragma once
// The simplex flow for linear programs: network test, warm start or plain simplex run,
// block structure, presolve and scaling, the choice between primal and dual simplex, the
// solve paths and the restore chain that ends with the final clean-up.
#include <functional>
#include <memory>
#include <string>

#include "solver/BaseFlow.h"
#include "solver/BlockSolve.h"
#include "solver/CleanUpModules.h"
#include "solver/CrashComposite.h"
#include "solver/ModelReducerFactories.h"
#include "solver/ScalingModules.h"
#include "solver/SimplexModules.h"
#include "solver/SingletonSubstitutionModule.h"

namespace Tarvo {

struct ProblemStatistics;

// A module that tightens column bounds in place and counts the bounds it changed.
class BoundTighteningStep : public IModule {
public:
    virtual int64_t changedCount() const = 0;
};

// Stages of the simplex flow that come from other subsystems. An empty factory stands for
// a subsystem that is not part of the library: the flow then runs without that stage and
// the stage's slot stays null.
struct SimplexFlowParts {
    // "EnableNetworkFlow" 1: for a pure network model, a module whose backward solves it
    // with the min-cost-flow solver and completes the result; null for any other model.
    std::function<ModulePtr(RunContext&)> networkSolver;
    // "EnableStochasticLP" 1: a module whose forward and backward solve a two-stage model
    // of identical blocks by decomposition; null when no such structure is found.
    std::function<ModulePtr(RunContext&)> blockStructure;
    // "EnableGeneralBenders" 1: the decomposition module tried after presolve, or null.
    std::function<ModulePtr(RunContext&)> decomposition;
    // The presolve module with the given index (0 to 4) for the snapshot: presolver B, or
    // presolver C when simplex int 71 is 1, with the settings of its place in the flow.
    std::function<ModulePtr(const ParameterTable&, int index)> presolveModule;
    // The model reducers of the presolve stage and the paths.
    ModelReducerFactories reducers;
    // The dual path's primal bound tightening: forward tightens the column bounds of the
    // context's problem, backward puts the saved bounds back.
    std::function<std::unique_ptr<BoundTighteningStep>(RunContext&)> boundTightening;
    // The polish step around the dual simplex run after the second reducer C.
    std::function<ModulePtr(RunContext&)> solutionPolish;
};

// The parts in use, and (for tests) the installation of other parts; returns the previous.
SimplexFlowParts currentSimplexFlowParts();
SimplexFlowParts setSimplexFlowParts(SimplexFlowParts parts);

class AutoSimplexFlow : public BaseFlow {
public:
    AutoSimplexFlow();
    ~AutoSimplexFlow() override;

    void backward(RunContext& ctx) override;
    void buildPresolveModules(ParameterTable& params) override;
    void presolveStage(RunContext& ctx) override;
    void solveStage(RunContext& ctx) override;
    void runPrimalPath(RunContext& ctx);
    void runDualPath(RunContext& ctx);

    std::unique_ptr<MatrixScalingModule> matrixScaling;
    std::unique_ptr<DecimalScalingObj> objectiveScaling;
    std::unique_ptr<DecimalScalingBound> boundScaling;
    ModulePtr reducerPresolve;
    bool reducersApplied = false;
    ModulePtr secondaryPresolve;
    ModulePtr dualization;
    bool presolveIsOne = false;
    // The dual path's stage: singleton substitution.
    std::unique_ptr<SingletonSubstitutionModule> stageModule;

    // Reducer slots of the stages.
    enum ReducerSlot : size_t {
        kReducerC = 0, kReducerC2 = 1, kReducerE = 3, kReducerD = 5, kReducerF = 6, kReducerF2 = 7,
        kReducerA2 = 8, kReducerA = 9
    };
    ModelReducer* reducer(ReducerSlot slot) const { return reducers[slot].get(); }

    DualSimplex dualSimplex;
    PrimalSimplex primalSimplex;
    PushingFree pushingFree;
    Crossover crossover;
    FinalCleanUp finalCleanUp;

protected:
    // The repeated steps of the stages, one call each, so that a test can follow the order.
    // P: backward of the embedded primal simplex; D: of the dual simplex.
    virtual void runPrimal(RunContext& ctx);
    virtual void runDual(RunContext& ctx);
    // Forward of the pushing-free module, crossover, backward of the pushing-free module.
    virtual void runPushPass(RunContext& ctx);
    // A crossover on its own (after a reducer C's restore).
    virtual void runCrossover(RunContext& ctx);
    // promoteToOptimalIfWithinTolerances and tuneFactorTolerancesForLargeSolution.
    virtual void promote(RunContext& ctx);
    virtual void tune(RunContext& ctx);
    // Drops the working copy and runs the final clean-up.
    virtual void finish(RunContext& ctx);

private:
    IModule* mainPresolve() const { return presolveModules[0].get(); }
    // The part of a path between its reductions: the per-block solve, the fingerprint line,
    // the tuned crash and main simplex run with a push pass, then the stage module's restore.
    void runPathSolves(RunContext& ctx, bool primal, SingletonSubstitutionModule* stage);
    // Builds the reducer into its slot when a factory is given and the context holds no
    // result (replacing the module held before), then runs its forward step if there is one.
    void placeReducer(ReducerSlot slot, RunContext& ctx, const std::function<ModelReducerPtr()>& make);
    // The forward step of the reducer in the slot; what a swap removed goes to the reducer
    // counters.
    void forwardReducer(ReducerSlot slot, RunContext& ctx);
    // P, the backward step of the reducer in the slot, when there is one.
    void solveThenRestore(RunContext& ctx, ReducerSlot slot);
    // Everything after the randomiser: network test, plain run or presolve path, solves.
    void solveModel(RunContext& ctx, bool warmStart);
    // The presolve path changes a copy of the caller's problem, never the caller's problem.
    void takeWorkingCopy(RunContext& ctx);
    void dropWorkingCopy(RunContext& ctx);

    SimplexFlowParts parts_;
    ProblemData* callerProblem_ = nullptr;
    std::unique_ptr<ProblemData> workingCopy_;
};

// The per-block solves of the two paths, for a model of `wholeNonzeros` entries, each ending
// with the path's simplex module, whose next iteration line names the block's share of the
// model: primal crash-and-solve, column generation, primal simplex; dual-branch bucket
// stage, dual simplex.
BlockSolveFunction makePrimalBlockSolve(int32_t wholeNonzeros, RestrictedPresolveFactory presolve);
BlockSolveFunction makeDualBlockSolve(int32_t wholeNonzeros);

// The size gate of the first reducer-C attempt: n columns, m rows, z nonzeros.
bool passesReducerSizeGate(int64_t n, int64_t m, int64_t z);

// Primal (0) or dual (1) simplex for the model, written into "Method" unless it is 0 or 1.
void selectSimplexMethod(const AutoSimplexFlow& flow, RunContext& ctx);

// The large-model rule of the simplex flow: true when "Presolve" -1 should become 1 (with
// "PostScaling" 0) for a model of this size and these statistics.
bool largeModelWantsPresolve(int64_t columns, int64_t rows, int64_t nonzeros, const ProblemStatistics& stats);

// "rows columns nonzeros largest|a|", masked and encoded; the text of "Model fingerprint: ".
std::string makeModelFingerprint(const ProblemData& problem);

}  // namespace Tarvo
