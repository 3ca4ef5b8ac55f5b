#pragma once
// The factories of the model reducers that the presolve stages try before the solve. A
// factory returns nothing when its reducer does not apply; a flow then leaves the slot empty
// and skips it both ways.
#include <array>
#include <functional>

#include "model/ProblemData.h"
#include "solver/ModelReducer.h"

namespace Tarvo {

// The seven settings of reducer A, in the order the stages pass them.
using ReducerASettings = std::array<double, 7>;

// An empty factory stands for a reducer the library does not have, which the stages treat
// like a factory that returned nothing.
struct ModelReducerFactories {
    std::function<ModelReducerPtr(const ProblemData&, const ParameterTable&, const ReducerASettings&)> reducerA;
    // Reducer C and its variant for dense models: (passes, a, b).
    std::function<ModelReducerPtr(const ProblemData&, const ParameterTable&, int passes, double a, double b)>
        reducerC;
    std::function<ModelReducerPtr(const ProblemData&, const ParameterTable&, int passes, double a, double b)>
        reducerCVariant;
    // Reducer C rebuilt from the classes of an existing one: (a, b, the existing reducer).
    std::function<ModelReducerPtr(const ProblemData&, const ParameterTable&, double a, double b,
                                  const ModelReducer&)>
        reducerCFromList;
    // Reducer B merges linked opposite column pairs in the model itself (the interior flow
    // body's first reducer).
    std::function<ModelReducerPtr(const ProblemData&, const ParameterTable&)> reducerB;
    std::function<ModelReducerPtr(const ProblemData&, const ParameterTable&)> reducerD;
    std::function<ModelReducerPtr(const ProblemData&, const ParameterTable&, int setting)> reducerE;
    std::function<ModelReducerPtr(const ProblemData&, const ParameterTable&)> reducerF;
};

// The reducers built into the library: A single-lock substitution, B linked opposite pairs, C
// and its variants the equitable-partition reducers, D absolute-value split, E opposite-column
// merge, F uniform-row subtraction.
ModelReducerFactories builtInModelReducers();

}  // namespace Tarvo
