#include "solver/RunContext.h"

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {

ProblemData& RunContext::currentProblem() const {
    if (!problem || !*problem) throw ArgumentNullException();
    return **problem;
}

ModelResult* RunContext::currentResult() const { return result ? result->get() : nullptr; }

void setRealParamChecked(RealParamDef& definition, double value) {
    ParameterTable::checkRange(definition, value);
    definition.value = value;
}

}  // namespace Tarvo
