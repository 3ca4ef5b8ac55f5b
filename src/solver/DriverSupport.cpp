// Pieces the solve driver and the IIS driver share.
#include "solver/DriverSupport.h"

#include <new>

#include "solver/Customizer.h"
#include "api/Model.h"
#include "core/Checks.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/platform/Platform.h"

namespace Tarvo {

void makeRunSnapshot(Model& model, ParameterTable& snapshot) {
    model.parameters().makeTable(snapshot);
    loadCustomizer(model.logger, snapshot);
    if (snapshot.intValue(kGeneralGroup, GenInt::NumThreads) < 1)
        snapshot.setGeneralInt(GenInt::NumThreads, platform::countPhysicalCores());
}

TvxResult settleFailedRun(Model& model, bool storeIsPrimary) {
    try {
        throw;
    } catch (const SolverBaseException& e) {
        // A failed check of the checking build says which invariant broke; its code alone
        // (-1) would not.
        if (dynamic_cast<const InternalCheckException*>(&e)) model.logger.writeLine(e.what());
        if (storeIsPrimary) model.refreshMatrixCopies();
        const bool mixedIntegerOutcome =
            model.result && model.result->auxCode >= -19999 && model.result->auxCode <= -10000;
        if (!mixedIntegerOutcome) model.result.reset();
        return e.resultCode();
    } catch (const std::bad_alloc&) {
        // Memory exhaustion is -2 wherever it happens.
        if (storeIsPrimary) model.refreshMatrixCopies();
        model.result.reset();
        return -2;
    } catch (...) {
        if (storeIsPrimary) model.refreshMatrixCopies();
        model.result.reset();
        return -1;
    }
}

}  // namespace Tarvo
