#include "solver/InteriorConicFlow.h"

#include <vector>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/ProblemStatistics.h"
#include "solver/FlowHelpers.h"
#include "solver/LpPresolveModule.h"
#include "solver/SolutionCheck.h"

namespace Tarvo {

namespace {

// What a presolved model without rows leaves to do: an infeasible model when the members of
// a second-order cone are all fixed at values outside it (within the primal tolerance);
// otherwise a solve while a column is not fixed (a cone member's place is the cone's to decide,
// and with "Presolve" 0 no pass has put a column without rows at its best bound); nothing
// when every column is fixed.
enum class ConesLeft { Settled, Infeasible, ToSolve };

ConesLeft conesLeft(const ProblemData& problem, double tolerance) {
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    if (const auto* conic = dynamic_cast<const ConicProblemData*>(&problem); conic && !conic->columnCones.empty()) {
        int32_t count = 0;
        std::vector<int32_t> starts, members, kinds;
        conic->collectCones(count, starts, members, kinds);
        std::vector<double> values;
        for (int32_t c = 0; c < count; ++c) {
            values.clear();
            for (int32_t k = starts[size_t(c)]; k < starts[size_t(c) + 1]; ++k) {
                const int32_t j = members[size_t(k)];
                if (lower[j] != upper[j]) break;
                values.push_back(lower[j]);
            }
            if (values.size() == size_t(starts[size_t(c) + 1] - starts[size_t(c)]) &&
                coneShortfall(kinds[size_t(c)], values, -1.0) > tolerance)
                return ConesLeft::Infeasible;
        }
    }
    for (int32_t j = 0; j < problem.numColumns(); ++j)
        if (lower[j] != upper[j]) return ConesLeft::ToSolve;
    return ConesLeft::Settled;
}

}  // namespace

InteriorFlowConicBase::InteriorFlowConicBase(std::string name) : BaseFlow(std::move(name)) {}
InteriorFlowConicBase::~InteriorFlowConicBase() = default;

void InteriorFlowConicIps::configure(RunContext& ctx) {
    ctx.params->setInt(kInteriorGroup, IpmInt::Method, 0);
    stageFlags.fill(true);
    ctx.control->setOptimizerName(name());
    InteriorFlowConicBase::configure(ctx);
}

void InteriorFlowConicBase::configure(RunContext& ctx) {
    ctx.params->setGeneralInt(GenInt::SolutionTarget, 1);
    if (ctx.params->intValue(kGeneralGroup, GenInt::Presolve) == 0)
        for (const int flag : {0, 1, 3, 4, 5}) stageFlags[size_t(flag)] = false;
    for (InteriorScaling& s : interiorScaling) s.mode = 0;
    objectiveScaling.mode = 0;
}

void InteriorFlowConicBase::installPresolver(int) {
    presolveModules[0] = std::make_unique<LpPresolveModule>(true);
}

void InteriorFlowConicBase::printModelSummary(RunContext& ctx, const std::string& suffix) {
    const ProblemData& problem = ctx.currentProblem();
    const ProblemStatistics stats = problem.computeStatistics(*ctx.params);
    int32_t cones = 0;
    std::vector<int32_t> starts, members, kinds;
    if (const auto* conic = dynamic_cast<const ConicProblemData*>(&problem))
        conic->collectCones(cones, starts, members, kinds);
    SolverLogger& log = *ctx.logger;
    log.writeLine(modelSummaryHeader(suffix));
    log.writeLine(formatCountLine(" - Num. variables     : ", unsigned(problem.numColumns())));
    log.writeLine(formatCountLine(" - Num. constraints   : ", unsigned(problem.numRows())));
    log.writeLine(formatCountLine(" - Num. nonzeros      : ", unsigned(problem.numNonzeros())));
    log.writeLine(formatCountLine(" - Num. cones         : ", unsigned(cones)));
    log.writeLine(formatCountLine(" - Num. conic vars.   : ", unsigned(members.size())));
    log.writeLine(" - Bound range        : " + formatRange(stats.minAbsBound, stats.maxAbsBound));
    log.writeLine(" - Objective range    : " + formatRange(stats.minAbsCost, stats.maxAbsCost));
    log.writeLine(" - Matrix range       : " + formatRange(stats.minAbsMatrix, stats.maxAbsMatrix));
    log.writeLine("");
}

void InteriorFlowConicBase::restoreStages(RunContext& ctx) {
    reorder.backward(ctx);
    if (stageFlags[4]) equalizer.backward(ctx);
    objectiveScaling.backward(ctx);
    interiorScaling[1].backward(ctx);
    if (presolveModules[0]) presolveModules[0]->backward(ctx);
    interiorScaling[0].backward(ctx);
    // The bound correction changed the model first: it is undone last.
    if (boundCorrectionRan_) boundCorrection.backward(ctx), boundCorrectionRan_ = false;
    finalCleanUp.backward(ctx);
}

void InteriorFlowConicBase::backward(RunContext& ctx) {
    const std::string problemName = ctx.currentProblem().name;
    (void)problemName;
    const OpenMpThreadScope threads(ctx.params->intValue(kGeneralGroup, GenInt::NumThreads));
    configure(ctx);
    installPresolver(ctx.params->intValue(kGeneralGroup, GenInt::Presolve) != 0 ? 31 : -1);
    printModelSummary(ctx, "");

    // The stages change a copy: the model's own data stays as it came, whichever way the
    // flow ends.
    workingCopy_.take(ctx);
    RunControl& control = *ctx.control;
    control.logPhaseStart(*ctx.logger, "Presolver");
    boundCorrectionRan_ = false;
    if (stageFlags[1]) boundCorrection.forward(ctx), boundCorrectionRan_ = true;
    interiorScaling[0].forward(ctx);
    if (presolveModules[0]) presolveModules[0]->forward(ctx);
    interiorScaling[1].forward(ctx);
    objectiveScaling.forward(ctx);
    reorder.forward(ctx);
    control.logPhaseEnd(*ctx.logger, "Presolver");
    control.logPhaseStart(*ctx.logger, "Solver");

    // A model is settled by presolve only when no row is left and every column is fixed: the
    // bounds alone do not place the members of a cone.
    const ProblemData& presolved = ctx.currentProblem();
    const bool rowsLeft = presolved.numNonzeros() > 0 || hasSpecialConicStructure(presolved);
    const ConesLeft cones =
        rowsLeft ? ConesLeft::ToSolve : conesLeft(presolved, ctx.params->spxReal(SpxReal::PrimalTolerance).value);
    const ModelResult* decided = ctx.currentResult();
    const bool statusDecided = decided && decided->status != 0 && decided->status != ModelStatus::Optimal;
    if (!statusDecided && cones == ConesLeft::Infeasible) {
        *ctx.result = makeSlackBasisResult(presolved, *ctx.params);
        (*ctx.result)->status = ModelStatus::Infeasible;
    }
    if (statusDecided || cones == ConesLeft::Infeasible) {
        logStatusDeterminedByPresolver(*ctx.logger);
    } else if (cones == ConesLeft::ToSolve) {
        // Through the log, as every line of a solve: a host that turned the console off keeps
        // its standard output.
        ctx.logger->writeLine(kInteriorHookStopLine);
        // The bound correction's record is dropped with a result of its own; the received
        // model comes back untouched and no result is left.
        if (boundCorrectionRan_) {
            *ctx.result = makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
            boundCorrection.backward(ctx);
            boundCorrectionRan_ = false;
            ctx.result->reset();
        }
        reorder.release();
        workingCopy_.giveBack(ctx);
        throw ErrorException();
    } else {
        ctx.logger->writeLine("Model has been fully presolved.");
    }
    if (!ctx.currentResult()) *ctx.result = makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
    // A settled model's point is its fixed columns; the restore maps it back and the final
    // clean-up measures it on the model.
    if (!statusDecided && cones == ConesLeft::Settled) {
        ModelResult& result = **ctx.result;
        for (int32_t j = 0; j < presolved.numColumns(); ++j) result.primal[size_t(j)] = presolved.lower()[j];
    }
    restoreStages(ctx);
    workingCopy_.giveBack(ctx);
    control.logPhaseEnd(*ctx.logger, "Solver");
    if (ModelResult* result = ctx.currentResult()) result->interiorIterations = 0;
}

}  // namespace Tarvo
