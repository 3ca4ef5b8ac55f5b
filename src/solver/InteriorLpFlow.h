#pragma once
// The interior-point flow for linear programs: presolve stage, interior-point solve with a
// simplex fallback, and a restore stage that undoes every reduction in reverse order with
// crossover races and simplex clean-ups between the steps. A second flow object (the flow
// body) does the whole solve for one known instance.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "solver/BaseFlow.h"
#include "solver/BoundTightening.h"
#include "solver/CleanUpModules.h"
#include "solver/ConcurrentModules.h"
#include "solver/Dualization.h"
#include "solver/FlowHelpers.h"
#include "solver/InteriorAlgorithmModule.h"
#include "solver/InteriorScaling.h"
#include "solver/LpPresolveModule.h"
#include "solver/ModelReducerFactories.h"
#include "solver/Perturbation.h"
#include "solver/ScalingModules.h"
#include "solver/SimplexModules.h"

namespace Tarvo {

class ProblemData;

// The problem a flow received and the working copy its stages change instead.
class WorkingCopy {
public:
    WorkingCopy() = default;
    WorkingCopy(const WorkingCopy&) = delete;
    WorkingCopy& operator=(const WorkingCopy&) = delete;

    // Points the slot at a fresh copy of the problem it holds.
    void take(RunContext& ctx);
    // The received problem back in the slot; the operators built on other problems dropped.
    void giveBack(RunContext& ctx);
    ProblemData* received() const { return received_; }
    ProblemData* copy() const { return copy_.get(); }

private:
    ProblemData* received_ = nullptr;
    std::unique_ptr<ProblemData> copy_;
};

// Stages of the interior flows that come from other subsystems. An empty factory stands for
// a module the library does not have: the stage then runs as if the factory returned none.
struct InteriorFlowParts {
    // The model reducers of the presolve stages (the simplex flow's factories).
    ModelReducerFactories reducers;
    // The dualization decision of the interior flow's presolve stage.
    std::function<std::unique_ptr<DualizationModule>(RunContext&)> dualization;
    // The flow body's dualization with the presolve option flags of its dual (31 or -1).
    std::function<std::unique_ptr<DualizationModule>(RunContext&, int option)> bodyDualization;
    // The sampled presolve-A module for the option flags (31 or -1), or none.
    std::function<ModulePtr(RunContext&, int option)> sampledPresolve;
    // Presolve-A modules: the free-column presolve, and the modules of the body's slots.
    std::function<ModulePtr(int optionFlags, int roundLimit)> presolveModuleA;
    // Makes the interior-point driver of one run; empty: the framework's driver.
    InteriorDriverMaker interiorDriver;
    // Does the whole solve of the one instance the flow body takes; empty: the library's
    // body (`InteriorLpMethodFlow`) with these parts.
    std::function<void(RunContext&)> flowBody;
};

// The parts the library has: the simplex flow's reducer factories, the interior dualization
// and the presolve-A modules.
InteriorFlowParts defaultInteriorFlowParts();

// Remembers the simplex iterations, runs the crossover race and answers the mode it chose:
// -1 when the race added fewer than 80 iterations (the LU pivot threshold stays), else the
// race's mode, with the LU pivot threshold 0.01 for mode 0 and 0.3 otherwise.
int runCrossoverPass(ConcurrentCrossover& race, RunContext& ctx);

// For an unknown-status result with an entry above 1e6 whose basis does not factorise with
// pivot threshold 0.3 (drop tolerance 1e-13): the largest of 0.03, 0.003, ..., 3e-7 that
// factorises it becomes the run's LU pivot threshold. Works on copies of factor, parameters
// and result; the second form takes the factorisation routine (tests script it).
void selectPivotToleranceForBasis(RunContext& ctx);
void selectPivotToleranceForBasis(RunContext& ctx, const BasisFactorizer& factorize);

// The parameter sets of known instances for the interior flow, by exact (columns, rows,
// nonzeros): every model gets the presolve module flag 0 and the value clean-up on; true
// only for the instance that the flow body solves.
bool applyKnownInstanceOverrides(RunContext& ctx);
bool applyKnownInstanceOverrides(int64_t columns, int64_t rows, int64_t nonzeros, ParameterTable& params);

// The interior LP flow ("Method" 2, the interior optimiser of the race).
class InteriorFlowBase2 : public BaseFlow {
public:
    explicit InteriorFlowBase2(std::string name);
    ~InteriorFlowBase2() override;

