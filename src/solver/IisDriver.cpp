// The IIS driver on the model: a solve that establishes infeasibility, then the IIS flow on
// the model's problem within the time left, and the marks copied into the model's result.
// A method of the interface's Model (api/Model.h) defined here: it chains the flows, which
// only the solver layer may do.
#include <algorithm>
#include <chrono>
#include <memory>

#include "solver/DriverSupport.h"
#include "solver/FlowDispatch.h"
#include "solver/IisFilters.h"
#include "solver/RunObjects.h"
#include "api/Model.h"
#include "core/OpenMpThreads.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr TvxResult kNoIisAvailable = -3004;
constexpr TvxResult kModelFeasible = -3005;
constexpr double kUnlimitedTime = 1e308;

// Puts a model parameter back to its value at construction, on every way out.
class RestoreIntParam {
public:
    RestoreIntParam(Model& model, const char* name) : model_(model), name_(name) { model_.getIntParam(name_, value_); }
    ~RestoreIntParam() { model_.setIntParam(name_, value_); }
    RestoreIntParam(const RestoreIntParam&) = delete;
    RestoreIntParam& operator=(const RestoreIntParam&) = delete;

private:
    Model& model_;
    const char* name_;
    int32_t value_ = 0;
};

class RestoreRealParam {
public:
    RestoreRealParam(Model& model, const char* name, double value) : model_(model), name_(name), value_(value) {}
    ~RestoreRealParam() { model_.setRealParam(name_, value_); }
    RestoreRealParam(const RestoreRealParam&) = delete;
    RestoreRealParam& operator=(const RestoreRealParam&) = delete;

private:
    Model& model_;
    const char* name_;
    double value_;
};

// Mutes the logger for the length of a scope and puts its previous state back.
class QuietScope {
public:
    explicit QuietScope(SolverLogger& logger) : logger_(logger), muted_(logger.muted()) { logger_.setMuted(true); }
    ~QuietScope() { logger_.setMuted(muted_); }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

private:
    SolverLogger& logger_;
    bool muted_;
};

double solutionTime(const Model& model) { return model.result ? model.result->solutionTime : 0.0; }

// A new run control for the IIS run that keeps the host callback of the one it replaces.
void replaceRunControl(Model& model) {
    auto control = std::make_unique<RunControl>();
    if (const RunControl* previous = model.runControl.get())
        control->setCallback(previous->callback(), previous->callbackData(), previous->callbackModel());
    model.runControl = std::move(control);
}

// Builds the run objects of the IIS flow and copies its marks into the model's result.
TvxResult runIisFlow(Model& model) {
    if (TvxResult code = model.ensureStoreLoaded(); code != 0) return code;
    if (!model.result || model.result->status != ModelStatus::Infeasible) return kNoIisAvailable;
    replaceRunControl(model);

    ParameterTable snapshot;
    makeRunSnapshot(model, snapshot);
    const OpenMpThreadScope threads(snapshot.intValue(kGeneralGroup, GenInt::NumThreads));
    snapshot.setGeneralInt(GenInt::Dualization, 0);
    snapshot.setSpxInt(SpxInt::CrashStart, 0);
    snapshot.setSpxInt(SpxInt::ColumnGeneration, 0);

    const bool storeIsPrimary = !model.storeIsStale;
    const MatrixVariablesFoldGuard foldBack(model, storeIsPrimary);
    if (storeIsPrimary) {
        if (TvxResult code = model.buildProblemData(); code != 0) return code;
    }
    if (!model.problem) return -2001;

    // A quadratic model's IIS is the IIS of its linear part; a mixed-integer model's comes
    // from the mixed-integer plug-in.
    ProblemData* problem = model.problem.get();
    std::unique_ptr<ProblemData> linearPart;
    FlowKind flow = FlowKind::LpIis;
    switch (problem->modelType()) {
    case ModelType::Linear: break;
    case ModelType::Quadratic:
        linearPart = copyLinearPart(*problem);
        problem = linearPart.get();
        break;
    case ModelType::MixedInteger: flow = FlowKind::MilpIis; break;
    default: return SolverNotAvailableException().resultCode();
    }

    ResultSlot runResult;
    RunObjects run(problem, runResult, snapshot, *model.runControl, model.logger);
    try {
        {
            InterruptGuard guard(*model.runControl);
            dispatchFlow(flow, run.context());
        }
        model.copyBasisFromRun(runResult.get());
    } catch (...) {
        return settleFailedRun(model, storeIsPrimary);
    }
    if (storeIsPrimary) model.refreshMatrixCopies();
    return 0;
}

