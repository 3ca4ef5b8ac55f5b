#include "solver/Flows.h"

#include "solver/IisFilters.h"
#include "core/Exceptions.h"
#include "core/RunControl.h"

namespace Tarvo {

// The backward steps below stand for flows whose algorithms are not part of the library
// yet; each reports that no solver is available until its stages are in place.

void InteriorFlowConicBase::backward(RunContext&) { throw SolverNotAvailableException(); }

void InteriorFlowSdpBase::backward(RunContext&) { throw SolverNotAvailableException(); }

void InteriorFlowQcpBase::backward(RunContext&) { throw SolverNotAvailableException(); }

void MilpFlowBB::backward(RunContext&) { throw SolverNotAvailableException(); }

void LpFlowIIS::configure(RunContext& ctx) { ctx.control->setOptimizerName(name()); }

void LpFlowIIS::backward(RunContext& ctx) { computeIis(*this, ctx); }

}  // namespace Tarvo
