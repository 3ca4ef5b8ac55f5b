#pragma once
// The interior-point flow for convex quadratic programs: bound correction, the test (and
// optional rewrite) of Q, scalings and presolve around the interior algorithm, then the
// restore chain and the quadratic clean-up. No crossover: the solution stays interior.
#include <memory>
#include <string>

#include "solver/BaseFlow.h"
#include "solver/CleanUpModules.h"
#include "solver/InteriorAlgorithmModule.h"
#include "solver/InteriorLpFlow.h"
#include "solver/InteriorScaling.h"
#include "solver/Perturbation.h"
#include "solver/PresolveModulesA.h"
#include "solver/QpReformulation.h"

namespace Tarvo {

class InteriorFlowQpBase : public BaseFlow {
public:
    explicit InteriorFlowQpBase(std::string name);
    ~InteriorFlowQpBase() override;

    // The whole solve. On return the run's slot holds the problem the flow received and the
    // result is sized for it, on every way out (a failed or infeasible run included).
    void backward(RunContext& ctx) override;
    // Scaling modes and stage switches from the run's parameters ("PreScaling" := 0,
    // "PostScaling" := -1, interior int 3 := 1; "Presolve" 0 turns the scalings and two
    // presolve modules off, but for the post-presolve scaling of a scaled rerun).
    void configure(RunContext& ctx) override;
    // The model summary with the range of the quadratic objective.
    void printModelSummary(RunContext& ctx, const std::string& suffix) override;
    // A PresolveFull with the option flags into the first presolve slot.
    void installPresolver(int optionFlags) override;

    // Makes the interior-point driver of one run; empty: the framework's driver.
    InteriorDriverMaker interiorDriver;

    FinalCleanUpQuadratic finalCleanUp;
    ReformulatorQP reformulator;
    PresolvePairedRows pairedRowsPresolve{31};
    PresolveFreeColumns freeColumnsPresolve{0xffff};
    Equalizer equalizer;
    TinyRangeScaling tinyRangeScaling;
    InteriorScaling preScaling;
    InteriorScaling postScaling;
    InteriorScalingObjQp objectiveScaling;
    InteriorScalingKkt kktScaling;
    BoundCorrection boundCorrection;
    bool freeColumnsOn = false;
    bool boundCorrectionOn = false;
    bool pairedRowsOn = false;

private:
    void presolveChain(RunContext& ctx);
    // One interior run on the run's problem, its answers judged on the model the last
    // scaling stands for.
    void runAlgorithm(RunContext& ctx);
    // The interior algorithm on the run's problem; a failed or sub-optimal run with another
    // linear system runs again with the indefinite augmented system (interior int 18 = 0),
    // whose result stands unless it is worse. Answers the iterations of both runs.
    int32_t runInterior(RunContext& ctx);
    // After a failed, infeasible or unbounded run: the received problem back in the slot and a
    // slack-basis result for it with the status and the interior iteration count.
    void endWithoutSolution(RunContext& ctx, int32_t status, int32_t iterations);
    // On the received problem after endWithoutSolution: INFEASIBLE or UNBOUNDED where a
    // certificate holds on it (stored in the result), else the UNKNOWN status stays; `claimed`
    // is the interior run's own status, named in the log when no certificate backs it.
    void proveVerdict(RunContext& ctx, int32_t claimed);
    // The interior method ends at a point where the optimality conditions hold; without a
    // convex objective that point is only stationary (it may even be a maximum): an OPTIMAL
    // result becomes SUB-OPTIMAL, with a line that says why.
    void reportStationaryPoint(RunContext& ctx);
    // A convex run that ended short of its own stop (SUB-OPTIMAL) with a point, restored and
    // cleaned up, that the check passes on the problem the flow received, at the run's
    // tolerances: that check decides, and the result becomes OPTIMAL with a line that says so.
    // The run's relative measures can miss what the check measures either way (bounds of 8e11
    // beside entries of 1); the status claims what holds on the model.
    void acceptCheckedPoint(RunContext& ctx);
    // After an interior run on the presolved model that ended without a verdict: the received
    // problem back in the slot and a run of a fresh flow of this kind on it without presolve
    // (`entry`, the parameters the flow was handed, with "Presolve" 0), whose result (counting
    // the iterations of both) is the flow's. Its phase lines stay out of the log.
    void solveWithoutPresolve(RunContext& ctx, const ParameterTable& entry, int32_t iterations);

    // Without presolve, whether a run that ended with `status` runs once more with the
    // post-presolve scaling on: a failed or sub-optimal run that is not itself that rerun.
    bool scaledRetryDue(const ParameterTable& entry, int32_t status) const;
    // The received problem, in the slot, solved by a fresh flow of this kind under `entry`
    // with the post-presolve scaling on; its result (counting `iterations` too) is the flow's.
    void solveScaled(RunContext& ctx, const ParameterTable& entry, int32_t iterations);
    // The received problem, in the slot, solved by a fresh flow of this kind under `settings`
    // (scaled: the post-presolve scaling on although "Presolve" is 0); its result, counting
    // `iterations` too, is the flow's. Its phase lines stay out of the log.
    void solveAgain(RunContext& ctx, ParameterTable settings, bool scaled, int32_t iterations);

    WorkingCopy workingCopy_;
    // This flow is the scaled rerun of a run without presolve.
    bool scaledRetry_ = false;

protected:
    // A flow of this kind, for the run without presolve.
    virtual std::unique_ptr<InteriorFlowQpBase> freshFlow() const = 0;
};

class InteriorFlowQpIps : public InteriorFlowQpBase {
public:
    InteriorFlowQpIps() : InteriorFlowQpBase("Interior point method") {}
    // "IPM/Method" 0, the three stages on, the optimizer name, then the base's configuration.
    void configure(RunContext& ctx) override;

protected:
    std::unique_ptr<InteriorFlowQpBase> freshFlow() const override { return std::make_unique<InteriorFlowQpIps>(); }
};

}  // namespace Tarvo
