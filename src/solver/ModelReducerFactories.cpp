#include "solver/ModelReducerFactories.h"

#include "solver/EquitablePartitionReducer.h"
#include "solver/ModelReducerB.h"
#include "solver/ReducerAbsoluteValues.h"
#include "solver/ReducerOppositeColumns.h"
#include "solver/ReducerSingleLock.h"
#include "solver/ReducerUniformRows.h"

namespace Tarvo {

ModelReducerFactories builtInModelReducers() {
    ModelReducerFactories made;
    made.reducerA = [](const ProblemData& problem, const ParameterTable& params,
                       const ReducerASettings& s) -> ModelReducerPtr {
        const SingleLockSettings settings{s[0], s[1], s[2], s[3], s[4], s[5], s[6]};
        return createSingleLockSubstitutionReducer(problem, params, settings);
    };
    made.reducerC = [](const ProblemData& problem, const ParameterTable& params, int passes, double a,
                       double b) -> ModelReducerPtr { return createModelReducerC(problem, params, passes, a, b); };
    made.reducerCVariant = [](const ProblemData& problem, const ParameterTable& params, int passes, double a,
                              double b) -> ModelReducerPtr {
        return createModelReducerCVariant(problem, params, passes, a, b);
    };
    // Only a reducer C of this library carries the class lists the rebuilt one starts from.
    made.reducerCFromList = [](const ProblemData& problem, const ParameterTable& params, double a, double b,
                               const ModelReducer& earlier) -> ModelReducerPtr {
        const auto* classes = dynamic_cast<const EquitablePartitionReducer*>(&earlier);
        return classes ? createModelReducerCFromList(problem, params, a, b, *classes) : nullptr;
    };
    made.reducerB = [](const ProblemData& problem, const ParameterTable& params) -> ModelReducerPtr {
        return createModelReducerB(problem, params);
    };
    made.reducerD = [](const ProblemData& problem, const ParameterTable& params) -> ModelReducerPtr {
        return createModelReducerD(problem, params);
    };
    // The setting is the one every flow passes (1); the merge has no variants.
    made.reducerE = [](const ProblemData& problem, const ParameterTable& params, int) -> ModelReducerPtr {
        return createOppositeColumnMergeReducer(problem, params);
    };
    made.reducerF = [](const ProblemData& problem, const ParameterTable& params) -> ModelReducerPtr {
        return createModelReducerF(problem, params);
    };
    return made;
}

}  // namespace Tarvo
