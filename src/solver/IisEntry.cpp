// Entry of the IIS driver on the model.
// A method of the interface's Model (api/Model.h) defined here: it chains the flows, which
// only the solver layer may do.
//
// The IIS driver is not built yet: until it is, the entry checks the parameters as a run
// would and then reports that no optimiser is available for the model.
#include "api/Model.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"

namespace Tarvo {

TvxResult Model::computeIIS() {
    try {
        ParameterTable table;
        parameters().makeTable(table);
    } catch (...) {
        return currentExceptionCode(-1);
    }
    return SolverNotAvailableException().resultCode();
}

}  // namespace Tarvo
