#include "solver/Flows.h"

#include <algorithm>

#include "solver/IisFilters.h"
#include "solver/MilpBridge.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/RunControl.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "model/ProblemStatistics.h"
#include <cstdio>

namespace Tarvo {

void InteriorFlowQcpIps::configure(RunContext& ctx) {
    ctx.params->setInt(kInteriorGroup, IpmInt::Method, 0);
    ctx.control->setOptimizerName(name());
}

void InteriorFlowQcpBase::printModelSummary(RunContext& ctx, const std::string& suffix) {
    const auto* qcp = dynamic_cast<const QcpProblemData*>(&ctx.currentProblem());
    if (!qcp) return BaseFlow::printModelSummary(ctx, suffix);
    const QuadraticStatistics stats = qcp->computeStatistics(*ctx.params);
    logModelSummary(*ctx.logger, suffix, *qcp, stats, " - Quad. cons. range  : ", stats.minAbsQuad, stats.maxAbsQuad);
}

// The rewritten model is not written to a file: a file named after the problem in a fixed
// folder would let a problem name choose where the library writes.
void InteriorFlowQcpBase::backward(RunContext& ctx) {
    const OpenMpThreadScope threads(ctx.params->intValue(kGeneralGroup, GenInt::NumThreads));
    configure(ctx);
    printModelSummary(ctx, "");
    RunControl& control = *ctx.control;
    control.logPhaseStart(*ctx.logger, "Reformulator");
    reformulator.forward(ctx);
    if (ctx.currentProblem().modelType() == ModelType::QuadraticallyConstrained) {
        std::fputs("Reformulation Failed!\n", stdout);
        std::fflush(stdout);
        throw ErrorException();
    }
    control.logPhaseEnd(*ctx.logger, "Reformulator");
    // The conic solve of the rewritten model is not joined to this flow yet: the run stops as
    // the conic flow stops a model it cannot solve, with the model's data as it came.
    ctx.logger->writeLine(kInteriorHookStopLine);
    reformulator.backward(ctx);
    throw ErrorException();
}

namespace {
// The run control reports the flow's phase under the flow's name.
void nameRun(const BaseFlow& flow, RunContext& ctx) { ctx.control->setOptimizerName(flow.name()); }
}  // namespace

void MilpFlowBase::printModelSummary(RunContext& ctx, const std::string& suffix) {
    const ProblemData& problem = ctx.currentProblem();
    const ProblemStatistics stats = problem.computeStatistics(*ctx.params);
    unsigned long long integers = 0;
    if (const auto* milp = dynamic_cast<const MilpProblemData*>(&problem))
        integers = static_cast<unsigned long long>(
            std::count_if(milp->integrality.begin(), milp->integrality.end(), [](uint8_t flag) { return flag != 0; }));
    SolverLogger& log = *ctx.logger;
    log.writeLine(modelSummaryHeader(suffix));
    log.writeLine(formatCountLine(" - Num. variables     : ", unsigned(problem.numColumns())));
    log.writeLine(formatCountLine(" - Num. constraints   : ", unsigned(problem.numRows())));
    log.writeLine(formatCountLine(" - Num. nonzeros      : ", unsigned(problem.numNonzeros())));
    log.writeLine(formatCountLine(" - Num. integer vars. : ", integers));
    log.writeLine(" - Bound range        : " + formatRange(stats.minAbsBound, stats.maxAbsBound));
    log.writeLine(" - Objective range    : " + formatRange(stats.minAbsCost, stats.maxAbsCost));
}

void MilpFlowBB::configure(RunContext& ctx) { nameRun(*this, ctx); }

void MilpFlowBB::backward(RunContext& ctx) {
    configure(ctx);
    printModelSummary(ctx, "");
    MilpPluginModule solver;
    static_cast<IModule&>(solver).backward(ctx);
    copyMilpSolution(ctx);
}

void MilpFlowIIS::configure(RunContext& ctx) { nameRun(*this, ctx); }

void MilpFlowIIS::backward(RunContext& ctx) {
    configure(ctx);
    printModelSummary(ctx, "");
    runMilpIis(ctx);
}

void LpFlowIIS::configure(RunContext& ctx) { nameRun(*this, ctx); }

void LpFlowIIS::backward(RunContext& ctx) { computeIis(*this, ctx); }

}  // namespace Tarvo
