// Entry of the solve driver and the IIS driver on the model.
//
// The driver itself (parameter snapshot, customizer, flows) is not built yet: until it is,
// both entries check the parameters as a solve would and then report that no optimiser is
// available for the model. The solve driver replaces these two definitions.
#include "api/Model.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"

namespace Tarvo {

namespace {
TvxResult unavailableSolve(Model& model) {
    try {
        ParameterTable table;
        model.parameters().makeTable(table);
    } catch (...) {
        return currentExceptionCode(-1);
    }
    return SolverNotAvailableException().resultCode();
}
}  // namespace

TvxResult Model::solve() { return unavailableSolve(*this); }

TvxResult Model::computeIIS() { return unavailableSolve(*this); }

}  // namespace Tarvo
