#include "solver/Flows.h"

#include "solver/IisFilters.h"
#include "core/Exceptions.h"
#include "core/RunControl.h"
#include "core/Logging.h"
#include "core/OpenMpThreads.h"
#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "model/ProblemStatistics.h"
#include <cstdio>

namespace Tarvo {

// The backward steps below stand for flows whose algorithms are not part of the library
// yet; each reports that no solver is available until its stages are in place.

void InteriorFlowConicBase::backward(RunContext&) { throw SolverNotAvailableException(); }

void InteriorFlowSdpBase::backward(RunContext&) { throw SolverNotAvailableException(); }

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
    // The conic solve of the rewritten model is not joined to this flow yet.
    throw ErrorException();
}

void MilpFlowBB::backward(RunContext&) { throw SolverNotAvailableException(); }

void LpFlowIIS::configure(RunContext& ctx) { ctx.control->setOptimizerName(name()); }

void LpFlowIIS::backward(RunContext& ctx) { computeIis(*this, ctx); }

}  // namespace Tarvo
