#include "solver/BaseFlow.h"

#include <locale>
#include <sstream>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/RunControl.h"
#include "core/RunStop.h"
#include "model/ProblemData.h"
#include "solver/ModelReducer.h"

namespace Tarvo {

BaseFlow::BaseFlow(std::string name) : name_(std::move(name)) {}

// The slots go last first: the reducers, then the presolve modules.
BaseFlow::~BaseFlow() = default;

void BaseFlow::installPresolver(int) { throw ErrorException(); }

void BaseFlow::presolveStage(RunContext& ctx) {
    for (ModulePtr& module : presolveModules)
        if (module) applyForward(*module, ctx);
}

void BaseFlow::solveStage(RunContext& ctx) { restoreApplied(ctx); }

void BaseFlow::runStandardOrder(RunContext& ctx) {
    configure(ctx);
    printModelSummary(ctx, "");
    buildPresolveModules(*ctx.params);
    ctx.control->logPhaseStart(*ctx.logger, "Presolver");
    presolveStage(ctx);
    ctx.control->logPhaseEnd(*ctx.logger, "Presolver");
    ctx.control->logPhaseStart(*ctx.logger, "Solver");
    solveStage(ctx);
    ctx.control->logPhaseEnd(*ctx.logger, "Solver");
}

void BaseFlow::applyForward(IModule& module, RunContext& ctx) {
    // A stop request ends the presolve between two of its stages, also when they do not poll
    // themselves.
    RunStop::poll();
    applied_.reserve(applied_.size() + 1);  // recording cannot fail once forward has run
    module.forward(ctx);
    applied_.push_back(&module);
}

void BaseFlow::restoreDownTo(size_t depth, RunContext& ctx) {
    while (applied_.size() > depth) {
        IModule* module = applied_.back();
        applied_.pop_back();
        module->backward(ctx);
    }
}

void BaseFlow::printModelSummary(RunContext& ctx, const std::string& suffix) {
    const ProblemData& problem = ctx.currentProblem();
    logModelSummary(*ctx.logger, suffix, problem, problem.computeStatistics(*ctx.params));
}

void logModelSummary(SolverLogger& log, const std::string& suffix, const ProblemData& problem,
                     const ProblemStatistics& stats, const char* quadraticLabel, double quadraticMin,
                     double quadraticMax) {
    log.writeLine(modelSummaryHeader(suffix));
    log.writeLine(formatCountLine(" - Num. variables     : ", unsigned(problem.numColumns())));
    log.writeLine(formatCountLine(" - Num. constraints   : ", unsigned(problem.numRows())));
    log.writeLine(formatCountLine(" - Num. nonzeros      : ", unsigned(problem.numNonzeros())));
    log.writeLine(" - Bound range        : " + formatRange(stats.minAbsBound, stats.maxAbsBound));
    log.writeLine(" - Objective range    : " + formatRange(stats.minAbsCost, stats.maxAbsCost));
    if (quadraticLabel) log.writeLine(quadraticLabel + formatRange(quadraticMin, quadraticMax));
    log.writeLine(" - Matrix range       : " + formatRange(stats.minAbsMatrix, stats.maxAbsMatrix));
    log.writeLine("");
}

std::string modelSummaryHeader(const std::string& suffix) {
    return suffix.empty() ? std::string("Model summary.") : "Model summary (" + suffix + ").";
}

std::string formatCountLine(const std::string& text, unsigned long long count) {
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << text << count;
    return line.str();
}

std::string formatRange(double minimum, double maximum) {
    std::ostringstream range;
    range.imbue(std::locale::classic());
    range.setf(std::ios::scientific, std::ios::floatfield);
    range.precision(1);
    range << '[' << minimum << ',' << maximum << ']';
    return range.str();
}

}  // namespace Tarvo
