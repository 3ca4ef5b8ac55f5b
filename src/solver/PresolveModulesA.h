#pragma once
// The presolve stages of the interior-point flows around presolver A. Every member builds a
// presolver state from the run's model, runs its own schedule of passes and, when something
// was reduced, puts the reduced model into the run; the common backward replays the chain
// onto the reduced model's result and gives the model back with a result for it.
#include <cstdint>
#include <functional>
#include <memory>

#include "presolve/LpPresolver.h"
#include "solver/Module.h"

namespace Tarvo {

class ModelResult;
class ProblemData;

// The full schedule, second form (equal rows only in the opening, the reserved implied-free
// pass), and the common forward and backward of the family.
class PresolveBase : public IModule {
public:
    PresolveBase();
    explicit PresolveBase(int32_t optionFlags);
    ~PresolveBase() override;

    // ArgumentNullException without a model. Nothing when a result with a status other than
    // 0 exists or the option flags are negative. A model proved infeasible or unbounded keeps
    // its place and the result gets status 4; with any other nonzero presolve status, or when
    // no step was recorded, the run is left as it was.
    void forward(RunContext& ctx) override;
    // Nothing when forward handed no reduced model over; ArgumentNullException without a
    // result. Otherwise the chain is replayed, the model and its matrix operator come back and
    // the result is replaced by one for the model. With option flags made negative since
    // forward nothing is replayed: the model and operator still come back, and the result
    // becomes a slack-basis result of the model with status 0 and the iteration counts.
    void backward(RunContext& ctx) final;

    bool handedOver() const { return savedProblem_ != nullptr; }

    bool dominatedPass = true;
    StepPtr postsolveChain;
    std::unique_ptr<LpPresolver> presolver;  // state of the last forward
    int32_t optionFlags = 0;
    bool impliedFreePass = true;
    bool shortStartLimit = true;
    // Largest storage capacity a restart after running out of room may ask for.
    int64_t capacityLimit = INT32_MAX;
    // Called after every pass of the round schedules (a seam for tests); may throw.
    std::function<void(const char* pass, const LpPresolver& state)> afterPass;
    int32_t lastAttempts = 0;  // states built by the last forward
    bool lastGaveUp = false;   // the last forward gave presolve up for want of room

protected:
    // The schedule on a state whose options are set; returns the chain.
    virtual StepPtr schedule(LpPresolver& state, const ProblemData& problem);
    virtual double growthFactor() const { return 2.5; }
    // Whether running out of room restarts with more room (else the exception passes on).
    virtual bool restartsWhenFull() const { return true; }
    // Stages of the semidefinite flow: a structured conic model is left alone and cone
    // columns are locked against every pass.
    virtual bool guardsCones() const { return false; }
    // When true an empty chain ends forward without reporting a status found so far.
    virtual bool silentWithoutSteps() const { return false; }
    // The round schedule with the module's settings.
    StepPtr runRounds(LpPresolver& state, bool secondForm);

private:
    void reset();
    void handOver(RunContext& ctx, ProblemData& problem);

    ProblemData* savedProblem_ = nullptr;  // the run's model before forward (not owned)
    SimplexMatrixSlot savedMatrix_;
    std::unique_ptr<ProblemData> reducedProblem_;
};

// The full schedule with rounds.
class PresolveFull : public PresolveBase {
public:
    explicit PresolveFull(int32_t optionFlags = 31) : PresolveBase(optionFlags) {}

protected:
    StepPtr schedule(LpPresolver& state, const ProblemData& problem) override;
};

// Fixed columns, row activities and empty rows.
class PresolveFixedAndEmpty : public PresolveBase {
public:
    explicit PresolveFixedAndEmpty(int32_t optionFlags = 31) : PresolveBase(optionFlags) {}

protected:
    StepPtr schedule(LpPresolver& state, const ProblemData& problem) override;
    bool restartsWhenFull() const override { return false; }
    bool guardsCones() const override { return true; }
};

// Rounds of uniform equality rows, doubleton and tripleton equations and sparsification.
class PresolveEqualityRounds : public PresolveBase {
public:
    explicit PresolveEqualityRounds(int32_t optionFlags = 31) : PresolveBase(optionFlags) {}

protected:
    StepPtr schedule(LpPresolver& state, const ProblemData& problem) override;
    bool restartsWhenFull() const override { return false; }
    bool guardsCones() const override { return true; }
};

// Rounds of subtracting uniform equality rows.
class PresolveEqualitySubstitution : public PresolveBase {
public:
    explicit PresolveEqualitySubstitution(int32_t optionFlags = 31) : PresolveBase(optionFlags) {}
    int32_t roundLimit = 5;

protected:
    StepPtr schedule(LpPresolver& state, const ProblemData& problem) override;
    bool restartsWhenFull() const override { return false; }
    bool silentWithoutSteps() const override { return true; }
};

// Substitution of free columns.
class PresolveFreeColumns : public PresolveBase {
public:
    explicit PresolveFreeColumns(int32_t optionFlags = 0xffff) : PresolveBase(optionFlags) {}
    int32_t roundLimit = 1000;

protected:
    StepPtr schedule(LpPresolver& state, const ProblemData& problem) override;
    double growthFactor() const override { return 5.0; }
};

// One run of the row pattern pairs over all rows.
class PresolveRowPatterns : public PresolveBase {
public:
    explicit PresolveRowPatterns(int32_t optionFlags = 31) : PresolveBase(optionFlags) {}

protected:
    StepPtr schedule(LpPresolver& state, const ProblemData& problem) override;
    bool restartsWhenFull() const override { return false; }
};

// One run of the ordering-chain contraction.
class PresolvePairedRows : public PresolveBase {
public:
    explicit PresolvePairedRows(int32_t optionFlags = 31) : PresolveBase(optionFlags) {}

protected:
    StepPtr schedule(LpPresolver& state, const ProblemData& problem) override;
    bool restartsWhenFull() const override { return false; }
};

// A stage that does nothing either way.
class PresolveDebugger : public PresolveBase {
public:
    void forward(RunContext&) override {}
};

// Samples the row pattern pairs on at most 3000 rows of the run's model (with the given
// option flags) and returns a PresolveRowPatterns stage (option flags 31) when more than 20 %
// of the sampled rows were reducible; null for models of 1000 rows or fewer, when a result
// with a status other than 0 exists, or when too few rows were reducible.
// ArgumentNullException without a model.
ModulePtr createInteriorPresolveModuleA(RunContext& ctx, int32_t optionFlags);

}  // namespace Tarvo
