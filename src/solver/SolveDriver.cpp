// Model::solve: parameter snapshot, customizer items, problem data, flow choice and run,
// completion of the result, and every failure turned into a result code.
// A method of the interface's Model (api/Model.h) defined here: it chains the flows, which
// only the solver layer may do, and the interface layer does not depend on it.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "solver/DriverSupport.h"
#include "solver/FlowDispatch.h"
#include "solver/PrimalRepair.h"
#include "solver/RefusedOptimum.h"
#include "solver/RunObjects.h"
#include "solver/SolutionCheck.h"
#include "solver/ToleranceRule.h"
#include "solver/VerdictCheck.h"
#include "api/Model.h"
#include "core/Exceptions.h"
#include "core/RunControl.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/Simplex.h"
#include "simplex/SimplexLogger.h"

namespace Tarvo {
namespace {

// The outcome the mixed-integer plug-in left in the result, as the exception it stands for.
void raiseMixedIntegerOutcome(const ModelResult* result) {
    switch (result ? result->auxCode : 0) {
    case -10000: return;
    case -10001: throw TimeLimitException();
    case -10002: throw CtrlCException();
    case -10003: throw NodeLimitException();
    case -10004: throw StallingNodeLimitException();
    default: throw ErrorException();
    }
}

// One run of the flow on the run objects, with the interrupt guard and the time limit around
// it. A stage that left its own problem in the slot broke the run's bookkeeping: the result
// would not describe the model's problem.
void runFlowOnce(Model& model, FlowKind kind, RunObjects& run) {
    {
        InterruptGuard guard(*model.runControl);
        RunContext& context = run.context();
        const RunStop stop(context.control, context.params->realValue(kGeneralGroup, GenReal::MaxTime));
        // A team that does not fit in what is left of the address space is made smaller for
        // the run: its threads could not be created later.
        const int threads = context.params->intValue(kGeneralGroup, GenInt::NumThreads);
        if (const int team = fittingOpenMpTeam(threads); team < threads) {
            context.params->setGeneralInt(GenInt::NumThreads, team);
            omp_set_num_threads(team);
        }
        dispatchFlow(kind, context);
    }
    if (!run.problemRestored()) throw ErrorException();
}

// After an OPTIMAL result of a quadratic, conic, semidefinite or quadratically constrained
// model failed the check on the model: the flow runs once more without presolve (no presolve
// modules, scalings or reductions; the semidefinite flow then also takes its interior point
// rather than a first-order solver), from the parameters the run started with. False when
// that is no other run than the first (the run had "Presolve" 0 already).
bool solveAgainWithoutPresolve(Model& model, FlowKind kind, const ParameterTable& entry) {
    if (entry.intValue(kGeneralGroup, GenInt::Presolve) == 0) return false;
    model.logger.writeLine("Solving again without presolve.");
    ParameterTable again(entry);
    again.setGeneralInt(GenInt::Presolve, 0);
    model.result.reset();
    RunObjects second(model.problem.get(), model.result, again, *model.runControl, model.logger);
    runFlowOnce(model, kind, second);
    return true;
}

// An OPTIMAL answer of a linear model that the check refuses: the primal simplex from its
// basis, without presolve, on the model with the bounds and sides its point misses (that its
// engine took for rounding) moved inward past the point, else the simplex method from a slack
// basis without presolve (finishFromRefusedBasis). The result is the finished answer when it
// passes the same check on the model that refused the first (optimalResultPassesCheck, its
// probe of the objective's fall included); false otherwise, the result untouched. Ctrl-C and the limits
// end the solve; a numerical failure of one of its runs only ends that run.
bool finishedFromItsBasis(Model& model, const ParameterTable& start, const ParameterTable& tolerances) {
    if (!model.result || model.result->status != ModelStatus::Optimal) return false;
    const ProblemData& problem = *model.problem;
    FinishRoad road = FinishRoad::BoundsMovedInward;
    std::unique_ptr<ModelResult> finished = finishFromRefusedBasis(
        problem, *model.result, start,
        [&](ProblemData& moved, ResultSlot& warm, ParameterTable& params) {
            // A run that fails numerically leaves no answer; the finish goes on with its next.
            try {
                RunObjects run(&moved, warm, params, *model.runControl, model.logger);
                runFlowOnce(model, FlowKind::Simplex, run);
            } catch (const SolverBaseException& failure) {
                if (endsTheRun(failure)) throw;
                warm.reset();
            } catch (const InvalidOperationException&) {
                warm.reset();  // a start the engines refuse
            }
        },
        [&](const ModelResult& answer) {
            // The same check that refused the first answer, its probe of how far the objective
            // falls included (the figures alone pass a vertex whose tiny costs reach far);
            // a candidate it refuses is no news for the log.
            SolverLogger quiet;
            quiet.setMuted(true);
            return answer.status == ModelStatus::Optimal &&
                   optimalResultPassesCheck(problem, answer, tolerances, quiet);
        },
        &road);
    if (!finished) return false;
    switch (road) {
    case FinishRoad::FromSlackBasis:
        model.logger.writeLine("The optimum is found by the simplex method from a slack basis without presolve; it "
                               "passes the check on the original model.");
        break;
    case FinishRoad::FromItsBasis:
        model.logger.writeLine("The optimum is finished by the primal simplex from its basis at a finer pricing; it "
                               "passes the check on the original model.");
        break;
    case FinishRoad::BoundsMovedInward:
        model.logger.writeLine("The optimum is finished by the primal simplex from its basis with the bounds it "
                               "missed moved inward; it passes the check on the original model.");
        break;
    }
    model.result = std::move(finished);
    return true;
}

// A SUB-OPTIMAL answer of a presolved quadratic run (the interior point stalled short of its
// tolerances on the presolved and scaled model): the flow runs once more without presolve,
// and its answer replaces the first where it is OPTIMAL and passes the check on the model.
// Otherwise the first answer stays (a limit or numerical failure of the second run included;
// Ctrl-C and the time limit end the solve).
void optimumWithoutPresolve(Model& model, FlowKind kind, const ParameterTable& entry,
                            const ParameterTable& tolerances) {
    if (!model.result || model.result->status != ModelStatus::SubOptimal ||
        model.problem->modelType() != ModelType::Quadratic || entry.intValue(kGeneralGroup, GenInt::Presolve) == 0)
        return;
    std::unique_ptr<ModelResult> first = std::make_unique<ModelResult>(*model.result);
    try {
        if (solveAgainWithoutPresolve(model, kind, entry) && model.result &&
            model.result->status == ModelStatus::Optimal &&
            optimalResultPassesCheck(*model.problem, *model.result, tolerances, model.logger)) {
            model.logger.writeLine("The run without presolve is OPTIMAL and passes the check on the original model.");
            return;
        }
    } catch (const SolverBaseException& failure) {
        if (endsTheRun(failure)) throw;
    }
    model.result = std::move(first);
}

// After an OPTIMAL result of a linear model failed the check on the model, with or without
// presolve (the linear flows have taken their own fallbacks first): the simplex flow finishes
// the run once more from the parameters the run started with, its dual tolerance a hundredth
// of the tighter of the run's and 1e-7, and below a tenth of the least reduced cost the check
// found weighing (leastWeighingCost): costs within the dual tolerance on columns that the
// model lets move far (by their bounds, their rows or the rows' chain through other columns)
// price as optimal at a point whose objective is far from the optimum; the tighter tolerance
// lets them enter. Below the tolerance's least value, 1e-9, the objective is scaled by a power
// of ten instead (K c priced at 1e-9 is c priced at 1e-9 / K; at most 1e6), and the answer's
// duals and objectives are divided by it again. A refused answer with the model's shape is the
// start: the primal simplex goes on from its basis (its point meets the rows), so a run whose
// answer was nearly right costs a few iterations. False when there is no such run (a model
// that is not linear, or no tighter pricing left).
constexpr double kLeastDualTolerance = 1e-9;
constexpr double kLargestObjectiveScale = 1e6;

bool solveAgainWithTighterDualTolerance(Model& model, const ParameterTable& start) {
    const ProblemData& problem = *model.problem;
    if (problem.modelType() != ModelType::Linear) return false;
    const double tolerance = std::min(start.spxReal(SpxReal::DualTolerance).value, 1e-7);
    double wanted = tolerance / 100.0;
    if (model.result)
        if (const double least = leastWeighingCost(problem, *model.result, start); least > 0.0)
            wanted = std::min(wanted, least / 10.0);
    const double tighter = std::max(wanted, kLeastDualTolerance);
    double scale = 1.0;
    while (tighter / scale > wanted * (1.0 + 1e-12) && scale < kLargestObjectiveScale) scale *= 10.0;
    if (!(tighter < start.spxReal(SpxReal::DualTolerance).value) && scale == 1.0) return false;
    model.logger.writeLine("Solving again with a tighter dual tolerance.");
    ParameterTable again(start);
    again.setSpxReal(SpxReal::DualTolerance, tighter);
    again.setGeneralInt(GenInt::Method, -2);
    ResultSlot answer = std::move(model.result);
    if (answer && answer->hasShapeOf(problem)) {
        again.setGeneralInt(GenInt::Method, 0);
        answer->status = ModelStatus::Unknown;
        answer->dualRay.reset();
        answer->primalRay.reset();
        for (double& y : answer->dual) y *= scale;
    } else {
        answer.reset();
    }
    std::unique_ptr<ProblemData> scaled;
    if (scale != 1.0) {
        scaled = problem.clone();
        const size_t entries = size_t(problem.numColumns()) + size_t(problem.numRows());
        for (size_t i = 0; i < entries; ++i) scaled->objective()[i] *= scale;
        scaled->objectiveConstant *= scale;
    }
    {
        RunObjects second(scaled ? scaled.get() : model.problem.get(), answer, again, *model.runControl, model.logger);
        runFlowOnce(model, FlowKind::Simplex, second);
    }
    if (answer && scale != 1.0) {
        for (double& y : answer->dual) y /= scale;
        answer->primalObjective /= scale;
        answer->dualObjective /= scale;
        if (answer->sumDualInfeasibilities > 0.0) answer->sumDualInfeasibilities /= scale;
        if (answer->sumWideDualInfeasibilities > 0.0) answer->sumWideDualInfeasibilities /= scale;
    }
    model.result = std::move(answer);
    return true;
}

// For a linear or quadratic model whose run left no answer that holds (it stopped at the
// user's iteration limit, or its OPTIMAL answer failed the check however it was solved): a
// model without an optimum often ends so, and a certificate the searches find on the model
// (on a budget of their own) is its answer, written into a fresh result. False when none is
// found; the run's own outcome stands then.
bool answerWithCertificate(Model& model, const ParameterTable& start) {
    const ProblemData& problem = *model.problem;
    const int32_t type = problem.modelType();
    if ((type != ModelType::Linear && type != ModelType::Quadratic) || problem.numColumns() == 0) return false;
    std::unique_ptr<ModelResult> answer = makeSlackBasisResult(problem, start);
    const int32_t shown = certifyNoOptimum(problem, *answer, start, model.runControl.get(), &model.logger);
    if (shown == ModelStatus::Infeasible)
        model.logger.writeLine("The constraints are infeasible: a Farkas certificate holds on the model.");
    else if (shown == ModelStatus::Unbounded)
        model.logger.writeLine("The objective is unbounded: a feasible point and a ray hold on the model.");
    else
        return false;
    model.result = std::move(answer);
    return true;
}

// After an OPTIMAL result of a linear model failed the check however it was solved: the
// engines hold a row to their tolerance in the row's own units, widened with the size of the
// values (a relative accuracy of 1e-12 lets a row with terms of 1e12 miss by one), and a row
// whose coefficients are all far below one meets that without meeting its sides as the check
// measures them (relative to its largest coefficient). The simplex flow solves the model once
// more as the check measures it, from the parameters the run started with: that accuracy at
// its least, and each row of coefficients below one divided by its largest (its sides too);
// its answer is mapped back (row activities and the rows' part of a primal ray multiplied by
// the factors, row duals and the rows' part of a Farkas ray divided by them). False for a
// model that is not linear.
bool solveAgainAsTheCheckMeasures(Model& model, const ParameterTable& start) {
    const ProblemData& problem = *model.problem;
    if (problem.modelType() != ModelType::Linear) return false;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const std::vector<double> factor = rowDivisors(problem);
    model.logger.writeLine("Solving again as the check measures the rows.");
    std::unique_ptr<ProblemData> rows = problem.clone();
    double* values = rows->editMatrixValues();
    for (int32_t k = 0; k < problem.columnStarts()[n]; ++k) values[k] /= factor[size_t(problem.rowIndices()[k])];
    for (int32_t i = 0; i < m; ++i) {
        const double f = factor[size_t(i)];
        if (rows->hasFiniteLower(n + i)) rows->lower()[n + i] /= f;
        if (rows->hasFiniteUpper(n + i)) rows->upper()[n + i] /= f;
        rows->objective()[n + i] *= f;
    }
    ParameterTable again(start);
    again.setGeneralInt(GenInt::Method, -2);
    again.setSpxReal(SpxReal::RelativeAccuracy, again.spxReal(SpxReal::RelativeAccuracy).minimum);
    ResultSlot answer;
    {
        RunObjects run(rows.get(), answer, again, *model.runControl, model.logger);
        runFlowOnce(model, FlowKind::Simplex, run);
    }
    model.result = std::move(answer);
    if (!model.result) return true;
    ModelResult& result = *model.result;
    if (!result.hasShapeOf(problem)) return true;
    for (int32_t i = 0; i < m; ++i) {
        const double f = factor[size_t(i)];
        result.primal[size_t(n + i)] *= f;
        result.dual[size_t(n + i)] /= f;
        if (result.dualRay && result.dualRay->size() == size_t(n + m)) (*result.dualRay)[size_t(i)] /= f;
        if (result.primalRay && result.primalRay->size() == size_t(n + m)) (*result.primalRay)[size_t(n + i)] *= f;
    }
    return true;
}

// The verdict of the result, on the model: an INFEASIBLE or UNBOUNDED claim stands with its
// certificate; an "INFEASIBLE or UNBOUNDED" of a run without presolve is settled by the same
// searches (after presolve, settlePresolverVerdict has settled it). False when the result ended
// UNKNOWN that way, for another run to decide; `point` then holds the point within the
// tolerances that refuted an infeasibility, when that is why (empty otherwise).
bool verdictStands(Model& model, const ParameterTable& start, bool presolved, std::vector<double>& point) {
    ModelResult& result = *model.result;
    point.clear();
    if (result.status == ModelStatus::InfeasibleOrUnbounded) {
        if (presolved) return true;
        return settleInfeasibleOrUnbounded(*model.problem, result, start, model.logger, model.runControl.get(),
                                           &point) != ModelStatus::Unknown;
    }
    return verdictPassesCheck(*model.problem, result, start, model.logger, model.runControl.get(), &point) ||
           result.status != ModelStatus::Unknown;
}

// The result says nothing about the model: UNKNOWN, without a certificate.
void notDecided(ModelResult& result) {
    result.status = ModelStatus::Unknown;
    result.dualRay.reset();
    result.primalRay.reset();
}

// After an infeasibility claim was refuted by a point within the tolerances: the model is
// solved again with each side and bound that the point nearest to the sides misses moved to
// it (by no more than the tolerance allows), from the parameters the run started with and
// without presolve (a linear model by the simplex flow, any other class by its own flow). Its
// answer is measured on the model itself: an OPTIMAL one by the check of an OPTIMAL answer,
// an UNBOUNDED one by its certificate, and what passes stands. An optimum whose point holds
// within the primal tolerance but whose duals fail the check (on a model that is infeasible
// by less than the tolerance, duals that are large where the sides moved put the dual
// objective on the model's own sides out of reach) ends SUB-OPTIMAL: a point within the
// tolerances is known, its optimality is not. Anything else leaves the status UNKNOWN.
void solveWithSidesMovedToPoint(Model& model, FlowKind kind, const ParameterTable& start,
                                const std::vector<double>& point) {
    const ProblemData& problem = *model.problem;
    // The check's point may miss by up to the tolerance; the one nearest to the sides moves
    // them least, which keeps the answer's duality gap on the original sides small.
    const std::optional<std::vector<double>> closest = closestPoint(problem, start, model.runControl.get());
    const std::vector<double>& target = closest ? *closest : point;
    std::unique_ptr<ProblemData> moved = movedToPoint(problem, target);
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "A point within the tolerances exists: the model is solved with its sides and bounds moved to it by at "
            "most "
         << std::setprecision(1) << std::scientific << pointMiss(problem, target) << ".";
    model.logger.writeLine(line.str());
    ParameterTable again(start);
    again.setGeneralInt(GenInt::Presolve, 0);
    if (problem.modelType() == ModelType::Linear) {
        again.setGeneralInt(GenInt::Method, -2);
        kind = FlowKind::Simplex;
    }
    ResultSlot answer;
    {
        RunObjects run(moved.get(), answer, again, *model.runControl, model.logger);
        runFlowOnce(model, kind, run);
    }
    model.result = std::move(answer);
    if (!model.result) return;
    ModelResult& result = *model.result;
    const int32_t status = result.status;
    const std::string head = std::string("The answer with the sides moved (") + statusText(status) + ") ";
    const size_t entries = size_t(problem.numColumns()) + size_t(problem.numRows());
    if (status == ModelStatus::Optimal && result.primal.size() >= entries && result.dual.size() >= entries) {
        const SolutionCheck check = checkSolution(problem, result);
        if (check.passes(start)) {
            model.logger.writeLine(head + "passes the check on the original model; the status is OPTIMAL.");
            return;
        }
        if (finishedFromItsBasis(model, start, start)) return;
        if (check.primalInfeasibility <= start.spxReal(SpxReal::PrimalTolerance).value) {
            model.logger.writeLine(head + "fails the check on the original model: " + check.describe() +
                                   "; its point lies within the tolerances, its optimality is not shown; the status "
                                   "is SUB-OPTIMAL.");
            result.status = ModelStatus::SubOptimal;
            return;
        }
        model.logger.writeLine(head + "fails the check on the original model: " + check.describe() +
                               "; the status is UNKNOWN.");
    } else if (status == ModelStatus::Unbounded) {
        if (verdictPassesCheck(problem, result, start, model.logger, model.runControl.get())) {
            model.logger.writeLine(head + "holds on the original model; the status is UNBOUNDED.");
            return;
        }
        if (result.status != ModelStatus::Unknown) return;
    } else {
        model.logger.writeLine(head + "shows nothing on the original model; the status is UNKNOWN.");
    }
    notDecided(result);
}

// After an INFEASIBLE or UNBOUNDED claim failed the check and what could be shown was neither
// (the model has a feasible point and no improving ray, or nothing was found), or an
// "INFEASIBLE or UNBOUNDED" of a run without presolve turned out a model with a feasible point
// and no improving ray. Where a point within the tolerances refuted an infeasibility (`point`,
// from the check of the first answer or of the one below), the model with its sides moved to
// that point decides (solveWithSidesMovedToPoint). Otherwise a linear model gets the simplex
// flow's verdict when another flow made the claim, any other class a run without presolve;
// a linear model without presolve whose simplex verdict is still not shown gets the interior
// point's. Each new answer is checked as the first was, once; a verdict that fails again stays
// at what its evidence shows. False when no other run is left.
// The answer of a run that settleUnshownVerdict made, checked as the first was: an OPTIMAL
// answer by the check (mended as the check measures the rows, else replaced by a certificate),
// a verdict by its certificate, one refuted by a point within the tolerances by the model with
// its sides moved there. False when the verdict was again not shown and no such point is
// known, for a further run to decide.
bool anotherAnswerSettles(Model& model, FlowKind kind, const ParameterTable& start, bool presolved) {
    if (!model.result) return true;
    if (!optimalResultPassesCheck(*model.problem, *model.result, start, model.logger) &&
        !(solveAgainAsTheCheckMeasures(model, start) &&
          (!model.result || optimalResultPassesCheck(*model.problem, *model.result, start, model.logger))) &&
        !finishedFromItsBasis(model, start, start) && !answerWithCertificate(model, start))
        throw SolutionCheckException();
    std::vector<double> point;
    if (!model.result || verdictStands(model, start, presolved, point)) return true;
    if (point.empty()) return false;
    solveWithSidesMovedToPoint(model, kind, start, point);
    return true;
}

bool settleUnshownVerdict(Model& model, FlowKind kind, const ParameterTable& start, std::vector<double> point) {
    if (!point.empty()) {
        solveWithSidesMovedToPoint(model, kind, start, point);
        return true;
    }
    if (model.problem->modelType() != ModelType::Linear) {
        if (!solveAgainWithoutPresolve(model, kind, start)) return false;
        (void)anotherAnswerSettles(model, kind, start, false);
        return true;
    }
    const bool withoutPresolve = start.intValue(kGeneralGroup, GenInt::Presolve) == 0;
    if (kind != FlowKind::Simplex || !withoutPresolve) {
        model.logger.writeLine("The simplex method solves the model.");
        ParameterTable again(start);
        again.setGeneralInt(GenInt::Method, -2);
        if (kind == FlowKind::Simplex) again.setGeneralInt(GenInt::Presolve, 0);
        const bool presolved = again.intValue(kGeneralGroup, GenInt::Presolve) != 0;
        model.result.reset();
        {
            RunObjects second(model.problem.get(), model.result, again, *model.runControl, model.logger);
            runFlowOnce(model, FlowKind::Simplex, second);
        }
        if (anotherAnswerSettles(model, kind, start, presolved) || !withoutPresolve || kind == FlowKind::InteriorLp)
            return true;
    }
    // The simplex method's own verdict without presolve was not shown: the interior point
    // (with crossover) decides, its steps not priced at the simplex method's dual tolerance.
    model.logger.writeLine("The interior point solves the model.");
    ParameterTable again(start);
    again.setGeneralInt(GenInt::Method, 2);
    model.result.reset();
    {
        RunObjects second(model.problem.get(), model.result, again, *model.runControl, model.logger);
        runFlowOnce(model, FlowKind::InteriorLp, second);
    }
    (void)anotherAnswerSettles(model, kind, start, false);
    return true;
}

// The model solved without presolve (a linear model by the simplex flow, any other class by
// its own flow) from the parameters the run started with, its answer checked as the first
// was. True when that shows a status (OPTIMAL, SUB-OPTIMAL, INFEASIBLE or UNBOUNDED); false
// when it ends UNKNOWN or "INFEASIBLE or UNBOUNDED", at the user's iteration limit, with a
// numerical failure, or with an OPTIMAL answer that nothing mends (the result is then the
// caller's to replace). Ctrl-C and the time limit end the solve.
bool answerWithoutPresolve(Model& model, FlowKind kind, const ParameterTable& start) {
    ParameterTable entry(start);
    FlowKind again = kind;
    if (model.problem->modelType() == ModelType::Linear) {
        entry.setGeneralInt(GenInt::Method, -2);
        again = FlowKind::Simplex;
    }
    try {
        if (!solveAgainWithoutPresolve(model, again, entry)) return false;
        (void)anotherAnswerSettles(model, kind, start, false);
    } catch (const IterationLimitException&) {
        return false;
    } catch (const SolverBaseException& failure) {
        if (endsTheRun(failure)) throw;
        return false;
    }
    const int32_t status = model.result ? model.result->status : ModelStatus::Unknown;
    return status != ModelStatus::Unknown && status != ModelStatus::InfeasibleOrUnbounded;
}

// For a presolver's claim: the model solved without presolve (answerWithoutPresolve) stands
// where it shows a status, and where it ends on an "INFEASIBLE or UNBOUNDED" of its own that
// its searches left as it is, the status a run with "Presolve" 0 ends with. False otherwise,
// the result then the caller's to replace.
bool runWithoutPresolveStands(Model& model, FlowKind kind, const ParameterTable& start) {
    return answerWithoutPresolve(model, kind, start) ||
           (model.result && model.result->status == ModelStatus::InfeasibleOrUnbounded);
}

// For a presolver's "INFEASIBLE or UNBOUNDED" of a linear model: the model's rows and bounds
// alone (its objective set to zero) solved by the simplex method without presolve. Every basis
// prices as optimal there, so the dual simplex goes straight to the rows it misses and ends at
// the first row combination that no column can mend (Netlib's infeasible gosh: 0.2 s, where the
// whole model without presolve took 1.2 s). A row combination does not depend on the
// objective: an INFEASIBLE whose certificate holds on the model stands, the result is replaced
// and true returned. Anything else (a feasible point, a limit, a numerical failure) returns
// false with the result untouched; Ctrl-C and the time limit end the solve.
bool infeasibleWithoutObjective(Model& model, const ParameterTable& start) {
    const ProblemData& problem = *model.problem;
    std::unique_ptr<ProblemData> rows = problem.clone();
    std::fill_n(rows->objective(), size_t(problem.numColumns()) + size_t(problem.numRows()), 0.0);
    ParameterTable again(start);
    again.setGeneralInt(GenInt::Presolve, 0);
    again.setGeneralInt(GenInt::Method, -2);
    ResultSlot answer;
    try {
        RunObjects run(rows.get(), answer, again, *model.runControl, model.logger);
        runFlowOnce(model, FlowKind::Simplex, run);
    } catch (const IterationLimitException&) {
        return false;
    } catch (const SolverBaseException& failure) {
        if (endsTheRun(failure)) throw;
        return false;
    }
    if (!answer || answer->status != ModelStatus::Infeasible ||
        !verdictPassesCheck(problem, *answer, start, model.logger, model.runControl.get()))
        return false;
    model.logger.writeLine("INFEASIBLE or UNBOUNDED settled on the original model: its rows and bounds alone are "
                           "INFEASIBLE, with a row combination that holds.");
    model.result = std::move(answer);
    return true;
}

// A presolver's "INFEASIBLE or UNBOUNDED" (of a run with presolve, on a linear or quadratic
// model) is a claim about the model like any other. It is settled first as cheaply as the
// presolver found it, by the certificate of its reductions found on the model
// (settleByReductionCertificate): a chain of row bounds that shows INFEASIBLE. Where no such
// chain holds (a presolver's unboundedness among them: only a run shows it sharper), a linear
// model's rows and bounds are solved alone (infeasibleWithoutObjective), and where they are not
// shown infeasible so, the model is solved without presolve, as a run with "Presolve" 0 solves
// it: the simplex method's verdict comes with its own certificate, measured at once, where the
// certificate searches solve auxiliary programs the size of the model; what that run shows
// stands. Otherwise (and
// for any other class at once) the searches settle the claim on the model: INFEASIBLE or
// UNBOUNDED where a certificate holds; UNKNOWN where a point within the tolerances and no
// improving ray refute it (a quadratic model is then solved without presolve with its sides
// moved to that point, solveWithSidesMovedToPoint, which decides). Where they find neither, a
// quadratic model is solved without presolve as it is; where no run without presolve ends as
// a run with "Presolve" 0 would, the claim does not stand: the result is dropped, the status
// UNKNOWN. False when the result is no such claim (and is left as it is).
bool settlePresolverVerdict(Model& model, FlowKind kind, const ParameterTable& start) {
    const int32_t type = model.problem->modelType();
    if (!model.result || model.result->status != ModelStatus::InfeasibleOrUnbounded ||
        (type != ModelType::Linear && type != ModelType::Quadratic) || model.problem->numColumns() == 0)
        return false;
    if (settleByReductionCertificate(*model.problem, *model.result, start, model.logger) != ModelStatus::Unknown)
        return true;
    const bool linear = type == ModelType::Linear;
    if (linear) {
        if (infeasibleWithoutObjective(model, start)) return true;
        std::unique_ptr<ModelResult> claim = std::make_unique<ModelResult>(*model.result);
        if (runWithoutPresolveStands(model, kind, start)) return true;
        model.result = std::move(claim);
    }
    std::vector<double> point;
    const int32_t shown = settleInfeasibleOrUnbounded(*model.problem, *model.result, start, model.logger,
                                                      model.runControl.get(), &point);
    if (!point.empty()) {
        if (!linear) solveWithSidesMovedToPoint(model, kind, start, point);
        return true;
    }
    if (shown != ModelStatus::InfeasibleOrUnbounded) return true;
    if (!linear) {
        std::unique_ptr<ModelResult> claim = std::move(model.result);
        if (runWithoutPresolveStands(model, kind, start)) return true;
        model.result = std::move(claim);
    }
    // Neither a certificate nor a run without presolve bears the claim out: it is no status of
    // the model, and the presolver's result is no start for a later solve either.
    model.logger.writeLine("The presolver's INFEASIBLE or UNBOUNDED is not borne out on the original model; the "
                           "status is UNKNOWN.");
    model.result.reset();
    return true;
}

// An OPTIMAL answer of a linear model whose rows the check still finds missed: where the
// terms of a row are far larger than its sides, the vertex's values lose accuracy in the basis
// solves. The least move of the columns that have room (repairPrimalFeasibilityByRule; a
// column at a bound stays) puts the rows back and leaves the duals as they are; the moved
// answer stands when it passes the check. Where it does not, the move is tried once more with
// the columns whose reduced cost is within the dual tolerance free to leave their bounds too
// (an engine that widened its tolerance with the size of the values can stop at a degenerate
// vertex whose basic column misses its bound; the rows are then met only with a column off
// its bound whose cost the gap does not see). False otherwise, the result untouched.
bool repairedOptimumHolds(Model& model, const ParameterTable& tolerances) {
    if (!model.result || model.result->status != ModelStatus::Optimal ||
        model.problem->modelType() != ModelType::Linear || !model.result->hasShapeOf(*model.problem))
        return false;
    for (const double leaving : {0.0, tolerances.spxReal(SpxReal::DualTolerance).value}) {
        ModelResult repaired(*model.result);
        if (!repairPrimalFeasibilityByRule(*model.problem, repaired, leaving)) continue;
        if (!optimalResultPassesCheck(*model.problem, repaired, tolerances, model.logger)) continue;
        model.logger.writeLine("The optimum's rows are put back within their sides by the least move of its columns.");
        *model.result = std::move(repaired);
        return true;
    }
    return false;
}

// An OPTIMAL answer that nothing mended, whose point meets the model within the tolerances
// while its duals or its gap fail the check (a model infeasible by less than the tolerance
// has duals far out where the sides are missed): SUB-OPTIMAL, a point within the tolerances
// whose optimality is not shown. False for any other answer, the result untouched.
bool subOptimalAtItsPoint(Model& model, const ParameterTable& start) {
    if (!model.result || model.result->status != ModelStatus::Optimal) return false;
    const ProblemData& problem = *model.problem;
    const int32_t type = problem.modelType();
    const size_t n = size_t(problem.numColumns());
    if ((type != ModelType::Linear && type != ModelType::Quadratic) || model.result->primal.size() < n) return false;
    const std::vector<double> x(model.result->primal.begin(), model.result->primal.begin() + std::ptrdiff_t(n));
    if (!(pointMiss(problem, x) <= start.spxReal(SpxReal::PrimalTolerance).value)) return false;
    model.logger.writeLine("The answer's point lies within the tolerances, its optimality is not shown; the status is "
                           "SUB-OPTIMAL.");
    model.result->status = ModelStatus::SubOptimal;
    return true;
}

// An OPTIMAL answer the check refused: the runs that may mend it, in turn, each answer checked
// as the first was: without presolve (a class other than linear, `entry` given), with a
// tighter dual tolerance (a linear model's simplex flow), as the check measures the rows
// (linear), moved back onto its rows (linear). What none of them mends gets a certificate on
// the model as its answer where one holds, else SUB-OPTIMAL where its point meets the model
// within the tolerances; otherwise the solve ends with SolutionCheckException.
void mendRefusedOptimum(Model& model, FlowKind kind, const ParameterTable* entry, const ParameterTable& start,
                        const ParameterTable& tolerances) {
    auto holds = [&] {
        return !model.result || optimalResultPassesCheck(*model.problem, *model.result, tolerances, model.logger);
    };
    // The refused answer, for its point should the run with a tighter tolerance end without one.
    std::unique_ptr<ModelResult> refused = !entry && model.result ? std::make_unique<ModelResult>(*model.result) : nullptr;
    if (entry ? solveAgainWithoutPresolve(model, kind, *entry) : solveAgainWithTighterDualTolerance(model, start)) {
        // The tighter tolerance prices costs the run's own tolerance leaves at zero: what it
        // finds other than an optimum (a ray of such costs, say) is no claim the run's
        // tolerances support.
        if (!entry && model.result && model.result->status != ModelStatus::Optimal) {
            model.logger.writeLine(std::string("The run with a tighter dual tolerance ended ") +
                                   statusText(model.result->status) + ": no answer holds at the run's tolerances.");
            model.result->status = ModelStatus::Unknown;
            model.result->dualRay.reset();
            model.result->primalRay.reset();
            // A certificate on the model still decides it (an infeasibility the run's
            // tolerances hide, say); else the refused answer's point, where it meets the model
            // within the tolerances, is a point whose optimality is not shown.
            if (answerWithCertificate(model, start) || !refused) return;
            std::unique_ptr<ModelResult> last = std::move(model.result);
            model.result = std::move(refused);
            if (finishedFromItsBasis(model, start, tolerances) || subOptimalAtItsPoint(model, start)) return;
            model.result = std::move(last);
            return;
        }
        if (holds()) return;
    }
    if (solveAgainAsTheCheckMeasures(model, start) && holds()) return;
    if (repairedOptimumHolds(model, tolerances)) return;
    if (finishedFromItsBasis(model, start, tolerances)) return;
    if (answerWithCertificate(model, start)) return;
    if (subOptimalAtItsPoint(model, start)) return;
    throw SolutionCheckException();
}

// Runs the flow and completes the result; every failure becomes the code of its family.
// `entry` is the snapshot as the run began, for a second run; null for the flows that need
// none (the linear flows fall back to the simplex method themselves; without presolve a
// failed simplex answer gets the run with a tighter dual tolerance).
// `start` is the snapshot as the run began, for the check of an INFEASIBLE or UNBOUNDED claim.
TvxResult runFlowOnModel(Model& model, FlowKind kind, RunObjects& run, const ParameterTable* entry,
                         const ParameterTable& start) {
    const bool storeIsPrimary = !model.storeIsStale;
    try {
        try {
            runFlowOnce(model, kind, run);
        } catch (const IterationLimitException&) {
            // The quadratic flow seeks its certificates itself when it stops at the limit.
            if (model.problem->modelType() != ModelType::Linear || !answerWithCertificate(model, start)) throw;
        }
        // No flow may report OPTIMAL for a model whose solution fails on the model itself.
        // The check's pass over the matrix also measures a linear result for its completion.
        std::optional<SolutionQuality> residuals;
        const ParameterTable& tolerances = entry ? *entry : *run.context().params;
        if (model.result && !optimalResultPassesCheck(*model.problem, *model.result, tolerances, model.logger,
                                                      &residuals)) {
            residuals.reset();
            mendRefusedOptimum(model, kind, entry, start, tolerances);
        }
        if (entry) optimumWithoutPresolve(model, kind, *entry, tolerances);
        // SUB-OPTIMAL stands only on a point within the tolerances.
        if (model.result && model.result->status == ModelStatus::SubOptimal)
            (void)subOptimalPointHolds(*model.problem, *model.result, start, model.logger, model.runControl.get());
        const bool presolved = start.intValue(kGeneralGroup, GenInt::Presolve) != 0;
        if (presolved && settlePresolverVerdict(model, kind, start)) residuals.reset();
        // No INFEASIBLE or UNBOUNDED claim stands without its certificate on the model.
        std::vector<double> point;
        if (model.result && !verdictStands(model, start, presolved, point)) {
            residuals.reset();
            (void)settleUnshownVerdict(model, kind, start, std::move(point));
        }
        if (model.result)
            finishResult(*model.problem, *model.result, *model.runControl, residuals ? &*residuals : nullptr);
        if (kind == FlowKind::MixedInteger) raiseMixedIntegerOutcome(model.result.get());
    } catch (...) {
        return settleFailedRun(model, storeIsPrimary);
    }
    if (storeIsPrimary) model.refreshMatrixCopies();
    return 0;
}

// Values no algorithm can work with (a NaN bound or side, a coefficient that is not finite)
// can still reach a solve through the installed problem data (a task file) or the objective
// constant. The solve ends with -2000 ("Failed to input/load a model.") and a log line that
// names the first such column or row, before any algorithm reads them.
TvxResult reportValuesOutOfReach(Model& model) {
    const ProblemData& problem = *model.problem;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    auto refuse = [&](const std::string& where, const char* what, double value) {
        std::ostringstream line;
        line.imbue(std::locale::classic());
        line << where << " has " << what << " " << value << ": the model cannot be solved.";
        model.logger.writeLine(line.str());
        return TvxResult{-2000};
    };
    if (!std::isfinite(problem.objectiveConstant)) return refuse("The objective", "the constant", problem.objectiveConstant);
    for (int32_t i = 0; i < n + m; ++i) {
        if (std::isnan(problem.lower()[i])) return refuse(describeLine(problem, i), "the lower bound", problem.lower()[i]);
        if (std::isnan(problem.upper()[i])) return refuse(describeLine(problem, i), "the upper bound", problem.upper()[i]);
    }
    for (int32_t j = 0; j < n; ++j) {
        if (!std::isfinite(problem.objective()[j]))
            return refuse(describeLine(problem, j), "the objective coefficient", problem.objective()[j]);
        for (int32_t e = problem.columnStarts()[j]; e < problem.columnStarts()[j + 1]; ++e)
            if (!std::isfinite(problem.values()[e]))
                return refuse(describeLine(problem, j), "a matrix entry", problem.values()[e]);
    }
    if (problem.modelType() == ModelType::Quadratic) {
        const auto& qp = static_cast<const QpProblemData&>(problem);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t e = qp.quadColumnStarts()[j]; e < qp.quadColumnStarts()[j + 1]; ++e)
                if (!std::isfinite(qp.quadValues()[e]))
                    return refuse(describeLine(problem, j), "a quadratic objective entry", qp.quadValues()[e]);
    }
    return 0;
}

// A column or row whose lower bound lies above its upper bound (by more than the primal
// tolerance) leaves the model without any feasible point. The result is INFEASIBLE at once and
// the log names the first such column or row, rather than an algorithm failing on the bounds.
bool reportCrossedBounds(Model& model, const ParameterTable& snapshot) {
    const ProblemData& problem = *model.problem;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double tolerance = snapshot.spxReal(SpxReal::PrimalTolerance).value;
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    for (int32_t i = 0; i < n + m; ++i) {
        if (!(lower[i] - upper[i] > tolerance)) continue;
        std::ostringstream line;
        line.imbue(std::locale::classic());
        line << describeLine(problem, i) << " has lower bound " << lower[i] << " above its upper bound " << upper[i]
             << ": the model is infeasible.";
        model.logger.writeLine(line.str());
        model.result = std::make_unique<ModelResult>(m, n);
        model.result->status = ModelStatus::Infeasible;
        finishResult(problem, *model.result, *model.runControl);
        return true;
    }
    return false;
}

TvxResult solveModel(Model& model) {
    int32_t presolve = -1;
    model.getIntParam("Presolve", presolve);
    if (presolve == 0 && model.result && model.result->status == ModelStatus::InfeasibleOrUnbounded)
        model.result.reset();

    if (!model.runControl) model.runControl = std::make_unique<RunControl>();
    model.runControl->restartClock();
    // The flow that runs names itself; a run that ends before one does names none.
    model.runControl->setOptimizerName("");

    ParameterTable snapshot;
    makeRunSnapshot(model, snapshot);
    // The run's thread count on this thread for the length of the solve (BLAS follows it).
    const OpenMpThreadScope threads(snapshot.intValue(kGeneralGroup, GenInt::NumThreads));

    // Crossed bounds, a refused flow or a failure end the solve early: the store gets its
    // matrix variables back all the same.
    const MatrixVariablesFoldGuard foldBack(model, !model.storeIsStale);
    if (!model.storeIsStale) {
        if (TvxResult code = model.buildProblemData(); code != 0) return code;
    }
    if (!model.problem) return -2001;
    if (TvxResult code = reportValuesOutOfReach(model); code != 0) return code;
    if (reportCrossedBounds(model, snapshot)) return 0;

    RunObjects run(model.problem.get(), model.result, snapshot, *model.runControl, model.logger);
    FlowKind kind = FlowKind::Simplex;
    if (TvxResult code = selectFlow(model.problem->modelType(), snapshot.intValue(kGeneralGroup, GenInt::Method), kind);
        code != 0)
        return code;
    // Developer switch of the benchmarks: TARVEX_KERNEL_PROFILE=1 times the simplex kernels
    // of the run and logs their table after the solve.
    const std::string profileSwitch = platform::getEnv("TARVEX_KERNEL_PROFILE");
    const bool profiling = !profileSwitch.empty() && profileSwitch != "0";
    SolveStatistics& statistics = *run.context().statistics;
    if (profiling) statistics.profile = std::make_unique<KernelProfile>();
    // Each solve starts its iteration log with the column header, as it would in a process of
    // its own: the header counter is shared by the whole process and would otherwise carry
    // over from what ran before.
    if (!model.logger.muted()) SimplexLogger::resetHeaderCounter();
    // The flows of the other continuous classes get a second run when their answer fails the
    // check: it starts from the parameters as they are now.
    const int32_t type = model.problem->modelType();
    std::optional<ParameterTable> entry;
    if (type != ModelType::Linear && isCheckedModelType(type)) entry.emplace(snapshot);
    const ParameterTable start(snapshot);
    const TvxResult code = runFlowOnModel(model, kind, run, entry ? &*entry : nullptr, start);
    if (profiling) {
        model.logger.writeLine("Simplex kernel profile.");
        for (const std::string& line : statistics.profile->lines()) model.logger.writeLine(" " + line);
        model.logger.writeLine("");
    }
    return code;
}

}  // namespace

TvxResult Model::solve() {
    // A valid result stays until the model is edited.
    if (result && result->status != ModelStatus::Unknown && result->status != ModelStatus::InfeasibleOrUnbounded)
        return 0;
    TvxResult code = -1;
    // Ctrl-C is heard from the start of the call: the checks before the first flow take long
    // on a large model, and a press then would otherwise end the process.
    CtrlCHandler listening;
    listening.install();
    try {
        code = solveModel(*this);
    } catch (...) {
        code = currentExceptionCode(-1);
    }
    if (runControl) lastSolveSeconds = runControl->elapsedSeconds();
    return code;
}

}  // namespace Tarvo
