#pragma once
// Helpers shared by the refinement's files.
#include "sparse/core/Common.h"
#include "sparse/core/Records.h"

namespace Tarvo::quarn::detail {

// ||X||_2 over all entries (normDense per column).
double twoNorm(const DenseMatrix* X, MatrixCommon& common);

}  // namespace Tarvo::quarn::detail
