#pragma once
// Model reducers: modules that the presolve stages try before the solve. Forward puts a
// smaller problem into the run context, backward maps the result back onto the problem it
// received and puts that problem back. Factories return nothing when a reducer does not
// apply; a flow then leaves the slot empty and skips it both ways.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "solver/Module.h"

namespace Tarvo {

class ParameterTable;
class ProblemData;

// Sizes of the problem that a reducer's forward puts into the run context.
struct ReducedSize {
    int64_t columns = 0;
    int64_t rows = 0;
    int64_t nonzeros = 0;
};

class ModelReducer : public IModule {
public:
    virtual ReducedSize reducedSize() const = 0;
};

using ReducerPtr = std::unique_ptr<ModelReducer>;

// The seven settings of reducer A, in the order the stages pass them.
using ReducerASettings = std::array<double, 7>;

// The factories of the reducers; an empty one stands for a reducer the library does not
// have, which the stages treat like a factory that returned nothing.
struct ModelReducerFactories {
    std::function<ReducerPtr(const ProblemData&, const ParameterTable&, const ReducerASettings&)> reducerA;
    // Reducer C and its variant for dense models: (passes, a, b).
    std::function<ReducerPtr(const ProblemData&, const ParameterTable&, int passes, double a, double b)> reducerC;
    std::function<ReducerPtr(const ProblemData&, const ParameterTable&, int passes, double a, double b)>
        reducerCVariant;
    // Reducer C rebuilt from the classes of an existing one: (a, b, the existing reducer).
    std::function<ReducerPtr(const ProblemData&, const ParameterTable&, double a, double b, const ModelReducer&)>
        reducerCFromList;
    std::function<ReducerPtr(const ProblemData&, const ParameterTable&)> reducerD;
    std::function<ReducerPtr(const ProblemData&, const ParameterTable&, int setting)> reducerE;
    std::function<ReducerPtr(const ProblemData&, const ParameterTable&)> reducerF;
};

}  // namespace Tarvo