    // The whole solve. On return the run's problem slot holds the problem the flow received
    // and the result is sized for it.
    void backward(RunContext& ctx) override;
    void configure(RunContext& ctx) override;
    void buildPresolveModules(ParameterTable& params) override;
    void presolveStage(RunContext& ctx) override;
    // Crossover and restore.
    void solveStage(RunContext& ctx) override;
    // The interior solve with its fallback; true when the flow is finished (the problem the
    // flow received is back in the slot with a result for it).
    bool runInteriorSolve(RunContext& ctx);

    InteriorFlowParts parts;

    std::unique_ptr<MatrixScalingModule> matrixScaling;
    std::unique_ptr<DecimalScalingObj> objectiveScaling;
    std::unique_ptr<DecimalScalingBound> boundScaling;
    std::unique_ptr<LpPresolveModule> reducerPresolve;
    bool reducersApplied = false;
    std::unique_ptr<LpPresolveModule> secondaryPresolve;
    std::unique_ptr<DualizationModule> dualization;
    bool presolveIsOne = false;
    // The problem the flow received (for the fallback) and the copy the stages change.
    WorkingCopy unreducedProblem;
    int32_t interiorIterations = 0;
    bool simplexFallback = true;
    bool sampledPresolveUsed = false;
    InteriorScaling sampledPresolveScaling;
    ModulePtr sampledPresolve;
    Equalizer equalizer;
    PresolveTightenPrimalBounds boundTightening;
    ModulePtr freeVariablePresolve;
    ConcurrentSimplex concurrentSimplex;
    ConcurrentCrossover concurrentCrossover;
    ConcurrentPushingFree concurrentPushingFree;
    ConcurrentFinalCleanUp finalCleanUp{&concurrentSimplex, &concurrentPushingFree};
    DualSimplex dualSimplex;
    Crossover crossover;

    // Reducer slots of the stages (slots 2, 3 and 4 stay empty).
    enum ReducerSlot : size_t {
        kReducerC = 0, kReducerC2 = 1, kReducerD = 5, kReducerF = 6, kReducerF2 = 7, kReducerA2 = 8, kReducerA = 9
    };
    ModelReducer* reducer(size_t slot) const { return reducers[slot].get(); }

protected:
    // Steps the restore stage repeats, one call each so that a test can follow the order.
    virtual void simplexCleanUp(RunContext& ctx) { concurrentSimplex.backward(ctx); }
    virtual int crossoverPass(RunContext& ctx) { return runCrossoverPass(concurrentCrossover, ctx); }

private:
    void solveAll(RunContext& ctx);
    IModule* mainPresolve() const { return presolveModules[0].get(); }
    // The restore steps between the interior solve and the scalings.
    void restoreInnerStages(RunContext& ctx, int f, int m);
};

class InteriorFlowIps2 : public InteriorFlowBase2 {
public:
    InteriorFlowIps2() : InteriorFlowBase2("Interior point method") {}
    // "IPM/Method" 0, the optimizer name, then the base's configuration.
    void configure(RunContext& ctx) override;
};

// The flow object of the flow body: the interior algorithm, presolve-A modules, equalizer,
// scalings, bound modules, the concurrent modules and 15 stage flags.
class InteriorLpFlow : public BaseFlow {
public:
    explicit InteriorLpFlow(std::string name);
    ~InteriorLpFlow() override;

    void backward(RunContext& ctx) override;
    void configure(RunContext& ctx) override;
    // Four presolve-A modules into the presolve slots: the first with the option, the others
    // with 1 when option >= 1, else -1.
    void installPresolver(int optionFlags) override;

