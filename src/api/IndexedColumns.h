#pragma once
#include <functional>
// Adding the columns of a model with one column per matrix element, whose names are a prefix
// and the column's index.
#include <cstdint>
#include <string>

#include "core/ResultCodes.h"

namespace Tarvo {

class Model;

// Model::addColumns for n columns named prefix + index into an empty store (the names go in
// without a name table, ModelStore::useIndexedColumnNames), their names made a chunk at a
// time rather than all at once; null arrays as addColumns takes them, bounds as problem data
// holds them. `betweenChunks`, when given, runs before each chunk (a reader's stop poll).
TvxResult addColumnsWithIndexedNames(Model& model, int32_t n, const double* lower, const double* upper,
                                     const double* objective, const int32_t* starts,
                                     const int32_t* rowIndices, const double* values,
                                     const std::string& prefix,
                                     const std::function<void()>& betweenChunks = {});

}  // namespace Tarvo