// The model's constraints alone (objective zero, so that no answer can be UNBOUNDED), solved
// by the flow that solves the model, with its presolve, scaling and tolerances, quietly. An
// infeasibility stands only with its certificate (judgeInfeasibility), and the status is
// judged as the IIS filters judge theirs. Limits and interrupts pass on.
IisOutcome solveConstraintsAlone(Model& model) {
    if (!model.problem) return IisOutcome::Undecided;
    const int type = model.problem->modelType();
    if (type != ModelType::Linear && type != ModelType::Quadratic) return IisOutcome::Undecided;
    ParameterTable snapshot;
    makeRunSnapshot(model, snapshot);
    const OpenMpThreadScope threads(snapshot.intValue(kGeneralGroup, GenInt::NumThreads));
    FlowKind kind = FlowKind::Simplex;
    if (selectFlow(ModelType::Linear, snapshot.intValue(kGeneralGroup, GenInt::Method), kind) != 0)
        return IisOutcome::Undecided;
    std::unique_ptr<ProblemData> problem = copyLinearPart(*model.problem);
    std::fill(problem->objective(), problem->objective() + problem->numColumns(), 0.0);
    problem->objectiveConstant = 0.0;
    ResultSlot result;
    RunObjects run(problem.get(), result, snapshot, *model.runControl, model.logger);
    const QuietScope quiet(model.logger);
    try {
        InterruptGuard guard(*model.runControl);
        dispatchFlow(kind, run.context());
        judgeInfeasibility(run.context());
    } catch (...) {
        rethrowIfSearchEnds();
        return IisOutcome::Undecided;
    }
    return result ? classifyIisStatus(result->status) : IisOutcome::Undecided;
}

// A solve that ends by a numerical failure of its methods (the simplex's -10000 family, the
// interior point's -20000 family), or by an OPTIMAL that the final check refused, has not
// decided the model: feasibility stays open, as for an UNKNOWN status.
bool undecidedFailure(TvxResult code) { return code <= -10000 && code > -30000; }

void markUndecided(Model& model) {
    model.result = std::make_unique<ModelResult>(model.problem ? model.problem->numRows() : 0,
                                                 model.problem ? model.problem->numColumns() : 0);
    model.result->status = ModelStatus::Unknown;
}

TvxResult computeIisOnModel(Model& model) {
    double limit = 0.0;
    if (TvxResult code = model.getRealParam("MaxTime", limit); code != 0) return code;
    const bool fresh = !model.result || model.result->status == ModelStatus::Unknown;
    TvxResult code = model.solve();
    double used = fresh ? solutionTime(model) : 0.0;
    const bool resolved = code == 0 && model.result && model.result->status == ModelStatus::InfeasibleOrUnbounded;
    if (resolved) {
        model.logger.writeLine(
            "[WARN ] Current model status is [INF_OR_UBD]. Start reoptimization without presolver.");
        {
            RestoreIntParam presolve(model, "Presolve");
            model.setIntParam("Presolve", 0);
            code = model.solve();
        }
        used += solutionTime(model);
    }
    if (undecidedFailure(code)) {
        code = 0;
        markUndecided(model);
    }
    if (code != 0) return code;
    if (!model.result) return kModelFeasible;
    // A status that leaves feasibility open (UNBOUNDED, INFEASIBLE or UNBOUNDED, nothing
    // decided), and any answer of the solve without presolve that disagrees with the solve
    // before it, is settled by the constraints alone before an IIS is refused. Only a model
    // with a point (a checked OPTIMAL or UNBOUNDED answer, or a feasible solve of its
    // constraints) is feasible; where nothing decides, the IIS search is run all the same and
    // stands only on a set that its final check shows infeasible.
    const int32_t status = model.result->status;
    const bool pointFound = status == ModelStatus::Optimal || status == ModelStatus::SubOptimal;
    bool undecided = false;
    if (status != ModelStatus::Infeasible && (!pointFound || resolved)) {
        const auto started = std::chrono::steady_clock::now();
        const IisOutcome outcome = solveConstraintsAlone(model);
        used += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (outcome == IisOutcome::Infeasible) model.result->status = ModelStatus::Infeasible;
        undecided = outcome == IisOutcome::Undecided && !pointFound && status != ModelStatus::Unbounded;
    }
    if (model.result->status != ModelStatus::Infeasible && !undecided) return kModelFeasible;

    const double left = limit >= kUnlimitedTime ? limit : limit - used;
    // The solves used up the time: no IIS can be computed within it.
    if (!(left > 0.0)) return TimeLimitException().resultCode();
    RestoreRealParam restoreLimit(model, "MaxTime", limit);
    if (TvxResult set = model.setRealParam("MaxTime", left); set != 0) return set;
    if (!undecided) return runIisFlow(model);
    // The IIS run's own check shows the model infeasible, or the status stays open.
    model.result->status = ModelStatus::Infeasible;
    code = runIisFlow(model);
    if (code != 0 && model.result) model.result->status = status;
    return code;
}

}  // namespace

TvxResult Model::computeIIS() {
    try {
        return computeIisOnModel(*this);
    } catch (...) {
        return currentExceptionCode(-1);
    }
}

}  // namespace Tarvo