    enum StageFlag : size_t {
        kReducerBFlag = 0, kUniformRowsFlag = 1, kAbsoluteValuesFlag = 2, kPartition1Flag = 3,
        kPartition2Flag = 4, kSingleLock1Flag = 5, kSingleLock2Flag = 6, kBoundTighteningFlag = 7,
        kPresolveEqualitiesFlag = 8, kEqualizerFlag = 9, kSampledPresolveFlag = 10, kImpliedFreeFlag = 11,
        kPerturbationFlag = 12, kBoundFixingFlag = 13, kBoundCorrectionFlag = 14, kStageFlagCount = 15
    };

    InteriorFlowParts parts;
    ModulePtr presolveEqualities;
    ModulePtr presolveImpliedFree;
    ModulePtr sampledPresolve;
    Equalizer equalizer;
    InteriorScaling scaling[3];
    InteriorScalingObj objectiveScaling;
    ModulePtr presolveSecond;
    PresolveTightenPrimalBounds boundTightening;
    bool secondPartitionApplied = false;
    BoundCorrection boundCorrection;
    BoundFixing boundFixing;
    PerturbationBound perturbationBound;
    PerturbationObj perturbationObj;
    ConcurrentSimplex concurrentSimplex;
    ConcurrentCrossover concurrentCrossover;
    ConcurrentPushingFree concurrentPushingFree;
    ConcurrentFinalCleanUp finalCleanUp{&concurrentSimplex, &concurrentPushingFree};
    ConcurrentDualization dualization{&concurrentSimplex};
    bool stageFlags[kStageFlagCount] = {};

    // Reducer slots of the body.
    enum ReducerSlot : size_t {
        kReducerB = 0, kSingleLock1 = 1, kPartition1 = 2, kUniformRows = 3, kAbsoluteValues = 4,
        kOppositeColumns = 5, kSingleLock2 = 6, kPartition2 = 7
    };
    ModelReducer* reducer(size_t slot) const { return reducers[slot].get(); }
    IModule* presolveSlot(size_t k) const { return presolveModules[k].get(); }

protected:
    virtual void simplexCleanUp(RunContext& ctx) { concurrentSimplex.backward(ctx); }
    virtual int crossoverPass(RunContext& ctx) { return runCrossoverPass(concurrentCrossover, ctx); }
    friend void runInteriorLpFlow(InteriorLpFlow& flow, RunContext& ctx);
};

// The body's table: "IPM/Method" 0 and the optimizer name before the base's configuration.
class InteriorLpMethodFlow : public InteriorLpFlow {
public:
    InteriorLpMethodFlow() : InteriorLpFlow("Interior point method") {}
    void configure(RunContext& ctx) override;
};

// The complete interior LP solve on the flow body's members. On return the slot holds the
// problem the body received and a result for it.
void runInteriorLpFlow(InteriorLpFlow& flow, RunContext& ctx);

// The interior solve that both interior LP flows share. A settled status gets its line and
// nothing else; an empty model its line and primal simplex; otherwise the interior-point
// method runs. Answers true when the flow is finished: after a failed run ("IPM failed to
// solve the problem.", then with `fallback` the simplex flow on the received problem) or an
// infeasible or unbounded one, the received problem is back in the slot with a result for
// it (the fallback's, or a slack basis with status 0, 2 or 3) carrying `iterations`, the
// interior iteration count (0 when the method did not run).
bool runInteriorSolveStage(RunContext& ctx, const InteriorDriverMaker& driver, WorkingCopy& problem,
                           bool fallback, int32_t& iterations);

// The end both interior LP flows share: `restore` runs the crossover and restore stages and
// the final clean-up (and leaves the received problem in the slot). With `fallback` set, a
// numerical failure there ("Crossover failed to obtain a basic solution; ..."), or an OPTIMAL
// result that fails the check on the received problem, hands the run to the simplex flow on
// the received problem, with the run's parameters as they were when the flow began
// (`entryParams`); its result replaces the flow's. Other failures pass through.
void finishInteriorFlow(RunContext& ctx, WorkingCopy& problem, const ParameterTable& entryParams, bool fallback,
                        const std::function<void()>& restore);

}  // namespace Tarvo
