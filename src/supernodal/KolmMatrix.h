#pragma once
// y = A x for a symmetric matrix given by one triangle in 1-based compressed-column form
// (the form the Kolm entries take), for residual checks of its solutions.
#include <cstdint>

namespace Tarvo::Kolm {

// x and y hold n entries each (0-based); y is overwritten.
void symmetricTriangleProduct(int32_t n, const int32_t* colptr, const int32_t* rowind,
                              const double* values, const double* x, double* y);

}  // namespace Tarvo::Kolm
