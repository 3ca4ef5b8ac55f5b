#include "solver/RunObjects.h"

#include "simplex/Simplex.h"

namespace Tarvo {

void SimplexMatrixDeleter::operator()(SimplexMatrix* matrix) const { delete matrix; }

void SimplexBasisFactorDeleter::operator()(SimplexBasisFactor* factor) const { delete factor; }

RunObjects::RunObjects(ProblemData* problem, ResultSlot& result, ParameterTable& snapshot, RunControl& control,
                       SolverLogger& logger)
    : original_(problem), problemSlot_(problem), statistics_(std::make_unique<SolveStatistics>()) {
    context_.problem = &problemSlot_;
    context_.result = &result;
    context_.matrix = &matrix_;
    context_.factor = &factor_;
    context_.statistics = statistics_.get();
    context_.params = &snapshot;
    context_.control = &control;
    context_.logger = &logger;
}

RunObjects::~RunObjects() = default;

}  // namespace Tarvo
